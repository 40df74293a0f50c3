/*
 * Exercises two scene objects against fakes: a null object that draws an axis cross, and a cursor
 * that draws nothing and keeps a list of poses, each added together with a float value. The cursor
 * gets its framework first, because poses are made and deleted through it, references are resolved
 * through it, and the pointer and view size come from it. A test fakes one framework role at a
 * time. The record test reads data before references, as values and poses travel in separate
 * streams.
 */
#include "scene/objects/NullObject.h"

#include "scene/entity/EntityAddr.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

TEST(NullObject, IsAnEmptyBoxDrawnAsAnAxisCross) {
    CZNullObject n;
    for (int32_t id : {1, 4, 5, 6, 7, 8}) EXPECT_TRUE(n.IsKindOf(id)) << id;
    EXPECT_EQ(n.GetRecordTag(), 108);
    EXPECT_EQ(n.GetRecordEndTag(), 109);
    ASSERT_NE(n.GetLocalBBox(), nullptr);
    EXPECT_TRUE(n.GetLocalBBox()->IsEmpty());
    CZRecordingPort port;
    // The context is null, so the cross has to be drawn with the port alone.
    n.Draw(nullptr, &port);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"DrawAxisCross"}));

    CZNullObject other;
    other.SetKindCode(3);
    other.SetTransparency(0.25f);
    n.UpdateFrom(other);
    EXPECT_EQ(n.GetKindCode(), 3);
}

TEST(Cursor3D, AnswersItsKindAndRefusesManipulation) {
    CZ3DCursor c;
    for (int32_t id : {1, 4, 5, 6, 7, 8, 18}) EXPECT_TRUE(c.IsKindOf(id)) << id;
    EXPECT_EQ(c.GetRecordTag(), 3250);
    EXPECT_EQ(c.GetRecordEndTag(), 3251);
    EXPECT_TRUE(c.Is3DCursor());
    EXPECT_FALSE(c.CanMove());
    EXPECT_FALSE(c.CanRotate());
    EXPECT_FALSE(c.CanScale());
    EXPECT_FALSE(c.IsExposedByName());
    CZRecordingPort port;
    c.Draw(nullptr, &port);
    EXPECT_TRUE(port.calls.empty());
}

TEST(Cursor3D, ValuesAndMarksAreElementsOfOneArrayParameter) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    // Class 49 yields a pose and any other id yields null. The fake keeps track of what it made,
    // which is what Owns answers from further down.
    fw.fake.makeProperty = [](int32_t id) -> CZProperty* { return id == 49 ? new CZFullKS : nullptr; };
    CZ3DCursor c;
    c.SetFramework(&fw);
    auto* p0 = static_cast<CZFullKS*>(fw.CreateProperty(49));
    auto* p1 = static_cast<CZFullKS*>(fw.CreateProperty(49));
    // AddItem returns the index of the new element, so the first pose gets 0 and the second 1, and
    // it also enters the cursor in the pose's owner list.
    EXPECT_EQ(c.AddItem(p0, 1.5f), 0);
    EXPECT_EQ(c.AddItem(p1, 2.5f), 1);
    EXPECT_EQ(p1->GetOwnerAt(0), &c);
    EXPECT_EQ(c.GetParamCount(CZ3DCursor::kValues), 2);
    EXPECT_EQ(c.GetParamCount(CZ3DCursor::kPointerPosition), 1);
    EXPECT_EQ(c.GetFloatAt(CZ3DCursor::kValues, 1, 0), 2.5f);
    c.SetFloatAt(CZ3DCursor::kValues, 0, 0, 7.0f);
    EXPECT_EQ(c.GetFloatAt(CZ3DCursor::kValues, 0, 0), 7.0f);
    // Elements outside the lists read 0 and take nothing.
    c.SetFloatAt(CZ3DCursor::kValues, 2, 0, 9.0f);
    EXPECT_EQ(c.GetFloatAt(CZ3DCursor::kValues, 2, 0), 0.0f);
    EXPECT_EQ(c.GetFloatAt(CZ3DCursor::kValues, -1, 0), 0.0f);

    // 7 is the success code. Index 5 in a list of two is refused with -1.
    EXPECT_EQ(c.MarkParam(CZ3DCursor::kValues, 1), 7);
    EXPECT_EQ(c.MarkParam(CZ3DCursor::kValues, 5), -1);
    EXPECT_TRUE(c.IsParamMarked(CZ3DCursor::kValues, 1));
    EXPECT_FALSE(c.IsParamMarked(CZ3DCursor::kValues, 0));

    // Poses, values and marks must shift down together: p1, its value 2.5 and its mark all move
    // from index 1 to index 0. A list left behind would pair the remaining pose with the deleted
    // pose's value 7 or lose the mark.
    c.RemoveItemAt(0);
    EXPECT_EQ(c.GetItemCount(), 1);
    EXPECT_FALSE(fw.fake.Owns(p0)) << "the framework deleted the pose";
    EXPECT_EQ(c.GetPoseAt(0), p1);
    EXPECT_EQ(c.GetFloatAt(CZ3DCursor::kValues, 0, 0), 2.5f);
    EXPECT_TRUE(c.IsParamMarked(CZ3DCursor::kValues, 0)) << "the mark moves with its element";
    c.UnmarkParam(CZ3DCursor::kValues, 0);
    EXPECT_FALSE(c.IsParamMarked(CZ3DCursor::kValues, 0));

    c.Reset();
    EXPECT_EQ(c.GetItemCount(), 0);
    EXPECT_FALSE(fw.fake.Owns(p1));
}

