// Surface constraint: a tracked contact point lands on the closest point of
// random meshes (brute force in double, in the surface's frame) under
// rotated, non-uniformly scaled poses; the maximum step walks and stops;
// orient turns the normal axis onto the face normal taken through Eigen's
// inverse transpose; the orient and track-closest switches (priority,
// channel, outputs, mixer) and clones in a built framework; the record from
// hand-built bytes.
#include "animation/constraints/SurfaceCns.h"

#include "animation/AnimationClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "host/PluginClasses.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/animation/ObjectGraphTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace surface_cns_test {

using V3 = Eigen::Vector3d;
using zmeshtest::AddFaces;
using zmeshtest::AddVertices;

// Widens the float vector to double, so the reference maths below adds no float rounding of its
// own to the values it checks.
V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// The linear part of a pose (rotation after scale) and the whole map.
Eigen::Matrix3d Linear(const CZFullKS& pose) {
    // Eigen's constructor takes w first. The quaternion is renormalized in double because a unit
    // quaternion rounded to float is slightly off unit length, which would leak a small scale into
    // the matrix.
    const CZQuat q = pose.GetQuaternion();
    const Eigen::Matrix3d r = Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix();
    // The diagonal stands on the right, so scale acts on the point before the rotation does.
    // Swapping the two would shear rotated poses whose scale differs by axis.
    return r * D(pose.GetScale()).asDiagonal();
}
V3 ToWorld(const CZFullKS& pose, const V3& p) {
    return Linear(pose) * p + D(pose.GetPosition());
}
V3 ToLocal(const CZFullKS& pose, const V3& p) {
    // Undoes ToWorld in reverse order, translation first and then the linear part. The inverse
    // needs non-zero scales on all three axes; the scaled poses of ZRandom keep them between 0.5
    // and 2.
    return Linear(pose).inverse() * (p - D(pose.GetPosition()));
}

// One seeded engine feeds all draws, so a round can be repeated exactly. Adding, dropping or
// reordering a draw changes the meshes and poses of the later rounds too.
struct ZRandom {
    explicit ZRandom(unsigned seed) : rng(seed) {}
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    // Braced initialization evaluates from left to right, so x, y and z are drawn in that order. A
    // parenthesized call would leave the order to the compiler.
    CZVector3 V(float a, float b) { return {U(a, b), U(a, b), U(a, b)}; }
    void Pose(CZFullKS& pose, bool scaled) {
        // Four normal draws, normalized, give a rotation spread evenly over all orientations.
        // Uniform draws would favour the corners of the cube.
        std::normal_distribution<double> n(0.0, 1.0);
        Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
        q.normalize();
        CZOrientation o;
        o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
        pose.SetOrientation(o);
        pose.SetPosition(V(-2.0f, 2.0f));
        // Without scaling, the pose keeps the scale it came with rather than being set back to
        // one.
        if (scaled) pose.SetScale(V(0.5f, 2.0f));
    }
    std::mt19937 rng;
};

// Closest point of p on triangle abc (double).
V3 ClosestOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c) {
    // Solves for the point a + u*e1 + v*e2 nearest to p in the triangle's plane, and falls back to
    // the edges when that point lies outside the triangle.
    const V3 e1 = b - a, e2 = c - a;
    Eigen::Matrix2d g;
    g << e1.dot(e1), e1.dot(e2), e1.dot(e2), e2.dot(e2);
    // The normal equations of the least-squares fit. With a = (0,0,0), b = (2,0,0), c = (0,2,0)
    // and p = (0.5,1,3), the matrix is diag(4,4) and the right side (1,2), so u = 0.25 and v = 0.5
    // and the result is (0.5,1,0).
    const Eigen::Vector2d uv = g.ldlt().solve(Eigen::Vector2d(e1.dot(p - a), e2.dot(p - a)));
    if (uv.x() >= 0 && uv.y() >= 0 && uv.sum() <= 1) return a + uv.x() * e1 + uv.y() * e2;
    // Outside the triangle the nearest point lies on an edge. Corner a is a valid first candidate,
    // being an end of two of the edges.
    V3 best = a;
    for (auto [s, e] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
        // The clamp keeps the projection between the edge's ends. For p = (3,-1,0) and the edge
        // from (0,0,0) to (2,0,0), t is 6/4 = 1.5, cut to 1, which gives the corner (2,0,0).
        const double t = std::clamp((p - s).dot(e - s) / (e - s).squaredNorm(), 0.0, 1.0);
        const V3 q = s + t * (e - s);
        if ((q - p).squaredNorm() < (best - p).squaredNorm()) best = q;
    }
    return best;
}

