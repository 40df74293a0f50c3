// Feeds arbitrary bytes to an animation record of the class the first byte
// picks (0 Float, 1 Bool, 2 Long, 3 Vct2, 4 Vct3, 5 Ori, 6 Colour, 7 Geom
// keyed maps; 8-18 the animation drivers of classes 83-90 and 92-94; 19 the
// pose mixer; 20 the rigid-body simulator, 21 the bounding-box updater;
// 22-25 the pose, group, bounding-box and bounding-sphere constraints, 26
// the contour constraint; 27 the spring damper, 28 the particle simulator;
// 29-31 the snap-to-point, direction and surface constraints; 32 the slider
// joint; 33 the distance constraint, 34 the pin joint, 35 the ball joint;
// 36 the curve constraint, whose next byte picks the stream version of its
// record, so that every layout is read; 37 the custom relation; 38 and 39
// the one- and two-bone kinematic chains, 40 a bone, 41 and 42 the chain
// updaters; the byte is taken modulo the number of classes), then works
// the map it built: 64 times across and around its keys in every mode and end mode (a
// geometry map into a small geometry), a few key edits through the
// parameters, and a write. A driver read from the bytes plays a small
// map of its kind through its timing (speed, offset, direction and end
// modes as read, NaN and infinities included) at 64 input times, and is
// written back. A simulator read from the bytes steps a pose 16 times (a
// particle simulator a particle system beside an obstacle; a spring damper
// pulls a simulated pose with its constants as read). A
// constraint read from the bytes keeps its settings, is set up between two
// poses (the surface constraint onto a small mesh) and evaluated while its
// reference moves, turns and scales (mirrored and zero-sized bounds among
// them; a contour constraint against a closed curve, then against a face of
// a geometry's box), and is written back.
// A joint read from the bytes keeps its frames, offset and limits, is set
// up between the two poses (or, when its follow flag is off, only linked)
// and evaluated while the reference moves and the constrained pose is
// dragged, its roles exchanged half-way. A custom relation reads its
// references from the bytes after its data (in the current layout and as
// 1.5.100 and 1.0.812 streams) onto a script map, a pose mixer and a test
// entity, and is evaluated while its script's tree changes and an input
// goes away, then written back.
// A chain, bone or chain updater read from the bytes takes its place in a
// built chain (root, bones, ball and pin joints), which is driven in every
// mode towards targets near, far and at its shoulder, its bones placed by
// the joints and measured.
#include "animation/constraints/BBoxUpdater.h"
#include "animation/constraints/BoundsCns.h"
#include "animation/constraints/ContourCns.h"
#include "animation/constraints/CurveCns.h"
#include "animation/constraints/DirectionCns.h"
#include "animation/constraints/DistCns.h"
#include "animation/constraints/PoseCns.h"
#include "animation/constraints/SnapToPointCns.h"
#include "animation/constraints/SurfaceCns.h"
#include "animation/drivers/AnimDrivers.h"
#include "animation/drivers/CustomRelation.h"
#include "animation/drivers/PoseMixer.h"
#include "animation/joints/BallJointCns.h"
#include "animation/joints/PinJointCns.h"
#include "animation/joints/SliderJointCns.h"
#include "animation/keyed/KeyedAnimMaps.h"
#include "animation/simulators/ParticleSimulator.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "animation/simulators/SpringDamper.h"
#include "behaviours/scripts/ScriptMap.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Vector4.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/particles/ParticleSystem.h"
#include "scene/objects/Shape.h"
#include "scene/world/Clock.h"
#include "tests/animation/KineChainTestSupport.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr int32_t kMapClasses = 8;
constexpr int32_t kClasses = 43;
// The curve constraint's records are read at one of these stream versions.
constexpr int16_t kCurveVersions[][3] = {{1, 0, 813}, {1, 5, 106}, {1, 5, 124}, {1, 5, 125},
                                         {1, 5, 126}, {1, 5, 127}, {5, 0, 7}};
constexpr int32_t kCurveKind = 36;

