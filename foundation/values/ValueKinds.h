#pragma once
// The value kinds that parameters, keys, drivers and typed values carry,
// listed once with the C++ type of each. Code that does the same thing for
// every kind is written once over this table: a template over the type,
// reached from a run-time kind through ZVisitValueKind, or a list expanded
// with Z_FOR_EACH_VALUE_KIND.
//
// Scalars (bool, int32_t, float) and text (const char*) travel by value;
// the other kinds by reference (read into an out argument, written from a
// const reference).
#include "foundation/values/TypedValue.h"

#include <cstdint>
#include <type_traits>

// X(Kind, Type, Slot, Store, Load): the CZValueKind enumerator, the value
// type, a short name for per-kind members (a parameter row's accessor
// slot), and the CZTypedValue setter and getter of the kind.
#define Z_FOR_EACH_VALUE_KIND(X)                  \
    X(Bool, bool, b, SetBool, GetBool)            \
    X(Long, int32_t, l, SetLong, GetLong)         \
    X(Float, float, f, SetFloat, GetFloat)        \
    X(Vct2, CZVector2, v2, SetVct2, GetVct2)      \
    X(Vct3, CZVector3, v3, SetVct3, GetVct3)      \
    X(Vct4, CZVector4, v4, SetVct4, GetVct4)      \
    X(Quat, CZQuat, q, SetQuat, GetQuat)          \
    X(Ori, CZOrientation, o, SetOri, GetOri)      \
    X(Color, CZColor, c, SetColor, GetColor)      \
    X(String, const char*, s, SetString, GetText) \
    X(Geom, CZPtrArray, g, SetVct3List, GetGeom)

// The kind of a value type.
template <typename T>
struct ZValueKindOf;
#define Z_VALUE_KIND_OF(Kind, Type, Slot, Store, Load)          \
    template <>                                                 \
    struct ZValueKindOf<Type> {                                 \
        static constexpr CZValueKind value = CZValueKind::Kind; \
    };
Z_FOR_EACH_VALUE_KIND(Z_VALUE_KIND_OF)
#undef Z_VALUE_KIND_OF

template <typename T>
inline constexpr CZValueKind kZValueKind = ZValueKindOf<T>::value;

// Whether a kind travels by reference.
template <typename T>
inline constexpr bool kZValueByRef = !std::is_same_v<T, bool> && !std::is_same_v<T, int32_t> &&
                                     !std::is_same_v<T, float> && !std::is_same_v<T, const char*>;

// How a value of the type is passed in: by value or by const reference.
template <typename T>
using ZValueIn = std::conditional_t<kZValueByRef<T>, const T&, T>;

// Calls f.template operator()<T>() with the type of a run-time kind; false
// (nothing called) for a kind without a type in the table (None, Box).
template <typename F>
bool ZVisitValueKind(CZValueKind kind, F&& f) {
    switch (kind) {
#define Z_VISIT_VALUE_KIND(Kind, Type, Slot, Store, Load) \
    case CZValueKind::Kind:                               \
        f.template operator()<Type>();                    \
        return true;
        Z_FOR_EACH_VALUE_KIND(Z_VISIT_VALUE_KIND)
#undef Z_VISIT_VALUE_KIND
        default:
            return false;
    }
}

// Makes a typed value of the type's kind holding x.
#define Z_STORE_VALUE(Kind, Type, Slot, Store, Load)                 \
    inline void ZStoreValue(CZTypedValue& value, ZValueIn<Type> x) { \
        value.Store(x);                                              \
    }
Z_FOR_EACH_VALUE_KIND(Z_STORE_VALUE)
#undef Z_STORE_VALUE

// The value a typed value of the type's kind holds: scalars and text as
// the typed value's getter answers them (false, 0, null for another kind),
// the others as a pointer to the payload (null for another kind or without
// one).
template <typename T>
auto ZLoadValue(const CZTypedValue& value);
#define Z_LOAD_VALUE(Kind, Type, Slot, Store, Load)           \
    template <>                                               \
    inline auto ZLoadValue<Type>(const CZTypedValue& value) { \
        return value.Load();                                  \
    }
Z_FOR_EACH_VALUE_KIND(Z_LOAD_VALUE)
#undef Z_LOAD_VALUE
