// Saving a universe whose world holds a 200,000-triangle mesh (a 317 x 317
// vertex grid, its vertices in a part 2 section), against zlib's compress2
// at level 9 of the same uncompressed section bytes. The save (temporary
// stream, universe body, part records, compression, final file) may take at
// most 1.5 times as long as the compression alone.
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/Geometry.h"
#include "geometry/model/GeometryAccess.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "scene/world/World.h"
#include "tests/framework/StreamFramework.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSide = 317;   // 2 x 316 x 316 = 199,712 triangles ...
constexpr int32_t kExtra = 288;  // ... and 288 more make 200,000

// A scratch folder for the run, removed at exit (its name outlives every
// static destructor).
char g_folder[] = "/tmp/varnel-bench-writer-XXXXXX";

// Makes the folder on the first call and returns the same path from then on, because mkdtemp
// writes the chosen name over the X's of g_folder. If it cannot be made, every call returns an
// empty string.
std::string Folder() {
    static const bool made = [] {
        if (!mkdtemp(g_folder)) return false;
        std::atexit([] {
            unlink((std::string(g_folder) + "/bench.ivx").c_str());
            rmdir(g_folder);
        });
        return true;
    }();
    return made ? std::string(g_folder) : std::string();
}

// A browser writer that keeps a copy of the sections of its temporary stream.
class ZSectionGrabber : public CZWriterZWS_Browser {
public:
    using CZWriterZWS_Browser::CZWriterZWS_Browser;
    std::vector<std::vector<uint8_t>> sections;

protected:
    // Copies the payloads out of the temporary stream before the base converts it, then returns
    // the base's own result, so the save goes on as it would without the copy.
    int32_t ConvertTempToFinal(const CZFilePath& temp, const CZFilePath& final, int32_t selection) override {
        std::ifstream in(temp.GetText(), std::ios::binary);
        const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto i32 = [&](size_t at) {
            // The lowest byte comes first: 10 27 00 00 in hexadecimal gives 10000. The top byte is
            // widened to uint32_t because shifting it by 24 as an int could run into the sign bit.
            return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                        (uint32_t{b[at + 3]} << 24));
        };
        sections.clear();
        // The first record is read at offset 69. A record has 18 bytes before its payload, and the
        // first four hold the payload's length: with a length of 100 the payload runs from 87 to
        // 186 and the next record starts at 187. The walk stops when fewer than 18 bytes are left.
        for (size_t at = 69; at + 18 <= b.size();) {
            const size_t n = static_cast<size_t>(i32(at));
            sections.emplace_back(b.begin() + static_cast<ptrdiff_t>(at + 18),
                                  b.begin() + static_cast<ptrdiff_t>(at + 18 + n));
            at += 18 + n;
        }
        return CZWriterZWS_Browser::ConvertTempToFinal(temp, final, selection);
    }
};

struct ZBenchScene {
    ZBenchScene() : fw([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); }) {
        CZWorld* world = fw.AddEmptyWorld();
        fw.universe.SetCurrentWorldIndex(0);
        (void)world;
        auto* mesh = dynamic_cast<CZMeshSurface*>(fw.CreateDataMap(CZMeshSurface::kClassID));
        mesh->SetName("Terrain");
        {
            // The lock covers the edits of vertices and triangles, and the braces end it before
            // the mesh joins the world and is saved.
            CZGeometryLock lock(*mesh, zgeom::kRebuild);
            mesh->InsertVertices(kSide * kSide, 0);
            for (int32_t y = 0; y < kSide; ++y)
                for (int32_t x = 0; x < kSide; ++x)
                    mesh->SetVertexPosition(
                        y * kSide + x, {float(x) * 0.1f, std::sin(float(x * y) * 0.001f), float(y) * 0.1f});
            const int32_t cells = (kSide - 1) * (kSide - 1);
            mesh->AddTriangles(2 * cells + kExtra);
            int32_t t = 0;
            // Each cell fills triangles t and t + 1 from its corners taken in order around it: the
            // first cell is 0, 1, 318, 317. The loops leave t at 199,712, where the next loop goes
            // on.
            for (int32_t y = 0; y + 1 < kSide; ++y)
                for (int32_t x = 0; x + 1 < kSide; ++x, t += 2)
                    mesh->SetQuadAsTriangles(t, y * kSide + x, y * kSide + x + 1, (y + 1) * kSide + x + 1,
                                             (y + 1) * kSide + x, false);
            // These lie over the first cells of the grid, from 0, 1, 317 to 287, 288, 604, and
            // fill the slots up to 199,999.
            for (int32_t i = 0; i < kExtra; ++i, ++t) mesh->SetTriangle(t, i, i + 1, i + kSide, false);
        }
        mesh->SetBool(zgeomparam::kDataInPart2, true);
        fw.AddDataMapToWorld(mesh, 0);
        ZSectionGrabber grabber(Folder());
        grabber.SetFramework(&fw);
        // This save fills grabber.sections, the yardstick's input, so a failure ends the program.
        if (grabber.SaveToFile("bench.ivx", 1, false, 0, 0) != 7) std::abort();
        grabber.ClearFramework();
        sections = grabber.sections;
    }
    ZStreamFramework fw;
    std::vector<std::vector<uint8_t>> sections;
};

// The scene is built on the first call; both benchmarks call this before their loops, so building
// it is not timed.
ZBenchScene& Scene() {
    static ZBenchScene scene;
    return scene;
}

void BM_Compress2Level9(benchmark::State& state) {
    const auto& sections = Scene().sections;
    for (auto _ : state) {
        for (const auto& s : sections) {
            // compress2 overwrites n with the compressed length, so n starts again from the bound
            // for each section.
            uLongf n = compressBound(static_cast<uLong>(s.size()));
            std::vector<uint8_t> out(n);
            compress2(out.data(), &n, s.data(), static_cast<uLong>(s.size()), 9);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_Compress2Level9)->Unit(benchmark::kMillisecond);

void BM_SaveUniverseWith200kTriangles(benchmark::State& state) {
    ZBenchScene& scene = Scene();
    for (auto _ : state) {
        // The plain writer is used and not ZSectionGrabber, so the copying of sections does not
        // count in the timed save.
        CZWriterZWS_Browser writer(Folder());
        writer.SetFramework(&scene.fw);
        if (writer.SaveToFile("bench.ivx", 1, false, 0, 0) != 7) state.SkipWithError("the save failed");
        writer.ClearFramework();
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.5;
}
BENCHMARK(BM_SaveUniverseWith200kTriangles)->Unit(benchmark::kMillisecond);

}  // namespace
