// Mesh queries: surface points, closest points, centroids, ray tests and hit
// interpolation, checked against double-precision references computed here
// from the corner arrays alone.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "scene/objects/FullKS.h"
#include "tests/geometry/MeshTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace mesh_surface_queries_test {

using zmeshtest::AddFaces;
using zmeshtest::AddVertices;
using V3 = Eigen::Vector3d;

// Float to double loses nothing, so the references work on exactly the mesh's coordinates.
V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

CZRTRay MakeRay(const CZVector3& origin, const CZVector3& direction, int32_t kind,
                ZFaceId skip = zfaceid::kNone) {
    CZRTRay ray;
    ray.origin = origin;
    ray.SetDirection(direction, true);
    ray.tMin = 0.0f;
    // ReferenceHits uses the same range, 0 to 1000, as plain numbers. Change both together or the
    // two sides will disagree on far hits.
    ray.tMax = 1000.0f;
    ray.kind = kind;
    ray.skipFace = skip;
    return ray;
}

void RefreshNormals(CZMeshSurface& mesh) {
    // The lock rebuilds on entry and is released on return. The tests then query without holding a
    // lock, so this must run again after an edit or a change of normal mode.
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals | zgeom::kReadTopology);
}

// One triangle or quad half of the reference, with its ray-test face id.
struct RefFace {
    ZFaceId id;
    V3 a, b, c;
};

// Faces come out as triangles first, then both halves of each quad, the same order as the
// surface-point numbering.
std::vector<RefFace> ReferenceFaces(const CZMeshSurface& mesh) {
    std::vector<RefFace> out;
    auto p = [&](int32_t i) { return D(mesh.GetVertices()[static_cast<size_t>(i)].position); };
    for (size_t i = 0; i < mesh.GetTriangles().size(); ++i) {
        const auto& t = mesh.GetTriangles()[i];
        out.push_back({static_cast<ZFaceId>(i) | zfaceid::kTriangle, p(t[0]), p(t[1]), p(t[2])});
    }
    // A quad's first half has the bare quad index as its id, and the second half adds the
    // kSecondHalf bit. Triangles carry kTriangle, so triangle 0 and quad 0 stay distinct.
    for (size_t j = 0; j < mesh.GetQuads().size(); ++j) {
        const auto& q = mesh.GetQuads()[j];
        out.push_back({static_cast<ZFaceId>(j), p(q[0]), p(q[1]), p(q[2])});
        out.push_back({static_cast<ZFaceId>(j) | zfaceid::kSecondHalf, p(q[0]), p(q[2]), p(q[3])});
    }
    return out;
}

struct RefHit {
    ZFaceId id;
    double t;
};

// Double-precision Moller-Trumbore over every face with the culling of the
// ray kind. Sets ambiguous when a face lies so close to an edge, a grazing
// angle or another hit that single precision may decide it either way.
std::vector<RefHit> ReferenceHits(const std::vector<RefFace>& faces, const V3& o, const V3& d, int32_t kind,
                                  bool singleSided, ZFaceId skip, bool& ambiguous) {
    std::vector<RefHit> hits;
    // Kind 1 and double-sided meshes accept both sides of a face. Otherwise the sign of dn
    // decides: kind 3 keeps faces seen from behind, and the other kind keeps those whose normal
    // points against the ray.
    const bool both = kind == 1 || !singleSided;
    for (const RefFace& f : faces) {
        // The whole id is compared, so skipping one half of a quad leaves its other half in play.
        if (f.id == skip) continue;
        const V3 e1 = f.b - f.a, e2 = f.c - f.a;
        const V3 n = e1.cross(e2).normalized();
        const double dn = d.dot(n);
        if (!both) {
            // When the ray runs almost along the face, rounding can flip the sign used for
            // culling, so the whole ray is given up.
            if (std::fabs(dn) < 1e-4) {
                ambiguous = true;
                continue;
            }
            if (kind == 3 ? dn <= 0 : dn >= 0) continue;
        }
        const V3 pv = d.cross(e2);
        // The determinant is minus d dot (e1 x e2), so it shrinks for grazing rays and for tiny
        // faces alike. It is checked before the divisions below.
        const double det = e1.dot(pv);
        if (std::fabs(det) < 1e-4) {
            ambiguous = true;
            continue;
        }
        const V3 tv = o - f.a;
        // u and v are the weights of corners b and c, and a gets 1 - u - v.
        const double u = tv.dot(pv) / det;
        const V3 qv = tv.cross(e1);
        const double v = d.dot(qv) / det;
        const double t = e2.dot(qv) / det;
        // The smallest of the three weights: positive inside, negative outside, near zero on an
        // edge. With u = 0.3 and v = 0.25 the weights are 0.3, 0.25 and 0.45, so the margin is
        // 0.25.
        const double margin = std::min({u, v, 1.0 - u - v});
        if (std::fabs(margin) < 1e-4 || std::fabs(t) < 1e-4) {
            ambiguous = true;
            continue;
        }
        if (margin > 0 && t > 0 && t < 1000.0) hits.push_back({f.id, t});
    }
    // Two hits at nearly the same distance could swap places in single precision, which would
    // change the face named as nearest.
    for (size_t i = 0; i < hits.size(); ++i)
        for (size_t j = i + 1; j < hits.size(); ++j)
            if (std::fabs(hits[i].t - hits[j].t) < 1e-4) ambiguous = true;
    return hits;
}

