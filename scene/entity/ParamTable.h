#pragma once
// Entity parameters declared once, as data.
//
// Each entity class lists its parameters in one constant table: the named id,
// the value kind, whether the parameter is writable and animatable, its unit,
// and how its value is reached (a member, a bit of a flag member, or a pair of
// accessor functions). CZEntity answers GetParamType, IsParamWritable,
// IsParamAnimatable, GetParamUnit and the typed getters and setters from the
// tables of the class and its bases (a class's row replaces a base's row of
// the same id), then from the custom parameters.
//
// A class with parameters declares, in a public part of its body:
//
//     Z_DECLARE_PARAMS(CZMyClass, CZMyBase)
//
// and defines its rows in its source file:
//
//     std::span<const CZParamRow> CZMyClass::OwnParamRows() {
//         static constexpr CZParamRow kRows[] = {
//             ZParamMember<&CZMyClass::m_radius>(kRadius, zpf::kWritableAnimatable, 1),
//             ZParamBit<&CZMyClass::m_flags, kFlagLit>(kLit, zpf::kWritableAnimatable),
//             ZParamAccess<&CZMyClass::GetCount, &CZMyClass::SetCount>(kCount, zpf::kWritable),
//             ZParamAccess<&CZMyClass::GetSize>(kSize, zpf::kReadOnly, 8),
//             ZParamDeclared(kReserved, CZValueKind::Float, zpf::kWritableAnimatable),
//         };
//         return kRows;
//     }
//
// A member row reads and writes the member as it is; whatever a write must
// do beyond storing (a clamp, a side effect, a value derived on reading)
// belongs in an accessor the row names. A row without a getter (or without
// a setter) reads (or writes) the custom parameter of its id, as an id no
// table names does. Getters may have any of the forms T Get() [const],
// const T& Get() const, T Get(int32_t space), void Get(T& out) [const] and
// void Get(int32_t space, T& out); setters void Set(T) or Set(const T&) and
// Set(int32_t space, T); their results are ignored. Strings are read as
// const char* or const CZString&, and written as const char*.
//
// A class whose one parameter answers under every id gives its row the id
// kZParamEveryId. The wildcard id itself (zparam::kAny) is never writable
// nor animatable.
//
// Lookup: every class builds, once, a flat open-addressed index of its rows
// and its bases' rows, so that finding a row is one hash and mostly one
// comparison, and a typed access is one call through the row.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/containers/PtrArray.h"
#include "foundation/math/Quat.h"
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "foundation/math/Vector4.h"
#include "scene/entity/ParamID.h"

class CZEntity;

// Row flags.
namespace zpf {
inline constexpr uint8_t kReadOnly = 0;
inline constexpr uint8_t kWritable = 1;
inline constexpr uint8_t kAnimatable = 2;
inline constexpr uint8_t kWritableAnimatable = kWritable | kAnimatable;
// Writable only while the class's own rule allows (a procedural geometry's
// generating parameters while it is not frozen): the class's
// IsParamWritable checks the rule for rows with this flag.
inline constexpr uint8_t kConditional = 4;
}  // namespace zpf

// How a row's value is read, by kind (the member that matches the row's kind
// is the one set; null when the row has no getter). The space code is passed
// to every kind but Bool.
union ZParamGetter {
    std::nullptr_t none;
    bool (*b)(CZEntity&);
    int32_t (*l)(CZEntity&, int32_t);
    float (*f)(CZEntity&, int32_t);
    void (*v2)(CZEntity&, int32_t, CZVector2&);
    void (*v3)(CZEntity&, int32_t, CZVector3&);
    void (*v4)(CZEntity&, int32_t, CZVector4&);
    void (*q)(CZEntity&, int32_t, CZQuat&);
    void (*o)(CZEntity&, int32_t, CZOrientation&);
    void (*c)(CZEntity&, int32_t, CZColor&);
    const char* (*s)(CZEntity&, int32_t);
    void (*g)(CZEntity&, int32_t, CZPtrArray&);
};

