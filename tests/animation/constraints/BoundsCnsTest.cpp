// Bounding-box and bounding-sphere constraints on 1,000 random
// configurations each (rotated, non-uniform and mirrored references; the
// object's origin, its own box or its own sphere; inside and outside): after
// the commit the condition holds in double in the reference frame (Eigen's
// AlignedBox for boxes), a satisfied configuration is left alone (5555), and
// the Part's edge cases; the records read from hand-built bytes and written
// back byte for byte.
#include "animation/constraints/BoundsCns.h"

#include "foundation/math/Sphere.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/NullObject.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>

namespace bounds_cns_test {

// An object whose bounds the test sets: a local box, and a world sphere
// whose centre is the pose position plus an offset.
class ZBoundedObject : public CZNullObject {
public:
    // The box starts empty, so an object has no box until a test adds points. The pose is attached
    // in the body because the base class is constructed before the pose member exists.
    ZBoundedObject() {
        box.SetEmpty();
        SetKS(&pose);
    }
    // The pose member is destroyed before the base class, so the base has to let go of it here.
    ~ZBoundedObject() override { SetKS(nullptr); }
    const CZBox3D* GetLocalBBox() override { return &box; }
    // Rebuilt on each call, so the sphere follows the pose when the mixer moves it. The offset is
    // added in world space and is neither rotated nor scaled by the pose.
    const CZSphere* GetWorldBoundingSphere() override {
        sphere.centre = pose.GetPosition() + sphereOffset;
        sphere.radius = sphereRadius;
        sphere.radiusSquared = sphereRadius * sphereRadius;
        return &sphere;
    }
    CZFullKS pose;
    CZBox3D box;
    CZVector3 sphereOffset;
    // Zero stands for an object without a sphere.
    float sphereRadius = 0.0f;
    CZSphere sphere;
};

// One constraint with its two objects and the mixer that moves the constrained pose. The objects
// are declared first, so they outlive the mixer and the constraint that point to them.
template <class Cns>
struct ZSetup {
    ZSetup() {
        mixer.SetTarget(&own.pose, 4000);
        cns.Setup(&own.pose, &reference.pose, &mixer);
    }
    // Undoes the links in the reverse order of making them, while the mixer and both poses still
    // exist.
    ~ZSetup() {
        cns.Reset();
        mixer.Reset();
    }
    // The constraint only hands its result to the mixer; the pose moves when the mixer evaluates.
    // The returned code is the constraint's own: 7 when it contributed, 5555 when the condition
    // already held.
    int32_t Commit() {
        const int32_t r = cns.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    ZBoundedObject reference, own;
    CZPoseMixer mixer;
    Cns cns;
};

// Widens to double, so the checks add no float rounding of their own.
Eigen::Vector3d Vec(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

Eigen::Matrix3d Rotation(const CZFullKS& pose) {
    const CZQuat q = pose.GetQuaternion();
    // Eigen's constructor takes w first. Normalizing removes the float rounding of the stored
    // quaternion, which would otherwise scale the matrix slightly.
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix();
}

// The seed is fixed by each test, so a failing round number can be run again with the same values.
struct ZRandom {
    explicit ZRandom(unsigned seed) : rng(seed) {}
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    // Braces guarantee evaluation from left to right, so x, y and z take their draws in that
    // order.
    CZVector3 V(float a, float b) { return {U(a, b), U(a, b), U(a, b)}; }
    void Orient(CZFullKS& pose) {
        std::normal_distribution<double> n(0.0, 1.0);
        // Four normal draws, normalized, give rotations spread evenly over all orientations.
        Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
        q.normalize();
        CZOrientation o;
        o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
        pose.SetOrientation(o);
    }
    // Non-uniform scale, one component in four mirrored.
    CZVector3 Scale() {
        CZVector3 s = V(0.5f, 2.0f);
        for (int k = 0; k < 3; ++k)
            if (U(0.0f, 1.0f) < 0.25f) s[k] = -s[k];
        return s;
    }
    // Each face lies between 0.2 * half and half away from c, drawn separately for the two
    // corners. The box is therefore never flat, and c is inside it but usually not at its centre.
    CZBox3D Box(float half) {
        CZBox3D b;
        b.SetEmpty();
        const CZVector3 c = V(-0.5f, 0.5f);
        b.AddPoint(c - V(0.2f * half, half));
        b.AddPoint(c + V(0.2f * half, half));
        return b;
    }
    std::mt19937 rng;
};

// The reference box as centre and half extents in the reference's rotated
// frame (magnitudes of the scale), shrunk by the margin.
struct ZFrame {
    // The centre takes the signed scale and the half size its magnitude. A box from 0 to 1 along x
    // with scale -2 gets centre -1 and half size 1, which covers -2 to 0 as the mirrored box does.
    ZFrame(ZBoundedObject& reference, double margin) {
        const CZBox3D& b = reference.box;
        rotation = Rotation(reference.pose);
        const Eigen::Vector3d s = Vec(reference.pose.GetScale());
        const Eigen::Vector3d localCentre = (Vec(b.min) + Vec(b.max)) / 2.0;
        centre = Vec(reference.pose.GetPosition()) + rotation * localCentre.cwiseProduct(s);
        // A margin larger than the half size leaves 0 rather than a negative extent, so the box
        // shrinks to a point along that axis.
        half =
            ((Vec(b.max) - Vec(b.min)).cwiseProduct(s).cwiseAbs() / 2.0 - Eigen::Vector3d::Constant(margin))
                .cwiseMax(0.0);
    }
    // The transpose of a rotation is its inverse. The scale is not divided out, so distances in
    // this frame stay in world units and the tolerances mean the same on each axis.
    Eigen::Vector3d Local(const Eigen::Vector3d& p) const { return rotation.transpose() * (p - centre); }
    // A negative grow shrinks the box, which lets a test ask for points strictly inside and leave
    // out the surface.
    Eigen::AlignedBox3d Box(double grow = 0.0) const {
        return {-half - Eigen::Vector3d::Constant(grow), half + Eigen::Vector3d::Constant(grow)};
    }
    Eigen::Matrix3d rotation;
    Eigen::Vector3d centre, half;
};

// World-aligned bounds of an object's local box under its pose.
Eigen::AlignedBox3d WorldBox(ZBoundedObject& o) {
    // A default AlignedBox is empty, so the first corner alone defines it.
    Eigen::AlignedBox3d out;
    const Eigen::Matrix3d r = Rotation(o.pose);
    const Eigen::Vector3d s = Vec(o.pose.GetScale()), p = Vec(o.pose.GetPosition());
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose min or max for x, y and z: i = 5 takes max x, min y and max
        // z.
        const Eigen::Vector3d c((i & 1) ? o.box.max.x : o.box.min.x, (i & 2) ? o.box.max.y : o.box.min.y,
                                (i & 4) ? o.box.max.z : o.box.min.z);
        out.extend(p + r * c.cwiseProduct(s));
    }
    return out;
}

TEST(BoundingBoxCns, AfterTheCommitTheObjectKeepsItsSideOfTheReferenceBox) {
    ZRandom random(7140);
    // Counts the commits that had to act; without it the test could pass on configurations that
    // were satisfied from the start.
    int moved = 0;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        ZSetup<CZBoundingBoxCns> s;
        const bool inside = round % 2 == 0;
        // Together with the parity this runs through all six combinations every six rounds; round
        // 8 is keep inside with mode 1.
        const int mode = (round / 2) % 3;  // 0 origin, 1 own bounds, 2 own bounds unused
        s.reference.box = random.Box(random.U(0.5f, 2.0f));
        s.reference.pose.SetPosition(random.V(-1.0f, 1.0f));
        random.Orient(s.reference.pose);
        s.reference.pose.SetScale(random.Scale());
        s.own.pose.SetPosition(random.V(-4.0f, 4.0f));
        random.Orient(s.own.pose);
        double margin = 0.0;
        // Keeping inside works with the object's sphere: its centre must stay in the reference box
        // shrunk by the radius. Keeping outside works with the object's box, so that branch sets
        // the box instead.
        if (mode == 1 && inside) {
            s.own.sphereRadius = random.U(0.05f, 0.6f);
            s.own.sphereOffset = random.V(-0.3f, 0.3f);
            margin = s.own.sphereRadius;
        } else if (mode == 1) {
            s.own.box = random.Box(random.U(0.2f, 0.8f));
        }
        s.cns.SetKeepInside(inside);
        // In mode 2 the flag is on but the object has neither box nor sphere, so the condition
        // checked below is the one for the bare origin.
        s.cns.SetUseOwnBounds(mode != 0);
        if (s.Commit() == 7) ++moved;
        const ZFrame frame(s.reference, margin);
        const Eigen::Vector3d p = Vec(s.own.pose.GetPosition());
        if (inside) {
            const Eigen::Vector3d point = mode == 1 ? p + Vec(s.own.sphereOffset) : p;
            // The exterior distance is zero for any point in the box, so this passes inside and
            // allows 1e-4 of rounding outside.
            EXPECT_LE(frame.Box().exteriorDistance(frame.Local(point)), 1e-4);
        } else if (mode == 1) {
            const Eigen::AlignedBox3d a = WorldBox(s.own), b = WorldBox(s.reference);
            // Boxes that touch may still overlap by a rounding sliver, so the thinnest side of the
            // overlap is measured instead of requiring an empty one.
            const Eigen::AlignedBox3d both = a.intersection(b);
            EXPECT_TRUE(both.isEmpty() || both.sizes().minCoeff() <= 1e-4) << "the world boxes only touch";
        } else {
            EXPECT_FALSE(frame.Box(-1e-4).contains(frame.Local(p))) << "no point strictly inside";
        }
    }
    EXPECT_GT(moved, 300) << "the random cases move the object often";
}

TEST(BoundingBoxCns, ASatisfiedConfigurationIsNotMovedAndEdgeCasesHold) {
    ZSetup<CZBoundingBoxCns> s;
    s.reference.box.AddPoint({-1.0f, -1.0f, -1.0f});
    s.reference.box.AddPoint({1.0f, 1.0f, 1.0f});
    s.reference.pose.SetScale({-2.0f, 1.0f, 1.0f});  // mirrored: half size 2 along x
    s.cns.SetUseOwnBounds(false);
    s.cns.SetKeepInside(true);
    s.own.pose.SetPosition({1.5f, 0.5f, 0.0f});
    EXPECT_EQ(s.Commit(), 5555) << "inside a mirrored box: the magnitude of the scale counts";
    // Only x is out of range: 3 is clamped to the half size 2, while y and z stay as they are.
    s.own.pose.SetPosition({3.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{2.0f, 0.0f, 0.0f}));

    s.cns.SetKeepInside(false);
    EXPECT_EQ(s.Commit(), 5555) << "on the surface with margin 0: no move";
    // The distances to the nearest faces are 0.1 along x, 0.9 along y and 0.8 along z, so the push
    // goes along x.
    s.own.pose.SetPosition({1.9f, 0.1f, 0.2f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_NEAR(s.own.pose.GetPositionX(), 2.0f, 1e-6f) << "out through the nearest face";

    // Keep inside with a sphere wider than the box: the half size clamps to 0.
    s.cns.SetKeepInside(true);
    s.cns.SetUseOwnBounds(true);
    s.own.sphereRadius = 1.5f;
    // The half sizes are 2, 1 and 1. Less the radius 1.5 that leaves 0.5 along x and 0 along y and
    // z, so y = 0.8 is pulled back to 0.
    s.own.pose.SetPosition({0.0f, 0.8f, 0.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_NEAR(s.own.pose.GetPositionY(), 0.0f, 1e-6f);

    // Mix weight 0: the mixer ignores the contribution, the answer stays 7.
    s.cns.SetMixWeight(0.0f);
    s.own.pose.SetPosition({0.0f, 5.0f, 0.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPositionY(), 5.0f);

    // A reference without a box: keep inside places the object at its position.
    s.cns.SetMixWeight(1.0f);
    s.reference.box.SetEmpty();
    s.reference.pose.SetPosition({4.0f, 4.0f, 4.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{4.0f, 4.0f, 4.0f}));
    // Without a box there is nothing to stay clear of, so keeping outside counts as satisfied.
    s.cns.SetKeepInside(false);
    EXPECT_EQ(s.Commit(), 5555);
}

TEST(BoundingSphereCns, AfterTheCommitTheObjectKeepsItsSideOfTheReferenceSphere) {
    ZRandom random(7141);
    int moved = 0;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        ZSetup<CZBoundingSphereCns> s;
        const bool inside = round % 2 == 0, useOwn = (round / 2) % 2 == 0;
        s.reference.pose.SetPosition(random.V(-1.0f, 1.0f));
        s.reference.sphereRadius = random.U(0.5f, 3.0f);
        s.reference.sphereOffset = random.V(-0.5f, 0.5f);
        s.own.pose.SetPosition(random.V(-4.0f, 4.0f));
        // The flag for own bounds is not set in this test; a zero radius alone makes the
        // constraint use the origin, and the offset is then left out of the expected point.
        s.own.sphereRadius = useOwn ? random.U(0.1f, 1.0f) : 0.0f;
        s.own.sphereOffset = random.V(-0.3f, 0.3f);
        s.cns.SetKeepInside(inside);
        if (s.Commit() == 7) ++moved;
        const Eigen::Vector3d c = Vec(s.reference.pose.GetPosition() + s.reference.sphereOffset);
        const double radius = s.reference.sphereRadius, own = s.own.sphereRadius;
        const Eigen::Vector3d p =
            Vec(s.own.pose.GetPosition()) + (useOwn ? Vec(s.own.sphereOffset) : Eigen::Vector3d::Zero());
        // With a reference radius of 2 and an own radius of 0.5, this distance may be at most 1.5
        // inside and must be at least 2.5 outside.
        const double d = (p - c).norm();
        if (inside)
            EXPECT_LE(d, std::max(0.0, radius - own) + 1e-4);
        else
            EXPECT_GE(d, radius + own - 1e-4);
    }
    EXPECT_GT(moved, 300);
}

TEST(BoundingSphereCns, ASatisfiedConfigurationIsNotMovedAndEdgeCasesHold) {
    ZSetup<CZBoundingSphereCns> s;
    s.reference.sphereRadius = 2.0f;
    s.cns.SetUseOwnBounds(false);
    s.own.pose.SetPosition({3.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.Commit(), 5555) << "outside already";
    // At the centre there is no direction to push along, so a fixed axis has to be chosen.
    s.own.pose.SetPosition({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{2.0f, 0.0f, 0.0f})) << "from the centre along +x";
    s.cns.SetKeepInside(true);
    EXPECT_EQ(s.Commit(), 5555) << "on the surface, inside";
    // Own sphere larger than the reference: R = 0, the centres meet.
    s.cns.SetUseOwnBounds(true);
    s.own.sphereRadius = 3.0f;
    // The sphere's centre, not the pose, has to reach the reference centre at the origin, so the
    // pose ends at minus the offset.
    s.own.sphereOffset = {0.0f, 1.0f, 0.0f};
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{0.0f, -1.0f, 0.0f}));
    // No reference sphere: keep inside goes to the reference position.
    s.reference.sphereRadius = 0.0f;
    // The own sphere and its offset are still set, yet the pose itself is expected at the
    // reference position, without the offset taken off.
    s.reference.pose.SetPosition({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.own.pose.GetPosition(), (CZVector3{1.0f, 2.0f, 3.0f}));
    s.cns.SetKeepInside(false);
    EXPECT_EQ(s.Commit(), 5555);
}

TEST(BoundsCnsPorts, InputsOutputsAndTheBoundOfTheConstrainedPose) {
    ZSetup<CZBoundingBoxCns> s;
    EXPECT_EQ(s.cns.GetInputCount(), 3) << "no geometries";
    EXPECT_EQ(ZGetInputPort(s.cns, 1).entity, &s.own.pose);
    EXPECT_EQ(ZGetInputPort(s.cns, 1).id, 20002000);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).entity, &s.reference.pose);
    // One below the 4000 that ZSetup gives the mixer for this same pose; the reference pose has a
    // bound of its own.
    EXPECT_EQ(s.cns.GetInputBound(1), 3999);
    EXPECT_EQ(s.cns.GetInputBound(2), 1000000);
    // The output is the mixer, not the constrained pose, which only the mixer writes.
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).entity, &s.mixer);
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).id, 40400000);
    EXPECT_GE(s.reference.pose.GetInputProcessors().Find(&s.cns), 0);
    EXPECT_GE(s.own.pose.GetInputProcessors().Find(&s.cns), 0);
    EXPECT_EQ(s.mixer.GetContributorCount(), 1);
}

