/*
 * Checks how a CZCompositeObject keeps its child list in step with the parent lists of its
 * children, and how settings made on a composite travel down the tree. Small trees are built with
 * AppendChild and InsertChild, where 7 means the child was taken and -1 that it was refused, and
 * are then read back from both ends. Composites and children are locals or held by unique_ptr, so
 * the tests that link them undo the links with Reset or RemoveChildAt before the scope ends. The
 * last two tests compare GetChildIndex with a plain search while long lists change.
 */
#include "scene/objects/CompositeObject.h"

#include "scene/objects/FullKS.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

TEST(CompositeObject, KindTestsAndRecordTagsFollowTheMode) {
    CZCompositeObject c;
    EXPECT_TRUE(c.IsCompositeObject());
    EXPECT_FALSE(c.IsUnitObject());
    for (int32_t id : {1, 4, 5, 6, 9}) EXPECT_TRUE(c.IsKindOf(id)) << id;
    EXPECT_FALSE(c.IsKindOf(7));
    // The mode picks the pair of tags: a fresh composite answers 102 and 103, mode 2 answers 104
    // and 105, and mode 3 has the record tag 0.
    EXPECT_EQ(c.GetRecordTag(), 102);
    EXPECT_EQ(c.GetRecordEndTag(), 103);
    c.SetCompositeMode(2);
    EXPECT_EQ(c.GetRecordTag(), 104);
    EXPECT_EQ(c.GetRecordEndTag(), 105);
    c.SetCompositeMode(3);
    EXPECT_EQ(c.GetRecordTag(), 0);
}

TEST(CompositeObject, InsertingItselfOrAnAncestorIsRefusedAndChangesNothing) {
    CZCompositeObject top, middle, bottom;
    ASSERT_EQ(top.AppendChild(&middle), 7);
    ASSERT_EQ(middle.AppendChild(&bottom), 7);
    // With top holding middle and middle holding bottom, each of these three insertions would
    // close a loop, and a walk down the tree would then never end.
    EXPECT_EQ(bottom.InsertChild(&top, 0), -1);
    EXPECT_EQ(bottom.InsertChild(&middle, 0), -1);
    EXPECT_EQ(bottom.InsertChild(&bottom, 0), -1);
    EXPECT_EQ(top.InsertChild(nullptr, 0), -1);
    // A refusal must leave both sides as they were: bottom gains no child, top gains no parent,
    // and middle keeps the single parent it had.
    EXPECT_EQ(bottom.GetChildCount(), 0);
    EXPECT_EQ(top.GetParentCount(), 0);
    EXPECT_EQ(middle.GetParentCount(), 1);
    // The search goes deeper than the direct children, since top reaches bottom only through
    // middle, and it looks downwards only.
    EXPECT_TRUE(top.ContainsDescendant(&bottom));
    EXPECT_FALSE(bottom.ContainsDescendant(&top));
    // Locals are destroyed in reverse order, bottom first, so the two parents let go of their
    // children while these still exist.
    top.Reset();
    middle.Reset();
}

TEST(CompositeObject, ModeOneTakesTheChildOverModeTwoAddsAParent) {
    CZCompositeObject first, second, extra;
    extra.SetCompositeMode(2);
    CZTestObject child;
    int32_t index = -1;
    // The optional last argument receives the place the child was given, 0 in an empty list.
    ASSERT_EQ(first.AppendChild(&child, &index), 7);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(extra.AppendChild(&child), 7);
    EXPECT_EQ(child.GetParentCount(), 2);
    EXPECT_EQ(child.GetParentAt(0), &first) << "mode 2 keeps the first parent first";
    EXPECT_EQ(child.GetParentAt(1), &extra);

    // The insertion swaps one mode-1 parent for another and leaves the mode-2 parent alone: the
    // child's parents go from first, extra to second, extra. The list was empty, so the index 99
    // becomes 0.
    ASSERT_EQ(second.InsertChild(&child, 99), 7);  // the index is clamped
    EXPECT_EQ(first.GetChildCount(), 0) << "the earlier mode-1 parent lets the child go";
    EXPECT_EQ(child.GetParentAt(0), &second);
    EXPECT_EQ(child.GetParentAt(1), &extra);
    EXPECT_EQ(second.GetChildIndex(&child), 0);

    // Removing the child drops only the entry for second, so extra moves up to be parent 0.
    second.RemoveChildAt(0);
    EXPECT_EQ(second.GetChildCount(), 0);
    EXPECT_EQ(child.GetParentCount(), 1);
    EXPECT_EQ(child.GetParentAt(0), &extra);
    extra.Reset();
    EXPECT_EQ(child.GetParentCount(), 0);
}

