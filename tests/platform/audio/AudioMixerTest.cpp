// The mixer behind the real sound outputs: the file output on a manual clock
// against a mix computed in double from the DirectSound laws, resampling
// that keeps a sine's frequency and level, and OpenAL Soft's loopback device
// playing the same mix.
#include "platform/audio/AudioDevice.h"
#include "platform/system/TimeSource.h"
#include "tests/platform/AudioTestSupport.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace audio_mixer_test {

using namespace audiotest;

// One buffer as the mix in double sees it.
struct RefVoice {
    std::vector<double> left, right;
    // Counted in frames, whereas the buffers under test take byte offsets.
    size_t pos = 0;
    bool playing = false, loop = false;
    double gl = 1, gr = 1;
    // Volume and pan are in hundredths of a decibel, so -2000 gives 10^-1 = 0.1. Pan never
    // amplifies: a positive one lowers the left side and a negative one the right. Volume -600
    // with pan 300 gives about 0.501 on the right and 0.501 × 0.708 = 0.355 on the left.
    void Gains(int volume, int pan) {
        const double v = std::pow(10.0, volume / 2000.0);
        gl = v * (pan > 0 ? std::pow(10.0, -pan / 2000.0) : 1.0);
        gr = v * (pan < 0 ? std::pow(10.0, pan / 2000.0) : 1.0);
    }
};

RefVoice Ref(const std::vector<int16_t>& s, int channels) {
    RefVoice v;
    for (size_t i = 0; i < s.size() / channels; ++i) {
        v.left.push_back(s[i * channels] / 32768.0);
        // For mono, channels - 1 is 0, so both sides read the same sample; for stereo it picks the
        // second one.
        v.right.push_back(s[i * channels + channels - 1] / 32768.0);
    }
    return v;
}

// Appends the frames to out and leaves positions and playing flags in the voices, so successive
// calls continue one mix. The sums are not clipped.
void RefMix(std::vector<RefVoice*> voices, size_t frames, std::vector<double>& out) {
    for (size_t f = 0; f < frames; ++f) {
        double l = 0, r = 0;
        for (RefVoice* v : voices) {
            if (!v->playing) continue;
            l += v->left[v->pos] * v->gl;
            r += v->right[v->pos] * v->gr;
            // After its last frame a voice returns to 0 at once; a looping one goes on from there
            // in the next frame and another one falls silent.
            if (++v->pos == v->left.size()) {
                v->pos = 0;
                v->playing = v->loop;
            }
        }
        out.push_back(l);
        out.push_back(r);
    }
}

std::vector<int16_t> Noise(size_t count, unsigned seed) {
    // A fixed seed makes the noise the same on each run, and noise shows an offset of a single
    // frame, which a smooth tone might hide.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-30000, 30000);
    std::vector<int16_t> out(count);
    for (auto& s : out) s = static_cast<int16_t>(d(rng));
    return out;
}

// The file output writes as much sound as the process clock says has passed. The manual clock
// makes that amount exact, and it is removed before it is destroyed.
struct FileMixerTest : ::testing::Test {
    void SetUp() override { ZSetTimeSource(&clock); }
    void TearDown() override { ZSetTimeSource(nullptr); }
    CZManualClock clock{1000};
};

