/*
 * Rebuilds a target geometry from a profile and an optional path when their change counters differ
 * from those of the last build. SetShapes is the one way to change links: it leaves the old lists,
 * takes the new shapes, joins their lists and forces a build. Evaluate checks that the links still
 * hold, locks the geometries, compares counters and then rebuilds. Reset and ReadRefs both go
 * through SetShapes, so list membership and links stay in step.
 */
#include "geometry/modifiers/GeometryGenerator.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/Geometry.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"

namespace {

// The generator's own bracket on the target (reads and writes nothing the
// lock acts on: the rebuild takes its own brackets).
constexpr ZGeomAccess kTargetMask = 0x2000000;
// The sources are read for topology and positions, so their brackets name just those two.
constexpr ZGeomAccess kSourceMask = zgeom::kReadTopology | zgeom::kReadPositions;

// Locks a geometry when there is one.
class ZOptionalLock {
public:
    // Accepts null because a generator without a path still declares a lock for it; both
    // constructor and destructor then do nothing.
    ZOptionalLock(CZGeometry* geometry, ZGeomAccess mask) : m_geometry(geometry) {
        if (m_geometry) m_geometry->Lock(mask);
    }
    ~ZOptionalLock() {
        if (m_geometry) m_geometry->Unlock();
    }
    // A copy would unlock the same geometry a second time.
    ZOptionalLock(const ZOptionalLock&) = delete;
    ZOptionalLock& operator=(const ZOptionalLock&) = delete;

private:
    CZGeometry* m_geometry;
};

}  // namespace

CZEntity* CZGeometryGenerator::GetTargetGeometry() const {
    // Answers the linked geometry even when the target shape has since let go of it, because that
    // is the geometry whose lists this generator joined. Evaluate uses the stricter
    // m_target.Geometry() instead.
    return m_target.geometry.Get();
}

void CZGeometryGenerator::DetachAll() {
    DetachFromInputs(
        {m_profile.pose.Get(), m_profile.geometry.Get(), m_path.pose.Get(), m_path.geometry.Get()});
    DetachFromTarget(m_target.geometry.Get());
}

void CZGeometryGenerator::SetShapes(CZShape* target, CZShape* profile, CZShape* path) {
    // Must run while the links still name the old entities; after the Set calls below they could
    // no longer be found to detach.
    DetachAll();
    m_target.Set(target);
    m_profile.Set(profile);
    m_path.Set(path);
    // Remembers that a path was asked for. Evaluate needs it to tell a generator without a path,
    // which builds, from one whose path has gone, which does not.
    m_hasPath = path != nullptr;
    AttachToInputs(
        {m_profile.pose.Get(), m_profile.geometry.Get(), m_path.pose.Get(), m_path.geometry.Get()});
    AttachToTarget(m_target.geometry.Get());
    // Forces a build on the next pass, even if the new shapes' counters happen to equal those of
    // the old ones.
    m_hasBuilt = false;
}

void CZGeometryGenerator::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            SetPort(m_profile.pose.Get(), entity, id);
            break;
        case 1:
            SetPort(m_profile.geometry.Get(), entity, id);
            break;
        case 2:
            SetPort(m_path.pose.Get(), entity, id);
            break;
        case 3:
            SetPort(m_path.geometry.Get(), entity, id);
            break;
        case 4:
            SetPort(m_target.geometry.Get(), entity, id);
            break;
        default:
            break;
    }
}

void CZGeometryGenerator::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.geometry.Get(), entity, id);
}

int32_t CZGeometryGenerator::GetInputBound(int32_t i) const {
    return i == 4 ? GetPriority() - 1 : CZProcessor::GetInputBound(i);
}

