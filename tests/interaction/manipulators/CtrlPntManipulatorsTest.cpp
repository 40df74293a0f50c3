// The control-point manipulators on real meshes held by turned, scaled and
// moved objects, seen by a camera looking at the origin: every selected
// vertex lands where Eigen puts it through the object's pose (translation
// modes with and without a grid, rotation about the trackball centre, scale
// modes with their factors); unselected vertices and indices out of range
// stay untouched; each geometry is locked and unlocked once per evaluation;
// without a view or a pointer nothing is written.
#include "interaction/manipulators/CtrlPntManipulators.h"

#include "geometry/meshes/MeshSurface.h"
#include "scene/objects/NullObject.h"
#include "tests/interaction/PointerViewTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ctrl_pnt_manipulators_test {

using V3 = Eigen::Vector3d;

// Both overloads widen to Eigen doubles, so the expected positions are worked out in double
// precision and the tolerances only have to absorb the float arithmetic of the code under test.
V3 E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
V3 E(const glm::dvec3& v) {
    return {v.x, v.y, v.z};
}

// A mesh of loose vertices that counts its lock brackets.
class ZCountingMesh : public CZMeshSurface {
public:
    explicit ZCountingMesh(int32_t n) {
        // The object is already a ZCountingMesh inside this constructor body, so the virtual Lock
        // reached from here is the counting override below.
        CZGeometryLock lock(*this, zgeom::kRebuild);
        InsertVertices(n, 0);
        // x and z run linearly with i while y follows i * i % 7 (0, 1, 4, 2, 2, 4, 1, 0), so the
        // vertices do not lie on one line. Vertex 3, for example, is at about (0, 0.1, -0.01).
        for (int32_t i = 0; i < n; ++i)
            SetVertexPosition(i, {0.1f * static_cast<float>(i) - 0.3f, 0.05f * static_cast<float>(i * i % 7),
                                  0.2f - 0.07f * static_cast<float>(i)});
        // The lock is still in scope here, so whatever its end adds comes after this zeroing. A
        // test that compares counts therefore calls ResetLockCounts right before Evaluate and does
        // not rely on a fresh mesh reading zero.
        locks = unlocks = 0;
    }
    void Lock(ZGeomAccess mask) override {
        ++locks;
        CZMeshSurface::Lock(mask);
    }
    void Unlock() override {
        ++unlocks;
        CZMeshSurface::Unlock();
    }
    int32_t locks = 0, unlocks = 0;
};

// An object with its mesh and a pose that turns, scales and moves it.
struct ZMeshObject {
    // The quaternion is passed on in the order w, x, y, z and narrowed to float. The object keeps
    // a pointer to the pose member, so a ZMeshObject must stay where it was built: a copy's object
    // would still point at the first one's pose.
    ZMeshObject(const V3& position, const Eigen::Quaterniond& q, const V3& scale, int32_t vertices)
        : mesh(vertices) {
        CZOrientation o;
        o.SetQuat(CZQuat{static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                         static_cast<float>(q.z())});
        pose.SetPosition(ZPointerViewScene::V(glm::dvec3(position.x(), position.y(), position.z())));
        pose.SetOrientation(o);
        pose.SetScale(
            {static_cast<float>(scale.x()), static_cast<float>(scale.y()), static_cast<float>(scale.z())});
        object.SetKS(&pose);
    }
    // The pose as Eigen's transform, from the pose's own numbers.
    Eigen::Affine3d Pose() const {
        // Reading the rounded floats back, instead of keeping the constructor's doubles, keeps
        // conversion error out of the comparison. The product applies scale first, then rotation,
        // then translation.
        const CZQuat q = pose.GetOrientation().GetQuat();
        return Eigen::Translation3d(E(pose.GetPosition())) * Eigen::Quaterniond(q.w, q.x, q.y, q.z) *
               Eigen::Scaling(E(pose.GetScale()));
    }
    V3 Local(int32_t i) const { return E(mesh.GetVertices()[static_cast<size_t>(i)].position); }
    V3 World(int32_t i) const { return Pose() * Local(i); }

    // The pose is declared before the object that points at it, so it is destroyed after that
    // object.
    CZFullKS pose;
    CZNullObject object;
    ZCountingMesh mesh;
};

