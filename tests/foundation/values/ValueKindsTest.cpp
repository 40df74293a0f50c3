// The value-kind table: every kind code a typed value carries visits the
// type the table gives it, and storing a sample of that type through the
// table's setter and loading it back through its getter gives the kind code
// and the sample. The codes are written out as numbers, independent of the
// enumeration, so a row whose kind, setter or getter names another kind
// fails here.
#include "foundation/values/ValueKinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace value_kinds_test {

// One sample per type, none of them the type's zero.
template <typename T>
T Sample() {
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return -123456;
    } else if constexpr (std::is_same_v<T, float>) {
        return 2.75f;
    } else if constexpr (std::is_same_v<T, CZVector2>) {
        return {1.5f, -2.0f};
    } else if constexpr (std::is_same_v<T, CZVector3>) {
        return {1.0f, 2.0f, -3.0f};
    } else if constexpr (std::is_same_v<T, CZVector4>) {
        return {1.0f, 2.0f, 3.0f, -4.0f};
    } else if constexpr (std::is_same_v<T, CZQuat>) {
        return CZQuat{0.5f, 0.5f, -0.5f, 0.5f};
    } else if constexpr (std::is_same_v<T, CZOrientation>) {
        CZOrientation o;
        o.SetQuat(CZQuat{0.5f, 0.5f, -0.5f, 0.5f});
        return o;
    } else if constexpr (std::is_same_v<T, CZColor>) {
        return CZColor(0.25f, 0.5f, 0.75f, 0.125f);
    } else {
        return "a sample";
    }
}

// Whether the loaded form (a scalar, text, or a payload pointer) holds x.
template <typename T, typename L>
bool Holds(const L& loaded, const T& x) {
    if constexpr (std::is_same_v<T, const char*>) {
        return loaded && std::strcmp(loaded, x) == 0;
    } else if constexpr (!kZValueByRef<T>) {
        return loaded == x;
    } else if constexpr (std::is_same_v<T, CZVector2>) {
        return loaded && loaded->x == x.x && loaded->y == x.y;
    } else if constexpr (std::is_same_v<T, CZVector3>) {
        return loaded && loaded->x == x.x && loaded->y == x.y && loaded->z == x.z;
    } else if constexpr (std::is_same_v<T, CZVector4>) {
        return loaded && loaded->x == x.x && loaded->y == x.y && loaded->z == x.z && loaded->w == x.w;
    } else if constexpr (std::is_same_v<T, CZQuat>) {
        return loaded && loaded->w == x.w && loaded->x == x.x && loaded->y == x.y && loaded->z == x.z;
    } else if constexpr (std::is_same_v<T, CZOrientation>) {
        if (!loaded) return false;
        const CZQuat a = loaded->GetQuat(), b = x.GetQuat();
        return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
    } else {
        return loaded && loaded->r == x.r && loaded->g == x.g && loaded->b == x.b && loaded->a == x.a;
    }
}

TEST(ValueKinds, EveryKindCodeVisitsItsTypeAndStoresAndLoadsThroughTheTable) {
    // The kind codes of typed values and the size of the value each holds
    // (a point list is checked apart).
    struct Row {
        int code;
        size_t size;
        bool byRef;
    };
    const Row rows[] = {
        {1, sizeof(bool), false},         {2, sizeof(float), false},         {3, sizeof(int32_t), false},
        {14, sizeof(CZVector2), true},    {15, sizeof(CZVector3), true},     {16, sizeof(CZVector4), true},
        {19, sizeof(CZQuat), true},       {20, sizeof(CZOrientation), true}, {21, sizeof(CZColor), true},
        {22, sizeof(const char*), false},
    };
    for (const Row& row : rows) {
        const auto kind = static_cast<CZValueKind>(row.code);
        int visits = 0;
        const bool visited = ZVisitValueKind(kind, [&]<typename T>() {
            ++visits;
            if constexpr (std::is_same_v<T, CZPtrArray>) {
                ADD_FAILURE() << "a point list has its own test";
                return;
            } else {
                EXPECT_EQ(static_cast<int>(kZValueKind<T>), row.code);
                EXPECT_EQ(sizeof(T), row.size) << row.code;
                EXPECT_EQ(kZValueByRef<T>, row.byRef) << row.code;
                const T sample = Sample<T>();
                CZTypedValue value;
                ZStoreValue(value, sample);
                EXPECT_EQ(static_cast<int>(value.GetKind()), row.code);
                EXPECT_TRUE(Holds(ZLoadValue<T>(value), sample)) << row.code;
                // A value of another kind loads as nothing.
                CZTypedValue other;
                other.SetBox(CZBox3D{});
                const auto none = ZLoadValue<T>(other);
                if constexpr (std::is_same_v<T, bool>)
                    EXPECT_FALSE(none);
                else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, float>)
                    EXPECT_EQ(none, 0);
                else
                    EXPECT_EQ(none, nullptr);
            }
        });
        EXPECT_TRUE(visited) << row.code;
        EXPECT_EQ(visits, 1) << row.code;
    }
}

TEST(ValueKinds, APointListIsStoredAsHeapCopiesAndLoadedAsTheList) {
    bool visited = false;
    ZVisitValueKind(static_cast<CZValueKind>(23),
                    [&]<typename T>() { visited = std::is_same_v<T, CZPtrArray>; });
    ASSERT_TRUE(visited);
    CZVector3 a{1.0f, 2.0f, 3.0f}, b{-4.0f, 5.0f, -6.0f};
    CZPtrArray points;
    points.Append(&a);
    points.Append(&b);
    CZTypedValue value;
    ZStoreValue(value, points);
    EXPECT_EQ(static_cast<int>(value.GetKind()), 23);
    const CZPtrArray* loaded = ZLoadValue<CZPtrArray>(value);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetCount(), 2);
    const auto* first = static_cast<const CZVector3*>(loaded->GetItems()[0]);
    const auto* second = static_cast<const CZVector3*>(loaded->GetItems()[1]);
    EXPECT_NE(first, &a) << "the value holds copies";
    EXPECT_EQ(first->x, 1.0f);
    EXPECT_EQ(second->z, -6.0f);
    points.Free();
}

TEST(ValueKinds, KindsWithoutATypeVisitNothing) {
    for (int code : {0, 4, 13, 17, 24, 99}) {
        int visits = 0;
        EXPECT_FALSE(ZVisitValueKind(static_cast<CZValueKind>(code), [&]<typename T>() { ++visits; }))
            << code;
        EXPECT_EQ(visits, 0) << code;
    }
}

}  // namespace value_kinds_test