TEST(CompositeObject, TransparencyFadesTheSubtreeAndEachObjectGetsItsOwnBack) {
    CZCompositeObject top, inner;
    CZTestObject plain, tinted, deep;
    tinted.SetTransparency(0.8f);
    ASSERT_EQ(top.AppendChild(&plain), 7);
    ASSERT_EQ(top.AppendChild(&tinted), 7);
    ASSERT_EQ(top.AppendChild(&inner), 7);
    ASSERT_EQ(inner.AppendChild(&deep), 7);

    // The fade level is the distance from the composite that fades: 0 for top itself, 1 for plain
    // and 2 for deep, which hangs below inner. The value replaces an object's own transparency and
    // is not multiplied with it, so tinted shows 0.5 and not 0.4.
    top.SetTransparency(0.5f);
    EXPECT_EQ(top.GetFadeValue(), 0.5f);
    EXPECT_EQ(top.GetFadeLevel(), 0);
    EXPECT_EQ(plain.GetFadeValue(), 0.5f);
    EXPECT_EQ(plain.GetFadeLevel(), 1);
    EXPECT_EQ(tinted.GetFadeValue(), 0.5f);
    EXPECT_EQ(deep.GetFadeValue(), 0.5f);
    EXPECT_EQ(deep.GetFadeLevel(), 2);

    // A child inserted into a fading composite fades at once.
    CZTestObject late;
    ASSERT_EQ(inner.AppendChild(&late), 7);
    EXPECT_EQ(late.GetFadeValue(), 0.5f);
    EXPECT_EQ(late.GetFadeLevel(), 2);

    // The children stand in the order plain, tinted, inner, so index 1 is tinted.
    top.RemoveChildAt(1);  // tinted leaves: its own 0.8 again
    EXPECT_EQ(tinted.GetFadeValue(), 0.8f);
    EXPECT_EQ(tinted.GetFadeLevel(), 0);

    ASSERT_EQ(top.AppendChild(&tinted), 7);
    // Transparency 0 ends the fade. Objects without a value of their own go back to 0, while
    // tinted, put back under top just before, must return to 0.8 and not be cleared with the rest.
    top.SetTransparency(0.0f);
    EXPECT_EQ(plain.GetFadeValue(), 0.0f);
    EXPECT_EQ(deep.GetFadeValue(), 0.0f);
    EXPECT_EQ(tinted.GetFadeValue(), 0.8f);
    top.Reset();
    inner.Reset();
}

TEST(CompositeObject, CountsFlagsAndPartSettingsReachEveryDescendant) {
    CZCompositeObject top, inner;
    CZTestObject a, b, c, d, e;
    // The casts give the braced list one element type; it could not be deduced from a mix of test
    // object and composite pointers.
    for (CZObject* o :
         {static_cast<CZObject*>(&a), static_cast<CZObject*>(&b), static_cast<CZObject*>(&inner)})
        ASSERT_EQ(top.AppendChild(o), 7);
    for (CZObject* o : {&c, &d, &e}) ASSERT_EQ(inner.AppendChild(o), 7);
    // An inner composite counts as a descendant as well as its contents: a, b and inner make 3,
    // and c, d and e below inner bring the total to 6, while the child count stays at 3.
    EXPECT_EQ(top.GetLong(CZCompositeObject::kDescendantCount, 0), 6);
    EXPECT_EQ(top.GetLong(CZCompositeObject::kChildCount, 0), 3);
    top.SetLong(CZCompositeObject::kChildCount, 0, 10);  // ignored
    EXPECT_EQ(top.GetChildCount(), 3);
    EXPECT_FALSE(top.IsParamWritable(CZCompositeObject::kDescendantCount));
    EXPECT_TRUE(top.IsParamWritable(CZCompositeObject::kPartMode));
    EXPECT_FALSE(top.IsParamAnimatable(CZCompositeObject::kPartMode));

    top.SetBool(CZObject::kVisible, false);
    top.SetBool(CZObject::kCastsShadows, false);
    // The four objects sample each level: the composite itself, a nested composite, a direct child
    // and a leaf two levels down.
    for (CZObject* o : {static_cast<CZObject*>(&top), static_cast<CZObject*>(&inner),
                        static_cast<CZObject*>(&a), static_cast<CZObject*>(&e)}) {
        EXPECT_FALSE(o->IsVisible());
        EXPECT_FALSE(o->CastsShadows());
    }
    top.SetPickableRecursive(false);
    EXPECT_FALSE(e.IsPickable());

    top.SetLong(CZCompositeObject::kPartMode, 0, 3);
    EXPECT_EQ(inner.GetLong(CZCompositeObject::kPartMode, 0), 3);
    // The flag is read in two ways, on top through its parameter and on inner as data flag 2,
    // which shows that the setting went down to the nested composite.
    top.SetBool(CZCompositeObject::kDeferredPart, true);
    EXPECT_TRUE(top.GetBool(CZCompositeObject::kDeferredPart));
    EXPECT_TRUE(inner.TestDataFlag(2));

    // The mark on e is cleared first, so that finding it set afterwards can only be due to the
    // call on top.
    e.SetCollisionMark(false);
    top.SetCollisionMark(true);
    EXPECT_TRUE(e.HasCollisionMark());
    top.Reset();
    inner.Reset();
}