float Rand(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// A random mesh: triangles and non-planar quads scattered in a box.
void MakeRandomMesh(CZMeshSurface& mesh, std::mt19937& rng, int32_t triangles, int32_t quads) {
    std::vector<CZVector3> points;
    std::vector<zmeshtest::Tri> tris;
    std::vector<zmeshtest::Quad> qs;
    // Each corner moves by up to 0.6 per axis from the centre, so triangles stay small compared
    // with the box they are scattered in.
    auto jitter = [&](const CZVector3& c) {
        return CZVector3{c.x + Rand(rng, -0.6f, 0.6f), c.y + Rand(rng, -0.6f, 0.6f),
                         c.z + Rand(rng, -0.6f, 0.6f)};
    };
    for (int32_t i = 0; i < triangles; ++i) {
        const CZVector3 c{Rand(rng, -2, 2), Rand(rng, -2, 2), Rand(rng, -2, 2)};
        // Index of the face's first vertex. Faces share no vertices, so each adds its own three or
        // four.
        const int32_t b = static_cast<int32_t>(points.size());
        for (int k = 0; k < 3; ++k) points.push_back(jitter(c));
        tris.push_back({b, b + 1, b + 2});
    }
    for (int32_t i = 0; i < quads; ++i) {
        // A square around c in a random plane, its corners pushed off the plane.
        const CZVector3 c{Rand(rng, -2, 2), Rand(rng, -2, 2), Rand(rng, -2, 2)};
        V3 n(Rand(rng, -1, 1), Rand(rng, -1, 1), Rand(rng, -1, 1));
        n.normalize();
        // s, t and n form a right-handed set of unit vectors, so stepping the angle from s towards
        // t runs counter-clockwise around n.
        const V3 s = n.unitOrthogonal(), t = n.cross(s);
        const int32_t b = static_cast<int32_t>(points.size());
        // Distance from the centre to a corner, which is half the square's diagonal and not half
        // its side.
        const double r = Rand(rng, 0.3f, 0.8f);
        for (int k = 0; k < 4; ++k) {
            const double a = M_PI / 2 * k;
            // The separate offset along n for each corner bends the quad, so its halves lie in
            // different planes and mixing them up shows in the results.
            const V3 p = D(c) + r * (std::cos(a) * s + std::sin(a) * t) + Rand(rng, -0.25f, 0.25f) * n;
            points.push_back(
                {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
        }
        qs.push_back({b, b + 1, b + 2, b + 3});
    }
    AddVertices(mesh, points);
    AddFaces(mesh, tris, qs);
    RefreshNormals(mesh);
}

// Runs 2 * 3 * 400 = 2400 rays over both sidedness settings and the three ray kinds, and compares
// the closest-hit and any-hit answers with the double-precision reference.
TEST(MeshSurfaceQueriesTest, RayTestsAgreeWithBruteForce) {
    std::mt19937 rng(37);
    int32_t compared = 0, hitsSeen = 0, skipped = 0;
    for (bool singleSided : {true, false}) {
        CZMeshSurface mesh;
        MakeRandomMesh(mesh, rng, 40, 40);
        mesh.SetSingleSided(singleSided);
        const std::vector<RefFace> faces = ReferenceFaces(mesh);
        for (int32_t kind : {1, 2, 3}) {
            for (int32_t r = 0; r < 400; ++r) {
                const CZVector3 o{Rand(rng, -4, 4), Rand(rng, -4, 4), Rand(rng, -4, 4)};
                const CZVector3 target{Rand(rng, -2, 2), Rand(rng, -2, 2), Rand(rng, -2, 2)};
                // Half the rays skip a face: one of the mesh's, picked at random.
                const ZFaceId skip =
                    (r % 2) ? faces[static_cast<size_t>(r) % faces.size()].id : zfaceid::kNone;
                // The skipped face follows from r, not from the generator. There are 40 + 2 * 40 =
                // 120 reference faces, so r = 161 skips entry 41, the second half of quad 0.
                CZRTRay ray = MakeRay(o, target - o, kind, skip);
                bool ambiguous = false;
                // Origin and direction are read back from the ray, so the reference measures t
                // along the same vector that the mesh uses.
                const std::vector<RefHit> ref =
                    ReferenceHits(faces, D(ray.origin), D(ray.direction), kind, singleSided, skip, ambiguous);
                if (ambiguous) {
                    ++skipped;
                    continue;
                }
                ++compared;
                std::optional<RefHit> nearest;
                for (const RefHit& h : ref)
                    if (!nearest || h.t < nearest->t) nearest = h;

                // A hit shortens tMax to its distance, so each query works on its own copy and the
                // original keeps its full range.
                CZRTRay closest = ray;
                CZRTHit hit;
                int64_t tested = 0;
                const bool got = mesh.IntersectRay(closest, &tested, hit);
                ASSERT_EQ(got, nearest.has_value()) << "kind " << kind << " ray " << r;
                EXPECT_GT(tested, 0);
                if (got) {
                    ++hitsSeen;
                    EXPECT_EQ(hit.faceId, nearest->id);
                    // The tolerance is absolute up to a distance of 1 and relative beyond it: at t
                    // = 4 it is 4e-5.
                    EXPECT_NEAR(closest.tMax, nearest->t, 1e-5 * std::max(1.0, nearest->t));
                    // Here hit is an input too: its face id, left by the closest-hit query, names
                    // the single face to test.
                    CZRTRay again = ray;
                    EXPECT_TRUE(mesh.IntersectFace(again, hit)) << "the hit face hits again";
                    EXPECT_EQ(again.tMax, ray.tMax) << "IntersectFace leaves the ray alone";
                }

                // An any-hit query may stop at a face that is not the nearest. Its answer is
                // therefore looked up in the reference list, and tMax must match that face's own
                // distance.
                CZRTRay any = ray;
                CZRTHit anyHit;
                ASSERT_EQ(mesh.IntersectRayAny(any, nullptr, anyHit), nearest.has_value());
                if (nearest) {
                    const auto it = std::find_if(ref.begin(), ref.end(),
                                                 [&](const RefHit& h) { return h.id == anyHit.faceId; });
                    ASSERT_NE(it, ref.end()) << "any-hit names a face the ray hits";
                    EXPECT_NEAR(any.tMax, it->t, 1e-5 * std::max(1.0, it->t));
                }
            }
        }
    }
    // These bounds keep the test meaningful: a reference that called nearly every ray ambiguous,
    // or rays that mostly missed, would otherwise pass with little compared.
    EXPECT_GT(compared, 2000);
    EXPECT_GT(hitsSeen, 300);
    EXPECT_LT(skipped, compared / 4);
}

// One face-down square (z = 0, normal +z) as a quad, and a triangle above it.
class MeshQueryEdgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The triangle lies at z = 1 over the quad at z = 0, with parallel normals. In
        // surface-point numbering it is index 0, and the quad's halves are 1 and 2.
        AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
        AddFaces(mesh, {{4, 5, 6}}, {{0, 1, 2, 3}});
        RefreshNormals(mesh);
    }
    CZMeshSurface mesh;
};

TEST_F(MeshQueryEdgeTest, CullingByRayKind) {
    struct Case {
        float z0, dz;  // ray from (0.6, 0.3, z0) along (0, 0, dz), reaching the quad at z = 0 only
        int32_t kind;
        bool singleSided, hits;
    };
    // From below, the ray sees the quad's back (its normal is +z).
    const Case cases[] = {
        {-0.5f, 1, 2, true, false}, {-0.5f, 1, 1, true, true},  {-0.5f, 1, 3, true, true},
        {0.5f, -1, 2, true, true},  {0.5f, -1, 3, true, false}, {0.5f, -1, 1, true, true},
        {-0.5f, 1, 2, false, true}, {0.5f, -1, 3, false, true},
    };
    for (const Case& c : cases) {
        // The last two cases repeat the first and fifth with culling off, and both turn from a
        // miss into a hit.
        mesh.SetSingleSided(c.singleSided);
        CZRTRay ray = MakeRay({0.6f, 0.3f, c.z0}, {0, 0, c.dz}, c.kind);
        // From z = -0.5 the quad is 0.5 away and the triangle 1.5, so a culled quad yields a miss
        // instead of a hit on the triangle behind it.
        ray.tMax = 0.9f;  // stops short of the triangle at z = 1
        CZRTHit hit;
        EXPECT_EQ(mesh.IntersectRay(ray, nullptr, hit), c.hits)
            << c.z0 << " kind " << c.kind << " " << c.singleSided;
        if (c.hits) {
            EXPECT_EQ(hit.faceId, 0u) << "first half (0, 1, 2) holds (0.6, 0.3)";
        }
    }
}

TEST_F(MeshQueryEdgeTest, SkippedHalfLetsTheOtherHalfBeHit) {
    // Along the quad's plane diagonal the halves meet; a ray leaving the
    // first half at a grazing angle toward the second half.
    CZRTRay ray = MakeRay({0.7f, 0.2f, 0.0f}, {-0.5f, 0.5f, 0.0f}, 1, 0u);
    CZRTHit hit;
    EXPECT_FALSE(mesh.IntersectRay(ray, nullptr, hit)) << "a ray in the plane hits nothing";
    // (0.6, 0.3) has x > y and lies in the first half alone, so skipping that half leaves nothing
    // below the ray.
    ray = MakeRay({0.6f, 0.3f, 0.5f}, {0, 0, -1}, 1, 0u);
    EXPECT_FALSE(mesh.IntersectRay(ray, nullptr, hit)) << "the skipped first half is not hit";
    // (0.3, 0.6) lies across the diagonal. The same skip id must not take the second half with it.
    ray = MakeRay({0.3f, 0.6f, 0.5f}, {0, 0, -1}, 1, 0u);
    ASSERT_TRUE(mesh.IntersectRay(ray, nullptr, hit));
    EXPECT_EQ(hit.faceId, zfaceid::kSecondHalf);
}

TEST_F(MeshQueryEdgeTest, SurfacePointsAndInvalidIndexes) {
    CZVector3 p;
    // T = 1: index 2 is the quad's second half (q0, q2, q3).
    mesh.GetSurfacePoint({2.0f, 0.5f, 0.25f}, p);
    EXPECT_EQ(p, (CZVector3{0.5f, 0.75f, 0.0f}));
    // x picks the face, and y and z weigh its second and third corners. Here 0.5 * (1, 0, 0) +
    // 0.25 * (1, 1, 0) = (0.75, 0.25, 0).
    mesh.GetSurfacePoint({1.0f, 0.5f, 0.25f}, p);
    EXPECT_EQ(p, (CZVector3{0.75f, 0.25f, 0.0f}));
    // 3 is one past the last index, with one triangle and two halves. Converting NaN, infinity or
    // 1e20 to an int is undefined in C++, so the range has to be checked on the float itself.
    for (float bad : {-1.0f, 3.0f, 1e20f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        p = {9, 9, 9};
        mesh.GetSurfacePoint({bad, 0.5f, 0.25f}, p);
        EXPECT_EQ(p, (CZVector3{0, 0, 0})) << bad;
    }
    CZVector3 c;
    // Centroids use whole-face numbering: face 1 is the entire quad, and face 2, though a valid
    // surface-point index, is out of range here.
    mesh.GetFaceCentroid(1, c);
    EXPECT_EQ(c, (CZVector3{0.5f, 0.5f, 0.0f}));
    mesh.GetFaceCentroid(0, c);
    EXPECT_NEAR(c.x, 1.0f / 3, 1e-6);
    mesh.GetFaceCentroid(2, c);
    EXPECT_EQ(c, (CZVector3{0, 0, 0}));

    CZMeshSurface empty;
    // With no face to choose, the answer's index is -1, which GetSurfacePoint above treats as
    // invalid.
    empty.FindClosestSurfacePoint({1, 2, 3}, p);
    EXPECT_EQ(p, (CZVector3{-1, 0, 0}));
}

TEST_F(MeshQueryEdgeTest, FacesWithCornersOutsideTheVerticesAreSkipped) {
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        mesh.AddTriangles(1);             // corners -1: a face not yet set
        mesh.SetTriangleCorner(1, 0, 0);  // first corner valid, the others not
    }
    RefreshNormals(mesh);
    CZVector3 p{9, 9, 9};
    // With a second triangle present, index 1 now means the unset triangle and no longer the
    // quad's first half.
    mesh.GetSurfacePoint({1.0f, 0.5f, 0.5f}, p);
    EXPECT_EQ(p, (CZVector3{0, 0, 0}));
    CZRTRay ray = MakeRay({0.6f, 0.3f, 0.5f}, {0, 0, -1}, 1);
    CZRTHit hit;
    int64_t tested = 0;
    ASSERT_TRUE(mesh.IntersectRay(ray, &tested, hit));
    EXPECT_EQ(tested, 3) << "the triangle and the two halves; the unset face is not tested";
    CZRTHitGeometry g;
    CZRTHit bad;
    // Three kinds of unusable id: the triangle with unset corners, a quad index past the end, and
    // triangle 0 with a second-half bit that no triangle has. Interpolation answers zero for them,
    // and the face test below reports a miss.
    for (ZFaceId id : {ZFaceId{1} | zfaceid::kTriangle, ZFaceId{5},
                       ZFaceId{0} | zfaceid::kTriangle | zfaceid::kSecondHalf}) {
        bad.faceId = id;
        g.position = {9, 9, 9};
        mesh.InterpolateHit(bad, ray, true, true, nullptr, g);
        EXPECT_EQ(g.position, (CZVector3{0, 0, 0}));
        CZRTRay r2 = ray;
        EXPECT_FALSE(mesh.IntersectFace(r2, bad));
    }
}

TEST(MeshSurfaceQueriesTest, ClosestSurfacePointAgreesWithBruteForce) {
    std::mt19937 rng(5);
    CZMeshSurface mesh;
    MakeRandomMesh(mesh, rng, 30, 30);
    std::vector<RefFace> faces = ReferenceFaces(mesh);
    // Reference in the surface-point numbering: triangles, then two halves per quad.
    for (int32_t r = 0; r < 300; ++r) {
        const CZVector3 p{Rand(rng, -3, 3), Rand(rng, -3, 3), Rand(rng, -3, 3)};
        // Squared distances are compared throughout, which gives the same order without taking
        // roots.
        double best = std::numeric_limits<double>::max();
        for (const RefFace& f : faces) {
            // Closest point on a triangle by projecting onto the plane, else the edges.
            const V3 q = D(p), e1 = f.b - f.a, e2 = f.c - f.a;
            // Solving this 2 x 2 system gives the weights uv of the point's projection onto the
            // triangle's plane, with e1 and e2 as the axes.
            Eigen::Matrix2d g;
            g << e1.dot(e1), e1.dot(e2), e1.dot(e2), e2.dot(e2);
            const Eigen::Vector2d uv = g.ldlt().solve(Eigen::Vector2d(e1.dot(q - f.a), e2.dot(q - f.a)));
            double d;
            // If the projection falls inside the triangle, it is the closest point. Otherwise the
            // closest point lies on the border.
            if (uv.x() >= 0 && uv.y() >= 0 && uv.sum() <= 1) {
                d = (f.a + uv.x() * e1 + uv.y() * e2 - q).squaredNorm();
            } else {
                d = std::numeric_limits<double>::max();
                for (auto [s, e] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}}) {
                    // Clamping keeps the foot of the perpendicular on the segment, so a point
                    // beyond an end is measured to that corner.
                    const double t = std::clamp((q - s).dot(e - s) / (e - s).squaredNorm(), 0.0, 1.0);
                    d = std::min(d, (s + t * (e - s) - q).squaredNorm());
                }
            }
            best = std::min(best, d);
        }
        CZVector3 sp;
        mesh.FindClosestSurfacePoint(p, sp);
        ASSERT_GE(sp.x, 0.0f);
        CZVector3 onSurface;
        // Turning the answer back into a position checks both queries at once. Distances are
        // compared rather than face indexes, because a point on a quad's diagonal belongs to both
        // halves.
        mesh.GetSurfacePoint(sp, onSurface);
        EXPECT_NEAR((D(onSurface) - D(p)).squaredNorm(), best, 1e-4 * std::max(1.0, best)) << r;
    }
}

