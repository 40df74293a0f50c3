/*
 * Checks that a skin bends a mesh by a weighted blend of bone matrices, against a separate blend
 * computed in double precision. Rig draws random poses, matrices and weights from a seed, gives
 * them to the skin, and keeps its own copies, from which Combined and Blend work out the expected
 * positions. A test that moves a bone and then calls ExpectBlended must change both the pose and
 * the kept value. Where a mesh is bent repeatedly, the copy step runs before the skin in each
 * frame. The later tests build records by hand, reading data before references.
 */
#include "geometry/deformers/SkinDeform.h"

#include "foundation/runtime/Result.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace skin_deform_test {

using namespace zmodtest;

// A column-form matrix from an Eigen transform.
CZMatrix4 Column(const Eigen::Matrix4d& a) {
    // Element (r, c) keeps its place and is only narrowed to float, so the translation ends up in
    // m[0][3], m[1][3] and m[2][3].
    CZMatrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = float(a(r, c));
    return m;
}

// The independent blend: the weight rules applied in double.
Eigen::Vector3d Blend(const std::vector<Eigen::Matrix4d>& c, const std::vector<std::vector<float>>& weights,
                      size_t vertex, const Eigen::Vector3d& p) {
    // The sum starts at the unmoved point and adds a share of each bone's displacement, so the
    // weights, given in percent, are not normalised: a vertex whose weights add up to 60 keeps 40
    // percent of its old place.
    Eigen::Vector3d q = p;
    for (size_t j = 0; j < c.size(); ++j) {
        // A weight table may be shorter than the mesh; the bone then has no part in the vertices
        // past its end.
        if (vertex >= weights[j].size()) continue;
        const double w = weights[j][vertex];
        if (w < 0.001) continue;
        const Eigen::Vector3d e = (c[j] * p.homogeneous()).head<3>();
        // A bone at practically 100 decides alone, and returning here also drops what earlier
        // bones have already added to q.
        if (w >= 99.999f) return e;
        q += (w * 0.01) * (e - p);
    }
    return q;
}

