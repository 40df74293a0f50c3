/*
 * Switches the view's camera, a shape's material or geometry, or a pose to a given replacement,
 * and remembers what was there so that Restore can put it back. The camera, material and geometry
 * actions share one base that holds the linked target, an optional linked source and the saved
 * entity, and that streams them in a fixed order. The pose action stands apart: it writes the pose
 * at once, or fills a driver's two keys with the present and the wanted value and lets the driver
 * run between them. In each case the old state is taken before the new one is written.
 */
#include "behaviours/actions/SwitchActions.h"

#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/processing/Processor.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <initializer_list>

namespace {

constexpr CZParamID kDriverInterpolation = 40100000;

// The whole-entity address under which a replaced entity is remembered.
void Remember(CZEntityAddr& saved, CZEntity* entity) {
    // Detaching first means that a null entity leaves the address empty instead of keeping the
    // previous one.
    saved.Detach();
    if (entity) saved.SetParamElement(entity, zparam::kAny, 0);
}

// The saved-set byte and, when set, the saved address.
[[nodiscard]] int32_t WriteSavedAddr(CZOStream& stream, IZFramework& fw, const CZEntityAddr& saved) {
    const bool set = saved.GetEntity() != nullptr;
    int32_t r = stream.WriteByte(set ? 1 : 0);
    // An empty address is written as a single 0 byte with nothing after it; ReadSavedAddr relies
    // on that byte to know whether an address follows.
    if (r < 0 || !set) return r;
    return saved.Write(stream, fw);
}

[[nodiscard]] int32_t ReadSavedAddr(CZIStream& stream, IZFramework& fw, CZEntityAddr& saved) {
    // Emptied up front and again after a failed address read, so the caller never ends up with an
    // old or half-read address.
    saved.Detach();
    uint8_t set = 0;
    int32_t r = stream.ReadByte(set);
    if (r < 0) return r;
    if (set) {
        r = saved.Read(stream, fw);
        if (r < 0) {
            saved.Detach();
            return r;
        }
    }
    return zr::kOk;
}

// The keyed map a driver plays, when it has exactly two keys.
IZKeyedAnimMap* TwoKeyMap(CZProcessor* driver) {
    IZAnimDriverPlay* play = ZAsAnimDriverPlay(driver);
    IZKeyedAnimMap* map = play ? ZAsKeyedAnimMap(play->GetAnimMap()) : nullptr;
    // Execute of the pose action writes key 0 and key 1 and no others, so a map with one key or
    // with three is refused here.
    return map && map->GetKeyCount() == 2 ? map : nullptr;
}

int32_t ReadVct3(CZIStream& stream, CZVector3& v) {
    // A failure part way leaves the earlier components changed. The callers therefore read into
    // local vectors and copy them only later.
    for (float* f : {&v.x, &v.y, &v.z}) {
        if (const int32_t r = stream.ReadFloat(*f); r < 0) return r;
    }
    return zr::kOk;
}

[[nodiscard]] int32_t WriteVct3(CZOStream& stream, const CZVector3& v) {
    int32_t r = stream.WriteFloat(v.x);
    if (r < 0) return r;
    r = stream.WriteFloat(v.y);
    if (r < 0) return r;
    return stream.WriteFloat(v.z);
}

}  // namespace

// ===========================================================================
// ZActionLink

void ZActionLink::Set(CZAction& action, CZEntity* entity, bool input) {
    // The old link is undone before m_input changes, because Clear uses that flag to decide which
    // side to unlink. Setting null is the same as clearing.
    Clear(action);
    if (!entity) return;
    m_addr.SetEntity(entity);
    m_input = input;
    // An entity that is not a CZIOEntity is still remembered and returned as the target or source;
    // it just gets no link.
    if (auto* io = dynamic_cast<CZIOEntity*>(entity)) {
        if (input)
            action.LinkInputEntity(io);
        else
            action.LinkToEntity(io);
    }
}

void ZActionLink::Clear(CZAction& action) {
    // Calling this on an empty link does nothing harmful: the cast of a null entity gives null and
    // the unlink is skipped. Reset, the destructors and Set all count on that.
    if (auto* io = dynamic_cast<CZIOEntity*>(m_addr.GetEntity())) {
        if (m_input)
            action.UnlinkInputEntity(io);
        else
            action.UnlinkFromEntity(io);
    }
    m_addr.Detach();
}

