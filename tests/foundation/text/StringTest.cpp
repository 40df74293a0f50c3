/*
 * Exercises CZString: its buffer states and growth, searching and editing, number parsing,
 * formatting and stream form. Much of it rests on the difference between a string without a buffer
 * and an empty string that holds one: both read as "", but they compare differently. Several tests
 * feed a string its own text, since growth or overlap could then destroy the source during the
 * copy. Formatting is checked against snprintf where the two should agree, and against fixed texts
 * where CZString has rules of its own.
 */
#include "foundation/text/String.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <string>
#include <utility>

TEST(String, AssigningEmptyTextToABufferlessStringAllocates32Bytes) {
    CZString s;
    EXPECT_FALSE(s.HasBuffer());
    // Having no buffer corresponds to a null text, not to an empty one, although GetText answers
    // "" in both states.
    EXPECT_FALSE(s.EqualsCStr(""));
    EXPECT_STREQ(s.GetText(), "");
    s.AssignCStr("");
    EXPECT_TRUE(s.HasBuffer());
    EXPECT_EQ(s.GetCapacity(), 32);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.EqualsCStr(""));
    EXPECT_FALSE(s.EqualsCStr(nullptr));
    // Assigning null gives the buffer up, whereas assigning "" above created one.
    s.AssignCStr(nullptr);
    EXPECT_FALSE(s.HasBuffer());
    EXPECT_TRUE(s.EqualsCStr(nullptr));
}

TEST(String, GrowthAddsAtLeast32BytesAndKeepsTheText) {
    CZString s;
    s.AssignCStr("abc");
    EXPECT_EQ(s.GetCapacity(), 32);
    // 3 + 28 characters and the terminator fill the 32 bytes exactly.
    s.Append(std::string(28, 'x').c_str(), 28);  // 31 characters fit
    EXPECT_EQ(s.GetCapacity(), 32);
    s.PushChar('y');  // 32 characters need 33 bytes: grows by 32
    EXPECT_EQ(s.GetCapacity(), 64);
    EXPECT_EQ(s.GetLength(), 32);
    // The text needs 32 + 100 + 1 = 133 bytes, more than the 64 + 32 = 96 that the usual step
    // would give.
    s.Append(std::string(100, 'z').c_str(), 100);  // needed size beats capacity + 32
    EXPECT_EQ(s.GetCapacity(), 133);
    EXPECT_EQ(s.View(), "abc" + std::string(28, 'x') + "y" + std::string(100, 'z'));
    s.PushChar('\0');  // a terminator, length unchanged
    EXPECT_EQ(s.GetLength(), 132);
}

TEST(String, ShortTextsMoveCopyAndGrowLikeLongOnes) {
    // A text of up to 31 characters lives in the string itself; it must
    // behave exactly as a heap buffer would when moved, copied, assigned
    // from itself and grown past the first size.
    const std::string shortText = "Shape_00042";
    const std::string longText(40, 'q');
    // Lengths 31 and 32 stand on either side of the small buffer's limit, where the terminator
    // takes the last byte.
    for (const std::string& text : {shortText, longText, std::string(31, 's'), std::string(32, 't')}) {
        SCOPED_TRACE(text.size());
        CZString a(text.c_str());
        // Room for the text and its terminator, but at least 32: 11 characters give 32, and 40
        // give 41.
        EXPECT_EQ(a.GetCapacity(), std::max<int32_t>(32, static_cast<int32_t>(text.size()) + 1));
        CZString copy(a);
        EXPECT_EQ(copy.View(), text);
        EXPECT_NE(copy.GetText(), a.GetText()) << "a copy has a buffer of its own";
        CZString moved(std::move(a));
        EXPECT_EQ(moved.View(), text);
        EXPECT_EQ(moved.GetCapacity(), copy.GetCapacity());
        // Reading the moved-from string is deliberate: these lines fix the state a move must leave
        // behind.
        EXPECT_FALSE(a.HasBuffer()) << "the source of a move is left without a buffer";
        EXPECT_EQ(a.GetCapacity(), 0);
        CZString target("old text");
        target = std::move(moved);
        EXPECT_EQ(target.View(), text);
        target = copy;
        EXPECT_EQ(target.View(), text);
        // Self-assignment must not drop the old text before copying it.
        target = target;
        EXPECT_EQ(target.View(), text);
        // The tail of its own text, then that text grown past the first size.
        target.AssignCStr(target.GetText() + 1);
        EXPECT_EQ(target.View(), text.substr(1));
        // The source pointer leads into the buffer that may be replaced. From 40 characters the
        // tail has 39, and doubling it to 78 forces growth, while the 10-character tail of the
        // short text still fits.
        target.Append(target.GetText(), target.GetLength());
        EXPECT_EQ(target.View(), text.substr(1) + text.substr(1));
        target.Free();
        EXPECT_FALSE(target.HasBuffer());
        // After Free the string starts again from the smallest capacity, whatever size it had
        // before.
        target.AssignCStr("again");
        EXPECT_EQ(target.GetCapacity(), 32);
        EXPECT_STREQ(target.GetText(), "again");
    }
}