TEST_F(FileMixerTest, TwoBuffersWithVolumesPansAJumpAndAPauseEqualTheMixInDouble) {
    ZScratchFile file("two_buffers.wav");
    const std::vector<int16_t> a = Noise(300, 1);       // mono
    const std::vector<int16_t> b = Noise(3000 * 2, 2);  // stereo
    RefVoice ra = Ref(a, 1), rb = Ref(b, 2);
    std::vector<double> expected;
    {
        // Mixer, device and buffers live in this block alone, so the WAV is finished when the
        // block ends and can be read back after it.
        auto mixer = ZCreateFileAudioMixer(file.path.c_str());
        ASSERT_NE(mixer, nullptr);
        CZMixerAudioDevice device(mixer);
        auto ba = device.CreateBuffer(Pcm(1, 44100, 16), Bytes(a));
        auto bb = device.CreateBuffer(Pcm(2, 44100, 16), Bytes(b));
        ASSERT_TRUE(ba && bb);
        // Each step: the clock moves 10 ms (441 frames), then the buffers change.
        auto step = [&] {
            // 10 ms at 44100 are exactly 441 frames. The reference mixes them with its old
            // settings, so a change to a voice must come after the step, in the same place as the
            // change to the real buffer.
            clock.Advance(10);
            RefMix({&ra, &rb}, 441, expected);
        };
        // The mono buffer has 300 frames, so it wraps within the first step already.
        ASSERT_TRUE(ba->SetVolume(-600) && ba->SetPan(300) && ba->Play(true));
        ra.Gains(-600, 300);
        ra.playing = ra.loop = true;
        step();
        ASSERT_TRUE(bb->SetVolume(-1200) && bb->SetPan(-1500) && bb->Play(false));
        rb.Gains(-1200, -1500);
        rb.playing = true;
        step();
        step();
        // Stereo 16-bit frames take 4 bytes, so byte offset 400 is frame 100.
        ASSERT_TRUE(bb->SetCurrentPosition(4 * 100));  // a jump to frame 100
        rb.pos = 100;
        step();
        step();
        ASSERT_TRUE(bb->Stop());  // a pause: the position stays
        rb.playing = false;
        step();
        ASSERT_TRUE(bb->Play(false));
        rb.playing = true;
        step();
        ASSERT_TRUE(ba->SetVolume(-2000));
        ra.Gains(-2000, 300);
        // The second buffer stands at frame 100 + 3 × 441 = 1423 of 3000. The remaining 1577
        // frames run out in the fourth of these five steps, so its end falls in the middle of a
        // step.
        for (int i = 0; i < 5; ++i) step();
        uint32_t status = 1;
        ASSERT_TRUE(bb->GetStatus(status));
        EXPECT_EQ(status, 0u) << "the second buffer reached its end and stopped";
        ASSERT_TRUE(ba->GetStatus(status));
        EXPECT_EQ(status, IZAudioBuffer::kStatusPlaying | IZAudioBuffer::kStatusLooping);
    }
    ASSERT_FALSE(rb.playing) << "the reference also played the second buffer to its end";
    const std::vector<float> mix = ReadMixFile(file.path);
    // Twelve steps of 441 frames, two values each: 10584.
    ASSERT_EQ(mix.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::abs(mix[i] - expected[i]));
    // The file holds floats and the reference doubles, so a tiny rounding difference is allowed.
    EXPECT_LT(worst, 2e-6);
}

// A host installs its clock after the output opened and removes it before
// the output closes; a clock may also be set back or leap ahead. Only the
// time each clock ran counts: the span between two clocks is no sound.
TEST_F(FileMixerTest, AReplacedOrRewoundClockAddsOnlyTheTimeThatRan) {
    ZScratchFile file("clock_changes.wav");
    const std::vector<int16_t> tone = Noise(44100, 3);
    {
        auto mixer = ZCreateFileAudioMixer(file.path.c_str());
        ASSERT_NE(mixer, nullptr);
        CZMixerAudioDevice device(mixer);
        auto buffer = device.CreateBuffer(Pcm(1, 44100, 16), Bytes(tone));
        ASSERT_TRUE(buffer && buffer->Play(true));
        clock.Advance(100);  // 100 ms ran
        // The volume values do not matter, since just the length is checked at the end. The calls
        // let the mixer take note of the clock between one change of it and the next.
        ASSERT_TRUE(buffer->SetVolume(-100));
        CZManualClock later(4000000000u);  // another clock, far ahead
        ZSetTimeSource(&later);
        ASSERT_TRUE(buffer->SetVolume(-200));
        later.Advance(50);  // 50 ms ran
        ASSERT_TRUE(buffer->SetVolume(-300));
        later.Set(4000000000u - 1000);  // set back
        ASSERT_TRUE(buffer->SetVolume(-400));
        later.Advance(20);  // 20 ms ran
        ASSERT_TRUE(buffer->SetVolume(-500));
        // The leap is far longer than any span the test counts as running time; it adds nothing to
        // the length expected below.
        later.Advance(2 * 24 * 3600 * 1000);  // a leap of two days
        ASSERT_TRUE(buffer->SetVolume(-600));
        // The second clock is declared after the mixer and so destroyed before it. Were it still
        // installed, the closing output would read a clock that no longer exists.
        ZSetTimeSource(&clock);  // the clock goes before the output closes
    }
    // 100 + 50 + 20 = 170 ms, which are 7497 frames or 14994 values.
    EXPECT_EQ(ReadMixFile(file.path).size(), size_t{2} * 44100 * 170 / 1000);
}

