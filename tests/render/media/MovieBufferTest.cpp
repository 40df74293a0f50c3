// The decoder-backed movie buffer against FFmpeg's plain decode loops, on
// movies FFmpeg's encoders make at test time: frames through seeks, pauses
// and loops on a manual clock, frame sizes, the end, and the sound track.
#include "render/media/MovieBuffer.h"

#include "platform/system/TimeSource.h"
#include "tests/platform/AudioTestSupport.h"
#include "tests/render/media/MovieTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace movie_buffer_test {

using movietest::DecodedFrame;
using movietest::MovieRecipe;

// The engine's clock stepped by hand; a playing movie's sound goes to a
// file that keeps nothing, never to a sound card.
class ManualClockScope {
public:
    ManualClockScope() {
        ZSetTimeSource(&clock);
        ZSetAudioOutputFile("/dev/null");
    }
    ~ManualClockScope() {
        ZSetAudioOutputFile(nullptr);
        ZSetTimeSource(nullptr);
    }
    CZManualClock clock{1000};
};

struct KindCase {
    const char* name;
    int32_t kind;
    MovieRecipe recipe;
    int maxDifference;  // per byte, against the plain loop
};

// Decoding is deterministic, so a buffer that shows the right frame matches
// the plain loop exactly; the allowance covers decoders that differ after a
// seek by a rounding step.
const KindCase kKinds[] = {
    {"mov_h264_aac",
     5,
     {"mov", ".mov", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP},
     2},
    {"avi_mjpeg_pcm", 6, {"avi", ".avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, AV_CODEC_ID_PCM_S16LE}, 2},
    {"mpeg1_mp2", 7, {"mpeg", ".mpg", AV_CODEC_ID_MPEG1VIDEO, AV_PIX_FMT_YUV420P, AV_CODEC_ID_MP2}, 2},
    {"swf_flv1", 8, {"swf", ".swf", AV_CODEC_ID_FLV1, AV_PIX_FMT_YUV420P}, 2},
    {"gif", 9, {"gif", ".gif", AV_CODEC_ID_GIF, AV_PIX_FMT_RGB8}, 2},
};

class MovieBufferKinds : public ::testing::TestWithParam<KindCase> {};

std::string CaseName(const ::testing::TestParamInfo<KindCase>& info) {
    return info.param.name;
}

// The buffer's frame must be the plain loop's frame at the movie time.
void ExpectFrameAt(const CZMovieBuffer& buffer, const std::vector<DecodedFrame>& frames, double t,
                   int tolerance, const char* where) {
    SCOPED_TRACE(where);
    ASSERT_NE(buffer.GetFrameBits(), nullptr);
    const DecodedFrame& expected = movietest::FrameAt(frames, t);
    const size_t n = expected.bgr.size();
    const auto d = movietest::Compare(buffer.GetFrameBits(), expected.bgr.data(), n);
    EXPECT_LE(d.max, tolerance) << "at movie time " << t << " (expected frame at " << expected.time << ")";
    // A neighbouring frame differs in its grey quadrant and bar: the check
    // can tell the frames apart.
    const DecodedFrame& other = frames[(&expected - frames.data() + 1) % frames.size()];
    EXPECT_GT(movietest::Compare(other.bgr.data(), expected.bgr.data(), n).max, 20);
}

TEST_P(MovieBufferKinds, FramesFollowTheClockThroughSeeksPausesAndLoops) {
    const KindCase& c = GetParam();
    const std::string path = movietest::EncodeMovie(c.recipe);
    ASSERT_FALSE(path.empty()) << "FFmpeg could not encode " << c.name;
    const std::vector<uint8_t> bytes = movietest::ReadFile(path);
    const std::vector<DecodedFrame> frames = movietest::DecodeVideo(path, 512, 256);
    std::remove(path.c_str());
    ASSERT_GE(frames.size(), 40u);

    ManualClockScope scope;
    CZMovieBuffer buffer;
    ASSERT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), c.kind), 7);
    EXPECT_TRUE(buffer.IsValid());
    EXPECT_TRUE(buffer.IsDecoderBacked());
    EXPECT_EQ(buffer.GetWidth(), 320);
    EXPECT_EQ(buffer.GetHeight(), 240);
    EXPECT_EQ(buffer.GetTextureWidth(), 512);
    EXPECT_EQ(buffer.GetTextureHeight(), 256);
    const double duration = buffer.GetDuration();
    EXPECT_NEAR(duration, 2.0, 0.15);
    ExpectFrameAt(buffer, frames, 0.0, c.maxDifference, "opened");

    // Red stays red, the picture's top at the last row: top left red, bottom
    // left blue (B, G, R bytes).
    const uint8_t* top = buffer.GetFrameBits() + (size_t{255} - 32) * 512 * 3 + 64 * 3;
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 60);
    EXPECT_LT(top[1], 60);
    const uint8_t* bottom = buffer.GetFrameBits() + size_t{32} * 512 * 3 + 64 * 3;
    EXPECT_GT(bottom[0], 200);
    EXPECT_LT(bottom[2], 60);

    // Playing: the engine's clock moves the movie.
    buffer.Play();
    scope.clock.Advance(300);
    buffer.UpdatePlayback();
    EXPECT_NEAR(buffer.GetTime(), 0.3, 1e-6);
    ExpectFrameAt(buffer, frames, 0.3, c.maxDifference, "played 0.3 s");
    scope.clock.Advance(420);
    buffer.UpdatePlayback();
    ExpectFrameAt(buffer, frames, 0.72, c.maxDifference, "played 0.72 s");

    // Paused: the time stands while the clock runs on.
    buffer.Pause();
    EXPECT_FALSE(buffer.IsPlaying());
    scope.clock.Advance(500);
    buffer.UpdatePlayback();
    EXPECT_NEAR(buffer.GetTime(), 0.72, 1e-6);
    ExpectFrameAt(buffer, frames, 0.72, c.maxDifference, "paused");

    // Jumps forward and back, each showing the frame at or before the time.
    for (const double t : {1.53, 0.21, 1.0, 0.0, 1.91, 0.47}) {
        buffer.SetTime(static_cast<float>(t));
        EXPECT_NEAR(buffer.GetTime(), t, 1e-6);
        ExpectFrameAt(buffer, frames, t, c.maxDifference, ("jump to " + std::to_string(t)).c_str());
    }

    // Resumed, it goes on from where it stood.
    buffer.Resume();
    scope.clock.Advance(160);
    buffer.UpdatePlayback();
    ExpectFrameAt(buffer, frames, 0.63, c.maxDifference, "resumed");

    // Looping: past the end it starts over and plays on.
    buffer.SetLooping(true);
    buffer.SetTime(static_cast<float>(duration - 0.1));
    scope.clock.Advance(200);
    buffer.UpdatePlayback();
    EXPECT_TRUE(buffer.IsPlaying());
    EXPECT_NEAR(buffer.GetTime(), 0.0, 1e-6);
    ExpectFrameAt(buffer, frames, 0.0, c.maxDifference, "looped");
    scope.clock.Advance(400);
    buffer.UpdatePlayback();
    ExpectFrameAt(buffer, frames, 0.4, c.maxDifference, "after the loop");

    // Not looping: at the end it stops on the last frame; done is the end.
    buffer.SetLooping(false);
    scope.clock.Advance(5000);
    buffer.UpdatePlayback();
    EXPECT_FALSE(buffer.IsPlaying());
    EXPECT_NEAR(buffer.GetTime(), duration, 1e-6);
    ExpectFrameAt(buffer, frames, duration, c.maxDifference, "at the end");

    // SetTime past the end is the end, +infinity too, -infinity the start;
    // NaN changes nothing.
    buffer.SetTime(0.5f);
    buffer.SetTime(99.0f);
    EXPECT_NEAR(buffer.GetTime(), duration, 1e-6);
    ExpectFrameAt(buffer, frames, duration, c.maxDifference, "set past the end");
    buffer.SetTime(-INFINITY);
    EXPECT_NEAR(buffer.GetTime(), 0.0, 1e-6);
    ExpectFrameAt(buffer, frames, 0.0, c.maxDifference, "set to -infinity");
    buffer.SetTime(std::nanf(""));
    EXPECT_NEAR(buffer.GetTime(), 0.0, 1e-6) << "NaN changes nothing";
    buffer.SetTime(INFINITY);
    EXPECT_NEAR(buffer.GetTime(), duration, 1e-6);
    ExpectFrameAt(buffer, frames, duration, c.maxDifference, "set to +infinity");
    buffer.Close();
    EXPECT_FALSE(buffer.IsValid());
    EXPECT_EQ(buffer.GetFrameBits(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EncodedByFFmpeg, MovieBufferKinds, ::testing::ValuesIn(kKinds), CaseName);

TEST(MovieBufferSizes, FrameSidesArePowersOfTwoUpTo512) {
    struct {
        int w, h, fw, fh;
    } const cases[] = {{320, 240, 512, 256}, {700, 90, 512, 128}, {1024, 1024, 512, 512}, {64, 8, 64, 8}};
    ManualClockScope scope;
    for (const auto& c : cases) {
        MovieRecipe recipe{"avi", ".avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P};
        recipe.width = c.w;
        recipe.height = c.h;
        recipe.frames = 2;
        const std::string path = movietest::EncodeMovie(recipe);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> bytes = movietest::ReadFile(path);
        const std::vector<DecodedFrame> frames = movietest::DecodeVideo(path, c.fw, c.fh);
        std::remove(path.c_str());
        CZMovieBuffer buffer;
        ASSERT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), 6), 7);
        EXPECT_EQ(buffer.GetWidth(), c.w);
        EXPECT_EQ(buffer.GetHeight(), c.h);
        EXPECT_EQ(buffer.GetTextureWidth(), c.fw) << c.w << " x " << c.h;
        EXPECT_EQ(buffer.GetTextureHeight(), c.fh) << c.w << " x " << c.h;
        ASSERT_NE(buffer.GetFrameBits(), nullptr);
        // The picture is scaled to fill the whole frame.
        EXPECT_LE(movietest::Compare(buffer.GetFrameBits(), frames[0].bgr.data(), frames[0].bgr.size()).max,
                  2);
        buffer.Close();
    }
    static_assert(ZMovieFrameSide(0) == 0 && ZMovieFrameSide(1) == 1 && ZMovieFrameSide(513) == 512);
}

