// The selection on the built framework with every class registered: one
// table of clicks and rubber bands over the three selection modes (each
// operation fires at most one port, its change lists holding exactly its
// ids), climbing clicks, the common-mode texts, the composites' box
// updaters, the parameter answers, and a destroyed object leaving the
// selection first; then the selection box following moved objects,
// compared with Eigen's box of the moved corners.
#include "animation/AnimationClassIds.h"
#include "animation/constraints/BBoxUpdater.h"
#include "behaviours/Behavior.h"
#include "behaviours/actions/ActionTrigger.h"
#include "foundation/math/Orientation.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/primitives/MeshCube.h"
#include "host/PluginClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/selection/SelectionInfo.h"
#include "interaction/selection/SelectionLookups.h"
#include "interaction/selection/SelectionSensor.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/interaction/selection/SelectionRoom.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selection_test {

using selection_room::ZRoom;

// Counts the processors of the box updater kind among those writing to the object. Null entries in
// the list are skipped.
int32_t CountBoxUpdaters(const CZObject* object) {
    int32_t n = 0;
    for (CZIOEntity* e : object->GetOutputProcessors())
        if (e && e->IsKindOf(zcid::kBBoxUpdater)) ++n;
    return n;
}

// Click presses on an object, ClickEmpty presses on nothing, and Band presses on nothing, drags
// and releases with a list of picks.
enum class Op { Click, ClickEmpty, Band };

// One operation and the state it should leave. The object texts hold one letter per object,
// resolved by ZRoom::Named, and the expected ones become id texts through ZRoom::Ids, so their
// order matters too.
struct ZRow {
    const char* what;
    int32_t mode;
    const char* before;  // selected first, in this order (mode 2)
    Op op;
    const char* target;  // the clicked object, or the band's picks
    bool result;
    const char* selected;
    const char* added;
    // Clearing is expected to remove the last entry first: a selection of "AB" leaves "BA" here.
    const char* removed;
    // FiredPort would answer 2 if both ports fired. No row expects that, so a double firing fails
    // the comparison.
    int32_t port;  // -1 none
    bool bandActive;
};

// clang-format off
const ZRow kRows[] = {
    {"replace: a click selects",                 0, "",   Op::Click,      "A",   true,  "A",  "A",  "",   0,  false},
    {"replace: the selected object again",       0, "A",  Op::Click,      "A",   true,  "A",  "",   "",   -1, false},
    {"replace: another object",                  0, "AB", Op::Click,      "C",   true,  "C",  "C",  "BA", 0,  false},
    {"toggle: one of two off",                   1, "AB", Op::Click,      "A",   true,  "B",  "",   "A",  0,  false},
    {"toggle: the only one off clears",          1, "A",  Op::Click,      "A",   true,  "",   "",   "A",  1,  false},
    {"toggle: a new one on",                     1, "A",  Op::Click,      "B",   true,  "AB", "B",  "",   0,  false},
    {"add: a new one",                           2, "A",  Op::Click,      "B",   true,  "AB", "B",  "",   0,  false},
    {"add: the selected object again",           2, "A",  Op::Click,      "A",   true,  "A",  "",   "",   -1, false},
    {"a plain part selects its macro object",    0, "",   Op::Click,      "p",   true,  "K",  "K",  "",   0,  false},
    {"a selected child climbs to its parent",    0, "k",  Op::Click,      "k",   true,  "K",  "K",  "k",  0,  false},
    {"add: the climb keeps the child",           2, "k",  Op::Click,      "k",   true,  "kK", "K",  "",   0,  false},
    {"replace: empty space clears, band starts", 0, "AB", Op::ClickEmpty, "",    true,  "",   "",   "BA", 1,  true},
    {"replace: empty space, nothing selected",   0, "",   Op::ClickEmpty, "",    true,  "",   "",   "",   -1, true},
    {"toggle: empty space keeps the selection",  1, "A",  Op::ClickEmpty, "",    true,  "A",  "",   "",   -1, true},
    {"band: the composite wins over its child",  0, "A",  Op::Band,       "kKB", true,  "KB", "KB", "A",  0,  false},
    {"band: parts and duplicates",               0, "",   Op::Band,       "pkA", true,  "KA", "KA", "",   0,  false},
    {"band: nothing picked clears",              0, "AB", Op::Band,       "",    true,  "",   "",   "BA", 1,  false},
    {"band: nothing picked, toggle",             1, "AB", Op::Band,       "",    true,  "AB", "",   "",   -1, false},
    {"band: toggle flips each",                  1, "A",  Op::Band,       "AB",  true,  "B",  "B",  "A",  0,  false},
    {"band: add",                                2, "A",  Op::Band,       "BC",  true,  "ABC","BC", "",   0,  false},
};
// clang-format on

