// Key lookup and key edits: FindKeyAt from every start index against
// std::upper_bound, neighbours under the end modes, key time edits (the 0.1
// grid, refusals, reordering with links renumbered), handles kept equal to a
// fresh recomputation through moves and value edits, the tension clamp, the
// parameter table of each kind, the composite key parameter round trip and
// key highlighting.
#include "foundation/math/Vector4.h"
#include "scene/entity/EntityAddr.h"
#include "tests/animation/AnimMapTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace keyed_anim_map_edit_test {

using namespace zanimtest;
using namespace zanimparam;

// The seeded generator repeats the same keys and queries on each run, so a failure reproduces.
// FindKeyAt keeps its last result as the start of the next search, so an answer could depend on
// the call before it; the inner loop rules that out by priming each possible start.
TEST(KeyedAnimMapEdit, FindKeyAtFromEveryStartIndexIsTheLastKeyAtOrBeforeTheTime) {
    std::mt19937 rng(7821);
    std::vector<float> times{0.0f};
    // A step of at least 0.01 keeps the times strictly rising, so no two keys share a time and the
    // expected index is unambiguous.
    std::uniform_real_distribution<float> step(0.01f, 1.0f);
    while (times.size() < 12) times.push_back(times.back() + step(rng));
    auto map = ZFloatMap(times, std::vector<float>(times.size(), 1.0f), 0.25f);
    // The range reaches one unit past both ends, so some queries fall before the first key, where
    // -1 is expected, and some after the last, where 11 is.
    std::uniform_real_distribution<float> any(-1.0f, times.back() + 1.0f);
    std::uniform_int_distribution<size_t> pick(0, times.size() - 1);
    for (int32_t q = 0; q < 1000; ++q) {
        // Every fourth query lands on a key time exactly.
        const float t = q % 4 == 0 ? times[pick(rng)] : any(rng);
        // upper_bound finds the first time greater than t, and one less is the last key at or
        // before it. A query equal to times[3] gives 4 - 1 = 3; a negative query gives 0 - 1 = -1.
        const int32_t want =
            static_cast<int32_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
        for (int32_t start = -1; start < static_cast<int32_t>(times.size()); ++start) {
            // Leaves the search index at `start` (-1: after a failed search).
            map->FindKeyAt(start < 0 ? std::numeric_limits<float>::quiet_NaN()
                                     : times[static_cast<size_t>(start)]);
            // Confirms that the priming search really left the wanted start, since otherwise the
            // next assertion would test some other start.
            ASSERT_EQ(map->GetSearchIndex(), start);
            ASSERT_EQ(map->FindKeyAt(t), want) << "t " << t << " from " << start;
        }
    }
}

// Modes 3 and 6 make a key its own neighbour on both sides. Mode 0 stops at the ends, and the rows
// for modes 1 and 5 give the same answers. Mode 2 differs from mode 0 only at the ends of three
// keys: key 0 gets 1 as its previous key and key 2 gets 1 as its next, while with two keys it
// answers as mode 0 does.
TEST(KeyedAnimMapEdit, NeighboursUnderTheEndModes) {
    struct Row {
        int32_t count, mode, key, prev, next;
    };
    // clang-format off
    const Row kRows[] = {
        {1, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {1, 3, 0, 0, 0}, {1, 6, 0, 0, 0},
        {2, 0, 0, 0, 1}, {2, 0, 1, 0, 1}, {2, 2, 0, 0, 1}, {2, 2, 1, 0, 1},
        {2, 3, 0, 0, 0}, {2, 3, 1, 1, 1}, {2, 6, 1, 1, 1},
        {3, 0, 0, 0, 1}, {3, 0, 1, 0, 2}, {3, 0, 2, 1, 2},
        {3, 2, 0, 1, 1}, {3, 2, 1, 0, 2}, {3, 2, 2, 1, 1},
        {3, 3, 1, 1, 1}, {3, 6, 0, 0, 0}, {3, 6, 2, 2, 2},
        {3, 5, 0, 0, 1}, {3, 1, 2, 1, 2},
    };
    // clang-format on
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.count << " keys, mode " << r.mode << ", key " << r.key);
        std::vector<float> t;
        for (int32_t i = 0; i < r.count; ++i) t.push_back(static_cast<float>(i));
        // The end mode goes to the neighbour calls as an argument, so one plain map per row is
        // enough and the key values play no part.
        auto map = ZFloatMap(t, std::vector<float>(t.size(), 0.0f), 0.25f);
        EXPECT_EQ(map->GetPrevKeyIndex(r.key, r.mode), r.prev);
        EXPECT_EQ(map->GetNextKeyIndex(r.key, r.mode), r.next);
    }
}

