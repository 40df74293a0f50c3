/*
 * Writes a value into one parameter of another entity, or a colour into a material, when an action
 * runs, and keeps what was there before so it can be put back. Execute saves first and writes
 * second; Stop and Restore work from that saved value. The entity an action has registered with is
 * held in its own address, apart from the target, so that unlinking reaches the entity that was
 * linked. Setters and ReadRefs therefore unlink before they change an address, and link again
 * after it. Destructors and Reset end the links too.
 */
#include "behaviours/actions/ParamActions.h"

#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/materials/Material.h"
#include "scene/processing/Processor.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// Parameter id through which a run hands its interpolation mode to the driver.
constexpr CZParamID kDriverInterpolation = 40100000;
// Given to both the before and the after mode of drivers that come from old streams.
constexpr int32_t kStopAtEnd = 5;

// The written parameter element, then a pose's group constraint told.
void WriteTarget(const CZEntityAddr& target, const CZTypedValue& value) {
    // An address without an entity makes the write do nothing, so callers such as Stop need no
    // check of their own.
    CZEntity* entity = target.GetEntity();
    if (!entity) return;
    entity->SetValueAt(target.GetParamID(), target.GetElement(), value);
    ZRecaptureGroupOffsets(entity, target.GetParamID());
}

// Without an entity the earlier saved value and its flag stay as they were. The kind is cleared
// before the read so that nothing of an earlier save remains, and the flag goes up last.
void SaveTarget(const CZEntityAddr& target, CZTypedValue& saved, uint8_t& flag) {
    CZEntity* entity = target.GetEntity();
    if (!entity) return;
    saved.ClearAndSetKindWord(CZValueKind::None);
    entity->GetValueAt(target.GetParamID(), target.GetElement(), saved);
    flag = 1;
}

// Whether a removed address takes the target away: the whole parameter of
// the target entity, or exactly the target element.
bool RemovesTarget(const CZEntityAddr& target, const CZEntityAddr& link, bool whole) {
    // The empty target is tested first; otherwise two addresses without an entity would compare as
    // equal.
    if (!target.GetEntity() || link.GetEntity() != target.GetEntity()) return false;
    if (link.GetParamID() != target.GetParamID()) return false;
    // With the target at element 2, the removal of element 0 of the same parameter leaves it
    // alone, while a whole removal takes it away whatever the element.
    return whole || link.GetElement() == target.GetElement();
}

// The keyed map a driver plays, when it has exactly two keys.
IZKeyedAnimMap* TwoKeyMap(CZProcessor* driver) {
    // Each step may yield null: a driver that plays no animation, no map, or a map that is not
    // keyed. All of these give null, as does any key count other than two.
    IZAnimDriverPlay* play = ZAsAnimDriverPlay(driver);
    IZKeyedAnimMap* map = play ? ZAsKeyedAnimMap(play->GetAnimMap()) : nullptr;
    return map && map->GetKeyCount() == 2 ? map : nullptr;
}

// Registers the action with an entity and notes that entity in linked. An entity that is not a
// CZIOEntity is skipped and leaves linked untouched, so callers unlink first.
void LinkWriter(CZAction& action, CZEntityAddr& linked, CZEntity* entity) {
    auto* io = dynamic_cast<CZIOEntity*>(entity);
    if (!io) return;
    action.LinkToEntity(io);
    linked.SetEntity(io);
}

// Works from the noted entity and not from the current target, then detaches the note, so that a
// second call finds nothing to unlink.
void UnlinkWriter(CZAction& action, CZEntityAddr& linked) {
    if (auto* io = dynamic_cast<CZIOEntity*>(linked.GetEntity())) action.UnlinkFromEntity(io);
    linked.Detach();
}

}  // namespace

// ===========================================================================
// CZSetParamValAction

CZSetParamValAction::~CZSetParamValAction() {
    UnlinkAll();
}