union ZParamSetter {
    std::nullptr_t none;
    void (*b)(CZEntity&, bool);
    void (*l)(CZEntity&, int32_t, int32_t);
    void (*f)(CZEntity&, int32_t, float);
    void (*v2)(CZEntity&, int32_t, const CZVector2&);
    void (*v3)(CZEntity&, int32_t, const CZVector3&);
    void (*v4)(CZEntity&, int32_t, const CZVector4&);
    void (*q)(CZEntity&, int32_t, const CZQuat&);
    void (*o)(CZEntity&, int32_t, const CZOrientation&);
    void (*c)(CZEntity&, int32_t, const CZColor&);
    void (*s)(CZEntity&, int32_t, const char*);
    void (*g)(CZEntity&, int32_t, const CZPtrArray&);
};

struct CZParamRow {
    CZParamID id = std::numeric_limits<CZParamID>::min();
    CZValueKind kind = CZValueKind::None;
    uint8_t flags = 0;
    int16_t unit = 0;
    ZParamGetter get{.none = nullptr};
    ZParamSetter set{.none = nullptr};

    bool IsWritable() const { return (flags & zpf::kWritable) != 0; }
    bool IsAnimatable() const { return (flags & zpf::kAnimatable) != 0; }
    bool HasGetter() const { return get.b != nullptr; }
    bool HasSetter() const { return set.b != nullptr; }
};

// The rows of a class and of its bases, indexed by id.
class CZParamIndex {
public:
    // The index of a class without parameters of its own.
    CZParamIndex() : m_slots(2), m_shift(31) {}
    CZParamIndex(const CZParamIndex&) = delete;
    CZParamIndex& operator=(const CZParamIndex&) = delete;
    // The base's rows, then the class's own (replacing a base row of the same id).
    CZParamIndex(const CZParamIndex& base, std::span<const CZParamRow> own);

    static const CZParamIndex& Empty();

    // The row of an id: its own, else the row for every id when the class
    // has one, else null.
    const CZParamRow* Find(CZParamID id) const {
        const CZParamRow* slots = m_slots.data();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Slot(id);; i = (i + 1) & mask) {
            const CZParamRow& row = slots[i];
            if (row.id == id && row.kind != CZValueKind::None) return &row;
            if (row.kind == CZValueKind::None) return m_everyId;
        }
    }
    // Every row, ascending by id.
    const std::vector<CZParamRow>& GetRows() const { return m_rows; }

private:
    size_t Slot(CZParamID id) const { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> m_shift; }

    std::vector<CZParamRow> m_rows;
    std::vector<CZParamRow> m_slots;  // a power of two, at most half full
    uint32_t m_shift;
    CZParamRow m_everyIdRow;
    const CZParamRow* m_everyId = nullptr;  // &m_everyIdRow when the class has one
};

// Placed in a public part of a class body: the class's own rows (defined in
// its source file) and the index of its rows and its bases'.
#define Z_DECLARE_PARAMS(Class, Base)                                                    \
    static std::span<const CZParamRow> OwnParamRows();                                   \
    static const CZParamIndex& ClassParamIndex() {                                       \
        static const CZParamIndex index(Base::ClassParamIndex(), Class::OwnParamRows()); \
        return index;                                                                    \
    }                                                                                    \
    const CZParamIndex& GetParamIndex() const override {                                 \
        return ClassParamIndex();                                                        \
    }

// ---------------------------------------------------------------------------
// Row builders