TEST(MeshSurfaceQueriesTest, ClosestPointOnTheFirstTriangleStopsThere) {
    CZMeshSurface mesh;
    // Two coincident triangles: an exact hit on the first ends the search.
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Both faces are at distance 0, so the expected index 0 shows that a later equal distance does
    // not replace the first.
    AddFaces(mesh, {{0, 1, 2}, {0, 1, 2}}, {});
    CZVector3 sp;
    mesh.FindClosestSurfacePoint({0.25f, 0.25f, 0.0f}, sp);
    EXPECT_EQ(sp, (CZVector3{0.0f, 0.25f, 0.25f}));
}

// Hit interpolation on a triangle with per-vertex texture coordinates.
class InterpolateHitTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddVertices(mesh, {{0.2f, 0.1f, 0.3f}, {1.5f, 0.4f, -0.2f}, {0.3f, 1.2f, 0.6f}, {1.4f, 1.6f, 0.9f}});
        // The triangle and the quad share vertices 0, 1 and 2. The four points are not in one
        // plane, so the quad's halves have different normals.
        AddFaces(mesh, {{0, 1, 2}}, {{0, 1, 3, 2}});
        // Setting the mode clears the coordinates, so it has to come before they are written.
        mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);  // zeroes the coordinates
        {
            CZGeometryLock lock(mesh, zgeom::kWriteTexCoords);
            const float uv[4][2] = {{0.1f, 0.2f}, {0.9f, 0.35f}, {0.25f, 0.8f}, {0.7f, 0.95f}};
            for (int i = 0; i < 4; ++i)
                mesh.GetVertexUVsForWrite()[static_cast<size_t>(i)] = {uv[i][0], uv[i][1]};
        }
        RefreshNormals(mesh);
    }
    CZMeshSurface mesh;
    // The tests below write their hits by hand, so this ray need not pass through the hit point;
    // its direction still decides which way a double-sided normal turns.
    CZRTRay ray = MakeRay({0, 0, 5}, {0, 0, -1}, 1);
};

