/*
 * Ties the geometry layer's concrete classes to the entity factory through one constant table.
 * Each row names a family, a stream code, a class id and a function that makes the object, and the
 * registration function at the end hands the whole table over in one call. The class headers are
 * all included because each row instantiates ZMakeEntity for its class, which needs the complete
 * type. The only state changed is that of the factory passed in.
 */
#include "geometry/GeometryClasses.h"

#include "geometry/GeometryClassIds.h"
#include "geometry/curves/CircleCurve.h"
#include "geometry/curves/RectangleCurve.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/deformers/BendDeform.h"
#include "geometry/deformers/PushSurfaceDeform.h"
#include "geometry/deformers/ShapeMixer.h"
#include "geometry/deformers/SkinDeform.h"
#include "geometry/deformers/WaveDeform.h"
#include "geometry/meshes/MeshLowRes.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "geometry/modifiers/GeometryGenerator.h"
#include "geometry/modifiers/TextureProjector.h"
#include "geometry/particles/ParticleSystem.h"
#include "geometry/primitives/ClipBox.h"
#include "geometry/primitives/MeshCone.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshExtrusion.h"
#include "geometry/primitives/MeshGrid.h"
#include "geometry/primitives/MeshRevolution.h"
#include "geometry/primitives/MeshSphere.h"
#include "geometry/text/TextGeom.h"
#include "scene/stream/EntityFactory.h"

namespace {

using Family = CZEntityFactory::Family;

// The stream code and the class id are separate numbers under the same name in two namespaces: the
// cone row pairs zcode::kMeshCone, 20222, with zcid::kMeshCone, 30, so check the qualifier when
// adding a row. Saved streams carry the code, so changing one breaks the reading of streams
// already written. The family must match what the class is: the shapes, curves, text and particles
// are data maps, the modifiers and deformers processors.
constexpr ZClassRow kGeometryClasses[] = {
    // Meshes and primitives.
    {Family::DataMap, zcode::kMeshSurface, zcid::kMeshSurface, &ZMakeEntity<CZMeshSurface>},
    // Written as a mesh surface, so read back as one: made by its own id only.
    {Family::DataMap, kZMadeByIdOnly, zcid::kMeshLowRes, &ZMakeEntity<CZMeshLowRes>},
    {Family::DataMap, zcode::kMeshCube, zcid::kMeshCube, &ZMakeEntity<CZMeshCube>},
    {Family::DataMap, zcode::kMeshGrid, zcid::kMeshGrid, &ZMakeEntity<CZMeshGrid>},
    {Family::DataMap, zcode::kClipBox, zcid::kClipBox, &ZMakeEntity<CZClipBox>},
    {Family::DataMap, zcode::kCompositeGeom, zcid::kCompositeGeom, &ZMakeEntity<CZCompositeGeom>},
    {Family::DataMap, zcode::kMeshCylinder, zcid::kMeshCylinder, &ZMakeEntity<CZMeshCylinder>},
    {Family::DataMap, zcode::kMeshCone, zcid::kMeshCone, &ZMakeEntity<CZMeshCone>},
    {Family::DataMap, zcode::kMeshSphere, zcid::kMeshSphere, &ZMakeEntity<CZMeshSphere>},
    {Family::DataMap, zcode::kMeshRevolution, zcid::kMeshRevolution, &ZMakeEntity<CZMeshRevolution>},
    {Family::DataMap, zcode::kMeshExtrusion, zcid::kMeshExtrusion, &ZMakeEntity<CZMeshExtrusion>},
    // Curves, text and particles.
    {Family::DataMap, zcode::kSubdivCurve, zcid::kSubdivCurve, &ZMakeEntity<CZSubdivCurve>},
    {Family::DataMap, zcode::kCircleCurve, zcid::kCircleCurve, &ZMakeEntity<CZCircleCurve>},
    {Family::DataMap, zcode::kRectangleCurve, zcid::kRectangleCurve, &ZMakeEntity<CZRectangleCurve>},
    {Family::DataMap, zcode::kTextGeom, zcid::kTextGeom, &ZMakeEntity<CZTextGeom>},
    {Family::DataMap, zcode::kParticleSystem, zcid::kParticleSystem, &ZMakeEntity<CZParticleSystem>},
    // The geometry modifiers and deformers that streams carry.
    {Family::Processor, zcode::kPushSurfaceDeform, zcid::kPushSurfaceDeform,
     &ZMakeEntity<CZPushSurfaceDeform>},
    {Family::Processor, zcode::kWaveDeform, zcid::kWaveDeform, &ZMakeEntity<CZWaveDeform>},
    {Family::Processor, zcode::kBendDeform, zcid::kBendDeform, &ZMakeEntity<CZBendDeform>},
    {Family::Processor, zcode::kCopyGeometry, zcid::kCopyGeometry, &ZMakeEntity<CZCopyGeometry>},
    {Family::Processor, zcode::kGeometryGenerator, zcid::kGeometryGenerator,
     &ZMakeEntity<CZGeometryGenerator>},
    {Family::Processor, zcode::kSkinDeform, zcid::kSkinDeform, &ZMakeEntity<CZSkinDeform>},
    {Family::Processor, zcode::kShapeMixer, zcid::kShapeMixer, &ZMakeEntity<CZShapeMixer>},
    {Family::Processor, zcode::kTextureProjector, zcid::kTextureProjector, &ZMakeEntity<CZTextureProjector>},
};

}  // namespace

// The array is passed whole, so a row added to the table is registered without a change here. The
// table has static storage, so its rows stay valid for as long as the program runs.
void ZRegisterGeometryClasses(CZEntityFactory& factory) {
    factory.RegisterClasses(kGeometryClasses);
}
