// Evaluation of the keyed maps against a double-precision computation of the
// format's rules (handles from the neighbour rules, Bezier by de Casteljau,
// the ease curve from its formula), on random sorted keys and tensions,
// looped and clamped; then the format's numeric cases as rows of one table.
#include "geometry/model/GeometryAccess.h"
#include "tests/animation/AnimMapTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace keyed_anim_map_eval_test {

using namespace zanimtest;

// The pair goes to Evaluate as its before and after arguments. In the Long test's reference only
// the value 2 has an effect: before swaps in the loop's start handle on the first segment, after
// its end handle on the last.
struct ZEnds {
    int32_t before, after;
};
// Looping is tried on neither side, both sides and each side alone, so a handle picked by the
// wrong end shows up. The pair of fives is neither 0 nor 2 and checks that map and reference agree
// on such a value too.
constexpr ZEnds kEnds[] = {{0, 0}, {2, 2}, {0, 2}, {2, 0}, {5, 5}};

// Sorted, strictly increasing key times starting anywhere in [-2, 2].
std::vector<float> RandomTimes(std::mt19937& rng, int32_t n) {
    // The smallest step of 0.05 keeps the times strictly increasing, so no segment has zero length
    // to divide by.
    std::uniform_real_distribution<float> start(-2.0f, 2.0f), step(0.05f, 1.5f);
    // The first time is stored before the loop, so even n = 1 skips the loop and still gives one
    // key.
    std::vector<float> t{start(rng)};
    while (static_cast<int32_t>(t.size()) < n) t.push_back(t.back() + step(rng));
    return t;
}

// Query times: every key time, and random times from before the first key
// to after the last.
std::vector<float> Queries(std::mt19937& rng, const std::vector<float>& t) {
    // The key times are copied unchanged, so the queries hit the keys exactly and exercise the
    // on-key case, which random times would almost never reach.
    std::vector<float> q(t.begin(), t.end());
    // The half-unit margin on both sides brings in times before the first key and after the last,
    // also when there is one key and front equals back.
    std::uniform_real_distribution<float> any(t.front() - 0.5f, t.back() + 0.5f);
    for (int32_t k = 0; k < 60; ++k) q.push_back(any(rng));
    return q;
}

// Builds the reference for one scalar curve from the same key times and tension the map receives.
// Float key values are widened to double by the callers, which is exact, so a difference comes
// from the evaluation and not from the inputs.
ZChannel Channel(const std::vector<float>& t, const std::vector<double>& v, float tension) {
    ZChannel c;
    c.t.assign(t.begin(), t.end());
    c.v = v;
    c.tension = tension;
    return c;
}

// Each round builds one map and one reference from the same keys, then compares them at every
// query, mode and pair of ends. The seed is fixed and the message names the round, so a failing
// case can be found again.
TEST(KeyedAnimMapEval, FloatMatchesTheDoubleComputationInEveryModeLoopedAndClamped) {
    std::mt19937 rng(781);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f), tension(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> count(1, 7);
    for (int32_t round = 0; round < 40; ++round) {
        const std::vector<float> t = RandomTimes(rng, count(rng));
        std::vector<float> v;
        for (size_t i = 0; i < t.size(); ++i) v.push_back(value(rng));
        // Every fifth round uses tension 0.25, the others a random one. Those rounds draw nothing
        // from the generator here, so changing this condition also changes the keys of all later
        // rounds.
        const float k = round % 5 == 0 ? 0.25f : tension(rng);
        auto map = ZFloatMap(t, v, k);
        const ZChannel c = Channel(t, std::vector<double>(v.begin(), v.end()), k);
        // The modes run up to 5 here, one more than in the sweeps of the other tests, so the
        // answer to that extra value is compared as well.
        for (float x : Queries(rng, t))
            for (int32_t mode = 0; mode <= 5; ++mode)
                for (const ZEnds& e : kEnds) {
                    EXPECT_TRUE(NearRelative(map->Evaluate(x, mode, e.before, e.after),
                                             c.Eval(x, mode, e.before, e.after), 1e-5))
                        << "round " << round << " t " << x << " mode " << mode << " ends " << e.before << "/"
                        << e.after;
                }
    }
}

