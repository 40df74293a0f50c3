// The selection on the built framework with every class registered: one
// table of clicks and rubber bands over the three selection modes (each
// operation fires at most one port, its change lists holding exactly its
// ids), climbing clicks, the common-mode texts, the composites' box
// updaters, the parameter answers, and a destroyed object leaving the
// selection first; then the selection box following moved objects,
// compared with Eigen's box of the moved corners.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <string>
#include <vector>

#include "animation/BBoxUpdater.h"
#include "behaviours/ActionTrigger.h"
#include "behaviours/Behavior.h"
#include "geometry/CompositeGeom.h"
#include "geometry/MeshCube.h"
#include "host/PluginClasses.h"
#include "interaction/MacroObjectInfo.h"
#include "interaction/SelectionInfo.h"
#include "interaction/SelectionLookups.h"
#include "interaction/SelectionSensor.h"
#include "foundation/math/Orientation.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/host/framework/FrameworkTestSupport.h"

namespace selection_test {

// Checks how clicks and rubber bands change the selection and what the selection reports
// afterwards. ZRoom builds a framework with a small scene, activates the selection sensor and puts
// a recording action on both of its ports. Operations enter through the sensor's BeginRubberBand
// and EndRubberBand, or directly through CZSelectionInfo; the tests then compare the selected,
// added and removed ids, the port that fired and the selection box. Selecting objects as setup
// also touches the change lists and may fire ports, so the table test clears both before the
// operation it measures.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

// A room: macro objects A, B, C (shapes), a composite K holding the macro
// shape k and a plain shape p; the selection made by the framework, its
// sensor active, and a recording action on each of its two ports.
struct ZRoom {
    // The work sits in a void method because gtest's ASSERT macros return from the enclosing
    // function and cannot be used in a constructor. A failed ASSERT leaves the room half built, so
    // tests check the pointers they need first.
    ZRoom() { Build(); }
    void Build() {
        // The mode lists are chosen for their overlap: A and B share 1 and 9, 3 belongs to A
        // alone, and C has none, so adding C to a selection leaves no common mode.
        A = Macro(Shape(f.world), "1 3 9");
        B = Macro(Shape(f.world), "9 1");
        C = Macro(Shape(f.world), "");
        K = Macro(Composite(f.world), "1");
        k = Macro(Shape(K), "1");
        // Left without the macro flag on purpose: a click on this shape has to end up at K, its
        // macro parent.
        p = Shape(K);
        f.fw.Sensors().EnsureSelectionInfo();
        info = dynamic_cast<CZSelectionInfo*>(f.fw.GetSelectionInfo());
        sensor = dynamic_cast<CZSelectionSensor*>(f.fw.Sensors().GetSelectionSensor());
        if (!info || !sensor) return;
        sensor->SetActive(true);
        // A page's behaviour listening to the selection's ports.
        auto* behavior = dynamic_cast<CZBehavior*>(f.fw.Entities().CreateBehavior());
        ASSERT_NE(behavior, nullptr);
        f.fw.Lifecycle().AddBehavior(behavior, f.Index());
        ASSERT_TRUE(behavior->AddSensor(static_cast<CZSensor*>(sensor)));
        // One action per port, stored under the port's number, so FiredPort can tell from the
        // recorded calls which port ran.
        for (int32_t port = 0; port < 2; ++port) {
            auto* action = new ZRecordingAction;
            action->SetFramework(&f.fw);
            f.fw.Lifecycle().AddAction(action, f.Index());
            ASSERT_TRUE(behavior->AddAction(static_cast<CZAction*>(action)));
            CZActionTrigger* t = sensor->AddTrigger(action, port);
            ASSERT_NE(t, nullptr);
            t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);
            actions[port] = action;
        }
    }
    // Gives each object a pose of its own, so moving one does not move its siblings.
    CZFullKS* Pose() {
        auto* pose = dynamic_cast<CZFullKS*>(f.fw.Lifecycle().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        return pose;
    }
    // Makes a cube-meshed shape and appends it as the parent's last child. Pose and geometry are
    // set before the object is added to the framework.
    CZShape* Shape(CZCompositeObject* parent) {
        auto* s = dynamic_cast<CZShape*>(f.fw.Lifecycle().CreateObject(zcid::kShape));
        s->SetKS(Pose());
        CZEntity* mesh = f.fw.Lifecycle().CreateDataMap(CZMeshCube::kClassID);
        f.fw.Lifecycle().AddDataMapToWorld(mesh, f.Index());
        s->SetGeometry(mesh);
        f.fw.Lifecycle().AddObject(s, f.Index());
        parent->InsertChild(s, parent->GetChildCount());
        return s;
    }
    CZCompositeObject* Composite(CZCompositeObject* parent) {
        auto* c = dynamic_cast<CZCompositeObject*>(f.fw.Lifecycle().CreateObject(zcid::kCompositeObject));
        c->SetKS(Pose());
        CZEntity* geometry = f.fw.Lifecycle().CreateDataMap(CZCompositeGeom::kClassID);
        f.fw.Lifecycle().AddDataMapToWorld(geometry, f.Index());
        c->SetCompositeGeom(geometry);
        f.fw.Lifecycle().AddObject(c, f.Index());
        parent->InsertChild(c, parent->GetChildCount());
        return c;
    }
    // Turns an object into a selectable macro object and returns it with its own type, so the call
    // can wrap Shape or Composite directly.
    template <class T>
    T* Macro(T* object, const char* translationModes) {
        object->SetBool(CZObject::kMacroObject, true);
        auto* macro = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
        if (macro) {
            macro->SetSelectable(true);
            macro->SetTranslationModes(translationModes);
        }
        return object;
    }
    // Only for macro objects, as the info is used without a null check. The expected columns of
    // the table therefore never name p.
    static std::string Id(const CZObject* o) {
        return std::to_string(o->GetMacroObjectInfoServices()->GetMacroObjectId());
    }
    // "A B" → the ids of those objects joined by blanks.
    std::string Ids(const std::string& names) const {
        // The order of the letters is kept, so "BA" expects B's id before A's. Letters that Named
        // does not know, blanks included, are skipped.
        std::string out;
        for (char c : names) {
            const CZObject* o = Named(c);
            if (o) out += (out.empty() ? "" : " ") + Id(o);
        }
        return out;
    }
    CZObject* Named(char c) const {
        switch (c) {
            case 'A':
                return A;
            case 'B':
                return B;
            case 'C':
                return C;
            case 'K':
                return K;
            case 'k':
                return k;
            case 'p':
                return p;
            default:
                return nullptr;
        }
    }
    // The port that fired since the last call: -1 none, 0, 1, or 2 for both.
    int32_t FiredPort() {
        // Reading also clears the recorded calls, so a call whose result is dropped serves as a
        // reset. Several calls on one port still count as that port; calls on both give 2, which
        // no row expects.
        int32_t fired = -1;
        for (int32_t port = 0; port < 2; ++port) {
            if (!actions[port] || actions[port]->calls.empty()) continue;
            fired = fired < 0 ? port : 2;
            actions[port]->calls.clear();
        }
        return fired;
    }
    void Point(int16_t x, int16_t y) { f.fw.GetPointerState()->SetPosition(x, y, nullptr); }

    // Must stay declared before `f`: the hook has to be set while the framework is being built,
    // and it is taken back only after the framework is destroyed.
    ZClassHook hook;
    ZBuiltFramework f;
    CZSelectionInfo* info = nullptr;
    CZSelectionSensor* sensor = nullptr;
    ZRecordingAction* actions[2] = {};
    CZShape* A = nullptr;
    CZShape* B = nullptr;
    CZShape* C = nullptr;
    CZCompositeObject* K = nullptr;
    CZShape* k = nullptr;
    CZShape* p = nullptr;
};

// Counts the updaters attached to the object's outputs, skipping empty entries in the list.
int32_t CountBoxUpdaters(const CZObject* object) {
    int32_t n = 0;
    for (CZIOEntity* e : object->GetOutputProcessors())
        if (e && e->IsKindOf(zcid::kBBoxUpdater)) ++n;
    return n;
}

// A click on an object and a press on empty space go through the same sensor call, with the object
// or with null; Band adds a release with a list of picks.
enum class Op { Click, ClickEmpty, Band };

// One operation and its full outcome. Objects are written as the letters ZRoom::Named knows. Modes
// are 0 replace, 1 toggle and 2 add. Port 0 stands for a changed selection, port 1 for one that
// has become empty, and -1 for no change: toggling A off from "AB" expects port 0, toggling it off
// from "A" expects port 1.
struct ZRow {
    const char* what;
    int32_t mode;
    const char* before;  // selected first, in this order (mode 2)
    Op op;
    const char* target;  // the clicked object, or the band's picks
    bool result;
    const char* selected;
    const char* added;
    const char* removed;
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
        // A new room for each row, so no selection, band or recorded call carries over from the
        // row before.
        ZRoom r;
        ASSERT_NE(r.info, nullptr);
        ASSERT_NE(r.sensor, nullptr);
        // The last thing Build assigns, so a non-null value shows that Build ran to its end.
        ASSERT_NE(r.actions[1], nullptr);
        for (const char* c = row.before; *c; ++c) r.info->Select(r.Named(*c));
        // The setup's own additions must not show up in the row's added and removed columns; the
        // FiredPort call below does the same for the ports.
        r.info->ClearChangeLists();
        r.sensor->SetMode(row.mode);
        r.FiredPort();
        bool result = false;
        r.Point(40, 30);
        switch (row.op) {
            case Op::Click:
                result = r.sensor->BeginRubberBand(0, r.Named(row.target[0]));
                break;
            case Op::ClickEmpty:
                result = r.sensor->BeginRubberBand(0, nullptr);
                break;
            case Op::Band: {
                // A band starts with a press on empty space, which in mode 0 already clears the
                // selection. The row's `before` objects are therefore selected again below, so
                // that the release is measured against them. In modes 1 and 2 they are still
                // selected, and selecting them twice adds no second entry.
                ASSERT_TRUE(r.sensor->BeginRubberBand(0, nullptr));
                r.info->ClearChangeLists();
                r.FiredPort();  // the press's own clearing, checked in its rows
                for (const char* c = row.before; *c; ++c) r.info->Select(r.Named(*c));
                r.info->ClearChangeLists();
                CZEntityPtrFArray picked;
                // The picks are handed over as a list and not worked out from the rectangle. For
                // "kKB" the child k gives way to its picked parent K, leaving "KB"; for "pkA" the
                // plain part p stands for K, k is covered by it, and "KA" remains.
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
        // Checked after the ids, and it empties the records.
        EXPECT_EQ(r.FiredPort(), row.port);
        EXPECT_EQ(r.sensor->IsRubberBandActive(), row.bandActive);
        EXPECT_EQ(r.info->GetLong(CZSelectionInfo::kEntryCount, 0), r.info->GetEntryCount());
        // Every Selected bit agrees with the entries.
        for (char c : std::string("ABCKkp")) {
            // The plain part p is included: it must have neither the bit nor an entry, even after
            // a click on it selected K.
            CZObject* o = r.Named(c);
            EXPECT_EQ(o->IsSelected(), r.info->FindObject(o) >= 0) << c;
        }
    }
}

TEST(Selection, TheBandRectangleAndItsLimits) {
    ZRoom r;
    ASSERT_NE(r.sensor, nullptr);
    int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_FALSE(r.sensor->GetRubberBandRect(x, y, w, h)) << "no band";
    // Only button 0 starts a band, and further down only button 0 ends it.
    EXPECT_FALSE(r.sensor->BeginRubberBand(1, nullptr)) << "another button";
    r.Point(100, 50);
    ASSERT_TRUE(r.sensor->BeginRubberBand(0, nullptr));
    r.Point(102, 52);  // a drag of two pixels
    ASSERT_TRUE(r.sensor->GetRubberBandRect(x, y, w, h));
    // The rectangle comes back as centre and size. From (100, 50) to (102, 52) the centre is (101,
    // 51), and the drag of 2 is reported as a side of 4.
    EXPECT_EQ(x, 101);
    EXPECT_EQ(y, 51);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    r.Point(91, 80);
    ASSERT_TRUE(r.sensor->GetRubberBandRect(x, y, w, h));
    // Now the pointer is left of the press: (100 + 91) / 2 = 95.5 is cut to 95, and (50 + 80) / 2
    // = 65. The sides are the plain distances 9 and 30, without a sign.
    EXPECT_EQ(x, 95);
    EXPECT_EQ(y, 65);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 30);
    EXPECT_FALSE(r.sensor->EndRubberBand(1, nullptr)) << "another button leaves the band";
    EXPECT_TRUE(r.sensor->IsRubberBandActive());
    // A null pick list is accepted at the release and still ends the band.
    EXPECT_TRUE(r.sensor->EndRubberBand(0, nullptr));
    EXPECT_FALSE(r.sensor->IsRubberBandActive());
    EXPECT_FALSE(r.sensor->EndRubberBand(0, nullptr)) << "no band any more";

