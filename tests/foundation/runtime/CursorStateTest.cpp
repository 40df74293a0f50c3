/*
 * Tests how a cursor kind becomes a loaded cursor and then the one shown, how positions are
 * clamped, and how held keys become flag bits. SetCursorKind loads a cursor and marks the state as
 * changed; ApplyCursor then shows it, remembers the one it replaced and clears the mark. The shown
 * cursor and the pressed keys belong to the whole process rather than to the object under test, so
 * tests that depend on them set a known state first and clear it afterwards.
 */
#include "foundation/runtime/CursorState.h"

#include <gtest/gtest.h>

namespace cursor_state_test {

using Kind = ZCursorHandle::Kind;

TEST(CursorStateTest, EachKindLoadsItsOwnCursorTheArrowOrNothing) {
    struct Case {
        int32_t kind;
        Kind loaded;
        int32_t resource;
        bool shared;
    } const cases[] = {
        {1, Kind::Resource, 119, false},  {4, Kind::Resource, 202, false},  {5, Kind::Resource, 201, false},
        {6, Kind::Resource, 113, false},  {8, Kind::Resource, 116, false},  {14, Kind::Resource, 120, false},
        {15, Kind::Resource, 108, false}, {19, Kind::Resource, 123, false}, {0, Kind::SystemArrow, 0, true},
        {-3, Kind::SystemArrow, 0, true}, {20, Kind::None, 0, false},       {25, Kind::None, 0, false},
    };
    for (const Case& c : cases) {
        // A new state per case starts at kind 7 with nothing loaded, so every kind listed counts
        // as a change. Even 20 and 25, which load nothing, set the mark.
        CZCursorState state;
        state.SetCursorKind(c.kind);
        EXPECT_EQ(state.GetCursorKind(), c.kind);
        EXPECT_TRUE(state.IsCursorChanged()) << c.kind;
        EXPECT_EQ(state.GetLoadedCursor().kind, c.loaded) << c.kind;
        EXPECT_EQ(state.GetLoadedCursor().resourceId, c.resource) << c.kind;
        EXPECT_EQ(state.IsSharedCursor(), c.shared) << c.kind;
    }
    CZCursorState state;
    state.SetCursorKind(15);
    EXPECT_FALSE(state.GetLoadedCursor().systemSize);  // kind 15 keeps its own size
    state.SetCursorKind(3);
    EXPECT_TRUE(state.GetLoadedCursor().systemSize);
}

TEST(CursorStateTest, TheArrowKindTakesTheSharedSystemArrowAndRepeatingAKindDoesNothing) {
    CZCursorState state;
    EXPECT_EQ(state.GetCursorKind(), 7);
    EXPECT_FALSE(state.GetLoadedCursor());  // nothing loaded until a kind is set
    state.SetCursorKind(7);                 // already current
    EXPECT_FALSE(state.IsCursorChanged());
    // A new state already reports kind 7 and ignores a request for it, so the arrow is only loaded
    // after going to another kind and back.
    state.SetCursorKind(2);
    state.ApplyCursor(false);
    state.SetCursorKind(7);
    EXPECT_EQ(state.GetLoadedCursor(), ZLoadSystemArrow());
    EXPECT_TRUE(state.IsSharedCursor());
    state.ApplyCursor(false);
    EXPECT_FALSE(state.IsCursorChanged());
    state.SetCursorKind(7);
    EXPECT_FALSE(state.IsCursorChanged());
}

TEST(CursorStateTest, ApplyingShowsTheCursorWhenChangedOrForcedAndKeepsTheReplacedOne) {
    // An earlier test may have left a cursor shown; starting from none makes the empty previous
    // cursor below certain.
    ZSetCursor({});
    CZCursorState state;
    state.SetCursorKind(9);
    state.ApplyCursor(false);
    // Loading the same resource again gives a handle equal to the one the state holds, so the two
    // can be compared.
    EXPECT_EQ(ZGetCursor(), ZLoadCursorResource(109, true));
    EXPECT_FALSE(state.GetPreviousCursor());
    ZSetCursor(ZLoadSystemArrow());  // someone else changed it
    state.ApplyCursor(false);        // not changed, not forced: nothing
    EXPECT_EQ(ZGetCursor(), ZLoadSystemArrow());
    state.ApplyCursor(true);
    EXPECT_EQ(ZGetCursor(), ZLoadCursorResource(109, true));
    // The arrow set from outside is what the forced call replaced, so it is now the previous
    // cursor.
    EXPECT_EQ(state.GetPreviousCursor(), ZLoadSystemArrow());

    state.SetCursorKind(30);  // nothing loaded: applying shows nothing new but clears the mark
    state.ApplyCursor(true);
    EXPECT_EQ(ZGetCursor(), ZLoadCursorResource(109, true));
    EXPECT_FALSE(state.IsCursorChanged());
    ZSetCursor({});
}

TEST(CursorStateTest, ResetReleasesButtonsAndCursors) {
    CZCursorState state;
    state.leftButton = state.middleButton = state.rightButton = 1;
    state.SetCursorKind(7);
    state.ApplyCursor(true);
    state.Reset();
    EXPECT_EQ(state.leftButton + state.middleButton + state.rightButton, 0);
    EXPECT_FALSE(state.GetLoadedCursor());
    EXPECT_FALSE(state.GetPreviousCursor());
    EXPECT_FALSE(state.IsSharedCursor());
    EXPECT_EQ(state.GetCursorKind(), 7);  // the kind stays
    ZSetCursor({});
}

TEST(CursorStateTest, PositionsAreClampedIntoTheRectangleOnlyWhenClipping) {
    CZCursorState state;
    const ZRect rect{10, 20, 110, 220};
    state.SetPosition(-5, 500, &rect);
    EXPECT_EQ(state.GetX(), -5);
    EXPECT_EQ(state.GetY(), 500);
    state.SetClipToRect(true);
    state.SetPosition(-5, 500, &rect);
    // The rectangle is left 10, top 20, right 110, bottom 220. -5 moves to the left edge and 500
    // to the bottom edge, which itself still counts as inside.
    EXPECT_EQ(state.GetX(), 10);
    EXPECT_EQ(state.GetY(), 220);
    state.SetPosition(50, 30, &rect);
    EXPECT_EQ(state.GetX(), 50);
    EXPECT_EQ(state.GetY(), 30);
    // Clipping is still on, but without a rectangle only the 16-bit range limits the position.
    // Values outside it stop at the ends instead of wrapping round: a plain cast would turn -40000
    // into 25536.
    state.SetPosition(-40000, 40000, nullptr);
    EXPECT_EQ(state.GetX(), INT16_MIN);
    EXPECT_EQ(state.GetY(), INT16_MAX);
}

TEST(KeyModifiersTest, UpdateReadsCtrlShiftAndAltIntoTheirBits) {
    CZKeyModifiers keys;
    EXPECT_EQ(keys.GetFlags(), 0u);
    ZReleaseAllKeys();
    ZSetKeyDown(kVirtualKeyControl, true);
    ZSetKeyDown(kVirtualKeyMenu, true);
    EXPECT_EQ(keys.Update(), CZKeyModifiers::kCtrl | CZKeyModifiers::kAlt);
    ZSetKeyDown(kVirtualKeyControl, false);
    ZSetKeyDown(kVirtualKeyShift, true);
    // Update builds the flags anew from the keys held now: Ctrl is gone, Alt is still down from
    // before.
    EXPECT_EQ(keys.Update(), CZKeyModifiers::kShift | CZKeyModifiers::kAlt);
    ZReleaseAllKeys();
    EXPECT_EQ(keys.Update(), 0u);
}

}  // namespace cursor_state_test
