/*
 * Checks the text side of typed values: plain, display and page formatting, parsing, and the
 * change to and from display units. Plain and Page wrap the two formatters, and their results are
 * compared with literals or with what the C library prints. The formatting and parsing tables run
 * through InBothLocales, so one set of expectations must hold under a decimal point and a decimal
 * comma alike. Page text is also fed back to the parser, which ties the two directions together.
 */
#include "foundation/values/TypedValueText.h"

#include "tests/foundation/values/TypedValueTestUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace typed_value_text_test {

using namespace tv;

// display chooses between the two number styles of ZFormatValue: 1234.5 reads 1234 in plain text
// and 1,234.5 in display text.
std::string Plain(const CZTypedValue& v, bool display = false) {
    CZString out;
    ZFormatValue(v, out, display);
    return out.GetText();
}

// Goes through a different formatter from Plain, with its own rules: a true Bool reads Yes here
// and true there.
std::string Page(const CZTypedValue& v, bool plus = false) {
    CZString out;
    v.FormatForDisplay(out, plus);
    return out.GetText();
}

// snprintf follows the current locale, so reference texts have to be taken while the C locale is
// active. The longest text needed is 1e30 with two decimals, 34 characters, which fits the buffer.
std::string CPrintf(const char* format, double x) {
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

// Runs body in the C locale and again with a decimal-comma locale.
template <typename Body>
void InBothLocales(Body body) {
    body();
    // Passing null only asks for the current name. The answer points to storage that a later
    // setlocale may overwrite, so it is copied before the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A setlocale that fails leaves the locale as it was, so the early return has nothing to
    // restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        ADD_FAILURE() << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
        return;
    }
    body();
    // An ASSERT inside body returns from that lambda alone, so this line is still reached and the
    // tests that follow do not inherit the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TypedValueText, PlainAndDisplayTextsFollowTheKindTable) {
    struct Case {
        CZTypedValue v;
        const char* plain;
        const char* display;
    };
    // Plain text keeps four significant digits, so 1234.5 becomes 1234 and the largest float
    // 3.403e+38. Display text groups thousands and shows the largest float and the largest Long as
    // Infinity. Colours appear as 0 to 255 without alpha, with 0.5 as 128.
    const Case cases[] = {
        {Bool(true), "true", "true"},
        {Float(0.1f), "0.1", "0.1"},
        {Float(1234.5f), "1234", "1,234.5"},
        {Float(0), "0", "0"},
        {Float(3.4028235e38f), "3.403e+38", "Infinity"},
        {Long(-1234567), "-1234567", "-1,234,567"},
        {Long(2147483647), "2147483647", "Infinity"},
        {Vct2(1, 2), "[1  2]", "[1  2]"},
        {Vct3(0.5f, -1, 1e6f), "[0.5  -1  1e+06]", "[0.5  -1  1,000,000]"},
        {Vct4(1, 2, 3, 4), "[1  2  3  4]", "[1  2  3  4]"},
        {Quat(1, 0, 0.5f, 0), "[1  0  0.5  0]", "[1  0  0.5  0]"},
        {Ori(0.25f, 0.5f, 0), "[0.25  0.5  0]", "[0.25  0.5  0]"},
        {Color(1, 0.5f, 0, 1), "[255  128  0]", "[255  128  0]"},
        {String("text"), "text", "text"},
        {None(), "<UNKNOWN VALUE TYPE>", "<UNKNOWN VALUE TYPE>"},
        {Geom({{1, 2, 3}}), "<UNKNOWN VALUE TYPE>", "<UNKNOWN VALUE TYPE>"},
        {Box({0, 0, 0}, {1, 2, 3}), "0.00 0.00 0.00 1.00 2.00 3.00", "0.00 0.00 0.00 1.00 2.00 3.00"},
    };
    InBothLocales([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(Plain(c.v), c.plain) << Describe(c.v);
            EXPECT_EQ(Plain(c.v, true), c.display) << Describe(c.v);
        }
    });

    CZTypedValue v = Vct2(1, 2);
    v.SetElementIndex(4);
    // The conversion happens in place: the kind changes to String while element index 4 stays.
    ZValueToString(v, false);
    EXPECT_EQ(v.GetKind(), K::String);
    EXPECT_EQ(v.GetElementIndex(), 4);
    EXPECT_STREQ(v.GetText(), "[1  2]");
    ZValueToString(v, true);
    EXPECT_STREQ(v.GetText(), "[1  2]") << "a String stays as it is";
}

