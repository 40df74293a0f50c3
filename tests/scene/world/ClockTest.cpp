/*
 * Checks how a clock keeps its time and range, advances when evaluated, and reads, writes and
 * merges its data. A test puts a clock into a known state through its parameters or through bytes
 * made by ClockBytes, acts on it, and compares the getters or the bytes written back. Time moves
 * in two stages: AddPendingDelta stores a delta, and Evaluate applies it and clears it. A change
 * of the playing parameter or a read also clears the stored delta, so a test starts or reads the
 * clock first and adds the delta afterwards.
 */
#include "scene/world/Clock.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClasses.h"
#include "tests/scene/ByteBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace clock_test {

using Bytes = std::vector<uint8_t>;

// Tolerance for sums and for grid values, which are a count times 0.1f and can lie a float step
// away from the decimal literal in the test.
constexpr float kEps = 1e-4f;

// Filled by position in the tests, in the same order as the fields lie in the stream: time, speed,
// the three flags, then the range. Moving a member would silently change the meaning of every
// initializer.
struct ZClockState {
    float time, speed;
    bool playing, forward, loop;
    float start, end;
};

// The clock's data pass: entity data (no name, no custom parameters), the
// processor's flag byte, then the clock's own fields.
Bytes ClockBytes(const ZClockState& s, uint8_t processorFlags = 0) {
    return ZByteBuilder()
        .U8(0x00)
        .U8(processorFlags)
        .F32s({s.time, s.speed})
        .U8(s.playing)
        .U8(s.forward)
        .U8(s.loop)
        .F32s({s.start, s.end})
        .Bytes();
}

// Uses the same stream version as ReadClock, so the bytes of both can be compared. The status is
// checked with EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
Bytes WriteClock(CZClock& clock) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(clock.WriteData(out), 7);
    return out.Bytes();
}

int32_t ReadClock(CZClock& clock, const Bytes& bytes, bool merge) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    return clock.ReadClockData(in, merge);
}

// A clock with the given range and time, set through its parameters.
void Configure(CZClock& clock, float start, float end, float time) {
    // The order matters: the start is held at least a second before the end, and the time is
    // clamped to the range. Setting the time first would clamp it to the old range, and setting
    // the start first would limit it by the old end.
    clock.SetFloat(CZClock::kEndParam, 0, end);
    clock.SetFloat(CZClock::kStartParam, 0, start);
    clock.SetFloat(CZClock::kTimeParam, 0, time);
}

