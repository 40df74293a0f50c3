/*
 * Checks CZShape against recording fakes: its bounding spheres and their caching, the sharing of a
 * geometry among owners, the notices to its framework, drawing by port index, and its reference
 * records. The fakes count vertex reads, box requests, locks and draws, so a test can tell whether
 * the shape worked anew or answered from its cache. The sphere tests use a pose twice:
 * ZPose::ApplyTo hands it to the CZFullKS the shape reads, while ZPose::Map and RitterOracle work
 * out the expected result in double precision. A test that changes the points must also raise the
 * geometry's counter, because the shape goes by the counters and not by the points.
 */
#include "scene/objects/Shape.h"

#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ShapeGeometry.h"
#include "scene/world/DrawContext.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/objects/RecordingShape.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace shape_test {

// A geometry (class id 22) as a shape sees it: its points, a change counter
// the test moves by hand, and a record of the reads, locks and draws.
class CZTestShapeGeometry : public CZTestDataMap, public IZShapeGeometry {
public:
    Z_DECLARE_CLASS_ID(22, CZTestDataMap)
    void LockForShape(uint32_t mask) override {
        // The mask is kept for tests that check which lock was taken. The depth counts open locks:
        // UnlockForShape gets no mask, so a depth of 0 at the end of a test is what shows that
        // locks and unlocks were paired.
        locks.push_back(mask);
        ++lockDepth;
    }
    void UnlockForShape() override { --lockDepth; }
    int32_t GetShapeVertexCount() const override { return static_cast<int32_t>(points.size()); }
    CZVector3 GetShapeVertexPosition(int32_t index) const override {
        // Counting here is what lets the caching tests prove that a sphere was answered without
        // touching the vertices. The counter is mutable because the method is const.
        ++reads;
        // The checked at() throws on an index outside the list, so a wrong index from the shape
        // fails the test instead of reading past the points.
        return points.at(static_cast<size_t>(index));
    }
    int32_t GetShapeChangeCounter() const override { return counter; }
    CZBox3D GetShapeBoundingBox() override {
        ++boxes;
        CZBox3D box;
        // The box must start empty, or the first AddPoint would extend whatever box was there
        // before. With no points the empty box itself is returned.
        box.SetEmpty();
        for (const CZVector3& p : points) box.AddPoint(p);
        return box;
    }
    void DrawForShape(const CZObject*, const CZDrawContext*, IZGraphPort&) override { ++draws; }
    void DrawControlPointsForShape(const CZDrawContext*, IZGraphPort&, bool primary) override {
        controlPoints.push_back(primary);
    }
    void RegenerateFromParameters() override { ++regenerations; }
    int regenerations = 0;
    std::vector<CZVector3> points;
    // Moved by the tests, not by changes to points. That separation lets a test change a vertex
    // behind the shape's back and check that the cached sphere still answers.
    int32_t counter = 0;
    mutable int reads = 0;
    int boxes = 0;
    int lockDepth = 0;
    std::vector<uint32_t> locks;
    int draws = 0;
    std::vector<bool> controlPoints;
};

// Notes what the shape hands to a shader: the geometry and state byte when it is installed, and
// the shape on each Render. It draws nothing, so a draw shows up either here or in the geometry's
// draw count.
class CZRecordingShader : public IZShapeShader {
public:
    void Render(CZShape* shape, CZDrawContext*, IZGraphPort*) override { rendered.push_back(shape); }
    void SetGeometry(CZEntity* g) override { geometry = g; }
    void SetStateByte(uint8_t state) override { this->state = state; }
    std::vector<CZShape*> rendered;
    CZEntity* geometry = nullptr;
    // Wider than the uint8_t it receives, so that -1 can mean that no state has been set; the byte
    // itself covers 0 to 255.
    int state = -1;
};

// The camera of a pass, drawing on the port of the given index.
class CZPortCamera : public CZTestObject, public IZDrawCamera {
public:
    // The camera is its own scene object, so one instance serves both as the context's camera and
    // as the object behind it.
    CZObject* GetCameraObject() override { return this; }
    void WorldToImagePlane(const CZVector3&, CZVector3& out) const override { out = CZVector3{}; }
    int32_t GetPortIndex() const override { return portIndex; }
    int32_t portIndex = 0;
};