// Drivers 8-18, the mixer 19, the simulator 20, the box updater 21, the
// constraints 22-26 and 29-31, the slider joint 32, the distance
// constraint 33, the pin joint 34, the ball joint 35.
std::unique_ptr<CZProcessor> MakeProcessor(int32_t kind) {
    switch (kind) {
        case 8:
            return std::make_unique<CZOriAnimDriver>();
        case 9:
            return std::make_unique<CZFloatAnimDriver>();
        case 10:
            return std::make_unique<CZVct2AnimDriver>();
        case 11:
            return std::make_unique<CZVct3AnimDriver>();
        case 12:
            return std::make_unique<CZBoolAnimDriver>();
        case 13:
            return std::make_unique<CZColorAnimDriver>();
        case 14:
            return std::make_unique<CZLongAnimDriver>();
        case 15:
            return std::make_unique<CZGeomAnimDriver>();
        case 16:
            return std::make_unique<CZKSPosAnimDriver>();
        case 17:
            return std::make_unique<CZKSOriAnimDriver>();
        case 18:
            return std::make_unique<CZKSSclAnimDriver>();
        case 20:
            return std::make_unique<CZRigidBodySimulator>();
        case 21:
            return std::make_unique<CZBBoxUpdater>();
        case 22:
            return std::make_unique<CZPoseCns>();
        case 23:
            return std::make_unique<CZGroupCns>();
        case 24:
            return std::make_unique<CZBoundingBoxCns>();
        case 25:
            return std::make_unique<CZBoundingSphereCns>();
        case 26:
            return std::make_unique<CZContourCns>();
        case 27:
            return std::make_unique<CZSpringDamper>();
        case 28:
            return std::make_unique<CZParticleSimulator>();
        case 29:
            return std::make_unique<CZSnapToPointCns>();
        case 30:
            return std::make_unique<CZDirectionCns>();
        case 31:
            return std::make_unique<CZSurfaceCns>();
        case 32:
            return std::make_unique<CZSliderJointCns>();
        case 33:
            return std::make_unique<CZDistCns>();
        case 34:
            return std::make_unique<CZPinJointCns>();
        case 35:
            return std::make_unique<CZBallJointCns>();
        case 36:
            return std::make_unique<CZCurveCns>();
        case 37:
            return std::make_unique<CZCustomRelation>();
        default:
            break;
    }
    return std::make_unique<CZPoseMixer>();
}

// A small map of the kind the driver plays, with its target (a pose with
// its mixer, the test entity's float or points, or the geometry).
template <class Map>
std::unique_ptr<Map> TwoKeys(const uint8_t* record, size_t size) {
    auto map = std::make_unique<Map>();
    CZIMemoryStream in(record, size);
    in.SetVersion(5, 0, 7, 0);
    (void)map->ReadData(in);
    return map;
}

void PlayDriver(CZAnimDriver& driver, CZGeometry& geometry) {
    // Maps read from fixed records: keys at 0 and 2.
    static const uint8_t kVct3[] = {
        0, 1, 0, 0,  128, 62,  2,   0,   0, 0,  // no name, mode 1, tension, 2 keys
        0, 0, 0, 0,  255, 255, 255, 255, 0, 0, 0,   0,  0, 0, 0, 0,  0, 0, 0,  0,
        0, 0, 0, 64, 255, 255, 255, 255, 0, 0, 128, 63, 0, 0, 0, 64, 0, 0, 64, 64};
    static const uint8_t kFloat[] = {0,   1,   0,   0,   128, 62, 2, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255,
                                     255, 0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   64,
                                     255, 255, 255, 255, 0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 128, 63};
    CZTestEntity source, target;
    CZFullKS pose, reference;
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, driver.GetPriority());
    auto vct3 = TwoKeys<CZKeyedAnimMap_Vct3>(kVct3, sizeof kVct3);
    auto floats = TwoKeys<CZKeyedAnimMap_Float>(kFloat, sizeof kFloat);
    auto ori = std::make_unique<CZKeyedAnimMap_Ori>();
    auto geom = std::make_unique<CZKeyedAnimMap_Geom>();
    driver.SetTimeSource(&source, CZTestEntity::kOwnFloat);
    if (auto* d = dynamic_cast<CZBaseKSAnimDriver*>(&driver)) {
        d->SetOutputMixer(&mixer, true);
        d->SetReference(&reference);
    }
    if (auto* d = dynamic_cast<CZKSPosAnimDriver*>(&driver)) d->SetAnimMap(vct3.get());
    if (auto* d = dynamic_cast<CZKSSclAnimDriver*>(&driver)) d->SetAnimMap(vct3.get());
    if (auto* d = dynamic_cast<CZKSOriAnimDriver*>(&driver)) d->SetAnimMap(ori.get());
    if (auto* d = dynamic_cast<CZFloatAnimDriver*>(&driver)) {
        d->SetAnimMap(floats.get());
        d->SetTarget(&target, CZTestEntity::kOwnFloat);
    }
    if (auto* d = dynamic_cast<CZVct3AnimDriver*>(&driver)) {
        d->SetAnimMap(vct3.get());
        d->SetTarget(&target, CZTestEntity::kOwnPoints);
    }
    if (auto* d = dynamic_cast<CZGeomAnimDriver*>(&driver)) {
        d->SetAnimMap(geom.get());
        d->SetTarget(&geometry);
    }
    driver.LinkInputsOutputs();
    driver.Start();
    const float a = driver.GetStartInputTime(), b = driver.GetEndInputTime();
    const float span = std::isfinite(b - a) && b != a ? b - a : 3.0f;
    const float from = std::isfinite(a) ? a : 0.0f;
    for (int32_t k = 0; k < 64; ++k) {
        source.own = from - 0.2f * span + span * 1.4f * static_cast<float>(k) / 63.0f;
        if (k == 20) driver.Pause();
        if (k == 30) driver.Resume(k % 2 == 0);
        (void)driver.Evaluate();  // any answer of a fuzzed driver is fine; only faults count
        (void)mixer.Evaluate();   // always 7: it commits the frame
        (void)driver.MapToInputTime(driver.MapFromInputTime(source.own));
    }
    driver.EvaluateAtStart();
    driver.EvaluateAtEnd();
    driver.Reset();
    mixer.Reset();
}

