#pragma once
// CZDeletionWatch: while one lives, every entity destroyed on this thread is
// noted in it. Code that deletes a set of entities in passes (reset all, then
// delete all) uses it to skip the ones an earlier pass already deleted as a
// side effect (an entity whose reset deletes entities it owns), without
// knowing which classes do that. Watches nest; each sees every deletion made
// while it lives.
#include <cstddef>
#include <cstdint>
#include <vector>

class CZEntity;

class CZDeletionWatch {
public:
    CZDeletionWatch();
    ~CZDeletionWatch();
    CZDeletionWatch(const CZDeletionWatch&) = delete;
    CZDeletionWatch& operator=(const CZDeletionWatch&) = delete;

    // True when the entity at that address was destroyed while the watch lived.
    bool WasDeleted(const CZEntity* entity) const;

    // Called by the entity's destructor; cheap while no watch lives.
    static void NoteDestroyed(const CZEntity* entity) {
        for (CZDeletionWatch* w = s_current; w; w = w->m_outer) w->Note(entity);
    }

private:
    // The addresses are kept in one open-addressed table that grows by
    // doubling: a set of nodes would make one small allocation per deletion,
    // between the frees of the entities themselves, when thousands of them
    // are unloaded under a watch.
    void Note(const CZEntity* entity);
    size_t SlotOf(const CZEntity* entity) const;

    static thread_local CZDeletionWatch* s_current;
    CZDeletionWatch* m_outer;
    std::vector<const CZEntity*> m_slots;  // null: empty; size a power of two
    size_t m_count = 0;
};
