#pragma once
// CZInterfacePersister: turns the body of a universe section into worlds and
// entities and back, and owns the stream entity addresses.
//
// A stream entity address is an unsigned 32-bit value: the world index in
// bits 31-20 (4093 the universe level, 4095 no world), the category in bits
// 19-16 (0 objects, 1 properties, 2 processors, 3 data maps, 5 behaviours,
// 7 actions, 8 sensors, 14 the world itself) and the entity's index among the
// written entities of its category and world in bits 15-0. A reference in a
// record is the target's address as an int32; -1 means none.
//
// While a universe section is read the persister keeps, per category, the
// entities declared so far (so that references resolve); the download mode
// then decides what becomes of them (installed into the universe, merged into
// the current world, reduced to their data maps or attached at an object).
// A failed read is undone: every entity made from the stream is deleted.
#include "scene/entity/Entity.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/EntitySlots.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

class CZEntity;
class CZEntityFactory;
class CZIStream;
class CZObject;
class CZOStream;
class CZUniverse;
class CZWorld;
class IZDownloadRequester;
class IZFramework;
class IZGraphBlockHandler;
class IZStreamBlockHandler;

class CZInterfacePersister {
public:
    // The mode of the universe read under way.
    enum Mode : int32_t { kIdle = 0, kReplace = 1, kMerging = 2, kSubstitution = 3, kAttach = 4 };
    // The ten entity lists: seven categories and the three lists the
    // conversion of an old particle simulator fills.
    enum List : int32_t {
        kDataMaps,
        kProperties,
        kObjects,
        kProcessors,
        kActions,
        kSensors,
        kBehaviors,
        kConvDataMaps,
        kConvProperties,
        kConvObjects,
        kListCount
    };
    // Address categories.
    static constexpr int32_t kCatObject = 0;
    static constexpr int32_t kCatProperty = 1;
    static constexpr int32_t kCatProcessor = 2;
    static constexpr int32_t kCatDataMap = 3;
    static constexpr int32_t kCatBehavior = 5;
    static constexpr int32_t kCatAction = 7;
    static constexpr int32_t kCatSensor = 8;
    static constexpr int32_t kCatWorld = 14;
    static constexpr int32_t kUniverseWorld = 4093;
    static constexpr int32_t kNoWorld = 4095;
    static constexpr int32_t kWorldSelfIndex = 65534;
    // The address a record holds for no entity.
    static constexpr int32_t kNoReference = -1;

    // The last stream versions of the older world bodies, oldest first: up
    // to the first the body has no data-map link pass, up to the second its
    // particle simulators are converted, up to the third it has the older
    // order of its lists and no behaviours.
    struct ZVersionGate {
        int16_t major, minor, build;
    };
    static constexpr std::array<ZVersionGate, 3> kWorldBodyGates = {{{1, 0, 811}, {1, 0, 835}, {1, 5, 109}}};

    static constexpr uint32_t MakeAddress(int32_t world, int32_t category, int32_t index) {
        return (static_cast<uint32_t>(world & 0xFFF) << 20) | (static_cast<uint32_t>(category & 0xF) << 16) |
               static_cast<uint32_t>(index & 0xFFFF);
    }

    // The blocks of a universe section that managers above the scene own.
    enum Block : int32_t { kViewBlock, kWebParamBlock, kBlockCount };

    explicit CZInterfacePersister(IZFramework* framework);
    CZInterfacePersister(const CZInterfacePersister&) = delete;
    CZInterfacePersister& operator=(const CZInterfacePersister&) = delete;
    virtual ~CZInterfacePersister();

    // Address resolution: categories 0, 1, 2, 3, 5, 7 and 8 through their
    // list while the world is the one being read; world 4093, category 2,
    // index 0 the framework's clock; category 14 the universe's current
    // world while merging, else the world being read; anything else none.
    CZEntity* ResolveAddress(uint32_t address);
    CZEntity* ResolveAddressParts(int32_t world, int32_t category, int32_t index);

    // The framework's reference reading and writing, which it forwards here.
    // Read: an int32 address; -4 when it is -1, resolves to nothing or to an
    // entity not of the expected class; an old stream's (up to 1.0.835)
    // particle simulator stands for the particle system made for it.
    [[nodiscard]] int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out);
    // The same, but -1 (what WriteReference writes for none) reads as no
    // entity: for links that may be empty when written.
    [[nodiscard]] int32_t ReadOptionalReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out);
    // Writes the entity's stream address as an int32, -1 for none.
    [[nodiscard]] static int32_t WriteReference(CZOStream& stream, const CZEntity* entity);

    // Mode routines: each reads the universe section body from the stream
    // (already positioned at the clock chunk) and returns a result code.
    [[nodiscard]] int32_t ReadUniverseReplace(CZIStream& stream);
    [[nodiscard]] int32_t ReadUniverseSubstitution(CZIStream& stream, std::vector<int32_t>& indexMap);
    [[nodiscard]] int32_t ReadUniverseMerge(CZIStream& stream, bool connect, std::vector<int32_t>& indexMap);
    [[nodiscard]] int32_t ReadUniverseAttach(CZIStream& stream, IZDownloadRequester* requester,
                                             std::vector<int32_t>& indexMap);
    // The universe section body of the framework's universe.
    [[nodiscard]] int32_t WriteUniverse(CZOStream& stream);

    // The lists: Add appends the entity (none keeps a place),
    // Get answers none out of range or when the entity is gone.
    void Add(List list, CZEntity* entity) { m_lists[list].Add(entity); }
    CZEntity* Get(List list, int32_t i) const { return m_lists[list].Get(i); }
    int32_t GetCount(List list) const { return m_lists[list].GetCount(); }
    // Calls f(entity, index) for every entry of the list whose entity still
    // exists (f may add to the list: the entries added are visited too).
    template <class F>
    void ForEachIn(List list, F&& f) const {
        for (int32_t i = 0; i < GetCount(list); ++i)
            if (CZEntity* e = Get(list, i)) f(e, i);
    }
    void Clear(List list) { m_lists[list].Clear(); }
    // Clears the ten lists and forgets the world being read.
    void ClearAll();

    // Each manager registers the handler of its block (the handler outlives
    // the registration); null puts back the default, which reads the block
    // past by its own framing and writes it empty.
    void SetBlockHandler(Block block, IZStreamBlockHandler* handler);
    void SetGraphHandler(IZGraphBlockHandler* handler);
    IZStreamBlockHandler& GetBlockHandler(Block block) const { return *m_blocks[block]; }
    IZGraphBlockHandler& GetGraphHandler() const { return *m_graph; }

    int32_t GetMode() const { return m_mode; }
    int32_t GetWorldIndexBeingRead() const { return m_worldIndex; }
    CZWorld* GetWorldBeingRead() const { return m_world; }
    bool IsPhase2() const { return m_phase2; }

