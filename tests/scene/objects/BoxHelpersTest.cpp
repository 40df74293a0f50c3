// The box helpers against Eigen: boxes through poses (negative and
// non-uniform scales) and matrices, bounding spheres, the separating move,
// the nearest surface point with its push (Eigen's oriented-box distance),
// free-space limits on layouts worked by hand and the anchor rotation.
#include "scene/objects/BoxHelpers.h"

#include "foundation/math/Matrix4.h"
#include "foundation/math/Orientation.h"
#include "scene/objects/FullKS.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace box_helpers_test {

using Vec = Eigen::Vector3d;

// Holds one pose in double precision as the common source of both sides of a comparison. Affine
// builds the Eigen reference from it and Apply loads the pose under test, so the two sides differ
// only by float rounding and by how each computes its result.
struct ZPoseCase {
    Vec position;
    Vec euler;
    Vec scale;
};

Vec ToEigen(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
// Narrows to float, so a reference computed from the double values can differ from the tested
// result in the last float digits. The tolerances below have to cover that.
CZVector3 FromEigen(const Vec& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}

// Euler angles as the pose stores them: matrix = Rz * Ry * Rx.
Eigen::Matrix3d Rotation(const Vec& e) {
    // With column vectors the rightmost factor acts first: a point turns about x, then y, then z.
    // Swapping factors would give a different rotation for every case with more than one non-zero
    // angle.
    return (Eigen::AngleAxisd(e.z(), Vec::UnitZ()) * Eigen::AngleAxisd(e.y(), Vec::UnitY()) *
            Eigen::AngleAxisd(e.x(), Vec::UnitX()))
        .toRotationMatrix();
}

// Local point to parent: rotate the scaled point, then translate.
Eigen::Affine3d Affine(const ZPoseCase& c) {
    // Eigen's translate, rotate and scale each multiply on the right, so the call made last acts
    // first on a point. The calls therefore stand in the reverse of the order in which a point
    // meets them.
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    a.translate(c.position);
    a.rotate(Rotation(c.euler));
    a.scale(c.scale);
    return a;
}

void Apply(const ZPoseCase& c, CZFullKS& pose) {
    pose.SetPosition(FromEigen(c.position));
    pose.SetEuler(FromEigen(c.euler));
    pose.SetScale(FromEigen(c.scale));
}

// Draws all random cases from one engine with a fixed seed, so a failing trial comes back on the
// next run. Every draw advances the shared engine, so adding or moving a draw changes all the
// cases after it.
class ZRandom {
public:
    explicit ZRandom(uint32_t seed) : m_engine(seed) {}
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_engine); }
    // Braced initialisation evaluates its elements from left to right, so x, y and z take their
    // draws in that order. Ordinary function arguments would not promise this.
    Vec Vector(double lo, double hi) { return {Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
    // Scales of magnitude 0.3 to 3, each with a random sign.
    Vec Scale() {
        Vec s;
        // About three axes in ten are negated, which mixes mirrored and unmirrored poses. The
        // magnitude stays at 0.3 or above, so a pose can always be inverted.
        for (int i = 0; i < 3; ++i) s[i] = Uniform(0.3, 3.0) * (Uniform(0.0, 1.0) < 0.3 ? -1.0 : 1.0);
        return s;
    }
    ZPoseCase Pose() { return {Vector(-5.0, 5.0), Vector(-3.1, 3.1), Scale()}; }
    // The size is at least 0.1 on every axis, so these boxes are never empty or flat. Empty boxes
    // are tested separately with a default-constructed box.
    CZBox3D Box() {
        const Vec lo = Vector(-2.0, 1.0);
        const Vec size = Vector(0.1, 3.0);
        CZBox3D b;
        b.min = FromEigen(lo);
        b.max = FromEigen(lo + size);
        return b;
    }

private:
    std::mt19937 m_engine;
};

std::array<Vec, 8> Corners(const CZBox3D& b) {
    std::array<Vec, 8> out;
    // The bits of i choose the side per axis: bit 0 for x, bit 1 for y, bit 2 for z. For example,
    // i = 5 (binary 101) gives max x, min y, max z.
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = {(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y,
                                       (i & 4) ? b.max.z : b.min.z};
    return out;
}

void ExpectBoxNear(const CZBox3D& box, const Vec& lo, const Vec& hi, double tol) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[i], lo[i], tol) << "axis " << i;
        EXPECT_NEAR(box.max[i], hi[i], tol) << "axis " << i;
    }
}

