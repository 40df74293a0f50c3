/*
 * Checks the axis-aligned box against independent references: Eigen for component minima, maxima
 * and face normals, and a double-precision slab test for rays. The corner, face and edge tests
 * share one constant box whose min and max differ on each axis, so small helpers can turn a
 * corner's coordinates back into its index by exact float comparison. Faces 0 to 2 are the max
 * sides of x, y and z, faces 3 to 5 the min sides, and the exit face of a ray uses the same
 * numbers. Random inputs come from fixed seeds, so a failing case can be repeated.
 */
#include "foundation/math/Box3D.h"

#include "foundation/math/RTRay.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace box3_dtest {

// A box whose eight corners all differ, so a corner's index can be read back
// from its position.
const CZBox3D kBox{{-1, -2, -3}, {4, 5, 6}};

// Bit 0 means max x, bit 1 max y and bit 2 max z, so (4, -2, 6) gives 1 + 4 = 5. A coordinate that
// isn't exactly the max counts as min, so the result has meaning only for true corners of kBox.
int32_t CornerIndex(const CZVector3& p) {
    return (p.x == kBox.max.x ? 1 : 0) | (p.y == kBox.max.y ? 2 : 0) | (p.z == kBox.max.z ? 4 : 0);
}

// Widening a float to double is exact, so converted values may be compared with plain equality.
Eigen::Vector3d ToEigen(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Outward normal of a face 0-5 and whether a point lies on that face's plane.
Eigen::Vector3d FaceNormal(int32_t face) {
    Eigen::Vector3d n = Eigen::Vector3d::Zero();
    // Face 4 gives axis 1 and sign -1, hence the normal (0, -1, 0).
    n[face % 3] = face < 3 ? 1 : -1;
    return n;
}
bool OnFace(const CZVector3& p, int32_t face) {
    const int axis = face % 3;
    return p[axis] == (face < 3 ? kBox.max[axis] : kBox.min[axis]);
}

TEST(Box3DTest, EmptyStateAndPoints) {
    CZBox3D box;
    EXPECT_TRUE(box.IsEmpty());
    // The default box is inverted on x, with min above max. A zero size can't be the mark of
    // emptiness, because the box around a single point also has size zero and isn't empty.
    EXPECT_EQ(0.01f, box.min.x);
    EXPECT_EQ(-0.01f, box.max.x);
    box.AddPoint(1, 2, 3);
    EXPECT_FALSE(box.IsEmpty());
    // The first point has to replace both corners: merging it into the start values would leave
    // min.x at 0.01 instead of 1.
    EXPECT_TRUE(box.min.IsEqual({1, 2, 3}));
    EXPECT_TRUE(box.max.IsEqual({1, 2, 3}));
    EXPECT_TRUE(box.GetSize().IsZero());
    // Only x decides emptiness.
    const CZBox3D flat{{0, 5, 5}, {0, -5, -5}};
    EXPECT_FALSE(flat.IsEmpty());
    CZBox3D empty;
    float sx = 9, sy = 9, sz = 9;
    empty.GetSizeComponents(sx, sy, sz);
    EXPECT_EQ(0.0f, sx + sy + sz);
}

TEST(Box3DTest, PointsAndUnionsAgreeWithComponentMinMax) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-100, 100);
    CZBox3D box, other;
    // The start values lie far outside the sampled range of -100 to 100, so the first point
    // replaces them.
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e9), hi = Eigen::Vector3d::Constant(-1e9);
    for (int i = 0; i < 300; ++i) {
        const CZVector3 p{d(rng), d(rng), d(rng)};
        (i % 2 ? box : other).AddPoint(p);
        lo = lo.cwiseMin(ToEigen(p));
        hi = hi.cwiseMax(ToEigen(p));
    }
    CZBox3D all = box;
    // Odd draws went to box and even ones to other, so only their union can match the extremes of
    // all 300 points. The match is exact because min and max pick existing values and compute
    // none.
    all.AddBox(other);
    EXPECT_EQ(ToEigen(all.min), lo);
    EXPECT_EQ(ToEigen(all.max), hi);
    CZBox3D viaUnion;
    // 1000 and -1000 lie outside the sampled range and must become new extremes, while z = 0 falls
    // inside box and must leave min.z alone.
    viaUnion.SetUnionWithPoint(box, {1000, -1000, 0});
    EXPECT_EQ(1000.0f, viaUnion.max.x);
    EXPECT_EQ(-1000.0f, viaUnion.min.y);
    EXPECT_EQ(box.min.z, viaUnion.min.z);
}