// Two posed meshes, one bucket for each, and the two lists the tests hand to a manipulator. The
// usual order is to set buckets, capture where the manipulator needs it, call Snapshot, evaluate,
// then call ExpectVertices, which compares against the snapshot.
struct ZScene : ZPointerViewScene {
    ZScene()
        : a(V3(0.2, -0.1, 0.3), Eigen::Quaterniond(Eigen::AngleAxisd(0.7, V3(1, 2, 0.5).normalized())),
            V3(1.5, 0.5, 2.0), 8),
          b(V3(-0.4, 0.3, -0.2), Eigen::Quaterniond(Eigen::AngleAxisd(-1.1, V3(0, 1, 1).normalized())),
            V3(0.8, 1.2, 1.0), 6) {
        bucketA.object = &a.object;
        bucketA.geometry = &a.mesh;
        // Mesh a has eight vertices, so 99 and -1 name none of them; the manipulators have to skip
        // both and still move 0, 2, 5 and 7.
        for (int32_t i : {0, 2, 5, 99, -1, 7}) bucketA.vertices.Append(i);
        bucketB.object = &b.object;
        bucketB.geometry = &b.mesh;
        // Mesh b has six vertices, 0 to 5, so 6 is the index just past the end.
        for (int32_t i : {1, 3, 6}) bucketB.vertices.Append(i);
        both.Append(&bucketA);
        both.Append(&bucketB);
        onlyA.Append(&bucketA);
        PointAt(30, 25);
    }
    // Every vertex of both meshes, local, before the manipulation.
    void Snapshot() {
        // The positions of a come first and those of b follow in the same vector. Before relies on
        // this layout: vertex 3 of b is entry 8 + 3 = 11.
        before.clear();
        for (ZMeshObject* o : {&a, &b})
            for (int32_t i = 0; i < o->mesh.GetVertexCount(); ++i) before.push_back(o->Local(i));
    }
    V3 Before(const ZMeshObject& o, int32_t i) const {
        // Valid only after Snapshot, and only while a's vertex count is unchanged, because that
        // count is the offset of b's entries. The object is told apart by address, so it must be a
        // or b itself.
        return before[static_cast<size_t>((&o == &a ? 0 : a.mesh.GetVertexCount()) + i)];
    }
    void ResetLockCounts() { a.mesh.locks = a.mesh.unlocks = b.mesh.locks = b.mesh.unlocks = 0; }
    // Checks each vertex of the object against expected(local start) for
    // the selected ones, unchanged for the others.
    template <class Expected>
    void ExpectVertices(ZMeshObject& o, std::vector<int32_t> selected, Expected&& expected,
                        const char* what) {
        // The loop runs over existing vertices, so the out-of-range bucket entries have no place
        // in the selected list. The callback is called for selected vertices only and returns a
        // local position.
        for (int32_t i = 0; i < o.mesh.GetVertexCount(); ++i) {
            const bool moved = std::find(selected.begin(), selected.end(), i) != selected.end();
            const V3 want = moved ? expected(o, Before(o, i)) : Before(o, i);
            EXPECT_LT((o.Local(i) - want).norm(), 1e-5)
                << what << ": vertex " << i << " got " << o.Local(i).transpose() << " want "
                << want.transpose();
        }
    }

    // The buckets hold pointers to these objects and their meshes, and the two lists hold pointers
    // to the buckets, so a scene has to stay in place while a manipulator uses it.
    ZMeshObject a, b;
    CZCtrlPntBucket bucketA, bucketB;
    CZCtrlPntBucketPtrFArray both, onlyA;
    std::vector<V3> before;
};

// The bucket contents of ZScene without the indices that name no vertex; the two have to be
// changed together.
const std::vector<int32_t> kSelectedA = {0, 2, 5, 7}, kSelectedB = {1, 3};

V3 CameraAxis(const ZScene& s, int32_t i) {
    return E(s.cameraPose.GetOrientationRef().GetAxis(i));
}

// Rounds to the nearest multiple of step, halves away from zero, and leaves v alone for a step of
// zero or less. Snap(-0.375, 0.25) takes floor(1.5 + 0.5) = 2 and gives -0.5.
double Snap(double v, double step) {
    return step > 0 ? std::copysign(std::floor(std::fabs(v) / step + 0.5), v) * step : v;
}

