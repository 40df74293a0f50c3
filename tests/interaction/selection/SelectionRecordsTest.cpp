// The stream records of the selection info, the selection sensor and the
// selection box updater, from hand-built bytes
// (tools/fixtures/selection_records.py): one table drives reading each
// version, the fields read, byte-exact writing in the current layout, every
// truncation, and references of the wrong class.
#include "interaction/selection/SelectionInfo.h"
#include "interaction/selection/SelectionSensor.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "tests/interaction/RecordTableTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace selection_records_test {

using zrecordtable::ExpectColor;

// Decides which class Make builds for a row. ExpectFields does not look at it but goes by the type
// of the entity it is given.
enum class Kind { Info, Sensor, Updater };

// One record and what reading it should give. Rows that read well expect the result 7 and carry
// the values ExpectFields compares; rows whose reference has the wrong class expect -4 and leave
// the rest false, zero or empty. flagA and extra change meaning with the kind: in sensor_add,
// flagA true is the allowed rubber band and extra false the inactive sensor.
struct ZRow {
    const char* name;
    Kind kind;
    int16_t major, minor, build;
    int32_t result;
    // Info: draw box, draw brackets, collision colour, has material.
    // Sensor: rubber band, mode, cursor, band colour, active.
    bool flagA, flagB;
    int32_t mode, cursor;
    CZColor color;
    bool extra;
};

// clang-format off
const ZRow kRows[] = {
    {"info_3_0_45",         Kind::Info,    3, 0, 45, 7,  false, true,  0, 0,  {1.0f, 0.0f, 0.0f, 1.0f},   false},
    {"info_3_0_46",         Kind::Info,    3, 0, 46, 7,  true,  false, 0, 0,  {0.5f, 0.25f, 1.0f, 0.75f}, true},
    {"info_current",        Kind::Info,    5, 0, 7,  7,  true,  true,  0, 0,  {0.0f, 1.0f, 0.0f, 1.0f},   false},
    {"info_wrong_material", Kind::Info,    5, 0, 7,  -4, false, false, 0, 0,  {},                         false},
    {"sensor",              Kind::Sensor,  5, 0, 7,  7,  false, false, 1, 12, {0.0f, 0.5f, 1.0f, 1.0f},   true},
    {"sensor_add",          Kind::Sensor,  5, 0, 7,  7,  true,  false, 2, 7,  {1.0f, 1.0f, 0.0f, 1.0f},   false},
    {"sensor_wrong_info",   Kind::Sensor,  5, 0, 7,  -4, false, false, 0, 0,  {},                         false},
    {"updater",             Kind::Updater, 5, 0, 7,  7,  false, false, 0, 0,  {},                         false},
    {"updater_wrong_info",  Kind::Updater, 5, 0, 7,  -4, false, false, 0, 0,  {},                         false},
};
// clang-format on

// A pose at stream address 40, a material at 50, a selection info at 60.
struct ZWorld : zrecordtable::ZRecordWorld {
    // The members are complete before this body runs. Registering them under stream addresses lets
    // a reference in a record resolve to the very objects that ExpectFields compares by pointer.
    ZWorld() {
        Register(pose, 40);
        Register(material, 50);
        Register(info, 60);
    }
    CZFullKS pose;
    CZMaterial material;
    CZSelectionInfo info;
};

std::unique_ptr<CZEntity> Make(Kind kind) {
    switch (kind) {
        case Kind::Info:
            return std::make_unique<CZSelectionInfo>();
        case Kind::Sensor:
            return std::make_unique<CZSelectionSensor>();
        case Kind::Updater:
            // Leaves the switch for the return below it, so the function ends in a return on every
            // path.
            break;
    }
    return std::make_unique<CZSelectionBBoxUpdater>();
}

void ExpectFields(const ZRow& row, CZEntity& e, ZWorld& w) {
    // The casts are tried in turn and the first match is checked. A further class needs its own
    // branch, since an entity matching none of them would be compared with nothing.
    if (auto* info = dynamic_cast<CZSelectionInfo*>(&e)) {
        EXPECT_EQ(info->GetDrawBox(), row.flagA);
        EXPECT_EQ(info->GetDrawBrackets(), row.flagB);
        ExpectColor(info->GetCollisionColor(), row.color);
        EXPECT_EQ(info->GetMarkerMaterial(), row.extra ? &w.material : nullptr);
        EXPECT_EQ(info->GetKS(), &w.pose);
    } else if (auto* sensor = dynamic_cast<CZSelectionSensor*>(&e)) {
        EXPECT_EQ(sensor->IsRubberBandAllowed(), row.flagA);
        EXPECT_EQ(sensor->GetMode(), row.mode);
        EXPECT_EQ(sensor->GetCursorKind(), row.cursor);
        ExpectColor(sensor->GetBandColor(), row.color);
        EXPECT_EQ(sensor->IsActive(), row.extra);
        EXPECT_EQ(sensor->GetLink(0), &w.info);
        EXPECT_EQ(sensor->GetPortCount(), 2);
        // Find answers an index, so 0 or more means found. GetLink above shows the sensor's end of
        // the link, this the end held by the info.
        EXPECT_GE(w.info.GetSensors().Find(sensor), 0) << "linked to the info";
    } else if (auto* updater = dynamic_cast<CZSelectionBBoxUpdater*>(&e)) {
        EXPECT_EQ(updater->GetSelectionInfo(), &w.info);
        // The updater has to stand in both lists of the info, as one that reads from it and one
        // that writes to it.
        EXPECT_GE(w.info.GetInputProcessors().Find(updater), 0);
        EXPECT_GE(w.info.GetOutputProcessors().Find(updater), 0);
    }
}

TEST(SelectionRecords, EachRecordReadsItsFieldsAndWritesTheCurrentLayoutByteForByte) {
    // Make gets only the kind, so the values of the row never reach the entity except through the
    // record.
    zrecordtable::ExpectEachRowReadsAndWritesBack<ZWorld>(
        kRows, "selection_", [](const ZRow& row) { return Make(row.kind); }, ExpectFields,
        [](CZEntity&, ZWorld& w) {
            EXPECT_EQ(w.info.GetSensors().GetCount(), 0) << "no link outlives the entity";
            EXPECT_EQ(w.info.GetInputProcessors().GetCount(), 0);
        });
}

TEST(SelectionRecords, EveryTruncationFailsAndLeavesNoLinkBehind) {
    zrecordtable::ExpectEveryTruncationFails<ZWorld>(
        kRows, "selection_", [](const ZRow& row) { return Make(row.kind); },
        [](ZWorld& w) {
            // The world's info holds the far end of the links, so its lists would show one made
            // before the read ran out of bytes and not taken back.
            EXPECT_EQ(w.info.GetSensors().GetCount(), 0);
            EXPECT_EQ(w.info.GetInputProcessors().GetCount(), 0);
        });
}

}  // namespace selection_records_test
