// Sound buffers: our WAV reader against Python's wave on fixtures with extra
// and odd-sized chunks, the refusals that leave nothing held, the device
// buffer's play rules, and the decoded buffer's movie-player controls on the
// file output and a manual clock.
#include "render/media/SoundBuffer.h"

#include "platform/system/TimeSource.h"
#include "render/media/WaveFile.h"
#include "tests/platform/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace sound_buffer_test {

using namespace audiotest;

// Reads the fixture list: name, expected result, channels, rate, bits, block align and frame count
// follow the "wav" tag, which makes eight words. Lines of any other shape are dropped without an
// error, so the caller's check on the number of lines is what notices a missing or damaged
// manifest.
std::vector<std::vector<std::string>> WavManifest() {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(GenPath("wav/manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words),
                                   std::istream_iterator<std::string>()};
        if (w.size() == 8 && w[0] == "wav") out.push_back(w);
    }
    return out;
}

std::vector<uint8_t> Wav(const std::string& name) {
    return ReadFile(GenPath("wav/" + name + ".wav"));
}

TEST(WaveFile, FormatsAndSamplesEqualWhatPythonsWaveReadsAndBadFilesAreRefused) {
    const auto lines = WavManifest();
    ASSERT_GE(lines.size(), 19u);
    for (const auto& w : lines) {
        SCOPED_TRACE(w[1]);
        const std::vector<uint8_t> bytes = Wav(w[1]);
        ZWaveFormat format;
        std::span<const uint8_t> samples;
        // 7 is the reader's success code and negative values are refusals. The remaining words
        // describe the sound and are compared only on success.
        const int32_t expected = std::stoi(w[2]);
        ASSERT_EQ(ZReadWaveImage(bytes, format, samples), expected);
        if (expected != 7) {
            // A refusal must also leave the span empty, so that a caller who ignores the result
            // has no bytes to play.
            EXPECT_TRUE(samples.empty());
            continue;
        }
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, std::stoi(w[3]));
        EXPECT_EQ(format.samplesPerSecond, std::stoul(w[4]));
        EXPECT_EQ(format.bitsPerSample, std::stoi(w[5]));
        EXPECT_EQ(format.blockAlign, std::stoi(w[6]));
        const std::vector<uint8_t> pcm = ReadFile(GenPath("wav/" + w[1] + ".pcm"));
        EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.end()), pcm);
        // The manifest counts frames, not bytes: the 176400 bytes of "second" at 4 bytes a frame
        // give 44100.
        EXPECT_EQ(samples.size() / format.blockAlign, std::stoul(w[7]));
    }
}

// Tries each prefix of the file, from no bytes up to one byte short. A cut that spares all 257
// data bytes may still succeed, but then it must report all of them, never a shortened sound.
TEST(WaveFile, EveryTruncationOfAGoodFileIsRefusedWithoutReadingPastIt) {
    const std::vector<uint8_t> bytes = Wav("mono8");
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A copy of exactly n bytes: AddressSanitizer sees any read past it.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        ZWaveFormat format;
        std::span<const uint8_t> samples;
        const int32_t r = ZReadWaveImage(cut, format, samples);
        if (r == 7) {
            // Only the trailing chunk (and the data's pad byte) may be lost.
            EXPECT_EQ(samples.size(), 257u) << n;
        } else {
            // Which refusal comes back depends on where the cut falls: -4 while the header or
            // format chunk is incomplete, -1 once the format is known but the data is missing or
            // cut, as with "cut_in_fmt" and "cut_in_data" below.
            EXPECT_TRUE(r == -1 || r == -4) << n;
        }
    }
}