TEST(CompositeObject, SelectionOfAnyDescendantSelectsTheComposite) {
    CZCompositeObject top, inner;
    CZTestObject leaf;
    ASSERT_EQ(top.AppendChild(&inner), 7);
    ASSERT_EQ(inner.AppendChild(&leaf), 7);
    EXPECT_FALSE(top.IsSelected());
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestMacroInfo* made = nullptr;
    // The fake framework hands out a macro info for id 51 and null for other ids. It also keeps
    // the pointer in made, so that the test can change the flags of the very object the leaf
    // received.
    fw.fake.makeProperty = [&](int32_t id) -> CZProperty* {
        return id == 51 ? (made = new CZTestMacroInfo) : nullptr;
    };
    leaf.SetFramework(&fw);
    leaf.SetHasMacroObjectInfo(true);
    ASSERT_NE(made, nullptr);
    // Bit 0x02 is set on the leaf's macro info alone, and top must find it through inner, two
    // levels down.
    made->flags |= 0x02;
    EXPECT_TRUE(top.IsSelected());
    // The framework is declared after the leaf and so is destroyed before it; the leaf is reset
    // while the framework still exists.
    leaf.Reset();
    top.Reset();
    inner.Reset();
}

TEST(CompositeObject, DrawsAnAxisCrossAndResetLetsEveryChildGo) {
    CZCompositeObject c;
    CZRecordingPort port;
    c.Draw(nullptr, &port);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"DrawAxisCross"}));
    CZTestObject a, b;
    ASSERT_EQ(c.AppendChild(&a), 7);
    ASSERT_EQ(c.AppendChild(&b), 7);
    c.Reset();
    EXPECT_EQ(c.GetChildCount(), 0);
    EXPECT_EQ(a.GetParentCount(), 0);
    EXPECT_EQ(b.GetParentCount(), 0);
    EXPECT_EQ(c.GetLocalBBox(), nullptr) << "no composite geometry";
}

TEST(CompositeObject, ALongChildListAnswersEveryIndexAsChildrenComeAndGo) {
    // A world of many objects finds a child through an index that has to
    // follow every insertion and removal; a plain search is the reference.
    CZCompositeObject world;
    world.SetCompositeMode(2);  // so that one child may stand in it twice
    std::vector<std::unique_ptr<CZTestObject>> objects;
    for (int i = 0; i < 120; ++i) objects.push_back(std::make_unique<CZTestObject>());
    // Only the first 100 of the 120 objects go in. The others serve the later insertions and must
    // answer -1 until then.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(world.AppendChild(objects[static_cast<size_t>(i)].get()), 7);
    // Compares GetChildIndex with the first match of a linear search for all 120 objects, so
    // absent ones are covered (-1) and so is a child that stands in the list twice (its lower
    // place).
    auto expectIndexes = [&](const char* step) {
        for (const auto& o : objects) {
            int32_t expected = -1;
            for (int32_t i = 0; i < world.GetChildCount(); ++i)
                if (world.GetChildAt(i) == o.get()) {
                    expected = i;
                    break;
                }
            ASSERT_EQ(world.GetChildIndex(o.get()), expected) << step;
        }
    };
    expectIndexes("after appending");
    // What each step leaves is checked by the index check after it, not its code.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"first removed", [&] { world.RemoveChildAt(0); }},
        {"last removed", [&] { world.RemoveChildAt(world.GetChildCount() - 1); }},
        {"one near the front removed", [&] { world.RemoveChildAt(3); }},
        {"one near the end removed", [&] { world.RemoveChildAt(world.GetChildCount() - 4); }},
        {"inserted at the front", [&] { (void)world.InsertChild(objects[100].get(), 0); }},
        {"inserted near the front", [&] { (void)world.InsertChild(objects[101].get(), 2); }},
        {"inserted near the end",
         [&] { (void)world.InsertChild(objects[102].get(), world.GetChildCount() - 1); }},
        {"inserted in the middle",
         [&] { (void)world.InsertChild(objects[103].get(), world.GetChildCount() / 2); }},
        {"a child inserted twice", [&] { (void)world.InsertChild(objects[10].get(), 1); }},
        {"its first place removed", [&] { world.RemoveChildAt(1); }},
        {"the front half removed",
         [&] {
             // The four removals and four insertions before this, and the child that came and
             // went, leave 100 children; taking 40 from the front leaves 60.
             for (int i = 0; i < 40; ++i) world.RemoveChildAt(0);
         }},
        {"down to a short list",
         [&] {
             while (world.GetChildCount() > 20) world.RemoveChildAt(world.GetChildCount() / 2);
         }},
        {"long again",
         [&] {
             // Each newcomer goes in at index 5 and pushes the earlier ones back, so the list
             // grows from 20 to 36 with the last object foremost.
             for (int i = 104; i < 120; ++i)
                 (void)world.InsertChild(objects[static_cast<size_t>(i)].get(), 5);
         }},
    };
    // The steps share one list and rely on their order: "its first place removed" takes out index
    // 1, just where the step before it put the second copy.
    for (const auto& [name, step] : steps) {
        step();
        expectIndexes(name);
    }
    world.Reset();
    for (const auto& o : objects) EXPECT_EQ(o->GetParentCount(), 0);
}