TEST(MovieBufferOpening, RefusesWhatIsNoMovieOfItsKind) {
    ManualClockScope scope;
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:///etc/hosts\n#EXT-X-ENDLIST\n";
    const std::string concat = "ffconcat version 1.0\nfile '/etc/hosts'\n";
    const std::vector<uint8_t> garbage(4096, 0x5A);
    for (int32_t kind = 5; kind <= 9; ++kind) {
        CZMovieBuffer buffer;
        EXPECT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(playlist.size()),
                                        reinterpret_cast<const uint8_t*>(playlist.data()), kind),
                  -1)
            << kind;
        EXPECT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(concat.size()),
                                        reinterpret_cast<const uint8_t*>(concat.data()), kind),
                  -1)
            << kind;
        EXPECT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(garbage.size()), garbage.data(), kind), -1)
            << kind;
        EXPECT_EQ(buffer.OpenFromMemory(0, nullptr, kind), -1) << kind;
        EXPECT_FALSE(buffer.IsValid());
    }
    // Another kind describes no movie: opened, but nothing to show.
    CZMovieBuffer other;
    EXPECT_EQ(other.OpenFromMemory(static_cast<int32_t>(garbage.size()), garbage.data(), 3), 7);
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(other.GetFrameBits(), nullptr);
    other.Play();
    other.UpdatePlayback();
    EXPECT_EQ(other.GetTime(), 0.0f);
}

