#include "scene/stream/InterfacePersister.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "foundation/runtime/ClassIds.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/runtime/Result.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/objects/Camera.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/objects/CompositeObject.h"
#include "scene/entity/DeletionWatch.h"
#include "scene/entity/Entity.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/EntityCast.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/materials/Material.h"
#include "scene/processing/Processor.h"
#include "scene/objects/Shape.h"
#include "scene/objects/ShapeGeometry.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "scene/services/NullServices.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/EntityFactory.h"

namespace {

constexpr int32_t kWorldClassID = zcid::kWorld;
constexpr int32_t kShapeClassID = zcid::kShape;
constexpr int32_t kParticleSystemClassID = zcid::kParticleSystem;
constexpr int32_t kPoseClassID = zcid::kFullKS;
constexpr int32_t kMaterialClassID = zcid::kMaterial;
constexpr uint16_t kWorldCode = zcode::kWorld;
constexpr uint16_t kLowestEntityCode = zcode::kLowestEntity;
// Entries of one declare list made room for at once.
constexpr int32_t kReserveLimit = 0x10000;
// The world-body gates by what changes after each.
constexpr size_t kLastWithoutMapLinks = 0, kLastParticleConversion = 1, kLastOldWorldBody = 2;

bool IsAboveGate(const CZIStream& stream, size_t gate) {
    const CZInterfacePersister::ZVersionGate& g = CZInterfacePersister::kWorldBodyGates[gate];
    return stream.IsVersionAbove(g.major, g.minor, g.build);
}

}  // namespace

CZInterfacePersister::CZInterfacePersister(IZFramework* framework)
    : m_framework(framework),
      m_defaultBlocks{std::make_unique<CZNullViewBlock>(), std::make_unique<CZNullWebParamBlock>(framework)},
      m_defaultGraph(std::make_unique<CZNullGraphBlock>()) {
    for (int32_t b = 0; b < kBlockCount; ++b) m_blocks[b] = m_defaultBlocks[b].get();
    m_graph = m_defaultGraph.get();
}

void CZInterfacePersister::SetBlockHandler(Block block, IZStreamBlockHandler* handler) {
    if (block < 0 || block >= kBlockCount) return;
    m_blocks[block] = handler ? handler : m_defaultBlocks[block].get();
}

void CZInterfacePersister::SetGraphHandler(IZGraphBlockHandler* handler) {
    m_graph = handler ? handler : m_defaultGraph.get();
}

CZUniverse* CZInterfacePersister::Universe() const {
    return m_framework ? m_framework->Entities().GetUniverse() : nullptr;
}

CZInterfacePersister::~CZInterfacePersister() {
    ClearAll();
}

// ---------------------------------------------------------------------------
// Lists

void CZInterfacePersister::ClearAll() {
    for (int32_t l = 0; l < kListCount; ++l) Clear(static_cast<List>(l));
    m_activeFlags.clear();
    m_listBase.fill(0);
    m_worldIndex = kNoWorld;
    m_world = nullptr;
}

// ---------------------------------------------------------------------------
// Addresses and references

namespace {

// The list of each category that one resolves through; -1 for the
// categories that are no list (the world itself, and the unused ones).
constexpr std::array<int8_t, 16> kListOfCategory = {CZInterfacePersister::kObjects,
                                                    CZInterfacePersister::kProperties,
                                                    CZInterfacePersister::kProcessors,
                                                    CZInterfacePersister::kDataMaps,
                                                    -1,
                                                    CZInterfacePersister::kBehaviors,
                                                    -1,
                                                    CZInterfacePersister::kActions,
                                                    CZInterfacePersister::kSensors,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1};

}  // namespace

CZEntity* CZInterfacePersister::ResolveAddress(uint32_t address) {
    // Most references name an entity of the world being read: straight to
    // its list (the clock's address is the one list address that is not).
    const auto world = static_cast<int32_t>(address >> 20);
    const uint32_t category = (address >> 16) & 0xF;
    const auto index = static_cast<int32_t>(address & 0xFFFF);
    const int32_t list = kListOfCategory[category];
    if (list >= 0 && world == m_worldIndex && world != kUniverseWorld)
        return m_lists[static_cast<size_t>(list)].Get(m_listBase[static_cast<size_t>(list)] + index);
    return ResolveAddressParts(world, static_cast<int32_t>(category), index);
}

CZEntity* CZInterfacePersister::ResolveAddressParts(int32_t world, int32_t category, int32_t index) {
    if (category < 0 || category > 15) return nullptr;
    const int32_t list = kListOfCategory[static_cast<size_t>(category)];
    if (list >= 0) {
        if (category == kCatProcessor && world == kUniverseWorld && index == 0)
            return m_framework ? static_cast<CZEntity*>(m_framework->Entities().GetClock()) : nullptr;
        if (world != m_worldIndex) return nullptr;
        const int64_t at = int64_t{m_listBase[static_cast<size_t>(list)]} + index;
        if (at < 0 || at > INT32_MAX) return nullptr;
        return m_lists[static_cast<size_t>(list)].Get(static_cast<int32_t>(at));
    }
    if (category != kCatWorld) return nullptr;
    if (m_mode == kMerging) {
        CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
        return universe ? universe->GetCurrentWorld() : nullptr;
    }
    return world == m_worldIndex ? m_world : nullptr;
}

int32_t CZInterfacePersister::ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
    return ReadReferenceOf(stream, expectedClassId, false, out);
}

int32_t CZInterfacePersister::ReadOptionalReference(CZIStream& stream, int32_t expectedClassId,
                                                    CZEntity*& out) {
    return ReadReferenceOf(stream, expectedClassId, true, out);
}

int32_t CZInterfacePersister::ReadReferenceOf(CZIStream& stream, int32_t expectedClassId, bool mayBeNone,
                                              CZEntity*& out) {
    out = nullptr;
    int32_t address = 0;
    const int32_t r = stream.ReadLong(address);
    if (r < 0) return r;
    if (address == -1) return mayBeNone ? zr::kOk : zr::kReadFail;
    CZEntity* entity = ResolveAddress(static_cast<uint32_t>(address));
    if (!entity) return zr::kReadFail;
    if (stream.IsVersionAtMost(1, 0, 835) && entity->IsKindOf(zanim::kParticleSimulatorClassID)) {
        // An old simulator stands for the particle system made for it.
        auto* link = dynamic_cast<IZParticleSimulatorLink*>(entity);
        entity = link ? link->GetParticleSystem() : nullptr;
        if (!entity) return zr::kReadFail;
    }
    if (!entity->IsKindOf(expectedClassId)) return zr::kReadFail;
    out = entity;
    return zr::kOk;
}

int32_t CZInterfacePersister::WriteReference(CZOStream& stream, const CZEntity* entity) {
    return stream.WriteLong(entity ? entity->GetStreamAddress() : -1);
}

// ---------------------------------------------------------------------------
// Universe body

