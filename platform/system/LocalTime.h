#pragma once
// The local date and time of the wall clock, for expressions that ask for
// the year, month, day, hour, minute or second. The engine's own clock
// (TimeSource.h) is monotonic and knows no dates; this service reads the
// real-time clock and converts it with the process's time zone.
//
// Tests install a fixed instant so that the answers are known.
#include <cstdint>

// One broken-down local time; every field as people read it.
struct ZLocalDateTime {
    int32_t year = 0;     // e.g. 2026
    int32_t month = 0;    // 1-12
    int32_t day = 0;      // 1-31
    int32_t hours = 0;    // 0-23
    int32_t minutes = 0;  // 0-59
    int32_t seconds = 0;  // 0-60 (a leap second shows as 60)
};

class IZWallClock {
public:
    virtual ~IZWallClock() = default;
    // Whole seconds since 1970-01-01 00:00 UTC; false when the clock cannot be read.
    virtual bool NowEpochSeconds(int64_t& out) const = 0;
};

// The real-time clock (CLOCK_REALTIME).
class CZSystemWallClock final : public IZWallClock {
public:
    bool NowEpochSeconds(int64_t& out) const override;
};

// A clock that always answers the same instant.
class CZFixedWallClock final : public IZWallClock {
public:
    explicit CZFixedWallClock(int64_t epochSeconds) : m_instant(epochSeconds) {}
    bool NowEpochSeconds(int64_t& out) const override {
        out = m_instant;
        return true;
    }

private:
    int64_t m_instant;
};

// The process-wide wall clock: the system clock unless one was installed.
// Installing null restores the system clock; the installed clock must
// outlive its installation.
void ZSetWallClock(IZWallClock* clock);
IZWallClock& ZGetWallClock();

// The local time of an instant (localtime_r); false when it cannot be had.
bool ZLocalDateTimeAt(int64_t epochSeconds, ZLocalDateTime& out);
// The local time now, by the process-wide wall clock.
bool ZGetLocalDateTime(ZLocalDateTime& out);
