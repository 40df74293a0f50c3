// The input sensors: key sets against the published Windows virtual-key
// codes, the ports a mouse event fires with its modifier mask, the cursor
// kind's range, and the version rules of their stream records.
#include "behaviours/sensors/InputSensors.h"

#include "foundation/streams/IMemoryStream.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace input_sensors_test {

// The Windows virtual-key codes as the platform's documentation lists them
// (VK_ names), with the port each key set gives them.
struct KeyRow {
    int32_t set;
    int32_t code;
    int32_t port;
};
// Each row is a distinct (set, code) pair, 77 in all, so a map keyed by the pair loses none of
// them. Sets 1 to 6 number their ports from 0 without gaps, which is what lets the test compare a
// plain count of mapped codes with GetKeyCount.
std::vector<KeyRow> PublishedKeys() {
    std::vector<KeyRow> rows;
    for (int32_t i = 0; i < 26; ++i) rows.push_back({1, 0x41 + i, i});  // 'A' ... 'Z'
    // The arrows can't be filled by a loop like the letters: the codes run left, up, right, down
    // while the ports run up 0, down 1, right 2, left 3.
    rows.push_back({2, 0x25, 3});                                       // VK_LEFT
    rows.push_back({2, 0x26, 0});                                       // VK_UP
    rows.push_back({2, 0x27, 2});                                       // VK_RIGHT
    rows.push_back({2, 0x28, 1});                                       // VK_DOWN
    for (int32_t i = 0; i < 10; ++i) rows.push_back({3, 0x30 + i, i});  // '0' ... '9'
    for (int32_t i = 0; i < 10; ++i) rows.push_back({4, 0x60 + i, i});  // VK_NUMPAD0 ... 9
    rows.push_back({4, 0x6E, 10});                                      // VK_DECIMAL
    rows.push_back({4, 0x6B, 11});                                      // VK_ADD
    rows.push_back({4, 0x6D, 12});                                      // VK_SUBTRACT
    rows.push_back({4, 0x6A, 13});                                      // VK_MULTIPLY
    rows.push_back({4, 0x6F, 14});                                      // VK_DIVIDE
    for (int32_t i = 0; i < 12; ++i) rows.push_back({5, 0x70 + i, i});  // VK_F1 ... F12
    // The position in this array is the port, so reordering the entries changes the expected
    // mapping: 0x1B is port 0 and 0x22 is port 9.
    const int32_t set6[] = {0x1B /*ESCAPE*/, 0x09 /*TAB*/,  0x08 /*BACK*/, 0x0D /*RETURN*/, 0x20 /*SPACE*/,
                            0x2E /*DELETE*/, 0x24 /*HOME*/, 0x23 /*END*/,  0x21 /*PRIOR*/,  0x22 /*NEXT*/};
    for (int32_t i = 0; i < 10; ++i) rows.push_back({6, set6[i], i});
    return rows;
}

// Sets 0, 7 and 8 have no rows, so the loop also proves that an unknown set maps no code and has a
// key count of 0.
TEST(KeyboardSensor, KeySetsMapExactlyThePublishedCodesAlsoUnderAHighByte) {
    std::map<std::pair<int32_t, int32_t>, int32_t> expected;
    for (const KeyRow& r : PublishedKeys()) expected[{r.set, r.code}] = r.port;
    for (int32_t set = 0; set <= 8; ++set) {
        int32_t mapped = 0;
        for (int32_t code = 0; code <= 255; ++code) {
            const auto it = expected.find({set, code});
            const int32_t want = it == expected.end() ? -1 : it->second;
            // MapKey has to look at the low byte only. In set 1 the code 0x41 arrives as 0x41,
            // 0x141 and 0x7F41, and port 0 is expected for all three.
            for (int32_t high : {0, 0x100, 0x7F00}) {
                EXPECT_EQ(CZKeyboardSensor::MapKey(set, code | high), want)
                    << "set " << set << " code " << code << " high " << high;
            }
            // Counted once per code, outside the loop over the high bytes; inside it, each key
            // would count three times.
            if (want >= 0) ++mapped;
        }
        EXPECT_EQ(mapped, CZKeyboardSensor::GetKeyCount(set)) << "set " << set;
    }
    // 108 is 0x6C, the one gap between 0x6A and 0x6F in the keypad's operator codes.
    EXPECT_EQ(CZKeyboardSensor::MapKey(4, 108), -1) << "the keypad separator is in no set";
}

