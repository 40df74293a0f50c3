/*
 * Turns pointer movement into position, orientation or scale contributions that are added, with a
 * mix weight, to the pose mixers of its targets. Targets are attached first; Start then captures
 * their poses and the press point, and each Evaluate recomputes the result from those start poses,
 * so nothing accumulates from tick to tick. Translation and rotation can test the result against
 * obstacles: after a collision the start poses and the press are both moved to the last free state
 * and the drag continues from there. The snap search for a single translated object is stepped
 * while drawing the gizmo, on the poses the evaluation has produced, and GetSnapResultFor hands
 * out its outcome. Mixers and objects are held through links that may become empty, so each use
 * tests them again.
 */
#include "interaction/manipulators/KSManipulator.h"

#include "animation/drivers/PoseMixer.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Quat.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/math/Sphere.h"
#include "foundation/runtime/Result.h"
#include "geometry/modifiers/TextureProjector.h"
#include "interaction/snapping/CollisionContext.h"
#include "interaction/snapping/SnapResult.h"
#include "interaction/snapping/SnapSession.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Object.h"
#include "scene/objects/ObjectServices.h"
#include "scene/world/Clock.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The square around the press pixel the pointer leaves before a drag with a
// dead zone turns, and before snapping arms.
constexpr int32_t kDeadZonePixels = 4;
constexpr int32_t kSnapArmPixels = 2;
// The drag plane is never seen at more than 80 degrees from its normal.
constexpr float kMaxDragPlaneAngle = 1.3962634f;
// Lower bound of the trackball radius in BeginRotate: targets without a box have zero extent, and
// the trackball still needs a radius above zero.
constexpr float kMinTrackballRadius = 0.0001f;
// A box axis shorter than this takes no scale factor.
constexpr float kMinScaleExtent = 0.001f;
// Smallest magnitude a scale component may reach. It also keeps the divisions by the new scale in
// DragScale away from zero.
constexpr float kMinScale = 0.01f;
// The throw velocity is sampled at most this often (clock seconds).
constexpr float kVelocitySampleInterval = 0.1f;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
// The preview shows nothing for a snap change below twice the snap distance
// and 0.2 degrees; it jumps without animation to a change below a quarter of
// the object's mean size and 15 degrees.
constexpr float kPreviewMinAngle = 0.0034906585f;
constexpr float kPreviewInstantAngle = 0.2617994f;
constexpr float kPreviewInstantShare = 0.25f;
// One period of movement toward the snapped pose, then two of rest.
constexpr int32_t kPreviewCycle = 3;

// Nearest multiple of step, halves away from zero (as CZVector3::SnapToGrid).
float SnapToStep(float v, float step) {
    // Borrows the vector's own rounding so that scale factors round exactly as positions do; with
    // a step of 0.25, 0.3 becomes 0.25 and 0.375 becomes 0.5.
    CZVector3 t{v, 0.0f, 0.0f};
    t.SnapToGrid(step);
    return t.x;
}

// Zero counts as positive, so a product with this sign does not vanish for a start scale of 0.
float SignOr1(float v) {
    return v < 0.0f ? -1.0f : 1.0f;
}

// The sign comes from the start scale, so a mirrored object stays mirrored: from a start of -2, a
// result of -0.004 becomes -0.01.
float FloorScale(float s, float start) {
    return std::fabs(s) < kMinScale ? kMinScale * SignOr1(start) : s;
}

// In these modes one move, from ComputePlaneMove, serves every target. The axis modes below may
// need a move of their own for each target.
bool IsPlaneMode(int32_t mode) {
    return mode == CZKSManipulator::kFree || mode == CZKSManipulator::kCameraX ||
           mode == CZKSManipulator::kCameraY || mode == CZKSManipulator::kFrontBack ||
           mode == CZKSManipulator::kBackFront;
}

// The range test relies on kObjectX to kObjectZ being consecutive; ComputeAxisMove also subtracts
// kObjectX to get the axis index.
bool IsAxisMode(int32_t mode) {
    return (mode >= CZKSManipulator::kObjectX && mode <= CZKSManipulator::kObjectZ) ||
           mode == CZKSManipulator::kGivenDirection;
}

bool IsGroundMode(int32_t mode) {
    return mode == CZKSManipulator::kFrontBack || mode == CZKSManipulator::kBackFront;
}

// The local box of a pose's first object owner, or the target box of a
// texture projector owning it; false without one.
bool LocalBoxOf(CZFullKS* pose, CZBox3D& out) {
    if (!pose) return false;
    for (int32_t i = 0; i < pose->GetOwnerCount(); ++i) {
        CZEntity* owner = pose->GetOwnerAt(i);
        if (!owner) continue;
        if (owner->IsObject()) {
            const CZBox3D* box = static_cast<CZObject*>(owner)->GetLocalBBox();
            // The first object owner decides: if it has no usable box the search ends here, and
            // later owners are not tried.
            if (!box || box->IsEmpty()) return false;
            out = *box;
            return true;
        }
        if (auto* projector = dynamic_cast<CZTextureProjector*>(owner)) {
            // The box is written before it is tested, so callers have to go by the return value
            // and not by the contents of out.
            out = projector->GetTargetBoundingBox();
            return !out.IsEmpty();
        }
    }
    return false;
}

}  // namespace

// A square test with the border included: for n = 4 an offset of (4, -4) is still inside and (5,
// 0) is outside.
bool ZIsWithinPixels(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t n) {
    return std::abs(x - x0) <= n && std::abs(y - y0) <= n;
}

CZKSManipulator::CZKSManipulator() {
    SetDefaults();
}

CZKSManipulator::~CZKSManipulator() = default;

// ---------------------------------------------------------------------------
// Configuration

void CZKSManipulator::Configure(CZParamID editedParam, bool flag1, bool flag2, float step, float divisor) {
    // Defaults are restored before the arguments are stored, so modes, pivot, colours and snapping
    // options set earlier are lost and have to be set after this call. Targets already added stay
    // attached.
    SetLoaded();
    SetDefaults();
    ResetEditState();
    m_editedParam = editedParam;
    SetDragging(flag1);
    SetMixerFlag(flag2);
    m_step = step;
    m_divisor = divisor;
}

void CZKSManipulator::SetDefaults() {
    m_editedParam = -1;
    m_translationMode = kFree;
    m_rotationMode = kDefaultRotationMode;
    m_scaleMode = kScalePerAxis;
    m_translationDirection = {};
    m_pivotMode = kPivotAuto;
    m_pivotPoint = {};
    m_rotationAxis = {};
    m_matchColor = {1.0f, 1.0f, 1.0f, 1.0f};
    m_previewOutlineColor = {1.0f, 1.0f, 1.0f, 1.0f};
    m_previewWireColor = {1.0f, 1.0f, 1.0f, 1.0f};
    m_dragTransparency = 0.0f;
    m_step = 0.0f;
    m_divisor = 1.0f;
    m_previewTransparency = 0.5f;
    m_previewPeriod = 1.0f;
    m_signedAngle = false;
    m_keepVolume = false;
    m_collisionTesting = false;
    m_snapping = false;
    m_snapPreview = true;
}

void CZKSManipulator::ResetEditState() {
    // A negative value stands for no saved tilt. The first UpdateDragPlane of a drag replaces it
    // with a value of at least 0.
    m_savedTilt = -1.0f;
    // Until Start runs again, Evaluate writes nothing. This method clears flags only; the snap
    // session and the collision context are released in Reset.
    m_started = false;
    m_collisionActive = false;
    m_obstaclesStale = false;
    m_snapActive = false;
    m_snapArmed = false;
}

