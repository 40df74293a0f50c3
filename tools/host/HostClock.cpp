/*
 * Keeps time on one millisecond scale, taken either from CLOCK_MONOTONIC or from a counter that
 * only WaitUntil moves, and never backwards.
 */
#include "tools/host/HostClock.h"

#include <time.h>

namespace vhost {
namespace {

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

HostClock::HostClock(bool manual) : m_manual(manual), m_startNs(MonotonicNs()) {}

uint64_t HostClock::NowMs() const {
    if (m_manual) return m_manualNow;
    return (MonotonicNs() - m_startNs) / 1000000ull;
}

void HostClock::WaitUntil(uint64_t ms) {
    if (m_manual) {
        if (ms > m_manualNow) m_manualNow = ms;
        return;
    }
    // A signal can end nanosleep early, so the clock is read again and the rest is slept.
    for (uint64_t now = NowMs(); now < ms; now = NowMs()) {
        const uint64_t wait = ms - now;
        timespec ts{static_cast<time_t>(wait / 1000), static_cast<long>((wait % 1000) * 1000000)};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace vhost