// ===========================================================================
// CZEntitySwitchAction

CZEntitySwitchAction::~CZEntitySwitchAction() {
    // The links are undone in the destructor body, while the CZAction part that the unlink calls
    // work on still exists.
    m_target.Clear(*this);
    m_source.Clear(*this);
}

void CZEntitySwitchAction::Reset() {
    m_target.Clear(*this);
    m_source.Clear(*this);
    ForgetSaved();
    CZAction::Reset();
}

int32_t CZEntitySwitchAction::WriteSaved(CZOStream& stream, IZFramework& fw) {
    return WriteSavedAddr(stream, fw, m_saved);
}

int32_t CZEntitySwitchAction::ReadSaved(CZIStream& stream, IZFramework& fw) {
    return ReadSavedAddr(stream, fw, m_saved);
}

int32_t CZEntitySwitchAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    int32_t r = fw->Entities().WriteReference(stream, m_target.Get());
    if (r < 0) return r;
    // The source reference is in the record only when the layout names a source class. ReadRefs
    // tests the same field, so a layout change alters the record format.
    if (m_layout.sourceClass != 0) {
        r = fw->Entities().WriteReference(stream, m_source.Get());
        if (r < 0) return r;
    }
    if (zsaved::HasBlock(stream)) r = WriteSaved(stream, *fw);
    return r;
}

int32_t CZEntitySwitchAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    // The old links and saved state go before reading starts, so a read that fails leaves the
    // action empty and not half old, half new.
    m_target.Clear(*this);
    m_source.Clear(*this);
    ForgetSaved();
    CZEntity* target = nullptr;
    CZEntity* source = nullptr;
    int32_t r = ZReadOptionalReference(stream, *fw, m_layout.targetClass, target);
    if (r < 0) return r;
    if (m_layout.sourceClass != 0) {
        r = ZReadOptionalReference(stream, *fw, m_layout.sourceClass, source);
        if (r < 0) return r;
    }
    if (zsaved::HasBlock(stream)) {
        r = ReadSaved(stream, *fw);
        if (r < 0) {
            m_saved.Detach();
            return r;
        }
    }
    // Links are made only after every part has been read. The target is linked as output and the
    // source as input.
    m_target.Set(*this, target, false);
    if (m_layout.sourceClass != 0) m_source.Set(*this, source, true);
    return zr::kOk;
}

// ===========================================================================
// CZCameraSwitchAction

void CZCameraSwitchAction::SetCamera(CZCamera* camera) {
    m_target.Set(*this, camera, false);
}

CZCamera* CZCameraSwitchAction::GetCamera() const {
    return dynamic_cast<CZCamera*>(m_target.Get());
}

void CZCameraSwitchAction::Execute(float) {
    CZCamera* camera = GetCamera();
    IZFramework* fw = GetFramework();
    if (!camera || !fw) return;
    // The camera is remembered even if it is the one to switch to. With A shown, a first run to B
    // saves A; a second run while B is shown saves B, and Restore then stays on B.
    auto* shown = dynamic_cast<CZCamera*>(fw->View().GetViewCamera());
    // Every switch remembers the camera shown just before it.
    if (shown) Remember(m_saved, shown);
    if (shown != camera) fw->View().SwitchCamera(camera);
}

void CZCameraSwitchAction::Restore() {
    // The saved camera is used once: the address is emptied below, and a further Restore returns
    // here.
    auto* saved = dynamic_cast<CZCamera*>(m_saved.GetEntity());
    if (!saved) return;
    if (IZFramework* fw = GetFramework()) fw->View().SwitchCamera(saved);
    m_saved.Detach();
}

// ===========================================================================
// CZMaterialSwitchAction

void CZMaterialSwitchAction::SetShape(CZShape* shape) {
    m_target.Set(*this, shape, false);
}

void CZMaterialSwitchAction::SetMaterial(CZMaterial* material) {
    m_source.Set(*this, material, true);
}

CZShape* CZMaterialSwitchAction::GetShape() const {
    return dynamic_cast<CZShape*>(m_target.Get());
}

CZMaterial* CZMaterialSwitchAction::GetMaterial() const {
    // An entity that is not a material gives null, which Execute treats as no material.
    CZEntity* e = m_source.Get();
    return e ? e->AsMaterial() : nullptr;
}

