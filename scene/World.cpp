/*
 * Holds a world's entity lists and answers its parameters. Add and Remove keep list membership and
 * the entity's world index in step, and macro objects go into two further lists as well. Getters
 * and setters offer an id first to the ray-trace record, then to the light-tracing record, then to
 * the world's own cases and last to the base class; the first that recognises it ends the search.
 * View values come from the framework and read as zero without one. The stream record follows the
 * base class's data in a fixed order.
 */
#include "scene/World.h"

#include <algorithm>
#include <cmath>

#include "foundation/ClassIds.h"
#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "scene/FrameworkInterface.h"
#include "scene/ObjectServices.h"
#include "scene/Processor.h"
#include "scene/Property.h"

namespace {
constexpr int32_t kSoundClassId = zcid::kSound;
constexpr float kMinSnapDistance = 0.0001f;
}  // namespace

CZWorld::CZWorld() {
    SetFlagBits(kFlagVisible, false);
}

template <typename T>
void CZWorld::Add(CZTypedFArray<T*>& list, T* entity) {
    if (!entity) return;
    // Asks for a block of kListGrowth entries only when the list is full, so that adding one by
    // one does not reallocate each time.
    if (list.GetCount() == list.GetCapacity()) list.Reserve(kListGrowth);
    // No duplicate test is made: an entity added twice is listed twice, and one Remove drops one
    // entry.
    list.Append(entity);
    entity->SetWorldIndex(GetWorldIndex());
}

template <typename T>
void CZWorld::Remove(CZTypedFArray<T*>& list, T* entity) {
    if (!entity) return;
    const int32_t at = list.Find(entity);
    if (at >= 0) list.RemoveAt(at);
    // Cleared even when the entity was not in this list, so an entity must be removed through the
    // world that holds it.
    entity->SetWorldIndex(kNoWorld);
}

void CZWorld::AddBehavior(CZEntity* behavior) {
    Add(m_behaviors, behavior);
}
void CZWorld::AddSensor(CZEntity* sensor) {
    Add(m_sensors, sensor);
}
void CZWorld::AddAction(CZEntity* action) {
    Add(m_actions, action);
}
void CZWorld::AddDataMap(CZEntity* dataMap) {
    Add(m_dataMaps, dataMap);
}
void CZWorld::RemoveBehavior(CZEntity* behavior) {
    Remove(m_behaviors, behavior);
}
void CZWorld::RemoveSensor(CZEntity* sensor) {
    Remove(m_sensors, sensor);
}
void CZWorld::RemoveAction(CZEntity* action) {
    Remove(m_actions, action);
}
void CZWorld::RemoveDataMap(CZEntity* dataMap) {
    Remove(m_dataMaps, dataMap);
}
void CZWorld::AddProcessor(CZProcessor* processor) {
    Add(m_processors, processor);
}
void CZWorld::RemoveProcessor(CZProcessor* processor) {
    Remove(m_processors, processor);
}
void CZWorld::AddProperty(CZProperty* property) {
    Add(m_properties, property);
}
void CZWorld::RemoveProperty(CZProperty* property) {
    Remove(m_properties, property);
}

void CZWorld::AddObject(CZObject* object) {
    if (!object) return;
    Add(m_objects, object);
    if (object->GetFlags() & kFlagMacroObject) AddMacroObject(object);
}

void CZWorld::RemoveObject(CZObject* object) {
    if (!object) return;
    Remove(m_objects, object);
    // The flag is read afresh, so it must still be as it was in AddObject; clearing it in between
    // would leave the object in both macro lists.
    if (object->GetFlags() & kFlagMacroObject) RemoveMacroObject(object);
}

// m_macroObjects is compact, while m_macroSlots is indexed by macro id and its entries never
// shift. Objects A, B, C added to an empty table get ids 0, 1, 2; removing B empties slot 1, and
// the next object gets 3, not 1.
void CZWorld::AddMacroObject(CZObject* object) {
    if (!object) return;
    m_macroObjects.Append(object);
    m_macroSlots.Append(object);
    if (IZMacroObjectInfo* info = object->GetMacroObjectInfoServices())
        info->SetMacroObjectId(m_macroSlots.GetCount() - 1);
}

void CZWorld::RemoveMacroObject(CZObject* object) {
    if (!object) return;
    const int32_t at = m_macroObjects.Find(object);
    if (at >= 0) m_macroObjects.RemoveAt(at);
    IZMacroObjectInfo* info = object->GetMacroObjectInfoServices();
    int32_t slot = info ? info->GetMacroObjectId() : -1;
    // The stored id counts only if its slot holds this very object. An object without info
    // services, or whose id is out of range or belongs to another entry, is searched for instead.
    if (slot < 0 || slot >= m_macroSlots.GetCount() || m_macroSlots[slot] != object)
        slot = m_macroSlots.Find(object);
    if (slot >= 0) m_macroSlots.SetAt(slot, nullptr);
    if (info) info->SetMacroObjectId(-1);
}

