// The world record and the universe clock chunk across stream versions: one
// table per record, of (version, hand-assembled bytes, expected fields),
// drives both the reading test (every row) and the writing test (the rows in
// the current format, which must come out byte for byte).
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "scene/world/WorldSettings.h"
#include "tests/scene/ByteBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace world_record_test {

using Bytes = std::vector<uint8_t>;

// Version of the stream a row imitates. IsCurrent picks the rows the writing tests use, and those
// tests pass 5, 0, 7 to the output stream themselves, so a new current version has to be changed
// in both places.
struct ZVersion {
    int16_t major, minor, build;
    bool IsCurrent() const { return major == 5 && minor == 0 && build == 7; }
    std::string Text() const {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
    }
};

// ---------------------------------------------------------------------------
// World record

// What a world holds after reading: its object flags and transparency, the
// two settings and both records (change counters included).
struct ZWorldFields {
    // WorldHead puts the same 0x32 in the stream, so no row needs to edit this field.
    uint8_t objectFlags = 0x32;  // a new world: pickable, shadows, light; not visible
    float transparency = 0.0f;
    float snap = 0.01f;
    float second = 0.0f;
    // Both records start with their construction values, so a row names just the fields its
    // version stores and the rest are expected to keep what a new world has.
    CZRayTraceQuality rayTrace;
    CZLightTracing lightTracing;
};

// The values the rows put in the stream, distinct from every default.
constexpr int32_t kDepth1 = 7, kDepth2 = 3, kInterval = 1000, kMode = 8, kLevel = 3, kSamples = 16;
// These values lie inside the setters' limits.
constexpr float kTime = 42.5f, kFraction1 = 0.25f, kFraction2 = 0.75f;
constexpr float kSnap = 0.5f, kSecond = 3.5f, kTransparency = 0.25f;
constexpr int32_t kCount = 50000, kSteps = 6;
// 0.2 has no exact binary form, but the same float goes into the bytes and into the expected
// field, so comparing for equality is sound.
constexpr float kLightFraction1 = 0.2f, kLightFraction2 = 0.875f;

// The bases' data pass of a world (entity: no name, no custom parameters;
// object: kind code, flag byte, transparency), as every row from 3.0.43 on.
ZByteBuilder WorldHead(float transparency = 0.0f) {
    // Seven bytes in all: three single bytes and a four-byte float. What a row appends after them
    // is the world's own part.
    ZByteBuilder b;
    b.U8(0x00).U8(0).U8(0x32).F32(transparency);
    return b;
}

// Appends to the builder it is given and returns that same builder, so b itself changes. The form
// is 17 bytes: the enabled flag, two 32-bit numbers and two floats.
ZByteBuilder& LightTracingBytes(ZByteBuilder& b) {
    return b.U8(0).U32(kCount).U32(kSteps).F32(kLightFraction1).F32(kLightFraction2);
}

// Mirrors LightTracingBytes field by field, so the two must be changed together. The factor isn't
// in the stream and keeps its default.
void ReadLightTracing(ZWorldFields& f) {
    f.lightTracing.enabled = false;
    f.lightTracing.count = kCount;
    f.lightTracing.steps = kSteps;
    f.lightTracing.fraction1 = kLightFraction1;
    f.lightTracing.fraction2 = kLightFraction2;
    // Not a stored value: reading into a new record bumps its counter from 0 to 1.
    f.lightTracing.counter = 1;
}

// The part of the ray-trace record every layout has: depths, (time), interval, mode.
void ReadCommonRayTrace(ZWorldFields& f, bool withTime) {
    CZRayTraceQuality& q = f.rayTrace;
    q.depth1 = kDepth1;
    q.depth2 = kDepth2;
    // A layout without the time value doesn't leave the constructed 100 in place; reading puts in
    // 170688, the same number Reset uses.
    q.timeValue = withTime ? kTime : 170688.0f;
    q.interval = kInterval;
    q.renderMode = kMode;
    // As with light tracing, one reading bumps both counters once, and neither is in the stream.
    q.counterA = q.counterB = 1;
}

// A world of a stream that predates the settings records: both reset.
void ResetRecords(ZWorldFields& f) {
    // The expected values come from Reset itself, so these rows only say that a reset took place.
    // The actual numbers are pinned in ConstructionAndResetValuesAsWorldParameters.
    f.rayTrace.Reset();
    f.lightTracing.Reset();
}