TEST(String, AppendingItsOwnTextIsSafeAcrossReallocation) {
    CZString s;
    s.AssignCStr("0123456789012345678901234567890");  // 31 characters, full buffer
    // 62 characters and a terminator do not fit 32 bytes, so the buffer is replaced while the
    // argument still points into the old one. The source must be copied before that buffer goes.
    s.Append(s.GetText(), s.GetLength());
    EXPECT_EQ(s.View(), "01234567890123456789012345678900123456789012345678901234567890");
    // Source and destination are the same buffer here, so the copy must cope with moving text
    // towards the front.
    s.Assign(s.GetText() + 10, 5);
    EXPECT_EQ(s.View(), "01234");
}

TEST(String, SubstringsFollowTheirClampingRules) {
    // The two methods treat negative numbers differently. For AssignSubstr a negative start counts
    // from the end, so -3 in "hello" gives "llo" and -99 stops at 0, while a negative count gives
    // nothing. For AssignSubstring a negative start becomes 0 and a negative end counts from the
    // end: (1, -1) takes positions 1 to 3, "ell". The end position itself is not included.
    struct Case {
        const char* src;
        bool bySubstr;  // AssignSubstr (start, count) or AssignSubstring (start, end)
        int32_t a, b;
        const char* expected;
    } cases[] = {
        {"hello", true, -3, 10, "llo"}, {"hello", true, 5, 2, ""},      {"", true, 0, 3, ""},
        {"hello", true, 1, -4, ""},     {"hello", true, -99, 2, "he"},  {nullptr, true, 0, 1, ""},
        {"hello", false, 1, -1, "ell"}, {"hello", false, -2, 3, "hel"}, {"hello", false, 0, 99, "hello"},
        {"hello", false, 3, 3, ""},     {"hello", false, 0, -9, ""},    {"", false, 0, 3, ""},
    };
    for (const auto& c : cases) {
        CZString s("keep");
        if (c.bySubstr)
            s.AssignSubstr(c.src, c.a, c.b);
        else
            s.AssignSubstring(c.src, c.a, c.b);
        EXPECT_STREQ(s.GetText(), c.expected) << (c.src ? c.src : "(null)") << " " << c.a << " " << c.b;
        EXPECT_EQ(s.GetLength(), static_cast<int32_t>(std::strlen(c.expected)));
        EXPECT_TRUE(s.HasBuffer()) << "an empty result keeps the held buffer";
    }
}

