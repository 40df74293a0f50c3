/*
 * Keeps a world's entity lists in step with the world index stored in the entities, and holds,
 * exposes and streams the settings of its views. The typed add and remove methods go through two
 * templates, Add and Remove, which change a list and the entity's index together; objects flagged
 * as macro objects also enter a compact list and a slot list. Settings are reached through
 * parameter rows that name the getters and setters below, and the view's values are asked of the
 * framework at every call. WriteData and ReadData take the same fields in the same order, after
 * the composite's own data.
 */
#include "scene/world/World.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Property.h"
#include "scene/objects/ObjectServices.h"
#include "scene/processing/Processor.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int32_t kSoundClassId = zcid::kSound;
constexpr float kMinSnapDistance = 0.0001f;
}  // namespace

CZWorld::CZWorld() {
    SetFlagBits(kFlagVisible, false);
}

// The list is not searched first, so an entity must be added once only: a second Add would list it
// twice, and Remove takes out one entry per call.
template <typename T>
void CZWorld::Add(CZTypedFArray<T*>& list, T* entity) {
    if (!entity) return;
    if (list.GetCount() == list.GetCapacity()) list.Reserve(kListGrowth);
    list.Append(entity);
    // The entity receives the index the world has at this moment, so the world must have been
    // given its own index before anything is listed in it.
    entity->SetWorldIndex(GetWorldIndex());
}

template <typename T>
void CZWorld::Remove(CZTypedFArray<T*>& list, T* entity) {
    if (!entity) return;
    const int32_t at = list.Find(entity);
    if (at >= 0) list.RemoveAt(at);
    // This overwrites the only link from the entity back to its world, so a caller that finds the
    // world through the entity's index must do so before removing it.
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

// The flag is read again here, so it must not change while the object is listed; otherwise the
// macro-object lists would keep an entry for an object that has left.
void CZWorld::RemoveObject(CZObject* object) {
    if (!object) return;
    Remove(m_objects, object);
    if (object->GetFlags() & kFlagMacroObject) RemoveMacroObject(object);
}

// The id is the position in the slot list, which is never compacted on removal, so the ids of the
// other objects stay valid. Three objects get 0, 1 and 2; after the second leaves, slot 1 is null
// and the next object gets 3.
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
    // The remembered id is used only if it lies in the list and its slot really holds this object.
    // Otherwise, or when the object has no info, the slot is searched for, so that another
    // object's slot is never cleared.
    if (slot < 0 || slot >= m_macroSlots.GetCount() || m_macroSlots[slot] != object)
        slot = m_macroSlots.Find(object);
    if (slot >= 0) m_macroSlots.SetAt(slot, nullptr);
    if (info) info->SetMacroObjectId(-1);
}

CZProcessor* CZWorld::FindProcessorByClassId(int32_t classId) const {
    // The class id must match exactly. Null entries are skipped, and going backwards makes the
    // processor added last win among several of one class.
    for (int32_t i = m_processors.GetCount() - 1; i >= 0; --i)
        if (m_processors[i] && m_processors[i]->GetClassID() == classId) return m_processors[i];
    return nullptr;
}

void CZWorld::Reset() {
    // Slot numbers start from 0 again after this. An id handed out earlier no longer passes the
    // checks in RemoveMacroObject, which then falls back to a search.
    m_macroSlots.RemoveAll();
    CZCompositeObject::Reset();
}

// ---------------------------------------------------------------------------
// World parameters

// The view's values and the settings records; the object's and the
// composite's parameters come from their tables.
std::span<const CZParamRow> CZWorld::OwnParamRows() {
    using zpf::kAnimatable, zpf::kWritableAnimatable;
    using W = CZWorld;
    // The view's values are not writable, yet animatable as every world
    // setting is.
    static constexpr std::array<CZParamRow, 7> kOwn = {
        ZParamAccess<&W::GetViewportWidth>(kViewportWidth, kAnimatable),
        ZParamAccess<&W::GetViewportHeight>(kViewportHeight, kAnimatable),
        ZParamAccess<&W::GetViewFrameRate>(kViewFrameRate, kAnimatable),
        ZParamAccess<&W::GetSnapDistance, &W::SetSnapDistance>(kSnapDistance, kWritableAnimatable),
        ZParamAccess<&W::GetViewCameraValue>(kViewCameraValue, kAnimatable),
        ZParamAccess<&W::GetSecondSetting, &W::SetSecondSetting>(kSecondSetting, kWritableAnimatable),
        ZParamAccess<&W::GetRayTraceRenderMode, &W::SetRayTraceRenderMode>(
            CZRayTraceQuality::kRenderModeParam, kWritableAnimatable),
    };
    // The rows of the two settings records are bound to this world's members, so their parameters
    // are reached through the world. The joined table is static, which keeps the returned span
    // valid after the call.
    static constexpr auto kRows = ZJoinParamRows(kOwn, CZRayTraceQuality::ParamRows<&CZWorld::m_rayTrace>(),
                                                 CZLightTracing::ParamRows<&CZWorld::m_lightTracing>());
    return kRows;
}

