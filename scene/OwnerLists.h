#pragma once
// Owner and parent lists. Every shared entity keeps the entities that use
// it: a property (pose, material, macro-object info) its owner list
// (IZPropertyOwners), a data map (geometry, image) its owner list
// (IZDataMapOwners), and every object the composite objects that hold it as
// a child, its parent list (IZObjectSupraList). All three offer the same
// operations with the same behaviour, so they share one declaration; the
// first entry of a list is the primary owner (the first parent of an object,
// the first shape of a geometry).
//
// Entries are not owned. Operations with an index outside the list change
// nothing.
#include <cstdint>

#include "scene/EntityPtrArrays.h"

class CZEntity;

class IZObjectSupraList {
public:
    virtual ~IZObjectSupraList() = default;

    // Appends the owner; outIndex (when given) receives its index.
    virtual void AddOwner(CZEntity* owner, int32_t* outIndex = nullptr) = 0;
    // Opens a slot at index (0..count) and stores the owner there.
    virtual void InsertOwnerAt(CZEntity* owner, int32_t index) = 0;
    // Replaces the entry at index.
    virtual void SetOwnerAt(int32_t index, CZEntity* owner) = 0;
    // Removes the entry at index; later entries move down one place.
    virtual void RemoveOwnerAt(int32_t index) = 0;

    // Reading the list.
    virtual int32_t GetOwnerCount() const = 0;
    // Null outside 0..count - 1.
    virtual CZEntity* GetOwnerAt(int32_t index) const = 0;
    // Index of the first entry that is owner, or -1.
    int32_t FindOwner(const CZEntity* owner) const {
        for (int32_t i = 0; i < GetOwnerCount(); ++i)
            if (GetOwnerAt(i) == owner) return i;
        return -1;
    }
};

// The owner list of a property (implemented by CZProperty).
class IZPropertyOwners : public IZObjectSupraList {};

// The owner list of a data map (implemented by CZDataMap).
class IZDataMapOwners : public IZObjectSupraList {};

// Room for one more element: a full array grows by half its count (at least
// 8). For lists that grow one entry at a time without a known end (owner
// lists, children), where exact growth would copy the whole list on every
// insertion.
inline void ZReserveOneMore(CZFlexArray& array) {
    if (array.GetCount() == array.GetCapacity())
        array.Reserve(array.GetCount() < 16 ? 8 : array.GetCount() / 2);
}

// The one implementation of an owner list, over a plain array of entries.
// Most shared entities have a single owner (a shape's pose, its mesh): the
// first entry waits in place and the array is made when a second arrives.
// Owners leaving from the front (the shapes of a shared material unloaded
// first to last) step past their slots instead of moving every later
// owner; the slots stepped past are dropped once they outnumber the rest.
template <class Interface>
class CZOwnerListOf : public Interface {
public:
    void AddOwner(CZEntity* owner, int32_t* outIndex = nullptr) override {
        if (outIndex) *outIndex = GetOwnerCount();
        InsertOwnerAt(owner, GetOwnerCount());
    }
    void InsertOwnerAt(CZEntity* owner, int32_t index) override {
        const int32_t count = GetOwnerCount();
        if (index == 0 && count == 0) {
            m_owners.RemoveAll();
            m_front = 0;
            m_first = owner;
            m_firstInPlace = true;
            return;
        }
        if (index < 0 || index > count) return;
        MoveFirstIntoArray();
        if (index == 0 && m_front > 0) {
            m_owners[--m_front] = owner;
            return;
        }
        ZReserveOneMore(m_owners);
        m_owners.InsertItemAt(m_front + index, owner);
    }
    void SetOwnerAt(int32_t index, CZEntity* owner) override {
        if (index < 0 || index >= GetOwnerCount()) return;
        if (m_firstInPlace)
            m_first = owner;
        else
            m_owners[m_front + index] = owner;
    }
    void RemoveOwnerAt(int32_t index) override {
        const int32_t count = GetOwnerCount();
        if (index < 0 || index >= count) return;
        if (m_firstInPlace) {
            m_first = nullptr;
            m_firstInPlace = false;
        } else if (count == 1) {
            m_owners.RemoveAll();
            m_front = 0;
        } else if (index == 0) {
            if (++m_front >= count - 1) Compact();
        } else {
            m_owners.RemoveAt(m_front + index);
        }
    }
    int32_t GetOwnerCount() const override { return m_firstInPlace ? 1 : m_owners.GetCount() - m_front; }
    CZEntity* GetOwnerAt(int32_t index) const override {
        if (index < 0 || index >= GetOwnerCount()) return nullptr;
        return m_firstInPlace ? m_first : m_owners[m_front + index];
    }
    const CZEntityPtrFArray& GetOwners() const {
        MoveFirstIntoArray();
        Compact();
        return m_owners;
    }

private:
    void MoveFirstIntoArray() const {
        if (!m_firstInPlace) return;
        ZReserveOneMore(m_owners);
        m_owners.Append(m_first);
        m_first = nullptr;
        m_firstInPlace = false;
    }
    void Compact() const {
        if (m_front == 0) return;
        const int32_t live = m_owners.GetCount() - m_front;
        for (int32_t i = 0; i < live; ++i) m_owners[i] = m_owners[m_front + i];
        while (m_owners.GetCount() > live) m_owners.RemoveAt(m_owners.GetCount() - 1);
        m_front = 0;
    }

    // While m_firstInPlace the list is m_first alone and the array is empty;
    // otherwise it is the array's entries from m_front on.
    mutable CZEntityPtrFArray m_owners;
    mutable int32_t m_front = 0;
    mutable CZEntity* m_first = nullptr;
    mutable bool m_firstInPlace = false;
};

// The owner list of a shared entity: its property or data-map list; null
// for an entity that has neither (objects, processors, ...).
IZObjectSupraList* ZGetOwnerList(CZEntity* target);

// Removes the first entry of owner from the target's owner list; nothing
// when the target is null, has no owner list or does not list the owner.
void ZDetachOwner(CZEntity* owner, CZEntity* target);

// What an owner of a shared entity does when that entity is about to be
// deleted: it lets go of every link it holds to it (a pose, a material, a
// geometry, an image), so that nothing is left pointing at freed memory. It
// may leave the entity's owner list itself; ZDetachOwnersOf empties the rest.
class IZSharedEntityUser {
public:
    virtual ~IZSharedEntityUser() = default;
    virtual void ReleaseSharedEntity(CZEntity* shared) = 0;
};

// Detaches the entities that link to a property or data map about to be
// deleted: every owner, last first, releases its links to it, and the owner
// list ends empty. Whatever deletes a shared entity (the framework's
// DeleteProperty and DeleteDataMap) calls it first. Nothing for an entity
// without an owner list.
void ZDetachOwnersOf(CZEntity* shared);
