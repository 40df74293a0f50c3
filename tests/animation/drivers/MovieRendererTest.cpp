// The movie renderer on a recording movie buffer: when it seeks and when it
// lets a decoder-backed movie play on its own clock, looping by the
// remainder (and not for a movie of no length), the clock's stops and
// restarts, the time base that pauses shift, the action's settings handed
// on every tick; and one real GIF buffer selecting its frame.
#include "animation/drivers/MovieRenderer.h"

#include "foundation/streams/FilePath.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "render/media/Movie.h"
#include "render/media/MovieBuffer.h"
#include "render/media/MovieBuffer_GIF.h"
#include "scene/world/Clock.h"
#include "tests/TestPaths.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace movie_renderer_test {

// A movie buffer that records what it is asked and answers what the test
// sets.
class ZRecordingBuffer : public IZMovieBuffer {
public:
    // Opening is not what these tests exercise, so the three open calls fail with -1; the real GIF
    // buffer below answers 7 for a file it opened.
    int32_t OpenFromPath(const CZFilePath&) override { return -1; }
    int32_t OpenFromMemory(int32_t, const uint8_t*, int32_t) override { return -1; }
    int32_t OpenFromURL(const char*) override { return -1; }
    void Close() override {}
    int32_t GetWidth() const override { return 4; }
    int32_t GetHeight() const override { return 4; }
    float GetDuration() const override { return duration; }
    int32_t GetTextureWidth() const override { return 4; }
    int32_t GetTextureHeight() const override { return 4; }
    const uint8_t* GetFrameBits() const override { return nullptr; }
    bool IsValid() const override { return true; }
    // Play, Stop, Pause and Resume each flip the flag that IsPlaying reports and log their name,
    // so a test can check the order and the number of calls as well as the resulting state.
    void Play() override {
        playing = true;
        calls.push_back("play");
    }
    void Stop() override {
        playing = false;
        calls.push_back("stop");
    }
    void Pause() override {
        playing = false;
        calls.push_back("pause");
    }
    void Resume() override {
        playing = true;
        calls.push_back("resume");
    }
    bool IsPlaying() const override { return playing; }
    float GetTime() const override { return time; }
    // A seek is logged and also taken over as the current time. Tests that write the time field
    // directly can therefore put the movie out of step without leaving an entry in the list of
    // seeks.
    void SetTime(float t) override {
        seeks.push_back(t);
        time = t;
    }
    bool IsLooping() const override { return looping; }
    void SetLooping(bool on) override { looping = on; }
    void SetVolume(float v) override { volume = v; }
    bool IsDecoderBacked() const override { return decoder; }
    // Counted apart from the seeks, because a tick that lets the movie run on its own must still
    // update it.
    void UpdatePlayback() override { ++updates; }
    void ServiceTick() override {}

    float duration = 30.0f;
    float time = 0.0f;
    bool playing = false;
    bool looping = false;
    bool decoder = true;
    // Starts at a value the action never holds in these tests, so a matching volume can only have
    // come through SetVolume.
    float volume = -1.0f;
    int updates = 0;
    std::vector<float> seeks;
    std::vector<std::string> calls;
};

// The play-movie action's two settings, as parameters.
class ZAction : public CZTestEntity {
public:
    // The loop setting is answered for its own id alone; any other id reads as false.
    bool GetBool(CZParamID id) override { return id == zmovierenderer::kActionLoop ? loop : false; }
    float GetFloat(CZParamID id, int32_t space) override {
        return id == zmovierenderer::kActionVolume ? volume : CZTestEntity::GetFloat(id, space);
    }
    bool loop = false;
    float volume = 0.75f;
};

// The clock's speed, set as a stream sets it: through the clock's record,
// whose speed is the float 15 bytes before its end (then three flag bytes,
// start and end).
void SetClockSpeed(CZClock& clock, float speed) {
    // The record is written, four bytes are patched and the result is read back into the same
    // clock. The offset adds up from the tail: 4 bytes of speed, 3 flags, 4 of start and 4 of end
    // make 15. An ASSERT that fails in here leaves this helper only; the calling test goes on,
    // marked as failed.
    CZOMemoryStream out;
    ASSERT_EQ(clock.WriteData(out), 7);
    std::vector<uint8_t> bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 15u);
    std::memcpy(bytes.data() + bytes.size() - 15, &speed, sizeof speed);
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    ASSERT_EQ(clock.ReadData(in), 7);
    // Proves that the patch hit the speed; if the tail of the record changed its layout, this
    // check would show it.
    ASSERT_EQ(clock.GetSpeed(), speed);
}