TEST(Selection, ClicksAndBandsOverTheModesFireOnePortWithTheirChanges) {
    for (const ZRow& row : kRows) {
        SCOPED_TRACE(row.what);
        // A new room for each row, so no selection, mode or recorded call carries over.
        ZRoom r;
        ASSERT_NE(r.info, nullptr);
        ASSERT_NE(r.sensor, nullptr);
        ASSERT_NE(r.actions[1], nullptr);
        // Select is called directly and before the mode is set, so the starting selection is built
        // the same way in every row. The change lists and recorded calls it may leave are dropped,
        // and what is checked later stems from the operation alone.
        for (const char* c = row.before; *c; ++c) r.info->Select(r.Named(*c));
        r.info->ClearChangeLists();
        r.sensor->SetMode(row.mode);
        r.FiredPort();
        bool result = false;
        r.Point(40, 30);
        switch (row.op) {
            case Op::Click:
                // A click goes through BeginRubberBand with the object under the pointer. Only the
                // first letter of target is used.
                result = r.sensor->BeginRubberBand(0, r.Named(row.target[0]));
                break;
            case Op::ClickEmpty:
                result = r.sensor->BeginRubberBand(0, nullptr);
                break;
            case Op::Band: {
                // The band is opened by a press on empty space, which in mode 0 already clears the
                // selection. That is why the starting selection is made again below, and the lists
                // and ports are emptied twice.
                ASSERT_TRUE(r.sensor->BeginRubberBand(0, nullptr));
                r.info->ClearChangeLists();
                r.FiredPort();  // the press's own clearing, checked in its rows
                // In modes 1 and 2 the press kept these objects, and selecting them again adds no
                // second entry. In mode 0 this restores them, so that the release has something to
                // replace.
                for (const char* c = row.before; *c; ++c) r.info->Select(r.Named(*c));
                r.info->ClearChangeLists();
                CZEntityPtrFArray picked;
                // The picks go in as given, parts and children included. For "pkA", p stands for
                // its macro object K and k gives way to its parent K, so K and A are expected, K
                // once.
                for (const char* c = row.target; *c; ++c) picked.Append(r.Named(*c));
                r.Point(90, 70);
                result = r.sensor->EndRubberBand(0, &picked);
                break;
            }
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(std::string(r.info->GetSelectedIds()), r.Ids(row.selected));
        EXPECT_EQ(std::string(r.info->GetAddedIds()), r.Ids(row.added));
        EXPECT_EQ(std::string(r.info->GetRemovedIds()), r.Ids(row.removed));
        // Called once per check, since asking clears the calls.
        EXPECT_EQ(r.FiredPort(), row.port);
        EXPECT_EQ(r.sensor->IsRubberBandActive(), row.bandActive);
        EXPECT_EQ(r.info->GetLong(CZSelectionInfo::kEntryCount, 0), r.info->GetEntryCount());
        // Every Selected bit agrees with the entries.
        for (char c : std::string("ABCKkp")) {
            // Goes through all six objects, so a bit left on a removed object shows as well as one
            // missing on an entry. p is no macro object and should have neither.
            CZObject* o = r.Named(c);
            EXPECT_EQ(o->IsSelected(), r.info->FindObject(o) >= 0) << c;
        }
    }
}

// Follows one band from press to release, then the cases where none starts, then the limits of the
// mode and cursor values. The steps share one room, so each relies on the state left by those
// before it.
TEST(Selection, TheBandRectangleAndItsLimits) {
    ZRoom r;
    ASSERT_NE(r.sensor, nullptr);
    int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_FALSE(r.sensor->GetRubberBandRect(x, y, w, h)) << "no band";
    EXPECT_FALSE(r.sensor->BeginRubberBand(1, nullptr)) << "another button";
    r.Point(100, 50);
    ASSERT_TRUE(r.sensor->BeginRubberBand(0, nullptr));
    r.Point(102, 52);  // a drag of two pixels
    ASSERT_TRUE(r.sensor->GetRubberBandRect(x, y, w, h));
    // x and y are the middle of the band, not its corner: (100 + 102) / 2 = 101 and (50 + 52) / 2
    // = 51. The drag covers only 2 pixels each way, and the size is answered as 4.
    EXPECT_EQ(x, 101);
    EXPECT_EQ(y, 51);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    // Dragging left of the start still gives a positive width: 100 - 91 = 9, and 80 - 50 = 30 in
    // height. The middle 95.5 is cut to 95, and y is (50 + 80) / 2 = 65.
    r.Point(91, 80);
    ASSERT_TRUE(r.sensor->GetRubberBandRect(x, y, w, h));
    EXPECT_EQ(x, 95);
    EXPECT_EQ(y, 65);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 30);
    EXPECT_FALSE(r.sensor->EndRubberBand(1, nullptr)) << "another button leaves the band";
    EXPECT_TRUE(r.sensor->IsRubberBandActive());
    // The release accepts a null list of picks.
    EXPECT_TRUE(r.sensor->EndRubberBand(0, nullptr));
    EXPECT_FALSE(r.sensor->IsRubberBandActive());
    EXPECT_FALSE(r.sensor->EndRubberBand(0, nullptr)) << "no band any more";

    // Without the band allowed an empty click starts none; inactive, nothing.
    r.sensor->SetRubberBandAllowed(false);
    EXPECT_FALSE(r.sensor->BeginRubberBand(0, nullptr));
    EXPECT_FALSE(r.sensor->IsRubberBandActive());
    // Allowed again, so that the refusal below can only come from the sensor being inactive.
    r.sensor->SetRubberBandAllowed(true);
    r.sensor->SetActive(false);
    EXPECT_FALSE(r.sensor->BeginRubberBand(0, r.A));
    EXPECT_EQ(r.info->GetEntryCount(), 0);

    // Out-of-range field values are ignored.
    r.sensor->SetLong(CZSelectionSensor::kModeParam, 0, 3);
    // 3 lies just past the last mode, 2, and the mode stays at the 0 it had.
    EXPECT_EQ(r.sensor->GetMode(), 0);
    r.sensor->SetLong(CZSelectionSensor::kModeParam, 0, 2);
    EXPECT_EQ(r.sensor->GetMode(), 2);
    for (int32_t bad : {0, 20, -1}) {
        r.sensor->SetLong(CZSelectionSensor::kCursorParam, 0, bad);
        // 7 is the value the sensor came with, as nothing here has set the cursor before. The
        // values 0 and 20 are refused, while 19 is taken below.
        EXPECT_EQ(r.sensor->GetCursorKind(), 7) << bad;
    }
    r.sensor->SetLong(CZSelectionSensor::kCursorParam, 0, 19);
    EXPECT_EQ(r.sensor->GetCursorKind(), 19);
}