struct Rig {
    explicit Rig(uint32_t seed) : source(seed) {
        zmeshtest::MakeGrid(mesh, 9);
        mesh.CreateSeparatePositions();
        // All random values come from one source, so the order of these draws is part of each
        // seed's data. Inserting or moving a draw changes every pose, matrix and weight after it.
        meshValues = source.Next();
        SetPose(owner.pose, meshValues);
        for (int i = 0; i < 3; ++i) {
            boneValues[i] = source.Next();
            SetPose(bones[i], boneValues[i]);
        }
        CZFullKS* poses[3] = {&bones[0], &bones[1], &bones[2]};
        // This hands the skin its target and its three bones, which the setters below then address
        // by index.
        skin.SetTargetFromShape(&owner.shape, poses);
        bind = Affine(source.Next()).matrix();
        skin.SetBindMatrix(Column(bind));
        const size_t n = static_cast<const CZGeometry&>(mesh).GetVertices().size();
        for (int i = 0; i < 3; ++i) {
            inverseBind[i] = Affine(source.Next()).matrix();
            skin.SetInverseBindMatrix(i, Column(inverseBind[i]));
            weights[i].resize(i == 2 ? n - 20 : n);  // bone 2's table is shorter than the mesh
            for (float& w : weights[i]) w = source.Uniform(0, 60);
        }
        // Vertex 0: one bone at 100 decides; vertex 1: 50 / 50; vertex 2:
        // nothing at or above 0.001 keeps its place.
        weights[0][0] = 20, weights[1][0] = 100, weights[2][0] = 40;
        weights[0][1] = 50, weights[1][1] = 0, weights[2][1] = 50;
        // The two small weights add up to 0.0014, above the limit, yet each is below 0.001. The
        // limit applies to a single weight and not to the sum.
        weights[0][2] = 0.0005f, weights[1][2] = 0, weights[2][2] = 0.0009f;
        for (int i = 0; i < 3; ++i) skin.SetWeights(i, weights[i]);
    }
    std::vector<Eigen::Matrix4d> Combined() const {
        const Eigen::Matrix4d t = Affine(meshValues).matrix().inverse();
        std::vector<Eigen::Matrix4d> c;
        // Read from the right: a kept position goes through the bind matrix, the bone's inverse
        // bind matrix and the bone's pose, and then through the inverse of the mesh's pose, which
        // brings the result back into the mesh's own space. The matrices are random and do not
        // commute, so a swapped factor shows up as a wrong position.
        for (int i = 0; i < 3; ++i) c.push_back(t * Affine(boneValues[i]).matrix() * inverseBind[i] * bind);
        return c;
    }
    // Compares every vertex with the reference blend of the kept positions. A failed ASSERT leaves
    // only this helper and not the calling test, so the label tells which call it was.
    void ExpectBlended(const char* what) {
        SCOPED_TRACE(what);
        const auto c = Combined();
        const auto kept = mesh.GetKeptPositions();
        const auto vertices = static_cast<const CZGeometry&>(mesh).GetVertices();
        for (size_t v = 0; v < vertices.size(); ++v) {
            const Eigen::Vector3d want = Blend(c, weights, v, D(kept[v]));
            const Eigen::Vector3d got = D(vertices[v].position);
            // The tolerance grows with the distance from the origin, since the error of
            // single-precision matrix products grows with the size of the coordinates.
            ASSERT_LT((got - want).norm(), 2e-3 * (1.0 + want.norm())) << v;
        }
        // The special vertices in their own words.
        EXPECT_LT((D(vertices[0].position) - (c[1] * D(kept[0]).homogeneous()).head<3>()).norm(), 2e-3 * 30);
        const Eigen::Vector3d half =
            0.5 * ((c[0] * D(kept[1]).homogeneous()).head<3>() + (c[2] * D(kept[1]).homogeneous()).head<3>());
        EXPECT_LT((D(vertices[1].position) - half).norm(), 2e-3 * 30);
        // Compared exactly: with every weight below the limit, the position must be the kept one
        // bit for bit, not merely close to it.
        EXPECT_EQ(vertices[2].position, kept[2]);
    }

    ZPoseSource source;
    CZMeshSurface mesh;
    // The shape takes the mesh's address, so the mesh is declared first. The skin stands last and
    // is therefore destroyed before the bones and the mesh it is joined to.
    ZPosedShape owner{&mesh};
    ZPoseValues meshValues, boneValues[3];
    CZFullKS bones[3];
    Eigen::Matrix4d bind, inverseBind[3];
    // The 3 is a count here and makes three empty tables, because an int does not convert
    // implicitly to a vector of floats.
    std::vector<std::vector<float>> weights{3};
    CZSkinDeform skin;
};

TEST(SkinDeform, LiveBonesBlendLikeAnIndependentLinearBlendFrameAfterFrame) {
    Rig rig(11);
    CZCopyGeometry copy;
    copy.SetTargetFromShape(&rig.owner.shape);
    ASSERT_TRUE(rig.skin.NeedsUpdate());
    ASSERT_EQ(zr::kOk, copy.Evaluate());
    ASSERT_EQ(rig.skin.Evaluate(), 7);
    rig.ExpectBlended("first frame");
    EXPECT_FALSE(rig.skin.NeedsUpdate());
    // Bones move: the skin follows them from the kept positions each frame.
    for (int frame = 0; frame < 1000; ++frame) {
        // Only one bone moves per frame, in turn, so the other two must keep contributing their
        // earlier matrices. The stored values change together with the pose, because Combined
        // reads the values.
        rig.boneValues[frame % 3].euler.z += 0.01f;
        rig.boneValues[frame % 3].position.x += 0.001f;
        SetPose(rig.bones[frame % 3], rig.boneValues[frame % 3]);
        // Asked before the copy step writes to the mesh, so the moved bone is the only change
        // since the last evaluation.
        ASSERT_TRUE(rig.skin.NeedsUpdate());
        ASSERT_EQ(zr::kOk, copy.Evaluate());
        ASSERT_EQ(zr::kOk, rig.skin.Evaluate());
        // The full comparison runs at frames 0, 250, 500, 750 and 999; by the last one bone 0 has
        // turned by 3.34 in all, so an error that builds up would show.
        if (frame % 250 == 0 || frame == 999) rig.ExpectBlended("moving bones");
    }
}

