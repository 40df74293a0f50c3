// Animation drivers in the dependency graph: 1,000 objects, each with a
// position, an orientation and a scale driver of 64 keys (each driver its
// own map, at its own phase, looping), played by one graph pass per tick
// through the pose mixers. Yardstick, in the same rounds: a plain loop that
// evaluates the same maps at the same times and sets the poses.
// Figure: at most 2.5 times its yardstick, and no allocation in a pass
// after the first.
#include "animation/drivers/AnimDrivers.h"
#include "bench/Interleaved.h"
#include "foundation/streams/IMemoryStream.h"
#include "framework/hub/Framework.h"
#include "host/PluginClasses.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Every allocation of the program is counted, so that a pass can show it
// made none.
namespace {
std::atomic<long> g_allocations{0};
}

// The replacements pair malloc with free themselves; GCC cannot see that
// through the inlined operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((noinline)) void* operator new(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

constexpr int32_t kObjects = 1000;
constexpr int32_t kKeys = 64;
constexpr float kStep = 0.5f;
constexpr float kDuration = kStep * (kKeys - 1);
constexpr float kTick = 1.0f / 60.0f;
constexpr float kWrap = 100.0f;  // inside the clock's 120 seconds

// A keyed map record of kKeys keys; value(i, f32, bytes) appends key i's value.
template <typename Map, typename Value>
Map* ReadMap(CZFramework& fw, Value value) {
    std::vector<uint8_t> b;
    const auto i32 = [&b](int32_t v) {
        for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    };
    const auto f32 = [&](float v) { i32(std::bit_cast<int32_t>(v)); };
    b.push_back(0);
    b.push_back(1);
    f32(0.25f);
    i32(kKeys);
    for (int32_t i = 0; i < kKeys; ++i) {
        f32(kStep * static_cast<float>(i));
        i32(-1);
        value(i, f32, b);
    }
    auto* map = static_cast<Map*>(fw.Entities().CreateDataMap(Map::kClassID));
    CZIMemoryStream s(b.data(), b.size());
    s.SetVersion(5, 0, 7, 0);
    if (!map || map->ReadData(s) != 7) std::abort();
    return map;
}

float Wave(int32_t i, int32_t seed) {
    return std::sin(0.37f * static_cast<float>(i) + 1.3f * static_cast<float>(seed));
}

struct ZScene {
    ZScene() {
        ZSetFrameworkClassHook(&ZRegisterPluginClasses);
        fw.Build();
        world = dynamic_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
        fw.GetUniverse()->AddWorld(world);
        const int32_t index = world->GetWorldIndex();
        for (int32_t o = 0; o < kObjects; ++o) {
            CZObject* object = fw.Entities().CreateObject(zcid::kNullObject);
            fw.Lifecycle().AddObject(object, index);
            (void)world->InsertChild(
                object, world->GetChildCount());  // the bench's own tree: a fresh object, never refused
            auto* pose = static_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
            fw.Lifecycle().AddPropertyToWorld(pose, index);
            object->SetKS(pose);
            poses.push_back(pose);
            auto* position = ReadMap<CZKeyedAnimMap_Vct3>(fw, [o](int32_t i, auto f32, auto&) {
                for (int32_t k = 0; k < 3; ++k) f32(10.0f * Wave(i, o + k));
            });
            auto* scale = ReadMap<CZKeyedAnimMap_Vct3>(fw, [o](int32_t i, auto f32, auto&) {
                for (int32_t k = 0; k < 3; ++k) f32(1.5f + Wave(i, o + 7 * k));
            });
            auto* orientation = ReadMap<CZKeyedAnimMap_Ori>(fw, [o](int32_t i, auto f32, auto& b) {
                const float a = Wave(i, o), half = 0.5f * a;
                b.push_back(2);  // quaternion form
                for (float c : {std::cos(half), 0.0f, std::sin(half), 0.0f}) f32(c);
            });
            for (CZEntity* map : {static_cast<CZEntity*>(position), static_cast<CZEntity*>(scale),
                                  static_cast<CZEntity*>(orientation)})
                fw.Lifecycle().AddDataMapToWorld(map, index);
            positions.push_back(position);
            scales.push_back(scale);
            orientations.push_back(orientation);
            const float offset = -0.37f * static_cast<float>(o);
            AddDriver<CZKSPosAnimDriver>(pose, position, offset);
            AddDriver<CZKSSclAnimDriver>(pose, scale, offset);
            AddDriver<CZKSOriAnimDriver>(pose, orientation, offset);
        }
    }
    ~ZScene() {
        fw.Teardown();
        ZSetFrameworkClassHook(nullptr);
    }
    template <class D, class Map>
    void AddDriver(CZFullKS* pose, Map* map, float offset) {
        auto* d = static_cast<D*>(fw.Entities().CreateProcessor(D::kClassID));
        d->SetTimeSource(fw.GetClock(), CZClock::kTimeParam);
        d->SetAnimMap(map);
        d->SetStartOffset(offset);
        d->SetLong(zdriverparam::kEndMode, 0, zanim::kEndLoop);
        d->SetOutputMixer(fw.Animation().GetPoseMixer(pose, d->GetPriority(), true), true);
        d->LinkInputsOutputs();
        fw.Lifecycle().AddProcessorToWorld(d, world->GetWorldIndex(), true);
    }
    // The map time object o plays at clock time t (the drivers' mapping and wrap).
    static float MapTime(float t, int32_t o) {
        const float x = t + 0.37f * static_cast<float>(o);
        return std::fmod(x, kDuration);
    }

