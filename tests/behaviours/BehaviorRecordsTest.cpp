// The stream records of behaviours, sensors, event ports, action triggers
// and composite actions, from hand-built bytes (tools/fixtures/
// behaviour_records.py): one table drives reading, byte-exact writing,
// truncation and impossible counts.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace behavior_records_test {

using Bytes = std::vector<uint8_t>;

// Reads a whole fixture into memory, so the row named "port" opens behaviour_port.read or
// behaviour_port.write. A file that cannot be opened records a non-fatal failure and yields an
// empty vector, so the calling test goes on with no bytes.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/behaviour_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    // The extra parentheses around the first iterator keep this an expression; without them it
    // could be parsed as a function declaration.
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

enum class Kind { Behavior, Sensor, Port, Trigger, Composite };

// One fixture and what reading it must give. The table serves both the read and write test and the
// truncation test, so a new row with a positive result is also cut at each of its lengths.
struct Row {
    const char* name;
    Kind kind;
    int16_t build;  // the stream version is 1.5.build
    // The value Reader::Read must return: 7 for a record that reads completely, -4 for one that is
    // refused. Its sign also picks the branch the tests take.
    int32_t result;
};

// clang-format off
const Row kRows[] = {
    {"behaviour", Kind::Behavior, 130, 7},
    {"behaviour_hidden", Kind::Behavior, 130, 7},
    {"sensor_1_5_110", Kind::Sensor, 110, 7},
    {"sensor_1_5_111", Kind::Sensor, 111, 7},
    {"port", Kind::Port, 130, 7},
    {"trigger_1_5_105", Kind::Trigger, 105, 7},
    {"trigger_1_5_106", Kind::Trigger, 106, 7},
    {"composite", Kind::Composite, 130, 7},
    {"composite_low_index", Kind::Composite, 130, 7},
    {"behaviour_negative_count", Kind::Behavior, 130, -4},
    {"behaviour_huge_count", Kind::Behavior, 130, -4},
    {"sensor_huge_port_count", Kind::Sensor, 130, -4},
    {"port_huge_trigger_count", Kind::Port, 130, -4},
    {"composite_negative_count", Kind::Composite, 130, -4},
};
// clang-format on

// Sensors at stream addresses 10, 11 and 12, actions at 20 and 21.
struct World {
    // The addresses have to match the ones stored in the fixtures, because a record names its
    // sensors and actions by stream address only.
    World() {
        for (int32_t i = 0; i < 3; ++i) {
            sensors.push_back(std::make_unique<ZTestSensor>());
            Register(*sensors.back(), 10 + i);
        }
        for (int32_t i = 0; i < 2; ++i) {
            actions.push_back(std::make_unique<ZRecordingAction>());
            Register(*actions.back(), 20 + i);
        }
    }
    // The fake's map is what turns an address in a record back into an entity. It holds plain
    // pointers; the unique_ptr vectors below own the objects.
    void Register(CZEntity& e, int32_t address) {
        e.SetFramework(&fw);
        e.SetStreamAddress(address);
        fw.fake.entities[address] = &e;
    }
    // No back-link to anything the reader made is left.
    void ExpectNoLinks() const {
        // Checked after a Reader has been destroyed: a sensor still naming an owner, or an action
        // still counting one, would point at an entity that no longer exists.
        for (const auto& s : sensors) EXPECT_EQ(s->GetOwnerBehavior(), nullptr);
        for (const auto& a : actions) {
            EXPECT_EQ(a->GetTriggerCount(), 0);
            EXPECT_EQ(a->GetCompositeOwnerCount(), 0);
            EXPECT_EQ(a->GetOwnerBehaviorCount(), 0);
        }
    }

    // Declared before the two vectors so that it is destroyed after them; the entities hold a
    // pointer to this framework.
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    std::vector<std::unique_ptr<ZTestSensor>> sensors;
    std::vector<std::unique_ptr<ZRecordingAction>> actions;
};