// A vector map must behave as three scalar curves that share times and tension, so each component
// is checked against a channel of its own. The key count runs from 2 to 6.
TEST(KeyedAnimMapEval, Vct3MatchesTheDoubleComputationPerComponent) {
    std::mt19937 rng(782);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f), tension(0.0f, 1.0f);
    for (int32_t round = 0; round < 25; ++round) {
        const std::vector<float> t = RandomTimes(rng, 2 + round % 5);
        std::vector<CZVector3> v;
        std::vector<double> vx, vy, vz;
        for (size_t i = 0; i < t.size(); ++i) {
            v.push_back({value(rng), value(rng), value(rng)});
            // The components are read back from the stored vector, so the references hold exactly
            // the floats the map is given.
            vx.push_back(v.back().x);
            vy.push_back(v.back().y);
            vz.push_back(v.back().z);
        }
        const float k = tension(rng);
        auto map = ZVct3Map(t, v, k);
        const ZChannel cx = Channel(t, vx, k), cy = Channel(t, vy, k), cz = Channel(t, vz, k);
        for (float x : Queries(rng, t))
            for (int32_t mode = 0; mode <= 4; ++mode)
                for (const ZEnds& e : kEnds) {
                    // The value 9 lies outside the -5 to 5 of the keys, so a call that leaves out
                    // unwritten does not pass for a result.
                    CZVector3 out{9.0f, 9.0f, 9.0f};
                    map->Evaluate(x, mode, e.before, e.after, out);
                    // The message is built in a lambda because gtest evaluates the streamed part
                    // only when an expectation fails, which matters in a loop this deep.
                    const auto where = [&] {
                        return testing::Message() << "round " << round << " t " << x << " mode " << mode;
                    };
                    EXPECT_TRUE(NearRelative(out.x, cx.Eval(x, mode, e.before, e.after), 1e-5)) << where();
                    EXPECT_TRUE(NearRelative(out.y, cy.Eval(x, mode, e.before, e.after), 1e-5)) << where();
                    EXPECT_TRUE(NearRelative(out.z, cz.Eval(x, mode, e.before, e.after), 1e-5)) << where();
                }
    }
}