void CZKSManipulator::SetDragTransparency(float value) {
    // Clamped before the comparison, so 1.5 and 1.0 count as the same setting and the second call
    // changes nothing. Outside user interaction the value is merely stored; AddTarget applies it
    // to objects that join during interaction.
    value = std::clamp(value, 0.0f, 1.0f);
    if (value == m_dragTransparency) return;
    m_dragTransparency = value;
    if (!UserInteractionEnabled()) return;
    for (Target& t : m_targets) {
        if (value > 0.0f) {
            if (CZObject* object = t.object.Get()) object->SetTransparency(value);
        } else {
            // Back to what the object showed before the drag, not to 0.
            RestoreTransparency(t);
        }
    }
}

void CZKSManipulator::SetSnapping(bool on) {
    if (on == m_snapping) return;
    // The answer is taken before the change and compared after it, so the scheduler hears of this
    // processor only when its need for ticks really flips.
    const bool before = IsTimeDependent();
    m_snapping = on;
    NotifyTimeDependence(before);
}

void CZKSManipulator::SetSnapPreview(bool on) {
    if (on == m_snapPreview) return;
    const bool before = IsTimeDependent();
    m_snapPreview = on;
    NotifyTimeDependence(before);
}

void CZKSManipulator::SetSnapPreviewPeriod(float seconds) {
    if (seconds == m_previewPeriod) return;
    const bool before = IsTimeDependent();
    m_previewPeriod = seconds;
    NotifyTimeDependence(before);
}

void CZKSManipulator::NotifyTimeDependence(bool before) {
    // Call this after the change, with the answer from before it. Reporting an unchanged state
    // would count the processor twice or release it twice in the scheduler.
    const bool now = IsTimeDependent();
    if (now == before) return;
    if (IZFramework* fw = GetFramework()) fw->Scheduler().CountActiveProcessor(this, now);
}

bool CZKSManipulator::IsTimeDependent() const {
    // Ticks are needed just for the animated preview: with a period of 0 the preview is drawn at
    // its final pose at once and nothing depends on time.
    return m_snapping && m_snapActive && m_snap && m_snapPreview && m_previewPeriod > 0.0f;
}

// ---------------------------------------------------------------------------
// Processor answers

void CZKSManipulator::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // An index out of range leaves entity and id as the caller set them.
    if (i < 0 || i >= GetOutputCount()) return;
    entity = m_targets[static_cast<size_t>(i)].mixer.Get();
    // The reported parameter has to cover what the drags write: a rotation adds positions when the
    // pivot moves the targets, and a scale drag adds a position together with each scale.
    if (m_editedParam == kEditOrientation)
        id = RotationMovesPosition() ? zmixer::kPosOri : zmixer::kOrientation;
    else if (m_editedParam == kEditScale)
        id = zmixer::kPosScale;
    else
        id = zmixer::kPosition;
}

int32_t CZKSManipulator::GetPriority() const {
    if (!IsDragging() && !IsMixerFlagSet()) return 1000;
    return m_editedParam == kEditOrientation ? 5000 : 2000;
}

bool CZKSManipulator::WritesParam(const CZEntity*, CZParamID id) const {
    return id == zparam::kAny;
}

bool CZKSManipulator::ReadsParam(const CZEntity*, CZParamID id) const {
    return id == zparam::kAny;
}

// Tells whether a turn also shifts the targets' positions. It has to agree with GetPivotPoint: a
// single target in automatic mode with a zero pivot point turns about its own origin, so its
// position stays. GetOutput and DragRotate both ask here, which keeps the declared output and the
// written one the same.
bool CZKSManipulator::RotationMovesPosition() const {
    const size_t n = m_targets.size();
    switch (m_pivotMode) {
        case kPivotCentre:
        case kPivotWorld:
            return true;
        case kPivotFirstFrame:
            return n == 1;
        case kPivotAuto:
            return n > 1 || !m_pivotPoint.IsZero();
        default:
            return false;
    }
}

void CZKSManipulator::Reset() {
    for (Target& t : m_targets) {
        // Detaching and restoring the transparency need the links kept in the targets, so both
        // come before the list is cleared.
        if (CZPoseMixer* mixer = t.mixer.Get()) DetachFromOutputEntity(mixer);
        if (m_dragTransparency > 0.0f && UserInteractionEnabled()) RestoreTransparency(t);
    }
    m_targets.clear();
    // The snap session was given a plain pointer to the collision context, so it has to go before
    // the context is destroyed below.
    DeleteSnapSession();
    if (m_collision) m_collision->FreeAllTrees();
    m_collision.reset();
    m_collisionPositions.clear();
    m_collisionOrientations.clear();
    m_velocity = {};
    m_sampledMove = {};
    m_pressValid = false;
    ResetEditState();
    CZMixableProcessor::Reset();
}

// ---------------------------------------------------------------------------
// Services

CZFullKS* CZKSManipulator::PoseOf(const Target& t) const {
    // Looked up through the mixer on each use and never kept, so a target whose mixer has gone
    // yields null and the callers skip it.
    CZPoseMixer* mixer = t.mixer.Get();
    return mixer ? mixer->GetTarget() : nullptr;
}

CZPoseMixer* CZKSManipulator::GetTargetMixer(int32_t i) const {
    if (i < 0 || i >= GetTargetCount()) return nullptr;
    return m_targets[static_cast<size_t>(i)].mixer.Get();
}

CZObject* CZKSManipulator::GetTargetObject(CZPoseMixer* mixer) {
    CZFullKS* pose = mixer ? mixer->GetTarget() : nullptr;
    if (!pose) return nullptr;
    for (int32_t i = 0; i < pose->GetOwnerCount(); ++i) {
        CZEntity* owner = pose->GetOwnerAt(i);
        if (owner && owner->IsObject()) return static_cast<CZObject*>(owner);
    }
    return nullptr;
}

CZCamera* CZKSManipulator::ViewCamera() const {
    IZFramework* fw = GetFramework();
    IZPictureCamera* view = fw ? fw->View().GetViewCamera() : nullptr;
    return view ? dynamic_cast<CZCamera*>(view->GetCameraObject()) : nullptr;
}

IZGraphPort* CZKSManipulator::ViewPort() const {
    IZFramework* fw = GetFramework();
    return fw ? fw->View().GetViewGraphPort() : nullptr;
}

bool CZKSManipulator::GetPointer(int32_t& x, int32_t& y) const {
    int16_t px = 0;
    int16_t py = 0;
    IZFramework* fw = GetFramework();
    // Both coordinates are assigned even on failure; without a framework they are 0, 0.
    const bool ok = fw && fw->Interaction().GetPointerState(px, py);
    x = px;
    y = py;
    return ok;
}

float CZKSManipulator::ClockTime() const {
    IZFramework* fw = GetFramework();
    const CZClock* clock = fw ? fw->Entities().GetClock() : nullptr;
    // Without a clock the time stays 0, so DragTranslate sees no time pass and the velocity
    // remains zero.
    return clock ? clock->GetTime() : 0.0f;
}

bool CZKSManipulator::UserInteractionEnabled() const {
    IZFramework* fw = GetFramework();
    return fw && fw->Scheduler().IsInteractive();
}

void CZKSManipulator::RestoreTransparency(Target& t) {
    if (CZObject* object = t.object.Get()) object->SetTransparency(t.savedTransparency);
}