std::span<const CZParamRow> CZSetParamValAction::OwnParamRows() {
    // The value parameter has no row because its kind changes with the stored value; the custom
    // parameter methods below answer for it. The table is static, since the returned span only
    // points at it.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZSetParamValAction::GetRelative, &CZSetParamValAction::SetRelative>(
            kRelativeParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZSetParamValAction::GetDurationParam, &CZSetParamValAction::SetDurationParam>(
            kDurationParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZSetParamValAction::GetInterpolation, &CZSetParamValAction::SetInterpolation>(
            kInterpolationParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZSetParamValAction::SetTarget(CZEntity* entity, CZParamID id, int32_t element) {
    // Must come before the new link, which overwrites the note of the entity linked so far. A null
    // entity then leaves the action with neither target nor link.
    UnlinkWriter(*this, m_linkedTarget);
    m_target.Detach();
    if (!entity) return;
    m_target.SetParamElement(entity, id, element);
    LinkWriter(*this, m_linkedTarget, entity);
}

void CZSetParamValAction::SetDriver(CZProcessor* driver) {
    // The old driver is let go before the new one is tested, so a driver that is turned down
    // leaves the action with none.
    if (auto* old = dynamic_cast<CZIOEntity*>(m_linkedDriver.GetEntity())) UnlinkInputEntity(old);
    m_linkedDriver.Detach();
    SetDriverEntity(nullptr);
    if (!TwoKeyMap(driver)) return;
    SetDriverEntity(driver);
    LinkInputEntity(driver);
    m_linkedDriver.SetEntity(driver);
    // Keeps the driver from playing by itself; Execute launches it when a timed run begins.
    if (IZFramework* fw = GetFramework()) fw->Scheduler().DisableProcessor(driver);
}

void CZSetParamValAction::SetDurationParam(float seconds) {
    // With a driver 1.26 becomes 1.3; without one the result is 0. The driver must therefore be
    // set before the duration.
    m_duration = GetDriver() ? ZRoundToTenth(seconds) : 0.0f;
}

void CZSetParamValAction::SetInterpolation(int32_t mode) {
    if (mode == 1 || mode == 3) m_interpolation = mode;
}

void CZSetParamValAction::LinkAll() {
    LinkWriter(*this, m_linkedTarget, m_target.GetEntity());
    if (CZProcessor* driver = GetDriver()) {
        LinkInputEntity(driver);
        m_linkedDriver.SetEntity(driver);
    }
}

// Ends the registrations only: the target address and the driver stay set.
void CZSetParamValAction::UnlinkAll() {
    UnlinkWriter(*this, m_linkedTarget);
    if (auto* d = dynamic_cast<CZIOEntity*>(m_linkedDriver.GetEntity())) UnlinkInputEntity(d);
    m_linkedDriver.Detach();
}

void CZSetParamValAction::Execute(float lateness) {
    CZEntity* target = m_target.GetEntity();
    if (!target) return;
    // Has to precede every write: the saved value is the start of an animated run, the base of a
    // relative one and what Restore puts back.
    SaveTarget(m_target, m_savedValue, m_saved);
    CZProcessor* driver = GetDriver();
    IZKeyedAnimMap* map = TwoKeyMap(driver);
    // A duration alone is not enough. If the driver no longer plays a two-key map, the value is
    // set at once below.
    if (m_duration > 0.0f && map) {
        CZTypedValue end(m_value);
        // With 2 found, 3 stored and a duration of 1.5, a relative run sets the keys to 2 at time
        // 0 and 5 at time 1.5; a run that is not relative ends at 3.
        if (m_relative) end.AddInPlace(m_savedValue);
        auto* mapEntity = ZAsAnimDriverPlay(driver)->GetAnimMap();
        map->SetKeyTime(0, 0.0f, false);
        mapEntity->SetValueAt(kKeyValueParam, 0, m_savedValue);
        map->SetKeyTime(1, m_duration, false);
        mapEntity->SetValueAt(kKeyValueParam, 1, end);
        driver->SetLong(kDriverInterpolation, 0, m_interpolation);
        // The start is moved back by the lateness, so a late run keeps to its schedule: at clock
        // time 10.0 and 0.05 late it counts from 9.95.
        LaunchDriver(true, GetClockTime() - lateness);
        m_running = 1;
        return;
    }
    if (m_relative)
        target->AddToParamValue(m_target.GetParamID(), m_target.GetElement(), m_value);
    else
        target->SetValueAt(m_target.GetParamID(), m_target.GetElement(), m_value);
    // The direct write above does not pass through WriteTarget, so the group offsets are
    // recaptured here.
    ZRecaptureGroupOffsets(target, m_target.GetParamID());
    m_running = 0;
}

void CZSetParamValAction::Stop() {
    if (!m_target.GetEntity()) return;
    // Decides between halting and undoing. A timed action that is not running meets neither
    // branch, and the parameter is left alone.
    const bool animated = m_duration > 0.0f && GetDriver();
    if (m_running && animated)
        HaltDriver();  // the parameter keeps the value reached
    else if (!animated)
        Restore();  // an immediate set is undone
    m_running = 0;
}

void CZSetParamValAction::Restore() {
    if (!m_saved) return;
    WriteTarget(m_target, m_savedValue);
    // The saved value serves once; a second Restore does nothing until Execute saves again.
    m_saved = 0;
}

void CZSetParamValAction::OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) {
    if (RemovesTarget(m_target, link, whole)) UnlinkAll();
}

bool CZSetParamValAction::DependsOnParam(CZEntity* entity, CZParamID id) const {
    if (!entity) return false;
    // The driver counts only when the query is for any parameter; the target is matched by related
    // parameter ids.
    if (entity == GetDriver() && id == zparam::kAny) return true;
    CZEntity* target = m_target.GetEntity();
    return entity == target && target->ParamsRelated(id, m_target.GetParamID());
}

CZValueKind CZSetParamValAction::GetParamType(CZParamID id) const {
    // The kind is that of the value held now, so it can change when another value is stored.
    return id == kValueParam ? m_value.GetKind() : CZTimedAction::GetParamType(id);
}

bool CZSetParamValAction::GetCustomParam(CZParamID id, CZTypedValue& value) const {
    if (id != kValueParam) return CZTimedAction::GetCustomParam(id, value);
    value.Assign(m_value);
    return true;
}

bool CZSetParamValAction::SetCustomParam(CZParamID id, const CZTypedValue& value) {
    if (id != kValueParam) return CZTimedAction::SetCustomParam(id, value);
    m_value.Assign(value);
    return true;
}

void CZSetParamValAction::Reset() {
    UnlinkAll();
    // Stop returns early without a target and needs the driver to halt a run, so both are cleared
    // only afterwards.
    if (m_running) Stop();
    UnregisterHandler();
    m_target.Detach();
    SetDriverEntity(nullptr);
    m_saved = 0;
    m_savedValue.ClearAndSetKindWord(CZValueKind::None);
    CZTimedAction::Reset();
}

int32_t CZSetParamValAction::WriteData(CZOStream& stream) {
    int32_t r = CZTimedAction::WriteData(stream);
    if (r < 0) return r;
    // The order from here on must match ReadData. Duration and interpolation are written without a
    // version test, though the reader skips them for old streams.
    r = stream.WriteBool(m_relative != 0);
    if (r < 0) return r;
    r = m_value.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_duration);
    if (r < 0) return r;
    r = stream.WriteCompactLong(5, m_interpolation);
    if (r < 0) return r;
    if (zsaved::HasBlock(stream)) r = zsaved::WriteBlock(stream, m_saved != 0, m_savedValue);
    return r;
}

int32_t CZSetParamValAction::ReadData(CZIStream& stream) {
    int32_t r = CZTimedAction::ReadData(stream);
    if (r < 0) return r;
    uint8_t relative = 0;
    r = stream.ReadByte(relative);
    if (r < 0) return r;
    r = m_value.ReadFromStream(stream);
    if (r < 0) {
        // A half-read value is not kept: its kind goes back to none before the failure is
        // reported.
        m_value.ClearAndSetKindWord(CZValueKind::None);
        return zr::kReadFail;
    }
    m_relative = relative ? 1 : 0;
    if (stream.IsVersionAtLeast(1, 0, 809)) {
        float duration = 0.0f;
        r = stream.ReadFloat(duration);
        if (r < 0) return r;
        // Stored directly, because SetDurationParam would turn it into 0 while no driver is set,
        // and the driver comes with ReadRefs.
        m_duration = duration;
    }
    if (stream.IsVersionAtLeast(3, 0, 27)) {
        int32_t mode = 3;
        r = stream.ReadCompactLong(5, mode);
        if (r < 0) return r;
        m_interpolation = mode;
    }
    if (zsaved::HasBlock(stream)) {
        r = zsaved::ReadBlock(stream, m_saved, m_savedValue);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZSetParamValAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    int32_t r = m_target.Write(stream, *fw);
    CZProcessor* driver = GetDriver();
    if (r < 0) return r;
    // Tells the reader whether a driver reference follows.
    r = stream.WriteByte(driver ? 1 : 0);
    if (r < 0) return r;
    if (driver) r = fw->Entities().WriteReference(stream, driver);
    return r;
}

int32_t CZSetParamValAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    // The links go before the read replaces the target address.
    UnlinkAll();
    SetDriverEntity(nullptr);
    int32_t r = m_target.Read(stream, *fw);
    if (r < 0) return r;
    CZEntity* driver = nullptr;
    if (stream.IsVersionAtLeast(1, 0, 809)) {
        uint8_t hasDriver = 0;
        r = stream.ReadByte(hasDriver);
        if (r < 0) return r;
        if (hasDriver) {
            r = ZReadOptionalReference(stream, *fw, zanim::kAnimDriverClassID, driver);
            if (r < 0) return r;
        }
    }
    auto* processor = dynamic_cast<CZProcessor*>(driver);
    // Streams that carry a driver but are no later than 1.0.836, such as 1.0.820, get both modes
    // set here; drivers from later streams keep their own.
    if (IZAnimDriverPlay* play = ZAsAnimDriverPlay(processor); play && stream.IsVersionAtMost(1, 0, 836)) {
        play->SetAfterMode(kStopAtEnd);
        play->SetBeforeMode(kStopAtEnd);
    }
    LinkWriter(*this, m_linkedTarget, m_target.GetEntity());
    // A loaded driver passes the same two-key test as one set by code, and is linked and disabled
    // there.
    SetDriver(processor);
    return zr::kOk;
}

// ===========================================================================
// CZToggleParamAction

CZToggleParamAction::~CZToggleParamAction() {
    Unlink();
}

void CZToggleParamAction::Unlink() {
    UnlinkWriter(*this, m_linkedTarget);
}

void CZToggleParamAction::SetTarget(CZEntity* entity, CZParamID id, int32_t element) {
    Unlink();
    m_target.Detach();
    if (!entity) return;
    m_target.SetParamElement(entity, id, element);
    LinkWriter(*this, m_linkedTarget, entity);
}

void CZToggleParamAction::Execute(float) {
    if (!m_target.GetEntity()) return;
    // With 7 found, on 1 and off 0, Execute saves 7 and writes 1, Stop writes 0, and Restore
    // brings back 7.
    SaveTarget(m_target, m_savedValue, m_saved);
    WriteTarget(m_target, m_on);
}

void CZToggleParamAction::Stop() {
    // Leaves the saved value and its flag alone, so Restore still works after a stop.
    WriteTarget(m_target, m_off);
}

void CZToggleParamAction::Restore() {
    if (!m_saved) return;
    WriteTarget(m_target, m_savedValue);
    m_saved = 0;
}

void CZToggleParamAction::OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) {
    if (RemovesTarget(m_target, link, whole)) Unlink();
}

