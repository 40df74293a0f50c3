/*
 * Splits the millisecond clock into seconds and a remainder, and moves or compares stamps in
 * 64-bit arithmetic before narrowing the result.
 */
#include "foundation/runtime/TimeStamp.h"

#include "platform/system/TimeSource.h"

#include <algorithm>
#include <cstdint>

void CZTimeStamp::SetNow() {
    const uint32_t t = ZNowMilliseconds();
    seconds = static_cast<int32_t>(t / 1000);
    milliseconds = static_cast<uint16_t>(t % 1000);
}

void CZTimeStamp::AddMilliseconds(uint32_t ms) {
    // With milliseconds within 0 .. 999 the sum is at most 1998, so at most one second carries: 2
    // s 900 ms plus 1300 ms gives 1200 here, hence 4 s 200 ms.
    const int64_t totalMs = static_cast<int64_t>(milliseconds) + ms % 1000;
    const int64_t s = static_cast<int64_t>(seconds) + ms / 1000 + totalMs / 1000;
    seconds = static_cast<int32_t>(std::clamp<int64_t>(s, 0, INT32_MAX));
    milliseconds = static_cast<uint16_t>(totalMs % 1000);
}

int32_t CZTimeStamp::AbsDiffMilliseconds(const CZTimeStamp& other) const {
    const bool thisLater =
        seconds > other.seconds || (seconds == other.seconds && milliseconds >= other.milliseconds);
    const CZTimeStamp& later = thisLater ? *this : other;
    const CZTimeStamp& earlier = thisLater ? other : *this;
    const int64_t apart = static_cast<int64_t>(later.seconds) - earlier.seconds;
    // At the limit itself the result is at most 2145338 * 1000 + 999 = 2145338999, which still
    // fits an int32_t.
    if (apart > kMaxSecondsApart) return INT32_MAX;
    return static_cast<int32_t>(apart * 1000 + later.milliseconds - earlier.milliseconds);
}
