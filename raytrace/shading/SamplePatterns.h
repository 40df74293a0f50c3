#pragma once
// The sub-pixel offsets of the anti-aliasing samples: for a sample count of
// 5, 9, 16 or 256 the offsets (x, y) within the pixel square of the
// samples - 1 extra samples per pixel, applied as pixel position - 0.5 +
// offset (the pixel's centre sample is the main pass's).
#include <cstdint>

struct CZRTSubpixelOffset {
    float x;
    float y;
};

// The offsets for a sample count and how many the pass reads (count - 1);
// null and 0 for any other count. The 256-sample table holds the points
// 2 to 256 of the 256-point Hammersley sequence; it is filled on its first
// use, safely from any thread.
const CZRTSubpixelOffset* ZRTGetSamplePattern(int32_t samples, int32_t& count);

// Fills the 256-sample table now, so that no worker of a pass waits for it.
void ZRTPrepareSamplePatterns();
