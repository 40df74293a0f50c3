/*
 * Checks how a renderer reacts when its settings, quality level, camera or image size change,
 * without tracing a picture. The tests first bring a renderer to a known state, often running with
 * nothing stale, then make a change and read back the stored value, the stale flags, the pass
 * flags and the state number. In those states -3 is ready, -2 finished, -1 stopped, and 0 the
 * first running step. World settings reach the renderer either by a plain copy or by a sync that
 * goes through its setters, and the two differ in places. The view tests also need a camera with a
 * pose, and a clip box on a shape with a pose of its own.
 */
#include "raytrace/renderer/RTRenderer.h"

#include "geometry/primitives/ClipBox.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "scene/world/WorldSettings.h"
#include "tests/raytrace/RTWorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace rt_renderer_test {

// Stale flags as a bit set, so that a table row can name the ones a setter
// raises.
using zrtworld::stale::kAA, zrtworld::stale::kEdges, zrtworld::stale::kLights, zrtworld::stale::kLightTracing,
    zrtworld::stale::kMain, zrtworld::stale::kMeshTrees, zrtworld::stale::kMirror, zrtworld::stale::kReshade,
    zrtworld::stale::kSceneTree, zrtworld::stale::kShadows, zrtworld::stale::kTone,
    zrtworld::stale::StaleBits;

// A renderer with nothing stale, both passes done, the picture complete and
// a render running (state 0).
void MakeRunningAndCurrent(CZRTRenderer& r) {
    CZRTStaleFlags& f = r.GetFlags();
    // Flags not named below get their defaults here, so nothing is carried over from an earlier
    // use of the same renderer.
    f = CZRTStaleFlags();
    f.sceneMirror = f.sceneTree = f.meshTrees = f.lights = f.lightTracing = f.toneData = false;
    f.mainSamples = f.antiAliasing = f.edges = false;
    f.mainPassDone = f.aaPassDone = f.pictureComplete = true;
    if (r.GetState() != 0) {
        // Advance takes a ready renderer to state 0, so Reset has to come first. The flags were
        // cleared above, and rows expecting no stale flag also depend on these two calls raising
        // none.
        r.Reset();
        r.Advance();
    }
}

// How far a change reaches. With kNone the render goes on in state 0; with kPartial it stops but
// the main pass still counts as done; with kFull it stops and the main pass is discarded as well.
enum class Kind { kNone, kPartial, kFull };