TEST(CompositeObject, AChildsRememberedPlaceIsCheckedBeforeItIsTrusted) {
    // A child remembers where it last stood in a long child list; the
    // answer must still be its first place in this composite, whatever
    // another composite or a second place of its own left in that memory.
    CZCompositeObject first, second;
    first.SetCompositeMode(2);
    second.SetCompositeMode(2);
    std::vector<std::unique_ptr<CZTestObject>> objects;
    for (int i = 0; i < 60; ++i) objects.push_back(std::make_unique<CZTestObject>());
    for (int i = 0; i < 50; ++i) ASSERT_EQ(first.AppendChild(objects[static_cast<size_t>(i)].get()), 7);
    // The second composite is filled backwards, so object i stands at i in the first and at 49 - i
    // in the second. The two are never equal, and a remembered place taken over from the other
    // composite is always wrong.
    for (int i = 49; i >= 0; --i) ASSERT_EQ(second.AppendChild(objects[static_cast<size_t>(i)].get()), 7);
    auto firstPlace = [](const CZCompositeObject& composite, const CZObject* child) {
        for (int32_t i = 0; i < composite.GetChildCount(); ++i)
            if (composite.GetChildAt(i) == child) return i;
        return -1;
    };
    // Asks both composites about each object in turn, so that the answer for one leaves a
    // misleading memory for the other.
    auto expectPlaces = [&](const char* step) {
        for (const auto& o : objects) {
            ASSERT_EQ(first.GetChildIndex(o.get()), firstPlace(first, o.get())) << step;
            ASSERT_EQ(second.GetChildIndex(o.get()), firstPlace(second, o.get())) << step;
        }
    };
    // Each child's memory is its place in the second composite, where it
    // stands elsewhere than in the first.
    EXPECT_EQ(objects[3]->GetChildIndexHint(), 46);
    EXPECT_EQ(first.GetChildIndex(objects[3].get()), 3);
    EXPECT_EQ(objects[3]->GetChildIndexHint(), 3) << "the place found is remembered";
    expectPlaces("two composites in opposite orders");
    // A child appended a second time remembers its second place.
    ASSERT_EQ(first.AppendChild(objects[7].get()), 7);
    EXPECT_EQ(objects[7]->GetChildIndexHint(), first.GetChildCount() - 1);
    // The remembered place 50 really holds this child, so finding it there is not enough: the
    // lower place 7 must still win.
    EXPECT_EQ(first.GetChildIndex(objects[7].get()), 7);
    expectPlaces("a child standing twice");
    first.RemoveChildAt(7);
    // With place 7 gone the later copy is the only one left, and it has moved from 50 to 49, the
    // last place of 50 children.
    EXPECT_EQ(first.GetChildIndex(objects[7].get()), first.GetChildCount() - 1);
    expectPlaces("its first place removed");
    // Children moving up a place leave every memory one short.
    ASSERT_EQ(first.InsertChild(objects[55].get(), 0), 7);
    expectPlaces("a child inserted in front");
    first.Reset();
    second.Reset();
    // A child standing twice before anyone asked for a place (as a stream
    // may list it): its memory names the second place, the answer is the first.
    CZCompositeObject fresh;
    fresh.SetCompositeMode(2);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(fresh.AppendChild(objects[static_cast<size_t>(i)].get()), 7);
    ASSERT_EQ(fresh.AppendChild(objects[5].get()), 7);
    // Forty children fill the places 0 to 39, so the second copy stands at 40. The hint is read
    // before GetChildIndex, which may change it.
    EXPECT_EQ(objects[5]->GetChildIndexHint(), 40);
    EXPECT_EQ(fresh.GetChildIndex(objects[5].get()), 5);
    EXPECT_EQ(fresh.GetChildIndex(objects[39].get()), 39);
    fresh.Reset();
}
