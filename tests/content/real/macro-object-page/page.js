// The page reads the macro-object shape's settings from its stream, makes it
// an obstacle and runs the plug-in's collision pass, measures it, fetches a
// measurement print as base64 JPEG, and last hides it: the frame shows only
// the background.
var plugin = document.embeds[0];
host.advance(100);  // the stream arrives
function expect(name, want) {
    var got = plugin.GetWebParam(name);
    if (got !== want) throw new Error(name + " answers '" + got + "', not '" + want + "'");
}
function set(name, value) {
    plugin.SetWebParam(name, value);
    expect("ZLastError", "7");
}
expect("ZMO[0].Selectable", "Yes");
expect("ZMO[0].Obstacle", "No");
expect("ZMO[0].SnapType", "A B");
expect("ZMO[0].TranslationModes", "Horizontal Vertical");
expect("ZMO[0].RotationModes", "Turn");
expect("ZMO[0].RelOri", "0.00 34.38 0.00");
set("ZMO[0].Obstacle", "Yes");
expect("ZMO[0].Obstacle", "Yes");
set("ZMO_UpdateCollisionStates_Full", "0");
expect("ZMO[0].Colliding", "No");
var info = plugin.GetWebParam("ZMO[0].MeasurementInfo");
if (info.indexOf("Width=2&Depth=2&Height=2&PosLeftBackBottom=") !== 0) throw new Error("measured " + info);
set("ZMeasurements_SetProperties", "width=64&height=48");
var print = plugin.GetWebParam("ZMeasurements_GetPrintImage");
// A JPEG begins with the bytes FF D8 FF, which base64 writes as "/9j/".
if (print.substring(0, 4) !== "/9j/" || print.length < 100) throw new Error("print " + print.substring(0, 16));
// Without a selection object a selection fails; the status says so.
var failed = false;
try {
    plugin.SetWebParam("ZMO_Select", "0");
} catch (e) {
    failed = true;
}
if (!failed) throw new Error("a selection without a selection object was accepted");
expect("ZLastError", "-1");
set("ZMO[0].Visible", "No");
expect("ZMO[0].Visible", "No");
host.advance(100);