TEST(CtrlPntManipulators, TranslationModesMoveEachVertexThroughItsObjectsPose) {
    const V3 m(0.3, -0.2, 0.5);
    struct Case {
        int32_t mode;
        float grid;
    };
    // Mode 7 has no case in the switch below, so its expected world move is zero and the vertices
    // must stay put. The last three cases repeat modes 1, 4 and 11 with a grid.
    for (const Case c : {Case{1, 0}, Case{9, 0}, Case{10, 0}, Case{11, 0}, Case{3, 0}, Case{4, 0}, Case{5, 0},
                         Case{7, 0}, Case{1, 0.25f}, Case{4, 0.3f}, Case{11, 0.2f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " grid " << c.grid);
        ZScene s;
        CZTranslateCtrlPnt t;
        t.SetFramework(&s.fw);
        t.SetBuckets(s.both);
        EXPECT_EQ(t.GetOutputCount(), 2);
        // Outputs follow the order of the bucket list, so port 1 is the mesh of the second bucket.
        EXPECT_EQ(ZGetOutputPort(t, 1).entity, &s.b.mesh);
        EXPECT_EQ(ZGetOutputPort(t, 1).id, 10300000);
        EXPECT_TRUE(t.RunsBesideInteractive());
        t.SetTranslationMode(c.mode);
        t.SetTranslation(CZVector3{0.3f, -0.2f, 0.5f});
        t.SetGridStep(c.grid);
        s.Snapshot();
        s.ResetLockCounts();
        ASSERT_EQ(t.Evaluate(), 7);
        EXPECT_EQ(s.a.mesh.locks, 1) << "each geometry locked once";
        EXPECT_EQ(s.a.mesh.unlocks, 1);
        EXPECT_EQ(s.b.mesh.locks, 1);
        EXPECT_EQ(s.b.mesh.unlocks, 1);
        auto expected = [&](ZMeshObject& o, const V3& start) {
            // Modes 3 to 5 and 11 move along a single axis by the sum of the three components,
            // here 0.3 - 0.2 + 0.5 = 0.6, while modes 9 and 10 project the vector on the camera
            // axis.
            const double sum = m.sum();
            V3 world = V3::Zero();
            // The linear part is rotation times scale; multiplying by the inverse scale on the
            // right leaves the pure rotation, whose columns are the object's unit axes in the
            // world.
            const Eigen::Matrix3d rotation =
                o.Pose().linear() * Eigen::Scaling(E(o.pose.GetScale())).inverse();
            switch (c.mode) {
                case 1:
                    world = m;
                    break;
                case 9:
                    world = CameraAxis(s, 0) * m.dot(CameraAxis(s, 0));
                    break;
                case 10:
                    world = CameraAxis(s, 1) * m.dot(CameraAxis(s, 1));
                    break;
                case 11:
                    world = CameraAxis(s, 2) * sum;
                    break;
                case 3:
                case 4:
                case 5:
                    world = rotation.col(c.mode - 3) * sum;
                    break;
                default:
                    break;
            }
            // A displacement has no origin, so only the inverse linear part takes it into the
            // object's frame. The grid then rounds the resulting local coordinates, not the
            // displacement, so a selected vertex can shift on an axis along which it was not
            // dragged.
            V3 p = start + o.Pose().linear().inverse() * world;
            for (int k = 0; k < 3; ++k) p[k] = Snap(p[k], c.grid);
            return p;
        };
        s.ExpectVertices(s.a, kSelectedA, expected, "a");
        s.ExpectVertices(s.b, kSelectedB, expected, "b");
    }
}

TEST(CtrlPntManipulators, InMouseModeThePointerMoveOnTheCentroidsPlaneTranslates) {
    ZScene s;
    CZTranslateCtrlPnt t;
    t.SetFramework(&s.fw);
    t.SetBuckets(s.both);
    t.SetMouseMode(true);
    EXPECT_FALSE(t.RunsBesideInteractive());
    t.CaptureControlPoints();
    // The centroid of the selected vertices that exist, in the world.
    s.Snapshot();
    // The centroid weighs vertices, not buckets: four from a and two from b, hence the division by
    // 6. The indices that name no vertex must not count.
    V3 sum = V3::Zero();
    for (int32_t i : kSelectedA) sum += s.a.World(i);
    for (int32_t i : kSelectedB) sum += s.b.World(i);
    const V3 centroid = sum / 6.0;
    EXPECT_LT((E(t.GetCentroid()) - centroid).norm(), 1e-5);
    const glm::dvec3 c(centroid.x(), centroid.y(), centroid.z());
    // The pointer's motion is measured on the plane through the centroid that faces the camera, so
    // press point and later points have to be taken on that same plane.
    const glm::dvec3 s0 = s.OnFacingPlane(30, 25, c);
    t.SetPressPoint(ZPointerViewScene::V(s0));
    s.PointAt(50, 40);
    // The pointer has already moved here, so this shows that the drag flag, not the pointer,
    // decides whether vertices are written.
    EXPECT_EQ(t.Evaluate(), 5555) << "not dragging";
    EXPECT_EQ(s.a.Local(0), s.Before(s.a, 0));
    t.SetDragActive(true);
    // The second position is checked against the same snapshot as the first. Each evaluation must
    // therefore start from the captured positions; adding to the last result would fail on the
    // second pass.
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{50, 40}, {20, 60}}) {
        s.PointAt(x, y);
        s.ResetLockCounts();
        ASSERT_EQ(t.Evaluate(), 7);
        EXPECT_EQ(s.a.mesh.locks, 1);
        EXPECT_EQ(s.b.mesh.unlocks, 1);
        const V3 move = E(s.OnFacingPlane(x, y, c) - s0);
        EXPECT_LT((E(t.GetCurrentPoint()) - E(s.OnFacingPlane(x, y, c))).norm(), 1e-5)
            << "the pointer on the centroid's plane";
        auto expected = [&](ZMeshObject& o, const V3& start) {
            // The move is added in the world between the full pose and its inverse, so the same
            // pointer motion gives different local offsets in the differently turned and scaled
            // objects.
            return V3(o.Pose().inverse() * (o.Pose() * start + move));
        };
        s.ExpectVertices(s.a, kSelectedA, expected, "a");
        s.ExpectVertices(s.b, kSelectedB, expected, "b");
    }
}

