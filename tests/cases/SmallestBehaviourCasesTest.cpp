// One table of small cases across the engine, each the smallest scene that
// shows one behaviour and the value it must give, worked out by hand or
// with Eigen here rather than taken from the code: the light tracer's
// glossy weight and bounce side, the renderer's restart answer and time
// slices, the measurement print's framing and label depth, page values and
// names, trigger intervals, sensor answers, switch restores, a composite
// holding a camera drag, a movie's kind, the selection's pose, the
// particle repulsion and the ray tracer's pass bodies and scratch blocks.
#include "animation/AnimationClasses.h"
#include "animation/simulators/ParticleSimulator.h"
#include "behaviours/actions/CameraMover.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/actions/ManipCameraAction.h"
#include "behaviours/actions/SwitchActions.h"
#include "behaviours/sensors/InputSensors.h"
#include "foundation/memory/AllocMode.h"
#include "foundation/runtime/Result.h"
#include "framework/web/WebIntegrationMgr.h"
#include "interaction/selection/SelectionInfo.h"
#include "platform/system/TimeSource.h"
#include "raytrace/passes/RTParallel.h"
#include "raytrace/passes/RTTiles.h"
#include "raytrace/shading/LightTracing.h"
#include "raytrace/shading/LightTracingParams.h"
#include "render/media/Movie.h"
#include "render/ports/GraphPort3D.h"
#include "scene/processing/MixableProcessor.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/raytrace/RTRenderTestScene.h"
#include "tests/render/MeasurementTestSupport.h"

#include <Eigen/Dense>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace smallest_behaviour_cases_test {

using Eigen::Vector3d;

Vector3d D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// A clock that moves one millisecond each time it is read: every clock
// check after a deadline of "now" finds the time up.
class ZTickingClock final : public IZTimeSource {
public:
    uint32_t NowMilliseconds() const override { return ++m_now; }

private:
    mutable uint32_t m_now = 1000;
};

// An action that moves the clock when it runs, as a go-to-time action does.
class ZClockMovingAction : public ZRecordingAction {
public:
    void Execute(float lateness) override {
        ZRecordingAction::Execute(lateness);
        if (CZClock* clock = GetFramework() ? GetFramework()->Entities().GetClock() : nullptr)
            clock->SetTime(to);
    }
    float to = 0.0f;
};

// A zoom mover that only feeds the camera's pose mixer.
class ZStillMover : public CZMixableProcessor, public IZCameraMover {
public:
    int32_t GetClassID() const override { return zcid::kZoomCamera; }
    bool IsKindOf(int32_t id) const override {
        return id == zcid::kZoomCamera || CZMixableProcessor::IsKindOf(id);
    }
    CZIdentifiedClass* GetSelf() override { return this; }
    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }
    bool IsInteractive() const override { return true; }
    int32_t GetOutputCount() const override { return mixer ? 1 : 0; }
    void GetOutput(int32_t, CZEntity*& e, CZParamID& id) const override {
        e = mixer;
        id = 40400000;
    }
    int32_t Evaluate() override { return 5555; }
    void Reset() override {
        if (mixer) DetachFromOutputEntity(mixer);
        mixer = nullptr;
        CZMixableProcessor::Reset();
    }
    void SetDragFlags(bool drag, bool look, float) override {
        SetDragging(drag);
        SetMixerFlag(look);
    }
    void SetCamera(CZCamera*, CZProcessor* m, IZGraphPort*) override {
        mixer = m;
        if (m) AttachToOutputEntity(m);
    }
    void BeginDrag() override {}
    void EndDrag() override {}
    CZProcessor* mixer = nullptr;
};

// ---------------------------------------------------------------------------
// The rows

// 1. A glossy bounce weighs the albedo with Schlick's Fresnel term of the
// half vector between the way back to the light and the way out: head-on
// that term is 0 and the weights are the albedo over its mean (a term that
// were 1 head-on would make every weight 1).
void GlossyHeadOnWeightIsTheAlbedoOverItsMean() {
    CZRTMaterial m(nullptr);
    m.bounceShare = 0.0f;
    m.phongExponent = 400.0f;
    const float albedo[3] = {0.1f, 0.4f, 0.8f};
    CZVector3 out;
    float w[3];
    ASSERT_TRUE(m.SampleBounce({0, 0, 1}, {0, 0, -1}, 0.0f, 0.9f, 0.3f, albedo, out, w));
    const Vector3d back(0, 0, 1), half = (back + D(out).normalized()).normalized();
    const double f = std::pow(1.0 - back.dot(half), 5.0);
    const Vector3d a(0.1, 0.4, 0.8);
    const Vector3d weight = a + (Vector3d::Ones() - a) * f;
    const Vector3d expected = weight / weight.mean();
    EXPECT_LT(f, 1e-6);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(w[c], expected[c], 1e-4) << "channel " << c;
    EXPECT_NEAR(w[0], 0.1 / (1.3 / 3.0), 1e-3);
}