TEST(Selection, CommonModesBoxUpdatersModesOutsideTheRangeAndParameters) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    r.info->Select(r.A);
    r.info->Select(r.B);
    // A has the modes 1, 3 and 9 and B has 9 and 1, so two are common and 3 drops out. Their
    // different order in B does not matter.
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "Free Horizontal");
    EXPECT_STREQ(r.info->GetString(CZSelectionInfo::kCommonTranslationModes, 0), "Free Horizontal");
    // C allows no mode, so nothing is left in common.
    r.info->Select(r.C);
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "");
    // An intersection cannot be undone step by step, so the text has to be worked out again from A
    // and B.
    r.info->Unselect(r.C);
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "Free Horizontal");
    // With no entries the common modes are empty, not every mode.
    r.info->UnselectAll();
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "");
    EXPECT_STREQ(r.info->GetSelectedIds(), "");

    // A composite gets one box updater, however often it is selected.
    EXPECT_EQ(CountBoxUpdaters(r.K), 0);
    r.info->Select(r.K);
    EXPECT_EQ(CountBoxUpdaters(r.K), 1);
    // Selecting a selected object, and selecting it again after Unselect, are the two ways a
    // second updater could appear.
    r.info->Select(r.K);
    r.info->Unselect(r.K);
    r.info->Select(r.K);
    EXPECT_EQ(CountBoxUpdaters(r.K), 1);
    // A was selected above as well, but it is a shape and gets no box updater.
    EXPECT_EQ(CountBoxUpdaters(r.A), 0);

    // Other modes change nothing; objects that are no macro objects neither.
    r.info->ClearChangeLists();
    // 3 and -1 lie on either side of the valid modes 0 to 2. The lists were cleared just before,
    // so an empty added text shows that none of these calls added anything.
    r.info->SelectByMode(r.A, 3);
    r.info->SelectListByMode(std::vector<CZObject*>{r.A, r.B}, -1);
    // Unlike a click on p, which selects K, a direct Select does not climb to the macro object.
    r.info->Select(r.p);
    r.info->Select(nullptr);
    r.info->Unselect(nullptr);
    // The one entry is K, left selected by the steps above.
    EXPECT_EQ(r.info->GetEntryCount(), 1);
    EXPECT_STREQ(r.info->GetAddedIds(), "");

    // The parameters: the class's own, and the object's for every other id.
    CZNullObject plain;
    EXPECT_EQ(r.info->GetLong(CZSelectionInfo::kEntryCount, 0), 1);
    // A fresh null object supplies the expected answer for ids the info does not handle itself.
    // kPickable is the exception, where the info must answer 0 whatever the plain object says.
    for (CZParamID id : {CZObject::kVisible, CZObject::kPickable, CZObject::kMacroObject, 30004999, 12345})
        EXPECT_EQ(r.info->GetLong(id, 0), id == CZObject::kPickable ? 0 : plain.GetLong(id, 0)) << id;
    EXPECT_FALSE(r.info->IsPickable()) << "the selection is never picked";
    // The id texts follow from the entries and cannot be written, while the drawing settings can.
    EXPECT_FALSE(r.info->IsParamWritable(CZSelectionInfo::kSelectedIds));
    EXPECT_TRUE(r.info->IsParamWritable(CZSelectionInfo::kDrawBox));
    EXPECT_TRUE(r.info->IsParamAnimatable(CZSelectionInfo::kCollisionColor));
    r.info->SetBool(CZSelectionInfo::kDrawBrackets, false);
    EXPECT_FALSE(r.info->GetDrawBrackets());
    EXPECT_STREQ(r.info->GetString(CZSelectionInfo::kRemovedIds, 0), "");
    EXPECT_EQ(r.sensor->GetLinkCount(), 1);
    EXPECT_EQ(r.sensor->GetLink(0), r.info);
    EXPECT_TRUE(r.sensor->AreLinksComplete());
    // These are the ports the rows of the first test give as 0 and 1.
    EXPECT_STREQ(r.sensor->GetPortName(0), "OnSelectionChanged");
    EXPECT_STREQ(r.sensor->GetPortName(1), "OnSelectionCleared");
}

