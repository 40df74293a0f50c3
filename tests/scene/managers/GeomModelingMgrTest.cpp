/*
 * Checks how the manager coordinates the processors that write one geometry. When an active driver
 * stands before an active deformer in the geometry's writer list, the deformer is set to run every
 * frame and the copy-geometry processor is disabled; deactivation undoes this. The fixture joins a
 * real graph to a fake framework that records the manager's enable and disable calls. Tests list
 * the writers, activate some in the graph, and then notify the manager by hand. The graph state
 * has to be changed before the notification, because the manager goes by which processors are
 * active at that moment.
 */
#include "scene/managers/GeomModelingMgr.h"

#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/PDG.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace geom_modeling_mgr_test {

// An animation driver (kind 82) of geometry (class 90).
class CZTestAnimDriver : public CZTestProcessor, public IZAnimDriver {
public:
    Z_DECLARE_CLASS_KIND(zanim::kAnimDriverClassID, CZTestProcessor)
    using CZTestProcessor::CZTestProcessor;
    CZEntity* GetTargetEntity() const override { return target; }
    // Null until a test sets it. A driver left that way has no geometry to coordinate, and the
    // manager ignores it.
    CZEntity* target = nullptr;
};

class CZTestGeomDriver : public CZTestAnimDriver {
public:
    Z_DECLARE_CLASS_ID(zanim::kGeomAnimDriverClassID, CZTestAnimDriver)
    using CZTestAnimDriver::CZTestAnimDriver;
};

// A geometry modifier (class 109), a deformer unless told otherwise.
class CZTestDeformer : public CZTestProcessorOf<zgeom::kGeomModifierClassID>, public IZGeomModifier {
public:
    // The flag starts out true; one test clears it to get a modifier with a target that the
    // manager must still pass over.
    explicit CZTestDeformer(const char* name) : CZTestProcessorOf(name) { deformer = true; }
    CZEntity* GetTargetGeometry() const override { return target; }
    CZEntity* target = nullptr;
};

using CZTestCopyGeometry = CZTestProcessorOf<zgeom::kCopyGeometryClassID>;

class GeomModelingMgrTest : public ::testing::Test {
protected:
    // The fake gets the same graph the tests use, so a copy disabled by the manager also reads as
    // inactive. The copy itself has no target: it is tied to the geometry through List.
    GeomModelingMgrTest() {
        fw.fake.graph = &graph;
        mgr.SetFramework(&fw);
        driver.target = &geometry;
        deformer.target = &geometry;
        deformer2.target = &geometry;
    }
    // Lists the processors as writers of the geometry, in this order, and
    // puts them in the graph.
    void List(std::initializer_list<CZTestProcessor*> processors) {
        // Call order matters, since a driver counts for a deformer only when listed before it. A
        // second call appends to the writers already there.
        for (CZTestProcessor* p : processors) {
            p->Writes(&geometry, zparam::kAny);
            graph.AddProcessor(p);
        }
    }
    // Enables them in the graph, which marks them dirty; the mark is cleared
    // so that the tests see the manager's.
    void Activate(std::initializer_list<CZTestProcessor*> processors) {
        for (CZTestProcessor* p : processors) {
            graph.EnableProcessor(p);
            p->SetDirty(false);
        }
    }
    // Clears the record of calls, not their effect: a copy that the manager has disabled stays
    // disabled.
    void ForgetCalls() {
        fw.fake.enabled.clear();
        fw.fake.disabled.clear();
    }

    // Members are destroyed in reverse order, so the processors go before the geometry they write
    // and the graph they were added to.
    CZPDG graph;
    ZFakeRoleFramework<ZFakeSchedulerServices> fw;
    CZGeomModelingMgr mgr;
    CZTestEntity geometry;
    CZTestGeomDriver driver{"driver"};
    CZTestDeformer deformer{"deformer"};
    CZTestDeformer deformer2{"deformer2"};
    CZTestCopyGeometry copy{"copy"};
};