// The mesh's triangles and quad halves, brute force.
V3 BruteForceClosest(const CZMeshSurface& mesh, const V3& p) {
    auto at = [&](int32_t i) { return D(mesh.GetVertices()[static_cast<size_t>(i)].position); };
    V3 best(0, 0, 0);
    // Starting at the largest double lets the first face win whatever its distance. A mesh with no
    // faces would return the origin, so callers fill the mesh first.
    double bestD = std::numeric_limits<double>::max();
    auto consider = [&](int32_t a, int32_t b, int32_t c) {
        const V3 q = ClosestOnTriangle(p, at(a), at(b), at(c));
        // The comma operator puts both assignments under the if. The strict comparison keeps the
        // earlier face on a tie, which does no harm because just the point's distance matters
        // here.
        if ((q - p).squaredNorm() < bestD) bestD = (q - p).squaredNorm(), best = q;
    };
    for (const auto& t : mesh.GetTriangles()) consider(t[0], t[1], t[2]);
    for (const auto& q : mesh.GetQuads()) {
        // A quad is split along its diagonal from corner 0 to corner 2. The orientation test
        // decodes face numbers with the same split, so the two must change together.
        consider(q[0], q[1], q[2]);
        consider(q[0], q[2], q[3]);
    }
    return best;
}

// Builds separate faces that share no vertices. Points are collected first and faces refer to them
// by index, with base marking where the current face's corners begin.
void RandomMesh(CZMeshSurface& mesh, ZRandom& r, int32_t triangles, int32_t quads) {
    std::vector<CZVector3> points;
    std::vector<zmeshtest::Tri> tris;
    std::vector<zmeshtest::Quad> qs;
    for (int32_t i = 0; i < triangles; ++i) {
        const CZVector3 c = r.V(-2.0f, 2.0f);
        const int32_t base = static_cast<int32_t>(points.size());
        for (int k = 0; k < 3; ++k) points.push_back(c + r.V(-0.6f, 0.6f));
        tris.push_back({base, base + 1, base + 2});
    }
    for (int32_t i = 0; i < quads; ++i) {
        // A planar quad: a parallelogram.
        const CZVector3 c = r.V(-2.0f, 2.0f), e1 = r.V(-0.6f, 0.6f), e2 = r.V(-0.6f, 0.6f);
        const int32_t base = static_cast<int32_t>(points.size());
        // The corners go round the outline: c, c + e1, the far corner, c + e2. Listing them in
        // another order would make a crossed quad, whose halves along 0-2 no longer cover the
        // parallelogram.
        for (const CZVector3& p : {c, c + e1, c + e1 + e2, c + e2}) points.push_back(p);
        qs.push_back({base, base + 1, base + 2, base + 3});
    }
    AddVertices(mesh, points);
    AddFaces(mesh, tris, qs);
}