TEST(Selection, ADestroyedObjectLeavesTheSelectionFirst) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    r.info->Select(r.A);
    r.info->Select(r.B);
    // Forgets that A and B were added, so the removed text below can only come from the
    // destruction.
    r.info->ClearChangeLists();
    // The id is copied out now because r.A is not valid after the next call.
    const std::string a = ZRoom::Id(r.A);
    r.f.fw.Lifecycle().DestroyEntityNow(r.A, false);
    EXPECT_EQ(r.info->GetEntryCount(), 1);
    // The remaining entry moves up to index 0.
    EXPECT_EQ(r.info->GetEntryObject(0), r.B);
    EXPECT_EQ(std::string(r.info->GetRemovedIds()), a);
    EXPECT_EQ(std::string(r.info->GetSelectedIds()), ZRoom::Id(r.B));
    // Updating the box goes over the entries, so one left behind for A would be used here after
    // its destruction. B alone still gives a box that is not empty.
    r.info->UpdateSelectionBox();
    EXPECT_FALSE(r.info->GetSelectionBox().IsEmpty());
}

// Eigen's box of the eight corners of a box through a pose matrix.
Eigen::AlignedBox3f Carried(const CZBox3D& box, const CZFullKS& pose, Eigen::AlignedBox3f into) {
    const float* m = pose.GetMatrix().Data();
    Eigen::Matrix4f matrix;
    // The data lies column by column, so row r of column c is m[c * 4 + r]. The x translation, for
    // example, is matrix(0, 3) and comes from m[12].
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 4; ++r) matrix(r, c) = m[c * 4 + r];
    for (int32_t i = 0; i < 8; ++i) {
        // The three low bits of i choose max or min for x, y and z. With i = 5, binary 101, the
        // corner is max x, min y, max z. All eight are needed because a turned box can have its
        // extremes at any corner.
        const Eigen::Vector4f corner(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                     i & 4 ? box.max.z : box.min.z, 1.0f);
        into.extend((matrix * corner).head<3>());
    }
    // The box came in by value and is handed back grown, so calls can be chained over several
    // objects.
    return into;
}