TEST(WaveFile, AFormSizeSmallerThanItsHeaderHoldsNoChunks) {
    // "RIFF", size 0, "WAVE", then a whole format chunk and data chunk the
    // form's size leaves outside it.
    std::vector<uint8_t> bytes = {'R',  'I',  'F', 'F', 0,    0,    0, 0, 'W',  'A', 'V', 'E',
                                  'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,   1,   0,
                                  0x44, 0xAC, 0,   0,   0x44, 0xAC, 0, 0, 1,    0,   8,   0,
                                  'd',  'a',  't', 'a', 2,    0,    0, 0, 0x80, 0x80};
    // A RIFF form's size counts the four bytes of "WAVE", so these values are too small even for
    // that. Taking 4 from them in unsigned arithmetic would wrap to a huge length and let the
    // chunks behind the header in. The result must be -4, as for a file with no format chunk.
    for (uint8_t formSize : {0, 2, 3}) {
        bytes[4] = formSize;
        ZWaveFormat format;
        std::span<const uint8_t> samples;
        EXPECT_EQ(ZReadWaveImage(bytes, format, samples), -4) << int{formSize};
        EXPECT_TRUE(samples.empty());
    }
}

// A device whose buffers cannot tell their status, and report every
// position they are given.
struct MuteBuffer : IZAudioBuffer {
    // The list belongs to the device, so what was recorded can be read from the device without
    // going through the buffer. The device must outlive its buffers.
    explicit MuteBuffer(std::vector<uint32_t>* positions) : positions(positions) {}
    // Leaves the argument unset, so a caller that ignores the false result would act on whatever
    // value it had there before.
    bool GetStatus(uint32_t&) override { return false; }
    // The comma operator counts the call first and then answers true, so starting works even
    // though the status cannot be read.
    bool Play(bool) override { return ++plays, true; }
    bool Stop() override { return true; }
    bool SetCurrentPosition(uint32_t at) override { return positions->push_back(at), true; }
    bool GetCurrentPosition(uint32_t& at) override { return at = 0, true; }
    bool SetVolume(int32_t) override { return true; }
    bool SetPan(int32_t) override { return true; }
    bool SetChannelGains(float, float) override { return true; }
    int32_t GetVolume() const override { return 0; }
    int32_t GetPan() const override { return 0; }
    uint32_t GetSize() const override { return 0; }
    std::vector<uint32_t>* positions;
    int plays = 0;
};
struct MuteDevice : IZAudioDevice {
    std::unique_ptr<IZAudioBuffer> CreateBuffer(const ZWaveFormat&, std::span<const uint8_t>) override {
        auto b = std::make_unique<MuteBuffer>(&positions);
        // Ownership goes to the caller; this pointer is only for looking at the play count and is
        // valid as long as the caller keeps the buffer.
        last = b.get();
        return b;
    }
    std::vector<uint32_t> positions;
    MuteBuffer* last = nullptr;
};

// Runs device buffers on the software mixer. The mixer is declared before the device because
// members are built in that order and the device takes the mixer in its initializer.
struct SoundBufferTest : ::testing::Test {
    std::shared_ptr<CZAudioMixer> mixer = std::make_shared<CZAudioMixer>();
    CZMixerAudioDevice device{mixer};
    // Returns the buffer even when the load is expected to fail, so that tests can inspect what a
    // refusal leaves behind. The file's bytes die when this returns, so whatever a test reads from
    // the buffer later must not depend on them.
    std::unique_ptr<CZSoundBuffer> Load(const std::string& name, int32_t expected = 7) {
        const std::vector<uint8_t> bytes = Wav(name);
        auto buffer = std::make_unique<CZSoundBuffer>();
        EXPECT_EQ(buffer->LoadWavFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), &device),
                  expected);
        return buffer;
    }
    // The device counts in bytes, so callers multiply a frame number by the block align: 2 for
    // "hundred", 4 for "second".
    uint32_t Position(CZSoundBuffer& b) {
        uint32_t at = 0;
        EXPECT_TRUE(b.GetDeviceBuffer()->GetCurrentPosition(at));
        return at;
    }
};

