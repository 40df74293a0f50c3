// The stream writer's procedure: the temporary stream's inline layout, the
// order of the progressive sections, the hooks and the clock rewind.
#include "scene/world/Clock.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace writer_zws_base_test {

using namespace zwriter;
using zfixture::ZRecordBytes;

// The temporary stream written from the format's description: header, the
// info block with entry size 18, then each entry (stored size 0) followed
// by the section's raw bytes.
struct ZTempSection {
    Bytes body;
    uint8_t flags;
    uint8_t kind;
};
Bytes TempStream(const std::vector<ZTempSection>& sections, bool iForm, uint16_t v1, uint16_t v2) {
    ZRecordBytes b;
    const std::string text = iForm ? "ILVO StreamI" : "ILVO Stream";
    // The text is padded with zeros to 16 bytes: "ILVO Stream" has 11 characters and gets 5 zeros,
    // the "I" form has 12 and gets 4.
    for (size_t i = 0; i < 16; ++i) b.U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    // These five values bring the header to 28 bytes: 16 of text, four 16-bit numbers and the 41.
    // That last number is the length of the info block that follows: five 32-bit fields, 1 byte, 6
    // bytes, the caller's two 16-bit values, 6 bytes and the entry size, 20 + 1 + 6 + 4 + 6 + 4.
    b.U16(5).U16(0).U16(7).U16(0).I32(41);
    b.I32(static_cast<int32_t>(sections.size())).I32(0).I32(0).I32(0).I32(0).U8(0);
    for (int i = 0; i < 6; ++i) b.U8(0);
    b.U16(v1).U16(v2);
    for (int i = 0; i < 6; ++i) b.U8(0);
    b.I32(18);
    // An entry takes 4 + 1 + 4 + 1 + 4 + 4 = 18 bytes, the size announced just above. The body
    // follows its own entry at once, so a reader must skip the body to reach the next entry.
    for (const ZTempSection& s : sections)
        b.I32(static_cast<int32_t>(s.body.size())).U8(s.flags).I32(0).U8(s.kind).I32(0).I32(0).Append(s.body);
    return b.b;
}

// A progressive section's body: one item, the address, its length, the record.
Bytes ItemBody(CZEntity& map, const Bytes& part) {
    ZRecordBytes b;
    b.I32(1).I32(map.GetStreamAddress()).I32(static_cast<int32_t>(part.size())).Append(part);
    return b.b;
}

TEST(WriterZWS_Base, TheTemporaryStreamHoldsEachSectionInlineBehindItsEntry) {
    for (const int32_t selection : {0, 1}) {
        SCOPED_TRACE(selection);
        ZScratchFolder folder;
        ZWriterFramework fw;
        auto* a = fw.AddMap(new ZWritableDataMap("A", 1, {1.5f, 2.5f}));
        auto* b = fw.AddMap(new ZWritableDataMap("B", 0, {3.0f}, /*raw*/ true));
        ZProbeWriter writer(folder.path);
        ASSERT_EQ(ZSave(writer, fw, "out.ivx", selection, false, 0x1234, 0xBEEF), 7);
        // The expected universe body is written after the save, from the same framework. The
        // comparison therefore holds only while the save leaves everything the persister writes as
        // it was, which is also why no rewind is asked here.
        const Bytes universe = fw.UniverseBody();
        // B (part section 0) before A (part section 1); B is stored raw.
        const Bytes expected =
            TempStream({{universe, 1, 1}, {ItemBody(*b, b->Part2()), 0, 2}, {ItemBody(*a, a->Part2()), 1, 2}},
                       selection == 0, 0x1234, 0xBEEF);
        EXPECT_EQ(writer.temp, expected);
        EXPECT_EQ(writer.hooks, (std::vector<std::string>{"start", "universe", "end"}));
        // The universe is section 0, so the data maps start at 1. B was added second but has part
        // section 0, which gives {1, 0}; A follows as {2, 1}.
        EXPECT_EQ(writer.dataMapSections, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 1}}));
        EXPECT_EQ(writer.GetSectionCount(), 3);
        // Only the final file remains.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.ivx"});
    }
}

TEST(WriterZWS_Base, PartSectionsGoZeroToThreeThenTheOthersInListOrder) {
    ZScratchFolder folder;
    ZWriterFramework fw;
    // List order: 7, 3, 0, -2, 2, 1; written 0, 1, 2, 3, then 7 and -2.
    for (int32_t part : {7, 3, 0, -2, 2, 1})
        fw.AddMap(new ZWritableDataMap(("M" + std::to_string(part)).c_str(), part, {float(part)}));
    // Maps without a part 2 record, or not persistent by their flag, write no section.
    auto* noPart = fw.AddMap(new ZWritableDataMap("none", 0, {}));
    // The flags now name a main record and no part record. The map keeps part section 0, so if it
    // were written after all, a second 0 would show up near the front of the list below.
    noPart->SetDataFlags(CZEntity::kHasMainRecord);
    ZProbeWriter writer(folder.path);
    ASSERT_EQ(ZSave(writer, fw, "order.ivx"), 7);
    std::vector<int32_t> parts;
    for (const auto& [section, part] : writer.dataMapSections) parts.push_back(part);
    EXPECT_EQ(parts, (std::vector<int32_t>{0, 1, 2, 3, 7, -2}));
}

