/*
 * Checks an array that owns the strings its elements point to. Split fills it with pieces of a
 * text, Join writes them back into one string, and sorting orders them by their bytes. Texts
 * copies the strings into a std::vector, so comparisons look at the characters and not at the
 * pointers.
 */
#include "foundation/containers/StringPtrFArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace string_ptr_farray_test {

std::vector<std::string> Texts(const CZStringPtrFArray& array) {
    std::vector<std::string> out;
    for (const CZString* s : array) out.emplace_back(s->GetText());
    return out;
}

TEST(StringPtrFArray, SplitCutsAtEverySeparatorUpToTheMaximum) {
    struct Case {
        const char* text;
        const char* separator;
        int32_t maximum;
        std::vector<std::string> pieces;
    };
    // A negative maximum means no limit, and zero gives no pieces. A limit of 2 on "a,b,c" drops
    // the rest instead of keeping "b,c" as the last piece. Separators at either end or side by
    // side yield empty pieces. A null or empty separator leaves the text whole, and an empty text
    // gives one empty piece where a null text gives none.
    const Case cases[] = {
        {"a,b,c", ",", 2, {"a", "b"}},
        {"a,b,c", ",", -1, {"a", "b", "c"}},
        {"a,b,c", ",", 3, {"a", "b", "c"}},
        {"a,b,c", ",", 9, {"a", "b", "c"}},
        {"a,", ",", -1, {"a", ""}},
        {",a,,b", ",", -1, {"", "a", "", "b"}},
        {"one<>two<>", "<>", -5, {"one", "two", ""}},
        {"abc", nullptr, -1, {"abc"}},
        {"a,b", "", 4, {"a,b"}},
        {"", ",", -1, {""}},
        {"a,b,c", ",", 0, {}},
        {nullptr, ",", -1, {}},
        {"\xE9;\xFF", ";", -1, {"\xE9", "\xFF"}},
    };
    for (const Case& c : cases) {
        CZStringPtrFArray array;
        const int32_t n = array.Split(c.text, c.separator, c.maximum);
        EXPECT_EQ(n, static_cast<int32_t>(c.pieces.size()))
            << (c.text ? c.text : "(null)") << " max " << c.maximum;
        EXPECT_EQ(Texts(array), c.pieces) << (c.text ? c.text : "(null)") << " max " << c.maximum;
        const CZStringPtrFArray constructed(c.text, c.separator, c.maximum);
        EXPECT_EQ(Texts(constructed), c.pieces);
    }
}

TEST(StringPtrFArray, SplitReplacesEarlierPiecesAndJoinPutsTheSeparatorBetweenNeighbours) {
    CZStringPtrFArray array("x y z", " ", -1);
    EXPECT_EQ(array.Split("1:2", ":", -1), 2);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"1", "2"}));

    // The earlier text is longer than the joined "1, 2", so the result fits in the existing
    // buffer.
    CZString out("previous text that is long");
    const int32_t capacity = out.GetCapacity();
    array.Join(", ", out);
    EXPECT_STREQ(out.GetText(), "1, 2");
    EXPECT_EQ(out.GetCapacity(), capacity) << "the out string keeps its buffer";
    // A null separator joins the pieces with nothing between them.
    array.Join(nullptr, out);
    EXPECT_STREQ(out.GetText(), "12");

    CZStringPtrFArray empty;
    // Joining no pieces must still clear the earlier "12".
    empty.Join(",", out);
    EXPECT_STREQ(out.GetText(), "");
    EXPECT_EQ(out.GetLength(), 0);
}

TEST(StringPtrFArray, SortingOrdersTextsByUnsignedBytes) {
    std::mt19937 rng(3);
    // Where char is signed, '\x80' and '\xE9' are negative and a plain char comparison would put
    // them before 'B'.
    const char alphabet[] = {'a', 'b', 'B', '\x7F', '\x80', '\xE9'};
    CZStringPtrFArray array;
    std::vector<std::string> model;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        // Lengths from 0 to 3 over six characters produce many equal texts and prefixes.
        for (size_t k = rng() % 4; k > 0; --k) text.push_back(alphabet[rng() % 6]);
        auto* s = new CZString();
        if (!text.empty() || (rng() & 1)) s->AssignCStr(text.c_str());  // some empty strings stay bufferless
        array.Append(s);
        model.push_back(text);
    }
    array.SortAll();
    // std::string compares through char_traits<char>, which orders as unsigned char.
    std::sort(model.begin(), model.end());
    EXPECT_EQ(Texts(array), model);

    CZString bufferless, empty("");
    EXPECT_EQ(array.CompareItems(&array[0], &array[0]), 0);
    CZString* a = &bufferless;
    CZString* b = &empty;
    // Elements are themselves pointers, so the comparison receives the address of each pointer.
    EXPECT_EQ(array.CompareItems(&a, &b), 0) << "a bufferless string counts as the empty text";
}

TEST(StringPtrFArray, RemovalAndDeletionReleaseTheOwnedStrings) {
    CZStringPtrFArray array("a b c d", " ", -1);
    array.RemoveAt(1);
    // Three strings remain, so 7 and -1 name none and must not delete anything.
    array.RemoveAt(7);
    array.RemoveAt(-1);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(array.GetAt(3), nullptr);
    // Returns how many strings it deleted, and the array can be split into again afterwards.
    EXPECT_EQ(array.DeleteAll(), 3);
    EXPECT_EQ(array.GetCount(), 0);

    array.Split("p q", " ", -1);
    // The strings change owner here. If both arrays kept them, each would be deleted twice.
    CZStringPtrFArray moved(std::move(array));
    EXPECT_EQ(Texts(moved), (std::vector<std::string>{"p", "q"}));
    moved = CZStringPtrFArray("r", " ", -1);  // the old strings are deleted (the leak checker watches)
    EXPECT_EQ(Texts(moved), (std::vector<std::string>{"r"}));
}

}  // namespace string_ptr_farray_test
