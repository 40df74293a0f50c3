#include "raytrace/shading/SamplePatterns.h"

#include "foundation/math/Sampler.h"

namespace {

// The fifth pair of the 5-sample table is the pixel centre: the main pass
// already holds that sample, so it is never read.
constexpr CZRTSubpixelOffset kPattern5[] = {
    {0.3f, 0.1f}, {0.7f, 0.9f}, {0.9f, 0.3f}, {0.1f, 0.7f}, {0.5f, 0.5f}};

constexpr CZRTSubpixelOffset kPattern9[] = {
    {1.0f / 6.0f, 17.0f / 18.0f}, {1.0f / 2.0f, 1.0f / 6.0f},  {1.0f / 2.0f, 5.0f / 6.0f},
    {1.0f / 6.0f, 5.0f / 18.0f},  {5.0f / 6.0f, 7.0f / 18.0f}, {1.0f / 6.0f, 11.0f / 18.0f},
    {5.0f / 6.0f, 13.0f / 18.0f}, {5.0f / 6.0f, 1.0f / 18.0f},
};

constexpr CZRTSubpixelOffset Sixteenths(int x, int y) {
    return {static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f};
}
constexpr CZRTSubpixelOffset kPattern16[] = {
    Sixteenths(10, 1), Sixteenths(14, 3),  Sixteenths(2, 1),   Sixteenths(6, 11), Sixteenths(14, 7),
    Sixteenths(10, 9), Sixteenths(6, 15),  Sixteenths(10, 5),  Sixteenths(2, 9),  Sixteenths(2, 13),
    Sixteenths(6, 3),  Sixteenths(14, 15), Sixteenths(14, 11), Sixteenths(2, 5),  Sixteenths(10, 13),
};

struct Pattern256 {
    CZRTSubpixelOffset offsets[255];
    Pattern256() {
        CZHammersleySampler sampler;
        sampler.Init(256);
        float x = 0.0f, y = 0.0f;
        // Points 2 to 256 of the sequence, in order.
        sampler.Next(x, y);
        for (CZRTSubpixelOffset& o : offsets) {
            sampler.Next(x, y);
            o = {x, y};
        }
    }
};

const Pattern256& Table256() {
    // A function-local static is built once, and every other thread that
    // reaches it first waits until it is complete.
    static const Pattern256 table;
    return table;
}

}  // namespace

const CZRTSubpixelOffset* ZRTGetSamplePattern(int32_t samples, int32_t& count) {
    count = 0;
    switch (samples) {
        case 5:
            count = 4;
            return kPattern5;
        case 9:
            count = 8;
            return kPattern9;
        case 16:
            count = 15;
            return kPattern16;
        case 256:
            count = 255;
            return Table256().offsets;
        default:
            return nullptr;
    }
}

void ZRTPrepareSamplePatterns() {
    Table256();
}
