// The contour constraint against Boost.Geometry and Eigen: after the commit
// pose origins (squares from reference box faces, an L-shaped and a star
// curve; inside and outside) and own box footprints (squares) lie on the
// right side of the contour in its plane, in double, within 1e-4; a curve
// given clockwise gives the result of the same curve counter-clockwise; the
// offset mode follows a rigidly moving reference (Eigen) and solves once,
// capturing again, after a resize beyond the snap distance; the settings,
// ports and freedoms; the records read at every stream version from
// hand-built bytes and written back byte for byte; and in a built world,
// deleting the contour's curve or its shape removes the constraint.
#include "animation/constraints/ContourCns.h"

#include "animation/AnimationClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/SubdivCurve.h"
#include "host/PluginClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/animation/ObjectGraphTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace contour_cns_test {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;  // counter-clockwise, closed
using BLine = bg::model::linestring<BPoint>;

constexpr double kTolerance = 1e-4;

// An object whose local box the test sets.
class ZBoxedObject : public CZNullObject {
public:
    ZBoxedObject() {
        box.SetEmpty();
        SetKS(&pose);
    }
    ~ZBoxedObject() override { SetKS(nullptr); }
    const CZBox3D* GetLocalBBox() override { return &box; }
    void SetHalfSizes(const CZVector3& centre, const CZVector3& half) {
        box.SetEmpty();
        box.AddPoint(centre - half);
        box.AddPoint(centre + half);
    }
    CZFullKS pose;
    CZBox3D box;
};

// A shape showing a curve through the given points.
struct ZCurveShape {
    void Set(const std::vector<CZVector3>& points, bool closed) {
        for (const CZVector3& p : points) curve.AppendControlPoint(p);
        curve.SetClosed(closed);
        shape.SetGeometry(&curve);
        shape.SetKS(&pose);
    }
    CZSubdivCurve curve;
    CZFullKS pose;
    CZShape shape;
};

