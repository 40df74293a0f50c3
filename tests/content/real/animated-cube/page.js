// The stream arrives in the first millisecond; then thirty ticks of the
// plug-in's 50 ms timer play the cube's drivers, and the frame of the
// thirtieth is the one written.
host.advance(1);
var fired = host.ticks(30);
if (fired !== 30) throw new Error(fired + " ticks fired, not 30");
