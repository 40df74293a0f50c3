// The stream records of the macro-object drag actions, from hand-built bytes
// (tools/fixtures/manip_action_records.py): one table drives reading each
// version, the fields read, byte-exact writing in the current layout, every
// truncation and references of the wrong class; then the settings that
// correct each other or are clamped.
#include "interaction/InteractionClassIds.h"
#include "interaction/manipulators/ManipObjectAction.h"
#include "interaction/selection/SelectionInfo.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/interaction/RecordTableTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace manip_action_records_test {

using zrecordtable::ExpectColor;

// The rows of kRows are filled by position, so the order of these fields is part of the table: two
// neighbouring bools swapped here would compile and silently check the wrong setting.
struct ZRow {
    const char* name;
    // Picks the class that Make creates and the reference checks that ExpectFields runs.
    bool selection;
    int16_t major, minor, build;
    int32_t result;
    // mode is compared with the getter that belongs to param. With param -1, as in other_current,
    // none of the three mode getters is asked, so its 0 checks nothing.
    int32_t param, mode, pivotMode;
    // processor flag 1, flag 2, rebind joints, throw, snapping, snap preview
    bool flag1, flag2, rebind, throwOn, snapping, snapPreview;
    bool signedAngle;
    float friction, previewPeriod;
    CZColor wire;
    // Read for the object action only: a selection row expects the selection info as its main
    // target whatever stands here.
    bool hasTarget;
};

constexpr CZColor kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr CZColor kGreen{0.0f, 1.0f, 0.0f, 1.0f};
// Three different channel values, so a record read with its channels swapped can't pass as it
// could with white.
constexpr CZColor kWire{0.25f, 0.5f, 0.75f, 1.0f};

// clang-format off
const ZRow kRows[] = {
    {"position_3_0_38",       false, 3, 0, 38, 7,  20002000, 11, 5, false, true,  false, true,  false, true,  false, 0.25f, 1.0f, kWhite, true},
    {"orientation_3_0_41",    false, 3, 0, 41, 7,  20002004, 7,  5, true,  false, true,  false, false, true,  false, 0.05f, 1.0f, kWhite, true},
    {"orientation_3_0_43",    false, 3, 0, 43, 7,  20002004, 7,  3, false, false, false, true,  false, true,  false, 0.5f,  1.0f, kWhite, false},
    {"scale_3_0_45",          false, 3, 0, 45, 7,  20002005, 12, 5, false, false, false, false, true,  false, false, 1.0f,  2.0f, kGreen, true},
    {"orientation_3_0_48",    false, 3, 0, 48, 7,  20002004, 16, 4, false, false, false, false, true,  false, false, 1.0f,  2.0f, kWire,  true},
    {"orientation_current",   false, 5, 0, 7,  7,  20002004, 16, 4, false, false, false, false, true,  false, true,  1.0f,  2.0f, kWire,  true},
    {"other_current",         false, 5, 0, 7,  7,  -1,       0,  5, false, false, false, false, true,  false, false, 1.0f,  2.0f, kWire,  false},
    {"position_wrong_target", false, 5, 0, 7,  -4, 0,        0,  0, false, false, false, false, false, false, false, 0.0f,  0.0f, {},     false},
    {"selection_current",     true,  5, 0, 7,  7,  20002000, 1,  2, false, false, false, false, true,  false, false, 1.0f,  2.0f, kWire,  false},
    {"selection_wrong_info",  true,  5, 0, 7,  -4, 0,        0,  0, false, false, false, false, false, false, false, 0.0f,  0.0f, {},     false},
};
// clang-format on

// A shape at stream address 30, a pose at 40, a selection info at 60.
struct ZWorld : zrecordtable::ZRecordWorld {
    // The addresses must agree with the references in the record bytes, since a reference is
    // resolved to whatever is registered under its number.
    ZWorld() {
        Register(shape, 30);
        Register(pose, 40);
        Register(info, 60);
    }
    // Members are destroyed in reverse order, so the pose goes before the shape. A test that
    // attaches the pose to the shape has to detach it first.
    CZShape shape;
    CZFullKS pose;
    CZSelectionInfo info;
};

// Both classes are returned through the base pointer, so one set of callbacks serves the whole
// table and ExpectFields casts down where row.selection says so.
std::unique_ptr<CZManipObjectAction> Make(const ZRow& row) {
    if (row.selection) return std::make_unique<CZManipSelectionAction>();
    return std::make_unique<CZManipObjectAction>();
}