// Runs a table with one setter call per row. The stale flags are compared as an exact set, so a
// setter that raises one flag too many fails just like one that forgets a flag.
TEST(RTRendererSettings, EachSetterClampsComparesInvalidatesAndFlags) {
    using Renderer = CZRTRenderer;
    // One setter call and everything it is expected to leave behind. A new row has to give both
    // the clamped value and the complete set of stale flags.
    struct Row {
        std::string what;
        // Runs before the renderer is made current, so flags it raises and a stop it causes don't
        // count towards the row's result.
        std::function<void(Renderer&)> prepare;
        std::function<void(Renderer&)> set;
        // Returns a double so that bools, integers and floats share one comparison; shadows on,
        // for example, reads as 1.
        std::function<double(const Renderer&)> stored;
        double want;
        // The exact flags raised, 0 for a call that changes nothing.
        uint32_t stale;
        Kind kind;
        // In the partial rows exactly one of this and the next field is set: shading changes clear
        // the picture, anti-aliasing changes clear the anti-aliasing pass. The full rows set both.
        bool pictureCleared;
        bool aaDoneCleared;
    };
    auto none = [](Renderer&) {};
    // Shadows start switched on, so switching them on counts as a change only after this.
    auto shadowsOff = [](Renderer& r) { r.SetShadows(false); };
    // Leaves the clamped value 1 in the renderer, which the second 1.5 is then compared with.
    auto fraction1 = [](Renderer& r) { r.SetLightTracingFraction(1.5f); };
    // The unchanged rows rest on the renderer's defaults: transmission depth 4, 5 samples, sample
    // shadows on, fraction 0.07. If a default moves, its row must move too. A negative depth is
    // stored as the maximum of 10, not as 0. An edge contrast of 0.004 gives the threshold 1,
    // since 0.004 * 255 = 1.02.
    const Row rows[] = {
        {"shadows off", none, [](Renderer& r) { r.SetShadows(false); },
         [](const Renderer& r) { return r.GetShadows(); }, 0, kReshade | kTone, Kind::kPartial, true, false},
        {"shadows on again", shadowsOff, [](Renderer& r) { r.SetShadows(true); },
         [](const Renderer& r) { return r.GetShadows(); }, 1, kReshade | kTone | kShadows, Kind::kPartial,
         true, false},
        {"transmission depth -1", none, [](Renderer& r) { r.SetTransmissionDepth(-1); },
         [](const Renderer& r) { return r.GetTransmissionDepth(); }, 10, kReshade | kTone, Kind::kPartial,
         true, false},
        {"transmission depth 9", none, [](Renderer& r) { r.SetTransmissionDepth(9); },
         [](const Renderer& r) { return r.GetTransmissionDepth(); }, 9, kReshade | kTone, Kind::kPartial,
         true, false},
        {"transmission depth unchanged", none, [](Renderer& r) { r.SetTransmissionDepth(4); },
         [](const Renderer& r) { return r.GetTransmissionDepth(); }, 4, 0, Kind::kNone, false, false},
        {"reflection depth 2^31 - 1", none, [](Renderer& r) { r.SetReflectionDepth(2147483647); },
         [](const Renderer& r) { return r.GetReflectionDepth(); }, 10, kReshade | kTone, Kind::kPartial, true,
         false},
        {"highlight scale -5", none, [](Renderer& r) { r.SetHighlightScale(-5.0f); },
         [](const Renderer& r) { return r.GetHighlightScale(); }, 0, kReshade | kTone, Kind::kFull, true,
         true},
        {"anti-aliasing mode 3", none, [](Renderer& r) { r.SetAAMode(3); },
         [](const Renderer& r) { return r.GetAAMode(); }, 3, kAA | kEdges, Kind::kPartial, false, true},
        {"samples 12", none, [](Renderer& r) { r.SetAASampleCount(12); },
         [](const Renderer& r) { return r.GetAASampleCount(); }, 9, kAA | kEdges | kReshade, Kind::kPartial,
         false, true},
        {"samples 13", none, [](Renderer& r) { r.SetAASampleCount(13); },
         [](const Renderer& r) { return r.GetAASampleCount(); }, 16, kAA | kEdges | kReshade, Kind::kPartial,
         false, true},
        {"samples 6 is 5: unchanged", none, [](Renderer& r) { r.SetAASampleCount(6); },
         [](const Renderer& r) { return r.GetAASampleCount(); }, 5, 0, Kind::kNone, false, false},
        {"edge contrast 1", none, [](Renderer& r) { r.SetEdgeContrast(1.0f); },
         [](const Renderer& r) { return r.GetEdgeThreshold(); }, 255, kAA | kEdges | kReshade, Kind::kPartial,
         false, true},
        {"edge contrast 4/1000", none, [](Renderer& r) { r.SetEdgeContrast(0.004f); },
         [](const Renderer& r) { return r.GetEdgeThreshold(); }, 1, kAA | kEdges | kReshade, Kind::kPartial,
         false, true},
        {"edge contrast 4 is 1", none, [](Renderer& r) { r.SetEdgeContrast(4.0f); },
         [](const Renderer& r) { return r.GetEdgeContrast(); }, 1, kAA | kEdges | kReshade, Kind::kPartial,
         false, true},
        // Pixels anti-aliased in mode 2 that the new setting would not
        // write again are shaded from their records first; mode 3 writes
        // every pixel, and without anti-aliasing before there is none.
        {"anti-aliasing off after mode 2", none, [](Renderer& r) { r.SetAAMode(1); },
         [](const Renderer& r) { return r.GetAAMode(); }, 1, kAA | kEdges | kReshade, Kind::kPartial, false,
         true},
        {"anti-aliasing mode 2 after mode 3", [](Renderer& r) { r.SetAAMode(3); },
         [](Renderer& r) { r.SetAAMode(2); }, [](const Renderer& r) { return r.GetAAMode(); }, 2,
         kAA | kEdges | kReshade, Kind::kPartial, false, true},
        {"samples 1 in mode 3", [](Renderer& r) { r.SetAAMode(3); },
         [](Renderer& r) { r.SetAASampleCount(1); }, [](const Renderer& r) { return r.GetAASampleCount(); },
         1, kAA | kEdges | kReshade, Kind::kPartial, false, true},
        {"samples 16 in mode 3", [](Renderer& r) { r.SetAAMode(3); },
         [](Renderer& r) { r.SetAASampleCount(16); }, [](const Renderer& r) { return r.GetAASampleCount(); },
         16, kAA | kEdges, Kind::kPartial, false, true},
        {"anti-aliasing mode 2 after mode 1", [](Renderer& r) { r.SetAAMode(1); },
         [](Renderer& r) { r.SetAAMode(2); }, [](const Renderer& r) { return r.GetAAMode(); }, 2,
         kAA | kEdges, Kind::kPartial, false, true},
        {"sample shadows off: reuse on", none, [](Renderer& r) { r.SetAASampleShadows(false); },
         [](const Renderer& r) { return r.GetShadowReuse(); }, 1, kAA, Kind::kPartial, false, true},
        {"sample shadows on: unchanged", none, [](Renderer& r) { r.SetAASampleShadows(true); },
         [](const Renderer& r) { return r.GetShadowReuse(); }, 0, 0, Kind::kNone, false, false},
        {"tone key 2", none, [](Renderer& r) { r.SetToneKey(2.0f); },
         [](const Renderer& r) { return r.GetToneKey(); }, 1, kTone | kReshade, Kind::kFull, true, true},
        {"light tracing off", none, [](Renderer& r) { r.SetLightTracing(false); },
         [](const Renderer& r) { return r.GetLightTracing(); }, 0, kLightTracing | kTone | kLights | kReshade,
         Kind::kFull, true, true},
        {"photon count 500", none, [](Renderer& r) { r.SetPhotonCount(500); },
         [](const Renderer& r) { return r.GetPhotonCount(); }, 1000,
         kLightTracing | kTone | kLights | kReshade, Kind::kFull, true, true},
        {"bounces 0", none, [](Renderer& r) { r.SetLightTracingCount(0); },
         [](const Renderer& r) { return r.GetLightTracingParams().count; }, 1,
         kLightTracing | kTone | kReshade, Kind::kFull, true, true},
        // Only 0 is raised: a negative count is stored as it is.
        {"bounces -2", none, [](Renderer& r) { r.SetLightTracingCount(-2); },
         [](const Renderer& r) { return r.GetLightTracingParams().count; }, -2,
         kLightTracing | kTone | kReshade, Kind::kFull, true, true},
        {"fraction 1.5", none, [](Renderer& r) { r.SetLightTracingFraction(1.5f); },
         [](const Renderer& r) { return r.GetLightTracingParams().fraction; }, 1,
         kLightTracing | kTone | kReshade, Kind::kFull, true, true},
        // Compared before clamping: 1.5 differs from the stored 1 again.
        {"fraction 1.5 again", fraction1, [](Renderer& r) { r.SetLightTracingFraction(1.5f); },
         [](const Renderer& r) { return r.GetLightTracingParams().fraction; }, 1,
         kLightTracing | kTone | kReshade, Kind::kFull, true, true},
        {"fraction unchanged", none, [](Renderer& r) { r.SetLightTracingFraction(0.07f); },
         [](const Renderer& r) { return r.GetLightTracingParams().fraction; }, 0.07f, 0, Kind::kNone, false,
         false},
        {"blend -1", none, [](Renderer& r) { r.SetLightTracingBlend(-1.0f); },
         [](const Renderer& r) { return r.GetLightTracingParams().blend; }, 0,
         kLightTracing | kTone | kReshade, Kind::kFull, true, true},
        {"scale -2 is 0: unchanged", none, [](Renderer& r) { r.SetLightTracingScale(-2.0f); },
         [](const Renderer& r) { return r.GetLightTracingParams().effectiveScale; }, 1, 0, Kind::kNone, false,
         false},
        {"scale 3", none, [](Renderer& r) { r.SetLightTracingScale(3.0f); },
         [](const Renderer& r) { return r.GetLightTracingParams().effectiveScale; }, 3, kTone | kReshade,
         Kind::kFull, true, true},
    };
    for (const Row& row : rows) {
        // A new renderer per row, so that each row starts from the defaults whatever the row
        // before it set.
        CZRTRenderer r;
        row.prepare(r);
        // Has to come after prepare and before set: only then do the flags and the state below
        // show the work of the tested setter alone.
        MakeRunningAndCurrent(r);
        row.set(r);
        EXPECT_NEAR(row.stored(r), row.want, 1e-7) << row.what;
        EXPECT_EQ(StaleBits(r.GetFlags()), row.stale) << row.what;
        EXPECT_EQ(r.GetState(), row.kind == Kind::kNone ? 0 : -1) << row.what << ": a running render stops";
        // Only a full invalidation takes back the finished main pass; a partial one relies on it,
        // reshading or anti-aliasing from what it left.
        EXPECT_EQ(r.GetFlags().mainPassDone, row.kind != Kind::kFull) << row.what;
        EXPECT_EQ(r.GetFlags().aaPassDone, !row.aaDoneCleared) << row.what;
        EXPECT_EQ(r.GetFlags().pictureComplete, !row.pictureCleared) << row.what;
    }
    // A finished render is reset to ready by any change.
    CZRTRenderer finished;
    while (finished.GetState() != -2) finished.Advance();
    // A running render would go to -1 here. A finished one goes back to -3 instead, from where it
    // can be started again without a Reset.
    finished.SetToneKey(0.5f);
    EXPECT_EQ(finished.GetState(), -3);
}