TEST_F(SoundBufferTest, OneSecondOfStereo16BitHas44100FramesAndLastsOneSecond) {
    auto b = Load("second");
    // 44100 frames of two channels at two bytes a sample are 44100 * 2 * 2 = 176400 bytes.
    EXPECT_EQ(b->GetDataSize(), 176400);
    EXPECT_EQ(b->GetFrameCount(), 44100);
    EXPECT_EQ(b->GetSampleRate(), 44100);
    EXPECT_EQ(b->GetChannelCount(), 2);
    EXPECT_EQ(b->GetBitsPerSample(), 16);
    EXPECT_FLOAT_EQ(b->GetDuration(), 1.0f);
    EXPECT_EQ(ReadFile(GenPath("wav/second.pcm")),
              std::vector<uint8_t>(static_cast<const uint8_t*>(b->GetData()),
                                   static_cast<const uint8_t*>(b->GetData()) + b->GetDataSize()));
    // Full volume and centred pan are both 0 on the device, and a fresh load must leave them
    // there.
    EXPECT_EQ(b->GetDeviceBuffer()->GetVolume(), 0);
    EXPECT_EQ(b->GetDeviceBuffer()->GetPan(), 0);
}

// -4 stands for a form or format that is not accepted, -1 for sample data that is absent or runs
// past the file. After either, the getters answer null or zero and the buffer can still be asked
// whether it plays.
TEST_F(SoundBufferTest, RefusedImagesLeaveNothingHeld) {
    for (const auto& [name, result] : std::vector<std::pair<std::string, int32_t>>{{"float", -4},
                                                                                   {"not_riff", -4},
                                                                                   {"short_fmt", -4},
                                                                                   {"cut_in_fmt", -4},
                                                                                   {"no_data", -1},
                                                                                   {"cut_in_data", -1},
                                                                                   {"huge_data", -1}}) {
        SCOPED_TRACE(name);
        auto b = Load(name, result);
        EXPECT_EQ(b->GetData(), nullptr);
        EXPECT_EQ(b->GetFormat(), nullptr);
        EXPECT_EQ(b->GetDeviceBuffer(), nullptr);
        EXPECT_EQ(b->GetFrameCount(), 0);
        EXPECT_FALSE(b->IsPlaying());
    }
    // The same image loads in the other tests, so the missing device alone causes this refusal.
    const std::vector<uint8_t> bytes = Wav("second");
    CZSoundBuffer b;
    EXPECT_EQ(b.LoadWavFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), nullptr), -1)
        << "no device";
}

TEST_F(SoundBufferTest, AStartAtOrPastTheLastFrameDoesNothing) {
    auto b = Load("hundred");  // 100 frames at 1000 a second
    // 0.099 s at 1000 frames a second is frame 99, the last one, and is already too late to start.
    // 0.098 s gives frame 98, the latest start allowed, at byte 98 * 2 = 196.
    b->PlayFrom(0.099f, false);
    EXPECT_FALSE(b->IsPlaying()) << "frame 99 of 100";
    b->PlayFrom(5.0f, false);
    b->PlayFrom(-0.01f, false);
    // NaN compares false with everything, so a check written only as "too small or too large"
    // would let it through to the conversion to a frame number. It needs its own refusal, and so
    // does infinity.
    b->PlayFrom(std::numeric_limits<float>::quiet_NaN(), false);
    b->PlayFrom(std::numeric_limits<float>::infinity(), false);
    EXPECT_FALSE(b->IsPlaying());
    b->PlayFrom(0.098f, false);
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_EQ(Position(*b), 98u * 2);
}

TEST_F(SoundBufferTest, PlayFromOnAPlayingBufferOnlyMovesItsPosition) {
    auto b = Load("second");
    b->Play(false);
    ASSERT_TRUE(b->IsPlaying());
    // 0.25 s is frame 11025, or byte 44100. The jump asks for a loop while the running sound was
    // started without one, and the status must still show playing alone.
    b->PlayFrom(0.25f, true);
    uint32_t status = 0;
    ASSERT_TRUE(b->GetDeviceBuffer()->GetStatus(status));
    EXPECT_EQ(status, IZAudioBuffer::kStatusPlaying) << "the loop flag of the jump is ignored";
    EXPECT_EQ(Position(*b), 11025u * 4);
    b->Pause();
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(Position(*b), 11025u * 4) << "a pause keeps the position";
    // Resuming after a pause is a real start, so here the loop flag does count, unlike in the jump
    // above.
    b->Resume(true);
    ASSERT_TRUE(b->GetDeviceBuffer()->GetStatus(status));
    EXPECT_EQ(status, IZAudioBuffer::kStatusPlaying | IZAudioBuffer::kStatusLooping);
    b->Rewind();
    EXPECT_EQ(Position(*b), 0u);
}

