/*
 * Checks the decisions and pixel writes of the renderer's tile passes without tracing any rays.
 * The first tests set stale flags by hand and read back what a tile has to redo and how much work
 * is counted for it. The others store colours directly and compare the float buffer and the 8-bit
 * image with a separate calculation in double precision. Tone parameters must be computed before
 * pixels are stored, and a pixel's main sample before its anti-aliasing samples, because the final
 * mean includes both.
 */
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/shading/SamplePatterns.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tile_pass_test {

struct View {
    explicit View(int32_t w, int32_t h) {
        camera.SetKS(&pose);
        r.SetView(w, h, &camera);
    }
    CZFullKS pose;
    CZCamera camera;
    CZRTRenderer r;
};

// Runs one table against both passes, as they follow the same rules with different flags. In each
// row, work on samples or shadows also brings colour with it, and shadows are redone only when
// they are switched on.
TEST(RTTilePass, WhatAMainAndAnAntiAliasingTileNeedFromStaleAndPartialFlags) {
    enum : uint8_t { P = zrttile::kNewPrimary, A = zrttile::kNewAA, R = zrttile::kReshade };
    struct Row {
        const char* what;
        bool stale, shadowsOn, shadowsStale, reshade, partialUpdate, partialAllowed;
        uint8_t tile;
        bool samples, shadows, colour;
    };
    // For the main pass "stale" is main samples stale and the tile's own
    // sample bit is P; for the anti-aliasing pass they are anti-aliasing
    // stale and A.
    const Row rows[] = {
        {"everything stale", true, true, false, false, false, false, 0, true, true, true},
        {"stale, shadows off", true, false, true, false, false, false, 0, true, false, true},
        {"nothing stale", false, true, false, false, false, false, 0xFF, false, false, false},
        {"only shadows stale", false, true, true, false, false, false, 0, false, true, true},
        {"shadows stale but off", false, false, true, false, false, false, 0, false, false, false},
        {"only re-shade", false, true, false, true, false, false, 0, false, false, true},
        {"partial update, tile bit", true, false, false, false, true, false, 0xFF, true, false, true},
        {"partial update, other tile", true, true, false, false, true, false, 0, false, false, false},
        {"partial update, re-shade bit", false, true, false, false, true, false, R, false, false, true},
        {"partial allowed, primary bit", false, false, false, false, false, true, P, false, false, true},
        {"partial allowed, re-shade bit only", false, true, false, false, false, true, R, false, false,
         false},
        {"partial allowed and stale, no bit", true, true, false, false, false, true, R, false, false, false},
    };
    for (const Row& row : rows) {
        View v(16, 8);
        v.r.SetShadows(row.shadowsOn);
        CZRTStaleFlags& f = v.r.GetFlags();
        // Starts from default flags, so that only the fields set from the row below differ.
        f = CZRTStaleFlags();
        f.shadows = row.shadowsStale;
        f.reshade = row.reshade;
        f.mainSamples = f.antiAliasing = row.stale;
        f.partialMainUpdate = f.partialAAUpdate = row.partialUpdate;
        f.partialMainAllowed = f.partialAAAllowed = row.partialAllowed;
        // The anti-aliasing pass's tile has A wherever the main pass's has P
        // (both passes' colour rules read P when a partial update is allowed).
        const uint8_t mainBits = static_cast<uint8_t>(row.tile & ~A);
        // Copies the state of P into A. The byte 0xFF keeps both bits, while a tile with only R
        // stays without A.
        const uint8_t aaBits = static_cast<uint8_t>((row.tile & P) ? row.tile | A : row.tile & ~A);
        const CZRTTileWork m = v.r.GetMainTileWork(mainBits);
        EXPECT_EQ(m.samples, row.samples) << "main: " << row.what;
        EXPECT_EQ(m.shadows, row.shadows) << "main: " << row.what;
        EXPECT_EQ(m.colour, row.colour) << "main: " << row.what;
        const CZRTTileWork a = v.r.GetAATileWork(aaBits);
        EXPECT_EQ(a.samples, row.samples) << "anti-aliasing: " << row.what;
        EXPECT_EQ(a.shadows, row.shadows) << "anti-aliasing: " << row.what;
        EXPECT_EQ(a.colour, row.colour) << "anti-aliasing: " << row.what;
    }
}

// Adds up fixed units per tile on one running counter: 60 for a stale main tile and 20 for a fresh
// one, 105 for a stale anti-aliasing tile and 35 for a fresh one. The sums are therefore 60, 80,
// 185 and 220.
TEST(RTTilePass, TileUnitsAndPixelCounters) {
    View v(20, 10);
    CZRTTile corner;
    v.r.GetTile(5, corner);
    CZRTWorkCounters c;
    v.r.GetFlags().mainSamples = true;
    v.r.CountMainTile(c, corner);
    EXPECT_EQ(c.done, 60);
    // Tile 5 is the cut corner of the 20 x 10 image, so its 8 real pixels are counted and not 64.
    EXPECT_EQ(c.further[0], 8u) << "4 x 2 pixels";
    v.r.GetFlags().mainSamples = false;
    v.r.CountMainTile(c, corner);
    EXPECT_EQ(c.done, 80) << "20 units when nothing is stale";
    v.r.GetFlags().antiAliasing = true;
    v.r.CountAATile(c, 7);
    EXPECT_EQ(c.done, 185);
    v.r.GetFlags().antiAliasing = false;
    v.r.CountAATile(c, 0);
    EXPECT_EQ(c.done, 220);
    // The pixel count handed to CountAATile is added here: 7 from the first call and 0 from the
    // second.
    EXPECT_EQ(c.further[1], 7u);
}

// The extended Reinhard operator on Y = 0.212671 R + 0.71516 G + 0.072169 B,
// in double.
void Reinhard(const CZRTLuminanceStats& s, const double* in, double* out) {
    const double y = 0.212671 * in[0] + 0.71516 * in[1] + 0.072169 * in[2];
    const double l = y * s.GetExposure();
    // A luminance whose square equals the white value maps to exactly 1, and larger ones go above
    // 1 and are clipped later by Encode.
    const double mapped = l * (1 + l / s.GetWhiteSquared()) / (1 + l);
    // The three channels share one factor, which keeps their ratios. Black has y = 0 and is passed
    // through, since the factor would divide by zero.
    for (int k = 0; k < 3; ++k) out[k] = y > 0 ? in[k] * mapped / y : in[k];
}

int Encode(double c) {
    // Clamping comes before the power, because a negative base with a fractional exponent gives
    // NaN.
    c = std::min(std::max(c, 0.0), 1.0);
    // Adding 0.5 before floor rounds to the nearest step: 0 gives 0 and 1 gives 255.
    return static_cast<int>(std::floor(std::pow(c, 0.4545449912548065) * 255 + 0.5));
}

// Fills the renderer's statistics with six luminances and derives exposure and white from them.
// The order matters: Reset, then Add, then ComputeToneParameters.
void SetToneData(CZRTRenderer& r) {
    CZRTLuminanceStats& s = r.GetLuminanceStats();
    s.Reset(0);
    for (float y : {0.05f, 0.3f, 0.8f, 1.7f, 2.6f, 6.0f}) s.Add(y);
    s.ComputeToneParameters(0.05f, 0.0f, 0.0f);
    // Reinhard divides by this value, so the expected colours would be meaningless if it were
    // zero.
    ASSERT_GT(s.GetWhiteSquared(), 0.0f);
}

// A hit goes through the tone operator before it is stored, while a miss keeps its background
// colour; both are then encoded into the image.
TEST(RTTilePass, MainPixelIsToneMappedWhenItHitsAndEncoded) {
    View v(4, 3);
    SetToneData(v.r);
    const float lit[3] = {3.0f, 2.4f, 1.2f};
    const float miss[3] = {0.1f, 0.2f, 0.3f};
    v.r.StoreMainPixel(1, 2, lit, true);
    v.r.StoreMainPixel(3, 0, miss, false);
    // Column 4 is one past the right edge and column -1 one before the left. Both writes must be
    // dropped: in the packed float buffer, column 4 of row 0 would land on the first pixel of row
    // 1.
    v.r.StoreMainPixel(4, 0, lit, true);
    v.r.StoreMainPixel(-1, 0, lit, true);
    const double in[3] = {3.0, 2.4, 1.2};
    double want[3];
    Reinhard(v.r.GetLuminanceStats(), in, want);
    const std::vector<float>& f = v.r.GetColorBuffer();
    const uint8_t* image = v.r.GetImagePixels();
    for (int k = 0; k < 3; ++k) {
        // The float buffer has no row padding, so pixel (1, 2) starts at 3 * (2 * 4 + 1) = 27; the
        // image is addressed by its own stride instead.
        const size_t hit = 3 * (2 * 4 + 1) + static_cast<size_t>(k);
        EXPECT_NEAR(f[hit], want[k], 1e-5 * want[k]);
        EXPECT_NEAR(image[3 * 1 + 2 * v.r.GetStride() + k], Encode(want[k]), 1);
        const size_t bg = 3 * 3 + static_cast<size_t>(k);
        EXPECT_EQ(f[bg], miss[k]) << "a miss is stored as it is";
        EXPECT_EQ(image[3 * 3 + k], Encode(miss[k]));
    }
    // Nothing else was written.
    int written = 0;
    for (int i = 0; i < 4 * 3 * 3; ++i) written += image[i] != 0 ? 1 : 0;
    // Two pixels of three channels were stored and none of their values encodes to 0, so any
    // further non-zero byte would come from a stray write.
    EXPECT_EQ(written, 6);
}

// A lit square's slanted edge over the background: a point is inside when
// 0.6 x + 0.8 y < 6.1 (exact half-plane test); samples at the pixel corner
// (x, y) plus the pattern's offset, the main sample at the centre.
TEST(RTTilePass, AntiAliasedPixelIsTheEncodedMeanOfAllItsSamples) {
    const double lit[3] = {3.0, 2.4, 1.2};
    const double back[3] = {0.1, 0.2, 0.3};
    // In pixel (2, 5) the corner gives 5.2 and the opposite corner 6.6, so the edge at 6.1 runs
    // through it; its centre gives 5.9 and counts as lit.
    auto inside = [](double x, double y) { return 0.6 * x + 0.8 * y < 6.1; };
    for (int32_t samples : {5, 9, 16, 256}) {
        View v(12, 10);
        v.r.SetAASampleCount(samples);
        SetToneData(v.r);
        int32_t count = 0;
        const CZRTSubpixelOffset* pattern = ZRTGetSamplePattern(samples, count);
        // The pattern leaves out the main sample at the centre, so 5 samples mean 4 offsets.
        ASSERT_EQ(count, samples - 1);
        double litMapped[3];
        Reinhard(v.r.GetLuminanceStats(), lit, litMapped);
        int boundary = 0;
        for (int32_t y = 0; y < 10; ++y) {
            for (int32_t x = 0; x < 12; ++x) {
                const bool centreIn = inside(x + 0.5, y + 0.5);
                const float centre[3] = {static_cast<float>(centreIn ? lit[0] : back[0]),
                                         static_cast<float>(centreIn ? lit[1] : back[1]),
                                         static_cast<float>(centreIn ? lit[2] : back[2])};
                // Must come before StoreAAPixel, which is given only the extra samples and takes
                // the main one into the mean as well.
                v.r.StoreMainPixel(x, y, centre, centreIn);
                std::vector<float> colours;
                std::vector<CZRTHit> records(static_cast<size_t>(count));
                double sum[3] = {0, 0, 0};
                // Each lit sample is tone mapped on its own before averaging, and background
                // samples enter unmapped. Mapping the finished mean would give other values along
                // the edge.
                for (int k = 0; k < 3; ++k) sum[k] += centreIn ? litMapped[k] : back[k];
                int in = centreIn ? 1 : 0;
                for (int32_t s = 0; s < count; ++s) {
                    const bool hit = inside(x + pattern[s].x, y + pattern[s].y);
                    in += hit ? 1 : 0;
                    // Only hits are marked; a record left as constructed stands for a miss, and
                    // its colour must not be tone mapped.
                    if (hit) {
                        records[static_cast<size_t>(s)].shape = 0;
                        records[static_cast<size_t>(s)].faceId = 1;
                    }
                    for (int k = 0; k < 3; ++k) {
                        // The renderer receives the raw colour, while the expected sum takes the
                        // mapped one, so the mapping inside StoreAAPixel is tested too.
                        colours.push_back(static_cast<float>(hit ? lit[k] : back[k]));
                        sum[k] += hit ? litMapped[k] : back[k];
                    }
                }
                if (in > 0 && in < samples) ++boundary;
                // Copies the three values out, because a reference into the buffer would follow
                // any change made by the next call.
                const float keep[3] = {v.r.GetColorBuffer()[3 * static_cast<size_t>(y * 12 + x)],
                                       v.r.GetColorBuffer()[3 * static_cast<size_t>(y * 12 + x) + 1],
                                       v.r.GetColorBuffer()[3 * static_cast<size_t>(y * 12 + x) + 2]};
                v.r.StoreAAPixel(x, y, colours.data(), records.data(), count);
                const uint8_t* pixel = v.r.GetImagePixels() + 3 * x + y * v.r.GetStride();
                for (int k = 0; k < 3; ++k) {
                    // The mean is taken first and then encoded, not the other way round. The
                    // margin of one step covers float against double rounding.
                    EXPECT_NEAR(pixel[k], Encode(sum[k] / samples), 1)
                        << samples << " samples, pixel " << x << ", " << y << " channel " << k;
                    EXPECT_EQ(
                        v.r.GetColorBuffer()[3 * static_cast<size_t>(y * 12 + x) + static_cast<size_t>(k)],
                        keep[k])
                        << "the float buffer keeps the main sample";
                }
            }
        }
        // Pixels wholly inside or outside would pass with hardly any averaging, so the test
        // insists on more than five mixed ones.
        EXPECT_GT(boundary, 5) << samples << ": the edge crosses pixels";
    }
}

}  // namespace tile_pass_test
