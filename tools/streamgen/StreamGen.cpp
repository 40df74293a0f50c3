/*
 * Builds synthetic 3D scenes in memory and serializes them as streams for tests and tools that
 * need one of a known size. A scene starts as a world with one shared material, gains meshes and
 * the shapes that show them, and is then written as two sections, the universe and the meshes' own
 * data. The finished bytes are parsed again to find where each section lies. Scenes asked for by
 * name are built on first request and kept for the life of the process.
 */
#include "tools/streamgen/StreamGen.h"

#include "foundation/streams/OStream.h"
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace zstreamgen {

namespace {

using zfixture::Bytes;

struct ZGenFramework : ZStreamFramework {
    // The builders below create composites and mesh surfaces by class ID, so the factory needs the
    // geometry classes registered through this callback.
    ZGenFramework() : ZStreamFramework([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); }) {}
};

// Both section streams in Assemble pass through here, so the universe and the part 2 records are
// written under the same version and phase.
void SetContext(CZPersistContext& c) {
    c.SetVersion(5, 0, 7, 0);
    c.SetPhase(2);
}

// A world with its pose, its composite geometry and one material.
struct ZWorldParts {
    CZWorld* world = nullptr;
    CZMaterial* material = nullptr;
    int32_t index = 0;
};

// The index taken from the new world goes to every later Add...ToWorld call, which keeps the
// composite, the poses, the material, the meshes and the shapes in that one world.
ZWorldParts MakeWorld(ZGenFramework& fw) {
    ZWorldParts parts;
    parts.world = fw.AddEmptyWorld();
    parts.index = parts.world->GetWorldIndex();
    CZEntity* composite = fw.CreateDataMap(CZCompositeGeom::kClassID);
    fw.AddDataMapToWorld(composite, parts.index);
    parts.world->SetCompositeGeom(composite);
    auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
    fw.AddPropertyToWorld(pose, parts.index);
    parts.world->SetKS(pose);
    parts.material = dynamic_cast<CZMaterial*>(fw.CreateProperty(CZMaterial::kClassID));
    parts.material->SetName("Oak");
    parts.material->SetColor(CZMaterial::kMainColor, 0, CZColor(0.6f, 0.4f, 0.2f, 1.0f));
    fw.AddPropertyToWorld(parts.material, parts.index);
    return parts;
}

// A shape with its own pose showing the mesh, a child of the world; the
// mesh's data travels in a part 2 record.
void AddShape(ZGenFramework& fw, ZWorldParts& parts, CZMeshSurface* mesh, const char* name,
              const CZVector3& at) {
    // Goes with the WriteRecordPart call for part 2 in Assemble: a mesh built here must also be in
    // the list given to Assemble, or its data is not written.
    mesh->SetBool(zgeomparam::kDataInPart2, true);
    fw.AddDataMapToWorld(mesh, parts.index);
    auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
    pose->SetPositionXYZ(at.x, at.y, at.z);
    fw.AddPropertyToWorld(pose, parts.index);
    auto* shape = dynamic_cast<CZShape*>(fw.CreateObject(CZShape::kClassID));
    shape->SetName(name);
    shape->SetKS(pose);
    shape->SetGeometry(mesh);
    shape->SetMaterial(parts.material, false);
    fw.AddObject(shape, parts.index);
    // The builder's own tree: a new object, never null, never an ancestor.
    (void)parts.world->AppendChild(shape);
}

// The universe section and the progressive section of every mesh of the
// world, assembled into a stream.
ZGeneratedStream Assemble(ZGenFramework& fw, const std::vector<CZMeshSurface*>& meshes) {
    CZOMemoryStream universe;
    SetContext(universe);
    // A result other than 7, here or for a mesh below, gives up the whole stream and returns an
    // empty one, so a caller can tell failure by empty bytes.
    if (fw.persister.WriteUniverse(universe) != 7) return {};

    zfixture::ZRecordBytes progressive;
    progressive.I32(static_cast<int32_t>(meshes.size()));
    for (CZMeshSurface* mesh : meshes) {
        CZOMemoryStream part;
        SetContext(part);
        uint8_t flag = 0;
        if (mesh->WriteRecordPart(part, 2, 0.0f, 0.0f, flag) != 7) return {};
        // Each block is the mesh's stream address, its byte length and then the bytes; the address
        // ties the block to its mesh and the length lets a reader step to the next.
        progressive.I32(mesh->GetStreamAddress()).I32(static_cast<int32_t>(part.Bytes().size()));
        progressive.Append(part.Bytes());
    }
    // Has to stay after the loop, which still uses the mesh pointers.
    fw.persister.ClearAll();

    zfixture::ZStreamFixture f;
    f.viewerSection = 0;
    f.clockSection = 0;
    f.sensorSection = 1;
    f.sections.push_back({universe.Bytes(), 1, true});
    f.sections.push_back({progressive.b, 2, true});
    ZGeneratedStream out;
    out.bytes = f.Build();
    // The spans are read from the built table, not added up separately, so they describe the bytes
    // as they really are.
    out.sections = ZSectionSpans(out.bytes);
    return out;
}

// Fills a mesh under one writing lock: vertices, then triangles.
template <typename Fill>
void BuildMesh(CZMeshSurface& mesh, int32_t vertices, int32_t triangles, Fill&& fill) {
    // The lock lives until the function returns, so it covers the fill as well. The fill must keep
    // to indices below the two counts given here.
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    mesh.InsertVertices(vertices, 0);
    mesh.AddTriangles(triangles);
    fill();
}

// Little-endian, highest byte first into the shift: 01 02 00 00 gives 513. The caller checks that
// four bytes exist at the offset.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

}  // namespace

