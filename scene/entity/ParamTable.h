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
#include "foundation/containers/PtrArray.h"
#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Quat.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "foundation/math/Vector4.h"
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "foundation/values/ValueKinds.h"
#include "scene/entity/ParamID.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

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

namespace zparamtable {
// The function a row reads a value of type T through, and the one it writes
// it through: a Bool takes no space code; scalars and text are returned and
// passed by value; the other kinds are read into an out argument and
// written from a const reference.
template <typename T>
using GetFn = std::conditional_t<
    std::is_same_v<T, bool>, bool (*)(CZEntity&),
    std::conditional_t<kZValueByRef<T>, void (*)(CZEntity&, int32_t, T&), T (*)(CZEntity&, int32_t)>>;
template <typename T>
using SetFn = std::conditional_t<std::is_same_v<T, bool>, void (*)(CZEntity&, bool),
                                 void (*)(CZEntity&, int32_t, ZValueIn<T>)>;
}  // namespace zparamtable

// How a row's value is read and written, by kind: one slot per kind of the
// value-kind table, the one of the row's kind set (all null when the row
// has no getter or setter).
union ZParamGetter {
    std::nullptr_t none;
#define Z_PARAM_GETTER_SLOT(Kind, Type, Slot, Store, Load) \
    zparamtable::GetFn<Type> Slot;                         \
    constexpr ZParamGetter(zparamtable::GetFn<Type> fn) : Slot(fn) {}
    Z_FOR_EACH_VALUE_KIND(Z_PARAM_GETTER_SLOT)
#undef Z_PARAM_GETTER_SLOT
    constexpr ZParamGetter() : none(nullptr) {}
};

union ZParamSetter {
    std::nullptr_t none;
#define Z_PARAM_SETTER_SLOT(Kind, Type, Slot, Store, Load) \
    zparamtable::SetFn<Type> Slot;                         \
    constexpr ZParamSetter(zparamtable::SetFn<Type> fn) : Slot(fn) {}
    Z_FOR_EACH_VALUE_KIND(Z_PARAM_SETTER_SLOT)
#undef Z_PARAM_SETTER_SLOT
    constexpr ZParamSetter() : none(nullptr) {}
};

// The slot of a value type in a getter and in a setter.
template <typename T>
inline constexpr auto kZGetterSlot = nullptr;
template <typename T>
inline constexpr auto kZSetterSlot = nullptr;
#define Z_PARAM_SLOTS(Kind, Type, Slot, Store, Load)                \
    template <>                                                     \
    inline constexpr auto kZGetterSlot<Type> = &ZParamGetter::Slot; \
    template <>                                                     \
    inline constexpr auto kZSetterSlot<Type> = &ZParamSetter::Slot;
Z_FOR_EACH_VALUE_KIND(Z_PARAM_SLOTS)
#undef Z_PARAM_SLOTS

