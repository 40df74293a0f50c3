/*
 * Pins how ZStartsWith and ZStartsWithNoCase match a prefix, with one table run against both
 * functions and a separate check on a view that ends before its storage does. An empty prefix
 * matches even an empty or null text, and a text shorter than its prefix does not match.
 */
#include "foundation/text/TextPrefix.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(TextPrefix, ATextStartsWithEachOfItsLeadingPartsAndNothingLonger) {
    struct Row {
        const char* text;
        std::string_view prefix;
        bool exact;
        bool noCase;
    } rows[] = {
        {"ZDownload_Queue", "ZDownload_", true, true},
        {"ZDownload_Queue", "ZDownloadIVX_", false, false},
        {"zdownload_queue", "ZDownload_", false, true},
        {"ZMO", "ZMO_", false, false},  // the text ends inside the prefix
        {"HTTP://host/a.ivx", "http:", false, true},
        {"file:///a.ivx", "FILE:", false, true},
        {"Exclude=Children", "exclude=", false, true},
        {"anything", "", true, true},
        {"", "", true, true},
        {"", "a", false, false},
        {nullptr, "", true, true},  // a null text is the empty text
        {nullptr, "ZFunction", false, false},
        // Only ASCII letters fold: '@' and '`' sit next to 'A' and 'a'.
        {"@bc", "`bc", false, false},
        {"[x", "{x", false, false},
    };
    for (const Row& row : rows) {
        // Only the failure message gets this substitute; the functions below still receive the
        // null pointer.
        const char* text = row.text ? row.text : "(null)";
        EXPECT_EQ(ZStartsWith(row.text, row.prefix), row.exact) << text << " / " << row.prefix;
        EXPECT_EQ(ZStartsWithNoCase(row.text, row.prefix), row.noCase) << text << " / " << row.prefix;
    }
}

TEST(TextPrefix, AViewIsReadToItsLengthNotToANul) {
    // The storage goes on with ":x", so code that read past length 4 would find the colon and
    // match "file:".
    const std::string_view cut = std::string_view("file:x", 4);  // "file" without the colon
    EXPECT_FALSE(ZStartsWithNoCase(cut, "file:"));
    EXPECT_TRUE(ZStartsWithNoCase(cut, "FILE"));
}
