#pragma once
// Large ".ivx" streams for load benchmarks and profiling, built in code: the
// scene is made in a framework's universe, its universe section written by
// the interface persister, the meshes' data written as part 2 records into a
// progressive section after it, and the whole stream assembled (header, info
// block, section table, zlib-compressed sections) by the test fixture writer.
//
// Two kinds of stream:
//   shapes  many small objects: n shapes, each with its own pose and its own
//           small mesh (8 vertices, 12 triangles) whose data travels in the
//           progressive section; one material shared by all.
//   mesh    one shape whose mesh is a height field of n triangles (a grid of
//           quads split in two), its data in the progressive section.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zstreamgen {

// Where a section's stored bytes lie in the stream.
struct ZSectionSpan {
    size_t offset = 0;
    size_t storedSize = 0;
    size_t uncompressedSize = 0;
    bool compressed = false;
};

struct ZGeneratedStream {
    std::vector<uint8_t> bytes;
    std::vector<ZSectionSpan> sections;
};

// n shapes (1 to 65535: the stream numbers each category's entities in 16 bits).
ZGeneratedStream ZShapesStream(int32_t shapes);
// One mesh of n triangles (rounded up to an even count on a grid twice as
// wide as high).
ZGeneratedStream ZMeshStream(int32_t triangles);

// The benchmarks' streams by name, each generated once on first use:
// "mesh1M" (1,000,000 triangles), "shapes10000" and "shapes1000" (shapes).
const ZGeneratedStream& ZNamedStream(const std::string& name);
// The objects a loaded world of that stream holds: one per shape, else one.
int32_t ZNamedStreamObjects(const std::string& name);

// The span of every section, read back from the stream's section table.
std::vector<ZSectionSpan> ZSectionSpans(const std::vector<uint8_t>& stream);

}  // namespace zstreamgen