// A constraint on own's pose with its mixer of priority 2000, against the
// reference box object or the curve shape.
struct ZSetup {
    ZSetup() : ZSetup(nullptr, false) {}
    ZSetup(const std::vector<CZVector3>* curvePoints, bool closed) {
        cns.SetFramework(&fw);
        mixer.SetTarget(&own.pose, 2000);
        if (curvePoints) curve.Set(*curvePoints, closed);
        cns.Setup(&own.pose, curvePoints ? static_cast<CZObject*>(&curve.shape) : &reference, &mixer);
    }
    ~ZSetup() {
        cns.Reset();
        mixer.Reset();
        curve.shape.SetGeometry(nullptr);
        curve.shape.SetKS(nullptr);
    }
    int32_t Commit() {
        const int32_t r = cns.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    ZBoxedObject reference, own;
    ZCurveShape curve;
    CZPoseMixer mixer;
    CZContourCns cns;
};

Eigen::Vector3d E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

Eigen::Quaterniond Q(const CZFullKS& pose) {
    const CZQuat q = pose.GetQuaternion();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

// Local point to the parent frame of a pose: p + R (s . c), in double.
Eigen::Vector3d World(const CZFullKS& pose, const Eigen::Vector3d& c) {
    return E(pose.GetPosition()) + Q(pose) * c.cwiseProduct(E(pose.GetScale()));
}

void SetQuat(CZFullKS& pose, const Eigen::Quaterniond& q) {
    CZOrientation o;
    o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
    pose.SetOrientation(o);
}

struct ZRandom {
    explicit ZRandom(unsigned seed) : rng(seed) {}
    double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    CZVector3 V(double a, double b) { return {float(U(a, b)), float(U(a, b)), float(U(a, b))}; }
    Eigen::Quaterniond Rotation() {
        std::normal_distribution<double> n(0.0, 1.0);
        return Eigen::Quaterniond(n(rng), n(rng), n(rng), n(rng)).normalized();
    }
    std::mt19937 rng;
};

// The contour's plane in double: an orthonormal basis (u, v) in it, its
// normal and a point of it; 2D coordinates and the height above it.
struct ZPlane2D {
    ZPlane2D(const std::vector<Eigen::Vector3d>& polygon) {
        // Newell's normal of the polygon.
        n.setZero();
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Eigen::Vector3d& a = polygon[i];
            const Eigen::Vector3d& b = polygon[(i + 1) % polygon.size()];
            n += Eigen::Vector3d((a.y() - b.y()) * (a.z() + b.z()), (a.z() - b.z()) * (a.x() + b.x()),
                                 (a.x() - b.x()) * (a.y() + b.y()));
        }
        n.normalize();
        u = n.unitOrthogonal();
        v = n.cross(u);
        origin = polygon[0];
        for (const Eigen::Vector3d& p : polygon) ring.push_back(Flat(p));
        shape = PolygonOf(ring);
    }
    BPoint Flat(const Eigen::Vector3d& p) const { return {u.dot(p - origin), v.dot(p - origin)}; }
    double Height(const Eigen::Vector3d& p) const { return n.dot(p - origin); }
    static BPolygon PolygonOf(const std::vector<BPoint>& points) {
        BPolygon polygon;
        for (const BPoint& p : points) bg::append(polygon.outer(), p);
        bg::correct(polygon);  // either winding
        return polygon;
    }
    BLine Boundary() const {
        BLine line(ring.begin(), ring.end());
        line.push_back(ring.front());
        return line;
    }
    // Inside or on the boundary (within the tolerance).
    bool Covers(const BPoint& p) const {
        return bg::covered_by(p, shape) || bg::distance(p, Boundary()) <= kTolerance;
    }
    // Not strictly inside (within the tolerance of the boundary).
    bool Excludes(const BPoint& p) const {
        return !bg::within(p, shape) || bg::distance(p, Boundary()) <= kTolerance;
    }
    Eigen::Vector3d n, u, v, origin;
    std::vector<BPoint> ring;
    BPolygon shape;
};

// The four corners of a box face in the box's frame, around the face.
std::vector<Eigen::Vector3d> FaceCorners(const CZBox3D& box, int32_t face) {
    const int k = face % 3;
    const double level = face < 3 ? box.max[k] : box.min[k];
    std::vector<Eigen::Vector3d> out;
    for (int i = 0; i < 4; ++i) {
        Eigen::Vector3d c;
        c[k] = level;
        c[(k + 1) % 3] = (i == 1 || i == 2) ? box.max[(k + 1) % 3] : box.min[(k + 1) % 3];
        c[(k + 2) % 3] = (i >= 2) ? box.max[(k + 2) % 3] : box.min[(k + 2) % 3];
        out.push_back(c);
    }
    return out;
}

// The footprint of an object's box on the plane: its face along the given
// axis (the box is turned only about that axis, so both faces along it
// project alike).
BPolygon Footprint(const ZPlane2D& plane, ZBoxedObject& o, int32_t face) {
    std::vector<BPoint> corners;
    for (const Eigen::Vector3d& c : FaceCorners(o.box, face)) corners.push_back(plane.Flat(World(o.pose, c)));
    return ZPlane2D::PolygonOf(corners);
}

// Star-shaped closed curve around the origin in the plane z = 0.3,
// counter-clockwise seen from +z.
std::vector<CZVector3> Star(ZRandom& random, int n) {
    std::vector<CZVector3> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n, r = random.U(1.2, 2.5);
        out.push_back({float(r * std::cos(a)), float(r * std::sin(a)), 0.3f});
    }
    return out;
}

std::vector<CZVector3> LShape() {
    return {{-1, -1, 0.3f},     {2, -1, 0.3f},   {2, 0.5f, 0.3f},
            {0.5f, 0.5f, 0.3f}, {0.5f, 2, 0.3f}, {-1, 2, 0.3f}};
}

