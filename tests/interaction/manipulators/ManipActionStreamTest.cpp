// A hand-built whole stream (tools/fixtures/ivx_drag_actions.py) with the
// object drag action and the selection drag action read by the real reader
// into the real framework: each action's settings and references are those
// the stream gives, and nothing is left unread. Read alone and merged into a
// scene as the stream reader's fuzz target reads its seeds, everything it
// made goes with the unload.
#include "animation/AnimationClasses.h"
#include "behaviours/BehaviorClasses.h"
#include "foundation/runtime/ClassIds.h"
#include "interaction/InteractionClasses.h"
#include "interaction/manipulators/ManipObjectAction.h"
#include "interaction/selection/SelectionInfo.h"
#include "scene/entity/IOEntity.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/scene/stream/SceneStreamFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace manip_action_stream_test {

// What one action in the stream should hold. The arrays are compared index by index with values
// gathered from the getters, so their order must match the gathering code in the test and in
// ManipStreamFloats.
struct ManipStreamRow {
    const char* name;
    int32_t classId;
    int32_t param;
    int32_t mode;        // translation or rotation mode by the parameter
    bool flags[7];       // processor flags 1 and 2, rebind, throw, collision, snapping, snap preview
    float floats[6];     // mix weight, friction, step, drag and preview transparency, preview period
    CZColor colours[3];  // match, preview outline, preview wire
};

// Gathers the floats in the order of ManipStreamRow::floats. As vectors they are compared exactly,
// without tolerance, which works because a stored float is expected to come back bit for bit.
std::vector<float> ManipStreamFloats(const CZManipObjectAction& a) {
    return {a.GetMixWeight(),           a.GetFriction(),     a.GetStep(), a.GetDragTransparency(),
            a.GetPreviewTransparency(), a.GetPreviewPeriod()};
}