// ---------------------------------------------------------------------------
// Records

enum Address : int32_t { kPose = 11, kReference = 12, kMixer = 13, kOther = 14 };

// Reads a valid record, checks the links it makes and writes it back, then tries three bad
// reference lists against the same entities.
template <class Cns>
void RoundTrip(int32_t classId) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose, reference;
    CZPoseMixer mixer;
    CZTestEntity other;
    mixer.SetTarget(&pose, 4000);
    pose.SetStreamAddress(kPose);
    reference.SetStreamAddress(kReference);
    mixer.SetStreamAddress(kMixer);
    other.SetStreamAddress(kOther);
    fw.fake.entities[kPose] = &pose;
    fw.fake.entities[kReference] = &reference;
    fw.fake.entities[kMixer] = &mixer;
    fw.fake.entities[kOther] = &other;
    // Entity named "b", processor flags, mix weight, no thresholds, flags
    // (keep inside, use own bounds off).
    ZBytes data;
    data.bits({true, false}).u8('b').u8(0).bits({false, false}).f32(1.0f).u8(0).bits({true, false});
    // The order is constrained pose, reference, mixer, and writing has to keep it for the bytes to
    // match.
    const ZBytes refs = ZBytes().i32(kPose).i32(kReference).i32(kMixer);
    {
        // Scoped so that this constraint is reset and gone before the bad records are tried; its
        // contribution would otherwise spoil the count of 0 expected there.
        Cns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream d, r;
        ZOpenStream(d, data.bytes);
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(cns.ReadData(d), 7);
        ASSERT_EQ(cns.ReadRefs(r), 7);
        EXPECT_EQ(cns.GetClassID(), classId);
        EXPECT_TRUE(cns.IsKeepInside());
        EXPECT_FALSE(cns.IsUseOwnBounds());
        EXPECT_EQ(cns.GetConstrainedObject(), &pose);
        EXPECT_EQ(cns.GetReferenceObject(), &reference);
        EXPECT_EQ(mixer.GetContributorCount(), 1);
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(cns.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), data.bytes);
        ASSERT_EQ(cns.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
        cns.Reset();
    }
    // In turn: an entity of the wrong class as the pose, one as the mixer, and a stream that ends
    // inside the second address.
    for (const ZBytes& bad : {ZBytes().i32(kOther).i32(kReference).i32(kMixer),
                              ZBytes().i32(kPose).i32(kReference).i32(kOther), ZBytes().i32(kPose).u8(0)}) {
        Cns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream r;
        ZOpenStream(r, bad.bytes);
        EXPECT_EQ(cns.ReadRefs(r), -4);
        EXPECT_EQ(mixer.GetContributorCount(), 0) << "no link before every reference was read";
        // The second record is the telling one: pose and reference are found before the mixer is
        // refused, and still the reference must not list the constraint.
        EXPECT_EQ(reference.GetInputProcessors().GetCount(), 0);
    }
    mixer.Reset();
}

TEST(BoundsCnsRecords, BoxAndSphereRecordsReadAndWriteBackByteForByte) {
    // Both classes share one record layout, so the same bytes serve for both and only the class id
    // differs.
    RoundTrip<CZBoundingBoxCns>(78);
    RoundTrip<CZBoundingSphereCns>(77);
}

}  // namespace bounds_cns_test