struct ZWorldRow {
    ZVersion version;
    Bytes bytes;
    ZWorldFields expected;
};

// Builds the table in version order, with rows on either side of the points where the layout
// changes. For a new layout, add a row for its first version and, if it becomes the current one,
// update IsCurrent.
std::vector<ZWorldRow> WorldRows() {
    std::vector<ZWorldRow> rows;
    // Applies the edit to default fields at once and keeps a copy of the bytes. Because the edit
    // isn't stored, the lambda in the last loop may capture its loop variable by reference.
    auto add = [&](ZVersion v, const ZByteBuilder& b, const std::function<void(ZWorldFields&)>& edit) {
        ZWorldFields f;
        edit(f);
        rows.push_back({v, b.Bytes(), f});
    };
    // 3.0.46: nothing of the world's own; the records take their reset values.
    add({3, 0, 46}, WorldHead(kTransparency), [](ZWorldFields& f) {
        f.transparency = kTransparency;
        ResetRecords(f);
    });
    // 3.0.47: the snap distance.
    add({3, 0, 47}, WorldHead().F32(kSnap), [](ZWorldFields& f) {
        f.snap = kSnap;
        ResetRecords(f);
    });
    // 3.0.50: still no records (interval 250, time value 170688, flag 4 off).
    add({3, 0, 50}, WorldHead().F32(kSnap), [](ZWorldFields& f) {
        f.snap = kSnap;
        ResetRecords(f);
    });
    // 3.0.51: both records; three flags (flag 1, 2, 3), nothing after the mode.
    {
        ZByteBuilder b = WorldHead().F32(kSnap);
        // 0x04 is bit 2 alone. With flag 1 in bit 0, that reads as flags 1 and 2 off and flag 3
        // on. Flag 4, the level, the samples and both fractions are absent here and keep their
        // construction values.
        b.U8(0x04).U32(kDepth1).U32(kDepth2).U32(kInterval).U8(kMode);
        add({3, 0, 51}, LightTracingBytes(b), [](ZWorldFields& f) {
            f.snap = kSnap;
            ReadCommonRayTrace(f, false);
            f.rayTrace.flag1 = false;
            f.rayTrace.flag2 = false;
            f.rayTrace.flag3 = true;
            ReadLightTracing(f);
        });
    }
    // 3.0.53: four flags (bit 0 is flag 1; the enabled flag keeps its
    // value), then level, sample count and fraction 1.
    {
        ZByteBuilder b = WorldHead().F32(kSnap);
        // In this layout 0x01 turns on flag 1. The same byte in the five-flag layout would turn on
        // the enabled flag instead, since that one took bit 0 and moved the others up by one.
        b.U8(0x01).U32(kDepth1).U32(kDepth2).U32(kInterval).U8(kMode).U8(kLevel).U32(kSamples).F32(
            kFraction1);
        add({3, 0, 53}, LightTracingBytes(b), [](ZWorldFields& f) {
            f.snap = kSnap;
            ReadCommonRayTrace(f, false);
            f.rayTrace.flag1 = true;
            f.rayTrace.flag2 = false;
            f.rayTrace.flag3 = false;
            f.rayTrace.flag4 = false;
            f.rayTrace.level = kLevel;
            f.rayTrace.samples = kSamples;
            f.rayTrace.fraction1 = kFraction1;
            ReadLightTracing(f);
        });
    }
    // 3.0.54 and 4.5.6: five flags (bit 0 the enabled flag).
    for (ZVersion v : {ZVersion{3, 0, 54}, ZVersion{4, 5, 6}}) {
        ZByteBuilder b = WorldHead().F32(kSnap);
        // 0x12 is binary 10010. From bit 0 up: enabled off, flag 1 on, flags 2 and 3 off, flag 4
        // on.
        b.U8(0x12).U32(kDepth1).U32(kDepth2).U32(kInterval).U8(kMode).U8(kLevel).U32(kSamples).F32(
            kFraction1);
        add(v, LightTracingBytes(b), [](ZWorldFields& f) {
            f.snap = kSnap;
            ReadCommonRayTrace(f, false);
            f.rayTrace.enabled = false;
            f.rayTrace.flag1 = true;
            f.rayTrace.flag2 = false;
            f.rayTrace.flag3 = false;
            f.rayTrace.flag4 = true;
            f.rayTrace.level = kLevel;
            f.rayTrace.samples = kSamples;
            f.rayTrace.fraction1 = kFraction1;
            ReadLightTracing(f);
        });
    }
    // 4.5.7: the second setting; 5.0.1: fraction 2; 5.0.2 on (and the
    // current 5.0.7): the time value.
    struct Later {
        // The two switches say which later fields the version has; the second setting is present
        // in all four rows.
        ZVersion v;
        bool fraction2, time;
    };
    for (Later l : {Later{{4, 5, 7}, false, false}, Later{{5, 0, 1}, true, false},
                    Later{{5, 0, 2}, true, true}, Later{{5, 0, 7}, true, true}}) {
        ZByteBuilder b = WorldHead(kTransparency).F32(kSnap).F32(kSecond);
        // 0x1D is binary 11101: enabled on, flag 1 off, flags 2, 3 and 4 on. It differs from the
        // constructed flags, where flag 1 is on and flag 3 off.
        b.U8(0x1D).U32(kDepth1).U32(kDepth2);
        // The time value sits between the depths and the interval, not at the end. Expecting it in
        // 5.0.1 would shift everything after it by four bytes.
        if (l.time) b.F32(kTime);
        b.U32(kInterval).U8(kMode).U8(kLevel).U32(kSamples).F32(kFraction1);
        if (l.fraction2) b.F32(kFraction2);
        add(l.v, LightTracingBytes(b), [&](ZWorldFields& f) {
            f.transparency = kTransparency;
            f.snap = kSnap;
            f.second = kSecond;
            ReadCommonRayTrace(f, l.time);
            f.rayTrace.enabled = true;
            f.rayTrace.flag1 = false;
            f.rayTrace.flag2 = true;
            f.rayTrace.flag3 = true;
            f.rayTrace.flag4 = true;
            f.rayTrace.level = kLevel;
            f.rayTrace.samples = kSamples;
            f.rayTrace.fraction1 = kFraction1;
            // Without this field in the stream the fraction isn't reset but keeps its construction
            // value of 0.05.
            if (l.fraction2) f.rayTrace.fraction2 = kFraction2;
            ReadLightTracing(f);
        });
    }
    return rows;
}

