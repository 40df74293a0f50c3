/*
 * Checks number formatters and scanners in two ways: against the C library as an oracle, and
 * against fixed texts for the grouped display form. The oracle runs under the "C" locale, while
 * InBothLocales repeats much of the code under test with a decimal-comma locale, so a routine that
 * followed the process locale would fail. Formatters replace the contents of the CZString they are
 * given. Scanners move a text pointer past what they read and answer whether they found a number.
 */
#include "foundation/text/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace number_text_test {

// Follows the locale in force at the call, so it gives a decimal point only while the process is
// still in the "C" locale.
std::string PrintfC(const char* format, double x) {
    char text[128];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

// Runs the body once in the "C" locale and once with a decimal-comma locale
// for the whole process; the texts must not change.
template <typename Body>
void InBothLocales(Body body) {
    body("C");
    // setlocale returns a pointer to storage that the next call may overwrite, so the name is
    // copied before the switch.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        ADD_FAILURE() << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
        return;
    }
    // Without a real decimal comma the second run would prove nothing. An ASSERT failing inside
    // the body returns from the body alone, so the locale is still restored below.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    body("de_DE");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(NumberText, PlainFloatTextIsPrintfPercentPoint4gInTheCLocale) {
    // A fixed seed gives the same values on each run. The loop scales numbers between -1 and 1 by
    // powers of two from -40 to 39, so both plain and exponent texts occur.
    std::mt19937 rng(5);
    std::vector<float> values = {0.1f, 0.0f, -0.0f, 1.0f, 123456.0f, 1e-7f, -2.5f, 3.4028235e38f, 1e10f};
    for (int i = 0; i < 300; ++i)
        values.push_back(
            std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng), static_cast<int>(rng() % 80) - 40));
    // The oracle is formatted in the C locale, before any locale switch.
    std::vector<std::string> expected;
    for (float v : values) expected.push_back(PrintfC("%.4g", v));
    InBothLocales([&](const char* locale) {
        // One string serves all the values and starts with text in it, so a formatter that
        // appended instead of replacing would fail at once.
        CZString out("old");
        for (size_t i = 0; i < values.size(); ++i) {
            ZFormatFloat(values[i], out, false);
            ASSERT_STREQ(out.GetText(), expected[i].c_str()) << values[i] << " in " << locale;
        }
        ZFormatLong(-42, out, false);
        EXPECT_STREQ(out.GetText(), "-42");
    });
}

TEST(NumberText, DisplayTextsGroupDigitsAndNameTheLimitsInfinity) {
    struct FloatCase {
        float x;
        const char* text;
    };
    // Six decimals are tried and trailing zeros dropped, so 0.1f, really 0.100000001..., shows as
    // 0.1. Values too small or too large for that form fall back to an exponent, and the largest
    // finite float of either sign reads as infinity.
    const FloatCase floats[] = {
        {1234.5f, "1,234.5"},
        {0.0f, "0"},
        {0.1f, "0.1"},
        {-0.5f, "-0.5"},
        {1234567.0f, "1,234,567"},
        {-1000.25f, "-1,000.25"},
        {3.4028235e38f, "Infinity"},
        {-3.4028235e38f, "-Infinity"},
        {1e-7f, "1e-07"},
        {0.000001f, "1e-06"},  // no non-zero digit among six decimals
        {1e17f, "1e+17"},
        {12.0f, "12"},
    };
    InBothLocales([&](const char* locale) {
        CZString out;
        for (const FloatCase& c : floats) {
            ZFormatFloat(c.x, out, true);
            EXPECT_STREQ(out.GetText(), c.text) << c.x << " in " << locale;
        }
    });

    struct LongCase {
        int32_t v;
        const char* text;
    };
    // The smallest value is written as a subtraction because 2147483648 does not fit an int
    // literal. 999 and 1000 stand on either side of the first separator.
    const LongCase longs[] = {{-1234567, "-1,234,567"},
                              {2147483647, "Infinity"},
                              {-2147483647 - 1, "-Infinity"},
                              {0, "0"},
                              {999, "999"},
                              {1000, "1,000"},
                              {-7, "-7"}};
    CZString out;
    for (const LongCase& c : longs) {
        ZFormatLong(c.v, out, true);
        EXPECT_STREQ(out.GetText(), c.text) << c.v;
    }
    // The limit becomes a word only in the display form; the plain form keeps its digits.
    ZFormatLong(2147483647, out, false);
    EXPECT_STREQ(out.GetText(), "2147483647");

    // Twenty digits and six commas. The inner group 073 must keep its leading zero.
    ZFormatGroupedNumber(std::numeric_limits<uint64_t>::max(), out);
    EXPECT_STREQ(out.GetText(), "18,446,744,073,709,551,615");
    ZFormatGroupedNumber(1000000, out);
    EXPECT_STREQ(out.GetText(), "1,000,000");
    // The magnitude 9223372036854775808 does not fit int64_t, so the sign cannot simply be removed
    // by negating in the signed type.
    ZFormatGroupedLong(std::numeric_limits<int64_t>::min(), out);
    EXPECT_STREQ(out.GetText(), "-9,223,372,036,854,775,808");
}

