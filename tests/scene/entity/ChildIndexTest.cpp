/*
 * Compares the child index with std::unordered_map by applying the same random operations to both
 * and checking at intervals that every key answers alike. The generator has a fixed seed, so a
 * failing step can be reproduced. A second phase fills a reserved table with 5000 keys and erases
 * every other one, where the survivors must still be found.
 */
#include "scene/entity/ChildIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace child_index_test {

const CZObject* Key(uintptr_t n) {
    // Addresses 16 apart, as objects would be, plus the null address.
    return reinterpret_cast<const CZObject*>(n * 16);
}

// Every operation answers as a standard hash map would, through growth,
// removals that close probe runs (wrapping past the table's end included)
// and clearing.
TEST(ChildIndex, AnswersAsAStandardMapWouldThroughEveryChange) {
    CZChildIndex index;
    std::unordered_map<const CZObject*, int32_t> model;
    std::mt19937 random(7);
    auto expectSame = [&](int step) {
        for (uintptr_t n = 0; n < 300; ++n) {
            const auto it = model.find(Key(n));
            int32_t* found = index.find(Key(n));
            ASSERT_EQ(found != nullptr, it != model.end()) << "step " << step << ", key " << n;
            if (found) {
                ASSERT_EQ(*found, it->second) << "step " << step << ", key " << n;
            }
            ASSERT_EQ(index.contains(Key(n)), it != model.end());
        }
    };
    expectSame(-1);
    for (int step = 0; step < 4000; ++step) {
        const uintptr_t n = random() % 300;
        // Half the steps insert and three in ten erase, so the table hovers around 5/8 of the 300
        // keys and many inserts meet a key already present. Such an insert must return false and
        // keep the old value.
        const int op = static_cast<int>(random() % 10);
        if (op < 5) {
            const int32_t value = static_cast<int32_t>(random() % 1000);
            ASSERT_EQ(index.emplace(Key(n), value), model.emplace(Key(n), value).second);
        } else if (op < 8) {
            index.erase(Key(n));
            model.erase(Key(n));
        } else if (op == 8) {
            if (int32_t* v = index.find(Key(n))) {
                // The increment goes through the returned pointer, so it has to reach the stored
                // value and not a copy.
                ++*v;
                ++model[Key(n)];
            }
        } else if (step % 500 == 9) {
            index.clear();
            model.clear();
        }
        if (step % 97 == 0) expectSame(step);
    }
    expectSame(4000);
    index.clear();
    index.reserve(5000);
    for (uintptr_t n = 1; n <= 5000; ++n) ASSERT_TRUE(index.emplace(Key(n), static_cast<int32_t>(n)));
    for (uintptr_t n = 1; n <= 5000; n += 2) index.erase(Key(n));
    for (uintptr_t n = 1; n <= 5000; ++n) {
        int32_t* v = index.find(Key(n));
        ASSERT_EQ(v != nullptr, n % 2 == 0) << n;
        if (v) {
            ASSERT_EQ(*v, static_cast<int32_t>(n));
        }
    }
}

}  // namespace child_index_test
