// Feeds arbitrary bytes to a primitive mesh's stream record, then regenerates
// what it read: the grid, cylinder, cone, sphere, cube and clip box at a
// reading lock, the revolution and the extrusion from a small open and a
// closed profile; then runs every surface query and ray test on the result.
// The first byte selects the class (its low three bits: grid, cylinder,
// cone, sphere, revolution, extrusion, cube, clip box); its bit 3 flips the
// mesh before the build.
#include "foundation/math/RTRay.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/primitives/ClipBox.h"
#include "geometry/primitives/MeshCone.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshExtrusion.h"
#include "geometry/primitives/MeshGrid.h"
#include "geometry/primitives/MeshRevolution.h"
#include "geometry/primitives/MeshSphere.h"
#include "scene/objects/Shape.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<CZMeshSurface> MakePrimitive(uint8_t selector) {
    switch (selector & 7) {
        case 0:
            return std::make_unique<CZMeshGrid>();
        case 1:
            return std::make_unique<CZMeshCylinder>();
        case 2:
            return std::make_unique<CZMeshCone>();
        case 3:
            return std::make_unique<CZMeshSphere>();
        case 4:
            return std::make_unique<CZMeshRevolution>();
        case 5:
            return std::make_unique<CZMeshExtrusion>();
        case 6:
            return std::make_unique<CZMeshCube>();
        default:
            return std::make_unique<CZClipBox>();
    }
}

// The counts are read as stored, but the mesh is built smaller: the largest
// meshes the counts allow (ten thousand faces) are legitimate work, and
// every ray and closest-point query walks all their faces, which would leave
// the fuzzer a few inputs a second. Sixteen around and along takes every
// path the full counts take.
void ShrinkCounts(CZMeshSurface& mesh, uint8_t selector) {
    constexpr int32_t kCount = 16;
    switch (selector & 7) {
        case 0: {
            auto& grid = static_cast<CZMeshGrid&>(mesh);
            grid.SetColumns(std::min(grid.GetColumns(), kCount));
            grid.SetRows(std::min(grid.GetRows(), kCount));
            break;
        }
        case 1: {
            auto& cylinder = static_cast<CZMeshCylinder&>(mesh);
            cylinder.SetSegments(std::min(cylinder.GetSegments(), kCount));
            cylinder.SetRings(std::min(cylinder.GetRings(), kCount));
            break;
        }
        case 2: {
            auto& cone = static_cast<CZMeshCone&>(mesh);
            cone.SetSegments(std::min(cone.GetSegments(), kCount));
            cone.SetRings(std::min(cone.GetRings(), kCount));
            break;
        }
        case 3: {
            auto& sphere = static_cast<CZMeshSphere&>(mesh);
            sphere.SetSegments(std::min(sphere.GetSegments(), kCount));
            sphere.SetStacks(std::min(sphere.GetStacks(), kCount));
            break;
        }
        default:
            break;
    }
}

bool BuiltFromProfile(uint8_t selector) {
    return (selector & 7) == 4 || (selector & 7) == 5;
}

// Every query on the built mesh: surface points, closest points, centroids,
// closest and any hits of each kind from a few rays, and the hit geometry.
void RunQueries(CZMeshSurface& mesh) {
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
    const CZVector3 probes[] = {{0, 0, 0}, {3, -2, 1}, {0.25f, 0.5f, -4}};
    for (const CZVector3& p : probes) {
        CZVector3 sp, point;
        mesh.FindClosestSurfacePoint(p, sp);
        mesh.GetSurfacePoint(sp, point);
    }
    for (int32_t face = -1; face <= mesh.GetFaceCount(); ++face) {
        CZVector3 c;
        mesh.GetFaceCentroid(face, c);
    }
    for (const int32_t kind : {zraykind::kFront, zraykind::kBothSides, zraykind::kBack}) {
        for (const CZVector3& origin : probes) {
            CZRTRay ray;
            ray.origin = origin + CZVector3{0.1f, 0.2f, 5.0f};
            ray.SetDirection(CZVector3{0.05f, -0.03f, -1.0f}, true);
            ray.tMin = 0.0f;
            ray.tMax = 100.0f;
            ray.kind = kind;
            CZRTHit hit;
            int64_t tested = 0;
            if (mesh.IntersectRay(ray, &tested, hit)) {
                CZRTHitGeometry geometry;
                mesh.InterpolateHit(hit, ray, true, true, nullptr, geometry);
                mesh.GetHitFacetGeometry(hit, ray, true, nullptr, geometry);
                (void)mesh.IntersectFace(ray, hit);
                ray.skipFace = hit.faceId;
            }
            ray.tMax = 100.0f;
            CZRTHit any;
            (void)mesh.IntersectRayAny(ray, &tested, any);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    std::unique_ptr<CZMeshSurface> mesh = MakePrimitive(selector);
    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    in.SetVersion(5, 0, 7, 0);
    (void)mesh->ReadData(in);
    ShrinkCounts(*mesh, selector);
    if (selector & 8) mesh->SetFlipped(!mesh->IsFlipped());

    if (!BuiltFromProfile(selector)) {
        CZGeometryLock lock(*mesh, zgeom::kDraw);
    } else {
        for (bool closed : {false, true}) {
            CZSubdivCurve curve;
            for (const CZVector3& p : {CZVector3{1, 1, 0}, CZVector3{2, 0, 0.5f}, CZVector3{1, -1, 0}})
                curve.AppendControlPoint(p);
            curve.SetClosed(closed);
            CZShape profile;
            profile.SetGeometry(&curve);
            mesh->RegenerateFromProfile(&profile, nullptr);
        }
    }
    { CZGeometryLock lock(*mesh, zgeom::kReadFaceNormals | zgeom::kReadVertexNormals | zgeom::kReadEdges); }

    RunQueries(*mesh);

    auto copy = MakePrimitive(selector);
    copy->CopyFrom(*mesh);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)mesh->WriteData(out);
    return 0;
}
