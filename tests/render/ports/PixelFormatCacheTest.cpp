// The pixel-format chooser on synthetic format tables, as window systems with
// accelerated and multisampled formats (or without an attribute chooser)
// would describe them.
#include "render/ports/PixelFormatCache.h"

#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace pixel_format_cache_test {

CZPixelFormatInfo Format(int32_t acceleration, int32_t samples, int32_t accum = 0, int32_t depth = 24,
                         bool toWindow = true) {
    CZPixelFormatInfo f;
    f.supportsOpenGL = true;
    f.windowDoubleBuffered = toWindow;
    f.bitmapWithGDI = !toWindow;
    f.rgba = true;
    f.acceleration = acceleration;
    f.colorBits = 32;
    f.alphaBits = 8;
    f.accumBits = accum;
    f.depthBits = depth;
    f.stencilBits = 8;
    f.multisample = samples > 0;
    f.samples = samples;
    return f;
}

// Installs a table for the test's lifetime.
class ZTableScope {
public:
    explicit ZTableScope(ZGLFormatTable table) : m_table(std::move(table)) { ZGLSetFormatTable(&m_table); }
    ~ZTableScope() { ZGLSetFormatTable(nullptr); }

private:
    ZGLFormatTable m_table;
};

int32_t Choose(bool hardware, int32_t accumPreference, int32_t minSamples, int32_t maxSamples) {
    CZPixelFormatCache cache;
    auto dc = ZGLDeviceContext::ForBitmap();
    return cache.FindFormatIndex(*dc, true, hardware, accumPreference, minSamples, maxSamples);
}

TEST(PixelFormatCache, SampleRangesPickInRangeThenAboveThenFewestAbove) {
    struct Case {
        std::vector<int32_t> samples;
        int32_t expectedSamples;
    };
    for (const Case& c : {Case{{2, 4, 16}, 4}, Case{{16, 4, 2}, 4}, Case{{2, 16}, 16}, Case{{16, 2}, 16},
                          Case{{16, 32}, 16}, Case{{32, 16}, 16}}) {
        std::vector<CZPixelFormatInfo> formats;
        for (int32_t s : c.samples) formats.push_back(Format(2, s));
        ZTableScope scope(ZGLFormatTable(formats, true));
        const int32_t index = Choose(true, 2, 4, 8);
        ASSERT_GT(index, 0);
        EXPECT_EQ(formats[index - 1].samples, c.expectedSamples)
            << "among " << c.samples.size() << " formats";
    }
}

TEST(PixelFormatCache, WithoutMultisamplingAFormatWithoutSampleBuffersWins) {
    const std::vector<CZPixelFormatInfo> formats = {Format(2, 4), Format(2, 0)};
    ZTableScope scope(ZGLFormatTable(formats, true));
    EXPECT_EQ(Choose(true, 2, 0, 0), 2);
    // Without an attribute chooser the formats are described plainly, with no
    // sample buffers: multisampling is never chosen, the first equal one stays.
    ZTableScope plain(ZGLFormatTable(formats, false));
    CZPixelFormatCache cache;
    auto dc = ZGLDeviceContext::ForBitmap();
    EXPECT_EQ(cache.FindFormatIndex(*dc, true, true, 2, 4, 8), 1);
    EXPECT_FALSE(cache.GetChoice(0).description.multisample);
    EXPECT_EQ(cache.GetChoice(0).samplesKey, 4);  // the range's minimum
}

TEST(PixelFormatCache, HardwareRequestsRankAccelerationSoftwareRequestsPreferTheGenericFormat) {
    const std::vector<CZPixelFormatInfo> formats = {Format(1, 0), Format(0, 0), Format(2, 0)};
    ZTableScope scope(ZGLFormatTable(formats, true));
    EXPECT_EQ(Choose(true, 2, 0, 0), 3);   // full acceleration first
    EXPECT_EQ(Choose(false, 2, 0, 0), 2);  // the generic software format
}

TEST(PixelFormatCache, AccumulationPreferenceThenDepthDecide) {
    const std::vector<CZPixelFormatInfo> formats = {Format(2, 0, 64, 16), Format(2, 0, 0, 16),
                                                    Format(2, 0, 64, 24)};
    ZTableScope scope(ZGLFormatTable(formats, true));
    EXPECT_EQ(Choose(true, 0, 0, 0), 2);  // fewer accumulation bits
    EXPECT_EQ(Choose(true, 1, 0, 0), 3);  // more, then more depth
    EXPECT_EQ(Choose(true, 2, 0, 0), 3);  // no preference: more depth
}