TEST_F(InterpolateHitTest, DerivativesMatchCentralDifferences) {
    // Corner weights are 0.45, 0.3 and 0.25, far enough from the edges for the steps of 0.01 to
    // stay inside the triangle.
    CZRTHit hit{0.3f, 0.25f, ZFaceId{0} | zfaceid::kTriangle};
    CZRTHitGeometry g;
    mesh.InterpolateHit(hit, ray, true, true, nullptr, g);
    // Central differences of position and (u, v) along two barycentric steps;
    // dP = dP/du du + dP/dv dv must hold for both.
    const float h = 1e-2f;
    // Position and texture coordinates vary linearly over a triangle, so central differences have
    // no truncation error. A step as large as 0.01 costs no accuracy and keeps float rounding
    // small.
    for (auto [du, dv] : {std::pair{h, 0.0f}, std::pair{0.0f, h}}) {
        CZRTHitGeometry plus, minus;
        mesh.InterpolateHit({hit.u + du, hit.v + dv, hit.faceId}, ray, true, false, nullptr, plus);
        mesh.InterpolateHit({hit.u - du, hit.v - dv, hit.faceId}, ray, true, false, nullptr, minus);
        const V3 dP = D(plus.position) - D(minus.position);
        // The chain rule: the change in u times dP/du plus the change in v times dP/dv must
        // reproduce the step in position.
        const V3 predicted = D(g.dPdu) * (plus.u - minus.u) + D(g.dPdv) * (plus.v - minus.v);
        EXPECT_LT((dP - predicted).norm(), 1e-4);
    }
}

