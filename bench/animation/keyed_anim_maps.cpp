// Keyed animation maps evaluated once per tick at advancing times, as the
// animation drivers do: 10,000 maps of 64 keys each (Float and Vct3 by
// Bezier, Ori by squad), every map at its own phase, wrapping at its end.
// Yardstick: the same interpolation on flat arrays (times, values, handles
// or controls) with the key index cached per map, in the same rounds.
// Figure: at most 2 times its yardstick.
#include "animation/keyed/KeyedAnimMaps.h"
#include "bench/Interleaved.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/streams/IMemoryStream.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times three kinds of keyed map against flat-array copies of the same keys. Each benchmark loads
// its keyed maps through ReadMap, which feeds a hand-built byte record to the map's own reader,
// and then copies the times, values and handles or controls out of the loaded keys, so that both
// sides interpolate the same curves. Interleave alternates timed ticks of the two sides, and a
// tick evaluates the kMaps maps at the times MapTime gives. The flat side keeps a cached key index
// in each ZFlatMap between ticks, which pays off only while time advances.
constexpr int32_t kMaps = 10000;
constexpr int32_t kKeys = 64;
constexpr float kStep = 0.5f;  // seconds between keys
// 64 keys bound 63 spans, so the last key sits at 0.5 * 63 = 31.5 seconds.
constexpr float kDuration = kStep * (kKeys - 1);
constexpr float kTick = 1.0f / 60.0f;

// A record of kKeys keys; value(i, bytes) appends key i's value.
template <typename Map, typename Value>
std::unique_ptr<Map> ReadMap(float tension, Value value) {
    // The bytes go in as ReadData takes them: two leading bytes, the tension, the key count, then
    // the keys in rising time.
    std::vector<uint8_t> b;
    // Writes the low byte first on any host; the unsigned cast makes -1 come out as four bytes of
    // 255.
    const auto i32 = [&b](int32_t v) {
        for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    };
    const auto f32 = [&](float v) { i32(std::bit_cast<int32_t>(v)); };
    b.push_back(0);
    b.push_back(2);
    f32(tension);
    i32(kKeys);
    for (int32_t i = 0; i < kKeys; ++i) {
        f32(kStep * static_cast<float>(i));
        i32(-1);
        // A Float key has two more floats between the -1 and its value, while the other kinds go
        // straight to the value. Without them the reader would take the wrong bytes from the first
        // key on.
        if constexpr (std::is_same_v<Map, CZKeyedAnimMap_Float>) {
            f32(0.0f);
            f32(0.0f);
        }
        value(i, f32, b);
    }
    auto map = std::make_unique<Map>();
    CZIMemoryStream s(b.data(), b.size());
    s.SetVersion(5, 0, 7, 0);
    // Any answer but 7 ends the program, so a record the reader did not accept is never timed.
    if (map->ReadData(s) != 7) std::abort();
    return map;
}

// The map time of map m at global time t.
float MapTime(float t, int32_t m) {
    // The floor brings x back into one loop of the keys. For m = 100 at t = 0, x is about 37,
    // floor(37 / 31.5) is 1 and the map time is about 5.5, the time of key 11.
    const float x = t + 0.37f * static_cast<float>(m);
    return x - kDuration * std::floor(x / kDuration);
}

// Flat arrays of one map, the yardstick's form.
template <typename V, typename H>
struct ZFlatMap {
    // Find needs kKeys rising times here. For orientations, in holds the one control of each key
    // and out stays empty.
    std::vector<float> times;
    std::vector<V> values;
    std::vector<H> in, out;
    int32_t index = 0;
    // The key at or before t, stepping from the cached index.
    int32_t Find(float t) {
        // A time before the cached key means the map has wrapped, so the search starts over at key
        // 0. Otherwise a tick of 1/60 s meets a new key about every 30 ticks, and the walk is at
        // most one step once the index has caught up.
        if (t < times[static_cast<size_t>(index)]) index = 0;
        while (index + 1 < kKeys && times[static_cast<size_t>(index) + 1] <= t) ++index;
        // This can be the last key, 63, which has no span after it; callers must test for that
        // before they read index + 1.
        return index;
    }
};