TEST(ContourCns, SquaresOfBoxFacesHoldOriginsAndOwnBoxesOnTheirSide) {
    ZRandom random(7144);
    int moved = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        ZSetup s;
        const bool inside = round % 2 == 0, ownBox = (round / 2) % 2 == 1;
        const int32_t face = (round / 4) % 6;
        s.reference.SetHalfSizes(random.V(-0.5, 0.5), random.V(1.0, 2.0));
        s.reference.pose.SetPosition(random.V(-2.0, 2.0));
        const Eigen::Quaterniond rr = random.Rotation();
        SetQuat(s.reference.pose, rr);
        CZVector3 scale = random.V(0.6, 1.6);
        if (round % 5 == 0) scale.y = -scale.y;  // mirrored
        s.reference.pose.SetScale(scale);
        s.cns.SetFace(face);
        s.cns.SetSolverMode(inside);
        s.cns.SetUseOwnBounds(ownBox);
        s.own.pose.SetPosition(s.reference.pose.GetPosition() + random.V(-3.0, 3.0));
        if (ownBox) {
            // A box turned only about the face's axis, so that its faces
            // along the normal are parallel to the contour.
            s.own.SetHalfSizes(random.V(-0.1, 0.1), random.V(0.1, 0.4));
            Eigen::Vector3d axis = Eigen::Vector3d::Zero();
            axis[face % 3] = 1.0;
            SetQuat(s.own.pose, rr * Eigen::Quaterniond(Eigen::AngleAxisd(random.U(0.0, 6.3), axis)));
            if (round % 3 == 0) s.own.pose.SetScale({-1.0f, -1.0f, -1.0f});  // mirrored
        }
        const CZVector3 before = s.own.pose.GetPosition();
        ASSERT_EQ(s.Commit(), 7);
        if (!(s.own.pose.GetPosition() == before)) ++moved;

        std::vector<Eigen::Vector3d> contour;
        for (const Eigen::Vector3d& c : FaceCorners(s.reference.box, face))
            contour.push_back(World(s.reference.pose, c));
        const ZPlane2D plane(contour);
        const Eigen::Vector3d p = E(s.own.pose.GetPosition());
        EXPECT_NEAR(plane.Height(p), 0.0, kTolerance) << "moved into the contour's plane";
        if (!ownBox) {
            EXPECT_TRUE(inside ? plane.Covers(plane.Flat(p)) : plane.Excludes(plane.Flat(p)));
            continue;
        }
        const BPolygon footprint = Footprint(plane, s.own, face);
        for (const BPoint& c : footprint.outer()) EXPECT_TRUE(inside ? plane.Covers(c) : plane.Excludes(c));
        if (!inside) {
            // Nor does a corner of the contour lie within the footprint (so
            // the two only touch: both are convex and the footprint is the
            // smaller).
            const BLine edge(footprint.outer().begin(), footprint.outer().end());
            for (const BPoint& c : plane.ring)
                EXPECT_FALSE(bg::within(c, footprint) && bg::distance(c, edge) > kTolerance);
        }
    }
    EXPECT_GT(moved, 150) << "the random cases move the object often";
}

TEST(ContourCns, CurvesHoldOriginsOnTheirSideAndBothWindingsAgree) {
    ZRandom random(7145);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const bool inside = round % 2 == 0;
        std::vector<CZVector3> points = round % 4 < 2 ? LShape() : Star(random, 7);
        const CZVector3 position = random.V(-2.0, 2.0), scale = random.V(0.6, 1.6);
        const Eigen::Quaterniond rotation = random.Rotation();
        const CZVector3 start = position + random.V(-3.0, 3.0);
        CZVector3 results[2];
        for (int winding = 0; winding < 2; ++winding) {
            ZSetup s(&points, true);
            s.curve.pose.SetPosition(position);
            s.curve.pose.SetScale(scale);
            SetQuat(s.curve.pose, rotation);
            s.cns.SetSolverMode(inside);
            s.cns.SetUseOwnBounds(false);
            s.own.pose.SetPosition(start);
            ASSERT_EQ(s.Commit(), 7);
            results[winding] = s.own.pose.GetPosition();

            std::vector<Eigen::Vector3d> contour;
            for (const CZVector3& c : points) contour.push_back(World(s.curve.pose, E(c)));
            const ZPlane2D plane(contour);
            const Eigen::Vector3d p = E(results[winding]);
            EXPECT_NEAR(plane.Height(p), 0.0, kTolerance);
            EXPECT_TRUE(inside ? plane.Covers(plane.Flat(p)) : plane.Excludes(plane.Flat(p)));
            std::reverse(points.begin(), points.end());
        }
        EXPECT_LT((E(results[0]) - E(results[1])).norm(), kTolerance) << "clockwise: the same result";
    }
}

