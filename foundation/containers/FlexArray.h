#pragma once
// CZFlexArray: the engine's growable array, and CZTypedFArray<T>, the one
// template every typed array (CZLongFArray, CZEntityPtrFArray, ...) derives from.
//
// Growth is always exact: inserting n elements into a full array reallocates
// it to exactly count + n elements, so arrays stay at their minimal size and
// callers that know a final size Reserve it first. Blocks come from the
// allocation mode (AllocMode.h): array new without a mode word, the
// cache-aligned allocator in mode 1, the C heap otherwise.
//
// Elements are trivially copyable values or pointers; pointer arrays do not
// own their elements unless their class says so (CZStringPtrFArray does).
#include "foundation/memory/AllocMode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

class CZFlexArray {
public:
    CZFlexArray(const CZFlexArray&) = delete;
    CZFlexArray& operator=(const CZFlexArray&) = delete;
    // Frees the block by the allocator it came from; the array is then empty
    // and without a mode word.
    virtual ~CZFlexArray();

    // Orders two elements for Sort: 1 when a > b, -1 when a < b, 0 when equal.
    // The base reads both as signed integers of the element width; typed
    // arrays and the classes above them override it.
    virtual int32_t CompareItems(const void* a, const void* b) const;

    // Opens n zero-filled slots at index for the caller to fill; count grows
    // by n. Nothing happens when n <= 0, index < 0, index > count, or the
    // count would pass the 32-bit limit.
    void InsertAt(int32_t n, int32_t index);
    // Makes room for n more elements (exactly count + n when it reallocates).
    void Reserve(int32_t n);
    // Moves the elements after index down one place; nothing outside [0, count).
    void RemoveAt(int32_t index);
    // Sorts the elements lo..hi (inclusive) by CompareItems with a three-way
    // quicksort; nothing unless 0 <= lo < hi < count. Recursion depth stays
    // logarithmic whatever the input.
    void Sort(int32_t lo, int32_t hi);
    // Count 0, block kept for reuse.
    void RemoveAll() { m_count = 0; }
    // Releases the block: no items, count and capacity 0 (the mode word stays).
    void Free();

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }

    // The mode word later allocations follow; a held block is still freed by
    // the allocator that made it.
    const CZAllocMode* GetAllocMode() const { return m_allocMode; }
    void SetAllocMode(const CZAllocMode* mode) { m_allocMode = mode; }

protected:
    static constexpr size_t kMaxElementSize = 16;

    CZFlexArray(size_t elementSize, const CZAllocMode* mode);
    // Moving takes the block, its allocator and the mode word, and leaves the
    // source empty. Only arrays of the same element type move into each other.
    CZFlexArray(CZFlexArray&& other) noexcept;
    CZFlexArray& operator=(CZFlexArray&& other) noexcept;

    std::byte* ItemBytes() const { return m_items; }
    // The slot after the last element, counted in, when the block has room
    // for it (no memory moves); null when the array is full. The caller
    // fills every byte of it.
    std::byte* AppendSlot() { return m_count < m_capacity ? At(m_count++) : nullptr; }
    size_t GetElementSize() const { return m_elementSize; }
    // Index of the first element whose bytes equal value's, or -1.
    int32_t FindBytes(const void* value) const;

private:
    void Reallocate(int32_t capacity, int32_t gapIndex, int32_t gapSize);
    void SortRange(int32_t lo, int32_t hi);
    std::byte* At(int32_t i) const { return m_items + static_cast<size_t>(i) * m_elementSize; }
    void SwapItems(int32_t i, int32_t j);
    int32_t Compare(const void* a, const void* b) const;

    std::byte* m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    const CZAllocMode* m_allocMode = nullptr;
    ZAllocKind m_blockKind = ZAllocKind::kArrayNew;
    uint8_t m_elementSize;
};

// The default ordering of a typed array's elements: pointers by address
// (unsigned), floating-point values by value, integers as signed numbers of
// their width (so an unsigned 32-bit element compares as the signed 32-bit
// number with the same bits).
template <typename T>
int32_t ZCompareElements(const T& a, const T& b) {
    if constexpr (std::is_pointer_v<T>) {
        const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x > y ? 1 : (x < y ? -1 : 0);
    } else if constexpr (std::is_floating_point_v<T>) {
        return a > b ? 1 : (a < b ? -1 : 0);
    } else if constexpr (std::is_same_v<T, bool>) {
        return static_cast<int32_t>(a) - static_cast<int32_t>(b);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "no default ordering for this element type");
        using S = std::make_signed_t<typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                                                 std::type_identity<T>>::type>;
        const S x = static_cast<S>(a), y = static_cast<S>(b);
        return x > y ? 1 : (x < y ? -1 : 0);
    }
}

template <typename T>
class CZTypedFArray : public CZFlexArray {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kMaxElementSize);