TEST_F(InterpolateHitTest, NormalsThroughANonUniformPoseFollowTheInverseTranspose) {
    CZFullKS pose;
    // Unequal scales are what tell the two transforms apart. Normal (1, 1, 0) must become (0.5, 2,
    // 0) before normalising, to stay perpendicular to the tangent (1, -1, 0), which becomes (2,
    // -0.5, 0).
    pose.SetScaleXYZ(2.0f, 0.5f, 3.0f);
    pose.SetPositionXYZ(1.0f, -2.0f, 0.5f);
    // Flat mode makes the result the face's own normal. One blended from the vertices would not be
    // perpendicular to the edge checked at the end.
    mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
    RefreshNormals(mesh);
    CZRTHit hit{0.2f, 0.3f, ZFaceId{0} | zfaceid::kTriangle};
    CZRTHitGeometry local, world;
    mesh.InterpolateHit(hit, ray, false, false, nullptr, local);
    mesh.InterpolateHit(hit, ray, false, false, &pose, world);
    Eigen::Matrix4d m;  // row-vector matrix of the pose
    const CZMatrix4& pm = pose.GetMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m(i, j) = pm.m[i][j];
    // The pose multiplies row vectors, so its upper 3 x 3 block is transposed for Eigen's column
    // form, and the translation is read from row 3.
    const Eigen::Matrix3d a = m.topLeftCorner<3, 3>().transpose();  // column form
    const V3 expectedN = (a.inverse().transpose() * D(local.normal)).normalized();
    EXPECT_LT((D(world.normal) - expectedN).norm(), 1e-5);
    const V3 expectedP = a * D(local.position) + m.row(3).head<3>().transpose();
    EXPECT_LT((D(world.position) - expectedP).norm(), 1e-5);
    // The normal stays perpendicular to the transformed face.
    const V3 e1 = a * (D(mesh.GetVertices()[1].position) - D(mesh.GetVertices()[0].position));
    EXPECT_NEAR(e1.dot(D(world.normal)), 0.0, 1e-5);
}