TEST(KeyedAnimMapEval, LongMatchesTheDoubleComputationTruncatedTowardZero) {
    // Key times on whole seconds and queries on 1/64 steps keep u exact in
    // both computations; truncation may still fall either side of a
    // boundary that the two roundings straddle, hence the one unit.
    std::mt19937 rng(783);
    // The tension is drawn in eighths and divided by 8 below. A key difference of at most 200000
    // times 8 is 1600000, under 2^24, so its product with the tension is exact even in float and
    // the truncated handles cannot differ by rounding.
    std::uniform_int_distribution<int32_t> value(-100000, 100000), step(1, 3), tension(0, 8);
    for (int32_t round = 0; round < 25; ++round) {
        std::vector<float> t{0.0f};
        const int32_t n = 2 + round % 5;
        while (static_cast<int32_t>(t.size()) < n) t.push_back(t.back() + static_cast<float>(step(rng)));
        std::vector<int32_t> v;
        std::vector<double> dv;
        for (int32_t i = 0; i < n; ++i) {
            v.push_back(value(rng));
            // Every int32_t is exact as a double, so the reference starts from the same key
            // values.
            dv.push_back(v.back());
        }
        const float k = static_cast<float>(tension(rng)) / 8.0f;
        auto map = ZLongMap(t, v, k);
        const ZChannel c = Channel(t, dv, k);
        // The queries run from a quarter unit before the first key to a quarter unit after the
        // last. Steps of 3 from -16 give -1, 2, 5 and so on, so most fall between keys, while a
        // key at time 2 is hit exactly by q = 128.
        for (int32_t q = -16; q <= static_cast<int32_t>(t.back() * 64) + 16; q += 3) {
            const float x = static_cast<float>(q) / 64.0f;
            for (int32_t mode = 0; mode <= 4; ++mode)
                for (const ZEnds& e : kEnds) {
                    // Handles are whole numbers: d truncated toward zero.
                    const double want = std::trunc([&] {
                        // Handles matter in mode 2 alone, so for the other modes the channel's
                        // double result is enough and is truncated once.
                        if (mode != 2) return c.Eval(x, mode, e.before, e.after);
                        // The Bezier of integer handles.
                        const int32_t d = c.Find(x);
                        // A negative index means x lies before the first key, where the neutral
                        // value 0 is expected.
                        if (d < 0) return 0.0;
                        // On a key, and from the last key onward, the key's value is held. This
                        // return must come before the code below, which reads key d + 1 and would
                        // run past the end for the last key.
                        if (x == c.t[d] || d == c.Count() - 1) return c.v[d];
                        // The handle offset: the difference of the neighbours' values times the
                        // tension, cut to a whole number. A difference of -7 at tension 0.25 gives
                        // -1.75 and so -1.
                        const auto hd = [&](int32_t i) {
                            return std::trunc((c.v[c.Next(i)] - c.v[c.Prev(i)]) * k);
                        };
                        // The loop's start handle takes key 0's neighbours across the seam. It is
                        // added to the value, as it leaves the key, while the end handle below is
                        // subtracted, as it arrives.
                        const double start =
                            c.v[0] + std::trunc((c.v[c.LoopNext(0)] - c.v[c.LoopPrev(0)]) * k);
                        const int32_t l = c.Count() - 1;
                        const double end = c.v[l] - std::trunc((c.v[c.LoopNext(l)] - c.v[c.LoopPrev(l)]) * k);
                        // Loop handles replace the ordinary ones only at the outer end of the
                        // first and last segments. With two keys the single segment is both, so
                        // both replacements can apply at once.
                        const double out = e.before == 2 && d == 0 ? start : c.v[d] + hd(d);
                        const double in = e.after == 2 && d + 1 == l ? end : c.v[d + 1] - hd(d + 1);
                        const double u = (x - c.t[d]) / (c.t[d + 1] - c.t[d]);
                        // The control points go in curve order: the key, its outgoing handle, the
                        // next key's incoming handle, the next key.
                        return DeCasteljau(c.v[d], out, in, c.v[d + 1], u);
                    }());
                    const int32_t got = map->Evaluate(x, mode, e.before, e.after);
                    // The relative part covers rounding of large values: at 100000 it adds one
                    // more unit to the one allowed for truncation.
                    EXPECT_LE(std::fabs(got - want), 1.0 + 1e-5 * std::fabs(want))
                        << got << " vs " << want << " round " << round << " t " << x << " mode " << mode;
                }
        }
    }
}