// A contour constraint keeps the settings read (offsets included) when it is
// set up against another reference.
void SetUpContour(CZContourCns& cns, CZFullKS& constrained, CZObject* reference, CZPoseMixer& mixer) {
    const bool solver = cns.GetSolverMode(), own = cns.IsUseOwnBounds(), keep = cns.IsKeepOffset();
    const bool positionOnly = cns.IsPositionOnly();
    const int32_t face = cns.GetFace();
    const CZVector3 offset = cns.GetPositionOffset();
    CZOrientation orientation;
    orientation.Assign(cns.GetOrientationOffset());
    const CZVector2 size = cns.GetContourSize();
    cns.Setup(&constrained, reference, &mixer);
    cns.SetSolverMode(solver);
    cns.SetUseOwnBounds(own);
    cns.SetKeepOffset(keep);
    cns.SetFace(face);
    cns.SetPositionOnly(positionOnly);
    cns.SetOffsets(offset, orientation, size);
}

// A constraint as read, between a reference and a constrained pose (the
// poses carry no objects, so the bounds constraints fall back to their
// empty-bounds rules), evaluated while the reference moves.
void PlayConstraint(CZConstraint& cns) {
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, cns.GetPriority());
    reference.SetPosition({1.0f, 2.0f, 3.0f});
    // Contour references: a closed curve (an L), then a geometry's box; the
    // constrained object a shape with a box of its own.
    CZSubdivCurve curve;
    for (const CZVector3& p : {CZVector3{0, 0, 0}, CZVector3{2, 0, 0}, CZVector3{2, 1, 0}, CZVector3{1, 1, 0},
                               CZVector3{1, 2, 0}, CZVector3{0, 2, 0}})
        curve.AppendControlPoint(p);
    curve.SetClosed(true);
    CZTestGeometry mesh;
    {
        CZGeometryLock lock(mesh, zgeom::kWriteTopology);
        mesh.InsertVertices(2, 0);
        mesh.GetVertices()[1].position = {1.0f, 0.5f, 0.25f};
    }
    CZShape curveShape, meshShape, ownShape;
    curveShape.SetGeometry(&curve);
    meshShape.SetGeometry(&mesh);
    ownShape.SetGeometry(&mesh);
    // The surface: two triangles on the reference pose.
    CZMeshSurface surfaceMesh;
    {
        CZGeometryLock lock(surfaceMesh, zgeom::kRebuild);
        surfaceMesh.InsertVertices(4, 0);
        const CZVector3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5f}, {0, 1, 0}};
        for (int32_t i = 0; i < 4; ++i) surfaceMesh.SetVertexPosition(i, corners[i]);
        surfaceMesh.AddTriangles(2);
        surfaceMesh.SetTriangle(0, 0, 1, 2, false);
        surfaceMesh.SetTriangle(1, 0, 2, 3, false);
    }
    CZShape surfaceShape;
    surfaceShape.InitShape(&reference, &surfaceMesh);
    if (auto* pose = dynamic_cast<CZBasePoseCns*>(&cns)) {
        const uint8_t flags = pose->GetFlags();
        pose->Setup(&reference, &mixer, 1);
        pose->SetFlags(flags);
    } else if (auto* box = dynamic_cast<CZBoundingBoxCns*>(&cns)) {
        const bool inside = box->IsKeepInside(), own = box->IsUseOwnBounds();
        box->Setup(&constrained, &reference, &mixer);
        box->SetKeepInside(inside);
        box->SetUseOwnBounds(own);
    } else if (auto* sphere = dynamic_cast<CZBoundingSphereCns*>(&cns)) {
        const bool inside = sphere->IsKeepInside(), own = sphere->IsUseOwnBounds();
        sphere->Setup(&constrained, &reference, &mixer);
        sphere->SetKeepInside(inside);
        sphere->SetUseOwnBounds(own);
    } else if (auto* snap = dynamic_cast<CZSnapToPointCns*>(&cns)) {
        // The targets as read (on no reference pose) and one more.
        snap->Setup(&constrained, &mixer);
        snap->AddTarget(&reference, {0.5f, 0.0f, 0.0f}, CZOrientation{});
        snap->UnlockTargetChoice();
        snap->MarkParam(zsnapcns::kTargetPosition, 0);
    } else if (auto* direction = dynamic_cast<CZDirectionCns*>(&cns)) {
        direction->Setup(&constrained, &reference, &mixer);
    } else if (auto* distance = dynamic_cast<CZDistCns*>(&cns)) {
        distance->Setup(&constrained, &reference, &mixer);
    } else if (auto* surface = dynamic_cast<CZSurfaceCns*>(&cns)) {
        surface->Setup(&constrained, &surfaceShape, &mixer);
    } else if (auto* ball = dynamic_cast<CZBallJointCns*>(&cns)) {
        // Pivots, orientations and limits as read.
        ball->Setup(&constrained, &reference, &mixer);
    }
    auto* curveCns = dynamic_cast<CZCurveCns*>(&cns);
    if (curveCns) {
        // Settings as read, on the closed L curve on the reference pose.
        curveShape.SetKS(&reference);
        curveCns->Setup(&constrained, &curveShape, &mixer);
    }
    auto* contour = dynamic_cast<CZContourCns*>(&cns);
    if (contour) {
        curveShape.SetKS(&reference);
        ownShape.SetKS(&constrained);
        SetUpContour(*contour, constrained, &curveShape, mixer);
    }
    CZPoseMixer referenceMixer;
    referenceMixer.SetTarget(&reference, cns.GetPriority());
    auto* slider = dynamic_cast<CZSliderJointCns*>(&cns);
    if (slider) {
        // Frames, offset and limits as read (NaN and infinities included).
        const CZPose referenceFrame = slider->GetReferenceFrame(),
                     constrainedFrame = slider->GetConstrainedFrame();
        const float offset = slider->GetOffset();
        const CZVector2 range = slider->GetRange();
        const bool follow = slider->IsFollow(), limits = slider->HasLimits();
        slider->Setup(&constrained, &reference, &mixer, !follow);
        slider->SetVct3(40212001, 0, referenceFrame.position);
        slider->SetOri(40212003, 0, referenceFrame.orientation);
        slider->SetVct3(40212000, 0, constrainedFrame.position);
        slider->SetOri(40212002, 0, constrainedFrame.orientation);
        slider->SetLimits(limits);
        slider->SetRange(range);
        slider->SetOffset(offset);
        slider->SetFollow(follow);
    }
    auto* pin = dynamic_cast<CZPinJointCns*>(&cns);
    if (pin) {
        // Frames, angle and limits as read (NaN and infinities included).
        const CZPose referenceFrame = pin->GetReferenceFrame(), constrainedFrame = pin->GetConstrainedFrame();
        const float angle = pin->GetAngle();
        const CZVector2 range = pin->GetRange();
        const bool follow = pin->IsFollow(), limits = pin->HasLimits();
        pin->Setup(&constrained, &reference, &mixer, !follow);
        pin->SetVct3(40211000, 0, referenceFrame.position);
        pin->SetOri(40211001, 0, referenceFrame.orientation);
        pin->SetVct3(40211002, 0, constrainedFrame.position);
        pin->SetOri(40211003, 0, constrainedFrame.orientation);
        pin->SetLimits(limits);
        pin->SetRange(range);
        pin->SetAngle(angle);
        pin->SetFollow(follow);
    }
    for (int32_t k = 0; k < 16; ++k) {
        const float f = static_cast<float>(k);
        if (contour && k == 8) {
            curveShape.SetKS(nullptr);
            meshShape.SetKS(&reference);
            SetUpContour(*contour, constrained, &meshShape, mixer);
        }
        if (contour && k % 5 == 4) {
            bool offsets = false;
            if (k % 2 == 0)
                contour->HasOffsets(offsets);
            else
                contour->ResetSolver();
            (void)contour->IsSatisfied();
        }
        reference.SetPosition({f, -2.0f * f, 0.5f * f});
        reference.SetEulerXYZ(0.3f * f, -0.1f * f, 0.7f);
        reference.SetScaleXYZ(k % 3 == 0 ? -1.5f : 0.0f, 1.0f + f, 0.5f);
        (void)cns.Evaluate();
        (void)mixer.Evaluate();  // always 7: it commits the frame
        CZVector3 v;
        cns.GetVct3(40206000, 3, v);
        CZTypedValue freedom;
        (void)cns.GetPositionFreedom(freedom);
        cns.GetVct3(40213000, 3, v);
        cns.GetVct3(40201000, 3, v);
        cns.GetVct3At(40207003, k % 3, 3, v);
        if (curveCns) {
            // Dragged, turned by hand, switched between parameterisations and
            // set by parameter (NaN and infinities included by the record).
            constrained.SetPosition({0.5f * f, 1.0f, -f});
            (void)curveCns->OnWatchedParamEdited(k % 3, k % 2 ? 40400012 : 40400002);
            if (k % 4 == 1) curveCns->SetByLength(!curveCns->IsByLength());
            if (k % 5 == 2) curveCns->SetParameter(curveCns->GetParameter() + 0.3f * f);
            curveCns->SetLong(zcurvecns::kUpMode, 0, k % 5);
            (void)curveCns->GetInputCount();
            (void)curveCns->GetOutputCount();
        }
        if (auto* distance = dynamic_cast<CZDistCns*>(&cns)) {
            // Dragged onto the reference every other step, then recaptured.
            constrained.SetPosition(k % 2 ? reference.GetPosition() : CZVector3{0.5f * f, 1.0f, -f});
            (void)distance->OnWatchedParamEdited(0, k % 4 < 2 ? 40400000 : 40400002);
            distance->ClearCachedGizmo();
        }
        if (slider) {
            constrained.SetPosition({0.5f * f, 1.0f, -f});
            (void)slider->OnWatchedParamEdited(k % 3, k % 2 ? 40400012 : 40400002);
            slider->SetLong(40212014, 0, k % 8 - 1);
            (void)slider->GetCachedBox();
            (void)cns.GetOrientationFreedom(freedom);
            if (k == 8) slider->SetReferenceMixer(&referenceMixer);
            (void)referenceMixer.Evaluate();  // always 7: it commits the frame
        }
        if (pin) {
            constrained.SetEulerXYZ(0.9f * f, 0.2f, -0.4f * f);
            (void)pin->OnWatchedParamEdited(k % 3, k % 2 ? 40400012 : 40400002);
            pin->SetLong(40211016, 0, k % 8 - 1);
            (void)pin->GetCachedBox();
            (void)cns.GetOrientationFreedom(freedom);
            if (k == 8) pin->SetReferenceMixer(&referenceMixer);
            (void)referenceMixer.Evaluate();  // always 7: it commits the frame
        }
    }
    CZOMemoryStream written;
    written.SetVersion(5, 0, 7, 0);
    (void)cns.WriteData(written);
    cns.RecaptureAll();
    cns.Reset();
    mixer.Reset();
    referenceMixer.Reset();
    curveShape.SetKS(nullptr);
    meshShape.SetKS(nullptr);
    ownShape.SetKS(nullptr);
}