bool CZKSManipulator::NearPoint(int32_t x, int32_t y, CZVector3& out) const {
    CZCamera* camera = ViewCamera();
    IZGraphPort* port = ViewPort();
    if (!camera || !port) return false;
    return camera->UnprojectPixelOnPort(static_cast<float>(x), static_cast<float>(y), *port, out);
}

// Finds the world point under a pixel at the depth of the reference: the near-plane point is
// carried along the view ray to the plane through the reference that faces the camera. Press and
// current point use the same reference, so their difference is a world move that keeps the object
// under the pointer.
bool CZKSManipulator::PointerToFacingPlane(int32_t x, int32_t y, const CZVector3& reference,
                                           CZVector3& out) const {
    CZVector3 near;
    if (!NearPoint(x, y, near)) return false;
    CZCamera* camera = ViewCamera();
    return camera && camera->IntersectViewRayWithFacingPlane(near, reference, out);
}

// ---------------------------------------------------------------------------
// Targets

bool CZKSManipulator::AddTarget(CZProcessor* processor) {
    auto* mixer = dynamic_cast<CZPoseMixer*>(processor);
    if (!mixer) return false;
    for (const Target& t : m_targets)
        if (t.mixer.Get() == mixer) return false;
    // Taken before anything changes, because the code below may switch the snap search on or off
    // and with it the need for ticks.
    const bool before = IsTimeDependent();
    Target& t = m_targets.emplace_back();
    t.mixer.Set(mixer);
    AttachToOutputEntity(mixer);

    CZObject* object = nullptr;
    // The object is linked only during user interaction. Without it neither the collision nor the
    // snap setup below happens, and the target is simply driven through its mixer.
    if (UserInteractionEnabled()) {
        object = GetTargetObject(mixer);
        t.object.Set(object);
        if (object) {
            // The value has to be read before the drag transparency is applied, or the restore at
            // the end would bring back the drag's own value.
            t.savedTransparency = object->GetTransparency();
            if (m_dragTransparency > 0.0f) object->SetTransparency(m_dragTransparency);
        }
    }
    IZMacroObjectInfo* info =
        object && object->HasMacroObjectInfoFlag() ? object->GetMacroObjectInfoServices() : nullptr;
    if (info && info->IsObstacle() && (m_editedParam == kEditPosition || m_editedParam == kEditOrientation)) {
        // The context is made for the first obstacle among the targets and shared by those that
        // follow. A snap session that already exists is told of it here, since it was created
        // without one.
        if (!m_collision) {
            m_collision = std::make_unique<CZCollisionContext>();
            if (IZFramework* fw = GetFramework()) m_collision->ReadTolerance(*fw);
            m_collisionActive = true;
            if (m_snap) m_snap->SetCollisionContext(m_collision.get());
        }
        // Moving objects are added in target order, and RemoveTarget computes an object's index
        // from that order. The obstacles are marked stale and read again by the next drag
        // evaluation that tests collisions.
        m_collision->AddMovingObject(object);
        m_collision->FreeObstacleTrees();
        m_obstaclesStale = true;
        t.collisionTested = true;
    }
    // A single macro object being translated is the one the snap search
    // places; with several targets there is no snap search in use.
    if (object && object->HasMacroObjectInfoFlag() && m_editedParam == kEditPosition &&
        m_targets.size() == 1 && !m_snapActive) {
        // This comes after the collision setup because CreateSnapSession passes the context on.
        // Snapping is not armed yet; the pointer first has to leave the small square around the
        // press.
        m_snapActive = true;
        m_snapArmed = false;
        CreateSnapSession(object);
    }
    // A second target switches the search off but keeps the session, which RemoveTarget deletes
    // when its object leaves.
    if (m_targets.size() > 1) {
        m_snapActive = false;
        m_snapArmed = false;
    }
    NotifyTimeDependence(before);
    return true;
}

void CZKSManipulator::RemoveTarget(CZProcessor* processor) {
    auto found = std::find_if(m_targets.begin(), m_targets.end(),
                              [&](const Target& t) { return t.mixer.Get() == processor; });
    if (found == m_targets.end()) return;
    const bool before = IsTimeDependent();
    // The object's place among the collision context's moving objects: the
    // collision-tested targets before it, in target order.
    int32_t movingIndex = 0;
    for (auto it = m_targets.begin(); it != found; ++it)
        if (it->collisionTested) ++movingIndex;
    if (CZPoseMixer* mixer = found->mixer.Get()) DetachFromOutputEntity(mixer);
    if (m_dragTransparency > 0.0f && UserInteractionEnabled()) RestoreTransparency(*found);
    // Copied out before the erase, which invalidates the iterator.
    const bool tested = found->collisionTested;
    CZObject* object = found->object.Get();
    m_targets.erase(found);
    if (tested && m_collision) {
        m_collision->RemoveMovingObject(movingIndex);
        if (m_collision->GetMovingCount() == 0) m_collisionActive = false;
        m_collision->FreeObstacleTrees();
        m_obstaclesStale = true;
        // The position and orientation lists have one entry per moving object of the context, in
        // the same order, so they are rebuilt as soon as one is removed.
        RebuildCollisionLists();
    }
    // The snap search of this object ends with it (it may outlive the
    // snap-active flag once a second target joined).
    if (object && m_snap && m_snap->GetObject() == object) {
        DeleteSnapSession();
        m_snapActive = false;
        m_snapArmed = false;
    }
    NotifyTimeDependence(before);
}

// ---------------------------------------------------------------------------
// Start poses, boxes

void CZKSManipulator::CaptureStartPoses() {
    // One clock reading serves all targets, so their previews start in step.
    const float now = ClockTime();
    for (Target& t : m_targets) {
        CZFullKS* pose = PoseOf(t);
        if (!pose) continue;
        t.startPosition = pose->GetPosition();
        if (m_editedParam == kEditPosition) {
            // Kept apart from the start position because a collision overwrites that one during
            // the drag, while this one still names the place where the drag began. The snap result
            // and the preview use it when no match can be kept.
            t.returnPosition = t.startPosition;
            t.previewStartTime = now;
        }
        // Turning drags take the orientation, but every collision trial
        // places the object at its start orientation too.
        t.startOrientation.SetQuat(pose->GetQuaternion());
        t.startScale = pose->GetScale();
    }
    RebuildCollisionLists();
}

// Seeds the last free poses with the start poses, so a collision in the very first evaluation has
// something to go back to.
void CZKSManipulator::SaveLastGoodPoses() {
    for (Target& t : m_targets) {
        t.lastGoodPosition = t.startPosition;
        t.lastGoodOrientation.Assign(t.startOrientation);
    }
}

// Makes the last free poses the new start poses. The caller has to move the press to the last free
// pointer point as well, or the distance already covered would be counted twice. Example: start 0,
// press 0, free at pointer 3, collision at pointer 5: start and press both become 3 and the new
// move is 2.
void CZKSManipulator::RestoreLastGoodPoses() {
    for (Target& t : m_targets) {
        t.startPosition = t.lastGoodPosition;
        t.startOrientation.Assign(t.lastGoodOrientation);
    }
    RebuildCollisionLists();
}

