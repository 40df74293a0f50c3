/*
 * Checks how CZArguments turns the name and value arrays of a page element into a search tree, and
 * how its typed getters read that tree. A test fills an Attributes, calls Build, and asks the
 * result for a text, bool, integer or float by name. A getter's return value says whether the name
 * exists, while the converted value comes back through the output parameter. Output variables
 * therefore often start with a value the getter could not have produced, which tells a written
 * result from an untouched one. Two tests look past the getters: one walks the nodes from GetRoot,
 * the other builds a very deep tree on a small stack.
 */
#include "host/Arguments.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <pthread.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace arguments_test {

// Parallel name and value arrays as a browser hands them over.
struct Attributes {
    std::vector<const char*> names;
    std::vector<const char*> values;
    // The count comes from names alone, so values needs at least as many entries. The result is
    // returned by value and may be queried as a temporary, as the number tests do.
    CZArguments Build() const {
        return CZArguments(static_cast<int16_t>(names.size()), names.data(), values.data());
    }
};

TEST(Arguments, NamesIgnoreLetterCaseAndTheFirstOccurrenceWins) {
    const Attributes page{{"Windowless", "windowless", "SRC"}, {"true", "false", "a.ivx"}};
    const CZArguments args = page.Build();
    for (const char* name : {"Windowless", "windowless", "WINDOWLESS", "wInDoWlEsS"}) {
        bool flag = false;
        ASSERT_TRUE(args.GetBool(name, flag)) << name;
        EXPECT_TRUE(flag) << name;
    }
    CZString src;
    ASSERT_TRUE(args.GetString("src", src));
    EXPECT_STREQ(src.GetText(), "a.ivx");
}

TEST(Arguments, OnlyTheExactValueTrueIsTrue) {
    const Attributes page{{"a", "b", "c", "d", "e"}, {"true", "TRUE", "True", "1", "true "}};
    const CZArguments args = page.Build();
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        // Starts as true, so the false expected for "b" to "e" must have been written by GetBool.
        // The call itself still succeeds for them: a value other than "true" is a false value, not
        // a missing one.
        bool flag = true;
        ASSERT_TRUE(args.GetBool(name, flag));
        EXPECT_EQ(flag, std::string(name) == "a") << name;
    }
}

TEST(Arguments, ANullValueIsPresentAsTheEmptyText) {
    const Attributes page{{"Windowless"}, {nullptr}};
    const CZArguments args = page.Build();
    bool flag = true;
    int32_t number = 5;
    CZString text("old");
    EXPECT_TRUE(args.GetBool("windowless", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(args.GetInt("windowless", number));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(args.GetString("windowless", text));
    EXPECT_STREQ(text.GetText(), "");
}

TEST(Arguments, WithoutAttributesEveryLookupMissesAndLeavesItsOutput) {
    const char* names[] = {"a"};
    const char* values[] = {"1"};
    // The arrays do hold an "a", so a miss here comes from the count alone. A negative count must
    // act like zero and not be turned into a huge unsigned one.
    for (int16_t count : {int16_t{0}, int16_t{-1}}) {
        const CZArguments args(count, names, values);
        EXPECT_EQ(args.GetRoot(), nullptr);
        int32_t number = 42;
        float real = 1.5f;
        bool flag = true;
        CZString text("kept");
        EXPECT_FALSE(args.GetInt("a", number));
        EXPECT_FALSE(args.GetFloat("a", real));
        EXPECT_FALSE(args.GetBool("a", flag));
        EXPECT_FALSE(args.GetString("a", text));
        EXPECT_EQ(number, 42);
        EXPECT_EQ(real, 1.5f);
        EXPECT_TRUE(flag);
        EXPECT_STREQ(text.GetText(), "kept");
    }
    // The opposite case: a count of one with no arrays to read it from also gives an empty tree.
    const CZArguments none(1, nullptr, nullptr);
    EXPECT_EQ(none.GetRoot(), nullptr);
}

TEST(Arguments, TheTreeFollowsTheAttributeOrderAndComparesUnsignedBytes) {
    // "b" becomes the root; "a" goes left, "c" right; a name with a byte of 128
    // or more sorts after every ASCII name and keeps its case; "c" is a prefix
    // of "cd" and sorts first.
    const Attributes page{{"b", "a", "c", "\xC3\x89T\xC3\x89", "cd"}, {"1", "2", "3", "4", "5"}};
    // "cd" shows the whole path: it is above "b", so right; above "c", so right again; below the
    // byte 0xC3, so left of that node. With signed bytes 0xC3 would be negative and sort before
    // "b".
    const CZArguments args = page.Build();
    const CZArgumentNode* root = args.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->m_name.GetText(), "b");
    ASSERT_NE(root->m_left, nullptr);
    EXPECT_STREQ(root->m_left->m_name.GetText(), "a");
    const CZArgumentNode* c = root->m_right.get();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->m_name.GetText(), "c");
    ASSERT_NE(c->m_right, nullptr);
    EXPECT_STREQ(c->m_right->m_name.GetText(), "\xC3\x89t\xC3\x89");
    ASSERT_NE(c->m_right->m_left, nullptr);
    EXPECT_STREQ(c->m_right->m_left->m_name.GetText(), "cd");
    CZString value;
    // Only the ASCII "T" is folded to "t"; the two-byte letters around it must match byte for
    // byte.
    EXPECT_TRUE(args.GetString("\xC3\x89T\xC3\x89", value));
    EXPECT_STREQ(value.GetText(), "4");
}

// Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
// and text without digits gives 0. Values out of range stop at the nearest 32-bit limit, even
// where the platform's own long has 64 bits. The lowest limit is written as -2147483647 - 1
// because 2147483648 does not fit an int.
TEST(Arguments, IntegersFollowTheTextToLongRulesOfA32BitLong) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"42", 42},
        {"  \t-17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999", -2147483647 - 1},
        {"3.9", 3},
    };
    for (const auto& c : cases) {
        const Attributes page{{"n"}, {c.text}};
        int32_t value = -5;
        ASSERT_TRUE(page.Build().GetInt("N", value)) << c.text;
        EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    }
}

// Reads every case under the current locale and compares with the C
// library's strtod in the "C" locale.
void ExpectFloatsReadAsInTheCLocale() {
    const char* cases[] = {"20",   "2.5",   " -1e2", "abc",       "",      ".5",
                           "5.",   "1e",    "2,5",   "0x1p3",     "0x",    "1e-50",
                           "1e39", "-1e39", "inf",   "-Infinity", "1e400", "  +7.25xyz"};
    for (const char* text : cases) {
        const Attributes page{{"rate"}, {text}};
        float value = -123.0f;
        ASSERT_TRUE(page.Build().GetFloat("Rate", value)) << text;
        const double oracle =
            strtod_l(text, nullptr, newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
        // Converting a double beyond the float range is undefined in C++, so the expected value is
        // made by hand: "1e39" becomes infinity and "-1e39" negative infinity. "1e-50" takes the
        // plain cast and becomes 0.
        const float expected = std::isinf(oracle) || std::fabs(oracle) > 3.4028234663852886e38
                                   ? std::copysign(INFINITY, static_cast<float>(oracle))
                                   : static_cast<float>(oracle);
        EXPECT_EQ(value, expected) << '"' << text << "\" read as " << value << ", expected " << expected;
    }
    // NaN is unequal to itself, so it cannot go through the EXPECT_EQ of the loop above.
    const Attributes nan{{"rate"}, {"nan"}};
    float value = 0.0f;
    ASSERT_TRUE(nan.Build().GetFloat("rate", value));
    EXPECT_TRUE(std::isnan(value));
}

TEST(Arguments, FloatsFollowTheTextToDoubleRulesOfTheCLocale) {
    ExpectFloatsReadAsInTheCLocale();
}

TEST(Arguments, FloatsIgnoreADecimalCommaLocale) {
    // Copied into a string because the next setlocale call may overwrite the text it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    ExpectFloatsReadAsInTheCLocale();
    const Attributes page{{"rate"}, {"2.5"}};
    float value = 0.0f;
    page.Build().GetFloat("rate", value);
    // Restored before the last check. A failed ASSERT in the helper returns from the helper only,
    // so this line is still reached.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(value, 2.5f);
}

// A page whose attribute names come in sorted order makes a tree as deep as
// it has attributes. Building, searching and deleting it must not recurse:
// here it all runs on a thread whose stack could not hold one frame per level.
void* BuildAndDropDeepTree(void* result) {
    constexpr int kCount = 6000;
    std::vector<std::string> names;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        // Zero padding makes text order equal number order, so each name goes to the right of the
        // one before it.
        std::snprintf(name, sizeof name, "p%05d", i);
        names.emplace_back(name);
    }
    std::vector<const char*> n, v;
    // Pointers are taken only once names is complete: growing the vector moves its strings, and
    // short ones keep their characters inside the object.
    for (const std::string& s : names) {
        n.push_back(s.c_str());
        v.push_back(s.c_str());
    }
    {
        const CZArguments args(kCount, n.data(), v.data());
        // The last name added is the deepest node, so this search passes all 6000 levels. The
        // inner block also makes the tree's deletion happen on this small stack.
        CZString last;
        *static_cast<bool*>(result) =
            args.GetString("P05999", last) && std::string(last.GetText()) == "p05999";
    }
    return nullptr;
}

TEST(Arguments, ADeepTreeIsBuiltSearchedAndDeletedWithoutRecursion) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 192 KiB over 6000 levels leaves about 32 bytes a level, too little for a call frame each.
    pthread_attr_setstacksize(&attr, 192 * 1024);
    bool found = false;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, BuildAndDropDeepTree, &found), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(found);
}

}  // namespace arguments_test
