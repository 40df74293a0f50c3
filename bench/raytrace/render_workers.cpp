// The objects sample traced at 640 x 480 to its finished picture, every step
// from the scene mirror to the anti-aliasing, by a new renderer each time:
//   Figure/ObjectsSampleEightWorkers: the render in an arena of eight
//     threads against, in the same round, the render in an arena of one
//     (interleaved rounds, the median of their ratios). At most 0.2 of the
//     one-worker render, judged only on idle cores.
// Counters beside the ratio: the machine's load average, the threads' CPU
// in the eight-worker render (the calling thread's share of all threads'
// CPU time, an eighth when the work is spread evenly; all threads' CPU time
// over the render's wall time: how many cores it had), and whether the two
// renders' frames are identical byte for byte.
#include "bench/Interleaved.h"
#include "framework/managers/ViewMgr.h"
#include "host/PluginClasses.h"
#include "raytrace/renderer/RTRenderer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/stream/ReaderZWS.h"
#include "tests/framework/RealStreamFramework.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kRounds = 5;

// The CPU time (nanoseconds) of each of this process's threads, by id.
std::map<long, double> ThreadCpuTimes() {
    std::map<long, double> times;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return times;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/schedstat";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            double ns = 0.0;
            if (std::fscanf(f, "%lf", &ns) == 1) times[std::atol(entry->d_name)] = ns;
            std::fclose(f);
        }
    }
    closedir(dir);
    return times;
}

// The objects sample read whole into a real framework with the plug-in's
// classes, shown by a viewer on a small memory port (which gives the
// world's camera and lights to the view manager), the parallel context on.
struct ZObjectsSample {
    ZObjectsSample() : hook() {
        fw.GetParallelContext().Init(true);
        ZRegisterPluginServices(fw);
        std::ifstream file(std::string(VARNEL_BENCH_SAMPLES_DIR) + "/objects.ivx", std::ios::binary);
        if (!file.good()) return;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        CZReaderZWS reader;
        if (zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code != 7) return;
        CZViewMgr& m = *fw.GetViewMgr();
        if (viewer.Initialize(false, &fw, &m) < 0 || viewer.AttachMemoryPort(64, 48) != 7) return;
        m.AddViewer(&viewer);
        m.SetCurrentViewer(&viewer);
        m.ApplyCurrentCamera(&viewer);
        camera = viewer.GetCamera();
        ok = camera != nullptr;
    }
    ~ZObjectsSample() {
        CZViewMgr& m = *fw.GetViewMgr();
        m.SetCurrentViewer(nullptr);
        m.RemoveViewer(&viewer);
        viewer.DetachMemoryPort();
    }

    // A new renderer's render to the finished picture in an arena of the
    // given threads; the frame's bytes into frame. False when it did not
    // finish or its passes were not threaded.
    bool Render(int32_t workers, std::vector<uint8_t>& frame) {
        bool done = false;
        tbb::task_arena arena(workers);
        arena.execute([&] {
            CZRTRenderer r;
            r.Init(&fw);
            r.SetView(kWidth, kHeight, camera);
            int32_t result = r.Start(1 << 30, nullptr, 0);
            while (result == 10) result = r.Continue(1 << 30);
            done = result == 7 && r.AreSamplePassesThreaded() && r.IsLightTracingThreaded() &&
                   r.GetImagePixels() != nullptr;
            if (done) frame.assign(r.GetImagePixels(), r.GetImagePixels() + size_t(r.GetStride()) * kHeight);
            r.Release();
        });
        return done;
    }

    struct ClassHook {
        ClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
        ~ClassHook() { ZSetFrameworkClassHook(nullptr); }
    } hook;
    ZRealStreamFramework fw;
    CZViewer3D viewer;
    CZCamera* camera = nullptr;
    bool ok = false;
};

void ObjectsSampleEightWorkers(benchmark::State& state) {
    static ZObjectsSample* sample = new ZObjectsSample;
    if (!sample->ok) {
        state.SkipWithError("samples/objects.ivx could not be read and shown");
        return;
    }
    zbench::ZRounds rounds;
    std::vector<uint8_t> one, eight;
    bool identical = true;
    double mainShare = 0.0, busyCores = 0.0;
    const long mainThread = static_cast<long>(syscall(SYS_gettid));
    for (auto _ : state) {
        bool ok = true;
        const double single = zbench::Seconds([&] { ok = sample->Render(1, one) && ok; });
        const std::map<long, double> before = ThreadCpuTimes();
        const double many = zbench::Seconds([&] { ok = sample->Render(8, eight) && ok; });
        const std::map<long, double> after = ThreadCpuTimes();
        if (!ok) {
            state.SkipWithError("a render did not finish threaded");
            return;
        }
        identical = identical && one == eight;
        double all = 0.0, main = 0.0;
        for (const auto& [tid, ns] : after) {
            const auto was = before.find(tid);
            const double used = ns - (was == before.end() ? 0.0 : was->second);
            all += used;
            if (tid == mainThread) main = used;
        }
        mainShare += all > 0.0 ? main / all : 0.0;
        busyCores += all * 1e-9 / many;
        state.SetIterationTime(many);
        rounds.Add(many, single);
    }
    const double n = static_cast<double>(rounds.Count());
    state.counters["main_thread_cpu_share"] = n > 0 ? mainShare / n : 0.0;
    state.counters["busy_cores"] = n > 0 ? busyCores / n : 0.0;
    state.counters["frames_identical"] = identical ? 1.0 : 0.0;
    state.counters["cores"] = zbench::Cores();
    if (!identical) state.SkipWithError("the frames of one and eight workers differ");
    zbench::ReportRatio(state, rounds, 0.2, "yardstick: the same render on one worker",
                        zbench::ZLimit::kNeedsIdleCores, 8);
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Figure/ObjectsSampleEightWorkers", ObjectsSampleEightWorkers)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kRounds);
    return true;
}();

}  // namespace