// Wires a constraint by hand, without a framework: the shape joins surface pose and mesh, the
// mixer writes the object's pose, and the constraint feeds the mixer. The priority belongs to the
// mixer alone, so tests that turn orient on pass 6000, the priority the constraint takes with that
// switch.
struct ZSetup {
    explicit ZSetup(int32_t priority = 2000) {
        shape.InitShape(&surfacePose, &mesh);
        mixer.SetTarget(&pose, priority);
        cns.Setup(&pose, &shape, &mixer);
    }
    ~ZSetup() {
        // The constraint lets go of the mixer, shape and pose before the mixer lets go of its
        // pose, so no link is left when the members are destroyed.
        cns.Reset();
        mixer.Reset();
    }
    // Runs the two processors in the order the graph would: the constraint hands its result to the
    // mixer, then the mixer writes the pose. Reading the pose between the two calls would show the
    // old value. The constraint's own result is returned, 7 on success.
    int32_t Commit() {
        const int32_t r = cns.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    // The contact point is stored in the object's own frame, so its world position follows the
    // pose and must be asked for again after a Commit.
    V3 Contact() const { return ToWorld(pose, D(cns.GetContactPoint())); }
    CZMeshSurface mesh;
    CZFullKS surfacePose, pose;
    CZShape shape;
    CZPoseMixer mixer;
    CZSurfaceCns cns;
};

TEST(SurfaceCns, ATrackedContactPointLandsOnTheClosestSurfacePoint) {
    ZRandom r(7143);
    for (int round = 0; round < 40; ++round) {
        ZSetup s;
        RandomMesh(s.mesh, r, 12, 6);
        r.Pose(s.surfacePose, true);
        r.Pose(s.pose, true);
        s.cns.SetContactPoint(r.V(-1.0f, 1.0f));
        // The search runs in the surface's frame: the closest point there.
        const V3 local = ToLocal(s.surfacePose, s.Contact());
        const V3 expected = ToWorld(s.surfacePose, BruteForceClosest(s.mesh, local));
        ASSERT_EQ(s.Commit(), 7);
        // The tolerance covers float rounding in the constraint, through two scaled poses, against
        // a reference in double.
        EXPECT_LT((s.Contact() - expected).norm(), 2e-4) << round;
        // The x part of a location holds the face number, and a negative one names no face, so
        // this checks that the search recorded a hit.
        EXPECT_GE(s.cns.GetSurfaceLocation().x, 0.0f);
    }
}

TEST(SurfaceCns, AMaximumStepWalksTowardTheSurfaceAndStopsWithinOneStep) {
    ZSetup s;
    AddVertices(s.mesh, {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}});
    AddFaces(s.mesh, {}, {{0, 1, 2, 3}});
    // The object starts 2 above the plane, so a step of 0.5 should take it straight down without
    // moving it sideways.
    s.pose.SetPosition({1.0f, 2.0f, 2.0f});
    s.cns.SetMaxStep(0.5f);
    // From 2 the steps reach 1.5, 1 and 0.5. There the distance left equals the step, and the
    // object stays, which the two repeated values check.
    for (float z : {1.5f, 1.0f, 0.5f, 0.5f, 0.5f}) {
        EXPECT_EQ(s.Commit(), 7);
        EXPECT_NEAR(s.pose.GetPosition().z, z, 1e-6) << "then stays: within one step nothing moves";
        EXPECT_NEAR(s.pose.GetPosition().x, 1.0f, 1e-6);
    }
    // A distance of 0.3 is below the step of 0.5, so the position must come back unchanged to the
    // bit.
    s.pose.SetPosition({1.0f, 2.0f, 0.3f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{1.0f, 2.0f, 0.3f}));
    // Negative and NaN steps mean no limit.
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // NaN fails ordinary comparisons, so it is tested beside the negative value. Both are
        // stored as 0, the value for no limit.
        s.cns.SetMaxStep(bad);
        EXPECT_EQ(s.cns.GetMaxStep(), 0.0f);
    }
    // With the limit gone, the same 0.3 that held the object a moment ago is closed in one
    // evaluation.
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_NEAR(s.pose.GetPosition().z, 0.0f, 1e-6);
}

