// The room sample furnished with five drags of the left button, as a user
// drags: three pieces pushed near a wall snap flat onto it (one turning
// with the snap), two are pushed into others and stop. After every drag the
// page reads each piece back through its "ZMO" parameters and checks, by
// its own geometry, that no two boxes overlap; after a snap that the piece's
// back face lies in the wall's plane. It reads the element's size, so it
// plays at any size:
//   scripts/run --page samples/pages/room.js samples/room.ivx [width=320 height=240]
var plugin = document.embeds[0];
var W = plugin.clientWidth, H = plugin.clientHeight;  // the element's size in pixels
if (!(W > 0 && H > 0)) throw new Error("the element's size cannot be read");
// From the sample builder's description of room.ivx (centimetres, z up).
var eye = [0, -650, 520], target = [0, 0, 60], up = [0, 0, 1], fov = 0.75;
var backY = 250, leftX = -300, rightX = 300, frontY = -250, wallHeight = 250, wallThickness = 40;
var snapDistance = 0.01;  // the world's snap distance: the length tolerance of snapping and collision
var pieces = [            // macro-object ids 0 to 3: width, depth, height
    {name: "Cabinet", w: 120, d: 50, h: 180},
    {name: "Sofa", w: 200, d: 90, h: 80},
    {name: "Table", w: 140, d: 80, h: 75},
    {name: "Chest", w: 80, d: 50, h: 60}
];
var walls = [             // the walls as boxes: [x0, y0, x1, y1]
    {name: "BackWall", box: [leftX, backY, rightX, backY + wallThickness]},
    {name: "LeftWall", box: [leftX - wallThickness, frontY, leftX, backY + wallThickness]}
];

function sub(a, b) { return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]; }
function dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
function cross(a, b) { return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]; }
function unit(a) { var l = Math.sqrt(dot(a, a)); return [a[0] / l, a[1] / l, a[2] / l]; }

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
// A piece as the page sees it: its position, its turn about z (degrees)
// and the four corners of its footprint.
function piece(i) {
    var p = pieces[i];
    var at = numbers(get("ZMO[" + i + "].RelPos"));
    var turn = numbers(get("ZMO[" + i + "].RelOri"))[2];
    var a = turn * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
    var corners = [];
    var local = [[-p.w / 2, -p.d / 2], [p.w / 2, -p.d / 2], [p.w / 2, p.d / 2], [-p.w / 2, p.d / 2]];
    for (var k = 0; k < 4; ++k)
        corners.push([at[0] + c * local[k][0] - s * local[k][1], at[1] + s * local[k][0] + c * local[k][1]]);
    // The back face's outward normal: the local +y turned.
    return {name: p.name, at: at, turn: turn, corners: corners, back: [-s, c], d: p.d, h: p.h};
}
function wallCorners(b) { return [[b[0], b[1]], [b[2], b[1]], [b[2], b[3]], [b[0], b[3]]]; }

// Two convex footprints overlap when no edge normal of either separates
// them by more than the tolerance (positions are read with two decimals).
var slack = snapDistance + 0.02;
function overlapDepth(a, b) {
    var least = 1e9;
    var shapes = [a, b];
    for (var s = 0; s < 2; ++s) {
        var poly = shapes[s];
        for (var i = 0; i < poly.length; ++i) {
            var e = [poly[(i + 1) % poly.length][0] - poly[i][0], poly[(i + 1) % poly.length][1] - poly[i][1]];
            var len = Math.sqrt(e[0] * e[0] + e[1] * e[1]);
            var n = [-e[1] / len, e[0] / len];
            var amin = 1e9, amax = -1e9, bmin = 1e9, bmax = -1e9;
            for (var k = 0; k < a.length; ++k) {
                var v = a[k][0] * n[0] + a[k][1] * n[1];
                amin = Math.min(amin, v); amax = Math.max(amax, v);
            }
            for (var k2 = 0; k2 < b.length; ++k2) {
                var w = b[k2][0] * n[0] + b[k2][1] * n[1];
                bmin = Math.min(bmin, w); bmax = Math.max(bmax, w);
            }
            least = Math.min(least, Math.min(amax, bmax) - Math.max(amin, bmin));
        }
    }
    return least;  // negative or small: apart or touching
}
function expectNoOverlap(after) {
    var now = [];
    for (var i = 0; i < pieces.length; ++i) now.push(piece(i));
    for (var i2 = 0; i2 < now.length; ++i2) {
        if (Math.abs(now[i2].at[2]) > 0.01) throw new Error(after + ": " + now[i2].name + " left the floor");
        for (var c = 0; c < 4; ++c) {
            var q = now[i2].corners[c];
            if (q[0] < leftX - slack || q[0] > rightX + slack || q[1] < frontY - slack || q[1] > backY + slack)
                throw new Error(after + ": " + now[i2].name + " left the room: a corner is at " + q);
        }
        for (var j = i2 + 1; j < now.length; ++j) {
            var depth = overlapDepth(now[i2].corners, now[j].corners);
            if (depth > slack)
                throw new Error(after + ": " + now[i2].name + " and " + now[j].name + " overlap by " + depth);
        }
        for (var k = 0; k < walls.length; ++k) {
            var into = overlapDepth(now[i2].corners, wallCorners(walls[k].box));
            if (into > slack) throw new Error(after + ": " + now[i2].name + " enters the " + walls[k].name + " by " + into);
        }
    }
    return now;
}
// The back face lies in the wall's plane: its two back corners are on the
// plane (within the tolerance) and it faces the wall.
function expectAgainst(p, wall, after) {
    var backCorners = [p.corners[2], p.corners[3]];
    for (var k = 0; k < 2; ++k) {
        var gap = wall === "back" ? backY - backCorners[k][1] : backCorners[k][0] - leftX;
        if (Math.abs(gap) > slack)
            throw new Error(after + ": " + p.name + "'s back is " + gap + " from the " + wall + " wall");
    }
    var facing = wall === "back" ? p.back[1] : -p.back[0];
    if (facing < 0.99999) throw new Error(after + ": " + p.name + " does not turn its back to the " + wall + " wall");
}