TEST(Box3DTest, AddingEmptyBoxesLeavesOrCopies) {
    CZBox3D box = kBox;
    box.AddBox(CZBox3D{});
    EXPECT_EQ(kBox, box);
    CZBox3D empty;
    empty.AddBox(kBox);
    EXPECT_EQ(kBox, empty);
    CZBox3D stillEmpty;
    stillEmpty.AddBox(CZBox3D{});
    EXPECT_TRUE(stillEmpty.IsEmpty());
    // The argument is the target itself here, so the union must survive reading a box that is
    // being written.
    box.AddBox(box);
    EXPECT_EQ(kBox, box);
}

// The size changes by a factor of 1 plus the amount, and an amount of -1 or less gives an empty
// box. The size of kBox, (5, 7, 9), becomes (10, 14, 18) for 1 and (2.5, 3.5, 4.5) for -0.5,
// around the fixed centre (1.5, 1.5, 1.5).
TEST(Box3DTest, ScalingAboutTheCentre) {
    CZBox3D scaled;
    scaled.SetScaled(kBox, -1.0f);
    EXPECT_TRUE(scaled.IsEmpty());
    scaled.SetScaled(kBox, -3.0f);
    EXPECT_TRUE(scaled.IsEmpty());
    scaled.SetScaled(kBox, 0.0f);
    EXPECT_EQ(kBox, scaled);
    scaled.SetScaled(kBox, 1.0f);
    EXPECT_TRUE(scaled.GetCenter().IsEqual(kBox.GetCenter()));
    EXPECT_TRUE(scaled.GetSize().IsEqual(kBox.GetSize() * 2.0f));
    scaled.SetScaled(kBox, -0.5f);
    EXPECT_TRUE(scaled.GetSize().IsNear(kBox.GetSize() * 0.5f, 1e-6f));
    EXPECT_TRUE(scaled.GetCenter().IsNear(kBox.GetCenter(), 1e-6f));
}

TEST(Box3DTest, IntersectionTouchingAndMargins) {
    const CZBox3D a{{0, 0, 0}, {1, 1, 1}};
    const CZBox3D faceTouch{{1, 0, 0}, {2, 1, 1}};
    const CZBox3D apart{{1.01f, 0, 0}, {2, 1, 1}};
    // The comparison is inclusive: the shared plane x = 1 is enough, while a gap of 0.01 is not.
    EXPECT_TRUE(a.Intersects(faceTouch));
    EXPECT_TRUE(faceTouch.Intersects(a));
    EXPECT_FALSE(a.Intersects(apart));
    EXPECT_FALSE(a.Intersects(CZBox3D{}));
    EXPECT_FALSE(CZBox3D{}.Intersects(a));
    const CZBox3D overlap{{0.5f, 0.5f, 0.5f}, {2, 2, 2}};
    // The common region runs from 0.5 to 1 on each axis. Its depth of 0.5 meets an equal margin
    // but not one of 0.6.
    EXPECT_TRUE(a.OverlapsByMargin(overlap, 0.5f));
    EXPECT_FALSE(a.OverlapsByMargin(overlap, 0.6f));
    EXPECT_TRUE(a.OverlapsByMargin(faceTouch, 0.0f));
    EXPECT_FALSE(a.OverlapsByMargin(faceTouch, 0.01f));
    // On x the depth would be -0.01 - 0.01 = -0.02, well above a margin of -10, so the refusal has
    // to come from emptiness and not from that distance.
    EXPECT_FALSE(a.OverlapsByMargin(CZBox3D{}, -10.0f));
}