// Copies the start poses of the collision-tested targets into the lists that the collision trials
// read. Whatever changes those start poses or the set of targets has to call this again.
void CZKSManipulator::RebuildCollisionLists() {
    m_collisionPositions.clear();
    m_collisionOrientations.clear();
    for (const Target& t : m_targets) {
        if (!t.collisionTested) continue;
        m_collisionPositions.push_back(t.startPosition);
        m_collisionOrientations.emplace_back().Assign(t.startOrientation);
    }
}

// Measures the selection for the rotation radius and the scale factors. A single target is
// measured along its own axes, several along the world axes. If no box is found both results stay
// zero, and the scale drag then takes no factor on any axis.
void CZKSManipulator::ComputeExtents() {
    m_boxSize = {};
    m_boxCentre = {};
    if (m_targets.size() == 1) {
        CZFullKS* pose = PoseOf(m_targets.front());
        CZBox3D box;
        if (!LocalBoxOf(pose, box)) return;
        const CZVector3 size = box.max - box.min;
        const CZVector3& scale = pose->GetScale();
        // The absolute value matters for mirrored objects: a box 2 wide with a scale of -3 gives
        // an extent of 6.
        m_boxSize = {std::fabs(size.x * scale.x), std::fabs(size.y * scale.y), std::fabs(size.z * scale.z)};
        pose->TransformPoint((box.min + box.max) * 0.5f, m_boxCentre);
        return;
    }
    CZBox3D all;
    all.SetEmpty();
    for (const Target& t : m_targets) {
        CZFullKS* pose = PoseOf(t);
        CZBox3D box;
        if (LocalBoxOf(pose, box)) ZTransformBoxByKS(box, pose, all, nullptr);
    }
    if (all.IsEmpty()) return;
    m_boxSize = all.max - all.min;
    m_boxCentre = (all.min + all.max) * 0.5f;
}

void CZKSManipulator::ComputeCentroid() {
    m_centroid = {};
    if (m_targets.empty()) return;
    CZVector3 sum;
    for (const Target& t : m_targets) {
        CZObject* object = t.object.Get();
        // The object is linked only when the target joined during interaction, so it is looked up
        // through the mixer otherwise. The pose position stands in for a missing bounding sphere.
        if (!object) object = GetTargetObject(t.mixer.Get());
        const CZSphere* sphere = object ? object->GetWorldBoundingSphere() : nullptr;
        if (sphere) {
            sum = sum + sphere->centre;
        } else if (CZFullKS* pose = PoseOf(t)) {
            sum = sum + pose->GetPosition();
        }
    }
    m_centroid = sum * (1.0f / static_cast<float>(m_targets.size()));
}

bool CZKSManipulator::CollisionReady() const {
    return m_collisionTesting && m_collisionActive && m_collision && m_collision->GetMovingCount() > 0;
}

// ---------------------------------------------------------------------------
// Start, evaluate

void CZKSManipulator::Start() {
    // The graph starts an activated processor too, and again after a
    // suspension: a drag under way keeps its press and start poses.
    if (m_started) return;
    if (m_editedParam == kEditPosition)
        BeginTranslate();
    else if (m_editedParam == kEditOrientation)
        BeginRotate();
    else if (m_editedParam == kEditScale)
        BeginScale();
    // Set even if the press found no point: the drags test m_pressValid themselves and write
    // nothing in that case.
    m_started = true;
}