TEST(TypedValueText, PageTextHasTwoDecimalsAndMarksHiddenDigits) {
    struct Case {
        CZTypedValue v;
        const char* plain;
        const char* plus;
    };
    // With plus set, a + marks a number that two decimals do not show exactly. The float nearest
    // 0.1 is not quite 0.1 and gets one, 0.25 does not, and 0.125 is a tie that shows as 0.12+.
    // Inside a list a blank takes the place of a missing mark, so 0.5 and 0.25 sit two blanks from
    // what follows, but no blank trails the last number.
    const Case cases[] = {
        {Float(0.1f), "0.10", "0.10+"},
        {Float(0.25f), "0.25", "0.25"},
        {Vct2(0.5f, 0.1f), "0.50 0.10", "0.50  0.10+"},
        {Vct2(0.1f, 0.5f), "0.10 0.50", "0.10+ 0.50"},
        {Vct3(1, 2, 3), "1.00 2.00 3.00", "1.00  2.00  3.00"},
        {Vct4(0.125f, 1, 1, 0.3f), "0.12 1.00 1.00 0.30", "0.12+ 1.00  1.00  0.30+"},
        {Ori(0.5f, 0, 0.25f), "0.50 0.00 0.25", "0.50  0.00  0.25"},
        {Box({0.5f, 0, 0}, {1, 1, 0.1f}), "0.50 0.00 0.00 1.00 1.00 0.10",
         "0.50  0.00  0.00  1.00  1.00  0.10+"},
        {Bool(true), "Yes", "Yes"},
        {Bool(false), "No", "No"},
        {Long(-12345), "-12345", "-12345"},
        {Color(1, 0.5f, 0, 0.2f), "255 128 0", "255 128 0"},
        {String("x y"), "x y", "x y"},
        {Quat(1, 0, 0, 0), "<UNKNOWN VALUE TYPE>", "<UNKNOWN VALUE TYPE>"},
        {None(), "<UNKNOWN VALUE TYPE>", "<UNKNOWN VALUE TYPE>"},
    };
    InBothLocales([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(Page(c.v), c.plain) << Describe(c.v);
            EXPECT_EQ(Page(c.v, true), c.plus) << Describe(c.v);
        }
    });
}

TEST(TypedValueText, NumberTextsAgreeWithTheCLibraryInAnyLocale) {
    // 0.005 and 0.015 lie close to a rounding tie at two decimals, where the exact float value
    // decides the direction, and -0.0 has to keep its sign.
    std::vector<float> values = {0.1f, 1.0f / 3.0f, -2.5f, 1e-5f, 123456.789f, 0.005f, 0.015f, -0.0f, 1e30f};
    std::vector<std::string> g, f;
    for (float x : values) {
        // The references are taken before the locale is switched. In the comma locale the same
        // call would print 0,1 and the comparison would demand the wrong text.
        g.push_back(CPrintf("%.4g", x));
        f.push_back(CPrintf("%.2f", x));
    }
    InBothLocales([&] {
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(Plain(Float(values[i])), g[i]);
            EXPECT_EQ(Page(Float(values[i])), f[i]);
        }
    });
}

