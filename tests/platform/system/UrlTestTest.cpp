/*
 * Runs a table of strings through the URL test, mainly to separate schemes from drive letters:
 * "C:\a" has a single character before its colon, so it is not a URL.
 */
#include "platform/system/UrlTest.h"

#include <gtest/gtest.h>

namespace url_test_test {

TEST(UrlTest, ASchemeIsTwoOrMoreSchemeCharactersStartingWithALetterBeforeAColon) {
    struct Case {
        const char* text;
        bool url;
    } const cases[] = {
        {"http://host/a", true}, {"file:///a", true},  {"x-y+z.1:rest", true}, {"mailto:a@b", true},
        {"C:\\a", false},        {"c:/a", false},      {"1http://a", false},   {"://a", false},
        {"a.ivx", false},        {"ht tp://a", false}, {nullptr, false},       {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZIsUrl(c.text), c.url) << (c.text ? c.text : "(null)");
}

}  // namespace url_test_test
