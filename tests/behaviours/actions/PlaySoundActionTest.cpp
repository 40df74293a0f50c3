// The play-sound action with a real WAV sound on the null sound device (the
// output a process falls back to when neither a file nor a sound card
// opens), on a built framework and the engine's manual clock: starts that
// wait for the universe clock, the clock pausing and resuming the sound,
// the play states re-applied, durations, refused stop modes and clamped
// settings.
#include "behaviours/actions/MediaActions.h"
#include "foundation/runtime/SoundDevice.h"
#include "foundation/streams/IMemoryStream.h"
#include "platform/system/TimeSource.h"
#include "render/media/Sound.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/platform/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace play_sound_action_test {

struct SoundRig {
    SoundRig() {
        ZSetTimeSource(&time);
        // A folder that does not exist: the file output cannot open and no
        // card is tried, so the device is the null one.
        ZSetAudioOutputFile("/nonexistent-folder/none/out.wav");
        EXPECT_EQ(device.Open(&window), 7);
        built.fw.SetSoundDevice(&device);
        sound = std::make_unique<CZSound>();
        sound->SetFramework(&built.fw);
        const std::vector<uint8_t> rec = audiotest::ReadFile(audiotest::GenPath("records/current_wav.rec"));
        CZIMemoryStream in(rec.data(), rec.size());
        in.SetVersion(5, 0, 7, 0);
        sound->SetDataFlags(2);
        EXPECT_EQ(sound->ReadData(in), 7);
        action = std::make_unique<CZPlaySoundAction>();
        action->SetFramework(&built.fw);
        action->SetSound(sound.get());
        built.world->AddAction(action.get());
    }
    ~SoundRig() {
        built.world->RemoveAction(action.get());
        action->Reset();
        action.reset();
        sound->Reset();
        sound.reset();
        built.fw.SetSoundDevice(nullptr);
        device.Close();
        ZSetAudioOutputFile(nullptr);
        ZSetTimeSource(nullptr);
    }
    // Milliseconds of the engine's clock, the sound serviced after them.
    void Wait(uint32_t ms) {
        time.Advance(ms);
        sound->ServiceTick();
    }
    bool Playing() const { return sound->IsPlaying(); }

    CZManualClock time{1000};
    int window = 0;
    CZSoundDevice device;
    ZBuiltFramework built;
    std::unique_ptr<CZSound> sound;
    std::unique_ptr<CZPlaySoundAction> action;
};

TEST(PlaySoundAction, AStartWhileTheClockStandsWaitsForItAndPlaysWithItsLateness) {
    SoundRig rig;
    ASSERT_NE(rig.sound->GetBuffer(), nullptr);
    EXPECT_NEAR(rig.sound->GetDuration(), 0.1f, 1e-4f) << "100 frames at 1000 a second";
    rig.action->Execute(0.05f);
    EXPECT_FALSE(rig.Playing()) << "the clock stands";
    EXPECT_TRUE(rig.action->IsStartPending());
    EXPECT_EQ(rig.action->GetPlayState(), 1);

    rig.built.fw.Processors().StartClock();
    EXPECT_TRUE(rig.Playing());
    EXPECT_FALSE(rig.action->IsStartPending());
    rig.Wait(40);
    EXPECT_TRUE(rig.Playing());
    rig.Wait(20);
    EXPECT_FALSE(rig.Playing()) << "started 0.05 s in: over after 0.05 s";
}

TEST(PlaySoundAction, StoppingTheClockPausesTheSoundAndStartingItReappliesThePlayState) {
    SoundRig rig;
    rig.built.fw.Processors().StartClock();
    rig.action->Execute(0.0f);
    rig.Wait(30);
    ASSERT_TRUE(rig.Playing());
    rig.built.fw.Processors().StopClock();
    EXPECT_FALSE(rig.Playing());
    EXPECT_EQ(rig.action->GetPlayState(), 1) << "the state asked for stays";
    EXPECT_FALSE(rig.action->IsPaused());
    rig.Wait(500);
    rig.built.fw.Processors().StartClock();
    EXPECT_TRUE(rig.Playing()) << "play state 1 resumes";
    rig.Wait(60);
    EXPECT_TRUE(rig.Playing()) << "0.07 s were left";
    rig.Wait(20);
    EXPECT_FALSE(rig.Playing());

    rig.action->Execute(0.0f);
    rig.action->Pause();
    EXPECT_EQ(rig.action->GetPlayState(), 2);
    EXPECT_TRUE(rig.action->IsPaused());
    rig.built.fw.Processors().StopClock();
    rig.built.fw.Processors().StartClock();
    EXPECT_FALSE(rig.Playing()) << "play state 2 stays paused";
    rig.action->PlayForward();
    EXPECT_TRUE(rig.Playing());
    rig.action->Stop();
    EXPECT_EQ(rig.action->GetPlayState(), 0);
    EXPECT_FALSE(rig.action->IsRunning());
}

TEST(PlaySoundAction, DurationsStopModesAndSettingsFollowTheirRules) {
    SoundRig rig;
    EXPECT_NEAR(rig.action->GetDuration(), 0.1f, 1e-4f);
    rig.action->SetBool(CZPlaySoundAction::kLoopParam, true);
    EXPECT_EQ(rig.action->GetDuration(), rig.built.fw.GetClock()->GetEndTime())
        << "a looping sound lasts the clock";
    for (int32_t mode = 0; mode <= 6; ++mode)
        EXPECT_EQ(rig.action->IsStopModeAllowed(mode), mode != 0 && mode != 3 && mode != 5) << mode;
    EXPECT_EQ(rig.action->GetDefaultStopMode(), 2);

    rig.action->SetFloat(CZPlaySoundAction::kVolumeParam, 0, 1.5f);
    EXPECT_EQ(rig.action->GetFloat(CZPlaySoundAction::kVolumeParam, 0), 1.0f);
    rig.action->SetFloat(CZPlaySoundAction::kPanParam, 0, -3.0f);
    EXPECT_EQ(rig.action->GetFloat(CZPlaySoundAction::kPanParam, 0), -1.0f);
    EXPECT_EQ(rig.action->GetParamType(CZPlaySoundAction::kLoopParam), CZValueKind::Bool);
    EXPECT_EQ(rig.action->GetParamType(CZPlaySoundAction::kVolumeParam), CZValueKind::Float);

    CZPlaySoundAction bare;
    bare.SetFramework(&rig.built.fw);
    bare.Execute(0.0f);
    EXPECT_EQ(bare.GetDuration(), 0.0f) << "no sound: nothing plays and nothing lasts";
    EXPECT_FALSE(bare.IsRunning());
}

}  // namespace play_sound_action_test