// Compares floats for exact equality, which works because the values pass through the stream bit
// for bit. The label goes into every failure message, since the same checks run for many rows.
void ExpectWorldHolds(CZWorld& w, const ZWorldFields& f, const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(w.GetFlags(), f.objectFlags);
    EXPECT_EQ(w.GetFloat(CZObject::kTransparency, 0), f.transparency);
    EXPECT_EQ(w.GetSnapDistance(), f.snap);
    EXPECT_EQ(w.GetSecondSetting(), f.second);
    const CZRayTraceQuality& q = w.GetRayTraceQuality();
    const CZRayTraceQuality& e = f.rayTrace;
    EXPECT_EQ(q.enabled, e.enabled);
    EXPECT_EQ(q.depth1, e.depth1);
    EXPECT_EQ(q.depth2, e.depth2);
    EXPECT_EQ(q.timeValue, e.timeValue);
    EXPECT_EQ(q.level, e.level);
    EXPECT_EQ(q.samples, e.samples);
    EXPECT_EQ(q.fraction1, e.fraction1);
    EXPECT_EQ(q.fraction2, e.fraction2);
    EXPECT_EQ(q.flag1, e.flag1);
    EXPECT_EQ(q.flag2, e.flag2);
    EXPECT_EQ(q.flag3, e.flag3);
    EXPECT_EQ(q.renderMode, e.renderMode);
    EXPECT_EQ(q.interval, e.interval);
    EXPECT_EQ(q.flag4, e.flag4);
    EXPECT_EQ(q.counterA, e.counterA);
    EXPECT_EQ(q.counterB, e.counterB);
    const CZLightTracing& t = w.GetLightTracing();
    const CZLightTracing& g = f.lightTracing;
    EXPECT_EQ(t.enabled, g.enabled);
    EXPECT_EQ(t.count, g.count);
    EXPECT_EQ(t.steps, g.steps);
    EXPECT_EQ(t.fraction1, g.fraction1);
    EXPECT_EQ(t.fraction2, g.fraction2);
    EXPECT_EQ(t.factor, g.factor);
    EXPECT_EQ(t.counter, g.counter);
}