TEST(ContourCns, AContourWithoutPointsOnlyMovesIntoItsPlane) {
    // An open curve (along x, so that its normal is +z): no contour; the
    // plane goes through the reference's position.
    const std::vector<CZVector3> line = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
    ZSetup s(&line, false);
    s.curve.pose.SetPosition({0.0f, 0.0f, 1.0f});
    s.own.pose.SetPosition({5.0f, 6.0f, 7.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{5.0f, 6.0f, 1.0f}));
    EXPECT_TRUE(s.cns.GetContourPoints().empty());
    s.cns.SetKeepOffset(true);
    s.own.pose.SetPosition({5.0f, 6.0f, 7.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{5.0f, 6.0f, 7.0f})) << "the distance is kept";

    // A reference without a box has no face: into the plane of face 1
    // (+y) through the reference's position, nowhere else.
    ZSetup b;
    b.reference.pose.SetPosition({0.0f, 2.0f, 0.0f});
    b.cns.SetFace(1);
    b.own.pose.SetPosition({5.0f, 6.0f, 7.0f});
    EXPECT_EQ(b.Commit(), 7);
    EXPECT_TRUE(b.cns.GetContourPoints().empty());
    EXPECT_LT((E(b.own.pose.GetPosition()) - Eigen::Vector3d(5.0, 2.0, 7.0)).norm(), 1e-5);
}

// The reference's rigid transform (scale unchanged) applied to a point.
Eigen::Vector3d Carry(const Eigen::Vector3d& p, const Eigen::Vector3d& fromPos,
                      const Eigen::Quaterniond& from, const Eigen::Vector3d& toPos,
                      const Eigen::Quaterniond& to) {
    return toPos + to * (from.inverse() * (p - fromPos));
}

TEST(ContourCns, OffsetModeFollowsARigidlyMovingReference) {
    ZRandom random(7146);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ZSetup s;
        s.reference.SetHalfSizes(random.V(-0.5, 0.5), random.V(1.0, 2.0));
        s.reference.pose.SetPosition(random.V(-2.0, 2.0));
        SetQuat(s.reference.pose, random.Rotation());
        s.reference.pose.SetScale(random.V(0.6, 1.6));
        s.cns.SetFace(round % 6);
        s.cns.SetKeepOffset(round % 3 == 0);
        s.own.pose.SetPosition(random.V(-3.0, 3.0));
        SetQuat(s.own.pose, random.Rotation());
        ASSERT_EQ(s.Commit(), 7);
        s.cns.SetPositionOnly(false);
        CZTypedValue freedom;
        EXPECT_EQ(s.cns.GetPositionFreedom(freedom), 0);
        for (int step = 0; step < 3; ++step) {
            const Eigen::Vector3d fromPos = E(s.reference.pose.GetPosition());
            const Eigen::Quaterniond from = Q(s.reference.pose), own = Q(s.own.pose);
            const Eigen::Vector3d p = E(s.own.pose.GetPosition());
            s.reference.pose.SetPosition(random.V(-2.0, 2.0));
            SetQuat(s.reference.pose, random.Rotation());
            ASSERT_EQ(s.Commit(), 7);
            const Eigen::Vector3d toPos = E(s.reference.pose.GetPosition());
            const Eigen::Quaterniond to = Q(s.reference.pose);
            EXPECT_LT((E(s.own.pose.GetPosition()) - Carry(p, fromPos, from, toPos, to)).norm(), 1e-4);
            EXPECT_LT(Q(s.own.pose).angularDistance(to * from.inverse() * own), 1e-3);
        }
    }
}