// Compares the function with a plain search over the candidates for every count from -1 to 300,
// then with fixed answers that don't depend on that search.
TEST(RTRendererSettings, NearestSampleCount) {
    // In ascending order, which the tie rule needs: the search replaces its choice only for a
    // strictly smaller distance, so the earlier, smaller candidate stays.
    const int32_t candidates[] = {1, 5, 9, 16, 256};
    for (int32_t n = -1; n <= 300; ++n) {
        // A count below 0 or above 256 gives the largest candidate, not the nearest: -1 becomes
        // 256, not 1.
        int32_t want = 256;
        if (n >= 0 && n <= 256) {
            // The nearest candidate, the smaller on a tie.
            want = candidates[0];
            // For 12, 9 is 3 away and 16 is 4 away, so 9 wins. For 3, both 1 and 5 are 2 away and
            // 1 stays.
            for (int32_t c : candidates)
                if (std::abs(c - n) < std::abs(want - n)) want = c;
        }
        EXPECT_EQ(ZRTNearestSampleCount(n), want) << n;
    }
    struct Case {
        int32_t n, want;
    };
    // 136 is a tie, 120 away from both 16 and 256. For the smallest int32, a distance computed as
    // c - n would overflow, so the range has to be tested before any distance is taken.
    for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{3, 1}, Case{7, 5}, Case{12, 9}, Case{13, 16},
                          Case{136, 16}, Case{1000, 256}, Case{std::numeric_limits<int32_t>::min(), 256}})
        EXPECT_EQ(ZRTNearestSampleCount(c.n), c.want) << c.n;
}

