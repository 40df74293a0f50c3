/*
 * Exercises the key and cursor state shared through free functions: keys are set and read by
 * number, and setting a cursor returns the previous one.
 */
#include "platform/windows/InputState.h"

#include <gtest/gtest.h>

namespace input_state_test {

TEST(InputStateTest, KeysAreDownFromPressToReleaseAndOutOfRangeKeysAreIgnored) {
    // Clears whatever earlier tests left pressed.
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
    // Resource id 0 yields a handle that tests false.
    EXPECT_FALSE(ZLoadCursorResource(0, true));
    ZSetCursor(arrow);
    EXPECT_EQ(ZSetCursor(hand), arrow);
    EXPECT_EQ(ZGetCursor(), hand);
    EXPECT_EQ(ZGetCursor().resourceId, 119);
    // An empty handle is accepted and still returns the cursor it replaces.
    EXPECT_EQ(ZSetCursor({}), hand);
}

}  // namespace input_state_test