// Distance of a parent-frame point outside an oriented box (0 inside).
double OrientedBoxDistance(const Vec& p, const Vec& centre, const Eigen::Matrix3d& rotation,
                           const Vec& half) {
    // The transpose of a rotation is its inverse, so this takes the point into the box's own axes.
    // Axes on which the point lies within the half extent clamp to zero and the rest combine as a
    // length: with half (1, 1, 1), local (2, 0.5, 2) leaves (1, 0, 1), a distance of about 1.414.
    const Vec local = rotation.transpose() * (p - centre);
    return (local.cwiseAbs() - half).cwiseMax(0.0).norm();
}

TEST(BoxHelpers, BoxesThroughPosesReferencePosesAndMatricesMatchEigen) {
    ZRandom random(77001);
    for (int trial = 0; trial < 200; ++trial) {
        const CZBox3D box = random.Box();
        const ZPoseCase poseCase = random.Pose();
        const ZPoseCase referenceCase = random.Pose();
        CZFullKS pose, reference;
        Apply(poseCase, pose);
        Apply(referenceCase, reference);
        const Eigen::Affine3d toParent = Affine(poseCase);
        // Reads from right to left: box frame to parent, then parent into the reference pose's
        // frame.
        const Eigen::Affine3d toReference = Affine(referenceCase).inverse() * toParent;

        // The limits start inverted, so the first corner replaces both. The bounds must come from
        // all eight corners, because a turned box can reach its extremes at any of them.
        Vec lo = Vec::Constant(1e30), hi = Vec::Constant(-1e30);
        Vec rlo = lo, rhi = hi;
        for (const Vec& c : Corners(box)) {
            lo = lo.cwiseMin(toParent * c);
            hi = hi.cwiseMax(toParent * c);
            rlo = rlo.cwiseMin(toReference * c);
            rhi = rhi.cwiseMax(toReference * c);
        }
        // A default-constructed box is empty, so growing it by the transformed box leaves exactly
        // the transformed bounds.
        CZBox3D out;
        ZTransformBoxByKS(box, &pose, out, nullptr);
        ExpectBoxNear(out, lo, hi, 1e-3);
        CZBox3D inReference;
        ZTransformBoxByKS(box, &pose, inReference, &reference);
        // The tolerance is wider here because going into the reference frame divides by its
        // scales. A scale of 0.3 magnifies float error more than three times.
        ExpectBoxNear(inReference, rlo, rhi, 2e-2);

        // The out box grows from what it holds.
        CZBox3D grown;
        // Corners lie within 4 of the box origin on each axis, scales reach 3 and positions 5, so
        // no transformed corner comes near x = -100. The old minimum must survive, while the
        // maximum y is the larger of the old 0 and the new bound.
        grown.min = {-100.0f, 0.0f, 0.0f};
        grown.max = {-99.0f, 0.0f, 0.0f};
        ZTransformBoxByKS(box, &pose, grown, nullptr);
        EXPECT_FLOAT_EQ(grown.min.x, -100.0f);
        EXPECT_NEAR(grown.max.y, std::max(0.0, hi.y()), 1e-3);

        // A matrix: the pose's own, which carries row vectors.
        CZBox3D byMatrix;
        // Unlike ZTransformBoxByKS, the matrix version replaces what the out box holds. The box
        // from 5 to 6 put in beforehand would widen the result if it were merged.
        byMatrix.min = {5.0f, 5.0f, 5.0f};
        byMatrix.max = {6.0f, 6.0f, 6.0f};
        ZTransformBoxByMatrix(box, pose.GetMatrix(), byMatrix);
        ExpectBoxNear(byMatrix, lo, hi, 1e-3);
    }
    CZBox3D empty, out;
    CZFullKS pose;
    ZTransformBoxByMatrix(empty, pose.GetMatrix(), out);
    EXPECT_TRUE(out.IsEmpty());
    // A box whose min equals its max is a single point, not an empty box, so it has contents that
    // the empty input must leave alone.
    out.min = out.max = {1.0f, 2.0f, 3.0f};
    ZTransformBoxByKS(empty, &pose, out, nullptr);
    EXPECT_EQ(out.min, (CZVector3{1.0f, 2.0f, 3.0f})) << "an empty box adds nothing";
}

