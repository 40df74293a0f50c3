// CZInterfacePersister: its life cycle, the block handlers of the managers
// above the scene, the ten entity lists, and the stream entity addresses and
// the references that name them. Reading, writing, the download modes and
// the version fixes have files of their own (InterfacePersisterRead.cpp,
// InterfacePersisterWrite.cpp, InterfacePersisterModes.cpp,
// InterfacePersisterVersionFixes.cpp).
#include "scene/stream/InterfacePersister.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Entity.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/services/NullServices.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <array>
#include <cstdint>
#include <memory>

// Points every handler slot at an owned default, so GetBlockHandler and GetGraphHandler can
// dereference without a null test. The defaults are listed in the order of the Block enum, view
// before web parameters, because the loop pairs them by index.
CZInterfacePersister::CZInterfacePersister(IZFramework* framework)
    : m_framework(framework),
      m_defaultBlocks{std::make_unique<CZNullViewBlock>(), std::make_unique<CZNullWebParamBlock>(framework)},
      m_defaultGraph(std::make_unique<CZNullGraphBlock>()) {
    for (int32_t b = 0; b < kBlockCount; ++b) m_blocks[b] = m_defaultBlocks[b].get();
    m_graph = m_defaultGraph.get();
}

// The slot only borrows the handler, while the defaults stay owned for the persister's whole life,
// which is why null can restore one at any time. An out-of-range block is ignored silently.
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
    // Covers the conversion lists too, as they sit before kListCount in the enum.
    for (int32_t l = 0; l < kListCount; ++l) Clear(static_cast<List>(l));
    m_activeFlags.clear();
    m_listBase.fill(0);
    // Only the pointer and index are dropped here; the world object is not deleted, and m_mode and
    // m_phase2 keep their values.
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

// Splits the address and looks it up. For example 0x00230005 is world 2, category 3, index 5; with
// world 2 being read and its data maps starting at 40, the answer is entry 45 of that list.
CZEntity* CZInterfacePersister::ResolveAddress(uint32_t address) {
    // Most references name an entity of the world being read: straight to
    // its list (the clock's address is the one list address that is not).
    const auto world = static_cast<int32_t>(address >> 20);
    const uint32_t category = (address >> 16) & 0xF;
    const auto index = static_cast<int32_t>(address & 0xFFFF);
    // The mask keeps the category within 0 to 15, so it fits the 16-entry table. Category and list
    // numbers differ: objects are category 0 but list 2.
    const int32_t list = kListOfCategory[category];
    if (list >= 0 && world == m_worldIndex && world != kUniverseWorld)
        return m_lists[static_cast<size_t>(list)].Get(m_listBase[static_cast<size_t>(list)] + index);
    return ResolveAddressParts(world, static_cast<int32_t>(category), index);
}

// Takes parts that need not come from a packed address, so the category is range-checked before it
// indexes the table.
CZEntity* CZInterfacePersister::ResolveAddressParts(int32_t world, int32_t category, int32_t index) {
    if (category < 0 || category > 15) return nullptr;
    const int32_t list = kListOfCategory[static_cast<size_t>(category)];
    if (list >= 0) {
        // Tested before the world comparison below, so the clock (address 0xFFD20000) resolves
        // whichever world is being read.
        if (category == kCatProcessor && world == kUniverseWorld && index == 0)
            return m_framework ? static_cast<CZEntity*>(m_framework->Entities().GetClock()) : nullptr;
        if (world != m_worldIndex) return nullptr;
        // Summed in 64 bits because the base plus a large index could overflow int32; the range is
        // checked before narrowing.
        const int64_t at = int64_t{m_listBase[static_cast<size_t>(list)]} + index;
        if (at < 0 || at > INT32_MAX) return nullptr;
        return m_lists[static_cast<size_t>(list)].Get(static_cast<int32_t>(at));
    }
    if (category != kCatWorld) return nullptr;
    // While merging, the address's own world number is ignored: any category 14 address means the
    // universe's current world.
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

// Shared body of both reference readers. The out parameter is cleared first and set only after
// every check has passed, so it is null on failure. With mayBeNone, success can also leave it
// null, and callers must test for that.
int32_t CZInterfacePersister::ReadReferenceOf(CZIStream& stream, int32_t expectedClassId, bool mayBeNone,
                                              CZEntity*& out) {
    out = nullptr;
    int32_t address = 0;
    const int32_t r = stream.ReadLong(address);
    if (r < 0) return r;
    if (address == kNoReference) return mayBeNone ? zr::kOk : zr::kReadFail;
    CZEntity* entity = ResolveAddress(static_cast<uint32_t>(address));
    // Applies to optional references as well: only -1 may stand for none, and an address that
    // resolves to nothing is still a failure.
    if (!entity) return zr::kReadFail;
    // This swap must come before the class check, because the caller expects the class of the
    // particle system, which replaces the simulator here. A simulator without the link interface,
    // or with no system made yet, fails the read.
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

// Writes the address the entity carries at this moment, so addresses must be assigned before any
// record naming them is written. The -1 written for null is accepted back only by
// ReadOptionalReference; ReadReference rejects it.
int32_t CZInterfacePersister::WriteReference(CZOStream& stream, const CZEntity* entity) {
    return stream.WriteLong(entity ? entity->GetStreamAddress() : kNoReference);
}