int32_t CZInterfacePersister::SkipClockChunk(CZIStream& stream) {
    // The clock chunk always carries its length; it is passed over whole.
    const bool lengths = stream.GetLengthsOn();
    stream.SetLengthsOn(true);
    stream.SetExpectedTags(zcode::kClockChunk, zcode::kClockChunk + 1);
    int32_t r = stream.ReadBeginTag();
    if (r >= 0) r = stream.BeginChunkBody();
    if (r >= 0 && stream.GetChunkLength() < 0) r = zr::kReadFail;
    if (r >= 0) r = stream.SkipToChunkEnd();
    if (r >= 0) r = stream.ReadEndTag();
    stream.ClearExpectedTags();
    stream.SetLengthsOn(lengths);
    return r < 0 ? (r == zr::kFail ? zr::kReadFail : r) : zr::kOk;
}

int32_t CZInterfacePersister::ReadCount(CZIStream& stream, int32_t minBytesEach, int32_t& count) {
    count = 0;
    const int32_t r = stream.ReadLong(count);
    if (r < 0) return r;
    // A count the remaining bytes cannot hold is corrupt: refuse it before
    // anything is reserved for it.
    const int64_t remaining = stream.BytesRemaining();
    if (count < 0 || (remaining >= 0 && int64_t{count} * minBytesEach > remaining)) {
        count = 0;
        return zr::kReadFail;
    }
    return zr::kOk;
}

int32_t CZInterfacePersister::ReadUniverseBody(CZIStream& stream, bool readClock) {
    m_phase2 = stream.GetPhase() == 2;
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    if (!universe) return zr::kFail;
    m_factory = m_framework->Entities().GetFactory();

    int32_t r = readClock ? universe->ReadClockChunk(stream, false) : SkipClockChunk(stream);
    if (r < 0) return r;

    int32_t worldCount = 0;
    r = ReadCount(stream, 4, worldCount);
    if (r < 0) return r;
    for (int32_t w = 0; w < worldCount; ++w) {
        // Only the last world of the stream is kept; an earlier one has
        // handed its entities to the lists and goes.
        DropEarlierWorld();
        CZObject* made = m_framework->Entities().CreateObject(kWorldClassID);
        auto* world = dynamic_cast<CZWorld*>(made);
        if (!world) {
            if (made) m_framework->Entities().DeleteEntity(made);
            return zr::kUnknownClass;
        }
        m_world = world;
        int32_t index = 0;
        r = stream.ReadLong(index);
        if (r < 0) return r;
        m_worldIndex = index;
        for (int32_t l = 0; l < kListCount; ++l) m_listBase[l] = GetCount(static_cast<List>(l));
        r = IsAboveGate(stream, kLastOldWorldBody) ? ReadWorldBody(stream) : ReadWorldBodyOld(stream);
        if (r < 0) return r;
        FinishWorldBody();
    }
    r = stream.ReadLong(m_currentWorldRead);
    if (r < 0) return r;
    r = m_blocks[kViewBlock]->ReadBlock(stream, m_mode);
    if (r < 0) return r;
    r = m_blocks[kWebParamBlock]->ReadBlock(stream, m_mode);
    return r < 0 ? r : zr::kOk;
}

void CZInterfacePersister::FinishWorldBody() {
    // The world numbers its children's vertices when first asked (its
    // record set that due already; a world without one is set here).
    if (!m_world) return;
    m_world->SetChildOffsetsDue();
    // Fades reach the children again from the world.
    if (m_world->GetFadeValue() > 0.0f) m_world->SetFade(m_world->GetFadeValue(), m_world->GetFadeLevel());
}

int32_t CZInterfacePersister::MakeFromCode(List list, uint16_t code, CZEntity*& out) {
    // The factory family each declare list makes its entities from.
    static constexpr std::array<int8_t, kListCount> kFamilyOfList = {
        static_cast<int8_t>(CZEntityFactory::Family::DataMap),
        static_cast<int8_t>(CZEntityFactory::Family::Property),
        static_cast<int8_t>(CZEntityFactory::Family::Object),
        static_cast<int8_t>(CZEntityFactory::Family::Processor),
        static_cast<int8_t>(CZEntityFactory::Family::Action),
        static_cast<int8_t>(CZEntityFactory::Family::Sensor),
        -1,
        -1,
        -1,
        -1};
    out = nullptr;
    if (list == kBehaviors) {
        out = m_framework->Entities().CreateBehavior();
        return out ? zr::kOk : zr::kUnknownClass;
    }
    CZEntityFactory* factory = m_factory;
    if (!factory) return zr::kUnknownClass;
    const int8_t family =
        static_cast<uint32_t>(list) < kListCount ? kFamilyOfList[static_cast<size_t>(list)] : -1;
    if (family < 0) return zr::kFail;
    const int32_t r = factory->CreateFromTag(static_cast<CZEntityFactory::Family>(family), code, out);
    // What the stream makes belongs to this framework.
    if (r >= 0 && out) out->SetFramework(m_framework);
    return r;
}

int32_t CZInterfacePersister::ReadEntityRecord(CZIStream& stream, CZEntity* entity) {
    const int32_t r =
        m_phase2 ? entity->ReadRecordPart(stream, 1, 0.0f, 0.0f) : entity->ReadRecordAndMarkLoaded(stream);
    // A record whose flags say it carries no main record is not read at all:
    // its bytes would be taken for the next entry.
    return r == zr::kNotHandled ? zr::kReadFail : r;
}

int32_t CZInterfacePersister::SkipNullRecord(CZIStream& stream, uint16_t code) {
    // A code that stands for no entity: its record can only be passed over
    // when records carry their lengths; otherwise its end cannot be found.
    if (!stream.GetLengthsOn()) return zr::kReadFail;
    stream.SetExpectedTags(code, static_cast<uint16_t>(code + 1));
    int32_t r = stream.BeginChunkBody();
    if (r >= 0 && stream.GetChunkLength() < 0) r = zr::kReadFail;
    if (r >= 0) r = stream.SkipToChunkEnd();
    if (r >= 0) r = stream.ReadEndTag();
    stream.ClearExpectedTags();
    return r < 0 ? zr::kReadFail : zr::kOk;
}

