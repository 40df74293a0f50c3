/*
 * Checks a mixer that writes the weighted blend of two source meshes into a third, with weights
 * either set by hand or worked out in Evaluate from the distances between the shapes' poses.
 * ZMixRig joins three posed meshes to one mixer; the blending tests choose the weighting mode,
 * evaluate, and compare the target with values worked out from the sources. The other tests cover
 * the weight parameter, the ports, sources that vanish, and records, where the data is read first
 * and the shape references after it.
 */
#include "geometry/deformers/ShapeMixer.h"

#include "geometry/meshes/MeshSurface.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shape_mixer_test {

using namespace zmodtest;

// Point i is (scale·i + offset, scale·i/2 − offset, offset·i), so different arguments give meshes
// that can't be mistaken for each other. With scale 1 and offset 0.25, point 1 is (1.25, 0.25,
// 0.25); with scale 0 and offset 9 the points differ only in z.
std::vector<CZVector3> Points(int32_t n, float scale, float offset) {
    std::vector<CZVector3> points;
    for (int32_t i = 0; i < n; ++i)
        points.push_back({scale * i + offset, 0.5f * scale * i - offset, offset * i});
    return points;
}

// Three shapes with meshes of the given vertex counts, their poses placed.
struct ZMixRig {
    ZMixRig(int32_t na, int32_t nb, int32_t nt, const ZPoseValues& pa = {}, const ZPoseValues& pb = {},
            const ZPoseValues& pt = {})
        : a(&meshA, pa), b(&meshB, pb), target(&meshT, pt) {
        // The vertices go in before SetShapes, and the three formulas differ, so a blend that
        // mixes up its sources or leaves the target as it was gives wrong numbers.
        zmeshtest::AddVertices(meshA, Points(na, 1.0f, 0.25f));
        zmeshtest::AddVertices(meshB, Points(nb, -2.0f, 3.0f));
        zmeshtest::AddVertices(meshT, Points(nt, 0.0f, 9.0f));
        mixer.SetShapes(&a.shape, &b.shape, &target.shape);
    }
    // The cast to a const geometry selects the read-only GetVertices, so looking at a position
    // asks for no write access.
    CZVector3 At(const CZMeshSurface& mesh, int32_t i) const {
        return static_cast<const CZGeometry&>(mesh).GetVertices()[static_cast<size_t>(i)].position;
    }
    // Declaration order matters: the posed shapes take the addresses of the meshes, so the meshes
    // come first, and the mixer comes last so that it is destroyed before the shapes it is joined
    // to.
    CZMeshSurface meshA, meshB, meshT;
    ZPosedShape a, b, target;
    CZShapeMixer mixer;
};

TEST(ShapeMixer, TheWeightParameterClampsDisablesAndEnables) {
    CZShapeMixer mixer;
    EXPECT_TRUE(mixer.IsEnabled());
    EXPECT_FLOAT_EQ(mixer.GetWeightA(), 0.5f);
    // The rows run in order on one mixer. Setting −1 disables it and keeps the weights of the row
    // before, which is why the second row still expects 1 and 0. The next value enables it again,
    // and −0.5 is no switch but a weight clamped to 0.
    const struct {
        float set;
        bool enabled;
        float a, b;
    } rows[] = {{1.5f, true, 1, 0}, {-1.0f, false, 1, 0}, {0.25f, true, 0.25f, 0.75f}, {-0.5f, true, 0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.set);
        mixer.SetFloat(40000001, 0, row.set);  // any id is the weight
        EXPECT_EQ(mixer.IsEnabled(), row.enabled);
        EXPECT_FLOAT_EQ(mixer.GetWeightA(), row.a);
        EXPECT_FLOAT_EQ(mixer.GetWeightB(), row.b);
        EXPECT_FLOAT_EQ(mixer.GetFloat(123, 0), row.a);
        // A disabled mixer answers 5555 instead of 7, so a caller can tell a skipped evaluation
        // from one that ran. This mixer has no shapes, and the enabled case still succeeds.
        EXPECT_EQ(mixer.Evaluate(), row.enabled ? 7 : 5555);
    }
    EXPECT_EQ(mixer.GetParamType(10300002), CZValueKind::Float);
}