void CZMaterialSwitchAction::Execute(float) {
    CZShape* shape = GetShape();
    if (!shape) return;
    CZMaterial* current = shape->GetMaterial();
    // Every switch remembers the material the shape had just before it.
    if (current) {
        Remember(m_saved, current);
        m_hadNone = 0;
    } else {
        // Nothing to remember: a material saved by an earlier switch is
        // forgotten, or a later stop would bring it back.
        m_saved.Detach();
        m_hadNone = 1;
    }
    CZMaterial* material = GetMaterial();
    // A null material is passed on like any other, so an action without one strips the shape of
    // its material. The geometry switch differs and does nothing without a geometry.
    if (material != current) shape->SetMaterial(material, false);
}

void CZMaterialSwitchAction::Restore() {
    CZShape* shape = GetShape();
    if (!shape) return;
    // m_hadNone tells a shape that had no material from an action that has saved nothing. In the
    // first case the material is removed again, in the second the shape is left alone.
    if (m_hadNone) {
        shape->SetMaterial(nullptr, false);
        m_hadNone = 0;
    } else if (CZEntity* saved = m_saved.GetEntity()) {
        shape->SetMaterial(saved->AsMaterial(), false);
        m_saved.Detach();
    }
}

void CZMaterialSwitchAction::ForgetSaved() {
    CZEntitySwitchAction::ForgetSaved();
    m_hadNone = 0;
}

int32_t CZMaterialSwitchAction::WriteSaved(CZOStream& stream, IZFramework& fw) {
    int32_t r = stream.WriteByte(m_hadNone ? 1 : 0);
    // The record has three forms: 1 alone for a shape that had no material, 0 and 0 when nothing
    // is saved, and 0, 1 and the address when a material is saved.
    if (r < 0 || m_hadNone) return r;
    return WriteSavedAddr(stream, fw, m_saved);
}

int32_t CZMaterialSwitchAction::ReadSaved(CZIStream& stream, IZFramework& fw) {
    uint8_t hadNone = 0;
    int32_t r = stream.ReadByte(hadNone);
    if (r < 0) return r;
    if (!hadNone) {
        r = ReadSavedAddr(stream, fw, m_saved);
        if (r < 0) return r;
    }
    // Set only after the address has been read, so a failed read does not touch the flag.
    m_hadNone = hadNone ? 1 : 0;
    return r;
}

// ===========================================================================
// CZGeomSwitchAction

void CZGeomSwitchAction::SetShape(CZShape* shape) {
    m_target.Set(*this, shape, false);
}

void CZGeomSwitchAction::SetGeometry(CZEntity* geometry) {
    // Anything that is not a geometry counts as null, so the link is cleared and Execute has
    // nothing to switch to.
    m_source.Set(*this, geometry && geometry->IsKindOf(zcid::kGeometry) ? geometry : nullptr, true);
}

CZShape* CZGeomSwitchAction::GetShape() const {
    return dynamic_cast<CZShape*>(m_target.Get());
}

void CZGeomSwitchAction::Execute(float) {
    CZShape* shape = GetShape();
    CZEntity* geometry = m_source.Get();
    // Both are needed. Without a geometry the action returns before it remembers anything, so an
    // earlier saved geometry is kept.
    if (!shape || !geometry) return;
    CZEntity* current = shape->GetGeometry();
    // Every switch remembers the geometry the shape had just before it.
    if (current) Remember(m_saved, current);
    if (geometry != current) shape->SetGeometry(geometry);
}

void CZGeomSwitchAction::Restore() {
    CZShape* shape = GetShape();
    CZEntity* saved = m_saved.GetEntity();
    if (!shape || !saved) return;
    shape->SetGeometry(saved);
    m_saved.Detach();
}

// ===========================================================================
// CZPoseSwitchAction

CZPoseSwitchAction::~CZPoseSwitchAction() {
    // These two links belong to this class and are undone here, while the base parts of the action
    // still exist.
    m_pose.Clear(*this);
    m_driverLink.Clear(*this);
}