// Widens float to double, which is exact, so the expected values start from the very numbers the
// shape sees.
Eigen::Vector3d E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// A pose given by Eigen's numbers: p → position + R (scale ∘ p).
struct ZPose {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Vector3d scale = Eigen::Vector3d::Ones();

    // Rounds the pose to float on its way into the CZFullKS, while Map goes on using the doubles.
    // The two therefore agree only to float precision, and comparisons between them need a
    // tolerance.
    void ApplyTo(CZFullKS& pose) const {
        CZMatrix3 m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] = static_cast<float>(rotation(r, c));
        CZOrientation o;
        o.SetMatrix(m);
        pose.SetOrientation(o);
        pose.SetPosition(CZVector3{static_cast<float>(position.x()), static_cast<float>(position.y()),
                                   static_cast<float>(position.z())});
        pose.SetScale(CZVector3{static_cast<float>(scale.x()), static_cast<float>(scale.y()),
                                static_cast<float>(scale.z())});
    }
    Eigen::Vector3d Map(const Eigen::Vector3d& p) const {
        // The order matters: scale along the pose's own axes, then rotate, then translate. With
        // position (1, 2, 3), no rotation and scale -2 on each axis, the point (1, 0, 0) goes to
        // (-1, 2, 3).
        return position + rotation * scale.cwiseProduct(p);
    }
};

struct ZBall {
    Eigen::Vector3d centre;
    double radius;
};

// The sphere of the shape's rule, in double precision: extreme points along
// the axes give a first sphere, then each point outside grows it, visiting
// the two halves of the list in turn. With a uniform scale the points are
// taken in pose space and the sphere carried out through the pose.
ZBall RitterOracle(const std::vector<CZVector3>& points, const ZPose& pose) {
    // Exact comparison is intended: a uniform pose is given the same value three times. Scales of
    // equal size but different sign, such as (2, -2, 2), do not count as uniform.
    const bool uniform = pose.scale.x() == pose.scale.y() && pose.scale.y() == pose.scale.z();
    std::vector<Eigen::Vector3d> p;
    // The space chosen here affects the result and not just the cost. The extremes are sought
    // along the axes, so the same points seen before and after a rotation can give different
    // spheres.
    for (const CZVector3& v : points) p.push_back(uniform ? E(v) : pose.Map(E(v)));
    const size_t n = p.size();
    // Indices of the lowest and highest point on each axis, both starting at point 0. The list
    // must hold at least one point, since p[0] is read even when the loop does not run.
    size_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t i = 1; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            // Strict comparisons keep the earliest of equal points. The choice counts, because the
            // full distance between the two chosen points, not just their gap on this axis, sets
            // the first radius.
            if (p[i][a] < p[lo[a]][a]) lo[a] = i;
            if (p[i][a] > p[hi[a]][a]) hi[a] = i;
        }
    double d2 = 0;
    for (int a = 0; a < 3; ++a) d2 = std::max(d2, (p[hi[a]] - p[lo[a]]).squaredNorm());
    // Half the largest of the three distances, while the centre below is the middle of the range
    // on each axis. This first sphere may leave points outside; the pass with take brings them in.
    double r = std::sqrt(d2 / 4);
    Eigen::Vector3d c;
    for (int a = 0; a < 3; ++a) c[a] = (p[hi[a]][a] + p[lo[a]][a]) / 2;
    // Grows the sphere just enough to reach q while keeping the old sphere inside, so points
    // already taken stay covered and one pass is enough. With r = 1 and a point at d = 3, the new
    // radius is 2 and the centre moves 1 towards q: the old far side at -1 and the point at 3 both
    // lie on the new surface.
    auto take = [&](const Eigen::Vector3d& q) {
        const double d = (q - c).norm();
        if (d <= r) return;
        const double grown = (r + d) / 2;
        c = (grown * c + (d - grown) * q) / d;
        r = grown;
    };
    // The first half is rounded up. For n = 5, m is 3 and the visiting order is 0, 3, 1, 4, 2.
    // Growth depends on the order of the points, so changing it would change the expected sphere.
    const size_t m = (n + 1) / 2;
    for (size_t i = 0; i < m; ++i) {
        take(p[i]);
        // With an odd count the last point of the first half has no partner, and i + m equals n
        // there; without the test the read would run past the list.
        if (i + m != n) take(p[i + m]);
    }
    // The centre goes through the whole pose, but the radius is touched by the scale alone. The
    // absolute value keeps it positive for mirrored poses such as scale -2.
    if (uniform) return {pose.Map(c), std::fabs(pose.scale.x()) * r};
    return {c, r};
}