TEST(TypedValueText, ParsingAcceptsEachKindsTextForm) {
    // Expected channels are built by multiplying with this factor because they are compared
    // exactly, and dividing by 255 may round differently.
    constexpr float inv255 = 1.0f / 255.0f;
    struct Case {
        CZTypedValue start;
        const char* text;
        bool ok;
        CZTypedValue expected;
    };
    // Colour text comes in three forms: whole numbers count from 0 to 255, so 1 0 0 is a red of
    // 1/255; with decimal points, as in 1.0 0 0, they count from 0 to 1; and six hex digits work
    // with or without the #. Channels out of range are clamped, so 300 gives 1 and -4 gives 0.
    // Trailing text is ignored, as in 42abc, but too few numbers fail.
    const Case cases[] = {
        {Bool(false), "yes", true, Bool(true)},
        {Bool(false), "Y", true, Bool(true)},
        {Bool(true), "no", true, Bool(false)},
        {Bool(false), "1", true, Bool(true)},
        {Bool(true), "0", true, Bool(false)},
        {Bool(false), "2", false, Bool(false)},
        {Bool(false), "-1x", false, Bool(false)},
        {Bool(false), "true", false, Bool(false)},
        {Bool(false), "", false, Bool(false)},
        {Bool(false), " y", false, Bool(false)},
        {Float(0), " -2.5e1", true, Float(-25)},
        {Float(7), "x", false, Float(7)},
        {Long(0), "42abc", true, Long(42)},
        {Long(0), "4.9", true, Long(4)},
        {Long(5), "", false, Long(5)},
        {Vct2(0, 0), "1 2", true, Vct2(1, 2)},
        {Vct2(0, 0), "1", false, Vct2(0, 0)},
        {Vct3(0, 0, 0), "1\t2\n3", true, Vct3(1, 2, 3)},
        {Vct4(0, 0, 0, 0), "1 2 3 4 5", true, Vct4(1, 2, 3, 4)},
        {Vct4(0, 0, 0, 0), "1 2 3", false, Vct4(0, 0, 0, 0)},
        {Ori(0, 0, 0), "0.1 0.2 0.3", true, Ori(0.1f, 0.2f, 0.3f)},
        {Color(0, 0, 0, 1), "1 0 0", true, Color(inv255, 0, 0, 1)},
        {Color(0, 0, 0, 1), "1.0 0 0", true, Color(1, 0, 0, 1)},
        {Color(0, 0, 0, 1), "0.5 0.25 2 0.5", true, Color(0.5f, 0.25f, 1, 0.5f)},
        {Color(0, 0, 0, 1), "#FF8000", true, Color(1, 128 * inv255, 0, 1)},
        {Color(0, 0, 0, 1), "ff8000", true, Color(1, 128 * inv255, 0, 1)},
        {Color(0, 0, 0, 1), "#FF80", false, Color(0, 0, 0, 1)},
        {Color(0, 0, 0, 1), "red", false, Color(0, 0, 0, 1)},
        {Color(0, 0, 0, 1), "300 -4 128", true, Color(1, 0, 128 * inv255, 1)},
        {String("old"), "new text", true, String("new text")},
        {Box({0, 0, 0}, {0, 0, 0}), "1 2 3 4 5 6", true, Box({1, 2, 3}, {4, 5, 6})},
        {Box({0, 0, 0}, {0, 0, 0}), "1 2 3 4 5", false, Box({0, 0, 0}, {0, 0, 0})},
        {Quat(1, 0, 0, 0), "1 0 0 0", false, Quat(1, 0, 0, 0)},
        {None(), "1", false, None()},
        {Geom({}), "1 2 3", false, Geom({})},
    };
    InBothLocales([&] {
        for (const Case& c : cases) {
            // The failing rows repeat their start value as the expected one, so a parse that fails
            // must leave the value as it was.
            CZTypedValue v = c.start;
            EXPECT_EQ(v.ParseText(c.text), c.ok) << Describe(c.start) << " \"" << c.text << "\"";
            // Same would accept two boxes with different corners, so these are compared directly.
            // For None and Geom only the answer of ParseText is checked.
            if (c.expected.GetKind() == K::Box) {
                EXPECT_EQ(*v.GetBox(), *c.expected.GetBox()) << c.text;
            } else if (c.expected.GetKind() != K::None && c.expected.GetKind() != K::Geom) {
                EXPECT_TRUE(Same(v, c.expected)) << "\"" << c.text << "\"";
            }
        }
    });

    CZTypedValue s = String("x");
    // A String may have no text, so null is accepted and clears it, whereas a Float has no number
    // to take from null.
    EXPECT_TRUE(s.ParseText(nullptr));
    EXPECT_EQ(s.GetText(), nullptr);
    CZTypedValue f = Float(3);
    EXPECT_FALSE(f.ParseText(nullptr));
    CZTypedValue fresh;
    // The kind is set without a payload here, so the checks below can see that storage appears
    // only once all three numbers have been read.
    fresh.ClearAndSetKind(K::Vct3);
    EXPECT_FALSE(fresh.ParseText("1 2"));
    EXPECT_FALSE(fresh.HasPayload()) << "a failed parse allocates nothing";
    EXPECT_TRUE(fresh.ParseText("1 2 3"));
    EXPECT_TRUE(Same(fresh, Vct3(1, 2, 3)));
}

