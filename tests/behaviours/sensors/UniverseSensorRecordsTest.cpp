// The stream records of the sensors evaluated once per tick, from hand-built
// bytes (tools/fixtures/universe_sensor_records.py): one table drives
// reading, the fields read, byte-exact writing, the reads that must fail
// and every truncation; no link outlives a sensor's reset.
#include "behaviours/scripts/ScriptMap.h"
#include "behaviours/sensors/ParamSensors.h"
#include "behaviours/sensors/SpatialSensors.h"
#include "behaviours/sensors/TimeSensors.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace universe_sensor_records_test {

using Bytes = std::vector<uint8_t>;

// Joins directory, prefix, name and extension: "time" with ".read" opens
// universe_sensor_time.read. A file that can't be opened fails the expectation without stopping
// the test, and the result is then empty.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/universe_sensor_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// An action at stream address 20, an object at 30, a script map at 40 and
// poses at 50 and 51.
struct World {
    World() {
        Register(action, 20);
        Register(object, 30);
        Register(script, 40);
        Register(pose, 50);
        Register(other, 51);
    }
    // Gives the entity its address and enters it in the fake framework's table under the same
    // number, so that a reference read from a record can be resolved to it. The table holds plain
    // pointers to members of this struct.
    void Register(CZEntity& e, int32_t address) {
        e.SetFramework(&fw);
        e.SetStreamAddress(address);
        fw.fake.entities[address] = &e;
    }
    // No sensor is left in any list.
    void ExpectNoLinks() {
        for (CZIOEntity* e : std::initializer_list<CZIOEntity*>{&object, &pose, &other})
            EXPECT_EQ(e->GetSensors().GetCount(), 0);
        // The script map and the action keep their own back lists, of owners and of triggers, so
        // the loop over sensor lists doesn't cover them.
        EXPECT_EQ(script.GetOwnerCount(), 0);
        EXPECT_EQ(action.GetTriggerCount(), 0);
    }
    // Declared first and so destroyed last: the entities below point to it until they are gone.
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    ZRecordingAction action;
    CZNullObject object;
    CZScriptMap script;
    CZFullKS pose, other;
};

using Check = std::function<void(CZSensor&, World&)>;

// Returns a factory, not a sensor, so the constant table owns no sensors and each read can start
// from a fresh one.
template <class T>
std::function<std::unique_ptr<CZSensor>()> Make() {
    return [] { return std::make_unique<T>(); };
}
// A cast to a reference throws on the wrong type, so a row with a mismatched class fails instead
// of going on with a null pointer.
template <class T>
T& As(CZSensor& s) {
    return dynamic_cast<T&>(s);
}

// The name selects the fixture files. A result of 7 is a successful read, which is then checked
// and written back; a negative one is the exact error expected, and such a row needs neither a
// check nor a .write file. The check may also be empty for a good record, which then rests on the
// byte comparison.
struct Row {
    const char* name;
    std::function<std::unique_ptr<CZSensor>()> make;
    int32_t result;
    Check check;
};

