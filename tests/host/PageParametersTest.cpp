/*
 * Checks how a page's name and value pairs become settings: window mode, frame rate, multisample
 * bounds and background colour. Except in the last test, the pairs go through the Read helper,
 * which wraps them in a CZArguments and has a new CZPageParameters read them, so nothing carries
 * over between cases. The last test calls the colour parser directly and compares it with sscanf.
 */
#include "host/PageParameters.h"

#include "host/Arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace page_parameters_test {

// The vectors hold the callers' pointers, not copies of the text, so the strings must live until
// this returns. The count is narrowed to int16_t, which limits a page to 32767 pairs.
CZPageParameters Read(const std::vector<std::pair<const char*, const char*>>& page) {
    std::vector<const char*> names, values;
    for (const auto& [n, v] : page) {
        names.push_back(n);
        values.push_back(v);
    }
    const CZArguments args(static_cast<int16_t>(page.size()), names.data(), values.data());
    CZPageParameters params;
    params.Read(args);
    return params;
}

TEST(PageParameters, AnEmptyPageGivesEveryDefault) {
    const CZPageParameters p = Read({});
    EXPECT_FALSE(p.windowless);
    EXPECT_FALSE(p.hardwareAccel);
    EXPECT_EQ(p.targetFrameRate, 20.0f);
    EXPECT_FALSE(p.frameRateGiven);
    EXPECT_FALSE(p.imageServerRequested);
    EXPECT_EQ(p.minSamples, 2);
    EXPECT_EQ(p.maxSamples, 4);
    EXPECT_EQ(p.background.r, 0.0f);
    EXPECT_EQ(p.background.g, 0.0f);
    EXPECT_EQ(p.background.b, 0.0f);
    EXPECT_EQ(p.background.a, 1.0f);
    EXPECT_FALSE(p.backgroundGiven);
}

// Names match whatever their case, values only exactly. The two rows that repeat the name in
// opposite orders differ in result, so it is the first entry that decides and not the presence of
// a "true".
TEST(PageParameters, FlagsAreTrueOnlyForTheExactValueAndTheFirstNameWins) {
    const struct {
        std::vector<std::pair<const char*, const char*>> page;
        bool windowless, hardwareAccel;
    } cases[] = {
        {{{"Windowless", "true"}}, true, false},
        {{{"WINDOWLESS", "true"}}, true, false},
        {{{"Windowless", "TRUE"}}, false, false},
        {{{"Windowless", "1"}}, false, false},
        {{{"Windowless", "true"}, {"windowless", "false"}}, true, false},
        {{{"windowless", "false"}, {"Windowless", "true"}}, false, false},
        {{{"hardwareaccel", "true"}}, false, true},
        {{{"HardwareAccel", "yes"}}, false, false},
    };
    for (const auto& c : cases) {
        const CZPageParameters p = Read(c.page);
        EXPECT_EQ(p.windowless, c.windowless) << c.page[0].first << '=' << c.page[0].second;
        EXPECT_EQ(p.hardwareAccel, c.hardwareAccel) << c.page[0].first << '=' << c.page[0].second;
    }
}

// The rate is held to 0.01 to 100, but image server mode depends on the number before clamping:
// "0" and "0.001" both end at 0.01, and only "0" asks for the mode. Text without a leading number,
// such as "abc", counts as 0 and asks too. Reading stops at the first character that does not fit,
// so "2,5" gives 2.
TEST(PageParameters, TheFrameRateIsClampedAndZeroAsksForImageServerMode) {
    const struct {
        const char* text;
        float rate;
        bool given, imageServer;
    } cases[] = {
        {"30", 30.0f, true, false},
        {"500", 100.0f, true, false},
        {"100", 100.0f, true, false},
        {"0.01", 0.01f, true, false},
        {"0.001", 0.01f, true, false},
        {"-5", 0.01f, true, false},
        {"0", 0.01f, true, true},
        {"-0", 0.01f, true, true},
        {"abc", 0.01f, true, true},
        {"", 0.01f, true, true},
        {"1e39", 100.0f, true, false},
        {"2,5", 2.0f, true, false},
        {" 12.5fps", 12.5f, true, false},
        // Not a number: nothing changes, so no frame interval can become NaN.
        {"nan", 20.0f, false, false},
    };
    for (const auto& c : cases) {
        const CZPageParameters p = Read({{"targetframerate", c.text}});
        EXPECT_EQ(p.targetFrameRate, c.rate) << '"' << c.text << '"';
        EXPECT_EQ(p.frameRateGiven, c.given) << '"' << c.text << '"';
        EXPECT_EQ(p.imageServerRequested, c.imageServer) << '"' << c.text << '"';
    }
}

