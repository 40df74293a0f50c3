// One drag step of the object mover against one viewer frame of the same room.
//   Yardstick: one CZViewer3D::RenderOnce frame (not presented) of the room
//     on a windowless OSMesa port of 256 x 256, glFinish after it.
//   Figure: one drag step of a macro box translated in the plane facing the
//     camera with collision testing, snapping and the snap preview on: the
//     pointer moves, the mover's Evaluate (collision placing and sliding),
//     the target's pose mixer commits the position, then the mover's
//     DrawGizmo (the snap search's step among the candidates, the ghost box
//     and the matches) in the camera's matrices on the same port, glFinish.
//     At most 0.25 times the yardstick.
// The room: the cube sample's world (its camera looking down on the floor,
// its lights) with 200 boxes on a 20 x 10 grid, each a shape on its own pose
// and an obstacle macro object with corner snap targets, and the dragged box,
// one more obstacle macro object with a corner snap source. The pointer runs
// to and fro along a path over the grid, so that steps collide and slide,
// and the search finds matches and changes them.
#include "animation/AnimationClasses.h"
#include "animation/drivers/PoseMixer.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/primitives/MeshCube.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/manipulators/KSManipulator.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "interaction/snapping/SnapSession.h"
#include "platform/system/TimeSource.h"
#include "render/media/ImageBuffer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/render/ViewerTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kSize = 256;
constexpr int32_t kColumns = 20, kRows = 10;
constexpr float kSpacing = 2.0f;
constexpr int32_t kPathSteps = 64;

class ZMoverViewer : public CZViewer3D {
public:
    CZDrawContext* Options() { return PrepareOptions(false, false); }
    void Frame() {
        (void)GetPort()->MakeCurrent();  // the bench only times the drawing that follows
        RenderOnce(Options(), false);
        GetPort()->Finish();
    }
};

struct ZMoverRoom {
    ZMoverRoom() {
        ZSetTimeSource(&wall);
        ZRegisterAnimationClasses(*fw.Lifecycle().GetFactory());
        ZRegisterInteractionClasses(*fw.Lifecycle().GetFactory());
        if (!ReadCubeSample()) return;
        CZViewMgr& views = *fw.GetViewMgr();
        if (viewer.Initialize(false, &fw, &views) < 0) return;
        if (viewer.AttachWindowlessPort(&owner, kSize, kSize) != 7) return;
        views.AddViewer(&viewer);
        views.SetCurrentViewer(&viewer);
        views.ApplyCurrentCamera(&viewer);
        camera = viewer.GetCamera();
        world = fw.Universe().GetWorld(fw.Universe().GetCurrentWorldIndex());
        if (!camera || !world) return;
        // Looking down on the grid from its near long side.
        const CZVector3 centre{kSpacing * (kColumns - 1) / 2.0f, kSpacing * (kRows - 1) / 2.0f, 0.5f};
        LookAt(centre + CZVector3{0.0f, -26.0f, 30.0f}, centre);

        material = dynamic_cast<CZMaterial*>(fw.Lifecycle().CreateProperty(CZMaterial::kClassID));
        material->SetColor(CZMaterial::kMainColor, 0, CZColor(0.6f, 0.45f, 0.3f, 1.0f));
        fw.Lifecycle().AddPropertyToWorld(material, world->GetWorldIndex());
        for (int32_t i = 0; i < kColumns * kRows; ++i) {
            const float x = kSpacing * static_cast<float>(i % kColumns);
            const float y = kSpacing * static_cast<float>(i / kColumns);
            CZShape* box = Box({x, y, 0.5f});
            CZMacroObjectInfo* info = Macro(box);
            CZSnapDescriptor* target = info->AddSnapDescriptor(true);
            target->SetNature(zsnap::kPointAllCorners);
        }
        // The dragged box starts in the gap between the first two rows.
        dragged = Box({kSpacing * 4.5f, kSpacing * 0.5f, 0.5f});
        CZSnapDescriptor* source = Macro(dragged)->AddSnapDescriptor(false);
        source->SetNature(zsnap::kPointAllCorners);
        source->SetFloat(zsnap::kSnapDist, 0.4f);

        viewer.Frame();  // the shaders made and the camera's matrices brought up to date
        ok = StartDrag();
    }
    ~ZMoverRoom() {
        if (mover) {
            if (mixer) mover->RemoveTarget(mixer);
            mover->ClearAppliedFlag();
            fw.Entities().DeleteEntity(mover);
            if (dragged) fw.Animation().RemoveUnusedPoseMixers(dragged->GetKS());
        }
        fw.GetViewMgr()->RemoveViewer(&viewer);
        viewer.DetachWindowlessPort();
        ZSetTimeSource(nullptr);
    }