namespace zparamtable {

template <typename T>
struct KindOf;
template <>
struct KindOf<bool> {
    static constexpr CZValueKind value = CZValueKind::Bool;
};
template <>
struct KindOf<int32_t> {
    static constexpr CZValueKind value = CZValueKind::Long;
};
template <>
struct KindOf<float> {
    static constexpr CZValueKind value = CZValueKind::Float;
};
template <>
struct KindOf<CZVector2> {
    static constexpr CZValueKind value = CZValueKind::Vct2;
};
template <>
struct KindOf<CZVector3> {
    static constexpr CZValueKind value = CZValueKind::Vct3;
};
template <>
struct KindOf<CZVector4> {
    static constexpr CZValueKind value = CZValueKind::Vct4;
};
template <>
struct KindOf<CZQuat> {
    static constexpr CZValueKind value = CZValueKind::Quat;
};
template <>
struct KindOf<CZOrientation> {
    static constexpr CZValueKind value = CZValueKind::Ori;
};
template <>
struct KindOf<CZColor> {
    static constexpr CZValueKind value = CZValueKind::Color;
};
template <>
struct KindOf<const char*> {
    static constexpr CZValueKind value = CZValueKind::String;
};
template <>
struct KindOf<CZString> {
    static constexpr CZValueKind value = CZValueKind::String;
};
template <>
struct KindOf<CZPtrArray> {
    static constexpr CZValueKind value = CZValueKind::Geom;
};

// The parts of a member function pointer.
template <typename M>
struct MemFn;
template <typename R, typename C, typename... A>
struct MemFn<R (C::*)(A...)> {
    using Class = C;
    using Ret = R;
    static constexpr size_t kArity = sizeof...(A);
    // The last argument's type; void without arguments.
    using Last = std::tuple_element_t<sizeof...(A), std::tuple<void, A...>>;
};
template <typename R, typename C, typename... A>
struct MemFn<R (C::*)(A...) const> : MemFn<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct MemFn<R (C::*)(A...) noexcept> : MemFn<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct MemFn<R (C::*)(A...) const noexcept> : MemFn<R (C::*)(A...)> {};

template <typename M>
struct MemberOf;
template <typename T, typename C>
struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};

// The value type a getter gives.
template <auto Get, typename F = MemFn<decltype(Get)>>
struct GetterValue {
    using Raw = std::remove_cvref_t<typename F::Ret>;
    using Out = typename F::Last;
    using type = std::conditional_t<std::is_void_v<Raw>, std::remove_cvref_t<Out>, Raw>;
};
template <typename T>
using Stored = std::conditional_t<std::is_same_v<T, CZString>, const char*, T>;

// The value type a setter takes (its last argument).
template <auto Set, typename F = MemFn<decltype(Set)>>
struct SetterValue {
    using type = Stored<std::remove_cvref_t<typename F::Last>>;
};

template <typename T>
inline constexpr bool kByRef = !std::is_same_v<T, bool> && !std::is_same_v<T, int32_t> &&
                               !std::is_same_v<T, float> && !std::is_same_v<T, const char*>;

template <typename C>
C& Self(CZEntity& e) {
    return static_cast<C&>(e);
}

// Reads a getter's value into out (by-reference kinds) or returns it.
template <auto Get, typename T>
void ReadInto(CZEntity& e, int32_t space, T& out) {
    using F = MemFn<decltype(Get)>;
    auto& self = Self<typename F::Class>(e);
    using R = typename F::Ret;
    if constexpr (!std::is_void_v<R>) {
        if constexpr (F::kArity == 0)
            out = (self.*Get)();
        else
            out = (self.*Get)(space);
    } else if constexpr (F::kArity == 1) {
        (self.*Get)(out);
    } else {
        (self.*Get)(space, out);
    }
}

template <auto Get, typename T>
T ReadValue(CZEntity& e, int32_t space) {
    using F = MemFn<decltype(Get)>;
    auto& self = Self<typename F::Class>(e);
    using R = std::remove_cvref_t<typename F::Ret>;
    if constexpr (std::is_same_v<R, CZString>) {
        if constexpr (F::kArity == 0)
            return (self.*Get)().GetText();
        else
            return (self.*Get)(space).GetText();
    } else if constexpr (!std::is_void_v<R>) {
        if constexpr (F::kArity == 0)
            return static_cast<T>((self.*Get)());
        else
            return static_cast<T>((self.*Get)(space));
    } else {
        T out{};
        ReadInto<Get, T>(e, space, out);
        return out;
    }
}

template <auto Set, typename T>
void WriteValue(CZEntity& e, int32_t space, const T& v) {
    using F = MemFn<decltype(Set)>;
    auto& self = Self<typename F::Class>(e);
    if constexpr (F::kArity == 1)
        (self.*Set)(v);
    else
        (self.*Set)(space, v);
}

