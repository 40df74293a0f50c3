// The behaviours sample used as a visitor uses it: the lamp blinks with the
// seconds, two clicks on the button each play its keyed quarter turn, count
// themselves and lift the marker, and the pointer rests on the button at
// the end, so the frame shows its tooltip. The values the page expects come
// from the sample's keys and settings, not from a run. It reads the
// element's size, so it plays at any size:
//   scripts/run --page samples/pages/behaviours.js samples/behaviours.ivx [width=160 height=120]
var plugin = document.embeds[0];
var W = plugin.clientWidth, H = plugin.clientHeight;  // the element's size in pixels
if (!(W > 0 && H > 0)) throw new Error("the element's size cannot be read");
// From the sample builder's description of behaviours.ivx.
var eye = [0, 0.6, 5], target = [0, 0, 0], up = [0, 1, 0], fov = 0.7;
var buttonAt = [-1, 0, 0], markerY = -0.5, liftPerClick = 0.25;
var turnKeys = [[0, 0], [1, 90]];     // seconds, degrees about +y (linear)
var lampOn = [1, 0.85, 0.2], lampOff = [0.3, 0.3, 0.35];  // 0 to 1; pages read colours in 0 to 255

function sub(a, b) { return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]; }
function dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
function cross(a, b) { return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]; }
function unit(a) { var l = Math.sqrt(dot(a, a)); return [a[0] / l, a[1] / l, a[2] / l]; }
var cz = unit(sub(eye, target)), cx = unit(cross(up, cz)), cy = cross(cz, cx);
function pixelOf(p) {
    var v = sub(p, eye), depth = -dot(v, cz), t = Math.tan(fov / 2);
    return [Math.round((dot(v, cx) / depth / (t * W / H) + 1) / 2 * W), Math.round((1 - dot(v, cy) / depth / t) / 2 * H)];
}
function get(name) {
    var text = plugin.GetWebParam(name);
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error(name + " cannot be read");
    return text;
}
function numbers(name) {
    var parts = get(name).split(" "), out = [];
    for (var i = 0; i < parts.length; ++i) out.push(parseFloat(parts[i]));
    return out;
}
function near(a, b, within) {
    for (var i = 0; i < a.length; ++i) if (Math.abs(a[i] - b[i]) > within) return false;
    return true;
}
function expectNear(what, got, want, within) {
    if (!near(got, want, within)) throw new Error(what + " is " + got + ", not " + want);
}
// The keyed turn at s seconds into its run.
function turnAt(s) {
    if (s <= turnKeys[0][0]) return turnKeys[0][1];
    if (s >= turnKeys[1][0]) return turnKeys[1][1];
    return turnKeys[0][1] + (turnKeys[1][1] - turnKeys[0][1]) * (s - turnKeys[0][0]) / (turnKeys[1][0] - turnKeys[0][0]);
}
function scaled(c) { return [c[0] * 255, c[1] * 255, c[2] * 255]; }
function lampColour() {
    var c = get("Lamp.Material_ZPID_20001005").split(",");
    for (var i = 0; i < c.length; ++i) c[i] = parseFloat(c[i]);
    if (near(c, scaled(lampOn), 1)) return "on";
    if (near(c, scaled(lampOff), 1)) return "off";
    throw new Error("the lamp shows " + c);
}
var button = pixelOf(buttonAt);
function click() {
    host.mouseMove(button[0], button[1]);
    host.advance(50);
    host.mouseDown(button[0], button[1], 0);
    host.mouseUp(button[0], button[1], 0);
}

host.advance(250);  // the stream arrives; the clock plays
expectNear("the clicks at the start", numbers("Button.ZPID_10500000"), [0], 0.001);
expectNear("the marker at the start", [numbers("Marker.Position")[1]], [markerY], 0.006);
expectNear("the button at the start", numbers("Button.Orientation"), [0, 0, 0], 0.01);

// The lamp: each pulse of the one-second train switches it, on then off.
var states = [];
for (var second = 0; second < 4; ++second) {
    states.push(lampColour());
    host.advance(1000);
}
for (var k = 1; k < states.length; ++k)
    if (states[k] === states[k - 1]) throw new Error("the lamp did not switch within a second: " + states);

// A click: the turn plays from its first key; half way through it the
// button has turned by half the quarter (within a tick's 50 ms, 4.5 degrees),
// at its end by the whole quarter, and it holds there.
click();
host.advance(500);
expectNear("the turn half way", [numbers("Button.Orientation")[1]], [turnAt(0.5)], 5);
host.advance(1000);
// (At 90 degrees about y the Euler angle comes from an arcsine of a sine a
// float's rounding below 1: single precision leaves it within 0.03 degrees.)
expectNear("the turn at its end", numbers("Button.Orientation"), [0, turnAt(1), 0], 0.03);
expectNear("the clicks after one click", numbers("Button.ZPID_10500000"), [1], 0.001);
expectNear("the marker after one click", [numbers("Marker.Position")[1]], [markerY + liftPerClick], 0.006);

// A second click counts again and lifts the marker again.
click();
host.advance(1500);
expectNear("the clicks after two clicks", numbers("Button.ZPID_10500000"), [2], 0.001);
expectNear("the marker after two clicks", [numbers("Marker.Position")[1]], [markerY + 2 * liftPerClick], 0.006);

// The pointer rests on the button: its tooltip shows in the last frame.
host.mouseMove(button[0] + 2, button[1]);
host.advance(300);