ZGeneratedStream ZShapesStream(int32_t shapes) {
    // Zero or a negative count still yields one shape, and the upper bound keeps the numbers in
    // the names to five digits.
    shapes = std::clamp(shapes, 1, 65535);
    ZGenFramework fw;
    ZWorldParts parts = MakeWorld(fw);
    // A box of 8 corners and 12 triangles, its size varying from shape to shape.
    static constexpr int32_t kBoxTriangles[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                                     {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                                                     {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<CZMeshSurface*> meshes;
    meshes.reserve(static_cast<size_t>(shapes));
    char name[32];
    for (int32_t i = 0; i < shapes; ++i) {
        auto* mesh = dynamic_cast<CZMeshSurface*>(fw.CreateDataMap(CZMeshSurface::kClassID));
        std::snprintf(name, sizeof name, "Part%05d", static_cast<int>(i));
        mesh->SetName(name);
        // Half-extents with periods 7, 11 and 13, so a size recurs only after 1001 shapes. Shape 8
        // gets 0.6, 0.8 and 0.46.
        const float sx = 0.5f + 0.1f * static_cast<float>(i % 7);
        const float sy = 0.4f + 0.05f * static_cast<float>(i % 11);
        const float sz = 0.3f + 0.02f * static_cast<float>(i % 13);
        BuildMesh(*mesh, 8, 12, [&] {
            // The exclusive or makes corners 0 to 3 run around the rectangle instead of
            // zigzagging, and 4 to 7 repeat them at +sz. The triangle table relies on this order
            // to face outwards.
            for (int32_t v = 0; v < 8; ++v)
                mesh->SetVertexPosition(
                    v, {(v & 1) ^ ((v >> 1) & 1) ? sx : -sx, (v & 2) ? sy : -sy, (v & 4) ? sz : -sz});
            for (int32_t t = 0; t < 12; ++t)
                mesh->SetTriangle(t, kBoxTriangles[t][0], kBoxTriangles[t][1], kBoxTriangles[t][2], false);
        });
        meshes.push_back(mesh);
        std::snprintf(name, sizeof name, "Shape%05d", static_cast<int>(i));
        // Shapes stand in rows of 100, two units apart: shape 250 lands at x 100, z 4.
        AddShape(fw, parts, mesh, name,
                 {static_cast<float>(i % 100) * 2.0f, 0.0f, static_cast<float>(i / 100) * 2.0f});
    }
    return Assemble(fw, meshes);
}

ZGeneratedStream ZMeshStream(int32_t triangles) {
    triangles = std::max(triangles, 2);
    // A grid of columns x rows quads, twice as wide as high.
    int32_t rows = std::max(1, static_cast<int32_t>(std::sqrt(static_cast<double>(triangles) / 4.0)));
    // Rounded up so that the quads cover the request: 1000000 triangles give 500 rows by 1000
    // columns exactly, while 50 give 3 by 9 and so 54 triangles. Later code must use
    // triangleCount, not the argument.
    int32_t columns = (triangles / 2 + rows - 1) / rows;
    const int32_t triangleCount = 2 * rows * columns;
    const int32_t stride = columns + 1;
    const int32_t vertexCount = stride * (rows + 1);

    ZGenFramework fw;
    ZWorldParts parts = MakeWorld(fw);
    auto* mesh = dynamic_cast<CZMeshSurface*>(fw.CreateDataMap(CZMeshSurface::kClassID));
    mesh->SetName("Terrain");
    BuildMesh(*mesh, vertexCount, triangleCount, [&] {
        // Heights from two waves and a little deterministic noise, so that
        // the section does not compress to nothing.
        uint32_t seed = 12345;
        for (int32_t r = 0; r <= rows; ++r) {
            for (int32_t c = 0; c <= columns; ++c) {
                // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same sequence
                // on every run.
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly and scale to -0.5 up to just under 0.5; the
                // first vertex gets about -0.48.
                const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                const float x = static_cast<float>(c) * 0.1f, y = static_cast<float>(r) * 0.1f;
                const float z = 0.8f * std::sin(x * 0.37f) * std::cos(y * 0.23f) + 0.01f * noise;
                mesh->SetVertexPosition(r * stride + c, {x, y, z});
            }
        }
        int32_t t = 0;
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                // Corners of one quad: with a stride of 1001, row 1 column 2 has a 1003, b 1004, d
                // 2004 and e 2005. Both triangles share the diagonal a-e and wind the same way.
                const int32_t a = r * stride + c, b = a + 1, d = a + stride, e = d + 1;
                mesh->SetTriangle(t++, a, b, e, false);
                mesh->SetTriangle(t++, a, e, d, false);
            }
        }
    });
    AddShape(fw, parts, mesh, "Ground", {0.0f, 0.0f, 0.0f});
    return Assemble(fw, {mesh});
}

std::vector<ZSectionSpan> ZSectionSpans(const std::vector<uint8_t>& stream) {
    // Header 16 + version 8 + info size 4, the 41-byte info block (section
    // count first), then 18-byte table entries: uncompressed size, flags,
    // stored size, kind, two reserved int32.
    std::vector<ZSectionSpan> spans;
    // 69 is where the table starts (28 + 41), so the two fixed reads below stay in range.
    if (stream.size() < 69) return spans;
    const uint32_t count = ReadU32(stream, 28);
    const uint32_t entrySize = ReadU32(stream, 28 + 37);
    if (entrySize != 18) return spans;
    // Section data follows the table directly: with two sections it begins at 69 + 36 = 105.
    size_t at = 69 + static_cast<size_t>(count) * entrySize;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = 69 + static_cast<size_t>(i) * entrySize;
        // A table or section running past the end discards the spans found so far, so the result
        // is complete or empty.
        if (e + entrySize > stream.size()) return {};
        ZSectionSpan span;
        span.uncompressedSize = ReadU32(stream, e);
        span.compressed = (stream[e + 4] & 1) != 0;
        span.storedSize = ReadU32(stream, e + 5);
        span.offset = at;
        at += span.storedSize;
        if (at > stream.size()) return {};
        spans.push_back(span);
    }
    return spans;
}

// The reference stays valid as more names are added, because std::map does not move its elements.
const ZGeneratedStream& ZNamedStream(const std::string& name) {
    static std::map<std::string, ZGeneratedStream> streams;
    auto it = streams.find(name);
    if (it != streams.end()) return it->second;
    // A name other than mesh1M and shapes10000 builds the 1000-shape stream, stored under the name
    // that was asked for.
    ZGeneratedStream s = name == "mesh1M"        ? ZMeshStream(1000000)
                         : name == "shapes10000" ? ZShapesStream(10000)
                                                 : ZShapesStream(1000);
    return streams.emplace(name, std::move(s)).first->second;
}

// These counts repeat the arguments used in ZNamedStream, so change both together; mesh1M reaches
// the final 1 for its single Ground shape.
int32_t ZNamedStreamObjects(const std::string& name) {
    if (name == "shapes10000") return 10000;
    if (name == "shapes1000") return 1000;
    return 1;
}

}  // namespace zstreamgen