Eigen::Matrix3d RandomRotation(std::mt19937& rng) {
    std::normal_distribution<double> g;
    // Four independent normal draws, once normalised, give a rotation spread evenly over all
    // directions. The normalising is also required by toRotationMatrix, which expects a unit
    // quaternion.
    Eigen::Quaterniond q(g(rng), g(rng), g(rng), g(rng));
    q.normalize();
    return q.toRotationMatrix();
}

TEST(Shape, WorldSphereHoldsEveryTransformedVertexOfRandomMeshes) {
    // A fixed seed starts the engine from the same state on each run, so a failing mesh can be met
    // again by the number given in the trace.
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> coord(-5.0, 5.0), size(0.3, 3.0);
    std::uniform_int_distribution<int> count(1, 300);
    for (int mesh = 0; mesh < 60; ++mesh) {
        CZTestShapeGeometry geometry;
        const int n = count(rng);
        const Eigen::Vector3d shift(coord(rng), coord(rng), coord(rng));
        // The y coordinates are squeezed to a fifth, giving flat meshes up to 10 wide in x and z
        // but up to 2 in y, and the shift moves them off the pose's origin. Centre errors would be
        // harder to notice on meshes centred there.
        for (int i = 0; i < n; ++i)
            geometry.points.push_back(CZVector3{static_cast<float>(coord(rng) + shift.x()),
                                                static_cast<float>(coord(rng) * 0.2 + shift.y()),
                                                static_cast<float>(coord(rng) + shift.z())});
        ZPose want;
        want.rotation = RandomRotation(rng);
        want.position = Eigen::Vector3d(coord(rng), coord(rng), coord(rng)) * 10;
        // Rounded to float first, so that the oracle's scale is exactly the one ApplyTo passes to
        // the pose.
        const double s = static_cast<double>(static_cast<float>(size(rng)));
        // Takes turns between a uniform scale, a uniform mirrored one, and a mixed one with y
        // mirrored. The first two take the oracle's pose space branch, the third its world space
        // branch.
        switch (mesh % 3) {
            case 0:
                want.scale = Eigen::Vector3d(s, s, s);
                break;
            case 1:
                want.scale = Eigen::Vector3d(-s, -s, -s);
                break;
            default:
                want.scale = Eigen::Vector3d(static_cast<float>(size(rng)), -static_cast<float>(size(rng)),
                                             static_cast<float>(size(rng)));
        }
        CZFullKS pose;
        want.ApplyTo(pose);
        CZShape shape;
        shape.SetKS(&pose);
        shape.SetGeometry(&geometry);
        SCOPED_TRACE(testing::Message()
                     << "mesh " << mesh << " with " << n << " vertices, scale " << want.scale.transpose());

        const CZSphere& sphere = *shape.GetWorldBoundingSphere();
        const Eigen::Vector3d centre = E(sphere.centre);
        const double radius = sphere.radius;
        EXPECT_GT(radius, 0.0);
        EXPECT_NEAR(sphere.radiusSquared, radius * radius, 1e-5 * (1 + radius * radius));
        // The allowance grows with the radius and with the distance from the origin, as float
        // rounding does. The comparison with the oracle below is ten times looser, since both of
        // its sides carry their own rounding through the whole pass.
        const double eps = 1e-5 * (1 + radius + centre.norm());
        for (const CZVector3& p : geometry.points) {
            const double d = (want.Map(E(p)) - centre).norm();
            EXPECT_LE(d, radius + eps)
                << "vertex " << E(p).transpose() << " lies " << d - radius << " outside";
        }
        const ZBall oracle = RitterOracle(geometry.points, want);
        const double tol = 1e-4 * (1 + oracle.radius + oracle.centre.norm());
        EXPECT_NEAR(radius, oracle.radius, tol) << "radius " << radius << " want " << oracle.radius;
        EXPECT_LE((centre - oracle.centre).norm(), tol)
            << "centre " << centre.transpose() << " want " << oracle.centre.transpose();
        // The local centre is the world centre in pose space.
        EXPECT_LE((want.Map(E(shape.GetLocalCentre())) - centre).norm(), tol);
        EXPECT_EQ(geometry.lockDepth, 0);
        EXPECT_EQ(geometry.locks.back(), 1u) << "the positions are read under lock mask 1";
        shape.Reset();
    }
}