TEST(BoxHelpers, BoundingSpheresHoldEveryCornerAndTouchOne) {
    ZRandom random(77002);
    for (int trial = 0; trial < 200; ++trial) {
        const CZBox3D box = random.Box();
        const ZPoseCase poseCase = random.Pose();
        CZFullKS pose;
        Apply(poseCase, pose);
        CZSphere sphere;
        // Every fourth trial passes no pose, which has to act as the identity. The reference
        // transform below makes the same choice.
        ZBoxBoundingSphere(box, trial % 4 == 0 ? nullptr : &pose, sphere);
        const Eigen::Affine3d toParent = trial % 4 == 0 ? Eigen::Affine3d::Identity() : Affine(poseCase);
        const Vec centre = ToEigen(sphere.centre);
        // The scale acts along the box's own axes before the rotation, so the result is still a
        // rectangular box. Its centre is the midpoint of two opposite corners, and all eight
        // corners are equally far from it.
        EXPECT_LT((centre - 0.5 * (toParent * ToEigen(box.min) + toParent * ToEigen(box.max))).norm(), 1e-4);
        double farthest = 0.0;
        for (const Vec& c : Corners(box)) {
            const double d = (toParent * c - centre).norm();
            EXPECT_LE(d, sphere.radius + 1e-4);
            farthest = std::max(farthest, d);
        }
        EXPECT_NEAR(farthest, sphere.radius, 1e-4) << "one corner lies on the sphere";
        EXPECT_NEAR(sphere.radiusSquared, sphere.radius * sphere.radius, 1e-4);
    }
    CZSphere sphere;
    // The radius is set beforehand so that the zero expected below proves the empty box writes the
    // sphere instead of leaving it as it was.
    sphere.radius = 5.0f;
    ZBoxBoundingSphere(CZBox3D{}, nullptr, sphere);
    EXPECT_EQ(sphere.radius, 0.0f);
    EXPECT_EQ(sphere.radiusSquared, 0.0f);
    EXPECT_EQ(sphere.centre, (CZVector3{0.0f, 0.0f, 0.0f}));
}

TEST(BoxHelpers, TheOverlapVectorIsTheSmallestMoveAfterWhichTheBoxesOnlyTouch) {
    // The unit cube and its copy half a unit along x.
    CZBox3D a, b;
    a.min = {0.0f, 0.0f, 0.0f};
    a.max = {1.0f, 1.0f, 1.0f};
    b.min = {0.5f, 0.0f, 0.0f};
    b.max = {1.5f, 1.0f, 1.0f};
    CZVector3 v;
    // The depth of a's max past b's min on x is 1 - 0.5 = 0.5. The other depths are 1.5 on x and 1
    // on both sides of y and z, so the smallest is 0.5 along +x.
    ZBoxOverlapVector(a, b, v);
    EXPECT_EQ(v, (CZVector3{0.5f, 0.0f, 0.0f}));

    ZRandom random(77003);
    int overlapping = 0;
    for (int trial = 0; trial < 500; ++trial) {
        a = random.Box();
        b = random.Box();
        ZBoxOverlapVector(a, b, v);
        // The six depths, in the documented order; the smallest non-negative.
        const Vec amin = ToEigen(a.min), amax = ToEigen(a.max), bmin = ToEigen(b.min), bmax = ToEigen(b.max);
        // A negative best means that no depth has been accepted yet.
        double best = -1.0;
        Vec expected = Vec::Zero();
        for (int axis = 0; axis < 3; ++axis) {
            const double depths[2] = {amax[axis] - bmin[axis], bmax[axis] - amin[axis]};
            for (int side = 0; side < 2; ++side) {
                // A negative depth means the boxes are already apart on that side, so it cannot be
                // the answer. On a tie the earlier one stays: x before y before z, and a's max
                // side before its min side.
                if (depths[side] < 0.0 || (best >= 0.0 && depths[side] >= best)) continue;
                best = depths[side];
                expected = Vec::Zero();
                // The vector is subtracted from a, so a positive component moves a toward lower
                // coordinates, away from a b that lies on its upper side.
                expected[axis] = side == 0 ? depths[side] : -depths[side];
            }
        }
        EXPECT_LT((ToEigen(v) - expected).norm(), 1e-5);
        // The move is checked only for pairs that clearly overlap. The vector itself has been
        // compared above for every pair, including separated ones.
        if (!a.OverlapsByMargin(b, 1e-3f)) continue;
        ++overlapping;
        CZBox3D moved = a;
        moved.min = a.min - v;
        moved.max = a.max - v;
        EXPECT_TRUE(moved.OverlapsByMargin(b, -1e-5f)) << "still touching, within rounding";
        EXPECT_FALSE(moved.OverlapsByMargin(b, 1e-4f)) << "but no longer overlapping";
    }
    // Guards against a test that passes because almost no random pair overlapped and the move was
    // hardly ever checked.
    EXPECT_GT(overlapping, 50);
    // The vector still holds the last trial's result, so this also shows that an empty box resets
    // it to zero.
    ZBoxOverlapVector(CZBox3D{}, b, v);
    EXPECT_TRUE(v.IsZero());
}