TEST(String, IndexSearchesClampAndAnswerMinusOne) {
    CZString abc("abc"), empty;
    // The start is limited to the text's length, and an empty or null search text matches right
    // there.
    EXPECT_EQ(abc.IndexOf("", 99), 3);
    EXPECT_EQ(abc.IndexOf(nullptr, -5), 0);
    EXPECT_EQ(abc.IndexOf("c", 0), 2);
    EXPECT_EQ(abc.IndexOf("a", 1), -1);
    EXPECT_EQ(empty.IndexOf("a", 0), -1);
    EXPECT_EQ(abc.LastIndexOf("abcd", 3), -1);
    // The second argument is the highest position where a match may begin: "b" stands at 1, so a
    // limit of 0 misses it and a limit of 1 finds it.
    EXPECT_EQ(abc.LastIndexOf("b", 0), -1);
    EXPECT_EQ(abc.LastIndexOf("b", 1), 1);
    EXPECT_EQ(abc.LastIndexOf("bc", 99), 1);
    EXPECT_EQ(abc.LastIndexOf("", 99), 3);
    EXPECT_EQ(empty.LastIndexOf("a", 0), -1);
    EXPECT_EQ(abc.Find("bc"), abc.GetText() + 1);
    EXPECT_EQ(abc.Find("x"), nullptr);
    // A string without a buffer answers with an empty text here, where the failed search one line
    // up gives null.
    EXPECT_STREQ(empty.Find("x"), "");
}

TEST(String, CaseAndWhiteSpaceActOnAsciiOnly) {
    // With nothing but white space, trimming from both sides must meet without running past the
    // text.
    CZString s(" \t\n ");
    s.Trim();
    EXPECT_STREQ(s.GetText(), "");
    s.AssignCStr("  Caf\xE9 x\t ");
    s.Trim();
    EXPECT_STREQ(s.GetText(), "Caf\xE9 x");
    // Byte 0xE9 is a letter in some single-byte encodings, but changing case must leave it as it
    // is.
    s.ToUpper();
    EXPECT_STREQ(s.GetText(), "CAF\xE9 X");
    s.ToLower();
    EXPECT_STREQ(s.GetText(), "caf\xE9 x");
    s.AssignCStr("\xA0x\xA0");  // non-ASCII bytes are never white space
    s.Trim();
    EXPECT_EQ(s.GetLength(), 3);
    s.AssignCStr(" a b  ");
    s.TrimRight();
    EXPECT_STREQ(s.GetText(), " a b");
}

TEST(String, ReplaceAllDoesNotRescanInsertedText) {
    // "aaaa" has matches at 0 and 2, giving "aa"; scanning the result again would shrink it to
    // "a", and replacing "b" with "bb" would never end. A null replacement deletes the match, and
    // an empty search text changes nothing.
    struct Case {
        const char* text;
        const char* find;
        const char* repl;
        const char* expected;
    } cases[] = {
        {"aaaa", "aa", "a", "aa"}, {"abab", "b", "bb", "abbabb"}, {"abc", "b", nullptr, "ac"},
        {"abc", "x", "y", "abc"},  {"abc", "", "y", "abc"},       {"a.b.c", ".", "::", "a::b::c"},
    };
    for (const auto& c : cases) {
        CZString s(c.text);
        s.ReplaceAll(c.find, c.repl);
        EXPECT_STREQ(s.GetText(), c.expected) << c.text;
    }
}