TEST(Cursor3D, PointerPositionIsAFractionOfTheViewFromTheBottom) {
    CZVector2 p{1.0f, 1.0f};
    {
        // The pointer is the interaction role's, faked; the framework has
        // no viewer.
        ZFakeRoleFramework<ZFakeInteractionServices> fw;
        CZ3DCursor c;
        c.SetFramework(&fw);
        // The vector enters as (1, 1), so reading (0, 0) shows that the call wrote zeros and did
        // not just leave the argument alone.
        c.GetVct2(CZ3DCursor::kPointerPosition, 0, p);
        EXPECT_EQ(p, (CZVector2{0.0f, 0.0f})) << "no pointer";
        fw.fake.hasPointer = true;
        fw.fake.pointerX = 160;
        fw.fake.pointerY = 120;
        p = {1.0f, 1.0f};
        c.GetVct2(CZ3DCursor::kPointerPosition, 0, p);
        EXPECT_EQ(p, (CZVector2{0.0f, 0.0f})) << "no view";
    }
    // The framework's own pointer; the view's size is the view role's, faked.
    ZFakeRoleFramework<ZFakeViewServices> fw;
    fw.GetPointerState()->SetPosition(160, 120, nullptr);
    fw.fake.viewportWidth = 640;
    fw.fake.viewportHeight = 480;
    CZ3DCursor c;
    c.SetFramework(&fw);
    // The pointer counts pixels from the top and the parameter counts from the bottom, so y is
    // flipped: x = 160 / 640 = 0.25 and y = 1 - 120 / 480 = 0.75.
    c.GetVct2(CZ3DCursor::kPointerPosition, 0, p);
    EXPECT_FLOAT_EQ(p.x, 0.25f);
    EXPECT_FLOAT_EQ(p.y, 0.75f);
    EXPECT_FALSE(c.IsParamWritable(CZ3DCursor::kPointerPosition));
    c.SetVct2(CZ3DCursor::kPointerPosition, 0, CZVector2{0.5f, 0.5f});  // ignored
    c.GetVct2(CZ3DCursor::kPointerPosition, 0, p);
    EXPECT_FLOAT_EQ(p.x, 0.25f);
}

TEST(Cursor3D, RecordsReadFromBytesAreVisibleAndRoundTrip) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose0, pose1, own;
    // ReadRefs looks addresses up in this table. The same numbers are set as the poses' stream
    // addresses so that WriteRefs can reproduce the input bytes.
    fw.fake.entities[0x00100001] = &pose0;
    fw.fake.entities[0x00100002] = &pose1;
    fw.fake.entities[0x00100003] = &own;
    own.SetStreamAddress(0x00100003);
    pose0.SetStreamAddress(0x00100001);
    pose1.SetStreamAddress(0x00100002);

    // Object fields (no name: the cursor is not exposed by name) with the
    // visible bit clear, then two values.
    const Bytes data = ZBytes().U8(0x00).U8(0).U8(0x32).F32(0).I32(2).F32(0.5f).F32(-1.0f).b;
    // The pose, then two pose references.
    const Bytes refs = ZBytes().I32(0x00100003).I32(2).I32(0x00100001).I32(0x00100002).b;
    CZ3DCursor c;
    c.SetFramework(&fw);
    ZVersionedInput dataIn(data, 5, 0, 7);
    ASSERT_EQ(c.ReadData(dataIn.in), 7);
    EXPECT_EQ(dataIn.in.BytesRemaining(), 0);
    EXPECT_TRUE(c.IsVisible()) << "the cursor shows whatever the stream said";
    EXPECT_EQ(c.GetFloatAt(CZ3DCursor::kValues, 1, 0), -1.0f);
    ZVersionedInput refsIn(refs, 5, 0, 7);
    ASSERT_EQ(c.ReadRefs(refsIn.in), 7);
    EXPECT_EQ(refsIn.in.BytesRemaining(), 0);
    EXPECT_EQ(c.GetPoseAt(1), &pose1);
    EXPECT_EQ(pose1.GetOwnerAt(0), &c);

    ZCurrentOutput dataOut, refsOut;
    ASSERT_EQ(c.WriteData(dataOut.out), 7);
    ASSERT_EQ(c.WriteRefs(refsOut.out), 7);
    EXPECT_EQ(refsOut.out.Bytes(), refs);
    Bytes visible = data;
    // Byte 2 holds the flags, after the entity byte and the kind code. Reading forced the visible
    // bit on, so 0x32 is written back as 0x33 while the other bytes stay equal.
    visible[2] = 0x33;
    EXPECT_EQ(dataOut.out.Bytes(), visible);

    const Bytes negative = ZBytes().U8(0x00).U8(0).U8(0x33).F32(0).I32(-3).b;
    // A count of -3 has to fail the read with -4 and not be taken as a list size.
    ZVersionedInput badIn(negative, 5, 0, 7);
    CZ3DCursor bad;
    EXPECT_EQ(bad.ReadData(badIn.in), -4);
    // These poses are locals that the framework did not make, so the cursor is taken off their
    // owner lists before the locals are destroyed.
    ZDetachOwner(&c, &pose0);
    ZDetachOwner(&c, &pose1);
    ZDetachOwner(&c, &own);
}
