#include "foundation/math/Random.h"

#include "platform/system/TimeSource.h"

namespace {
// A linear congruential generator modulo 2^32 whose draws are bits 16-30
// of the state: the low bits of such a generator have short periods.
uint32_t g_state = 1;
}  // namespace

void ZSeedRandom(uint32_t seed) {
    g_state = seed;
}

void ZSeedRandomFromTime() {
    ZSeedRandom(ZNowMilliseconds());
}

int32_t ZRandom() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}