TEST_F(SoundBufferTest, VolumeAndPanBecomeHundredthsOfADecibel) {
    auto b = Load("second");
    IZAudioBuffer* d = b->GetDeviceBuffer();
    struct Case {
        float value;
        int32_t volume, pan;
    };
    // Volume maps as (v - 1) * 4000 held to -4000..0, pan as v * 4000 held to -4000..4000. So 0.5
    // gives -2000 and 2000, while -0.25 gives -5000, held to -4000, and -1000.
    for (const Case& c : {Case{0.5f, -2000, 2000}, Case{3.0f, 0, 4000}, Case{0.0f, -4000, 0},
                          Case{-0.25f, -4000, -1000}, Case{-7.0f, -4000, -4000}}) {
        b->SetVolume(c.value);
        b->SetPan(c.value);
        EXPECT_EQ(d->GetVolume(), c.volume) << c.value;
        EXPECT_EQ(d->GetPan(), c.pan) << c.value;
    }
    // The last case, -7, left both at -4000. An infinite pan treated as merely large would be held
    // to 4000, so an unchanged -4000 shows that it was ignored.
    b->SetVolume(std::numeric_limits<float>::quiet_NaN());
    b->SetPan(std::numeric_limits<float>::infinity());
    EXPECT_EQ(d->GetVolume(), -4000) << "a non-finite volume changes nothing";
    EXPECT_EQ(d->GetPan(), -4000);
}

TEST(SoundBufferStatus, ABufferWhoseStatusCannotBeReadIsNotPlayingAndDoesNotStart) {
    MuteDevice device;
    const std::vector<uint8_t> bytes = Wav("second");
    CZSoundBuffer b;
    ASSERT_EQ(b.LoadWavFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), &device), 7);
    EXPECT_FALSE(b.IsPlaying());
    // An unreadable status stops the call before it touches the device: neither a position nor a
    // start may be recorded. Resume differs and starts anyway.
    b.PlayFrom(0.5f, false);
    EXPECT_TRUE(device.positions.empty());
    EXPECT_EQ(device.last->plays, 0);
    b.Resume(false);
    EXPECT_EQ(device.last->plays, 1) << "resume plays when the status cannot be read";
}

// ---- The decoded buffer -------------------------------------------------------------

struct DecodedBufferTest : ::testing::Test {
    // Both calls install process-wide settings that refer to this fixture's members. TearDown
    // withdraws them in the opposite order, and it runs before the members are destroyed, so
    // neither setting is left pointing at a dead clock or path.
    void SetUp() override {
        ZSetTimeSource(&clock);
        ZSetAudioOutputFile(file.path.c_str());
    }
    void TearDown() override {
        ZSetAudioOutputFile(nullptr);
        ZSetTimeSource(nullptr);
    }
    CZManualClock clock{0};
    ZScratchFile file{"decoded.wav"};
};