// What a row reads into; written back by Write.
struct Reader {
    // Creates an empty object of the row's kind. An event port is handled apart from the entities,
    // so exactly one of entity and port is set and the other stays null.
    Reader(Kind k, World& w) : kind(k), world(w) {
        switch (kind) {
            case Kind::Behavior:
                entity = std::make_unique<CZBehavior>();
                break;
            case Kind::Sensor:
                entity = std::make_unique<ZTestSensor>();
                break;
            case Kind::Trigger:
                entity = std::make_unique<CZActionTrigger>();
                break;
            case Kind::Composite:
                entity = std::make_unique<CZCompositeAction>();
                break;
            case Kind::Port:
                port = std::make_unique<CZSensorEventPort>();
                break;
        }
        // Null for Kind::Port, which gets the framework as an argument of Read and Write instead.
        if (entity) entity->SetFramework(&w.fw);
    }
    // Resets a standalone trigger while it is still alive, before the entity member is destroyed.
    // The cast gives null for the other kinds and for a port, whose entity is empty, so nothing
    // happens there.
    ~Reader() {
        if (auto* trigger = dynamic_cast<CZActionTrigger*>(entity.get())) trigger->Reset();
    }
    // Ports and triggers read in a single call. The other kinds read in two passes over the same
    // stream, their data first and then their references to other entities, and the result is that
    // of the last pass run.
    int32_t Read(CZIStream& s) {
        if (kind == Kind::Port) return port->Read(s, world.fw);
        if (kind == Kind::Trigger)
            return static_cast<CZActionTrigger*>(entity.get())->Read(s, world.fw, nullptr);
        const int32_t r = entity->ReadData(s);
        // A negative code from the data pass, such as -4, is returned at once; the reference pass
        // would otherwise start at an undefined place in the stream.
        return r < 0 ? r : entity->ReadRefs(s);
    }
    // Mirrors Read, with the same split by kind and the same order of passes, so that the bytes
    // come out in the order in which Read takes them.
    int32_t Write(CZOStream& s) {
        if (kind == Kind::Port) return port->Write(s, world.fw);
        if (kind == Kind::Trigger) return static_cast<CZActionTrigger*>(entity.get())->Write(s, world.fw);
        const int32_t r = entity->WriteData(s);
        return r < 0 ? r : entity->WriteRefs(s);
    }

    Kind kind;
    World& world;
    std::unique_ptr<CZEntity> entity;
    std::unique_ptr<CZSensorEventPort> port;
};

// Each row gets a new World, so links made by one record cannot hide or upset the result of the
// next.
TEST(BehaviorRecords, EachRecordReadsAndWritesBackByteForByteOrFailsWithMinus4) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        {
            // Lives in an inner block so that it is destroyed before ExpectNoLinks looks at the
            // world.
            Reader reader(row.kind, world);
            CZIMemoryStream s(in.data(), in.size());
            // Must come before the read: the fixtures for builds 110 and 111, or 105 and 106, hold
            // records of different versions, and the build tells the reader which one it has.
            s.SetVersion(1, 5, row.build, 0);
            ASSERT_EQ(reader.Read(s), row.result);
            if (row.result < 0) {
                // Nothing grew: no empty slots, no links.
                if (auto* b = dynamic_cast<CZBehavior*>(reader.entity.get())) {
                    EXPECT_EQ(b->GetSensorCount(), 0);
                    EXPECT_TRUE(b->GetActions().empty());
                }
                if (auto* sensor = dynamic_cast<CZSensor*>(reader.entity.get())) {
                    EXPECT_EQ(sensor->GetPortCount(), 0);
                }
                if (auto* c = dynamic_cast<CZCompositeAction*>(reader.entity.get())) {
                    EXPECT_EQ(c->GetChildCount(), 0);
                }
                if (reader.port) {
                    EXPECT_EQ(reader.port->GetTriggerCount(), 0);
                }
                continue;
            }
            // A record that reads with 7 must also use up its whole fixture; leftover bytes would
            // shift whatever follows it in a real stream.
            EXPECT_EQ(s.BytesRemaining(), 0);
            CZOMemoryStream out;
            ASSERT_EQ(reader.Write(out), 7);
            // Compared with a .write file of its own and not with the input, so a record read from
            // an older build need not come back in its old layout.
            EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
        }
        world.ExpectNoLinks();
    }
}

