/*
 * Poses a mesh and a camera, has the edge buffer build its line lists, and compares them with edge
 * sets worked out separately from the corner positions. The expected sets name edges by vertex
 * index while the buffer hands out raw positions, so its output is matched back to indices before
 * the two are compared. Random views cover closed and open meshes in both projections. The later
 * tests use a cube and a flat grid, whose results can be reasoned out by hand, to check culling,
 * the vertex layout and freeing.
 */
#include "render/ports/EdgeBuffer.h"

#include "render/ports/VertexFormat.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/render/PoseOracle.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace edge_buffer_test {

using Edge = std::pair<int32_t, int32_t>;

// Facing of every face in world space from the corners alone: a triangle by
// its winding, a quad by the better of its two halves.
struct BruteForce {
    std::set<Edge> silhouettes, borders, all;
};

BruteForce Classify(const CZMeshSurface& mesh, const Eigen::Affine3d& shape, const Eigen::Affine3d& camera,
                    bool ortho) {
    const auto world = [&](int32_t v) { return Eigen::Vector3d(shape * zmeshtest::Position(mesh, v)); };
    const Eigen::Vector3d eye = camera.translation();
    // This points from the scene towards the viewer, like eye - world(first) in perspective, so a
    // positive dot product means front in both projections.
    const Eigen::Vector3d axis = camera.linear() * Eigen::Vector3d::UnitZ();
    // Only the sign of the result matters, so the normal is left unnormalised. The corner passed
    // as first must lie in the plane of the half; q[0] belongs to both halves of a quad.
    const auto half = [&](int32_t a, int32_t b, int32_t c, int32_t first) {
        const Eigen::Vector3d n = (world(b) - world(a)).cross(world(c) - world(a));
        return n.dot(ortho ? axis : Eigen::Vector3d(eye - world(first)));
    };
    std::vector<bool> front;
    std::vector<std::vector<int32_t>> corners;
    for (const auto& t : mesh.GetTriangles()) {
        front.push_back(half(t[0], t[1], t[2], t[0]) > 0);
        corners.push_back({t[0], t[1], t[2]});
    }
    for (const auto& q : mesh.GetQuads()) {
        // One front half is enough for the whole quad: halves of 0.3 and -0.1 give a maximum of
        // 0.3, which is front.
        front.push_back(std::max(half(q[0], q[1], q[2], q[0]), half(q[0], q[2], q[3], q[0])) > 0);
        corners.push_back({q[0], q[1], q[2], q[3]});
    }
    std::map<Edge, std::vector<size_t>> faces;
    for (size_t f = 0; f < corners.size(); ++f)
        for (size_t k = 0; k < corners[f].size(); ++k) {
            const int32_t a = corners[f][k], b = corners[f][(k + 1) % corners[f].size()];
            // Ordering the ends brings both neighbours of an edge under one key: a face walking 5
            // to 2 and another walking 2 to 5 both land in {2, 5}.
            faces[{std::min(a, b), std::max(a, b)}].push_back(f);
        }
    BruteForce out;
    for (const auto& [edge, list] : faces) {
        out.all.insert(edge);
        if (list.size() == 1) out.borders.insert(edge);
        // A border counts as a silhouette whichever way its face looks. The size test has to come
        // first, because list[1] exists only when a second face does.
        if (list.size() == 1 || front[list[0]] != front[list[1]]) out.silhouettes.insert(edge);
    }
    return out;
}

// The edges of a position-only list, by matching positions to vertices.
std::set<Edge> EdgesOf(const CZMeshSurface& mesh, const uint8_t* data, int32_t count) {
    std::set<Edge> out;
    // Positions are compared as the mesh stores them, before the shape's pose, so the list must be
    // in object space. An unmatched point gives -1, and an edge with that end is in no expected
    // set, so an equality check fails.
    const auto find = [&](const float* p) {
        for (int32_t v = 0; v < mesh.GetVertexCount(); ++v)
            if (mesh.GetVertexPosition(v) == CZVector3{p[0], p[1], p[2]}) return v;
        return -1;
    };
    for (int32_t i = 0; i < count; ++i) {
        float p[6];
        std::memcpy(p, data + static_cast<size_t>(i) * 24, sizeof p);
        const int32_t a = find(p), b = find(p + 3);
        out.insert({std::min(a, b), std::max(a, b)});
    }
    return out;
}

