/*
 * Reads the current second from a replaceable process-wide clock and breaks it down into local
 * calendar fields, failing if either step fails.
 */
#include "platform/system/LocalTime.h"

#include <atomic>
#include <ctime>

namespace {
CZSystemWallClock g_systemWallClock;
std::atomic<IZWallClock*> g_wallClock{nullptr};
}  // namespace

bool CZSystemWallClock::NowEpochSeconds(int64_t& out) const {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
    out = static_cast<int64_t>(ts.tv_sec);
    return true;
}

void ZSetWallClock(IZWallClock* clock) {
    // Release pairs with the acquire in the getter, so a thread that sees the new pointer also
    // sees the clock object set up before it.
    g_wallClock.store(clock, std::memory_order_release);
}

IZWallClock& ZGetWallClock() {
    IZWallClock* clock = g_wallClock.load(std::memory_order_acquire);
    return clock ? *clock : g_systemWallClock;
}

bool ZLocalDateTimeAt(int64_t epochSeconds, ZLocalDateTime& out) {
    const auto t = static_cast<time_t>(epochSeconds);
    // Rejects instants that a narrower time_t would change.
    if (static_cast<int64_t>(t) != epochSeconds) return false;
    tm local{};
    if (!localtime_r(&t, &local)) return false;
    // tm counts years from 1900 and months from 0.
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hours = local.tm_hour;
    out.minutes = local.tm_min;
    out.seconds = local.tm_sec;
    return true;
}

bool ZGetLocalDateTime(ZLocalDateTime& out) {
    int64_t now = 0;
    return ZGetWallClock().NowEpochSeconds(now) && ZLocalDateTimeAt(now, out);
}