int32_t CZKSManipulator::Evaluate() {
    // An evaluation before Start is not an error; it succeeds without adding anything to the
    // mixers.
    if (!m_started) return zr::kOk;
    if (m_editedParam == kEditPosition)
        DragTranslate();
    else if (m_editedParam == kEditOrientation)
        DragRotate();
    else if (m_editedParam == kEditScale)
        DragScale();
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Translation

void CZKSManipulator::BeginTranslate() {
    m_snapArmed = false;
    CaptureStartPoses();
    SaveLastGoodPoses();
    // The centroid fixes the depth of the plane on which press and pointer are compared, so it is
    // computed before the press and not updated during the drag.
    ComputeCentroid();
    GetPointer(m_pressX, m_pressY);
    m_pressValid = PointerToFacingPlane(m_pressX, m_pressY, m_centroid, m_pressPoint);
    // The fallback only gives the points a defined value. DragTranslate does nothing while
    // m_pressValid is false.
    if (!m_pressValid) m_pressPoint = m_centroid;
    m_currentPoint = m_pressPoint;
    m_lastGoodPoint = m_pressPoint;
    m_sampleTime = ClockTime();
    m_sampledMove = {};
    m_velocity = {};
    if (m_pressValid && IsGroundMode(m_translationMode)) {
        // The ground plane lies through the press point with the world z axis as its normal, and
        // the drag plane starts out equal to it. The press is then sent through the same
        // projection as later pointer points, so the move is measured between two like points and
        // starts at zero.
        m_groundPlane.SetFromPointNormal(m_pressPoint, {0.0f, 0.0f, 1.0f}, false);
        m_dragPlane = m_groundPlane;
        m_dragAnchor = m_pressPoint;
        if (!IntersectDragPlane(true, m_pressPoint, m_pressOnDragPlane)) m_pressOnDragPlane = m_pressPoint;
    }
}

// Tilts the drag plane toward the viewer when it would be seen too nearly edge-on, where a small
// pointer step would cover a huge distance. If the normal and the view direction are 87 degrees
// apart, the normal is turned by 7 degrees and 80 remain. The plane still passes through the
// anchor, not through p.
void CZKSManipulator::UpdateDragPlane(bool first, const CZVector3& eye, const CZVector3& cameraX,
                                      const CZVector3& p) {
    CZVector3 v = eye - p;
    // Removing the part along the camera's x axis leaves the vertical viewing angle, so moving the
    // pointer sideways does not add to the tilt.
    v = v - cameraX * v.Dot(cameraX);
    CZVector3 n = m_groundPlane.normal;
    if (m_translationMode == kBackFront) n = -n;
    const float t = ZAngleBetween(n, v) - kMaxDragPlaneAngle;
    // The tilt at the press becomes the minimum for the whole drag: later calls may tilt the plane
    // further but never less than at the start.
    if (first) m_savedTilt = std::max(t, 0.0f);
    const float tilt = std::max(t, m_savedTilt);
    CZVector3 axis;
    axis.SetCross(n, v);
    CZVector3 normal = n;
    // With parallel directions the cross product has no length and gives no axis to turn about, so
    // the normal is left as it is.
    if (tilt > 0.0f && axis.Length() > 1e-12f) {
        CZOrientation turn;
        turn.SetFromAxisAngle(axis, tilt);
        turn.Rotate(normal);
    }
    m_dragPlane.SetFromPointNormal(m_dragAnchor, normal, true);
}

// Sends the eye ray through p to the drag plane and drops the hit onto the ground plane. The
// tilted plane keeps the hit at a reasonable distance, and the projection keeps the resulting move
// level. False without a camera or a hit; out is not written then.
bool CZKSManipulator::IntersectDragPlane(bool first, const CZVector3& p, CZVector3& out) {
    CZCamera* camera = ViewCamera();
    if (!camera) return false;
    CZVector3 eye, xAxis, yAxis, zAxis;
    camera->GetViewFrame(eye, xAxis, yAxis, zAxis);
    UpdateDragPlane(first, eye, xAxis, p);
    CZVector3 hit;
    if (!m_dragPlane.IntersectRay(eye, p - eye, hit)) return false;
    m_groundPlane.ProjectPoint(hit, out);
    return true;
}

// Computes the move shared by all targets from the pointer's world move. It returns false for axis
// modes, without a camera, or when the ground modes find no hit, and the targets then get no
// position in this evaluation.
bool CZKSManipulator::ComputePlaneMove(CZVector3& move) {
    const CZVector3 m = m_currentPoint - m_pressPoint;
    CZCamera* camera = ViewCamera();
    if (!camera) return false;
    CZVector3 eye, xAxis, yAxis, zAxis;
    camera->GetViewFrame(eye, xAxis, yAxis, zAxis);
    switch (m_translationMode) {
        case kFree:
            move = m;
            return true;
        case kCameraX:
            move = xAxis * m.Dot(xAxis);
            return true;
        case kCameraY:
            move = yAxis * m.Dot(yAxis);
            return true;
        case kFrontBack:
        case kBackFront: {
            CZVector3 hit;
            if (!IntersectDragPlane(false, m_currentPoint, hit)) return false;
            move = hit - m_pressOnDragPlane;
            CZVector3 zp;
            m_groundPlane.ProjectDirection(zAxis, zp);
            // Looking straight down or up, the camera's z axis has almost no direction on the
            // ground. The zero vector then makes e zero, and the mirroring below has no effect.
            if (zp.Length() > 1e-6f)
                zp.Normalize();
            else
                zp = {};
            const float e = move.Dot(zp);
            const bool up = m.Dot(yAxis) > 0.0f;
            const bool away = m_translationMode == kFrontBack ? e < 0.0f : e > 0.0f;
            // Mirrors the part along the view when it runs against the pointer's vertical motion
            // and leaves the sideways part alone: with e = 2, subtracting 4 times zp turns the
            // part into -2. In kFrontBack mode pointer up has to go with negative e, in kBackFront
            // with positive e.
            if (up != away) move = move - zp * (2.0f * e);
            m_groundPlane.ProjectDirection(move, move);
            return true;
        }
        default:
            return false;
    }
}

bool CZKSManipulator::ComputeAxisMove(const Target& t, CZVector3& move) const {
    const CZFullKS* pose = PoseOf(t);
    if (!pose) return false;
    const CZVector3 m = m_currentPoint - m_pressPoint;
    CZVector3 axis;
    if (m_translationMode >= kObjectX && m_translationMode <= kObjectZ) {
        axis = pose->GetOrientationRef().GetAxis(m_translationMode - kObjectX);
    } else if (m_translationMode == kGivenDirection) {
        // No direction given: no motion.
        pose->GetOrientationRef().GetRotated(m_translationDirection, axis);
    } else {
        return false;
    }
    // Projects the pointer move onto the axis. This equals the true projection for an axis of unit
    // length, and nothing here normalises a given direction.
    move = axis * axis.Dot(m);
    return true;
}

void CZKSManipulator::DragTranslate() {
    if (!ViewCamera() || !m_pressValid) return;
    // With a grid step the positions are rounded after the move is found, so a tested move would
    // not be the one written; collision handling is left out then.
    const bool collide = CollisionReady() && !(m_step > 0.0f);

    int32_t x = 0;
    int32_t y = 0;
    GetPointer(x, y);
    // Once armed, the search stays armed for the rest of the drag, even if the pointer returns to
    // the press.
    if (m_snapping && m_snapActive && !m_snapArmed &&
        !ZIsWithinPixels(x, y, m_pressX, m_pressY, kSnapArmPixels))
        m_snapArmed = true;

    CZVector3 s;
    if (!PointerToFacingPlane(x, y, m_centroid, s)) return;
    m_currentPoint = s;

    const bool plane = IsPlaneMode(m_translationMode);
    const bool axis = IsAxisMode(m_translationMode);
    // With several targets each one moves along its own axis. There is no single move to test, so
    // the collision part below is passed over.
    const bool perTarget = axis && m_targets.size() > 1;
    CZVector3 move;
    bool found = false;
    // A lambda because the move may be needed twice: after a collision the press point and start
    // poses change and the move has to be computed again.
    auto computeMove = [&]() {
        move = {};
        if (plane)
            found = ComputePlaneMove(move);
        else if (axis && m_targets.size() == 1)
            found = ComputeAxisMove(m_targets.front(), move);
    };
    computeMove();

    // The per-frame snap search runs in the gizmo pass, on the poses written here.
    bool free = true;
    if (collide && !perTarget) {
        IZFramework* fw = GetFramework();
        // Obstacles are read here, not when targets change, so several changes in a row cost one
        // refresh.
        if (m_obstaclesStale && fw) {
            m_collision->RefreshObstacles(*fw);
            m_obstaclesStale = false;
        }
        if (m_collision->GetObstacleCount() > 0 && found && !move.IsZero()) {
            m_collision->PlaceAllTranslated(m_collisionPositions, move);
            // The start poses and the press have to go back together. The ground modes also need
            // the press projected anew, because their move is measured from that projected point.
            if (m_collision->AnyCollision()) {
                free = false;
                RestoreLastGoodPoses();
                m_pressPoint = m_lastGoodPoint;
                if (IsGroundMode(m_translationMode) &&
                    !IntersectDragPlane(false, m_pressPoint, m_pressOnDragPlane))
                    m_pressOnDragPlane = m_pressPoint;
                computeMove();
            } else {
                m_lastGoodPoint = s;
            }
        }
        if (found && !move.IsZero()) m_collision->SlideMove(m_collisionPositions, move);
        // The objects are placed once more at the final move, so the collision states shown belong
        // to the poses written below and not to the trial.
        m_collision->PlaceAllTranslated(m_collisionPositions, found ? move : CZVector3{});
        m_collision->UpdateCollisionStates(true);
    }

    CZVector3 sampled = move;
    bool sampledFound = found;
    for (Target& t : m_targets) {
        CZVector3 own = move;
        bool ownFound = found;
        if (perTarget) {
            ownFound = ComputeAxisMove(t, own);
            // With a separate move for each target, the first target's move supplies the velocity.
            if (&t == &m_targets.front()) {
                sampled = own;
                sampledFound = ownFound;
            }
        }
        if (!ownFound) continue;
        CZVector3 position = t.startPosition + own;
        // Rounds the resulting coordinates, not the move: with a step of 0.5, a start of 0.3 and a
        // move of 0.4 the position 0.7 becomes 0.5, so objects land on a common grid.
        if (m_step > 0.0f) position.SnapToGrid(m_step);
        if (CZPoseMixer* mixer = t.mixer.Get()) mixer->AddPosition(position, GetMixWeight());
        // Recorded only if this evaluation's trial was free. After a collision the older free pose
        // stays the one to return to.
        if (collide && free) t.lastGoodPosition = position;
    }

    const float now = ClockTime();
    if (now > m_sampleTime + kVelocitySampleInterval) {
        if (sampledFound) {
            // Velocity is the change of the move since the last sample over the time between them:
            // 0.3 units in 0.15 seconds give 2 units per second.
            m_velocity = (sampled - m_sampledMove) * (1.0f / (now - m_sampleTime));
            m_sampledMove = sampled;
        } else {
            m_velocity = {};
        }
        m_sampleTime = now;
    } else if (now < m_sampleTime) {
        // The clock has run backwards, so the old sample time is useless and sampling starts over
        // with zero velocity.
        m_sampleTime = now;
        m_sampledMove = {};
        m_velocity = {};
    }
}

// ---------------------------------------------------------------------------
// Rotation

CZVector3 CZKSManipulator::GetPivotPoint() const {
    const CZFullKS* first = m_targets.empty() ? nullptr : PoseOf(m_targets.front());
    // The box centre is the answer for every case that sets nothing else, including automatic mode
    // with several targets. ComputeExtents therefore has to run before this method.
    CZVector3 out = m_boxCentre;
    switch (m_pivotMode) {
        case kPivotFirstFrame:
            if (first) first->TransformPoint(m_pivotPoint, out);
            break;
        case kPivotWorld:
            out = m_pivotPoint;
            break;
        case kPivotAuto:
            if (m_targets.size() == 1 && first) first->TransformPoint(m_pivotPoint, out);
            break;
        default:
            break;
    }
    return out;
}

void CZKSManipulator::BeginRotate() {
    CaptureStartPoses();
    SaveLastGoodPoses();
    ComputeExtents();
    const CZVector3 pivot = GetPivotPoint();
    CZOrientation r0;
    // The ball about the pivot has to reach round the whole box: a box of 2 by 2 by 1 has a
    // diagonal of 3 and gives 1.5, and a pivot 2 away from the centre raises that to 3.5.
    float radius = 0.5f * m_boxSize.Length();
    if (m_targets.size() == 1) {
        r0.Assign(m_targets.front().startOrientation);
        radius += ZDistance(pivot, m_boxCentre);
    }
    m_trackball.Begin(r0, pivot, m_step * kDegToRad, m_divisor);
    if (CZCamera* camera = ViewCamera()) {
        CZVector3 eye, xAxis, yAxis, zAxis;
        camera->GetViewFrame(eye, xAxis, yAxis, zAxis);
        CZOrientation view;
        if (const CZFullKS* pose = camera->GetKS()) view.Assign(pose->GetOrientationRef());
        m_trackball.SetView(!camera->IsOrthographic(), eye, view);
    }
    m_trackball.SetRadius(radius > kMinTrackballRadius ? radius : kMinTrackballRadius);
    m_trackball.SetKind(m_rotationMode, m_rotationAxis);
    m_trackball.SetSignedAngleMode(m_signedAngle);
    GetPointer(m_pressX, m_pressY);
    m_pressValid = NearPoint(m_pressX, m_pressY, m_pressPoint);
    m_currentPoint = m_pressPoint;
    m_lastGoodPoint = m_pressPoint;
    // The press comes last, when centre, view, radius and kind are set. Rotation passes near-plane
    // points to the trackball, unlike translation and scaling, which use points on a facing plane.
    if (m_pressValid) m_trackball.Press(m_pressPoint);
}

void CZKSManipulator::DragRotate() {
    if (!ViewCamera() || !m_pressValid) return;
    int32_t x = 0;
    int32_t y = 0;
    GetPointer(x, y);
    // Inside the dead zone nothing is added to the mixers. The test is repeated against the press
    // pixel in each evaluation.
    if (m_trackball.HasDeadZone() && ZIsWithinPixels(x, y, m_pressX, m_pressY, kDeadZonePixels)) return;
    CZVector3 s;
    if (!NearPoint(x, y, s)) return;
    m_currentPoint = s;
    // A turn about a given axis without one is no turn.
    const bool noAxis = m_rotationMode == CZTrackball::kGivenVector && m_rotationAxis.IsZero();
    // Yields the turn from the trackball's last press to the pointer. After a collision it is
    // called again for the same pointer point, by then measured from the new press.
    auto takeTurn = [&](CZOrientation& q) {
        q.SetIdentity();
        if (noAxis) return;
        m_trackball.Drag(s);
        q.SetQuat(m_trackball.GetDeltaRotation().GetQuat());
    };
    CZOrientation q;
    takeTurn(q);
    const CZVector3 pivot = m_trackball.GetCentre();
    const bool moves = RotationMovesPosition();

    bool collide = CollisionReady();
    if (collide) {
        IZFramework* fw = GetFramework();
        if (m_obstaclesStale && fw) {
            m_collision->RefreshObstacles(*fw);
            m_obstaclesStale = false;
        }
        // Without obstacles there is nothing to fit, so the trial, the placing and the collision
        // states are all skipped.
        collide = m_collision->GetObstacleCount() > 0;
    }
    bool free = true;
    if (collide) {
        if (!q.IsIdentity()) {
            m_collision->PlaceAllRotated(m_collisionPositions, m_collisionOrientations, moves, pivot, q);
            if (m_collision->AnyCollision()) {
                free = false;
                RestoreLastGoodPoses();
                // The trackball is pressed again at the last free point to match the restored
                // start orientations; otherwise the turn already made would be applied a second
                // time.
                if (!noAxis) m_trackball.Press(m_lastGoodPoint);
                takeTurn(q);
            } else {
                m_lastGoodPoint = s;
            }
        }
        if (!q.IsIdentity()) {
            CZOrientation freeTurn;
            m_collision->FitRotation(m_collisionPositions, m_collisionOrientations, moves, pivot,
                                     m_step * kDegToRad, q, freeTurn);
            // The fitted turn replaces the pointer's turn, so the collision placement and the
            // mixers get the same rotation.
            q.Assign(freeTurn);
        }
        m_collision->PlaceAllRotated(m_collisionPositions, m_collisionOrientations, moves, pivot, q);
        m_collision->UpdateCollisionStates(true);
    }

    for (Target& t : m_targets) {
        CZPoseMixer* mixer = t.mixer.Get();
        CZOrientation orientation;
        // Built from the start orientation and the whole turn since the press, so rounding errors
        // do not add up over a long drag.
        orientation.SetProduct(q, t.startOrientation);
        CZVector3 position = t.startPosition;
        if (moves) q.RotateAboutPoint(t.startPosition, pivot, position);
        if (mixer) {
            mixer->AddOrientationQuat(orientation.GetQuat(), GetMixWeight());
            if (moves) mixer->AddPosition(position, GetMixWeight());
        }
        if (collide && free) {
            t.lastGoodOrientation.Assign(orientation);
            t.lastGoodPosition = position;
        }
    }
}

// ---------------------------------------------------------------------------
// Scale

void CZKSManipulator::BeginScale() {
    CaptureStartPoses();
    // The box centre defines the plane on which the pointer is measured, so the extents have to be
    // known before the press is taken.
    ComputeExtents();
    GetPointer(m_pressX, m_pressY);
    m_pressValid = PointerToFacingPlane(m_pressX, m_pressY, m_boxCentre, m_pressPoint);
    m_currentPoint = m_pressPoint;
    m_scaleDirection = {};
    m_scaleDirectionSet = false;
}

// Each factor is the pointer move along an axis divided by the extent there, with its sign chosen
// so that dragging away from q enlarges. Example: extent 4, press at -2, move -1 gives -0.25,
// turned into 0.25 because the press lies on the negative side.
void CZKSManipulator::ScalePerAxis(const CZVector3& q, const CZOrientation& frame, float f[3]) const {
    const CZVector3 m = m_currentPoint - m_pressPoint;
    for (int32_t i = 0; i < 3; ++i) {
        f[i] = 0.0f;
        const float e = m_boxSize[i];
        // Written as a negated comparison so that an extent that is not a number is skipped as
        // well. A flat object would otherwise get an enormous factor.
        if (!(e > kMinScaleExtent)) continue;
        const CZVector3 axis = frame.GetAxis(i);
        float v = axis.Dot(m) / e;
        if (axis.Dot(m_pressPoint - q) < 0.0f) v = -v;
        f[i] = v;
    }
}

void CZKSManipulator::ScaleAlongDragDirection(int32_t axis, const CZVector3& q, float f[3]) {
    f[0] = f[1] = f[2] = 0.0f;
    const CZVector3 m = m_currentPoint - m_pressPoint;
    if (!m_scaleDirectionSet) {
        // A zero move has no direction, so the choice waits for the next evaluation.
        if (m.IsZero()) return;
        m_scaleDirection = m;
        m_scaleDirection.Normalize();
        // The direction is made to point away from q: with q at 0, press at 3 and pointer at 2 the
        // move is -1 and the direction becomes +1. The factor is then negative, -0.25 for an
        // extent of 4, and the object shrinks.
        if (ZDistance(m_pressPoint, q) > ZDistance(m_currentPoint, q)) m_scaleDirection = -m_scaleDirection;
        m_scaleDirectionSet = true;
    }
    const float e = m_boxSize[axis];
    if (e > kMinScaleExtent) f[axis] = m_scaleDirection.Dot(m) / e;
}

// Carries factors given along the frame's axes over to the target's own axes. Each frame axis is
// expressed in the target's start frame, and its absolute components share out the factor: for a
// target turned 90 degrees about z, a factor of 0.5 along x raises its y scale by half.
CZVector3 CZKSManipulator::ApplyScaleFactors(const Target& t, const CZOrientation& frame,
                                             const float f[3]) const {
    const CZVector3& s0 = t.startScale;
    int32_t first = 0;
    int32_t last = 2;
    if (m_scaleMode >= kScaleX && m_scaleMode <= kScaleZ) {
        first = last = m_scaleMode - kScaleX;
    } else if (m_scaleMode != kScalePerAxis && m_scaleMode != kScaleUniform) {
        return s0;
    }
    CZVector3 a;
    for (int32_t i = first; i <= last; ++i) {
        CZVector3 axis;
        t.startOrientation.GetInverseRotated(frame.GetAxis(i), axis);
        axis.Abs();
        a = a + axis * f[i];
    }
    CZVector3 s;
    // The factor stops at 0 so a long inward drag cannot mirror the object, and FloorScale keeps
    // the rest visible: start 2 with a = -1.5 gives 0 and then 0.01.
    for (int32_t k = 0; k < 3; ++k) s[k] = FloorScale(s0[k] * std::max(1.0f + a[k], 0.0f), s0[k]);
    return s;
}

void CZKSManipulator::DragScale() {
    if (!ViewCamera() || !m_pressValid || m_targets.empty()) return;
    int32_t x = 0;
    int32_t y = 0;
    GetPointer(x, y);
    CZVector3 s;
    if (!PointerToFacingPlane(x, y, m_boxCentre, s)) return;
    m_currentPoint = s;

    // A single target scales about its own origin along its own axes; several scale about the
    // centre of their common box.
    const bool one = m_targets.size() == 1;
    CZVector3 q = m_boxCentre;
    CZOrientation frame;
    if (one) {
        const CZFullKS* pose = PoseOf(m_targets.front());
        if (!pose) return;
        q = pose->GetPosition();
        frame.SetQuat(pose->GetQuaternion());
    }

    float f[3] = {0.0f, 0.0f, 0.0f};
    if (m_scaleMode == kScalePerAxis) {
        ScalePerAxis(q, frame, f);
    } else if (m_scaleMode >= kScaleX && m_scaleMode <= kScaleZ) {
        ScaleAlongDragDirection(m_scaleMode - kScaleX, q, f);
    } else if (m_scaleMode == kScaleUniform) {
        ScalePerAxis(q, frame, f);
        // The mean runs over all three axes, including those without a factor: (0.3, 0, 0) gives
        // 0.1 on each.
        const float mean = (f[0] + f[1] + f[2]) / 3.0f;
        f[0] = f[1] = f[2] = mean;
    }
    // The step applies to the factors, not to the scales: a factor of 0.3 with a step of 0.25
    // becomes 0.25, so a start scale of 2 ends at 2.5.
    if (m_step > 0.0f)
        for (float& v : f) v = SnapToStep(v, m_step);

    for (Target& t : m_targets) {
        CZVector3 scale = ApplyScaleFactors(t, frame, f);
        const CZVector3& s0 = t.startScale;
        if (one && m_keepVolume && m_scaleMode >= kScaleX && m_scaleMode <= kScaleZ) {
            const int32_t i = m_scaleMode - kScaleX;
            const int32_t j = (i + 1) % 3;
            const int32_t k = (i + 2) % 3;
            // Keeps the product of the three scales: if one axis grows from 1 to 4, the ratio is
            // 0.25 and the other two are halved, so 4 * 0.5 * 0.5 is 1 again.
            const float ratio = s0[i] / scale[i];
            if (ratio > 0.0f && std::isfinite(ratio)) {
                const float g = std::sqrt(ratio);
                scale[j] = g * s0[j];
                scale[k] = g * s0[k];
                // When the other axes reach the floor, the dragged axis has to give way to hold
                // the volume. From scales of 1, a drag to 40000 would need 0.005 on the others;
                // they stop at 0.01 and the dragged axis becomes 10000.
                if (std::fabs(scale[j]) < kMinScale || std::fabs(scale[k]) < kMinScale) {
                    scale[j] = FloorScale(scale[j], s0[j]);
                    scale[k] = FloorScale(scale[k], s0[k]);
                    scale[i] =
                        std::fabs(s0.x * s0.y * s0.z) / std::fabs(scale[j] * scale[k]) * SignOr1(s0[i]);
                }
            }
        }
        CZVector3 position;
        if (one) {
            CZVector3 local;
            t.startOrientation.GetInverseRotated(t.startPosition - q, local);
            // A start scale of 0 has no ratio, so that component of the offset is left unchanged.
            for (int32_t c = 0; c < 3; ++c) local[c] *= s0[c] != 0.0f ? scale[c] / s0[c] : 1.0f;
            t.startOrientation.GetRotated(local, position);
            position = position + q;
        } else {
            CZVector3 d = t.startPosition - q;
            // Moves the targets apart or together with the same factors as their sizes: an offset
            // of 4 with a factor of 0.5 becomes 6. The lower limit of 0 stops a target at the
            // centre instead of letting it cross to the other side.
            for (int32_t c = 0; c < 3; ++c) d[c] *= std::max(1.0f + f[c], 0.0f);
            position = q + d;
        }
        if (CZPoseMixer* mixer = t.mixer.Get()) {
            mixer->AddScale(scale, GetMixWeight());
            mixer->AddPosition(position, GetMixWeight());
        }
    }
}

// ---------------------------------------------------------------------------
// Snap search

void CZKSManipulator::CreateSnapSession(CZObject* object) {
    m_snap = std::make_unique<CZSnapSession>();
    IZFramework* fw = GetFramework();
    if (fw) m_snap->ReadSnapDistance(*fw);
    m_snap->SetObject(object);
    const CZTypedFArray<CZObject*>* list = fw ? fw->Interaction().GetMacroObjectList() : nullptr;
    std::vector<CZObject*> candidates;
    if (list) {
        const IZMacroObjectInfo* info = object->GetMacroObjectInfoServices();
        const char* types = info ? info->GetSnapTypesText() : nullptr;
        // A null type text is replaced by an empty one before the filter gets it.
        ZFilterBySnapType(list->GetItems(), types ? types : "", candidates);
    }
    // The dragged object never snaps to itself.
    std::erase(candidates, object);
    ZCacheSnapBoxes(candidates);
    m_snap->SetCandidates(candidates);
    // The context may still be null here. AddTarget passes it on if it creates one while this
    // session exists.
    m_snap->SetCollisionContext(m_collision.get());
}

void CZKSManipulator::DeleteSnapSession() {
    if (!m_snap) return;
    m_snap->Reset();
    m_snap.reset();
}

void CZKSManipulator::GetSnapResultFor(CZProcessor* mixer, CZSnapResult& result) const {
    // Cleared before the checks, so an unknown mixer or an inactive search gives an empty result
    // and not the caller's old contents.
    result.Clear();
    if (!m_snapping || !m_snapActive || !m_snap || !mixer) return;
    const auto found = std::find_if(m_targets.begin(), m_targets.end(),
                                    [&](const Target& t) { return t.mixer.Get() == mixer; });
    if (found == m_targets.end()) return;
    if (!m_snap->IsUnsatisfied()) {
        m_snap->GetSnapResult(true, result);
    } else {
        // No match could be kept: the object goes back where the drag began
        // and the sticky constraints it had there hold again.
        result.SetPosition(found->returnPosition);
        result.SetRestore(true);
    }
}

// Steps the snap search and draws its outcome. Because the search advances here and not in
// Evaluate, GetSnapResultFor reflects the last gizmo pass that got beyond these checks.
void CZKSManipulator::DrawGizmo(CZDrawContext* context, IZGraphPort* basePort) {
    if (!context || context->renderMode != 0) return;
    if (m_editedParam != kEditPosition || !m_snapping || !m_snapActive || !m_snap || !m_snapArmed) return;
    auto* port = dynamic_cast<IZGraphPort3D*>(basePort);
    if (!port) return;
    CZVector3 eye;
    if (context->camera) {
        if (CZObject* cameraObject = context->camera->GetCameraObject())
            if (const CZFullKS* pose = cameraObject->GetKS()) eye = pose->GetPosition();
    }
    m_snap->SetCollisionOn(m_collisionTesting && m_collisionActive && m_collision);
    // The step has to come before the drawing: the preview and the matches both read what it found
    // for the poses of this frame.
    m_snap->Step(eye, false);
    if (m_snapPreview) DrawSnapPreview(*port);
    if (!m_snap->IsUnsatisfied()) m_snap->DrawMatches(context, *port, !m_snapPreview, m_matchColor);
}

// Draws, for each target, its box partway between the present pose and the pose the snap would
// give it. Nothing here changes the target's pose.
void CZKSManipulator::DrawSnapPreview(IZGraphPort3D& port) {
    const float now = ClockTime();
    const float snapDistance = m_snap->GetTolerance();
    port.SetLineWidth(2.0f);
    for (Target& t : m_targets) {
        CZFullKS* pose = PoseOf(t);
        CZObject* object = pose ? GetTargetObject(t.mixer.Get()) : nullptr;
        if (!object) continue;
        CZBox3D box;
        object->GetBoundingBox(2, box);
        if (box.IsEmpty()) continue;

        CZVector3 move;
        CZOrientation rotation;
        CZVector3 pivot;
        bool rotated = false;
        if (m_snap->IsUnsatisfied()) {
            // With no match kept, the preview leads back to where the drag began, the same place
            // GetSnapResultFor reports.
            move = t.returnPosition - pose->GetPosition();
        } else {
            bool moved = false;
            m_snap->CombineMatches(true, moved, move, rotated, rotation, pivot);
            if (!moved) move = {};
        }
        float angle = 0.0f;
        if (rotated) {
            CZVector3 axis;
            ZQuatToAxisAngle(rotation.GetQuat(), axis, angle);
            angle = std::fabs(angle);
        }
        const float small = 2.0f * snapDistance;
        // Each component is compared by itself, and the angle has to be small too; a pure rotation
        // is therefore still shown.
        if (std::fabs(move.x) < small && std::fabs(move.y) < small && std::fabs(move.z) < small &&
            angle < kPreviewMinAngle)
            continue;
        // A changed match restarts the animation, so the movement toward the new pose is seen from
        // its beginning.
        if (m_snap->IsChanged()) t.previewStartTime = now;

        const CZVector3 scale = pose->GetScale();
        const CZVector3 size = box.GetSize();
        const float meanSize =
            (std::fabs(size.x * scale.x) + std::fabs(size.y * scale.y) + std::fabs(size.z * scale.z)) / 3.0f;
        float phase = 1.0f;
        if (m_previewPeriod > 0.0f &&
            !(move.Length() < kPreviewInstantShare * meanSize && angle < kPreviewInstantAngle)) {
            // Counts periods since the match changed. With a period of 1 second, 0.4 seconds give
            // the curve's value at 0.4, 1.4 and 2.4 rest at the snapped pose, and 3.4 is again at
            // 0.4 of a new movement.
            const float n = std::max(now - t.previewStartTime, 0.0f) / m_previewPeriod;
            const float whole = std::floor(n);
            // The remainder is taken as a float first, so the conversion to an integer gets a
            // value from 0 to 2 however long the preview has run.
            const auto cycle = static_cast<int64_t>(std::fmod(whole, static_cast<float>(kPreviewCycle)));
            phase = cycle != 0 ? 1.0f : ZSCurve(n - whole);
        }
        if (!(phase > 0.0f)) continue;

        CZVector3 position = pose->GetPosition();
        CZOrientation orientation;
        orientation.Assign(pose->GetOrientationRef());
        if (rotated) {
            CZOrientation target;
            target.Assign(orientation);
            target.PreMultiply(rotation);
            CZQuat shownQuat;
            shownQuat.SetSlerp(orientation.GetQuat(), target.GetQuat(), phase, true);
            CZOrientation shown;
            shown.SetQuat(shownQuat);
            CZOrientation partial;
            // The same share of the rotation turns the position about the pivot, so the box
            // travels on an arc in step with its orientation instead of cutting straight across.
            partial.SetScaledRotation(rotation, phase);
            CZVector3 turned;
            partial.RotateAboutPoint(position, pivot, turned);
            position = turned;
            orientation.Assign(shown);
        }
        // The translation is added after the turn about the pivot, since the pivot refers to the
        // position before the move.
        position.Add(move * phase);

        CZVector3 axis;
        float turn = 0.0f;
        ZQuatToAxisAngle(orientation.GetQuat(), axis, turn);
        const float alpha = 1.0f - m_previewTransparency;
        port.PushMatrix();
        port.Translate(position.x, position.y, position.z);
        // The angle is in radians and is converted to degrees for the port. Without a rotation
        // there may be no axis, and the call is left out.
        if (!axis.IsZero()) port.Rotate(turn / kDegToRad, axis.x, axis.y, axis.z);
        port.Scale(scale.x, scale.y, scale.z);
        const CZVector3 centre = box.GetCenter();
        // Inside the object's frame, shifting to the box centre and scaling by its size makes the
        // cube of edge 1 fill the object's box.
        port.Translate(centre.x, centre.y, centre.z);
        port.Scale(size.x, size.y, size.z);
        port.SetColor(m_previewWireColor.r, m_previewWireColor.g, m_previewWireColor.b, alpha);
        ZDrawWireCube(port, 1.0f);
        port.SetColor(m_previewOutlineColor.r, m_previewOutlineColor.g, m_previewOutlineColor.b, alpha);
        ZDrawSolidCube(port);
        port.PopMatrix();
    }
    // Sets the line width back to 1 for whatever is drawn next.
    port.SetLineWidth(1.0f);
}
