// Movies opened from http URLs, served by a loopback server in the test that
// paces the bytes: the buffer shows "Buffering..." while its time passes
// what has arrived, then plays; the engine's calls return while the server
// stalls; URLs of other schemes, playlists and concat scripts open nothing.
#include "platform/system/TimeSource.h"
#include "render/media/MovieBuffer.h"
#include "tests/platform/AudioTestSupport.h"
#include "tests/render/media/LoopbackServer.h"
#include "tests/render/media/MovieTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace movie_buffer_url_test {

using movietest::LoopbackServer;

using Clock = std::chrono::steady_clock;

class ManualClockScope {
public:
    ManualClockScope() { ZSetTimeSource(&clock); }
    ~ManualClockScope() { ZSetTimeSource(nullptr); }
    CZManualClock clock{5000};
};

// Every engine call must come back whatever the network does. A call that
// waited on the stalled server would never return (the server resumes only
// after the calls, which the tests check with server.Stalled() afterwards);
// the bound only names the call that hangs, far beyond what the describing
// step's own decoding takes on a busy, sanitized build.
template <typename F>
void ExpectPrompt(F&& call, const char* what) {
    const auto start = Clock::now();
    call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(took, 120000) << what << " took " << took << " ms";
}

// Waits, ticking the buffer, for an event of the fetch's threads; the bound
// is only there so that a fetch that never gets there fails the test rather
// than hanging it. Answers whether it came.
template <typename F>
bool TickUntil(CZMovieBuffer& buffer, F&& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (Clock::now() < deadline) {
        buffer.ServiceTick();
        buffer.UpdatePlayback();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Ticks until a streamed movie is described and its reading ahead has taken
// every byte the server sent before it stalled (stallAt bytes) and waits for
// more; the time its bytes reach then, which stays as it is until the server
// is released.
double TickUntilHeld(CZMovieBuffer& buffer, LoopbackServer& server, size_t stallAt) {
    const bool held = TickUntil(buffer, [&] {
        return buffer.IsValid() && server.Stalled() &&
               buffer.GetArrivedBytes() == static_cast<int64_t>(stallAt) && buffer.IsReadingAheadIdle();
    });
    EXPECT_TRUE(held) << "the reading ahead never caught up with the stalled bytes";
    // The loaded time the reading ahead published before it waited.
    buffer.ServiceTick();
    buffer.UpdatePlayback();
    return buffer.GetLoadedTime();
}

// Yellow "Buffering..." pixels in the text's rows (window rows fh - 25 on).
int BufferingPixels(const CZMovieBuffer& buffer) {
    const int fw = buffer.GetTextureWidth();
    const int fh = buffer.GetTextureHeight();
    int yellow = 0;
    for (int y = fh - 25; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            const uint8_t* p = buffer.GetFrameBits() + (static_cast<size_t>(fh - 1 - y) * fw + x) * 3;
            if (p[0] == 0 && p[1] == 255 && p[2] == 255) ++yellow;
        }
    return yellow;
}

// A 4-second movie whose header comes first, as streamed movies have it;
// with a sound track (AAC) when sound is given.
std::vector<uint8_t> StreamableMovie(std::vector<movietest::DecodedFrame>& frames,
                                     movietest::DecodedSound* sound = nullptr) {
    movietest::MovieRecipe recipe{"mov", ".mov", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P};
    recipe.frames = 100;
    recipe.movflags = "+faststart";
    if (sound) {
        recipe.audio = AV_CODEC_ID_AAC;
        recipe.sampleFormat = AV_SAMPLE_FMT_FLTP;
    }
    const std::string path = movietest::EncodeMovie(recipe);
    if (path.empty()) return {};
    frames = movietest::DecodeVideo(path, 512, 256);
    if (sound) *sound = movietest::DecodeSound(path);
    std::vector<uint8_t> bytes = movietest::ReadFile(path);
    std::remove(path.c_str());
    return bytes;
}

TEST(MovieBufferUrl, ShowsBufferingWhileTheBytesLagThenPlays) {
    std::vector<movietest::DecodedFrame> frames;
    const std::vector<uint8_t> movie = StreamableMovie(frames);
    ASSERT_FALSE(movie.empty());
    LoopbackServer server({{"/paced.mov", "video/quicktime", movie, movie.size() / 2}});
    ManualClockScope scope;
    CZMovieBuffer buffer;
    int32_t opened = 0;
    ExpectPrompt([&] { opened = buffer.OpenFromURL(server.Url("/paced.mov").c_str()); }, "OpenFromURL");
    ASSERT_EQ(opened, 7);
    EXPECT_FALSE(buffer.IsValid());  // until the pre-roll completes

    // Tick until the header has been described and the reading ahead has
    // caught up with the stalled bytes.
    double loaded = -1;
    loaded = TickUntilHeld(buffer, server, movie.size() / 2);
    ASSERT_TRUE(buffer.IsValid());
    ASSERT_TRUE(server.Stalled());
    EXPECT_EQ(buffer.GetWidth(), 320);
    EXPECT_EQ(buffer.GetTextureWidth(), 512);
    EXPECT_NEAR(buffer.GetDuration(), 4.0, 0.1);
    ASSERT_GT(loaded, 0.3);
    ASSERT_LT(loaded, 3.5);

    // Playing past what has arrived: held at the loaded time, "Buffering...".
    ExpectPrompt([&] { buffer.Play(); }, "Play");
    scope.clock.Advance(static_cast<uint32_t>((loaded + 1.0) * 1000));
    ExpectPrompt([&] { buffer.UpdatePlayback(); }, "UpdatePlayback while stalled");
    EXPECT_NEAR(buffer.GetTime(), loaded, 1e-3);
    EXPECT_GT(BufferingPixels(buffer), 30);
    EXPECT_TRUE(server.Stalled());  // all of it happened while the server held back

    server.Release();
    ASSERT_TRUE(TickUntil(buffer, [&] { return std::isinf(buffer.GetLoadedTime()); }));
    EXPECT_NEAR(buffer.GetTime(), loaded, 1e-3);

    // Now it plays on from where it was held.
    scope.clock.Advance(200);
    buffer.UpdatePlayback();
    const double t = loaded + 0.2;
    EXPECT_NEAR(buffer.GetTime(), t, 1e-3);
    EXPECT_EQ(BufferingPixels(buffer), 0);
    const auto& expected = movietest::FrameAt(frames, buffer.GetTime());
    EXPECT_LE(movietest::Compare(buffer.GetFrameBits(), expected.bgr.data(), expected.bgr.size()).max, 2);
    buffer.Close();
}

// The sound track of a streamed movie plays from the start, falls silent
// while the movie is held, and plays on from the held time once the bytes
// arrive (the track's reading, stopped at the bytes' end, goes on).
TEST(MovieBufferUrl, TheSoundTrackPlaysOnFromWhereTheMovieWasHeld) {
    std::vector<movietest::DecodedFrame> frames;
    movietest::DecodedSound track;
    const std::vector<uint8_t> movie = StreamableMovie(frames, &track);
    ASSERT_FALSE(movie.empty());
    ASSERT_EQ(track.rate, 44100);
    LoopbackServer server({{"/sound.mov", "video/quicktime", movie, movie.size() / 2}});
    ManualClockScope scope;
    audiotest::ZScratchFile file("streamed_movie_sound.wav");
    ZSetAudioOutputFile(file.path.c_str());
    double loaded = 0;
    uint32_t heldMs = 0;
    {
        CZMovieBuffer buffer;
        ASSERT_EQ(buffer.OpenFromURL(server.Url("/sound.mov").c_str()), 7);
        loaded = TickUntilHeld(buffer, server, movie.size() / 2);
        ASSERT_TRUE(buffer.IsValid());
        ASSERT_TRUE(server.Stalled());
        ASSERT_GT(loaded, 0.5);
        ASSERT_EQ(buffer.GetSoundRate(), 44100);
        buffer.Play();  // the output, and so the mix, starts here
        heldMs = static_cast<uint32_t>((loaded + 1.0) * 1000);
        scope.clock.Advance(heldMs);
        buffer.UpdatePlayback();  // held at the loaded time: silent
        server.Release();
        ASSERT_TRUE(TickUntil(buffer, [&] { return std::isinf(buffer.GetLoadedTime()); }));
        scope.clock.Advance(200);
        buffer.UpdatePlayback();
        buffer.Close();
    }
    ZSetAudioOutputFile(nullptr);
    const std::vector<float> mix = audiotest::ReadMixFile(file.path);
    const size_t heldFrames = static_cast<size_t>(heldMs) * 441 / 10;
    ASSERT_EQ(mix.size(), (heldFrames + 8820) * 2);
    const auto expectTrack = [&](size_t mixFrame, int64_t trackFrame, size_t count, const char* where) {
        double worst = 0, energy = 0;
        for (size_t i = 0; i < count * 2; ++i) {
            const int64_t at = (trackFrame - track.first) * track.channels + static_cast<int64_t>(i);
            const double want = at >= 0 && at < static_cast<int64_t>(track.samples.size())
                                    ? track.samples[at] / 32768.0
                                    : 0.0;
            worst = std::max(worst, std::abs(mix[mixFrame * 2 + i] - want));
            energy += std::abs(want);
        }
        EXPECT_LE(worst, 3.5 / 32768) << where;
        EXPECT_GT(energy / static_cast<double>(count * 2), 0.05) << where << ": the track holds sound there";
    };
    // From the start as far as the bytes surely reach, and after the hold,
    // from the held time on.
    expectTrack(0, 0, 22050, "from the start");
    expectTrack(heldFrames, std::llround(loaded * 44100), 8820, "after the hold");
}

TEST(MovieBufferUrl, EngineCallsReturnWhileTheServerStalls) {
    std::vector<movietest::DecodedFrame> frames;
    const std::vector<uint8_t> movie = StreamableMovie(frames);
    ASSERT_FALSE(movie.empty());
    LoopbackServer server({{"/stuck.mov", "video/quicktime", movie, 100}});  // inside the header
    ManualClockScope scope;
    {
        CZMovieBuffer buffer;
        ExpectPrompt([&] { EXPECT_EQ(buffer.OpenFromURL(server.Url("/stuck.mov").c_str()), 7); },
                     "OpenFromURL");
        // The server has sent what it sends and the reading ahead waits on it.
        ASSERT_TRUE(TickUntil(buffer, [&] {
            return server.Stalled() && buffer.GetArrivedBytes() == 100 && buffer.IsReadingAheadIdle();
        }));
        ExpectPrompt(
            [&] {
                buffer.ServiceTick();
                buffer.Play();
                buffer.UpdatePlayback();
                buffer.SetTime(1.0f);
                buffer.GetTime();
            },
            "the engine's calls");
        EXPECT_FALSE(buffer.IsValid());
        ExpectPrompt([&] { buffer.Close(); }, "Close");
        EXPECT_TRUE(server.Stalled());  // the server resumes only afterwards
    }
    server.Release();
}

TEST(MovieBufferUrl, OtherSchemesPlaylistsAndConcatScriptsOpenNothing) {
    ManualClockScope scope;
    for (const char* url : {"file:///etc/hosts", "concat:http://127.0.0.1:1/a.mov|http://127.0.0.1:1/b.mov",
                            "subfile:,,start,0,end,100,:http://127.0.0.1:1/a.mov", "ftp://127.0.0.1/a.mov",
                            "http:///a.mov", "/etc/hosts", "", "hls+http://127.0.0.1:1/a.m3u8"}) {
        CZMovieBuffer buffer;
        EXPECT_EQ(buffer.OpenFromURL(url), -1) << url;
    }
    CZMovieBuffer none;
    EXPECT_EQ(none.OpenFromURL(nullptr), -1);

    // Served under movie names: a playlist and a concat script whose entries
    // point back at the server. Nothing may follow them.
    std::string playlist =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n/segment.ts\n"
        "#EXTINF:2.0,\nfile:///etc/hosts\n#EXT-X-ENDLIST\n";
    std::string concat = "ffconcat version 1.0\nfile '/segment.mov'\nfile 'file:///etc/hosts'\n";
    LoopbackServer server({{"/list.mov", "video/quicktime", {playlist.begin(), playlist.end()}},
                           {"/concat.mov", "video/quicktime", {concat.begin(), concat.end()}}});
    for (const char* path : {"/list.mov", "/concat.mov"}) {
        CZMovieBuffer buffer;
        ASSERT_EQ(buffer.OpenFromURL(server.Url(path).c_str()), 7);  // the fetch starts
        // Until every byte has arrived and the reading ahead has given up on
        // them: whatever it would follow, it would have asked for by then.
        ASSERT_TRUE(TickUntil(buffer, [&] {
            return buffer.GetArrivedBytes() == static_cast<int64_t>(std::string_view(path) == "/list.mov"
                                                                        ? playlist.size()
                                                                        : concat.size()) &&
                   buffer.IsReadingAheadIdle();
        })) << path;
        buffer.ServiceTick();
        buffer.UpdatePlayback();
        EXPECT_FALSE(buffer.IsValid()) << path;
        EXPECT_EQ(buffer.GetFrameBits(), nullptr) << path;
        buffer.Close();
    }
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/list.mov", "/concat.mov"}));
}

}  // namespace movie_buffer_url_test
