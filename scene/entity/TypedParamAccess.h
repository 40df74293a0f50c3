#pragma once
// CZEntity's typed accessors by value type: for each kind of the value-kind
// table, the plain and element getters and setters the entity answers under
// that kind's name (GetFloat, GetVct3At, SetRotation, ...). Code that reads
// or writes a parameter of whatever kind it plays (generic access, the
// animation drivers, the keyed maps' key parameters) calls ZGetParam and
// ZSetParam over the type and is written once; the shape of each call (a
// Bool takes no space code, scalars and text are returned, the other kinds
// read into an out argument) is handled here.
#include "foundation/values/ValueKinds.h"
#include "scene/entity/Entity.h"

#include <cstdint>
#include <type_traits>

// X(Type, Name): CZEntity's Get<Name>, Get<Name>At, Set<Name> and
// Set<Name>At take and give a value of Type.
#define Z_FOR_EACH_ENTITY_ACCESSOR(X) \
    X(bool, Bool)                     \
    X(int32_t, Long)                  \
    X(float, Float)                   \
    X(CZVector2, Vct2)                \
    X(CZVector3, Vct3)                \
    X(CZVector4, Vct4)                \
    X(CZQuat, Rotation)               \
    X(CZOrientation, Ori)             \
    X(CZColor, Color)                 \
    X(const char*, String)            \
    X(CZPtrArray, Vct3List)

template <typename T>
struct ZEntityAccessors;
#define Z_ENTITY_ACCESSORS(Type, Name)                           \
    template <>                                                  \
    struct ZEntityAccessors<Type> {                              \
        static constexpr auto kGet = &CZEntity::Get##Name;       \
        static constexpr auto kGetAt = &CZEntity::Get##Name##At; \
        static constexpr auto kSet = &CZEntity::Set##Name;       \
        static constexpr auto kSetAt = &CZEntity::Set##Name##At; \
    };
Z_FOR_EACH_ENTITY_ACCESSOR(Z_ENTITY_ACCESSORS)
#undef Z_ENTITY_ACCESSORS

// Parameter id of the entity (space code 0 for a Bool, which has none) into
// out, through the plain getter of T's kind.
template <typename T>
void ZGetParam(CZEntity& e, CZParamID id, int32_t space, T& out) {
    constexpr auto get = ZEntityAccessors<T>::kGet;
    if constexpr (std::is_same_v<T, bool>)
        out = (e.*get)(id);
    else if constexpr (kZValueByRef<T>)
        (e.*get)(id, space, out);
    else
        out = (e.*get)(id, space);
}

// Element `element` of parameter id into out, through the element getter.
template <typename T>
void ZGetParamAt(CZEntity& e, CZParamID id, int32_t element, int32_t space, T& out) {
    constexpr auto get = ZEntityAccessors<T>::kGetAt;
    if constexpr (std::is_same_v<T, bool>)
        out = (e.*get)(id, element);
    else if constexpr (kZValueByRef<T>)
        (e.*get)(id, element, space, out);
    else
        out = (e.*get)(id, element, space);
}

template <typename T>
void ZSetParam(CZEntity& e, CZParamID id, int32_t space, ZValueIn<T> v) {
    constexpr auto set = ZEntityAccessors<T>::kSet;
    if constexpr (std::is_same_v<T, bool>)
        (e.*set)(id, v);
    else
        (e.*set)(id, space, v);
}

template <typename T>
void ZSetParamAt(CZEntity& e, CZParamID id, int32_t element, int32_t space, ZValueIn<T> v) {
    constexpr auto set = ZEntityAccessors<T>::kSetAt;
    if constexpr (std::is_same_v<T, bool>)
        (e.*set)(id, element, v);
    else
        (e.*set)(id, element, space, v);
}