const Row kRows[] = {
    {"time", Make<CZTimeSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(As<CZTimeSensor>(s).GetTimes(), (std::vector<float>{1.0f, 2.5f}));
         EXPECT_EQ(s.GetTriggerCount(0), 1);
     }},
    {"time_equal", Make<CZTimeSensor>(), 7,
     [](CZSensor& s, World&) {
         // Equal neighbours are accepted while the time_decreasing row fails, so the times need
         // only never fall.
         EXPECT_EQ(As<CZTimeSensor>(s).GetTimes(), (std::vector<float>{3.0f, 3.0f}));
     }},
    {"time_fewer_ports", Make<CZTimeSensor>(), 7,
     [](CZSensor& s, World&) {
         // The number of times and the number of ports are independent: two times are kept
         // although there is only one port.
         EXPECT_EQ(As<CZTimeSensor>(s).GetTimeCount(), 2);
         EXPECT_EQ(s.GetPortCount(), 1);
     }},
    {"time_more_ports", Make<CZTimeSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_TRUE(std::isnan(As<CZTimeSensor>(s).GetPortTime(1))); }},
    {"time_negative_count", Make<CZTimeSensor>(), -4, {}},
    {"time_count_past_end", Make<CZTimeSensor>(), -4, {}},
    {"time_not_finite", Make<CZTimeSensor>(), -4, {}},
    {"time_infinite", Make<CZTimeSensor>(), -4, {}},
    {"time_decreasing", Make<CZTimeSensor>(), -4, {}},
    {"pulse", Make<CZTimePulseSensor>(), 7,
     [](CZSensor& s, World&) {
         auto& p = As<CZTimePulseSensor>(s);
         EXPECT_EQ(p.GetStart(), 1.0f);
         EXPECT_EQ(p.GetEnd(), 31.0f);
         EXPECT_EQ(p.GetPeriod(), 5.0f);
         EXPECT_FALSE(p.GetOnePulsePerTick());
         EXPECT_EQ(s.GetTriggerCount(2), 1);
     }},
    {"pulse_short_period", Make<CZTimePulseSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_EQ(As<CZTimePulseSensor>(s).GetPeriod(), 0.1f); }},
    {"pulse_nan_period", Make<CZTimePulseSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_EQ(As<CZTimePulseSensor>(s).GetPeriod(), 0.1f); }},
    {"pulse_endless", Make<CZTimePulseSensor>(), -4, {}},
    {"frame_rate", Make<CZFrameRateSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(As<CZFrameRateSensor>(s).GetThreshold(), 12.5f);
         EXPECT_FALSE(s.IsActive());
     }},
    {"download", Make<CZDownloadSensor>(), 7,
     [](CZSensor& s, World& w) {
         // A link has two ends, the sensor's own entry and its place in the target's sensor list.
         // Both are checked, since Reset has to undo both.
         EXPECT_EQ(s.GetLink(0), &w.object);
         EXPECT_EQ(w.object.GetSensors().Find(&s), 0);
     }},
    {"download_none", Make<CZDownloadSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_EQ(s.GetLinkCount(), 0); }},
    {"change", Make<CZParamChangeSensor>(), 7,
     [](CZSensor& s, World& w) {
         auto& c = As<CZParamChangeSensor>(s);
         EXPECT_EQ(c.GetTolerance(), 0.5f);
         EXPECT_EQ(c.GetWatched().GetEntity(), &w.pose);
         EXPECT_EQ(c.GetWatched().GetParamID(), CZFullKS::kPositionX);
         EXPECT_EQ(w.pose.GetSensors().Find(&s), 0);
     }},
    {"range_float", Make<CZParamRangeSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(As<CZParamRangeSensor>(s).GetLow().GetFloat(), 1.0f);
         EXPECT_EQ(As<CZParamRangeSensor>(s).GetHigh().GetFloat(), 2.0f);
     }},
    {"range_long", Make<CZParamRangeSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_EQ(As<CZParamRangeSensor>(s).GetLow().GetLong(), -3); }},
    {"range_vct3", Make<CZParamRangeSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(s.GetParamType(CZParamRangeSensor::kHighParam), CZValueKind::Vct3);
         // The assertion guards the dereference on the next line. It leaves only this lambda, so
         // the caller still goes on to write the sensor.
         ASSERT_NE(As<CZParamRangeSensor>(s).GetHigh().GetVct3(), nullptr);
         EXPECT_EQ(As<CZParamRangeSensor>(s).GetHigh().GetVct3()->z, 3.0f);
     }},
    {"range_color", Make<CZParamRangeSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(s.GetParamType(CZParamRangeSensor::kLowParam), CZValueKind::Color);
     }},
    {"range_string", Make<CZParamRangeSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_STREQ(As<CZParamRangeSensor>(s).GetHigh().GetText(), "m"); }},
    {"range_bool", Make<CZParamRangeSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_TRUE(As<CZParamRangeSensor>(s).GetHigh().GetBool()); }},
    {"range_unset", Make<CZParamRangeSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(s.GetParamType(CZParamRangeSensor::kLowParam), CZValueKind::None);
     }},
    {"range_bad_kind", Make<CZParamRangeSensor>(), -1, {}},
    {"custom", Make<CZCustomSensor>(), 7,
     [](CZSensor& s, World& w) {
         // The script map is tied through its owner list, not a sensor list, which is why
         // ExpectNoLinks counts owners separately.
         EXPECT_EQ(As<CZCustomSensor>(s).GetScriptMap(), &w.script);
         EXPECT_EQ(w.script.FindOwner(&s), 0);
     }},
    {"custom_not_a_script", Make<CZCustomSensor>(), 7,
     [](CZSensor& s, World&) { EXPECT_EQ(As<CZCustomSensor>(s).GetScriptMap(), nullptr); }},
    {"proximity", Make<CZProximitySensor>(), 7,
     [](CZSensor& s, World& w) {
         auto& p = As<CZProximitySensor>(s);
         EXPECT_EQ(p.GetDistance(), 2.5f);
         EXPECT_TRUE(p.IsInside());
         EXPECT_EQ(p.GetPose(0), &w.pose);
         EXPECT_EQ(p.GetPose(1), &w.other);
         EXPECT_EQ(w.other.GetSensors().Find(&s), 0);
     }},
    {"proximity_unresolved", Make<CZProximitySensor>(), 7,
     [](CZSensor& s, World& w) {
         // One pose resolves and the other doesn't. The sensor then reports no links at all, yet
         // the pose that was found still lists it, so Reset must unhook that pose without relying
         // on the link count.
         EXPECT_EQ(s.GetLinkCount(), 0) << "a pose is missing";
         EXPECT_EQ(w.pose.GetSensors().Find(&s), 0);
     }},
    {"position", Make<CZPositionSensor>(), 7,
     [](CZSensor& s, World& w) {
         auto& p = As<CZPositionSensor>(s);
         EXPECT_EQ(p.GetTarget().y, -2.0f);
         EXPECT_EQ(p.GetRadius(), 0.25f);
         EXPECT_EQ(p.GetPose(0), &w.other);
     }},
    {"orientation_euler", Make<CZOrientationSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(As<CZOrientationSensor>(s).GetTargetRef().GetEuler().y, 0.2f);
         EXPECT_TRUE(As<CZOrientationSensor>(s).IsInside());
     }},
    {"orientation_quat", Make<CZOrientationSensor>(), 7,
     [](CZSensor& s, World&) {
         EXPECT_EQ(As<CZOrientationSensor>(s).GetTargetRef().GetQuat().w, 0.5f);
         EXPECT_EQ(As<CZOrientationSensor>(s).GetTolerance(), 0.5f);
     }},
    {"orientation_both", Make<CZOrientationSensor>(), 7, {}},
    {"orientation_no_form", Make<CZOrientationSensor>(), -4, {}},
};

