// Sound records of every layout read from hand-built bytes (Python's struct
// and zlib) and written back byte for byte; the refused sizes; parameters;
// an MP3 opened from the stream's memory; a windowless framework makes no
// WAV buffer.
#include "render/media/Sound.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "framework/hub/Framework.h"
#include "platform/system/TimeSource.h"
#include "render/media/SoundBuffer.h"
#include "tests/platform/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sound_test {

using namespace audiotest;

// One manifest line: the version and flags a record is read with, then what the read must give. A
// soundName of "-" means that no name is expected.
struct RecordCase {
    std::string name;
    int16_t major, minor, build;
    uint8_t flags;
    int32_t result, kind, dataSize;
    std::string soundName;
};

std::vector<RecordCase> Records() {
    std::vector<RecordCase> out;
    std::ifstream in(GenPath("records/manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string tag;
        RecordCase c;
        // The numbers are read as int and narrowed afterwards, because >> into a uint8_t takes a
        // single character: "12" would give the code of '1'.
        int major, minor, build, flags;
        w >> tag >> c.name >> major >> minor >> build >> flags >> c.result >> c.kind >> c.dataSize >>
            c.soundName;
        c.major = static_cast<int16_t>(major), c.minor = static_cast<int16_t>(minor);
        c.build = static_cast<int16_t>(build), c.flags = static_cast<uint8_t>(flags);
        if (tag == "rec") out.push_back(c);
    }
    return out;
}

std::vector<uint8_t> RecordFile(const std::string& name, const char* ext) {
    return ReadFile(GenPath("records/" + name + ext));
}

// The version has to be on the stream before the read, because the record itself does not carry it
// and its layout depends on it.
int32_t Read(CZSound& sound, const std::vector<uint8_t>& bytes, int16_t major, int16_t minor, int16_t build) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(major, minor, build, 0);
    return sound.ReadData(in);
}

// Reads the separately stored second part, always as version 5.0.7 whatever version the record
// itself had.
int32_t ReadPart2(CZSound& sound, const std::vector<uint8_t>& bytes) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    return sound.ReadPartData(in, 2, 0, 0);
}

// Writes in the current layout, 5.0.7, even for a sound read from an older one. Tests rely on this
// to convert old records.
std::vector<uint8_t> Write(CZSound& sound) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    EXPECT_EQ(sound.WriteData(out), 7);
    return out.Bytes();
}

// The flag is an output: WritePartData sets it to tell the caller whether the bytes are already
// compressed.
std::vector<uint8_t> WritePart2(CZSound& sound, uint8_t& flag) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(sound.WritePartData(out, 2, 0, 0, flag), 7);
    return out.Bytes();
}

// A built framework that a window's sound device is lent to (the plug-in's
// frameworks have none), on a manual clock, its output a file.
struct SoundTest : ::testing::Test {
    // The clock and the output file come before the device is opened, and the framework is built
    // before the device is lent to it. TearDown undoes this in reverse: the framework must let go
    // of the device before the device closes.
    void SetUp() override {
        ZSetTimeSource(&clock);
        ZSetAudioOutputFile(output.path.c_str());
        fw.Build();
        ASSERT_EQ(device.Open(&window), 7);
        fw.SetSoundDevice(&device);
    }
    void TearDown() override {
        fw.SetSoundDevice(nullptr);
        fw.Teardown();
        device.Close();
        ZSetAudioOutputFile(nullptr);
        ZSetTimeSource(nullptr);
    }
    // The framework and flags are set before the caller reads a record, as a WAV finds its device
    // through the framework during the read.
    std::unique_ptr<CZSound> NewSound(uint8_t flags) {
        auto s = std::make_unique<CZSound>();
        s->SetFramework(&fw);
        s->SetDataFlags(flags);
        return s;
    }
    CZManualClock clock{0};
    ZScratchFile output{"sound_test.wav"};
    CZFramework fw{false, false};
    CZSoundDevice device;
    // Only the address matters: it serves as the window handle that the device is opened with.
    int window = 0;
};