// Reads the whole file in binary mode. If it can't be opened the iterators meet at once and the
// result is empty, so the caller must check for that before using the bytes.
std::vector<uint8_t> ManipStreamBytes() {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/drag_actions.ivx", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the same bytes through both download modes in one framework, so the second pass also
// depends on the first unload having cleared everything.
TEST(ManipActionStream, ReadAloneOrMergedTheActionsGoWithTheUnload) {
    ZRealStreamFramework fw;
    // The classes are registered before anything is read, because the reader has to create the
    // stream's objects by class through this factory.
    ZRegisterAnimationClasses(*fw.GetFactory());
    ZRegisterBehaviorClasses(*fw.GetFactory());
    ZRegisterInteractionClasses(*fw.GetFactory());
    const std::vector<uint8_t> bytes = ManipStreamBytes();
    ASSERT_FALSE(bytes.empty());
    for (int32_t mode : {CZReaderZWS::kModeReplace, CZReaderZWS::kModeMerge}) {
        SCOPED_TRACE(mode);
        // Merging needs a scene to merge into, so a small one is read first. Its reader ends with
        // this block, before the tested reader starts.
        if (mode == CZReaderZWS::kModeMerge) {
            CZReaderZWS first;
            ASSERT_EQ(zfixture::ZPlayDownload(zfixture::ZSceneStream().Build(), first, &fw).code, 7);
        }
        CZReaderZWS reader;
        reader.SetDownloadMode(mode);
        EXPECT_EQ(zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code, 7);
        ASSERT_NE(fw.Universe().GetCurrentWorld(), nullptr);
        // The count is 2 in both modes: the scene merged into brings no actions of its own, and
        // the two from the stream must end up in the current world.
        EXPECT_EQ(fw.Universe().GetCurrentWorld()->GetActions().GetCount(), 2);
        ZUnloadEverything(fw);
        // Null means nothing is left. Otherwise the text tells what is still held, and it goes
        // into the message, which is built only when the check fails.
        const char* held = ZWhatIsHeld(fw);
        EXPECT_EQ(held, nullptr) << held;
    }
}

TEST(ManipActionStream, BothDragActionsReadWithTheirSettingsAndReferences) {
    ZRealStreamFramework fw;
    ZRegisterAnimationClasses(*fw.GetFactory());
    ZRegisterBehaviorClasses(*fw.GetFactory());
    ZRegisterInteractionClasses(*fw.GetFactory());
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/drag_actions.ivx", std::ios::binary);
    ASSERT_TRUE(file.good());
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    CZReaderZWS reader;
    ASSERT_EQ(zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code, 7);
    // A record read too short could still give code 7, so the bytes left over are checked
    // separately.
    EXPECT_EQ(fw.universeBytesLeft, 0);
    CZWorld* world = fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetActions().GetCount(), 2);
    // The count is asserted before indexing: the shape is taken from place 0 and the selection
    // info from place 3, in stream order.
    ASSERT_EQ(world->GetObjects().GetCount(), 4);
    CZEntity* shape = world->GetObjects()[0];
    CZEntity* info = world->GetObjects()[3];
    ASSERT_TRUE(info->IsKindOf(zcid::kSelectionInfo));

    // Row i describes action i of the world, so the rows must stay in the order of the stream.
    const ManipStreamRow rows[] = {
        {"Throw",
         184,
         CZManipObjectAction::kPosition,
         2,
         {false, false, true, true, true, true, false},
         {0.75f, 0.2f, 0.125f, 0.25f, 0.5f, 1.5f},
         {{0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 0.5f}, {0.25f, 0.5f, 0.75f, 1.0f}}},
        {"Turn",
         185,
         CZManipObjectAction::kOrientation,
         3,
         {false, true, false, false, false, false, true},
         {1.0f, 0.05f, 15.0f, 0.0f, 0.5f, 1.0f},
         {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}}},
    };
    for (int32_t i = 0; i < 2; ++i) {
        const ManipStreamRow& row = rows[i];
        SCOPED_TRACE(row.name);
        // The selection action derives from the object action, so one cast serves both rows. The
        // class id checked next tells them apart.
        auto* a = dynamic_cast<CZManipObjectAction*>(world->GetActions()[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetClassID(), row.classId);
        EXPECT_STREQ(a->GetName().c_str(), row.name);
        EXPECT_EQ(a->GetManipulatedParam(), row.param);
        // Both rows are either position or orientation. A scale row added here would wrongly be
        // compared with the rotation mode.
        EXPECT_EQ(
            row.param == CZManipObjectAction::kPosition ? a->GetTranslationMode() : a->GetRotationMode(),
            row.mode);
        const bool flags[7] = {a->GetFlag1(),
                               a->GetFlag2(),
                               a->GetRebindJoints(),
                               a->GetThrow(),
                               a->GetCollisionTesting(),
                               a->GetSnapping(),
                               a->GetSnapPreview()};
        for (int k = 0; k < 7; ++k) EXPECT_EQ(flags[k], row.flags[k]) << "flag " << k;
        EXPECT_EQ(ManipStreamFloats(*a), std::vector<float>(row.floats, row.floats + 6));
        CZColor colours[3];
        a->GetMatchColor(colours[0]);
        a->GetPreviewOutlineColor(colours[1]);
        a->GetPreviewWireColor(colours[2]);
        // Each colour is turned into a vector for an exact comparison that prints all four
        // channels on failure. The parentheses keep the commas in the braces from splitting the
        // macro's arguments.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(
                (std::vector<float>{colours[k].r, colours[k].g, colours[k].b, colours[k].a}),
                (std::vector<float>{row.colours[k].r, row.colours[k].g, row.colours[k].b, row.colours[k].a}))
                << "colour " << k;
    }

    // Not checked for null here because the loop above has already asserted this cast for action
    // 0.
    auto* object = dynamic_cast<CZManipObjectAction*>(world->GetActions()[0]);
    auto* selection = dynamic_cast<CZManipSelectionAction*>(world->GetActions()[1]);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(object->GetTarget(), shape);
    EXPECT_EQ(object->GetMainTarget(), shape);
    EXPECT_NE(dynamic_cast<CZIOEntity*>(shape)->GetOutputActions().Find(object), -1)
        << "the read target is linked";
    EXPECT_EQ(selection->GetSelection(), info);
    EXPECT_EQ(selection->GetMainTarget(), info);
    // Reading a selection doesn't fill the list of dragged objects. Nothing has started the
    // action, so the list must still be empty.
    EXPECT_EQ(selection->GetDragTargetCount(), 0);
    // A new selection action has pivot mode 2, so the 3 can only have come from the stream.
    EXPECT_EQ(selection->GetPivotMode(), 3);
    EXPECT_EQ(selection->GetStoredPivot(), (CZVector3{0.5f, -1.0f, 2.0f}));
    EXPECT_TRUE(selection->GetSignedAngle());
}

}  // namespace manip_action_stream_test