TEST_F(InterpolateHitTest, SecondHalfFaceNormalAndSingularTexCoords) {
    mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
    RefreshNormals(mesh);
    CZRTHit hit{0.2f, 0.2f, ZFaceId{0} | zfaceid::kSecondHalf};
    CZRTHitGeometry g;
    mesh.InterpolateHit(hit, ray, false, false, nullptr, g);
    CZVector3 n2 = mesh.GetQuadRecords().Normal2(0);
    n2.Normalize();
    // A single-sided mesh keeps the stored normal. A double-sided one turns it against the ray
    // when the two point the same way.
    EXPECT_EQ(g.normal, mesh.IsSingleSided() || ray.direction.Dot(n2) <= 0 ? n2 : -n2);
    EXPECT_NE(mesh.GetQuadRecords().Normal(0), mesh.GetQuadRecords().Normal2(0)) << "a non-planar quad";

    // All three corners carry one coordinate: dP/du = the first edge
    // normalised, dP/dv = normal x dP/du.
    for (int i = 0; i < 3; ++i) mesh.GetVertexUVsForWrite()[static_cast<size_t>(i)] = {0.5f, 0.5f};
    hit = {0.3f, 0.3f, ZFaceId{0} | zfaceid::kTriangle};
    // With equal coordinates at the three corners, u and v do not change across the face, so the
    // derivatives cannot be solved for and a fallback frame built from the edge and the normal is
    // expected.
    mesh.InterpolateHit(hit, ray, true, true, nullptr, g);
    const V3 e1 = (D(mesh.GetVertices()[1].position) - D(mesh.GetVertices()[0].position)).normalized();
    EXPECT_LT((D(g.dPdu) - e1).norm(), 1e-6);
    CZVector3 n = mesh.GetTriangleRecords().Normal(0);
    EXPECT_LT((D(g.dPdv) - D(n).normalized().cross(e1)).norm(), 1e-6);
    EXPECT_NEAR(g.u, 0.5f, 1e-6);
}

