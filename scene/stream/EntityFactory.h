#pragma once
// CZEntityFactory: makes every scene entity, from its class id (when the
// system builds one itself) or from the 16-bit stream class code that opens
// its record (when a universe section declares it).
//
// The tables of codes and family memberships are fixed here; the classes
// themselves live in several layers (objects and properties here, data maps
// in geometry, drivers in animation, sensors and actions in behaviours, ...),
// so each layer registers a maker for the class ids it defines. A class the
// running build has no maker for is made as none, and its code answers -81
// like a code no table lists.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CZEntity;

// Makes a fresh entity of one class. The code is the stream class code the
// entity is made from, or 0 when it is made by class id; the composite
// object reads its mode from it (102: mode 1, 104: mode 2).
using ZEntityMaker = CZEntity* (*)(uint16_t code);

class CZEntityFactory {
public:
    // The families a class id or a code is looked up in.
    enum class Family : uint8_t { Object, Property, Processor, DataMap, Action, Sensor };
    static constexpr int32_t kUnknownCode = -81;

    CZEntityFactory() = default;
    CZEntityFactory(const CZEntityFactory&) = delete;
    CZEntityFactory& operator=(const CZEntityFactory&) = delete;
    virtual ~CZEntityFactory() = default;

    // The layer that defines a class registers its maker (a later
    // registration for the same id replaces the earlier one).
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
    // set to none (a few codes answer otherwise, see the tables).
    int32_t CreateObjectFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Object, code, out);
    }
    int32_t CreatePropertyFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Property, code, out);
    }
    int32_t CreateProcessorFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Processor, code, out);
    }
    int32_t CreateDataMapFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::DataMap, code, out);
    }
    int32_t CreateActionFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Action, code, out);
    }
    int32_t CreateSensorFromTag(uint16_t code, CZEntity*& out) const {
        return CreateFromTag(Family::Sensor, code, out);
    }
    int32_t CreateFromTag(Family family, uint16_t code, CZEntity*& out) const;

    // Destroys the entity through its virtual destructor; none is ignored.
    static void DeleteEntity(CZEntity* entity);

    // The class id a code makes in a family, 0 when the code makes no
    // entity and -1 when the family does not list it.
    static int32_t ClassIdForCode(Family family, uint16_t code);
    // Whether the family makes this class id.
    static bool FamilyMakes(Family family, int32_t classId);

private:
    // The maker of the code looked up last in each family: a stream declares
    // its entities in runs of one class, so most lookups repeat the last.
    struct ZLastCode {
        uint16_t code = 0;
        ZEntityMaker maker = nullptr;
    };
    static constexpr size_t kFamilyCount = 6;

    std::map<int32_t, ZEntityMaker> m_makers;
    ZEntityMaker m_behaviorMaker = nullptr;
    mutable std::array<ZLastCode, kFamilyCount> m_lastCode{};
};