TEST(ContourCns, AResizeBeyondTheSnapDistanceIsSolvedOnceAndCapturedAgain) {
    ZSetup s;
    s.reference.SetHalfSizes({0, 0, 0}, {2.0f, 2.0f, 0.5f});
    s.cns.SetFace(2);  // the top, z = 0.5
    s.own.pose.SetPosition({1.5f, 1.5f, 3.0f});
    ASSERT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{1.5f, 1.5f, 0.5f}));
    s.cns.SetPositionOnly(false);
    EXPECT_EQ(s.cns.GetContourSize(), (CZVector2{4.0f, 4.0f}));

    // Within the snap distance (0.01): followed, not solved.
    s.reference.SetHalfSizes({0, 0, 0}, {2.0f, 1.996f, 0.5f});
    ASSERT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{1.5f, 1.5f, 0.5f}));
    EXPECT_EQ(s.cns.GetContourSize(), (CZVector2{4.0f, 4.0f}));

    // Shrunk beyond it: the object, now outside, is solved back in once and
    // the offsets and size are captured again.
    s.reference.SetHalfSizes({0, 0, 0}, {1.0f, 1.0f, 0.5f});
    ASSERT_EQ(s.Commit(), 7);
    const CZVector3 solved = s.own.pose.GetPosition();
    EXPECT_LE(std::max(std::fabs(solved.x), std::fabs(solved.y)), 1.0f + 1e-4f);
    EXPECT_EQ(s.cns.GetContourSize(), (CZVector2{2.0f, 2.0f}));
    EXPECT_FALSE(s.cns.IsPositionOnly());

    // The next commit follows again: a rigid move carries the solved place.
    const Eigen::Quaterniond turn(Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()));
    SetQuat(s.reference.pose, turn);
    s.reference.pose.SetPosition({1.0f, -2.0f, 0.5f});
    ASSERT_EQ(s.Commit(), 7);
    const Eigen::Vector3d expected =
        Carry(E(solved), Eigen::Vector3d::Zero(), Eigen::Quaterniond::Identity(), {1.0, -2.0, 0.5}, turn);
    EXPECT_LT((E(s.own.pose.GetPosition()) - expected).norm(), 1e-5);
}

TEST(ContourCns, SettingsPortsFreedomsAndSatisfaction) {
    ZSetup s;
    // Face: 7 set gives 5, below 0 gives 0 (also through the parameter).
    s.cns.SetFace(7);
    EXPECT_EQ(s.cns.GetFace(), 5);
    s.cns.SetLong(zcontourcns::kFace, 0, -3);
    EXPECT_EQ(s.cns.GetFace(), 0);

    EXPECT_EQ(s.cns.GetInputCount(), 4) << "no constrained geometry";
    EXPECT_EQ(ZGetInputPort(s.cns, 1).entity, &s.reference.pose);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).entity, &s.own.pose);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).id, zparam::kAny);
    EXPECT_EQ(ZGetInputPort(s.cns, 3).entity, &s.reference);
    EXPECT_EQ(ZGetInputPort(s.cns, 3).id, 30000007);
    EXPECT_EQ(s.cns.GetInputBound(2), 1999);
    EXPECT_EQ(s.cns.GetInputBound(1), 1000000);
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).id, 40400000);
    EXPECT_GE(s.reference.GetInputProcessors().Find(&s.cns), 0);
    EXPECT_GE(s.reference.pose.GetInputProcessors().Find(&s.cns), 0);
    EXPECT_EQ(s.cns.GetReferenceObject(), &s.reference.pose);
    s.cns.SetUseOwnBounds(false);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).id, 20002000);

    CZTypedValue freedom;
    EXPECT_EQ(s.cns.GetPositionFreedom(freedom), 2);
    EXPECT_TRUE(s.cns.IsParamWritable(zcontourcns::kSolverMode));
    s.cns.ResetSolver();
    EXPECT_FALSE(s.cns.IsPositionOnly());
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).id, 40400006);
    EXPECT_EQ(s.cns.GetPositionFreedom(freedom), 0);
    EXPECT_FALSE(s.cns.IsParamWritable(zcontourcns::kKeepOffset));
    EXPECT_TRUE(s.cns.IsParamWritable(zcontourcns::kFace));
    bool offsets = true;
    s.cns.HasOffsets(offsets);
    EXPECT_FALSE(offsets);
    EXPECT_TRUE(s.cns.IsPositionOnly());

    // Satisfied within threshold 1 (inactive); with keep offset always.
    s.reference.SetHalfSizes({0, 0, 0}, {1.0f, 1.0f, 1.0f});
    s.cns.SetFace(2);
    s.own.pose.SetPosition({0.5f, 0.5f, 1.05f});
    EXPECT_FALSE(s.cns.IsSatisfied()) << "no thresholds: a distance of 0 only";
    s.cns.SetThresholds(0.1f, 0.01f);
    EXPECT_TRUE(s.cns.IsSatisfied());
    s.own.pose.SetPosition({1.5f, 0.5f, 1.0f});
    EXPECT_FALSE(s.cns.IsSatisfied());
    s.cns.SetKeepOffset(true);
    EXPECT_TRUE(s.cns.IsSatisfied());

    // The curve reference: free, and its curve among the inputs.
    const std::vector<CZVector3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ZSetup c(&triangle, true);
    EXPECT_EQ(c.cns.GetPositionFreedom(freedom), 3);
    EXPECT_EQ(ZGetInputPort(c.cns, 3).entity, &c.curve.curve);
    EXPECT_GE(c.curve.curve.GetInputProcessors().Find(&c.cns), 0);
}

