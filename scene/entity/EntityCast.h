#pragma once
// ZEntityCast<T>(p): the same answer as dynamic_cast<T*>(p), for the casts
// that loading and unloading make once or more per entity (an entity to its
// owner list, a geometry to the interface a shape draws it through, an
// object to its composite or shape class). A dynamic_cast walks the class
// tree on every call, and a failing or sideways one walks all of it; but for
// one most-derived class, and one position of the source within it, the
// answer is always the same place in the object, or none. So the first cast
// of each such class is made by dynamic_cast and its answer remembered as an
// offset from the start of the whole object; later casts of objects of that
// class only add the offset.
//
// Each thread keeps its own small table per pair of types (direct-mapped by
// class; a class that collides with another simply casts again).
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace zentitycast {

struct ZCastSlot {
    const std::type_info* type = nullptr;
    std::ptrdiff_t sourceOffset = 0;  // where the source sits in the whole object
    std::ptrdiff_t targetOffset = 0;  // where the answer sits in it
    bool found = false;
};

inline constexpr size_t kSlots = 16;

}  // namespace zentitycast

template <class T, class S>
T* ZEntityCast(S* p) {
    using namespace zentitycast;
    if (!p) return nullptr;
    static thread_local ZCastSlot slots[kSlots];
    const std::type_info& type = typeid(*p);
    auto* whole = static_cast<const char*>(dynamic_cast<const void*>(p));
    const std::ptrdiff_t sourceOffset = reinterpret_cast<const char*>(p) - whole;
    ZCastSlot& slot = slots[(reinterpret_cast<uintptr_t>(&type) >> 4) % kSlots];
    if (slot.type == &type && slot.sourceOffset == sourceOffset) {
        if (!slot.found) return nullptr;
        return static_cast<T*>(static_cast<void*>(const_cast<char*>(whole) + slot.targetOffset));
    }
    T* answer = dynamic_cast<T*>(p);
    slot.type = &type;
    slot.sourceOffset = sourceOffset;
    slot.found = answer != nullptr;
    slot.targetOffset = answer ? reinterpret_cast<const char*>(answer) - whole : 0;
    return answer;
}

template <class T, class S>
const T* ZEntityCast(const S* p) {
    return ZEntityCast<T>(const_cast<S*>(p));
}