// std::max(d, limit) returns d when the comparison is false, as it is for a NaN, hence the
// separate test. 0 or -5 gives 0.0001, while 0.5 is kept.
void CZWorld::SetSnapDistance(float d) {
    // max() keeps a NaN out.
    m_snapDistance = std::isnan(d) ? kMinSnapDistance : std::max(d, kMinSnapDistance);
}

void CZWorld::SetRayTraceRenderMode(int32_t value) {
    // SetRenderMode returns true only when the internal code changed, so the costly shader refresh
    // is skipped otherwise. Going from 2 to 3 refreshes nothing, since both map to code 1.
    if (m_rayTrace.SetRenderMode(value) && GetFramework()) GetFramework()->View().RefreshAllCameraShaders();
}

int32_t CZWorld::GetViewportWidth() const {
    // The view fills in both sizes at once; the zeros are the answer when there is no framework.
    int32_t width = 0, height = 0;
    if (IZFramework* fw = GetFramework()) fw->View().GetViewportSize(width, height);
    return width;
}

int32_t CZWorld::GetViewportHeight() const {
    int32_t width = 0, height = 0;
    if (IZFramework* fw = GetFramework()) fw->View().GetViewportSize(width, height);
    return height;
}

float CZWorld::GetViewFrameRate() const {
    return GetFramework() ? GetFramework()->View().GetViewFrameRate() : 0.0f;
}

float CZWorld::GetViewCameraValue() const {
    return GetFramework() ? GetFramework()->View().GetViewCameraReadOnlyValue() : 0.0f;
}

// ---------------------------------------------------------------------------
// Record

int32_t CZWorld::WriteData(CZOStream& stream) {
    // Negative results are failures and end the writing at once. No version is tested here: the
    // newest layout is written, and a change to it needs a matching version test in ReadData.
    int32_t r = CZCompositeObject::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_snapDistance);
    if (r < 0) return r;
    r = stream.WriteFloat(m_secondSetting);
    if (r < 0) return r;
    r = m_rayTrace.Write(stream);
    if (r < 0) return r;
    r = m_lightTracing.Write(stream);
    return r < 0 ? r : zr::kOk;
}

int32_t CZWorld::ReadData(CZIStream& stream) {
    int32_t r = CZCompositeObject::ReadData(stream);
    if (r < 0) return r;
    // A field that the stream is too old to hold is skipped and keeps its present value; r then
    // still carries the success of the step before, so the check that follows passes.
    if (stream.IsVersionAtLeast(3, 0, 47)) r = stream.ReadFloat(m_snapDistance);
    if (r < 0) return r;
    if (stream.IsVersionAtLeast(4, 5, 7)) r = stream.ReadFloat(m_secondSetting);
    if (r < 0) return r;
    if (stream.IsVersionAtLeast(3, 0, 51)) {
        r = m_rayTrace.Read(stream);
        if (r < 0) return r;
        r = m_lightTracing.Read(stream);
    } else {
        // Older streams hold neither record, so both return to their defaults instead of keeping
        // what this world had before the read.
        m_rayTrace.Reset();
        m_lightTracing.Reset();
    }
    return r < 0 ? r : zr::kOk;
}

void CZWorld::SetDeferredPartRecursive(bool on) {
    for (CZEntity* map : m_dataMaps) {
        if (map && map->GetClassID() == kSoundClassId) {
            const uint8_t flags = map->GetDataFlags();
            // Only the one bit changes; the sound's other data flags are kept.
            map->SetDataFlags(on ? (flags | kHasPart2) : (flags & ~kHasPart2));
        }
    }
    CZCompositeObject::SetDeferredPartRecursive(on);
}

void CZWorld::SetPartModeRecursive(int32_t mode) {
    for (CZEntity* map : m_dataMaps)
        if (map && map->GetClassID() == kSoundClassId) map->SetPartSection(mode);
    CZCompositeObject::SetPartModeRecursive(mode);
}
