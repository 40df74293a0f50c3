// Sounds in pooled frameworks: a framework made with a window borrows the
// window's sound device and plays a stream's WAV, ticked by the scheduler's
// media service, into the file output to its end; one made without a window
// (as every plug-in instance makes it) makes no WAV buffer.
#include "foundation/runtime/SoundDevice.h"
#include "foundation/streams/IMemoryStream.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkMgr.h"
#include "framework/hub/FrameworkSchedulerHost.h"
#include "platform/system/TimeSource.h"
#include "render/media/Sound.h"
#include "scene/managers/MediaMgr.h"
#include "tests/platform/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace framework_sound_test {

using namespace audiotest;

int32_t ReadWavRecord(CZSound& sound) {
    const std::vector<uint8_t> rec = ReadFile(GenPath("records/current_wav.rec"));
    CZIMemoryStream in(rec.data(), rec.size());
    in.SetVersion(5, 0, 7, 0);
    sound.SetDataFlags(2);
    return sound.ReadData(in);
}

struct FrameworkSoundTest : ::testing::Test {
    void SetUp() override {
        ZSetTimeSource(&clock);
        ZSetAudioOutputFile(output.path.c_str());
    }
    void TearDown() override {
        ZSetAudioOutputFile(nullptr);
        ZSetTimeSource(nullptr);
    }
    CZManualClock clock{0};
    ZScratchFile output{"pooled.wav"};
    CZFrameworkMgr& pool = CZFrameworkMgr::GetInstance();
};

TEST_F(FrameworkSoundTest, APooledFrameworkWithAWindowPlaysAStreamsWavIntoTheFileOutputToItsEnd) {
    int window = 0;
    CZFramework* fw = pool.CreateFramework(false, false, &window);
    ASSERT_NE(fw->GetSoundDevice(), nullptr);
    fw->Build();
    {
        CZSound sound;
        sound.SetFramework(fw);
        ASSERT_EQ(ReadWavRecord(sound), 7);
        ASSERT_NE(sound.GetBuffer(), nullptr);
        fw->GetMediaMgr()->AddSound(&sound);
        CZFrameworkSchedulerHost host(*fw);
        sound.PlayAt(0.0f, false);
        int ticks = 0;
        while (sound.IsPlaying() && ticks < 100) {
            clock.Advance(10);
            host.ServiceMediaBuffers();
            ++ticks;
        }
        EXPECT_EQ(ticks, 10) << "100 frames at 1000 a second end after 0.1 s";
        for (int i = 0; i < 10; ++i) {
            clock.Advance(10);
            host.ServiceMediaBuffers();
        }
        fw->GetMediaMgr()->RemoveSound(&sound);
        sound.Reset();
    }
    fw->Teardown();
    pool.ReleaseFramework(fw);  // the device, its mixer and the file close

    const std::vector<float> mix = ReadMixFile(output.path);
    ASSERT_EQ(mix.size(), 8820u * 2) << "0.2 s of the engine's clock";
    // The sound's level in its 0.1 s (resampled 1000 -> 44100 a second),
    // silence after.
    const std::vector<uint8_t> pcm = ReadFile(GenPath("wav/hundred.pcm"));
    double source = 0, heard = 0, after = 0;
    for (size_t i = 0; i < 100; ++i) {
        const double s = static_cast<int16_t>(pcm[i * 2] | pcm[i * 2 + 1] << 8) / 32768.0;
        source += s * s / 100;
    }
    for (size_t i = 0; i < 4410; ++i) heard += double(mix[i * 2]) * mix[i * 2] / 4410;
    for (size_t i = 4500; i < 8820; ++i) after = std::max(after, double(std::abs(mix[i * 2])));
    EXPECT_NEAR(std::sqrt(heard), std::sqrt(source), 0.1 * std::sqrt(source));
    EXPECT_EQ(after, 0.0);
}

TEST_F(FrameworkSoundTest, AFrameworkWithoutAWindowMakesNoWavBuffer) {
    CZFramework* fw = pool.CreateFramework(false, false, nullptr);
    fw->Build();
    {
        CZSound sound;
        sound.SetFramework(fw);
        ASSERT_EQ(ReadWavRecord(sound), 7);
        EXPECT_EQ(sound.GetBuffer(), nullptr);
        EXPECT_FALSE(sound.IsPlaying());
    }
    fw->Teardown();
    pool.ReleaseFramework(fw);
}

// The scheduler's media service reaches every sound of the media manager.
struct CountingSound : IZMediaSound {
    const char* GetFileName() const override { return nullptr; }
    void ServiceTick() override { ++ticks; }
    int ticks = 0;
};

TEST(FrameworkSchedulerHostMedia, EverySoundOfTheMediaManagerIsServicedOncePerCall) {
    CZFramework fw(false, false);
    fw.Build();
    CountingSound a, b;
    fw.GetMediaMgr()->AddSound(&a);
    fw.GetMediaMgr()->AddSound(&b);
    CZFrameworkSchedulerHost host(fw);
    host.ServiceMediaBuffers();
    host.ServiceMediaBuffers();
    EXPECT_EQ(a.ticks, 2);
    EXPECT_EQ(b.ticks, 2);
    fw.GetMediaMgr()->RemoveSound(&a);
    fw.GetMediaMgr()->RemoveSound(&b);
    fw.Teardown();
}

}  // namespace framework_sound_test
