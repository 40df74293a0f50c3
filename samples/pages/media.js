// The media sample as a visitor sees it: the pictures stand where the stream
// pins them, the GIF movie starts with the sound half a second into the
// clock and shows its two frames in turn, half a second each. The page
// points the two links at the files beside the stream, then writes a frame
// while each of the movie's frames must show; the content case checks the
// frames' pixels against the colours the sample builder gives its files,
// and the sound written by --audio-file against its tone.
//   scripts/run --audio-file tone.wav --page samples/pages/media.js samples/media.ivx
var plugin = document.embeds[0];
// From the sample builder's description of media.ivx.
var playAt = 0.5, frameSeconds = 0.5;

function advanceTo(ms) {
    var now = host.now();
    if (ms > now) host.advance(ms - now);
}
// The movie's frame at clock time t (seconds) once it plays from playAt.
function movieFrameAt(t) {
    return Math.floor((t - playAt) / frameSeconds) % 2;
}
// Writes the frame at the middle of a movie frame's half second, so that
// a tick's lateness either way cannot reach the next one.
function writeAt(t, name, wantFrame) {
    if (movieFrameAt(t) !== wantFrame) throw new Error("no frame " + wantFrame + " at " + t + " s");
    advanceTo(t * 1000);
    host.frame(name);
}

host.advance(100);  // the stream arrives; the clock plays
// The browser resolves the stream's links against the page, which sits in
// pages/ below the stream and its files: the page points them there.
var links = {TilesURL: "../media-tiles.png", ClipURL: "../media-clip.gif"};
for (var name in links) {
    plugin.SetWebParam(name, links[name]);
    if (plugin.GetWebParam("ZLastError") !== "7" || plugin.GetWebParam(name) !== links[name])
        throw new Error(name + " was not set: " + plugin.GetWebParam(name));
}
writeAt(playAt + 0.35, "movie-first.png", 0);
writeAt(playAt + 0.85, "movie-second.png", 1);
writeAt(playAt + 1.35, "movie-first-again.png", 0);
advanceTo((playAt + 1.85) * 1000);  // the last frame: the movie's second frame again