struct CZParamRow {
    CZParamID id = std::numeric_limits<CZParamID>::min();
    CZValueKind kind = CZValueKind::None;
    uint8_t flags = 0;
    int16_t unit = 0;
    ZParamGetter get{};
    ZParamSetter set{};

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

// The kind of a value type; a CZString accessor gives a String.
template <typename T>
struct KindOf : ZValueKindOf<T> {};
template <>
struct KindOf<CZString> {
    static constexpr CZValueKind value = CZValueKind::String;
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
inline constexpr bool kByRef = kZValueByRef<T>;

template <typename C>
C& Self(CZEntity& e) {
    return static_cast<C&>(e);
}

// An accessor's value on obj (the entity, or a part of it), in any of the
// getter forms the row builders take.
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

// Reads a getter that fills an out argument straight into out; a getter
// that returns its value is assigned.
template <auto Get, typename T, typename Obj>
void ReadIntoOn(Obj& self, int32_t space, T& out) {
    using F = MemFn<decltype(Get)>;
    if constexpr (!std::is_void_v<typename F::Ret>)
        out = ReadOn<Get, T>(self, space);
    else if constexpr (F::kArity == 1)
        (self.*Get)(out);
    else
        (self.*Get)(space, out);
}

template <auto Set, typename T, typename Obj>
void WriteOn(Obj& self, int32_t space, const T& v) {
    if constexpr (MemFn<decltype(Set)>::kArity == 1)
        (self.*Set)(v);
    else
        (self.*Set)(space, v);
}

// How a row reaches its value, as policies the thunks are written over once.
// A read policy gives Value<T>(entity, space) and Into<T>(entity, space,
// out); a write policy Put<T>(entity, space, value).

// The entity's own accessors.
template <auto Get>
struct AccessorRead {
    using Class = typename MemFn<decltype(Get)>::Class;
    template <typename T>
    static T Value(CZEntity& e, int32_t space) {
        return ReadOn<Get, T>(Self<Class>(e), space);
    }
    template <typename T>
    static void Into(CZEntity& e, int32_t space, T& out) {
        ReadIntoOn<Get, T>(Self<Class>(e), space, out);
    }
};
template <auto Set>
struct AccessorWrite {
    template <typename T>
    static void Put(CZEntity& e, int32_t space, const T& v) {
        WriteOn<Set, T>(Self<typename MemFn<decltype(Set)>::Class>(e), space, v);
    }
};

// A member as it is.
template <auto Member>
struct MemberAccess {
    using Class = typename MemberOf<decltype(Member)>::Class;
    template <typename T>
    static T Value(CZEntity& e, int32_t) {
        return Self<Class>(e).*Member;
    }
    template <typename T>
    static void Into(CZEntity& e, int32_t, T& out) {
        out = Self<Class>(e).*Member;
    }
    template <typename T>
    static void Put(CZEntity& e, int32_t, const T& v) {
        Self<Class>(e).*Member = v;
    }
};

// A part's accessors (see ZParamPartAccess).
template <auto Part>
auto& PartOf(CZEntity& e) {
    return Self<typename MemberOf<decltype(Part)>::Class>(e).*Part;
}
template <auto Part, auto Get>
struct PartRead {
    template <typename T>
    static T Value(CZEntity& e, int32_t space) {
        return ReadOn<Get, T>(PartOf<Part>(e), space);
    }
    template <typename T>
    static void Into(CZEntity& e, int32_t space, T& out) {
        out = ReadOn<Get, T>(PartOf<Part>(e), space);
    }
};
template <auto Part, auto Set>
struct PartWrite {
    template <typename T>
    static void Put(CZEntity& e, int32_t space, const T& v) {
        WriteOn<Set, T>(PartOf<Part>(e), space, v);
    }
};

// The getter and setter thunks of kind T over a policy, in the slot of T.
template <typename T, class Read>
constexpr ZParamGetter MakeGetter() {
    if constexpr (std::is_same_v<T, bool>)
        return GetFn<T>([](CZEntity& e) { return Read::template Value<bool>(e, 0); });
    else if constexpr (kZValueByRef<T>)
        return GetFn<T>([](CZEntity& e, int32_t space, T& out) { Read::template Into<T>(e, space, out); });
    else
        return GetFn<T>([](CZEntity& e, int32_t space) { return Read::template Value<T>(e, space); });
}

template <typename T, class Write>
constexpr ZParamSetter MakeSetter() {
    if constexpr (std::is_same_v<T, bool>)
        return SetFn<T>([](CZEntity& e, bool v) { Write::template Put<bool>(e, 0, v); });
    else
        return SetFn<T>(
            [](CZEntity& e, int32_t space, ZValueIn<T> v) { Write::template Put<T>(e, space, v); });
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

// A row of kind T with its id, flags and unit.
template <typename T>
constexpr CZParamRow RowOf(CZParamID id, uint8_t flags, int16_t unit) {
    CZParamRow row;
    row.id = id;
    row.kind = KindOf<T>::value;
    row.flags = flags;
    row.unit = unit;
    return row;
}

}  // namespace zparamtable

// A parameter read and written through accessors; Set may be null (a
// read-only parameter, or one whose writes go to the custom parameters).
template <auto Get, auto Set = nullptr>
constexpr CZParamRow ZParamAccess(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = zparamtable::Stored<typename zparamtable::GetterValue<Get>::type>;
    CZParamRow row = zparamtable::RowOf<T>(id, flags, unit);
    row.get = zparamtable::MakeGetter<T, zparamtable::AccessorRead<Get>>();
    if constexpr (!std::is_same_v<decltype(Set), std::nullptr_t>) {
        static_assert(std::is_same_v<typename zparamtable::SetterValue<Set>::type, T>,
                      "getter and setter of a parameter take different kinds");
        row.set = zparamtable::MakeSetter<T, zparamtable::AccessorWrite<Set>>();
    }
    return row;
}

// A parameter that only a setter reaches (its reads go to the custom parameters).
template <auto Set>
constexpr CZParamRow ZParamWriteOnly(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = typename zparamtable::SetterValue<Set>::type;
    CZParamRow row = zparamtable::RowOf<T>(id, flags, unit);
    row.set = zparamtable::MakeSetter<T, zparamtable::AccessorWrite<Set>>();
    return row;
}

// A parameter stored in a member as it is. Writes store the value only when
// the row is writable.
template <auto Member>
constexpr CZParamRow ZParamMember(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = typename zparamtable::MemberOf<decltype(Member)>::Type;
    static_assert(
        !std::is_same_v<T, const char*> && !std::is_same_v<T, CZString> && !std::is_same_v<T, CZPtrArray>,
        "strings and point lists are reached through accessors");
    CZParamRow row = zparamtable::RowOf<T>(id, flags, unit);
    row.get = zparamtable::MakeGetter<T, zparamtable::MemberAccess<Member>>();
    if (flags & zpf::kWritable) row.set = zparamtable::MakeSetter<T, zparamtable::MemberAccess<Member>>();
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
    CZParamRow row = zparamtable::RowOf<bool>(id, flags, unit);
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
// takes. Set may be null (a read-only parameter).
template <auto Part, auto Get, auto Set = nullptr>
constexpr CZParamRow ZParamPartAccess(CZParamID id, uint8_t flags, int16_t unit = 0) {
    using T = zparamtable::Stored<typename zparamtable::GetterValue<Get>::type>;
    CZParamRow row = zparamtable::RowOf<T>(id, flags, unit);
    row.get = zparamtable::MakeGetter<T, zparamtable::PartRead<Part, Get>>();
    if constexpr (!std::is_same_v<decltype(Set), std::nullptr_t>) {
        static_assert(std::is_same_v<typename zparamtable::SetterValue<Set>::type, T>,
                      "getter and setter of a parameter take different kinds");
        row.set = zparamtable::MakeSetter<T, zparamtable::PartWrite<Part, Set>>();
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