// A tree that counts its builds and answers by the mesh's own face tests.
class CZFakeTree : public IZMeshKdTree {
public:
    // The tree keeps a reference to the mesh, so it must not outlive it.
    explicit CZFakeTree(const CZMeshSurface& mesh) : m_mesh(mesh) {}
    bool IntersectClosest(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void*) const override {
        traversals.fetch_add(1);
        // True asks for the closest hit; IntersectAny passes false. IntersectFaces tests the faces
        // directly, whereas IntersectRay would come back to this tree and recurse.
        return m_mesh.IntersectFaces(ray, true, hit, tested);
    }
    bool IntersectAny(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void*) const override {
        traversals.fetch_add(1);
        return m_mesh.IntersectFaces(ray, false, hit, tested);
    }
    // Static because the mesh owns the tree and the test has no handle on it. The count therefore
    // spans all instances and is atomic, since several threads traverse at once.
    static inline std::atomic<int32_t> traversals{0};

private:
    const CZMeshSurface& m_mesh;
};

class CZFakeBuilder : public IZMeshKdTreeBuilder {
public:
    std::unique_ptr<IZMeshKdTree> Build(const CZMeshSurface& mesh, const CZKdTreeSettings&, void*,
                                        void*) override {
        // Counted before the sleep, so a second thread that enters during the build is recorded
        // too.
        builds.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widen the race
        return std::make_unique<CZFakeTree>(mesh);
    }
    std::atomic<int32_t> builds{0};
};