// Applies each level to a renderer at its defaults, then follows a raised level through the
// light-tracing step and back down to level 0.
TEST(RTRendererSettings, QualityLevelsRaiseThePhotonsForOneLightTracingPass) {
    struct Case {
        int32_t level;
        bool full;
        int32_t applied;
        uint32_t photons;
        float fraction;
    };
    // Level 2 (H) clamps to 1 (M), as does 1.
    for (const Case& c : {Case{2, false, 1, 200000, 0.1f}, Case{1, true, 1, 200000, 0.1f},
                          Case{0, false, 0, 20000, 0.07f}, Case{-4, true, 0, 20000, 0.07f}}) {
        CZRTRenderer r;
        MakeRunningAndCurrent(r);
        // The first argument asks for the main samples, anti-aliasing and edges to be made stale
        // as well; the level alone decides the photon count and the fraction.
        r.SetQualityLevel(c.full, c.level);
        EXPECT_EQ(r.GetAppliedLevel(), c.applied) << c.level;
        EXPECT_EQ(r.GetPhotonCount(), c.photons) << c.level;
        EXPECT_FLOAT_EQ(r.GetLightTracingParams().fraction, c.fraction) << c.level;
        // Holds for level 0 too: asking for a level stops a running render even when the photon
        // settings stay as they were.
        EXPECT_EQ(r.GetState(), -1) << c.level;
        const uint32_t always = kLights | kLightTracing | kTone | kReshade | kSceneTree;
        // The parentheses matter: without them the | would bind before the ?: and the whole left
        // side would become the condition.
        EXPECT_EQ(StaleBits(r.GetFlags()), always | (c.full ? kMain | kAA | kEdges : 0)) << c.level;
        // Level 1 restarts without discarding finished passes; level 0 over
        // level 0 applies nothing.
        EXPECT_TRUE(r.GetFlags().mainPassDone) << c.level;
    }
    // Leaving the light-tracing step ends the raised level: the next
    // application returns to level 0 and its photon count.
    CZRTRenderer r;
    r.SetQualityLevel(false, 1);
    // Advancing goes through the steps without running their work. State 5 is the first one past
    // light tracing, so the loop ends just after the raised level has been used.
    r.Reset();
    while (r.GetState() != 5) r.Advance();
    // Only the request has to be back at 0 here. The applied level and the photon count are
    // checked after ApplyQualityLevel has acted on it.
    EXPECT_EQ(r.GetRequestedLevel(), 0);
    r.ApplyQualityLevel();
    EXPECT_EQ(r.GetAppliedLevel(), 0);
    EXPECT_EQ(r.GetPhotonCount(), 20000u);
    EXPECT_EQ(r.GetState(), -1) << "returning to level 0 stops the render";
    // Going down is harsher than going up: raising the level above kept the finished main pass,
    // returning to level 0 discards it.
    EXPECT_FALSE(r.GetFlags().mainPassDone) << "and invalidates fully";
}