// Fills w with the four cubic weights for u from 0 to 1; u = 0.5 gives 0.125, 0.375, 0.375, 0.125.
void Weights(float u, double w[4]) {
    ZBernsteinCubic(u, w[0], w[1], w[2], w[3]);
}

// a and b are the values of the two keys, o the out handle of the left one and i the in handle of
// the right one. The handles count as points on the value axis, not as offsets from their keys.
// The sum runs in double and is rounded once.
float Bez(float a, float o, float i, float b, const double w[4]) {
    return static_cast<float>(a * w[0] + o * w[1] + i * w[2] + b * w[3]);
}

// Rounds of `ticks` ticks of the keyed maps, then the same ticks of the flat
// yardstick; each side advances its own clock by the same steps, both timed
// by the thread's processor time.
template <typename Keyed, typename Flat>
void Interleave(benchmark::State& state, int ticks, Keyed keyed, Flat flat) {
    // Both clocks start at 0 and add the same float step equally often, rounding included, so the
    // two sides see identical times.
    float tKeyed = 0.0f, tFlat = 0.0f;
    zbench::ZRounds rounds;
    for (auto _ : state) {
        const double ours = zbench::ThreadSecondsOf([&] {
            for (int k = 0; k < ticks; ++k) keyed(tKeyed += kTick);
        });
        const double theirs = zbench::ThreadSecondsOf([&] {
            for (int k = 0; k < ticks; ++k) flat(tFlat += kTick);
        });
        // The reported time is that of one keyed tick; the flat side enters only through the
        // ratio. It takes effect because the benchmarks register with UseManualTime.
        state.SetIterationTime(ours / ticks);
        rounds.Add(ours, theirs);
    }
    state.SetItemsProcessed(state.iterations() * ticks * kMaps);
    zbench::ReportRatio(state, rounds, 2.0,
                        "the same interpolation on flat arrays with a cached key index, same rounds");
}

// ---------------------------------------------------------------------------
// Float

std::vector<float> RandomValues(std::mt19937& rng) {
    std::uniform_real_distribution<float> v(-10.0f, 10.0f);
    std::vector<float> values(kKeys);
    for (float& x : values) x = v(rng);
    return values;
}

void BM_FloatKeyedMaps(benchmark::State& state) {
    std::mt19937 rng(1);
    // All the keyed maps first, as a stream reads them, then their flat copies.
    std::vector<std::unique_ptr<CZKeyedAnimMap_Float>> keyed;
    // The capture draws one set of 64 values per map, before ReadMap asks for them key by key.
    for (int32_t m = 0; m < kMaps; ++m)
        keyed.push_back(ReadMap<CZKeyedAnimMap_Float>(
            0.25f, [v = RandomValues(rng)](int32_t i, auto f32, auto&) { f32(v[static_cast<size_t>(i)]); }));
    std::vector<ZFlatMap<float, float>> maps(kMaps);
    for (size_t m = 0; m < maps.size(); ++m) {
        for (int32_t i = 0; i < kKeys; ++i) {
            const auto& k = static_cast<const CZAnimKey_Float&>(*keyed[m]->GetKey(i));
            maps[m].times.push_back(k.GetTime());
            maps[m].values.push_back(k.value);
            maps[m].in.push_back(k.inHandle);
            maps[m].out.push_back(k.outHandle);
        }
    }
    const auto keyedTick = [&](float t) {
        float sum = 0.0f;
        for (int32_t m = 0; m < kMaps; ++m)
            sum += keyed[static_cast<size_t>(m)]->Evaluate(MapTime(t, m), 2, 0, 0);
        // Handing the sum over keeps the compiler from dropping the evaluations.
        benchmark::DoNotOptimize(sum);
    };
    const auto flatTick = [&](float t) {
        float sum = 0.0f;
        for (int32_t m = 0; m < kMaps; ++m) {
            ZFlatMap<float, float>& f = maps[static_cast<size_t>(m)];
            const float x = MapTime(t, m);
            const size_t d = static_cast<size_t>(f.Find(x));
            // The last key has no key d + 1 to read, and a time exactly on a key needs no weights.
            if (d + 1 == kKeys || x == f.times[d]) {
                sum += f.values[d];
                continue;
            }
            double w[4];
            // The position within the span, from 0 to 1: x = 5.75 lies after key 11, so (5.75 -
            // 5.5) / 0.5 = 0.5.
            Weights((x - f.times[d]) / (f.times[d + 1] - f.times[d]), w);
            sum += Bez(f.values[d], f.out[d], f.in[d + 1], f.values[d + 1], w);
        }
        benchmark::DoNotOptimize(sum);
    };
    // Ten ticks of 10,000 maps make 100,000 evaluations a side in each round.
    Interleave(state, 10, keyedTick, flatTick);
}
BENCHMARK(BM_FloatKeyedMaps)->UseManualTime()->Iterations(101)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Vct3