// The sound track, played through the file output on the manual clock,
// equals FFmpeg's decode of the track at the movie's time for every frame of
// the mix: while playing, after a pause, a jump either way and a loop;
// volume 0.5 halves it; silent while paused.
class MovieBufferSound : public ::testing::TestWithParam<KindCase> {};

// The mix the file output must hold, built step by step beside the movie.
struct MovieSoundReference {
    const movietest::DecodedSound& track;
    std::vector<double> mix;  // interleaved left, right
    int64_t at = 0;           // the track's sample frame heard next
    bool playing = false;
    double gain = 1.0;

    double Sample(int64_t frame, int channel) const {
        const int64_t i = (frame - track.first) * track.channels + std::min(channel, track.channels - 1);
        return i >= 0 && i < static_cast<int64_t>(track.samples.size())
                   ? track.samples[static_cast<size_t>(i)] / 32768.0
                   : 0.0;
    }
    // The clock moves on by ms (a multiple of 10: whole frames of the mix).
    void Step(CZManualClock& clock, int ms) {
        clock.Advance(static_cast<uint32_t>(ms));
        for (int i = 0; i < ms * 441 / 10; ++i) {
            mix.push_back(playing ? Sample(at, 0) * gain : 0.0);
            mix.push_back(playing ? Sample(at, 1) * gain : 0.0);
            if (playing) ++at;
        }
    }
    void JumpTo(double movieTime) { at = std::llround(movieTime * track.rate); }
};

