// Shows a stream ray traced: the page waits for the stream, switches the
// view's camera to ray tracing, lets the tracer refine for five seconds and
// writes the frame to traced.png; then it switches back (the camera takes
// flat toon shading, style 5) and writes toon.png.
//   scripts/run --page docs/examples/trace.js samples/objects.ivx
var e = document.embeds[0];
host.advance(300);
e.SetWebParam("ZFunction", "EnableRayTracing");
host.advance(5000);
host.frame("traced.png");
alert("traced: " + e.GetWebParam("ZPerformanceStats"));
e.SetWebParam("ZFunction", "DisableRayTracing");
host.advance(300);
host.frame("toon.png");
