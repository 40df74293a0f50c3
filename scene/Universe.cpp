#include "scene/Universe.h"

#include "foundation/ClassIds.h"
#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "scene/Clock.h"
#include "scene/Object.h"
#include "scene/Processor.h"
#include "scene/Property.h"
#include "scene/World.h"

int32_t CZUniverse::AddWorld(CZWorld* world) {
    const int32_t index = m_worlds.GetCount();
    m_worlds.Append(world);
    if (world) world->SetWorldIndex(index);
    if (m_currentWorld == kNoWorld) m_currentWorld = index;
    return index;
}

void CZUniverse::RemoveWorld(CZWorld* world) {
    if (!world) return;
    const int32_t former = world->GetWorldIndex();
    world->SetWorldIndex(kNoWorld);
    int32_t at = m_worlds.GetAt(former) == world ? former : m_worlds.Find(world);
    if (at < 0) return;
    m_worlds.RemoveAt(at);
    if (at == m_currentWorld) m_currentWorld = m_worlds.GetCount() > 0 ? 0 : kNoWorld;
}

int32_t CZUniverse::RegisterEntity(CZEntity* entity) {
    if (!entity) return -1;
    const int32_t at = m_universeEntities.Find(entity);
    if (at >= 0) return at;
    m_universeEntities.Append(entity);
    entity->SetWorldIndex(kUniverseLevel);
    return m_universeEntities.GetCount() - 1;
}

int32_t CZUniverse::UnregisterEntity(CZEntity* entity) {
    const int32_t at = m_universeEntities.Find(entity);
    if (at < 0) return -1;
    entity->SetWorldIndex(kNoWorld);
    m_universeEntities.RemoveAt(at);
    return at;
}

CZEntity* CZUniverse::FindRegisteredByClassId(int32_t classId) const {
    for (CZEntity* e : m_universeEntities)
        if (e && e->GetClassID() == classId) return e;
    return nullptr;
}

CZWorld* CZUniverse::WorldOf(const CZEntity* entity) const {
    return entity ? GetWorld(entity->GetWorldIndex()) : nullptr;
}

void CZUniverse::AddBehavior(CZEntity* behavior, int32_t world) {
    if (CZWorld* w = GetWorld(world)) w->AddBehavior(behavior);
}
void CZUniverse::RemoveBehavior(CZEntity* behavior) {
    if (CZWorld* w = WorldOf(behavior)) w->RemoveBehavior(behavior);
}
void CZUniverse::AddSensor(CZEntity* sensor, int32_t world) {
    if (CZWorld* w = GetWorld(world)) w->AddSensor(sensor);
}
void CZUniverse::RemoveSensor(CZEntity* sensor) {
    if (CZWorld* w = WorldOf(sensor)) w->RemoveSensor(sensor);
}
void CZUniverse::AddAction(CZEntity* action, int32_t world) {
    if (CZWorld* w = GetWorld(world)) w->AddAction(action);
}
void CZUniverse::AddObject(CZObject* object, int32_t world) {
    if (CZWorld* w = GetWorld(world)) w->AddObject(object);
}
void CZUniverse::RemoveObject(CZObject* object) {
    if (CZWorld* w = WorldOf(object)) w->RemoveObject(object);
}
void CZUniverse::AddProcessor(CZProcessor* processor, int32_t world) {
    if (CZWorld* w = GetWorld(world)) w->AddProcessor(processor);
}
void CZUniverse::RemoveProcessor(CZProcessor* processor) {
    if (CZWorld* w = WorldOf(processor)) w->RemoveProcessor(processor);
}
void CZUniverse::AddProperty(CZProperty* property, int32_t world) {
    if (CZWorld* w = GetWorld(world)) w->AddProperty(property);
}
void CZUniverse::RemoveProperty(CZProperty* property) {
    if (CZWorld* w = WorldOf(property)) w->RemoveProperty(property);
}
void CZUniverse::AddDataMap(CZEntity* dataMap, int32_t world) {
    if (CZWorld* w = GetWorld(world)) w->AddDataMap(dataMap);
}
void CZUniverse::RemoveDataMap(CZEntity* dataMap) {
    if (CZWorld* w = WorldOf(dataMap)) w->RemoveDataMap(dataMap);
}

CZProcessor* CZUniverse::FindProcessorByClassId(int32_t classId, int32_t world) const {
    const CZWorld* w = GetWorld(world);
    return w ? w->FindProcessorByClassId(classId) : nullptr;
}

const CZTypedFArray<CZObject*>* CZUniverse::GetMacroObjectList(int32_t world) const {
    const CZWorld* w = GetWorld(world);
    return w ? &w->GetMacroObjects() : nullptr;
}

int32_t CZUniverse::WriteClockChunk(CZOStream& stream) {
    if (!m_clock) return zr::kFail;
    m_clock->SetStreamAddress(kClockStreamAddress);
    const bool lengths = stream.GetLengthsOn();
    stream.SetLengthsOn(true);
    int32_t r = stream.WriteRecordBegin(zcode::kClockChunk, zcode::kClockChunk + 1);
    if (r >= 0) r = m_clock->WriteData(stream);
    if (r >= 0) r = stream.WriteRecordEnd();
    stream.SetLengthsOn(lengths);
    return r < 0 ? r : zr::kOk;
}

int32_t CZUniverse::ReadClockChunk(CZIStream& stream, bool flag) {
    if (!m_clock) return zr::kFail;
    const bool lengths = stream.GetLengthsOn();
    stream.SetLengthsOn(true);
    stream.SetExpectedTags(zcode::kClockChunk, zcode::kClockChunk + 1);
    int32_t r = stream.ReadBeginTag();
    if (r >= 0) r = stream.BeginChunkBody();
    if (r >= 0) r = m_clock->ReadClockData(stream, flag);
    if (r >= 0) r = stream.ReadEndTag();
    stream.SetLengthsOn(lengths);
    return r < 0 ? r : zr::kOk;
}