int32_t CZInterfacePersister::DeclareList(CZIStream& stream, List list, uint16_t mask, int32_t& declared) {
    declared = 0;
    int32_t count = 0;
    int32_t r = ReadCount(stream, 2, count);
    if (r < 0) return r;
    // Room for the whole list at once; a count far beyond what one world
    // can address (16-bit indexes) grows as it goes instead.
    const int32_t room = std::min(count, kReserveLimit);
    m_lists[list].Reserve(room);
    if (list == kProcessors) m_activeFlags.reserve(m_activeFlags.size() + static_cast<size_t>(room));
    stream.SetPartsMask(mask);
    for (int32_t i = 0; i < count; ++i) {
        uint16_t code = 0;
        r = stream.ReadTag(code);
        if (r < 0) return r;
        if (code < kLowestEntityCode) return zr::kFail;
        CZEntity* entity = nullptr;
        r = MakeFromCode(list, code, entity);
        if (r < 0) return r;
        if (!entity) {
            r = SkipNullRecord(stream, code);
            if (r < 0) return r;
            Add(list, nullptr);
            if (list == kProcessors) m_activeFlags.push_back(0);
            ++declared;
            continue;
        }
        if (list == kProcessors && !IsAboveGate(stream, kLastParticleConversion) &&
            entity->IsKindOf(zanim::kParticleSimulatorClassID)) {
            r = ConvertParticleSimulator(entity);
            if (r < 0) {
                entity->Reset();
                m_framework->Entities().DeleteEntity(entity);
                return r;
            }
        }
        r = ReadEntityRecord(stream, entity);
        if (r < 0) {
            entity->Reset();
            m_framework->Entities().DeleteEntity(entity);
            return r;
        }
        Add(list, entity);
        if (list == kProcessors) m_activeFlags.push_back(0);
        ++declared;
    }
    return zr::kOk;
}