// A custom relation with its references read from the bytes (as three
// stream versions) onto a script map (the target's float plus the clock's
// time), a pose mixer at 52 and a test entity at 53, evaluated while the
// tree changes and its input goes away, and written back.
void PlayRelation(CZCustomRelation& relation, const uint8_t* refs, size_t size) {
    using namespace zexpr;
    struct Version {
        int16_t major, minor, build;
    };
    for (const Version v : {Version{5, 0, 7}, Version{1, 5, 100}, Version{1, 0, 812}}) {
        ZFakeRoleFramework<ZFakeEntityServices> fw;  // references resolved from its table
        CZScriptMap script;
        CZPoseMixer mixer;
        CZFullKS pose;
        CZTestEntity target;
        target.points = {{1, 2, 3}, {4, 5, 6}};
        for (CZEntity* e : std::initializer_list<CZEntity*>{&script, &mixer, &pose, &target, &relation})
            e->SetFramework(&fw);
        mixer.SetTarget(&pose, CZCustomRelation::kPriority);
        fw.fake.entities[51] = &script;
        fw.fake.entities[52] = &mixer;
        fw.fake.entities[53] = &target;
        script.SetCompiledTree(ReadTree(Add(0, WorldId(), Func(12))).release());
        const Bytes links = Cat({I32(53), I32(CZTestEntity::kOwnFloat), I32(0), U8(0), U8(0)});
        CZIMemoryStream linkStream(links.data(), links.size());
        linkStream.SetVersion(5, 0, 7, 0);
        (void)script.ReadRefs(linkStream);
        CZIMemoryStream in(refs, size);
        in.SetVersion(v.major, v.minor, v.build, 0);
        in.SetPhase(2);
        if (relation.ReadRefs(in) >= 0) {
            relation.Start();
            for (int32_t k = 0; k < 8; ++k) {
                fw.clock->SetTime(0.25f * static_cast<float>(k));
                target.own = static_cast<float>(k) - 3.0f;
                (void)relation.Evaluate();
                (void)mixer.Evaluate();  // always 7: it commits the frame
                (void)relation.HasValidLinks();
                (void)relation.IsTimeDependent();
                for (int32_t i = 0, n = relation.GetInputCount(); i < n; ++i) (void)relation.GetInputBound(i);
                for (int32_t i = 0, n = relation.GetOutputCount(); i < n; ++i)
                    (void)ZGetOutputPort(relation, i);
                if (k == 3) script.SetCompiledTree(ReadTree(V3(1, 2, 3)).release());
                if (k == 5) script.SetCompiledTree(ReadTree(Add(0, WorldId(), Float(1))).release());
            }
            relation.OnInputEntityRemoved(&target, true);
            (void)relation.Evaluate();
            script.SetStreamAddress(51);
            mixer.SetStreamAddress(52);
            target.SetStreamAddress(53);
            CZOMemoryStream out;
            out.SetVersion(5, 0, 7, 0);
            (void)relation.WriteRefs(out);
        }
        relation.Reset();
        script.Reset();
        mixer.Reset();
    }
}

