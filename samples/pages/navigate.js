// The navigate sample driven as a user drives it: the wheel, a middle-button
// pan, a Shift-left pan, a right-button zoom and a left-button orbit. Each
// step's camera is worked out here from the navigation cameras' rules, and
// the camera the plug-in reports must be that one. It works at any size of
// the element (it reads it), so it plays as
//   scripts/run --page samples/pages/navigate.js samples/navigate.ivx
// as well as at a size the page's attributes give (width=160 height=120).
var plugin = document.embeds[0];
var W = plugin.clientWidth, H = plugin.clientHeight;  // the element's size in pixels
if (!(W > 0 && H > 0)) throw new Error("the element's size cannot be read");
var cx = Math.floor(W / 2), cy = Math.floor(H / 2);  // a whole pixel: the mouse moves by pixels
// From the sample builder's description of navigate.ivx.
var eye = [0, 2, 6], target = [0, 0, 0];
var fov = 0.7;                     // vertical field of view, radians
var wheelStep = 0.5;

function sub(a, b) { return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]; }
function add(a, b) { return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]; }
function mul(a, k) { return [a[0] * k, a[1] * k, a[2] * k]; }
function dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
function len(a) { return Math.sqrt(dot(a, a)); }
function cross(a, b) { return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]; }
function unit(a) { return mul(a, 1 / len(a)); }
// Turns p about the world's y axis by the angle (right-handed).
function turnY(p, angle) {
    var c = Math.cos(angle), s = Math.sin(angle);
    return [p[0] * c + p[2] * s, p[1], -p[0] * s + p[2] * c];
}

function read(name) {
    var text = plugin.GetWebParam(name);
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error(name + " cannot be read");
    return text;
}
function position() {
    var v = read("NavCamera.Position").split(" ");
    return [parseFloat(v[0]), parseFloat(v[1]), parseFloat(v[2])];
}
// The position text has two decimals: within 0.006 of the expectation.
function expectAt(what, want) {
    var got = position();
    if (len(sub(got, want)) > 0.006 * Math.sqrt(3))
        throw new Error(what + ": the camera is at " + got + ", not at " + want);
}
function expectReach(what, want) {
    var got = parseFloat(read("NavCamera.ZPID_30200004"));
    if (Math.abs(got - want) > 0.006) throw new Error(what + ": the target distance is " + got + ", not " + want);
}
// A drag with a button from one pixel to another in steps of a tick each.
function drag(button, x0, y0, x1, y1) {
    host.mouseMove(x0, y0);
    host.advance(50);
    host.mouseDown(x0, y0, button);
    host.advance(50);
    var steps = 4;
    for (var i = 1; i <= steps; ++i) {
        host.mouseMove(Math.round(x0 + (x1 - x0) * i / steps), Math.round(y0 + (y1 - y0) * i / steps));
        host.advance(50);
    }
    host.mouseUp(x1, y1, button);
    host.advance(100);
}

host.advance(200);  // the stream arrives and the first frame shows it
var reach = len(sub(eye, target));
var zAxis = unit(sub(eye, target));                 // the camera's z axis points back from the target
var xAxis = unit(cross([0, 1, 0], zAxis));
var yAxis = cross(zAxis, xAxis);
expectAt("at the start", eye);
expectReach("at the start", reach);

// The wheel: a notch forward steps the camera toward the target, a notch
// backward steps it back.
host.wheel(cx, cy, 120);
host.advance(100);
expectAt("a notch forward", add(eye, mul(zAxis, -wheelStep)));
expectReach("a notch forward", reach - wheelStep);
host.wheel(cx, cy, -120);
host.advance(100);
expectAt("a notch back", eye);
expectReach("a notch back", reach);

// On the plane through the target facing the camera a pixel spans
// 2 d tan(fov / 2) / H (the field of view is vertical, the pixels square).
var pixel = 2 * reach * Math.tan(fov / 2) / H;

// A free pan keeps the pressed point under the pointer: the camera moves
// against the drag. Middle button 24 pixels right, then back.
drag(1, cx, cy, cx + 24, cy);
expectAt("a middle-button pan", sub(eye, mul(xAxis, 24 * pixel)));
drag(1, cx + 24, cy, cx, cy);
expectAt("the pan back", eye);
// Shift with the left button pans too: 16 pixels down (window rows grow
// downward, so the plane point moves along -y of the camera).
host.keyDown("Shift");
drag(0, cx, cy, cx, cy + 16);
host.keyUp("Shift");
expectAt("a Shift-left pan", sub(eye, mul(yAxis, -16 * pixel)));
host.keyDown("Shift");
drag(0, cx, cy + 16, cx, cy);
host.keyUp("Shift");
expectAt("the Shift-left pan back", eye);

// The zoom: f = 1 + (press y - pointer y) / H scales the target distance,
// and the camera moves along its z axis by the change, the target fixed.
drag(2, cx, cy, cx, cy - 30);
var f = 1 + 30 / H;
expectAt("a zoom 30 pixels up", add(eye, mul(zAxis, (f - 1) * reach)));
expectReach("a zoom 30 pixels up", f * reach);
// Back: from the new press, 1 + (press y - y) / H = 1 / f would bring the
// distance back; the pointer stops on a whole pixel, so the factor g of
// that pixel is what the camera takes (1 / f itself at 120 pixels high).
var back = Math.round((cy - 30) - (1 / f - 1) * H);
var g = 1 + ((cy - 30) - back) / H;
drag(2, cx, cy - 30, cx, back);
var start = add(eye, mul(zAxis, (f * g - 1) * reach));
expectAt("the zoom back", start);
expectReach("the zoom back", f * g * reach);

// The orbit (tilt or turn): a horizontal drag turns about the world's y
// axis. The trackball's radius is 0.3 of the target distance and a drag of
// one radius on the view plane through the target is a trackball angle of
// 90 degrees; the camera turns by minus half the trackball angle about the
// target.
var N = 40;
var radius = 0.3 * f * g * reach;
var theta = N * (pixel * f * g) * (Math.PI / 2) / radius;
drag(0, cx, cy, cx + N, cy);
var orbited = add(target, turnY(sub(start, target), -theta / 2));
expectAt("an orbit of " + N + " pixels", orbited);
expectReach("after the orbit", f * g * reach);
// The frame the run writes shows the cube at the centre, seen from there
// (the content case checks its silhouette).
