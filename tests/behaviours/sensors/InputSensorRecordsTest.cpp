// The stream records of mouse, keyboard and browser sensors, from hand-built
// bytes (tools/fixtures/input_sensor_records.py): one table drives reading
// old and current versions, the fields read, byte-exact writing in the
// current layout, and every truncation.
#include "behaviours/sensors/InputSensors.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/NullObject.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace input_sensor_records_test {

using Bytes = std::vector<uint8_t>;

// Returns the whole file, opened in binary mode so that no byte is translated. A missing file is
// reported as a test failure but doesn't stop the test; the result is then empty.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/input_sensor_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

enum class Kind { Mouse, Keyboard, Browser };

struct Row {
    const char* name;
    Kind kind;
    int16_t major, minor, build;
    // The exact code expected from reading: 7 for success, or the particular negative error. Rows
    // with an error are never checked for fields, so their other columns don't matter.
    int32_t result;
    // What was read (unused fields -1).
    int32_t ports;
    bool active;
    int32_t cursorKind, attachMode, precedence;  // mouse
    bool linked;                                 // mouse: linked to the object at 30
    int32_t keySet;                              // keyboard
    int32_t triggersOnFirstPort;                 // on port 0 (browser: port 1)
};

// clang-format off
const Row kRows[] = {
    // name                       kind             version     res ports act  kind mode prec link  keys trig
    {"mouse_4_5_3_linked",        Kind::Mouse,    4, 5,   3,   7,   6, true,    3,  1,  0,  true,  -1,  1},
    {"mouse_4_5_2",               Kind::Mouse,    4, 5,   2,   7,   6, true,    7,  2,  1,  false, -1,  1},
    {"mouse_1_5_114",             Kind::Mouse,    1, 5, 114,   7,   6, false,  19,  3,  0,  false, -1,  0},
    {"mouse_1_5_115",             Kind::Mouse,    1, 5, 115,   7,   6, false,  20,  3,  1,  false, -1,  0},
    {"mouse_link_to_nothing",     Kind::Mouse,    4, 5,   3,  -4,  -1, true,   -1, -1, -1,  false, -1, -1},
    {"keyboard_1_0_829_letters",  Kind::Keyboard, 1, 0, 829,   7,  26, true,   -1, -1, -1,  false,  1,  1},
    {"keyboard_1_0_829_arrows",   Kind::Keyboard, 1, 0, 829,   7,   4, true,   -1, -1, -1,  false,  2,  0},
    {"keyboard_1_0_829_five",     Kind::Keyboard, 1, 0, 829,  -1,  -1, true,   -1, -1, -1,  false, -1, -1},
    {"keyboard_1_0_830",          Kind::Keyboard, 1, 0, 830,   7,  12, true,   -1, -1, -1,  false,  5,  0},
    {"keyboard_1_5_130",          Kind::Keyboard, 1, 5, 130,   7,  10, false,  -1, -1, -1,  false,  6,  0},
    {"browser",                   Kind::Browser,  4, 5,   3,   7,   2, true,   -1, -1, -1,  false, -1,  1},
};
// clang-format on

// An action at stream address 20 and an object at 30.
struct World {
    // Enters both entities in the framework's reference table, so that the addresses 20 and 30
    // stored in the fixtures resolve to them.
    World() {
        Register(action, 20);
        Register(object, 30);
    }
    void Register(CZEntity& e, int32_t address) {
        e.SetFramework(&fw);
        e.SetStreamAddress(address);
        fw.fake.entities[address] = &e;
    }
    // Declared before the entities and so destroyed after them, since both are given a pointer to
    // it.
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    ZRecordingAction action;
    CZNullObject object;
};

std::unique_ptr<CZSensor> Make(Kind kind) {
    switch (kind) {
        case Kind::Mouse:
            return std::make_unique<CZMouseSensor>();
        case Kind::Keyboard:
            return std::make_unique<CZKeyboardSensor>();
        case Kind::Browser:
            // Leaves the switch for the return below it, so that each path through the function
            // returns a sensor.
            break;
    }
    return std::make_unique<CZBrowserSensor>();
}

