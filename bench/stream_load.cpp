// Reading whole streams through CZReaderZWS, section by section as the
// downloader hands them over, into a fresh universe, against zlib's
// uncompress of the same stored sections in the same run.
//
//   Inflate/<stream>      uncompress of every section into a new block (the
//                         yardstick)
//   Load/<stream>         the whole download: header, table, inflating and
//                         reading every section (at most 3 times Inflate)
//   Growth/shapes10000    Load of 10,000 shapes against Load of 1,000 (at
//                         most 11 times: loading grows linearly), both
//                         measured in every iteration, so that the ratio
//                         compares loads a few milliseconds apart
//
// Streams: shapes<n>, n small shapes each with its own pose and mesh; mesh1M,
// one mesh of 1,000,000 triangles; both with the mesh data in part 2 records
// of a progressive section (tools/streamgen).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "geometry/GeometryClasses.h"
#include "scene/world/World.h"
#include "scene/stream/ReaderZWS.h"
#include "tests/host/framework/StreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/streamgen/StreamGen.h"

namespace {

using zstreamgen::ZGeneratedStream;

struct ZLoadFramework : ZStreamFramework {
    ZLoadFramework() : ZStreamFramework([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); }) {}
};

const ZGeneratedStream& Stream(const std::string& name) {
    return zstreamgen::ZNamedStream(name);
}
int32_t ExpectedObjects(const std::string& name) {
    return zstreamgen::ZNamedStreamObjects(name);
}

void Inflate(benchmark::State& state, const std::string& name) {
    const ZGeneratedStream& s = Stream(name);
    for (auto _ : state) {
        for (const auto& span : s.sections) {
            if (!span.compressed) continue;
            // Each section into a block of its own, as a reader needs one.
            std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(span.uncompressedSize, 1)]);
            uLongf length = static_cast<uLongf>(span.uncompressedSize);
            if (uncompress(out.get(), &length, s.bytes.data() + span.offset,
                           static_cast<uLong>(span.storedSize)) != Z_OK) {
                state.SkipWithError("uncompress failed");
                return;
            }
            benchmark::DoNotOptimize(out.get());
        }
    }
    state.counters["bytes"] = static_cast<double>(s.bytes.size());
}

// One whole download of the named stream into a fresh universe: its time in
// seconds, or a negative value when the stream did not load. Tearing the
// universe down afterwards is not part of loading.
double TimedLoad(const std::string& name) {
    const ZGeneratedStream& s = Stream(name);
    auto fw = std::make_unique<ZLoadFramework>();
    const auto start = std::chrono::steady_clock::now();
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    const zfixture::ZDownloadResult r = zfixture::ZPlayDownload(s.bytes, reader, fw.get());
    const auto end = std::chrono::steady_clock::now();
    CZWorld* world = fw->universe.GetCurrentWorld();
    if (r.code != 7 || !world || world->GetObjects().GetCount() != ExpectedObjects(name)) return -1.0;
    return std::chrono::duration<double>(end - start).count();
}

void Load(benchmark::State& state, const std::string& name, int32_t yardstick, double limit) {
    for (auto _ : state) {
        const double seconds = TimedLoad(name);
        if (seconds < 0.0) {
            state.SkipWithError("the stream did not load");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["yardstick"] = yardstick;
    state.counters["limit"] = limit;
}

// The large stream's load against the small one's, both in every iteration:
// a virtual machine's processors change speed from one second to the next,
// and two benchmarks run seconds apart once gave this ratio anywhere from 8
// to 15 for the same code. Each stream is loaded once untimed first, so that
// every timed load follows a load of the same stream, as in the Load
// benchmarks; the small one is then timed ten times. The iteration time is
// the large load's; the counter "ratio" is the median of the iterations'
// ratios, each the large load's time over the small loads' mean.
void Growth(benchmark::State& state, const std::string& small, const std::string& large,
            const std::string& against, double limit) {
    constexpr int kSmallLoads = 10;
    std::vector<double> ratios;
    for (auto _ : state) {
        bool loaded = TimedLoad(small) >= 0.0;
        double smallSeconds = 0.0;
        for (int i = 0; i < kSmallLoads && loaded; ++i) {
            const double seconds = TimedLoad(small);
            loaded = seconds >= 0.0;
            smallSeconds += seconds;
        }
        loaded = loaded && TimedLoad(large) >= 0.0;
        const double largeSeconds = loaded ? TimedLoad(large) : -1.0;
        if (largeSeconds < 0.0 || smallSeconds <= 0.0) {
            state.SkipWithError("the stream did not load");
            return;
        }
        state.SetIterationTime(largeSeconds);
        ratios.push_back(largeSeconds / (smallSeconds / kSmallLoads));
    }
    if (ratios.empty()) return;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<ptrdiff_t>(ratios.size() / 2),
                     ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.SetLabel(against + ", loaded in the same iterations");
    state.counters["limit"] = limit;
}

// Run order (the yardstick counters name these indexes).
const int kRegistered = [] {
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Inflate/shapes1000", Inflate, std::string("shapes1000"))->Unit(ms);  // 0
    benchmark::RegisterBenchmark("Load/shapes1000", Load, std::string("shapes1000"), 0, 3.0)           // 1
        ->UseManualTime()
        ->Unit(ms);
    benchmark::RegisterBenchmark("Inflate/shapes10000", Inflate, std::string("shapes10000"))->Unit(ms);  // 2
    benchmark::RegisterBenchmark("Load/shapes10000", Load, std::string("shapes10000"), 2, 3.0)           // 3
        ->UseManualTime()
        ->Unit(ms);
    benchmark::RegisterBenchmark("Growth/shapes10000", Growth, std::string("shapes1000"),  // 4
                                 std::string("shapes10000"), std::string("Load/shapes1000"), 11.0)
        ->UseManualTime()
        ->Iterations(30)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Inflate/mesh1M", Inflate, std::string("mesh1M"))->Unit(ms);  // 5
    benchmark::RegisterBenchmark("Load/mesh1M", Load, std::string("mesh1M"), 5, 3.0)           // 6
        ->UseManualTime()
        ->Unit(ms);
    return 0;
}();

}  // namespace