TEST(KeyedAnimMapEval, TheFormatsNumericCases) {
    // Loop seam: keys (0, 0), (1, 10), (2, 0) at tension 0.25: key 1's
    // handles are both 10 and the start handle is 0 (both loop neighbours
    // of key 0 are key 1).
    auto loop = ZFloatMap({0, 1, 2}, {0, 10, 0}, 0.25f);
    const auto& k1 = static_cast<const CZAnimKey_Float&>(*loop->GetKey(1));
    EXPECT_EQ(k1.inHandle, 10.0f);
    EXPECT_EQ(k1.outHandle, 10.0f);
    EXPECT_EQ(loop->GetStartHandle(), 0.0f);
    // The last key's loop neighbours are both key 1 as well, so their difference is 0 and the
    // handle stays at the key's own value.
    EXPECT_EQ(loop->GetEndHandle(), 0.0f);

    // One row makes a map of two keys, from at time 0 and to at time 1, so t is also the fraction
    // of the way between them.
    struct LongRow {
        int32_t from, to;
        float t;
        int32_t mode;
        int32_t want;
    };
    // Rows of 1.5 and -1.5 rule out both rounding and flooring. The row from INT32_MIN fixes the
    // order of steps: 4294967295 × 0.5 is 2147483647.5, cut to 2147483647 before the key is added,
    // which gives -1. Truncating the sum of -0.5 instead would give 0.
    const LongRow kLong[] = {
        {0, 3, 0.5f, 1, 1},
        {0, -3, 0.5f, 1, -1},
        {0, 3, 0.5f, 4, 1},
        {0, -3, 0.5f, 3, -1},
        {0, 3, 0.5f, 0, 0},
        {0, 3, 1.0f, 2, 3},
        {5, 3, 0.0f, 2, 5},
        {0, 3, 7.0f, 1, 3},
        {0, 3, -1.0f, 1, 0},                             // before the first key: the neutral value
        {INT32_MIN, INT32_MAX, 0.5f, 1, -1},             // a 64-bit difference; no overflow
        {INT32_MAX, INT32_MIN, 0.999f, 1, -2143188736},  // 2147483647 + trunc(0.999f × -4294967295)
    };
    for (const LongRow& r : kLong) {
        SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to << " at " << r.t << " mode " << r.mode);
        auto m = ZLongMap({0, 1}, {r.from, r.to}, 0.25f);
        EXPECT_EQ(m->Evaluate(r.t, r.mode, 0, 0), r.want);
    }

    // Colour: halfway between (1, 0, 0, 0.2) and (0, 0, 1, 0.2) gives
    // (0.5, 0, 0.5, 1); mode 2 steps.
    auto colour = ZReadMap<CZKeyedAnimMap_Color>(0.25f, {{0, -1,
                                                          [](ZBytes& b) {
                                                              // This key and the next both have alpha 0.2, so the
                                                              // alpha of 1 expected from a blend cannot come from
                                                              // blending the four components alike.
                                                              b.floats({1, 0, 0, 0.2f});
                                                          }},
                                                         {1, -1,
                                                          [](ZBytes& b) {
                                                              b.floats({0, 0, 1, 0.2f});
                                                          }},
                                                         {2, 0, nullptr},
                                                         {3, -1, [](ZBytes& b) {
                                                              // This key follows the one at time 2 that brings no
                                                              // value, so the segment between them lacks its start
                                                              // while having its end.
                                                              b.floats({0, 1, 0, 1});
                                                          }}});
    struct ColorRow {
        float t;
        int32_t mode;
        CZColor want;
    };
    // Serves as the starting content of out and as the expected result. It differs from the
    // neutral (0, 0, 0, 1), so writing the neutral colour where nothing should be written fails.
    const CZColor kUntouched{0.25f, 0.25f, 0.25f, 0.25f};
    // Steps hand out the key as stored, alpha 0.2 included, while the blends answer alpha 1.
    const ColorRow kColor[] = {
        {0.5f, 1, {0.5f, 0, 0.5f, 1}}, {0.5f, 4, {0.5f, 0, 0.5f, 1}}, {0.5f, 3, {0.5f, 0, 0.5f, 1}},
        {0.5f, 2, {1, 0, 0, 0.2f}},    {0.5f, 0, {1, 0, 0, 0.2f}},    {-1.0f, 1, {0, 0, 0, 1}},
        {1.5f, 1, kUntouched},  // a blend into a key without a value
        {2.5f, 1, kUntouched},  // and out of it
        {2.0f, 1, kUntouched},  // a step onto it
        {9.0f, 1, {0, 1, 0, 1}},
    };
    for (const ColorRow& r : kColor) {
        SCOPED_TRACE(testing::Message() << "colour at " << r.t << " mode " << r.mode);
        // Reset for every row, so a result left from an earlier row cannot stand in for one that
        // was not written.
        CZColor out = kUntouched;
        colour->Evaluate(r.t, r.mode, 0, 0, out);
        EXPECT_NEAR(out.r, r.want.r, 1e-6f);
        EXPECT_NEAR(out.g, r.want.g, 1e-6f);
        EXPECT_NEAR(out.b, r.want.b, 1e-6f);
        EXPECT_NEAR(out.a, r.want.a, 1e-6f);
    }
}