// Thunks by kind.
template <auto Get>
bool GetBool(CZEntity& e) {
    return ReadValue<Get, bool>(e, 0);
}
template <auto Get, typename T>
T GetScalar(CZEntity& e, int32_t space) {
    return ReadValue<Get, T>(e, space);
}
template <auto Get, typename T>
void GetRef(CZEntity& e, int32_t space, T& out) {
    using R = std::remove_cvref_t<typename MemFn<decltype(Get)>::Ret>;
    if constexpr (std::is_void_v<R>)
        ReadInto<Get, T>(e, space, out);
    else
        out = ReadValue<Get, T>(e, space);
}
template <auto Set>
void SetBool(CZEntity& e, bool v) {
    WriteValue<Set, bool>(e, 0, v);
}
template <auto Set, typename T>
void SetScalar(CZEntity& e, int32_t space, T v) {
    WriteValue<Set, T>(e, space, v);
}
template <auto Set, typename T>
void SetRef(CZEntity& e, int32_t space, const T& v) {
    WriteValue<Set, T>(e, space, v);
}

template <typename T, auto Get>
constexpr ZParamGetter MakeGetter() {
    if constexpr (std::is_same_v<T, bool>)
        return {.b = &GetBool<Get>};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {.l = &GetScalar<Get, int32_t>};
    else if constexpr (std::is_same_v<T, float>)
        return {.f = &GetScalar<Get, float>};
    else if constexpr (std::is_same_v<T, const char*>)
        return {.s = &GetScalar<Get, const char*>};
    else if constexpr (std::is_same_v<T, CZVector2>)
        return {.v2 = &GetRef<Get, T>};
    else if constexpr (std::is_same_v<T, CZVector3>)
        return {.v3 = &GetRef<Get, T>};
    else if constexpr (std::is_same_v<T, CZVector4>)
        return {.v4 = &GetRef<Get, T>};
    else if constexpr (std::is_same_v<T, CZQuat>)
        return {.q = &GetRef<Get, T>};
    else if constexpr (std::is_same_v<T, CZOrientation>)
        return {.o = &GetRef<Get, T>};
    else if constexpr (std::is_same_v<T, CZColor>)
        return {.c = &GetRef<Get, T>};
    else
        return {.g = &GetRef<Get, T>};
}

template <typename T, auto Set>
constexpr ZParamSetter MakeSetter() {
    if constexpr (std::is_same_v<T, bool>)
        return {.b = &SetBool<Set>};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {.l = &SetScalar<Set, int32_t>};
    else if constexpr (std::is_same_v<T, float>)
        return {.f = &SetScalar<Set, float>};
    else if constexpr (std::is_same_v<T, const char*>)
        return {.s = &SetScalar<Set, const char*>};
    else if constexpr (std::is_same_v<T, CZVector2>)
        return {.v2 = &SetRef<Set, T>};
    else if constexpr (std::is_same_v<T, CZVector3>)
        return {.v3 = &SetRef<Set, T>};
    else if constexpr (std::is_same_v<T, CZVector4>)
        return {.v4 = &SetRef<Set, T>};
    else if constexpr (std::is_same_v<T, CZQuat>)
        return {.q = &SetRef<Set, T>};
    else if constexpr (std::is_same_v<T, CZOrientation>)
        return {.o = &SetRef<Set, T>};
    else if constexpr (std::is_same_v<T, CZColor>)
        return {.c = &SetRef<Set, T>};
    else
        return {.g = &SetRef<Set, T>};
}

// Direct member access.
template <auto Member, typename T>
T GetMemberScalar(CZEntity& e, int32_t) {
    return Self<typename MemberOf<decltype(Member)>::Class>(e).*Member;
}
template <auto Member>
bool GetMemberBool(CZEntity& e) {
    return Self<typename MemberOf<decltype(Member)>::Class>(e).*Member;
}
template <auto Member, typename T>
void GetMemberRef(CZEntity& e, int32_t, T& out) {
    out = Self<typename MemberOf<decltype(Member)>::Class>(e).*Member;
}
template <auto Member, typename T>
void SetMemberScalar(CZEntity& e, int32_t, T v) {
    Self<typename MemberOf<decltype(Member)>::Class>(e).*Member = v;
}
template <auto Member>
void SetMemberBool(CZEntity& e, bool v) {
    Self<typename MemberOf<decltype(Member)>::Class>(e).*Member = v;
}
template <auto Member, typename T>
void SetMemberRef(CZEntity& e, int32_t, const T& v) {
    Self<typename MemberOf<decltype(Member)>::Class>(e).*Member = v;
}