TEST_F(SoundTest, RecordsOfEveryLayoutReadAsBuiltAndTheCurrentOnesWriteBackByteForByte) {
    const auto cases = Records();
    ASSERT_GE(cases.size(), 14u);
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = NewSound(c.flags);
        const std::vector<uint8_t> rec = RecordFile(c.name, ".rec");
        const std::vector<uint8_t> part2 = RecordFile(c.name, ".part2");
        const std::vector<uint8_t> file = RecordFile(c.name, ".file");
        int32_t result = Read(*sound, rec, c.major, c.minor, c.build);
        // The second part is read only when the record itself was accepted and has one; its result
        // then replaces the first. A case can therefore expect a refusal from either read.
        if (result >= 0 && !part2.empty()) result = ReadPart2(*sound, part2);
        ASSERT_EQ(result, c.result);
        EXPECT_EQ(sound->GetKind(), c.kind);
        if (c.result < 0) {
            EXPECT_EQ(sound->GetBuffer(), nullptr) << "nothing made of a refused record";
            EXPECT_TRUE(sound->GetFileBytes().empty());
            continue;
        }
        EXPECT_EQ(sound->GetDataSize(), c.dataSize);
        EXPECT_EQ(sound->GetFileBytes(), file);
        if (c.soundName == "-")
            EXPECT_EQ(sound->GetFileName(), nullptr);
        else
            EXPECT_STREQ(sound->GetFileName(), c.soundName.c_str());
        // The length is tested first so that four bytes exist to compare. The fixture's 100 frames
        // at 1000 a second last 0.1 s.
        if (c.kind == 1 && file.size() > 4 && std::string(file.begin(), file.begin() + 4) == "RIFF") {
            ASSERT_NE(sound->GetBuffer(), nullptr) << "a WAV plays through the lent device";
            EXPECT_FLOAT_EQ(sound->GetDuration(), 0.1f);
            EXPECT_FLOAT_EQ(sound->GetFloat(CZSound::kDurationParam, 0), 0.1f) << "10400003 shows the length";
        }
        if (c.kind == 1 && file.size() > 4 && std::string(file.begin(), file.begin() + 4) == "MThd") {
            EXPECT_EQ(sound->GetBuffer(), nullptr) << "a 1.0.830 sound is a WAV whatever it holds";
        }
        if (c.kind == 3) {
            ASSERT_NE(sound->GetBuffer(), nullptr);
        }
        if (c.major == 5) {
            // The record "current_path" does not come back as it was read: it must be written
            // exactly like "current_wav". The other current records must give back their own
            // bytes.
            EXPECT_EQ(Write(*sound), c.name == "current_path" ? RecordFile("current_wav", ".rec") : rec);
            if (!part2.empty()) {
                uint8_t flag = 0;
                EXPECT_EQ(WritePart2(*sound, flag), part2);
                EXPECT_EQ(flag, 1) << "already compressed";
            }
        } else {
            // Written in the current layout, read again: the same sound.
            const std::vector<uint8_t> again = Write(*sound);
            // An old record cannot be compared with its own bytes, as the layout changes. Instead
            // the converted bytes are read into a second sound, whose output must equal them, so
            // that converting once settles the record.
            auto copy = NewSound(c.flags);
            ASSERT_EQ(Read(*copy, again, 5, 0, 7), 7);
            EXPECT_EQ(copy->GetKind(), c.kind);
            EXPECT_EQ(copy->GetFileBytes(), file);
            EXPECT_EQ(Write(*copy), again);
        }
    }
}

TEST_F(SoundTest, TheFileNameParameterIsNullEvenWithANameAndTheOthersAnswerTheirFields) {
    auto sound = NewSound(2);
    ASSERT_EQ(Read(*sound, RecordFile("current_wav", ".rec"), 5, 0, 7), 7);
    ASSERT_STREQ(sound->GetFileName(), "beep.wav");
    EXPECT_EQ(sound->GetParamType(CZSound::kFileNameParam), CZValueKind::String);
    CZTypedValue value;
    // The parameter keeps its string type but hands out null, although GetFileName has just
    // answered "beep.wav".
    sound->GetValue(CZSound::kFileNameParam, value);
    EXPECT_EQ(value.GetText(), nullptr);
    EXPECT_FALSE(sound->IsParamWritable(CZSound::kFileNameParam));
    EXPECT_FALSE(sound->IsParamWritable(CZSound::kDurationParam));
    EXPECT_TRUE(sound->IsParamWritable(CZSound::kDataPart2Param));
    // The parameter is false after the read and, once set, must show up as a data flag, so both
    // views share one state. The data group parameter reaches GetPartSection in the same way.
    EXPECT_FALSE(sound->GetBool(CZSound::kDataPart2Param));
    sound->SetBool(CZSound::kDataPart2Param, true);
    EXPECT_TRUE(sound->TestDataFlag(2));
    sound->SetLong(CZSound::kDataGroupParam, 0, 12);
    EXPECT_EQ(sound->GetPartSection(), 12);
    EXPECT_TRUE(sound->IsKindOf(130) && sound->IsKindOf(125) && sound->IsKindOf(5) && sound->IsKindOf(4) &&
                sound->IsKindOf(1));
    // Reset must drop both the buffer and the name, and the getters must still work afterwards.
    sound->Reset();
    EXPECT_EQ(sound->GetBuffer(), nullptr);
    EXPECT_EQ(sound->GetFileName(), nullptr);
}