TEST(KeyedAnimMapEval, AGeometryBlendWritesOnlyTheVerticesBothKeysHave) {
    // Returns a writer for one key: the count, then n positions of the form (base + v, base,
    // -base). It captures by value because the returned lambda runs after keyOf's parameters are
    // gone.
    const auto keyOf = [](int32_t n, float base) {
        return [n, base](ZBytes& b) {
            b.i32(n);
            for (int32_t v = 0; v < n; ++v) b.floats({base + static_cast<float>(v), base, -base});
        };
    };
    // The keys have 100 and 80 positions and the geometry 90 vertices, so a blend stops at the
    // shorter key and a step onto key 0 at the geometry's end.
    auto map = ZReadMap<CZKeyedAnimMap_Geom>(0.25f, {{0, -1, keyOf(100, 0.0f)}, {1, -1, keyOf(80, 10.0f)}});
    for (bool additive : {false, true}) {
        SCOPED_TRACE(additive ? "additive" : "absolute");
        // A new geometry for each pass keeps the absolute pass's positions out of the additive
        // one.
        CZTestGeometry g;
        {
            // The block ends the lock before Evaluate is called on the geometry.
            CZGeometryLock lock(g, zgeom::kWriteTopology);
            g.InsertVertices(90, 0);
            for (int32_t v = 0; v < 90; ++v) g.SetVertexPosition(v, {-1.0f, -2.0f, -3.0f});
        }
        map->Evaluate(0.25f, 1, 0, 0, additive, g);
        for (int32_t v = 0; v < 90; ++v) {
            const CZVector3 p = g.GetVertices()[static_cast<size_t>(v)].position;
            // Vertices 80 to 89 exist in the geometry and in key 0 but not in key 1, so they keep
            // their filler position, in additive mode too.
            if (v >= 80) {
                EXPECT_EQ(p, (CZVector3{-1.0f, -2.0f, -3.0f})) << "vertex " << v;
                continue;
            }
            // 0.25 of the way from (v, 0, 0) to (10 + v, 10, -10).
            const CZVector3 blend{static_cast<float>(v) + 2.5f, 2.5f, -2.5f};
            // Additive adds the blend to the position already there: vertex 4 goes to (6.5, 2.5,
            // -2.5) plus the filler, which is (5.5, 0.5, -5.5).
            const CZVector3 want = additive ? blend + CZVector3{-1.0f, -2.0f, -3.0f} : blend;
            EXPECT_NEAR(p.x, want.x, 1e-5f) << "vertex " << v;
            EXPECT_NEAR(p.y, want.y, 1e-5f);
            EXPECT_NEAR(p.z, want.z, 1e-5f);
        }
        // Before the first key nothing is applied; mode 2 steps onto key 0.
        map->Evaluate(-1.0f, 1, 0, 0, false, g);
        // Vertex 85 still has its filler because the blend passed it over, so a change seen here
        // would come from this call.
        EXPECT_EQ(g.GetVertices()[85].position, (CZVector3{-1.0f, -2.0f, -3.0f}));
        map->Evaluate(0.5f, 2, 0, 0, false, g);
        EXPECT_EQ(g.GetVertices()[85].position, (CZVector3{85.0f, 0.0f, 0.0f}));
    }
}

