// CZInterfacePersister, writing: the universe section body of the
// framework's universe, each world body with its declare lists and link
// records, and the stream addresses the written entities take.
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Entity.h"
#include "scene/entity/Property.h"
#include "scene/processing/Processor.h"
#include "scene/services/NullServices.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <vector>

// Writes the universe body, from the clock through the worlds to the graph. Each world first
// declares its entities by category, giving each written one a stream address, and then writes
// link records from the lists of what was declared, so the addresses are in place before the
// links. The stream's phase, taken into m_phase2 at the start of WriteUniverse, decides both which
// entities qualify and which form their records take, so writing has to begin there.
bool CZInterfacePersister::IsWritable(const CZEntity* entity) const {
    if (!entity || !entity->IsPersistent()) return false;
    return !m_phase2 || (entity->GetWriteFlag() && entity->TestDataFlag(1));
}

int32_t CZInterfacePersister::WriteEntityRecord(CZOStream& stream, CZEntity* entity) {
    if (!m_phase2) return entity->WriteRecord(stream);
    // In phase 2 only part 1 over the range 0 to 0 is written; whatever the call leaves in flag is
    // not used.
    uint8_t flag = 0;
    return entity->WriteRecordPart(stream, 1, 0.0f, 0.0f, flag);
}

int32_t CZInterfacePersister::WriteDeclareList(CZOStream& stream, const std::vector<CZEntity*>& entities,
                                               int32_t worldIndex, int32_t category,
                                               std::vector<CZEntity*>& written) {
    written.clear();
    // The count goes out before it is known how many entities qualify, so its position is kept.
    // With five entities of which two are not writable, 5 is written, the addresses get indices 0
    // to 2, and 3 then replaces the 5.
    const int64_t countAt = stream.Tell();
    int32_t r = stream.WriteLong(static_cast<int32_t>(entities.size()));
    if (r < 0) return r;
    // Properties write both parts at once, since WriteWorldBody makes no second pass over them;
    // the other categories leave part 2 for later.
    stream.SetPartsMask(category == kCatProperty ? 3 : 1);
    for (CZEntity* entity : entities) {
        if (!IsWritable(entity)) continue;
        // The index counts written entities rather than source positions, so skipped ones leave no
        // gaps.
        entity->SetStreamAddress(
            static_cast<int32_t>(MakeAddress(worldIndex, category, static_cast<int32_t>(written.size()))));
        r = WriteEntityRecord(stream, entity);
        if (r < 0) return r;
        written.push_back(entity);
    }
    if (written.size() != entities.size()) {
        r = stream.WriteLongAt(countAt, static_cast<int32_t>(written.size()));
        if (r < 0) return r;
    }
    return zr::kOk;
}

namespace {

template <typename T>
std::vector<CZEntity*> EntitiesOf(const CZTypedFArray<T*>& list) {
    std::vector<CZEntity*> out;
    out.reserve(static_cast<size_t>(list.GetCount()));
    for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list[i]);
    return out;
}

}  // namespace