TEST(SkinDeform, FixedBonesKeepTheirMatricesAndAGoneBoneKeepsItsLast) {
    Rig rig(23);
    rig.skin.SetLiveBones(false);
    // The fixed matrices are those of the current poses, so the expectation worked out from
    // boneValues holds for fixed bones too.
    for (int i = 0; i < 3; ++i) rig.skin.SetBoneMatrix(i, Column(Affine(rig.boneValues[i]).matrix()));
    ASSERT_EQ(zr::kOk, rig.skin.Evaluate());
    rig.ExpectBlended("fixed");
    // Moving a bone does not wake a skin whose bones are fixed.
    SetPose(rig.bones[0], rig.source.Next());
    EXPECT_FALSE(rig.skin.NeedsUpdate());
    rig.skin.SetLiveBones(true);
    // The move made while the bones were fixed was ignored but not lost: going live again makes
    // the skin notice it.
    EXPECT_TRUE(rig.skin.NeedsUpdate());
    rig.skin.SetLiveBones(false);

    // Live again, with bone 1's pose destroyed: it keeps its last matrix.
    Rig live(29);
    CZCopyGeometry copy;
    copy.SetTargetFromShape(&live.owner.shape);
    ASSERT_EQ(zr::kOk, live.skin.Evaluate());
    // Reset changes the pose before the skin is told of the removal. If the skin still read this
    // bone, its matrix would no longer match boneValues[1], and the final comparison would fail.
    live.bones[1].Reset();
    live.skin.OnInputEntityRemoved(&live.bones[1], false);
    // Copied by value, since the pointer leads to the skin's current matrix, which the next
    // evaluation may rewrite.
    const CZMatrix4 last = *live.skin.GetBoneMatrix(1);
    ASSERT_EQ(zr::kOk, copy.Evaluate());
    ASSERT_EQ(zr::kOk, live.skin.Evaluate());
    EXPECT_EQ(*live.skin.GetBoneMatrix(1), last);
    live.ExpectBlended("a bone gone");
}

