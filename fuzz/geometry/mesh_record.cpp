// Feeds arbitrary bytes to the mesh surface's stream record, then works the
// mesh it built: every reading and writing lock, plain drawing, a copy, a
// write of both records, every derived datum in each normal mode, the edits
// (subdivision of all faces and of marked ones when the face limit allows it,
// as callers ask first; flipping; flat-vertex removal; vertex removal from a
// list with stray indexes) and a clear. The first byte selects the form:
// bit 0 the progressive part 2 record instead of the main record, bit 1 a
// stream of version 1.0.808 (old face records) instead of the current one;
// bits 2 to 7 pick the crease angle and the removal angle.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    if (selector & 2) {
        in.SetVersion(1, 0, 808, 0);
    } else {
        in.SetVersion(5, 0, 7, 0);
    }
    CZMeshSurface mesh;
    if (selector & 1) {
        (void)mesh.ReadPartData(in, 2, 0, 0);
    } else {
        (void)mesh.ReadData(in);
    }

    for (ZGeomAccess mask : {0x7701Fu, 0xF0708F00u, 0x2001u, 0x4000u, 0x7071001u}) {
        CZGeometryLock lock(mesh, mask);
    }
    CZRecordingPort port;
    mesh.Draw(nullptr, nullptr, port);
    CZDrawContext context;
    mesh.DrawControlPoints(&context, port, true);
    (void)mesh.CountUnusedVertices();
    (void)mesh.GetBoundingBox();

    CZMeshSurface copy;
    copy.CopyFrom(mesh);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)copy.WriteData(out);

    // Derived data in every normal mode, and the on-the-spot answers.
    const float angle = static_cast<float>(selector >> 2) * 0.06f;
    mesh.SetCreaseAngle(angle);
    for (int32_t mode : {2, 0, 1, 2}) {
        mesh.SetNormalMode(mode);
        bool smooth = false, flat = false, mixed = false;
        mesh.GetShadingKind(smooth, flat, mixed);
        CZGeometryLock lock(mesh, 0x7701Fu | zgeom::kReadFaceEdges);
    }
    {
        CZGeometryLock lock(mesh, zgeom::kWritePositions);  // normals stale again
    }
    CZVector3 normal;
    for (int32_t f = -1; f <= mesh.GetFaceCount() && f < 256; ++f) mesh.GetFaceNormal(f, normal);
    for (int32_t v = -1; v <= mesh.GetVertexCount() && v < 256; ++v) mesh.GetVertexNormal(v, normal);

    // Edits.
    if (mesh.CanSubdivide(nullptr)) mesh.Subdivide(nullptr, 1);
    CZLongFArray marked;
    for (int32_t v = 0; v < mesh.GetVertexCount(); v += 3) {
        mesh.MarkParam(zgeomparam::kVertex, v);
        marked.Append(v);
    }
    marked.Append(-7);
    if (mesh.CanSubdivide(&marked)) mesh.Subdivide(&marked, 2);
    mesh.FlipFaces();
    if (mesh.GetFaceCount() <= 4096) (void)mesh.RemoveVertexAndFill(nullptr, angle, 0.5f);
    CZLongFArray stray;
    for (int32_t v : {mesh.GetVertexCount() - 1, -1, 0, mesh.GetVertexCount() + 3, 0, 1}) stray.Append(v);
    mesh.RemoveVertices(stray);
    for (ZGeomAccess mask : {0x7701Fu, 0x4000u}) {
        CZGeometryLock lock(mesh, mask);
    }

    uint8_t flag = 0;
    (void)mesh.WritePartData(out, 2, 0, 0, flag);
    mesh.SetColourMode(1);
    mesh.SetNormalMode(2);
    mesh.SetTexCoordMode(3);
    mesh.ClearGeometry();
    return 0;
}
