#pragma once
// CZEntitySlots: a list of entities by position that forgets an entity (its
// place reads none) when the entity goes away or lets go of the links held
// to it (CZEntity::DetachAllAddresses, which a reset calls too), as a list of
// CZEntityAddr links would, without registering a link with every entity.
//
// A stream read lists the thousands of entities it makes this way: a link
// per entity is one more touch of every entity when it is made and another
// when the list is dropped, long after the entity left the cache. Instead an
// entity keeps a tag naming the list and its place; the list is dropped
// whole without a look at its entities, so the tags it leaves behind are
// stale, and an entity's place counts only while the list it names still
// holds that very entity there. An entity listed twice is searched for.
//
// The lists that hold entries are known to the thread that fills them, and
// an entity that goes away looks for its place among its own thread's
// lists: the entities a list holds go away on the thread that filled it,
// while it holds them (a stream read's entities are the reading thread's
// alone until the read installs them and drops its lists). A list dropped
// on another thread than the one that filled it leaves that thread's
// lists as they were.
#include <cstdint>
#include <memory>
#include <vector>

class CZEntity;
namespace zentityslots {
struct ZRegistry;
}

class CZEntitySlots {
public:
    CZEntitySlots() = default;
    CZEntitySlots(const CZEntitySlots&) = delete;
    CZEntitySlots& operator=(const CZEntitySlots&) = delete;
    ~CZEntitySlots() { Clear(); }

    int32_t GetCount() const { return static_cast<int32_t>(m_entities.size()); }
    // None out of range or when the entity there is gone.
    CZEntity* Get(int32_t i) const {
        return static_cast<uint32_t>(i) < static_cast<uint32_t>(m_entities.size()) ? m_entities[i] : nullptr;
    }
    // Appends the entity (none keeps a place).
    void Add(CZEntity* entity);
    // Room for this many more without growing.
    void Reserve(int32_t more);
    // Forgets every entry, touching none of the entities.
    void Clear();

    // Called by an entity with a tag (CZEntity::DetachAllAddresses): clears
    // its places in the lists that still hold it.
    static void Forget(CZEntity* entity);

private:
    void Enrol();
    bool Holds(const CZEntity* entity, uint32_t tag) const;
    void ForgetEvery(const CZEntity* entity);

    std::vector<CZEntity*> m_entities;
    // This list's number among the lists with entries on the thread that
    // filled it (from 1), 0 while it has none; that thread's registry.
    uint32_t m_number = 0;
    std::shared_ptr<zentityslots::ZRegistry> m_registry;
};
