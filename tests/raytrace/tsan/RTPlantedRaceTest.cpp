// The ThreadSanitizer program's own check that it sees races in the passes:
// a body whose two items write one cell with nothing ordering the writes.
// Disabled in the ordinary listing; a ctest case of its own runs it and
// passes only when the sanitizer reports the race.
#include "raytrace/passes/RTParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace rt_planted_race_test {

TEST(RTPlantedRace, DISABLED_TwoItemsWritingOneCellAreReported) {
    // The sanitizer sees a race only when it can still place the earlier
    // write: one pass now and then slips by, so the race is planted in
    // several passes and the first report ends the run.
    for (int32_t pass = 0; pass < 20; ++pass) {
        int32_t cell = -1;
        // Each item waits until the other has started, so that the two run
        // on different threads. Relaxed: the meeting orders nothing, as a
        // pass's items are not ordered.
        std::atomic<int32_t> started{0};
        ZRTParallelFor(2, [&](const tbb::blocked_range<int32_t>& range) {
            started.fetch_add(1, std::memory_order_relaxed);
            while (started.load(std::memory_order_relaxed) < 2) std::this_thread::yield();
            cell = range.begin();
        });
        EXPECT_TRUE(cell == 0 || cell == 1);
    }
}

}  // namespace rt_planted_race_test