TEST(KeyedAnimMapEdit, KeyTimesSnapToTheGridAndAreRefusedOnAnotherKey) {
    auto map = ZFloatMap({0.5f, 1.2f, 2.0f}, {1, 2, 3}, 0.25f);
    // The last argument asks for snapping: 1.04 goes to 1.0, which no other key holds.
    EXPECT_TRUE(map->SetKeyTime(1, 1.04f, true));
    EXPECT_FLOAT_EQ(map->GetKeyTime(1), 1.0f);
    // A refused edit must leave the key where it was, so the old time is read back after the
    // failure.
    EXPECT_FALSE(map->SetKeyTime(1, 0.5f, true));
    EXPECT_FLOAT_EQ(map->GetKeyTime(1), 1.0f);
    EXPECT_FALSE(map->SetKeyTime(1, 0.47f, true)) << "0.47 goes to 0.5, key 0's time";
    // Without snapping a time is taken as given, apart from negatives. Time 0 is free here because
    // key 0 itself stood at 0.5.
    EXPECT_TRUE(map->SetKeyTime(0, -3.0f, false));
    EXPECT_EQ(map->GetKeyTime(0), 0.0f) << "negative times become 0";
    // Times that are not finite are refused outright, not clamped as negative ones are; a NaN
    // would break the ordering the key search relies on.
    EXPECT_FALSE(map->SetKeyTime(0, std::numeric_limits<float>::quiet_NaN(), false));
    EXPECT_FALSE(map->SetKeyTime(0, std::numeric_limits<float>::infinity(), false));
    EXPECT_FALSE(map->SetKeyTime(3, 5.0f, false)) << "no such key";
    // Through the parameter: on the grid.
    map->SetFloatAt(kKeyTime, 2, 0, 2.96f);
    // The parameter setter is called for its effect alone, so the result is checked by reading the
    // time back: 2.96 snaps to 3.0.
    EXPECT_FLOAT_EQ(map->GetFloatAt(kKeyTime, 2, 0), 3.0f);
}

// Moving key 0 from 0.0 to 1.5 puts it between the other two, giving times 1.0, 1.5, 2.0. The old
// key 0 is now index 1, the old key 1 is index 0 and key 2 stays, so a link has to change its
// element to keep pointing at the same key.
TEST(KeyedAnimMapEdit, AKeyMovedPastOthersRenumbersTheLinksToIt) {
    auto map = ZFloatMap({0.0f, 1.0f, 2.0f}, {10, 20, 30}, 0.25f);
    // Each key link uses a different key parameter, which shows that renumbering covers value,
    // time and composite links alike.
    CZEntityAddr toKey0, toKey1, toKey2, toTension;
    toKey0.SetParamElement(map.get(), kKeyValue, 0);
    toKey1.SetParamElement(map.get(), kKeyTime, 1);
    toKey2.SetParamElement(map.get(), kKey, 2);
    toTension.SetParamElement(map.get(), kTension, 0);
    ASSERT_TRUE(map->SetKeyTime(0, 1.5f, false));
    EXPECT_EQ(map->GetKeyTime(0), 1.0f);
    EXPECT_EQ(map->GetKeyTime(1), 1.5f);
    EXPECT_EQ(map->GetKeyTime(2), 2.0f);
    EXPECT_EQ(map->GetKeyValue(1), 10.0f) << "the key moved with its value";
    EXPECT_EQ(toKey0.GetElement(), 1);
    EXPECT_EQ(toKey1.GetElement(), 0);
    EXPECT_EQ(toKey2.GetElement(), 2);
    // The tension link also has element 0, but that is not a key index, so it must not follow key
    // 0 to index 1.
    EXPECT_EQ(toTension.GetElement(), 0);
    // Dropping the keys detaches the links to the key parameters only; a
    // reset then detaches every link.
    map->ClearKeys();
    EXPECT_EQ(toKey0.GetEntity(), nullptr);
    EXPECT_EQ(toKey2.GetEntity(), nullptr);
    EXPECT_EQ(toTension.GetEntity(), map.get());
    map->Reset();
    EXPECT_EQ(toTension.GetEntity(), nullptr);
}

