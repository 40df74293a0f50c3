// The stream downloader fed in 4 KiB writes, as a browser delivers a stream,
// against reading the same stream's blocks straight through CZReaderZWS, in
// the same run:
//
//   Read/<stream>         the reader gets each block whole (the yardstick)
//   Download4K/<stream>   the downloader gathers each block from 4 KiB writes
//                         and hands it to its reader (at most 1.1 times Read)
//
// Streams (tools/streamgen): mesh1M, one mesh of 1,000,000 triangles (the
// largest), and shapes10000, 10,000 small shapes each with its pose and mesh.
#include "framework/downloads/DownloadRequest.h"
#include "host/DownloaderZWS.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/host/DownloaderTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/streamgen/StreamGen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using zstreamgen::ZGeneratedStream;

// The product framework, built as a plug-in instance builds it.
using ZLoadFramework = ZStreamFramework;

const ZGeneratedStream& Stream(const std::string& name) {
    return zstreamgen::ZNamedStream(name);
}
int32_t ExpectedObjects(const std::string& name) {
    return zstreamgen::ZNamedStreamObjects(name);
}

// Times one load (the framework's teardown is not part of it) and checks it.
template <typename LoadFn>
void TimeLoads(benchmark::State& state, const std::string& name, LoadFn&& load) {
    for (auto _ : state) {
        auto fw = std::make_unique<ZLoadFramework>();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = load(*fw);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        CZWorld* world = fw->universe.GetCurrentWorld();
        if (!ok || !world || world->GetObjects().GetCount() != ExpectedObjects(name)) {
            state.SkipWithError("the stream did not load");
            return;
        }
    }
}

void Read(benchmark::State& state, const std::string& name) {
    const ZGeneratedStream& s = Stream(name);
    TimeLoads(state, name, [&](ZLoadFramework& fw) {
        CZReaderZWS reader;
        return zfixture::ZPlayDownload(s.bytes, reader, &fw).code == 7;
    });
}

void Download4K(benchmark::State& state, const std::string& name, int32_t yardstick, double limit) {
    const ZGeneratedStream& s = Stream(name);
    TimeLoads(state, name, [&](ZLoadFramework& fw) {
        ZRecordingWebBrowser owner(&fw);
        auto* request = new CZDownloadRequest;
        request->Init("bench.ivx", false, CZDownloadRequest::kModeReplace, false, 0, nullptr, nullptr,
                      nullptr);
        CZDownloaderZWS_NP downloader;
        downloader.Bind(&owner, request);
        request->Release();
        const ZFeedResult r = ZFeed(downloader, s.bytes, [] { return size_t{4096}; });
        downloader.Reset();
        return r.code == 7 && r.consumed == s.bytes.size();
    });
    state.counters["yardstick"] = yardstick;
    state.counters["limit"] = limit;
}

// Run order (the yardstick counters name these indexes).
const int kRegistered = [] {
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Read/mesh1M", Read, std::string("mesh1M"))->UseManualTime()->Unit(ms);  // 0
    benchmark::RegisterBenchmark("Download4K/mesh1M", Download4K, std::string("mesh1M"), 0, 1.1)          // 1
        ->UseManualTime()
        ->Unit(ms);
    benchmark::RegisterBenchmark("Read/shapes10000", Read, std::string("shapes10000"))  // 2
        ->UseManualTime()
        ->Unit(ms);
    benchmark::RegisterBenchmark("Download4K/shapes10000", Download4K, std::string("shapes10000"), 2,
                                 1.1)  // 3
        ->UseManualTime()
        ->Unit(ms);
    return 0;
}();

}  // namespace