TEST(MeshSurfaceQueriesTest, EightThreadsBuildOneTreeAndEditsReleaseIt) {
    std::mt19937 rng(8);
    CZMeshSurface mesh;
    MakeRandomMesh(mesh, rng, 30, 30);
    CZFakeBuilder builder;
    // The builder is registered globally, while it lives on this test's stack.
    ZSetMeshKdTreeBuilder(&builder);
    CZKdTreeSettings settings{10, 20};
    mesh.SetKdTreeSettings(false, &settings, nullptr, nullptr);
    // Handing over the settings builds nothing; the first ray query does.
    EXPECT_FALSE(mesh.HasKdTree());

    // The reference answers, face by face.
    std::vector<CZRTRay> rays;
    std::vector<std::pair<bool, ZFaceId>> expected;
    for (int i = 0; i < 64; ++i) {
        CZRTRay ray = MakeRay({Rand(rng, -4, 4), Rand(rng, -4, 4), 5.0f},
                              {Rand(rng, -0.3f, 0.3f), Rand(rng, -0.3f, 0.3f), -1}, 1);
        CZRTRay r = ray;
        CZRTHit hit;
        // IntersectFaces bypasses the tree, so the expected answers are ready without triggering a
        // build.
        const bool got = mesh.IntersectFaces(r, true, hit, nullptr);
        rays.push_back(ray);
        expected.push_back({got, got ? hit.faceId : zfaceid::kNone});
    }
    // Cleared just before the threads start, so the total below counts their queries alone.
    CZFakeTree::traversals = 0;
    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (size_t i = 0; i < rays.size(); ++i) {
                CZRTRay r = rays[i];
                CZRTHit hit;
                const bool got = mesh.IntersectRay(r, nullptr, hit);
                // The threads only count mismatches. The totals are checked after the join, when
                // no thread is still writing.
                if (got != expected[i].first || (got && hit.faceId != expected[i].second)) wrong.fetch_add(1);
                CZRTRay a = rays[i];
                CZRTHit anyHit;
                if (mesh.IntersectRayAny(a, nullptr, anyHit) != expected[i].first) wrong.fetch_add(1);
            }
        });
    for (std::thread& t : threads) t.join();
    // Eight threads reach the first query together, yet the tree is built once and the others use
    // that same result.
    EXPECT_EQ(builder.builds.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
    // Eight threads with two queries for each of 64 rays make 1024 traversals.
    EXPECT_EQ(CZFakeTree::traversals.load(), 8 * 2 * 64) << "every query went through the tree";
    EXPECT_TRUE(mesh.HasKdTree());

    // A topology edit releases the tree; the next query rebuilds it.
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        mesh.AddTriangles(1);
    }
    EXPECT_FALSE(mesh.HasKdTree());
    CZRTRay r = rays[0];
    CZRTHit hit;
    // The result does not matter here. The call is made because a query, not the edit, triggers
    // the second build.
    mesh.IntersectRay(r, nullptr, hit);
    EXPECT_EQ(builder.builds.load(), 2);

    // A copy takes no tree; Reset frees it and forgets the settings.
    CZMeshSurface copy;
    copy.CopyFrom(mesh);
    EXPECT_FALSE(copy.HasKdTree());
    mesh.Reset();
    EXPECT_FALSE(mesh.HasKdTree());
    // Reset has dropped the settings as well as the tree, so this query must leave the build count
    // at 2.
    mesh.IntersectRay(r, nullptr, hit);
    EXPECT_EQ(builder.builds.load(), 2);

    // Below the minimum count the settings are not held.
    CZMeshSurface small;
    // Two triangles and one quad, far fewer faces than the mesh that got its tree above.
    MakeRandomMesh(small, rng, 2, 1);
    small.SetKdTreeSettings(true, &settings, nullptr, nullptr);
    EXPECT_FALSE(small.HasKdTree());
    // The builder is destroyed when the test returns, so the global pointer has to be cleared
    // before a later test queries a mesh.
    ZSetMeshKdTreeBuilder(nullptr);
}

}  // namespace mesh_surface_queries_test