// Copies out-of-range world settings into a new renderer, then changes two of them through the
// world's setters and checks that one sync picks them up and a second finds nothing to do.
TEST(RTRendererSettings, CopiedSettingsAreClampedAndSyncRunsWhenACounterMoves) {
    CZWorld world;
    // Values as raw as a stream may hold them.
    CZRayTraceQuality& q = world.GetRayTraceQuality();
    // Assigned straight to the fields, with no setter of the world in between, so the clamping
    // seen below is the renderer's own.
    q.depth1 = 2147483647;
    q.depth2 = -3;
    q.timeValue = -7.0f;
    q.samples = 12;
    q.fraction1 = 3.0f;
    q.fraction2 = -0.5f;
    q.flag1 = false;
    CZLightTracing& l = world.GetLightTracing();
    l.count = 10;
    l.steps = 0;
    l.fraction1 = 2.0f;
    l.fraction2 = 1.5f;
    l.factor = -1.0f;

    CZRTRenderer r;
    // Also remembers the world's counters, which is why the checks further down see no change
    // right after it.
    r.CopySettings(world);
    EXPECT_EQ(r.GetTransmissionDepth(), 10);
    EXPECT_EQ(r.GetReflectionDepth(), 10);
    EXPECT_EQ(r.GetHighlightScale(), 0.0f);
    EXPECT_EQ(r.GetAASampleCount(), 9);
    EXPECT_EQ(r.GetEdgeContrast(), 1.0f);
    EXPECT_EQ(r.GetEdgeThreshold(), 255);
    EXPECT_EQ(r.GetToneKey(), 0.0f);
    // Stored the other way round: the world's flag1 is false, and the renderer reuses shadows.
    EXPECT_TRUE(r.GetShadowReuse());
    EXPECT_EQ(r.GetPhotonCount(), 1000u);
    // Here the copy and the setter part ways: SetLightTracingCount would have raised this 0 to 1.
    EXPECT_EQ(r.GetLightTracingParams().count, 0) << "the bounce count is copied as it is";
    EXPECT_EQ(r.GetLightTracingParams().fraction, 1.0f);
    EXPECT_EQ(r.GetLightTracingParams().blend, 1.0f);
    EXPECT_EQ(r.GetLightTracingParams().scale, 0.0f);
    // A scale of 0 stands for no scaling, so the effective scale is 1 while the stored one stays
    // 0.
    EXPECT_EQ(r.GetLightTracingParams().effectiveScale, 1.0f);
    EXPECT_EQ(r.GetState(), -3);
    EXPECT_FALSE(r.HaveSettingsChanged(&world));
    EXPECT_FALSE(r.SyncSettingsFrom(&world));
    EXPECT_FALSE(r.SyncSettingsFrom(nullptr)) << "no world leaves the settings unchanged";

    // The world's setters move its counters; the next sync passes every
    // value through the renderer's setters once.
    q.SetDepth1(3);
    // Together with the depth above, this changes both settings objects, each of which has its own
    // counter.
    l.SetFraction1(0.25f);
    MakeRunningAndCurrent(r);
    // Asking doesn't use up the change: the sync on the next line still finds it and returns true.
    EXPECT_TRUE(r.HaveSettingsChanged(&world));
    EXPECT_TRUE(r.SyncSettingsFrom(&world));
    EXPECT_EQ(r.GetTransmissionDepth(), 3);
    EXPECT_EQ(r.GetLightTracingParams().fraction, 0.25f);
    // The world's steps value is still 0 and wasn't edited. It becomes 1 only because a sync sends
    // all values through the setters, not just the edited ones.
    EXPECT_EQ(r.GetLightTracingParams().count, 1) << "the setter raises a bounce count of 0";
    EXPECT_EQ(r.GetState(), -1);
    EXPECT_FALSE(r.SyncSettingsFrom(&world)) << "both counters remembered";
}