// Runs the data pass and then the link pass on the same stream, and returns the first error or the
// result of the links. The size is separate from the buffer so that a test can offer only the
// beginning of a record. The bytes left are reported after a failure too.
int32_t Read(CZSensor& sensor, const Row& row, const Bytes& in, size_t size, int64_t* left = nullptr) {
    CZIMemoryStream s(in.data(), size);
    s.SetVersion(row.major, row.minor, row.build, 0);
    int32_t r = sensor.ReadData(s);
    if (r >= 0) r = sensor.ReadRefs(s);
    if (left) *left = s.BytesRemaining();
    return r;
}

void ExpectFields(const Row& row, CZSensor& sensor, World& w) {
    EXPECT_EQ(sensor.GetPortCount(), row.ports);
    EXPECT_EQ(sensor.IsActive(), row.active);
    if (auto* m = dynamic_cast<CZMouseSensor*>(&sensor)) {
        EXPECT_EQ(m->GetCursorKind(), row.cursorKind);
        EXPECT_EQ(m->GetTargetMode(), row.attachMode);
        EXPECT_EQ(m->HasPrecedence(), row.precedence == 1);
        // The link is checked from both ends: the sensor names the object, and the object lists
        // exactly one sensor.
        EXPECT_EQ(m->GetLinkedObject(), row.linked ? &w.object : nullptr);
        if (row.linked) {
            EXPECT_EQ(w.object.GetMouseSensors().GetCount(), 1);
        }
        if (row.ports == 6) {
            EXPECT_STREQ(m->GetPortName(4), "OnWheelForward");
            EXPECT_STREQ(m->GetPortName(5), "OnWheelBackward");
        }
    }
    if (auto* k = dynamic_cast<CZKeyboardSensor*>(&sensor)) {
        EXPECT_EQ(k->GetKeySet(), row.keySet);
        // The number of ports follows from the key set: 26 for set 1, 4 for set 2, 12 for set 5
        // and 10 for set 6.
        EXPECT_EQ(CZKeyboardSensor::GetKeyCount(row.keySet), row.ports) << "a port per key of the set";
    }
    const int32_t port = row.kind == Kind::Browser ? 1 : 0;
    EXPECT_EQ(sensor.GetTriggerCount(port), row.triggersOnFirstPort);
}

TEST(InputSensorRecords, EachRecordReadsItsFieldsAndWritesTheCurrentLayoutByteForByte) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Declared before the sensor, so the sensor is destroyed while the framework, the action
        // and the object still exist.
        World w;
        std::unique_ptr<CZSensor> sensor = Make(row.kind);
        sensor->SetFramework(&w.fw);
        const Bytes in = Fixture(row.name, ".read");
        int64_t left = -1;
        ASSERT_EQ(Read(*sensor, row, in, in.size(), &left), row.result);
        if (row.result >= 0) {
            EXPECT_EQ(left, 0);
            ExpectFields(row, *sensor, w);
            // No version is set here, so the sensor writes its current layout whatever version it
            // was read from. That is why the result is compared with a .write file of its own and
            // not with the input.
            CZOMemoryStream out;
            ASSERT_EQ(sensor->WriteData(out), 7);
            ASSERT_EQ(sensor->WriteRefs(out), 7);
            EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
        }
        // Also runs after a failed read, which may have stopped with some links already made.
        // Reset has to take those back from the object and the action as well.
        sensor->Reset();
        EXPECT_EQ(w.object.GetMouseSensors().GetCount(), 0) << "no link outlives the sensor";
        EXPECT_EQ(w.action.GetTriggerCount(), 0);
    }
}

TEST(InputSensorRecords, EveryTruncationFailsAndLeavesNoLinkBehind) {
    for (const Row& row : kRows) {
        // A record that fails even when complete says nothing about truncation.
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        World w;
        const Bytes in = Fixture(row.name, ".read");
        // Tries every length from 0 to one byte short of the full record; the full length is left
        // out because it succeeds.
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            // A new sensor for every length, while the World is shared, so a link left behind by
            // one attempt would also spoil the counts of the next.
            std::unique_ptr<CZSensor> sensor = Make(row.kind);
            sensor->SetFramework(&w.fw);
            // The cut may fall in either pass: a record that loses only its last link bytes can
            // get through ReadData and has to fail in ReadRefs.
            EXPECT_LT(Read(*sensor, row, in, n), 0);
            sensor->Reset();
            EXPECT_EQ(w.object.GetMouseSensors().GetCount(), 0);
            EXPECT_EQ(w.action.GetTriggerCount(), 0);
        }
    }
}

}  // namespace input_sensor_records_test