CZProcessor* CZWorld::FindProcessorByClassId(int32_t classId) const {
    // Searches from the end, so of several processors with the same class id the last added wins.
    for (int32_t i = m_processors.GetCount() - 1; i >= 0; --i)
        if (m_processors[i] && m_processors[i]->GetClassID() == classId) return m_processors[i];
    return nullptr;
}

void CZWorld::Reset() {
    // With the table emptied, macro ids start again at 0. A RemoveMacroObject that comes after
    // this finds no slot and skips the SetAt.
    m_macroSlots.RemoveAll();
    CZCompositeObject::Reset();
}

// ---------------------------------------------------------------------------
// World parameters

CZValueKind CZWorld::GetParamType(CZParamID id) const {
    switch (id) {
        case 30000002:
        case 30000004:
        case 30000005:
        case 30000006:
        case 30000008:
        case 30000009:
        case 30000015:
        case 30002004:
        case 30003103:
        case 30003104:
        case 30003105:
        case 30003111:
        case 30003112:
        case 30003201:
            return CZValueKind::Bool;
        case 30000007:
        case 30000010:
        case 30000011:
        case 30000012:
        case 30000013:
            return CZValueKind::Vct3;
        case 30000016:
        case 30000017:
        case 30003003:
        case 30003004:
        case 30003005:
        case 30003006:
        case 30003110:
        case 30003113:
        case 30003114:
        case 30003204:
        case 30003205:
        case 30003206:
            return CZValueKind::Float;
        case 30002005:
        case 30002007:
        case 30002008:
        case 30003001:
        case 30003002:
        case 30003101:
        case 30003102:
        case 30003106:
        case 30003107:
        case 30003108:
        case 30003109:
        case 30003202:
        case 30003203:
            return CZValueKind::Long;
        // Unlisted ids go to CZEntity directly, whereas the other accessors here defer to
        // CZCompositeObject.
        default:
            return CZEntity::GetParamType(id);
    }
}

bool CZWorld::IsParamWritable(CZParamID id) const {
    if (id == 30002004 || id == 30002005 || id == kSnapDistance || id == kSecondSetting) return true;
    if ((id >= 30003101 && id <= 30003114) || (id >= 30003201 && id <= 30003206)) return true;
    // The range test relies on the numeric order of the constants: an id placed between
    // kViewportWidth and kViewFrameRate becomes read-only.
    if (id == 30002007 || id == 30002008 || (id >= kViewportWidth && id <= kViewFrameRate) ||
        id == kViewCameraValue)
        return false;
    return CZCompositeObject::IsParamWritable(id);
}

bool CZWorld::GetBool(CZParamID id) {
    bool v = false;
    // A record returns true only for its own ids, and v then holds the value. 30003201, for
    // example, is passed over by m_rayTrace and answered by m_lightTracing.
    if (m_rayTrace.GetBool(id, v) || m_lightTracing.GetBool(id, v)) return v;
    if (id == 30002004) return (GetDataFlags() & kHasPart2) != 0;
    return CZCompositeObject::GetBool(id);
}

void CZWorld::SetBool(CZParamID id, bool v) {
    if (m_rayTrace.SetBool(id, v) || m_lightTracing.SetBool(id, v)) return;
    if (id == 30002004) {
        SetDeferredPartRecursive(v);
        // Switching on also hands the world's own part section down the tree; switching off makes
        // no such call.
        if (v) SetPartModeRecursive(GetPartSection());
        return;
    }
    CZCompositeObject::SetBool(id, v);
}

int32_t CZWorld::GetLong(CZParamID id, int32_t space) {
    int32_t v = 0;
    if (m_rayTrace.GetLong(id, v) || m_lightTracing.GetLong(id, v)) return v;
    if (id == kViewportWidth || id == kViewportHeight) {
        int32_t width = 0, height = 0;
        if (IZFramework* fw = GetFramework()) fw->View().GetViewportSize(width, height);
        return id == kViewportWidth ? width : height;
    }
    return CZCompositeObject::GetLong(id, space);
}