TEST(String, ParsingReadsDecimalNumbersLikeA32BitScanf) {
    // Numbers outside the range stop at its limits. Unsigned parsing wraps a small negative
    // number, so -17 becomes 4294967296 - 17 = 4294967279, but one too large in magnitude gives
    // the maximum.
    struct Case {
        const char* text;
        bool ok;
        int32_t asLong;
        uint32_t asULong;
    } cases[] = {
        {"42", true, 42, 42},
        {"  -17xyz", true, -17, 4294967279u},
        {"+5", true, 5, 5},
        {"99999999999", true, INT32_MAX, UINT32_MAX},
        {"-99999999999", true, INT32_MIN, UINT32_MAX},
        {"x1", false, 0, 0},
        {"-", false, 0, 0},
    };
    for (const auto& c : cases) {
        CZString s(c.text);
        // A failed ParseLong must leave its output alone, so the start value has to survive.
        // ParseULong has no way to report failure and answers 0.
        int32_t out = 1234;
        EXPECT_EQ(s.ParseLong(out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.asLong : 1234) << c.text;
        EXPECT_EQ(s.ParseULong(), c.asULong) << c.text;
    }
    CZString empty;
    int32_t untouched = 9;
    EXPECT_FALSE(empty.ParseLong(untouched));
    EXPECT_EQ(untouched, 9);
    EXPECT_EQ(empty.ParseULong(), 0u);
}

TEST(String, NumbersAppendInDecimal) {
    CZString s("x");
    s.SetLong(INT32_MIN);
    EXPECT_STREQ(s.GetText(), "-2147483648");
    // SetLong replaced the "x", while this call adds to the text, so the two numbers run together
    // without a separator.
    s.AppendInt64(INT64_MAX);
    EXPECT_STREQ(s.GetText(), "-21474836489223372036854775807");
}

// The formatter agrees with the C library for the conversions it hands over.
TEST(StringFormat, AgreesWithSnprintfOnIntegerAndFloatConversions) {
    char expected[256];
    const int32_t ints[] = {0, 1, -1, 42, INT32_MIN, INT32_MAX, 255};
    for (const char* spec : {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%ld", "%x", "%X",
                             "%#x", "%o", "%#o", "%u", "%08X", "%lu", "%-+7i|"}) {
        for (int32_t v : ints) {
            CZString s;
            ASSERT_TRUE(s.Format(spec, v)) << spec;
            std::string c(spec);
            // The snprintf calls below pass an int or an unsigned, which %ld would read with the
            // wrong size where long has 64 bits.
            if (auto l = c.find('l'); l != std::string::npos) c.erase(l, 1);  // %ld is 32-bit here
            const char conversion = c[c.find_first_of("diouxX")];
            // The cast below must match the conversion: d and i take an int, the others an
            // unsigned.
            const bool isSigned = conversion == 'd' || conversion == 'i';
            if (isSigned)
                std::snprintf(expected, sizeof expected, c.c_str(), static_cast<int>(v));
            else
                std::snprintf(expected, sizeof expected, c.c_str(), static_cast<unsigned>(v));
            EXPECT_STREQ(s.GetText(), expected) << spec << " " << v;
        }
    }
    for (const char* spec :
         {"%f", "%.2f", "%10.3f", "%-10.1e|", "%e", "%E", "%g", "%G", "%a", "%+.0f", "%#g"}) {
        for (double v : {0.0, -0.0, 1.5, -2.25, 1e10, 3.14159265358979, 1e-7}) {
            CZString s;
            ASSERT_TRUE(s.Format(spec, v)) << spec;
            std::snprintf(expected, sizeof expected, spec, v);
            EXPECT_STREQ(s.GetText(), expected) << spec << " " << v;
        }
    }
    for (const char* spec : {"%lld", "%llx", "%20llu", "%-20lli|"}) {
        for (int64_t v : {int64_t{0}, int64_t{-1}, INT64_MIN, INT64_MAX, int64_t{1} << 40}) {
            CZString s;
            ASSERT_TRUE(s.Format(spec, v)) << spec;
            // int64_t may be a plain long, while these conversions expect a long long.
            std::snprintf(expected, sizeof expected, spec, static_cast<long long>(v));
            EXPECT_STREQ(s.GetText(), expected) << spec << " " << v;
        }
    }
    CZString s;
    ASSERT_TRUE(s.Format("[%c|%3c|%-3c]", 'a', 'b', 'c'));
    std::snprintf(expected, sizeof expected, "[%c|%3c|%-3c]", 'a', 'b', 'c');
    EXPECT_STREQ(s.GetText(), expected);
    ASSERT_TRUE(s.Format("100%% %5% done"));
    const std::string percent = "100%% %5% done";  // not a literal: the compiler would reject %5%
    std::snprintf(expected, sizeof expected, percent.c_str(), 0);
    EXPECT_STREQ(s.GetText(), expected);
}

TEST(StringFormat, TextsPadTruncateAndStandInForNull) {
    // The zero flag pads texts with zeros unless a minus sign asks for left alignment. Precision
    // cuts before the width pads, so "%5.1s" gives four blanks and "a". A width smaller than the
    // text does not shorten it.
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%5s", "   ab"}, {"%-5s", "ab   "}, {"%05s", "000ab"}, {"%-05s", "ab   "},
        {"%.1s", "a"},    {"%1s", "ab"},     {"%+ #s", "ab"},   {"%5.1s|", "    a|"},
    };
    for (const auto& c : cases) {
        CZString s;
        EXPECT_TRUE(s.Format(c.format, "ab")) << c.format;
        EXPECT_STREQ(s.GetText(), c.expected) << c.format;
    }
    CZString s;
    EXPECT_TRUE(s.Format("<%s>", nullptr));
    EXPECT_STREQ(s.GetText(), "<(null)>");
    const std::string longText(5000, 'q');  // texts have no 1024-character limit
    EXPECT_TRUE(s.Format("%s!", longText.c_str()));
    EXPECT_EQ(s.GetLength(), 5001);
}