TEST(Box3DTest, NearRelativeOfEmptyAndFullBoxes) {
    // The second box is empty too, as its min x of 5 exceeds its max x of 1. Two empty boxes count
    // as near whatever corners they store.
    EXPECT_TRUE(CZBox3D{}.IsNearRelative(CZBox3D{{5, 0, 0}, {1, 0, 0}}, 0.1f));
    EXPECT_FALSE(CZBox3D{}.IsNearRelative(kBox, 0.1f));
    EXPECT_FALSE(kBox.IsNearRelative(CZBox3D{}, 0.1f));
    CZBox3D near = kBox;
    near.max.x += 0.01f;
    // Measured against the old value 4, the step to 4.01 is 0.25 percent and passes a tolerance of
    // 1 percent; the next step, to 4.21, is about 5 percent and fails.
    EXPECT_TRUE(kBox.IsNearRelative(near, 0.01f));
    near.max.x += 0.2f;
    EXPECT_FALSE(kBox.IsNearRelative(near, 0.01f));
    // A box with a corner at the origin is near itself.
    const CZBox3D unit{{0, 0, 0}, {1, 1, 1}};
    EXPECT_TRUE(unit.IsNearRelative(unit, 1e-6f));
}

TEST(Box3DTest, CornersFollowTheBitNumbering) {
    std::array<CZVector3, 8> corners;
    kBox.GetCorners(corners);
    for (int32_t i = 0; i < 8; ++i) {
        CZVector3 c;
        ASSERT_TRUE(kBox.GetCorner(i, c));
        EXPECT_TRUE(c.IsEqual(corners[i]));
        EXPECT_EQ(i, CornerIndex(c));
    }
    EXPECT_EQ(1, CornerIndex(kBox.GetCorner1()));
    EXPECT_EQ(2, CornerIndex(kBox.GetCorner2()));
    EXPECT_EQ(3, CornerIndex(kBox.GetCorner3()));
    EXPECT_EQ(4, CornerIndex(kBox.GetCorner4()));
    EXPECT_EQ(5, CornerIndex(kBox.GetCorner5()));
    EXPECT_EQ(6, CornerIndex(kBox.GetCorner6()));
    // No coordinate of kBox is 9, so any write made for a rejected index would show.
    CZVector3 untouched{9, 9, 9};
    EXPECT_FALSE(kBox.GetCorner(8, untouched));
    EXPECT_FALSE(kBox.GetCorner(-1, untouched));
    EXPECT_TRUE(untouched.IsEqual({9, 9, 9}));
}

TEST(Box3DTest, FaceCornersWindCounterClockwiseSeenFromOutside) {
    for (int32_t face = 0; face < 6; ++face) {
        std::array<CZVector3, 4> q;
        ASSERT_TRUE(kBox.GetFaceCorners(face, q));
        // Newell's method: the cross products of consecutive corners add up to a vector along the
        // polygon's normal, with twice its area as length. Face 0 measures 7 by 9, so its sum has
        // length 126. Counter-clockwise order makes it point at the viewer.
        Eigen::Vector3d newell = Eigen::Vector3d::Zero();
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(OnFace(q[k], face)) << "face " << face << " corner " << k;
            newell += ToEigen(q[k]).cross(ToEigen(q[(k + 1) % 4]));
        }
        // A clockwise order would give -1, and an order that crosses over itself would give a zero
        // sum.
        EXPECT_GT(newell.normalized().dot(FaceNormal(face)), 0.999) << "face " << face;
        // The first corner is the lowest-numbered one of the face.
        std::array<int32_t, 4> idx;
        for (int k = 0; k < 4; ++k) idx[k] = CornerIndex(q[k]);
        // The winding alone leaves four possible starting corners, and this pins one. Face 0 holds
        // corners 1, 3, 5 and 7, so it starts at 1.
        EXPECT_EQ(*std::min_element(idx.begin(), idx.end()), idx[0]);
    }
    std::array<CZVector3, 4> out{};
    EXPECT_FALSE(kBox.GetFaceCorners(6, out));
    EXPECT_FALSE(kBox.GetFaceCornersRotated(-1, 0, out));
}

// The axis along which two corners differ, or -1 unless they differ in exactly one.
int EdgeAxis(const CZVector3& p, const CZVector3& q) {
    // The count tells an edge from a diagonal: corners 0 and 3 differ in x and y, which gives 2
    // and so -1. Equal corners give 0 and also -1.
    int axis = -1, count = 0;
    for (int i = 0; i < 3; ++i)
        if (p[i] != q[i]) axis = i, ++count;
    return count == 1 ? axis : -1;
}