bool CZToggleParamAction::DependsOnParam(CZEntity* entity, CZParamID id) const {
    CZEntity* target = m_target.GetEntity();
    return entity && entity == target && target->ParamsRelated(id, m_target.GetParamID());
}

CZValueKind CZToggleParamAction::GetParamType(CZParamID id) const {
    if (id == kOnValueParam) return m_on.GetKind();
    if (id == kOffValueParam) return m_off.GetKind();
    return CZAction::GetParamType(id);
}

bool CZToggleParamAction::GetCustomParam(CZParamID id, CZTypedValue& value) const {
    if (id == kOnValueParam || id == kOffValueParam) {
        value.Assign(id == kOnValueParam ? m_on : m_off);
        return true;
    }
    return CZAction::GetCustomParam(id, value);
}

bool CZToggleParamAction::SetCustomParam(CZParamID id, const CZTypedValue& value) {
    if (id == kOnValueParam || id == kOffValueParam) {
        (id == kOnValueParam ? m_on : m_off).Assign(value);
        return true;
    }
    return CZAction::SetCustomParam(id, value);
}

void CZToggleParamAction::Reset() {
    // The parameter keeps its present value, as neither Stop nor Restore is called.
    Unlink();
    m_target.Detach();
    m_saved = 0;
    m_savedValue.ClearAndSetKindWord(CZValueKind::None);
    CZAction::Reset();
}