// Reads the first size bytes of a record as a stream of version 5.0.7.0. The result is the error
// of ReadData, or otherwise whatever ReadRefs answers. The bytes left over are reported after a
// failure too.
int32_t Read(CZSensor& sensor, const Bytes& in, size_t size, int64_t* left = nullptr) {
    CZIMemoryStream s(in.data(), size);
    s.SetVersion(5, 0, 7, 0);
    int32_t r = sensor.ReadData(s);
    // References follow the data in the same stream, so after a failed ReadData the position means
    // nothing and they are not tried.
    if (r >= 0) r = sensor.ReadRefs(s);
    if (left) *left = s.BytesRemaining();
    return r;
}

TEST(UniverseSensorRecords, EachRecordReadsItsFieldsAndWritesBackByteForByte) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        World w;
        std::unique_ptr<CZSensor> sensor = row.make();
        sensor->SetFramework(&w.fw);
        const Bytes in = Fixture(row.name, ".read");
        // Starts at a value that can't pass for a fully consumed record.
        int64_t left = -1;
        const int32_t r = Read(*sensor, in, in.size(), &left);
        if (row.result < 0) {
            // Only the error code is compared here, but the reset and link check below still run,
            // because a failed read may have stopped halfway.
            EXPECT_EQ(r, row.result);
        } else {
            // A failure here ends the whole test, so later rows are not run.
            ASSERT_EQ(r, row.result);
            EXPECT_EQ(left, 0);
            if (row.check) row.check(*sensor, w);
            CZOMemoryStream out;
            // Data goes before references, the order in which Read takes them. The expected bytes
            // come from a separate file, so a record whose value is corrected on reading, such as
            // a period raised to 0.1, can expect other bytes than it was read from.
            ASSERT_EQ(sensor->WriteData(out), 7);
            ASSERT_EQ(sensor->WriteRefs(out), 7);
            EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
        }
        sensor->Reset();
        // The sensor is still alive here, so it is Reset and not the destructor that must have
        // removed the links.
        w.ExpectNoLinks();
    }
}

TEST(UniverseSensorRecords, EveryTruncationFailsAndLeavesNoLinkBehind) {
    for (const Row& row : kRows) {
        // These records fail even when complete, so cutting them short would show nothing.
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        World w;
        const Bytes in = Fixture(row.name, ".read");
        // Tries each length from 0 up to one byte short of the record: 40 bytes would give 40
        // reads, of 0 to 39 bytes. The full length is left out because it succeeds.
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            // A new sensor for each length keeps a partial read from affecting the next one. The
            // world is shared, but it is checked after each length, so a leftover link is reported
            // at the cut that caused it.
            std::unique_ptr<CZSensor> sensor = row.make();
            sensor->SetFramework(&w.fw);
            EXPECT_LT(Read(*sensor, in, n), 0);
            // Destroyed without a call to Reset, so here the destructor itself has to take the
            // sensor out of the lists.
            sensor.reset();
            w.ExpectNoLinks();
        }
    }
}

}  // namespace universe_sensor_records_test
