#pragma once
// The process-wide pseudo-random generator: draws are integers in
// 0 ... kRandomMax, both ends included. Each plug-in instance seeds it from
// the engine's time source when it is created; until then it runs from
// seed 1. Used on the user-interface thread only (the ray tracer has
// generators of its own), so it takes no lock.
#include <cstdint>

inline constexpr int32_t kRandomMax = 32767;

// Restarts the sequence from a seed: the same seed gives the same draws.
void ZSeedRandom(uint32_t seed);
// Seeds with the engine's current time (ZNowMilliseconds).
void ZSeedRandomFromTime();
// The next draw, 0 ... kRandomMax.
int32_t ZRandom();
