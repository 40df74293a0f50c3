// The sensors that follow the clock, the frame rate and arriving data, tick
// by tick on the scene's stepped universe clock: the time sensor's ports at
// their times (lateness exact, again after a loop), its port list kept in
// time order, pulse trains, the frame-rate hysteresis and a download.
#include "behaviours/sensors/TimeSensors.h"

#include "scene/objects/FullKS.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/behaviours/UniverseSensorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace time_sensors_test {

using namespace zexpr;

// A time sensor with a port (and a recording action on it) per time.
struct TimeRig : ZSensorRig<CZTimeSensor> {
    // The base starts with no ports, since each time makes its own. AddTimePort answers the sorted
    // index, so the times must be given in rising order for action i to sit on port i.
    explicit TimeRig(std::initializer_list<float> times) : ZSensorRig<CZTimeSensor>(0) {
        for (float t : times) Watch(sensor.AddTimePort(t, false));
    }
};

TEST(TimeSensor, EachTimeFiresOnceWhenPassedWithItsExactLatenessAndAgainAfterALoop) {
    TimeRig rig({1.0f, 2.0f});
    // The clock wraps at 2.5, so 110 ticks of 0.05 cover two full passes and half a second of a
    // third, which ends before the time 1.0. Four firings are therefore expected.
    rig.fw.clock->SetEndParam(2.5f);
    ASSERT_EQ(rig.sensor.GetTimes(), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_STREQ(rig.sensor.GetPortName(1), "AtTime");
    std::vector<std::string> fired;
    bool looped = false;
    float previous = 0.0f;
    for (int tick = 0; tick < 110; ++tick) {
        const std::string events = rig.Tick(0.05f);
        const float t = rig.fw.clock->GetTime();
        // The time going down is the only sign of the loop that this test uses.
        if (t < previous) looped = true;
        previous = t;
        if (events.empty()) continue;
        // The two ports are a second apart and a tick is 0.05, so at most one can fire per tick.
        ASSERT_EQ(rig.lateness.size(), 1u) << events;
        const float time = events[0] == '0' ? 1.0f : 2.0f;
        EXPECT_GT(t, time) << "never at the time itself";
        // Compared for equality on purpose: the lateness must be the same float subtraction, with
        // no error from summing up the steps.
        EXPECT_EQ(rig.lateness[0], t - time) << "lateness is the clock time less the port's";
        EXPECT_LE(rig.lateness[0], 0.05f + 1e-6f);
        // The rig goes on collecting, so the list is emptied to keep the check for a single entry
        // valid on the next event.
        rig.lateness.clear();
        fired.push_back(std::string(1, events[0]) + (looped ? " after the loop" : ""));
    }
    EXPECT_TRUE(looped);
    EXPECT_EQ(fired, (std::vector<std::string>{"0", "1", "0 after the loop", "1 after the loop"}));
}

TEST(TimeSensor, ATimeReachedExactlyWaitsForTheNextTickAndAStoppedClockFiresNothing) {
    TimeRig rig({1.0f});
    EXPECT_EQ(rig.TickAt(0.9f), "");
    EXPECT_EQ(rig.TickAt(1.0f), "");
    // The event reads as port @ lateness: the clock is at 1.1, the port's time is 1.0. The time
    // must be strictly passed, which is why 1.0 itself was silent.
    EXPECT_EQ(rig.TickAt(1.1f), "0@0.1000");
    // Set back, stopped: the sensor only follows the time.
    rig.fw.clock->SetPlaying(false);
    EXPECT_EQ(rig.TickAt(0.5f), "");
    EXPECT_EQ(rig.TickAt(1.5f), "");
    rig.fw.clock->SetPlaying(true);
    // Stopped ticks still move the sensor's last seen time, here to 1.5. The step from 1.5 to 1.6
    // contains no port, so nothing is made up for afterwards.
    EXPECT_EQ(rig.TickAt(1.6f), "") << "passed while stopped";
    rig.fw.clock->SetForward(false);
    // Going backward across 1.0 is silent too, but it sets the last seen time to 0.5, so the
    // forward step to 1.2 passes the port again.
    EXPECT_EQ(rig.TickAt(0.5f), "");
    rig.fw.clock->SetForward(true);
    EXPECT_EQ(rig.TickAt(1.2f), "0@0.2000");
}

TEST(TimeSensor, AddTimePortClampsIntoTheClockAndReusesAnEqualTime) {
    TimeRig rig({2.0f});
    EXPECT_EQ(rig.sensor.AddTimePort(500.0f, false), 1);
    // The clock ends at 120 here, so a time of 500 is stored just before that end, where the clock
    // can still pass it.
    EXPECT_EQ(rig.sensor.GetTimes().back(), 120.0f - 0.1f) << "beyond the end: end - 0.1";
    // Stored as 0 and sorted to the front, which moves the other times up by one index. Callers
    // must not keep an index across an insertion.
    EXPECT_EQ(rig.sensor.AddTimePort(-5.0f, false), 0);
    EXPECT_EQ(rig.sensor.GetTimes().front(), 0.0f);
    ASSERT_EQ(rig.sensor.GetPortCount(), 3);
    EXPECT_EQ(rig.sensor.AddTimePort(2.0f, true), 1) << "the equal time's index";
    EXPECT_EQ(rig.sensor.GetPortCount(), 3);
    EXPECT_EQ(rig.sensor.AddTimePort(2.0f, false), 2) << "without reuse a new port after the equal time";
    EXPECT_EQ(rig.sensor.GetTimes(), (std::vector<float>{0.0f, 2.0f, 2.0f, 119.9f}));
    // Not a number has no place in the time order, so it is refused with -1 and no port is made.
    EXPECT_EQ(rig.sensor.AddTimePort(std::numeric_limits<float>::quiet_NaN(), false), -1);
    EXPECT_EQ(rig.sensor.GetPortCount(), 4);
    // Every call of AddTriggerAtTime makes a port.
    EXPECT_NE(rig.sensor.AddTriggerAtTime(rig.actions[0].get(), 2.0f), nullptr);
    EXPECT_EQ(rig.sensor.GetPortCount(), 5);
}

TEST(TimeSensor, MovingATimeCarriesItsPortTriggersAndAddressesToItsSortedPlace) {
    TimeRig rig({1.0f, 2.0f, 3.0f});
    // Kept to show by its address that the same port object moves along with its time and is not
    // made anew.
    CZSensorEventPort* moved = rig.sensor.GetPort(0);
    CZEntityAddr address;
    // An address that names element 0 of the port list. The sensor has to update it when sorting
    // moves that element.
    address.SetParamElement(&rig.sensor, CZSensor::kPortsParam, 0);
    EXPECT_EQ(rig.sensor.GetParamType(CZSensor::kPortsParam), CZValueKind::Float);
    // An element of the port list reads as a float, the time of the port, so writing the element
    // moves the port.
    EXPECT_EQ(rig.sensor.GetFloatAt(CZSensor::kPortsParam, 1, 0), 2.0f);

    // 1.0 becomes 5.0, beyond both other times, so the port goes from index 0 to 2 and the other
    // two move down by one.
    rig.sensor.SetFloatAt(CZSensor::kPortsParam, 0, 0, 5.0f);
    EXPECT_EQ(rig.sensor.GetTimes(), (std::vector<float>{2.0f, 3.0f, 5.0f}));
    EXPECT_EQ(rig.sensor.GetPort(2), moved);
    EXPECT_EQ(rig.sensor.GetTriggerAction(2, 0), rig.actions[0].get());
    EXPECT_EQ(address.GetElement(), 2);
    EXPECT_EQ(rig.sensor.GetPortTime(2), 5.0f);

    // Within its neighbours a time stays in place, rounded to the grid.
    rig.sensor.SetTime(1, 4.04f);
    // 4.04 rounds to 4.0 on the grid of tenths and still lies between 2.0 and 5.0, so no port
    // changes place.
    EXPECT_EQ(rig.sensor.GetTimes(), (std::vector<float>{2.0f, 4.0f, 5.0f}));
    // Back to the front; a negative time becomes 0.
    rig.sensor.SetTime(2, -1.0f);
    EXPECT_EQ(rig.sensor.GetTimes(), (std::vector<float>{0.0f, 2.0f, 4.0f}));
    EXPECT_EQ(rig.sensor.GetPort(0), moved);
    EXPECT_EQ(address.GetElement(), 0);
    // Indices outside the times, and times that are not numbers, change nothing.
    for (int32_t i : {-1, 3, 100}) rig.sensor.SetTime(i, 1.0f);
    // Both values are refused before any sorting: not a number compares false with everything and
    // would break the order of the list.
    rig.sensor.SetTime(0, std::numeric_limits<float>::quiet_NaN());
    rig.sensor.SetTime(0, std::numeric_limits<float>::infinity());
    EXPECT_EQ(rig.sensor.GetTimes(), (std::vector<float>{0.0f, 2.0f, 4.0f}));
    EXPECT_EQ(rig.sensor.GetPort(0), moved);
}

TEST(TimeSensor, APortLeftWithoutTriggersGoesWithItsTimeWhileTwoRemain) {
    TimeRig rig({1.0f, 2.0f});
    CZSensorEventPort* second = rig.sensor.GetPort(1);
    // Answers: 0 once the port went, else its remaining triggers, or the
    // port count when below 2.
    EXPECT_EQ(rig.sensor.RemoveActionTrigger(rig.actions[0].get(), 0), 0);
    // Times and ports shrink together, so the second port is now index 0. Their indices must stay
    // parallel.
    EXPECT_EQ(rig.sensor.GetTimes(), (std::vector<float>{2.0f}));
    EXPECT_EQ(rig.sensor.GetPort(0), second);
    EXPECT_EQ(rig.sensor.ClearPortTriggers(0), 1);
    EXPECT_EQ(rig.sensor.GetPortCount(), 1) << "the last port stays";
    EXPECT_EQ(rig.sensor.GetTimeCount(), 1);
    // Removing the time explicitly takes even the last port, which clearing its triggers had kept.
    // Repeating it on the empty list does nothing.
    rig.sensor.RemoveTimeAt(0);
    EXPECT_EQ(rig.sensor.GetPortCount(), 0);
    rig.sensor.RemoveTimeAt(0);
    EXPECT_TRUE(std::isnan(rig.sensor.GetPortTime(0))) << "no port, no time";
}

// Start 0, end 100, period 10.
struct PulseRig : ZSensorRig<CZTimePulseSensor> {
    // Port 1 reports the start, 2 a pulse and 3 the end, and port 0 fires along with each of them.
    // A start therefore reads "1 0", a pulse "0 2" and an end "0 3".
    PulseRig() : ZSensorRig<CZTimePulseSensor>(4) {}
};

TEST(TimePulseSensor, AJumpOverThreePeriodsFiresThreePulsesOrOnePerTick) {
    struct Row {
        bool onePerTick;
        const char* atFive;
        const char* atThirtyFive;
        int32_t count;
    };
    // The step from 5 to 35 passes the pulses at 10, 20 and 30. With one pulse per tick they are
    // reported once, but the count still goes to 3, so it follows the clock and not the events.
    const Row rows[] = {{false, "1 0", "0 2 0 2 0 2", 3}, {true, "1 0", "0 2", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.onePerTick);
        PulseRig rig;
        rig.sensor.SetBool(CZTimePulseSensor::kOnePulsePerTickParam, row.onePerTick);
        EXPECT_EQ(rig.TickAt(5.0f), row.atFive);
        EXPECT_TRUE(rig.sensor.IsRunning());
        EXPECT_EQ(rig.TickAt(35.0f), row.atThirtyFive);
        EXPECT_EQ(rig.sensor.GetPulseCount(), row.count);
        EXPECT_EQ(rig.TickAt(39.0f), "");
        // Unlike a port of the time sensor, a pulse comes when its time is reached exactly: 40
        // fires at 40.
        EXPECT_EQ(rig.TickAt(40.0f), "0 2");
    }
}

TEST(TimePulseSensor, TheTrainEndsAtItsEndAndAPausedClockKeepsItsPlace) {
    for (bool onePerTick : {false, true}) {
        SCOPED_TRACE(onePerTick);
        PulseRig rig;
        rig.sensor.SetOnePulsePerTick(onePerTick);
        // 25 holds two whole periods of 10, so the end becomes 20, and the jump to 30 below passes
        // it.
        rig.sensor.SetFloat(CZTimePulseSensor::kEndParam, 0, 25.0f);
        EXPECT_EQ(rig.sensor.GetEnd(), 20.0f) << "whole periods only";
        EXPECT_EQ(rig.TickAt(0.0f), "1 0");
        // Paused inside the range: running, silent.
        rig.fw.clock->SetPlaying(false);
        EXPECT_EQ(rig.TickAt(5.0f), "");
        EXPECT_TRUE(rig.sensor.IsRunning());
        rig.fw.clock->SetPlaying(true);
        // Past the end: without one pulse per tick the pulse at 10 that was
        // jumped over, then the end (the end itself is no pulse).
        EXPECT_EQ(rig.TickAt(30.0f), onePerTick ? "0 3" : "0 2 0 3");
        EXPECT_FALSE(rig.sensor.IsRunning());
        // The end also clears the count, so a later pass begins again at 0 pulses.
        EXPECT_EQ(rig.sensor.GetPulseCount(), 0);
        EXPECT_EQ(rig.TickAt(31.0f), "");
        // Paused outside the range: the count starts again.
        rig.fw.clock->SetPlaying(false);
        EXPECT_EQ(rig.TickAt(15.0f), "");
        rig.fw.clock->SetPlaying(true);
        // At 16 one whole period has gone by while the count is 0, so one pulse is due. No start
        // is reported, because the start was already passed when the clock resumed.
        EXPECT_EQ(rig.TickAt(16.0f), "0 2") << "resumed: the pulse at 10";
    }
}

TEST(TimePulseSensor, WritesKeepWholePeriodsOnTheTenthGrid) {
    struct Row {
        const char* what;
        CZParamID id;
        float value;
        // The values expected after the single write, including those that the write has to adjust
        // or leave alone.
        float start, end, period;
    };
    // From start 0, end 100, period 10.
    const Row rows[] = {
        {"end 35 is cut to 30", CZTimePulseSensor::kEndParam, 35.0f, 0.0f, 30.0f, 10.0f},
        {"end before the start is ignored", CZTimePulseSensor::kEndParam, -1.0f, 0.0f, 100.0f, 10.0f},
        {"end rounded to the grid", CZTimePulseSensor::kEndParam, 40.04f, 0.0f, 40.0f, 10.0f},
        {"start moves the train", CZTimePulseSensor::kStartParam, 5.0f, 5.0f, 105.0f, 10.0f},
        {"start at the end is ignored", CZTimePulseSensor::kStartParam, 100.0f, 0.0f, 100.0f, 10.0f},
        {"period cuts the end", CZTimePulseSensor::kPeriodParam, 30.0f, 0.0f, 90.0f, 30.0f},
        {"period below 0.1", CZTimePulseSensor::kPeriodParam, 0.05f, 0.0f, 100.0f, 0.1f},
        {"period not a number", CZTimePulseSensor::kPeriodParam, std::numeric_limits<float>::quiet_NaN(),
         0.0f, 100.0f, 0.1f},
        {"end not finite", CZTimePulseSensor::kEndParam, std::numeric_limits<float>::infinity(), 0.0f, 100.0f,
         10.0f},
        {"start not finite", CZTimePulseSensor::kStartParam, -std::numeric_limits<float>::infinity(), 0.0f,
         100.0f, 10.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new sensor per row, so each write starts from the defaults. Moving the start to 5
        // keeps the length of 100 and so moves the end to 105; a period of 30 fits three times,
        // which cuts the end to 90.
        CZTimePulseSensor s;
        s.SetFloat(row.id, 0, row.value);
        EXPECT_EQ(s.GetStart(), row.start);
        EXPECT_EQ(s.GetEnd(), row.end);
        EXPECT_EQ(s.GetPeriod(), row.period);
    }
    // 0.9 holds three periods of 0.3, although 0.9f / 0.3f is 2.9999998.
    ASSERT_LT(0.9f / 0.3f, 3.0f);
    // A quotient just below a whole number through rounding counts as that number, whereas 0.8999
    // / 0.3 is about 2.9997 and is really short of three.
    EXPECT_EQ(CZTimePulseSensor::WholePeriods(0.9f, 0.3f), 3);
    EXPECT_EQ(CZTimePulseSensor::WholePeriods(0.8999f, 0.3f), 2);
    // 3e38 / 0.1 is beyond the float range and becomes infinite, so the count must be limited
    // before it is converted to an integer.
    EXPECT_EQ(CZTimePulseSensor::WholePeriods(3e38f, 0.1f), std::numeric_limits<int32_t>::max());
    CZTimePulseSensor s;
    // The period goes first: the end is cut to whole periods of the current period, and 0.9 does
    // not hold even one of the default 10.
    s.SetPeriod(0.3f);
    s.SetEnd(0.9f);
    EXPECT_EQ(s.GetEnd(), ZRoundToTenth(0.9f));
    // An end of exactly 0.9f (as a stream stores it) keeps its three periods
    // when the period is written.
    const Bytes record = Cat({U8(0), U8(1), F32(0.0f), F32(0.9f), F32(10.0f), U8(0)});
    CZIMemoryStream in(record.data(), record.size());
    in.SetVersion(5, 0, 7, 0);
    // Reading keeps the stored end as it is, although 0.9 is no multiple of the stored period of
    // 10.
    ASSERT_EQ(s.ReadData(in), 7);
    s.SetPeriod(0.3f);
    EXPECT_EQ(s.GetEnd(), 0.9f);
}

TEST(TimePulseSensor, APulseComesAtTheClockTimeOfEachWholePeriod) {
    PulseRig rig;
    rig.sensor.SetOnePulsePerTick(false);
    rig.sensor.SetPeriod(0.3f);
    // 1.2 holds four periods of 0.3. The first three end in pulses at 0.3, 0.6 and 0.9, and the
    // fourth in the end event, which replaces a pulse.
    rig.sensor.SetEnd(1.2f);
    std::string events;
    for (float t : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f})
        events += rig.TickAt(t) + "|";
    EXPECT_EQ(events, "1 0|||0 2|||0 2|||0 2|||0 3|");
}

TEST(FrameRateSensor, CrossesItsThresholdWithOneFramePerSecondOfHysteresis) {
    ZSensorRig<CZFrameRateSensor, ZFakeRoleFramework<ZFakeViewServices>> rig(2);  // the rate measured
    struct Step {
        float rate;
        const char* events;
        bool above;
    };
    // Around the threshold of 20 the rate must reach 21 to count as above and fall below 19 to
    // count as below. Between them the state stays, so 20.5 is below on the way up and above on
    // the way down.
    const Step steps[] = {{0.0f, "", false}, {19.0f, "", false}, {20.5f, "", false},  {21.0f, "0", true},
                          {20.5f, "", true}, {19.5f, "", true},  {18.9f, "1", false}, {19.9f, "", false},
                          {0.0f, "", false}, {25.0f, "0", true}};
    for (const Step& s : steps) {
        rig.fw.fake.frameRate = s.rate;
        EXPECT_EQ(rig.Tick(), s.events) << s.rate;
        EXPECT_EQ(rig.sensor.IsAbove(), s.above) << s.rate;
    }
    // The first measurement above the threshold is taken silently.
    ZSensorRig<CZFrameRateSensor, ZFakeRoleFramework<ZFakeViewServices>> other(2);
    other.fw.fake.frameRate = 30.0f;
    // With no earlier state there is no crossing to report, so the sensor only takes over that it
    // is above.
    EXPECT_EQ(other.Tick(), "");
    EXPECT_TRUE(other.sensor.IsAbove());
    other.sensor.SetFloat(CZFrameRateSensor::kThresholdParam, 0, -1.0f);
    EXPECT_EQ(other.sensor.GetThreshold(), 20.0f) << "a negative write is ignored";
}

TEST(DownloadSensor, FiresWhenItsEntityIsLoadedButNotForOneLoadedAlready) {
    ZSensorRig<CZDownloadSensor> rig(1);
    CZFullKS loaded, arriving;
    loaded.SetLoaded();
    rig.sensor.SetWatched(&loaded);
    // The loaded state is taken when the entity is set. That is why the tick after it sees no
    // change and stays silent.
    EXPECT_TRUE(rig.sensor.WasLoaded());
    EXPECT_EQ(rig.Tick(), "");
    rig.sensor.SetWatched(&arriving);
    // Watching another entity leaves the lists of the first one, so only the new one can reach the
    // sensor.
    EXPECT_EQ(loaded.GetSensors().Find(&rig.sensor), -1);
    EXPECT_EQ(arriving.GetSensors().Find(&rig.sensor), 0);
    EXPECT_EQ(rig.sensor.GetLinkCount(), 1);
    EXPECT_EQ(rig.sensor.GetLink(0), &arriving);
    EXPECT_EQ(rig.Tick(), "");
    arriving.SetLoaded();
    // The event comes from the change between two ticks: not loaded at the tick before, loaded
    // now. The next tick finds the state unchanged.
    EXPECT_EQ(rig.Tick(), "0");
    EXPECT_EQ(rig.Tick(), "");
    rig.sensor.Reset();
    EXPECT_EQ(rig.sensor.GetLinkCount(), 0);
    EXPECT_EQ(arriving.GetSensors().Find(&rig.sensor), -1);
}

}  // namespace time_sensors_test