TEST_F(DecodedBufferTest, ASoundPlaysToItsEndAndALoopingOneStartsAgainAtTheTick) {
    const std::vector<uint8_t> bytes = Wav("second");
    {
        CZSoundBuffer_QT b;
        ASSERT_EQ(b.Open(static_cast<int32_t>(bytes.size()), bytes.data(), CZSoundBuffer_QT::kKindWav), 7);
        EXPECT_FLOAT_EQ(b.GetDuration(), 1.0f);
        EXPECT_EQ(b.GetFrameCount(), 44100);
        EXPECT_EQ(b.GetChannelCount(), 2);
        EXPECT_EQ(b.GetBitsPerSample(), 16);
        EXPECT_NE(b.GetData(), nullptr);
        EXPECT_FALSE(b.IsPlaying());
        EXPECT_EQ(b.GetMovieRate(), 0);
        // Movie time runs at 10000 units a second: 0.5 s is 5000, and 250 ms more on the clock
        // makes 7500.
        b.PlayFrom(0.5f, false);
        EXPECT_TRUE(b.IsPlaying());
        EXPECT_EQ(b.GetMovieTime(), 5000);
        clock.Advance(250);
        EXPECT_EQ(b.GetMovieTime(), 7500);
        b.Pause();
        EXPECT_FALSE(b.IsPlaying());
        EXPECT_EQ(b.GetMovieRate(), 0);
        // Time that passes during a pause must not count. The sound stays at 0.75 s, and the 300
        // ms after the resume then carry it past its end at 1 s.
        clock.Advance(100);
        b.Resume(false);
        clock.Advance(300);
        EXPECT_FALSE(b.IsPlaying()) << "done: the end was reached";
        EXPECT_TRUE(b.IsMovieDone());
        // The rate stays nonzero at the end, so the rate alone does not tell whether a sound is
        // playing; being done has to be checked as well.
        EXPECT_NE(b.GetMovieRate(), 0);
        b.Resume(true);  // from the end: stopped, then played from the start
        b.PlayFrom(0.0f, true);
        // 1.5 s is past the end of the one-second sound. The restart is made by the service tick,
        // so the tick must come before the question.
        clock.Advance(1500);
        b.ServiceTick();
        EXPECT_TRUE(b.IsPlaying()) << "looping";
        b.Stop();
        EXPECT_FALSE(b.IsPlaying());
        b.Close();
        EXPECT_EQ(b.GetDuration(), 0.0f);
        EXPECT_FALSE(b.IsPlaying()) << "closed";
    }
}

