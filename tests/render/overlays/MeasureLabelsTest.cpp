// Measurement labels: the label texts in metric decimals and inch
// fractions, the fraction-style rule, the label-stack text and the margins
// the stacks reserve around the print image.
#include "render/overlays/MeasureLabels.h"

#include "platform/fonts/FontRaster.h"
#include "render/overlays/FontBitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace measure_labels_test {

// Formats one length and hands the text back as a std::string, so the tests can compare it with a
// literal.
std::string Label(float length, float scale, const char* style) {
    CZString out;
    ZFormatMeasureLabel(length, scale, style, out);
    // GetText() may be null, and building a std::string from a null pointer is undefined, so null
    // becomes the empty text.
    return out.GetText() ? out.GetText() : "";
}

TEST(MeasureLabels, LabelTextsInDecimalsAndInchFractions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float length;
        float scale;
        const char* style;
        const char* text;
    };
    const Case cases[] = {
        {123.0f, 80.0f, "M.2", "1.54"},
        {80.0f, 80.0f, "M.0", "1"},
        {-123.0f, 80.0f, "M.3", "-1.538"},
        {1e12f, 1.0f, "M.0", "999999995904"},
        {200.0f, 80.0f, "I.4", "2 1/2"},  // 8/16 halved three times
        {239.2f, 80.0f, "I.4", "3"},      // the numerator becomes 16
        {3.375f, 1.0f, "I.4", "3 3/8"},
        {3.0f, 1.0f, "I.3", "3"},
        {0.25f, 1.0f, "I.2", "0 1/4"},
        {2.5f, 1.0f, "I.0", "3"},
        // Negative lengths: the sign, then the magnitude's text.
        {-2.75f, 1.0f, "I.2", "-2 3/4"},
        {-3.0f, 1.0f, "I.1", "-3"},
        {-0.5f, 1.0f, "I.1", "-0 1/2"},
        {-0.001f, 1.0f, "I.2", "0"},
        // Whole parts beyond 32 bits saturate; NaN counts as 0.
        {1e12f, 1.0f, "I.2", "2147483647"},
        {-1e12f, 1.0f, "I.2", "-2147483647"},
        {inf, 1.0f, "I.3", "2147483647"},
        {nan, 1.0f, "I.3", "0"},
        {nan, 1.0f, "M.1", "nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Label(c.length, c.scale, c.style), c.text) << c.length << " at " << c.style;
}

TEST(MeasureLabels, FractionStylesAreNormalisedToLetterDotDigit) {
    struct Case {
        const char* text;
        const char* style;
        bool valid;
    };
    // The output is a usable style even when the result is false: an unknown letter falls back to
    // M, a missing or bad digit to 0. The separator is not checked, so "I:7" is valid, while extra
    // characters as in "I.44" make the text invalid though its first digit is kept. Lower case is
    // not accepted, and bytes above 0x7F count as neither letter nor digit.
    const Case cases[] = {
        {"M.2", "M.2", true},   {"I.4", "I.4", true}, {"X.9", "M.9", false},    {"I.x", "I.0", false},
        {"I.44", "I.4", false}, {"I.", "I.0", false}, {"", "M.0", false},       {nullptr, "M.0", false},
        {"m.2", "M.2", false},  {"I:7", "I.7", true}, {"\xC9.5", "M.5", false}, {"I.\xB5", "I.0", false},
    };
    for (const Case& c : cases) {
        CZString out;
        EXPECT_EQ(ZFormatFractionStyle(c.text, out), c.valid) << (c.text ? c.text : "(null)");
        EXPECT_STREQ(out.GetText(), c.style) << (c.text ? c.text : "(null)");
    }
}

// Converting a double that is out of range or NaN to int32_t is undefined in C++, so the helper
// has to settle these cases itself: clamp to the nearer limit, and turn NaN into 0.
TEST(MeasureLabels, SaturatingTruncationKeepsEveryValueInRange) {
    EXPECT_EQ(ZSaturatingTrunc(2.9), 2);
    EXPECT_EQ(ZSaturatingTrunc(-2.9), -2);
    EXPECT_EQ(ZSaturatingTrunc(1e12), INT32_MAX);
    EXPECT_EQ(ZSaturatingTrunc(-1e12), INT32_MIN);
    EXPECT_EQ(ZSaturatingTrunc(std::nan("")), 0);
    EXPECT_EQ(ZSaturatingTrunc(std::numeric_limits<double>::infinity()), INT32_MAX);

    // With the default settings 6 / 72 × 100 = 8.33, which gives 8. The resolution factor then
    // drives the same calculation out of range and to NaN, where the results match those of the
    // saturating truncation.
    CZMeasurePrintSettings settings;
    EXPECT_EQ(settings.GetLabelPixelSize(), 8) << "6 points at 100 dpi";
    settings.resolutionFactor = 1e30f;
    EXPECT_EQ(settings.GetLabelPixelSize(), INT32_MAX);
    settings.resolutionFactor = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(settings.GetLabelPixelSize(), 0);
}

TEST(MeasureLabels, StackHeadersAndLines) {
    struct Case {
        const char* text;
        int32_t side;
        float x, y, dx, dy;
        int outward, above;
        std::vector<std::vector<ZMeasureSegment>> lines;
    };
    // A single space separates tokens, so two in a row hold an empty one: in "n  3 " x stays 0 and
    // 3 becomes y. A direction is scaled to unit length, (3, 4) to (0.6, 0.8); a given zero
    // direction becomes (1, 0), but a missing one stays (0, 0). The two flags end up as 0 or 1. In
    // "1 2 3 " the trailing space supplies an empty length, hence {3, 0}, while the lone 1 of
    // "string=1" yields no segment. Expected lines of {{}} mean one empty line, {} means none.
    const Case cases[] = {
        {"S 0 0 1 0 string=1 2", 3, 0, 0, 1, 0, 1, 1, {{{1, 2}}}},
        {"E 1.5 -2 0 0 0 0 string=", 2, 1.5f, -2, 1, 0, 0, 0, {{}}},
        {"n  3 ", 1, 0, 3, 0, 0, 1, 1, {}},
        {"w 1 2 0 5 string=1 2 3 string= 4  5", 0, 1, 2, 0, 1, 1, 1, {{{1, 2}, {3, 0}}, {{0, 4}, {0, 5}}}},
        {"Q 1 2", 0, 1, 2, 0, 0, 1, 1, {}},
        {"s 0 0 3 4 7", 3, 0, 0, 0.6f, 0.8f, 1, 1, {}},
        {"S 0 0 1 0 -1 2", 3, 0, 0, 1, 0, 0, 1, {}},
        {"S 0 0 1 0  0", 3, 0, 0, 1, 0, 1, 0, {}},  // an empty outward token leaves it
        {"", 0, 0, 0, 0, 0, 1, 1, {}},
        {"string=1", 0, 0, 0, 0, 0, 1, 1, {{}}},
        {"N 1 1 1 1 1 1 string=1 2 3 4 string=x y",
         1,
         1,
         1,
         0.70710677f,
         0.70710677f,
         1,
         1,
         {{{1, 2}, {3, 4}}, {{0, 0}}}},
    };
    for (const Case& c : cases) {
        CZMeasureLabelStack stack;
        stack.offsetX = 99.0f;  // parsing starts from the defaults
        // A leftover line would show up in the size check below if Parse appended to the old lines
        // instead of replacing them.
        stack.strings.push_back({{5, 5}});
        stack.Parse(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stack.side, c.side);
        EXPECT_FLOAT_EQ(stack.offsetX, c.x);
        EXPECT_FLOAT_EQ(stack.offsetY, c.y);
        EXPECT_NEAR(stack.direction.x, c.dx, 1e-6);
        EXPECT_NEAR(stack.direction.y, c.dy, 1e-6);
        EXPECT_EQ(stack.outward, c.outward);
        EXPECT_EQ(stack.labelAbove, c.above);
        // These size checks must be ASSERTs, because the loops index both lists by the expected
        // size.
        ASSERT_EQ(stack.strings.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            ASSERT_EQ(stack.strings[i].size(), c.lines[i].size()) << "line " << i;
            for (size_t k = 0; k < c.lines[i].size(); ++k) {
                EXPECT_FLOAT_EQ(stack.strings[i][k].start, c.lines[i][k].start);
                EXPECT_FLOAT_EQ(stack.strings[i][k].length, c.lines[i][k].length);
            }
        }
    }
    CZMeasureLabelStack nullText;
    nullText.Parse(nullptr);
    EXPECT_TRUE(nullText.strings.empty());
}

TEST(MeasureLabels, StacksReserveMarginsOnTheirSides) {
    CZMeasurePrintSettings settings;
    settings.imageWidth = 400;
    settings.imageHeight = 300;
    settings.resolutionFactor = 1.0f;
    settings.stringSpacing = 10.0f;
    struct Case {
        const char* text;
        size_t stacks;
        float offsetX, offsetY, areaW, areaH;
    };
    // Without stacks the area is the image less 4 in each direction. Each "string=" then takes 10,
    // the spacing at factor 1: W with two and with one takes 30, so 396 becomes 366. Only W and S
    // move the offset; E and N just shrink the area. Empty pieces between "stack=" marks are not
    // counted, so the last case has two stacks.
    const Case cases[] = {
        {"", 0, 0, 0, 396, 296},
        {nullptr, 0, 0, 0, 396, 296},
        // Several stacks on one side: the offset of the last, the sum taken off.
        {"stack=W string=1 2 string=3 4 stack=W string=5 6", 2, 10, 0, 366, 296},
        {"stack=E string=1 2 stack=N string=1 2 string=1 2 string=1 2", 2, 0, 0, 386, 266},
        {"stack=S string=1 2 stack=S string=1 2 string=1 2", 2, 0, 20, 396, 266},
        // Without "string=" a stack reserves nothing.
        {"stack=S 0 0 1 0", 1, 0, 0, 396, 296},
        // The text before the first "stack=" is a stack too.
        {"E string=1 2 stack=stack=W", 2, 0, 0, 386, 296},
    };
    for (const Case& c : cases) {
        // The same settings object serves all cases, so each call has to replace the stacks of the
        // case before.
        settings.SetLabelStacks(c.text);
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(settings.labelStacks.size(), c.stacks);
        // The arrays start uninitialised; GetLayout has to fill both elements of each.
        int32_t size[2];
        float offset[2], area[2];
        settings.GetLayout(size, offset, area);
        EXPECT_EQ(size[0], 400);
        EXPECT_EQ(size[1], 300);
        EXPECT_FLOAT_EQ(offset[0], c.offsetX);
        EXPECT_FLOAT_EQ(offset[1], c.offsetY);
        EXPECT_FLOAT_EQ(area[0], c.areaW);
        EXPECT_FLOAT_EQ(area[1], c.areaH);
    }
    // Freeing the stacks must also empty the list, so that no released entry stays reachable
    // through the settings.
    ZFreeMeasureLabelStacks(settings.labelStacks);
    EXPECT_TRUE(settings.labelStacks.empty());
}

TEST(MeasureLabels, LabelBitmapsFromOneOpenFaceMatchOneOffRenderings) {
    ZTextFont font;
    // Open takes the size in pixels while Render below takes points, so the 8 points are converted
    // here to get the same face size.
    ASSERT_EQ(font.Open("Arial", 0, ZPointsToPixels(8)), 7);
    // Kept across the loop on purpose: each rendering must fully replace the last, including when
    // the short "0" follows the longest text.
    CZFontBitmap kept;
    for (const char* text : {"2 1/2", "1.54", "-2147483647", "0"}) {
        CZFontBitmap once;
        ASSERT_EQ(once.Render("Arial", 0, 8, text), 7);
        ASSERT_EQ(kept.RenderWithFont(font, text), 7) << text;
        const ZTextBitmap &a = once.GetBitmap(), &b = kept.GetBitmap();
        EXPECT_EQ(b.width, a.width) << text;
        EXPECT_EQ(b.height, a.height) << text;
        EXPECT_EQ(b.yOrigin, a.yOrigin) << text;
        EXPECT_EQ(b.ascent, a.ascent) << text;
        EXPECT_EQ(b.bits, a.bits) << text;
    }
    // The bitmap of "0" from the loop is still held here.
    EXPECT_EQ(kept.RenderWithFont(font, ""), 5555);
    EXPECT_TRUE(kept.HasBits()) << "an empty text leaves the bitmap";
    // Unlike an empty text, a font that was never opened is a failure, and it discards the bitmap
    // held so far.
    ZTextFont closed;
    EXPECT_EQ(kept.RenderWithFont(closed, "1"), -1);
    EXPECT_FALSE(kept.HasBits());
}

}  // namespace measure_labels_test
