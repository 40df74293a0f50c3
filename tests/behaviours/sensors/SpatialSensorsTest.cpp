// The sensors that watch poses, against Eigen in double precision on seeded
// random poses (cases within float rounding of a threshold are left to the
// exact cases below them), and the settings, stored state and links they
// keep.
#include "behaviours/sensors/SpatialSensors.h"

#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "tests/behaviours/UniverseSensorTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace spatial_sensors_test {

constexpr int kCases = 10000;

// The seed is fixed and each test makes its own Random, so a test draws the same cases on each run
// and a failing case number can be reproduced with the same library.
struct Random {
    std::mt19937 gen{20261216};
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    // A braced list is evaluated from left to right, so the draws go to x, y and z in that order.
    // Function arguments would not guarantee this.
    CZVector3 Point() { return {Uniform(-10.0f, 10.0f), Uniform(-10.0f, 10.0f), Uniform(-10.0f, 10.0f)}; }
    CZQuat Rotation() {
        Eigen::Vector4d v;
        // Four independent normal values, normalized, point evenly in all directions of
        // four-dimensional space, which gives evenly spread rotations. Uniform components would
        // favour the corners of the cube.
        std::normal_distribution<double> n;
        for (int i = 0; i < 4; ++i) v[i] = n(gen);
        v.normalize();
        CZQuat q;
        q.w = static_cast<float>(v[0]);
        q.x = static_cast<float>(v[1]);
        q.y = static_cast<float>(v[2]);
        q.z = static_cast<float>(v[3]);
        return q;
    }
};

Eigen::Vector3d E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
Eigen::Quaterniond E(const CZQuat& q) {
    // Eigen's constructor takes w first. Normalizing again in double removes the length error left
    // by rounding the components to float.
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}
CZOrientation Ori(const CZQuat& q) {
    CZOrientation o;
    o.SetQuat(q);
    return o;
}

// Evaluates the sensor once; checks the event against the change of the
// inside flag, which must come out as expected.
template <class T>
void Expect(ZSensorRig<T>& rig, bool expected, int i) {
    // The flag must be read before Tick, which overwrites it. From false to true the event must be
    // "0", from true to false "1", and with no change it must be empty.
    const bool before = rig.sensor.IsInside();
    const std::string events = rig.Tick();
    ASSERT_EQ(rig.sensor.IsInside(), expected) << "case " << i;
    ASSERT_EQ(events, before == expected ? "" : (expected ? "0" : "1")) << "case " << i;
}

TEST(SpatialSensors, ProximityAgreesWithEigenOnRandomPoses) {
    ZSensorRig<CZProximitySensor> rig(2);
    CZFullKS a, b;
    rig.sensor.SetPose(0, &a);
    rig.sensor.SetPose(1, &b);
    Random r;
    int decided = 0;
    for (int i = 0; i < kCases; ++i) {
        a.SetPosition(r.Point());
        b.SetPosition(r.Point());
        const float d = r.Uniform(0.0f, 25.0f);
        rig.sensor.SetDistance(d);
        // The reference distance starts from the float positions stored in the poses, so both
        // sides work on the same inputs and only the arithmetic differs.
        const double distance = (E(a.GetPosition()) - E(b.GetPosition())).norm();
        // Too close to call in float: at d = 25 the margin is 0.0026. A skipped case is not
        // ticked, so the sensor keeps the flag of the last decided case, and Expect reads it from
        // there.
        if (std::fabs(distance - d) < 1e-4 * (1.0 + d)) continue;
        ++decided;
        Expect(rig, distance < d, i);
    }
    // Guards against a margin that skips too much: without this limit the test could pass with
    // hardly a case compared.
    EXPECT_GT(decided, kCases * 99 / 100);
}

TEST(SpatialSensors, PositionAgreesWithEigenOnRandomPoses) {
    ZSensorRig<CZPositionSensor> rig(2);
    CZFullKS pose;
    rig.sensor.SetPose(0, &pose);
    Random r;
    for (int i = 0; i < kCases; ++i) {
        pose.SetPosition(r.Point());
        const CZVector3 target = r.Point();
        const float radius = r.Uniform(0.0f, 25.0f);
        // Radius and target change on each pass together with the pose, so the sensor has to read
        // its settings afresh on each tick.
        rig.sensor.SetFloat(CZPositionSensor::kRadiusParam, 0, radius);
        rig.sensor.SetVct3(CZPositionSensor::kTargetParam, 0, target);
        const double distance = (E(pose.GetPosition()) - E(target)).norm();
        if (std::fabs(distance - radius) < 1e-4 * (1.0 + radius)) continue;
        Expect(rig, distance < radius, i);
    }
}

