#include "geometry/GeometryClasses.h"

#include "geometry/deformers/BendDeform.h"
#include "geometry/curves/CircleCurve.h"
#include "geometry/primitives/ClipBox.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "geometry/modifiers/GeometryGenerator.h"
#include "geometry/primitives/MeshCone.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshExtrusion.h"
#include "geometry/primitives/MeshGrid.h"
#include "geometry/meshes/MeshLowRes.h"
#include "geometry/primitives/MeshRevolution.h"
#include "geometry/primitives/MeshSphere.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/particles/ParticleSystem.h"
#include "geometry/deformers/PushSurfaceDeform.h"
#include "geometry/curves/RectangleCurve.h"
#include "geometry/deformers/ShapeMixer.h"
#include "geometry/deformers/SkinDeform.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/text/TextGeom.h"
#include "geometry/modifiers/TextureProjector.h"
#include "geometry/deformers/WaveDeform.h"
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