void BM_Vct3KeyedMaps(benchmark::State& state) {
    std::mt19937 rng(2);
    std::vector<std::unique_ptr<CZKeyedAnimMap_Vct3>> keyed;
    for (int32_t m = 0; m < kMaps; ++m) {
        const std::vector<float> x = RandomValues(rng), y = RandomValues(rng), z = RandomValues(rng);
        // Capturing by reference is enough, since ReadMap makes its last call to the lambda before
        // it returns.
        keyed.push_back(ReadMap<CZKeyedAnimMap_Vct3>(0.25f, [&](int32_t i, auto f32, auto&) {
            const size_t k = static_cast<size_t>(i);
            f32(x[k]);
            f32(y[k]);
            f32(z[k]);
        }));
    }
    std::vector<ZFlatMap<CZVector3, CZVector3>> maps(kMaps);
    for (size_t m = 0; m < maps.size(); ++m) {
        for (int32_t i = 0; i < kKeys; ++i) {
            // The record held values and one tension but no handles, so they are read back from
            // the loaded keys rather than worked out a second time here.
            const auto& k = static_cast<const CZAnimKey_Vct3&>(*keyed[m]->GetKey(i));
            maps[m].times.push_back(k.GetTime());
            maps[m].values.push_back(k.value);
            maps[m].in.push_back(k.inHandle);
            maps[m].out.push_back(k.outHandle);
        }
    }
    const auto keyedTick = [&](float t) {
        CZVector3 sum;
        for (int32_t m = 0; m < kMaps; ++m) {
            CZVector3 out;
            keyed[static_cast<size_t>(m)]->Evaluate(MapTime(t, m), 2, 0, 0, out);
            sum.Add(out);
        }
        benchmark::DoNotOptimize(sum);
    };
    const auto flatTick = [&](float t) {
        CZVector3 sum;
        for (int32_t m = 0; m < kMaps; ++m) {
            ZFlatMap<CZVector3, CZVector3>& f = maps[static_cast<size_t>(m)];
            const float x = MapTime(t, m);
            const size_t d = static_cast<size_t>(f.Find(x));
            if (d + 1 == kKeys || x == f.times[d]) {
                sum.Add(f.values[d]);
                continue;
            }
            double w[4];
            Weights((x - f.times[d]) / (f.times[d + 1] - f.times[d]), w);
            // One set of weights serves all three components, so the polynomials are computed once
            // per map.
            const CZVector3 &a = f.values[d], &o = f.out[d], &i = f.in[d + 1], &b = f.values[d + 1];
            sum.Add({Bez(a.x, o.x, i.x, b.x, w), Bez(a.y, o.y, i.y, b.y, w), Bez(a.z, o.z, i.z, b.z, w)});
        }
        benchmark::DoNotOptimize(sum);
    };
    Interleave(state, 10, keyedTick, flatTick);
}
BENCHMARK(BM_Vct3KeyedMaps)->UseManualTime()->Iterations(101)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Ori

