// The motion sample's weight watched as it is let go: it must fall well
// past its rest, still be swinging about it seconds later, and come to rest
// where the spring law holds it. The bounds come from the law of a damped
// spring, not from a run: the spring damper pulls with half its stiffness
// and damps with half its damping, so with k = 150 / 2, c = 5 / 2 and a mass
// of 1 the weight swings at w = sqrt(75) = 8.66 rad/s (a period of 0.73 s)
// about its rest, and the swing shrinks as exp(-c t / (2 m)) = exp(-1.25 t).
var plugin = document.embeds[0];
// From the sample builder's description of motion.ivx.
var anchorY = 2.2, g = 9.81, mass = 1, stiffness = 150, damping = 5, rest = 1, letGo = 0.5;
var restY = anchorY - (rest + mass * g / (0.5 * stiffness));  // 1.0692
var start = restY - (anchorY - letGo);  // -0.6308: let go above its rest

function weightY() {
    var text = plugin.GetWebParam("Weight.Position");
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error("Weight.Position cannot be read");
    return parseFloat(text.split(" ")[1]);
}

host.advance(100);  // the stream arrives; the clock plays
var t0 = host.now() - 100;
var lowest = 1e9, swing = 0;
// Every 50 ms over the first six and a half seconds.
for (var t = 100; t <= 6500; t += 50) {
    host.advance(t0 + t - host.now());
    var y = weightY();
    if (t <= 1000) lowest = Math.min(lowest, y);
    if (t >= 1500 && t <= 2500) swing = Math.max(swing, Math.abs(y - restY));
}
// The first swing down: a damped spring let go |start| above its rest
// reaches |start| exp(-c pi / (2 m w_d)) below it half a period later, with
// w_d = w sqrt(1 - zeta^2), zeta = c / (2 m w) = 0.144: 0.40 below the rest.
var zeta = 0.5 * damping / (2 * mass * Math.sqrt(0.5 * stiffness / mass));
var firstLow = restY + start * Math.exp(-Math.PI * zeta / Math.sqrt(1 - zeta * zeta));
if (!(lowest <= firstLow + 0.02))
    throw new Error("the weight fell only to " + lowest + ", not below " + firstLow);
// Two seconds in it still swings: its peaks shrink no faster than
// |start| exp(-c t / (2 m)), 0.028 at 2.5 s.
var bound = -start * Math.exp(-0.5 * damping / (2 * mass) * 2.5);
if (!(swing >= bound - 0.005))
    throw new Error("from 1.5 to 2.5 s the weight swung only " + swing + " about its rest, not " + bound);
// And at 6.5 s it rests where the spring carries its weight.
if (!(Math.abs(weightY() - restY) <= 0.01)) throw new Error("the weight rests at " + weightY() + ", not " + restY);
