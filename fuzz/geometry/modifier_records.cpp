// Feeds arbitrary bytes to the stream records of the geometry modifiers that
// streams carry, then to their references, then works what they read: an
// evaluation, the projector's gizmo drawn for every shape that shows its target, a write of record and
// references, a reset. The first byte selects the class (modulo 8: copy
// geometry, geometry generator, shape mixer, texture projector, wave, bend,
// skin, push-surface deformer) and, with its top bit, an old stream version
// (1.0.803) in place of the current one. Stream
// addresses 0 to 5 name a shape showing a mesh, a shape showing a profile
// curve, a shape showing a revolution, their three poses (0 to 2 shapes,
// 3 to 5 poses), and 6 to 8 the mesh, the curve and the revolution.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/deformers/BendDeform.h"
#include "geometry/deformers/PushSurfaceDeform.h"
#include "geometry/deformers/ShapeMixer.h"
#include "geometry/deformers/SkinDeform.h"
#include "geometry/deformers/WaveDeform.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "geometry/modifiers/GeometryGenerator.h"
#include "geometry/modifiers/TextureProjector.h"
#include "geometry/primitives/MeshRevolution.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/DrawContext.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<CZGeomModifier> MakeModifier(uint8_t selector) {
    switch (selector % 8) {
        case 0:
            return std::make_unique<CZCopyGeometry>();
        case 1:
            return std::make_unique<CZGeometryGenerator>();
        case 2:
            return std::make_unique<CZShapeMixer>();
        case 3:
            return std::make_unique<CZTextureProjector>();
        case 4:
            return std::make_unique<CZWaveDeform>();
        case 5:
            return std::make_unique<CZBendDeform>();
        case 6:
            return std::make_unique<CZSkinDeform>();
        default:
            return std::make_unique<CZPushSurfaceDeform>();
    }
}

struct Scene {
    Scene() {
        {
            CZGeometryLock lock(mesh, zgeom::kRebuild);
            mesh.InsertVertices(4, 0);
            const CZVector3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (int32_t i = 0; i < 4; ++i) mesh.SetVertexPosition(i, points[i]);
            mesh.AddTriangles(2);
            mesh.SetTriangle(0, 0, 1, 2, false);
            mesh.SetTriangle(1, 0, 2, 3, false);
            mesh.AddQuads(1);
            mesh.SetQuad(0, 0, 1, 3, 2, false);
        }
        mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        mesh.CreateSeparatePositions();
        for (const CZVector3& p : {CZVector3{1, 1, 0}, CZVector3{2, 0, 0.5f}, CZVector3{1, -1, 0}})
            curve.AppendControlPoint(p);
        CZEntity* geometries[] = {&mesh, &curve, &revolution};
        for (int32_t i = 0; i < 3; ++i) {
            poses[i].SetPositionXYZ(static_cast<float>(i), 0.5f, -1.0f);
            shapes[i].SetKS(&poses[i]);
            shapes[i].SetGeometry(geometries[i]);
            Register(&shapes[i], i);
            Register(&poses[i], 3 + i);
            Register(geometries[i], 6 + i);
        }
    }
    ~Scene() {
        for (CZShape& s : shapes) s.Reset();
    }
    void Register(CZEntity* e, int32_t address) {
        e->SetStreamAddress(address);
        fw.fake.entities[address] = e;
    }
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZMeshSurface mesh;
    CZSubdivCurve curve;
    CZMeshRevolution revolution;
    CZFullKS poses[3];
    CZShape shapes[3];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Scene scene;
    std::unique_ptr<CZGeomModifier> modifier = MakeModifier(data[0]);
    modifier->SetFramework(&scene.fw);
    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    if (data[0] & 0x80)
        in.SetVersion(1, 0, 803, 0);
    else
        in.SetVersion(5, 0, 7, 0);
    if (modifier->ReadData(in) >= 0) (void)modifier->ReadRefs(in);
    if (auto* bend = dynamic_cast<CZBendDeform*>(modifier.get())) bend->StartBend();
    if (auto* push = dynamic_cast<CZPushSurfaceDeform*>(modifier.get())) push->StartPush();
    (void)modifier->NeedsUpdate();
    (void)modifier->Evaluate();
    (void)modifier->Evaluate();
    CZDrawContext context;
    context.displayFlags = 0x10000;
    CZRecordingPort port;
    modifier->MarkParam(zparam::kAny, 0);
    modifier->DrawGizmo(&context, &port);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)modifier->WriteData(out);
    (void)modifier->WriteRefs(out);
    modifier->Reset();
    return 0;
}