TEST_F(DecodedBufferTest, VolumeAndBalanceAreLinearInTheirUnits) {
    // 4410 frames are 100 ms at 44100 a second, exactly the clock step used for each case below.
    const std::vector<int16_t> tone = Sine(4410, 2, 44100, 441, 0.5);
    // A WAV file of the tone, written here field by field.
    std::vector<uint8_t> wav;
    // Appends raw memory, so the numbers land in the machine's own byte order, which has to be
    // little-endian for a WAV file.
    auto put = [&](const void* p, size_t n) {
        wav.insert(wav.end(), (const uint8_t*)p, (const uint8_t*)p + n);
    };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    // The form size 36 + 17640 covers "WAVE" (4), the format chunk (24), the data chunk's header
    // (8) and the samples: 4410 frames of 4 bytes.
    put("RIFF", 4), u32(36 + 17640), put("WAVEfmt ", 8), u32(16), u16(1), u16(2), u32(44100), u32(176400),
        u16(4), u16(16), put("data", 4), u32(17640), put(tone.data(), 17640);
    struct Case {
        float volume, pan, left, right;
    };
    // The volume scales both sides and the pan lowers the side it moves away from: volume 2 with
    // pan -0.25 gives 2 on the left and 2 * 0.75 = 1.5 on the right. Negative gains become 0, as
    // with volume -1 or pan 3.
    const std::vector<Case> cases = {{1.0f, 0.0f, 1, 1},
                                     {0.5f, 0.5f, 0.25f, 0.5f},
                                     {2.0f, -0.25f, 2, 1.5f},
                                     {-1.0f, 0.0f, 0, 0},
                                     {1.0f, 3.0f, 0, 1}};
    {
        CZSoundBuffer_QT b;
        ASSERT_EQ(b.Open(static_cast<int32_t>(wav.size()), wav.data(), CZSoundBuffer_QT::kKindWav), 7);
        // Each case plays the tone from its start for its full length, so case k fills frames k *
        // 4410 up to (k + 1) * 4410 of the output.
        for (const Case& c : cases) {
            b.SetVolume(c.volume);
            b.SetPan(c.pan);
            b.PlayFrom(0.0f, false);
            clock.Advance(100);
        }
        // Volume is stored in units of 1/256 and balance in units of 1/128, so the last case, 1
        // and 3, reads 256 and 384.
        EXPECT_EQ(b.GetMovieVolume(), 256);
        EXPECT_EQ(b.GetMovieBalance(), 384) << "not clamped";
        b.SetVolume(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(b.GetMovieVolume(), 256);
        // 200 * 256 = 51200 does not fit in a signed 16-bit value and wraps to -14336. The clock
        // no longer moves here, so this volume never reaches the mix.
        b.SetVolume(200.0f);
        EXPECT_EQ(b.GetMovieVolume(), static_cast<int16_t>(51200 - 65536)) << "truncated to 16 bits";
    }
    // Read only after the inner scope has destroyed the buffer. The size check then proves that
    // nothing but the five cases was written.
    const std::vector<float> mix = ReadMixFile(file.path);
    ASSERT_EQ(mix.size(), 4410u * 2 * cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        // The 441 Hz tone repeats every 100 frames. A step of 97 lands on a different point of the
        // wave each time, where a step of 100 would test the same one over and over.
        for (size_t i = 0; i < 4410; i += 97) {
            const size_t at = (k * 4410 + i) * 2;
            EXPECT_NEAR(mix[at], cases[k].left * tone[i * 2] / 32768.0, 1e-5) << k << " " << i;
            EXPECT_NEAR(mix[at + 1], cases[k].right * tone[i * 2 + 1] / 32768.0, 1e-5) << k << " " << i;
        }
    }
}

TEST_F(DecodedBufferTest, UnknownKindsAndBadBytesMakeNoSoundAndNothingPlays) {
    CZSoundBuffer_QT b;
    // The first 7 is a kind, the second the success code. An unknown kind with no bytes is
    // accepted but makes no movie, while the same kind with bytes is refused.
    EXPECT_EQ(b.Open(0, nullptr, 7), 7);
    EXPECT_FALSE(b.HasMovie());
    EXPECT_FALSE(b.IsPlaying()) << "a sound that cannot play is not playing";
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(b.Open(sizeof junk, junk, 7), -1);
    EXPECT_EQ(b.Open(sizeof junk, junk, CZSoundBuffer_QT::kKindMp3), -1);
    EXPECT_EQ(b.Open(sizeof junk, junk, CZSoundBuffer_QT::kKindMidi), -1);
    EXPECT_EQ(b.Open(sizeof junk, junk, CZSoundBuffer_QT::kKindWav), -1);
    EXPECT_FALSE(b.HasMovie());
    // Play and the tick must tolerate a buffer that has no movie, as an owner may call them
    // without checking Open's result.
    b.Play(true);
    b.ServiceTick();
    EXPECT_FALSE(b.IsPlaying());
    EXPECT_EQ(b.GetDuration(), 0.0f);
}

TEST_F(DecodedBufferTest, AnMp3IsDecodedWholeAndItsGettersAnswerTheDecodedSound) {
    const std::vector<int16_t> pcm = Sine(44100, 1, 44100, 500, 0.5);
    const std::vector<uint8_t> mp3 = EncodeMp3(pcm, 1, 44100);
    ASSERT_FALSE(mp3.empty());
    CZSoundBuffer_QT b;
    ASSERT_EQ(b.Open(static_cast<int32_t>(mp3.size()), mp3.data(), CZSoundBuffer_QT::kKindMp3), 7);
    EXPECT_EQ(b.GetSampleRate(), 44100);
    EXPECT_EQ(b.GetChannelCount(), 1);
    EXPECT_EQ(b.GetBitsPerSample(), 16);
    // The encoder's delay and padding make it a little longer.
    EXPECT_GE(b.GetFrameCount(), 44100);
    // An MPEG-1 Layer III frame holds 1152 samples, so the bound allows fewer than three extra
    // frames: 44100 + 3456 = 47556.
    EXPECT_LT(b.GetFrameCount(), 44100 + 3 * 1152);
    EXPECT_FLOAT_EQ(b.GetDuration(), b.GetFrameCount() / 44100.0f);
}

}  // namespace sound_buffer_test
