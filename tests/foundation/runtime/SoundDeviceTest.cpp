/*
 * Checks that a sound device opens, makes and deletes buffers, and closes, with a fake buffer
 * standing in for real sound. The fixture installs a factory for the fakes; the device asks it for
 * a buffer and has that buffer load the image using the device's output. Each fake appends what
 * happens to it to g_events, which some tests compare in order.
 */
#include "foundation/runtime/SoundDevice.h"

#include "foundation/runtime/Result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sound_device_test {

std::vector<std::string> g_events;

// Loads when the image starts with "RIFF", refuses anything else.
class FakeBuffer : public IZDeviceSoundBuffer {
public:
    // The log is shared by all fakes, so it shows the order of events but not which buffer they
    // belong to.
    FakeBuffer() { g_events.push_back("made"); }
    ~FakeBuffer() override { g_events.push_back("deleted"); }
    int32_t LoadWavFromMemory(int32_t size, const uint8_t* data, IZAudioDevice* device) override {
        if (!device) return -1;
        // The size is tested first, so an image under four bytes is refused without being read.
        return size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "RIFF" ? 7 : -4;
    }
    void Release() override { g_events.push_back("released"); }
};

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        ZSetSoundBufferFactory(
            []() -> std::unique_ptr<IZDeviceSoundBuffer> { return std::make_unique<FakeBuffer>(); });
    }
    // The factory is global, so it is taken away again after each test.
    void TearDown() override { ZSetSoundBufferFactory(nullptr); }
    int window = 0;
};

TEST_F(SoundDeviceTest, OpeningNeedsAWindowTheFirstBufferOpensTheOutputAndClosingForgetsIt) {
    CZSoundDevice device;
    EXPECT_EQ(device.Open(nullptr), zr::kFail);
    EXPECT_EQ(device.GetAudioDevice(), nullptr);
    EXPECT_EQ(device.Open(&window), zr::kOk);
    EXPECT_EQ(device.GetAudioDevice(), nullptr) << "no output before a sound needs one";
    EXPECT_EQ(device.GetWindow(), &window);
    const uint8_t wav[] = {'R', 'I', 'F', 'F'};
    // The buffer is deleted at once, yet the output it caused to open stays open for the next
    // check.
    device.DeleteSoundBuffer(device.CreateSoundBuffer(sizeof wav, wav));
    EXPECT_NE(device.GetAudioDevice(), nullptr) << "the first buffer opened it";
    // Destroy lets go of the output only; the window is forgotten at Close.
    device.Destroy();
    EXPECT_EQ(device.GetAudioDevice(), nullptr);
    EXPECT_EQ(device.GetWindow(), &window);
    device.Close();
    EXPECT_EQ(device.GetWindow(), nullptr);
}

TEST_F(SoundDeviceTest, ABufferThatFailsToLoadIsDeletedAndNoneIsAnswered) {
    CZSoundDevice device;
    ASSERT_EQ(device.Open(&window), zr::kOk);
    const uint8_t notWav[] = {'J', 'U', 'N', 'K', 0};
    EXPECT_EQ(device.CreateSoundBuffer(sizeof notWav, notWav), nullptr);
    // There is no "released" here: a buffer that never loaded is deleted without Release.
    EXPECT_EQ(g_events, (std::vector<std::string>{"made", "deleted"}));
}

TEST_F(SoundDeviceTest, ALoadedBufferIsReleasedBeforeItIsDeleted) {
    CZSoundDevice device;
    ASSERT_EQ(device.Open(&window), zr::kOk);
    const uint8_t wav[] = {'R', 'I', 'F', 'F'};
    auto buffer = device.CreateSoundBuffer(sizeof wav, wav);
    ASSERT_NE(buffer, nullptr);
    device.DeleteSoundBuffer(std::move(buffer));
    // Deleting no buffer is allowed and adds no event to the list below.
    device.DeleteSoundBuffer(nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"made", "released", "deleted"}));
}

TEST_F(SoundDeviceTest, WithoutAnOpenDeviceOrABufferMakerNoBufferIsMade) {
    CZSoundDevice device;
    const uint8_t wav[] = {'R', 'I', 'F', 'F'};
    EXPECT_EQ(device.CreateSoundBuffer(sizeof wav, wav), nullptr);  // the buffer answers -1 without a device
    ZSetSoundBufferFactory(nullptr);
    ASSERT_EQ(device.Open(&window), zr::kOk);
    EXPECT_EQ(device.CreateSoundBuffer(sizeof wav, wav), nullptr);
}

}  // namespace sound_device_test