void CZWorld::SetLong(CZParamID id, int32_t space, int32_t v) {
    bool shadersChanged = false;
    if (m_rayTrace.SetLong(id, v, &shadersChanged)) {
        // Setting the render mode it already has leaves shadersChanged false, which spares
        // rebuilding every camera's shaders.
        if (shadersChanged && GetFramework()) GetFramework()->View().RefreshAllCameraShaders();
        return;
    }
    if (m_lightTracing.SetLong(id, v)) return;
    // Read-only ids are dropped silently here, so they do not reach the base class's setter.
    if (id == kViewportWidth || id == kViewportHeight || id == 30002007 || id == 30002008) return;
    CZCompositeObject::SetLong(id, space, v);
}

float CZWorld::GetFloat(CZParamID id, int32_t space) {
    float v = 0.0f;
    if (m_rayTrace.GetFloat(id, v) || m_lightTracing.GetFloat(id, v)) return v;
    switch (id) {
        case kSnapDistance:
            return m_snapDistance;
        case kSecondSetting:
            return m_secondSetting;
        case kViewFrameRate:
            return GetFramework() ? GetFramework()->View().GetViewFrameRate() : 0.0f;
        case kViewCameraValue:
            return GetFramework() ? GetFramework()->View().GetViewCameraReadOnlyValue() : 0.0f;
        default:
            return CZCompositeObject::GetFloat(id, space);
    }
}

void CZWorld::SetFloat(CZParamID id, int32_t space, float v) {
    if (m_rayTrace.SetFloat(id, v) || m_lightTracing.SetFloat(id, v)) return;
    switch (id) {
        // The isnan test is needed because std::max(v, kMinSnapDistance) returns v when the
        // comparison is false, as it is for a NaN. 0 and -5 both become 0.0001, while 2.5 is
        // stored as it is.
        case kSnapDistance:
            // max() keeps a NaN out: the snap engine divides by it.
            m_snapDistance = std::isnan(v) ? kMinSnapDistance : std::max(v, kMinSnapDistance);
            return;
        case kSecondSetting:
            m_secondSetting = v;
            return;
        case kViewFrameRate:
        case kViewCameraValue:
            return;
        default:
            CZCompositeObject::SetFloat(id, space, v);
    }
}

// ---------------------------------------------------------------------------
// Record

int32_t CZWorld::WriteData(CZOStream& stream) {
    // ReadData takes the fields in this same order; a change to one needs the same change in the
    // other, with a version test there.
    int32_t r = CZCompositeObject::WriteData(stream);
    if (r >= 0) r = stream.WriteFloat(m_snapDistance);
    if (r >= 0) r = stream.WriteFloat(m_secondSetting);
    if (r >= 0) r = m_rayTrace.Write(stream);
    if (r >= 0) r = m_lightTracing.Write(stream);
    return r < 0 ? r : zr::kOk;
}

int32_t CZWorld::ReadData(CZIStream& stream) {
    int32_t r = CZCompositeObject::ReadData(stream);
    // A field the stream is too old to hold keeps its present value. A 4.0.0 stream supplies the
    // snap distance and both records but not m_secondSetting, which needs 4.5.7.
    if (r >= 0 && stream.IsVersionAtLeast(3, 0, 47)) r = stream.ReadFloat(m_snapDistance);
    if (r >= 0 && stream.IsVersionAtLeast(4, 5, 7)) r = stream.ReadFloat(m_secondSetting);
    if (r >= 0) {
        if (stream.IsVersionAtLeast(3, 0, 51)) {
            r = m_rayTrace.Read(stream);
            if (r >= 0) r = m_lightTracing.Read(stream);
        } else {
            // Streams before 3.0.51 hold neither record. Reset replaces whatever the world had and
            // bumps the ray-trace counters, so the ray tracer notices.
            m_rayTrace.Reset();
            m_lightTracing.Reset();
        }
    }
    return r < 0 ? r : zr::kOk;
}

void CZWorld::SetDeferredPartRecursive(bool on) {
    for (CZEntity* map : m_dataMaps) {
        // Only entries whose class id is exactly that of a sound are touched, and of their data
        // flags only the kHasPart2 bit changes.
        if (map && map->GetClassID() == kSoundClassId) {
            const uint8_t flags = map->GetDataFlags();
            map->SetDataFlags(on ? (flags | kHasPart2) : (flags & ~kHasPart2));
        }
    }
    CZCompositeObject::SetDeferredPartRecursive(on);
}

void CZWorld::SetPartModeRecursive(int32_t mode) {
    for (CZEntity* map : m_dataMaps)
        if (map && map->GetClassID() == kSoundClassId) map->SetPartSection(mode);
    // The world's own sounds were handled above; the base class takes the call from here.
    CZCompositeObject::SetPartModeRecursive(mode);
}