// ---------------------------------------------------------------------------
// Records

std::vector<uint8_t> Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(ztestpaths::GenDataDir()) + "/contour_cns_" + name + ext,
                       std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct ZRecordRow {
    const char* name;
    int16_t build;  // stream version 3.0.build
    bool solver, own, keep, positionOnly;
    int32_t face;
    float threshold1, threshold2;
};

// clang-format off
const ZRecordRow kRecords[] = {
    // name           build  solver  own    keep   pos. only face t1     t2
    {"3_0_24",         24,   true,   true,  false, true,     0,   0.0f,  0.0f},
    {"3_0_25",         25,   false,  true,  false, true,     0,   0.0f,  0.0f},
    {"3_0_38",         38,   true,   false, true,  true,     4,   0.05f, 0.05f},
    {"3_0_48_on",      48,   true,   true,  false, true,     2,   0.02f, 0.04f},
    {"3_0_48_off",     48,   false,  true,  true,  false,    3,   0.0f,  0.0f},
    {"face_9",         48,   true,   true,  false, true,     5,   0.0f,  0.0f},
};
// clang-format on

TEST(ContourCnsRecords, EveryVersionReadsAndTheNewestLayoutIsWrittenBackByteForByte) {
    for (const ZRecordRow& row : kRecords) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> read = Fixture(row.name, ".read"), write = Fixture(row.name, ".write");
        CZContourCns cns;
        CZIMemoryStream in;
        ZOpenStream(in, read, 3, 0, row.build);
        ASSERT_EQ(cns.ReadData(in), 7);
        EXPECT_EQ(cns.GetSolverMode(), row.solver);
        EXPECT_EQ(cns.IsUseOwnBounds(), row.own);
        EXPECT_EQ(cns.IsKeepOffset(), row.keep);
        EXPECT_EQ(cns.IsPositionOnly(), row.positionOnly);
        EXPECT_EQ(cns.GetFace(), row.face);
        EXPECT_EQ(cns.GetThreshold1(), row.threshold1);
        EXPECT_EQ(cns.GetThreshold2(), row.threshold2);
        EXPECT_FLOAT_EQ(cns.GetMixWeight(),
                        row.build == 48 && row.positionOnly && row.face == 2 ? 1.0f : 0.5f);
        EXPECT_STREQ(cns.GetNameText(), "c");
        if (!row.positionOnly) {
            EXPECT_EQ(cns.GetPositionOffset(), (CZVector3{0.5f, -1.0f, 2.0f}));
            EXPECT_EQ(cns.GetOrientationOffset().GetQuat(), (CZQuat{0.5f, 0.5f, 0.5f, 0.5f}));
            EXPECT_EQ(cns.GetContourSize(), (CZVector2{2.0f, 3.0f}));
        }
        CZOMemoryStream out;
        ASSERT_EQ(cns.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), write);
    }
    // Cut off in the orientation offset: -4, and the separator still takes
    // the solver mode read (outside).
    CZContourCns cns;
    const std::vector<uint8_t> cut = Fixture("truncated_offsets", ".read");
    CZIMemoryStream in;
    ZOpenStream(in, cut, 3, 0, 48);
    EXPECT_EQ(cns.ReadData(in), -4);
    EXPECT_FALSE(cns.GetSolverMode());
}

