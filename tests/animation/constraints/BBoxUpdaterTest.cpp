// The bounding-box updater: a table of hierarchy edits (added, nested,
// geometry swapped, removed, an input pose deleted) and whether each makes
// the next evaluation rebuild the input lists; in the real graph a reader
// of the owner's size runs after a processor moving a grandchild; its
// record, built here field by field.
#include "animation/constraints/BBoxUpdater.h"

#include "animation/AnimationClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/primitives/MeshCube.h"
#include "host/PluginClasses.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace bbox_updater_test {

// Checks a processor that lists the poses and geometries found below an owner object as its
// inputs. The helper world gives each shape its own pose and mesh, and each composite its own
// pose, so every edit changes the lists by a known amount. Two tests run in a built framework: one
// calls the refresh by hand after each edit, the other lets the scheduler order the processors.
// The last test resolves stream addresses through a fake entity table and uses objects on the
// stack, so it has to undo the links itself before those objects go.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

struct ZBoxWorld {
    CZFrameworkEntities& life() { return f.fw.Lifecycle(); }
    CZFullKS* Pose() {
        auto* p = dynamic_cast<CZFullKS*>(life().CreateProperty(zcid::kFullKS));
        life().AddPropertyToWorld(p, f.Index());
        return p;
    }
    CZEntity* Mesh() {
        CZEntity* m = life().CreateDataMap(CZMeshCube::kClassID);
        life().AddDataMapToWorld(m, f.Index());
        return m;
    }
    // Pose and mesh are set and the shape is in the world before it is appended, so the parent
    // receives a complete object. One call adds one pose and one geometry to the expected counts.
    CZShape* Shape(CZCompositeObject* parent) {
        auto* s = dynamic_cast<CZShape*>(life().CreateObject(zcid::kShape));
        s->SetKS(Pose());
        s->SetGeometry(Mesh());
        life().AddObject(s, f.Index());
        EXPECT_EQ(zr::kOk, parent->AppendChild(s));
        return s;
    }
    // A composite adds a pose but no geometry input: its CZCompositeGeom is not counted, so adding
    // one takes the totals from 1 and 1 to 2 and 1.
    CZCompositeObject* Composite(CZCompositeObject* parent) {
        auto* c = dynamic_cast<CZCompositeObject*>(life().CreateObject(zcid::kCompositeObject));
        c->SetKS(Pose());
        CZEntity* geometry = life().CreateDataMap(CZCompositeGeom::kClassID);
        life().AddDataMapToWorld(geometry, f.Index());
        c->SetCompositeGeom(geometry);
        life().AddObject(c, f.Index());
        EXPECT_EQ(zr::kOk, parent->AppendChild(c));
        return c;
    }
    // Members are built in declaration order and destroyed in reverse, so the hook is set before
    // the framework is built and cleared only after it is gone. Swapping the two would build the
    // framework without the plugin classes.
    ZClassHook hook;
    ZBuiltFramework f;
};

