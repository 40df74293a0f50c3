/*
 * Exercises the behaviour shared by scene objects through a test subclass: flags and parameters,
 * fade, bounds, pose and parent ownership, macro-object infos, free space, stream records and
 * labels. Local doubles supply canned free-space answers, count fade calls and remember the last
 * info made. Objects that need services get a framework, with one role faked where the test has to
 * control it, before the calls that use it. Ownership is checked from both ends, on the object and
 * in the owner list of its pose, parent or info. In the record tests data is read before
 * references, because a flag in the data decides how many references follow.
 */
#include "scene/objects/Object.h"

#include "scene/entity/CustomParamSet.h"
#include "scene/objects/FullKS.h"
#include "scene/world/World.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/entity/OwnerListModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace object_test {

// Counts the fade calls an object receives.
class CZFadeObject : public CZTestObject {
public:
    // The call is passed on to the base after counting, so the fade value and level still change
    // and a test can check both the state and the number of calls.
    void SetFade(float value, int32_t level) override {
        ++fadeCalls;
        CZTestObject::SetFade(value, level);
    }
    void ClearFade() override {
        ++clearCalls;
        CZTestObject::ClearFade();
    }
    int fadeCalls = 0;
    int clearCalls = 0;
};

// Constraint double with a fixed answer. The switches cover the reasons for an object to get
// nothing from it: multi-object settings off, no answer available, or a constrained pose that is
// the object's own.
class CZTestCurveCns : public IZCurveCnsFreeSpace {
public:
    bool AreMultiObjectSettingsOn() const override { return multi; }
    const CZFullKS* GetConstrainedObject() const override { return constrained; }
    bool GetFreeSpace(const CZObject*, CZVector3& negative, CZVector3& positive) override {
        // Returning early leaves both vectors as the caller passed them.
        if (!hasAnswer) return false;
        negative = {1, 2, 3};
        positive = {4, 5, 6};
        return true;
    }
    bool multi = true;
    bool hasAnswer = true;
    const CZFullKS* constrained = nullptr;
};

// Room-planning double offering the two sources of free space. The constraint lookup gives the
// same pointer for every pose, with null meaning no constraint; the axis query always succeeds and
// keeps the snap distance it was given. Its answers differ from the constraint's, so a result
// shows which source produced it.
class CZTestPlanning : public IZRoomPlanningServices {
public:
    IZCurveCnsFreeSpace* FindCurveCns(const CZFullKS*) override { return cns; }
    bool FreeSpaceAlongAxes(CZObject*, float snapDistance, CZVector3& negative,
                            CZVector3& positive) override {
        snap = snapDistance;
        negative = {7, 7, 7};
        // The largest finite float on one axis lets a test see that an unbounded distance comes
        // through unchanged.
        positive = {3.4028235e38f, 8, 8};
        return true;
    }
    IZCurveCnsFreeSpace* cns = nullptr;
    float snap = 0.0f;
};

// The last macro-object info made, by the factory's maker (a plain
// function) or by an entity fake.
CZTestMacroInfo* g_lastInfo = nullptr;
// The global only remembers the info and does not own it. Each call replaces the pointer, so a
// test that needs an earlier info has to keep its own copy.
CZTestMacroInfo* NewInfo() {
    g_lastInfo = new CZTestMacroInfo;
    return g_lastInfo;
}

// The product framework (or it with one role faked) whose macro-object
// infos (class 51) are test infos, the last one made kept: the framework's
// factory makes them, or the entity fake where that role is faked.
template <class Framework = ZStreamFramework>
struct ZInfoRig {
    // The registration is passed to the framework's constructor, so class 51 already yields test
    // infos when the framework is first used. The lambdas capture nothing, which lets the maker be
    // a plain function and is why the last info sits in a global. Clearing that global keeps an
    // info from an earlier test from being taken for a new one.
    ZInfoRig()
        : fw([](CZEntityFactory& factory) {
              factory.RegisterClass(CZEntityFactory::Family::Property, 4200, 51,
                                    [](uint16_t) -> CZEntity* { return NewInfo(); });
          }) {
        g_lastInfo = nullptr;
        // Compiled in only when the faked role has a makeProperty hook. Other frameworks have no
        // such member, and there the registration above makes the infos.
        if constexpr (requires { fw.fake.makeProperty; })
            fw.fake.makeProperty = [](int32_t classId) -> CZProperty* {
                return classId == 51 ? NewInfo() : nullptr;
            };
    }
    Framework fw;
    // A reference to the global, not a copy, so it follows each new info without being updated.
    CZTestMacroInfo*& last = g_lastInfo;
};

TEST(Object, ANewObjectHasItsDefaultFlags) {
    CZTestObject o;
    EXPECT_TRUE(o.IsKindOf(1) && o.IsKindOf(4) && o.IsKindOf(5) && o.IsKindOf(6) && o.IsKindOf(7));
    EXPECT_TRUE(o.IsObject());
    EXPECT_FALSE(o.IsProperty() || o.IsDataMap() || o.IsProcessor());
    EXPECT_TRUE(o.IsUnitObject());
    EXPECT_FALSE(o.IsCompositeObject());
    EXPECT_TRUE(o.IsExposedByName());
    // 0x33 is 0x01 + 0x02 + 0x10 + 0x20, the bits of the four parameters that read true on the
    // next line. Bit 0x04, which belongs to 30000004, starts clear.
    EXPECT_EQ(o.GetFlags(), 0x33);
    for (CZParamID id : {30000002, 30000006, 30000008, 30000009}) EXPECT_TRUE(o.GetBool(id)) << id;
    for (CZParamID id : {30000004, 30000015, 30000005}) EXPECT_FALSE(o.GetBool(id)) << id;
    EXPECT_EQ(o.GetFloat(30000016, 0), 0.0f);
    EXPECT_EQ(o.GetFloat(30000017, 0), 0.0f);
    EXPECT_FALSE(o.IsSelected());
    EXPECT_EQ(o.GetMaterial(), nullptr);
    EXPECT_EQ(o.GetWorldBoundingSphere(), nullptr);
    EXPECT_TRUE(o.CanMove() && o.CanRotate() && o.CanScale());
}