TEST_F(FileMixerTest, ASineAt22050FramesASecondKeepsItsFrequencyAndLevel) {
    ZScratchFile file("sine.wav");
    const std::vector<int16_t> sine = Sine(22050, 1, 22050, 1000, 0.5);
    {
        auto mixer = ZCreateFileAudioMixer(file.path.c_str());
        ASSERT_NE(mixer, nullptr);
        CZMixerAudioDevice device(mixer);
        auto buffer = device.CreateBuffer(Pcm(1, 22050, 16), Bytes(sine));
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(buffer->Play(false));
        clock.Advance(1000);
        uint32_t position = 0;
        ASSERT_TRUE(buffer->GetCurrentPosition(position));
    }
    const std::vector<float> mix = ReadMixFile(file.path);
    // One second in the file is 44100 frames whatever the rate of the buffer, whose 22050 frames
    // are stretched over it.
    ASSERT_EQ(mix.size(), 44100u * 2);
    // The middle 0.8 s: rising zero crossings give the frequency, the RMS
    // the level (0.5 / sqrt 2), on both sides alike.
    int crossings = 0;
    double sum = 0;
    // From 0.1 s to 0.9 s, which keeps the start and end of the sound, where a resampler lacks
    // neighbours, out of the measurement. It also makes the look back at frame i - 1 valid.
    const size_t from = 4410, to = 4410 + 35280;
    for (size_t i = from; i < to; ++i) {
        const float l = mix[i * 2], r = mix[i * 2 + 1];
        ASSERT_FLOAT_EQ(l, r);
        if (mix[(i - 1) * 2] < 0 && l >= 0) ++crossings;
        sum += double(l) * l;
    }
    // 1000 Hz over 0.8 s give 800 rising crossings; one more or less depends on where the window
    // cuts the wave.
    EXPECT_NEAR(crossings, 800, 1);
    EXPECT_NEAR(std::sqrt(sum / (to - from)), 0.5 / std::sqrt(2.0), 0.005);
}

TEST_F(FileMixerTest, SharedSixteenBitSamplesAtTheMixRateAreHeldAsTheyAreAndMixLikeACopy) {
    ZScratchFile file("shared_samples.wav");
    const std::vector<int16_t> s = Noise(2000 * 2, 4);
    auto shared = std::make_shared<const std::vector<uint8_t>>(Bytes(s).begin(), Bytes(s).end());
    const std::vector<int16_t> low = Noise(500, 5);
    auto sharedLow = std::make_shared<const std::vector<uint8_t>>(Bytes(low).begin(), Bytes(low).end());
    RefVoice ref = Ref(s, 2);
    std::vector<double> expected;
    {
        auto mixer = ZCreateFileAudioMixer(file.path.c_str());
        ASSERT_NE(mixer, nullptr);
        CZMixerAudioDevice device(mixer);
        auto buffer = device.CreateSharedBuffer(Pcm(2, 44100, 16), shared);
        ASSERT_NE(buffer, nullptr);
        // One reference is the test's own and the other the buffer's.
        EXPECT_EQ(shared.use_count(), 2) << "the buffer plays the caller's samples, not a copy";
        EXPECT_EQ(buffer->GetSize(), s.size() * 2);
        // At another rate the samples are converted: the buffer keeps none of them.
        auto converted = device.CreateSharedBuffer(Pcm(1, 22050, 16), sharedLow);
        ASSERT_NE(converted, nullptr);
        // Back to the test's own reference alone, although the converted buffer is still there to
        // be played.
        EXPECT_EQ(sharedLow.use_count(), 1);
        ASSERT_TRUE(buffer->SetVolume(-700) && buffer->SetPan(-900) && buffer->Play(false));
        ref.Gains(-700, -900);
        ref.playing = true;
        clock.Advance(20);
        RefMix({&ref}, 882, expected);
        // Byte offset 6000 is frame 1500 of 2000. The next 30 ms are 1323 frames, so the last 500
        // frames play and 823 frames of silence follow, in the reference as in the mixer.
        ASSERT_TRUE(buffer->SetCurrentPosition(4 * 1500));
        ref.pos = 1500;
        clock.Advance(30);
        RefMix({&ref}, 1323, expected);
        buffer.reset();
        // The samples are released as soon as the buffer goes, while the mixer is still open.
        EXPECT_EQ(shared.use_count(), 1);
    }
    const std::vector<float> mix = ReadMixFile(file.path);
    ASSERT_EQ(mix.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::abs(mix[i] - expected[i]));
    EXPECT_LT(worst, 2e-6);
}