TEST(Shape, WorldSphereEdgeCasesEmptyGeometryNoGeometryAndNegativeScale) {
    CZFullKS pose;
    pose.SetPosition(CZVector3{1.0f, 2.0f, 3.0f});
    CZShape shape;
    shape.SetKS(&pose);
    const CZSphere* none = shape.GetWorldBoundingSphere();
    EXPECT_EQ(none->centre, (CZVector3{1.0f, 2.0f, 3.0f})) << "no geometry: a point at the pose";
    EXPECT_EQ(none->radius, 0.0f);

    CZTestShapeGeometry geometry;
    shape.SetGeometry(&geometry);
    const CZSphere* empty = shape.GetWorldBoundingSphere();
    EXPECT_EQ(empty->centre, (CZVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(empty->radius, 0.0f);
    EXPECT_EQ(empty->radiusSquared, 0.0f);
    EXPECT_EQ(shape.GetLocalCentre(), (CZVector3{0.0f, 0.0f, 0.0f}));

    // The six unit points on the axes, scaled by -2: radius 2, not -2.
    geometry.points = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The points were replaced directly, so the counter has to be raised for the shape to notice
    // them.
    ++geometry.counter;
    pose.SetScale(CZVector3{-2.0f, -2.0f, -2.0f});
    const CZSphere* scaled = shape.GetWorldBoundingSphere();
    EXPECT_FLOAT_EQ(scaled->radius, 2.0f);
    EXPECT_EQ(scaled->centre, (CZVector3{1.0f, 2.0f, 3.0f}));
    // Reset makes the shape let go of the geometry, which is declared after the shape and is
    // therefore destroyed before it.
    shape.Reset();
}

TEST(Shape, WorldSphereIsRecomputedExactlyWhenTheCountersSaySo) {
    CZTestShapeGeometry geometry;
    geometry.points = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, -2, 0.5f}};
    CZFullKS pose;
    CZShape shape;
    shape.SetKS(&pose);
    shape.SetGeometry(&geometry);

    const CZSphere* sphere = shape.GetWorldBoundingSphere();
    ASSERT_GT(geometry.reads, 0);
    // Copied by value, because the returned pointer leads to a sphere the shape updates in place;
    // comparing through the pointer later would compare the sphere with itself.
    const float radius = sphere->radius;
    const CZVector3 centre = sphere->centre;
    int reads = geometry.reads;

    shape.GetWorldBoundingSphere();
    EXPECT_EQ(geometry.reads, reads) << "no counter moved: the cached sphere answers";

    // The pose moves and turns: the centre follows, the radius stays, and no
    // vertex is read.
    pose.SetPosition(CZVector3{10.0f, 0.0f, 0.0f});
    CZOrientation quarter;
    // A quarter turn about z takes (x, y) to (-y, x). This is why the expected world x below is 10
    // - centre.y and the expected y is centre.x.
    quarter.SetEulerXYZ(0.0f, 0.0f, 1.5707964f);
    pose.SetOrientation(quarter);
    sphere = shape.GetWorldBoundingSphere();
    EXPECT_EQ(geometry.reads, reads);
    EXPECT_EQ(sphere->radius, radius);
    EXPECT_NEAR(sphere->centre.x, 10.0f - centre.y, 1e-5);
    EXPECT_NEAR(sphere->centre.y, centre.x, 1e-5);
    EXPECT_NEAR(sphere->centre.z, centre.z, 1e-5);

    // A vertex moves without the counter: still the cached answer.
    geometry.points.push_back({0, 0, 40});
    shape.GetWorldBoundingSphere();
    EXPECT_EQ(geometry.reads, reads);
    EXPECT_EQ(sphere->radius, radius);

    // The geometry counter moves: computed anew, the new vertex inside.
    ++geometry.counter;
    sphere = shape.GetWorldBoundingSphere();
    EXPECT_GT(geometry.reads, reads);
    // The vertex at z = 40 stretches the mesh from 0 to 40 in z, so the radius jumps from about 2
    // to about 20.
    EXPECT_GT(sphere->radius, 19.0f);
    reads = geometry.reads;
    shape.GetWorldBoundingSphere();
    EXPECT_EQ(geometry.reads, reads);

    // The scale counter moves: computed anew.
    const float before = sphere->radius;
    pose.SetScale(CZVector3{2.0f, 2.0f, 2.0f});
    sphere = shape.GetWorldBoundingSphere();
    EXPECT_GT(geometry.reads, reads);
    EXPECT_FLOAT_EQ(sphere->radius, 2.0f * before);
    EXPECT_EQ(geometry.lockDepth, 0);
    shape.Reset();
}