// A clip box on a shape with its own pose, seen by a camera with its own.
struct ClipScene {
    // Links the parts by pointer. Members are destroyed in reverse order, the camera first and the
    // box last, so each pose outlives the object that points to it; keep the poses declared before
    // their users.
    ClipScene() {
        shape.SetKS(&shapePose);
        shape.SetGeometry(box.get());
        camera.SetKS(&cameraPose);
        // The same 320 by 200 shape as the images in the tests below.
        camera.SetAspect(320.0f / 200.0f);
    }
    std::unique_ptr<CZClipBox> box = std::make_unique<CZClipBox>();
    CZFullKS shapePose;
    CZShape shape;
    CZFullKS cameraPose;
    CZCamera camera;
};

// Sets size and camera in turn on one renderer, making it current again between steps so that the
// flags of each change can be told apart.
TEST(RTRendererView, CameraAndSizeFlagTheirWorkAndSizeTheImage) {
    ClipScene s;
    CZRTRenderer r;
    MakeRunningAndCurrent(r);
    // Without a camera the size isn't taken, so it has to be given again once the camera is set.
    r.SetImageSize(320, 200);
    EXPECT_EQ(r.GetWidth(), 0) << "no size without a camera";
    r.SetCamera(&s.camera);
    EXPECT_EQ(r.GetState(), -1);
    EXPECT_FALSE(r.GetFlags().mainPassDone) << "full invalidation";
    EXPECT_EQ(StaleBits(r.GetFlags()), kLights | kMain | kAA | kEdges | kTone);
    MakeRunningAndCurrent(r);
    r.SetImageSize(320, 200);
    // A new size raises everything a new camera does and makes the light tracing stale too.
    EXPECT_EQ(StaleBits(r.GetFlags()), kLights | kMain | kAA | kEdges | kTone | kLightTracing);
    EXPECT_EQ(r.GetState(), -1);
    // Three bytes per pixel with no padding: 320 * 3 = 960. The colour buffer holds three floats
    // per pixel in the same way.
    EXPECT_EQ(r.GetStride(), 960);
    EXPECT_EQ(r.GetImage().GetKind(), 2);
    EXPECT_EQ(r.GetImage().GetWidth(), 320);
    EXPECT_EQ(r.GetImage().GetHeight(), 200);
    EXPECT_EQ(r.GetColorBuffer().size(), 320u * 200u * 3u);
    const ZViewportRect& v = r.GetViewport();
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 200);
    // Without a clip box the whole image.
    EXPECT_EQ(r.GetClipRect().pixelCount, 320 * 200);
    // The same size or camera again changes nothing.
    MakeRunningAndCurrent(r);
    // Passes through both the size and the camera, and neither may stop the render or raise a flag
    // when it is equal to the current one.
    r.SetView(320, 200, &s.camera);
    EXPECT_EQ(r.GetState(), 0);
    EXPECT_EQ(StaleBits(r.GetFlags()), 0u);
    // A zero size keeps no image.
    r.SetImageSize(0, 200);
    EXPECT_EQ(r.GetStride(), 0);
    EXPECT_EQ(r.GetImage().GetPixels(), nullptr);
    r.SetCamera(nullptr);
    EXPECT_EQ(r.GetCamera(), nullptr);
}