// An obstacle whose world sphere sits across the emitter's path.
class ZSphereShape : public CZTestShape {
public:
    ZSphereShape() {
        SetKS(&pose);
        sphere.centre = {0.0f, 1.0f, 0.0f};
        sphere.radius = 0.75f;
    }
    ~ZSphereShape() override { SetKS(nullptr); }
    const CZSphere* GetWorldBoundingSphere() override { return &sphere; }
    CZFullKS pose;
    CZSphere sphere;
};

// A spring as read (its constants unclamped, NaN included) pulling a pose
// on a simulator toward a moving anchor.
void PlaySpring(CZSpringDamper& spring) {
    CZClock clock;
    clock.SetPlaying(true);
    CZFullKS body, anchor;
    body.SetPosition({1.0f, 0.0f, 0.0f});
    CZRigidBodySimulator sim;
    sim.SetPoseAndClock(&body, &clock);
    spring.Setup(&body, &anchor, &sim, nullptr, &clock);
    sim.Start();
    spring.Start();
    for (int32_t i = 1; i <= 16; ++i) {
        clock.SetTime(0.01f * static_cast<float>(i));
        anchor.SetPosition({0.0f, i % 4 == 0 ? 1.0f : 0.0f, 0.0f});
        (void)spring.Evaluate();
        (void)sim.Evaluate();
    }
    (void)spring.OnWatchedParamEdited(0, 40400000);
    spring.ClearCachedGizmo();
    spring.Reset();
    sim.Reset();
}

