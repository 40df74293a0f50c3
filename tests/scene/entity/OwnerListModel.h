// Drives an owner list (an entity's owners, an object's parents) through
// insertions, removals and replacements beside a plain vector, and checks
// that the list reads back as the vector would: every entry, and null one
// step outside either end. Changes with an index outside the list change
// neither.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

template <class Item, class List>
struct ZOwnerListModel {
    explicit ZOwnerListModel(List& l) : list(l) {}

    void ExpectSame(const char* step) const {
        const auto count = static_cast<int32_t>(model.size());
        ASSERT_EQ(list.GetOwnerCount(), count) << step;
        if (alsoCount) alsoCount(count, step);
        for (int32_t i = -1; i <= count; ++i) {
            const Item expected = i >= 0 && i < count ? model[static_cast<size_t>(i)] : nullptr;
            ASSERT_EQ(list.GetOwnerAt(i), expected) << step << ", entry " << i;
            if (alsoAt) alsoAt(i, expected, step);
        }
    }
    void Insert(Item item, int32_t at) {
        list.InsertOwnerAt(item, at);
        if (at >= 0 && at <= static_cast<int32_t>(model.size())) model.insert(model.begin() + at, item);
    }
    void Remove(int32_t at) {
        list.RemoveOwnerAt(at);
        if (at >= 0 && at < static_cast<int32_t>(model.size())) model.erase(model.begin() + at);
    }
    void Set(int32_t at, Item item) {
        list.SetOwnerAt(at, item);
        if (at >= 0 && at < static_cast<int32_t>(model.size())) model[static_cast<size_t>(at)] = item;
    }

    List& list;
    std::vector<Item> model;
    // Further readings of the same entries (a parent list's own getters).
    std::function<void(int32_t count, const char* step)> alsoCount;
    std::function<void(int32_t i, Item expected, const char* step)> alsoAt;
};