    CZFramework fw{false, false};
    CZWorld* world = nullptr;
    std::vector<CZFullKS*> poses;
    std::vector<CZKeyedAnimMap_Vct3*> positions, scales;
    std::vector<CZKeyedAnimMap_Ori*> orientations;
};

ZScene& Scene() {
    static ZScene scene;
    return scene;
}

// The plain loop: the same maps evaluated at the same map times, the poses
// set directly.
void PlainTick(ZScene& s, float t) {
    CZVector3 p, c;
    CZOrientation q;
    for (int32_t o = 0; o < kObjects; ++o) {
        const size_t i = static_cast<size_t>(o);
        const float m = ZScene::MapTime(t, o);
        s.positions[i]->Evaluate(m, 1, 2, 2, p);
        s.orientations[i]->Evaluate(m, 1, 2, 2, q);
        s.scales[i]->Evaluate(m, 1, 2, 2, c);
        s.poses[i]->SetPosition(p);
        s.poses[i]->SetOrientation(q);
        s.poses[i]->SetScale(c);
    }
    benchmark::DoNotOptimize(s.poses[0]->GetPosition());
}

// Each round plays kTicks ticks through the graph, then the plain loop over
// the same ticks; both are timed by the thread's processor time (everything
// runs on the calling thread).
void BM_DriversInOneGraphPass(benchmark::State& state) {
    constexpr int kTicks = 5;
    ZScene& s = Scene();
    CZClock* clock = s.fw.GetClock();
    float t = 1.0f;
    // The first pass builds the graph's order.
    clock->SetTime(t);
    s.fw.Scheduler().RunGraphUpdate();
    long allocations = 0;
    zbench::ZRounds rounds;
    for (auto _ : state) {
        const float first = t;
        const long before = g_allocations.load(std::memory_order_relaxed);
        const double ours = zbench::ThreadSecondsOf([&] {
            for (int k = 0; k < kTicks; ++k) {
                t = std::fmod(t + kTick, kWrap);
                clock->SetTime(t);
                s.fw.Scheduler().RunGraphUpdate();
            }
        });
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        float u = first;
        const double theirs = zbench::ThreadSecondsOf([&] {
            for (int k = 0; k < kTicks; ++k) {
                u = std::fmod(u + kTick, kWrap);
                PlainTick(s, u);
            }
        });
        state.SetIterationTime(ours / kTicks);
        rounds.Add(ours, theirs);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) return state.SkipWithError("a graph pass allocated");
    zbench::ReportRatio(state, rounds, 2.5,
                        "a plain loop evaluating the same maps and setting the poses, same rounds");
}
BENCHMARK(BM_DriversInOneGraphPass)->UseManualTime()->Iterations(150)->Unit(benchmark::kMicrosecond);

}  // namespace