TEST(KeyedAnimMapEval, AGeometryKeyAppliesItsPositionsWhateverItsSourceButTheMapOnlyOwnedOnes) {
    auto map = ZReadMap<CZKeyedAnimMap_Geom>(0.25f, {{0, -1, [](ZBytes& b) {
                                                          b.i32(2);
                                                          b.floats({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
                                                      }}});
    auto& key = static_cast<CZAnimKey_Geom&>(*map->GetKey(0));
    // Shared: the source changes, the positions stay.
    EXPECT_EQ(key.SetValueShared(true), 0);
    ASSERT_EQ(key.GetPositionCount(), 2);
    CZTestGeometry g;
    {
        CZGeometryLock lock(g, zgeom::kWriteTopology);
        // Three vertices against two positions leave vertex 2 as a witness that applying the key
        // stops at its own count.
        g.InsertVertices(3, 0);
        for (int32_t v = 0; v < 3; ++v) g.SetVertexPosition(v, {-1.0f, -1.0f, -1.0f});
    }
    // Stepped onto by the map: a key that does not own its value applies
    // nothing.
    map->Evaluate(0.0f, 1, 0, 0, false, g);
    EXPECT_EQ(g.GetVertices()[0].position, (CZVector3{-1.0f, -1.0f, -1.0f}));
    // The key itself applies its positions all the same.
    key.ApplyToGeometry(false, g);
    EXPECT_EQ(g.GetVertices()[0].position, (CZVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(g.GetVertices()[1].position, (CZVector3{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(g.GetVertices()[2].position, (CZVector3{-1.0f, -1.0f, -1.0f}));
    key.ApplyToGeometry(true, g);
    // The absolute call left (4, 5, 6) in place, and the additive one puts the same positions on
    // top, which doubles them.
    EXPECT_EQ(g.GetVertices()[1].position, (CZVector3{8.0f, 10.0f, 12.0f}));
    // Released: nothing left to apply.
    key.ResetValueSource();
    key.ApplyToGeometry(false, g);
    // Had the positions survived the reset, this absolute call would have put back (4, 5, 6).
    EXPECT_EQ(g.GetVertices()[1].position, (CZVector3{8.0f, 10.0f, 12.0f}));
}

TEST(KeyedAnimMapEval, EmptyAndOneKeyMapsAnswerTheNeutralAndTheKeysValue) {
    CZKeyedAnimMap_Float none;
    // Mode 2 with looping on both sides asks for loop neighbours, which a map without keys does
    // not have.
    EXPECT_EQ(none.Evaluate(1.0f, 2, 2, 2), 0.0f);
    EXPECT_EQ(none.GetStartTime(), 0.0f);
    EXPECT_EQ(none.GetEndTime(), 0.0f);
    EXPECT_EQ(none.GetDuration(), 0.0f);
    CZKeyedAnimMap_Ori ori;
    CZOrientation o;
    // The orientation starts away from the identity, so finding the identity afterwards proves
    // that Evaluate wrote it.
    o.SetEulerXYZ(1, 2, 3);
    ori.Evaluate(0.0f, 2, 0, 0, o);
    EXPECT_TRUE(o.IsIdentity());
    CZKeyedAnimMap_Bool flag;
    EXPECT_FALSE(flag.Evaluate(0.0f, 0, 0, 0));

    auto one = ZFloatMap({2.0f}, {7.0f}, 0.25f);
    for (int32_t mode = 0; mode <= 4; ++mode) {
        EXPECT_EQ(one->Evaluate(2.0f, mode, 2, 2), 7.0f);
        EXPECT_EQ(one->Evaluate(5.0f, mode, 2, 2), 7.0f);
        // Even with both ends looped, a time before the first key is not wrapped round to a key
        // but gives the neutral value.
        EXPECT_EQ(one->Evaluate(1.0f, mode, 2, 2), 0.0f);
    }
    // A single key is its own neighbour on both sides of the loop. Going back from key 0 to the
    // last key but one, as longer loops do, would give index -1.
    EXPECT_EQ(one->GetPrevKeyIndex(0, 2), 0);
    EXPECT_EQ(one->GetNextKeyIndex(0, 2), 0);
}

}  // namespace keyed_anim_map_eval_test