// One bit of a flag member.
template <auto Member, auto Mask>
bool GetBit(CZEntity& e) {
    return (Self<typename MemberOf<decltype(Member)>::Class>(e).*Member & Mask) != 0;
}
template <auto Member, auto Mask>
void SetBit(CZEntity& e, bool on) {
    auto& bits = Self<typename MemberOf<decltype(Member)>::Class>(e).*Member;
    using B = std::remove_reference_t<decltype(bits)>;
    bits = on ? static_cast<B>(bits | Mask) : static_cast<B>(bits & ~Mask);
}

}  // namespace zparamtable

// A parameter read and written through accessors; Set may be null (a
// read-only parameter, or one whose writes go to the custom parameters).
template <auto Get, auto Set = nullptr>
constexpr CZParamRow ZParamAccess(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = zparamtable::Stored<typename zparamtable::GetterValue<Get>::type>;
    CZParamRow row;
    row.id = id;
    row.kind = zparamtable::KindOf<T>::value;
    row.flags = flags;
    row.unit = unit;
    row.get = zparamtable::MakeGetter<T, Get>();
    if constexpr (!std::is_same_v<decltype(Set), std::nullptr_t>) {
        static_assert(std::is_same_v<typename zparamtable::SetterValue<Set>::type, T>,
                      "getter and setter of a parameter take different kinds");
        row.set = zparamtable::MakeSetter<T, Set>();
    }
    return row;
}

// A parameter that only a setter reaches (its reads go to the custom parameters).
template <auto Set>
constexpr CZParamRow ZParamWriteOnly(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = typename zparamtable::SetterValue<Set>::type;
    CZParamRow row;
    row.id = id;
    row.kind = zparamtable::KindOf<T>::value;
    row.flags = flags;
    row.unit = unit;
    row.set = zparamtable::MakeSetter<T, Set>();
    return row;
}

// A parameter stored in a member as it is. Writes store the value only when
// the row is writable.
template <auto Member>
constexpr CZParamRow ZParamMember(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = typename zparamtable::MemberOf<decltype(Member)>::Type;
    CZParamRow row;
    row.id = id;
    row.kind = zparamtable::KindOf<T>::value;
    row.flags = flags;
    row.unit = unit;
    if constexpr (std::is_same_v<T, bool>) {
        row.get.b = &zparamtable::GetMemberBool<Member>;
        if (flags & zpf::kWritable) row.set.b = &zparamtable::SetMemberBool<Member>;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        row.get.l = &zparamtable::GetMemberScalar<Member, T>;
        if (flags & zpf::kWritable) row.set.l = &zparamtable::SetMemberScalar<Member, T>;
    } else if constexpr (std::is_same_v<T, float>) {
        row.get.f = &zparamtable::GetMemberScalar<Member, T>;
        if (flags & zpf::kWritable) row.set.f = &zparamtable::SetMemberScalar<Member, T>;
    } else {
        static_assert(zparamtable::kByRef<T>, "strings are reached through accessors");
        if constexpr (std::is_same_v<T, CZVector2>) {
            row.get.v2 = &zparamtable::GetMemberRef<Member, T>;
            if (flags & zpf::kWritable) row.set.v2 = &zparamtable::SetMemberRef<Member, T>;
        } else if constexpr (std::is_same_v<T, CZVector3>) {
            row.get.v3 = &zparamtable::GetMemberRef<Member, T>;
            if (flags & zpf::kWritable) row.set.v3 = &zparamtable::SetMemberRef<Member, T>;
        } else if constexpr (std::is_same_v<T, CZVector4>) {
            row.get.v4 = &zparamtable::GetMemberRef<Member, T>;
            if (flags & zpf::kWritable) row.set.v4 = &zparamtable::SetMemberRef<Member, T>;
        } else if constexpr (std::is_same_v<T, CZQuat>) {
            row.get.q = &zparamtable::GetMemberRef<Member, T>;
            if (flags & zpf::kWritable) row.set.q = &zparamtable::SetMemberRef<Member, T>;
        } else if constexpr (std::is_same_v<T, CZOrientation>) {
            row.get.o = &zparamtable::GetMemberRef<Member, T>;
            if (flags & zpf::kWritable) row.set.o = &zparamtable::SetMemberRef<Member, T>;
        } else {
            static_assert(std::is_same_v<T, CZColor>, "no value kind for this member type");
            row.get.c = &zparamtable::GetMemberRef<Member, T>;
            if (flags & zpf::kWritable) row.set.c = &zparamtable::SetMemberRef<Member, T>;
        }
    }
    return row;
}

