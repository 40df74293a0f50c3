/*
 * Exercises a generator that rebuilds a revolution mesh from a profile curve and an optional path
 * curve, which it reaches through the shapes owning them. A shared rig holds the geometries, their
 * posed shapes and a generator connected without a path. The tests compare regeneration counts
 * before and after changes to curves, poses and target parameters, and again with nothing changed.
 * Further tests cover a frozen target, ports and priority, inputs that have gone, and the byte
 * form of the records.
 */
#include "geometry/modifiers/GeometryGenerator.h"

#include "foundation/runtime/Result.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/primitives/MeshRevolution.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace geometry_generator_test {

using namespace zmodtest;

struct ZGeneratorRig {
    ZGeneratorRig() : target(&revolution), profile(&curve), path(&pathCurve) {
        for (const CZVector3& p : {CZVector3{1, 1, 0}, CZVector3{2, 0, 0}, CZVector3{1, -1, 0}})
            curve.AppendControlPoint(p);
        for (const CZVector3& p : {CZVector3{0, 0, 0}, CZVector3{0, 0, 3}}) pathCurve.AppendControlPoint(p);
        revolution.SetSegments(6);
        // Null stands for no path; the path shape is ready, but a test has to connect it itself.
        generator.SetShapes(&target.shape, &profile.shape, nullptr);
    }
    // Moves the middle profile point from x = 2 to x = 2.5. The write lock ends on return, before
    // the caller evaluates the generator.
    void MoveProfilePoint() {
        CZGeometryLock lock(curve, zgeom::kWritePositions);
        curve.SetVertexPosition(1, {2.5f, 0, 0});
    }
    // Declaration order matters: the shapes are constructed from the geometries above them, and
    // the generator, declared last, is destroyed first, while all it refers to still exists.
    CZMeshRevolution revolution;
    CZSubdivCurve curve, pathCurve;
    ZPosedShape target, profile, path;
    CZGeometryGenerator generator;
};

TEST(GeometryGenerator, RebuildsOncePerProfilePathOrPoseChangeAndNeverOtherwise) {
    ZGeneratorRig rig;
    ASSERT_EQ(rig.generator.Evaluate(), 7);
    EXPECT_EQ(rig.revolution.GetRegenerationCount(), 1);
    // 6 segments times 3 points gives 18 vertices: the closed sweep adds no seventh ring.
    EXPECT_EQ(rig.revolution.GetVertexCount(), 6 * 3);  // a full sweep of three points
    // The rows act on one rig in turn, so their changes pile up, and the path connected by the
    // last row stays for the checks after the loop.
    const struct {
        const char* name;
        std::function<void(ZGeneratorRig&)> change;
    } rows[] = {
        {"nothing", [](ZGeneratorRig&) {}},
        {"profile curve edited", [](ZGeneratorRig& r) { r.MoveProfilePoint(); }},
        {"profile pose moved", [](ZGeneratorRig& r) { r.profile.pose.SetPositionXYZ(0, 1, 0); }},
        {"target parameter", [](ZGeneratorRig& r) { r.revolution.SetSegments(8); }},
        {"path added",
         [](ZGeneratorRig& r) { r.generator.SetShapes(&r.target.shape, &r.profile.shape, &r.path.shape); }},
    };
    // Starts at 1 for the build above. Four of the five rows add one, giving 5 after the loop; the
    // path's pose and curve then bring it to 6 and 7.
    int32_t builds = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.change(rig);
        ASSERT_EQ(rig.generator.Evaluate(), 7);
        if (std::string(row.name) != "nothing") ++builds;
        EXPECT_EQ(rig.revolution.GetRegenerationCount(), builds);
        ASSERT_EQ(rig.generator.Evaluate(), 7);
        EXPECT_EQ(rig.revolution.GetRegenerationCount(), builds) << "again without a change";
    }
    // With a path: its pose and curve count too.
    rig.path.pose.SetPositionXYZ(1, 0, 0);
    ASSERT_EQ(zr::kOk, rig.generator.Evaluate());
    EXPECT_EQ(rig.revolution.GetRegenerationCount(), ++builds);
    {
        CZGeometryLock lock(rig.pathCurve, zgeom::kWritePositions);
        rig.pathCurve.SetVertexPosition(1, {0, 0, 4});
    }
    ASSERT_EQ(zr::kOk, rig.generator.Evaluate());
    EXPECT_EQ(rig.revolution.GetRegenerationCount(), ++builds);
}

TEST(GeometryGenerator, AFrozenTargetStaysAsItIsButTheChangeIsNoted) {
    ZGeneratorRig rig;
    ASSERT_EQ(zr::kOk, rig.generator.Evaluate());
    rig.revolution.SetFrozen(true);
    rig.MoveProfilePoint();
    ASSERT_EQ(zr::kOk, rig.generator.Evaluate());
    EXPECT_EQ(rig.revolution.GetRegenerationCount(), 1);
    // The generator counts a build although the mesh was not regenerated. The change is thereby
    // used up, and the next evaluation leaves the count at 2.
    EXPECT_EQ(rig.generator.GetBuildCount(), 2);
    ASSERT_EQ(zr::kOk, rig.generator.Evaluate());
    EXPECT_EQ(rig.generator.GetBuildCount(), 2);
}