int32_t ReadWorld(CZWorld& w, const Bytes& bytes, ZVersion v, int64_t* remaining = nullptr) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    // Version and parts mask must be set before ReadData, since the version decides which fields
    // are expected. The mask matches the one the writing test uses.
    in.SetVersion(v.major, v.minor, v.build, 0);
    in.SetPartsMask(1);
    const int32_t r = w.ReadData(in);
    // Filled in on failure too, so a caller can see how far the reading got.
    if (remaining) *remaining = in.BytesRemaining();
    return r;
}

TEST(WorldRecord, EveryVersionReadsIntoTheExpectedFields) {
    for (const ZWorldRow& row : WorldRows()) {
        CZWorld w;
        // Starts at -1, so the 0 checked below can only come from the stream.
        int64_t remaining = -1;
        ASSERT_EQ(ReadWorld(w, row.bytes, row.version, &remaining), 7) << row.version.Text();
        // A return of 7 alone would not show a layout read too short; leftover bytes do.
        EXPECT_EQ(remaining, 0) << row.version.Text() << ": the whole record is read";
        ExpectWorldHolds(w, row.expected, row.version.Text());
    }
}

TEST(WorldRecord, TheCurrentFormatIsWrittenByteForByteAndReadBack) {
    int written = 0;
    for (const ZWorldRow& row : WorldRows()) {
        if (!row.version.IsCurrent()) continue;
        ++written;
        // A world given the row's fields through its own interface.
        CZWorld w;
        w.SetTransparency(row.expected.transparency);
        w.SetFloat(CZWorld::kSnapDistance, 0, row.expected.snap);
        w.SetFloat(CZWorld::kSecondSetting, 0, row.expected.second);
        // Assigning the whole record goes around the setters, so the clamps and the render mode
        // mapping don't touch the values. renderMode is therefore the internal code that the
        // stream holds.
        w.GetRayTraceQuality() = row.expected.rayTrace;
        w.GetLightTracing() = row.expected.lightTracing;
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        out.SetPartsMask(1);
        ASSERT_EQ(w.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), row.bytes);

        // A new world, so the counters end at 1 through this reading and match the expected
        // fields. The 1 copied into w was never written.
        CZWorld back;
        ASSERT_EQ(ReadWorld(back, out.Bytes(), row.version), 7);
        ExpectWorldHolds(back, row.expected, "read back");

        // A record cut short anywhere fails as a reading failure.
        for (size_t cut = 0; cut < row.bytes.size(); ++cut) {
            CZWorld t;
            EXPECT_EQ(ReadWorld(t, Bytes(row.bytes.begin(), row.bytes.begin() + cut), row.version), -4)
                << cut;
        }
    }
    // Guards the filter above: if no row counted as current, the loop would check nothing and
    // still pass.
    EXPECT_EQ(written, 1);
}

// ---------------------------------------------------------------------------
// World settings: construction and reset values, and the setters' clamps,
// as the world's parameters answer them.

TEST(WorldSettings, ConstructionAndResetValuesAsWorldParameters) {
    struct Row {
        CZParamID id;
        // Held as double so one table fits flags, whole numbers and floats. The fractions are
        // written as 0.1f and not 0.1, because the float widened to double is what the world's
        // answer compares equal to.
        double constructed, reset;
    } rows[] = {
        {30003112, 1, 1},         {30003101, 4, 4},
        {30003102, 1, 1},         {30003114, 100.0, 170688.0},
        {30003108, 2, 2},         {30003109, 5, 5},
        {30003110, 0.1f, 0.1f},   {30003113, 0.05f, 0.05f},
        {30003103, 1, 1},         {30003104, 1, 1},
        {30003105, 0, 0},         {30003106, 5, 5},
        {30003107, 500, 250},     {30003111, 1, 0},
        {30003201, 1, 1},         {30003202, 20000, 20000},
        {30003203, 4, 10},        {30003204, 0.07f, 0.07f},
        {30003205, 0.5f, 0.5f},   {30003206, 0, 0},
        {30003004, 0.01f, 0.01f}, {30003006, 0, 0},
    };
    CZWorld fresh;
    CZWorld old;  // a world of a stream from before the settings records
    // The snap distance is in the stream from 3.0.47 on, so a 3.0.50 record needs it. It is given
    // its default of 0.01 so that this row reads alike in both worlds.
    const Bytes bytes = WorldHead().F32(0.01f).Bytes();
    ASSERT_EQ(ReadWorld(old, bytes, {3, 0, 50}), 7);
    auto value = [](CZWorld& w, CZParamID id) -> double {
        // Asks the world for the parameter's kind first, then uses the matching getter and turns
        // the answer into a double, with flags as 1 or 0.
        switch (w.GetParamType(id)) {
            case CZValueKind::Bool:
                return w.GetBool(id) ? 1 : 0;
            case CZValueKind::Long:
                return w.GetLong(id, 0);
            case CZValueKind::Float:
                return w.GetFloat(id, 0);
            default:
                ADD_FAILURE() << id << " has no kind";
                return -1;
        }
    };
    for (const Row& r : rows) {
        EXPECT_EQ(value(fresh, r.id), r.constructed) << r.id;
        EXPECT_EQ(value(old, r.id), r.reset) << r.id;
        EXPECT_TRUE(fresh.IsParamWritable(r.id)) << r.id;
    }
    EXPECT_EQ(old.GetRayTraceQuality().counterA, 1) << "resetting bumps each counter once";
    EXPECT_EQ(old.GetRayTraceQuality().counterB, 1);
    EXPECT_EQ(old.GetLightTracing().counter, 1);
}