TEST(PixelFormatCache, UnsuitableFormatsAreSkipped) {
    std::vector<CZPixelFormatInfo> formats(6, Format(2, 0));
    formats[0].supportsOpenGL = false;
    formats[1].rgba = false;
    formats[2].stereo = true;
    formats[3].colorBits = 16;
    formats[4].alphaBits = 0;
    formats[5].windowDoubleBuffered = false;  // a bitmap format
    formats[5].bitmapWithGDI = true;
    ZTableScope scope(ZGLFormatTable(formats, false));
    EXPECT_EQ(Choose(true, 2, 0, 0), -1);
    CZPixelFormatCache cache;
    auto dc = ZGLDeviceContext::ForBitmap();
    EXPECT_EQ(cache.FindFormatIndex(*dc, false, true, 2, 0, 0), 6);
}

TEST(PixelFormatCache, TheAttributeChooserFallsBackToEveryFormatOnlyWithAMaximumAboveZero) {
    // The chooser lists nothing for a bitmap request; with a maximum above 0
    // every format is ranked (the window format is then skipped anyway).
    const std::vector<CZPixelFormatInfo> formats = {Format(2, 0)};
    ZTableScope scope(ZGLFormatTable(formats, true));
    CZPixelFormatCache cache;
    std::vector<int32_t> list;
    auto dc = ZGLDeviceContext::ForBitmap();
    cache.CreateDummyContext(*dc, false);
    EXPECT_EQ(cache.ListCandidates(true, false, true, 0, 0, list), 0);
    EXPECT_EQ(cache.ListCandidates(false, false, true, 0, 0, list), 1);
    cache.DestroyDummyContext();
    EXPECT_EQ(cache.FindFormatIndex(*dc, false, true, 2, 0, 0), -1);
    EXPECT_EQ(cache.FindFormatIndex(*dc, false, true, 2, 0, 4), -1);
    EXPECT_EQ(cache.GetChoiceCount(), 0);  // failed choices are not kept
}

TEST(PixelFormatCache, ChoicesAreCachedPerRequestAndSampleRange) {
    const std::vector<CZPixelFormatInfo> formats = {Format(2, 4), Format(2, 0), Format(0, 0)};
    ZTableScope scope(ZGLFormatTable(formats, true));
    CZPixelFormatCache cache;
    auto dc = ZGLDeviceContext::ForBitmap();
    EXPECT_EQ(cache.FindFormatIndex(*dc, true, true, 2, 4, 8), 1);
    EXPECT_EQ(cache.FindFormatIndex(*dc, true, true, 2, 2, 4), 1);  // samples key 4 lies in [2, 4]
    EXPECT_EQ(cache.GetChoiceCount(), 1);
    EXPECT_EQ(cache.FindFormatIndex(*dc, true, true, 2, 0, 0), 2);
    EXPECT_EQ(cache.FindFormatIndex(*dc, true, false, 2, 0, 0), 3);
    EXPECT_EQ(cache.GetChoiceCount(), 3);
    // A negative minimum is 0 and a maximum below the minimum the minimum.
    EXPECT_EQ(cache.FindFormatIndex(*dc, true, true, 2, -3, -5), 2);
    EXPECT_EQ(cache.GetChoiceCount(), 3);
}

TEST(PixelFormatCache, TwoWindowsOpenedAlikeChooseTheFormatOnce) {
    CZPixelFormatCache cache;
    ZTestWindow a(16, 16), b(16, 16);
    CZGraphPortWnded_OGL first, second;
    ASSERT_EQ(first.Open(&a.window, 16, 16, true, 0, 0, 0, nullptr, nullptr, cache), 7);
    ASSERT_EQ(second.Open(&b.window, 16, 16, true, 0, 0, 0, nullptr, nullptr, cache), 7);
    // Mesa has only software formats: the hardware request takes the best of
    // them, chosen once.
    ASSERT_EQ(cache.GetChoiceCount(), 1);
    EXPECT_TRUE(cache.GetChoice(0).hardware);
    EXPECT_FALSE(first.IsHardwareAccelerated());
    EXPECT_EQ(ZGLDeviceContext::ForWindow(&a.window)->GetPixelFormat(),
              ZGLDeviceContext::ForWindow(&b.window)->GetPixelFormat());
}

}  // namespace pixel_format_cache_test