// A stream whose every sample frame (negative ones too) is known: noise
// made from the frame number, so a frame read at the wrong place shows.
struct MixerTestKnownStream final : IZAudioStream {
    explicit MixerTestKnownStream(int c) : channels(c) {}
    // The value depends on nothing but frame and channel, so blocks may be read in any order and
    // size. Negative frames wrap to large unsigned numbers, which is well defined, and the
    // remainder of 60001 less 30000 keeps results between -30000 and 30000.
    static int16_t At(int64_t n, int c) {
        uint64_t x = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull +
                     static_cast<uint64_t>(c) * 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        x *= 0x94D049BB133111EBull;
        x ^= x >> 32;
        return static_cast<int16_t>(static_cast<int32_t>(x % 60001) - 30000);
    }
    void ReadFrames(int64_t first, int16_t* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) out[i * channels + c] = At(first + i, c);
    }
    int channels;
};

TEST_F(FileMixerTest, AStreamAtTheMixRatePlaysFromItsPositionThroughJumpsAndAStop) {
    ZScratchFile file("stream.wav");
    std::vector<double> expected;
    int64_t at = 0;  // the stream frame the reference plays next
    bool playing = false;
    double gl = 1, gr = 1;
    const auto step = [&](int ms) {
        clock.Advance(ms);
        // 441 / 10 frames a millisecond comes out whole for multiples of 10 ms, which all steps
        // here are.
        for (int i = 0; i < ms * 441 / 10; ++i) {
            // A stopped stream still adds silent frames to the file, but its own position does not
            // move.
            expected.push_back(playing ? MixerTestKnownStream::At(at, 0) / 32768.0 * gl : 0.0);
            expected.push_back(playing ? MixerTestKnownStream::At(at, 1) / 32768.0 * gr : 0.0);
            if (playing) ++at;
        }
    };
    {
        auto mixer = ZCreateFileAudioMixer(file.path.c_str());
        ASSERT_NE(mixer, nullptr);
        CZMixerAudioDevice device(mixer);
        EXPECT_EQ(device.CreateStreamBuffer(44100, 0, std::make_shared<MixerTestKnownStream>(2)), nullptr);
        // A stream needs at least one channel, and a rate of 50 is refused as it is for a buffer.
        EXPECT_EQ(device.CreateStreamBuffer(50, 2, std::make_shared<MixerTestKnownStream>(2)), nullptr);
        auto stream = device.CreateStreamBuffer(44100, 2, std::make_shared<MixerTestKnownStream>(2));
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(stream->IsPlaying());
        step(10);
        stream->SetPosition(-300);  // before the stream's start: it has frames there too
        at = -300;
        stream->Play();
        playing = true;
        step(20);
        // Positions are in stream frames: -300 + 882 = 582 after 20 ms.
        EXPECT_EQ(stream->GetPosition(), at);
        // Stream gains are plain factors for left and right, not hundredths of a decibel. The
        // negative one is refused, and the next step checks that 0.25 and 0.75 still hold.
        ASSERT_TRUE(stream->SetChannelGains(0.25f, 0.75f));
        EXPECT_FALSE(stream->SetChannelGains(-1.0f, 0.5f));
        gl = 0.25, gr = 0.75;
        step(10);
        // The jump is made while the stream plays, so sound the mixer had already read ahead must
        // not be heard after it.
        stream->SetPosition(123456);
        at = 123456;
        step(30);
        stream->Stop();
        playing = false;
        EXPECT_FALSE(stream->IsPlaying());
        step(20);
        EXPECT_EQ(stream->GetPosition(), at) << "a stopped stream stays where it was";
        stream->Play();
        playing = true;
        step(10);
    }
    const std::vector<float> mix = ReadMixFile(file.path);
    // The steps add up to 100 ms: 4410 frames, 8820 values.
    ASSERT_EQ(mix.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::abs(mix[i] - expected[i]));
    EXPECT_LT(worst, 2e-6);
}