// A particle simulator as read driving a particle system (its parameters
// from the record's first bytes) beside an obstacle with a simulator.
void PlayParticles(CZParticleSimulator& sim, const uint8_t* data, size_t size) {
    CZClock clock;
    clock.SetPlaying(true);
    CZFullKS pose;
    CZTestShape shape;
    shape.SetKS(&pose);
    CZParticleSystem system;
    system.AddOwner(&shape);
    auto at = [&](size_t i) { return i < size ? static_cast<float>(data[i]) : 1.0f; };
    system.SetConeEmission(size > 0 && (data[0] & 1) != 0);
    system.SetMinLifetime(0.0f);
    system.SetMaxLifetime(0.01f * at(1));
    system.SetRate(4.0f * at(2));
    system.SetGroupSize(static_cast<int32_t>(at(3)));
    system.SetConeAngle(0.05f * at(4));
    ZSphereShape obstacle;
    CZRigidBodySimulator obstacleSim;
    obstacleSim.SetPoseAndClock(&obstacle.pose, &clock);
    sim.SetParticleSystem(&system);
    sim.SetClock(&clock);
    sim.AddObstacle(&obstacle);
    sim.Start();
    for (int32_t i = 1; i <= 16; ++i) {
        clock.SetTime(0.02f * static_cast<float>(i));
        (void)sim.Evaluate();
    }
    { CZGeometryLock lock(system, zgeom::kReadPositions); }
    sim.Reset();
    obstacleSim.Reset();
    system.RemoveOwnerAt(0);
    shape.SetKS(nullptr);
}