// A sensor of the class under test in a behaviour with one recording action
// per port.
template <class T>
struct Rig {
    explicit Rig(int32_t ports) {
        // The element type is spelled out because the two pointers have different types, from
        // which a braced list in a range-for could not deduce one.
        for (CZEntity* e : std::initializer_list<CZEntity*>{&behavior, &sensor}) e->SetFramework(&fw);
        behavior.AddSensor(&sensor);
        for (int32_t p = 0; p < ports; ++p) {
            sensor.AddPort(("P" + std::to_string(p)).c_str());
            actions.push_back(std::make_unique<ZRecordingAction>());
            actions.back()->SetFramework(&fw);
            behavior.AddAction(actions.back().get());
            // Port p must exist before a trigger can name it, so port, action and trigger are made
            // in that order within one pass. Action p therefore sits on port p, which Calls relies
            // on when it indexes the actions by port.
            CZActionTrigger* t = sensor.AddTrigger(actions.back().get(), p);
            t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);  // both edges pass
        }
    }
    // Reading also clears the record, so an expectation sees only what fired since the previous
    // read of that port, and a second read in a row gives an empty string.
    std::string Calls(int32_t port) {
        std::string c = actions[static_cast<size_t>(port)]->Calls();
        actions[static_cast<size_t>(port)]->calls.clear();
        return c;
    }
    // Members are destroyed in reverse order: the actions first, then the sensor and the behavior,
    // and the framework last, so it outlives the entities that were handed its address.
    ZStreamFramework fw;
    CZBehavior behavior;
    T sensor;
    std::vector<std::unique_ptr<ZRecordingAction>> actions;
};

TEST(KeyboardSensor, FiresThePortOfItsKeyAndNothingBeyondItsPorts) {
    Rig<CZKeyboardSensor> rig(4);
    rig.sensor.SetKeySet(2);
    EXPECT_TRUE(rig.sensor.FireKey(0x26, true));  // up
    EXPECT_EQ(rig.Calls(0), "Execute(0.00)");
    EXPECT_TRUE(rig.sensor.FireKey(0x25, false));  // left
    EXPECT_EQ(rig.Calls(3), "Stop");
    // 'A' is 0x41, which key set 2 does not map, so there is no port to fire and the call answers
    // false.
    EXPECT_FALSE(rig.sensor.FireKey('A', true));
    rig.sensor.SetKeySet(1);
    EXPECT_FALSE(rig.sensor.FireKey('E', true)) << "port 4 is beyond the sensor's four";
}

// The ports are fixed by position: 0 to 2 for the buttons, 3 for the pointer being over, 4 for the
// wheel forward and 5 for it backward.
TEST(MouseSensor, ButtonsWheelAndPointerOverFireTheirPortsOnly) {
    Rig<CZMouseSensor> rig(6);
    EXPECT_TRUE(rig.sensor.FireButton(2, true));
    EXPECT_EQ(rig.Calls(2), "Execute(0.00)");
    EXPECT_TRUE(rig.sensor.FireButton(2, false));
    EXPECT_EQ(rig.Calls(2), "Stop");
    // Port 3 exists, but it belongs to the pointer, so a button number must be checked against the
    // three buttons and not against the port count.
    EXPECT_FALSE(rig.sensor.FireButton(3, true));
    EXPECT_TRUE(rig.sensor.FirePointerOver(true));
    EXPECT_EQ(rig.Calls(3), "Execute(0.00)");
    EXPECT_TRUE(rig.sensor.FireWheel(2.0f));
    EXPECT_EQ(rig.Calls(4), "Execute(0.00)") << "once for two notches";
    // Only the sign of the wheel movement picks the port: half a notch backward fires as fully as
    // two notches forward, and 0 fires neither.
    EXPECT_TRUE(rig.sensor.FireWheel(-0.5f));
    EXPECT_EQ(rig.Calls(5), "Execute(0.00)");
    EXPECT_FALSE(rig.sensor.FireWheel(0.0f));
    // Ports 0 and 1 are read here for the first time, so a call that reached a wrong button port
    // would show up now.
    for (int32_t p = 0; p < 6; ++p) EXPECT_EQ(rig.Calls(p), "") << p;
}