TEST(SurfaceCns, OrientTurnsTheNormalAxisOntoTheFaceNormal) {
    ZRandom r(1430);
    for (int round = 0; round < 40; ++round) {
        ZSetup s(6000);
        RandomMesh(s.mesh, r, 6, 3);
        r.Pose(s.surfacePose, true);
        r.Pose(s.pose, true);
        s.cns.SetOrient(true);
        s.cns.SetContactPoint(r.V(-0.5f, 0.5f));
        const CZVector3 axis = r.V(-1.0f, 1.0f);
        // The axis is random and not unit length, which is why the checks below normalize before
        // comparing directions.
        s.cns.SetNormalAxis(axis);
        ASSERT_EQ(s.Commit(), 7);
        // The face the location names, its normal in the world by the inverse
        // transpose of the surface pose.
        const CZVector3 loc = s.cns.GetSurfaceLocation();
        const auto face = static_cast<int32_t>(loc.x);
        const int32_t t = s.mesh.GetTriangleCount();
        std::array<int32_t, 3> c{};
        if (face < t) {
            c = s.mesh.GetTriangles()[static_cast<size_t>(face)];
        } else {
            const auto& q = s.mesh.GetQuads()[static_cast<size_t>((face - t) / 2)];
            c = (face - t) % 2 == 0 ? std::array<int32_t, 3>{q[0], q[1], q[2]}
                                    : std::array<int32_t, 3>{q[0], q[2], q[3]};
        }
        auto p = [&](int32_t i) { return D(s.mesh.GetVertices()[static_cast<size_t>(i)].position); };
        // The corner order sets the sign of the normal. Its length is left alone, since the result
        // is normalized after the transform.
        const V3 n = (p(c[1]) - p(c[0])).cross(p(c[2]) - p(c[0]));
        // Uneven scale bends normals unless the inverse transpose is used. Scaling x by 2 turns
        // the normal (1,1,0) into (0.5,1,0), still perpendicular to the tangent (1,-1,0), which
        // becomes (2,-1,0).
        const V3 expected = (Linear(s.surfacePose).inverse().transpose() * n).normalized();
        // The axis is a normal in the object's frame, so it goes through the inverse transpose of
        // the object's pose, read after Commit has turned it.
        const V3 turned = (Linear(s.pose).inverse().transpose() * D(axis)).normalized();
        // The bound allows an angle of about 0.0045 radians. An axis pointing the opposite way
        // gives -1 and fails, so the sign is checked as well.
        EXPECT_GT(turned.dot(expected), 1.0 - 1e-5) << round;
    }
}

TEST(SurfaceCns, ALocationNamingNoFaceAddsNoOrientation) {
    ZSetup s(6000);
    s.cns.SetOrient(true);
    // Tracking has to be off, or the search would replace the location set below with a real face.
    s.cns.SetTrackClosest(false);
    AddVertices(s.mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddFaces(s.mesh, {{0, 1, 2}}, {});
    s.pose.SetPosition({3.0f, 3.0f, 3.0f});
    s.cns.SetSurfaceLocation({-1.0f, 0.0f, 0.0f});
    CZOrientation turned;
    turned.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.7f);
    s.pose.SetOrientation(turned);
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{0.0f, 0.0f, 0.0f})) << "drawn to the surface's origin";
    // The turn of 0.7 radians about z is still there: with no face there is no normal to turn
    // onto, although the position is written.
    EXPECT_TRUE(s.pose.GetOrientationRef().IsNear(turned, 1e-6f));
}