    // Without the band allowed an empty click starts none; inactive, nothing.
    r.sensor->SetRubberBandAllowed(false);
    EXPECT_FALSE(r.sensor->BeginRubberBand(0, nullptr));
    EXPECT_FALSE(r.sensor->IsRubberBandActive());
    r.sensor->SetRubberBandAllowed(true);
    r.sensor->SetActive(false);
    // Even a click straight on an object is refused while the sensor is inactive, and the
    // selection stays empty.
    EXPECT_FALSE(r.sensor->BeginRubberBand(0, r.A));
    EXPECT_EQ(r.info->GetEntryCount(), 0);

    // Out-of-range field values are ignored.
    r.sensor->SetLong(CZSelectionSensor::kModeParam, 0, 3);
    // The mode keeps its earlier value 0 when 3 is refused; 2 is the highest value taken.
    EXPECT_EQ(r.sensor->GetMode(), 0);
    r.sensor->SetLong(CZSelectionSensor::kModeParam, 0, 2);
    EXPECT_EQ(r.sensor->GetMode(), 2);
    // 0 and 20 lie just outside the accepted cursor values, and 19 below is the upper end. After
    // each refused value the cursor is still 7.
    for (int32_t bad : {0, 20, -1}) {
        r.sensor->SetLong(CZSelectionSensor::kCursorParam, 0, bad);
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
    // The numbers 1 and 9 are the ones both lists hold, and the text gives them by name. The order
    // differs between the lists, "1 3 9" against "9 1", so position must not matter.
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "Free Horizontal");
    EXPECT_STREQ(r.info->GetString(CZSelectionInfo::kCommonTranslationModes, 0), "Free Horizontal");
    r.info->Select(r.C);
    // C allows no mode, so nothing is common to all three; taking C out again has to bring the
    // earlier text back.
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "");
    r.info->Unselect(r.C);
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "Free Horizontal");
    r.info->UnselectAll();
    EXPECT_STREQ(r.info->GetCommonTranslationModes(), "");
    EXPECT_STREQ(r.info->GetSelectedIds(), "");

    // A composite gets one box updater, however often it is selected.
    EXPECT_EQ(CountBoxUpdaters(r.K), 0);
    r.info->Select(r.K);
    EXPECT_EQ(CountBoxUpdaters(r.K), 1);
    // Selecting twice, then unselecting and selecting again, must not pile up updaters. Plain
    // shapes such as A get none.
    r.info->Select(r.K);
    r.info->Unselect(r.K);
    r.info->Select(r.K);
    EXPECT_EQ(CountBoxUpdaters(r.K), 1);
    EXPECT_EQ(CountBoxUpdaters(r.A), 0);

    // Other modes change nothing; objects that are no macro objects neither.
    r.info->ClearChangeLists();
    r.info->SelectByMode(r.A, 3);
    r.info->SelectListByMode(std::vector<CZObject*>{r.A, r.B}, -1);
    r.info->Select(r.p);
    r.info->Select(nullptr);
    r.info->Unselect(nullptr);
    EXPECT_EQ(r.info->GetEntryCount(), 1);
    EXPECT_STREQ(r.info->GetAddedIds(), "");

    // The parameters: the class's own, and the object's for every other id.
    CZNullObject plain;
    EXPECT_EQ(r.info->GetLong(CZSelectionInfo::kEntryCount, 0), 1);
    for (CZParamID id : {CZObject::kVisible, CZObject::kPickable, CZObject::kMacroObject, 30004999, 12345})
        EXPECT_EQ(r.info->GetLong(id, 0), id == CZObject::kPickable ? 0 : plain.GetLong(id, 0)) << id;
    EXPECT_FALSE(r.info->IsPickable()) << "the selection is never picked";
    EXPECT_FALSE(r.info->IsParamWritable(CZSelectionInfo::kSelectedIds));
    EXPECT_TRUE(r.info->IsParamWritable(CZSelectionInfo::kDrawBox));
    EXPECT_TRUE(r.info->IsParamAnimatable(CZSelectionInfo::kCollisionColor));
    r.info->SetBool(CZSelectionInfo::kDrawBrackets, false);
    // Written through the parameter and read through the accessor, so both must reach the same
    // value.
    EXPECT_FALSE(r.info->GetDrawBrackets());
    EXPECT_STREQ(r.info->GetString(CZSelectionInfo::kRemovedIds, 0), "");
    EXPECT_EQ(r.sensor->GetLinkCount(), 1);
    // The sensor's single link is the selection it works on.
    EXPECT_EQ(r.sensor->GetLink(0), r.info);
    EXPECT_TRUE(r.sensor->AreLinksComplete());
    // The same port numbers index ZRoom's actions and the table's port column.
    EXPECT_STREQ(r.sensor->GetPortName(0), "OnSelectionChanged");
    EXPECT_STREQ(r.sensor->GetPortName(1), "OnSelectionCleared");
}