TEST(SkinDeform, NeedsUpdateFollowsTheMeshItsPoseAndTheBones) {
    struct Row {
        const char* name;
        bool live;
        std::function<void(Rig&)> change;
        bool expected;
    };
    // Each row changes one thing on a fresh rig. The rows about the mesh and its pose use fixed
    // bones, so a bone can't be what wakes the skin. The mesh's pose counts because its inverse is
    // part of every combined matrix.
    const Row rows[] = {
        {"nothing changed", true, [](Rig&) {}, false},
        {"a live bone moved", true, [](Rig& r) { r.bones[2].SetPositionXYZ(9, 9, 9); }, true},
        {"a fixed bone moved", false, [](Rig& r) { r.bones[2].SetPositionXYZ(9, 9, 9); }, false},
        {"the mesh pose moved", false, [](Rig& r) { r.owner.pose.SetPositionXYZ(9, 9, 9); }, true},
        {"the mesh pose moved by less than the tolerance", false,
         [](Rig& r) {
             CZVector3 p = r.owner.pose.GetPosition();
             r.owner.pose.SetPosition({p.x + 1e-7f, p.y, p.z});
         },
         false},
        {"regeneration forced", false, [](Rig& r) { r.mesh.SetForceRegeneration(true); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(5);
        // Set before the evaluation, so that switching the mode is not itself the change the row
        // measures.
        rig.skin.SetLiveBones(row.live);
        ASSERT_EQ(zr::kOk, rig.skin.Evaluate());
        ASSERT_FALSE(rig.skin.NeedsUpdate());
        row.change(rig);
        EXPECT_EQ(rig.skin.NeedsUpdate(), row.expected);
    }
    CZSkinDeform empty;
    // Without a target there is nothing to update, and evaluating is a success that does nothing.
    EXPECT_FALSE(empty.NeedsUpdate());
    EXPECT_EQ(empty.Evaluate(), 7);
}

TEST(SkinDeform, LiveBonesIsWritableOnlyWhenTheHostAllowsIt) {
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    CZSkinDeform skin;
    skin.SetFramework(&fw);
    EXPECT_EQ(skin.GetParamType(zskinparam::kLiveBones), CZValueKind::Bool);
    EXPECT_TRUE(skin.GetBool(zskinparam::kLiveBones));
    EXPECT_TRUE(skin.IsParamWritable(zskinparam::kLiveBones));
    skin.SetBool(zskinparam::kLiveBones, false);
    EXPECT_FALSE(skin.IsLiveBones());
    // The host's answer is asked for at each call and not remembered: the same skin turns
    // read-only as soon as the option changes.
    fw.fake.hostOption1 = false;
    EXPECT_FALSE(skin.IsParamWritable(zskinparam::kLiveBones));
}

// A skin record of two bones and three vertices, by hand.
ZBytes SkinRecord(bool withLiveByte, bool live) {
    ZBytes b = ProcessorHead();
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 × 4 matrix stored row by row; index 3
    // further down is the x translation.
    for (int i = 0; i < 16; ++i) b.f32(i % 5 == 0 ? 1.0f : 0.0f);  // B = identity
    if (withLiveByte) b.u8(live ? 1 : 0);
    b.i32(2);
    for (int bone = 0; bone < 2; ++bone) {
        for (int i = 0; i < 16; ++i)
            b.f32(i % 5 == 0 ? 1.0f : (i == 3 ? 1.0f + bone : 0.0f));  // Ai: x + 1 + bone
        if (!live)
            for (int i = 0; i < 16; ++i) b.f32(i % 5 == 0 ? 2.0f : 0.0f);  // Mi
    }
    b.i32(3);
    b.floats({100, 0, 50});
    b.floats({0, 100, 50});
    return b;
}

TEST(SkinDeform, RecordsOfEachVersionReadFromHandBuiltBytes) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZMeshSurface mesh;
    zmeshtest::AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ZPosedShape owner(&mesh);
    owner.shape.SetStreamAddress(0x00010002);
    CZFullKS bone0, bone1;
    bone0.SetStreamAddress(0x00020003);
    bone1.SetStreamAddress(0x00020004);
    fw.fake.entities[0x00010002] = &owner.shape;
    fw.fake.entities[0x00020003] = &bone0;
    fw.fake.entities[0x00020004] = &bone1;
    const ZBytes refs = ZBytes().i32(0x00010002).i32(2).i32(0x00020003).i32(0x00020004);

    // Before 3.0.1: no live byte; live bones, so no Mi.
    {
        CZSkinDeform skin;
        skin.SetFramework(&fw);
        CZIMemoryStream in;
        const ZBytes old = SkinRecord(false, true);
        ZOpenStream(in, old.bytes, 3, 0, 0);
        ASSERT_EQ(skin.ReadData(in), 7);
        // Nothing may be left over: taking a live byte that this version does not have would shift
        // every later field by one.
        EXPECT_EQ(in.BytesRemaining(), 0);
        EXPECT_TRUE(skin.IsLiveBones());
        EXPECT_EQ(skin.GetBoneCount(), 2);
        ASSERT_EQ(ReadRefsFrom(skin, refs.bytes), 7);
        EXPECT_EQ(skin.GetTargetGeometry(), &mesh);
        // Port 0, the mesh's pose at port 1, and the two bones at ports 2 and 3.
        EXPECT_EQ(skin.GetInputCount(), 4);
        EXPECT_EQ(ZGetInputPort(skin, 3).entity, &bone1);
        EXPECT_EQ(ZGetInputPort(skin, 1).entity, &owner.pose);
        EXPECT_EQ(bone1.GetInputProcessors().Find(&skin), 0);
        // Identity bones: vertex 0 moves by bone 0's +1 in x, vertex 1 by
        // bone 1's +2, vertex 2 halfway between.
        ASSERT_EQ(zr::kOk, skin.Evaluate());
        const auto v = static_cast<const CZGeometry&>(mesh).GetVertices();
        EXPECT_EQ(v[0].position, (CZVector3{1, 0, 0}));
        EXPECT_EQ(v[1].position, (CZVector3{3, 0, 0}));
        EXPECT_EQ(v[2].position, (CZVector3{1.5f, 1, 0}));
    }
    // From 3.0.1, fixed bones: Mi read; the current form writes back the same.
    {
        CZSkinDeform skin;
        skin.SetFramework(&fw);
        const ZBytes current = SkinRecord(true, false);
        ASSERT_EQ(ReadDataFrom(skin, current.bytes), 7);
        EXPECT_FALSE(skin.IsLiveBones());
        // The 2 comes from the record's second matrix; the first one has 1 at this place.
        EXPECT_EQ(skin.GetBoneMatrix(1)->m[1][1], 2.0f);
        ASSERT_EQ(ReadRefsFrom(skin, refs.bytes), 7);
        EXPECT_EQ(WriteDataOf(skin), current.bytes);
        EXPECT_EQ(WriteRefsOf(skin), refs.bytes);
        EXPECT_EQ(skin.GetRecordTag(), 10410);
        EXPECT_EQ(skin.GetRecordEndTag(), 10411);
        // A reference count other than the record's bone count fails.
        const ZBytes wrongCount = ZBytes().i32(0x00010002).i32(1).i32(0x00020003);
        // The reference record is consistent in itself, with a count of 1 and one address, but the
        // data record announced two bones.
        EXPECT_EQ(ReadRefsFrom(skin, wrongCount.bytes), -4);
        skin.Reset();
        EXPECT_EQ(bone0.GetInputProcessors().Find(&skin), -1);
        EXPECT_EQ(mesh.GetOutputProcessors().Find(&skin), -1);
    }
    {
        CZSkinDeform skin;
        const ZBytes live = SkinRecord(true, true);
        // No framework is set: the data part holds only numbers, and entities are looked up only
        // for the references.
        ASSERT_EQ(ReadDataFrom(skin, live.bytes), 7);
        EXPECT_EQ(WriteDataOf(skin), live.bytes);
    }
}

TEST(SkinDeform, CountsBeyondTheRecordFailBeforeAnythingIsAllocated) {
    const ZBytes good = SkinRecord(true, true);
    // The bone count sits after the head, B and the live byte.
    const size_t boneCountAt = ProcessorHead().bytes.size() + 64 + 1;
    // Skips the 4-byte count and one 64-byte matrix for each of the two bones, as live bones store
    // no second one.
    const size_t vertexCountAt = boneCountAt + 4 + 2 * 64;
    for (const auto& [at, value] : std::vector<std::pair<size_t, int32_t>>{{boneCountAt, 0x7fffffff},
                                                                           {boneCountAt, -1},
                                                                           {vertexCountAt, 0x7fffffff},
                                                                           {vertexCountAt, -3},
                                                                           {vertexCountAt, 4}}) {
        ZBytes bad = good;
        // The live byte puts the count at an offset that need not be aligned for an int, so it is
        // patched bytewise.
        std::memcpy(bad.bytes.data() + at, &value, 4);
        CZSkinDeform skin;
        EXPECT_LT(ReadDataFrom(skin, bad.bytes), 0) << at << " " << value;
        // A bad vertex count is met only after the bones have been read, yet the skin must still
        // end up with none: a failed read leaves no half-filled state.
        EXPECT_EQ(skin.GetBoneCount(), 0);
    }
}

}  // namespace skin_deform_test