// Every handle of the map, in key order, then the seam handles.
template <typename Map>
std::vector<float> Handles(Map& map) {
    // The handles are flattened into plain floats so that two states of a map of whatever kind can
    // be compared with one vector equality.
    std::vector<float> h;
    for (int32_t i = 0; i < map.GetKeyCount(); ++i) {
        if constexpr (std::is_same_v<Map, CZKeyedAnimMap_Ori>) {
            // An orientation key has a single control quaternion in place of an in and an out
            // handle.
            const CZQuat& c = static_cast<const CZAnimKey_Ori&>(*map.GetKey(i)).control;
            h.insert(h.end(), {c.w, c.x, c.y, c.z});
        } else if constexpr (std::is_same_v<Map, CZKeyedAnimMap_Vct3>) {
            const auto& k = static_cast<const CZAnimKey_Vct3&>(*map.GetKey(i));
            h.insert(h.end(),
                     {k.inHandle.x, k.inHandle.y, k.inHandle.z, k.outHandle.x, k.outHandle.y, k.outHandle.z});
        } else {
            const auto& k = static_cast<const typename Map::Key&>(*map.GetKey(i));
            // The casts let the float and long maps share this branch.
            h.insert(h.end(), {static_cast<float>(k.inHandle), static_cast<float>(k.outHandle)});
        }
    }
    // The seam handles belong to the map and not to a key, so the loop above does not reach them.
    if constexpr (std::is_same_v<Map, CZKeyedAnimMap_Ori>) {
        for (const CZQuat& c : {map.GetStartControl(), map.GetEndControl()})
            h.insert(h.end(), {c.w, c.x, c.y, c.z});
    } else if constexpr (std::is_same_v<Map, CZKeyedAnimMap_Vct3>) {
        for (const CZVector3& c : {map.GetStartHandle(), map.GetEndHandle()})
            h.insert(h.end(), {c.x, c.y, c.z});
    } else {
        h.insert(h.end(), {static_cast<float>(map.GetStartHandle()), static_cast<float>(map.GetEndHandle())});
    }
    return h;
}

// Compares the handles an edit leaves behind with those of a full recomputation. The recomputation
// also gives the next edit a fresh start, so a mismatch comes from the edit named in the message.
// The function returns void because the ASSERT macros need that, and they leave only this helper,
// not the calling test.
template <typename Map, typename SetValue>
void MovesAndValueEditsKeepHandlesFresh(Map& map, std::mt19937& rng, SetValue setValue) {
    std::uniform_real_distribution<float> time(0.0f, 6.0f);
    // The range can be fixed up front because the edits move keys and change values but do not add
    // or drop keys.
    std::uniform_int_distribution<int32_t> key(0, map.GetKeyCount() - 1);
    for (int32_t edit = 0; edit < 200; ++edit) {
        const int32_t i = key(rng);
        // Edits 2, 5, 8 and so on change a value and the others move a key, snapped on even
        // numbers: edit 0 snaps, edit 1 does not, edit 2 sets a value. The result of SetKeyTime is
        // ignored because a snapped time may hit another key, and a refused move must leave the
        // handles fresh too.
        if (edit % 3 == 2)
            setValue(i);
        else
            map.SetKeyTime(i, time(rng), edit % 2 == 0);
        const std::vector<float> kept = Handles(map);
        map.RecomputeAllTangents();
        // The comparison is exact, so an edit has to reach the very same floats as the full
        // recomputation, not merely close ones.
        ASSERT_EQ(kept, Handles(map)) << "edit " << edit << " on key " << i;
        // Whatever the edit did, key times must stay strictly rising, with no duplicates.
        for (int32_t k = 1; k < map.GetKeyCount(); ++k) ASSERT_LT(map.GetKeyTime(k - 1), map.GetKeyTime(k));
    }
}