TEST(Selection, ADestroyedObjectLeavesTheSelectionFirst) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    r.info->Select(r.A);
    r.info->Select(r.B);
    r.info->ClearChangeLists();
    // Taken before the destruction, because r.A points to a destroyed object afterwards and must
    // not be used.
    const std::string a = ZRoom::Id(r.A);
    r.f.fw.Lifecycle().DestroyEntityNow(r.A, false);
    EXPECT_EQ(r.info->GetEntryCount(), 1);
    EXPECT_EQ(r.info->GetEntryObject(0), r.B);
    // The destruction is recorded like an ordinary removal, so a listener can still learn the id.
    EXPECT_EQ(std::string(r.info->GetRemovedIds()), a);
    EXPECT_EQ(std::string(r.info->GetSelectedIds()), ZRoom::Id(r.B));
    // The box is rebuilt from the remaining entry B alone and must not come out empty.
    r.info->UpdateSelectionBox();
    EXPECT_FALSE(r.info->GetSelectionBox().IsEmpty());
}

// Eigen's box of the eight corners of a box through a pose matrix.
Eigen::AlignedBox3f Carried(const CZBox3D& box, const CZFullKS& pose, Eigen::AlignedBox3f into) {
    const float* m = pose.GetMatrix().Data();
    Eigen::Matrix4f matrix;
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 4; ++r) matrix(r, c) = m[c * 4 + r];
    for (int32_t i = 0; i < 8; ++i) {
        // The three bits of i choose min or max for each axis: i = 5 is binary 101 and takes max
        // x, min y, max z.
        const Eigen::Vector4f corner(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                     i & 4 ? box.max.z : box.min.z, 1.0f);
        into.extend((matrix * corner).head<3>());
    }
    return into;
}

