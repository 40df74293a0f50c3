// The play-movie action with a real GIF movie (a local file our decoder
// reads: two frames of half a second) and a recording movie renderer registered as class 123 on a built
// framework: the renderer made on first use and owned through the
// framework's processor list, the calls and enabling of each operation, the
// clock's pause marks, durations and refused stop modes; without the
// renderer class the action does nothing.
#include "behaviours/actions/MediaActions.h"
#include "render/media/Movie.h"
#include "render/media/MovieBuffer.h"
#include "scene/stream/EntityFactory.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/PlayActionTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace play_movie_action_test {

// Records what the action asks; pauses and resumes the movie for the clock
// as the renderer does, keeping the mark of its own pause.
class ZRecordingRenderer : public CZTestProcessorOf<zcid::kMovieRenderer>, public IZMovieRenderer {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    // The movie pointer becomes null when the entity is not a CZMovie. The action is kept as a
    // plain entity, enough to compare its identity.
    void SetSource(CZEntity* a, CZEntity* m) override {
        action = a;
        movie = dynamic_cast<CZMovie*>(m);
        Note("SetSource");
    }
    void SetMovie(CZEntity* m) override {
        movie = dynamic_cast<CZMovie*>(m);
        Note("SetMovie");
    }
    void StartMovie() override { Note("Start"); }
    void StopMovie() override { Note("Stop"); }
    void PauseMovie() override { Note("Pause"); }
    void ResumeMovie() override { Note("Resume"); }
    void SetStartTime(float t) override { Note("StartTime(" + ZRecordingAction::Seconds(t) + ")"); }
    // Resumes the movie only if the mark is set, and clears the mark either way, so one clock
    // pause can lead to one resume at most.
    void ResumeOwnPause() override {
        if (pausedByClock && movie) movie->Resume();
        pausedByClock = false;
    }
    // A movie that is not playing gets no mark. That is what lets ResumeOwnPause leave alone a
    // movie somebody else paused.
    void PauseForClock() override {
        if (movie && movie->GetBuffer() && movie->GetBuffer()->IsPlaying()) {
            movie->Pause();
            pausedByClock = true;
        }
    }
    void Note(const std::string& c) { calls += (calls.empty() ? "" : " ") + c; }
    CZEntity* action = nullptr;
    CZMovie* movie = nullptr;
    bool pausedByClock = false;
    std::string calls;
};

// Puts the clip in a scratch folder, gives the framework a scene address in that folder, and loads
// the movie by its bare file name. The two variants use different folders because one test holds
// both rigs at once, and each rig removes its folder when it starts and when it ends.
struct MovieRig {
    explicit MovieRig(bool withRenderer = true)
        : folder(std::filesystem::path(ztestpaths::BinaryDir()) /
                 (withRenderer ? "play_movie_action_test" : "play_movie_action_test_plain")) {
        // Leftovers of an interrupted run have to go first: copy_file fails if the clip is already
        // there.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(
            std::filesystem::path(ztestpaths::GenDataDir()) / "movie_records" / "clip.gif",
            folder / "clip.gif");
        // Has to precede EnsureLoaded, as the relative name "clip.gif" is found from the scene's
        // address.
        built.fw.SetStreamSourceURL(("file://" + (folder / "scene.ivx").string()).c_str());
        // Without this registration the factory has no class for the renderer's id, which is the
        // case the plain rig tests.
        if (withRenderer)
            built.fw.GetFactory()->RegisterClass(
                CZEntityFactory::Family::Processor, kZMadeByIdOnly, zcid::kMovieRenderer,
                [](uint16_t) -> CZEntity* { return new ZRecordingRenderer("renderer"); });
        movie = std::make_unique<CZMovie>();
        movie->SetFramework(&built.fw);
        movie->SetString(CZMovie::kFileNameParam, 0, "clip.gif");
        movie->EnsureLoaded();
        action = std::make_unique<CZPlayMovieAction>();
        action->SetFramework(&built.fw);
        action->SetMovie(movie.get());
        built.world->AddAction(action.get());
    }
    // The action leaves the world and is reset while the movie and the framework still exist. The
    // folder goes last, after the movie made from its file is gone.
    ~MovieRig() {
        built.world->RemoveAction(action.get());
        action->Reset();
        action.reset();
        movie.reset();
        std::filesystem::remove_all(folder);
    }
    ZRecordingRenderer* Renderer() const { return dynamic_cast<ZRecordingRenderer*>(action->GetRenderer()); }
    bool BufferPlaying() const { return movie->GetBuffer() && movie->GetBuffer()->IsPlaying(); }

    std::filesystem::path folder;
    ZBuiltFramework built;
    std::unique_ptr<CZMovie> movie;
    std::unique_ptr<CZPlayMovieAction> action;
};