int32_t CZInterfacePersister::LinkPass(CZIStream& stream, List list, int32_t first) {
    stream.SetPartsMask(2);
    for (int32_t i = first; i < GetCount(list); ++i) {
        CZEntity* entity = Get(list, i);
        if (!entity) continue;  // a slot of a code that made no entity
        uint16_t code = 0;
        int32_t r = stream.ReadTag(code);
        if (r < 0) return r;
        // The record must be the entity's own: another class's record would
        // be read into the wrong entity.
        if (code != entity->GetRecordTag()) return zr::kFail;
        r = ReadEntityRecord(stream, entity);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZInterfacePersister::ReadOwnWorldRecord(CZIStream& stream) {
    stream.SetPartsMask(3);
    uint16_t code = 0;
    int32_t r = stream.ReadTag(code);
    if (r < 0) return r;
    if (code != kWorldCode || code != m_world->GetRecordTag()) return zr::kFail;
    return ReadEntityRecord(stream, m_world);
}

int32_t CZInterfacePersister::DataMapLinkPass(CZIStream& stream, int32_t first) {
    stream.SetPartsMask(2);
    for (int32_t i = first; i < GetCount(kDataMaps); ++i) {
        CZEntity* dataMap = Get(kDataMaps, i);
        if (!dataMap) continue;
        bool present = false;
        int32_t r = stream.ReadBool(present);
        if (r < 0) return r;
        if (!present) continue;
        uint16_t code = 0;
        r = stream.ReadTag(code);
        if (r < 0) return r;
        if (code < kLowestEntityCode || code != dataMap->GetRecordTag()) return zr::kFail;
        r = ReadEntityRecord(stream, dataMap);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZInterfacePersister::ProcessorLinkPass(CZIStream& stream, int32_t first) {
    stream.SetPartsMask(2);
    for (int32_t i = first; i < GetCount(kProcessors); ++i) {
        CZEntity* processor = Get(kProcessors, i);
        if (!processor) continue;
        uint16_t code = 0;
        int32_t r = stream.ReadTag(code);
        if (r < 0) return r;
        if (code < kLowestEntityCode || code != processor->GetRecordTag()) return zr::kFail;
        r = ReadEntityRecord(stream, processor);
        if (r < 0) return r;
        bool active = false;
        r = stream.ReadBool(active);
        if (r < 0) return r;
        m_activeFlags[static_cast<size_t>(i)] = active ? 1 : 0;
    }
    return zr::kOk;
}

int32_t CZInterfacePersister::ReadWorldBody(CZIStream& stream) {
    // Each world's link passes run over the entities that world declared.
    const int32_t dm0 = GetCount(kDataMaps), pr0 = GetCount(kProcessors), ac0 = GetCount(kActions);
    const int32_t se0 = GetCount(kSensors), be0 = GetCount(kBehaviors), ob0 = GetCount(kObjects);
    int32_t n = 0;
    int32_t r = DeclareList(stream, kDataMaps, 1, n);
    if (r >= 0) r = DeclareList(stream, kProcessors, 1, n);
    if (r >= 0) r = DeclareList(stream, kActions, 1, n);
    if (r >= 0) r = DeclareList(stream, kSensors, 1, n);
    if (r >= 0) r = DeclareList(stream, kBehaviors, 1, n);
    if (r >= 0) r = DeclareList(stream, kProperties, 3, n);
    if (r >= 0) r = DeclareList(stream, kObjects, 1, n);
    if (r >= 0) r = LinkPass(stream, kObjects, ob0);
    if (r >= 0) r = ReadOwnWorldRecord(stream);
    if (r >= 0) r = DataMapLinkPass(stream, dm0);
    if (r >= 0) r = ProcessorLinkPass(stream, pr0);
    if (r >= 0) r = LinkPass(stream, kActions, ac0);
    if (r >= 0) r = LinkPass(stream, kSensors, se0);
    if (r >= 0) r = LinkPass(stream, kBehaviors, be0);
    return r;
}

int32_t CZInterfacePersister::ReadWorldBodyOld(CZIStream& stream) {
    const int32_t dm0 = GetCount(kDataMaps), pr0 = GetCount(kProcessors), ac0 = GetCount(kActions);
    const int32_t ob0 = GetCount(kObjects);
    int32_t n = 0;
    int32_t r = DeclareList(stream, kDataMaps, 1, n);
    if (r >= 0) r = DeclareList(stream, kProperties, 3, n);
    if (r >= 0) r = DeclareList(stream, kObjects, 1, n);
    if (r >= 0) r = LinkPass(stream, kObjects, ob0);
    if (r >= 0) r = ReadOwnWorldRecord(stream);
    if (r >= 0) r = DeclareList(stream, kProcessors, 1, n);
    if (r >= 0) r = ProcessorLinkPass(stream, pr0);
    if (r >= 0) r = DeclareList(stream, kActions, 1, n);
    if (r >= 0) r = LinkPass(stream, kActions, ac0);
    if (r >= 0) r = DeclareList(stream, kSensors, 3, n);
    if (r >= 0 && IsAboveGate(stream, kLastWithoutMapLinks)) r = DataMapLinkPass(stream, dm0);
    return r;
}

int32_t CZInterfacePersister::ConvertParticleSimulator(CZEntity* simulator) {
    // An old simulator drew its particles itself; now a particle system data
    // map does, shown by a shape with its own pose and material.
    auto* link = dynamic_cast<IZParticleSimulatorLink*>(simulator);
    if (!link) return zr::kUnknownClass;
    CZEntity* system = m_framework->Entities().CreateDataMap(kParticleSystemClassID);
    CZProperty* pose = m_framework->Entities().CreateProperty(kPoseClassID);
    CZProperty* material = m_framework->Entities().CreateProperty(kMaterialClassID);
    CZObject* made = m_framework->Entities().CreateObject(kShapeClassID);
    auto* shape = dynamic_cast<CZShape*>(made);
    auto* fullKS = dynamic_cast<CZFullKS*>(pose);
    auto* mat = dynamic_cast<CZMaterial*>(material);
    if (!system || !fullKS || !mat || !shape) {
        // The particle system's class is not in this build: nothing is kept.
        for (CZEntity* e : {system, static_cast<CZEntity*>(pose), static_cast<CZEntity*>(material),
                            static_cast<CZEntity*>(made)})
            if (e) m_framework->Entities().DeleteEntity(e);
        return zr::kUnknownClass;
    }
    mat->SetAnonymous(false);
    shape->SetKS(fullKS);
    shape->SetMaterial(mat, false);
    shape->SetGeometry(system);
    link->SetParticleSystem(system);
    Add(kConvDataMaps, system);
    Add(kConvProperties, pose);
    Add(kConvProperties, material);
    Add(kConvObjects, shape);
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Installing, deleting and undoing

void CZInterfacePersister::DeleteEntitiesNow(const std::vector<CZEntity*>& entities) {
    // Every entity lets go of the others first, so that none is left
    // pointing at one already deleted; then they all go. An entity whose
    // reset deletes entities it owns (through the framework) takes them out
    // of both passes: the watch tells which.
    std::vector<CZEntity*> unique;
    unique.reserve(entities.size());
    std::unordered_set<const CZEntity*> seen;
    seen.reserve(entities.size());
    for (CZEntity* e : entities)
        if (e && seen.insert(e).second) unique.push_back(e);
    const CZDeletionWatch watch;
    for (CZEntity* e : unique)
        if (!watch.WasDeleted(e)) e->Reset();
    for (CZEntity* e : unique)
        if (!watch.WasDeleted(e)) m_framework->Entities().DeleteEntity(e);
}

void CZInterfacePersister::DeleteConversion() {
    std::unordered_set<const CZEntity*> systems;
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { systems.insert(e); });
    ForEachIn(kProcessors, [&](CZEntity* e, int32_t) {
        auto* link = dynamic_cast<IZParticleSimulatorLink*>(e);
        if (link && systems.count(link->GetParticleSystem())) link->SetParticleSystem(nullptr);
    });
    std::vector<CZEntity*> made;
    for (List l : {kConvObjects, kConvProperties})
        for (int32_t i = 0; i < GetCount(l); ++i) made.push_back(Get(l, i));
    DeleteEntitiesNow(made);
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { m_framework->Entities().DeleteDataMap(e); });
}

void CZInterfacePersister::DropEarlierWorld() {
    if (!m_world) return;
    CZWorld* world = m_world;
    m_world = nullptr;
    // Its pose and composite geometry are entries of the lists like every
    // other entity it declared: progressive sections address the data maps
    // by their position in those lists, and they are installed with the
    // rest. Resetting lets go of them (and of its children) before the
    // world itself goes.
    world->Reset();
    m_framework->Entities().DeleteEntity(world);
}

void CZInterfacePersister::DeleteReadWorld() {
    if (!m_world) return;
    CZWorld* world = m_world;
    m_world = nullptr;
    // Watch the pose and composite geometry: whatever deleting the world
    // leaves of them goes through the framework.
    CZEntityAddr pose(world->GetKS());
    CZEntityAddr geometry(world->GetCompositeGeomEntity());
    world->Reset();
    m_framework->Entities().DeleteEntity(world);
    if (auto* p = dynamic_cast<CZProperty*>(pose.GetEntity())) {
        pose.Detach();
        m_framework->Entities().DeleteProperty(p);
    }
    if (CZEntity* g = geometry.GetEntity()) {
        geometry.Detach();
        m_framework->Entities().DeleteDataMap(g);
    }
}

void CZInterfacePersister::Undo() {
    std::vector<CZEntity*> all;
    for (int32_t l = 0; l < kListCount; ++l)
        for (int32_t i = 0; i < GetCount(static_cast<List>(l)); ++i)
            all.push_back(Get(static_cast<List>(l), i));
    if (m_world) {
        all.push_back(m_world);
        all.push_back(m_world->GetKS());
        all.push_back(m_world->GetCompositeGeomEntity());
    }
    m_world = nullptr;
    DeleteEntitiesNow(all);
    ClearAll();
}

void CZInterfacePersister::InstallSensorMerging(CZEntity* sensor, int32_t worldIndex) {
    IZSensor* incoming = ZAsSensor(sensor);
    CZEntity* existingTime = m_framework->Sensors().GetTimeSensor();
    if (sensor->IsKindOf(zbehavior::kTimeSensorClassID) && existingTime && existingTime != sensor) {
        // One time sensor per scene: the incoming one's triggers move over,
        // each at its own time.
        IZTimeSensor* from = ZAsTimeSensor(sensor);
        IZTimeSensor* to = ZAsTimeSensor(existingTime);
        IZSensor* toSensor = ZAsSensor(existingTime);
        if (incoming && from && to) {
            IZBehavior* behavior = toSensor ? ZAsBehavior(toSensor->GetBehavior()) : nullptr;
            for (int32_t port = 0; port < incoming->GetPortCount(); ++port) {
                const float time = from->GetPortTime(port);
                for (int32_t t = 0; t < incoming->GetTriggerCount(port); ++t) {
                    IZActionTrigger* trigger = incoming->GetTrigger(t, port);
                    if (!trigger) continue;
                    CZEntity* action = trigger->GetAction();
                    if (behavior && action) behavior->AddAction(action);
                    if (IZActionTrigger* added = to->AddTriggerAtTime(action, time))
                        added->CopySettingsFrom(*trigger);
                }
            }
        }
        Universe()->DestroySensorNow(sensor);
        return;
    }
    CZEntity* existingBrowser = m_framework->Sensors().GetBrowserSensor();
    if (sensor->IsKindOf(zbehavior::kBrowserSensorClassID) && existingBrowser && existingBrowser != sensor) {
        IZSensor* to = ZAsSensor(existingBrowser);
        if (incoming && to) {
            // A sensor takes triggers only for actions of its own behaviour:
            // each action joins it first, or its trigger would be refused.
            IZBehavior* behavior = ZAsBehavior(to->GetBehavior());
            const int32_t ports = std::min(incoming->GetPortCount(), to->GetPortCount());
            for (int32_t port = 0; port < ports; ++port) {
                if (std::strcmp(incoming->GetPortName(port), to->GetPortName(port)) != 0) continue;
                for (int32_t t = 0; t < incoming->GetTriggerCount(port); ++t) {
                    IZActionTrigger* trigger = incoming->GetTrigger(t, port);
                    if (!trigger) continue;
                    CZEntity* action = trigger->GetAction();
                    if (behavior && action) behavior->AddAction(action);
                    if (IZActionTrigger* added = to->AddTrigger(action, port))
                        added->CopySettingsFrom(*trigger);
                }
            }
        }
        Universe()->DestroySensorNow(sensor);
        return;
    }
    CZEntity* existingSelection = m_framework->Sensors().GetSelectionSensor();
    const bool extraSelection = sensor->IsKindOf(zbehavior::kSelectionSensorClassID) && existingSelection &&
                                existingSelection != sensor;
    const IZMouseSensor* mouse = ZAsMouseSensor(sensor);
    const bool boundMouse = sensor->IsKindOf(zbehavior::kMouseSensorClassID) && mouse &&
                            (mouse->GetTargetMode() == 2 || mouse->GetTargetMode() == 3);
    if (extraSelection || boundMouse) {
        Universe()->DestroySensorNow(sensor);
        return;
    }
    if (CZUniverse* universe = Universe()) universe->AddSensor(sensor, worldIndex);
}

void CZInterfacePersister::InstallBehaviorMerging(CZEntity* behavior, int32_t worldIndex) {
    IZBehavior* incoming = ZAsBehavior(behavior);
    CZEntity* defaultEntity = m_framework->WorldLists().GetHiddenBehavior();
    IZBehavior* target = ZAsBehavior(defaultEntity);
    if (incoming && incoming->IsHidden() && target && defaultEntity != behavior) {
        // The scene keeps its own default behaviour; the incoming hidden one
        // hands over what it holds.
        std::vector<CZEntity*> sensors;
        for (int32_t i = 0; i < incoming->GetSensorCount(); ++i)
            if (CZEntity* s = incoming->GetSensor(i)) sensors.push_back(s);
        for (CZEntity* s : sensors) {
            incoming->RemoveSensor(s);
            target->AddSensor(s);
        }
        std::vector<CZEntity*> actions;
        incoming->CollectTopLevelActions(actions);
        for (CZEntity* a : actions) {
            incoming->RemoveAction(a);
            target->AddAction(a);
        }
        Universe()->DestroyBehaviorNow(behavior);
        return;
    }
    if (CZUniverse* universe = Universe()) universe->AddBehavior(behavior, worldIndex);
}

void CZInterfacePersister::InstallLists(int32_t worldIndex, bool merging, bool conversion) {
    IZFramework& fw = *m_framework;
    CZUniverse* universe = Universe();
    if (!universe) return;
    universe->Reserve(CZUniverse::kDataMapList, GetCount(kDataMaps), worldIndex);
    ForEachIn(kDataMaps, [&](CZEntity* e, int32_t) { fw.WorldLists().AddDataMapToWorld(e, worldIndex); });

    universe->Reserve(CZUniverse::kPropertyList, GetCount(kProperties), worldIndex);
    ForEachIn(kProperties, [&](CZEntity* e, int32_t) {
        // Properties are all CZProperty (the one class that answers
        // IsProperty): no cast that searches the class tree.
        auto* property = e->IsProperty() ? static_cast<CZProperty*>(e) : nullptr;
        if (!property) return;
        if (merging) {
            const auto* material = ZEntityCast<CZMaterial>(property);
            if (material && material->IsAnonymous()) {
                fw.Entities().DeleteProperty(property);
                return;
            }
        }
        fw.WorldLists().AddPropertyToWorld(property, worldIndex);
    });

    universe->Reserve(CZUniverse::kObjectList, GetCount(kObjects), worldIndex);
    ForEachIn(kObjects, [&](CZEntity* e, int32_t) {
        CZObject* object = e->AsObject();
        if (!object) return;
        bool drop = false;
        if (merging) {
            const auto* camera = ZEntityCast<CZCamera>(object);
            const auto* light = ZEntityCast<CZLight>(object);
            drop = (camera && camera->IsExcludedOnLoad()) || (light && light->IsExcludedOnLoad()) ||
                   object->Is3DCursor() || object->IsSelectionInfo();
        }
        if (drop)
            universe->DestroyEntityNow(object, false);
        else
            universe->AddObject(object, worldIndex);
    });

    // Pose mixers first, so that the processors writing through them find
    // them in place.
    universe->Reserve(CZUniverse::kProcessorList, GetCount(kProcessors), worldIndex);
    for (int pass = 0; pass < 2; ++pass) {
        ForEachIn(kProcessors, [&](CZEntity* e, int32_t i) {
            auto* processor = ZEntityCast<CZProcessor>(e);
            if (!processor) return;
            const bool mixer = processor->IsKindOf(zanim::kPoseMixerClassID);
            if (mixer != (pass == 0)) return;
            const bool active =
                static_cast<size_t>(i) < m_activeFlags.size() && m_activeFlags[static_cast<size_t>(i)];
            fw.WorldLists().AddProcessorToWorld(processor, worldIndex, active);
        });
    }
    m_activeFlags.clear();

    universe->Reserve(CZUniverse::kActionList, GetCount(kActions), worldIndex);
    ForEachIn(kActions, [&](CZEntity* e, int32_t) { universe->AddAction(e, worldIndex); });

    universe->Reserve(CZUniverse::kSensorList, GetCount(kSensors), worldIndex);
    ForEachIn(kSensors, [&](CZEntity* e, int32_t) {
        if (merging)
            InstallSensorMerging(e, worldIndex);
        else
            universe->AddSensor(e, worldIndex);
    });

    universe->Reserve(CZUniverse::kBehaviorList, GetCount(kBehaviors), worldIndex);
    ForEachIn(kBehaviors, [&](CZEntity* e, int32_t) {
        if (merging)
            InstallBehaviorMerging(e, worldIndex);
        else
            universe->AddBehavior(e, worldIndex);
    });

    if (!conversion) return;
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { fw.WorldLists().AddDataMapToWorld(e, worldIndex); });
    ForEachIn(kConvProperties, [&](CZEntity* e, int32_t) {
        if (auto* p = ZEntityCast<CZProperty>(e)) fw.WorldLists().AddPropertyToWorld(p, worldIndex);
    });
    ForEachIn(kConvObjects, [&](CZEntity* e, int32_t) {
        if (auto* o = ZEntityCast<CZObject>(e)) universe->AddObject(o, worldIndex);
    });
}

void CZInterfacePersister::MoveReadWorldInto(CZWorld* target) {
    if (m_world && target) {
        // Last first: the children arrive in reverse order.
        for (int32_t i = m_world->GetChildCount() - 1; i >= 0; --i) {
            CZObject* child = m_world->GetChildAt(i);
            m_world->RemoveChildAt(i);
            if (!child) continue;
            m_framework->Animation().RetargetMixerAnimDrivers(child, target);
            target->AppendChild(child);
        }
    }
    DeleteReadWorld();
}

void CZInterfacePersister::BuildIndexMap(std::vector<int32_t>& indexMap) const {
    indexMap.clear();
    indexMap.reserve(static_cast<size_t>(GetCount(kDataMaps)));
    int32_t live = 0;
    for (int32_t i = 0; i < GetCount(kDataMaps); ++i) indexMap.push_back(Get(kDataMaps, i) ? live++ : -1);
}

int32_t CZInterfacePersister::ReadGraphFlag(CZIStream& stream, bool& stored) {
    stored = false;
    if (!stream.IsVersionAtLeast(3, 0, 4)) return zr::kOk;
    return stream.ReadBool(stored);
}

// ---------------------------------------------------------------------------
// Mode routines

int32_t CZInterfacePersister::ReadUniverseReplace(CZIStream& stream) {
    m_mode = kReplace;
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    const int32_t noted = universe ? universe->GetWorldCount() : 0;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    int32_t r = ReadUniverseBody(stream, true);
    bool stored = false;
    if (r >= 0) r = ReadGraphFlag(stream, stored);
    if (r >= 0 && graphBlock)
        m_graph->SetGraphStreamingFlag(stored && m_graph->CanReadGraph(stream.GetPhase()));
    if (r < 0) {
        if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
        Undo();
        m_mode = kIdle;
        return r;
    }
    int32_t added = universe->GetCurrentWorldIndex();
    if (m_world) {
        added = universe->AddWorld(m_world);
        m_worldIndex = 0;
        InstallLists(added, false, true);
    }
    // The stream names its current world among its own worlds; a name that
    // fits none of them keeps the world just added.
    const int32_t current = m_currentWorldRead + noted;
    if (current >= 0 && current < universe->GetWorldCount() && universe->GetWorld(current))
        universe->SetCurrentWorldIndex(current);
    else if (m_world)
        universe->SetCurrentWorldIndex(added);
    if (graphBlock) {
        r = m_graph->ReadBlock(stream, m_mode);
        m_graph->SetGraphStreamingFlag(false);
    }
    ApplyVersionFixes(stream);
    m_mode = kIdle;
    return r < 0 ? r : zr::kOk;
}

int32_t CZInterfacePersister::ReadUniverseSubstitution(CZIStream& stream, std::vector<int32_t>& indexMap) {
    m_mode = kSubstitution;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    int32_t r = ReadUniverseBody(stream, false);
    bool stored = false;
    if (r >= 0) r = ReadGraphFlag(stream, stored);
    if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    if (r >= 0 && (!universe || !universe->GetCurrentWorld())) r = zr::kFail;
    if (r < 0) {
        indexMap.clear();
        Undo();
        m_mode = kIdle;
        return r;
    }
    const int32_t current = universe->GetCurrentWorldIndex();
    universe->Reserve(CZUniverse::kDataMapList, GetCount(kDataMaps), current);
    ForEachIn(kDataMaps,
              [&](CZEntity* e, int32_t) { m_framework->WorldLists().AddDataMapToWorld(e, current); });
    if (graphBlock) r = m_graph->ReadBlock(stream, m_mode);

    // Everything but the data maps goes, and the world with it.
    std::vector<CZEntity*> rest;
    for (List l :
         {kBehaviors, kSensors, kActions, kProcessors, kObjects, kProperties, kConvObjects, kConvProperties})
        for (int32_t i = 0; i < GetCount(l); ++i) rest.push_back(Get(l, i));
    m_activeFlags.clear();
    if (m_world) {
        rest.push_back(m_world);
        rest.push_back(m_world->GetKS());
    }
    CZEntityAddr geometry(m_world ? m_world->GetCompositeGeomEntity() : nullptr);
    m_world = nullptr;
    DeleteEntitiesNow(rest);
    if (CZEntity* g = geometry.GetEntity()) {
        geometry.Detach();
        m_framework->Entities().DeleteDataMap(g);
    }
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { m_framework->Entities().DeleteDataMap(e); });
    BuildIndexMap(indexMap);
    ClearAll();
    m_mode = kIdle;
    return r < 0 ? r : zr::kOk;
}

int32_t CZInterfacePersister::ReadUniverseMerge(CZIStream& stream, bool connect,
                                                std::vector<int32_t>& indexMap) {
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    CZWorld* current = universe ? universe->GetCurrentWorld() : nullptr;
    const int32_t noted = current ? current->GetObjects().GetCount() : 0;
    m_mode = kMerging;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    int32_t r = ReadUniverseBody(stream, false);
    bool stored = false;
    if (r >= 0) r = ReadGraphFlag(stream, stored);
    if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
    if (r >= 0 && !current) r = zr::kFail;
    if (r < 0) {
        indexMap.clear();
        Undo();
        m_mode = kIdle;
        return r;
    }
    InstallLists(universe->GetCurrentWorldIndex(), true, false);
    MoveReadWorldInto(current);
    if (graphBlock) r = m_graph->ReadBlock(stream, m_mode);
    BuildIndexMap(indexMap);
    // Only a replacing read installs what a conversion made; left in the
    // lists it would leak.
    DeleteConversion();
    ClearAll();
    if (connect) Connect(noted);
    m_mode = kIdle;
    return r < 0 ? r : zr::kOk;
}

int32_t CZInterfacePersister::ReadUniverseAttach(CZIStream& stream, IZDownloadRequester* requester,
                                                 std::vector<int32_t>& indexMap) {
    m_mode = kAttach;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    int32_t r = ReadUniverseBody(stream, false);
    bool stored = false;
    if (r >= 0) r = ReadGraphFlag(stream, stored);
    if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    CZWorld* current = universe ? universe->GetCurrentWorld() : nullptr;
    // Without a requester nothing says where the object goes: as failed.
    if (r >= 0 && (!requester || !current)) r = zr::kFail;
    if (r < 0) {
        indexMap.clear();
        Undo();
        m_mode = kIdle;
        return r;
    }
    InstallLists(universe->GetCurrentWorldIndex(), true, false);
    const int32_t before = current->GetChildCount();
    MoveReadWorldInto(current);
    if (graphBlock) r = m_graph->ReadBlock(stream, m_mode);
    BuildIndexMap(indexMap);
    DeleteConversion();
    ClearAll();
    // The loaded object is the stream's first top-level object; a stream
    // without one loads nothing (the scene's own last child is no candidate).
    const int32_t children = current->GetChildCount();
    CZObject* loaded = children > before ? current->GetChildAt(children - 1) : nullptr;
    CZEntityAddr target;
    requester->GetTargetAddress(target);
    requester->SetTarget(loaded);
    auto* targetObject = dynamic_cast<CZObject*>(target.GetEntity());
    target.Detach();
    // The target is destroyed with its children: a world, or an object that
    // holds the loaded one, is no place to attach to.
    if (loaded && targetObject && targetObject != loaded &&
        targetObject->IsKindOf(CZCompositeObject::kObjectClassID) && !targetObject->IsWorld() &&
        !loaded->HasAncestor(targetObject))
        Attach(loaded, targetObject);
    m_mode = kIdle;
    return r < 0 ? r : zr::kOk;
}

// ---------------------------------------------------------------------------
// Connect and attach

namespace {

bool HasExposedName(const CZObject* object) {
    return object && object->IsExposedByName() && object->GetNameText()[0] != '\0';
}

void PrefixNamesRecursive(CZObject* object, std::vector<CZObject*>& done) {
    if (!object || std::find(done.begin(), done.end(), object) != done.end()) return;
    done.push_back(object);
    if (object->IsExposedByName()) {
        const std::string name = std::string("_") + object->GetNameText();
        object->SetName(name.c_str());
    }
    if (auto* composite = dynamic_cast<CZCompositeObject*>(object))
        for (int32_t i = 0; i < composite->GetChildCount(); ++i)
            PrefixNamesRecursive(composite->GetChildAt(i), done);
}

template <typename F>
void ForEachDescendant(CZObject* object, F&& visit, std::vector<CZObject*>& done) {
    if (!object || std::find(done.begin(), done.end(), object) != done.end()) return;
    done.push_back(object);
    visit(object);
    if (auto* composite = dynamic_cast<CZCompositeObject*>(object))
        for (int32_t i = 0; i < composite->GetChildCount(); ++i)
            ForEachDescendant(composite->GetChildAt(i), visit, done);
}

// Moves the object from the world into a composite parent.
void MoveUnder(IZFramework& framework, CZWorld* world, CZObject* object, CZCompositeObject* parent) {
    const int32_t at = world ? world->GetChildIndex(object) : -1;
    if (at >= 0) world->RemoveChildAt(at);
    parent->AppendChild(object);
    framework.Animation().RetargetMixerAnimDrivers(object, parent);
}

}  // namespace

void CZInterfacePersister::Connect(int32_t firstIncoming) {
    CZUniverse* universe = m_framework->Entities().GetUniverse();
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    if (!world) return;
    // The list may change while objects move: work on a copy.
    std::vector<CZObject*> objects;
    for (int32_t i = 0; i < world->GetObjects().GetCount(); ++i) objects.push_back(world->GetObjects()[i]);
    const size_t oldCount = std::min(objects.size(), static_cast<size_t>(std::max(firstIncoming, 0)));
    for (size_t k = oldCount; k < objects.size(); ++k) {
        CZObject* incoming = objects[k];
        if (!incoming || incoming->GetParentCount() != 1 || incoming->GetParentAt(0) != world) continue;
        if (!HasExposedName(incoming)) continue;
        CZObject* old = nullptr;
        for (size_t j = 0; j < oldCount && !old; ++j)
            if (HasExposedName(objects[j]) &&
                std::strcmp(objects[j]->GetNameText(), incoming->GetNameText()) == 0)
                old = objects[j];
        if (!old) continue;
        if (incoming->GetKS() && old->GetKS()) incoming->GetKS()->CopyPoseFrom(*old->GetKS());
        CZObject* oldParent = old->GetParentCount() > 0 ? old->GetParentAt(0) : nullptr;
        if (oldParent && oldParent != world)
            if (auto* composite = dynamic_cast<CZCompositeObject*>(oldParent))
                MoveUnder(*m_framework, world, incoming, composite);
        m_framework->Animation().HandOverPoseConstraints(old, incoming);
        std::vector<CZObject*> done;
        PrefixNamesRecursive(incoming, done);
    }
}

void CZInterfacePersister::Attach(CZObject* loaded, CZObject* target) {
    CZUniverse* universe = m_framework->Entities().GetUniverse();
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    CZFullKS* loadedPose = loaded->GetKS();
    CZFullKS* targetPose = target->GetKS();
    if (loadedPose && targetPose) {
        CZMatrix4 inverse;
        loadedPose->GetInverseMatrix(inverse);
        CZMatrix4 m;
        m.SetProduct(inverse, targetPose->GetMatrix());
        const CZVector3& a = loadedPose->GetScale();
        const CZVector3& b = targetPose->GetScale();
        const CZVector3 s{a.x * b.x, a.y * b.y, a.z * b.z};
        std::vector<CZFullKS*> poses;
        std::vector<CZObject*> done;
        ForEachDescendant(
            loaded,
            [&](CZObject* o) {
                if (CZFullKS* p = o->GetKS(); p && std::find(poses.begin(), poses.end(), p) == poses.end())
                    poses.push_back(p);
            },
            done);
        for (CZFullKS* p : poses) p->ApplyTransform(m, &s);
        loaded->GetLocalBBox();
    }
    CZObject* targetParent = target->GetParentCount() > 0 ? target->GetParentAt(0) : nullptr;
    if (targetParent && targetParent != world)
        if (auto* composite = dynamic_cast<CZCompositeObject*>(targetParent))
            MoveUnder(*m_framework, world, loaded, composite);

    // The target's own material dresses the loaded shapes that have none.
    CZObject* source = nullptr;
    if (target->IsShape())
        source = target;
    else if (auto* composite = dynamic_cast<CZCompositeObject*>(target);
             composite && composite->GetChildCount() > 0 && composite->GetChildAt(0) &&
             composite->GetChildAt(0)->IsShape())
        source = composite->GetChildAt(0);
    CZMaterial* material = source ? source->GetMaterial() : nullptr;
    if (material && !material->IsAnonymous()) {
        const bool textured = material->GetImageMap() != nullptr;
        std::vector<CZObject*> done;
        ForEachDescendant(
            loaded,
            [&](CZObject* o) {
                auto* shape = dynamic_cast<CZShape*>(o);
                if (!shape || shape->GetMaterial()) return;
                shape->SetMaterial(material, false);
                IZShapeGeometry* geometry = shape->GetShapeGeometry();
                if (!geometry) return;
                const int32_t mode = geometry->GetTexCoordModeForShape();
                if (mode < 0) return;  // no mesh surface
                if (textured && mode == 0)
                    geometry->SetTexCoordModeForShape(1);
                else if (!textured)
                    geometry->SetTexCoordModeForShape(0);
            },
            done);
    }
    m_framework->Animation().HandOverPoseConstraints(target, loaded);
    if (CZUniverse* universe = Universe()) universe->DestroyEntityNow(target, true);
}

void CZInterfacePersister::ApplyVersionFixes(const CZIStream& stream) {
    CZUniverse* universe = m_framework->Entities().GetUniverse();
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    if (world && stream.IsVersionAtMost(1, 0, 835)) {
        // An old particle simulator's shape hangs from an object that a pose
        // constraint now holds where the simulator's reference is.
        std::vector<CZProcessor*> simulators;
        for (int32_t i = 0; i < world->GetProcessors().GetCount(); ++i)
            if (CZProcessor* p = world->GetProcessors()[i];
                p && p->IsKindOf(zanim::kParticleSimulatorClassID))
                simulators.push_back(p);
        for (CZProcessor* simulator : simulators) {
            auto* link = dynamic_cast<IZParticleSimulatorLink*>(simulator);
            CZEntity* system = link ? link->GetParticleSystem() : nullptr;
            CZShape* shape = nullptr;
            for (int32_t i = 0; i < world->GetObjects().GetCount() && !shape; ++i)
                if (auto* s = dynamic_cast<CZShape*>(world->GetObjects()[i]);
                    s && system && s->GetGeometry() == system)
                    shape = s;
            if (!shape) continue;
            CZObject* object = shape->GetParentCount() > 0 && !shape->GetParentAt(0)->IsWorld()
                                   ? shape->GetParentAt(0)
                                   : shape;
            if (world->GetChildIndex(object) < 0) world->AppendChild(object);
            CZProcessor* cns = m_framework->Entities().CreateProcessor(zanim::kPoseCnsClassID);
            auto* setup = dynamic_cast<IZPoseCnsSetup*>(cns);
            if (!setup) {
                if (cns) m_framework->Entities().DeleteEntity(cns);
                continue;
            }
            setup->Setup(link->GetReference(),
                         m_framework->Animation().GetPoseMixer(object->GetKS(), 2000, true), 0);
            setup->SetPositionEnabled(object->CanMove());
            setup->SetOrientationEnabled(object->CanRotate());
            setup->SetScaleEnabled(false);
            m_framework->WorldLists().AddProcessor(cns, true);
        }
    }
    if (world && stream.IsVersionAtMost(1, 5, 109)) {
        // Streams before behaviours: a hidden behaviour adopts every sensor
        // without a behaviour and every action that nothing else starts.
        CZEntity* hidden = m_framework->Entities().CreateBehavior();
        if (IZBehavior* behavior = ZAsBehavior(hidden)) {
            behavior->SetHidden(true);
            universe->AddBehavior(hidden, universe->GetCurrentWorldIndex());
            std::vector<CZEntity*> started;
            for (int32_t i = 0; i < world->GetSensors().GetCount(); ++i) {
                const IZSensor* sensor = ZAsSensor(world->GetSensors()[i]);
                if (!sensor) continue;
                for (int32_t port = 0; port < sensor->GetPortCount(); ++port)
                    for (int32_t t = 0; t < sensor->GetTriggerCount(port); ++t)
                        if (const IZActionTrigger* trigger = sensor->GetTrigger(t, port))
                            started.push_back(trigger->GetAction());
            }
            for (int32_t i = 0; i < world->GetActions().GetCount(); ++i) {
                const IZCompositeAction* composite = ZAsCompositeAction(world->GetActions()[i]);
                if (!composite) continue;
                for (int32_t c = 0; c < composite->GetChildCount(); ++c)
                    if (const IZActionTrigger* trigger = composite->GetChild(c))
                        started.push_back(trigger->GetAction());
            }
            for (int32_t i = 0; i < world->GetSensors().GetCount(); ++i) {
                CZEntity* s = world->GetSensors()[i];
                const IZSensor* sensor = ZAsSensor(s);
                if (sensor && !sensor->GetBehavior()) behavior->AddSensor(s);
            }
            for (int32_t i = 0; i < world->GetActions().GetCount(); ++i) {
                CZEntity* a = world->GetActions()[i];
                if (a && std::find(started.begin(), started.end(), a) == started.end())
                    behavior->AddAction(a);
            }
        } else if (hidden) {
            m_framework->Entities().DeleteEntity(hidden);
        }
    }
    if (stream.IsVersionAtMost(3, 0, 38)) m_framework->Sensors().EnsureSelectionInfo();
    m_framework->Scheduler().RegenerateEditableGeometry();
    m_framework->Scheduler().ForceImmediateUpdate(false);
}

// ---------------------------------------------------------------------------
// Writing

bool CZInterfacePersister::IsWritable(const CZEntity* entity) const {
    if (!entity || !entity->IsPersistent()) return false;
    return !m_phase2 || (entity->GetWriteFlag() && entity->TestDataFlag(1));
}

int32_t CZInterfacePersister::WriteEntityRecord(CZOStream& stream, CZEntity* entity) {
    if (!m_phase2) return entity->WriteRecord(stream);
    uint8_t flag = 0;
    return entity->WriteRecordPart(stream, 1, 0.0f, 0.0f, flag);
}

int32_t CZInterfacePersister::WriteDeclareList(CZOStream& stream, const std::vector<CZEntity*>& entities,
                                               int32_t worldIndex, int32_t category,
                                               std::vector<CZEntity*>& written) {
    written.clear();
    const int64_t countAt = stream.Tell();
    int32_t r = stream.WriteLong(static_cast<int32_t>(entities.size()));
    if (r < 0) return r;
    stream.SetPartsMask(category == kCatProperty ? 3 : 1);
    for (CZEntity* entity : entities) {
        if (!IsWritable(entity)) continue;
        entity->SetStreamAddress(
            static_cast<int32_t>(MakeAddress(worldIndex, category, static_cast<int32_t>(written.size()))));
        r = WriteEntityRecord(stream, entity);
        if (r < 0) return r;
        written.push_back(entity);
    }
    if (written.size() != entities.size())
        r = stream.WriteLongAt(countAt, static_cast<int32_t>(written.size()));
    return r < 0 ? r : zr::kOk;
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
    if (r >= 0)
        r = WriteDeclareList(stream, EntitiesOf(world.GetProcessors()), worldIndex, kCatProcessor,
                             processors);
    if (r >= 0) r = WriteDeclareList(stream, EntitiesOf(world.GetActions()), worldIndex, kCatAction, actions);
    if (r >= 0) r = WriteDeclareList(stream, EntitiesOf(world.GetSensors()), worldIndex, kCatSensor, sensors);
    if (r >= 0)
        r = WriteDeclareList(stream, EntitiesOf(world.GetBehaviors()), worldIndex, kCatBehavior, behaviors);
    if (r >= 0)
        r = WriteDeclareList(stream, EntitiesOf(world.GetProperties()), worldIndex, kCatProperty, properties);
    if (r >= 0) r = WriteDeclareList(stream, EntitiesOf(world.GetObjects()), worldIndex, kCatObject, objects);
    if (r < 0) return r;

    stream.SetPartsMask(2);
    for (CZEntity* e : objects)
        if (r >= 0) r = WriteEntityRecord(stream, e);
    if (r < 0) return r;
    stream.SetPartsMask(3);
    r = WriteEntityRecord(stream, &world);
    if (r < 0) return r;
    stream.SetPartsMask(2);
    for (CZEntity* e : dataMaps) {
        const bool script = e->IsKindOf(zcid::kScriptMap);
        r = stream.WriteBool(script);
        if (r >= 0 && script) r = WriteEntityRecord(stream, e);
        if (r < 0) return r;
    }
    for (CZEntity* e : processors) {
        r = WriteEntityRecord(stream, e);
        if (r >= 0) r = stream.WriteBool(e->GetBool(CZProcessor::kActiveParam));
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
    if (r >= 0) r = m_blocks[kViewBlock]->WriteBlock(stream);
    if (r >= 0) r = m_blocks[kWebParamBlock]->WriteBlock(stream);
    if (r < 0) return r;

    const bool stored = m_graph->IsGraphPersistEnabled() && m_graph->CanWriteGraph(stream.GetPhase());
    m_graph->SetGraphStreamingFlag(stored);
    r = stream.WriteBool(stored);
    if (r >= 0) r = m_graph->WriteBlock(stream);
    m_graph->SetGraphStreamingFlag(false);
    return r < 0 ? r : zr::kOk;
}