std::vector<CZQuat> RandomQuats(std::mt19937& rng) {
    std::uniform_real_distribution<float> a(-0.6f, 0.6f);
    std::vector<CZQuat> q;
    CZOrientation o;
    for (int32_t i = 0; i < kKeys; ++i) {
        // The factor i % 7 lets the first angle reach 3.6 either way, against 0.6 for the others,
        // and makes it 0 at keys 0, 7, 14 and so on. The spans thus differ in how far they turn.
        o.SetEulerXYZ(a(rng) * static_cast<float>(i % 7), a(rng), a(rng));
        q.push_back(o.GetQuat());
    }
    return q;
}

void WriteQuat(const CZQuat& q, auto f32, std::vector<uint8_t>& b) {
    // The byte 2 marks the quaternion form, and w comes before x, y and z.
    b.push_back(2);
    f32(q.w);
    f32(q.x);
    f32(q.y);
    f32(q.z);
}

void BM_OriKeyedMaps(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<std::unique_ptr<CZKeyedAnimMap_Ori>> keyed;
    for (int32_t m = 0; m < kMaps; ++m)
        keyed.push_back(
            ReadMap<CZKeyedAnimMap_Ori>(1.0f, [q = RandomQuats(rng)](int32_t i, auto f32, auto& b) {
                WriteQuat(q[static_cast<size_t>(i)], f32, b);
            }));
    std::vector<ZFlatMap<CZQuat, CZQuat>> maps(kMaps);
    for (size_t m = 0; m < maps.size(); ++m) {
        for (int32_t i = 0; i < kKeys; ++i) {
            const auto& k = static_cast<const CZAnimKey_Ori&>(*keyed[m]->GetKey(i));
            maps[m].times.push_back(k.GetTime());
            maps[m].values.push_back(k.GetOrientation()->GetQuat());
            // One control per key serves the span on either side of it, where a Bezier key needs
            // two handles.
            maps[m].in.push_back(k.control);
        }
    }
    const auto keyedTick = [&](float t) {
        float sum = 0.0f;
        for (int32_t m = 0; m < kMaps; ++m) {
            CZOrientation out;
            keyed[static_cast<size_t>(m)]->Evaluate(MapTime(t, m), 2, 0, 0, out);
            sum += out.RawQuat().w;
        }
        benchmark::DoNotOptimize(sum);
    };
    const auto flatTick = [&](float t) {
        float sum = 0.0f;
        for (int32_t m = 0; m < kMaps; ++m) {
            ZFlatMap<CZQuat, CZQuat>& f = maps[static_cast<size_t>(m)];
            const float x = MapTime(t, m);
            const size_t d = static_cast<size_t>(f.Find(x));
            CZOrientation out;
            if (d + 1 == kKeys || x == f.times[d]) {
                out.SetQuat(f.values[d]);
            } else {
                CZQuat q;
                // The order is left value, left control, right control, right value, then the same
                // span parameter as in the Bezier loops.
                q.SetSquad(f.values[d], f.in[d], f.in[d + 1], f.values[d + 1],
                           (x - f.times[d]) / (f.times[d + 1] - f.times[d]));
                out.SetQuat(q);
            }
            sum += out.RawQuat().w;
        }
        benchmark::DoNotOptimize(sum);
    };
    // One tick per round here, so 10,000 evaluations a side.
    Interleave(state, 1, keyedTick, flatTick);
}
BENCHMARK(BM_OriKeyedMaps)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

}  // namespace