TEST(PlayMovieAction, ExecuteMakesTheRendererOnceAndEachOperationCallsAndEnablesIt) {
    MovieRig rig;
    ASSERT_NE(rig.movie->GetBuffer(), nullptr);
    EXPECT_EQ(rig.action->GetRenderer(), nullptr) << "made on first use";
    rig.built.fw.GetClock()->SetTime(2.0f);
    rig.action->Execute(0.25f);
    ZRecordingRenderer* renderer = rig.Renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->action, rig.action.get());
    EXPECT_EQ(renderer->movie, rig.movie.get());
    // The start time is the clock less the lateness: 2.0 - 0.25 = 1.75.
    EXPECT_EQ(renderer->calls, "SetSource Start StartTime(1.75)");
    EXPECT_TRUE(rig.action->IsRunning()) << "the renderer is enabled";
    EXPECT_EQ(renderer->GetWorldIndex(), rig.built.Index()) << "in the framework's processor list";

    // The recording renderer's StartMovie only notes the call, so the movie is set playing by
    // hand. Likewise its PauseMovie touches no movie, so the stopped buffer below is not that
    // call's doing.
    rig.movie->Play();
    rig.action->Pause();
    EXPECT_TRUE(rig.action->IsPaused());
    EXPECT_FALSE(rig.action->IsRunning());
    EXPECT_FALSE(rig.BufferPlaying());
    rig.action->PlayForward();
    EXPECT_TRUE(rig.action->IsRunning());
    EXPECT_FALSE(rig.action->IsPaused());
    rig.action->Execute(0.0f);
    EXPECT_EQ(rig.Renderer(), renderer) << "one renderer";
    rig.action->Stop();
    EXPECT_FALSE(rig.action->IsRunning());
    // The second Execute adds Start and a start time of 2.00, lateness being 0 this time, but no
    // second SetSource: the renderer is tied to the action once, when it is made.
    EXPECT_EQ(renderer->calls, "SetSource Start StartTime(1.75) Pause Resume Start StartTime(2.00) Stop");
}

TEST(PlayMovieAction, TheClockPausesAPlayingMovieAndResumesOnlyWhatItPaused) {
    MovieRig rig;
    rig.action->Execute(0.0f);
    rig.movie->Play();
    ASSERT_TRUE(rig.BufferPlaying());
    // The clock is started first so that StopClock has a running clock to stop.
    rig.built.fw.Processors().StartClock();
    rig.built.fw.Processors().StopClock();
    EXPECT_FALSE(rig.BufferPlaying());
    EXPECT_TRUE(rig.Renderer()->pausedByClock);
    rig.built.fw.Processors().StartClock();
    EXPECT_TRUE(rig.BufferPlaying());
    EXPECT_FALSE(rig.Renderer()->pausedByClock);

    // The buffer no longer plays when the clock stops, so no mark is set and the next start has
    // nothing to resume.
    rig.movie->Pause();  // paused by someone else: the clock leaves it
    rig.built.fw.Processors().StopClock();
    rig.built.fw.Processors().StartClock();
    EXPECT_FALSE(rig.BufferPlaying());
}

TEST(PlayMovieAction, DurationsAndStopModesAndNothingWithoutARendererClass) {
    MovieRig rig;
    EXPECT_EQ(rig.action->GetDuration(), rig.built.fw.GetClock()->GetEndTime()) << "loops by default";
    rig.action->SetBool(CZPlayMovieAction::kLoopParam, false);
    EXPECT_EQ(rig.action->GetDuration(), rig.movie->GetBuffer()->GetDuration());
    EXPECT_GT(rig.action->GetDuration(), 0.0f);
    rig.action->SetFloat(CZPlayMovieAction::kVolumeParam, 0, 1.5f);
    EXPECT_EQ(rig.action->GetVolume(), 1.5f) << "not clamped";
    // Of the modes 0 to 6 this leaves 1, 2, 4 and 6 allowed.
    for (int32_t mode = 0; mode <= 6; ++mode)
        EXPECT_EQ(rig.action->IsStopModeAllowed(mode), mode != 0 && mode != 3 && mode != 5) << mode;

    MovieRig plain(false);
    // Both ways of starting are tried, since either could be the first use that asks for a
    // renderer.
    plain.action->Execute(0.0f);
    plain.action->PlayForward();
    EXPECT_EQ(plain.action->GetRenderer(), nullptr);
    EXPECT_FALSE(plain.action->IsRunning());
}

}  // namespace play_movie_action_test