TEST(KeyedAnimMapEdit, HandlesAfterMovesAndValueEditsEqualAFreshRecomputation) {
    std::mt19937 rng(7822);
    std::uniform_real_distribution<float> v(-5.0f, 5.0f);
    // The small counts reach the end cases: a lone key has no neighbours, two keys are both ends,
    // and three is the first count with an inner key.
    for (int32_t n : {1, 2, 3, 4, 5, 8}) {
        SCOPED_TRACE(testing::Message() << n << " keys");
        std::vector<float> t;
        std::vector<float> fv;
        std::vector<int32_t> lv;
        std::vector<CZVector3> vv;
        std::vector<CZQuat> qv;
        for (int32_t i = 0; i < n; ++i) {
            // The keys start 0.5 apart, at 3.5 or below, while moves draw times up to 6, so keys
            // often jump over one another.
            t.push_back(0.5f * static_cast<float>(i));
            fv.push_back(v(rng));
            lv.push_back(static_cast<int32_t>(v(rng) * 1000.0f));
            vv.push_back({v(rng), v(rng), v(rng)});
            CZOrientation o;
            o.SetEulerXYZ(v(rng) * 0.2f, v(rng) * 0.2f, v(rng) * 0.2f);
            qv.push_back(o.GetQuat());
        }
        auto f = ZFloatMap(t, fv, 0.3f);
        MovesAndValueEditsKeepHandlesFresh(*f, rng,
                                           [&](int32_t i) { EXPECT_TRUE(f->SetKeyValue(i, v(rng))); });
        auto l = ZLongMap(t, lv, 0.7f);
        // The value depends only on the index, for example 1923 for key 2, so a repeated edit may
        // write the value already there.
        MovesAndValueEditsKeepHandlesFresh(*l, rng,
                                           [&](int32_t i) { l->SetLongAt(kKeyValue, i, 0, 1000 * i - 77); });
        auto c = ZVct3Map(t, vv, 0.45f);
        MovesAndValueEditsKeepHandlesFresh(*c, rng, [&](int32_t i) {
            EXPECT_TRUE(c->SetKeyVct3(i, {v(rng), 1, 2}));
        });
        auto o = ZOriMap(t, qv, 0.6f);
        MovesAndValueEditsKeepHandlesFresh(*o, rng, [&](int32_t i) {
            CZOrientation r;
            r.SetEulerXYZ(v(rng) * 0.3f, 0.1f, -0.2f);
            EXPECT_TRUE(o->SetKeyOri(i, r));
        });
    }
}