// A renderer wired to a framework, an action and a movie, with the clock running. Without an
// argument the movie gets a recording buffer and the buffer member points to it; with a buffer
// passed in, that member stays null and the test must ask the movie instead.
struct ZRig {
    explicit ZRig(std::unique_ptr<IZMovieBuffer> own = nullptr) {
        if (!own) {
            auto recording = std::make_unique<ZRecordingBuffer>();
            // The raw pointer is taken before the move, which leaves the unique_ptr empty; from
            // then on the movie owns the buffer.
            buffer = recording.get();
            own = std::move(recording);
        }
        movie.AdoptBuffer(std::move(own));
        // Far beyond the latest clock time used here, 11.5 s, so that no test runs into the end.
        fw.clock->SetEndParam(1000.0f);
        fw.clock->SetPlaying(true);
        renderer.SetFramework(&fw);
        renderer.SetSource(&action, &movie);
    }
    // The renderer saw the clock at `last` and now sees `t`.
    int32_t From(float last, float t) {
        // The clock is set before Start and moved again after it, so that the renderer measures
        // the tick as a step from the first time to the second.
        fw.clock->SetTime(last);
        renderer.Start();
        return At(t);
    }
    int32_t At(float t) {
        fw.clock->SetTime(t);
        return renderer.Evaluate();
    }
    ZStreamFramework fw;  // its clock is the one the renderer reads
    ZAction action;
    CZMovie movie;
    // Declared after the framework, the action and the movie it points to, so it is destroyed
    // before them.
    CZMovieRenderer renderer;
    ZRecordingBuffer* buffer = nullptr;
};