// Compares each setting with its row, then the references with the objects of w by address, so a
// reference resolved to another object of the right class would fail too.
void ExpectFields(const ZRow& row, CZManipObjectAction& a, ZWorld& w) {
    using A = CZManipObjectAction;
    EXPECT_EQ(a.GetManipulatedParam(), row.param);
    if (row.param == A::kPosition) {
        EXPECT_EQ(a.GetTranslationMode(), row.mode);
    }
    if (row.param == A::kOrientation) {
        EXPECT_EQ(a.GetRotationMode(), row.mode);
    }
    if (row.param == A::kScale) {
        EXPECT_EQ(a.GetScaleMode(), row.mode);
    }
    EXPECT_EQ(a.GetPivotMode(), row.pivotMode);
    EXPECT_EQ(a.GetFlag1(), row.flag1);
    EXPECT_EQ(a.GetFlag2(), row.flag2);
    EXPECT_EQ(a.GetRebindJoints(), row.rebind);
    EXPECT_EQ(a.GetThrow(), row.throwOn);
    EXPECT_EQ(a.GetSnapping(), row.snapping);
    EXPECT_EQ(a.GetSnapPreview(), row.snapPreview);
    EXPECT_EQ(a.GetSignedAngle(), row.signedAngle);
    EXPECT_FLOAT_EQ(a.GetFriction(), row.friction);
    EXPECT_FLOAT_EQ(a.GetPreviewPeriod(), row.previewPeriod);
    CZColor wire;
    a.GetPreviewWireColor(wire);
    ExpectColor(wire, row.wire);
    // The stored pivot has no column in the table: every orientation row expects the same point
    // (0.5, -1, 2).
    if (row.param == A::kOrientation) {
        EXPECT_FLOAT_EQ(a.GetStoredPivot().x, 0.5f);
        EXPECT_FLOAT_EQ(a.GetStoredPivot().y, -1.0f);
        EXPECT_FLOAT_EQ(a.GetStoredPivot().z, 2.0f);
    }
    if (row.selection) {
        // The unchecked cast holds because Make creates the selection action for exactly the rows
        // with this flag.
        auto& s = static_cast<CZManipSelectionAction&>(a);
        EXPECT_EQ(s.GetSelection(), &w.info);
        EXPECT_EQ(s.GetMainTarget(), &w.info);
        EXPECT_EQ(s.GetDragTargetCount(), 0) << "the target list is filled at start only";
    } else {
        EXPECT_EQ(a.GetMainTarget(), row.hasTarget ? &w.shape : nullptr);
        EXPECT_EQ(a.GetDragTargetCount(), row.hasTarget ? 1 : 0);
        // Find gives an index, or -1 when the action is absent. Comparing the test with hasTarget
        // therefore checks both directions: a row without a target must leave the shape unlinked.
        EXPECT_EQ(w.shape.GetOutputActions().Find(&a) >= 0, row.hasTarget) << "the target is linked";
    }
}

// The last callback looks at the same action and world after the reset, where the target list and
// the shape's output actions must both be empty again.
TEST(ManipActionRecords, EachRecordReadsItsFieldsAndWritesTheCurrentLayoutByteForByte) {
    zrecordtable::ExpectEachRowReadsAndWritesBack<ZWorld>(
        kRows, "manip_", Make, ExpectFields, [](CZManipObjectAction& a, ZWorld& w) {
            EXPECT_EQ(a.GetDragTargetCount(), 0);
            EXPECT_EQ(w.shape.GetOutputActions().GetCount(), 0) << "no link outlives the reset";
        });
}

// A read that stops early may already have linked the target, so the shape's output actions are
// counted after each failure as well.
TEST(ManipActionRecords, EveryTruncationFailsAndLeavesNoLinkBehind) {
    zrecordtable::ExpectEveryTruncationFails<ZWorld>(
        kRows, "manip_", Make, [](ZWorld& w) { EXPECT_EQ(w.shape.GetOutputActions().GetCount(), 0); });
}