TEST(BoxHelpers, TheClosestPointPushLeavesThePointTheMarginOutsideTheBox) {
    ZRandom random(77004);
    int inside = 0, near = 0, far = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const CZBox3D box = random.Box();
        const ZPoseCase poseCase = random.Pose();
        CZFullKS pose;
        Apply(poseCase, pose);
        const float margin = static_cast<float>(random.Uniform(0.05, 0.5));
        const Eigen::Matrix3d rotation = Rotation(poseCase.euler);
        // A negative scale mirrors the box but does not change its size, so the half extents use
        // the absolute value.
        const Vec half = (ToEigen(box.GetSize()).cwiseProduct(poseCase.scale)).cwiseAbs() * 0.5;
        const Vec centre = Affine(poseCase) * ToEigen(box.GetCenter());
        // Points reach 0.6 past each face while the margin is at most 0.5, so the trials cover
        // points inside, within the margin and beyond it.
        const Vec local = random.Vector(-1.0, 1.0).cwiseProduct(half + Vec::Constant(0.6));
        const Vec p = centre + rotation * local;
        CZVector3 surface, push;
        const bool pushed = ZClosestPointOnBox(box, pose, FromEigen(p), margin, surface, push);
        const double distance = OrientedBoxDistance(p, centre, rotation, half);
        // Distances within 1e-4 of the margin fall between the two checks. Rounding may decide
        // them either way, so both answers are accepted there.
        if (distance >= margin + 1e-4) {
            EXPECT_FALSE(pushed) << "a point the margin away or farther is left alone";
            ++far;
            continue;
        }
        if (distance <= margin - 1e-4) {
            ASSERT_TRUE(pushed) << trial;
        }
        if (!pushed) continue;
        (distance == 0.0 ? inside : near)++;
        // The push is subtracted from the point. Whether it started inside or just outside, it
        // must end exactly the margin away from the box.
        const Vec out = p - ToEigen(push);
        EXPECT_NEAR(OrientedBoxDistance(out, centre, rotation, half), margin, 2e-4) << trial;
        // The surface point: on the box when p was outside it, the margin off
        // the pushed-through face when inside.
        EXPECT_NEAR(OrientedBoxDistance(ToEigen(surface), centre, rotation, half),
                    distance == 0.0 ? margin : 0.0, 2e-4);
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(near, 100);
    EXPECT_GT(far, 100);
}

TEST(BoxHelpers, TheClosestPointCasesOfTheTwoByTwoBox) {
    CZBox3D box;
    box.min = {-1.0f, -1.0f, -1.0f};
    box.max = {1.0f, 1.0f, 1.0f};
    struct Case {
        const char* name;
        CZVector3 scale;
        CZVector3 point;
        float margin;
        bool pushed;
        CZVector3 surface;
        CZVector3 push;
    };
    // Inside, the surface point already includes the margin and the push is the point minus it:
    // for z = -0.9 the -z face is nearest, the surface is -1.1 and the push -0.9 + 1.1 = 0.2.
    // Outside, the push covers only the missing part: at 1.05 with margin 0.1 it is -0.05. At the
    // centre all six faces tie and +x wins.
    const Case cases[] = {
        {"centre: through +x", {1, 1, 1}, {0, 0, 0}, 0.1f, true, {1.1f, 0, 0}, {-1.1f, 0, 0}},
        {"0.05 outside +y", {1, 1, 1}, {0, 1.05f, 0}, 0.1f, true, {0, 1, 0}, {0, -0.05f, 0}},
        {"0.2 outside", {1, 1, 1}, {0, 1.2f, 0}, 0.1f, false, {}, {}},
        {"outside, no margin", {1, 1, 1}, {0, 1.05f, 0}, 0.0f, false, {}, {}},
        {"nearest face -z", {1, 1, 1}, {0.2f, 0.1f, -0.9f}, 0.1f, true, {0.2f, 0.1f, -1.1f}, {0, 0, 0.2f}},
        // Mirrored: half extents are taken positive, so the box is the same.
        {"mirrored, centre", {-1, 1, 1}, {0, 0, 0}, 0.1f, true, {1.1f, 0, 0}, {-1.1f, 0, 0}},
        {"mirrored, -x side", {-2, 1, 1}, {-1.9f, 0.0f, 0.0f}, 0.1f, true, {-2.1f, 0, 0}, {0.2f, 0, 0}},
    };
    for (const Case& c : cases) {
        CZFullKS pose;
        pose.SetScale(c.scale);
        CZVector3 surface, push;
        const bool pushed = ZClosestPointOnBox(box, pose, c.point, c.margin, surface, push);
        EXPECT_EQ(pushed, c.pushed) << c.name;
        if (!pushed || !c.pushed) continue;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(surface[i], c.surface[i], 1e-5) << c.name;
            EXPECT_NEAR(push[i], c.push[i], 1e-5) << c.name;
        }
    }
}