std::span<const CZParamRow> CZPoseSwitchAction::OwnParamRows() {
    // Relative is the row marked conditional, because its writability changes with m_local;
    // IsParamWritable gives the answer.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZPoseSwitchAction::GetTargetPosition, &CZPoseSwitchAction::SetTargetPosition>(
            kTargetPositionParam, zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZPoseSwitchAction::GetTargetOrientation, &CZPoseSwitchAction::SetTargetOrientation>(
            kTargetOrientationParam, zpf::kWritableAnimatable, 9),
        ZParamAccess<&CZPoseSwitchAction::GetTargetScale, &CZPoseSwitchAction::SetTargetScale>(
            kTargetScaleParam, zpf::kWritableAnimatable, 8),
        ZParamAccess<&CZPoseSwitchAction::GetDurationParam, &CZPoseSwitchAction::SetDurationParam>(
            kDurationParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZPoseSwitchAction::GetRelative, &CZPoseSwitchAction::SetRelative>(
            kRelativeParam, zpf::kWritableAnimatable | zpf::kConditional),
        ZParamAccess<&CZPoseSwitchAction::GetLocal, &CZPoseSwitchAction::SetLocal>(kLocalParam,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZPoseSwitchAction::GetInterpolation, &CZPoseSwitchAction::SetInterpolation>(
            kInterpolationParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

bool CZPoseSwitchAction::IsParamWritable(CZParamID id) const {
    if (id == kRelativeParam && m_local) return false;
    return CZTimedAction::IsParamWritable(id);
}

void CZPoseSwitchAction::SetPose(CZFullKS* pose) {
    m_pose.Set(*this, pose, false);
}

CZFullKS* CZPoseSwitchAction::GetPose() const {
    CZEntity* e = m_pose.Get();
    return e && e->IsKindOf(zcid::kFullKS) ? static_cast<CZFullKS*>(e) : nullptr;
}

void CZPoseSwitchAction::ClearDriver() {
    // The link is undone as well as the driver entry. Clearing just one of them would leave the
    // action tied to a driver it no longer uses.
    m_driverLink.Clear(*this);
    SetDriverEntity(nullptr);
}

void CZPoseSwitchAction::SetDriver(CZProcessor* driver) {
    // The present driver is dropped before the new one is checked, so a refused driver leaves the
    // action with none. A driver is refused if it has the wrong class or its map does not have
    // exactly two keys.
    ClearDriver();
    if (!driver || !driver->IsKindOf(zcid::kBaseKSAnimDriver) || !TwoKeyMap(driver)) return;
    SetDriverEntity(driver);
    m_driverLink.Set(*this, driver, true);
    // Taken off the scheduler, so that the driver waits until Execute launches it.
    if (IZFramework* fw = GetFramework()) fw->Scheduler().DisableProcessor(driver);
}

IZKeyedAnimMap* CZPoseSwitchAction::GetKeyedMap() const {
    return TwoKeyMap(GetDriver());
}

CZEntity* CZPoseSwitchAction::GetMap() const {
    IZAnimDriverPlay* play = GetDriverPlay();
    // The key count is checked again at each call, since the driver's map may have changed after
    // SetDriver accepted it.
    return play && GetKeyedMap() ? play->GetAnimMap() : nullptr;
}

void CZPoseSwitchAction::SetDurationParam(float seconds) {
    // Without a driver the duration is forced to 0, which makes Execute write the pose at once. A
    // caller therefore has to set the driver before the duration.
    m_duration = GetDriver() ? ZRoundToTenth(seconds) : 0.0f;
}

void CZPoseSwitchAction::SetInterpolation(int32_t mode) {
    // The cast turns negative modes into large numbers, so -1 becomes 4294967295 and is refused.
    // Of the rest only 1 and 3 are stored; 0, 2 and 4 leave the present mode in place.
    if (static_cast<uint32_t>(mode) > 4) return;
    if (mode == 1 || mode == 3) m_interpolation = mode;
}

void CZPoseSwitchAction::SetRelative(bool on) {
    // Local implies relative, so the flag cannot be changed while local is on.
    if (m_local) return;
    m_relative = on ? 1 : 0;
}

void CZPoseSwitchAction::SetLocal(bool on) {
    m_local = on ? 1 : 0;
    // Switching local off does not undo this: relative stays on until SetRelative clears it.
    if (on) m_relative = 1;
}

CZVector3 CZPoseSwitchAction::ResolvePosition(const CZFullKS& pose) const {
    CZVector3 p = m_targetPosition;
    // Local is tested first because SetLocal turns both flags on. A local offset is first
    // transformed by the pose, while a relative one is added along the outer axes: an offset of
    // (1, 0, 0) on a pose at (5, 2, 0) gives (6, 2, 0).
    if (m_local) {
        pose.TransformVectorInPlace(p);
        p = p + pose.GetPosition();
    } else if (m_relative) {
        p = p + pose.GetPosition();
    }
    return p;
}

CZOrientation CZPoseSwitchAction::ResolveOrientation(const CZFullKS& pose) const {
    CZOrientation o;
    o.Assign(m_targetOrientation);
    // The two rules differ only in the side on which the pose's orientation is multiplied, and so
    // in whether the turn is taken about the pose's own axes or the outer ones. With neither flag
    // the target is used as it is.
    if (m_local)
        o.PreMultiply(pose.GetOrientation());
    else if (m_relative)
        o.Multiply(pose.GetOrientation());
    return o;
}

CZVector3 CZPoseSwitchAction::ResolveScale(const CZFullKS& pose) const {
    CZVector3 s = m_targetScale;
    // The scales are added, not multiplied: a pose scale of 2 with a target of 0.5 gives 2.5.
    // Local and relative mean the same here.
    if (m_relative || m_local) s = s + pose.GetScale();
    return s;
}

void CZPoseSwitchAction::RecaptureGroup() const {
    // Does nothing if the pose has no group constraint of the right kind.
    if (auto* cns = dynamic_cast<IZPoseCnsSetup*>(ZFindGroupCns(m_pose.Get()))) cns->RecaptureAllOffsets();
}

void CZPoseSwitchAction::Execute(float lateness) {
    CZFullKS* pose = GetPose();
    if (!pose) return;
    // All three parts are saved whatever the channel, and before anything is written. The position
    // also serves as the first key of an animated switch, as do the orientation and the scale on
    // their channels.
    m_savedPosition = pose->GetPosition();
    m_savedOrientation.Assign(pose->GetOrientation());
    m_savedScale = pose->GetScale();
    m_saved = 1;

    CZProcessor* driver = GetDriver();
    IZKeyedAnimMap* map = GetKeyedMap();
    // The switch is animated only with a duration, a driver and a two-key map; if one is missing
    // the pose is written at once.
    if (m_duration > 0.0f && driver && map) {
        // The keys span the whole switch: with a duration of 2.0, key 0 sits at 0.0 and key 1 at
        // 2.0. Key 0 gets the present value and key 1 the resolved target.
        map->SetKeyTime(0, 0.0f, false);
        map->SetKeyTime(1, m_duration, false);
        switch (m_channel) {
            case kChannelPosition:
                map->SetKeyVct3(0, m_savedPosition);
                map->SetKeyVct3(1, ResolvePosition(*pose));
                break;
            case kChannelOrientation:
                map->SetKeyOri(0, m_savedOrientation);
                map->SetKeyOri(1, ResolveOrientation(*pose));
                break;
            case kChannelScale:
                map->SetKeyVct3(0, m_savedScale);
                map->SetKeyVct3(1, ResolveScale(*pose));
                break;
            default:
                break;  // the keys stay as they are
        }
        // The keys already hold resolved values. If the driver kept a reference or stayed
        // relative, the pose's own offset would be applied a second time.
        if (auto* ref = dynamic_cast<IZPoseDriverReference*>(driver)) {
            ref->SetReference(nullptr);
            ref->SetRelative(false);
        }
        driver->SetLong(kDriverInterpolation, 0, m_interpolation);
        // The start is moved back by the lateness: at clock time 10.0 and a lateness of 0.05 the
        // driver starts from 9.95 and is already a little way into the switch.
        LaunchDriver(true, GetClockTime() - lateness);
        m_running = 1;
    } else {
        switch (m_channel) {
            case kChannelPosition:
                pose->SetPosition(ResolvePosition(*pose));
                break;
            case kChannelOrientation:
                pose->SetOrientation(ResolveOrientation(*pose));
                break;
            case kChannelScale:
                pose->SetScale(ResolveScale(*pose));
                break;
            case kChannelAll:
                // The stored values as they are: no relative or local rule.
                pose->SetPosition(m_targetPosition);
                pose->SetOrientation(m_targetOrientation);
                pose->SetScale(m_targetScale);
                break;
            default:
                // An unknown channel writes nothing to the pose, so the function leaves before the
                // group offsets are recaptured.
                m_running = 0;
                return;
        }
        m_running = 0;
    }
    RecaptureGroup();
}

void CZPoseSwitchAction::Stop() {
    if (!GetPose()) return;
    // There are three cases. A running animation is halted where it is, an animation that has
    // ended is left as it is, and an immediate switch is taken back through Restore.
    const bool animated = m_duration > 0.0f && GetDriver();
    if (m_running && animated)
        HaltDriver();  // the pose keeps the value reached
    else if (!animated)
        Restore();
    m_running = 0;
}

void CZPoseSwitchAction::Restore() {
    if (!m_saved) return;
    CZFullKS* pose = GetPose();
    if (!pose) return;
    // Only the channel that the switch wrote is put back, so changes made meanwhile to the other
    // parts of the pose survive.
    switch (m_channel) {
        case kChannelPosition:
            pose->SetPosition(m_savedPosition);
            break;
        case kChannelOrientation:
            pose->SetOrientation(m_savedOrientation);
            break;
        case kChannelScale:
            pose->SetScale(m_savedScale);
            break;
        case kChannelAll:
            pose->SetPosition(m_savedPosition);
            pose->SetOrientation(m_savedOrientation);
            pose->SetScale(m_savedScale);
            break;
        default:
            return;  // saved stays set
    }
    // Cleared only after the pose has been written, so the saved pose is used once. If the pose is
    // missing, the save is kept for a later call.
    m_saved = 0;
    RecaptureGroup();
}

void CZPoseSwitchAction::Reset() {
    // Stop needs the pose and the driver, so it runs before both are cleared. An immediate switch
    // is not running and is therefore not taken back by a reset.
    if (m_running) Stop();
    UnregisterHandler();
    m_pose.Clear(*this);
    ClearDriver();
    m_saved = 0;
    // Stop returns early when there is no pose and then leaves the flag set, so it is cleared here
    // as well.
    m_running = 0;
    CZTimedAction::Reset();
}

int32_t CZPoseSwitchAction::WriteData(CZOStream& stream) {
    int32_t r = CZTimedAction::WriteData(stream);
    if (r < 0) return r;
    // The channel goes first because it decides which targets follow: the position channel writes
    // three floats, and kChannelAll writes position, orientation and scale in that order. ReadData
    // uses the same tests.
    r = stream.WriteLong(m_channel);
    if (r < 0) return r;
    const bool all = m_channel == kChannelAll;
    if (all || m_channel == kChannelPosition) {
        r = WriteVct3(stream, m_targetPosition);
        if (r < 0) return r;
    }
    if (all || m_channel == kChannelOrientation) {
        r = m_targetOrientation.WriteToStream(stream);
        if (r < 0) return r;
    }
    if (all || m_channel == kChannelScale) {
        r = WriteVct3(stream, m_targetScale);
        if (r < 0) return r;
    }
    r = stream.WriteFloat(m_duration);
    if (r < 0) return r;
    r = stream.WriteCompactLong(5, m_interpolation);
    if (r < 0) return r;
    r = stream.WriteBools2(m_relative != 0, m_local != 0);
    if (r < 0 || !zsaved::HasBlock(stream)) return r;
    r = stream.WriteByte(m_saved ? 1 : 0);
    // When a save exists all three parts are written, not just those of the channel, as Execute
    // saves all three.
    if (r < 0 || !m_saved) return r;
    r = WriteVct3(stream, m_savedPosition);
    if (r < 0) return r;
    r = m_savedOrientation.WriteToStream(stream);
    if (r < 0) return r;
    return WriteVct3(stream, m_savedScale);
}

int32_t CZPoseSwitchAction::ReadData(CZIStream& stream) {
    int32_t r = CZTimedAction::ReadData(stream);
    if (r < 0) return r;
    if (stream.IsVersionAtMost(1, 0, 826)) {
        // The older record: all three targets, the orientation as w, x, y, z.
        CZVector3 position, scale;
        r = ReadVct3(stream, position);
        if (r < 0) return r;
        float q[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        for (float& f : q) {
            r = stream.ReadFloat(f);
            if (r < 0) return r;
        }
        r = ReadVct3(stream, scale);
        if (r < 0) return r;
        // These records have no channel, duration or flags, so they load as an immediate switch of
        // the whole pose to the stored values.
        m_channel = kChannelAll;
        m_targetPosition = position;
        m_targetOrientation.SetQuat(CZQuat{q[0], q[1], q[2], q[3]});
        m_targetScale = scale;
        m_duration = 0.0f;
        m_relative = 0;
        m_local = 0;
        return zr::kOk;
    }
    int32_t channel = -1;
    r = stream.ReadLong(channel);
    if (r < 0) return r;
    const bool all = channel == kChannelAll;
    // The locals start from the present targets, so a part that the channel leaves out of the
    // record keeps its value when everything is copied back below.
    CZVector3 position = m_targetPosition, scale = m_targetScale;
    CZOrientation orientation;
    orientation.Assign(m_targetOrientation);
    if (all || channel == kChannelPosition) {
        r = ReadVct3(stream, position);
        if (r < 0) return r;
    }
    if (all || channel == kChannelOrientation) {
        r = orientation.ReadFromStream(stream);
        if (r < 0) return r;
    }
    if (all || channel == kChannelScale) {
        r = ReadVct3(stream, scale);
        if (r < 0) return r;
    }
    float duration = 0.0f;
    r = stream.ReadFloat(duration);
    if (r < 0) return r;
    // Records before 3.0.27 do not hold the mode, and the action then keeps the one it has.
    int32_t interpolation = m_interpolation;
    if (stream.IsVersionAtLeast(3, 0, 27)) {
        r = stream.ReadCompactLong(5, interpolation);
        if (r < 0) return r;
    }
    bool relative = false, local = false;
    r = stream.ReadBools2(relative, local);
    if (r < 0) return r;
    uint8_t saved = 0;
    CZVector3 savedPosition, savedScale;
    CZOrientation savedOrientation;
    if (zsaved::HasBlock(stream)) {
        r = stream.ReadByte(saved);
        if (r < 0) return r;
        if (saved) {
            r = ReadVct3(stream, savedPosition);
            if (r < 0) return r;
            r = savedOrientation.ReadFromStream(stream);
            if (r < 0) return r;
            r = ReadVct3(stream, savedScale);
            if (r < 0) return r;
        }
    }
    // Nothing after the base class's part is stored until every read has succeeded, so a broken
    // record leaves these members as they were.
    m_channel = channel;
    m_targetPosition = position;
    m_targetOrientation.Assign(orientation);
    m_targetScale = scale;
    m_duration = duration;
    m_interpolation = interpolation;
    m_relative = relative ? 1 : 0;
    m_local = local ? 1 : 0;
    m_saved = saved ? 1 : 0;
    // Without a save in the record the old saved pose stays in memory, but m_saved is 0 and
    // Restore does not use it.
    if (m_saved) {
        m_savedPosition = savedPosition;
        m_savedOrientation.Assign(savedOrientation);
        m_savedScale = savedScale;
    }
    return zr::kOk;
}

int32_t CZPoseSwitchAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    int32_t r = fw->Entities().WriteReference(stream, m_pose.Get());
    if (r < 0) return r;
    CZProcessor* driver = GetDriver();
    // A byte says whether a driver reference follows, so an action without a driver ends its
    // record with a 0.
    r = stream.WriteByte(driver ? 1 : 0);
    if (r < 0 || !driver) return r;
    return fw->Entities().WriteReference(stream, driver);
}

int32_t CZPoseSwitchAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    // Cleared before reading, so a failed read leaves the action with neither pose nor driver.
    m_pose.Clear(*this);
    ClearDriver();
    CZEntity* pose = nullptr;
    CZEntity* driver = nullptr;
    int32_t r = ZReadOptionalReference(stream, *fw, zcid::kFullKS, pose);
    if (r < 0) return r;
    // Records up to 1.0.826 have no driver byte at all, and reading one would take a byte that
    // belongs to whatever comes next. They match the older layout in ReadData.
    if (stream.IsVersionAtLeast(1, 0, 827)) {
        uint8_t hasDriver = 0;
        r = stream.ReadByte(hasDriver);
        if (r < 0) return r;
        if (hasDriver) {
            r = ZReadOptionalReference(stream, *fw, zcid::kBaseKSAnimDriver, driver);
            if (r < 0) return r;
        }
    }
    m_pose.Set(*this, pose, false);
    // Goes through SetDriver and not straight to the entry, so a loaded driver passes the same
    // class and key checks and is taken off the scheduler. A null driver just leaves the action
    // without one.
    SetDriver(dynamic_cast<CZProcessor*>(driver));
    return zr::kOk;
}