TEST(Shape, CachedSphereIsTheBoxSphereWhileTheWorldSphereIsStale) {
    CZTestShapeGeometry geometry;
    geometry.points = {{-1, -1, -1}, {3, 1, 2}, {0, 0, 0}};
    ZPose want;
    want.rotation = Eigen::AngleAxisd(0.4, Eigen::Vector3d(0, 1, 1).normalized()).toRotationMatrix();
    want.position = {2, -3, 5};
    want.scale = {1, 2, 0.5};
    CZFullKS pose;
    want.ApplyTo(pose);
    CZShape shape;
    shape.SetKS(&pose);
    shape.SetGeometry(&geometry);

    // The box's corners through the pose, by Eigen: centre the midpoint of
    // the minimum and maximum corners, radius the farthest corner.
    const Eigen::Vector3d lo(-1, -1, -1), hi(3, 1, 2);
    const Eigen::Vector3d mid = (want.Map(lo) + want.Map(hi)) / 2;
    double far = 0;
    for (int k = 0; k < 8; ++k) {
        // The three bits of k pick the high or low value per axis: k = 5 gives high x, low y, high
        // z. Half the box is (2, 1, 1.5), or (2, 2, 0.75) after scaling, so each corner lies about
        // 2.93 from the middle.
        const Eigen::Vector3d corner((k & 1) ? hi.x() : lo.x(), (k & 2) ? hi.y() : lo.y(),
                                     (k & 4) ? hi.z() : lo.z());
        far = std::max(far, (want.Map(corner) - mid).norm());
    }
    const CZSphere* quick = shape.GetCachedWorldBoundingSphere();
    EXPECT_EQ(geometry.reads, 0) << "no vertex is read for the quick sphere";
    EXPECT_LE((E(quick->centre) - mid).norm(), 1e-4);
    EXPECT_NEAR(quick->radius, far, 1e-4);
    shape.GetCachedWorldBoundingSphere();
    EXPECT_EQ(geometry.boxes, 1) << "rebuilt only when a counter moves";

    const CZSphere* world = shape.GetWorldBoundingSphere();
    // Comparing addresses tells which of the two spheres answered; equal values would not show it.
    EXPECT_EQ(shape.GetCachedWorldBoundingSphere(), world) << "an up-to-date world sphere answers";
    // A move of the pose alone does not make the world sphere stale: the radius still holds, and
    // the centre is carried along from the local centre without reading vertices.
    pose.SetPosition(CZVector3{0.0f, 0.0f, 0.0f});
    const int reads = geometry.reads;
    const CZSphere* moved = shape.GetCachedWorldBoundingSphere();
    EXPECT_EQ(moved, world);
    EXPECT_EQ(geometry.reads, reads);
    want.position = Eigen::Vector3d::Zero();
    EXPECT_LE((E(moved->centre) - want.Map(E(shape.GetLocalCentre()))).norm(), 1e-4)
        << "its centre moved first";

    ++geometry.counter;
    EXPECT_NE(shape.GetCachedWorldBoundingSphere(), world) << "stale again: the quick sphere";
    EXPECT_EQ(geometry.boxes, 2);
    EXPECT_EQ(geometry.lockDepth, 0);
    shape.Reset();
}