    bool ReadCubeSample() {
        std::ifstream file(std::string(VARNEL_BENCH_SAMPLES_DIR) + "/cube.ivx", std::ios::binary);
        if (!file.good()) return false;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        CZReaderZWS reader;
        return zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code == 7;
    }

    // The camera at the eye looking at the target, +z up.
    void LookAt(const CZVector3& eye, const CZVector3& target) {
        CZVector3 z = eye - target;
        z.Normalize();
        CZVector3 x;
        x.SetCross(CZVector3{0.0f, 0.0f, 1.0f}, z);
        x.Normalize();
        CZVector3 y;
        y.SetCross(z, x);
        CZOrientation o;
        o.SetFromAxes(x, y, z);
        camera->GetKS()->SetPosition(eye);
        camera->GetKS()->SetOrientation(o);
        camera->SetFar(200.0f);
        camera->SetTargetDistance((eye - target).Length());
    }

    // A unit box shape on its own pose, sharing the room's material.
    CZShape* Box(const CZVector3& at) {
        const int32_t index = world->GetWorldIndex();
        auto* pose = dynamic_cast<CZFullKS*>(fw.Lifecycle().CreateProperty(zcid::kFullKS));
        pose->SetPosition(at);
        fw.Lifecycle().AddPropertyToWorld(pose, index);
        CZEntity* mesh = fw.Lifecycle().CreateDataMap(CZMeshCube::kClassID);
        fw.Lifecycle().AddDataMapToWorld(mesh, index);
        auto* shape = dynamic_cast<CZShape*>(fw.Lifecycle().CreateObject(zcid::kShape));
        shape->SetKS(pose);
        shape->SetGeometry(mesh);
        shape->SetMaterial(material, false);
        fw.Lifecycle().AddObject(shape, index);
        (void)world->InsertChild(
            shape, world->GetChildCount());  // the bench's own tree: a fresh object, never refused
        return shape;
    }
    // An obstacle macro object, registered with the framework.
    CZMacroObjectInfo* Macro(CZObject* object) {
        object->SetBool(CZObject::kMacroObject, true);
        auto* info = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
        info->SetObstacle(true);
        fw.Interaction().RegisterMacroObject(object);
        return info;
    }

    // The world point's pixel (rows from the top).
    bool PixelOf(const CZVector3& p, int32_t& x, int32_t& y) {
        CZVector3 pixel;
        if (!camera->ProjectPointOnPort(p, *viewer.GetPort(), pixel)) return false;
        x = static_cast<int32_t>(std::lround(pixel.x));
        y = kSize - 1 - static_cast<int32_t>(std::lround(pixel.y));
        return true;
    }

    // The press on the dragged box, as the drag action makes it: the mover
    // by class id, configured, given the pose mixer and started. The path:
    // the pixels of points along the gap between the first two rows and
    // back across the second row.
    bool StartDrag() {
        mover = dynamic_cast<CZKSManipulator*>(fw.Entities().CreateProcessor(zcid::kKSManipulator));
        if (!mover) return false;
        mover->Configure(CZKSManipulator::kEditPosition, false, false, 0.0f, 1.0f);
        mover->SetCollisionTesting(true);
        mover->SetSnapping(true);
        mover->SetSnapPreview(true);
        mover->SetPreviewTransparency(0.5f);
        mover->SetSnapPreviewPeriod(1.0f);
        mixer = fw.Animation().GetPoseMixer(dragged->GetKS(), mover->GetPriority(), true);
        poseMixer = dynamic_cast<CZPoseMixer*>(mixer);
        if (!poseMixer || !mover->AddTarget(mixer)) return false;
        int32_t x = 0, y = 0;
        const CZVector3 start = dragged->GetKS()->GetPosition();
        if (!PixelOf(start, x, y)) return false;
        fw.GetPointerState()->SetPosition(x, y, nullptr);
        mover->Start();
        for (int32_t k = 0; k < kPathSteps; ++k) {
            const float t = static_cast<float>(k) / kPathSteps;
            const float along = kSpacing * 12.0f * std::sin(3.14159265f * t);
            const float across = kSpacing * 0.9f * std::sin(6.2831853f * t);
            if (!PixelOf(start + CZVector3{along, across, 0.0f}, x, y)) return false;
            path.push_back({x, y});
        }
        return mover->IsCollisionActive() && mover->IsSnapActive();
    }