int32_t CZInterfacePersister::WriteWorldBody(CZOStream& stream, CZWorld& world, int32_t worldIndex) {
    std::vector<CZEntity*> dataMaps, processors, actions, sensors, behaviors, properties, objects;
    int32_t r = WriteDeclareList(stream, EntitiesOf(world.GetDataMaps()), worldIndex, kCatDataMap, dataMaps);
    if (r < 0) return r;
    r = WriteDeclareList(stream, EntitiesOf(world.GetProcessors()), worldIndex, kCatProcessor, processors);
    if (r < 0) return r;
    r = WriteDeclareList(stream, EntitiesOf(world.GetActions()), worldIndex, kCatAction, actions);
    if (r < 0) return r;
    r = WriteDeclareList(stream, EntitiesOf(world.GetSensors()), worldIndex, kCatSensor, sensors);
    if (r < 0) return r;
    r = WriteDeclareList(stream, EntitiesOf(world.GetBehaviors()), worldIndex, kCatBehavior, behaviors);
    if (r < 0) return r;
    r = WriteDeclareList(stream, EntitiesOf(world.GetProperties()), worldIndex, kCatProperty, properties);
    if (r < 0) return r;
    r = WriteDeclareList(stream, EntitiesOf(world.GetObjects()), worldIndex, kCatObject, objects);
    if (r < 0) return r;

    // From here on the lists filled by WriteDeclareList are walked, not the world's own, so an
    // entity that was not declared gets no link record. A reader has to follow the same order of
    // loops, as no marker is written between them.
    stream.SetPartsMask(2);
    for (CZEntity* e : objects) {
        r = WriteEntityRecord(stream, e);
        if (r < 0) return r;
    }
    stream.SetPartsMask(3);
    r = WriteEntityRecord(stream, &world);
    if (r < 0) return r;
    stream.SetPartsMask(2);
    for (CZEntity* e : dataMaps) {
        const bool script = e->IsKindOf(zcid::kScriptMap);
        // Each declared data map takes one flag, even when no second record follows, so flags and
        // maps match one for one.
        r = stream.WriteBool(script);
        if (r < 0) return r;
        if (!script) continue;
        r = WriteEntityRecord(stream, e);
        if (r < 0) return r;
    }
    for (CZEntity* e : processors) {
        r = WriteEntityRecord(stream, e);
        if (r < 0) return r;
        r = stream.WriteBool(e->GetBool(CZProcessor::kActiveParam));
        if (r < 0) return r;
    }
    for (const auto* list : {&actions, &sensors, &behaviors})
        for (CZEntity* e : *list) {
            r = WriteEntityRecord(stream, e);
            if (r < 0) return r;
        }
    return zr::kOk;
}

int32_t CZInterfacePersister::WriteUniverse(CZOStream& stream) {
    m_phase2 = stream.GetPhase() == 2;
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    if (!universe) return zr::kFail;
    int32_t r = universe->WriteClockChunk(stream);
    if (r < 0) return r;

    const int64_t countAt = stream.Tell();
    const int32_t worldCount = universe->GetWorldCount();
    r = stream.WriteLong(worldCount);
    if (r < 0) return r;
    int32_t written = 0;
    for (int32_t w = 0; w < worldCount; ++w) {
        CZWorld* world = universe->GetWorld(w);
        if (!world || !world->IsPersistent()) continue;
        // The universe's own index is stored, so a skipped world leaves a gap: if world 1 of 0 to
        // 2 is not persistent, indices 0 and 2 are written and the count is corrected from 3 to 2.
        // The current world index written later uses the same numbering.
        r = stream.WriteLong(w);
        if (r < 0) return r;
        world->SetStreamAddress(static_cast<int32_t>(MakeAddress(w, kCatWorld, kWorldSelfIndex)));
        r = WriteWorldBody(stream, *world, w);
        if (r < 0) return r;
        ++written;
    }
    if (written != worldCount) {
        r = stream.WriteLongAt(countAt, written);
        if (r < 0) return r;
    }
    r = stream.WriteLong(universe->GetCurrentWorldIndex());
    if (r < 0) return r;
    r = m_blocks[kViewBlock]->WriteBlock(stream);
    if (r < 0) return r;
    r = m_blocks[kWebParamBlock]->WriteBlock(stream);
    if (r < 0) return r;

    const bool stored = m_graph->IsGraphPersistEnabled() && m_graph->CanWriteGraph(stream.GetPhase());
    // The flag is taken down before either result is returned, so a failed write doesn't leave it
    // set. WriteBlock runs even when stored is false.
    m_graph->SetGraphStreamingFlag(stored);
    r = stream.WriteBool(stored);
    if (r < 0) {
        m_graph->SetGraphStreamingFlag(false);
        return r;
    }
    r = m_graph->WriteBlock(stream);
    m_graph->SetGraphStreamingFlag(false);
    if (r < 0) return r;
    return zr::kOk;
}
