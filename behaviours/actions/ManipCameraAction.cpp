/*
 * Moves the current view camera by running a camera mover between Execute and Stop. Execute takes
 * the camera from the view and the mover class from the stored kind, connects the mover to the
 * camera's pose mixer, adds it to the world and begins the drag. Stop ends the drag, removes the
 * mover and drops pose mixers no longer used. m_mover marks a drag in progress; m_camera is kept
 * beside it so that Stop cleans up the camera that was moved, even if the view has switched since.
 */
#include "behaviours/actions/ManipCameraAction.h"

#include "behaviours/actions/CameraMover.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/MixableProcessor.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

namespace {
constexpr uint32_t kMaxKind = 5, kMaxPanMode = 15, kMaxOrbitMode = 17;
// The zoom speed the action hands every zoom mover.
constexpr float kZoomSpeed = 1.0f;

// Zero means the kind has no mover; Execute then returns without creating anything.
int32_t MoverClassOf(int32_t kind) {
    switch (kind) {
        case CZManipCameraAction::kPan:
            return zcid::kPanCamera;
        case CZManipCameraAction::kZoom:
            return zcid::kZoomCamera;
        case CZManipCameraAction::kOrbit:
            return zcid::kOrbitCamera;
        default:
            return 0;
    }
}
}  // namespace

std::span<const CZParamRow> CZManipCameraAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZManipCameraAction::GetOrbitMode, &CZManipCameraAction::SetOrbitMode>(
            kOrbitModeParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZManipCameraAction::GetPanMode, &CZManipCameraAction::SetPanMode>(
            kPanModeParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZManipCameraAction::GetDragFlag, &CZManipCameraAction::SetDragFlag>(
            kDragFlagParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZManipCameraAction::GetLookAroundFlag, &CZManipCameraAction::SetLookAroundFlag>(
            kLookAroundParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZManipCameraAction::GetWeight, &CZManipCameraAction::SetWeight>(
            kWeightParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

CZManipCameraAction::~CZManipCameraAction() {
    // A drag still running must not leave its mover behind. In a destructor this call reaches this
    // class's own Stop, not a further override.
    Stop();
}

// Drag and look-around exclude each other in the setters: switching one on clears the other,
// switching one off leaves the other alone.
void CZManipCameraAction::SetDragFlag(bool on) {
    m_dragFlag = on ? 1 : 0;
    if (on) m_lookAround = 0;
}

void CZManipCameraAction::SetLookAroundFlag(bool on) {
    m_lookAround = on ? 1 : 0;
    if (on) m_dragFlag = 0;
}

CZProcessor* CZManipCameraAction::GetMover() const {
    return dynamic_cast<CZProcessor*>(m_mover.GetEntity());
}

CZCamera* CZManipCameraAction::GetMovedCamera() const {
    CZEntity* e = m_camera.GetEntity();
    return e && e->IsKindOf(zcid::kCamera) ? static_cast<CZCamera*>(e) : nullptr;
}

void CZManipCameraAction::Execute(float) {
    // One mover at a time: a second press ends the drag still running.
    if (GetMover()) Stop();
    IZFramework* fw = GetFramework();
    if (!fw) return;
    // Forgotten before the checks, so an early return leaves no camera recorded.
    m_camera.Detach();
    IZPictureCamera* view = fw->View().GetViewCamera();
    CZObject* object = view ? view->GetCameraObject() : nullptr;
    if (!object || !object->IsKindOf(zcid::kCamera) || object->GetWorldIndex() > kLastWorldIndex) return;
    auto* camera = static_cast<CZCamera*>(object);
    const int32_t classId = MoverClassOf(m_kind);
    if (classId == 0) return;
    CZProcessor* m = fw->Entities().CreateProcessor(classId);
    auto* mover = dynamic_cast<IZCameraMover*>(m);
    if (!mover) {
        // A class the factory cannot make yet: the action stays idle.
        if (m) fw->Entities().DeleteEntity(m);
        return;
    }
    m_camera.SetEntity(camera);
    IZGraphPort* port = fw->View().GetViewGraphPort();
    mover->SetDragFlags(m_dragFlag != 0, m_lookAround != 0, kZoomSpeed);
    // The mixer is requested at the mover's own priority, so the mover must exist first.
    CZProcessor* mixer = fw->Animation().GetPoseMixer(camera->GetKS(), m->GetPriority(), true);
    mover->SetCamera(camera, mixer, port);
    if (m_kind == kPan) mover->SetPanMode(m_panMode);
    if (m_kind == kOrbit) {
        mover->SetTrackballKind(m_orbitMode);
        mover->SetRadiusOption(m_radiusOption != 0);
    }
    m->SetFloat(CZMixableProcessor::kMixWeightParam, 0, m_weight);
    fw->WorldLists().AddProcessor(m, true);
    mover->BeginDrag();
    m_mover.SetEntity(m);
}

void CZManipCameraAction::Stop() {
    CZProcessor* m = GetMover();
    if (!m) {
        m_mover.Detach();
        m_camera.Detach();
        return;
    }
    if (auto* mover = dynamic_cast<IZCameraMover*>(m)) mover->EndDrag();
    // Detached before the removal, so a nested Stop finds no mover; m still holds the pointer that
    // RemoveProcessor needs.
    m_mover.Detach();
    IZFramework* fw = GetFramework();
    if (fw) fw->Scheduler().RemoveProcessor(m);
    CZCamera* camera = GetMovedCamera();
    // Runs after the mover's removal, so that the mixer it fed can count as unused.
    if (fw && camera) fw->Animation().RemoveUnusedPoseMixers(camera->GetKS());
    m_camera.Detach();
}

void CZManipCameraAction::Reset() {
    Stop();
    CZAction::Reset();
}

int32_t CZManipCameraAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kMaxKind, m_kind);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kMaxPanMode, m_panMode);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kMaxOrbitMode, m_orbitMode);
    // Bit 0 is the radius option, bit 1 drag, bit 2 look-around. Radius option with look-around
    // packs to 1 | 4 = 5, which ReadData splits back into 1, 0 and 1.
    const uint8_t packed =
        static_cast<uint8_t>((m_radiusOption ? 1 : 0) | (m_dragFlag ? 2 : 0) | (m_lookAround ? 4 : 0));
    // Still the result of the orbit mode write; the packing in between does not touch it.
    if (r < 0) return r;
    r = stream.WriteByte(packed);
    if (r < 0) return r;
    r = stream.WriteFloat(m_weight);
    return r;
}

int32_t CZManipCameraAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    if (r < 0) return r;
    int32_t kind = 0, pan = 0, orbit = 0;
    uint8_t packed = 0;
    float weight = 0.0f;
    // The bounds must stay the same constants WriteData passes. Members are assigned only after
    // the last read, so a failure part way leaves them unchanged.
    r = stream.ReadCompactLong(kMaxKind, kind);
    if (r < 0) return zr::kReadFail;
    r = stream.ReadCompactLong(kMaxPanMode, pan);
    if (r < 0) return zr::kReadFail;
    r = stream.ReadCompactLong(kMaxOrbitMode, orbit);
    if (r < 0) return zr::kReadFail;
    r = stream.ReadByte(packed);
    if (r < 0) return zr::kReadFail;
    r = stream.ReadFloat(weight);
    if (r < 0) return zr::kReadFail;
    m_kind = kind;
    m_panMode = pan;
    m_orbitMode = orbit;
    m_radiusOption = packed & 1;
    m_dragFlag = (packed >> 1) & 1;
    m_lookAround = (packed >> 2) & 1;
    m_weight = weight;
    return zr::kOk;
}