// Runs the clamps through parameter ids instead of the records' own setters. The rows cover values
// below, above and inside the limits; 30003006 has no lower limit here and keeps -8.
TEST(WorldSettings, SettersClampThroughTheWorld) {
    struct Row {
        CZParamID id;
        double set, stored;
    } rows[] = {
        {30003101, 12, 10},   {30003101, -3, 0},      {30003102, 11, 10},   {30003102, -1, 0},
        {30003114, -1, 0},    {30003114, 5e5, 5e5},   {30003108, 0, 2},     {30003108, 4, 2},
        {30003108, 1, 1},     {30003109, 7, 5},       {30003109, 300, 256}, {30003109, 2, 1},
        {30003110, 3, 1},     {30003110, -2, 0},      {30003113, 1.5, 1},   {30003113, -0.5, 0},
        {30003107, 10, 50},   {30003202, 10, 1000},   {30003202, -5, 1000}, {30003202, 123456, 123456},
        {30003203, 0, 1},     {30003203, -9, 1},      {30003203, 25, 25},   {30003204, 2, 1},
        {30003204, -1, 0},    {30003205, 7, 1},       {30003205, -7, 0},    {30003206, -3, 0},
        {30003206, 4.5, 4.5}, {30003004, 0, 0.0001f}, {30003004, 2, 2},     {30003006, -8, -8},
    };
    for (const Row& r : rows) {
        // A new world for each row, so no row depends on what an earlier one stored.
        CZWorld w;
        if (w.GetParamType(r.id) == CZValueKind::Long) {
            w.SetLong(r.id, 0, static_cast<int32_t>(r.set));
            EXPECT_EQ(w.GetLong(r.id, 0), r.stored) << r.id << " <- " << r.set;
        } else {
            w.SetFloat(r.id, 0, static_cast<float>(r.set));
            // The stored value is narrowed back to float, so the table can hold 0.0001f as a
            // double and still compare equal.
            EXPECT_EQ(w.GetFloat(r.id, 0), static_cast<float>(r.stored)) << r.id << " <- " << r.set;
        }
    }
}

// ---------------------------------------------------------------------------
// Universe clock chunk

struct ZClockFields {
    // What the clock should hold afterwards. For a merged row this differs from the values in the
    // chunk.
    float time, speed;
    bool playing, forward, loop;
    float start, end;
};

struct ZClockRow {
    ZVersion version;
    // Passed on to ReadClockChunk: false replaces the clock's state, true keeps it and only widens
    // the range.
    bool merge;
    Bytes bytes;
    ZClockFields expected;
};