    // One drag step: the pointer to the next point of the path, the mover's
    // evaluation, the mixer's, and the gizmo in the frame's matrices.
    void DragStep() {
        const auto& [x, y] = path[next++ % path.size()];
        wall.Advance(40);
        fw.clock->SetTime(fw.clock->GetTime() + 0.04f);
        fw.GetPointerState()->SetPosition(x, y, nullptr);
        // Timed for their work; the codes do not change it.
        (void)mover->Evaluate();
        (void)poseMixer->Evaluate();
        IZGraphPort3D* port = viewer.GetPort();
        (void)port->MakeCurrent();  // the bench only times the drawing that follows
        CZDrawContext* options = viewer.Options();
        camera->ApplyProjection(*port, true);
        port->LoadIdentity();
        camera->ApplyLookAtToPort(*port);
        port->EnableBlending();
        port->DisableDepthWrite();
        port->EnableLineSmooth(true);
        port->EnablePointSmooth(true);
        mover->DrawGizmo(options, port);
        port->DisableLineSmooth();
        port->DisablePointSmooth();
        port->EnableDepthWrite();
        port->DisableBlending();
        camera->RestoreProjection(*port);
        port->Finish();
    }

    // A free drag keeps the pressed point (the box's centre) under the
    // pointer: a box more than two pixels away from it was held back.
    bool Held() {
        int32_t x = 0, y = 0;
        if (!PixelOf(dragged->GetKS()->GetPosition(), x, y)) return true;
        const auto& [px, py] = path[(next - 1) % path.size()];
        return std::abs(x - px) > 2 || std::abs(y - py) > 2;
    }

    // The share of a frame's pixels that differ from the background: the
    // room is in view.
    double CoveredShare() {
        CZImageBuffer image;
        if (viewer.ReadPixels(false, false, true, 0, image) != 7 || !image.GetPixels()) return 0.0;
        const int32_t bytes = image.GetKind() == 3 ? 4 : 3;
        const CZColor& background = camera->GetBackgroundColorRef();
        const int32_t r = static_cast<int32_t>(background.r * 255.0f);
        int64_t covered = 0;
        const int64_t pixels = static_cast<int64_t>(image.GetWidth()) * image.GetHeight();
        for (int64_t i = 0; i < pixels; ++i)
            covered += std::abs(image.GetPixels()[i * bytes] - r) > 8 ? 1 : 0;
        return static_cast<double>(covered) / static_cast<double>(pixels);
    }

    CZManualClock wall{1000};
    ZRealStreamFramework fw;
    ZTestOwner owner;
    ZMoverViewer viewer;
    CZCamera* camera = nullptr;
    CZWorld* world = nullptr;
    CZMaterial* material = nullptr;
    CZShape* dragged = nullptr;
    CZKSManipulator* mover = nullptr;
    CZProcessor* mixer = nullptr;
    CZPoseMixer* poseMixer = nullptr;
    std::vector<std::pair<int32_t, int32_t>> path;
    size_t next = 0;
    bool ok = false;
};

ZMoverRoom& Room() {
    static std::unique_ptr<ZMoverRoom> room = std::make_unique<ZMoverRoom>();
    return *room;
}

void Yardstick(benchmark::State& state) {
    ZMoverRoom& room = Room();
    if (!room.ok) return state.SkipWithError("no room");
    room.viewer.Frame();
    for (auto _ : state) room.viewer.Frame();
    state.counters["covered_share"] = room.CoveredShare();
}
BENCHMARK(Yardstick)->Unit(benchmark::kMillisecond);

void DragStep(benchmark::State& state) {
    ZMoverRoom& room = Room();
    if (!room.ok) return state.SkipWithError("no room");
    for (int32_t k = 0; k < kPathSteps; ++k) room.DragStep();  // one pass over the path first
    int64_t held = 0, matched = 0;
    for (auto _ : state) {
        room.DragStep();
        held += room.Held() ? 1 : 0;
        matched += room.mover->GetSnapSession()->GetMatches().IsEmpty() ? 0 : 1;
    }
    const auto n = static_cast<double>(state.iterations());
    // Steps where an obstacle stopped the box or it slid along one, and
    // steps whose search found matches.
    state.counters["held_steps"] = static_cast<double>(held) / n;
    state.counters["matched_steps"] = static_cast<double>(matched) / n;
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 0.25;
}
BENCHMARK(DragStep)->Unit(benchmark::kMillisecond);

}  // namespace