TEST(CtrlPntManipulators, RotationTurnsTheVerticesAboutTheTrackballCentre) {
    for (int32_t kind : {11, 1}) {
        SCOPED_TRACE(kind);
        ZScene s;
        CZRotateCtrlPnt r;
        EXPECT_EQ(r.GetTrackballKind(), 11);
        r.SetFramework(&s.fw);
        r.SetBuckets(s.both);
        r.CaptureControlPoints();
        s.Snapshot();
        r.SetTrackballKind(kind);
        const CZVector3 centre{0.1f, 0.2f, -0.1f};
        // The kind is set before the start, and the pointer is still at the scene's first pixel
        // (30, 25), so the later move to (55, 45) is what turns the ball.
        ASSERT_TRUE(r.StartTrackball(centre, 0.8f));
        EXPECT_EQ(r.GetTrackball().GetCentre(), centre);
        s.PointAt(55, 45);
        EXPECT_EQ(r.Evaluate(), 5555) << "not dragging";
        r.SetDragActive(true);
        s.ResetLockCounts();
        ASSERT_EQ(r.Evaluate(), 7);
        EXPECT_EQ(s.a.mesh.locks, 1);
        EXPECT_EQ(s.b.mesh.locks, 1);
        // The turn is read from the trackball itself, so what is tested is how the rotation is
        // applied to the vertices, not how it follows from the pointer.
        const CZQuat q = r.GetTrackball().GetDeltaRotation().GetQuat();
        const Eigen::Quaterniond turn(q.w, q.x, q.y, q.z);
        // Without a real turn the comparison below would also hold for a manipulator that does
        // nothing.
        EXPECT_GT(Eigen::AngleAxisd(turn).angle(), 0.1) << "the drag turned";
        const V3 c = E(centre);
        auto expected = [&](ZMeshObject& o, const V3& start) {
            return V3(o.Pose().inverse() * (c + turn * (o.Pose() * start - c)));
        };
        s.ExpectVertices(s.a, kSelectedA, expected, "a");
        s.ExpectVertices(s.b, kSelectedB, expected, "b");
    }
}

