// Feeds arbitrary bytes to a primitive mesh's stream record, then regenerates
// what it read: the grid, cylinder, cone and sphere at a reading lock, the
// revolution and the extrusion from a small open and a closed profile. The
// first byte selects the class (modulo 6: grid, cylinder, cone, sphere,
// revolution, extrusion); its bit 3 flips the mesh before the build.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/IMemoryStream.h"
#include "foundation/OStream.h"
#include "geometry/GeometryAccess.h"
#include "geometry/MeshCone.h"
#include "geometry/MeshCylinder.h"
#include "geometry/MeshExtrusion.h"
#include "geometry/MeshGrid.h"
#include "geometry/MeshRevolution.h"
#include "geometry/MeshSphere.h"
#include "geometry/SubdivCurve.h"
#include "scene/Shape.h"

namespace {

std::unique_ptr<CZMeshSurface> MakePrimitive(uint8_t selector) {
    switch (selector % 6) {
        case 0: return std::make_unique<CZMeshGrid>();
        case 1: return std::make_unique<CZMeshCylinder>();
        case 2: return std::make_unique<CZMeshCone>();
        case 3: return std::make_unique<CZMeshSphere>();
        case 4: return std::make_unique<CZMeshRevolution>();
        default: return std::make_unique<CZMeshExtrusion>();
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
    if (selector & 8) mesh->SetFlipped(!mesh->IsFlipped());

    if (selector % 6 < 4) {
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
    {
        CZGeometryLock lock(*mesh, zgeom::kReadFaceNormals | zgeom::kReadVertexNormals | zgeom::kReadEdges);
    }

    auto copy = MakePrimitive(selector);
    copy->CopyFrom(*mesh);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)mesh->WriteData(out);
    return 0;
}