TEST(StringFormat, ArgumentsAreConsumedAsThirtyTwoBitWords) {
    CZString s;
    // Mixing wide and narrow arguments shows that each conversion takes exactly its own share: if
    // %lld took one word, %d would show the other half of the number instead of 7.
    EXPECT_TRUE(s.Format("%lld/%d/%f/%s", int64_t{-5000000000}, 7, 0.5, "t"));
    EXPECT_STREQ(s.GetText(), "-5000000000/7/0.500000/t");
    // An int64 handed to two %d conversions shows its two words, low first.
    EXPECT_TRUE(s.Format("%d %d", int64_t{0x0000000500000003}));
    EXPECT_STREQ(s.GetText(), "3 5");
}

TEST(StringFormat, RefusedConversionsAnswerFalseAndKeepTheTextBefore) {
    // Each format gets the single argument 1. In "l%d %d" the first conversion uses it, the blank
    // is copied, and the second finds nothing left, so "l1 " remains. Unfinished conversions at
    // the end of the format are refused in the same way.
    struct Case {
        const char* format;
        const char* partial;
    } cases[] = {
        {"a%hd", "a"}, {"b%lf", "b"},     {"c%ls", "c"}, {"d%lc", "d"}, {"e%I64d", "e"},
        {"f%p", "f"},  {"g%n", "g"},      {"h%*d", "h"}, {"i%S", "i"},  {"j%5", "j"},
        {"k%", "k"},   {"l%d %d", "l1 "}, {"m%s", "m"},  // a number where a text is expected
    };
    for (const auto& c : cases) {
        CZString s;
        EXPECT_FALSE(s.Format(c.format, 1)) << c.format;
        EXPECT_STREQ(s.GetText(), c.partial) << c.format;
    }
    CZString s("old");
    // With a null format there is no text before the failure, so the old contents are cleared
    // rather than kept.
    EXPECT_FALSE(s.Format(nullptr));
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_TRUE(s.Format("x%c-tail", 0));
    // The zero character ends the text as C code sees it. This comparison stops there and says
    // nothing about the stored length.
    EXPECT_STREQ(s.GetText(), "x");
    EXPECT_FALSE(s.Format("%2000d", 1)) << "a piece above 1023 characters";
    // The 0 limits how much of the format is read, so the result is empty although "abc" is
    // passed.
    EXPECT_TRUE(s.FormatArgs("abc", 0, {}));
    EXPECT_STREQ(s.GetText(), "");
    CZString fmt("%s=%ld");
    EXPECT_TRUE(s.FormatString(fmt, "n", -3));
    EXPECT_STREQ(s.GetText(), "n=-3");
}

TEST(String, StreamFormIsTheTextAndOneNul) {
    CZOMemoryStream out;
    CZString text("hi"), empty;
    // The 7 is a status, not a byte count: "hi" writes three bytes and the empty string one, yet
    // both give the same answer.
    EXPECT_EQ(text.WriteToStream(out), 7);
    EXPECT_EQ(empty.WriteToStream(out), 7);
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{'h', 'i', 0, 0}));
    CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
    // One string starts without a buffer and the other with text, so reading has to work from both
    // states.
    CZString a, b("x");
    EXPECT_EQ(a.ReadFromStream(in), 7);
    EXPECT_STREQ(a.GetText(), "hi");
    EXPECT_EQ(b.ReadFromStream(in), 7);
    EXPECT_FALSE(b.HasBuffer()) << "an empty text frees the buffer";
    // The four bytes are used up by the first two reads, so a third finds no text and reports a
    // negative status.
    EXPECT_EQ(b.ReadFromStream(in), -4);
}