// A left-button drag of piece i's centre to a place on the floor, in ticks.
function drag(i, to) {
    var p = piece(i);
    var h = pieces[i].h / 2;
    var from = pixelOf([p.at[0], p.at[1], h]), onto = pixelOf([to[0], to[1], h]);
    host.mouseMove(from[0], from[1]);
    host.advance(50);
    host.mouseDown(from[0], from[1], 0);
    host.advance(50);
    // Small steps, as a hand moves: the collision test looks at each step's
    // pose, so a step longer than a wall is thick could pass through it.
    var steps = Math.max(8, Math.ceil(Math.max(Math.abs(onto[0] - from[0]), Math.abs(onto[1] - from[1])) / 4));
    for (var s = 1; s <= steps; ++s) {
        host.mouseMove(Math.round(from[0] + (onto[0] - from[0]) * s / steps),
                       Math.round(from[1] + (onto[1] - from[1]) * s / steps));
        host.advance(50);
    }
    host.mouseUp(onto[0], onto[1], 0);
    host.advance(300);
}

host.advance(300);  // the stream arrives and the first frame shows it
for (var i = 0; i < pieces.length; ++i) {
    var info = get("ZMO[" + i + "].MeasurementInfo");
    var want = "Width=" + pieces[i].w + "&Depth=" + pieces[i].d + "&Height=" + pieces[i].h + "&";
    if (info.indexOf(want) !== 0) throw new Error("ZMO[" + i + "] measures " + info + ", not " + want);
    if (get("ZMO[" + i + "].Selectable") !== "Yes") throw new Error(pieces[i].name + " is not selectable");
}
expectNoOverlap("at the start");

// 1. The cabinet's back pushed to 20 cm before the back wall: within its
// snap distance of 40, it snaps flat against the wall (a face match that
// needs no turn moves it along the wall's normal only).
var cabinet = piece(0);
drag(0, [cabinet.at[0], backY - 50 / 2 - 20]);
var now = expectNoOverlap("the cabinet's drag");
expectAgainst(now[0], "back", "the cabinet's drag");
if (Math.abs(now[0].at[1] - (backY - 25)) > slack) throw new Error("the cabinet stands at y " + now[0].at[1]);
if (Math.abs(now[0].at[0] - cabinet.at[0]) > 3) throw new Error("the cabinet moved sideways to " + now[0].at[0]);

// 2. The sofa, turned by 15 degrees, pushed near the back wall: the snap
// turns it square to the wall and puts its back on it.
var sofa = piece(1);
drag(1, [sofa.at[0], backY - 90 / 2 - 25]);
now = expectNoOverlap("the sofa's drag");
expectAgainst(now[1], "back", "the sofa's drag");
if (Math.abs(now[1].turn) > 0.01) throw new Error("the sofa still turns by " + now[1].turn);

// 3. The chest pushed toward the left wall: its back face comes within the
// snap distance of the left wall's face, and it turns a quarter to stand
// with its back on it.
drag(3, [leftX + 50 / 2 + 15, -140]);
now = expectNoOverlap("the chest's drag");
expectAgainst(now[3], "left", "the chest's drag");

// 4. The table pushed back into the sofa: it stops before it.
var table = piece(2);
drag(2, [table.at[0], backY - 40]);
now = expectNoOverlap("the table's drag");
if (now[2].at[1] < table.at[1] + 20) throw new Error("the table did not move toward the sofa: " + now[2].at);
// The sofa's front is at y = 250 - 90 = 160 once it stands at the wall.
if (now[2].at[1] > 160 - 80 / 2 + slack) throw new Error("the table passed the sofa's front: " + now[2].at);

// 5. The cabinet pushed left along the back wall into the left wall, the
// pointer ending where the cabinet would stand 30 cm deep in the 40 cm
// wall: it stops at the wall (and keeps its back on the back wall).
drag(0, [leftX + 120 / 2 - 30, now[0].at[1]]);
now = expectNoOverlap("the cabinet's second drag");
expectAgainst(now[0], "back", "the cabinet's second drag");
if (now[0].at[0] > leftX + 120 / 2 + 15) throw new Error("the cabinet stopped short of the left wall at " + now[0].at);
host.advance(200);