TEST(WriterZWS_Base, AFailingPartWriteEndsTheSaveAndLeavesNoFile) {
    ZScratchFolder folder;
    ZWriterFramework fw;
    fw.AddMap(new ZWritableDataMap("ok", 0, {1.0f}));
    // Part section 1 puts this map behind "ok", so the failure comes after one data map section
    // has already been written. The -5 from WritePartData must reach the caller unchanged.
    fw.AddMap(new ZWritableDataMap("bad", 1, {2.0f}))->failWrite = true;
    ZProbeWriter writer(folder.path);
    EXPECT_EQ(ZSave(writer, fw, "x.ivx"), -5);
    // The probe fills temp only inside ConvertTempToFinal, so an empty copy shows that step was
    // not reached. The end hook is still expected.
    EXPECT_TRUE(writer.temp.empty());  // no conversion
    EXPECT_EQ(writer.hooks, (std::vector<std::string>{"start", "universe", "end"}));
    EXPECT_TRUE(folder.Names().empty());
}

TEST(WriterZWS_Base, TheRewindSavesAtTheStartAndComesBackInTheOrderOfTheSteps) {
    struct Case {
        const char* name;
        bool folderExists;
        int32_t result;
    };
    for (const Case& c : {Case{"saved", true, 7}, Case{"failed", false, -1}}) {
        SCOPED_TRACE(c.name);
        ZScratchFolder folder;
        ZWriterFramework fw;
        fw.clock->SetFloat(CZClock::kStartParam, 0, 1.0f);
        fw.clock->SetTime(3.4f);
        float timeInFile = -1.0f;
        // The clock as the persister writes it.
        class ZClockProbe : public ZProbeWriter {
        public:
            using ZProbeWriter::ZProbeWriter;
            ZWriterFramework* fw = nullptr;
            float* seen = nullptr;

        protected:
            // This replaces the probe's own journal entry for the universe. It reads the clock
            // just after the universe is written, while a rewind should still be in force;
            // timeInFile stays -1 if the hook does not run.
            void OnUniverseWritten() override { *seen = fw->clock->GetTime(); }
        } writer(c.folderExists ? folder.path : folder.path + "/missing");
        writer.fw = &fw;
        writer.seen = &timeInFile;
        EXPECT_EQ(ZSave(writer, fw, "r.ivx", 1, true), c.result);
        std::vector<std::string> order;
        for (const auto& call : fw.saveCalls) order.push_back(call.what);
        // The same five steps are expected in both cases: a save that fails for want of a folder
        // must still put the clock back and resume.
        EXPECT_EQ(order, (std::vector<std::string>{"discard", "pause", "update", "update", "resume"}));
        ASSERT_EQ(fw.saveCalls.size(), 5u);
        EXPECT_FLOAT_EQ(fw.saveCalls[1].clockTime, 3.4f);  // paused before the clock moves
        EXPECT_FLOAT_EQ(fw.saveCalls[2].clockTime, 1.0f);  // the update at the start
        EXPECT_FLOAT_EQ(fw.saveCalls[3].clockTime, 3.4f);  // and back
        EXPECT_FLOAT_EQ(fw.clock->GetTime(), 3.4f);
        if (c.result == 7) {
            EXPECT_FLOAT_EQ(timeInFile, 1.0f);
        }
        std::vector<std::string> expectedNames;
        if (c.result == 7) expectedNames.push_back("r.ivx");
        EXPECT_EQ(folder.Names(), expectedNames);
    }
}

TEST(WriterZWS_Base, NoRewindWhenTheClockIsAtItsStartOrNoneIsAsked) {
    ZScratchFolder folder;
    ZWriterFramework fw;
    fw.clock->SetTime(2.0f);
    ZProbeWriter writer(folder.path);
    ASSERT_EQ(ZSave(writer, fw, "a.ivx", 1, false), 7);
    EXPECT_TRUE(fw.saveCalls.empty());
    // The rewind is asked for this time, but the clock already stands at its start. The journal is
    // not cleared between the saves, so the last check covers both.
    fw.clock->SetTime(fw.clock->GetStartTime());
    ASSERT_EQ(ZSave(writer, fw, "b.ivx", 1, true), 7);
    EXPECT_TRUE(fw.saveCalls.empty());
}

TEST(WriterZWS_Base, TheBrowserWriterFlagsTheCurrentWorldsSharedEntitiesForWriting) {
    ZScratchFolder folder;
    ZWriterFramework fw;
    auto* map = fw.AddMap(new ZWritableDataMap("m", 0, {1.0f}));
    map->SetWriteFlag(false);
    CZProperty* pose = fw.CreateProperty(49);
    fw.AddPropertyToWorld(pose, 0);
    pose->SetWriteFlag(false);
    CZObject* object = fw.CreateObject(8);
    fw.AddObject(object, 0);
    object->SetWriteFlag(false);
    ZProbeWriter writer(folder.path);
    ASSERT_EQ(ZSave(writer, fw, "f.ivx"), 7);
    EXPECT_TRUE(map->GetWriteFlag());
    EXPECT_TRUE(pose->GetWriteFlag());
    EXPECT_FALSE(object->GetWriteFlag());  // objects keep theirs
    // The map's flag was off before the save, yet its section was written.
    EXPECT_EQ(writer.dataMapSections.size(), 1u);
}

}  // namespace writer_zws_base_test