TEST(MouseSensor, CursorKindTakesOneToNineteenAndResetsWithTheLastTrigger) {
    Rig<CZMouseSensor> rig(2);
    // The rows share one sensor, so a refused value leaves what the row before it stored: 0 and 20
    // leave the initial 7, 19 and 1 are taken, and -3 leaves the 1.
    for (auto [value, kept] : {std::pair{0, 7}, {20, 7}, {19, 19}, {1, 1}, {-3, 1}}) {
        rig.sensor.SetLong(CZMouseSensor::kCursorKindParam, 0, value);
        EXPECT_EQ(rig.sensor.GetLong(CZMouseSensor::kCursorKindParam, 0), kept) << value;
    }
    // Each answers whether any port still keeps a trigger.
    EXPECT_EQ(rig.sensor.ClearPortTriggers(0), 1);
    EXPECT_EQ(rig.sensor.GetCursorKind(), 1) << "port 1 keeps a trigger";
    // This takes away the last trigger of the sensor, and that is what puts the cursor kind back
    // from 1 to 7.
    EXPECT_EQ(rig.sensor.RemoveActionTrigger(rig.actions[1].get(), 1), 0);
    EXPECT_EQ(rig.sensor.GetCursorKind(), 7);
}

// The reference part of a sensor record: a port count, then per port its
// trigger count (0) and an empty NUL-terminated name.
std::vector<uint8_t> PortsRecord(int32_t ports) {
    // The count is a little-endian 32-bit number of which only the low byte is filled, so this
    // works for up to 255 ports. Four ports give 4 + 4 * 5 = 24 bytes.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(ports), 0, 0, 0};
    for (int32_t p = 0; p < ports; ++p) bytes.insert(bytes.end(), {0, 0, 0, 0, 0});
    return bytes;
}

TEST(InputSensorRecords, OldKeyboardRecordsTakeTheirKeySetFromThePortCount) {
    // 26 ports can only be the letters and 4 only the arrows. 5 is the size of no set, while 10 is
    // the size of both set 3 and set 6; both counts make the read fail with -1 and leave key set
    // 0.
    for (auto [ports, result, keySet] : {std::tuple{26, 7, 1}, {4, 7, 2}, {5, -1, 0}, {10, -1, 0}}) {
        ZStreamFramework fw;
        CZKeyboardSensor sensor;
        sensor.SetFramework(&fw);
        const std::vector<uint8_t> in = PortsRecord(ports);
        CZIMemoryStream s(in.data(), in.size());
        // The version has to be set before ReadRefs, which chooses its reading rule by it.
        s.SetVersion(1, 0, 829, 0);
        EXPECT_EQ(sensor.ReadRefs(s), result) << ports;
        EXPECT_EQ(sensor.GetKeySet(), keySet) << ports;
    }
}

TEST(InputSensorRecords, MouseSensorsBefore453GainTheTwoWheelPorts) {
    for (auto [build, ports] : {std::pair{2, 6}, {3, 4}}) {
        ZStreamFramework fw;
        CZMouseSensor sensor;
        sensor.SetFramework(&fw);
        // Both builds read the same four-port record, so the difference between 6 and 4 ports
        // comes from the version alone: 4.5.2 is before the limit and 4.5.3 is at it.
        const std::vector<uint8_t> in = PortsRecord(4);
        CZIMemoryStream s(in.data(), in.size());
        s.SetVersion(4, 5, static_cast<int16_t>(build), 0);
        ASSERT_EQ(sensor.ReadRefs(s), 7);
        ASSERT_EQ(sensor.GetPortCount(), ports);
        if (ports == 6) {
            EXPECT_STREQ(sensor.GetPortName(4), "OnWheelForward");
            EXPECT_STREQ(sensor.GetPortName(5), "OnWheelBackward");
        }
    }
}

}  // namespace input_sensors_test
