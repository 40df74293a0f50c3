/*
 * Adds and removes entities through the worlds they live in and reports both to the listeners. An
 * entity's own world index is the link: listing sets it, and a removal follows it back through
 * WorldOf to the world. A world must therefore be added before entities can be listed in it.
 * Universe-level entities sit in a list of their own, and no listener hears of them. The clock is
 * written and read as a chunk of its own, with stream lengths forced on for its duration.
 */
#include "scene/Universe.h"

#include <algorithm>

#include "foundation/ClassIds.h"
#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "scene/Clock.h"
#include "scene/Object.h"
#include "scene/Processor.h"
#include "scene/Property.h"
#include "scene/UniverseListener.h"
#include "scene/World.h"

int32_t CZUniverse::AddWorld(CZWorld* world) {
    const int32_t index = m_worlds.GetCount();
    m_worlds.Append(world);
    // A null world is still appended and takes up a position; only the call on it is guarded.
    if (world) world->SetWorldIndex(index);
    if (m_currentWorld == kNoWorld) m_currentWorld = index;
    return index;
}

void CZUniverse::RemoveWorld(CZWorld* world) {
    if (!world) return;
    const int32_t former = world->GetWorldIndex();
    world->SetWorldIndex(kNoWorld);
    // Removing a world closes the gap but renumbers no other world, so the stored index is only a
    // first guess. With A, B, C at 0, 1, 2, removing A leaves C at position 1 with index 2, and
    // Find has to locate it.
    int32_t at = m_worlds.GetAt(former) == world ? former : m_worlds.Find(world);
    if (at < 0) return;
    m_worlds.RemoveAt(at);
    if (at == m_currentWorld) m_currentWorld = m_worlds.GetCount() > 0 ? 0 : kNoWorld;
}

int32_t CZUniverse::RegisterEntity(CZEntity* entity) {
    if (!entity) return -1;
    const int32_t at = m_universeEntities.Find(entity);
    // A second registration returns the position already held and appends nothing.
    if (at >= 0) return at;
    m_universeEntities.Append(entity);
    entity->SetWorldIndex(kUniverseLevel);
    return m_universeEntities.GetCount() - 1;
}

int32_t CZUniverse::UnregisterEntity(CZEntity* entity) {
    // RegisterEntity stores no null, so a null argument is not found and returns before the
    // dereference below.
    const int32_t at = m_universeEntities.Find(entity);
    if (at < 0) return -1;
    entity->SetWorldIndex(kNoWorld);
    m_universeEntities.RemoveAt(at);
    return at;
}

CZEntity* CZUniverse::FindRegisteredByClassId(int32_t classId) const {
    // The earliest registered match wins, whereas the processor search in a world starts from its
    // latest entry.
    for (CZEntity* e : m_universeEntities)
        if (e && e->GetClassID() == classId) return e;
    return nullptr;
}

CZWorld* CZUniverse::WorldOf(const CZEntity* entity) const {
    return entity ? GetWorld(entity->GetWorldIndex()) : nullptr;
}

void CZUniverse::AddListener(IZUniverseListener* listener) {
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CZUniverse::RemoveListener(IZUniverseListener* listener) {
    std::erase(m_listeners, listener);
}

void CZUniverse::NotifyAdded(CZEntity* entity, int32_t world) {
    // By index: a listener may add or remove listeners while it is told.
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->OnEntityAdded(*entity, world);
}

void CZUniverse::NotifyRemoved(CZEntity* entity) {
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->OnEntityRemoved(*entity);
}

void CZUniverse::Reserve(List list, int32_t n, int32_t world) {
    CZWorld* w = GetWorld(world);
    if (!w || n <= 0) return;
    // A value outside the enum matches no case and reserves nothing.
    switch (list) {
        case kObjectList:
            w->ReserveObjects(n);
            break;
        case kPropertyList:
            w->ReserveProperties(n);
            break;
        case kDataMapList:
            w->ReserveDataMaps(n);
            break;
        case kProcessorList:
            w->ReserveProcessors(n);
            break;
        case kActionList:
            w->ReserveActions(n);
            break;
        case kSensorList:
            w->ReserveSensors(n);
            break;
        case kBehaviorList:
            w->ReserveBehaviors(n);
            break;
    }
}

// Each addition lists the entity in the named world, then tells the
// listeners; each removal tells them, then unlists the entity.
#define Z_UNIVERSE_LIST(Kind, Type)                           \
    void CZUniverse::Add##Kind(Type* entity, int32_t world) { \
        CZWorld* w = entity ? GetWorld(world) : nullptr;      \
        if (!w) return;                                       \
        w->Add##Kind(entity);                                 \
        NotifyAdded(entity, world);                           \
    }                                                         \
    void CZUniverse::Remove##Kind(Type* entity) {             \
        CZWorld* w = WorldOf(entity);                         \
        if (!w) return;                                       \
        NotifyRemoved(entity);                                \
        w->Remove##Kind(entity);                              \
    }
// The order inside each pair matters: the world sets the entity's index before the listeners hear
// of it, and resets it to kNoWorld only after they were told of the removal. A second removal then
// finds no world and tells no one.
Z_UNIVERSE_LIST(Behavior, CZEntity)
Z_UNIVERSE_LIST(Sensor, CZEntity)
Z_UNIVERSE_LIST(Action, CZEntity)
Z_UNIVERSE_LIST(Object, CZObject)
Z_UNIVERSE_LIST(Processor, CZProcessor)
Z_UNIVERSE_LIST(Property, CZProperty)
Z_UNIVERSE_LIST(DataMap, CZEntity)
#undef Z_UNIVERSE_LIST

CZProcessor* CZUniverse::FindProcessorByClassId(int32_t classId, int32_t world) const {
    const CZWorld* w = GetWorld(world);
    return w ? w->FindProcessorByClassId(classId) : nullptr;
}

const CZTypedFArray<CZObject*>* CZUniverse::GetMacroObjectList(int32_t world) const {
    const CZWorld* w = GetWorld(world);
    return w ? &w->GetMacroObjects() : nullptr;
}

// Each step runs only if the one before succeeded, with no early return, so the caller's length
// setting is restored on failure too. Positive results are folded into kOk.
int32_t CZUniverse::WriteClockChunk(CZOStream& stream) {
    if (!m_clock) return zr::kFail;
    // The top twelve bits of this address are 0xFFD, which is 4093, one below kUniverseLevel.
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
    // Tags and lengths must match what WriteClockChunk used, and they are set before the first tag
    // is read.
    stream.SetExpectedTags(zcode::kClockChunk, zcode::kClockChunk + 1);
    int32_t r = stream.ReadBeginTag();
    if (r >= 0) r = stream.BeginChunkBody();
    if (r >= 0) r = m_clock->ReadClockData(stream, flag);
    if (r >= 0) r = stream.ReadEndTag();
    stream.SetLengthsOn(lengths);
    return r < 0 ? r : zr::kOk;
}
