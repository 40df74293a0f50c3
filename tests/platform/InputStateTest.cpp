/*
 * Checks the key table, the current cursor, the URL test and the millisecond clock. Keys, cursor
 * and clock are state of the whole process, so the tests put them into a known condition first or
 * hand them back afterwards. The clock test also has to remove its manual clock before that local
 * object is destroyed.
 */
#include "platform/InputState.h"

#include <gtest/gtest.h>

#include "platform/TimeSource.h"
#include "platform/UrlTest.h"

namespace {

TEST(InputStateTest, KeysAreDownFromPressToReleaseAndOutOfRangeKeysAreIgnored) {
    ZReleaseAllKeys();
    ZSetKeyDown(kVirtualKeyShift, true);
    ZSetKeyDown(300, true);
    ZSetKeyDown(-1, true);
    EXPECT_TRUE(ZIsKeyDown(kVirtualKeyShift));
    EXPECT_FALSE(ZIsKeyDown(kVirtualKeyControl));
    EXPECT_FALSE(ZIsKeyDown(300));
    EXPECT_FALSE(ZIsKeyDown(-1));
    ZSetKeyDown(kVirtualKeyShift, false);
    EXPECT_FALSE(ZIsKeyDown(kVirtualKeyShift));
    ZSetKeyDown(kVirtualKeyMenu, true);
    ZReleaseAllKeys();
    EXPECT_FALSE(ZIsKeyDown(kVirtualKeyMenu));
}

TEST(InputStateTest, SettingTheCursorAnswersTheOneItReplaced) {
    const ZCursorHandle arrow = ZLoadSystemArrow();
    const ZCursorHandle hand = ZLoadCursorResource(119, true);
    EXPECT_FALSE(ZLoadCursorResource(0, true));
    ZSetCursor(arrow);
    EXPECT_EQ(ZSetCursor(hand), arrow);
    EXPECT_EQ(ZGetCursor(), hand);
    EXPECT_EQ(ZGetCursor().resourceId, 119);
    EXPECT_EQ(ZSetCursor({}), hand);
}

// One letter before the colon counts as a drive, so "c:/a" is no URL, while "mailto:a@b" is one
// without any slashes.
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

TEST(TimeSourceTest, AnInstalledManualClockIsTheProcessClockUntilRemoved) {
    CZManualClock clock(42);
    ZSetTimeSource(&clock);
    EXPECT_EQ(ZNowMilliseconds(), 42u);
    clock.Advance(8);
    EXPECT_EQ(ZNowMilliseconds(), 50u);
    ZSetTimeSource(nullptr);
    const uint32_t a = ZNowMilliseconds();
    const uint32_t b = ZNowMilliseconds();
    // The signed difference stays right when the 32-bit counter wraps: from 0xFFFFFFFF to 1 it
    // gives 2.
    EXPECT_GE(static_cast<int32_t>(b - a), 0);
}

}  // namespace
