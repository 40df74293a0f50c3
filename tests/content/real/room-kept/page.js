// The room sample with the table dragged to a new place by the left button,
// then left alone while its clock runs past its end: half a minute later
// the table is still where the drag left it.
var plugin = document.embeds[0];

// The element's size in pixels.
function elementSize() {
    var w = plugin.clientWidth, h = plugin.clientHeight;
    if (!(w > 0 && h > 0)) throw new Error("the element's size cannot be read");
    return [w, h];
}

// From the sample builder's description of room.ivx (centimetres, z up).
var eye = [0, -650, 520], target = [0, 0, 60], up = [0, 0, 1], fov = 0.75;
var table = {id: 2, at: [120, -160], h: 75};
// Where the table goes: in the open floor, more than its snap distance from
// either wall and clear of the other pieces.
var place = [40, -110];

function sub(a, b) { return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]; }
function dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
function cross(a, b) { return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]; }
function unit(a) { var l = Math.sqrt(dot(a, a)); return [a[0] / l, a[1] / l, a[2] / l]; }

host.advance(300);  // the stream arrives, its clock starts and the first frame shows it
var size = elementSize(), W = size[0], H = size[1];

// The window pixel (x right, y down) of a world point seen by the camera.
var cz = unit(sub(eye, target)), cx = unit(cross(up, cz)), cy = cross(cz, cx);
function pixelOf(p) {
    var v = sub(p, eye);
    var depth = -dot(v, cz), t = Math.tan(fov / 2);
    var nx = dot(v, cx) / depth / (t * W / H), ny = dot(v, cy) / depth / t;
    return [Math.round((nx + 1) / 2 * W), Math.round((1 - ny) / 2 * H)];
}
function get(name) {
    var text = plugin.GetWebParam(name);
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error(name + " cannot be read");
    return text;
}
function numbers(text) {
    var parts = text.split(" "), out = [];
    for (var i = 0; i < parts.length; ++i) out.push(parseFloat(parts[i]));
    return out;
}
var posName = "ZMO[" + table.id + "].RelPos", oriName = "ZMO[" + table.id + "].RelOri";
var at = numbers(get(posName));
if (Math.abs(at[0] - table.at[0]) > 0.01 || Math.abs(at[1] - table.at[1]) > 0.01)
    throw new Error("the table starts at " + at + ", not at " + table.at);

// A left-button drag of the table's middle to the place's, in small steps.
var from = pixelOf([table.at[0], table.at[1], table.h / 2]), onto = pixelOf([place[0], place[1], table.h / 2]);
host.mouseMove(from[0], from[1]);
host.advance(50);
host.mouseDown(from[0], from[1], 0);
host.advance(50);
var steps = Math.max(8, Math.ceil(Math.max(Math.abs(onto[0] - from[0]), Math.abs(onto[1] - from[1])) / 4));
for (var s = 1; s <= steps; ++s) {
    host.mouseMove(Math.round(from[0] + (onto[0] - from[0]) * s / steps),
                   Math.round(from[1] + (onto[1] - from[1]) * s / steps));
    host.advance(50);
}
host.mouseUp(onto[0], onto[1], 0);
host.advance(300);

// The drag moves the table in the floor's plane by what the pointer moved
// there: it stands at the place, within what the whole pixels the pointer
// takes leave (a few centimetres at this distance), still on the floor and
// unturned.
var dragged = get(posName), turned = get(oriName);
var p = numbers(dragged);
var slack = 6 * Math.max(320 / W, 1);
if (Math.abs(p[0] - place[0]) > slack || Math.abs(p[1] - place[1]) > slack || Math.abs(p[2]) > 0.01)
    throw new Error("the drag left the table at " + p + ", not at " + place);
if (Math.abs(numbers(turned)[2]) > 0.01) throw new Error("the drag turned the table: " + turned);

// The clock passes its end; each second up to half a minute the table is
// exactly where the drag left it.
var start = host.now();
for (var second = 1; second <= 30; ++second) {
    host.advance(start + second * 1000 - host.now());
    if (get(posName) !== dragged)
        throw new Error(second + " s after the drag the table is at " + get(posName) + ", not at " + dragged);
    if (get(oriName) !== turned)
        throw new Error(second + " s after the drag the table is turned " + get(oriName) + ", not " + turned);
}