TEST(BehaviorRecords, EveryTruncationFailsWithMinus4AndLeavesNoLinkBehind) {
    for (const Row& row : kRows) {
        // Rows that already fail at full length would show nothing when cut short.
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        // Runs over each proper prefix: a record of 40 bytes is tried with 0 to 39 of them. The
        // full length is left out because it succeeds.
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            {
                Reader reader(row.kind, world);
                CZIMemoryStream s(in.data(), n);
                s.SetVersion(1, 5, row.build, 0);
                // An EXPECT, so one bad length is reported and the remaining lengths still run.
                EXPECT_EQ(reader.Read(s), -4);
            }
            // The World is shared by all lengths of a row, so the check follows each attempt and a
            // leftover link is reported under the length that caused it.
            world.ExpectNoLinks();
        }
    }
}

// Each block below owns its Reader. Leaving the block destroys what was read and takes its links
// out of the shared World, which the exact counts in later blocks and the final check rely on.
TEST(BehaviorRecords, ReadRecordsCarryTheirFieldsAndBackLinks) {
    World w;
    const auto read = [&](const char* name, int16_t build, Reader& r) {
        const Bytes in = Fixture(name, ".read");
        CZIMemoryStream s(in.data(), in.size());
        s.SetVersion(1, 5, build, 0);
        return r.Read(s);
    };
    ZRecordingAction& a20 = *w.actions[0];
    ZRecordingAction& a21 = *w.actions[1];
    {
        Reader r(Kind::Behavior, w);
        ASSERT_EQ(read("behaviour", 130, r), 7);
        auto& b = static_cast<CZBehavior&>(*r.entity);
        EXPECT_STREQ(b.GetNameText(), "Doors");
        EXPECT_TRUE(b.IsEnabled());
        EXPECT_FALSE(b.IsHidden());
        // The list must keep the order of the record as well as its members: first the sensor at
        // address 10, then the one at 11.
        EXPECT_EQ(b.GetSensors(), (std::vector<CZSensor*>{w.sensors[0].get(), w.sensors[1].get()}));
        EXPECT_EQ(w.sensors[0]->GetOwnerBehavior(), &b);
        EXPECT_EQ(a20.GetOwnerBehavior(0), &b);
    }
    {
        Reader r(Kind::Behavior, w);
        ASSERT_EQ(read("behaviour_hidden", 130, r), 7);
        EXPECT_TRUE(static_cast<CZBehavior&>(*r.entity).IsHidden());
        EXPECT_FALSE(r.entity->IsExposedByName());
    }
    // Both builds go through the same checks and differ only in the active state: the 1.5.110
    // record gives an active sensor, the 1.5.111 record an inactive one.
    for (const auto& [name, build, active] :
         {std::tuple{"sensor_1_5_110", 110, true}, {"sensor_1_5_111", 111, false}}) {
        SCOPED_TRACE(name);
        Reader r(Kind::Sensor, w);
        ASSERT_EQ(read(name, static_cast<int16_t>(build), r), 7);
        auto& s = static_cast<ZTestSensor&>(*r.entity);
        EXPECT_EQ(s.IsActive(), active);
        ASSERT_EQ(s.GetPortCount(), 2);
        EXPECT_STREQ(s.GetPortName(0), "Click");
        EXPECT_STREQ(s.GetPortName(1), "");
        EXPECT_EQ(s.GetPort(0)->GetOwnerSensor(), &s);
        const CZActionTrigger* t = s.GetPortTrigger(0, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetTarget(), &a20);
        EXPECT_EQ(t->GetSource(), s.GetPort(0));
        EXPECT_EQ(t->GetEdgeFilter(), 1);
        EXPECT_EQ(t->GetTriggerMode(), 3);
        EXPECT_EQ(t->GetStopMode(), 2);
        EXPECT_EQ(t->GetModifierMask(), 5);
        EXPECT_EQ(t->GetRepeatLimit(), 7);
        EXPECT_FLOAT_EQ(t->GetDelay(), 0.5f);
        EXPECT_FLOAT_EQ(t->GetMinInterval(), 1.25f);
        // Also 1 on the second turn of the loop, because the sensor of the first turn has been
        // destroyed and took its trigger along.
        EXPECT_EQ(a20.GetTriggerCount(), 1);
    }
    {
        Reader r(Kind::Port, w);
        ASSERT_EQ(read("port", 130, r), 7);
        ASSERT_EQ(r.port->GetTriggerCount(), 2);
        // Mode 8 starts with the toggle state 1.
        EXPECT_EQ(r.port->GetTrigger(1)->GetToggleState(), 1);
        EXPECT_EQ(r.port->GetTrigger(0)->GetToggleState(), 0);
    }
    // The stop mode depends on the build: the 1.5.105 record ends up with 6, the 1.5.106 record
    // with 2.
    for (const auto& [name, build, stop] :
         {std::tuple{"trigger_1_5_105", 105, 6}, {"trigger_1_5_106", 106, 2}}) {
        Reader r(Kind::Trigger, w);
        ASSERT_EQ(read(name, static_cast<int16_t>(build), r), 7);
        EXPECT_EQ(static_cast<CZActionTrigger&>(*r.entity).GetStopMode(), stop) << name;
    }
    {
        Reader r(Kind::Composite, w);
        ASSERT_EQ(read("composite", 130, r), 7);
        auto& c = static_cast<CZCompositeAction&>(*r.entity);
        EXPECT_EQ(c.GetSequenceMode(), 3);
        EXPECT_EQ(c.GetCurrentIndex(), 1);
        ASSERT_EQ(c.GetChildCount(), 2);
        EXPECT_EQ(c.GetChildTrigger(1)->GetTarget(), &a21);
        EXPECT_EQ(a21.GetCompositeOwner(0), &c);
        // Mode 3 goes on from the stored index: child 1 has run, child 2
        // does not exist, so nothing more runs.
        c.Execute(0.0f);
        // Both call logs are joined, so the result is empty only if neither action ran.
        EXPECT_EQ(a20.Calls() + a21.Calls(), "");
        EXPECT_EQ(c.GetCurrentIndex(), 1);
    }
    w.ExpectNoLinks();
}