TEST(TypedValueText, PageTextParsesBackToTheValueForEveryParsedKind) {
    const CZTypedValue values[] = {
        Bool(true),
        Bool(false),
        Float(-12.25f),
        Long(-77),
        Vct2(1.5f, -2),
        Vct3(0.25f, 0.5f, 0.75f),
        Vct4(1, 2, 3, 4),
        Ori(0.5f, -0.25f, 1),
        Color(1, 0.2f, 0, 1),
        String("a b"),
        Box({0, 1, 2}, {3, 4, 5.5f}),
    };
    InBothLocales([&] {
        for (const CZTypedValue& v : values) {
            const std::string text = Page(v);
            CZTypedValue back = v;
            // Start from a different value of the same kind.
            back.ScaleInPlace(3);
            // Scaling is no way to turn true into false, so a Bool gets the opposite value by
            // hand. Otherwise a parse that stored nothing could pass.
            if (back.GetKind() == K::Bool) back.SetBool(!v.GetBool());
            ASSERT_TRUE(back.ParseText(text.c_str())) << text;
            if (v.GetKind() == K::Box) {
                EXPECT_EQ(*back.GetBox(), *v.GetBox()) << text;
            } else if (v.GetKind() == K::Color) {
                // Rounding a channel to a whole number moves it by at most half a step of 1/255.
                EXPECT_TRUE(Same(back, v, 0.5f / 255.0f)) << text;  // the page shows 0-255 channels
            } else {
                // Rounding to two decimals moves a number by at most 0.005, and 0.006 leaves a
                // little room for float error.
                EXPECT_TRUE(Same(back, v, 0.006f)) << text;  // two decimals
            }
        }
    });
}