TEST(Box3DTest, StripOrderListsTheFaceEdgesAlongOneDirectionThenTheOther) {
    for (int32_t face = 0; face < 6; ++face) {
        std::array<CZVector3, 4> ccw;
        kBox.GetFaceCorners(face, ccw);
        std::array<int, 2> alongAxis{-1, -1};  // axis of edge 0-1, default and alternative order
        for (int32_t shift = -4; shift <= 4; ++shift) {
            std::array<CZVector3, 4> s;
            ASSERT_TRUE(kBox.GetFaceCornersRotated(face, shift, s));
            std::array<int32_t, 4> got, want;
            for (int k = 0; k < 4; ++k) got[k] = CornerIndex(s[k]), want[k] = CornerIndex(ccw[k]);
            // The strip may reorder the face's corners but must neither drop nor repeat one.
            EXPECT_TRUE(std::is_permutation(got.begin(), got.end(), want.begin())) << face << " " << shift;
            // Corners 0-1 and 2-3 are the two edges along one direction, 0-2 and
            // 1-3 the two across it, so (0,1,2) and (1,2,3) are the strip's triangles.
            const int along = EdgeAxis(s[0], s[1]), across = EdgeAxis(s[0], s[2]);
            EXPECT_NE(-1, along);
            EXPECT_NE(-1, across);
            EXPECT_NE(along, across);
            EXPECT_EQ(along, EdgeAxis(s[2], s[3])) << face << " " << shift;
            EXPECT_EQ(across, EdgeAxis(s[1], s[3])) << face << " " << shift;
            // The remainder keeps the sign of shift, so -4 gives -1 and 4 gives 1. Faces 0 and 3
            // switch only on a remainder of 1, that is for shifts 1 and 4, whereas the other faces
            // switch on any nonzero remainder and keep the default order for -3, 0 and 3 alone.
            const int32_t r = shift % 3;
            const bool alternative = face % 3 == 0 ? r == 1 : r != 0;
            // The bool serves as the index, 1 for the alternative order; later shifts of the same
            // order overwrite the entry.
            alongAxis[alternative] = along;
        }
        EXPECT_NE(alongAxis[0], alongAxis[1])
            << "the alternative order turns the edge direction, face " << face;
    }
}

TEST(Box3DTest, SharedEdgesLieOnBothFaces) {
    for (int32_t a = 0; a < 6; ++a) {
        for (int32_t b = 0; b < 6; ++b) {
            std::array<CZVector3, 2> e{CZVector3{9, 9, 9}, CZVector3{9, 9, 9}};
            // Faces with equal remainders lie on the same axis, so they are either one face or two
            // opposite ones, such as 1 and 4, and have no single common edge.
            const bool shares = a % 3 != b % 3;
            EXPECT_EQ(shares, kBox.GetSharedEdge(a, b, e)) << a << " " << b;
            if (!shares) {
                EXPECT_TRUE(e[0].IsEqual({9, 9, 9}));
                continue;
            }
            for (const CZVector3& c : e) {
                EXPECT_TRUE(OnFace(c, a) && OnFace(c, b)) << a << " " << b;
            }
            // Strictly less also rules out the same corner twice, so the two points are the two
            // ends of the edge.
            EXPECT_LT(CornerIndex(e[0]), CornerIndex(e[1]));
        }
    }
    std::array<CZVector3, 2> e;
    // Max x needs bit 0 set and min y needs bit 1 clear, which leaves corners 1 and 5. Swapping
    // the faces must not swap the ends.
    ASSERT_TRUE(kBox.GetSharedEdge(0, 4, e));
    EXPECT_EQ(1, CornerIndex(e[0]));
    EXPECT_EQ(5, CornerIndex(e[1]));
    ASSERT_TRUE(kBox.GetSharedEdge(4, 0, e));
    EXPECT_EQ(1, CornerIndex(e[0]));
    EXPECT_EQ(5, CornerIndex(e[1]));
    // 7 % 3 is 1, a different axis from face 0, so only a range check can reject this face.
    EXPECT_FALSE(kBox.GetSharedEdge(0, 7, e));
}

// The direction isn't normalised, so t counts multiples of its length. A zero component gives an
// infinite inverse, as happens for the axis-aligned rays further down.
CZRTRay MakeRay(const CZVector3& o, const CZVector3& dir, float t0, float t1) {
    CZRTRay ray;
    ray.origin = o;
    ray.direction = dir;
    ray.invDirection = {1.0f / dir.x, 1.0f / dir.y, 1.0f / dir.z};
    ray.tMin = t0;
    ray.tMax = t1;
    return ray;
}