TEST(Object, ParameterKindsWritabilityAndUnits) {
    CZTestObject o;
    struct Row {
        CZParamID id;
        CZValueKind kind;
        bool writable, animatable;
        int32_t unit;
    };
    // The columns are id, value kind, writable, animatable and unit. Writable does not imply
    // animatable: 30000015 can be set but not animated. The ids 30000003 and 30000014 have no kind
    // until a custom parameter is added under them, yet already count as writable, while the
    // unknown id -2 is refused throughout.
    const Row rows[] = {
        {30000002, CZValueKind::Bool, true, true, 0},   {30000004, CZValueKind::Bool, true, true, 0},
        {30000005, CZValueKind::Bool, false, false, 0}, {30000006, CZValueKind::Bool, true, true, 0},
        {30000007, CZValueKind::Vct3, false, false, 8}, {30000008, CZValueKind::Bool, true, true, 0},
        {30000009, CZValueKind::Bool, true, true, 0},   {30000010, CZValueKind::Vct3, false, false, 1},
        {30000011, CZValueKind::Vct3, false, false, 1}, {30000012, CZValueKind::Vct3, false, false, 0},
        {30000013, CZValueKind::Vct3, false, false, 0}, {30000015, CZValueKind::Bool, true, false, 0},
        {30000016, CZValueKind::Float, true, true, 0},  {30000017, CZValueKind::Float, false, false, 0},
        {30000003, CZValueKind::None, true, true, 0},   {30000014, CZValueKind::None, true, true, 0},
        {-2, CZValueKind::None, false, false, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(o.GetParamType(r.id), r.kind) << r.id;
        EXPECT_EQ(o.IsParamWritable(r.id), r.writable) << r.id;
        EXPECT_EQ(o.IsParamAnimatable(r.id), r.animatable) << r.id;
        EXPECT_EQ(o.GetParamUnit(r.id), r.unit) << r.id;
    }

    // Flag parameters write their bits; read-only ones ignore writes.
    const struct {
        CZParamID id;
        uint8_t bit;
    } bits[] = {{30000002, 0x01}, {30000004, 0x04}, {30000006, 0x02}, {30000008, 0x10}, {30000009, 0x20}};
    for (const auto& b : bits) {
        // Each flag is inverted and then restored, so both a set and a clear are written and the
        // next row starts from the default flags.
        const bool before = o.GetBool(b.id);
        o.SetBool(b.id, !before);
        EXPECT_EQ((o.GetFlags() & b.bit) != 0, !before) << b.id;
        o.SetBool(b.id, before);
    }
    o.SetBool(30000005, true);
    EXPECT_FALSE(o.GetBool(30000005));
    // The state bit is the way to change 30000005, since the SetBool before it had no effect.
    o.SetStateBits(CZObject::kStateDrawn, true);
    EXPECT_TRUE(o.GetBool(30000005));
    o.SetFloat(30000017, 0, 0.5f);
    EXPECT_EQ(o.GetFloat(30000017, 0), 0.0f);

    // 30000003 and 30000014 are the entity's custom parameters.
    CZTypedValue v;
    v.SetBool(false);
    // Once the custom parameter exists, the generic accessors reach it by id and its kind changes
    // from None to Bool.
    o.EnsureCustomParams().Add(30000003, "mine", v);
    o.SetBool(30000003, true);
    EXPECT_TRUE(o.GetBool(30000003));
    EXPECT_EQ(o.GetParamType(30000003), CZValueKind::Bool);
}

TEST(Object, TransparencySetsTheObjectsOwnFade) {
    CZFadeObject o;
    // The value is clamped to 0..1 before it is stored and compared. So 1.7 becomes 1 and sets a
    // fade at level 0, and the later 1.0 equals the stored value and makes no second call.
    o.SetFloat(CZObject::kTransparency, 0, 1.7f);
    EXPECT_EQ(o.GetTransparency(), 1.0f);
    EXPECT_EQ(o.GetFadeValue(), 1.0f);
    EXPECT_EQ(o.GetFadeLevel(), 0);
    EXPECT_EQ(o.fadeCalls, 1);
    o.SetTransparency(1.0f);
    EXPECT_EQ(o.fadeCalls, 1) << "an unchanged transparency does nothing";
    // -0.2 clamps to 0, which clears the fade instead of setting one of 0. -0.5 clamps to the same
    // 0, so the count of clear calls stays at 1.
    o.SetTransparency(-0.2f);
    EXPECT_EQ(o.GetTransparency(), 0.0f);
    EXPECT_EQ(o.GetFadeValue(), 0.0f);
    EXPECT_EQ(o.clearCalls, 1);
    o.SetTransparency(-0.5f);
    EXPECT_EQ(o.clearCalls, 1);

    // While a parent's fade is in force the own transparency waits.
    o.SetFade(0.6f, 2);
    o.SetTransparency(0.3f);
    EXPECT_EQ(o.GetTransparency(), 0.3f);
    EXPECT_EQ(o.GetFadeValue(), 0.6f);
    EXPECT_EQ(o.GetFadeLevel(), 2);
    EXPECT_EQ(o.GetFloat(30000017, 0), 0.0f) << "effective transparency is the subclasses' answer";
}

TEST(Object, SizeAndCentreComeFromTheLocalBoxThroughThePose) {
    CZTestObject o;
    CZVector3 v{9, 9, 9};
    o.GetVct3(CZObject::kSize, 0, v);
    EXPECT_EQ(v, (CZVector3{0, 0, 0})) << "no box, no pose";
    CZFullKS pose;
    // The negative x scale shows that sizes are made positive: the box is 2 wide, 2 * -2 = -4, and
    // the size reads 4.
    pose.SetScale({-2, 1, 0.5f});
    pose.SetPosition({10, 0, 0});
    o.SetKS(&pose);
    o.hasBox = true;
    o.box.min = {0, 0, 0};
    o.box.max = {2, 1, 1};
    o.GetVct3(CZObject::kSize, 0, v);
    EXPECT_EQ(v, (CZVector3{4, 1, 0.5f}));
    // The local centre (1, 0.5, 0.5) scales to (-2, 0.5, 0.25), and adding the position (10, 0, 0)
    // gives (8, 0.5, 0.25). The centre offset below is the same point before the position is
    // added.
    o.GetVct3(CZObject::kCentre, 0, v);
    EXPECT_EQ(v, (CZVector3{8, 0.5f, 0.25f}));
    o.GetVct3(CZObject::kCentreOffset, 0, v);
    EXPECT_EQ(v, (CZVector3{-2, 0.5f, 0.25f}));
    CZBox3D box;
    // The bounding box is the local one, without the pose's scale or position.
    o.GetBoundingBox(0, box);
    EXPECT_EQ(box, o.box);
}

TEST(Object, PoseOwnershipFollowsSetKSAndReset) {
    // The poses are declared before the objects, so they are destroyed after them and outlive the
    // objects that refer to them.
    CZFullKS first, second;
    CZTestObject o;
    o.SetKS(&first);
    EXPECT_TRUE(o.IsLoaded());
    EXPECT_EQ(first.GetOwnerCount(), 1);
    o.SetKS(&first);
    EXPECT_EQ(first.GetOwnerCount(), 1) << "set again, listed once";
    o.SetKS(&second);
    EXPECT_EQ(first.GetOwnerCount(), 0) << "the previous pose is left";
    EXPECT_EQ(second.GetOwnerAt(0), &o);

    CZTestObject made;
    // The copy takes the pose passed in, not the template's, and is entered in that pose's owner
    // list. Unlike SetKS, this route leaves the loaded state off.
    made.InitFromTemplate(o, &first);
    EXPECT_FALSE(made.IsLoaded()) << "a template copy is not marked loaded";
    EXPECT_EQ(made.GetKS(), &first);
    EXPECT_EQ(first.GetOwnerAt(0), &made);

    CZTestObject temporary;
    temporary.SetKS(&second);
    EXPECT_EQ(second.GetOwnerCount(), 2);
    // Two objects share the pose here. The reset must remove just its own entry and leave the
    // other owner at index 0.
    temporary.Reset();
    EXPECT_EQ(second.GetOwnerAt(0), &o) << "a reset object leaves the list";
    EXPECT_EQ(second.GetOwnerCount(), 1);
}

// The parent list answers as a plain list would through any sequence of
// changes, whether its one parent sits in place or the list is in its array.
TEST(Object, ParentListReadsBackAsAPlainListWouldHaveIt) {
    CZTestParent parents[4];
    CZTestObject child;
    ZOwnerListModel<CZObject*, CZTestObject> m(child);
    std::vector<CZObject*>& model = m.model;
    // These two hooks make the model compare the parent accessors as well, so the count and
    // entries seen as parents have to agree with the plain vector.
    m.alsoCount = [&](int32_t count, const char* step) { ASSERT_EQ(child.GetParentCount(), count) << step; };
    m.alsoAt = [&](int32_t i, CZObject* expected, const char* step) {
        ASSERT_EQ(child.GetParentAt(i), expected) << step << ", entry " << i;
    };
    auto expectSame = [&](const char* step) { m.ExpectSame(step); };
    auto insert = [&](CZObject* p, int32_t at) { m.Insert(p, at); };
    auto remove = [&](int32_t at) { m.Remove(at); };
    auto set = [&](int32_t at, CZObject* p) { m.Set(at, p); };
    // Index 1 does not exist in an empty list, so the insertion has to change nothing.
    insert(&parents[0], 1);
    expectSame("an insertion past the end of an empty list");
    insert(&parents[0], 0);
    set(1, &parents[3]);
    set(0, &parents[1]);
    expectSame("the only parent replaced");
    // Replacing the only parent must change the ancestor search too: the new parent is found and
    // the old one no longer is.
    EXPECT_TRUE(child.HasAncestor(&parents[1]));
    EXPECT_FALSE(child.HasAncestor(&parents[0]));
    remove(1);
    remove(0);
    expectSame("the only parent removed");
    EXPECT_FALSE(child.HasAncestor(&parents[1]));
    int32_t index = -1;
    // AddOwner appends and reports the index it used. It is called on the child directly, so the
    // model vector has to be extended by hand to stay equal.
    child.AddOwner(&parents[2], &index);
    model.push_back(&parents[2]);
    EXPECT_EQ(index, 0);
    insert(&parents[0], 0);
    expectSame("a second parent in front");
    // The list now reads 0, 2, so parent 3 goes in at index 2. With the insertion of parent 1 at
    // index 1 it becomes 0, 1, 2, 3.
    child.AddOwner(&parents[3], &index);
    model.push_back(&parents[3]);
    EXPECT_EQ(index, 2);
    insert(&parents[1], 1);
    expectSame("more parents");
    EXPECT_TRUE(child.HasAncestor(&parents[3]));
    // Removing index 0 leaves 1, 2, 3. Index 2 is then parent 3, which leaves 1, 2, and replacing
    // index 1 gives 1, 0.
    remove(0);
    remove(2);
    set(1, &parents[0]);
    expectSame("parents removed and replaced");
    while (!model.empty()) remove(0);
    expectSame("emptied from the front");
    insert(&parents[2], 0);
    expectSame("one parent again");
    remove(0);
}

TEST(Object, ParentListAndAncestry) {
    CZTestParent a, b, c;
    CZTestObject child;
    CZTestMacroInfo notAnObject;
    // The child gets b and then c as direct parents, with a above b. That order matters below,
    // where only the first parent on each level is followed.
    b.AddChild(&child);
    a.AddChild(&b);
    c.AddChild(&child);
    EXPECT_EQ(child.GetParentCount(), 2);
    // The ancestor search goes through every parent and upwards: a is reached by way of b, and c
    // as the second parent.
    EXPECT_TRUE(child.HasAncestor(&a));
    EXPECT_TRUE(child.HasAncestor(&c));
    EXPECT_FALSE(child.HasAncestor(&child)) << "the object itself is not tested";
    EXPECT_FALSE(b.HasAncestor(&c));

    child.AddOwner(&notAnObject);
    EXPECT_EQ(child.GetParentCount(), 2) << "only objects can be parents";
    child.InsertOwnerAt(&a, 5);
    EXPECT_EQ(child.GetParentCount(), 2) << "index beyond the end";
    child.RemoveOwnerAt(7);
    EXPECT_EQ(child.GetParentCount(), 2);

    EXPECT_FALSE(child.HasMarkedAncestor());
    a.SetCollisionMark(true);
    EXPECT_TRUE(child.HasMarkedAncestor()) << "first parent b, then its first parent a";
    // The mark moves from a to c. c is a real ancestor but only the second parent, so the walk
    // child, b, a passes it by.
    c.SetCollisionMark(true);
    a.SetCollisionMark(false);
    EXPECT_FALSE(child.HasMarkedAncestor()) << "only the first parents are followed";

    // Reset takes the object out of every parent, last first.
    CZFullKS pose;
    child.SetKS(&pose);
    child.SetName("leaf");
    child.SetLabel("label");
    child.Reset();
    EXPECT_EQ(child.GetParentCount(), 0);
    EXPECT_TRUE(b.children.empty() && c.children.empty());
    EXPECT_EQ(child.GetKS(), nullptr);
    EXPECT_EQ(pose.GetOwnerCount(), 0);
    EXPECT_STREQ(child.GetNameText(), "");
    EXPECT_EQ(child.GetLabel().GetLength(), 0);
    EXPECT_EQ(child.GetLabelBitmap(), nullptr);

    // A parent that does not hold the object still loses its entry.
    CZTestObject orphan;
    // AddOwner alone enters a in the object's parent list but does not add the object to a's
    // children. Reset therefore cannot rely on the parent to drop the entry.
    orphan.AddOwner(&a);
    orphan.Reset();
    EXPECT_EQ(orphan.GetParentCount(), 0);
}

TEST(Object, MacroObjectInfoIsMadeAndRemovedThroughTheFramework) {
    // The macro-object registrations and the host's input handler are the
    // interaction role's, faked; the worlds are the framework's own.
    ZInfoRig<ZFakeRoleFramework<ZFakeInteractionServices>> f;
    std::vector<CZWorld*> worlds;
    for (int i = 0; i < 3; ++i) worlds.push_back(f.fw.AddEmptyWorld());
    const auto listedIn = [&](CZProperty* p) {
        std::vector<int32_t> at;
        for (CZWorld* w : worlds)
            if (w->GetProperties().Find(p) >= 0) at.push_back(w->GetWorldIndex());
        return at;
    };
    const auto listedCount = [&] {
        int32_t n = 0;
        for (CZWorld* w : worlds) n += w->GetProperties().GetCount();
        return n;
    };
    CZTestObject o;
    o.SetFramework(&f.fw);
    // The index picks the world whose property list receives the info. It is set first, because
    // the info is listed as soon as it is made.
    o.SetWorldIndex(2);
    o.SetBool(CZObject::kMacroObject, true);
    ASSERT_NE(f.last, nullptr);
    CZTestMacroInfo* info = f.last;
    // The worlds' lists and the framework's record of deletions hold base pointers, so the base
    // pointer is kept for comparison. After the info has been deleted it is used as an address and
    // not dereferenced.
    CZProperty* infoEntity = info;  // as the framework lists and deletes it
    EXPECT_EQ(o.GetMacroObjectInfo(), info);
    EXPECT_TRUE(o.GetBool(CZObject::kMacroObject));
    EXPECT_EQ(info->flags & 0x11u, 0u) << "Selectable and Obstacle cleared";
    EXPECT_EQ(info->GetOwnerAt(0), &o);
    EXPECT_EQ(info->ownerObject, &o);
    EXPECT_EQ(listedIn(infoEntity), std::vector<int32_t>{2}) << "listed in the object's world";
    EXPECT_EQ(listedCount(), 1);
    // Switching the info on causes one unregistration and one registration of the object.
    // Switching it off later registers once more, which brings the second count to 2.
    EXPECT_EQ(f.fw.fake.unregisteredMacro.size(), 1u);
    EXPECT_EQ(f.fw.fake.registeredMacro.size(), 1u);

    // Selection is read from bit 0x02 of the info's flags, not from the object's own flags.
    info->flags |= 0x02;
    EXPECT_TRUE(o.IsSelected());

    // Without a host input handler the parameter cannot switch it off.
    o.SetBool(CZObject::kMacroObject, false);
    EXPECT_EQ(o.GetMacroObjectInfo(), info);
    // Switching off through the parameter needs a host input handler; until this line the same
    // call left the info in place.
    f.fw.fake.hostInputHandler = true;
    o.SetBool(CZObject::kMacroObject, false);
    EXPECT_EQ(o.GetMacroObjectInfo(), nullptr);
    EXPECT_FALSE(o.GetBool(CZObject::kMacroObject));
    EXPECT_EQ(std::count(f.fw.deleted.begin(), f.fw.deleted.end(), infoEntity), 1)
        << "deleted through the framework";
    EXPECT_EQ(listedCount(), 0) << "and gone from its world";
    EXPECT_EQ(f.fw.fake.registeredMacro.size(), 2u);

    // Resetting the custom parameters removes it too; an object in no world
    // adds nothing to a world.
    CZTestObject loose;
    loose.SetFramework(&f.fw);
    loose.SetHasMacroObjectInfo(true);
    EXPECT_NE(loose.GetMacroObjectInfo(), nullptr);
    EXPECT_EQ(listedCount(), 0);
    loose.ResetCustomParams();
    EXPECT_EQ(loose.GetMacroObjectInfo(), nullptr);
}

TEST(Object, CopyingTakesFlagsAndTheMacroObjectInfosContent) {
    ZInfoRig<> f;
    CZTestObject source, target;
    source.SetFramework(&f.fw);
    target.SetFramework(&f.fw);
    source.SetKindCode(3);
    source.SetBool(CZObject::kVisible, false);
    source.SetBool(CZObject::kSmoothing, true);
    source.SetBool(CZObject::kCastsShadows, false);
    source.SetHasMacroObjectInfo(true);
    // A new info has bits 0x11 cleared, so finding 0x13 on the target shows that the source's
    // content was copied. It is set before the copy because f.last points to the newest info made.
    f.last->flags = 0x13;
    source.SetTransparency(0.5f);
    target.CopyObjectFrom(source);
    EXPECT_EQ(target.GetKindCode(), 3);
    EXPECT_FALSE(target.IsVisible());
    EXPECT_TRUE(target.GetBool(CZObject::kSmoothing));
    EXPECT_FALSE(target.CastsShadows());
    ASSERT_NE(target.GetMacroObjectInfo(), nullptr);
    EXPECT_EQ(static_cast<CZTestMacroInfo*>(target.GetMacroObjectInfo())->flags, 0x13u);
    EXPECT_EQ(target.GetTransparency(), 0.0f) << "the transparency is not a flag";
}

TEST(Object, CameraDistanceIsCachedUnderBothPoseCounters) {
    CZFullKS objectPose, cameraPose;
    CZTestObject o, camera;
    o.SetKS(&objectPose);
    camera.SetKS(&cameraPose);
    objectPose.SetPosition({3, 4, 0});
    // The camera's pose is still at the origin, so the distance is sqrt(3*3 + 4*4) = 5. The two
    // later moves change one pose each, giving 4 and then 1, so a cache that watched just one pose
    // would return an old value.
    EXPECT_EQ(o.GetCameraDistance(&camera), 5.0f);
    cameraPose.SetPosition({0, 0, 0});  // unchanged: no counter moves
    EXPECT_EQ(o.GetCameraDistance(&camera), 5.0f);
    cameraPose.SetPosition({3, 0, 0});
    EXPECT_EQ(o.GetCameraDistance(&camera), 4.0f);
    objectPose.SetPosition({3, 1, 0});
    EXPECT_EQ(o.GetCameraDistance(&camera), 1.0f);
    CZTestObject other;
    CZFullKS otherPose;
    other.SetKS(&otherPose);
    // The answer must also depend on which camera asks: from the origin to (3, 1, 0) it is
    // sqrt(10), about 3.16, and not the 1 cached for the first camera.
    EXPECT_EQ(o.GetCameraDistance(&other), ZDistance({3, 1, 0}, {0, 0, 0})) << "another camera";
    EXPECT_EQ(o.GetCameraDistance(nullptr), 0.0f);
}

TEST(Object, FreeSpaceComesFromTheCurveConstraintOrTheObstacleQuery) {
    ZInfoRig<ZFakeRoleFramework<ZFakeInteractionServices>> f;  // room planning and snap distance
    CZTestPlanning planning;
    CZTestCurveCns cns;
    f.fw.fake.roomPlanning = &planning;
    f.fw.fake.snapDistance = 0.05f;
    CZFullKS pose, other;
    CZTestObject o;
    o.SetFramework(&f.fw);
    o.SetKS(&pose);
    CZVector3 neg, pos;

    // A failed query still writes both vectors, with -1 on every axis, so callers can tell it from
    // a real distance of 0.
    EXPECT_FALSE(o.GetFreeSpace(neg, pos)) << "no constraint, no obstacle";
    EXPECT_EQ(neg, (CZVector3{-1, -1, -1}));

    planning.cns = &cns;
    cns.constrained = &other;
    o.GetVct3(CZObject::kFreeSpacePositive, 0, pos);
    o.GetVct3(CZObject::kFreeSpaceNegative, 0, neg);
    EXPECT_EQ(pos, (CZVector3{4, 5, 6}));
    EXPECT_EQ(neg, (CZVector3{1, 2, 3}));

    // A constraint holding the object's own pose is passed over, and so is one whose multi-object
    // settings are off. The object is no obstacle yet, so no second source answers.
    cns.constrained = &pose;  // the constraint's own pose: not its answer
    EXPECT_FALSE(o.GetFreeSpace(neg, pos));
    cns.constrained = &other;
    cns.multi = false;
    EXPECT_FALSE(o.GetFreeSpace(neg, pos));

    o.SetHasMacroObjectInfo(true);
    // Bit 0x10 makes the object an obstacle, which opens the axis query. The constraint is still
    // switched off from the step above, so the result can only come from that query, and the
    // framework's snap distance of 0.05 is handed to it.
    f.last->flags |= 0x10;  // an obstacle
    EXPECT_TRUE(o.GetFreeSpace(neg, pos));
    EXPECT_EQ(pos.x, 3.4028235e38f);
    EXPECT_EQ(planning.snap, 0.05f);

    o.SetBool(CZObject::kVisible, false);
    EXPECT_FALSE(o.GetFreeSpace(neg, pos)) << "only for a visible object";
    EXPECT_EQ(pos, (CZVector3{-1, -1, -1}));
}

TEST(Object, RecordsOfEveryVersionReadTheirFlags) {
    struct Row {
        int16_t major, minor, build;
        std::function<void(ZBytes&)> flags;  // flags and transparency
        uint8_t wantFlags;
        float wantTransparency;
    };
    // Old bytes are translated into today's layout, where 0x01 is visible, 0x02 pickable, 0x04
    // smoothing and 0x20 casts shadows. In old bytes 0x02 is smoothing and 0x04 means not
    // pickable. For 3.0.30, 0x0B has 0x01, 0x02 and 0x08 set and 0x04 clear, giving 0x01 + 0x04 +
    // 0x10 + 0x02 = 0x17. The oldest rows carry neither bit 4 nor shadows, so both come out on.
    // From 3.0.40 the byte is taken as it stands, and by 3.0.43 a transparency follows it.
    const Row rows[] = {
        {3, 0, 14, [](ZBytes& b) { b.U8(0x05); }, 0x31, 0.0f},   // visible, smoothing off, not pickable
        {3, 0, 14, [](ZBytes& b) { b.U8(0x01); }, 0x33, 0.0f},   // visible, pickable
        {1, 0, 800, [](ZBytes& b) { b.U8(0x02); }, 0x36, 0.0f},  // hidden, smoothing, pickable
        {3, 0, 30, [](ZBytes& b) { b.U8(0x0B); }, 0x17, 0.0f},  // bits: visible, smoothing, bit 4; no shadows
        {3, 0, 35, [](ZBytes& b) { b.U8(0x14); }, 0x20, 0.0f},  // not pickable, casts shadows
        {3, 0, 40, [](ZBytes& b) { b.U8(0xC9); }, 0xC9, 0.0f},  // the raw byte, no transparency yet
        {3, 0, 43, [](ZBytes& b) { b.U8(0x01).F32(1.5f); }, 0x01, 1.5f},  // stored unclamped
        {5, 0, 7, [](ZBytes& b) { b.U8(0x33).F32(0.25f); }, 0x33, 0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.major << "." << row.minor << "." << row.build);
        ZBytes b;
        b.U8(0x01).Str("obj");  // the entity: a name
        b.U8(4);                // kind code
        row.flags(b);
        ZVersionedInput input(b.b, row.major, row.minor, row.build);
        CZFadeObject o;
        ASSERT_EQ(o.ReadData(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(o.GetKindCode(), 4);
        EXPECT_EQ(o.GetFlags(), row.wantFlags);
        EXPECT_EQ(o.GetTransparency(), row.wantTransparency);
        // The value is stored directly, without the clamp and fade call of SetTransparency, which
        // is also why 1.5 survives in one of the rows.
        EXPECT_EQ(o.fadeCalls + o.clearCalls, 0) << "a read transparency sets no fade";
    }
}

TEST(Object, ReferencesReadThePoseAndOnlyWithBit3TheInfo) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    CZTestMacroInfo info;
    fw.fake.entities[0x00100001] = &pose;
    fw.fake.entities[0x00100002] = &info;
    const Bytes bytes = ZBytes().I32(0x00100001).I32(0x00100002).b;
    {
        ZVersionedInput input(bytes, 5, 0, 7);
        CZTestObject o;
        o.SetFramework(&fw);
        // No data was read, so the flags are the default 0x33 with bit 3 clear, and the second
        // address has to stay in the stream for whoever reads next.
        ASSERT_EQ(o.ReadRefs(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 4) << "flag bit 3 clear: exactly one reference";
        EXPECT_EQ(o.GetKS(), &pose);
        EXPECT_EQ(pose.GetOwnerAt(0), &o);
        EXPECT_FALSE(o.IsLoaded());
        o.Reset();
    }
    EXPECT_EQ(pose.GetOwnerCount(), 0);
    {
        ZVersionedInput input(bytes, 5, 0, 7);
        // 0x3B is the default 0x33 plus 0x08, the bit that announces an info reference. The data
        // has to be read first, or ReadRefs would stop after the pose.
        const Bytes flags = ZBytes().U8(0x01).Str("o").U8(0).U8(0x3B).F32(0).b;
        ZVersionedInput data(flags, 5, 0, 7);
        CZTestObject o;
        o.SetFramework(&fw);
        ASSERT_EQ(o.ReadData(data.in), 7);
        ASSERT_EQ(o.ReadRefs(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(o.GetMacroObjectInfo(), &info);
        EXPECT_EQ(info.GetOwnerAt(0), &o);
        EXPECT_EQ(info.ownerObject, &o);
        ZDetachOwner(&o, &pose);
    }
    const Bytes broken = ZBytes().I32(0x00100009).b;
    ZVersionedInput input(broken, 5, 0, 7);
    CZTestObject o;
    o.SetFramework(&fw);
    // The address is not in the fake's table, so the read fails with -4 instead of leaving a null
    // pose behind a success code.
    EXPECT_EQ(o.ReadRefs(input.in), -4);
}

TEST(Object, CurrentRecordsWriteAndReadBackByteForByte) {
    ZInfoRig<ZFakeRoleFramework<ZFakeEntityServices>> f;  // references resolved from its table
    CZFullKS pose;
    pose.SetStreamAddress(0x00100001);
    f.fw.fake.entities[0x00100001] = &pose;
    CZTestObject o;
    o.SetFramework(&f.fw);
    o.SetName("chair");
    o.SetKindCode(2);
    o.SetKS(&pose);
    // Smoothing and a transparency of 0.75 differ from a new object's state, so a field lost in
    // writing or reading would show up in the second set of bytes.
    o.SetBool(CZObject::kSmoothing, true);
    o.SetTransparency(0.75f);
    o.SetHasMacroObjectInfo(true);
    f.last->SetStreamAddress(0x00100002);
    // The info was made on the line before with no address of its own. It needs one, and a
    // matching table entry, so that the written reference can be resolved again.
    f.fw.fake.entities[0x00100002] = f.last;

    ZCurrentOutput first;
    ASSERT_EQ(o.WriteRecord(first.out), 7);
    const Bytes& bytes = first.out.Bytes();
    ZVersionedInput input(bytes, 5, 0, 7);
    uint16_t tag = 0;
    // The tag is taken from the stream first: ReadRecord expects to start behind it.
    ASSERT_EQ(input.in.ReadTag(tag), 7);
    EXPECT_EQ(tag, 902);
    CZTestObject copy;
    copy.SetFramework(&f.fw);
    ASSERT_EQ(copy.ReadRecord(input.in), 7);
    EXPECT_EQ(copy.GetKS(), &pose);
    EXPECT_EQ(copy.GetMacroObjectInfo(), f.last);
    ZCurrentOutput second;
    ASSERT_EQ(copy.WriteRecord(second.out), 7);
    EXPECT_EQ(second.out.Bytes(), bytes);
    o.Reset();  // deletes the info both objects now name
}

TEST(Object, LabelsRenderAndDrawNextToTheObject) {
    CZTestObject o;
    CZRecordingPort port;
    // A drawing context with a camera is needed because the label is anchored at the projected
    // position of the object's pose.
    CZDrawContext context;
    CZTestCamera camera;
    context.camera = &camera;
    o.DrawLabel(&context, port);
    EXPECT_TRUE(port.calls.empty()) << "no label, nothing drawn";

    o.SetLabel("Chair");
    const ZTextBitmap* bitmap = o.GetLabelBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_GT(bitmap->width, 0);
    ASSERT_GT(bitmap->height, 0);
    o.DrawLabel(&context, port);
    EXPECT_TRUE(port.calls.empty()) << "no pose to anchor the label";

    CZFullKS pose;
    pose.SetPosition({1, 2, 3});
    o.SetKS(&pose);
    // The background goes on layer 1 and the text on layer 2, so the text lies on top. The camera
    // is asked once, for the pose's position.
    o.DrawLabel(&context, port);
    ASSERT_EQ(port.calls, (std::vector<std::string>{"DrawScreenRect", "SetColor", "DrawTextBitmapOnLayer"}));
    ASSERT_EQ(camera.asked.size(), 1u);
    EXPECT_EQ(camera.asked[0], (CZVector3{1, 2, 3}));
    const float hw = 320.0f, hh = 240.0f, w = static_cast<float>(bitmap->width);
    const float h = static_cast<float>(bitmap->height), d = static_cast<float>(bitmap->yOrigin);
    // The screen runs from -1 to 1, so a pixel is 1/320 wide and 1/240 high. The side margin is a
    // tenth of the text width: for a 40 pixel text m = 20 / 1600 = 0.0125, or 4 pixels, and the
    // box runs from 0.2375 to 0.3875.
    const float m = (w / 2.0f) / (5.0f * hw);
    const auto& rect = port.rects[0];
    EXPECT_FLOAT_EQ(rect.left, 0.25f - m);
    EXPECT_FLOAT_EQ(rect.right, 0.25f + m + w / hw);
    // Vertically the box follows the text's origin: d + 2 pixels below the anchor and h - d above
    // it. With h = 12 and d = 3 that is 5 pixels down and 9 up.
    EXPECT_FLOAT_EQ(rect.bottom, -0.5f - (d + 2.0f) / hh);
    EXPECT_FLOAT_EQ(rect.top, -0.5f + (h - d) / hh);
    EXPECT_EQ(rect.layer, 1);
    EXPECT_TRUE(rect.outline && rect.fill);
    EXPECT_TRUE(rect.fillColor.IsEqual(CZColor(1.0f, 1.0f, 0.8824f, 1.0f)));
    EXPECT_TRUE(rect.outlineColor.IsEqual(CZColor(0, 0, 0, 1)));
    EXPECT_EQ(port.bitmaps[0].bitmap, bitmap);
    EXPECT_EQ(port.bitmaps[0].layer, 2);
    EXPECT_EQ(port.bitmaps[0].x, 0.25f);

    // Empty text and null both remove the label, so no old bitmap is left to draw.
    o.SetLabel("");
    EXPECT_EQ(o.GetLabelBitmap(), nullptr);
    o.SetLabel(nullptr);
    EXPECT_EQ(o.GetLabelBitmap(), nullptr);
}

TEST(Object, TheCursorsLabelFollowsThePointer) {
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    CZTestObject cursor;
    cursor.cursor = true;
    cursor.SetFramework(&fw);
    cursor.SetLabel("x");
    CZRecordingPort port;
    port.width = 200;
    port.height = 100;
    // No context is passed: a cursor's label is placed from the pointer, not from a camera and
    // pose.
    cursor.DrawLabel(nullptr, port);
    EXPECT_TRUE(port.calls.empty()) << "no pointer";
    fw.fake.hasPointer = true;
    fw.fake.pointerX = 45;
    fw.fake.pointerY = 30;
    cursor.DrawLabel(nullptr, port);
    ASSERT_EQ(port.bitmaps.size(), 1u);
    // The label sits 5 pixels right of and 5 above the pointer: (45, 30) becomes (50, 25). In a
    // 200 by 100 port that is x = -0.5 and y = 0.5, with y negated because pixels count downwards.
    EXPECT_FLOAT_EQ(port.bitmaps[0].x, 2.0f * 50.0f / 200.0f - 1.0f);
    EXPECT_FLOAT_EQ(port.bitmaps[0].y, -(2.0f * 25.0f / 100.0f - 1.0f));
    // The position is divided by the port's size, so a width of 0 has to be caught before the
    // division.
    port.width = 0;
    port.calls.clear();
    cursor.DrawLabel(nullptr, port);
    EXPECT_TRUE(port.calls.empty()) << "an empty port draws nothing";
}

TEST(DrawContext, StreamFormAndCopy) {
    CZDrawContext c;
    EXPECT_EQ(c.renderStyle, 1);
    c.renderStyle = 3;
    c.displayFlags = 0x04000003u;
    ZCurrentOutput out;
    ASSERT_EQ(c.WriteToStream(out.out), 7);
    // The style takes one byte and the flags four, lowest byte first, so 0x04000003 is written as
    // 03 00 00 04.
    EXPECT_EQ(out.out.Bytes(), (Bytes{3, 0x03, 0x00, 0x00, 0x04}));

    // A 1.0.827 stream has one more byte after the flags. It has to be consumed into legacyFlag,
    // or whatever follows would be read one byte off.
    const Bytes old = ZBytes().U8(2).I32(1).U8(1).b;
    ZVersionedInput input(old, 1, 0, 827);
    CZDrawContext read;
    ASSERT_EQ(read.ReadFromStream(input.in), 7);
    EXPECT_EQ(input.in.BytesRemaining(), 0);
    EXPECT_EQ(read.renderStyle, 2);
    EXPECT_EQ(read.displayFlags, 1u);
    EXPECT_EQ(read.legacyFlag, 1);

    CZDrawContext copy;
    copy.CopyFrom(read);
    EXPECT_EQ(copy.renderStyle, 2);
    EXPECT_EQ(copy.legacyFlag, 0) << "the legacy flag is not copied";
}

TEST(Object, AnObjectNeverDrawnWithALabelAnswersTheDefaultsOfOne) {
    // The label, its colours and the camera distance are kept in a record
    // made on first use; an object without it answers what a fresh record
    // holds, and colours set before any label are the ones drawn with it.
    CZTestObject o;
    EXPECT_STREQ(o.GetLabel().GetText(), "");
    EXPECT_EQ(o.GetLabel().GetLength(), 0);
    EXPECT_EQ(o.GetLabelBitmap(), nullptr);
    EXPECT_TRUE(o.GetLabelTextColor().IsEqual(CZColor(0, 0, 0, 1)));
    EXPECT_TRUE(o.GetLabelBackgroundColor().IsEqual(CZColor(1.0f, 1.0f, 0.8824f, 1.0f)));
    // -1 means that no distance has been computed yet; it cannot be mistaken for a real one.
    EXPECT_EQ(o.GetCachedCameraDistance(), -1.0f);
    // Reset must also work on an object that has no label record.
    o.Reset();
    EXPECT_STREQ(o.GetLabel().GetText(), "");

    o.SetLabelColors(CZColor(1, 0, 0, 1), CZColor(0, 0, 1, 1));
    EXPECT_TRUE(o.GetLabelTextColor().IsEqual(CZColor(1, 0, 0, 1)));
    EXPECT_TRUE(o.GetLabelBackgroundColor().IsEqual(CZColor(0, 0, 1, 1)));
    // Setting the text must keep the colours chosen before it and not restore the defaults.
    o.SetLabel("Lamp");
    EXPECT_STREQ(o.GetLabel().GetText(), "Lamp");
    EXPECT_NE(o.GetLabelBitmap(), nullptr);
    EXPECT_TRUE(o.GetLabelTextColor().IsEqual(CZColor(1, 0, 0, 1)));
    o.Reset();
    EXPECT_STREQ(o.GetLabel().GetText(), "");
    EXPECT_EQ(o.GetLabelBitmap(), nullptr);
}

}  // namespace object_test