TEST(ContourCnsRecords, ReferencesRoundTripAndAWrongClassFailsBeforeAnyLink) {
    enum Address : int32_t { kPose = 11, kReference = 12, kMixer = 13, kOtherPose = 14 };
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    ZBoxedObject reference;
    CZFullKS pose, other;
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 2000);
    pose.SetStreamAddress(kPose);
    reference.SetStreamAddress(kReference);
    mixer.SetStreamAddress(kMixer);
    other.SetStreamAddress(kOtherPose);
    fw.fake.entities = {{kPose, &pose}, {kReference, &reference}, {kMixer, &mixer}, {kOtherPose, &other}};
    const ZBytes refs = ZBytes().i32(kPose).i32(kReference).i32(kMixer);
    {
        CZContourCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream r;
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(cns.ReadRefs(r), 7);
        EXPECT_EQ(cns.GetConstrainedObject(), &pose);
        EXPECT_EQ(cns.GetReferenceObject(), &reference.pose) << "the reference object's pose, derived";
        EXPECT_EQ(mixer.GetContributorCount(), 1);
        EXPECT_GE(reference.GetInputProcessors().Find(&cns), 0);
        CZOMemoryStream out;
        ASSERT_EQ(cns.WriteRefs(out), 7);
        EXPECT_EQ(out.Bytes(), refs.bytes);
        cns.Reset();
    }
    for (const ZBytes& bad : {ZBytes().i32(kReference).i32(kReference).i32(kMixer),
                              ZBytes().i32(kPose).i32(kOtherPose).i32(kMixer),
                              ZBytes().i32(kPose).i32(kReference).i32(kPose), ZBytes().i32(kPose).u8(0)}) {
        CZContourCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream r;
        ZOpenStream(r, bad.bytes);
        EXPECT_EQ(cns.ReadRefs(r), -4);
        EXPECT_EQ(mixer.GetContributorCount(), 0) << "no link before every reference was read";
        EXPECT_EQ(reference.GetInputProcessors().GetCount(), 0);
        EXPECT_LT(pose.GetInputProcessors().Find(&cns), 0);
    }
    mixer.Reset();
}

// ---------------------------------------------------------------------------
// In a built world

struct ZWorld : zobjectgraph::ZObjectGraph {
    // A shape showing a closed square curve of half size 2 in z = 0.
    CZShape* Room() {
        auto* shape = dynamic_cast<CZShape*>(f.fw.Entities().CreateObject(zcid::kShape));
        auto* curve = dynamic_cast<CZSubdivCurve*>(f.fw.Entities().CreateDataMap(zcid::kSubdivCurve));
        f.fw.WorldLists().AddDataMapToWorld(curve, f.Index());
        for (const CZVector3& p : std::vector<CZVector3>{{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}})
            curve->AppendControlPoint(p);
        curve->SetClosed(true);
        shape->SetGeometry(curve);
        Place(shape, "room");
        return shape;
    }
    CZContourCns* Contour(CZObject* constrained, CZObject* reference) {
        auto* cns = dynamic_cast<CZContourCns*>(f.fw.Entities().CreateProcessor(zcid::kContourCns));
        cns->Setup(constrained->GetKS(), reference,
                   f.fw.Animation().GetPoseMixer(constrained->GetKS(), 2000, true));
        f.fw.Lifecycle().AddProcessorToWorld(cns, f.Index(), true);
        return cns;
    }
};

TEST(ContourCnsGraph, DeletingTheCurveOrItsShapeRemovesTheConstraint) {
    for (const bool deleteShape : {false, true}) {
        SCOPED_TRACE(deleteShape);
        ZWorld w;
        CZShape* room = w.Room();
        CZObject* chair = new CZNullObject;
        w.Place(chair, "chair")->SetPosition({5.0f, 1.0f, 3.0f});
        const CZEntityAddr link(w.Contour(chair, room));
        w.Update();
        EXPECT_EQ(chair->GetKS()->GetPosition(), (CZVector3{2.0f, 1.0f, 0.0f})) << "pulled onto the square";
        auto* cns = static_cast<CZContourCns*>(link.GetEntity());
        CZConstraint* clone = cns->CloneForObject(w.Place(new CZNullObject, "stool"));
        ASSERT_NE(clone, nullptr);
        const CZEntityAddr cloneLink(clone);
        if (deleteShape)
            w.f.fw.GetUniverse()->DestroyEntityNow(room, true);
        else
            w.f.fw.GetUniverse()->DeleteDataMap(room->GetGeometry());
        EXPECT_EQ(link.GetEntity(), nullptr);
        EXPECT_EQ(cloneLink.GetEntity(), nullptr);
        w.Update();
        chair->GetKS()->SetPosition({7.0f, 0.0f, 0.0f});
        w.Update();
        EXPECT_EQ(chair->GetKS()->GetPosition(), (CZVector3{7.0f, 0.0f, 0.0f})) << "free again";
    }
}

}  // namespace contour_cns_test