TEST(KeyedAnimMapEdit, TensionIsClampedAndAnEqualTensionRecomputesNothing) {
    auto map = ZFloatMap({0, 1, 2}, {0, 4, 8}, 0.25f);
    map->SetTension(2.0f);
    EXPECT_EQ(map->GetTension(), 1.0f);
    // The out handle is the key's value plus the difference of its neighbours times the tension;
    // the clamped tension 1 is used, not the 2 passed in.
    EXPECT_EQ(static_cast<const CZAnimKey_Float&>(*map->GetKey(1)).outHandle, 12.0f) << "4 + (8 - 0) x 1";
    map->SetTension(-1.0f);
    EXPECT_EQ(map->GetTension(), 0.0f);
    // The tension is already 0 before this call, and NaN must not get into it.
    map->SetTension(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(map->GetTension(), 0.0f);
    auto& key = static_cast<CZAnimKey_Float&>(*map->GetKey(1));
    // Plants a value that no recomputation would produce: at tension 0 the handle would become 4,
    // so a surviving 99 shows that nothing was recomputed.
    key.outHandle = 99.0f;
    map->SetFloat(kTension, 0, 0.0f);
    EXPECT_EQ(key.outHandle, 99.0f) << "the same tension again recomputes nothing";
    map->SetFloat(kTension, 0, 0.5f);
    // A changed tension does recompute and overwrites the planted value: 4 + 8 x 0.5 = 8.
    EXPECT_EQ(key.outHandle, 8.0f);
    EXPECT_EQ(map->GetFloat(kTension, 0), 0.5f);
}

TEST(KeyedAnimMapEdit, EachKindAnswersItsParameterKindsAndCounts) {
    struct Row {
        CZKeyedAnimMap* map;
        CZValueKind key, value;
    };
    // Only the float map has keys; the others are default constructed and empty, so the count and
    // validity checks below cover both cases.
    auto f = ZFloatMap({0, 1}, {0, 1}, 0.25f);
    CZKeyedAnimMap_Long l;
    CZKeyedAnimMap_Bool b;
    CZKeyedAnimMap_Vct2 v2;
    CZKeyedAnimMap_Vct3 v3;
    CZKeyedAnimMap_Ori o;
    CZKeyedAnimMap_Color c;
    CZKeyedAnimMap_Geom g;
    // The composite type is one component wider than the value because the time comes first:
    // scalars give Vct2, Vct2 gives Vct3, and three-component values give Vct4. The geometry map
    // has no composite and answers None.
    const Row kRows[] = {
        {f.get(), CZValueKind::Vct2, CZValueKind::Float}, {&l, CZValueKind::Vct2, CZValueKind::Long},
        {&b, CZValueKind::Vct2, CZValueKind::Bool},       {&v2, CZValueKind::Vct3, CZValueKind::Vct2},
        {&v3, CZValueKind::Vct4, CZValueKind::Vct3},      {&o, CZValueKind::Vct4, CZValueKind::Ori},
        {&c, CZValueKind::Vct4, CZValueKind::Color},      {&g, CZValueKind::None, CZValueKind::Geom},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.map->GetClassID());
        EXPECT_EQ(r.map->GetParamType(kInterpolation), CZValueKind::Long);
        EXPECT_EQ(r.map->GetParamType(kKey), r.key);
        EXPECT_EQ(r.map->GetParamType(kKeyTime), CZValueKind::Float);
        EXPECT_EQ(r.map->GetParamType(kKeyValue), r.value);
        EXPECT_EQ(r.map->GetParamType(kTension), CZValueKind::Float);
        EXPECT_EQ(r.map->GetParamType(10100005), CZValueKind::None);
        const int32_t keys = r.map->GetKeyCount();
        for (CZParamID id : {kKey, kKeyTime, kKeyValue}) EXPECT_EQ(r.map->GetParamCount(id), keys);
        EXPECT_EQ(r.map->GetParamCount(kTension), 1);
        // For an empty map this asks about index -1, which must be invalid; for the float map it
        // asks about its last key, 1.
        EXPECT_EQ(r.map->IsKeyParamValid(kKeyValue, keys - 1), keys > 0);
        // Tension is a parameter of the whole map, so it is not valid as a key parameter even at
        // index 0.
        EXPECT_FALSE(r.map->IsKeyParamValid(kTension, 0));
        EXPECT_FALSE(r.map->IsKeyParamValid(kKeyValue, keys));
        EXPECT_TRUE(r.map->IsKindOf(133) && r.map->IsKindOf(131) && r.map->IsKindOf(125));
    }
    EXPECT_EQ(o.GetTension(), 1.0f) << "the orientation map starts at tension 1";
    EXPECT_EQ(l.GetTension(), 0.25f);
}