TEST(SpatialSensors, OrientationAgreesWithEigenOnTheAngleOfTheRelativeRotation) {
    ZSensorRig<CZOrientationSensor> rig(2);
    CZFullKS pose;
    rig.sensor.SetPose(0, &pose);
    Random r;
    int decided = 0;
    for (int i = 0; i < kCases; ++i) {
        const CZQuat q1 = r.Rotation();
        // Half the targets near the pose, so that both answers are common.
        CZQuat q2 = r.Rotation();
        // Odd cases take q1 turned by up to 0.5 radians about a fixed axis. With tolerances up to
        // 0.6 these fall on both sides, while two independent random rotations are rarely that
        // close.
        if (i % 2) {
            const Eigen::Quaterniond near =
                E(q1) * Eigen::Quaterniond(
                            Eigen::AngleAxisd(r.Uniform(0.0f, 0.5f), Eigen::Vector3d(1, 2, 3).normalized()));
            q2 = {static_cast<float>(near.w()), static_cast<float>(near.x()), static_cast<float>(near.y()),
                  static_cast<float>(near.z())};
        }
        pose.SetOrientation(Ori(q1));
        rig.sensor.SetOri(CZOrientationSensor::kTargetParam, 0, Ori(q2));
        const float tolerance = r.Uniform(0.0f, 0.6f);
        rig.sensor.SetFloat(CZOrientationSensor::kToleranceParam, 0, tolerance);
        // For unit quaternions the conjugate is the inverse, so the product is the rotation that
        // leads from q1 to q2. A quaternion and its negative are the same rotation and must give
        // the same angle.
        const double angle = Eigen::AngleAxisd(E(q1).conjugate() * E(q2)).angle();  // in [0, pi]
        // The margin is wider than for distances because the cosine is flat near 0: an error of
        // 6e-8 in w = cos(angle / 2) alone can move a small angle by about 7e-4.
        if (std::fabs(angle - tolerance) < 2e-3) continue;
        ++decided;
        Expect(rig, angle < tolerance, i);
    }
    EXPECT_GT(decided, kCases * 98 / 100);
}

