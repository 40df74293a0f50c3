/*
 * Rebuilds a target geometry from a profile shape and an optional path shape when something the
 * result depends on has changed. SetShapes takes the three shapes and derives the geometries and
 * poses from them; Evaluate compares the change counters of those links with the ones kept from
 * its last build and regenerates the target when they differ. WriteRefs and ReadRefs carry the
 * shapes alone, and reading goes back through SetShapes to derive the rest.
 */
#include "geometry/GeometryGenerator.h"

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "geometry/Geometry.h"
#include "scene/FullKS.h"
#include "scene/Shape.h"

namespace {

// The generator's own bracket on the target (reads and writes nothing the
// lock acts on: the rebuild takes its own brackets).
constexpr ZGeomAccess kTargetMask = 0x2000000;
constexpr ZGeomAccess kSourceMask = zgeom::kReadTopology | zgeom::kReadPositions;

// Locks a geometry when there is one.
class ZOptionalLock {
public:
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

CZEntity* CZGeometryGenerator::GetTargetGeometry() const { return m_targetGeometry.Get(); }

// Works from the links as they stand, so it must run before any of them is overwritten; otherwise
// the old entities would stay attached.
void CZGeometryGenerator::DetachAll() {
    DetachFromInputs({m_profilePose.Get(), m_profileGeometry.Get(), m_pathPose.Get(), m_pathGeometry.Get()});
    DetachFromTarget(m_targetGeometry.Get());
}

// Geometries and poses are taken from the shapes once, here; a shape given another geometry later
// is not followed, and Evaluate then does nothing. Clearing m_hasBuilt forces the next build even
// if the new counters happen to equal the old ones.
void CZGeometryGenerator::SetShapes(CZShape* target, CZShape* profile, CZShape* path) {
    DetachAll();
    m_targetShape.Set(target);
    m_profileShape.Set(profile);
    m_pathShape.Set(path);
    m_targetGeometry.Set(GeometryOfShape(target));
    m_profileGeometry.Set(GeometryOfShape(profile));
    m_pathGeometry.Set(GeometryOfShape(path));
    m_profilePose.Set(PoseOfShape(profile));
    m_pathPose.Set(PoseOfShape(path));
    AttachToInputs({m_profilePose.Get(), m_profileGeometry.Get(), m_pathPose.Get(), m_pathGeometry.Get()});
    AttachToTarget(m_targetGeometry.Get());
    m_hasBuilt = false;
}

// The target is port 4 here as well as output 0. An index outside 0 to 4 leaves entity and id
// untouched.
void CZGeometryGenerator::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0: SetPort(m_profilePose.Get(), entity, id); break;
        case 1: SetPort(m_profileGeometry.Get(), entity, id); break;
        case 2: SetPort(m_pathPose.Get(), entity, id); break;
        case 3: SetPort(m_pathGeometry.Get(), entity, id); break;
        case 4: SetPort(m_targetGeometry.Get(), entity, id); break;
        default: break;
    }
}

void CZGeometryGenerator::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_targetGeometry.Get(), entity, id);
}

// Since the target is both read and written, its input bound is set just below this processor's
// own priority: at priority 100, port 4 gives 99.
int32_t CZGeometryGenerator::GetInputBound(int32_t i) const {
    return i == 4 ? GetPriority() - 1 : CZProcessor::GetInputBound(i);
}

