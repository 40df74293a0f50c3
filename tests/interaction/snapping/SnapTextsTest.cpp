// Page texts of room planning: snap descriptors filled from "key=value"
// pieces, the lookups of keys, natures, faces and axes, and the
// translation and rotation mode lists.
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/SnapDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace snap_texts_test {

struct ZTextRow {
    const char* text;  // the pieces, joined with "&" as a page sends them
    bool target;
    // 7 means the text was taken and -1 that it failed. A failure can leave part of the text in
    // place: nature 2 stays when the face +W is unknown, yet Sticky=1 ahead of an unknown key has
    // no effect.
    int32_t result;
    int32_t nature;  // after parsing (a fresh descriptor starts at 1)
    // Bit 0x01 marks a target and 0x02 Sticky; Mandatory and FarSearch together make 0x0C. Sticky
    // on a source, or Mandatory and FarSearch on a target, is accepted with 7 but sets no flag.
    uint8_t flags;
    // The first is a face number and the second an axis or a second face. Opposite faces share no
    // edge, so +Z with -Z gives 2 and 0, not 2 and 5.
    int32_t first, second;
    float snapDist;
    const char* types;
};

// clang-format off
const ZTextRow kTexts[] = {
    // text                                                   target res  nat flags first sec snap   types
    {"Nature=Face_SingleFace&BBoxFace=-Z&Sticky=1",           true,  7,   12, 0x03, 5,   0,  1.0f, ""},
    {"SnapDist=0.5&Nature=Point_FaceCorners",                 false, 7,   2,  0x00, 0,   0,  0.5f, ""},
    {"BBoxFace=+Y&nature=line_faceedges4",                    false, 7,   8,  0x00, 1,   0,  1.0f, ""},
    {"NATURE=Point_FaceMidEdges2&bboxface=-x&EDGEDIR=z",      false, 7,   4,  0x00, 3,   2,  1.0f, ""},
    {"Nature=Line_SingleEdge&BBoxFace1=+Z&BBoxFace2=-Z",      true,  7,   10, 0x01, 2,   0,  1.0f, ""},
    {"SnapType=Wall Floor&Mandatory=1&FarSearch=Y",           false, 7,   1,  0x0C, 0,   0,  1.0f, "Wall Floor"},
    {"OriOnly=1&Mandatory=1&FarSearch=1&SnapDist=3&DistRange=4&UnsnapDist=5", true, 7, 1, 0x01, 0, 0, 1.0f, ""},
    {"Sticky=1",                                              false, 7,   1,  0x00, 0,   0,  1.0f, ""},
    {"Nature=Bogus&Sticky=1",                                 true,  -1,  1,  0x01, 0,   0,  1.0f, ""},
    {"Bogus=1",                                               true,  -1,  1,  0x01, 0,   0,  1.0f, ""},
    {"Sticky=1&Bogus=1",                                      true,  -1,  1,  0x01, 0,   0,  1.0f, ""},
    {"Nature=Point_FaceCorners&BBoxFace=+W",                  true,  -1,  2,  0x01, 0,   0,  1.0f, ""},
    {"Nature=Line_FaceEdges2&EdgeDir=W",                      true,  -1,  9,  0x01, 0,   1,  1.0f, ""},
    {"SnapDist=1=2",                                          false, -1,  1,  0x00, 0,   0,  1.0f, ""},
    {"SnapDist",                                              false, -1,  1,  0x00, 0,   0,  1.0f, ""},
    {"SnapDist=near",                                         false, -1,  1,  0x00, 0,   0,  1.0f, ""},
    {"Sticky=2",                                              true,  -1,  1,  0x01, 0,   0,  1.0f, ""},
    {"",                                                      true,  -1,  1,  0x01, 0,   0,  1.0f, ""},
};
// clang-format on

TEST(SnapTexts, PiecesFillADescriptorOrFail) {
    for (const ZTextRow& row : kTexts) {
        SCOPED_TRACE(row.text);
        // Each row gets a new info and descriptor, so defaults such as nature 1 and distance 1.0
        // are not disturbed by earlier rows.
        CZMacroObjectInfo info;
        CZSnapDescriptor* d = info.AddSnapDescriptor(row.target);
        ASSERT_NE(d, nullptr);
        CZStringPtrFArray pieces(row.text, "&", -1);
        EXPECT_EQ(ZParseSnapDescriptor(*d, pieces), row.result);
        EXPECT_EQ(d->GetNature(), row.nature);
        EXPECT_EQ(d->GetFlags(), row.flags);
        // A descriptor of kind kKindNone is not asked for parameters, and the second is read only
        // for the two kinds below. In other rows the numbers in those columns are just fillers.
        if (d->GetKind() != zsnap::kKindNone) {
            EXPECT_EQ(d->GetFirstParam(), row.first);
        }
        if (d->GetKind() == zsnap::kKindFaceAxis || d->GetKind() == zsnap::kKindTwoFaces) {
            EXPECT_EQ(d->GetSecondParam(), row.second);
        }
        EXPECT_FLOAT_EQ(d->GetSnapDist(), row.snapDist);
        // This holds even for the target row that sends DistRange=4, since a target ignores the
        // distances.
        EXPECT_FLOAT_EQ(d->GetDistRange(), 1.0f);
        EXPECT_STREQ(d->GetSnapTypesText().GetText(), row.types);
    }
}

TEST(SnapTexts, ACustomPointTakesItsOrientationInDegrees) {
    CZSnapDescriptor d(false);
    CZStringPtrFArray pieces("Nature=Point_Custom&PointPos=1 2 3&PointOri=0 0 90", "&", -1);
    ASSERT_EQ(ZParseSnapDescriptor(d, pieces), 7);
    CZVector3 p;
    d.GetVct3(zsnap::kPointPos, p);
    EXPECT_EQ(p, (CZVector3{1.0f, 2.0f, 3.0f}));
    CZOrientation o;
    d.GetOri(zsnap::kPointOri, o);
    // The text gives degrees and the descriptor keeps radians, so 90 comes back as half of pi.
    EXPECT_NEAR(o.GetEuler().z, std::numbers::pi_v<float> / 2, 1e-5f);
    EXPECT_NEAR(o.GetEuler().x, 0.0f, 1e-6f);
    // Without a custom point the orientation is not taken.
    CZSnapDescriptor corners(false);
    CZStringPtrFArray ori("PointOri=0 0 90&PointPos=1 1 1", "&", -1);
    // The point keys are still accepted with 7 under another nature, but no point is created for
    // them.
    EXPECT_EQ(ZParseSnapDescriptor(corners, ori), 7);
    EXPECT_EQ(corners.GetPoint(), nullptr);
}

TEST(SnapTexts, NamesAreLookedUpWithoutRegardToCase) {
    EXPECT_EQ(ZFindSnapKey("sticky"), zsnap::kSticky);
    EXPECT_EQ(ZFindSnapKey("UNSNAPDIST"), zsnap::kUnsnapDist);
    // A name has to match in full; a mere beginning is not enough. The lookups differ in how they
    // report a miss: -1 for keys, 0 for natures and 7 for faces and axes.
    EXPECT_EQ(ZFindSnapKey("Stick"), -1);
    EXPECT_EQ(ZFindSnapKey(nullptr), -1);
    EXPECT_EQ(ZFindSnapNature("point_allcorners"), 1);
    EXPECT_EQ(ZFindSnapNature("Face_SingleFace"), 12);
    EXPECT_EQ(ZFindSnapNature("Face"), 0);
    EXPECT_EQ(ZFindSnapFace("-z"), 5);
    EXPECT_EQ(ZFindSnapFace("+x"), 0);
    EXPECT_EQ(ZFindSnapFace("X"), 7);
    EXPECT_EQ(ZFindSnapAxis("y"), 1);
    EXPECT_EQ(ZFindSnapAxis("+Y"), 7);
    // The face number modulo 3 is compared with the axis, and on a match the next axis in the
    // cycle is returned: face 5 lies on axis 2, so it gives 0. Face 0 and axis 2 differ, so 2
    // stays.
    EXPECT_EQ(ZNextAxisIfSame(3, 0), 1);
    EXPECT_EQ(ZNextAxisIfSame(4, 1), 2);
    EXPECT_EQ(ZNextAxisIfSame(5, 5), 0);
    EXPECT_EQ(ZNextAxisIfSame(0, 2), 2);
}

TEST(ModeLists, TextsParseAgainstTheirTables) {
    struct ZRow {
        const char* text;
        bool rotation;
        // Names and numbers may be mixed, order is kept, and unknown words and repeats are
        // dropped: "Free X-Axis Free 3" gives 1 and 3, as X-Axis is mode 3. Case matters here, and
        // 13 is valid for rotation only.
        std::vector<int32_t> modes;
    };
    const ZRow rows[] = {
        {"Free X-Axis Free 3", false, {1, 3}},
        {"Tilt or Turn", true, {9, 10}},
        {"13", true, {13}},
        {"13", false, {}},
        {"Back/Front  Front/Back", false, {14, 11}},
        {"Roll 11 X Y Z Free", true, {11, 3, 4, 5, 1}},
        {"Horizontal 9 Vertical", false, {9, 10}},
        {"free x-axis", false, {}},
        {"2 99 -1 3", false, {3}},
        {"", false, {}},
    };
    for (const ZRow& r : rows) {
        SCOPED_TRACE(r.text);
        CZMacroObjectInfo info;
        if (r.rotation)
            info.SetRotationModes(r.text);
        else
            info.SetTranslationModes(r.text);
        const CZIntFArray& list = r.rotation ? info.GetRotationModes() : info.GetTranslationModes();
        EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), r.modes);
        // The text is kept exactly as given, including the words that the parsed list drops.
        EXPECT_STREQ(r.rotation ? info.GetRotationModesText() : info.GetTranslationModesText(), r.text);
    }
}

}  // namespace snap_texts_test