struct Scene {
    explicit Scene(void (*make)(CZMeshSurface&)) {
        make(mesh);
        shape.SetGeometry(&mesh);
        shape.SetKS(&shapePose);
        camera.SetKS(&cameraPose);
    }
    // The body runs while every member is still alive, so the shape and camera are reset before
    // the mesh and poses whose addresses they were given are destroyed.
    ~Scene() {
        shape.Reset();
        camera.Reset();
    }
    CZMeshSurface mesh;
    CZFullKS shapePose, cameraPose;
    CZShape shape;
    CZCamera camera;
};

// Scene takes a function of the mesh alone, so this wrapper and the next one fix the size
// arguments.
void Grid(CZMeshSurface& m) {
    zmeshtest::MakeGrid(m, 4);
}
void Torus(CZMeshSurface& m) {
    zmeshtest::MakeQuadTorus(m, 8, 6);
}

TEST(EdgeBuffer, SilhouettesAndCreasesMatchABruteForceClassificationFromRandomViews) {
    // The seed is fixed, so a failing view comes back on the next run. All kinds draw from this
    // one generator, so an added or removed draw changes every later view.
    std::mt19937 rng(28);
    std::uniform_real_distribution<float> pos(-6.0f, 6.0f), ang(-3.0f, 3.0f), scl(0.5f, 2.0f);
    struct Kind {
        const char* name;
        void (*make)(CZMeshSurface&);
    };
    const Kind kinds[] = {{"cube", zmeshtest::MakeCube},
                          {"octahedron", zmeshtest::MakeOctahedron},
                          {"torus", Torus},
                          {"grid", Grid}};
    for (const Kind& kind : kinds)
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(testing::Message() << kind.name << " " << i);
            Scene s(kind.make);
            const CZVector3 st{pos(rng) * 0.2f, pos(rng) * 0.2f, pos(rng) * 0.2f},
                se{ang(rng), ang(rng), ang(rng)}, ss{scl(rng), scl(rng), scl(rng)};
            CZVector3 ct{pos(rng), pos(rng), pos(rng)};
            // Keeps the eye away from the shape near the origin: a length of 2 is multiplied by 4
            // and becomes 8. The floor of 0.1 avoids dividing by zero.
            if (ct.Length() < 4.0f) ct = ct * (8.0f / std::max(ct.Length(), 0.1f));
            const CZVector3 ce{ang(rng), ang(rng), ang(rng)}, one{1, 1, 1};
            SetPose(s.shapePose, st, se, ss);
            SetPose(s.cameraPose, ct, ce, one);
            const bool ortho = i % 2 == 1;
            s.camera.SetOrthographic(ortho);
            // Built from the same numbers as the poses above but through Eigen, so the expected
            // sets do not depend on the poses held by the scene.
            const BruteForce want = Classify(s.mesh, EigenPose(st, se, ss), EigenPose(ct, ce, one), ortho);

            CZEdgeBuffer buffer;  // no facing culling: every edge is classified
            buffer.BuildEdgeLines(s.shape, s.camera, true, true);
            ASSERT_EQ(buffer.GetVertexFormat(), zvf::kV3F);
            EXPECT_EQ(EdgesOf(s.mesh, buffer.GetSilhouetteVertices(), buffer.GetSilhouetteCount()),
                      want.silhouettes);
            // Without silhouettes: the borders (and no flagged crease on these
            // meshes at the default angle) make the crease list.
            buffer.MarkEdgesDirty();
            buffer.BuildEdgeLines(s.shape, s.camera, false, true);
            EXPECT_EQ(buffer.GetSilhouetteCount(), 0);
            std::set<Edge> creases = EdgesOf(s.mesh, buffer.GetCreaseVertices(), buffer.GetCreaseCount());
            for (const Edge& e : want.borders) EXPECT_TRUE(creases.count(e)) << e.first << "-" << e.second;
            for (const CZMeshEdge& e : s.mesh.GetEdges()) {
                // Borders have no second face and were checked above; what remains are inner edges
                // without the feature flag, which must stay out of the list.
                if (e.secondFace >= 0 && !(e.flags & CZMeshEdge::kFeature)) {
                    EXPECT_FALSE(creases.count({e.low, e.high}));
                }
            }
            EXPECT_EQ(buffer.GetEdgeBuilds(), 2);
            EXPECT_EQ(buffer.GetFacingBuilds(), 1) << "facing is kept while the view stands";
        }
}

