#include "geometry/GeometryClasses.h"

#include "geometry/BendDeform.h"
#include "geometry/CircleCurve.h"
#include "geometry/ClipBox.h"
#include "geometry/CompositeGeom.h"
#include "geometry/CopyGeometry.h"
#include "geometry/GeometryGenerator.h"
#include "geometry/MeshCone.h"
#include "geometry/MeshCube.h"
#include "geometry/MeshCylinder.h"
#include "geometry/MeshExtrusion.h"
#include "geometry/MeshGrid.h"
#include "geometry/MeshLowRes.h"
#include "geometry/MeshRevolution.h"
#include "geometry/MeshSphere.h"
#include "geometry/MeshSurface.h"
#include "geometry/ParticleSystem.h"
#include "geometry/PushSurfaceDeform.h"
#include "geometry/RectangleCurve.h"
#include "geometry/ShapeMixer.h"
#include "geometry/SkinDeform.h"
#include "geometry/SubdivCurve.h"
#include "geometry/TextGeom.h"
#include "geometry/TextureProjector.h"
#include "geometry/WaveDeform.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterGeometryClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZMeshSurface::kClassID, [](uint16_t) -> CZEntity* { return new CZMeshSurface; });
    factory.RegisterClass(CZMeshLowRes::kInternalClassID,
                          [](uint16_t) -> CZEntity* { return new CZMeshLowRes; });
    factory.RegisterClass(CZMeshGrid::kClassID, [](uint16_t) -> CZEntity* { return new CZMeshGrid; });
    factory.RegisterClass(CZMeshCylinder::kClassID, [](uint16_t) -> CZEntity* { return new CZMeshCylinder; });
    factory.RegisterClass(CZMeshCone::kClassID, [](uint16_t) -> CZEntity* { return new CZMeshCone; });
    factory.RegisterClass(CZMeshSphere::kClassID, [](uint16_t) -> CZEntity* { return new CZMeshSphere; });
    factory.RegisterClass(CZMeshRevolution::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZMeshRevolution; });
    factory.RegisterClass(CZMeshExtrusion::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZMeshExtrusion; });
    factory.RegisterClass(CZMeshCube::kClassID, [](uint16_t) -> CZEntity* { return new CZMeshCube; });
    factory.RegisterClass(CZClipBox::kClassID, [](uint16_t) -> CZEntity* { return new CZClipBox; });
    factory.RegisterClass(CZTextGeom::kClassID, [](uint16_t) -> CZEntity* { return new CZTextGeom; });
    factory.RegisterClass(CZCompositeGeom::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZCompositeGeom; });
    factory.RegisterClass(CZSubdivCurve::kClassID, [](uint16_t) -> CZEntity* { return new CZSubdivCurve; });
    factory.RegisterClass(CZCircleCurve::kClassID, [](uint16_t) -> CZEntity* { return new CZCircleCurve; });
    factory.RegisterClass(CZRectangleCurve::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZRectangleCurve; });
    factory.RegisterClass(CZParticleSystem::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZParticleSystem; });
    // The geometry modifiers that streams carry (the deformers join with their own classes).
    factory.RegisterClass(CZCopyGeometry::kClassID, [](uint16_t) -> CZEntity* { return new CZCopyGeometry; });
    factory.RegisterClass(CZGeometryGenerator::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZGeometryGenerator; });
    factory.RegisterClass(CZShapeMixer::kClassID, [](uint16_t) -> CZEntity* { return new CZShapeMixer; });
    factory.RegisterClass(CZTextureProjector::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZTextureProjector; });
    factory.RegisterClass(CZWaveDeform::kClassID, [](uint16_t) -> CZEntity* { return new CZWaveDeform; });
    factory.RegisterClass(CZBendDeform::kClassID, [](uint16_t) -> CZEntity* { return new CZBendDeform; });
    factory.RegisterClass(CZSkinDeform::kClassID, [](uint16_t) -> CZEntity* { return new CZSkinDeform; });
    factory.RegisterClass(CZPushSurfaceDeform::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPushSurfaceDeform; });
}
