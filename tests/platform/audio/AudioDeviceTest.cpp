/*
 * Checks the sound device that makes no sound but behaves as if it played. Its buffers derive
 * position and status from the process clock, so the fixture installs a manual clock and each test
 * moves it to an exact moment. Positions are byte offsets into the samples, and the round format
 * of 1000 frames a second makes one millisecond equal to 4 bytes of 16-bit stereo.
 */
#include "platform/audio/AudioDevice.h"

#include "platform/system/TimeSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace audio_device_test {

ZWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    ZWaveFormat f;
    f.channels = channels;
    f.samplesPerSecond = rate;
    f.bitsPerSample = bits;
    // The derived fields follow from the others: 2 channels of 16 bits give 2 × 16 / 8 = 4 bytes a
    // frame, and at 1000 frames a second 4000 bytes a second.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.averageBytesPerSecond = rate * f.blockAlign;
    return f;
}

class NullAudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ZSetTimeSource(&clock); }
    void TearDown() override { ZSetTimeSource(nullptr); }
    CZManualClock clock{5000};
    CZNullAudioDevice device;
    // One second of 16-bit stereo at 1000 frames a second: 4000 bytes.
    std::vector<uint8_t> samples = std::vector<uint8_t>(4000, 0x80);
};

TEST_F(NullAudioDeviceTest, OnlyPlayablePcmFormatsWithSamplesGetABuffer) {
    EXPECT_NE(device.CreateBuffer(Pcm(2, 1000, 16), samples), nullptr);
    EXPECT_NE(device.CreateBuffer(Pcm(1, 44100, 8), samples), nullptr);
    ZWaveFormat notPcm = Pcm(2, 44100, 16);
    notPcm.formatTag = 3;
    ZWaveFormat badAlign = Pcm(2, 44100, 16);
    badAlign.blockAlign = 3;
    // Refused in turn: a tag other than PCM, a block size that is not channels × bits / 8, no
    // channels, 12-bit samples and a rate of 50.
    for (const ZWaveFormat& f : {notPcm, badAlign, Pcm(0, 44100, 16), Pcm(2, 44100, 12), Pcm(2, 50, 16)})
        EXPECT_EQ(device.CreateBuffer(f, samples), nullptr);
    EXPECT_EQ(device.CreateBuffer(Pcm(2, 1000, 16), {}), nullptr);
}

TEST_F(NullAudioDeviceTest, ASoundPlaysForItsLengthOnTheEngineClockAndThenStops) {
    auto buffer = device.CreateBuffer(Pcm(2, 1000, 16), samples);
    ASSERT_NE(buffer, nullptr);
    // 99 is no expected answer, so a call that succeeded without writing its result would show.
    uint32_t status = 99, position = 99;
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(buffer->Play(false));
    clock.Advance(250);
    ASSERT_TRUE(buffer->GetCurrentPosition(position));
    // 250 ms at 1000 frames a second are 250 frames of 4 bytes.
    EXPECT_EQ(position, 1000u);
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, IZAudioBuffer::kStatusPlaying);
    ASSERT_TRUE(buffer->Stop());  // the position stays
    clock.Advance(5000);
    ASSERT_TRUE(buffer->GetCurrentPosition(position));
    EXPECT_EQ(position, 1000u);
    ASSERT_TRUE(buffer->Play(false));
    // With the 250 ms played before the stop this makes 999 ms, one short of the end; the time
    // spent stopped does not count.
    clock.Advance(749);
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, IZAudioBuffer::kStatusPlaying);
    clock.Advance(1);
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(buffer->GetCurrentPosition(position));
    // Reaching the end rewinds the buffer, unlike Stop, which keeps the position.
    EXPECT_EQ(position, 0u);
}

TEST_F(NullAudioDeviceTest, ALoopingSoundWrapsAndPositionsStayOnSampleFrames) {
    auto buffer = device.CreateBuffer(Pcm(2, 1000, 16), samples);
    ASSERT_NE(buffer, nullptr);
    // Offsets run from 0 to 3999, so the size itself is already outside.
    EXPECT_FALSE(buffer->SetCurrentPosition(4000));
    ASSERT_TRUE(buffer->SetCurrentPosition(3003));
    uint32_t position = 0, status = 0;
    ASSERT_TRUE(buffer->GetCurrentPosition(position));
    // 3003 lies inside a frame and is rounded down to a multiple of 4.
    EXPECT_EQ(position, 3000u);
    ASSERT_TRUE(buffer->Play(true));
    clock.Advance(500);  // 3000 + 2000 bytes wraps to 1000
    ASSERT_TRUE(buffer->GetCurrentPosition(position));
    EXPECT_EQ(position, 1000u);
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, IZAudioBuffer::kStatusPlaying | IZAudioBuffer::kStatusLooping);
}

TEST_F(NullAudioDeviceTest, VolumeAndPanAcceptOnlyTheirRanges) {
    auto buffer = device.CreateBuffer(Pcm(1, 8000, 8), samples);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetVolume(), 0);
    EXPECT_EQ(buffer->GetPan(), 0);
    EXPECT_TRUE(buffer->SetVolume(-4000));
    EXPECT_FALSE(buffer->SetVolume(1));
    EXPECT_FALSE(buffer->SetVolume(-10001));
    // The two refused calls left the earlier volume in place.
    EXPECT_EQ(buffer->GetVolume(), -4000);
    EXPECT_TRUE(buffer->SetPan(4000));
    EXPECT_FALSE(buffer->SetPan(10001));
    EXPECT_EQ(buffer->GetPan(), 4000);
    EXPECT_EQ(buffer->GetSize(), 4000u);
}

}  // namespace audio_device_test