TEST(EdgeBuffer, ACubeFromACornerHasSixSilhouettesAndCullingDropsBackEdges) {
    Scene s(zmeshtest::MakeCube);
    SetPose(s.cameraPose, {5, 6, 7}, {0, 0, 0}, {1, 1, 1});
    s.camera.SetOrthographic(false);
    {
        CZEdgeBuffer buffer;
        buffer.BuildEdgeLines(s.shape, s.camera, true, false);
        // Three faces are in front and three behind. Of the twelve edges, three lie between front
        // faces, three between back faces, and the other six separate front from back.
        EXPECT_EQ(buffer.GetSilhouetteCount(), 6);
        EXPECT_EQ(buffer.GetCreaseCount(), 0);
        EXPECT_EQ(buffer.GetFrontQuadCount(), 3);
    }
    // Every edge of the cube is a crease at a crease angle of 60 degrees:
    // two-sided, all twelve are listed; one-sided, the three edges between
    // two back faces produce nothing.
    s.mesh.SetUseCreaseAngle(true);
    s.mesh.SetSingleSided(false);
    {
        CZEdgeBuffer buffer;
        buffer.UpdateCulling(&s.mesh);
        buffer.BuildEdgeLines(s.shape, s.camera, false, true);
        EXPECT_EQ(buffer.GetCreaseCount(), 12);
    }
    s.mesh.SetSingleSided(true);
    CZEdgeBuffer buffer;
    buffer.UpdateCulling(&s.mesh);
    // CullingChanged speaks of the latest update only: a new buffer going to culling reports a
    // change, a repeat does not, and switching back does.
    EXPECT_TRUE(buffer.IsFacingCulling() && buffer.CullingChanged());
    buffer.BuildEdgeLines(s.shape, s.camera, false, true);
    EXPECT_EQ(buffer.GetCreaseCount(), 9);
    buffer.UpdateCulling(&s.mesh);
    EXPECT_FALSE(buffer.CullingChanged()) << "already on";
    s.mesh.SetSingleSided(false);
    buffer.UpdateCulling(&s.mesh);
    EXPECT_TRUE(!buffer.IsFacingCulling() && buffer.CullingChanged());
}

TEST(EdgeBuffer, OpenMeshBordersWithNormalsAndTexCoords) {
    Scene s(Grid);
    SetPose(s.cameraPose, {0.3f, 0.4f, 5}, {0, 0, 0}, {1, 1, 1});
    s.camera.SetOrthographic(false);
    CZEdgeBuffer buffer;
    // The contents are chosen before the build because they decide the layout of the vertices it
    // writes.
    buffer.SetVertexContents(true, true);
    EXPECT_EQ(buffer.GetVertexFormat(), zvf::kT2F_N3F_V3F);
    buffer.BuildEdgeLines(s.shape, s.camera, true, false);
    // The grid is flat and faces the camera, so no inner edge divides front from back and only the
    // borders are left.
    EXPECT_EQ(buffer.GetSilhouetteCount(), s.mesh.GetBoundaryEdgeCount());
    // Seen from the front the normals are the face normals, unflipped.
    const uint8_t* at = buffer.GetSilhouetteVertices();
    for (int32_t i = 0; i < 2 * buffer.GetSilhouetteCount(); ++i) {
        float v[8];
        // Each vertex is 32 bytes: two texture coordinates, three normal components, then three
        // position components. The normal is therefore v[2] to v[4], and each line has two such
        // vertices.
        std::memcpy(v, at + static_cast<size_t>(i) * 32, sizeof v);
        CZVector3 n;
        // Face 0 can stand for every face because the grid is flat.
        s.mesh.GetFaceNormal(0, n);
        EXPECT_NEAR(v[2], n.x, 1e-5);
        EXPECT_NEAR(v[3], n.y, 1e-5);
        EXPECT_NEAR(v[4], n.z, 1e-5);
    }
    buffer.Free();
    EXPECT_EQ(buffer.GetSilhouetteCount(), 0);
    EXPECT_TRUE(buffer.AreEdgesDirty());
}

}  // namespace edge_buffer_test