TEST(Selection, TheBoxFollowsAMovedShapeAndCompositeAfterTheUpdatersTick) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    r.f.fw.Scheduler().ForceImmediateUpdate(false);
    r.info->Select(r.A);
    r.info->Select(r.K);
    // Runs the updaters once on the new selection before anything moves, so the last update below
    // is the one that has to pick up the changes.
    r.f.fw.Scheduler().ForceImmediateUpdate(false);
    r.A->GetKS()->SetVct3(CZFullKS::kPosition, 0, CZVector3(2.0f, -1.0f, 0.5f));
    CZOrientation turn;
    turn.SetFromAxisAngle(CZVector3(0.0f, 0.0f, 1.0f), 0.7f);
    r.A->GetKS()->SetOri(CZFullKS::kOrientation, 0, turn);
    r.K->GetKS()->SetVct3(CZFullKS::kPosition, 0, CZVector3(-3.0f, 0.0f, 4.0f));
    // The child's position is relative to K, so only K's box has to grow for this move. K itself
    // sits at y = 0, which puts the child's centre at y = 5 in the world.
    r.k->GetKS()->SetVct3(CZFullKS::kPosition, 0, CZVector3(0.0f, 5.0f, 0.0f));
    r.f.fw.Scheduler().ForceImmediateUpdate(false);

    Eigen::AlignedBox3f expected;
    expected = Carried(*r.A->GetLocalBBox(), *r.A->GetKS(), expected);
    // Uses K's own local box, which is itself a result of the update; the child is not carried
    // separately.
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

}  // namespace selection_test