private:
    CZUniverse* Universe() const;
    [[nodiscard]] int32_t ReadReferenceOf(CZIStream& stream, int32_t expectedClassId, bool mayBeNone,
                                          CZEntity*& out);
    [[nodiscard]] int32_t ReadUniverseBody(CZIStream& stream, bool readClock);
    [[nodiscard]] int32_t SkipClockChunk(CZIStream& stream);
    [[nodiscard]] int32_t ReadWorldBody(CZIStream& stream);
    [[nodiscard]] int32_t ReadWorldBodyOld(CZIStream& stream);
    [[nodiscard]] int32_t ReadCount(CZIStream& stream, int32_t minBytesEach, int32_t& count);
    [[nodiscard]] int32_t DeclareList(CZIStream& stream, List list, uint16_t mask, int32_t& declared);
    [[nodiscard]] int32_t MakeFromCode(List list, uint16_t code, CZEntity*& out);
    [[nodiscard]] int32_t ReadEntityRecord(CZIStream& stream, CZEntity* entity);
    [[nodiscard]] int32_t SkipNullRecord(CZIStream& stream, uint16_t code);
    [[nodiscard]] int32_t LinkPass(CZIStream& stream, List list, int32_t first);
    [[nodiscard]] int32_t ReadOwnWorldRecord(CZIStream& stream);
    [[nodiscard]] int32_t DataMapLinkPass(CZIStream& stream, int32_t first);
    [[nodiscard]] int32_t ProcessorLinkPass(CZIStream& stream, int32_t first);
    [[nodiscard]] int32_t ConvertParticleSimulator(CZEntity* simulator);
    void FinishWorldBody();

    // Installing into a world.
    void InstallLists(int32_t worldIndex, bool merging, bool conversion);
    void InstallSensorMerging(CZEntity* sensor, int32_t worldIndex);
    void InstallBehaviorMerging(CZEntity* behavior, int32_t worldIndex);
    void MoveReadWorldInto(CZWorld* target);
    // An earlier world of a stream with several: the world object goes, its
    // pose and composite geometry stay in the lists.
    void DropEarlierWorld();
    // The world being read with its pose and composite geometry.
    void DeleteReadWorld();
    void DeleteEntitiesNow(const std::vector<CZEntity*>& entities);
    // What converting old particle simulators made, when a merging mode
    // does not install it: the simulators let go of it and it is deleted.
    void DeleteConversion();
    void Undo();
    void BuildIndexMap(std::vector<int32_t>& indexMap) const;
    void Connect(int32_t firstIncoming);
    void Attach(CZObject* loaded, CZObject* target);
    void ApplyVersionFixes(const CZIStream& stream);
    [[nodiscard]] int32_t ReadGraphFlag(CZIStream& stream, bool& stored);
    // The universe section body, then the graph flag after it.
    [[nodiscard]] int32_t ReadBodyAndGraphFlag(CZIStream& stream, bool readClock, bool& stored);

    // Writing.
    [[nodiscard]] int32_t WriteWorldBody(CZOStream& stream, CZWorld& world, int32_t worldIndex);
    [[nodiscard]] int32_t WriteDeclareList(CZOStream& stream, const std::vector<CZEntity*>& entities,
                                           int32_t worldIndex, int32_t category,
                                           std::vector<CZEntity*>& written);
    [[nodiscard]] int32_t WriteEntityRecord(CZOStream& stream, CZEntity* entity);
    bool IsWritable(const CZEntity* entity) const;

    IZFramework* m_framework;
    std::array<std::unique_ptr<IZStreamBlockHandler>, kBlockCount> m_defaultBlocks;
    std::unique_ptr<IZGraphBlockHandler> m_defaultGraph;
    std::array<IZStreamBlockHandler*, kBlockCount> m_blocks{};
    IZGraphBlockHandler* m_graph = nullptr;
    std::vector<uint8_t> m_activeFlags;
    bool m_phase2 = false;
    int32_t m_mode = kIdle;
    int32_t m_worldIndex = kNoWorld;
    CZWorld* m_world = nullptr;
    int32_t m_currentWorldRead = 0;
    // Each list forgets an entity that goes away or is reset during the
    // read, without a link registered with every entity it holds.
    std::array<CZEntitySlots, kListCount> m_lists;
    // The factory of the read under way (made entities come from it).
    CZEntityFactory* m_factory = nullptr;
    // Where the world being read starts in each list: a writer numbers the
    // entities of each world from 0.
    std::array<int32_t, kListCount> m_listBase{};
};
