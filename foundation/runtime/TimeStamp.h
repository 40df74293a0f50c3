#pragma once
// CZTimeStamp: a point on the engine's millisecond clock as whole seconds
// and milliseconds, for time-sliced work (how long has this step run?).
#include <cstdint>

class CZTimeStamp {
public:
    // Differences at or beyond this many whole seconds answer INT32_MAX.
    static constexpr int32_t kMaxSecondsApart = 2145338;

    explicit CZTimeStamp(bool now = false) {
        if (now) SetNow();
    }
    CZTimeStamp(int32_t s, uint16_t ms) : seconds(s), milliseconds(ms) {}

    // The engine's clock now (ZNowMilliseconds).
    void SetNow();
    // Moves the stamp later; seconds stay within 0 .. INT32_MAX.
    void AddMilliseconds(uint32_t ms);
    // |this - other| in milliseconds, or INT32_MAX when the later stamp's
    // seconds exceed the earlier one's by more than kMaxSecondsApart.
    int32_t AbsDiffMilliseconds(const CZTimeStamp& other) const;

    int32_t seconds = 0;
    uint16_t milliseconds = 0;  // 0 .. 999
};