// Textbook slab test in double precision, dividing by the direction.
struct SlabResult {
    bool hit;
    double tNear, tFar;
    int32_t exitFace;
};
// Clips the ray's interval against one axis after another, raising the near limit and lowering the
// far one; it hits if the interval hasn't become empty. Face 7 remains when no plane shortened the
// far end. The limits are filled in on a miss too, which the caller needs to recognise grazing
// rays.
SlabResult TextbookSlab(const CZBox3D& box, const CZRTRay& ray) {
    double tn = ray.tMin, tf = ray.tMax;
    int32_t face = 7;
    for (int i = 0; i < 3; ++i) {
        const double o = ray.origin[i], d = ray.direction[i];
        // No direction component may be zero here, because an origin on the plane would then give
        // 0 / 0.
        double t1 = (box.min[i] - o) / d, t2 = (box.max[i] - o) / d;
        int32_t farFace = i;  // leaving through max when moving up
        if (t1 > t2) std::swap(t1, t2), farFace = i + 3;
        // Needed for a box without thickness on this axis: t1 equals t2, so no swap happens even
        // though the ray moves down.
        if (d < 0) farFace = i + 3;
        tn = std::max(tn, t1);
        if (t2 < tf) tf = t2, face = farFace;
    }
    return {tn <= tf, tn, tf, face};
}

TEST(Box3DTest, RayTestAgreesWithATextbookSlabTestOnRandomRays) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> d(-4, 4);
    int hits = 0, misses = 0;
    for (int i = 0; i < 5000; ++i) {
        CZBox3D box;
        box.AddPoint(d(rng), d(rng), d(rng));
        box.AddPoint(d(rng), d(rng), d(rng));
        const CZVector3 o{d(rng), d(rng), d(rng)}, dir{d(rng), d(rng), d(rng)};
        // Ending the interval anywhere from 0 to 8 lets some rays stop before or inside the box.
        const float t1 = std::fabs(d(rng)) * 2;
        const CZRTRay ray = MakeRay(o, dir, 0.0f, t1);
        const SlabResult want = TextbookSlab(box, ray);
        if (std::fabs(want.tNear - want.tFar) < 1e-4) continue;  // grazing: either answer is fair
        float tn = -1, tf = -1;
        int32_t face = -1;
        const bool hit = box.IntersectRay(ray, tn, tf, &face);
        ASSERT_EQ(want.hit, hit) << i;
        if (!hit) {
            ++misses;
            continue;
        }
        ++hits;
        // The tolerance is absolute near zero and grows with the distance, as float rounding does.
        EXPECT_NEAR(want.tNear, tn, 1e-4 * (1 + std::fabs(want.tNear)));
        EXPECT_NEAR(want.tFar, tf, 1e-4 * (1 + std::fabs(want.tFar)));
        EXPECT_EQ(want.exitFace, face) << i;
    }
    // Both outcomes must occur often, or the agreement above would prove little.
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
}

TEST(Box3DTest, RayFromInsideReportsTheStartAndTheExitFace) {
    const CZBox3D box{{-1, -1, -1}, {1, 1, 1}};
    float tn, tf;
    int32_t face;
    // With a direction of length 2 the plane y = -1 is reached at t = 0.5, and min y is face 1 + 3
    // = 4.
    ASSERT_TRUE(box.IntersectRay(MakeRay({0, 0, 0}, {0, -2, 0}, 0.0f, 100.0f), tn, tf, &face));
    EXPECT_EQ(0.0f, tn);
    EXPECT_EQ(0.5f, tf);
    EXPECT_EQ(4, face);
    // A ray whose interval ends inside: nothing shortened the exit.
    ASSERT_TRUE(box.IntersectRay(MakeRay({0, 0, 0}, {1, 0, 0}, 0.0f, 0.25f), tn, tf, &face));
    EXPECT_EQ(7, face);
    // Touching a face counts as a hit; the exit face may be left out.
    ASSERT_TRUE(box.IntersectRay(MakeRay({-3, 0, 0}, {1, 0, 0}, 0.0f, 2.0f), tn, tf));
    EXPECT_EQ(2.0f, tn);
    EXPECT_EQ(2.0f, tf);
    EXPECT_FALSE(box.IntersectRay(MakeRay({-3, 0, 0}, {1, 0, 0}, 0.0f, 1.9f), tn, tf));
}

}  // namespace box3_dtest