TEST_F(GeomModelingMgrTest, ADeformerOnADrivenGeometryRunsEveryFrameAndCopyGeometryStandsAside) {
    List({&driver, &deformer, &deformer2, &copy});
    Activate({&driver, &deformer, &copy});
    mgr.OnProcessorActivated(&deformer);
    EXPECT_TRUE(deformer.IsAlwaysEvaluate());
    EXPECT_FALSE(deformer2.IsAlwaysEvaluate()) << "inactive deformers are left alone";
    EXPECT_EQ(fw.fake.disabled, (std::vector<CZProcessor*>{&copy}));
    EXPECT_FALSE(copy.IsActive());
    EXPECT_FALSE(driver.IsAlwaysEvaluate());

    // The same when the driver is the one that starts last.
    ForgetCalls();
    // Swaps the active deformer from the first to the second. The copy must be activated again
    // too, as the first half left it disabled and a new disable call could not otherwise be
    // expected.
    graph.DisableProcessor(&deformer);
    Activate({&deformer2, &copy});
    mgr.OnProcessorActivated(&driver);
    EXPECT_TRUE(deformer2.IsAlwaysEvaluate());
    EXPECT_EQ(fw.fake.disabled, (std::vector<CZProcessor*>{&copy}));
}

TEST_F(GeomModelingMgrTest, ADriverListedAfterTheDeformerChangesNothing) {
    // All three are active, as in the previous test, and just the order differs: with the deformer
    // ahead of the driver, neither notification leads to any coordination.
    List({&deformer, &driver, &copy});
    Activate({&deformer, &driver, &copy});
    mgr.OnProcessorActivated(&deformer);
    mgr.OnProcessorActivated(&driver);
    EXPECT_FALSE(deformer.IsAlwaysEvaluate());
    EXPECT_TRUE(fw.fake.disabled.empty());
    EXPECT_TRUE(copy.IsActive());
}

TEST_F(GeomModelingMgrTest, WithoutADeformerNothingChanges) {
    // The deformer is listed but not activated below, so this shows that a deformer's presence in
    // the writer list is not enough.
    List({&driver, &deformer, &copy});
    Activate({&driver, &copy});
    mgr.OnProcessorActivated(&driver);
    EXPECT_TRUE(fw.fake.disabled.empty());
    EXPECT_TRUE(copy.IsActive());
}

TEST_F(GeomModelingMgrTest, DeactivatingTheDriverRestoresTheDeformersAndCopyGeometry) {
    List({&driver, &deformer, &copy});
    Activate({&driver, &deformer, &copy});
    mgr.OnProcessorActivated(&deformer);
    ASSERT_FALSE(copy.IsActive());
    ForgetCalls();

    // While the driver still counts as active, the deformer keeps running
    // every frame and the copy stays aside; it is marked dirty all the same.
    mgr.OnProcessorDeactivated(&driver);
    // The notification alone does not end the coordination: the graph still reports the driver as
    // active, so the conditions for it still hold.
    EXPECT_TRUE(deformer.IsAlwaysEvaluate());
    EXPECT_TRUE(deformer.IsDirty());
    EXPECT_TRUE(fw.fake.enabled.empty());

    // Clears the mark left by the first notification, so that the check below can only see one set
    // by the second.
    deformer.SetDirty(false);
    // Disabling through the graph directly leaves no entry in the fake's record, so the enabled
    // list below shows the manager's own call.
    graph.DisableProcessor(&driver);
    mgr.OnProcessorDeactivated(&driver);
    EXPECT_FALSE(deformer.IsAlwaysEvaluate());
    EXPECT_TRUE(deformer.IsDirty());
    EXPECT_EQ(fw.fake.enabled, (std::vector<CZProcessor*>{&copy}));
    EXPECT_TRUE(copy.IsActive());
}

