// The page takes pictures of the view and drives the engine through the
// "ZFunction" commands; the frame afterwards is the plain cube view.
var plugin = document.embeds[0];
host.advance(100);  // the stream arrives
function expect(name, want) {
    var got = plugin.GetWebParam(name);
    if (got !== want) throw new Error(name + " answers '" + got + "', not '" + want + "'");
}
function set(name, value, status) {
    try {
        plugin.SetWebParam(name, value);
    } catch (e) {
    }
    expect("ZLastError", status === undefined ? "7" : status);
}
function failsToGet(name, status) {
    var failed = false;
    try {
        plugin.GetWebParam(name);
    } catch (e) {
        failed = true;
    }
    if (!failed) throw new Error(name + " was answered");
    expect("ZLastError", status);
}
set("ZFunctionSetImageQuality", "High");
expect("ZImageQuality", "High");
// A JPEG begins with the bytes FF D8 FF, which base64 writes as "/9j/";
// lines of 76 characters end with CR LF.
var image = plugin.GetWebParam("ZGetImageStream_JPEG(Size=32 24&Sampling=2)");
if (image.substring(0, 4) !== "/9j/" || image.charAt(76) !== "\r" || image.charAt(77) !== "\n")
    throw new Error("image " + image.substring(0, 80));
var held = plugin.GetWebParam("ZGetImageDataByRef_JPEG(16,12)");
if (!/^0x[0-9a-f]+ [1-9][0-9]*$/.test(held)) throw new Error("held " + held);
failsToGet("ZGetImageStream_JPEG(99999,99999)", "-1");
failsToGet("ZGetImageStream_JPEG(Camera=Nobody)", "-1");
set("ZFunction", "PauseDrawing");
set("ZFunction", "ResumeDrawing");
set("ZFunction", "ResumeDrawing", "5555");
set("ZFunctionInitImageServerMode", "");
set("ZFunctionTermImageServerMode", "");
set("ZFunction", "ForceFullUpdateAndRedraw");
set("ZFunction", "EnableAuthoringMode", "-6");
set("ZFunctionGenerateImage_JPEG", "_temp", "-6");
set("ZFunctionPublishContent", "scene.ivx", "-6");
set("ZFunction", "NoSuchCommand", "-9999");
host.advance(100);