std::unique_ptr<CZKeyedAnimMap> Make(int32_t kind) {
    switch (kind) {
        case 0:
            return std::make_unique<CZKeyedAnimMap_Float>();
        case 1:
            return std::make_unique<CZKeyedAnimMap_Bool>();
        case 2:
            return std::make_unique<CZKeyedAnimMap_Long>();
        case 3:
            return std::make_unique<CZKeyedAnimMap_Vct2>();
        case 4:
            return std::make_unique<CZKeyedAnimMap_Vct3>();
        case 5:
            return std::make_unique<CZKeyedAnimMap_Ori>();
        case 6:
            return std::make_unique<CZKeyedAnimMap_Color>();
        default:
            break;
    }
    return std::make_unique<CZKeyedAnimMap_Geom>();
}

// One evaluation of whichever kind the map is.
void EvaluateAt(CZKeyedAnimMap& map, float t, int32_t mode, int32_t ends, CZGeometry& geometry) {
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Float*>(&map)) {
        (void)m->Evaluate(t, mode, ends, ends);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Bool*>(&map)) {
        (void)m->Evaluate(t, mode, ends, ends);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Long*>(&map)) {
        (void)m->Evaluate(t, mode, ends, ends);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Vct2*>(&map)) {
        CZVector2 out;
        m->Evaluate(t, mode, ends, ends, out);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Vct3*>(&map)) {
        CZVector3 out;
        m->Evaluate(t, mode, ends, ends, out);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Ori*>(&map)) {
        CZOrientation out;
        m->Evaluate(t, mode, ends, ends, out);
        (void)out.GetEuler();
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Color*>(&map)) {
        CZColor out;
        m->Evaluate(t, mode, ends, ends, out);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Geom*>(&map)) {
        m->Evaluate(t, mode, ends, ends, (mode & 1) != 0, geometry);
    }
}

}  // namespace