// Under the processor's own ids the weight answers Float, while the
// processor's flags still read and write as Bool (the stream writer reads
// every processor's active flag so).
TEST(ShapeMixer, TheProcessorFlagsStayBoolUnderTheWeight) {
    CZShapeMixer mixer;
    // The same id reaches two different values: SetFloat with it sets the weight, while SetBool
    // with it sets the gizmo flag. The last check shows that switching the flag left the weight at
    // 0.25.
    mixer.SetFloat(CZProcessor::kGizmoVisibleParam, 0, 0.25f);
    EXPECT_EQ(mixer.GetParamType(CZProcessor::kGizmoVisibleParam), CZValueKind::Float);
    EXPECT_FLOAT_EQ(mixer.GetFloat(CZProcessor::kGizmoVisibleParam, 0), 0.25f);
    for (const bool on : {true, false}) {
        mixer.SetBool(CZProcessor::kGizmoVisibleParam, on);
        EXPECT_EQ(mixer.GetBool(CZProcessor::kGizmoVisibleParam), on);
        EXPECT_EQ(mixer.IsGizmoVisible(), on);
    }
    EXPECT_FALSE(mixer.GetBool(CZProcessor::kActiveParam));
    EXPECT_FLOAT_EQ(mixer.GetWeightA(), 0.25f);
}

TEST(ShapeMixer, BlendsBySetWeightsProductByProduct) {
    ZMixRig rig(5, 5, 5);
    // With distance weighting on, Evaluate would replace the 0.3 by weights taken from the poses,
    // so it is switched off before the weight is set.
    rig.mixer.SetDistanceWeighting(false);
    rig.mixer.SetFloat(0, 0, 0.3f);
    const int32_t shape = rig.meshT.GetChangeCounter(ZGeomCounter::Shape);
    ASSERT_EQ(rig.mixer.Evaluate(), 7);
    // The weights are read back as the floats the mixer holds, because the comparison below is
    // exact. For vertex 4, x is about 0.3 · 4.25 + 0.7 · (−5) = −2.225.
    const float wa = rig.mixer.GetWeightA(), wb = rig.mixer.GetWeightB();
    for (int32_t i = 0; i < 5; ++i) {
        const CZVector3 pa = rig.At(rig.meshA, i), pb = rig.At(rig.meshB, i), pt = rig.At(rig.meshT, i);
        for (int c = 0; c < 3; ++c) {
            // Each product rounded to single precision, then summed.
            const float expected = static_cast<float>(wa * pa[c]) + static_cast<float>(wb * pb[c]);
            EXPECT_EQ(pt[c], expected) << i << " " << c;
        }
    }
    // One evaluation raises the target's shape counter by exactly one, however many vertices were
    // written.
    EXPECT_EQ(rig.meshT.GetChangeCounter(ZGeomCounter::Shape), shape + 1);
}

