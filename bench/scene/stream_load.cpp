// Reading whole streams through CZReaderZWS, section by section as the
// downloader hands them over, into a fresh universe, against inflating the
// same stored sections, all in the same rounds (bench/Interleaved.h).
//
//   Load/<stream>         per round: zlib's uncompress of every section into
//                         a new block (the yardstick), libdeflate's
//                         zlib_decompress of the same (the fastest inflater
//                         a reader could pick, reported beside), and the
//                         whole download: header, table, inflating and
//                         reading every section. At most 2 times uncompress
//                         for 10,000 shapes, 3 times for the others.
//   Growth/shapes10000    Load of 10,000 shapes against Load of 1,000 (at
//                         most 10.5 times: loading grows linearly), both
//                         measured in every round
//
// Every side is timed by the processor time of the thread (loading and
// inflating run on the calling thread alone), so that the time other
// programs hold the processor on a busy machine counts on neither side. The
// counter "faults" is the median of the page faults a load takes (the
// memory of the load before it is reused: none when nothing new is mapped).
//
// Streams: shapes<n>, n small shapes each with its own pose and mesh; mesh1M,
// one mesh of 1,000,000 triangles; both with the mesh data in part 2 records
// of a progressive section (tools/streamgen).
#include "bench/Interleaved.h"
#include "foundation/memory/SmallObjectHeap.h"
#include "geometry/GeometryClasses.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/streamgen/StreamGen.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Every compressed section of the stream inflated by uncompress, each into a
// block of its own as a reader needs one; false when one fails.
bool InflateByZlib(const ZGeneratedStream& s) {
    for (const auto& span : s.sections) {
        if (!span.compressed) continue;
        std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(span.uncompressedSize, 1)]);
        uLongf length = static_cast<uLongf>(span.uncompressedSize);
        if (uncompress(out.get(), &length, s.bytes.data() + span.offset,
                       static_cast<uLong>(span.storedSize)) != Z_OK)
            return false;
        benchmark::DoNotOptimize(out.get());
    }
    return true;
}

// The same through libdeflate, with one decompressor for the stream.
bool InflateByLibdeflate(const ZGeneratedStream& s) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    bool ok = true;
    for (const auto& span : s.sections) {
        if (!span.compressed) continue;
        std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(span.uncompressedSize, 1)]);
        size_t length = 0;
        ok = ok &&
             libdeflate_zlib_decompress(d, s.bytes.data() + span.offset, span.storedSize, out.get(),
                                        span.uncompressedSize, &length) == LIBDEFLATE_SUCCESS &&
             length == span.uncompressedSize;
        benchmark::DoNotOptimize(out.get());
    }
    libdeflate_free_decompressor(d);
    return ok;
}

// One whole download of the named stream into a fresh universe: its time in
// seconds, or a negative value when the stream did not load. Tearing the
// universe down afterwards is not part of loading.
// Loading and inflating run on the calling thread alone: its processor time is the measure.
using zbench::ThreadSeconds;
template <typename F>
double ThreadSeconds(F&& f) {
    const double start = ThreadSeconds();
    std::forward<F>(f)();
    return ThreadSeconds() - start;
}

// Minor page faults of the calling thread so far.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}
long g_lastFaults = 0;

double TimedLoad(const std::string& name) {
    const ZGeneratedStream& s = Stream(name);
    auto fw = std::make_unique<ZLoadFramework>();
    const long faults = MinorFaults();
    const double start = ThreadSeconds();
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    const zfixture::ZDownloadResult r = zfixture::ZPlayDownload(s.bytes, reader, fw.get());
    const double end = ThreadSeconds();
    g_lastFaults = MinorFaults() - faults;
    CZWorld* world = fw->universe.GetCurrentWorld();
    if (r.code != 7 || !world || world->GetObjects().GetCount() != ExpectedObjects(name)) return -1.0;
    return end - start;
}

void Load(benchmark::State& state, const std::string& name, double limit) {
    const ZGeneratedStream& s = Stream(name);
    zbench::ZRounds rounds;
    std::vector<double> faults;
    for (auto _ : state) {
        bool inflated = true;
        const double zlib = ThreadSeconds([&] { inflated = InflateByZlib(s) && inflated; });
        const double libdeflate = ThreadSeconds([&] { inflated = InflateByLibdeflate(s) && inflated; });
        const double seconds = TimedLoad(name);
        if (!inflated || seconds < 0.0) {
            state.SkipWithError("the stream did not inflate or load");
            return;
        }
        state.SetIterationTime(seconds);
        rounds.Add(seconds, zlib);
        rounds.AddBeside("libdeflate", libdeflate);
        faults.push_back(static_cast<double>(g_lastFaults));
    }
    state.counters["faults"] = zbench::Median(faults);
    // The entities' heap keeps its chunks: what the largest load so far
    // carved from it, in MiB.
    state.counters["heap_mib"] = static_cast<double>(ZSmallObjectHeap::Shared().GetChunkBytes()) / (1 << 20);
    state.counters["bytes"] = static_cast<double>(s.bytes.size());
    zbench::ReportRatio(state, rounds, limit, "zlib uncompress of the sections, in the same rounds");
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
    zbench::ZRounds rounds;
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
        rounds.Add(largeSeconds, smallSeconds / kSmallLoads);
    }
    zbench::ReportRatio(state, rounds, limit, against + ", loaded in the same rounds");
}

const int kRegistered = [] {
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Load/shapes1000", Load, std::string("shapes1000"), 3.0)
        ->UseManualTime()
        ->Iterations(30)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Load/shapes10000", Load, std::string("shapes10000"), 2.0)
        ->UseManualTime()
        ->Iterations(15)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Growth/shapes10000", Growth, std::string("shapes1000"),
                                 std::string("shapes10000"), std::string("Load/shapes1000"), 10.5)
        ->UseManualTime()
        ->Iterations(30)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Load/mesh1M", Load, std::string("mesh1M"), 3.0)
        ->UseManualTime()
        ->Iterations(7)
        ->Unit(ms);
    return 0;
}();

}  // namespace