TEST(TypedValueText, DisplayUnitsConvertThereAndBack) {
    constexpr double pi = 3.141592653589793;
    struct Case {
        CZTypedValue v;
        int32_t unit;
        CZTypedValue shown;
        float tol = 0.0f;
    };
    // Unit 2 turns radians into degrees, 3 multiplies by 100, and 4 takes the cube root times 100,
    // so 0.125 gives 0.5 and then 50. Units 6 to 9 leave the first component alone and change the
    // others: 6 as unit 2 does, 7 as unit 3, 8 as unit 4, and 9 to whole numbers up to 255, with
    // 0.5 shown as 128.
    const Case cases[] = {
        {Float(static_cast<float>(pi / 2)), 2, Float(90)},
        {Vct3(static_cast<float>(pi), 0, static_cast<float>(-pi / 4)), 2, Vct3(180, 0, -45)},
        {Float(0.5f), 3, Float(50)},
        {Vct2(0.25f, 2), 3, Vct2(25, 200)},
        {Float(0.125f), 4, Float(50), 1e-4f},
        {Vct4(1, static_cast<float>(pi), 0.5f, 0.008f), 6,
         Vct4(1, 180, static_cast<float>(0.5 * 180 / pi), 0.008f * 180 / static_cast<float>(pi)), 1e-4f},
        {Vct3(7, 0.5f, 0.25f), 7, Vct3(7, 50, 25)},
        {Vct2(7, 0.125f), 8, Vct2(7, 50), 1e-4f},
        {Vct4(1, 0.5f, 0.25f, 1), 9, Vct4(1, 128, 64, 255)},
        {Ori(static_cast<float>(pi / 2), 0, 0), 2, Ori(90, 0, 0)},
    };
    for (const Case& c : cases) {
        CZTypedValue v = c.v;
        ZValueToDisplayUnits(v, c.unit);
        EXPECT_TRUE(Same(v, c.shown, c.tol)) << "unit " << c.unit << " of " << Describe(c.v);
        ZValueFromDisplayUnits(v, c.unit);
        // Unit 9 shows whole numbers, so a component may come back up to one step of 1/255 away.
        // The other units have to return within 1e-5.
        const float back = c.unit == 9 ? 1.0f / 255.0f : 1e-5f;
        EXPECT_TRUE(Same(v, c.v, back)) << "unit " << c.unit << " back, from " << Describe(c.v);
    }

    // The Part's exact values.
    CZTypedValue fifty = Float(50);
    ZValueFromDisplayUnits(fifty, 3);
    // The factor is 0.01 as a float, widened to double and slightly too small. The product is
    // about 0.499999989, which is nearer to 0.5 than to the next float below, so narrowing gives
    // exactly 0.5.
    EXPECT_EQ(fifty.GetFloat(), static_cast<float>(50.0 * 0.009999999776482582));
    EXPECT_EQ(fifty.GetFloat(), 0.5f);
    CZTypedValue negative = Float(-1);
    ZValueToDisplayUnits(negative, 4);
    // NaN does not compare equal even to itself, so this needs isnan and not a comparison with an
    // expected value.
    EXPECT_TRUE(std::isnan(negative.GetFloat())) << "the cube root of a negative number is NaN";
    CZTypedValue cubed = Float(50);
    // The way back divides by 100 and cubes: 50 becomes 0.5, and 0.5 * 0.5 * 0.5 is 0.125.
    ZValueFromDisplayUnits(cubed, 4);
    EXPECT_FLOAT_EQ(cubed.GetFloat(), 0.125f);

    // Pairs without a rule change nothing.
    struct Unchanged {
        CZTypedValue v;
        int32_t unit;
    };
    // A rule depends on the kind as well as on the unit: 9 changes a Vct4 in the table above, but
    // not a Float, a Vct3 or a Color.
    const Unchanged unchanged[] = {
        {Float(1), 0},    {Float(1), 1},         {Float(1), 5},
        {Float(1), 6},    {Float(1), 9},         {Long(5), 2},
        {Bool(true), 3},  {Quat(0, 1, 0, 0), 2}, {Color(0.5f, 0.5f, 0.5f, 1), 9},
        {String("1"), 3}, {Vct3(1, 2, 3), 9},    {Ori(0.1f, 0, 0), 3},
        {Vct2(1, 2), 10},
    };
    for (const Unchanged& c : unchanged) {
        CZTypedValue v = c.v;
        ZValueToDisplayUnits(v, c.unit);
        EXPECT_TRUE(Same(v, c.v)) << "unit " << c.unit << " " << Describe(c.v);
        ZValueFromDisplayUnits(v, c.unit);
        EXPECT_TRUE(Same(v, c.v)) << "unit " << c.unit << " " << Describe(c.v);
    }

    // An Ori converts back only while its Euler angles are current.
    CZTypedValue o = OriQuat(0, 0, 0, 1);
    const CZTypedValue before = o;
    // Unit 2 does convert the Ori made from Euler angles in the table above. This one was set from
    // a quaternion, so its rotation must come through unchanged.
    ZValueFromDisplayUnits(o, 2);
    EXPECT_TRUE(Same(o, before));
}

}  // namespace typed_value_text_test