TEST(Shape, APrimaryOwnerStandsFirstAndHandsOverWhenItLeaves) {
    CZTestShapeGeometry geometry;
    // Here just the count matters; it is the 5 that the shapes report as added and removed.
    geometry.points.resize(5);
    CZTestObject user;  // an owner that is not a shape
    geometry.AddOwner(&user);
    CZRecordingShape first, second;
    first.SetGeometry(&geometry);
    EXPECT_EQ(geometry.owners, (std::vector<CZEntity*>{&first, &user}))
        << "before an owner that is not a shape";
    EXPECT_TRUE(first.IsPrimaryGeometryOwner());
    EXPECT_EQ(first.added, std::vector<int32_t>{5});
    EXPECT_EQ(geometry.locks.front(), 0x1000u) << "counted under lock mask 4096";

    second.SetGeometry(&geometry);
    EXPECT_EQ(geometry.owners, (std::vector<CZEntity*>{&first, &user, &second})) << "behind a shape";
    EXPECT_FALSE(second.IsPrimaryGeometryOwner());
    EXPECT_TRUE(second.added.empty()) << "only the primary owner reports the vertices";

    // The departing primary owner reports 5 removed and its successor 5 added, so parents that sum
    // these reports end with the same total as before.
    first.RemoveGeometry();
    EXPECT_EQ(first.removed, std::vector<int32_t>{5});
    EXPECT_EQ(geometry.owners, (std::vector<CZEntity*>{&second, &user}))
        << "the next shape moves to the front";
    EXPECT_TRUE(second.IsPrimaryGeometryOwner());
    EXPECT_EQ(second.added, std::vector<int32_t>{5}) << "and reports the vertices now";
    EXPECT_EQ(first.GetGeometry(), nullptr);

    first.SetGeometry(&geometry);
    EXPECT_FALSE(first.IsPrimaryGeometryOwner());
    first.RemoveGeometry();
    EXPECT_EQ(first.removed.size(), 1u) << "a secondary owner leaves without a report";
    EXPECT_EQ(second.added.size(), 1u);

    CZTestObject notGeometry;
    // The old geometry is given up even though the new entity is refused, which leaves the shape
    // without any and the plain user as sole owner.
    second.SetGeometry(&notGeometry);
    EXPECT_EQ(second.GetGeometry(), nullptr) << "an entity that is no geometry is refused";
    EXPECT_EQ(geometry.owners, std::vector<CZEntity*>{&user});
    EXPECT_EQ(geometry.lockDepth, 0);
}

TEST(Shape, GeometryAndMaterialChangesAreToldToTheFramework) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZTestShapeGeometry g1, g2;
    CZShape shape;
    shape.SetFramework(&fw);
    shape.SetGeometry(&g1);
    EXPECT_TRUE(fw.fake.geometryChanges.empty()) << "a shape outside every world tells nobody";
    shape.SetWorldIndex(3);
    shape.SetGeometry(&g2);
    ASSERT_EQ(fw.fake.geometryChanges.size(), 1u);
    // The notice carries the geometry being replaced, not the new one; the same holds for the
    // material notices further down.
    EXPECT_EQ(fw.fake.geometryChanges[0], (std::pair<CZObject*, CZEntity*>{&shape, &g1}));
    EXPECT_TRUE(g1.owners.empty());
    shape.RemoveGeometry();
    EXPECT_EQ(fw.fake.geometryChanges.back(), (std::pair<CZObject*, CZEntity*>{&shape, &g2}));

    CZMaterial red, blue;
    shape.SetMaterial(&red, false);
    EXPECT_EQ(red.GetOwnerAt(0), &shape);
    EXPECT_EQ(fw.fake.shaderRefreshes.back(), (std::pair<CZObject*, CZMaterial*>{&shape, nullptr}));
    shape.SetMaterial(&red, false);
    EXPECT_EQ(fw.fake.shaderRefreshes.size(), 1u) << "the same material changes nothing";
    EXPECT_EQ(red.GetOwnerCount(), 1);
    // With true, the shape stays in the owner list of red although blue is now its material. The
    // detach by hand below is needed to end that, or red would go on listing it.
    shape.SetMaterial(&blue, true);
    EXPECT_EQ(red.GetOwnerCount(), 1) << "kept on request";
    ZDetachOwner(&shape, &red);  // the caller who asked for it removes it
    EXPECT_EQ(fw.fake.shaderRefreshes.back(), (std::pair<CZObject*, CZMaterial*>{&shape, &red}));
    shape.SetMaterial(&red, false);
    EXPECT_EQ(blue.GetOwnerCount(), 0);

    // Transparency: the larger of the fade and the material's, or the
    // view's default material's when the shape has none.
    red.SetFloat(CZMaterial::kTransparency, 0, 0.4f);
    EXPECT_FLOAT_EQ(shape.GetEffectiveTransparency(), 0.4f);
    // No default material is set yet and the fade is 0, so the result is 0. Once the view offers
    // red as its default, the same shape gives 0.4.
    shape.SetMaterial(nullptr, false);
    EXPECT_FLOAT_EQ(shape.GetEffectiveTransparency(), 0.0f);
    fw.fake.defaultMaterial = &red;
    EXPECT_FLOAT_EQ(shape.GetEffectiveTransparency(), 0.4f);
    shape.Reset();
    EXPECT_EQ(red.GetOwnerCount(), 0);
}

