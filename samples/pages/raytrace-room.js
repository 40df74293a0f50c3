// The room.ivx sample ray traced: the page switches ray tracing on, waits until
// the picture is complete (the camera's ray-trace progress reaches 1),
// writes that frame as traced.png, and switches ray tracing off again.
//   scripts/run --page samples/pages/raytrace-room.js samples/room.ivx
var plugin = document.embeds[0];
function run(name, value) {
    plugin.SetWebParam(name, value);
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error(name + " " + value + " was refused");
}
function progress() {
    var text = plugin.GetWebParam("RoomCamera.ZPID_30200014");
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error("the ray-trace progress cannot be read");
    return parseFloat(text);
}
host.advance(300);  // the stream arrives and the first frame shows it
run("ZFunction", "EnableRayTracing");
var ticks = 0;
while (progress() < 1) {
    if (++ticks > 600) throw new Error("the traced picture is not complete after " + ticks + " ticks");
    host.ticks(1);
}
host.ticks(2);  // the completed picture is shown
host.frame("traced.png");
run("ZFunction", "DisableRayTracing");
host.advance(300);
var style = plugin.GetWebParam("RoomCamera.ZPID_30200009");
if (style === "6") throw new Error("the camera still ray traces");