TEST(NumberText, GroupedFloatRefusesWhatItCannotShow) {
    CZString out("kept?");
    // 2 to the power 53 is the first whole number refused; the value one below it is accepted at
    // the end of this test. A refusal also empties the string.
    EXPECT_FALSE(ZFormatGroupedFloat(9007199254740992.0, 2, out));
    EXPECT_STREQ(out.GetText(), "");
    EXPECT_FALSE(ZFormatGroupedFloat(0.004, 2, out));
    EXPECT_FALSE(ZFormatGroupedFloat(std::nan(""), 2, out));
    EXPECT_FALSE(ZFormatGroupedFloat(INFINITY, 2, out));
    // With no decimals allowed, 0.5 has no non-zero digit to show, just as 0.004 has none in two
    // decimals. Refusing keeps a non-zero value from reading as 0.
    EXPECT_FALSE(ZFormatGroupedFloat(0.5, 0, out));
    EXPECT_TRUE(ZFormatGroupedFloat(0.05, 2, out));
    EXPECT_STREQ(out.GetText(), "0.05");
    EXPECT_TRUE(ZFormatGroupedFloat(-2.75, 40, out)) << "decimals clamp to 15";
    EXPECT_STREQ(out.GetText(), "-2.75");
    EXPECT_TRUE(ZFormatGroupedFloat(9007199254740991.0, 3, out));
    EXPECT_STREQ(out.GetText(), "9,007,199,254,740,991");
}

// Asks whether two decimals hide part of the value: 0.25 fits exactly, 0.125 has a third digit.
// Infinity has no decimals and answers false.
TEST(NumberText, HiddenDecimalsAreDigitsBeyondTheSecond) {
    EXPECT_TRUE(ZHasHiddenDecimals(0.1f)) << "0.1f is 0.100000001...";
    EXPECT_FALSE(ZHasHiddenDecimals(0.25f));
    EXPECT_FALSE(ZHasHiddenDecimals(-3.5f));
    EXPECT_FALSE(ZHasHiddenDecimals(0.0f));
    EXPECT_TRUE(ZHasHiddenDecimals(0.125f));
    EXPECT_FALSE(ZHasHiddenDecimals(std::numeric_limits<float>::infinity()));
}

TEST(NumberText, ScannersReadWhatTheCScannerReads) {
    // No results are written beside these texts: whatever sscanf makes of a half-finished "1e" or
    // "0X" is the expected answer. "1,5" must stop at the comma even where the locale uses a comma
    // as its decimal point.
    const char* texts[] = {"12abc",    "  -7 8", "+3",     "-",         "+",       "",          "abc",
                           "0x1A",     "1e3",    ".5",     "-.25e-1 x", "inf",     "-Infinity", "nan",
                           "0x1p3",    "1,5",    "\t\n42", "ff8000",    "-ff",     "0X",        "0xg",
                           "7fffffff", "1e",     "1.e+ 2", "infinit",   "nan(12)x"};
    InBothLocales([&](const char* locale) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string("\"") + text + "\" in " + locale);
            // Oracles: the C library's scanner, run in the C locale.
            locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
            // uselocale changes the calling thread alone and for a short time, so the process-wide
            // locale is back in force when the scanners under test run.
            locale_t previous = uselocale(c);
            int n = 0, wantLong = 0;
            float wantFloat = 0;
            unsigned wantHex = 0;
            // %n stores the number of characters read but is not counted in the result, so 1 means
            // a number was found. It is not reached on failure, hence the resets of n.
            const int gotLongCount = std::sscanf(text, "%d%n", &wantLong, &n);
            const int longEnd = n;
            n = 0;
            const int gotFloatCount = std::sscanf(text, "%f%n", &wantFloat, &n);
            const int floatEnd = n;
            n = 0;
            const int gotHexCount = std::sscanf(text, "%x%n", &wantHex, &n);
            const int hexEnd = n;
            // The thread must leave the locale before it is freed.
            uselocale(previous);
            freelocale(c);

            const char* p = text;
            // The odd starting value shows that a failed scan writes nothing.
            int32_t l = -99;
            EXPECT_EQ(ZScanLong(p, l), gotLongCount == 1);
            if (gotLongCount == 1) {
                EXPECT_EQ(l, wantLong);
                EXPECT_EQ(p - text, longEnd);
            } else {
                EXPECT_EQ(p, text);
                EXPECT_EQ(l, -99);
            }
            p = text;
            float f = -99;
            EXPECT_EQ(ZScanFloat(p, f), gotFloatCount == 1);
            if (gotFloatCount == 1) {
                // NaN is not equal to itself, so the "nan" texts need the second condition.
                EXPECT_TRUE(f == wantFloat || (std::isnan(f) && std::isnan(wantFloat)))
                    << f << " vs " << wantFloat;
                EXPECT_EQ(p - text, floatEnd);
            }
            p = text;
            uint32_t h = 0;
            EXPECT_EQ(ZScanHexLong(p, h), gotHexCount == 1);
            if (gotHexCount == 1) {
                EXPECT_EQ(h, wantHex);
                EXPECT_EQ(p - text, hexEnd);
            }
        }
    });
    // Kept apart from the oracle loop because sscanf has no defined result for a number that does
    // not fit its target.
    const char* big = "99999999999";
    int32_t l = 0;
    EXPECT_TRUE(ZScanLong(big, l));
    EXPECT_EQ(l, 2147483647) << "saturates at the 32-bit range";
}

}  // namespace number_text_test
