// The motion sample as a visitor watches it: the weight drops on its spring
// and comes to rest where the spring law holds it, the ball runs along its
// keyed path but stops at the rail's ends, and the arm's hand, put at two
// places in reach, is reached by the arm with its joints holding together.
// The expected values come from the sample builder's settings, not a run.
//   varnel-host --headless --manual-clock --page samples/pages/motion.js \
//       samples/motion.ivx width=320 height=240
var plugin = document.embeds[0];
// From the sample builder's description of motion.ivx.
var anchor = [-2.6, 2.2, 0], g = 9.81, mass = 1, stiffness = 150, rest = 1;
var rail = [1.6, -1.6, 0], railHalf = 1.0;
var ballKeys = [[0, -1.4], [4, 4.6]];  // seconds, x (linear, held after)
var upperLength = 1, lowerLength = 1;

function numbers(name) {
    var text = plugin.GetWebParam(name);
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error(name + " cannot be read");
    var parts = text.split(" "), out = [];
    for (var i = 0; i < parts.length; ++i) out.push(parseFloat(parts[i]));
    return out;
}
function expectNear(what, got, want, within) {
    for (var i = 0; i < want.length; ++i)
        if (!(Math.abs(got[i] - want[i]) <= within)) throw new Error(what + " is " + got + ", not " + want);
}
function advanceTo(ms) {
    var now = host.now();
    if (ms > now) host.advance(ms - now);
}
function keyedBallX(t) {
    var a = ballKeys[0], b = ballKeys[1];
    if (t <= a[0]) return a[1];
    if (t >= b[0]) return b[1];
    return a[1] + (b[1] - a[1]) * (t - a[0]) / (b[0] - a[0]);
}
function clamp(x, lo, hi) { return Math.max(lo, Math.min(hi, x)); }
// A point p of a bone carried into the arm's frame: its pose turned by Euler
// angles in degrees (Rz Ry Rx), then moved.
function carry(position, degrees, p) {
    var r = [degrees[0] * Math.PI / 180, degrees[1] * Math.PI / 180, degrees[2] * Math.PI / 180];
    var v = [p[0], p[1], p[2]], c, s, t;
    c = Math.cos(r[0]); s = Math.sin(r[0]); t = [v[0], c * v[1] - s * v[2], s * v[1] + c * v[2]]; v = t;
    c = Math.cos(r[1]); s = Math.sin(r[1]); t = [c * v[0] + s * v[2], v[1], -s * v[0] + c * v[2]]; v = t;
    c = Math.cos(r[2]); s = Math.sin(r[2]); t = [c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]]; v = t;
    return [v[0] + position[0], v[1] + position[1], v[2] + position[2]];
}

host.advance(100);  // the stream arrives; the clock plays

// The ball: held at the rail's left end while its path is left of it.
var lo = rail[0] - railHalf, hi = rail[0] + railHalf;
advanceTo(500);
expectNear("the ball at the rail's left end", numbers("Ball.Position"), [lo, rail[1], 0], 0.01);

// The arm: the hand where it is put, the upper bone still on the shoulder,
// and the elbow the same point of both bones.
var targets = [[1.2, 1.0, 0.3], [0.4, 1.5, -0.6]];
for (var k = 0; k < targets.length; ++k) {
    plugin.SetWebParam("Arm.Hand.Position", targets[k].join(" "));
    host.advance(200);
    var hand = numbers("Arm.Hand.Position"), upper = numbers("Arm.Upper.Position");
    expectNear("the hand", hand, targets[k], 0.01);
    expectNear("the upper bone's shoulder end", upper, [0, 0, 0], 0.01);
    var elbowOfUpper = carry(upper, numbers("Arm.Upper.Orientation"), [upperLength, 0, 0]);
    var elbowOfHand = carry(hand, numbers("Arm.Hand.Orientation"), [-lowerLength, 0, 0]);
    expectNear("the elbow", elbowOfHand, elbowOfUpper, 0.02);
}

// The ball half way: free on the rail, on its keyed path (within the 0.1 s
// a tick may be late or early, 0.15 along x).
advanceTo(2000);
expectNear("the ball on its path", numbers("Ball.Position"), [clamp(keyedBallX(2.0), lo, hi), rail[1], 0], 0.16);

// The weight, after six seconds: at rest where the spring's pull (half its
// stiffness times the stretch, as the spring damper pulls) carries its weight.
advanceTo(6500);
var hang = rest + mass * g / (0.5 * stiffness);
expectNear("the weight at rest", numbers("Weight.Position"), [anchor[0], anchor[1] - hang, 0], 0.01);
// And the ball at the rail's right end once its path has passed it.
expectNear("the ball at the rail's right end", numbers("Ball.Position"), [hi, rail[1], 0], 0.01);