TEST(Clock, RoundsToTheTenthWithHalvesAwayFromZeroInSinglePrecision) {
    // The result is a whole number of tenths times 0.1f (so 1.3 is the float
    // 13 * 0.1f, one step above the literal 1.3f); the counts were worked out
    // in float32 arithmetic beside the code.
    struct Case {
        float x;
        int32_t tenths;
    };
    // The count comes from dividing by 0.1f, moving half a unit away from zero and truncating. For
    // 12.345 that is 123.45 + 0.5 = 123.95, so 123; for -12.345 it is -123.95, so -123.
    const Case cases[] = {
        {12.345f, 123},
        {-12.345f, -123},
        {0.05f, 1},
        {-0.05f, -1},
        {0.04f, 0},
        {-0.04f, 0},
        {0.15f, 2},
        {1.25f, 13},
        {0.95f, 10},
        {5.04f, 50},
        {119.5f, 1195},
        // 1.05f lies just below 1.05, so its quotient is below 10.5.
        {1.05f, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(ZRoundToTenth(c.x), static_cast<float>(c.tenths) * 0.1f) << c.x;
    EXPECT_EQ(ZRoundToTenth(12.345f), 12.3f) << "the grid value is the nearest float here";
    // The quotient is about 3e31, far too large for an int32_t, so the rounding must stay in
    // floating point here.
    EXPECT_EQ(ZRoundToTenth(3e30f), std::trunc(3e30f / 0.1f + 0.5f) * 0.1f) << "beyond the integer range";
}

TEST(Clock, ParametersKeepTheGridAndTheRangeRules) {
    enum Kind { kTime, kStart, kEnd };
    struct Case {
        const char* what;
        float start, end, time;  // before
        Kind param;
        float value;
        float expStart, expEnd, expTime;
    };
    // Rounding comes before the range rules, and the cases near a limit depend on it: an end of
    // 0.95 becomes 1 and passes the lower limit, while a start of -0.06 becomes -0.1 and is
    // refused. An end of 3 with the start at 2.5 is not refused but moved to 3.5.
    const Case cases[] = {
        {"time on the grid", 0, 120, 0, kTime, 12.345f, 0, 120, 12.3f},
        {"time rounds then clamps to the start", 0, 120, 5, kTime, -0.05f, 0, 120, 0},
        {"time clamps to the end", 0, 120, 5, kTime, 130.04f, 0, 120, 120},
        {"time clamps to a later start", 10, 120, 50, kTime, 3, 10, 120, 10},
        {"start keeps a second before the end", 0, 120, 0, kStart, 119.5f, 119, 120, 0},
        {"negative start ignored", 4, 120, 5, kStart, -1, 4, 120, 5},
        {"start just below zero rounds to -0.1 and is ignored", 4, 120, 5, kStart, -0.06f, 4, 120, 5},
        {"start on the grid", 0, 120, 0, kStart, 5.04f, 5, 120, 0},
        {"end below 1 ignored", 0, 120, 0, kEnd, 0.5f, 0, 120, 0},
        {"end 0.95 rounds up to 1 and is taken", 0, 120, 0, kEnd, 0.95f, 0, 1, 0},
        {"end keeps a second after the start", 2.5f, 120, 2.5f, kEnd, 3, 2.5f, 3.5f, 2.5f},
        {"end widened", 0, 120, 0, kEnd, 299.96f, 0, 300, 0},
    };
    for (const Case& c : cases) {
        CZClock clock;
        Configure(clock, c.start, c.end, c.time);
        // Guards the case itself: if the range rules had altered the starting values, the
        // expectations below would describe another situation.
        ASSERT_EQ(clock.GetStartTime(), c.start) << c.what;
        ASSERT_EQ(clock.GetEndTime(), c.end) << c.what;
        const CZParamID id = c.param == kTime    ? CZClock::kTimeParam
                             : c.param == kStart ? CZClock::kStartParam
                                                 : CZClock::kEndParam;
        clock.SetFloat(id, 0, c.value);
        EXPECT_NEAR(clock.GetStartTime(), c.expStart, kEps) << c.what;
        EXPECT_NEAR(clock.GetEndTime(), c.expEnd, kEps) << c.what;
        EXPECT_NEAR(clock.GetTime(), c.expTime, kEps) << c.what;
        EXPECT_EQ(clock.GetFloat(CZClock::kTimeParam, 0), clock.GetTime());
        EXPECT_EQ(clock.GetFloat(CZClock::kStartParam, 0), clock.GetStartTime());
        EXPECT_EQ(clock.GetFloat(CZClock::kEndParam, 0), clock.GetEndTime());
    }
}

// Comparisons with NaN are false, so a range check written the wrong way round would let it
// through. A NaN start or end leaves the old value, while a NaN time is replaced by the start,
// here 2.
TEST(Clock, NotANumberNeverLeavesTheRange) {
    CZClock clock;
    Configure(clock, 2, 50, 10);
    clock.SetFloat(CZClock::kStartParam, 0, NAN);
    clock.SetFloat(CZClock::kEndParam, 0, NAN);
    EXPECT_EQ(clock.GetStartTime(), 2.0f);
    EXPECT_EQ(clock.GetEndTime(), 50.0f);
    clock.SetFloat(CZClock::kTimeParam, 0, NAN);
    EXPECT_EQ(clock.GetTime(), 2.0f) << "a NaN time falls to the start";
}

TEST(Clock, EvaluationAdvancesByTheDeltaInThePlayDirectionAndWrapsWhenLooping) {
    struct Case {
        const char* what;
        bool forward, loop;
        float time, delta;
        float expected;
    };
    // Range 0 to 120, speed 1.
    const Case cases[] = {
        {"forward", true, true, 10, 0.25f, 10.25f},
        {"forward wraps past the end", true, true, 119.9f, 0.3f, 0.2f},
        {"forward stops at the end", true, false, 119.9f, 0.3f, 120},
        {"backward", false, false, 10, 0.5f, 9.5f},
        {"backward stops at the start", false, false, 0.2f, 0.5f, 0},
        {"backward wraps past the start", false, true, 0.2f, 0.5f, 119.7f},
    };
    for (const Case& c : cases) {
        CZClock clock;
        clock.SetTime(c.time);
        clock.SetBool(CZClock::kForwardParam, c.forward);
        clock.SetBool(CZClock::kLoopParam, c.loop);
        // Must come before AddPendingDelta, because the change from stopped to playing sets the
        // pending delta to zero and nothing would be left to advance by.
        clock.SetBool(CZClock::kPlayingParam, true);
        clock.AddPendingDelta(c.delta);
        EXPECT_EQ(clock.Evaluate(), 7) << c.what;
        EXPECT_NEAR(clock.GetTime(), c.expected, kEps) << c.what;
        EXPECT_EQ(clock.GetPendingDelta(), 0.0f) << c.what;
    }
}

TEST(Clock, ASpeedReadFromTheStreamScalesTheAdvance) {
    CZClock clock;
    ASSERT_EQ(ReadClock(clock, ClockBytes({10, 2.5f, true, true, false, 0, 120}), false), 7);
    // Added after the read, which clears the pending delta. The stream already sets the clock
    // playing, so the time becomes 10 + 2 * 2.5 = 15.
    clock.AddPendingDelta(2);
    EXPECT_EQ(clock.Evaluate(), 7);
    EXPECT_NEAR(clock.GetTime(), 15.0f, kEps);
}

// A new clock is stopped. Evaluate then answers 5555 instead of 7 and leaves the pending delta in
// place rather than consuming it.
TEST(Clock, StoppedClockAnswersNotHandledAndChangesNothing) {
    CZClock clock;
    clock.SetTime(4);
    clock.AddPendingDelta(1);
    EXPECT_EQ(clock.Evaluate(), 5555);
    EXPECT_EQ(clock.GetTime(), 4.0f);
    EXPECT_EQ(clock.GetPendingDelta(), 1.0f);
}

TEST(Clock, PlayingFlipsOnlyOnAChangeAndForwardReadsFalseWhileStopped) {
    CZClock clock;
    EXPECT_FALSE(clock.GetBool(CZClock::kPlayingParam));
    EXPECT_TRUE(clock.IsForward());
    // The parameter and the getter differ here: IsForward gives the stored direction even while
    // the clock is stopped, but the parameter is true only when the clock is also playing.
    EXPECT_FALSE(clock.GetBool(CZClock::kForwardParam)) << "stopped: forward reads false";
    EXPECT_TRUE(clock.GetBool(CZClock::kLoopParam));

    clock.AddPendingDelta(0.5f);
    clock.SetBool(CZClock::kPlayingParam, false);
    EXPECT_EQ(clock.GetPendingDelta(), 0.5f) << "no change: the pending delta stays";
    clock.SetBool(CZClock::kPlayingParam, true);
    EXPECT_EQ(clock.GetPendingDelta(), 0.0f);
    EXPECT_TRUE(clock.GetBool(CZClock::kPlayingParam));
    EXPECT_TRUE(clock.GetBool(CZClock::kForwardParam));
    clock.SetBool(CZClock::kForwardParam, false);
    EXPECT_FALSE(clock.GetBool(CZClock::kForwardParam));
    EXPECT_FALSE(clock.IsForward());
    clock.SetBool(CZClock::kLoopParam, false);
    EXPECT_FALSE(clock.GetBool(CZClock::kLoopParam));
    clock.AddPendingDelta(0.25f);
    clock.SetBool(CZClock::kPlayingParam, false);
    EXPECT_EQ(clock.GetPendingDelta(), 0.0f);
}

TEST(Clock, IsAProcessorOfClass59WhoseOnlyOutputIsItselfWithEveryParameter) {
    CZClock clock;
    for (int32_t id : {1, 4, 5, 59, 60}) EXPECT_TRUE(clock.IsKindOf(id)) << id;
    EXPECT_FALSE(clock.IsKindOf(61));
    EXPECT_EQ(clock.GetClassID(), 59);
    EXPECT_EQ(clock.GetRecordTag(), 10000);
    EXPECT_EQ(clock.GetRecordEndTag(), 10001);
    EXPECT_FALSE(clock.IsExposedByName());

    EXPECT_EQ(clock.GetOutputCount(), 1);
    const ZProcessorPort out = ZGetOutputPort(clock, 0);
    EXPECT_EQ(out.entity, &clock);
    EXPECT_EQ(out.id, zparam::kAny);
    EXPECT_EQ(clock.GetInputCount(), 0);

    // Relies on the parameter ids being consecutive, with the float parameters up to kEndParam and
    // the bool ones after it. A new id placed between them has to fit this split.
    for (CZParamID id = CZClock::kTimeParam; id <= CZClock::kLoopParam; ++id) {
        EXPECT_EQ(clock.GetParamType(id), id <= CZClock::kEndParam ? CZValueKind::Float : CZValueKind::Bool)
            << id;
        EXPECT_FALSE(clock.IsParamAnimatable(id)) << id;
    }
    EXPECT_EQ(clock.GetParamType(CZProcessor::kActiveParam), CZValueKind::Bool);
    EXPECT_EQ(clock.GetParamType(CZProcessor::kGizmoVisibleParam), CZValueKind::Bool);
    EXPECT_TRUE(clock.IsParamAnimatable(CZProcessor::kGizmoVisibleParam));
    EXPECT_EQ(clock.GetParamType(40002006), CZValueKind::None);

    // The same values through the generic access.
    CZTypedValue v;
    v.SetFloat(7.77f);
    // The generic path applies the same rounding as SetFloat, so 7.77 is stored as 7.8.
    clock.SetValue(CZClock::kTimeParam, v);
    CZTypedValue got;
    clock.GetValue(CZClock::kTimeParam, got);
    EXPECT_EQ(got.GetKind(), CZValueKind::Float);
    EXPECT_NEAR(got.GetFloat(), 7.8f, kEps);
}

TEST(Clock, TheSceneLayerRegistersTheClockWithTheEntityFactory) {
    CZEntityFactory factory;
    ZRegisterSceneClasses(factory);
    CZEntity* e = nullptr;
    // ASSERT, because the entity pointer is dereferenced next and stays null if nothing was
    // created. The test owns the new entity and hands it back through DeleteEntity.
    ASSERT_EQ(factory.CreateProcessorFromTag(CZClock::kRecordTag, e), 7);
    EXPECT_EQ(e->GetClassID(), CZClock::kClassID);
    EXPECT_EQ(e->GetRecordTag(), CZClock::kRecordTag);
    CZEntityFactory::DeleteEntity(e);
}

TEST(Clock, DataPassRoundTripsByteForByte) {
    const ZClockState states[] = {
        {0, 1, false, true, true, 0, 120},
        {12.3f, 0.5f, true, false, false, 2.5f, 300},
        {119.9f, -1, true, true, false, 119, 120},
    };
    for (const ZClockState& s : states) {
        // The flag byte 0x02 makes the gizmo visible, as checked below, and has to survive the
        // rewrite along with the clock's own fields.
        const Bytes bytes = ClockBytes(s, 0x02);
        CZClock clock;
        clock.AddPendingDelta(3);
        ASSERT_EQ(ReadClock(clock, bytes, false), 7);
        // Exact comparison is right here, since the floats read must equal those written; a
        // tolerance could hide a value changed on the way.
        EXPECT_EQ(clock.GetTime(), s.time);
        EXPECT_EQ(clock.GetSpeed(), s.speed);
        EXPECT_EQ(clock.IsPlaying(), s.playing);
        EXPECT_EQ(clock.IsForward(), s.forward);
        EXPECT_EQ(clock.IsLooping(), s.loop);
        EXPECT_EQ(clock.GetStartTime(), s.start);
        EXPECT_EQ(clock.GetEndTime(), s.end);
        EXPECT_TRUE(clock.IsGizmoVisible());
        EXPECT_EQ(clock.GetPendingDelta(), 0.0f);
        EXPECT_EQ(WriteClock(clock), bytes);
    }
    // A fresh clock writes its defaults.
    CZClock fresh;
    EXPECT_EQ(WriteClock(fresh), ClockBytes({0, 1, false, true, true, 0, 120}));
    // ReadData is the reading without merge.
    CZClock other;
    const Bytes bytes = ClockBytes(states[1]);
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(other.ReadData(in), 7);
    EXPECT_EQ(other.GetEndTime(), 300.0f);
    EXPECT_TRUE(other.IsPlaying());
}

TEST(Clock, MergingKeepsTheRunningStateAndWidensTheRange) {
    CZClock clock;
    Configure(clock, 10, 120, 50);
    clock.SetBool(CZClock::kPlayingParam, true);
    clock.AddPendingDelta(0.4f);
    // The incoming range 0 to 300 encloses 10 to 120, so both ends move outwards. The incoming
    // time, speed and flags are dropped, but the pending delta is cleared just as in a plain read.
    ASSERT_EQ(ReadClock(clock, ClockBytes({200, 3, false, false, false, 0, 300}), true), 7);
    EXPECT_EQ(clock.GetTime(), 50.0f);
    EXPECT_EQ(clock.GetSpeed(), 1.0f);
    EXPECT_TRUE(clock.IsPlaying());
    EXPECT_TRUE(clock.IsForward());
    EXPECT_TRUE(clock.IsLooping());
    EXPECT_EQ(clock.GetStartTime(), 0.0f);
    EXPECT_EQ(clock.GetEndTime(), 300.0f);
    EXPECT_EQ(clock.GetPendingDelta(), 0.0f);

    // A narrower incoming range changes nothing.
    ASSERT_EQ(ReadClock(clock, ClockBytes({1, 1, true, true, true, 20, 60}), true), 7);
    EXPECT_EQ(clock.GetStartTime(), 0.0f);
    EXPECT_EQ(clock.GetEndTime(), 300.0f);
    EXPECT_EQ(clock.GetTime(), 50.0f);
}

TEST(Clock, ATruncatedReadKeepsTheFieldsReadSoFar) {
    const Bytes whole = ClockBytes({33, 2, true, false, false, 5, 60});
    // The data is 21 bytes long and the start time begins at offset 13, so the 15 bytes left hold
    // only half of it. The start and end therefore keep the defaults 0 and 120, while the five
    // fields before them are already stored.
    const Bytes bytes(whole.begin(), whole.end() - 6);  // ends inside the start time
    CZClock clock;
    EXPECT_EQ(ReadClock(clock, bytes, false), -4);
    EXPECT_EQ(clock.GetTime(), 33.0f);
    EXPECT_EQ(clock.GetSpeed(), 2.0f);
    EXPECT_TRUE(clock.IsPlaying());
    EXPECT_FALSE(clock.IsForward());
    EXPECT_FALSE(clock.IsLooping());
    EXPECT_EQ(clock.GetStartTime(), 0.0f);
    EXPECT_EQ(clock.GetEndTime(), 120.0f);
}

}  // namespace clock_test