// The chunk around a clock's data pass; the entity part is one packed byte
// from 1.5.123 on (name, custom parameters) and one boolean before.
Bytes ClockChunk(uint8_t processorFlags, const ZClockFields& f) {
    // The body is built first because its length goes in front of it. It comes to 21 bytes: two
    // single bytes, two floats, three flags and two floats. With tags and length the chunk has 29.
    ZByteBuilder body;
    // A zero byte is valid both as the packed byte and as the older boolean, so one builder serves
    // the 1.0.800 row as well.
    body.U8(0x00)
        .U8(processorFlags)
        .F32s({f.time, f.speed})
        .U8(f.playing)
        .U8(f.forward)
        .U8(f.loop)
        .F32s({f.start, f.end});
    ZByteBuilder chunk;
    chunk.U16(100).U32(static_cast<uint32_t>(body.Bytes().size()));  // up to the end tag
    for (uint8_t b : body.Bytes()) chunk.U8(b);
    chunk.U16(101);
    return chunk.Bytes();
}

std::vector<ZClockRow> ClockRows() {
    // Differs from a new clock in every field, so a field that wasn't read shows up. In the merged
    // row, 5 to 60 lies inside 0 to 120 and changes nothing, while -5 to 300 moves both ends.
    const ZClockFields inStream{12.5f, 2.0f, true, false, false, 5.0f, 60.0f};
    return {
        {{1, 0, 800}, false, ClockChunk(0, inStream), inStream},
        {{5, 0, 7}, false, ClockChunk(0, inStream), inStream},
        // Merging into a fresh clock (0 to 120) keeps its state and widens its range.
        {{5, 0, 7}, true, ClockChunk(0, inStream), {0.0f, 1.0f, false, true, true, 0.0f, 120.0f}},
        {{5, 0, 7},
         true,
         ClockChunk(0, {1, 1, false, true, true, -5.0f, 300.0f}),
         {0.0f, 1.0f, false, true, true, -5.0f, 300.0f}},
    };
}

TEST(ClockChunk, EveryRowReadsIntoTheExpectedClock) {
    for (const ZClockRow& row : ClockRows()) {
        SCOPED_TRACE(row.version.Text() + (row.merge ? " merged" : ""));
        CZUniverse u;
        CZClock clock;
        // The chunk is read into the clock the universe already has, so one must be set first.
        u.SetClock(&clock);
        CZIMemoryStream in(row.bytes.data(), row.bytes.size());
        in.SetVersion(row.version.major, row.version.minor, row.version.build, 0);
        ASSERT_EQ(u.ReadClockChunk(in, row.merge), 7);
        EXPECT_EQ(in.BytesRemaining(), 0);
        EXPECT_FALSE(in.GetLengthsOn()) << "the context is switched back";
        EXPECT_EQ(clock.GetTime(), row.expected.time);
        EXPECT_EQ(clock.GetSpeed(), row.expected.speed);
        EXPECT_EQ(clock.IsPlaying(), row.expected.playing);
        EXPECT_EQ(clock.IsLooping(), row.expected.loop);
        EXPECT_EQ(clock.GetStartTime(), row.expected.start);
        EXPECT_EQ(clock.GetEndTime(), row.expected.end);
        // This parameter joins two fields: it is true only while playing and going forward. The
        // unmerged rows play backward and the merged ones don't play, so each expects false.
        EXPECT_EQ(clock.GetBool(40002004), row.expected.playing && row.expected.forward);
    }
}

TEST(ClockChunk, TheCurrentFormatIsWrittenBackByteForByte) {
    for (const ZClockRow& row : ClockRows()) {
        // Merged rows are left out because the clock then holds a mix of its own state and the
        // chunk's, which would not write back as the same bytes.
        if (!row.version.IsCurrent() || row.merge) continue;
        CZUniverse u;
        CZClock clock;
        u.SetClock(&clock);
        CZIMemoryStream in(row.bytes.data(), row.bytes.size());
        in.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(u.ReadClockChunk(in, false), 7);
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(u.WriteClockChunk(out), 7);
        EXPECT_EQ(out.Bytes(), row.bytes);
        // Cut short anywhere, or without a clock: a failure, never a success.
        for (size_t cut = 0; cut < row.bytes.size(); ++cut) {
            // A new clock and universe for each cut, so a partly read clock can't affect the next
            // try.
            CZClock t;
            CZUniverse v;
            v.SetClock(&t);
            CZIMemoryStream s(row.bytes.data(), cut);
            s.SetVersion(5, 0, 7, 0);
            // Any negative answer counts, unlike the world record, where each cut must give -4.
            // The last cut leaves out just one byte of the end tag and must fail as well.
            EXPECT_LT(v.ReadClockChunk(s, false), 0) << cut;
        }
    }
}

}  // namespace world_record_test