// 2. A one-sided square at z = 0 facing +z, a point light below it: the
// photons that meet its back bounce about its own normal, on into z > 0.
void APhotonMeetingAOneSidedBackGoesOnThroughIt() {
    zrtscene::CZRTTestScene s;
    CZMaterial* grey = zrtworld::AddGreyMaterial(s.fw(), s.world, 0.8, 1.0f);
    CZMeshSurface* square = zrtworld::AddMesh(s.fw(), s.world, [](CZMeshSurface& mesh) {
        zmeshtest::MakeGrid(mesh, 1);
        mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
        ASSERT_TRUE(mesh.IsSingleSided());
    });
    CZShape* shape = s.Shape(grey, 0.0f, 0.0f, square);
    shape->GetKS()->SetPositionXYZ(-10.0f, -10.0f, 0.0f);
    shape->GetKS()->SetScaleXYZ(20.0f, 20.0f, 1.0f);
    CZLight* light = s.Light();
    light->GetKS()->SetPositionXYZ(0.3f, -0.2f, -1.0f);
    s.r().SetLightTracingCount(1);
    s.r().SetPhotonCount(1000);
    ASSERT_TRUE(s.RunOwnSteps());
    std::vector<CZRTRay> log;
    const_cast<CZRTLightTracingParams&>(s.r().GetLightTracingParams()).SetRayLog(&log);
    s.r().LockMeshes();
    s.r().SetDeadline(1000000);
    ASSERT_TRUE(s.r().RunLightTracingStep());
    s.r().UnlockMeshes();
    const_cast<CZRTLightTracingParams&>(s.r().GetLightTracingParams()).SetRayLog(nullptr);
    int bounced = 0, upward = 0;
    for (const CZRTRay& ray : log)
        if (ray.lastHitShape == 0) {
            ++bounced;
            if (ray.direction.z > 0.0f) ++upward;
        }
    EXPECT_GT(bounced, 50);
    EXPECT_EQ(upward, bounced);
}

// 3. A moved shape redoes the whole image but asks for no new starting
// picture.
void AMovedShapeIsNoFullRestart() {
    zrtscene::CZRTTestScene s;
    CZShape* shape = s.Shape(nullptr);
    s.Light();
    ASSERT_TRUE(s.Settle());
    shape->GetKS()->SetPositionXYZ(1.0f, 0.0f, -6.0f);
    bool full = true;
    EXPECT_TRUE(s.r().DetectChanges(full));
    EXPECT_FALSE(full);
    EXPECT_FALSE(s.r().GetFlags().mainPassDone);
    EXPECT_TRUE(s.r().GetFlags().mainSamples);
}

// 4. One light, a budget of 0 ms: the clock read after that light ends the
// call in the tone-mapping state.
void TheLastLightEndsAnExhaustedSlice() {
    ZTickingClock clock;
    ZSetTimeSource(&clock);
    {
        zrtscene::CZRTTestScene s;
        s.Shape(nullptr);
        s.Light();
        s.r().SetPhotonCount(1000);
        s.r().Reset();
        ASSERT_GE(s.r().Start(0, nullptr, 0), 0);
        // The lights step already finds the time up: the light is traced
        // by the next call.
        ASSERT_EQ(s.r().GetState(), 4);
        ASSERT_EQ(s.r().GetLight(0)->photonsEmitted, 0);
        EXPECT_EQ(s.r().Continue(0), 10);
        EXPECT_EQ(s.r().GetLight(0)->photonsEmitted, s.r().GetLight(0)->photonCount);
        EXPECT_EQ(s.r().GetState(), 5);
        EXPECT_TRUE(s.r().IsTimeUp());
    }
    ZSetTimeSource(nullptr);
}