// Both bounds are held to 0 to 256. For "8" and "4", the minimum first lifts the default maximum
// from 4 to 8, then the maximum brings both down to 4. Unreadable text is not the same as a
// missing name: "abc" counts as 0 and takes the default minimum of 2 down with it.
TEST(PageParameters, TheMultisampleBoundsAreClampedAndKeepEachOtherInOrder) {
    const struct {
        const char* min;
        const char* max;
        int32_t expectMin, expectMax;
    } cases[] = {
        {"8", nullptr, 8, 8},  // a larger minimum raises the default maximum
        {"8", "4", 4, 4},      // ... which the maximum, read after it, lowers again
        {nullptr, "1", 1, 1},  // a smaller maximum lowers the default minimum
        {"0", "256", 0, 256},     {"-3", nullptr, 0, 4},  {"300", nullptr, 256, 256},
        {nullptr, "300", 2, 256}, {nullptr, "abc", 0, 0}, {"3x", "6", 3, 6},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<const char*, const char*>> page;
        if (c.min) page.emplace_back("MinHWAASamples", c.min);
        if (c.max) page.emplace_back("maxhwaasamples", c.max);
        const CZPageParameters p = Read(page);
        EXPECT_EQ(p.minSamples, c.expectMin) << (c.min ? c.min : "-") << ", " << (c.max ? c.max : "-");
        EXPECT_EQ(p.maxSamples, c.expectMax) << (c.min ? c.min : "-") << ", " << (c.max ? c.max : "-");
    }
}

// The hash must come first; blanks, a sign or 0x may follow it. The low 24 bits become the colour,
// so "#-1", which wraps to 0xFFFFFFFF, is white. "#1FF00FF00" needs 33 bits and saturates to
// white; dropping its top bits would give green instead.
TEST(PageParameters, TheBackgroundColourIsAHashAndAHexadecimalNumber) {
    const struct {
        const char* text;
        bool given;
        uint32_t rgb;
    } cases[] = {
        {"#FFFFFF", true, 0xFFFFFF},
        {"#ff8000", true, 0xFF8000},
        {"#102030", true, 0x102030},
        {"#7", true, 0x000007},
        {"#0x102030", true, 0x102030},
        {"# \t12", true, 0x000012},
        {"#12zz", true, 0x000012},
        {"#-1", true, 0xFFFFFF},
        {"#1FF00FF00", true, 0xFFFFFF},
        {"FFFFFF", false, 0},
        {"", false, 0},
        {"#", false, 0},
        {"#zz", false, 0},
        {" #FFFFFF", false, 0},
    };
    for (const auto& c : cases) {
        const CZPageParameters p = Read({{"BACKGROUNDCOLOR", c.text}});
        EXPECT_EQ(p.backgroundGiven, c.given) << '"' << c.text << '"';
        // Each 8-bit channel over 255, opaque.
        const float expected[4] = {static_cast<float>((c.rgb >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((c.rgb >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>(c.rgb & 0xFF) / 255.0f, 1.0f};
        const float actual[4] = {p.background.r, p.background.g, p.background.b, p.background.a};
        // Refused texts have rgb 0 in the table, so for them this loop checks that the background
        // is still the default opaque black.
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(actual[i], expected[i], 1e-6f) << '"' << c.text << "\" component " << i;
        }
    }
}

TEST(PageParameters, TheColourReaderAgreesWithTheCLibrarysHashHexPattern) {
    // Within 32 bits, "#%X" of the C library is an independent reading of the same texts.
    const char* texts[] = {"#FFFFFF", "#abc", "#0", "#0x1A", "#0X1a", "#+7f", "#-10", "#  9", "#\n\tC0FFEE",
                           "#12g4",   "#g",   "#",  "x#12",  "",      "#-",   "#+",   "#0x",  "#FFFFFFFF"};
    for (const char* text : texts) {
        unsigned scanned = 0;
        const bool oracle = std::sscanf(text, "#%X", &scanned) == 1;
        uint32_t ours = 0;
        EXPECT_EQ(CZPageParameters::ParseBackgroundColor(text, ours), oracle) << '"' << text << '"';
        if (oracle) {
            // All 32 bits are compared, so "#FFFFFFFF" must come back whole from the parser, and
            // "#abc" is the plain number 0xABC.
            EXPECT_EQ(ours, scanned) << '"' << text << '"';
        }
    }
}

}  // namespace page_parameters_test