// A link that is not set leaves its counters as a new Counters has them. Of the target only the
// Parameters counter is read, so a change to its shape or topology alone does not cause a rebuild.
CZGeometryGenerator::Counters CZGeometryGenerator::ReadCounters() const {
    Counters c;
    if (const CZGeometry* target = m_targetGeometry.Get())
        c.targetParameters = target->GetChangeCounter(ZGeomCounter::Parameters);
    if (const CZGeometry* profile = m_profileGeometry.Get()) {
        c.profileShape = profile->GetChangeCounter(ZGeomCounter::Shape);
        c.profileTopology = profile->GetChangeCounter(ZGeomCounter::Topology);
    }
    if (const CZFullKS* pose = m_profilePose.Get()) c.profilePose = pose->GetChangeCounter();
    if (const CZGeometry* path = m_pathGeometry.Get()) {
        c.pathShape = path->GetChangeCounter(ZGeomCounter::Shape);
        c.pathTopology = path->GetChangeCounter(ZGeomCounter::Topology);
    }
    if (const CZFullKS* pose = m_pathPose.Get()) c.pathPose = pose->GetChangeCounter();
    return c;
}

int32_t CZGeometryGenerator::Evaluate() {
    CZGeometry* target = m_targetGeometry.Get();
    CZGeometry* profile = m_profileGeometry.Get();
    CZShape* targetShape = m_targetShape.Get();
    CZShape* profileShape = m_profileShape.Get();
    CZShape* pathShape = m_pathShape.Get();
    // Nothing to build from or into (a link gone, or a shape that let go of
    // the geometry taken from it).
    if (!target || !profile || !targetShape || !profileShape) return zr::kOk;
    if (targetShape->GetGeometry() != target || profileShape->GetGeometry() != profile) return zr::kOk;
    CZGeometry* path = m_pathGeometry.Get();
    // Without a path shape this test is skipped and the build gets a null path.
    if (pathShape && pathShape->GetGeometry() != path) return zr::kOk;
    // The locks last until the function returns, on the early return below too, and are released
    // in reverse order.
    ZOptionalLock lockTarget(target, kTargetMask);
    ZOptionalLock lockProfile(profile, kSourceMask);
    ZOptionalLock lockPath(path, kSourceMask);
    if (m_hasBuilt && ReadCounters() == m_built) return zr::kOk;
    target->RegenerateFromProfile(profileShape, pathShape);
    ++m_builds;
    // Read again after the build so that any counter the build itself moved is part of the
    // snapshot; the one from before would look like a change at the next Evaluate.
    m_built = ReadCounters();
    m_hasBuilt = true;
    return zr::kOk;
}

void CZGeometryGenerator::Reset() {
    SetShapes(nullptr, nullptr, nullptr);
    CZGeomModifier::Reset();
}

// The order is target, profile, a flag for the path, then the path only if there is one; ReadRefs
// must read in the same order.
int32_t CZGeometryGenerator::WriteRefs(CZOStream& stream) {
    int32_t r = WriteLink(stream, m_targetShape.Get());
    if (r < 0) return r;
    if ((r = WriteLink(stream, m_profileShape.Get())) < 0) return r;
    CZShape* path = m_pathShape.Get();
    if ((r = stream.WriteBool(path != nullptr)) < 0) return r;
    return path ? WriteLink(stream, path) : zr::kOk;
}

// The shapes are collected in locals and applied only when all have been read, so a failed read
// leaves the present links as they were.
int32_t CZGeometryGenerator::ReadRefs(CZIStream& stream) {
    CZShape* shapes[3] = {};
    const auto readShape = [&](CZShape*& out) {
        CZEntity* entity = nullptr;
        const int32_t r = ReadLink(stream, zcid::kShape, entity);
        if (r < 0) return r;
        // The kind test is what makes the cast below valid.
        if (!entity || !entity->IsKindOf(zcid::kShape)) return zr::kReadFail;
        out = static_cast<CZShape*>(entity);
        return zr::kOk;
    };
    int32_t r = readShape(shapes[0]);
    if (r < 0) return r;
    if ((r = readShape(shapes[1])) < 0) return r;
    uint8_t hasPath = 0;
    if ((r = stream.ReadByte(hasPath)) < 0) return r;
    if (hasPath && (r = readShape(shapes[2])) < 0) return r;
    SetShapes(shapes[0], shapes[1], shapes[2]);
    return zr::kOk;
}