TEST(BoxHelpers, FreeSpaceLimitsFollowTheObstaclesBesideTheBox) {
    // The moving box: -1 ... 1 on every axis at the origin; margin 0.01.
    const CZVector3 m{-1, -1, -1}, M{1, 1, 1}, e{0.01f, 0.01f, 0.01f};
    CZBox3D unit;
    unit.min = {-0.5f, -0.5f, -0.5f};
    unit.max = {0.5f, 0.5f, 0.5f};
    struct Case {
        const char* name;
        CZVector3 obstacleAt;
        CZVector3 euler;
        CZVector3 lower;
        CZVector3 upper;
    };
    const float big = 1000.0f;
    // A limit is the obstacle's near face, here 3 - 0.5 = 2.5 for "+x", and it applies only when
    // the boxes are apart on that single axis. Limits that nothing narrows keep their starting
    // value.
    const Case cases[] = {
        // Beside +x at 3: its near face at 2.5 limits the upper x.
        {"+x", {3, 0, 0}, {}, {-big, -big, -big}, {2.5f, big, big}},
        // Beside -y: the lower y rises to -2.5.
        {"-y", {0, -3, 0}, {}, {-big, -2.5f, -big}, {big, big, big}},
        // Diagonal: apart on two axes, so it limits nothing.
        {"diagonal", {3, 3, 0}, {}, {-big, -big, -big}, {big, big, big}},
        // Overlapping on every axis: nothing to narrow.
        {"overlapping", {0.5f, 0, 0}, {}, {-big, -big, -big}, {big, big, big}},
        // Touching within the margin counts as overlapping on that axis.
        {"touching", {1.5f, 0, 0}, {}, {-big, -big, -big}, {1.0f, big, big}},
        // Turned 45 degrees about z: its bounds reach sqrt(0.5) toward the box.
        {"turned", {0, 0, 4}, {0, 0, 0.78539816f}, {-big, -big, -big}, {big, big, 3.5f}},
    };
    for (const Case& c : cases) {
        CZFullKS moving, obstacle;
        obstacle.SetPosition(c.obstacleAt);
        obstacle.SetEuler(c.euler);
        // The function narrows the limits it is given, so each case has to start again from
        // wide-open ones.
        CZVector3 lower{-big, -big, -big}, upper{big, big, big};
        ZUpdateFreeSpaceLimits(moving, obstacle, unit, m, M, e, lower, upper);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(lower[i], c.lower[i], 1e-5) << c.name << " axis " << i;
            EXPECT_NEAR(upper[i], c.upper[i], 1e-5) << c.name << " axis " << i;
        }
    }
    // A moved and turned moving pose: the obstacle is taken into its frame.
    CZFullKS moving, obstacle;
    moving.SetPosition({10, 0, 0});
    moving.SetEuler({0, 0, 1.5707963f});  // local +x is world +y
    // The obstacle is 4 away along world +y, which is local +x of the moving pose. Its near face
    // is then at 4 - 0.5 = 3.5 on the local x axis.
    obstacle.SetPosition({10, 4, 0});
    CZVector3 lower{-big, -big, -big}, upper{big, big, big};
    ZUpdateFreeSpaceLimits(moving, obstacle, unit, m, M, e, lower, upper);
    EXPECT_NEAR(upper.x, 3.5f, 1e-4);
    EXPECT_NEAR(lower.y, -big, 1e-3);
}