TEST(KeyedAnimMapEdit, TheCompositeKeyParameterRoundTripsPerKind) {
    // Builds three keys at times 0, 1 and 2, each carrying its own value, written by the given
    // function. The setters need such keys, since a key without its own value refuses the edit.
    const auto owned = [](std::function<void(ZBytes&)> value) {
        return std::vector<ZKeyBytes>{{0.0f, -1, value}, {1.0f, -1, value}, {2.0f, -1, value}};
    };
    // Float and Long: (time, value); the long truncated toward zero.
    auto f = ZReadMap<CZKeyedAnimMap_Float>(0.25f, owned([](ZBytes& b) { b.f32(0); }));
    // The composite write snaps its time part to the same 0.1 grid, so 1.04 reads back as 1.0,
    // while the value part is kept as given.
    f->SetVct2At(kKey, 1, 0, {1.04f, -2.5f});
    CZVector2 v2;
    f->GetVct2At(kKey, 1, 0, v2);
    EXPECT_FLOAT_EQ(v2.x, 1.0f);
    EXPECT_EQ(v2.y, -2.5f);
    auto l = ZReadMap<CZKeyedAnimMap_Long>(0.25f, owned([](ZBytes& b) { b.i32(0); }));
    l->SetVct2At(kKey, 1, 0, {1.2f, -7.9f});
    l->GetVct2At(kKey, 1, 0, v2);
    EXPECT_FLOAT_EQ(v2.x, 1.2f);
    EXPECT_EQ(v2.y, -7.0f);
    EXPECT_EQ(l->GetLongAt(kKeyValue, 1, 0), -7);
    // In C++ a plain cast of NaN or of an out-of-range float to an integer is undefined, so the
    // setter has to settle both cases itself.
    l->SetVct2At(kKey, 1, 0, {1.2f, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(l->GetLongAt(kKeyValue, 1, 0), 0) << "NaN converts to 0";
    l->SetVct2At(kKey, 1, 0, {1.2f, 1e20f});
    EXPECT_EQ(l->GetLongAt(kKeyValue, 1, 0), INT32_MAX) << "saturated";
    // Bool: non-zero is true.
    auto b = ZReadMap<CZKeyedAnimMap_Bool>(0.25f, owned([](ZBytes& x) { x.u8(0); }));
    // A value of 0.25 tells a non-zero test from truncation, which would give false. It reads back
    // as 1 because only the truth value is stored.
    b->SetVct2At(kKey, 2, 0, {2.5f, 0.25f});
    b->GetVct2At(kKey, 2, 0, v2);
    EXPECT_EQ(v2.y, 1.0f);
    EXPECT_TRUE(b->GetBoolAt(kKeyValue, 2));
    // Vct2: (time, x, y).
    auto c2 = ZReadMap<CZKeyedAnimMap_Vct2>(0.25f, owned([](ZBytes& x) { x.floats({0, 0}); }));
    c2->SetVct3At(kKey, 0, 0, {0.31f, 4, 5});
    CZVector3 v3;
    c2->GetVct3At(kKey, 0, 0, v3);
    EXPECT_FLOAT_EQ(v3.x, 0.3f);
    EXPECT_EQ(v3.y, 4.0f);
    EXPECT_EQ(v3.z, 5.0f);
    // Vct3: (time, x, y, z); the key value through the generic path.
    auto c3 = ZReadMap<CZKeyedAnimMap_Vct3>(0.25f, owned([](ZBytes& x) { x.floats({0, 0, 0}); }));
    c3->SetVct4At(kKey, 1, 0, {1.5f, 1, 2, 3});
    CZVector4 v4;
    c3->GetVct4At(kKey, 1, 0, v4);
    EXPECT_EQ(v4, (CZVector4{1.5f, 1, 2, 3}));
    CZTypedValue value;
    value.SetVct3({7, 8, 9});
    // A typed value sets the key value alone, so no time is passed and key 2 stays where it is.
    c3->SetValueAt(kKeyValue, 2, value);
    c3->GetVct3At(kKeyValue, 2, 0, v3);
    EXPECT_EQ(v3, (CZVector3{7, 8, 9}));
    // Ori: (time, Euler angles).
    auto o = ZReadMap<CZKeyedAnimMap_Ori>(1.0f, owned([](ZBytes& x) { x.u8(1).floats({0, 0, 0}); }));
    o->SetVct4At(kKey, 1, 0, {1.0f, 0.1f, -0.2f, 0.3f});
    o->GetVct4At(kKey, 1, 0, v4);
    EXPECT_EQ(v4.x, 1.0f);
    // The angles are compared with a tolerance because they are converted to an orientation and
    // back, which rounds; the time is not converted and must match exactly.
    EXPECT_NEAR(v4.y, 0.1f, 1e-6f);
    EXPECT_NEAR(v4.z, -0.2f, 1e-6f);
    EXPECT_NEAR(v4.w, 0.3f, 1e-6f);
    // Colour: (time, R, G, B), alpha 1, clamped.
    auto c = ZReadMap<CZKeyedAnimMap_Color>(0.25f, owned([](ZBytes& x) { x.floats({0, 0, 0, 0.5f}); }));
    // The composite has no room for alpha, so the write sets it to 1. The key's stored floats hold
    // no 1, so the alpha read below can only come from this write. The channels 2.0 and -1.0 clamp
    // to 1 and 0.
    c->SetVct4At(kKey, 0, 0, {0.0f, 0.5f, 2.0f, -1.0f});
    c->GetVct4At(kKey, 0, 0, v4);
    EXPECT_EQ(v4, (CZVector4{0.0f, 0.5f, 1.0f, 0.0f}));
    CZColor colour;
    c->GetColorAt(kKeyValue, 0, 0, colour);
    EXPECT_EQ(colour.a, 1.0f);
}

TEST(KeyedAnimMapEdit, KeyValueSettersRefuseKeysWithoutTheirOwnValue) {
    // Key 0 carries its own value; key 1 has index 0 into a shared table that this map does not
    // have, so each way of writing it fails and it reads as 0.
    auto f = ZReadMap<CZKeyedAnimMap_Float>(0.25f, {{0, -1, [](ZBytes& b) { b.f32(1); }}, {1, 0, nullptr}});
    EXPECT_TRUE(f->SetKeyValue(0, 5.0f));
    EXPECT_FALSE(f->SetKeyValue(1, 5.0f));
    EXPECT_FALSE(f->SetKeyValue(1, 5.0f, ZSharedValueWrite::Overwrite)) << "the map has no table";
    EXPECT_FALSE(f->SetKeyValue(1, 5.0f, ZSharedValueWrite::Append));
    EXPECT_EQ(f->GetKeyValue(1), 0.0f);
    auto g = ZReadMap<CZKeyedAnimMap_Geom>(0.25f, {{0, -1, [](ZBytes& b) {
                                                        b.i32(2).floats({1, 2, 3, 4, 5, 6});
                                                    }}});
    CZPtrArray list;
    // The list receives separately allocated vectors, which the caller owns and deletes at the
    // end. Changing one does not touch the key until the list is written back.
    g->GetVct3ListAt(kKeyValue, 0, 0, list);
    ASSERT_EQ(list.GetCount(), 2);
    static_cast<CZVector3*>(list.GetAt(1))->x = 40.0f;
    g->SetVct3ListAt(kKeyValue, 0, 0, list);
    EXPECT_EQ(static_cast<const CZAnimKey_Geom&>(*g->GetKey(0)).GetPositions()[1].x, 40.0f);
    CZVector3 extra{0, 0, 0};
    // A third entry makes the list longer than the key's two positions, and the write must then
    // leave the count at 2.
    list.Append(&extra);
    g->SetVct3ListAt(kKeyValue, 0, 0, list);
    EXPECT_EQ(static_cast<const CZAnimKey_Geom&>(*g->GetKey(0)).GetPositionCount(), 2)
        << "only the same count";
    // Only the first two entries came from the map; the third points to a local variable and must
    // not be deleted.
    for (int32_t i = 0; i < 2; ++i) delete static_cast<CZVector3*>(list.GetAt(i));
}

// The mark belongs to the key as a whole: setting it through the value makes the composite
// parameter marked too, and clearing it through the time removes it.
TEST(KeyedAnimMapEdit, HighlightingKeyParametersFlagsTheKey) {
    auto map = ZFloatMap({0, 1}, {0, 1}, 0.25f);
    EXPECT_EQ(map->MarkParam(kKeyValue, 1), 0);
    EXPECT_TRUE(map->IsParamMarked(kKey, 1));
    EXPECT_TRUE(map->GetKey(1)->IsHighlighted());
    EXPECT_FALSE(map->IsParamMarked(kKeyTime, 0));
    // A key index out of range returns -1, where a successful mark returned 0.
    EXPECT_EQ(map->MarkParam(kKeyValue, 5), -1);
    map->UnmarkParam(kKeyTime, 1);
    EXPECT_FALSE(map->GetKey(1)->IsHighlighted());
    // Tension has a mark of its own. Key 1 was unmarked just before, so the tension mark alone
    // makes HasMarkedParams true.
    map->MarkParam(kTension, 0);
    EXPECT_TRUE(map->IsParamMarked(kTension, 0));
    EXPECT_TRUE(map->HasMarkedParams());
}

}  // namespace keyed_anim_map_edit_test