TEST_P(MovieBufferSound, TrackPlaysThroughTheSoundOutputInStepWithTheMovie) {
    const KindCase& c = GetParam();
    const std::string path = movietest::EncodeMovie(c.recipe);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> bytes = movietest::ReadFile(path);
    const movietest::DecodedSound track = movietest::DecodeSound(path);
    std::remove(path.c_str());
    ASSERT_EQ(track.rate, 44100) << "the mix's own rate: every frame compares as it is";

    ManualClockScope scope;
    audiotest::ZScratchFile file("movie_sound.wav");
    ZSetAudioOutputFile(file.path.c_str());
    MovieSoundReference ref{track, {}};
    {
        CZMovieBuffer buffer;
        ASSERT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), c.kind), 7);
        ASSERT_EQ(buffer.GetSoundRate(), track.rate);
        ASSERT_EQ(buffer.GetSoundChannels(), track.channels);
        // The output opens at the first play: the mix starts there.
        buffer.Play();
        ref.playing = true;
        ref.Step(scope.clock, 250);
        buffer.UpdatePlayback();
        ref.Step(scope.clock, 50);
        buffer.Pause();
        ref.playing = false;
        ref.Step(scope.clock, 700);
        buffer.Resume();
        ref.playing = true;
        ref.Step(scope.clock, 100);
        buffer.UpdatePlayback();
        EXPECT_EQ(ref.at, std::llround(buffer.GetTime() * track.rate)) << "after a pause";
        buffer.SetTime(1.3f);
        ref.JumpTo(buffer.GetTime());
        ref.Step(scope.clock, 100);
        buffer.SetTime(0.6f);
        ref.JumpTo(buffer.GetTime());
        ref.Step(scope.clock, 100);
        buffer.SetLooping(true);
        buffer.SetTime(buffer.GetDuration() - 0.05f);
        ref.JumpTo(buffer.GetTime());
        ref.Step(scope.clock, 100);
        buffer.UpdatePlayback();  // past the end: the movie starts over
        ASSERT_EQ(buffer.GetTime(), 0.0f);
        ref.JumpTo(0.0);
        ref.Step(scope.clock, 200);
        buffer.UpdatePlayback();
        buffer.SetVolume(0.5f);
        EXPECT_EQ(buffer.GetVolume256(), 128);
        ref.gain = 0.5;
        ref.Step(scope.clock, 100);
        buffer.SetVolume(std::nanf(""));
        EXPECT_EQ(buffer.GetVolume256(), 128);
        ref.Step(scope.clock, 50);
        buffer.Close();
    }
    ZSetAudioOutputFile("/dev/null");
    const std::vector<float> mix = audiotest::ReadMixFile(file.path);
    ASSERT_EQ(mix.size(), ref.mix.size());
    // Decoding is deterministic; a decoder restarted after a jump may differ
    // from the continuous decode by a rounding step.
    double worst = 0;
    size_t worstAt = 0;
    double energy = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        const double e = std::abs(mix[i] - ref.mix[i]);
        if (e > worst) worst = e, worstAt = i;
        energy += std::abs(ref.mix[i]);
    }
    EXPECT_LE(worst, 3.5 / 32768) << "at mix frame " << worstAt / 2;
    EXPECT_GT(energy / static_cast<double>(mix.size()), 0.05) << "the reference holds sound";
    // The pause (frames 300 ms to 1000 ms) is silence.
    for (size_t i = 13230 * 2; i < 44100 * 2; ++i) ASSERT_EQ(mix[i], 0.0f) << "paused, frame " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(EncodedByFFmpeg, MovieBufferSound,
                         ::testing::Values(kKinds[0], kKinds[1], kKinds[2]), CaseName);

}  // namespace movie_buffer_test