TEST(GeometryGenerator, PortsPriorityAndBounds) {
    ZGeneratorRig rig;
    rig.generator.SetShapes(&rig.target.shape, &rig.profile.shape, &rig.path.shape);
    // Port order: pose and curve of the profile, pose and curve of the path, then the target
    // itself.
    const CZEntity* inputs[] = {&rig.profile.pose, &rig.curve, &rig.path.pose, &rig.pathCurve,
                                &rig.revolution};
    ASSERT_EQ(rig.generator.GetInputCount(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ZGetInputPort(rig.generator, i).entity, inputs[i]) << i;
    EXPECT_EQ(ZGetOutputPort(rig.generator, 0).entity, &rig.revolution);
    EXPECT_EQ(rig.generator.GetPriority(), 1000);
    // Input 4 is the target, which the generator also writes, so its bound is one below the
    // generator's priority: 1000 - 1 = 999. The profile pose at input 0 has the far wider bound.
    EXPECT_EQ(rig.generator.GetInputBound(4), 999);
    EXPECT_EQ(rig.generator.GetInputBound(0), 1000000);
    EXPECT_EQ(rig.revolution.GetInputProcessors().Find(&rig.generator), 0);
    EXPECT_EQ(rig.revolution.GetOutputProcessors().Find(&rig.generator), 0);
    EXPECT_EQ(rig.pathCurve.GetInputProcessors().Find(&rig.generator), 0);
    // A generator writing the revolution makes it driven: streamed without vertices.
    EXPECT_FALSE(rig.revolution.IsUndriven());
    // Reset removes the generator from the geometries' processor lists, so the revolution counts
    // as undriven again.
    rig.generator.Reset();
    EXPECT_TRUE(rig.revolution.IsUndriven());
    EXPECT_EQ(rig.curve.GetInputProcessors().GetCount(), 0);
}

TEST(GeometryGenerator, ADeletedProfileOrAShapeWithoutItsGeometryBuildsNothing) {
    ZGeneratorRig rig;
    // Done before the first evaluation, so a count of 0 means that no build ever took place.
    rig.profile.shape.RemoveGeometry();
    EXPECT_EQ(rig.generator.Evaluate(), 7);
    EXPECT_EQ(rig.revolution.GetRegenerationCount(), 0);
    CZGeometryGenerator generator;
    {
        // The curve and its shape are destroyed at the end of this block, while the generator
        // connected to them lives on.
        CZSubdivCurve curve;
        ZPosedShape profile(&curve);
        generator.SetShapes(&rig.target.shape, &profile.shape, nullptr);
    }
    EXPECT_EQ(generator.Evaluate(), 7);
    EXPECT_EQ(rig.revolution.GetRegenerationCount(), 0);
    // A path that is gone is not built as no path.
    ZGeneratorRig other;
    {
        CZSubdivCurve curve;
        ZPosedShape path(&curve);
        other.generator.SetShapes(&other.target.shape, &other.profile.shape, &path.shape);
    }
    // Target and profile are intact here, so a build that ignored the lost path would show as a
    // count of 1.
    EXPECT_EQ(other.generator.Evaluate(), 7);
    EXPECT_EQ(other.revolution.GetRegenerationCount(), 0);
}

TEST(GeometryGenerator, RecordAndReferencesReadFromHandBuiltBytesWriteBackTheSame) {
    ZGeneratorRig rig;
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    // The references name shapes, not geometries: 10 is the target, 11 the profile and 12 the
    // path.
    CZShape* shapes[] = {&rig.target.shape, &rig.profile.shape, &rig.path.shape};
    for (int32_t i = 0; i < 3; ++i) {
        shapes[i]->SetStreamAddress(10 + i);
        fw.fake.entities[10 + i] = shapes[i];
    }
    for (bool withPath : {false, true}) {
        SCOPED_TRACE(withPath);
        CZGeometryGenerator generator;
        generator.SetFramework(&fw);
        const ZBytes data = ProcessorHead(true, true);
        ASSERT_EQ(ReadDataFrom(generator, data.bytes), 7);
        EXPECT_EQ(WriteDataOf(generator), data.bytes);
        ZBytes refs;
        // Two addresses, then a byte telling whether a path address follows: 4 + 4 + 1 = 9 bytes
        // without a path, 13 with one.
        refs.i32(10).i32(11).u8(withPath ? 1 : 0);
        if (withPath) refs.i32(12);
        ASSERT_EQ(ReadRefsFrom(generator, refs.bytes), 7);
        EXPECT_EQ(generator.GetTargetGeometry(), &rig.revolution);
        EXPECT_EQ(ZGetInputPort(generator, 3).entity, withPath ? &rig.pathCurve : nullptr);
        EXPECT_EQ(WriteRefsOf(generator), refs.bytes);
        EXPECT_EQ(generator.GetRecordTag(), 10408);
        // The rig serves both rounds, so this generator lets go of its shapes before the next one
        // connects to them.
        generator.Reset();
    }
    CZGeometryGenerator generator;
    generator.SetFramework(&fw);
    EXPECT_LT(ReadRefsFrom(generator, ZBytes().i32(10).i32(11).u8(1).bytes), 0);  // the path is missing
    // Shapes deleted before the save are written as none (-1) and read back
    // as none.
    const ZBytes none = ZBytes().i32(-1).i32(11).u8(0);
    CZGeometryGenerator read;
    read.SetFramework(&fw);
    ASSERT_EQ(ReadRefsFrom(read, none.bytes), 7);
    EXPECT_EQ(read.GetTargetGeometry(), nullptr);
    EXPECT_EQ(WriteRefsOf(read), none.bytes);
    read.Reset();
}

}  // namespace geometry_generator_test