// A mono sine stream at 22050 frames a second: converted as it plays, on
// both sides alike, keeping its frequency and level.
struct MixerTestSineStream final : IZAudioStream {
    // The phase comes from the absolute frame number, so the wave has no break where one block
    // ends and the next begins.
    void ReadFrames(int64_t first, int16_t* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(
                std::lround(0.5 * 32767 * std::sin(2 * M_PI * 1000 * (first + i) / 22050.0)));
    }
};

TEST_F(FileMixerTest, AStreamAt22050FramesASecondKeepsItsFrequencyAndLevel) {
    ZScratchFile file("stream_sine.wav");
    {
        auto mixer = ZCreateFileAudioMixer(file.path.c_str());
        ASSERT_NE(mixer, nullptr);
        CZMixerAudioDevice device(mixer);
        auto stream = device.CreateStreamBuffer(22050, 1, std::make_shared<MixerTestSineStream>());
        ASSERT_NE(stream, nullptr);
        stream->Play();
        clock.Advance(1000);
        // The position counts the stream's own frames, 22050 a second, and not the 44100 that went
        // into the file. Conversion may leave it one frame off.
        EXPECT_NEAR(static_cast<double>(stream->GetPosition()), 22050.0, 1.0);
    }
    CZNullAudioDevice none;
    EXPECT_EQ(none.CreateStreamBuffer(22050, 1, std::make_shared<MixerTestSineStream>()), nullptr)
        << "nothing would be heard";
    const std::vector<float> mix = ReadMixFile(file.path);
    ASSERT_EQ(mix.size(), 44100u * 2);
    int crossings = 0;
    double sum = 0;
    const size_t from = 4410, to = 4410 + 35280;
    for (size_t i = from; i < to; ++i) {
        const float l = mix[i * 2], r = mix[i * 2 + 1];
        // A mono stream must reach both sides with the same level.
        ASSERT_FLOAT_EQ(l, r);
        if (mix[(i - 1) * 2] < 0 && l >= 0) ++crossings;
        sum += double(l) * l;
    }
    EXPECT_NEAR(crossings, 800, 1);
    EXPECT_NEAR(std::sqrt(sum / (to - from)), 0.5 / std::sqrt(2.0), 0.005);
}

