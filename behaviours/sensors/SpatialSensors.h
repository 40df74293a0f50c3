#pragma once
// The sensors that watch object poses (CZFullKS), evaluated once per tick by
// the sensor manager. Each keeps an inside flag, fires port 0 when its
// condition starts to hold and port 1 when it stops (activations, lateness
// 0), and stores the flag in the stream, so that the first tick after
// loading compares with the stored state. Nothing happens while a pose it
// needs is missing.
//
// CZProximitySensor: two poses strictly closer than a distance (computed
// in single precision).
// CZPositionSensor: a pose's position strictly within a radius of a target.
// CZOrientationSensor: a pose's orientation within an angle (radians) of a
// target orientation.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/sensors/Sensor.h"
#include "behaviours/sensors/SensorLinks.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>

class CZFullKS;

// What the three share: the poses (held by addresses that empty when a pose
// goes), their links and the inside flag.
class CZPoseSensor : public CZUniverseSensor {
public:
    static constexpr int32_t kEnterPort = 0, kLeavePort = 1;

    ~CZPoseSensor() override;

    // Pose i (0, or 0 and 1 for the proximity sensor); null clears it. The
    // sensor joins the pose's sensor lists.
    void SetPose(int32_t i, CZFullKS* pose);
    CZFullKS* GetPose(int32_t i) const;
    bool IsInside() const { return m_inside; }
    void SetInside(bool on) { m_inside = on; }

    // Present poses count only when all the sensor needs are there.
    int32_t GetLinkCount() const override;
    // The pose's first owner (its object) when it has owners, else the pose.
    CZEntity* GetLink(int32_t i) const override;

    // Computes the condition; fires port 0 when it starts to hold and port 1
    // when it stops.
    void EvaluateFrame() override;

    // Leaves the poses' lists, forgets them and clears the inside flag, then
    // the sensor reset (a class restores its settings first).
    void Reset() override;
    // Links: the ports, then each pose's reference (class 49).
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    explicit CZPoseSensor(int32_t poseCount) : m_poseCount(poseCount) {}
    // Whether the condition holds for the poses (all present).
    virtual bool Holds() = 0;

private:
    int32_t m_poseCount;
    CZEntityAddr m_poses[2];
    CZSensorLinks m_links;
    bool m_inside = false;
};

class CZProximitySensor : public CZPoseSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kProximitySensor, CZUniverseSensor)
    Z_DECLARE_PARAMS(CZProximitySensor, CZUniverseSensor)
    // Float; a write of 0 or less stores 0.
    static constexpr CZParamID kDistanceParam = 60001000;

    CZProximitySensor() : CZPoseSensor(2) {}

    uint16_t GetRecordTag() const override { return zcode::kProximitySensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kProximitySensor + 1; }

    float GetDistance() const { return m_distance; }
    void SetDistance(float d) { m_distance = d > 0.0f ? d : 0.0f; }

    void Reset() override;
    // Data: the distance as a float, the inside flag as a byte.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    bool Holds() override;

private:
    float m_distance = 0.0f;
};

class CZPositionSensor : public CZPoseSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kPositionSensor, CZUniverseSensor)
    Z_DECLARE_PARAMS(CZPositionSensor, CZUniverseSensor)
    // Vct3 target position; float radius (a write of 0 or less stores 0).
    static constexpr CZParamID kTargetParam = 60002000;
    static constexpr CZParamID kRadiusParam = 60002001;
    static constexpr float kDefaultRadius = 0.01f;

    CZPositionSensor() : CZPoseSensor(1) {}

    uint16_t GetRecordTag() const override { return zcode::kPositionSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kPositionSensor + 1; }

    const CZVector3& GetTarget() const { return m_target; }
    void SetTarget(const CZVector3& v) { m_target = v; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float r) { m_radius = r > 0.0f ? r : 0.0f; }

    void Reset() override;
    // Data: the target as three floats, the radius as a float, the inside
    // flag as a byte.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    bool Holds() override;

private:
    CZVector3 m_target;
    float m_radius = kDefaultRadius;
};

class CZOrientationSensor : public CZPoseSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kOrientationSensor, CZUniverseSensor)
    Z_DECLARE_PARAMS(CZOrientationSensor, CZUniverseSensor)
    // Ori target orientation (read and written as a copy); float tolerance
    // in radians, a write clamped to [0, pi].
    static constexpr CZParamID kTargetParam = 60003000;
    static constexpr CZParamID kToleranceParam = 60003001;
    // The float nearest pi / 180 (one degree) and the float nearest pi.
    static constexpr float kDefaultTolerance = 0.0174532924f;
    static constexpr float kMaxTolerance = 3.1415927f;

    CZOrientationSensor();

    uint16_t GetRecordTag() const override { return zcode::kOrientationSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kOrientationSensor + 1; }

    void GetTarget(CZOrientation& out) const { out.Assign(m_target); }
    const CZOrientation& GetTargetRef() const { return m_target; }
    void SetTarget(const CZOrientation& o) { m_target.Assign(o); }
    float GetTolerance() const { return m_tolerance; }
    void SetTolerance(float t);

    void Reset() override;
    // Data: the target in its stream form (Euler angles when current, else
    // the quaternion), the tolerance as a float, the inside flag as a byte.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    bool Holds() override;

private:
    CZOrientation m_target;
    float m_tolerance = kDefaultTolerance;
};