// The row a class answers for every id no other row names (a class whose
// one parameter is reached under any id): a row of any builder whose id is
// this.
inline constexpr CZParamID kZParamEveryId = zparam::kAny;

// A Bool parameter kept as the bits of Mask in a flag member: reading
// answers whether any of them is set, writing sets or clears them all.
template <auto Member, auto Mask>
constexpr CZParamRow ZParamBit(CZParamID id, uint8_t flags, int16_t unit = 0) {
    CZParamRow row;
    row.id = id;
    row.kind = CZValueKind::Bool;
    row.flags = flags;
    row.unit = unit;
    row.get.b = &zparamtable::GetBit<Member, Mask>;
    if (flags & zpf::kWritable) row.set.b = &zparamtable::SetBit<Member, Mask>;
    return row;
}

// A parameter that has a kind but no storage of its own: it is read and
// written as a custom parameter of its id.
constexpr CZParamRow ZParamDeclared(CZParamID id, CZValueKind kind, uint8_t flags, int16_t unit = 0) {
    CZParamRow row;
    row.id = id;
    row.kind = kind;
    row.flags = flags;
    row.unit = unit;
    return row;
}

// ---------------------------------------------------------------------------
// Parameters of a part: a member object that is not an entity (a material's
// texture layer, a world's ray-trace settings), read and written through the
// part's own accessors. Part names the member of the entity class; Get and
// Set are accessors of the part's class, in any of the forms ZParamAccess
// takes.