CZGeometryGenerator::Counters CZGeometryGenerator::ReadCounters() const {
    // Fields of absent entities stay at -1, so a pose or path that disappears also shows up as a
    // difference from the last build.
    Counters c;
    if (const CZGeometry* target = m_target.geometry.Get())
        c.targetParameters = target->GetChangeCounter(ZGeomCounter::Parameters);
    if (const CZGeometry* profile = m_profile.geometry.Get()) {
        c.profileShape = profile->GetChangeCounter(ZGeomCounter::Shape);
        c.profileTopology = profile->GetChangeCounter(ZGeomCounter::Topology);
    }
    if (const CZFullKS* pose = m_profile.pose.Get()) c.profilePose = pose->GetChangeCounter();
    if (const CZGeometry* path = m_path.geometry.Get()) {
        c.pathShape = path->GetChangeCounter(ZGeomCounter::Shape);
        c.pathTopology = path->GetChangeCounter(ZGeomCounter::Topology);
    }
    if (const CZFullKS* pose = m_path.pose.Get()) c.pathPose = pose->GetChangeCounter();
    return c;
}

int32_t CZGeometryGenerator::Evaluate() {
    // Nothing to build from or into: a link gone, or a shape that let go of
    // the geometry taken from it.
    CZGeometry* target = m_target.Geometry();
    CZGeometry* profile = m_profile.Geometry();
    CZShape* pathShape = m_path.shape.Get();
    CZGeometry* path = m_path.Geometry();
    if (!target || !profile || (m_hasPath && !path)) return zr::kOk;
    // The locks are held over both the comparison and the rebuild, and are released in reverse
    // order on return: path, profile, target.
    ZOptionalLock lockTarget(target, kTargetMask);
    ZOptionalLock lockProfile(profile, kSourceMask);
    ZOptionalLock lockPath(path, kSourceMask);
    if (m_hasBuilt && ReadCounters() == m_built) return zr::kOk;
    target->RegenerateFromProfile(m_profile.shape.Get(), pathShape);
    ++m_builds;
    // Read again after the rebuild, so that counters the rebuild itself advanced count as seen. If
    // the profile's shape counter goes from 4 to 5, this pass builds and stores 5, and the next
    // pass finds 5 again and returns early.
    m_built = ReadCounters();
    m_hasBuilt = true;
    return zr::kOk;
}

void CZGeometryGenerator::Reset() {
    SetShapes(nullptr, nullptr, nullptr);
    CZGeomModifier::Reset();
}

int32_t CZGeometryGenerator::WriteRefs(CZOStream& stream) {
    int32_t r = WriteLink(stream, m_target.shape.Get());
    if (r < 0) return r;
    r = WriteLink(stream, m_profile.shape.Get());
    if (r < 0) return r;
    CZShape* path = m_path.shape.Get();
    // Written from the live link rather than m_hasPath. A path that was deleted is saved as no
    // path, so the generator read back builds without one.
    r = stream.WriteBool(path != nullptr);
    if (r < 0) return r;
    return path ? WriteLink(stream, path) : zr::kOk;
}

int32_t CZGeometryGenerator::ReadRefs(CZIStream& stream) {
    // The shapes are gathered first and linked at the end, so a read that fails halfway leaves the
    // present links as they were.
    CZShape* shapes[3] = {};
    const auto readShape = [&](CZShape*& out) {
        CZEntity* entity = nullptr;
        const int32_t r = ReadLink(stream, zcid::kShape, entity);
        if (r < 0) return r;
        if (entity && !entity->IsKindOf(zcid::kShape)) return zr::kReadFail;
        out = static_cast<CZShape*>(entity);
        return zr::kOk;
    };
    int32_t r = readShape(shapes[0]);
    if (r < 0) return r;
    r = readShape(shapes[1]);
    if (r < 0) return r;
    uint8_t hasPath = 0;
    r = stream.ReadByte(hasPath);
    if (r < 0) return r;
    // The third reference is in the stream just when this byte is nonzero; reading it regardless
    // would consume what follows.
    if (hasPath) {
        r = readShape(shapes[2]);
        if (r < 0) return r;
    }
    SetShapes(shapes[0], shapes[1], shapes[2]);
    return zr::kOk;
}