// Kinds 38-42: the record read into its place in a built chain, which is
// then driven in every mode.
void PlayChain(int32_t kind, const uint8_t* data, size_t size) {
    ZChainRig rig(kind != 38 && kind != 41);
    CZEntity* target = kind <= 39   ? static_cast<CZEntity*>(rig.chain)
                       : kind == 40 ? static_cast<CZEntity*>(&rig.lower)
                                    : static_cast<CZEntity*>(&rig.Updater());
    CZIMemoryStream in(data, size);
    in.SetVersion(5, 0, 7, 0);
    in.SetPhase(2);
    const int32_t result = target->ReadData(in);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)target->WriteData(out);
    if (result < 0) return;
    const CZVector3 targets[] = {{1.0f, 0.5f, 0.0f},
                                 {30.0f, -2.0f, 1.0f},
                                 {0.5f, 0.25f, 0.0f},
                                 {-0.2f, 0.9f, 0.4f},
                                 {0.0f, 0.0f, 0.0f}};
    for (int32_t mode : {rig.chain->GetMode(), 0, 2, 1, 3}) {
        rig.chain->SetLong(zchain::kMode, 0, mode);
        rig.chain->ApplyStoredPose();
        for (const CZVector3& p : targets) {
            rig.EndPose().SetPosition(p);
            (void)rig.Updater().Evaluate();
            (void)rig.Commit();  // a fuzzed chain may miss links; only faults count
            for (CZKineChainBone* bone : {&rig.root, &rig.upper, &rig.lower}) {
                (void)bone->GetLocalBBox();
                (void)bone->GetWorldBoundingSphere();
            }
            (void)rig.chain->GetLocalBBox();
        }
        rig.chain->CapturePose();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t kind = data[0] % kClasses;
    if (kind >= 38) {
        PlayChain(kind, data + 1, size - 1);
        return 0;
    }
    if (kind >= kMapClasses) {
        std::unique_ptr<CZProcessor> processor = MakeProcessor(kind);
        size_t skip = 1;
        const int16_t* version = kCurveVersions[6];
        if (kind == kCurveKind && size > 1) {
            version = kCurveVersions[data[1] % 7];
            skip = 2;
        }
        CZIMemoryStream in(data + skip, size - skip);
        in.SetVersion(version[0], version[1], version[2], 0);
        in.SetPhase(2);
        const int32_t result = processor->ReadData(in);
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        (void)processor->WriteData(out);
        auto* driver = dynamic_cast<CZAnimDriver*>(processor.get());
        if (result >= 0 && driver) {
            CZTestGeometry geometry;
            {
                CZGeometryLock lock(geometry, zgeom::kWriteTopology);
                geometry.InsertVertices(16, 0);
            }
            PlayDriver(*driver, geometry);
        }
        if (auto* sim = dynamic_cast<CZRigidBodySimulator*>(processor.get()); sim && result >= 0) {
            // Gravity, mass and damping as read (NaN and infinities included).
            CZClock clock;
            clock.SetPlaying(true);
            CZFullKS pose;
            sim->SetPoseAndClock(&pose, &clock);
            sim->Start();
            sim->AddForce({1.0f, 0.0f, -1.0f});
            for (int32_t i = 1; i <= 16; ++i) {
                clock.SetTime(0.01f * static_cast<float>(i * i));
                (void)sim->GetMaxTimeStep();
                (void)sim->Evaluate();
            }
            sim->Stop();
        }
        if (auto* spring = dynamic_cast<CZSpringDamper*>(processor.get())) {
            if (result >= 0) PlaySpring(*spring);
        } else if (auto* cns = dynamic_cast<CZConstraint*>(processor.get()); cns && result >= 0) {
            PlayConstraint(*cns);
        }
        if (auto* particles = dynamic_cast<CZParticleSimulator*>(processor.get()); particles && result >= 0)
            PlayParticles(*particles, data + 1, size - 1);
        if (auto* relation = dynamic_cast<CZCustomRelation*>(processor.get()); relation && result >= 0) {
            const int64_t used = in.Tell();
            if (used >= 0 && static_cast<size_t>(used) <= size - 1)
                PlayRelation(*relation, data + 1 + used, size - 1 - static_cast<size_t>(used));
        }
        processor->Reset();
        return 0;
    }
    std::unique_ptr<CZKeyedAnimMap> map = Make(kind);
    CZIMemoryStream in(data + 1, size - 1);
    in.SetVersion(5, 0, 7, 0);
    in.SetPhase(2);
    const int32_t result = map->ReadData(in);
    // A failed read leaves no keys behind.
    if (result < 0 && map->GetKeyCount() != 0) __builtin_trap();

    CZTestGeometry geometry;
    {
        CZGeometryLock lock(geometry, zgeom::kWriteTopology);
        geometry.InsertVertices(16, 0);
    }
    // 64 times from before the first key to after the last (times from the
    // stream may be anything, NaN and infinities included).
    const float start = map->GetStartTime(), end = map->GetEndTime();
    const float span = std::isfinite(end - start) ? end - start : 1.0f;
    for (int32_t mode = 0; mode <= 5; ++mode)
        for (int32_t ends : {0, 2})
            for (int32_t k = 0; k < 64; ++k) {
                const float t = start - 0.1f * span + span * 1.2f * static_cast<float>(k) / 63.0f;
                EvaluateAt(*map, t, mode, ends, geometry);
            }

    // Key edits through the parameters (a stream's keys need not be in
    // order: edits on them must still stay within the list).
    const int32_t n = map->GetKeyCount();
    if (n > 0) {
        map->SetFloatAt(zanimparam::kKeyTime, n - 1, 0, start + 0.35f);
        map->SetFloatAt(zanimparam::kKeyTime, 0, 0, end + 1.0f);
        map->SetFloat(zanimparam::kTension, 0, 0.5f);
        CZTypedValue value;
        value.ClearAndSetKind(map->GetParamType(zanimparam::kKey));
        map->GetValueAt(zanimparam::kKey, n / 2, value);
        map->SetValueAt(zanimparam::kKey, n / 2, value);
    }

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)map->WriteData(out);
    map->Reset();
    return 0;
}
