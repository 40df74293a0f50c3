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
#include "scene/entity/EntityPtrArrays.h"

#include <cstdint>
#include <memory>
#include <vector>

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

// A list whose entries are mostly one: that first entry waits in place and
// storage is made when a second arrives (loading thousands of objects then
// makes no allocation for their one parent, nor their pose or mesh for its
// one owner). Entries leaving from the front (the shapes of a shared
// material unloaded first to last) step past their slots instead of moving
// every later entry; the slots stepped past are dropped once they outnumber
// the rest. Operations with an index outside the list change nothing.
template <class Array>
class CZLoneFirstList {
public:
    using T = typename Array::value_type;

    int32_t GetCount() const {
        if (m_inPlace) return 1;
        return m_spill ? static_cast<int32_t>(m_spill->items.size()) - m_spill->front : 0;
    }
    // A value-initialised entry (null) outside 0..count - 1.
    T GetAt(int32_t i) const {
        if (i < 0 || i >= GetCount()) return T{};
        return m_inPlace ? m_first : m_spill->items[static_cast<size_t>(m_spill->front + i)];
    }
    const T* begin() const {
        if (m_inPlace) return &m_first;
        return m_spill ? m_spill->items.data() + m_spill->front : nullptr;
    }
    const T* end() const {
        if (m_inPlace) return &m_first + 1;
        return m_spill ? m_spill->items.data() + m_spill->items.size() : nullptr;
    }
    // False when index is outside 0..count.
    bool InsertAt(int32_t index, T item) {
        const int32_t count = GetCount();
        if (index < 0 || index > count) return false;
        if (count == 0) {
            if (m_spill) {
                m_spill->items.clear();
                m_spill->front = 0;
            }
            m_first = item;
            m_inPlace = true;
            return true;
        }
        if (m_inPlace) {
            Spill& spill = EnsureSpill();
            spill.items.assign(1, m_first);
            spill.front = 0;
            m_first = T{};
            m_inPlace = false;
        }
        Spill& spill = *m_spill;
        if (index == 0 && spill.front > 0) {
            spill.items[static_cast<size_t>(--spill.front)] = item;
        } else if (index == count) {
            spill.items.push_back(item);
        } else {
            spill.items.insert(spill.items.begin() + spill.front + index, item);
        }
        return true;
    }
    void SetAt(int32_t i, T item) {
        if (i < 0 || i >= GetCount()) return;
        if (m_inPlace)
            m_first = item;
        else
            m_spill->items[static_cast<size_t>(m_spill->front + i)] = item;
    }
    void RemoveAt(int32_t i) {
        const int32_t count = GetCount();
        if (i < 0 || i >= count) return;
        if (m_inPlace) {
            m_first = T{};
            m_inPlace = false;
            return;
        }
        Spill& spill = *m_spill;
        if (count == 1) {
            spill.items.clear();
            spill.front = 0;
        } else if (i == 0) {
            if (++spill.front >= count - 1) {
                spill.items.erase(spill.items.begin(), spill.items.begin() + spill.front);
                spill.front = 0;
            }
        } else {
            spill.items.erase(spill.items.begin() + spill.front + i);
        }
    }
    // No entries and no storage (but the array GetArray answered, which
    // stays valid until the next call).
    void Free() {
        m_first = T{};
        m_inPlace = false;
        if (!m_spill) return;
        if (!m_spill->array) {
            m_spill.reset();
            return;
        }
        std::vector<T>().swap(m_spill->items);
        m_spill->front = 0;
    }
    // The entries as one engine array, made anew on each call (valid until
    // the next call or change).
    const Array& GetArray() const {
        std::unique_ptr<Array>& array = EnsureSpill().array;
        if (!array) array = std::make_unique<Array>();
        array->RemoveAll();
        array->Reserve(GetCount());
        for (const T item : *this) array->Append(item);
        return *array;
    }

private:
    // A list of two or more entries: the entries from front on (the slots
    // before front were stepped past), and GetArray's answer.
    struct Spill {
        std::vector<T> items;
        int32_t front = 0;
        std::unique_ptr<Array> array;
    };
    Spill& EnsureSpill() const {
        if (!m_spill) m_spill = std::make_unique<Spill>();
        return *m_spill;
    }

    // While m_inPlace the list is m_first alone (and the spill, if any, is
    // empty); otherwise it is the spill's entries, none without a spill.
    // Most lists hold one entry: the list is then three words.
    T m_first{};
    mutable std::unique_ptr<Spill> m_spill;
    bool m_inPlace = false;
};

// The one implementation of an owner list.
template <class Interface>
class CZOwnerListOf : public Interface {
public:
    void AddOwner(CZEntity* owner, int32_t* outIndex = nullptr) override {
        if (outIndex) *outIndex = GetOwnerCount();
        m_owners.InsertAt(GetOwnerCount(), owner);
    }
    void InsertOwnerAt(CZEntity* owner, int32_t index) override { m_owners.InsertAt(index, owner); }
    void SetOwnerAt(int32_t index, CZEntity* owner) override { m_owners.SetAt(index, owner); }
    void RemoveOwnerAt(int32_t index) override { m_owners.RemoveAt(index); }
    int32_t GetOwnerCount() const override { return m_owners.GetCount(); }
    CZEntity* GetOwnerAt(int32_t index) const override { return m_owners.GetAt(index); }
    const CZEntityPtrFArray& GetOwners() const { return m_owners.GetArray(); }

private:
    CZLoneFirstList<CZEntityPtrFArray> m_owners;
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