TEST(MovieRenderer, ItSeeksOnlyWhenTheMovieCannotKeepStepByItself) {
    struct Case {
        const char* what;
        bool decoder, clockPlaying;
        float jump, speed, drift;
        bool seeks;
    };
    // Each row departs from the first in one condition. The limits lie on different sides: a jump
    // of exactly 1 s is still tolerated, a drift of 0.1 s is not. The jump counts with its sign,
    // so 2 s backward passes, while the drift counts by its size, so -0.11 s seeks.
    const Case cases[] = {
        {"decoder, in step", true, true, 0.05f, 1.0f, 0.05f, false},
        {"GIF", false, true, 0.05f, 1.0f, 0.05f, true},
        {"clock stopped", true, false, 0.05f, 1.0f, 0.05f, true},
        {"jump of exactly 1 s", true, true, 1.0f, 1.0f, 0.05f, false},
        {"jump beyond 1 s", true, true, 1.5f, 1.0f, 0.05f, true},
        {"clock backward by 2 s", true, true, -2.0f, 1.0f, 0.05f, false},
        {"speed 2", true, true, 0.05f, 2.0f, 0.05f, true},
        {"drift 0.09", true, true, 0.05f, 1.0f, 0.09f, false},
        {"drift 0.1", true, true, 0.05f, 1.0f, 0.1f, true},
        {"drift -0.11", true, true, 0.05f, 1.0f, -0.11f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZRig rig;
        rig.buffer->decoder = c.decoder;
        // A start time other than 0 separates movie time from clock time: in the first row the
        // clock reads 10.05 and the movie should be at 8.05. A seek to the bare clock time would
        // be caught.
        rig.renderer.SetStartTime(2.0f);
        SetClockSpeed(*rig.fw.clock, c.speed);
        const float t = 10.0f + c.jump;
        const float m = t - 2.0f;
        // Puts the movie off by the row's drift; for -0.11 it stands at 7.94 where 8.05 is wanted.
        rig.buffer->time = m + c.drift;
        rig.fw.clock->SetTime(10.0f);
        rig.renderer.Start();
        rig.fw.clock->SetPlaying(c.clockPlaying);
        EXPECT_EQ(rig.At(t), 7);
        if (c.seeks) {
            ASSERT_EQ(rig.buffer->seeks.size(), 1u);
            EXPECT_FLOAT_EQ(rig.buffer->seeks[0], m);
        } else {
            EXPECT_TRUE(rig.buffer->seeks.empty());
        }
        // Updating and remembering the clock time happen on both paths, with a seek and without.
        EXPECT_EQ(rig.buffer->updates, 1);
        EXPECT_EQ(rig.renderer.GetLastClockTime(), t);
    }
}

// A buffer that is not decoder-backed is used because it seeks on an ordinary step, as the first
// tick shows. The second tick at the same 2 s must then leave both counts at 1.
TEST(MovieRenderer, AnUnchangedClockTimeNeitherSeeksNorUpdates) {
    ZRig rig;
    rig.buffer->decoder = false;
    rig.From(1.0f, 2.0f);
    ASSERT_EQ(rig.buffer->seeks.size(), 1u);
    EXPECT_EQ(rig.At(2.0f), 7);
    EXPECT_EQ(rig.buffer->seeks.size(), 1u);
    EXPECT_EQ(rig.buffer->updates, 1);
}

TEST(MovieRenderer, ALoopingMovieWrapsByTheRemainderButNotWhenItHasNoLength) {
    struct Case {
        const char* what;
        bool loop;
        float duration, t, seek;
    };
    // The first row leaves 10 - 3 * 3 = 1 s. With a duration of 0 the time passes through
    // unwrapped, although the action asks for looping.
    const Case cases[] = {
        {"looping", true, 3.0f, 10.0f, 1.0f},
        {"not looping", false, 3.0f, 10.0f, 10.0f},
        {"looping, duration 0", true, 0.0f, 10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZRig rig;
        rig.buffer->decoder = false;
        rig.buffer->duration = c.duration;
        rig.action.loop = c.loop;
        rig.From(9.0f, c.t);
        ASSERT_EQ(rig.buffer->seeks.size(), 1u);
        // A floating-point remainder by zero is NaN, which is what a movie of no length would be
        // sent to if it were wrapped like the others.
        EXPECT_FALSE(std::isnan(rig.buffer->seeks[0]));
        EXPECT_NEAR(rig.buffer->seeks[0], c.seek, 1e-5f);
        EXPECT_EQ(rig.buffer->looping, c.loop);
    }
}

TEST(MovieRenderer, TheActionsSettingsReachTheBufferEveryTick) {
    ZRig rig;
    rig.action.volume = 0.25f;
    rig.action.loop = true;
    // Both times are 1 s, so the clock has not moved since Start. The settings must arrive even on
    // such a tick, which neither seeks nor updates.
    rig.From(1.0f, 1.0f);
    EXPECT_EQ(rig.buffer->volume, 0.25f);
    EXPECT_TRUE(rig.buffer->looping);
    rig.action.volume = 0.5f;
    rig.action.loop = false;
    rig.At(1.0f);
    EXPECT_EQ(rig.buffer->volume, 0.5f);
    EXPECT_FALSE(rig.buffer->looping);
}

TEST(MovieRenderer, StartsWaitForTheClockWhichPausesAndResumesTheMovie) {
    ZRig rig;
    // The rig has already started the clock, so it must be stopped before the movie is asked to
    // start.
    rig.fw.clock->SetPlaying(false);
    rig.renderer.StartMovie();
    rig.From(0.0f, 0.0f);
    EXPECT_TRUE(rig.buffer->calls.empty()) << "no play while the clock stands";
    EXPECT_TRUE(rig.renderer.IsStartPending());
    rig.fw.clock->SetPlaying(true);
    // The first tick that sees the clock running turns the waiting start into one play call.
    rig.At(0.05f);
    EXPECT_EQ(rig.buffer->calls, (std::vector<std::string>{"play"}));
    EXPECT_FALSE(rig.renderer.IsStartPending());
    // Stopping the clock pauses the playing movie; starting it resumes it.
    rig.fw.clock->SetPlaying(false);
    // The clock time is the same as on the tick before, so the pause must not depend on the time
    // having changed.
    rig.At(0.05f);
    EXPECT_EQ(rig.buffer->calls.back(), "pause");
    EXPECT_TRUE(rig.renderer.IsPausedByRenderer());
    rig.At(0.05f);
    EXPECT_EQ(rig.buffer->calls.size(), 2u) << "a paused buffer is not paused again";
    rig.fw.clock->SetPlaying(true);
    rig.At(0.1f);
    EXPECT_EQ(rig.buffer->calls.back(), "resume");
    EXPECT_FALSE(rig.renderer.IsPausedByRenderer());
    // A clock running backward pauses it as well.
    rig.fw.clock->SetForward(false);
    rig.At(0.05f);
    EXPECT_EQ(rig.buffer->calls.back(), "pause");
    // The action's clock hooks do the same between ticks.
    rig.renderer.ResumeOwnPause();
    // The hook acts at once, without a tick and although the clock still runs backward.
    EXPECT_EQ(rig.buffer->calls.back(), "resume");
    rig.renderer.PauseForClock();
    EXPECT_EQ(rig.buffer->calls.back(), "pause");
    EXPECT_TRUE(rig.renderer.IsPausedByRenderer());
}

// The movie time is the clock time less the start time and the paused span. Paused at 5 s the
// movie stands at 5 - 1 = 4 s; resumed at 8 s with a span of 3 s it is still at 8 - 1 - 3 = 4 s,
// and at 9 s it has reached 5 s.
TEST(MovieRenderer, PausesShiftTheTimeBaseAndAStopClearsIt) {
    ZRig rig;
    rig.buffer->decoder = false;
    rig.renderer.SetStartTime(1.0f);
    rig.fw.clock->SetTime(5.0f);
    rig.renderer.PauseMovie();
    EXPECT_EQ(rig.renderer.GetPauseStart(), 5.0f);
    rig.fw.clock->SetTime(8.0f);
    rig.renderer.ResumeMovie();
    EXPECT_EQ(rig.renderer.GetPauseOffset(), 3.0f);
    rig.From(8.0f, 9.0f);
    ASSERT_EQ(rig.buffer->seeks.size(), 1u);
    EXPECT_FLOAT_EQ(rig.buffer->seeks[0], 9.0f - 1.0f - 3.0f) << "the movie goes on where it was paused";
    rig.renderer.StopMovie();
    EXPECT_EQ(rig.renderer.GetPauseOffset(), 0.0f);
    EXPECT_EQ(rig.renderer.GetPauseStart(), 0.0f);
    // The stop clears the paused span but keeps the start time, so the seek goes to 10 - 1 = 9 s.
    rig.At(10.0f);
    EXPECT_FLOAT_EQ(rig.buffer->seeks.back(), 9.0f);
}

TEST(MovieRenderer, ARealGifBufferShowsTheFrameOfTheClock) {
    auto gif = std::make_unique<CZMovieBuffer_GIF>();
    CZFilePath path;
    path.Set((std::string(ztestpaths::GenDataDir()) + "/movie_gifs/delays.gif").c_str());
    ASSERT_EQ(gif->OpenFromPath(path), 7);
    // Asserted, because the wrapped times below are worked out from a length of 0.7 s.
    ASSERT_NEAR(gif->GetDuration(), 0.7f, 1e-6f);
    ZRig rig(std::move(gif));
    // The rig's own buffer pointer is null for a buffer passed in, so this one comes from the
    // movie.
    IZMovieBuffer* buffer = rig.movie.GetBuffer();
    rig.action.loop = true;
    rig.renderer.StartMovie();
    // 0.85 s wraps to 0.15 s: the second frame, which starts at 0.1 s.
    rig.From(0.0f, 0.85f);
    // The buffer reports the start of the frame it selected, not the 0.15 s it was asked for.
    EXPECT_NEAR(buffer->GetTime(), 0.1f, 1e-6f);
    EXPECT_TRUE(buffer->IsPlaying());
    EXPECT_TRUE(buffer->IsLooping());
    // 1.05 - 0.7 leaves 0.35 s, which still falls in the frame that begins at 0.2 s.
    rig.At(1.05f);
    EXPECT_NEAR(buffer->GetTime(), 0.2f, 1e-6f) << "0.35 s: the third frame";
}

TEST(MovieRenderer, WithoutAMovieOrAClockThereIsNothingToDo) {
    ZStreamFramework fw;  // its clock is the one the renderer reads
    CZMovieRenderer renderer;
    renderer.SetFramework(&fw);
    // Just the framework is set, no source. Evaluate then answers 5555, distinct from the 7 of a
    // tick that had a movie to drive.
    EXPECT_EQ(renderer.Evaluate(), 5555);
    EXPECT_FALSE(renderer.IsPersistent());
    EXPECT_EQ(renderer.GetRecordTag(), 1);
    EXPECT_TRUE(renderer.IsTimeDependent());
    for (int32_t id : {1, 4, 5, 60, 123}) EXPECT_TRUE(renderer.IsKindOf(id)) << id;
}

}  // namespace movie_renderer_test