public:
    using value_type = T;

    explicit CZTypedFArray(const CZAllocMode* mode = nullptr) : CZFlexArray(sizeof(T), mode) {}
    CZTypedFArray(CZTypedFArray&&) noexcept = default;
    CZTypedFArray& operator=(CZTypedFArray&&) noexcept = default;

    int32_t CompareItems(const void* a, const void* b) const override {
        T x, y;
        std::memcpy(&x, a, sizeof(T));
        std::memcpy(&y, b, sizeof(T));
        return ZCompareElements<T>(x, y);
    }

    T* GetData() { return reinterpret_cast<T*>(ItemBytes()); }
    const T* GetData() const { return reinterpret_cast<const T*>(ItemBytes()); }
    std::span<T> GetItems() { return {GetData(), static_cast<size_t>(GetCount())}; }
    std::span<const T> GetItems() const { return {GetData(), static_cast<size_t>(GetCount())}; }
    T* begin() { return GetData(); }
    T* end() { return GetData() + GetCount(); }
    const T* begin() const { return GetData(); }
    const T* end() const { return GetData() + GetCount(); }

    // Unchecked access: the caller passes 0 <= i < count.
    T& operator[](int32_t i) { return GetData()[i]; }
    const T& operator[](int32_t i) const { return GetData()[i]; }

    // Checked access: a value-initialised element (null, 0) outside [0, count).
    T GetAt(int32_t i) const { return InRange(i) ? GetData()[i] : T{}; }
    // Stores the element; nothing outside [0, count).
    void SetAt(int32_t i, T value) {
        if (InRange(i)) GetData()[i] = value;
    }
    // InsertAt (1, count), then the value at count - 1. False when the array
    // could not grow.
    // Appending into reserved room only writes the element; a full array
    // grows as InsertItemAt grows it.
    bool Append(T value) {
        if (std::byte* slot = AppendSlot()) {
            std::memcpy(slot, &value, sizeof(T));
            return true;
        }
        return InsertItemAt(GetCount(), value);
    }
    // InsertAt (1, index), then the value at index. False when nothing was
    // inserted (index outside [0, count]).
    bool InsertItemAt(int32_t index, T value) {
        const int32_t before = GetCount();
        InsertAt(1, index);
        if (GetCount() == before) return false;
        GetData()[index] = value;
        return true;
    }
    // Index of the first element equal to value (same bits), or -1.
    int32_t Find(T value) const { return FindBytes(&value); }
    // Sorts the whole array by CompareItems.
    void SortAll() { Sort(0, GetCount() - 1); }

private:
    bool InRange(int32_t i) const { return i >= 0 && i < GetCount(); }
};

// One class per element type, named after the element type; each adds
// nothing to the template. Arrays of the classes of higher layers are
// declared in those layers; the ones that order their elements their own
// way are declared with their element classes:
// CZObjectPtrFArray (by camera distance), CZPosAlignMatchPtrFArray and
// CZFaceToFaceMatchGroupPtrFArray (snap orderings); CZStringPtrFArray (text
// order, owns its strings) is in foundation/containers/StringPtrFArray.h.
#define Z_DECLARE_FARRAY(Name, Element)              \
    class Name : public CZTypedFArray<Element> {     \
    public:                                          \
        using CZTypedFArray<Element>::CZTypedFArray; \
    };

// Element classes of the pointer arrays of this layer; only their addresses
// are stored here. The arrays of a higher layer's classes are declared in
// that layer, beside their element class (scene/entity/EntityPtrArrays.h, ...).
class CZBox3D;
class CZQuat;
class IZRealTimeTimerTarget;
class CZVector3;

// Value arrays.
Z_DECLARE_FARRAY(CZBoolFArray, bool)
Z_DECLARE_FARRAY(CZFloatFArray, float)
Z_DECLARE_FARRAY(CZGeometryAccessFArray, uint32_t)  // geometry access masks
Z_DECLARE_FARRAY(CZIntFArray, int32_t)
Z_DECLARE_FARRAY(CZLongFArray, int32_t)
Z_DECLARE_FARRAY(CZParamIDFArray, int32_t)  // parameter ids
Z_DECLARE_FARRAY(CZTimeFArray, float)       // times in seconds
Z_DECLARE_FARRAY(CZULongFArray, uint32_t)
Z_DECLARE_FARRAY(CZTimerTargetFArray, IZRealTimeTimerTarget*)

// Pointer arrays.
Z_DECLARE_FARRAY(CZBox3DPtrFArray, CZBox3D*)
Z_DECLARE_FARRAY(CZCharPtrFArray, char*)
Z_DECLARE_FARRAY(CZQuatPtrFArray, CZQuat*)
Z_DECLARE_FARRAY(CZVector3PtrFArray, CZVector3*)
