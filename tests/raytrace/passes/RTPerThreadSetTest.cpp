// The per-thread sets the passes keep their scratch in, on the workers that
// run the passes (TBB's, or the ThreadSanitizer build's std::threads): each
// thread finds its own element, the same one in every pass, and the set
// holds one element per thread that ran items.
#include <gtest/gtest.h>

#if !defined(VARNEL_TSAN)
#include <tbb/task_arena.h>
#endif

#include "raytrace/passes/RTParallel.h"
#include "raytrace/passes/RTPerThreadSet.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace rt_thread_specific_test {

// An element as large as a cache line pair, so that the allocator's
// alignment shows.
struct alignas(64) PerThreadSetElement {
    int32_t items = 0;
    std::thread::id owner;
};

struct PerThreadSetItem {
    std::thread::id thread;
    const PerThreadSetElement* element = nullptr;
};

// One pass over the items: each item notes its thread and the element it
// found, and counts itself on it. Until a second thread has started an item
// the first thread's items wait, so that at least two threads run items
// (TBB runs a chunk of items on one thread, so no item may wait for a given
// other item; the wait gives up after a while rather than hang a machine
// without workers, and the test then fails on the thread count).
std::vector<PerThreadSetItem> PerThreadSetPass(ZRTPerThreadSet<PerThreadSetElement>& set, int32_t count) {
    std::vector<PerThreadSetItem> items(static_cast<size_t>(count));
    std::atomic<std::thread::id> first{std::thread::id()};
    std::atomic<bool> second{false};
    auto body = [&](const tbb::blocked_range<int32_t>& range) {
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id none;
        first.compare_exchange_strong(none, me, std::memory_order_relaxed);
        if (first.load(std::memory_order_relaxed) != me) second.store(true, std::memory_order_relaxed);
        for (int32_t spins = 0; !second.load(std::memory_order_relaxed) && spins < 1000000; ++spins)
            std::this_thread::yield();
        for (int32_t i = range.begin(); i < range.end(); ++i) {
            PerThreadSetElement& e = set.local();
            if (e.items == 0) e.owner = me;
            ++e.items;
            items[static_cast<size_t>(i)] = {me, &e};
        }
    };
#if defined(VARNEL_TSAN)
    ZRTParallelFor(count, body);
#else
    tbb::task_arena arena(4);
    arena.execute([&] { ZRTParallelFor(count, body); });
#endif
    return items;
}

TEST(RTPerThreadSet, EachWorkerThreadKeepsItsOwnElementFromPassToPass) {
    ZRTPerThreadSet<PerThreadSetElement> set;
    const int32_t count = 200;
    std::map<std::thread::id, const PerThreadSetElement*> elementOf;
    std::map<std::thread::id, int32_t> ran;
    for (int32_t pass = 0; pass < 3; ++pass) {
        for (const PerThreadSetItem& item : PerThreadSetPass(set, count)) {
            ASSERT_NE(item.element, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(item.element) % alignof(PerThreadSetElement), 0u);
            EXPECT_EQ(item.element->owner, item.thread) << "an element found by another thread";
            const auto found = elementOf.emplace(item.thread, item.element).first;
            EXPECT_EQ(found->second, item.element) << "a thread found another element in pass " << pass;
            ++ran[item.thread];
        }
    }
    EXPECT_GT(elementOf.size(), 1u);
    // One element per thread, each counting exactly the items its thread ran.
    std::set<const PerThreadSetElement*> distinct;
    for (const auto& [thread, element] : elementOf) distinct.insert(element);
    EXPECT_EQ(distinct.size(), elementOf.size());
    EXPECT_EQ(set.size(), elementOf.size());
    for (const auto& [thread, element] : elementOf) EXPECT_EQ(element->items, ran[thread]);
}

}  // namespace rt_thread_specific_test