TEST(BBoxUpdater, HierarchyEditsRebuildTheInputsOnlyWhenTheyChangeIt) {
    ZBoxWorld w;
    CZCompositeObject* owner = w.Composite(w.f.world);
    auto* updater = dynamic_cast<CZBBoxUpdater*>(w.f.fw.Entities().CreateProcessor(zcid::kBBoxUpdater));
    ASSERT_NE(updater, nullptr);
    updater->SetBoxOwner(owner);
    // Input 0 is the owner's own pose. It is not part of the pose count, which is why the total
    // below is 1 + poses + geometries.
    EXPECT_EQ(updater->GetInputCount(), 1);
    EXPECT_EQ(ZGetInputPort(*updater, 0).entity, owner->GetKS());
    EXPECT_FALSE(updater->RefreshIfChanged()) << "no children";

    // The lambdas in the table fill these by reference, and later steps and the checks after the
    // loop use them, so they are declared ahead of the table.
    CZShape* first = nullptr;
    CZCompositeObject* nested = nullptr;
    CZShape* deep = nullptr;
    // The counts are the totals expected after the edit, not the change it makes.
    struct Step {
        const char* what;
        std::function<void()> edit;
        bool rebuilds;
        int32_t poses, geometries;
    };
    // The steps build on each other and must stay in this order. The geometry swap leaves the
    // totals at 3 and 2 but still expects a rebuild, so comparing counts alone would not be enough
    // to detect a change.
    const Step steps[] = {
        {"a shape added", [&] { first = w.Shape(owner); }, true, 1, 1},
        {"nothing changed", [] {}, false, 1, 1},
        {"a composite added", [&] { nested = w.Composite(owner); }, true, 2, 1},
        {"a shape added to the nested composite", [&] { deep = w.Shape(nested); }, true, 3, 2},
        {"nothing changed", [] {}, false, 3, 2},
        {"a geometry swapped", [&] { deep->SetGeometry(w.Mesh()); }, true, 3, 2},
        {"the first shape removed", [&] { owner->RemoveChildAt(0); }, true, 2, 1},
        {"nothing changed", [] {}, false, 2, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        // Called once for each step, before the counts are read: a second call would find the
        // lists up to date and return false.
        EXPECT_EQ(updater->RefreshIfChanged(), step.rebuilds);
        EXPECT_EQ(updater->GetPoseInputCount(), step.poses);
        EXPECT_EQ(updater->GetGeometryInputCount(), step.geometries);
        EXPECT_EQ(updater->GetInputCount(), 1 + step.poses + step.geometries);
    }
    // Walk order: the nested composite, then its shape; then the geometry.
    EXPECT_EQ(ZGetInputPort(*updater, 1).entity, nested->GetKS());
    EXPECT_EQ(ZGetInputPort(*updater, 2).entity, deep->GetKS());
    EXPECT_EQ(ZGetInputPort(*updater, 3).entity, deep->GetGeometry());
    EXPECT_EQ(updater->FindKSInput(first->GetKS()), -1);
    // The index counts within the geometry list, so the geometry at input port 3 is number 0 here.
    EXPECT_EQ(updater->FindGeometryInput(deep->GetGeometry()), 0);

    // The nested composite leaves the owner and its pose is deleted: the
    // pose leaves the list at once, and the rest still matches.
    owner->RemoveChildAt(0);
    w.f.fw.GetUniverse()->DeleteProperty(nested->GetKS());
    EXPECT_EQ(updater->GetPoseInputCount(), 1) << "the deleted pose went at once";
    // The owner has no children left, so this evaluation drops the pose of the deep shape, and the
    // refresh after it finds nothing to change.
    EXPECT_EQ(updater->Evaluate(), 7);
    EXPECT_EQ(updater->GetPoseInputCount(), 0) << "the shape under the removed composite went on evaluation";
    EXPECT_FALSE(updater->RefreshIfChanged());
    w.f.fw.Lifecycle().DeleteEntity(updater);
}

TEST(BBoxUpdater, AReaderOfTheOwnersSizeRunsAfterAWriterOfAGrandchild) {
    std::vector<std::string> log;  // outlives the processors that write it
    ZBoxWorld w;
    CZCompositeObject* owner = w.Composite(w.f.world);
    CZCompositeObject* child = w.Composite(owner);
    CZShape* grandchild = w.Shape(child);
    // The reader and the mover join first, so only the updater orders them.
    auto* reader = new CZTestProcessor("reader", &log);
    reader->Reads(owner, CZObject::kSize);
    auto* mover = new CZTestProcessor("mover", &log);
    mover->Writes(grandchild->GetKS(), zparam::kAny);
    for (CZTestProcessor* p : {reader, mover}) {
        p->SetFramework(&w.f.fw);
        w.f.fw.Lifecycle().AddProcessorToWorld(p, w.f.Index(), true);
    }
    w.f.fw.Scheduler().ForceImmediateUpdate(false);
    auto* updater = dynamic_cast<CZBBoxUpdater*>(w.f.fw.Entities().CreateProcessor(zcid::kBBoxUpdater));
    // The owner is set before the updater joins the world, so it joins with its inputs already
    // listed.
    updater->SetBoxOwner(owner);
    EXPECT_EQ(updater->GetPriority(), 11000);
    EXPECT_EQ(ZGetOutputPort(*updater, 0).id, 30000007);
    EXPECT_EQ(ZGetOutputPort(*updater, 1).id, 30000011);
    EXPECT_EQ(ZGetOutputPort(*updater, 2).id, 30000010);
    w.f.fw.Lifecycle().AddProcessorToWorld(updater, w.f.Index(), true);
    // Drops whatever the pass without the updater logged, so only the order of the next pass is
    // judged.
    log.clear();
    w.f.fw.Scheduler().ForceImmediateUpdate(false);
    // A name that is not in the log gives log.size(). Both names are therefore asserted present
    // first: with only the mover logged, 0 < 1 would pass the order check although the reader
    // never ran.
    const auto at = [&log](const char* name) {
        return std::find(log.begin(), log.end(), name) - log.begin();
    };
    ASSERT_LT(at("mover"), static_cast<long>(log.size()));
    ASSERT_LT(at("reader"), static_cast<long>(log.size()));
    EXPECT_LT(at("mover"), at("reader"));

    // Deleting the owner's pose takes the updater with it.
    EXPECT_TRUE(updater->ReadsParam(owner->GetKS(), zparam::kAny));
    EXPECT_FALSE(updater->ReadsParam(grandchild->GetKS(), zparam::kAny));
}

TEST(BBoxUpdater, TheRecordNamesTheOwner) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZCompositeObject owner;
    CZFullKS ownerPose, childPose;
    owner.SetKS(&ownerPose);
    CZNullObject child;
    child.SetKS(&childPose);
    ASSERT_EQ(zr::kOk, owner.AppendChild(&child));
    // An entity that can be found by address but is not a composite object, for the rejected
    // record below.
    CZTestEntity other;
    owner.SetStreamAddress(41);
    other.SetStreamAddress(42);
    fw.fake.entities[41] = &owner;
    fw.fake.entities[42] = &other;
    // The owner does not appear in these bytes; it is stored as address 41 in the separate
    // reference stream.
    const ZBytes data = ZBytes().bits({true, false}).u8('u').u8(0).bits({false, true});
    const ZBytes refs = ZBytes().i32(41);
    CZBBoxUpdater updater;
    updater.SetFramework(&fw);
    CZIMemoryStream d, r;
    ZOpenStream(d, data.bytes, 5, 0, 7);
    ZOpenStream(r, refs.bytes, 5, 0, 7);
    ASSERT_EQ(updater.ReadData(d), 7);
    ASSERT_EQ(updater.ReadRefs(r), 7);
    EXPECT_EQ(updater.GetBoxOwner(), &owner);
    EXPECT_EQ(updater.GetPoseInputCount(), 1) << "the lists are built on reading";
    // The link goes both ways: each input pose also lists the updater, and Find returns -1 when it
    // does not.
    EXPECT_GE(ownerPose.GetInputProcessors().Find(&updater), 0);
    EXPECT_GE(childPose.GetInputProcessors().Find(&updater), 0);
    CZOMemoryStream out, outRefs;
    ASSERT_EQ(updater.WriteData(out), 7);
    EXPECT_EQ(out.Bytes(), data.bytes);
    ASSERT_GE(updater.WriteRefs(outRefs), 0);
    EXPECT_EQ(outRefs.Bytes(), refs.bytes);

    const ZBytes wrong = ZBytes().i32(42);
    CZBBoxUpdater other2;
    other2.SetFramework(&fw);
    CZIMemoryStream bad;
    ZOpenStream(bad, wrong.bytes, 5, 0, 7);
    EXPECT_EQ(other2.ReadRefs(bad), -4);
    EXPECT_EQ(other2.GetBoxOwner(), nullptr);
    updater.Reset();
    EXPECT_EQ(childPose.GetInputProcessors().Find(&updater), -1);
    // The child is declared after the owner and so destroyed first; without this the owner would
    // still list it at that point.
    owner.RemoveChildAt(0);
}

}  // namespace bbox_updater_test