TEST(SpatialSensors, ExactCasesAtTheirThresholds) {
    ZSensorRig<CZProximitySensor> proximity(2);
    CZFullKS a, b;
    // A 3-4-5 triangle: the distance is exactly 5 in float as well, so the comparison at the
    // threshold is free of rounding.
    b.SetPositionXYZ(3.0f, 4.0f, 0.0f);
    proximity.sensor.SetPose(0, &a);
    proximity.sensor.SetPose(1, &b);
    proximity.sensor.SetFloat(CZProximitySensor::kDistanceParam, 0, 5.0f);
    EXPECT_EQ(proximity.Tick(), "") << "exactly the distance apart is not close";
    proximity.sensor.SetFloat(CZProximitySensor::kDistanceParam, 0, 5.0001f);
    EXPECT_EQ(proximity.Tick(), "0");
    proximity.sensor.SetFloat(CZProximitySensor::kDistanceParam, 0, -2.0f);
    // A negative distance is stored as 0. No distance is less than 0, so the sensor leaves and
    // fires port 1.
    EXPECT_EQ(proximity.sensor.GetDistance(), 0.0f);
    EXPECT_EQ(proximity.Tick(), "1");

    // Radius 0: not even the target itself is within it.
    ZSensorRig<CZPositionSensor> position(2);
    CZFullKS at;
    at.SetPositionXYZ(1.0f, 2.0f, 3.0f);
    position.sensor.SetPose(0, &at);
    position.sensor.SetVct3(CZPositionSensor::kTargetParam, 0, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(position.Tick(), "0") << "within the default radius 0.01";
    position.sensor.SetFloat(CZPositionSensor::kRadiusParam, 0, 0.0f);
    EXPECT_EQ(position.Tick(), "1");
    EXPECT_EQ(position.Tick(), "");

    // The tolerance is clamped to [0, pi]; a pose exactly at the target is
    // not within a tolerance of 0.
    ZSensorRig<CZOrientationSensor> orientation(2);
    // The default tolerance is one degree in radians, pi / 180.
    EXPECT_EQ(orientation.sensor.GetTolerance(), 0.0174532924f);
    orientation.sensor.SetFloat(CZOrientationSensor::kToleranceParam, 0, 4.0f);
    EXPECT_EQ(orientation.sensor.GetTolerance(), 3.1415927f);
    orientation.sensor.SetFloat(CZOrientationSensor::kToleranceParam, 0, -1.0f);
    EXPECT_EQ(orientation.sensor.GetTolerance(), 0.0f);
    CZFullKS turned;
    orientation.sensor.SetPose(0, &turned);
    // Pose and target are both unrotated, so the angle is 0, and 0 is not less than the tolerance
    // of 0.
    EXPECT_EQ(orientation.Tick(), "");
    orientation.sensor.SetTolerance(0.1f);
    EXPECT_EQ(orientation.Tick(), "0");
    // A turn of 0.2 radians about z is beyond the tolerance of 0.1, so the sensor leaves.
    turned.SetEulerXYZ(0.0f, 0.0f, 0.2f);
    EXPECT_EQ(orientation.Tick(), "1");
}

TEST(SpatialSensors, AStoredInsideFlagIsComparedOnTheFirstTick) {
    ZSensorRig<CZProximitySensor> rig(2);
    CZFullKS a, b;
    b.SetPositionXYZ(100.0f, 0.0f, 0.0f);
    rig.sensor.SetFloat(CZProximitySensor::kDistanceParam, 0, 1.0f);
    // Stands for a flag restored from storage. It must survive until both poses are set, because
    // the first real evaluation compares against it.
    rig.sensor.SetInside(true);
    rig.sensor.SetPose(0, &a);
    EXPECT_EQ(rig.Tick(), "") << "nothing while a pose is missing";
    EXPECT_TRUE(rig.sensor.IsInside());
    rig.sensor.SetPose(1, &b);
    // The poses are 100 apart with a distance of 1, so the stored "inside" turns into outside and
    // is reported as leaving.
    EXPECT_EQ(rig.Tick(), "1");
}

TEST(SpatialSensors, LinksAnswerThePosesObjectAndFollowThePoses) {
    ZSensorRig<CZProximitySensor> rig(2);
    CZFullKS owned, loose;
    CZNullObject object;
    // Only this pose belongs to an object. That is why link 0 answers the object while link 1
    // answers the loose pose itself.
    object.SetKS(&owned);
    EXPECT_EQ(rig.sensor.GetLinkCount(), 0);
    rig.sensor.SetPose(0, &owned);
    EXPECT_EQ(rig.sensor.GetLinkCount(), 0) << "both poses are needed";
    rig.sensor.SetPose(1, &loose);
    EXPECT_EQ(rig.sensor.GetLinkCount(), 2);
    EXPECT_EQ(rig.sensor.GetLink(0), &object);
    EXPECT_EQ(rig.sensor.GetLink(1), &loose);
    // Indices outside the two poses answer null on both sides of the range.
    EXPECT_EQ(rig.sensor.GetLink(2), nullptr);
    EXPECT_EQ(rig.sensor.GetLink(-1), nullptr);
    EXPECT_EQ(owned.GetSensors().Find(&rig.sensor), 0);
    // The same pose twice: leaving one slot keeps the sensor in its lists.
    rig.sensor.SetPose(1, &owned);
    EXPECT_EQ(loose.GetSensors().Find(&rig.sensor), -1);
    rig.sensor.SetPose(0, nullptr);
    // Slot 1 still holds the pose, so the sensor must stay registered; leaving the list on the
    // first removal would cut off the remaining slot.
    EXPECT_EQ(owned.GetSensors().Find(&rig.sensor), 0);
    rig.sensor.Reset();
    EXPECT_EQ(owned.GetSensors().Find(&rig.sensor), -1);
    EXPECT_EQ(rig.sensor.GetDistance(), 0.0f);

    ZSensorRig<CZPositionSensor> position(2);
    position.sensor.SetFloat(CZPositionSensor::kRadiusParam, 0, 3.0f);
    position.sensor.SetPose(0, &loose);
    position.sensor.Reset();
    // Reset goes back to the default of each sensor type: 0.01 for this radius, but 0 for the
    // proximity distance above.
    EXPECT_EQ(position.sensor.GetRadius(), 0.01f);
    EXPECT_EQ(position.sensor.GetLinkCount(), 0);
}

}  // namespace spatial_sensors_test