TEST(BehaviorRecords, ThePageSaveWritesOnlyTheFlaggedSensorsAndCorrectsTheCount) {
    World w;
    CZBehavior b;
    b.SetFramework(&w.fw);
    b.SetName("Doors");
    for (const auto& s : w.sensors) b.AddSensor(s.get());
    // The middle sensor is dropped, so the expected list is the first and the third, which merely
    // cutting off the end could not produce.
    w.sensors[1]->SetWriteFlag(false);
    CZOMemoryStream out;
    // Phase 2 makes this the page's save, where the write flag counts. The second stream below
    // keeps its default phase and writes the unflagged sensor too.
    out.SetPhase(2);
    ASSERT_EQ(b.WriteData(out), 7);
    ASSERT_EQ(b.WriteRefs(out), 7);
    EXPECT_EQ(out.Bytes(), Fixture("behaviour_browser", ".write"));
    // An ordinary write keeps all three.
    CZOMemoryStream all;
    ASSERT_EQ(b.WriteRefs(all), 7);
    // That is 20 bytes: 12 for the three sensors at four bytes each, and two more four-byte
    // values.
    EXPECT_EQ(all.Bytes().size(), 4u + 3u * 4u + 4u);
}

TEST(BehaviorRecords, AStoredIndexBelowMinusOneCountsAsMinusOne) {
    World w;
    Reader r(Kind::Composite, w);
    const Bytes in = Fixture("composite_low_index", ".read");
    CZIMemoryStream s(in.data(), in.size());
    s.SetVersion(1, 5, 130, 0);
    ASSERT_EQ(r.Read(s), 7);
    auto& c = static_cast<CZCompositeAction&>(*r.entity);
    // Reading keeps the stored -5 as it is; it is treated as -1 only when the composite runs.
    ASSERT_EQ(c.GetCurrentIndex(), -5);
    c.AddChild(w.actions[0].get());
    c.AddChild(w.actions[1].get());
    c.Execute(0.0f);
    // Counting from -1, the next child is -1 + 1 = 0, so the first action runs and the second does
    // not.
    EXPECT_EQ(c.GetCurrentIndex(), 0);
    EXPECT_EQ(w.actions[0]->Calls(), "Execute(0.00)");
    EXPECT_EQ(w.actions[1]->Calls(), "");
}

}  // namespace behavior_records_test