TEST(SurfaceCns, WithoutTrackingTheObjectStaysOnTheStoredLocationAsTheSurfaceMoves) {
    ZSetup s;
    s.cns.SetTrackClosest(false);
    AddVertices(s.mesh, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    AddFaces(s.mesh, {{0, 1, 2}}, {});
    // Face 0, then the weights of its second and third corners: 0.25 * (2,0,0) + 0.5 * (0,2,0) =
    // (0.5,1,0). The surface's offset of (5,0,1) brings that to (5.5,1,1).
    s.cns.SetSurfaceLocation({0.0f, 0.25f, 0.5f});
    s.surfacePose.SetPosition({5.0f, 0.0f, 1.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{5.5f, 1.0f, 1.0f}));
    // With tracking off, evaluating reads the location and must not write it.
    EXPECT_EQ(s.cns.GetSurfaceLocation(), (CZVector3{0.0f, 0.25f, 0.5f}));
}

TEST(SurfaceCns, ParametersAndTheNormalAxisIndex) {
    ZSetup s;
    s.pose.SetScale({2.0f, 1.0f, 1.0f});
    s.pose.SetPosition({1.0f, 0.0f, 0.0f});
    // Writable and animatable: contact point and maximum step only.
    for (CZParamID id = zsurfacecns::kContactPoint; id <= zsurfacecns::kTrackClosest; ++id) {
        // The loop relies on the constraint's parameter ids being consecutive from the contact
        // point to track closest.
        const bool open = id == zsurfacecns::kContactPoint || id == zsurfacecns::kMaxStep;
        EXPECT_EQ(s.cns.IsParamWritable(id), open) << id;
        EXPECT_EQ(s.cns.IsParamAnimatable(id), open) << id;
    }
    // Ids outside the constraint's own range take another answer: a large unknown id is accepted
    // and a negative one refused.
    EXPECT_TRUE(s.cns.IsParamAnimatable(12345));
    EXPECT_FALSE(s.cns.IsParamAnimatable(-2));
    // Space 3: the contact point through the pose, the normal axis through
    // the normal transform.
    s.cns.SetVct3(zsurfacecns::kContactPoint, 3, {3.0f, 1.0f, 0.0f});
    // The world point goes back through the pose: (3,1,0) less the position (1,0,0) is (2,1,0),
    // and dividing by the scale (2,1,1) gives (1,1,0).
    EXPECT_EQ(s.cns.GetContactPoint(), (CZVector3{1.0f, 1.0f, 0.0f}));
    s.cns.SetNormalAxis({1.0f, 1.0f, 0.0f});
    CZVector3 n;
    s.cns.GetVct3(zsurfacecns::kNormalAxis, 3, n);
    // Dividing by the scale rather than multiplying turns (1,1,0) into (0.5,1,0). The length is
    // not normalized away, so setting the same vector back restores the original axis.
    EXPECT_NEAR(n.x, 0.5f, 1e-6);
    EXPECT_NEAR(n.y, 1.0f, 1e-6);
    s.cns.SetVct3(zsurfacecns::kNormalAxis, 3, n);
    EXPECT_NEAR(s.cns.GetNormalAxis().x, 1.0f, 1e-6);
    s.cns.SetVct3(zsurfacecns::kNormalAxis, 0, {0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(s.cns.GetNormalAxis().x, 1.0f, 1e-6) << "zero ignored";
    s.cns.SetLong(zsurfacecns::kNormalAxisIndex, 0, 5);
    // Index 5 stands for the negative z axis. The index and the vector are two views of one
    // setting, so writing the index changes the vector.
    EXPECT_EQ(s.cns.GetNormalAxis(), (CZVector3{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(s.cns.GetLong(zsurfacecns::kNormalAxisIndex, 0), 5);
    // Freedom: sliding with track closest, fixed at the contact point without.
    CZTypedValue v;
    EXPECT_EQ(s.cns.GetPositionFreedom(v), CZConstraint::kFreedomInPlane);
    s.cns.SetTrackClosest(false);
    EXPECT_EQ(s.cns.GetPositionFreedom(v), CZConstraint::kFreedomFixed);
    ASSERT_NE(v.GetVct3(), nullptr);
    // The fixed point is given in the world: the contact point (1,1,0) scaled to (2,1,0) and moved
    // by (1,0,0).
    EXPECT_EQ(*v.GetVct3(), (CZVector3{3.0f, 1.0f, 0.0f}));
}

// ---------------------------------------------------------------------------
// In a built framework: the switches move the output, clones copy everything.

using ZGraph = zobjectgraph::ZObjectGraph;

TEST(SurfaceCnsGraph, TheSwitchesSetPriorityChannelOutputsAndMixer) {
    ZGraph g;
    auto* mesh = dynamic_cast<CZMeshSurface*>(g.f.fw.Entities().CreateDataMap(zcid::kMeshSurface));
    ASSERT_NE(mesh, nullptr);
    g.f.fw.Lifecycle().AddDataMapToWorld(mesh, g.f.Index());
    AddVertices(*mesh, {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}});
    AddFaces(*mesh, {}, {{0, 1, 2, 3}});
    auto* ground =
        static_cast<CZShape*>(g.Add(g.f.fw.Entities().CreateObject(zcid::kShape), {0.0f, 0.0f, -1.0f}));
    ground->SetGeometry(mesh);
    CZObject* chair = g.Add(new CZNullObject, {1.0f, 1.0f, 2.0f});
    auto* cns = dynamic_cast<CZSurfaceCns*>(g.f.fw.Entities().CreateProcessor(zcid::kSurfaceCns));
    ASSERT_NE(cns, nullptr);
    // The last argument lets GetPoseMixer create the mixer when there is none. The lookups further
    // down pass false, so they prove that the mixer already exists.
    cns->Setup(chair->GetKS(), ground, g.f.fw.Animation().GetPoseMixer(chair->GetKS(), 2000, true));
    g.f.fw.Lifecycle().AddProcessorToWorld(cns, g.f.Index(), true);
    g.Update();
    // The ground lies at z = -1, so the chair drops from z = 2 and keeps its x and y, which are
    // within the quad's 5 units.
    EXPECT_EQ(chair->GetKS()->GetPosition(), (CZVector3{1.0f, 1.0f, -1.0f}));

    struct Row {
        bool orient, track;
        int32_t priority;
        CZParamID channel;
        int32_t outputs;
    };
    // From one row to the next a single switch changes, so a wrong value points to that switch.
    // Orient decides priority and channel, while track closest decides the number of outputs.
    for (const Row& row : {Row{true, true, 6000, 40400006, 2}, Row{true, false, 6000, 40400006, 1},
                           Row{false, false, 2000, 40400000, 1}, Row{false, true, 2000, 40400000, 2}}) {
        cns->SetBool(zsurfacecns::kOrient, row.orient);
        cns->SetBool(zsurfacecns::kTrackClosest, row.track);
        EXPECT_EQ(cns->GetPriority(), row.priority);
        EXPECT_EQ(ZGetOutputPort(*cns, 0).id, row.channel);
        EXPECT_EQ(cns->GetOutputCount(), row.outputs);
        // While tracking, the constraint writes its own surface location, so that parameter is
        // listed as a second output beside the mixer channel.
        if (row.track) {
            EXPECT_EQ(ZGetOutputPort(*cns, 1).entity, cns);
            EXPECT_EQ(ZGetOutputPort(*cns, 1).id, zsurfacecns::kSurfaceLocation);
        }
        ASSERT_NE(cns->GetOutputMixer(), nullptr);
        EXPECT_EQ(cns->GetOutputMixer(), g.f.fw.Animation().GetPoseMixer(chair->GetKS(), row.priority, false))
            << "the output moved to the mixer of the priority";
        // The bound lies one below the constraint's own priority: 5999 with orient on, 1999 with
        // it off.
        EXPECT_EQ(cns->GetInputBound(3), row.priority - 1);
        chair->GetKS()->SetPosition({-2.0f, 0.5f, 3.0f});
        g.Update();
        // The rows without tracking reach the same point because the first row, which tracks,
        // stored its location there. Moving the untracked rows ahead of it would break this
        // expectation.
        EXPECT_EQ(chair->GetKS()->GetPosition(), (CZVector3{-2.0f, 0.5f, -1.0f}));
    }

    // A clone on another object copies every setting.
    cns->SetOrient(true);
    cns->SetTrackClosest(false);
    cns->SetContactPoint({0.1f, 0.2f, 0.3f});
    cns->SetNormalAxis({0.0f, 0.0f, 1.0f});
    cns->SetSurfaceLocation({1.0f, 0.25f, 0.5f});
    cns->SetMaxStep(0.75f);
    CZObject* table = g.Add(new CZNullObject, {0.0f, 0.0f, 0.0f});
    // The clone gets the other object's pose and a mixer on that pose, but shares the surface with
    // the original.
    auto* clone = dynamic_cast<CZSurfaceCns*>(cns->CloneForObject(table));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetConstrainedObject(), table->GetKS());
    EXPECT_EQ(clone->GetSurfaceObject(), ground);
    EXPECT_EQ(clone->GetReferenceObject(), ground->GetKS());
    EXPECT_EQ(clone->GetContactPoint(), (CZVector3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(clone->GetNormalAxis(), (CZVector3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(clone->GetSurfaceLocation(), (CZVector3{1.0f, 0.25f, 0.5f}));
    EXPECT_TRUE(clone->IsOrient());
    EXPECT_FALSE(clone->IsTrackClosest());
    EXPECT_EQ(clone->GetMaxStep(), 0.75f);
    EXPECT_EQ(clone->GetPriority(), 6000);
    EXPECT_EQ(clone->GetOutputMixer(), g.f.fw.Animation().GetPoseMixer(table->GetKS(), 6000, false));
    g.Update();
}

// ---------------------------------------------------------------------------
// Record

enum Address : int32_t { kPose = 11, kSurface = 12, kMixer = 13, kOther = 14 };

// The data record is read before the references, which are looked up by stream address in the fake
// framework. Linking happens in the second step.
TEST(SurfaceCnsRecords, TheRecordReadsAndWritesBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose, surfacePose;
    CZMeshSurface mesh;
    CZShape shape;
    shape.InitShape(&surfacePose, &mesh);
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 6000);
    // The address on the entity is what WriteRefs puts out, and the table below is what ReadRefs
    // looks in. Both need the same number for the round trip to match.
    pose.SetStreamAddress(kPose);
    shape.SetStreamAddress(kSurface);
    mixer.SetStreamAddress(kMixer);
    fw.fake.entities[kPose] = &pose;
    fw.fake.entities[kSurface] = &shape;
    fw.fake.entities[kMixer] = &mixer;
    fw.fake.entities[kOther] = &surfacePose;
    // Named "f", processor flags, mix weight, no thresholds; contact point,
    // normal axis, location, flags (orient on, track closest off), step,
    // priority.
    ZBytes data;
    data.bits({true, false}).u8('f').u8(0).bits({false, true}).f32(0.5f).u8(0);
    data.floats({1.0f, 2.0f, 3.0f}).floats({0.0f, 0.0f, -1.0f}).floats({4.0f, 0.25f, 0.5f});
    data.bits({true, false}).f32(0.125f).i32(6000);
    const ZBytes refs = ZBytes().i32(kPose).i32(kSurface).i32(kMixer);
    {
        CZSurfaceCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream d, r;
        ZOpenStream(d, data.bytes);
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(cns.ReadData(d), 7);
        ASSERT_EQ(cns.ReadRefs(r), 7);
        EXPECT_EQ(cns.GetContactPoint(), (CZVector3{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(cns.GetNormalAxisIndex(), 5);
        EXPECT_EQ(cns.GetSurfaceLocation(), (CZVector3{4.0f, 0.25f, 0.5f}));
        EXPECT_TRUE(cns.IsOrient());
        EXPECT_FALSE(cns.IsTrackClosest());
        EXPECT_EQ(cns.GetMaxStep(), 0.125f);
        EXPECT_EQ(cns.GetPriority(), 6000);
        // The surface's pose is not among the three references. The constraint takes it from the
        // shape it was given.
        EXPECT_EQ(cns.GetReferenceObject(), &surfacePose);
        // Reading the references also attaches the constraint to the mesh and to the surface's
        // pose, as something that reads them.
        EXPECT_GE(mesh.GetInputProcessors().Find(&cns), 0);
        EXPECT_GE(surfacePose.GetInputProcessors().Find(&cns), 0);
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(cns.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), data.bytes);
        ASSERT_EQ(cns.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
        cns.Reset();
        // Reset takes the constraint off the mesh again, which must happen while the mesh is still
        // alive.
        EXPECT_EQ(mesh.GetInputProcessors().Find(&cns), -1);
    }
    // Every truncation fails; a negative step reads as no limit.
    for (size_t n = 0; n < data.bytes.size(); ++n) {
        CZSurfaceCns cns;
        CZIMemoryStream d;
        // Lengths run from 0 to one byte short of the full record, so the last case cuts into the
        // priority.
        const std::vector<uint8_t> cut(data.bytes.begin(), data.bytes.begin() + static_cast<long>(n));
        ZOpenStream(d, cut);
        EXPECT_LT(cns.ReadData(d), 0) << n;
    }
    {
        ZBytes negative = data;
        // The priority fills the last 4 bytes and the step the 4 before them, lowest byte first.
        // 0.125 is stored as 00 00 00 3e, and changing the top byte to bf makes it -0.5.
        negative.bytes[data.bytes.size() - 8] = 0;
        negative.bytes[data.bytes.size() - 5] = 0xbf;  // -0.5
        CZSurfaceCns cns;
        CZIMemoryStream d;
        ZOpenStream(d, negative.bytes);
        ASSERT_EQ(cns.ReadData(d), 7);
        EXPECT_EQ(cns.GetMaxStep(), 0.0f);
    }
    // A wrong class for the surface object: -4, nothing linked.
    {
        CZSurfaceCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream r;
        const ZBytes bad = ZBytes().i32(kPose).i32(kOther).i32(kMixer);
        ZOpenStream(r, bad.bytes);
        // The address resolves, but to a pose where a shape is expected. The pose and mixer
        // references are good, and still the mixer must end up with no contributor.
        EXPECT_EQ(cns.ReadRefs(r), -4);
        EXPECT_EQ(mixer.GetContributorCount(), 0);
    }
    mixer.Reset();
}

}  // namespace surface_cns_test