namespace zparamtable {

template <auto Part>
auto& PartOf(CZEntity& e) {
    return Self<typename MemberOf<decltype(Part)>::Class>(e).*Part;
}

template <auto Get, typename T, typename Obj>
T ReadOn(Obj& self, int32_t space) {
    using F = MemFn<decltype(Get)>;
    using R = std::remove_cvref_t<typename F::Ret>;
    if constexpr (std::is_same_v<R, CZString>) {
        if constexpr (F::kArity == 0)
            return (self.*Get)().GetText();
        else
            return (self.*Get)(space).GetText();
    } else if constexpr (!std::is_void_v<R>) {
        if constexpr (F::kArity == 0)
            return static_cast<T>((self.*Get)());
        else
            return static_cast<T>((self.*Get)(space));
    } else {
        T out{};
        if constexpr (F::kArity == 1)
            (self.*Get)(out);
        else
            (self.*Get)(space, out);
        return out;
    }
}

template <auto Set, typename T, typename Obj>
void WriteOn(Obj& self, int32_t space, const T& v) {
    if constexpr (MemFn<decltype(Set)>::kArity == 1)
        (self.*Set)(v);
    else
        (self.*Set)(space, v);
}

template <auto Part, auto Get>
bool GetPartBool(CZEntity& e) {
    return ReadOn<Get, bool>(PartOf<Part>(e), 0);
}
template <auto Part, auto Get, typename T>
T GetPartScalar(CZEntity& e, int32_t space) {
    return ReadOn<Get, T>(PartOf<Part>(e), space);
}
template <auto Part, auto Get, typename T>
void GetPartRef(CZEntity& e, int32_t space, T& out) {
    out = ReadOn<Get, T>(PartOf<Part>(e), space);
}
template <auto Part, auto Set>
void SetPartBool(CZEntity& e, bool v) {
    WriteOn<Set, bool>(PartOf<Part>(e), 0, v);
}
template <auto Part, auto Set, typename T>
void SetPartScalar(CZEntity& e, int32_t space, T v) {
    WriteOn<Set, T>(PartOf<Part>(e), space, v);
}
template <auto Part, auto Set, typename T>
void SetPartRef(CZEntity& e, int32_t space, const T& v) {
    WriteOn<Set, T>(PartOf<Part>(e), space, v);
}

template <typename T, auto Part, auto Get>
constexpr ZParamGetter MakePartGetter() {
    if constexpr (std::is_same_v<T, bool>)
        return {.b = &GetPartBool<Part, Get>};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {.l = &GetPartScalar<Part, Get, int32_t>};
    else if constexpr (std::is_same_v<T, float>)
        return {.f = &GetPartScalar<Part, Get, float>};
    else if constexpr (std::is_same_v<T, const char*>)
        return {.s = &GetPartScalar<Part, Get, const char*>};
    else if constexpr (std::is_same_v<T, CZVector2>)
        return {.v2 = &GetPartRef<Part, Get, T>};
    else if constexpr (std::is_same_v<T, CZVector3>)
        return {.v3 = &GetPartRef<Part, Get, T>};
    else if constexpr (std::is_same_v<T, CZVector4>)
        return {.v4 = &GetPartRef<Part, Get, T>};
    else if constexpr (std::is_same_v<T, CZQuat>)
        return {.q = &GetPartRef<Part, Get, T>};
    else if constexpr (std::is_same_v<T, CZOrientation>)
        return {.o = &GetPartRef<Part, Get, T>};
    else if constexpr (std::is_same_v<T, CZColor>)
        return {.c = &GetPartRef<Part, Get, T>};
    else
        return {.g = &GetPartRef<Part, Get, T>};
}

template <typename T, auto Part, auto Set>
constexpr ZParamSetter MakePartSetter() {
    if constexpr (std::is_same_v<T, bool>)
        return {.b = &SetPartBool<Part, Set>};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {.l = &SetPartScalar<Part, Set, int32_t>};
    else if constexpr (std::is_same_v<T, float>)
        return {.f = &SetPartScalar<Part, Set, float>};
    else if constexpr (std::is_same_v<T, const char*>)
        return {.s = &SetPartScalar<Part, Set, const char*>};
    else if constexpr (std::is_same_v<T, CZVector2>)
        return {.v2 = &SetPartRef<Part, Set, T>};
    else if constexpr (std::is_same_v<T, CZVector3>)
        return {.v3 = &SetPartRef<Part, Set, T>};
    else if constexpr (std::is_same_v<T, CZVector4>)
        return {.v4 = &SetPartRef<Part, Set, T>};
    else if constexpr (std::is_same_v<T, CZQuat>)
        return {.q = &SetPartRef<Part, Set, T>};
    else if constexpr (std::is_same_v<T, CZOrientation>)
        return {.o = &SetPartRef<Part, Set, T>};
    else if constexpr (std::is_same_v<T, CZColor>)
        return {.c = &SetPartRef<Part, Set, T>};
    else
        return {.g = &SetPartRef<Part, Set, T>};
}

}  // namespace zparamtable

// A parameter of the part in member Part, read and written through the
// part's accessors; Set may be null (a read-only parameter).
template <auto Part, auto Get, auto Set = nullptr>
constexpr CZParamRow ZParamPartAccess(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = zparamtable::Stored<typename zparamtable::GetterValue<Get>::type>;
    CZParamRow row;
    row.id = id;
    row.kind = zparamtable::KindOf<T>::value;
    row.flags = flags;
    row.unit = unit;
    row.get = zparamtable::MakePartGetter<T, Part, Get>();
    if constexpr (!std::is_same_v<decltype(Set), std::nullptr_t>) {
        static_assert(std::is_same_v<typename zparamtable::SetterValue<Set>::type, T>,
                      "getter and setter of a parameter take different kinds");
        row.set = zparamtable::MakePartSetter<T, Part, Set>();
    }
    return row;
}

// The rows of several lists as one array, for a class whose table takes in
// the rows its parts declare (the parts' rows after the class's own).
template <size_t... N>
constexpr std::array<CZParamRow, (N + ...)> ZJoinParamRows(const std::array<CZParamRow, N>&... lists) {
    std::array<CZParamRow, (N + ...)> all{};
    size_t at = 0;
    ((std::copy(lists.begin(), lists.end(), all.begin() + at), at += N), ...);
    return all;
}