TEST(CtrlPntManipulators, ScaleModesScaleAboutTheCentroidInTheObjectsFrame) {
    struct Case {
        int32_t mode;
        float grid;
        bool oneBucket;
    };
    const V3 box(0.6, 0.4, 0.9);
    // Mode 6 matches none of the factor rules below, so its factors stay zero and the vertices
    // must not move. The two cases with both buckets exercise the world-axes frame.
    for (const Case c :
         {Case{1, 0, true}, Case{3, 0, true}, Case{4, 0, true}, Case{5, 0, true}, Case{12, 0, true},
          Case{1, 0, false}, Case{12, 0.5f, false}, Case{1, 0.25f, true}, Case{6, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " grid " << c.grid << " one " << c.oneBucket);
        ZScene s;
        CZScaleCtrlPnt k;
        k.SetFramework(&s.fw);
        k.SetBuckets(c.oneBucket ? s.onlyA : s.both);
        k.CaptureControlPoints();
        s.Snapshot();
        // Taken from the manipulator, since the mouse-mode translation test already checks the
        // centroid against an independent sum.
        const V3 centroid = E(k.GetCentroid());
        const glm::dvec3 g(centroid.x(), centroid.y(), centroid.z());
        const glm::dvec3 press = s.OnFacingPlane(30, 25, g), now = s.OnFacingPlane(52, 14, g);
        k.SetScaleMode(c.mode);
        k.SetBoxSize({0.6f, 0.4f, 0.9f});
        k.SetGridStep(c.grid);
        k.SetPressPoint(ZPointerViewScene::V(press));
        k.SetDragActive(true);
        s.PointAt(52, 14);
        s.ResetLockCounts();
        ASSERT_EQ(k.Evaluate(), 7);
        EXPECT_EQ(s.a.mesh.locks, 1);
        EXPECT_EQ(s.b.mesh.locks, c.oneBucket ? 0 : 1);

        // The frame: the one object's orientation, else the world's axes.
        Eigen::Matrix3d frame = Eigen::Matrix3d::Identity();
        if (c.oneBucket) {
            const CZQuat q = s.a.pose.GetOrientation().GetQuat();
            frame = Eigen::Quaterniond(q.w, q.x, q.y, q.z).toRotationMatrix();
        }
        const V3 m = E(now - press), s0 = E(press), sNow = E(now);
        V3 f = V3::Zero();
        V3 perAxis;
        for (int i = 0; i < 3; ++i) {
            // The factor is the drag along the axis as a fraction of the box size: 0.3 along an
            // axis of size 0.6 gives 0.5. The sign flips when the press lies on the negative side
            // of the centroid, so that pulling outward enlarges on either side.
            perAxis[i] = frame.col(i).dot(m) / box[i];
            if (frame.col(i).dot(s0 - centroid) < 0) perAxis[i] = -perAxis[i];
        }
        if (c.mode == 1) f = perAxis;
        if (c.mode == 12) f = V3::Constant(perAxis.mean());
        if (c.mode >= 3 && c.mode <= 5) {
            // The single-axis modes use the whole length of the drag, whatever its direction: the
            // factor is plus that length over the box size when the pointer ends farther from the
            // centroid and minus it when it ends nearer.
            V3 d = m.normalized();
            if ((s0 - centroid).norm() > (sNow - centroid).norm()) d = -d;
            f[c.mode - 3] = d.dot(m) / box[c.mode - 3];
        }
        // The grid rounds the factors here, not the vertex positions as in translation. With a
        // step of 0.25 a factor of 0.3 becomes 0.25.
        for (int i = 0; i < 3; ++i) f[i] = Snap(f[i], c.grid);
        EXPECT_LT((E(k.GetFactors()) - f).norm(), 1e-4)
            << "factors " << E(k.GetFactors()).transpose() << " want " << f.transpose();
        auto expected = [&](ZMeshObject& o, const V3& start) {
            const V3 d = o.Pose() * start - centroid;
            V3 delta = V3::Zero();
            // Each active axis adds f times the offset's component along it, so a factor of 0.5
            // makes that component 1.5 times as long and a factor of 0 leaves it alone.
            for (int i = 0; i < 3; ++i)
                if (c.mode == 1 || c.mode == 12 || c.mode == 3 + i)
                    delta += frame.col(i) * (d.dot(frame.col(i)) * f[i]);
            return V3(o.Pose().inverse() * (centroid + d + delta));
        };
        s.ExpectVertices(s.a, kSelectedA, expected, "a");
        if (c.oneBucket)
            s.ExpectVertices(s.b, {}, expected, "b untouched");
        else
            s.ExpectVertices(s.b, kSelectedB, expected, "b");
    }
}

TEST(CtrlPntManipulators, KeptPositionsAreReadAndWrittenBesideTheRecords) {
    ZScene s;
    // The mesh now holds its positions twice, in the vertex records and in the kept array. A write
    // must reach both, which is why the comparison below is exact.
    s.a.mesh.CreateSeparatePositions();
    ASSERT_TRUE(s.a.mesh.HasKeptPositions());
    CZTranslateCtrlPnt t;
    t.SetFramework(&s.fw);
    t.SetBuckets(s.onlyA);
    t.SetTranslation({0.0f, 1.0f, 0.0f});
    s.Snapshot();
    ASSERT_EQ(t.Evaluate(), 7);
    for (int32_t i : kSelectedA)
        EXPECT_EQ(s.a.mesh.GetKeptPositions()[static_cast<size_t>(i)],
                  s.a.mesh.GetVertices()[static_cast<size_t>(i)].position);
    EXPECT_NE(s.a.Local(0), s.Before(s.a, 0));
}

TEST(CtrlPntManipulators, WithoutViewOrPointerNothingIsWritten) {
    struct Case {
        const char* what;
        void (*spoil)(ZScene&);
    };
    // Each case takes away one thing needed to find the point under the pointer. The lambdas
    // capture nothing, so they convert to the plain function pointer in Case.
    const Case cases[] = {
        {"no pointer", [](ZScene& s) { s.DropPointer(); }},
        {"no port", [](ZScene& s) { s.fw.fake.viewPort = nullptr; }},
        {"a port without height", [](ZScene& s) { s.port.height = 0; }},
        {"no camera", [](ZScene& s) { s.fw.fake.viewCamera = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZScene s;
        CZTranslateCtrlPnt t;
        CZRotateCtrlPnt r;
        CZScaleCtrlPnt k;
        CZTranslateCtrlPnt axis;
        // Capturing, the drag flag and the first StartTrackball happen while the view is intact,
        // so a refusal further down can only come from what the case removes.
        for (CZBaseCtrlPntManipulator* p :
             std::initializer_list<CZBaseCtrlPntManipulator*>{&t, &r, &k, &axis}) {
            p->SetFramework(&s.fw);
            p->SetBuckets(s.both);
            p->CaptureControlPoints();
            p->SetDragActive(true);
        }
        t.SetMouseMode(true);
        axis.SetTranslationMode(9);
        axis.SetTranslation({1.0f, 1.0f, 1.0f});
        ASSERT_TRUE(r.StartTrackball({0, 0, 0}, 1.0f));
        c.spoil(s);
        s.Snapshot();
        EXPECT_FALSE(r.StartTrackball({0, 0, 0}, 1.0f));
        EXPECT_EQ(t.Evaluate(), 5555);
        EXPECT_EQ(r.Evaluate(), 5555);
        EXPECT_EQ(k.Evaluate(), 5555);
        // The camera's axes need the camera only.
        if (std::string(c.what) == "no camera") {
            // In the other cases the camera is still there, so axis is not evaluated: it could
            // move vertices and upset the check that follows.
            EXPECT_EQ(axis.Evaluate(), 5555);
        }
        // With an empty selection ExpectVertices requires each vertex to be unchanged; the
        // identity callback only satisfies the signature.
        s.ExpectVertices(
            s.a, {}, [](ZMeshObject&, const V3& v) { return v; }, "a");
        s.ExpectVertices(
            s.b, {}, [](ZMeshObject&, const V3& v) { return v; }, "b");
    }
}

TEST(CtrlPntManipulators, ABucketWhoseGeometryGoesIsDropped) {
    ZScene s;
    // On the heap so that it can be destroyed while the manipulator still lists its bucket.
    auto* mesh = new ZCountingMesh(4);
    CZCtrlPntBucket doomed;
    doomed.object = &s.b.object;
    doomed.geometry = mesh;
    doomed.vertices.Append(1);
    CZCtrlPntBucketPtrFArray list;
    list.Append(&s.bucketA);
    list.Append(&doomed);
    CZTranslateCtrlPnt t;
    t.SetFramework(&s.fw);
    t.SetBuckets(list);
    EXPECT_GE(mesh->GetOutputProcessors().Find(&t), 0);
    list.RemoveAll();  // the caller's list is not kept
    EXPECT_EQ(t.GetBucketCount(), 2);
    delete mesh;
    t.SetTranslation({0.5f, 0.0f, 0.0f});
    // The stale bucket is gone after this evaluation, and the remaining one is still processed.
    // Output 0 then names the mesh of the bucket that is left.
    ASSERT_EQ(t.Evaluate(), 7);
    EXPECT_EQ(t.GetBucketCount(), 1);
    EXPECT_EQ(ZGetOutputPort(t, 0).entity, &s.a.mesh);
    t.Reset();
    EXPECT_EQ(t.GetBucketCount(), 0);
    EXPECT_EQ(s.a.mesh.GetOutputProcessors().Find(&t), -1) << "reset leaves the geometries";
    EXPECT_FALSE(t.IsPersistent());
    EXPECT_EQ(t.GetRecordTag(), 1);
    EXPECT_TRUE(t.IsKindOf(105));
    EXPECT_TRUE(t.IsInteractive());
}

}  // namespace ctrl_pnt_manipulators_test