int32_t CZToggleParamAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = m_on.WriteToStream(stream);
    if (r < 0) return r;
    r = m_off.WriteToStream(stream);
    if (r < 0) return r;
    // Written back as it was read; no other step here uses it.
    r = stream.WriteFloat(m_spare);
    if (r < 0) return r;
    if (zsaved::HasBlock(stream)) r = zsaved::WriteBlock(stream, m_saved != 0, m_savedValue);
    return r;
}

int32_t CZToggleParamAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    if (r < 0) return r;
    for (CZTypedValue* v : {&m_on, &m_off}) {
        if (v->ReadFromStream(stream) < 0) {
            // Only the value that failed is cleared; an on value already read stays when the off
            // value fails.
            v->ClearAndSetKindWord(CZValueKind::None);
            return zr::kReadFail;
        }
    }
    if (stream.IsVersionAtMost(1, 0, 836)) {
        uint8_t dropped = 0;
        // The byte must be consumed although it is not used, or the float after it would be read
        // from the wrong position.
        r = stream.ReadByte(dropped);
        if (r < 0) return r;
    }
    r = stream.ReadFloat(m_spare);
    if (r < 0) return r;
    if (zsaved::HasBlock(stream)) {
        r = zsaved::ReadBlock(stream, m_saved, m_savedValue);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZToggleParamAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    return fw ? m_target.Write(stream, *fw) : zr::kWriteFail;
}