TEST(Selection, TheBoxFollowsAMovedShapeAndCompositeAfterTheUpdatersTick) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    r.f.fw.Scheduler().ForceImmediateUpdate(false);
    r.info->Select(r.A);
    r.info->Select(r.K);
    // Runs the updaters once with the new selection, so that only the moves below are left for the
    // last update.
    r.f.fw.Scheduler().ForceImmediateUpdate(false);
    r.A->GetKS()->SetVct3(CZFullKS::kPosition, 0, CZVector3(2.0f, -1.0f, 0.5f));
    CZOrientation turn;
    turn.SetFromAxisAngle(CZVector3(0.0f, 0.0f, 1.0f), 0.7f);
    r.A->GetKS()->SetOri(CZFullKS::kOrientation, 0, turn);
    r.K->GetKS()->SetVct3(CZFullKS::kPosition, 0, CZVector3(-3.0f, 0.0f, 4.0f));
    // k is not selected itself, so its move can reach the selection box only through the box of K.
    r.k->GetKS()->SetVct3(CZFullKS::kPosition, 0, CZVector3(0.0f, 5.0f, 0.0f));
    // Runs the updaters. The test never calls UpdateSelectionBox, so the new box has to come from
    // them.
    r.f.fw.Scheduler().ForceImmediateUpdate(false);

    // Starts out empty, so the first corner sets both ends. The local boxes are read after the
    // update, when K's already takes in the moved k.
    Eigen::AlignedBox3f expected;
    expected = Carried(*r.A->GetLocalBBox(), *r.A->GetKS(), expected);
    expected = Carried(*r.K->GetLocalBBox(), *r.K->GetKS(), expected);
    const CZBox3D& box = r.info->GetSelectionBox();
    ASSERT_FALSE(box.IsEmpty());
    EXPECT_NEAR(box.min.x, expected.min().x(), 1e-4f);
    EXPECT_NEAR(box.min.y, expected.min().y(), 1e-4f);
    EXPECT_NEAR(box.min.z, expected.min().z(), 1e-4f);
    EXPECT_NEAR(box.max.x, expected.max().x(), 1e-4f);
    EXPECT_NEAR(box.max.y, expected.max().y(), 1e-4f);
    EXPECT_NEAR(box.max.z, expected.max().z(), 1e-4f);
    // The composite's box holds its moved child.
    EXPECT_GE(box.max.y, 5.0f - 1e-4f);
}

