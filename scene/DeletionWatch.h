#pragma once
// CZDeletionWatch: while one lives, every entity destroyed on this thread is
// noted in it. Code that deletes a set of entities in passes (reset all, then
// delete all) uses it to skip the ones an earlier pass already deleted as a
// side effect (an entity whose reset deletes entities it owns), without
// knowing which classes do that. Watches nest; each sees every deletion made
// while it lives.
#include <unordered_set>

class CZEntity;

class CZDeletionWatch {
public:
    CZDeletionWatch();
    ~CZDeletionWatch();
    CZDeletionWatch(const CZDeletionWatch&) = delete;
    CZDeletionWatch& operator=(const CZDeletionWatch&) = delete;

    // True when the entity at that address was destroyed while the watch lived.
    bool WasDeleted(const CZEntity* entity) const { return m_deleted.count(entity) != 0; }

    // Called by the entity's destructor; cheap while no watch lives.
    static void NoteDestroyed(const CZEntity* entity) {
        for (CZDeletionWatch* w = s_current; w; w = w->m_outer) w->m_deleted.insert(entity);
    }

private:
    static thread_local CZDeletionWatch* s_current;
    CZDeletionWatch* m_outer;
    std::unordered_set<const CZEntity*> m_deleted;
};
