// The navigate sample orbited with the left button, then left alone while
// its clock runs past its end: half a minute later the camera is still where
// the orbit put it. The orbit's camera is worked out here from the
// navigation cameras' rules; every read must give that one.
var plugin = document.embeds[0];

// The element's size in pixels.
function elementSize() {
    var w = plugin.clientWidth, h = plugin.clientHeight;
    if (!(w > 0 && h > 0)) throw new Error("the element's size cannot be read");
    return [w, h];
}

// From the sample builder's description of navigate.ivx.
var eye = [0, 2, 6], target = [0, 0, 0];
var fov = 0.7;  // vertical field of view, radians

function sub(a, b) { return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]; }
function add(a, b) { return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]; }
function dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
function len(a) { return Math.sqrt(dot(a, a)); }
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

host.advance(200);  // the stream arrives, its clock starts and the first frame shows it
var size = elementSize(), W = size[0], H = size[1];
var cx = Math.round(W / 2), cy = Math.round(H / 2);
var reach = len(sub(eye, target));
expectAt("at the start", eye);

// The orbit (tilt or turn): a horizontal drag of a third of the element's
// height turns about the world's y axis. On the plane through the target
// facing the camera a pixel spans 2 d tan(fov / 2) / H; the trackball's
// radius is 0.3 d and a drag of one radius is a trackball angle of 90
// degrees; the camera turns by minus half the trackball angle about the target.
var N = Math.round(H / 3);
var pixel = 2 * reach * Math.tan(fov / 2) / H;
var theta = N * pixel * (Math.PI / 2) / (0.3 * reach);
host.mouseMove(cx, cy);
host.advance(50);
host.mouseDown(cx, cy, 0);
host.advance(50);
for (var i = 1; i <= 4; ++i) {
    host.mouseMove(cx + Math.round(N * i / 4), cy);
    host.advance(50);
}
host.mouseUp(cx + N, cy, 0);
host.advance(100);
var orbited = add(target, turnY(sub(eye, target), -theta / 2));
expectAt("after the orbit", orbited);
expectReach("after the orbit", reach);

// The clock passes its end (the sample's stream holds no keys: nothing may
// put the camera back); each second up to half a minute the camera is
// where the orbit left it.
var start = host.now();
for (var second = 1; second <= 30; ++second) {
    host.advance(start + second * 1000 - host.now());
    expectAt(second + " s after the orbit", orbited);
    expectReach(second + " s after the orbit", reach);
}
// The frame the run ends with shows the cube from there (the case's
// silhouette).
