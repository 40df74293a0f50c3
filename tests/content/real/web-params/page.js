// The page moves and turns the cube through its named web parameters: by
// group, by index, by name and by entity path, and reads each back.
var plugin = document.embeds[0];
host.advance(100);  // the stream arrives
function expect(name, want) {
    var got = plugin.GetWebParam(name);
    if (got !== want) throw new Error(name + " answers '" + got + "', not '" + want + "'");
}
function set(name, value) {
    plugin.SetWebParam(name, value);
    expect("ZLastError", "7");
}
expect("ZWPG.length", "2");
expect("Spot", "0.00 0.00 0.00");
expect("Turn", "0.00 34.38 0.00");
set("ZWPG[0].Spot", "0.4 0 -0.3");
expect("Spot", "0.40 0.00 -0.30");
expect("PyramidShape.Position", "0.40 0.00 -0.30");
set("Turn[1]", "0 10 0");
expect("Turn[0]", "0.00 10.00 0.00");
set("PyramidShape.Orientation", "0 30 0");
expect("Turn[-1]", "0.00 30.00 0.00");
set("Shown", true);
expect("ZWPG[1].Shown", "Yes");
expect("PyramidShape.Visible", "Yes");
// A name nobody answers fails the call; the status is kept for ZLastError.
var failed = false;
try {
    plugin.SetWebParam("Nobody", "1");
} catch (e) {
    failed = true;
}
if (!failed) throw new Error("a name nobody answers was accepted");
expect("ZLastError", "-12345");
expect("ZLastError", "7");
host.advance(100);