TEST(ManipActionSettings, FlagsExcludeEachOtherModesOutOfRangeAreIgnoredFloatsClamp) {
    using A = CZManipObjectAction;
    A a;
    // Flag 2 goes first so that setting flag 1 has something to clear. The lines below then repeat
    // it the other way round.
    a.SetBool(A::kFlag2Param, true);
    a.SetBool(A::kFlag1Param, true);
    EXPECT_TRUE(a.GetBool(A::kFlag1Param));
    EXPECT_FALSE(a.GetBool(A::kFlag2Param)) << "flag 1 set after flag 2 leaves only flag 1";
    a.SetBool(A::kFlag2Param, true);
    EXPECT_FALSE(a.GetFlag1());
    EXPECT_TRUE(a.GetFlag2());

    // One action runs through the whole table, so row order matters: a refused value expects what
    // the last accepted one left. Translation mode 14 is taken, then 15 and 0 are both refused and
    // 14 stays.
    struct {
        CZParamID id;
        int32_t value, expected;
    } const longs[] = {
        {A::kTranslationModeParam, 14, 14}, {A::kTranslationModeParam, 15, 14},
        {A::kTranslationModeParam, 0, 14},  {A::kRotationModeParam, 16, 16},
        {A::kRotationModeParam, 17, 16},    {A::kScaleModeParam, 12, 12},
        {A::kScaleModeParam, 13, 12},       {A::kPivotModeParam, 1, 1},
        {A::kPivotModeParam, 6, 1},
    };
    for (const auto& c : longs) {
        a.SetLong(c.id, 0, c.value);
        EXPECT_EQ(a.GetLong(c.id, 0), c.expected) << c.id << " " << c.value;
    }
    // Unlike the modes, an out-of-range float is moved to the nearest bound: friction 1.5 becomes
    // 1 and -0.5 becomes 0. The preview period has only its lower bound tested, and a negative
    // step is kept as it is.
    struct {
        CZParamID id;
        float value, expected;
    } const floats[] = {
        {A::kFrictionParam, 1.5f, 1.0f},         {A::kFrictionParam, -0.5f, 0.0f},
        {A::kDragTransparencyParam, 2.0f, 1.0f}, {A::kPreviewTransparencyParam, -1.0f, 0.0f},
        {A::kPreviewPeriodParam, -3.0f, 0.0f},   {A::kPreviewPeriodParam, 3.0f, 3.0f},
        {A::kStepParam, -2.0f, -2.0f},           {A::kMixWeightParam, 0.25f, 0.25f},
    };
    for (const auto& c : floats) {
        a.SetFloat(c.id, 0, c.value);
        EXPECT_FLOAT_EQ(a.GetFloat(c.id, 0), c.expected) << c.id << " " << c.value;
    }
    EXPECT_FALSE(a.GetBool(CZAction::kRunParam));
    CZManipSelectionAction s;
    // A fresh selection action starts with pivot mode 2, so the value comes from its own
    // constructor and not from the settings made on a.
    EXPECT_EQ(s.GetPivotMode(), 2);
    EXPECT_TRUE(s.IsKindOf(zcid::kManipObjectAction));
    EXPECT_TRUE(s.IsKindOf(zcid::kAction));
    // Not a default: 1 is the last pivot mode the table above got accepted, and making s must not
    // change it.
    EXPECT_EQ(a.GetPivotMode(), 1);
}

TEST(ManipActionSettings, TheCustomPivotIsGivenInTheParentFrameForOneTarget) {
    using A = CZManipObjectAction;
    ZWorld w;
    // The pose is only shifted, not turned, so changing frames is plain subtraction: x = 11 in the
    // parent frame is 11 - 10 = 1 in the shape's own.
    w.pose.SetPositionXYZ(10.0f, 0.0f, 0.0f);
    w.shape.SetKS(&w.pose);
    A a;
    a.SetFramework(&w.fw);
    a.SetTarget(&w.shape);
    a.SetVct3(A::kCustomPivotParam, 3, {11.0f, 2.0f, 3.0f});
    EXPECT_FLOAT_EQ(a.GetStoredPivot().x, 1.0f) << "kept in the target's own frame";
    CZVector3 got;
    a.GetVct3(A::kCustomPivotParam, 3, got);
    EXPECT_FLOAT_EQ(got.x, 11.0f);
    // Asked for with 0 instead of 3, the same parameter gives the stored value without conversion,
    // hence 1 and not 11.
    a.GetVct3(A::kCustomPivotParam, 0, got);
    EXPECT_FLOAT_EQ(got.x, 1.0f);
    // Pivot mode 4 (a world point): the value is stored as given.
    a.SetPivotMode(4);
    a.SetVct3(A::kCustomPivotParam, 3, {11.0f, 2.0f, 3.0f});
    EXPECT_FLOAT_EQ(a.GetStoredPivot().x, 11.0f);
    // The action lets go of the shape first, then the shape of the pose. The world destroys its
    // pose before its shape, so the shape must not still refer to it by then.
    a.Reset();
    w.shape.SetKS(nullptr);
}

}  // namespace manip_action_records_test