// 5. A box off the default viewpoint's axis: the print keeps the page's
// viewpoint, so the world origin stays at the drawing area's centre, o and
// t pixels off the image centre ((area - image) / 2 = -2 without margins).
void ThePrintKeepsThePagesViewpoint() {
    zmeasuretest::ZPrintScene s;
    s.Box({2, 2, 2}, {11, 0, 0}, {0, 0, 0}, true);
    s.viewer->SetImageSize(200, 100, 72.0f);
    CZImageBuffer image;
    ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
    EXPECT_NEAR(s.viewer->GetPrintSettings().originX, -2.0f, 1e-3f);
    EXPECT_NEAR(s.viewer->GetPrintSettings().originY, -2.0f, 1e-3f);
    EXPECT_NEAR(s.viewer->GetCamera()->GetKS()->GetPosition().x, 2.0f / 48.0f, 1e-4f)
        << "moved by the layout offset only (2 pixels at 48 per unit)";
}

// 6. The labels are drawn with the depth test the scene passes left on:
// over a depth buffer cleared to 0 (nearer than anything) none of them
// lands; cleared to 1, they all do.
int LabelPixelsOverDepth(zmeasuretest::ZPrintScene& s, double depth) {
    IZGraphPort3D* port = s.viewer->GetPort();
    EXPECT_EQ(port->MakeCurrent(), 7);
    const int32_t w = 200, h = 200;  // the print size set below
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LESS);
    port->EnableDepthTest();
    s.viewer->DrawScene(nullptr);
    glFinish();
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int drawn = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
        if (pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] < 60) ++drawn;  // the red line
    return drawn;
}

void TheLabelsKeepTheDepthTestTheSceneLeft() {
    zmeasuretest::ZPrintScene s;
    s.Box({2, 2, 2}, {0, 0, 0}, {0, 0, 0}, true);
    s.viewer->SetImageSize(200, 200, 72.0f);
    s.viewer->SetStringMetrics(14.0f, 12.0f, CZColor{1, 0, 0, 1}, CZColor{0, 0, 1, 1});
    s.viewer->SetTextStyle("Arial", 6, CZColor{0, 0.6f, 0, 1}, "M.0", 80.0f);
    s.viewer->SetLabelStacks("stack=S 0 0 1 0 string=-0.5 1");
    CZImageBuffer image;
    ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);  // frames the labels
    EXPECT_GT(LabelPixelsOverDepth(s, 1.0), 20) << "the line, over a far depth";
    EXPECT_EQ(LabelPixelsOverDepth(s, 0.0), 0) << "no line through a nearer depth";
}

// A world with a shape named Chair whose material is named Oak.
struct ZWebChair : ZBuiltFramework {
    ZWebChair() {
        fw.GetUniverse()->SetCurrentWorldIndex(Index());
        chair = dynamic_cast<CZShape*>(fw.Entities().CreateObject(zcid::kShape));
        chair->SetName("Chair");
        auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
        fw.Lifecycle().AddPropertyToWorld(pose, Index());
        chair->SetKS(pose);
        fw.Lifecycle().AddObject(chair, Index());
        EXPECT_EQ(zr::kOk, world->InsertChild(chair, world->GetChildCount()));
        oak = dynamic_cast<CZMaterial*>(fw.Entities().CreateProperty(zcid::kMaterial));
        oak->SetName("Oak");
        fw.Lifecycle().AddPropertyToWorld(oak, Index());
        chair->SetMaterial(oak, false);
    }
    CZShape* chair = nullptr;
    CZMaterial* oak = nullptr;
};

// 7. A float parameter given "1 2" takes the 1 ("%f" reads one number); a
// number no parameter can hold is a bad value.
void AFloatTakesTheFirstNumberOfItsText() {
    ZWebChair t;
    CZWebIntegrationMgr& web = t.fw.WebIntegration();
    EXPECT_EQ(web.SetWebParam("Chair.Oak.ZPID_20001007", "1 2"), 7);
    EXPECT_FLOAT_EQ(t.oak->GetFloat(20001007, 0), 1.0f);
    EXPECT_EQ(web.SetWebParam("Chair.Oak.ZPID_20001007", "nan"), -1);
    EXPECT_FLOAT_EQ(t.oak->GetFloat(20001007, 0), 1.0f);
}

// 8. A null name passes no prefix and names no web parameter.
void ANullNameNamesNoWebParameter() {
    ZWebChair t;
    EXPECT_EQ(t.fw.WebIntegration().SetWebParam(nullptr, "1"), -12345);
    const char* answer = nullptr;
    int32_t length = 0;
    EXPECT_EQ(t.fw.WebIntegration().GetWebParam(nullptr, answer, length), -12345);
}

