/*
 * Compares watched poses with a setting once per tick and fires a port when the result changes.
 * The base class holds the poses, their links and the inside flag, and its EvaluateFrame checks
 * that the poses are present before it asks the subclass through Holds. The subclasses supply that
 * test, their settings and the data record, which ends with the inside flag. References to the
 * poses travel separately, through WriteRefs and ReadRefs, and SetPose turns a reference that was
 * read into a joined link.
 */
#include "behaviours/sensors/SpatialSensors.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/OwnerLists.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <cmath>

namespace {

// |a - b| in single precision.
float Distance(const CZVector3& a, const CZVector3& b) {
    // Differences of 3, 4 and 0 give 5. A NaN coordinate gives NaN, which fails the callers'
    // less-than test, so the condition then counts as not holding.
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// ---------------------------------------------------------------------------
// Poses

CZPoseSensor::~CZPoseSensor() {
    // The pose's lists refer to this sensor, so it leaves them here, while its members and base
    // class still exist for UnlinkFromObject.
    m_links.UnlinkAll(*this);
}

// Puts a pose in a slot and keeps the links in step. A proximity sensor may hold the same pose A
// in both slots with one link: replacing slot 0 by B keeps A's link for slot 1, and replacing slot
// 1 as well drops it. With a single pose the other slot stays empty, so the old link goes at once.
void CZPoseSensor::SetPose(int32_t i, CZFullKS* pose) {
    if (i < 0 || i >= m_poseCount) return;
    CZEntityAddr& slot = m_poses[i];
    CZEntity* old = slot.GetEntity();
    if (old == pose) return;
    slot.Detach();
    // The old pose's lists keep the sensor while its other slot holds it.
    if (old && m_poses[1 - i].GetEntity() != old) m_links.Unlink(*this, old);
    if (!pose) return;
    slot.SetEntity(pose);
    m_links.Link(*this, pose);
}

CZFullKS* CZPoseSensor::GetPose(int32_t i) const {
    if (i < 0 || i >= m_poseCount) return nullptr;
    CZEntity* e = m_poses[i].GetEntity();
    return e ? e->AsPose() : nullptr;
}

int32_t CZPoseSensor::GetLinkCount() const {
    for (int32_t i = 0; i < m_poseCount; ++i)
        if (!GetPose(i)) return 0;
    return m_poseCount;
}

CZEntity* CZPoseSensor::GetLink(int32_t i) const {
    CZFullKS* pose = GetPose(i);
    if (!pose) return nullptr;
    CZEntity* owner = pose->GetOwnerAt(0);
    return owner ? owner : pose;
}

// Turns the condition into two edge events. While it keeps its value nothing fires, and a missing
// pose leaves the flag as it was, so the next complete tick compares with the state from before
// the gap.
void CZPoseSensor::EvaluateFrame() {
    for (int32_t i = 0; i < m_poseCount; ++i)
        if (!GetPose(i)) return;
    const bool holds = Holds();
    if (holds && !m_inside) {
        // The flag changes before the port fires, so an action that reads IsInside during the
        // event sees the new state.
        m_inside = true;
        FirePort(kEnterPort, true, 0.0f);
    } else if (!holds && m_inside) {
        m_inside = false;
        FirePort(kLeavePort, true, 0.0f);
    }
}

void CZPoseSensor::Reset() {
    m_links.UnlinkAll(*this);
    for (CZEntityAddr& pose : m_poses) pose.Detach();
    m_inside = false;
    CZUniverseSensor::Reset();
}

int32_t CZPoseSensor::WriteRefs(CZOStream& stream) {
    int32_t r = CZUniverseSensor::WriteRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    for (int32_t i = 0; i < m_poseCount; ++i) {
        r = fw ? fw->Entities().WriteReference(stream, m_poses[i].GetEntity()) : zr::kWriteFail;
        if (r < 0) return r;
    }
    return r;
}

int32_t CZPoseSensor::ReadRefs(CZIStream& stream) {
    int32_t r = CZUniverseSensor::ReadRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    for (int32_t i = 0; i < m_poseCount; ++i) {
        CZEntity* pose = nullptr;
        r = ZReadOptionalReference(stream, *fw, zcid::kFullKS, pose);
        if (r < 0) return r;
        // A reference that names nothing clears the slot. SetPose leaves the inside flag alone, so
        // it does not disturb the flag that ReadData restores.
        SetPose(i, pose ? pose->AsPose() : nullptr);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Proximity

std::span<const CZParamRow> CZProximitySensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZProximitySensor::GetDistance, &CZProximitySensor::SetDistance>(
            kDistanceParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

bool CZProximitySensor::Holds() {
    // Both poses must be present, which EvaluateFrame has checked. The comparison is strict: with
    // the initial distance of 0 the condition cannot hold, even for two poses at the same point.
    return Distance(GetPose(0)->GetPosition(), GetPose(1)->GetPosition()) < m_distance;
}

void CZProximitySensor::Reset() {
    m_distance = 0.0f;
    CZPoseSensor::Reset();
}

int32_t CZProximitySensor::WriteData(CZOStream& stream) {
    int32_t r = CZPoseSensor::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_distance);
    if (r < 0) return r;
    r = stream.WriteBool(IsInside());
    return r;
}

int32_t CZProximitySensor::ReadData(CZIStream& stream) {
    int32_t r = CZPoseSensor::ReadData(stream);
    float distance = 0.0f;
    bool inside = false;
    if (r < 0) return r;
    r = stream.ReadFloat(distance);
    if (r < 0) return r;
    r = stream.ReadBool(inside);
    if (r < 0) return r;
    // The members change after the last read has succeeded, so a record that ends early leaves the
    // distance and the flag as they were. The other two sensors read their data the same way.
    m_distance = distance;
    SetInside(inside);
    return r;
}

// ---------------------------------------------------------------------------
// Position

std::span<const CZParamRow> CZPositionSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZPositionSensor::GetTarget, &CZPositionSensor::SetTarget>(kTargetParam,
                                                                                 zpf::kWritableAnimatable),
        ZParamAccess<&CZPositionSensor::GetRadius, &CZPositionSensor::SetRadius>(kRadiusParam,
                                                                                 zpf::kWritableAnimatable),
    };
    return kRows;
}

bool CZPositionSensor::Holds() {
    // With the default radius of 0.01, a pose 0.005 from the target is inside and one 0.02 away is
    // not. A radius of 0 is not met even exactly on the target.
    return Distance(GetPose(0)->GetPosition(), m_target) < m_radius;
}

void CZPositionSensor::Reset() {
    m_target = CZVector3();
    m_radius = kDefaultRadius;
    CZPoseSensor::Reset();
}

int32_t CZPositionSensor::WriteData(CZOStream& stream) {
    int32_t r = CZPoseSensor::WriteData(stream);
    if (r < 0) return r;
    r = m_target.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_radius);
    if (r < 0) return r;
    r = stream.WriteBool(IsInside());
    return r;
}

int32_t CZPositionSensor::ReadData(CZIStream& stream) {
    int32_t r = CZPoseSensor::ReadData(stream);
    CZVector3 target;
    float radius = 0.0f;
    bool inside = false;
    if (r < 0) return r;
    r = target.ReadFromStream(stream);
    if (r < 0) return r;
    r = stream.ReadFloat(radius);
    if (r < 0) return r;
    r = stream.ReadBool(inside);
    if (r < 0) return r;
    m_target = target;
    m_radius = radius;
    SetInside(inside);
    return r;
}

// ---------------------------------------------------------------------------
// Orientation

CZOrientationSensor::CZOrientationSensor() : CZPoseSensor(1) {
    m_target.SetIdentity();
}

std::span<const CZParamRow> CZOrientationSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZOrientationSensor::GetTarget, &CZOrientationSensor::SetTarget>(
            kTargetParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZOrientationSensor::GetTolerance, &CZOrientationSensor::SetTolerance>(
            kToleranceParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZOrientationSensor::SetTolerance(float t) {
    // A tolerance of 4 becomes kMaxTolerance and -1 becomes 0. NaN fails the first comparison and
    // becomes 0 too.
    m_tolerance = t > 0.0f ? (t < kMaxTolerance ? t : kMaxTolerance) : 0.0f;
}

bool CZOrientationSensor::Holds() {
    // The pose's orientation with its Euler angles brought up to date.
    const CZOrientation current = GetPose(0)->GetOrientation();
    return current.IsNear(m_target, m_tolerance);
}

void CZOrientationSensor::Reset() {
    // Same defaults as a newly built sensor: identity target and one degree. They are restored
    // before the base class drops the pose and clears the flag.
    m_target.SetIdentity();
    m_tolerance = kDefaultTolerance;
    CZPoseSensor::Reset();
}

int32_t CZOrientationSensor::WriteData(CZOStream& stream) {
    int32_t r = CZPoseSensor::WriteData(stream);
    if (r < 0) return r;
    r = m_target.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_tolerance);
    if (r < 0) return r;
    r = stream.WriteBool(IsInside());
    return r;
}

int32_t CZOrientationSensor::ReadData(CZIStream& stream) {
    int32_t r = CZPoseSensor::ReadData(stream);
    CZOrientation target;
    float tolerance = 0.0f;
    bool inside = false;
    if (r < 0) return r;
    r = target.ReadFromStream(stream);
    if (r < 0) return r;
    r = stream.ReadFloat(tolerance);
    if (r < 0) return r;
    r = stream.ReadBool(inside);
    if (r < 0) return r;
    m_target.Assign(target);
    m_tolerance = tolerance;
    SetInside(inside);
    return r;
}
