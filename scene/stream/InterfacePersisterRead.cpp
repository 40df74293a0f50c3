// CZInterfacePersister, reading: the universe section body (the clock chunk,
// the worlds, the current world and the blocks of the managers above the
// scene) and each world body, new and old, with its declare lists and link
// passes.
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "scene/entity/Entity.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/services/NullServices.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>

namespace {

constexpr int32_t kWorldClassID = zcid::kWorld;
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

// Passes over a chunk that must carry its length, from its begin tag (when
// withBeginTag) to its end tag; the caller has set the expected tags.
int32_t SkipLengthChunk(CZIStream& stream, bool withBeginTag) {
    if (withBeginTag) {
        if (const int32_t r = stream.ReadBeginTag(); r < 0) return r;
    }
    if (const int32_t r = stream.BeginChunkBody(); r < 0) return r;
    if (stream.GetChunkLength() < 0) return zr::kReadFail;
    if (const int32_t r = stream.SkipToChunkEnd(); r < 0) return r;
    return stream.ReadEndTag();
}

}  // namespace

// ---------------------------------------------------------------------------
// Universe body

int32_t CZInterfacePersister::SkipClockChunk(CZIStream& stream) {
    // The clock chunk always carries its length; it is passed over whole.
    const bool lengths = stream.GetLengthsOn();
    stream.SetLengthsOn(true);
    stream.SetExpectedTags(zcode::kClockChunk, zcode::kClockChunk + 1);
    const int32_t r = SkipLengthChunk(stream, true);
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
    if (r < 0) return r;
    return zr::kOk;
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
    if (r < 0) return r;
    // What the stream makes belongs to this framework.
    if (out) out->SetFramework(m_framework);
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
    const int32_t r = SkipLengthChunk(stream, false);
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
    if (const int32_t r = DeclareList(stream, kDataMaps, 1, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kProcessors, 1, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kActions, 1, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kSensors, 1, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kBehaviors, 1, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kProperties, 3, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kObjects, 1, n); r < 0) return r;
    if (const int32_t r = LinkPass(stream, kObjects, ob0); r < 0) return r;
    if (const int32_t r = ReadOwnWorldRecord(stream); r < 0) return r;
    if (const int32_t r = DataMapLinkPass(stream, dm0); r < 0) return r;
    if (const int32_t r = ProcessorLinkPass(stream, pr0); r < 0) return r;
    if (const int32_t r = LinkPass(stream, kActions, ac0); r < 0) return r;
    if (const int32_t r = LinkPass(stream, kSensors, se0); r < 0) return r;
    return LinkPass(stream, kBehaviors, be0);
}

int32_t CZInterfacePersister::ReadWorldBodyOld(CZIStream& stream) {
    const int32_t dm0 = GetCount(kDataMaps), pr0 = GetCount(kProcessors), ac0 = GetCount(kActions);
    const int32_t ob0 = GetCount(kObjects);
    int32_t n = 0;
    if (const int32_t r = DeclareList(stream, kDataMaps, 1, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kProperties, 3, n); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kObjects, 1, n); r < 0) return r;
    if (const int32_t r = LinkPass(stream, kObjects, ob0); r < 0) return r;
    if (const int32_t r = ReadOwnWorldRecord(stream); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kProcessors, 1, n); r < 0) return r;
    if (const int32_t r = ProcessorLinkPass(stream, pr0); r < 0) return r;
    if (const int32_t r = DeclareList(stream, kActions, 1, n); r < 0) return r;
    if (const int32_t r = LinkPass(stream, kActions, ac0); r < 0) return r;
    const int32_t r = DeclareList(stream, kSensors, 3, n);
    if (r < 0) return r;
    return IsAboveGate(stream, kLastWithoutMapLinks) ? DataMapLinkPass(stream, dm0) : r;
}

int32_t CZInterfacePersister::ReadBodyAndGraphFlag(CZIStream& stream, bool readClock, bool& stored) {
    stored = false;
    if (const int32_t r = ReadUniverseBody(stream, readClock); r < 0) return r;
    return ReadGraphFlag(stream, stored);
}

int32_t CZInterfacePersister::ReadGraphFlag(CZIStream& stream, bool& stored) {
    stored = false;
    if (!stream.IsVersionAtLeast(3, 0, 4)) return zr::kOk;
    return stream.ReadBool(stored);
}