// Weight A is dB / (dA + dB), where dA and dB are the distances from the target's pose to those of
// A and B. A quarter of the way gives 3 / (1 + 3) = 0.75. Off the line, dA is 2 and dB is √(36 +
// 4) = 6.3245553, so the full distance counts and not the projection onto the line. With all three
// at one point both distances are 0, and the weights fall back to a half each.
TEST(ShapeMixer, DistanceWeightingFollowsHowNearTheTargetPoseIsToEachSource) {
    const struct {
        const char* name;
        CZVector3 a, b, t;
        float weightA;
    } rows[] = {
        {"target at A", {1, 2, 3}, {4, -1, 0}, {1, 2, 3}, 1.0f},
        {"target at B", {1, 2, 3}, {4, -1, 0}, {4, -1, 0}, 0.0f},
        {"all at one point", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0.5f},
        {"a quarter of the way", {0, 0, 0}, {4, 0, 0}, {1, 0, 0}, 0.75f},
        {"off the line", {0, 0, 0}, {0, 6, 0}, {0, 0, 2}, 6.3245553f / (2 + 6.3245553f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZMixRig rig(3, 3, 3, {row.a, {}, {1, 1, 1}}, {row.b, {}, {1, 1, 1}}, {row.t, {}, {1, 1, 1}});
        ASSERT_EQ(rig.mixer.Evaluate(), 7);
        EXPECT_NEAR(rig.mixer.GetWeightA(), row.weightA, 1e-6);
        EXPECT_NEAR(rig.mixer.GetWeightB(), 1.0f - row.weightA, 1e-6);
    }
}

TEST(ShapeMixer, UnequalVertexCountsBlendOnlyTheCommonLeadingVertices) {
    // Each row makes another mesh the shortest: A with 3, B with 2, then the target with 2.
    for (const auto& [na, nb, nt] : {std::tuple{3, 5, 6}, {6, 2, 4}, {4, 4, 2}}) {
        SCOPED_TRACE(::testing::Message() << na << " " << nb << " " << nt);
        ZMixRig rig(na, nb, nt);
        rig.mixer.SetDistanceWeighting(false);
        rig.mixer.SetFloat(0, 0, 0.5f);
        // The blend overwrites the target in place, so its old positions are saved first; vertices
        // past the common count must still hold them.
        std::vector<CZVector3> before;
        for (int32_t i = 0; i < nt; ++i) before.push_back(rig.At(rig.meshT, i));
        ASSERT_EQ(rig.mixer.Evaluate(), 7);
        const int32_t common = std::min({na, nb, nt});
        for (int32_t i = 0; i < nt; ++i) {
            const CZVector3 expected =
                i < common ? rig.At(rig.meshA, i) * 0.5f + rig.At(rig.meshB, i) * 0.5f : before[size_t(i)];
            EXPECT_TRUE(rig.At(rig.meshT, i).IsNear(expected, 1e-6f)) << i;
        }
    }
}

TEST(ShapeMixer, PortsNameItselfTheSourcesThePosesAndTheTarget) {
    ZMixRig rig(2, 2, 2);
    // The target mesh is missing from the inputs because it is only written, yet the target's pose
    // is there, since distance weighting reads it.
    const CZEntity* inputs[] = {&rig.mixer,  &rig.meshA,  &rig.meshB,
                                &rig.a.pose, &rig.b.pose, &rig.target.pose};
    ASSERT_EQ(rig.mixer.GetInputCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ZGetInputPort(rig.mixer, i).entity, inputs[i]) << i;
        EXPECT_EQ(ZGetInputPort(rig.mixer, i).id, zparam::kAny);
    }
    EXPECT_EQ(ZGetOutputPort(rig.mixer, 0).entity, &rig.meshT);
    EXPECT_EQ(rig.mixer.GetTargetGeometry(), &rig.meshT);
    for (CZIOEntity* e : {static_cast<CZIOEntity*>(&rig.meshA), static_cast<CZIOEntity*>(&rig.meshB),
                          static_cast<CZIOEntity*>(&rig.a.pose), static_cast<CZIOEntity*>(&rig.b.pose),
                          static_cast<CZIOEntity*>(&rig.target.pose)})
        EXPECT_EQ(e->GetInputProcessors().Find(&rig.mixer), 0);
    EXPECT_EQ(rig.meshT.GetOutputProcessors().Find(&rig.mixer), 0);
    // Reset must undo the registration on both sides: the source mesh and the target mesh no
    // longer list the mixer, and the mixer no longer names a target.
    rig.mixer.Reset();
    EXPECT_EQ(rig.meshA.GetInputProcessors().GetCount(), 0);
    EXPECT_EQ(rig.meshT.GetOutputProcessors().GetCount(), 0);
    EXPECT_EQ(rig.mixer.GetTargetGeometry(), nullptr);
}

TEST(ShapeMixer, AShapeThatLetGoOfItsGeometryOrADeletedSourceLeavesTheTargetAlone) {
    ZMixRig rig(3, 3, 3);
    const CZVector3 before = rig.At(rig.meshT, 1);
    // The shape lives on but has no mesh, so there is nothing to blend with B. Evaluate still
    // reports success and writes nothing.
    rig.b.shape.RemoveGeometry();
    EXPECT_EQ(rig.mixer.Evaluate(), 7);
    EXPECT_TRUE(rig.At(rig.meshT, 1).IsEqual(before));

    // This mixer is declared outside the block that owns its sources, so it outlives them.
    // Evaluate must then not reach the destroyed meshes or poses.
    CZShapeMixer mixer;
    CZMeshSurface target;
    zmeshtest::AddVertices(target, Points(3, 0, 9));
    ZPosedShape t(&target);
    {
        CZMeshSurface a, b;
        ZPosedShape sa(&a), sb(&b);
        mixer.SetShapes(&sa.shape, &sb.shape, &t.shape);
    }
    EXPECT_EQ(mixer.Evaluate(), 7);
    EXPECT_TRUE(static_cast<const CZGeometry&>(target).GetVertices()[1].position.IsEqual(Points(3, 0, 9)[1]));
}

TEST(ShapeMixer, RecordAndReferencesReadFromHandBuiltBytesWriteBackTheSame) {
    ZMixRig rig(2, 2, 2);
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    const int32_t addresses[] = {0x00000001, 0x00000002, 0x00000005};
    CZShape* shapes[] = {&rig.a.shape, &rig.b.shape, &rig.target.shape};
    for (int i = 0; i < 3; ++i) {
        shapes[i]->SetStreamAddress(addresses[i]);
        fw.fake.entities[addresses[i]] = shapes[i];
    }
    CZShapeMixer mixer;
    mixer.SetFramework(&fw);
    // After the common head come the distance weighting byte, the enabled byte, and the two
    // weights as floats. Both weights are stored, although here they add up to 1.
    const ZBytes data = ProcessorHead().u8(0).u8(1).floats({0.2f, 0.8f});
    ASSERT_EQ(ReadDataFrom(mixer, data.bytes), 7);
    EXPECT_FALSE(mixer.IsDistanceWeighting());
    EXPECT_TRUE(mixer.IsEnabled());
    EXPECT_FLOAT_EQ(mixer.GetWeightA(), 0.2f);
    EXPECT_FLOAT_EQ(mixer.GetWeightB(), 0.8f);
    EXPECT_EQ(WriteDataOf(mixer), data.bytes);
    // The references are the stream addresses of A, B and the target, in that order, and the
    // framework's entity table turns them back into shapes.
    const ZBytes refs = ZBytes().i32(1).i32(2).i32(5);
    ASSERT_EQ(ReadRefsFrom(mixer, refs.bytes), 7);
    EXPECT_EQ(ZGetInputPort(mixer, 1).entity, &rig.meshA);
    EXPECT_EQ(ZGetInputPort(mixer, 5).entity, &rig.target.pose);
    EXPECT_EQ(mixer.GetTargetGeometry(), &rig.meshT);
    EXPECT_EQ(WriteRefsOf(mixer), refs.bytes);
    EXPECT_EQ(mixer.GetRecordTag(), 10502);
    mixer.Reset();
    // A reference to what is no shape fails.
    fw.fake.entities[9] = &rig.meshA;
    // Address 9 resolves, but to a mesh. The whole read fails, and the target stays unset even
    // though its own address, 5, is valid.
    EXPECT_LT(ReadRefsFrom(mixer, ZBytes().i32(1).i32(9).i32(5).bytes), 0);
    EXPECT_EQ(mixer.GetTargetGeometry(), nullptr);
    // A mixer whose target shape was deleted writes none (-1) for it and
    // reads it back as none.
    const ZBytes none = ZBytes().i32(1).i32(2).i32(-1);
    CZShapeMixer read;
    read.SetFramework(&fw);
    ASSERT_EQ(ReadRefsFrom(read, none.bytes), 7);
    EXPECT_EQ(read.GetTargetGeometry(), nullptr);
    EXPECT_EQ(ZGetInputPort(read, 1).entity, &rig.meshA);
    EXPECT_EQ(WriteRefsOf(read), none.bytes);
    read.Reset();
}

}  // namespace shape_mixer_test