TEST(OpenALMixer, OpenALSoftsLoopbackDevicePlaysTheSameMix) {
    // Loopback functions belong to an extension and are fetched by name while running. Such a
    // device renders into memory when asked, so the test needs no sound hardware and no waiting.
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ASSERT_TRUE(open && render) << "OpenAL Soft has ALC_SOFT_loopback";
    ALCdevice* device = open(nullptr);
    ASSERT_NE(device, nullptr);
    // Stereo float at the mixer's rate avoids any conversion. The limiter and HRTF are switched
    // off because either would alter the samples, and the final 0 ends the list.
    const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                              ALC_STEREO_SOFT,
                              ALC_FORMAT_TYPE_SOFT,
                              ALC_FLOAT_SOFT,
                              ALC_FREQUENCY,
                              44100,
                              ALC_OUTPUT_LIMITER_SOFT,
                              ALC_FALSE,
                              ALC_HRTF_SOFT,
                              ALC_FALSE,
                              0};
    auto openAL = ZCreateOpenALMixer(device, attributes, false);
    ASSERT_NE(openAL, nullptr);
    // The same mixer class without an output; its Mix is called directly to give the values to
    // compare with.
    auto plain = std::make_shared<CZAudioMixer>();
    const std::vector<int16_t> a = Sine(5000, 2, 44100, 440, 0.4);
    const std::vector<int16_t> b = Noise(3000, 3);
    // Gives each mixer its own pair of buffers with equal samples and settings: a looping stereo
    // sine, and mono noise that plays once.
    auto make = [&](const std::shared_ptr<CZAudioMixer>& m) {
        std::vector<std::unique_ptr<IZAudioBuffer>> v;
        v.push_back(CZAudioMixer::CreateBuffer(m, Pcm(2, 44100, 16), Bytes(a)));
        v.push_back(CZAudioMixer::CreateBuffer(m, Pcm(1, 44100, 16), Bytes(b)));
        v[0]->SetVolume(-300);
        v[0]->SetPan(700);
        v[0]->Play(true);
        v[1]->SetPan(-2500);
        v[1]->Play(false);
        return v;
    };
    auto viaAL = make(openAL);
    auto direct = make(plain);
    // One round fills the whole queue of blocks. Rendering exactly as many frames uses them up
    // again, so the next pump can again supply a full round; rendering fewer would break the
    // expected count.
    constexpr size_t kRound = kZOpenALBlockFrames * kZOpenALBlockCount;
    std::vector<float> heard(kRound * 2), mixed(kRound * 2);
    double worst = 0;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(ZPumpOpenALMixer(*openAL), static_cast<int64_t>(kRound));
        render(device, heard.data(), static_cast<ALCsizei>(kRound));
        plain->Mix(mixed.data(), kRound);
        for (size_t i = 0; i < heard.size(); ++i)
            worst = std::max(worst, double(std::abs(heard[i] - mixed[i])));
        // Between rounds the first buffer changes as it plays on.
        viaAL[0]->SetVolume(-300 - 400 * (round + 1));
        direct[0]->SetVolume(-300 - 400 * (round + 1));
    }
    EXPECT_LT(worst, 1e-5);
    // A mixer that does not feed OpenAL cannot be pumped.
    EXPECT_EQ(ZPumpOpenALMixer(*plain), -1);
}

TEST(AudioOutput, EveryDeviceSharesTheOneFileOutputWhileItLives) {
    CZManualClock clock(0);
    ZSetTimeSource(&clock);
    ZScratchFile file("shared.wav");
    // The output file is a setting of the process and has to be in place before the first device
    // is created.
    ZSetAudioOutputFile(file.path.c_str());
    {
        auto first = ZCreateAudioDevice();
        auto second = ZCreateAudioDevice();
        auto* a = dynamic_cast<CZMixerAudioDevice*>(first.get());
        auto* b = dynamic_cast<CZMixerAudioDevice*>(second.get());
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->GetMixer(), b->GetMixer());
        const std::vector<int16_t> s = Sine(4410, 1, 44100, 441, 0.25);
        auto buffer = second->CreateBuffer(Pcm(1, 44100, 16), Bytes(s));
        // With both devices gone, the buffer alone holds the mixer, and the sound is started only
        // after that.
        first.reset();
        second.reset();
        ASSERT_NE(buffer, nullptr) << "a buffer keeps its output alive";
        buffer->Play(false);
        clock.Advance(200);
    }
    // The block has ended and the output is closed. Both process-wide settings are taken back
    // here, so later tests do not write to this file or read a destroyed clock.
    ZSetAudioOutputFile(nullptr);
    ZSetTimeSource(nullptr);
    const std::vector<float> mix = ReadMixFile(file.path);
    // 200 ms are 8820 frames, though the sound itself lasts for the first 4410.
    ASSERT_EQ(mix.size(), 8820u * 2);
    // At 441 Hz one wave takes 100 frames, so frame 25 is its peak and the expected value the full
    // 0.25.
    EXPECT_NEAR(mix[2 * 25], 0.25 * std::sin(2 * M_PI * 441 * 25 / 44100.0), 1e-4);
    EXPECT_EQ(mix[2 * 5000], 0.0f) << "silence after the sound's end";
}

}  // namespace audio_mixer_test