TEST_F(SoundTest, AWavPlaysPausesAndStopsThroughTheSoundsForwarders) {
    auto sound = NewSound(2);
    ASSERT_EQ(Read(*sound, RecordFile("current_wav", ".rec"), 5, 0, 7), 7);
    sound->PlayAt(0.0f, false);
    EXPECT_TRUE(sound->IsPlaying());
    sound->Pause();
    EXPECT_FALSE(sound->IsPlaying());
    sound->Resume(false);
    EXPECT_TRUE(sound->IsPlaying());
    // The clock has stood still since the start, so the whole 100 ms remained to be played; 150 ms
    // ends it.
    clock.Advance(150);  // 100 frames at 1000 a second
    EXPECT_FALSE(sound->IsPlaying());
    sound->PlayAt(0.05f, true);
    // Rewinding moves the position but must keep the loop: 1000 ms is ten times the sound's
    // length, and it still plays without any service tick.
    sound->Rewind();
    clock.Advance(1000);
    EXPECT_TRUE(sound->IsPlaying()) << "looping";
    sound->Stop();
    EXPECT_FALSE(sound->IsPlaying());
}

TEST_F(SoundTest, AnMp3StoredInTheRecordIsOpenedFromTheStreamsMemory) {
    const std::vector<int16_t> pcm = Sine(22050, 2, 44100, 660, 0.5);
    const std::vector<uint8_t> mp3 = EncodeMp3(pcm, 2, 44100);
    ASSERT_FALSE(mp3.empty());
    // The current layout, byte by byte: entity part (has a name, empty),
    // kind 2, the name, data size, then n and the bytes.
    std::vector<uint8_t> rec = {1, 0, 2};
    for (char ch : std::string("song.mp3")) rec.push_back(static_cast<uint8_t>(ch));
    rec.push_back(0);
    const auto n = static_cast<uint32_t>(mp3.size());
    // The same count is written twice, least significant byte first: once as the data size and
    // once as the length in front of the bytes.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) rec.push_back(static_cast<uint8_t>(n >> (8 * i)));
    rec.insert(rec.end(), mp3.begin(), mp3.end());
    auto sound = NewSound(2);
    ASSERT_EQ(Read(*sound, rec, 5, 0, 7), 7);
    auto* buffer = dynamic_cast<CZSoundBuffer_QT*>(sound->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->HasMovie());
    // 22050 frames at 44100 a second are 0.5 s. The tolerance of 0.06 s is 2646 frames, enough for
    // two MP3 frames of encoder delay and padding.
    EXPECT_NEAR(sound->GetDuration(), 0.5, 0.06);
    // The record keeps the MP3 bytes as they were read; decoding them for playback must not change
    // what is saved.
    EXPECT_EQ(Write(*sound), rec);
    sound->PlayAt(0.0f, false);
    EXPECT_TRUE(sound->IsPlaying());
}

TEST(SoundWithoutAWindow, AWavMakesNoBufferNeverPlaysAndLastsNothing) {
    // No sound device is lent here, which is the only difference from the fixture above. The
    // framework is declared before the sound so that it is destroyed after it, since the sound
    // refers to it.
    CZFramework fw(false, false);
    fw.Build();
    CZSound sound;
    sound.SetFramework(&fw);
    sound.SetDataFlags(2);
    // A missing device is not a read error: the record is accepted in full and only the buffer is
    // left out, so playing does nothing and the duration is 0.
    ASSERT_EQ(Read(sound, RecordFile("current_wav", ".rec"), 5, 0, 7), 7);
    EXPECT_EQ(sound.GetBuffer(), nullptr);
    sound.PlayAt(0.0f, false);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.GetDuration(), 0.0f);
    EXPECT_EQ(Write(sound), RecordFile("current_wav", ".rec")) << "its bytes are still saved";
    fw.Teardown();
}

}  // namespace sound_test