TEST(Shape, EachPortIndexDrawsThroughItsShaderOrElseTheGeometry) {
    CZTestShapeGeometry geometry;
    CZShape shape;
    shape.SetGeometry(&geometry);
    CZRecordingShader s0, s1;
    shape.SetShader(0, &s0);
    EXPECT_EQ(s0.geometry, &geometry);
    EXPECT_EQ(s0.state, 255) << "a new shader starts wholly stale";
    // Index 5 is beyond a list of one entry, so the shader lands at index 1 and no gap is filled
    // in.
    shape.SetShader(5, &s1);
    EXPECT_EQ(shape.GetShaderCount(), 2) << "past the end: one entry is appended";
    EXPECT_EQ(shape.GetShader(1), &s1);
    shape.SetShader(1, nullptr);
    EXPECT_EQ(shape.GetShaderCount(), 2);

    CZRecordingPort port;
    CZPortCamera camera;
    CZDrawContext context;
    context.camera = &camera;
    shape.Draw(&context, &port);
    EXPECT_EQ(s0.rendered, std::vector<CZShape*>{&shape});
    EXPECT_EQ(geometry.draws, 0);
    // Index 1 meets the entry that was set to null and index 7 lies past the two entries. Both
    // fall back to the geometry, which makes the two draws counted below.
    for (int32_t index : {1, 7}) {
        camera.portIndex = index;
        shape.Draw(&context, &port);
    }
    EXPECT_EQ(geometry.draws, 2) << "a null entry and an index past the list draw the geometry";
    EXPECT_TRUE(s1.rendered.empty());

    context.renderMode = 2;
    shape.DrawControlPoints(&context, &port);
    EXPECT_EQ(geometry.controlPoints, std::vector<bool>{true});

    shape.Reset();
    EXPECT_EQ(shape.GetShaderCount(), 0);
    // Back to the index that s0 served, so that a shader surviving Reset would show up as a second
    // render.
    camera.portIndex = 0;
    shape.Draw(&context, &port);
    EXPECT_EQ(s0.rendered.size(), 1u);
    EXPECT_EQ(geometry.draws, 2) << "without shader and geometry nothing draws";
}

TEST(Shape, ACameraDrawsTheShapeThroughTheShaderOfItsLinkSlot) {
    CZTestShapeGeometry geometry;
    CZShape shape;
    shape.SetGeometry(&geometry);
    CZRecordingShader s0, s2;
    shape.SetShader(0, &s0);
    // The null entry holds slot 1 open. Setting a shader past the end appends a single entry, so
    // without this line s2 would land in slot 1 and not in slot 2.
    shape.SetShader(1, nullptr);
    shape.SetShader(2, &s2);
    CZCamera camera;
    EXPECT_EQ(camera.GetPortIndex(), -1) << "not linked";
    camera.SetLinkIndex(2);
    EXPECT_EQ(camera.GetLinkIndex(), 2);
    CZRecordingPort port;
    CZDrawContext context;
    context.camera = &camera;
    shape.Draw(&context, &port);
    EXPECT_EQ(s2.rendered, std::vector<CZShape*>{&shape});
    EXPECT_TRUE(s0.rendered.empty());
    shape.Reset();
}