// Compares the renderer's clip rectangle with the box's own screen rectangle, for boxes in view,
// partly outside it and behind the camera, and with the clip box switched off.
TEST(RTRendererView, ClipRectangleIsTheClipBoxProjectionClampedOrEmptyBehindTheCamera) {
    struct Case {
        const char* what;
        CZVector3 boxAt;
        bool on;  // the camera's clip box switched on
        // kWhole expects the full image, kPart a real part of it, and kEmpty no pixels and no
        // tiles.
        enum { kWhole, kPart, kEmpty } expect;
    };
    const Case cases[] = {
        {"in front", {0.3f, -0.2f, -6.0f}, true, Case::kPart},
        {"partly off the right edge", {3.0f, 0.0f, -5.0f}, true, Case::kPart},
        {"behind the camera", {0.0f, 0.0f, 8.0f}, true, Case::kEmpty},
        // A linked box left off confines nothing: the view shows everything.
        {"in front, off", {0.3f, -0.2f, -6.0f}, false, Case::kWhole},
        {"behind the camera, off", {0.0f, 0.0f, 8.0f}, false, Case::kWhole},
    };
    for (const Case& c : cases) {
        ClipScene s;
        s.shapePose.SetPosition(c.boxAt);
        s.camera.SetClipBox(s.box.get());
        // Linking the box and switching it on are separate steps; the last two cases link it but
        // leave it off.
        s.camera.SetClipBoxOn(c.on);
        CZRTRenderer r;
        // Comes after the pose and the clip box are set. The rectangle is read right after it,
        // with no render started.
        r.SetView(320, 200, &s.camera);
        const CZRTClipRect& rect = r.GetClipRect();
        if (c.expect == Case::kEmpty) {
            // An empty rectangle is known by its pixel count; its corners are not checked and
            // shouldn't be relied on.
            EXPECT_EQ(rect.pixelCount, 0) << c.what;
            EXPECT_EQ(r.GetTileCount(), 0) << c.what;
            continue;
        }
        if (c.expect == Case::kWhole) {
            EXPECT_EQ(rect.minX, 0) << c.what;
            EXPECT_EQ(rect.maxX, 319) << c.what;
            EXPECT_EQ(rect.minY, 0) << c.what;
            EXPECT_EQ(rect.maxY, 199) << c.what;
            EXPECT_EQ(rect.pixelCount, 320 * 200) << c.what;
            // Tiles are 8 by 8 pixels: 320 / 8 = 40 across and 200 / 8 = 25 down, 1000 in all.
            EXPECT_EQ(r.GetTileCount(), 40 * 25) << c.what;
            continue;
        }
        int32_t minX, maxX, minY, maxY;
        // The box's unclamped projection serves as the reference and may reach outside the image.
        // Past the right edge, for instance, maxX lies above 319 and is clamped to 319 below.
        ASSERT_TRUE(s.box->GetScreenRect(minX, maxX, minY, maxY)) << c.what;
        EXPECT_EQ(rect.minX, std::clamp(minX, 0, 319)) << c.what;
        EXPECT_EQ(rect.maxX, std::clamp(maxX, 0, 319)) << c.what;
        EXPECT_EQ(rect.minY, std::clamp(minY, 0, 199)) << c.what;
        EXPECT_EQ(rect.maxY, std::clamp(maxY, 0, 199)) << c.what;
        // Both ends of the rectangle are inclusive, hence the + 1: columns 0 to 319 are 320
        // pixels. The cast comes before the product so that it is computed in 64 bits.
        EXPECT_EQ(rect.pixelCount,
                  static_cast<int64_t>(rect.maxX - rect.minX + 1) * (rect.maxY - rect.minY + 1))
            << c.what;
        EXPECT_GT(rect.pixelCount, 0) << c.what;
        // Without this a renderer that ignored the box could pass whenever the projection covered
        // the whole image.
        EXPECT_LT(rect.pixelCount, 320 * 200) << c.what;
    }
}

}  // namespace rt_renderer_test
