/*
 * Holds one process-wide clock pointer, not owned, where null stands for the built-in monotonic
 * clock.
 */
#include "platform/system/TimeSource.h"

#include <atomic>
#include <ctime>

namespace {
CZSystemTimeSource g_systemClock;
std::atomic<IZTimeSource*> g_timeSource{nullptr};
}  // namespace

uint32_t CZSystemTimeSource::NowMilliseconds() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeping the low 32 bits gives the wrap: 4294967297 ms reads as 1.
    return static_cast<uint32_t>(ms);
}

void ZSetTimeSource(IZTimeSource* source) {
    // Pairs with the acquire load in ZGetTimeSource, so a thread that sees the new pointer also
    // sees the object set up before it.
    g_timeSource.store(source, std::memory_order_release);
}

IZTimeSource& ZGetTimeSource() {
    IZTimeSource* source = g_timeSource.load(std::memory_order_acquire);
    return source ? *source : g_systemClock;
}
