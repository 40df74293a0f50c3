// varnel-streamgen: writes a large generated stream to a file, for profiling
// the reader or viewing it with varnel-host.
//   varnel-streamgen shapes <count> <out.ivx>   count small shapes, each with its own pose and mesh
//   varnel-streamgen mesh <triangles> <out.ivx> one mesh of that many triangles
#include "tools/streamgen/StreamGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "shapes") != 0 && std::strcmp(argv[1], "mesh") != 0)) {
        std::fprintf(stderr, "usage: %s shapes <count> <out.ivx> | mesh <triangles> <out.ivx>\n", argv[0]);
        return 2;
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n <= 0 || n > 100000000) {
        std::fprintf(stderr, "%s: the count must lie in 1..100000000\n", argv[0]);
        return 2;
    }
    const auto count = static_cast<int32_t>(n);
    const zstreamgen::ZGeneratedStream stream = std::strcmp(argv[1], "shapes") == 0
                                                    ? zstreamgen::ZShapesStream(count)
                                                    : zstreamgen::ZMeshStream(count);
    if (stream.bytes.empty()) {
        std::fprintf(stderr, "%s: the stream could not be written\n", argv[0]);
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.bytes.data()),
              static_cast<std::streamsize>(stream.bytes.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    std::printf("%s: %zu bytes, %zu sections\n", argv[3], stream.bytes.size(), stream.sections.size());
    return 0;
}