TEST_F(GeomModelingMgrTest, TheLastDeformerGoingMarksTheActiveCopyDirty) {
    List({&deformer, &copy});
    Activate({&deformer, &copy});
    graph.DisableProcessor(&deformer);
    mgr.OnProcessorDeactivated(&deformer);
    // No driver is involved here, so the copy was never disabled and needs no enabling. It is
    // marked dirty instead, so that it is evaluated again without the deformer.
    EXPECT_TRUE(copy.IsDirty());
    EXPECT_TRUE(fw.fake.enabled.empty() && fw.fake.disabled.empty());

    // With another deformer left, the copy is neither touched nor enabled.
    copy.SetDirty(false);
    List({&deformer2});
    // The first deformer is activated again so that it can leave a second time, now with deformer2
    // still active. The notification then marks deformer2 dirty, not the copy.
    Activate({&deformer2, &deformer});
    graph.DisableProcessor(&deformer);
    mgr.OnProcessorDeactivated(&deformer);
    EXPECT_FALSE(copy.IsDirty());
    EXPECT_TRUE(deformer2.IsDirty());
    EXPECT_TRUE(fw.fake.enabled.empty());
}

TEST_F(GeomModelingMgrTest, ProcessorsWithoutAGeometryToCoordinateAreIgnored) {
    CZTestProcessor plain("plain");
    CZTestDeformer notDeforming("modifier");
    notDeforming.deformer = false;
    // With a valid target, this modifier differs from a real deformer by its flag alone.
    notDeforming.target = &geometry;
    CZTestGeomDriver unbound("unbound");
    List({&plain, &notDeforming, &unbound, &driver, &deformer, &copy});
    // The driver, deformer and copy are ready to be coordinated, but the manager has not been
    // told. If one of the calls below were not ignored, the copy would be disabled or the
    // deformer's flags would change.
    Activate({&driver, &deformer, &copy});
    for (CZProcessor* p : {static_cast<CZProcessor*>(&plain), static_cast<CZProcessor*>(&notDeforming),
                           static_cast<CZProcessor*>(&unbound), static_cast<CZProcessor*>(nullptr)}) {
        mgr.OnProcessorActivated(p);
        mgr.OnProcessorDeactivated(p);
    }
    EXPECT_TRUE(copy.IsActive());
    EXPECT_FALSE(deformer.IsAlwaysEvaluate() || deformer.IsDirty());
    EXPECT_TRUE(fw.fake.disabled.empty());

    // Without a framework the copy cannot be switched, but the flags still are.
    mgr.SetFramework(nullptr);
    EXPECT_EQ(mgr.GetFramework(), nullptr);
    // The deformer's flag is set on the processor itself, whereas switching the copy goes through
    // the framework, so the copy stays active.
    mgr.OnProcessorActivated(&deformer);
    EXPECT_TRUE(deformer.IsAlwaysEvaluate());
    EXPECT_TRUE(copy.IsActive());
}

TEST_F(GeomModelingMgrTest, MarkProcessorsDirtyMarksTheWritersAndTheReaders) {
    CZTestProcessor reader("reader"), writer("writer"), elsewhere("elsewhere");
    CZTestEntity notAProcessor, other;
    writer.Writes(&geometry, zparam::kAny);
    reader.Reads(&geometry, zparam::kAny);
    elsewhere.Reads(&other, zparam::kAny);
    // Puts an entity that is no processor among the geometry's output processors; marking has to
    // step over it.
    geometry.AddOutputProcessor(&notAProcessor);
    mgr.MarkProcessorsDirty(&geometry);
    EXPECT_TRUE(writer.IsDirty());
    EXPECT_TRUE(reader.IsDirty());
    EXPECT_FALSE(elsewhere.IsDirty());
    // A null entity has to be accepted without effect.
    mgr.MarkProcessorsDirty(nullptr);
    // The geometry belongs to the fixture and outlives this local entity, so the link is removed
    // before the local goes out of scope.
    geometry.RemoveOutputProcessor(&notAProcessor);
}

}  // namespace geom_modeling_mgr_test