// 9. Minimum interval 5 and an action that moves the clock from 10 to 20:
// the interval counts from 20, so an activation at 22 is refused.
void TheIntervalCountsFromWhereTheActionLeftTheClock() {
    ZStreamFramework fw;
    CZBehavior behavior;
    ZTestSensor sensor;
    ZClockMovingAction action;
    for (CZEntity* e : std::initializer_list<CZEntity*>{&behavior, &sensor, &action}) e->SetFramework(&fw);
    behavior.AddSensor(&sensor);
    behavior.AddAction(&action);
    action.to = 20.0f;
    sensor.AddPort("Go");
    CZActionTrigger* t = sensor.AddTrigger(&action, 0);
    ASSERT_NE(t, nullptr);
    t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
    t->SetFloat(CZActionTrigger::kMinIntervalParam, 0, 5.0f);
    fw.clock->SetTime(10.0f);
    EXPECT_TRUE(sensor.FirePort(0, true, 0.0f));
    fw.clock->SetTime(22.0f);
    EXPECT_FALSE(sensor.FirePort(0, true, 0.0f));
    EXPECT_EQ(action.Calls(), "Execute(0.00)");
}

// 10. The mouse sensor answers whether any port still keeps a trigger.
void TheMouseSensorAnswersWhetherTriggersRemain() {
    ZStreamFramework fw;
    CZBehavior behavior;
    CZMouseSensor sensor;
    ZRecordingAction a, b;
    for (CZEntity* e : std::initializer_list<CZEntity*>{&behavior, &sensor, &a, &b}) e->SetFramework(&fw);
    behavior.AddSensor(&sensor);
    behavior.AddAction(&a);
    behavior.AddAction(&b);
    sensor.AddPort("P0");
    sensor.AddPort("P1");
    ASSERT_NE(sensor.AddTrigger(&a, 0), nullptr);
    ASSERT_NE(sensor.AddTrigger(&b, 1), nullptr);
    EXPECT_EQ(sensor.ClearPortTriggers(0), 1);
    EXPECT_EQ(sensor.RemoveActionTrigger(&b, 1), 0);
}

// 11. Execute (A to M), B set meanwhile, execute again, stop: B is back.
void ASwitchRestoresWhatItsLastExecutionReplaced() {
    ZStreamFramework fw;
    CZMaterial a, m, b;
    for (CZMaterial* x : {&a, &m, &b}) x->SetFramework(&fw);
    CZShape shape;
    shape.SetFramework(&fw);
    shape.SetMaterial(&a, false);
    CZMaterialSwitchAction action;
    action.SetFramework(&fw);
    action.SetShape(&shape);
    action.SetMaterial(&m);
    action.Execute(0.0f);
    EXPECT_EQ(shape.GetMaterial(), &m);
    shape.SetMaterial(&b, false);
    action.Execute(0.0f);
    action.Stop();
    EXPECT_EQ(shape.GetMaterial(), &b);
    action.Reset();
}

// 12. A composite whose child drags the camera is not running: the drag
// action keeps the base answer.
void ACompositeHoldingACameraDragIsNotRunning() {
    ZFakeRoleFramework<ZFakeViewServices> fw([](CZEntityFactory& factory) {
        ZRegisterAnimationClasses(factory);
        factory.RegisterClass(CZEntityFactory::Family::Processor, kZMadeByIdOnly, zcid::kZoomCamera,
                              [](uint16_t) -> CZEntity* { return new ZStillMover; });
    });
    CZWorld* world = fw.AddEmptyWorld();
    auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(zcid::kFullKS));
    fw.AddPropertyToWorld(pose, world->GetWorldIndex());
    auto* camera = dynamic_cast<CZCamera*>(fw.CreateObject(zcid::kCamera));
    camera->SetKS(pose);
    fw.AddObject(camera, world->GetWorldIndex());
    EXPECT_EQ(zr::kOk, world->InsertChild(camera, world->GetChildCount()));
    fw.fake.viewCamera = camera;
    int portStandIn = 0;
    fw.fake.viewPort = reinterpret_cast<IZGraphPort*>(&portStandIn);
    CZManipCameraAction drag;
    CZCompositeAction composite;
    drag.SetFramework(&fw);
    composite.SetFramework(&fw);
    drag.SetKind(2);
    ASSERT_NE(composite.AddChild(&drag), nullptr);
    composite.Execute(0.0f);
    ASSERT_NE(drag.GetMover(), nullptr) << "the child's drag is under way";
    EXPECT_FALSE(drag.IsRunning());
    EXPECT_FALSE(composite.IsRunning());
    drag.Reset();
    composite.Reset();
}

