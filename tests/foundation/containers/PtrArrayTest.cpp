/*
 * Checks a list of untyped pointers: slot insertion, removal, search and sorted insertion. P and
 * Contents convert between integers and pointers, so expected lists are written as plain numbers.
 * The last test compares random sorted insertions with a std::vector model.
 */
#include "foundation/containers/PtrArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace ptr_array_test {

// The result is a mere value that the tests don't dereference. P(0) is expected to be null, as the
// empty slots are.
void* P(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

std::vector<uintptr_t> Contents(const CZPtrArray& array) {
    std::vector<uintptr_t> out;
    for (void* p : array.GetItems()) out.push_back(reinterpret_cast<uintptr_t>(p));
    return out;
}

CZPtrArray Make(std::initializer_list<uintptr_t> values) {
    CZPtrArray array;
    for (uintptr_t v : values) array.Append(P(v));
    return array;
}

TEST(PtrArray, InsertAtOpensNullSlotsOnlyInsideTheList) {
    struct Case {
        int32_t n, index;
        std::vector<uintptr_t> expected;
    };
    // With three elements, index 3 appends, while 4 and -1 change nothing.
    const std::vector<Case> cases = {
        {2, 3, {1, 2, 3, 0, 0}}, {1, 0, {0, 1, 2, 3}}, {1, 4, {1, 2, 3}},
        {1, -1, {1, 2, 3}},      {0, 1, {1, 2, 3}},    {2, 1, {1, 0, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        CZPtrArray array = Make({1, 2, 3});
        array.InsertAt(c.n, c.index);
        EXPECT_EQ(Contents(array), c.expected) << "InsertAt(" << c.n << ", " << c.index << ")";
    }
}

TEST(PtrArray, RemoveFindAndFreeKeepTheListConsistent) {
    CZPtrArray array = Make({5, 6, 5, 7});
    EXPECT_EQ(array.Find(P(5)), 0);
    EXPECT_EQ(array.Find(P(7)), 3);
    EXPECT_EQ(array.Find(P(8)), -1);
    array.RemoveAt(0);
    // The removal above left three elements, so index 3 has just become invalid.
    array.RemoveAt(3);  // outside: nothing
    array.RemoveAt(-1);
    EXPECT_EQ(Contents(array), (std::vector<uintptr_t>{6, 5, 7}));
    EXPECT_EQ(array.GetAt(3), nullptr);
    EXPECT_EQ(array.GetAt(-1), nullptr);
    array.Free();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetAt(0), nullptr);
    array.RemoveAt(0);
    EXPECT_EQ(array.Find(nullptr), -1);
}

TEST(PtrArray, InsertSortedPutsEqualValuesAfterTheirEqualsOrRefusesThemWhenUnique) {
    CZPtrArray array = Make({1, 3, 5});
    int32_t index = 99;
    // The existing 3 is at index 1, so its equal goes in at 2.
    array.InsertSorted(P(3), false, &index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Contents(array), (std::vector<uintptr_t>{1, 3, 3, 5}));

    array.InsertSorted(P(3), true, &index);
    // A refused duplicate reports -1 and leaves the count at 4.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(array.GetCount(), 4);

    array.InsertSorted(P(9), true, &index);
    EXPECT_EQ(index, 4);
    array.InsertSorted(P(0), false);
    EXPECT_EQ(Contents(array), (std::vector<uintptr_t>{0, 1, 3, 3, 5, 9}));
}

TEST(PtrArray, InsertSortedAgreesWithUpperBoundOnRandomValues) {
    std::mt19937 rng(11);
    CZPtrArray array;
    std::vector<uintptr_t> model;
    for (int i = 0; i < 500; ++i) {
        // Values from 1 to 100 over 500 steps make duplicates frequent.
        const uintptr_t v = rng() % 100 + 1;
        const bool unique = (rng() & 1) != 0;
        int32_t index = 0;
        array.InsertSorted(P(v), unique, &index);
        const bool present = std::binary_search(model.begin(), model.end(), v);
        if (unique && present) {
            ASSERT_EQ(index, -1);
        } else {
            const auto at = std::upper_bound(model.begin(), model.end(), v);
            // Checked before the model's insert, which can invalidate the iterator. Inserting at
            // the upper bound keeps the model sorted, as the binary searches require.
            ASSERT_EQ(index, at - model.begin());
            model.insert(at, v);
        }
        ASSERT_EQ(Contents(array), model);
    }
}

}  // namespace ptr_array_test
