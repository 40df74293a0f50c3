#pragma once
// CZEntityFactory: makes every scene entity, from its class id (when the
// system builds one itself) or from the 16-bit stream class code that opens
// its record (when a universe section declares it).
//
// The factory knows no class by itself. The classes live in several layers
// (objects and properties in scene, data maps in geometry, drivers in
// animation, sensors and actions in behaviours, ...), and each layer hands
// the factory the rows of the classes it defines, in one call from its
// registration (scene/stream/SceneClasses.cpp, geometry/GeometryClasses.cpp,
// ...): the family that makes the class, the stream code that opens its
// record, its class id and its maker. The scene layer's rows also hold the
// codes that stand for no class of their own (accepted without an entity,
// or refused). The factory assembles one code table per family from the
// rows, and answers every lookup from it: a code no registered row lists
// answers -81, and a class id no row of the family lists is made as none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

class CZEntity;

// Makes a fresh entity of one class. The code is the stream class code the
// entity is made from, or 0 when it is made by class id; the composite
// object reads its mode from it (102: mode 1, 104: mode 2).
using ZEntityMaker = CZEntity* (*)(uint16_t code);

// The maker of a class that needs nothing but its default construction.
template <typename Class>
CZEntity* ZMakeEntity(uint16_t) {
    return new Class;
}

// One row of a family's code table: the class id a stream code makes, or
// kZCodeMakesNothing (the code answers 7 and makes nothing) or kZCodeRefused
// (the code answers -81 and leaves the output as it was).
struct ZClassCode {
    uint16_t code;
    int32_t classId;
};
inline constexpr int32_t kZCodeMakesNothing = 0;
inline constexpr int32_t kZCodeRefused = -1;
// The code of a row for a class that its family makes by class id only
// (never read from a stream: the world, the navigation cameras, ...).
inline constexpr uint16_t kZMadeByIdOnly = 0;

class CZEntityFactory {
public:
    // The families a class id or a code is looked up in.
    enum class Family : uint8_t { Object, Property, Processor, DataMap, Action, Sensor };
    static constexpr size_t kFamilyCount = 6;

    // A layer's entry for one of its classes (or, with no maker, for a code
    // that stands for no class). A class with two codes has two rows.
    struct ZClassRow {
        Family family;
        uint16_t code;  // kZMadeByIdOnly: made by class id only
        int32_t classId;
        ZEntityMaker maker;
    };

    CZEntityFactory() = default;
    CZEntityFactory(const CZEntityFactory&) = delete;
    CZEntityFactory& operator=(const CZEntityFactory&) = delete;
    virtual ~CZEntityFactory() = default;

    // A layer's rows, handed over by its registration. A later row for the
    // same code of a family replaces the earlier one.
    void RegisterClasses(std::span<const ZClassRow> rows);
    void RegisterClass(Family family, uint16_t code, int32_t classId, ZEntityMaker maker) {
        const ZClassRow row{family, code, classId, maker};
        RegisterClasses({&row, 1});
    }
    // Gives a class id another maker (a later registration for the same id
    // replaces the earlier one); the rows that list the id make it so.
    void RegisterClass(int32_t classId, ZEntityMaker maker);
    bool HasMaker(int32_t classId) const { return m_makers.count(classId) != 0; }
    // Every class id with a maker, in ascending order (tools and tests walk
    // the classes a build makes).
    std::vector<int32_t> GetClassIds() const {
        std::vector<int32_t> ids;
        ids.reserve(m_makers.size());
        for (const auto& [id, maker] : m_makers) ids.push_back(id);
        return ids;
    }
    // The behaviour is made without a code or an id of its own.
    void RegisterBehaviorMaker(ZEntityMaker maker) { m_behaviorMaker = maker; }

    // Creation by class id: none for an id the family does not make.
    CZEntity* CreateObject(int32_t classId) const { return Create(Family::Object, classId); }
    CZEntity* CreateProperty(int32_t classId) const { return Create(Family::Property, classId); }
    CZEntity* CreateProcessor(int32_t classId) const { return Create(Family::Processor, classId); }
    CZEntity* CreateDataMap(int32_t classId) const { return Create(Family::DataMap, classId); }
    CZEntity* CreateAction(int32_t classId) const { return Create(Family::Action, classId); }
    CZEntity* CreateSensor(int32_t classId) const { return Create(Family::Sensor, classId); }
    CZEntity* CreateBehavior() const { return m_behaviorMaker ? m_behaviorMaker(0) : nullptr; }
    CZEntity* Create(Family family, int32_t classId) const;

    // Creation by stream code: 7 with the new entity in out, or -81 with out
    // set to none (a few codes answer otherwise, see ZClassCode).
    [[nodiscard]] int32_t CreateObjectFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Object, code, out);
    }
    [[nodiscard]] int32_t CreatePropertyFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Property, code, out);
    }
    [[nodiscard]] int32_t CreateProcessorFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Processor, code, out);
    }
    [[nodiscard]] int32_t CreateDataMapFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::DataMap, code, out);
    }
    [[nodiscard]] int32_t CreateActionFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Action, code, out);
    }
    [[nodiscard]] int32_t CreateSensorFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Sensor, code, out);
    }
    [[nodiscard]] int32_t CreateFromTag(Family family, uint16_t code, CZEntity*& out) const;

    // Destroys the entity through its virtual destructor; none is ignored.
    static void DeleteEntity(CZEntity* entity);

    // The class id a code makes in a family, 0 when the code makes no
    // entity and -1 when the family does not list it (or refuses it).
    int32_t ClassIdForCode(Family family, uint16_t code) const;
    // Whether the family makes this class id.
    bool FamilyMakes(Family family, int32_t classId) const;

    // The family's assembled code table, in ascending order of code.
    std::span<const ZClassCode> GetCodeTable(Family family) const { return Table(family).codes; }
    // The class ids the family makes by class id only, in ascending order.
    std::span<const int32_t> GetIdsMadeOnlyById(Family family) const { return Table(family).idsById; }

private:
    struct ZFamilyTable {
        std::vector<ZClassCode> codes;     // ascending by code
        std::vector<ZEntityMaker> makers;  // the maker of each code's class, beside codes
        std::vector<int32_t> ids;          // every class id the family makes, ascending
        std::vector<int32_t> idsById;      // those without a code, ascending
    };
    // The maker of the code looked up last in each family: a stream declares
    // its entities in runs of one class, so most lookups repeat the last.
    struct ZLastCode {
        uint16_t code = 0;
        ZEntityMaker maker = nullptr;
    };

    // The family's table; an empty one for a value that names no family.
    const ZFamilyTable& Table(Family family) const;
    void AddRow(const ZClassRow& row);
    void SetMaker(int32_t classId, ZEntityMaker maker);

    std::array<ZFamilyTable, kFamilyCount> m_tables;
    std::map<int32_t, ZEntityMaker> m_makers;
    ZEntityMaker m_behaviorMaker = nullptr;
    mutable std::array<ZLastCode, kFamilyCount> m_lastCode{};
};

using ZClassRow = CZEntityFactory::ZClassRow;
