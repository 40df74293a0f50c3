#pragma once
// Keyed maps built for tests the way a stream gives them: a record written
// field by field (tests/geometry/GeometryTestSupport.h's ZBytes) and read by
// the map, so the handles are computed as after a load. The oracles the
// tests compare with live here too, in double precision.
#include "animation/keyed/KeyedAnimMaps.h"
#include "foundation/streams/IMemoryStream.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace zanimtest {

// One key: its time, its value source and the bytes of its owned value.
struct ZKeyBytes {
    float time;
    int32_t source;
    std::function<void(ZBytes&)> value;
};

// Reads a map of class Map from a record of the keys (no name, mode 0).
// The Float key carries two zero handles before its value.
template <typename Map>
std::unique_ptr<Map> ZReadMap(float tension, const std::vector<ZKeyBytes>& keys, int32_t mode = 0) {
    ZBytes b;
    b.u8(0).u8(static_cast<uint32_t>(mode)).f32(tension).i32(static_cast<int32_t>(keys.size()));
    for (const ZKeyBytes& k : keys) {
        b.f32(k.time).i32(k.source);
        if constexpr (std::is_same_v<Map, CZKeyedAnimMap_Float>) b.floats({0.0f, 0.0f});
        if (k.source < 0 && k.value) k.value(b);
    }
    auto map = std::make_unique<Map>();
    CZIMemoryStream s;
    ZOpenStream(s, b.bytes);
    EXPECT_EQ(map->ReadData(s), 7);
    return map;
}

inline std::unique_ptr<CZKeyedAnimMap_Float> ZFloatMap(const std::vector<float>& times,
                                                       const std::vector<float>& values, float tension) {
    std::vector<ZKeyBytes> keys;
    for (size_t i = 0; i < times.size(); ++i)
        keys.push_back({times[i], -1, [v = values[i]](ZBytes& b) { b.f32(v); }});
    return ZReadMap<CZKeyedAnimMap_Float>(tension, keys);
}

inline std::unique_ptr<CZKeyedAnimMap_Long> ZLongMap(const std::vector<float>& times,
                                                     const std::vector<int32_t>& values, float tension) {
    std::vector<ZKeyBytes> keys;
    for (size_t i = 0; i < times.size(); ++i)
        keys.push_back({times[i], -1, [v = values[i]](ZBytes& b) { b.i32(v); }});
    return ZReadMap<CZKeyedAnimMap_Long>(tension, keys);
}

inline std::unique_ptr<CZKeyedAnimMap_Vct3> ZVct3Map(const std::vector<float>& times,
                                                     const std::vector<CZVector3>& values, float tension) {
    std::vector<ZKeyBytes> keys;
    for (size_t i = 0; i < times.size(); ++i)
        keys.push_back({times[i], -1, [v = values[i]](ZBytes& b) { b.floats({v.x, v.y, v.z}); }});
    return ZReadMap<CZKeyedAnimMap_Vct3>(tension, keys);
}

// Orientation keys in quaternion form (w, x, y, z).
inline std::unique_ptr<CZKeyedAnimMap_Ori> ZOriMap(const std::vector<float>& times,
                                                   const std::vector<CZQuat>& values, float tension) {
    std::vector<ZKeyBytes> keys;
    for (size_t i = 0; i < times.size(); ++i)
        keys.push_back({times[i], -1, [q = values[i]](ZBytes& b) { b.u8(2).floats({q.w, q.x, q.y, q.z}); }});
    return ZReadMap<CZKeyedAnimMap_Ori>(tension, keys);
}

// ---------------------------------------------------------------------------
// Double-precision oracles of one scalar channel.

// The ease curve, from its formula.
inline double SCurve(double x) {
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    return 0.7 / (1.0 + std::exp(6.0 - 12.0 * x)) + 0.3 * (1.0 + std::sin(M_PI * x - M_PI / 2.0)) / 2.0;
}

// A cubic Bezier segment by de Casteljau's construction.
inline double DeCasteljau(double p0, double p1, double p2, double p3, double u) {
    const auto lerp = [u](double a, double b) { return a + (b - a) * u; };
    const double a = lerp(p0, p1), b = lerp(p1, p2), c = lerp(p2, p3);
    const double d = lerp(a, b), e = lerp(b, c);
    return lerp(d, e);
}

// One channel of a keyed map as the format describes it, in double.
struct ZChannel {
    std::vector<double> t, v;
    double tension;

    int32_t Count() const { return static_cast<int32_t>(t.size()); }
    // Clamped neighbours.
    int32_t Prev(int32_t i) const { return std::max(i - 1, 0); }
    int32_t Next(int32_t i) const { return std::min(i + 1, Count() - 1); }
    // Loop neighbours: the first and last keys are one point of the cycle.
    int32_t LoopPrev(int32_t i) const { return i > 0 ? i - 1 : (Count() > 1 ? Count() - 2 : 0); }
    int32_t LoopNext(int32_t i) const { return i < Count() - 1 ? i + 1 : (Count() > 1 ? 1 : 0); }
    double D(int32_t i) const { return (v[Next(i)] - v[Prev(i)]) * tension; }
    double In(int32_t i) const { return v[i] - D(i); }
    double Out(int32_t i) const { return v[i] + D(i); }
    double StartHandle() const { return v[0] + (v[LoopNext(0)] - v[LoopPrev(0)]) * tension; }
    double EndHandle() const {
        const int32_t l = Count() - 1;
        return v[l] - (v[LoopNext(l)] - v[LoopPrev(l)]) * tension;
    }
    // The key at or before x (upper bound - 1), -1 before the first.
    int32_t Find(double x) const {
        return static_cast<int32_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin()) - 1;
    }
    double Eval(double x, int32_t mode, int32_t before, int32_t after) const {
        const int32_t d = Find(x);
        if (d < 0) return 0.0;
        if (x == t[d] || d == Count() - 1 || mode < 1 || mode > 4) return v[d];
        const double u = (x - t[d]) / (t[d + 1] - t[d]);
        if (mode == 2) {
            const double out = before == 2 && d == 0 ? StartHandle() : Out(d);
            const double in = after == 2 && d + 1 == Count() - 1 ? EndHandle() : In(d + 1);
            return DeCasteljau(v[d], out, in, v[d + 1], u);
        }
        const double f = mode == 3 ? SCurve(u) : u;
        return v[d] + f * (v[d + 1] - v[d]);
    }
};

// |a - b| within rel of the larger magnitude (and of 1 near zero).
inline ::testing::AssertionResult NearRelative(double got, double want, double rel) {
    const double scale = std::max({1.0, std::fabs(got), std::fabs(want)});
    if (std::fabs(got - want) <= rel * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (rel " << rel << ")";
}

}  // namespace zanimtest