TEST(StringFormat, FloatsUseAPointWhateverTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because the next setlocale call may overwrite the returned name.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char native[32];
    // A control sample: it shows that plain snprintf writes a comma at this moment, so the point
    // in the other text is the formatter's own doing.
    std::snprintf(native, sizeof native, "%.2f", 0.5);
    CZString s;
    EXPECT_TRUE(s.Format("%.2f|%g", 0.5, 1.25));
    // Restored before the checks, so that they and later tests do not run with the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(native, "0,50") << "the locale really uses a decimal comma";
    EXPECT_STREQ(s.GetText(), "0.50|1.25");
}

TEST(String, CStrLengthAndCompareFollowTheHelperTable) {
    EXPECT_EQ(cstr_length(nullptr), 0);
    EXPECT_EQ(cstr_length(""), 0);
    EXPECT_EQ(cstr_length("abc"), 3);

    const char* text = "abc";
    struct Case {
        const char* a;
        const char* b;
        int32_t expected;
    };
    // Null sorts before every text, even the empty one, and a shorter text before a longer one
    // that begins with it. Results are exactly -1, 0 or 1, not a byte difference. 0x80 ranks above
    // 0x7F only as unsigned bytes; as a signed char it would be -128.
    const Case cases[] = {
        {text, text, 0},    {nullptr, nullptr, 0}, {nullptr, "", -1},     {"", nullptr, 1},
        {nullptr, "a", -1}, {"abc", "abd", -1},    {"abd", "abc", 1},     {"ab", "abc", -1},
        {"abc", "ab", 1},   {"abc", "abc", 0},     {"a\x80", "a\x7f", 1},  // bytes compare unsigned
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_cstr(c.a, c.b), c.expected)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

TEST(String, AssigningACTextLeavesWhatAssigningItsBytesLeaves) {
    // A short text goes straight into the string's own small buffer; every
    // other case takes the general way. Both must leave the length,
    // capacity and text that Assign (text, strlen (text)) leaves, from every
    // starting state: no buffer, the small buffer at its usual or a smaller
    // reserved capacity, a large block, and a text taken from the string
    // itself.
    const std::string texts[] = {
        "", "a", std::string(30, 'b'), std::string(31, 'c'), std::string(32, 'd'), std::string(70, 'e')};
    using Setup = void (*)(CZString&);
    // The last setup frees a string that once held text, which must then behave like one that
    // never had a buffer. Fifty characters are too long for the small buffer and force a large
    // block.
    const Setup setups[] = {
        [](CZString&) {},
        [](CZString& s) { s.AssignCStr("xy"); },
        [](CZString& s) { s.Reserve(5); },
        [](CZString& s) { s.AssignCStr(std::string(50, 'z').c_str()); },
        [](CZString& s) {
            s.AssignCStr("x");
            s.Free();
        },
    };
    for (size_t setup = 0; setup < std::size(setups); ++setup) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(::testing::Message() << "setup " << setup << ", length " << text.size());
            // Each string is brought to the starting state separately, so the two calls under
            // comparison begin from equal capacities without sharing anything.
            CZString fast, general;
            setups[setup](fast);
            setups[setup](general);
            fast.AssignCStr(text.c_str());
            general.Assign(text.c_str(), static_cast<int32_t>(text.size()));
            EXPECT_EQ(fast.GetLength(), general.GetLength());
            EXPECT_EQ(fast.GetCapacity(), general.GetCapacity());
            EXPECT_STREQ(fast.GetText(), general.GetText());
            // Its own tail, which overlaps the buffer it is copied into.
            const int32_t from = fast.GetLength() / 2;
            // For 31 characters the tail starts at 15 and has 16. With a length of 0 or 1 the
            // offset is 0, so the string is assigned its own whole text.
            general.Assign(general.GetText() + from, general.GetLength() - from);
            fast.AssignCStr(fast.GetText() + from);
            EXPECT_EQ(fast.GetLength(), general.GetLength());
            EXPECT_EQ(fast.GetCapacity(), general.GetCapacity());
            EXPECT_STREQ(fast.GetText(), general.GetText());
        }
    }
}