TEST(Shape, ReferenceRecordsReadAndWriteTheSameBytesInEveryVersion) {
    struct Row {
        int16_t major, minor, build;
        bool primary, material;
    };
    const Row rows[] = {
        {1, 0, 800, true, true}, {1, 0, 800, false, false}, {3, 0, 29, false, true},
        {4, 5, 7, true, false},  {5, 0, 7, true, true},     {5, 0, 7, false, false},
    };
    constexpr int32_t kPose = 0x00100001, kGeometry = 0x00200001, kMaterial = 0x00300001;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.major << "." << row.minor << "." << row.build << " primary "
                                        << row.primary << " material " << row.material);
        ZFakeRoleFramework<ZFakeEntityServices> fw;
        CZFullKS pose;
        CZTestShapeGeometry geometry;
        CZMaterial material;
        // Reading turns an address into an entity through the framework's table, and writing asks
        // the entity for its address. Both must hold the same pairs for the bytes to come back
        // unchanged.
        pose.SetStreamAddress(kPose);
        geometry.SetStreamAddress(kGeometry);
        material.SetStreamAddress(kMaterial);
        fw.fake.entities = {{kPose, &pose}, {kGeometry, &geometry}, {kMaterial, &material}};
        // With another owner present the primary bit has a visible effect: the shape read in goes
        // ahead of this one when the bit is set and behind it when it is clear.
        CZShape earlier;  // a shape that shows the geometry already
        earlier.SetGeometry(&geometry);

        ZBytes bytes;
        // The record is the pose address, a flag byte, the geometry address and, if flagged, the
        // material address. Bit 1 marks the primary owner and bit 2 a material, so a row with both
        // writes 3.
        bytes.I32(kPose).U8((row.primary ? 1u : 0u) | (row.material ? 2u : 0u)).I32(kGeometry);
        if (row.material) bytes.I32(kMaterial);
        ZVersionedInput input(bytes.b, row.major, row.minor, row.build);
        CZShape shape;
        shape.SetFramework(&fw);
        ASSERT_EQ(shape.ReadRefs(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(shape.GetKS(), &pose);
        EXPECT_EQ(shape.GetGeometry(), &geometry);
        const std::vector<CZEntity*> owners =
            row.primary ? std::vector<CZEntity*>{&shape, &earlier} : std::vector<CZEntity*>{&earlier, &shape};
        EXPECT_EQ(geometry.owners, owners);
        EXPECT_EQ(shape.IsPrimaryGeometryOwner(), row.primary);
        EXPECT_EQ(shape.GetMaterial(), row.material ? &material : nullptr);
        EXPECT_EQ(material.GetOwnerCount(), row.material ? 1 : 0);

        ZCurrentOutput out;
        ASSERT_EQ(shape.WriteRefs(out.out), 7);
        EXPECT_EQ(out.out.Bytes(), bytes.b) << "written back in the current form, byte for byte";
        shape.Reset();
        earlier.Reset();
        pose.Reset();
    }
}

TEST(Shape, ReferenceRecordsWithAWrongOrMissingEntityFail) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    CZMaterial material;
    CZTestShapeGeometry geometry;
    fw.fake.entities = {{1, &pose}, {2, &geometry}, {3, &material}};
    // Address 3 is the material, given where a geometry is expected. The next record makes the
    // reverse mistake with address 2, and the last one sets the material bit but ends before the
    // address.
    const Bytes wrongGeometry = ZBytes().I32(1).U8(0x01).I32(3).b;
    const Bytes wrongMaterial = ZBytes().I32(1).U8(0x03).I32(2).I32(2).b;
    const Bytes truncated = ZBytes().I32(1).U8(0x03).I32(2).b;
    for (const Bytes* bytes : {&wrongGeometry, &wrongMaterial, &truncated}) {
        ZVersionedInput input(*bytes, 5, 0, 7);
        CZShape shape;
        shape.SetFramework(&fw);
        EXPECT_LT(shape.ReadRefs(input.in), 0);
        EXPECT_EQ(shape.GetMaterial(), nullptr);
        shape.Reset();
        // The same pose and geometry serve all three rounds, so what a failed read may have
        // attached has to be released before the next one.
        pose.Reset();
    }
    EXPECT_TRUE(geometry.owners.empty());
}

}  // namespace shape_test
