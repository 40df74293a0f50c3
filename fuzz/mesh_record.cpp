// Feeds arbitrary bytes to the mesh surface's stream record, then works the
// mesh it built: every reading and writing lock, plain drawing, a copy, a
// write of both records and a clear. The first byte selects the form: bit 0
// the progressive part 2 record instead of the main record, bit 1 a stream
// of version 1.0.808 (old face records) instead of the current one.
#include <cstddef>
#include <cstdint>

#include "foundation/IMemoryStream.h"
#include "foundation/OStream.h"
#include "geometry/MeshSurface.h"
#include "tests/geometry/GeometryTestSupport.h"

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
    uint8_t flag = 0;
    (void)mesh.WritePartData(out, 2, 0, 0, flag);
    mesh.SetColourMode(1);
    mesh.SetNormalMode(2);
    mesh.SetTexCoordMode(3);
    mesh.ClearGeometry();
    return 0;
}