// 13. A file "clip" in a folder "show.movies": no extension, no kind.
void AMoviesKindComesFromItsFileNameOnly() {
    const std::filesystem::path folder =
        std::filesystem::path(ztestpaths::BinaryDir()) / "smallest_cases" / "show.movies";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "clip", std::ios::binary) << "not a movie";
    imagetest::ZFakeMediaFramework locator;
    locator.SetStreamSourceURL(("file://" + (folder / "scene.ivx").string()).c_str());
    CZMovie movie;
    movie.SetFramework(&locator);
    movie.SetDataFlags(2);
    movie.SetString(CZMovie::kFileNameParam, 0, "clip");
    EXPECT_EQ(movie.LoadLocalFile(), -1);
    EXPECT_EQ(movie.GetMediaKind(), 0);
    std::filesystem::remove_all(folder.parent_path());
}

// 14. The selection info's pose setter, through the object's, clears the
// pickable bit whatever set it.
void TheSelectionsPoseClearsItsPickableBit() {
    CZSelectionInfo info;
    CZFullKS pose;
    info.SetBool(CZObject::kPickable, true);
    ASSERT_TRUE(info.IsPickable()) << "as a stream or page may set it";
    CZObject& object = info;
    object.SetKS(&pose);
    EXPECT_EQ(info.GetKS(), &pose);
    EXPECT_FALSE(info.IsPickable());
    object.SetKS(nullptr);
}

// 15. The named pieces: the particle repulsion is 350 per unit of depth
// along the direction; a scratch block of the cache-aligned kind starts on
// a cache line; each sample pass body traces the tiles of its range.
void TheNamedPiecesDoTheirWork() {
    const CZVector3 push = ZScaleRepulsion({0.0f, 0.6f, 0.8f}, 0.5f);
    EXPECT_NEAR(push.y, 0.6f * 0.5f * 350.0f, 1e-3f);
    EXPECT_NEAR(push.z, 0.8f * 0.5f * 350.0f, 1e-3f);
    void* block = ZRTAllocate(ZAllocKind::kCacheAligned, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    ZRTFree(ZAllocKind::kCacheAligned, block);

    zrtscene::CZRTTestScene s;
    s.Shape(nullptr);
    s.Light();
    s.r().SetLightTracing(false);
    ASSERT_TRUE(s.RunOwnSteps());
    s.r().LockMeshes();
    // Tile 0 of the picture, traced by the main-sample body alone: its
    // pixel count is counted once.
    CZRTTaskData_RayTracing& data = s.r().GetCallerSampleData();
    data.Bind(&s.r(), nullptr);
    data.Prepare();
    data.counters.Reset(true);
    const CZRTTask_RayTracing_MainSamples body(s.r(), 0);
    body(tbb::blocked_range<int32_t>(0, 1, 1));
    EXPECT_EQ(data.counters.further[CZRTWorkCounters::kMainPixels], uint32_t{zrttile::kPixels});
    s.r().UnlockMeshes();
}

TEST(SmallestBehaviourCases, EachCaseGivesTheValueWorkedOutForIt) {
    struct Row {
        const char* what;
        void (*check)();
    };
    const Row rows[] = {
        {"1 glossy head-on weight", GlossyHeadOnWeightIsTheAlbedoOverItsMean},
        {"2 one-sided back bounce", APhotonMeetingAOneSidedBackGoesOnThroughIt},
        {"3 moved shape restart", AMovedShapeIsNoFullRestart},
        {"4 last light and the clock", TheLastLightEndsAnExhaustedSlice},
        {"5 print viewpoint", ThePrintKeepsThePagesViewpoint},
        {"6 label depth", TheLabelsKeepTheDepthTestTheSceneLeft},
        {"7 float value text", AFloatTakesTheFirstNumberOfItsText},
        {"8 null name", ANullNameNamesNoWebParameter},
        {"9 trigger interval", TheIntervalCountsFromWhereTheActionLeftTheClock},
        {"10 mouse sensor answers", TheMouseSensorAnswersWhetherTriggersRemain},
        {"11 switch restore", ASwitchRestoresWhatItsLastExecutionReplaced},
        {"12 composite with a camera drag", ACompositeHoldingACameraDragIsNotRunning},
        {"13 movie kind", AMoviesKindComesFromItsFileNameOnly},
        {"14 selection pose", TheSelectionsPoseClearsItsPickableBit},
        {"15 named pieces", TheNamedPiecesDoTheirWork},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.check();
    }
}

}  // namespace smallest_behaviour_cases_test