TEST(BoxHelpers, TheAnchorRotationTurnsAnchorTwoOntoTheRayTowardAnchorOne) {
    ZRandom random(77005);
    for (int trial = 0; trial < 200; ++trial) {
        const ZPoseCase c1 = random.Pose(), c2 = random.Pose();
        CZFullKS pose1, pose2;
        Apply(c1, pose1);
        Apply(c2, pose2);
        const Vec a = random.Vector(-1, 1), b = random.Vector(-1, 1);
        CZOrientation rotation;
        ZAnchorAlignRotation(FromEigen(a), pose1, FromEigen(b), pose2, rotation);
        // The rotation turns about pose 2's origin, so both anchors are compared as offsets from
        // that point.
        const Vec origin = c2.position;
        const Vec worldA = Affine(c1) * a, worldB = Affine(c2) * b;
        CZVector3 turned;
        rotation.GetRotated(FromEigen(worldB - origin), turned);
        const Vec t = ToEigen(turned);
        const Vec toward = (worldA - origin).normalized();
        EXPECT_LT((t.normalized() - toward).norm(), 1e-3) << "on the ray toward anchor 1";
        EXPECT_NEAR(t.norm(), (worldB - origin).norm(), 1e-3) << "a rotation keeps the distance";
    }
    // Degenerate: anchor 2 at pose 2's origin, or both anchors at one point.
    CZFullKS pose1, pose2;
    pose1.SetPosition({1, 2, 3});
    CZOrientation rotation;
    // Starting from a rotation that is not the identity shows that the degenerate cases write the
    // identity instead of returning early with the old value.
    rotation.SetEulerXYZ(0.3f, 0.2f, 0.1f);
    ZAnchorAlignRotation({1, 0, 0}, pose1, {0, 0, 0}, pose2, rotation);
    EXPECT_TRUE(rotation.IsIdentity());
    rotation.SetEulerXYZ(0.3f, 0.2f, 0.1f);
    ZAnchorAlignRotation({0, 0, 0}, pose1, {1, 2, 3}, pose2, rotation);
    EXPECT_TRUE(rotation.IsIdentity());
}

TEST(BoxHelpers, OverlapSearchesAndWorldBoundsFindTheFirstOverlap) {
    CZBox3D box;
    box.min = {0, 0, 0};
    box.max = {2, 1, 1};
    std::vector<CZBox3D> list(3);
    list[0].min = {1.95f, 0, 0};  // overlaps by 0.05 only
    list[0].max = {3, 1, 1};
    list[1].min = {1.5f, 0, 0};  // overlaps by 0.5
    list[1].max = {3, 1, 1};
    list[2] = box;
    // A starting value that is no valid index for three boxes, so the function must write the
    // index itself.
    int32_t index = 7;
    // Margin 0.1 x the largest size (2) = 0.2: the second box is the first.
    EXPECT_TRUE(ZFindOverlappingBox(box, list, 0.1f, index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(ZFindOverlappingBox(box, list, 0.0f, index));
    EXPECT_EQ(index, 0);
    // The span holds only the first box, whose overlap of 0.05 is below the 0.2 margin. A failed
    // search sets the index to -1 and does not keep the 0 from the call before.
    EXPECT_FALSE(ZFindOverlappingBox(box, std::span<const CZBox3D>(list).first(1), 0.1f, index));
    EXPECT_EQ(index, -1);

    CZFullKS poseA, poseB;
    poseB.SetPosition({2.5f, 0, 0});
    poseB.SetEuler({0, 0, 0.78539816f});
    CZVector3 v;
    CZBox3D unit;
    unit.min = {-0.5f, -0.5f, -0.5f};
    unit.max = {0.5f, 0.5f, 0.5f};
    // B turned 45 degrees reaches to 2.5 - sqrt(0.5) = 1.79 in x.
    ASSERT_TRUE(ZWorldBoxesOverlap(box, poseA, unit, poseB, v));
    EXPECT_NEAR(v.x, 2.0f - (2.5f - std::sqrt(0.5f)), 1e-5);
    // At x = 3 the turned box starts at about 2.29, past the other's maximum of 2, so the vector
    // left by the overlapping case must be cleared.
    poseB.SetPosition({3.0f, 0, 0});
    EXPECT_FALSE(ZWorldBoxesOverlap(box, poseA, unit, poseB, v));
    EXPECT_TRUE(v.IsZero());
    EXPECT_FALSE(ZWorldBoxesOverlap(CZBox3D{}, poseA, unit, poseB, v));
}

}  // namespace box_helpers_test