TEST(Selection, TheBoxUpdatersInputsFollowTheEntries) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    CZSelectionBBoxUpdater* updater = nullptr;
    // The updater is found among the processors writing to the info, as the room keeps no pointer
    // to it.
    for (CZIOEntity* e : r.info->GetOutputProcessors())
        if (auto* u = dynamic_cast<CZSelectionBBoxUpdater*>(e)) updater = u;
    ASSERT_NE(updater, nullptr) << "the framework made it with the info";
    EXPECT_EQ(updater->GetPriority(), 11000);
    EXPECT_EQ(updater->GetInputCount(), 0);
    r.info->Select(r.A);
    r.info->Select(r.K);
    // The inputs are gathered here: selecting alone has left the list empty. A composite gives one
    // input and a shape two, so K and A make three.
    EXPECT_EQ(updater->Evaluate(), 7);
    ASSERT_EQ(updater->GetInputCount(), 3);
    const auto input = [&](int32_t i) {
        CZEntity* e = nullptr;
        CZParamID id = 0;
        updater->GetInput(i, e, id);
        return std::pair<CZEntity*, CZParamID>{e, id};
    };
    // Composites come before shapes, although A was selected first.
    EXPECT_EQ(input(0), (std::pair<CZEntity*, CZParamID>{r.K, CZObject::kSize}));
    EXPECT_EQ(input(1), (std::pair<CZEntity*, CZParamID>{r.A->GetKS(), zparam::kAny}));
    EXPECT_EQ(input(2), (std::pair<CZEntity*, CZParamID>{r.A->GetGeometry(), zparam::kAny}));
    const CZParamID outputs[] = {CZObject::kSize, CZObject::kCentre, CZObject::kCentreOffset};
    for (int32_t i = 0; i < 3; ++i) {
        CZEntity* e = nullptr;
        CZParamID id = 0;
        updater->GetOutput(i, e, id);
        EXPECT_EQ(e, r.info);
        EXPECT_EQ(id, outputs[i]);
    }
    // ReadsParam does not mirror the input list. It answers true for the info, which is not among
    // the three inputs, and false for the pose of A, which is.
    EXPECT_TRUE(updater->ReadsParam(r.info, zparam::kAny));
    EXPECT_FALSE(updater->ReadsParam(r.A->GetKS(), zparam::kAny));
    // Nothing was selected or unselected since Evaluate, so there is nothing to gather again.
    // After the Unselect below it answers true and has rebuilt the list, with only K's input left.
    EXPECT_FALSE(updater->RefreshIfChanged());
    r.info->Unselect(r.A);
    EXPECT_TRUE(updater->RefreshIfChanged());
    EXPECT_EQ(updater->GetInputCount(), 1);
    EXPECT_EQ(updater->GetShapeInputCount(), 0);
    // The composite going away takes its input.
    updater->OnInputEntityRemoved(r.K, true);
    // The updater was told directly that K is going. K itself still exists and is still selected,
    // so it is this call that dropped the input.
    EXPECT_EQ(updater->GetCompositeInputCount(), 0);
}

}  // namespace selection_test