int32_t CZToggleParamAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    Unlink();
    const int32_t r = m_target.Read(stream, *fw);
    if (r < 0) return r;
    LinkWriter(*this, m_linkedTarget, m_target.GetEntity());
    return zr::kOk;
}

// ===========================================================================
// CZColorShiftAction

CZColorShiftAction::~CZColorShiftAction() {
    if (auto* m = dynamic_cast<CZIOEntity*>(m_material.GetEntity())) UnlinkFromEntity(m);
}

void CZColorShiftAction::SetMaterial(CZMaterial* material) {
    // The material address serves as both target and link note, so the unlink must happen before
    // it is detached.
    if (auto* m = dynamic_cast<CZIOEntity*>(m_material.GetEntity())) UnlinkFromEntity(m);
    m_material.Detach();
    if (!material) return;
    m_material.SetEntity(material);
    LinkToEntity(material);
}

CZMaterial* CZColorShiftAction::GetMaterial() const {
    CZEntity* e = m_material.GetEntity();
    return e ? e->AsMaterial() : nullptr;
}

CZEntity* CZColorShiftAction::GetTarget(int32_t) const {
    return m_material.GetEntity();
}

void CZColorShiftAction::Execute(float) {
    CZMaterial* material = GetMaterial();
    if (!material) return;
    // Read before the write, which would otherwise replace the colour that Stop puts back.
    m_saved = material->GetDiffuseColor();
    material->SetMainColorRGB(m_shift);
}

void CZColorShiftAction::Stop() {
    if (CZMaterial* material = GetMaterial()) material->SetMainColorRGB(m_saved);
}

void CZColorShiftAction::Reset() {
    // Unlinks and detaches in one step. The colour is not put back, and a later Stop finds no
    // material.
    SetMaterial(nullptr);
    CZAction::Reset();
}
