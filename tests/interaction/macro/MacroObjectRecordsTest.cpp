// The stream records of snap descriptors and macro-object infos, from
// hand-built bytes (tools/fixtures/macro_object_records.py): one table drives
// reading every version that changed the records, the fields read,
// byte-exact writing in the current layout, every truncation, and the
// records a reader refuses (hostile counts, bad block lists, an unknown
// nature) without keeping anything.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "tests/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace macro_object_records_test {

using Bytes = std::vector<uint8_t>;

// The check on the stream does not stop the test: an absent file is reported and comes back as
// empty bytes. That matters for refused rows, whose .write file is expected to be empty. The file
// must still exist, and only this check tells an empty file from an absent one.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/macro_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct ZVersion {
    int16_t major, minor, build;
};
constexpr ZVersion k36{3, 0, 36}, k37{3, 0, 37}, k38{3, 0, 38}, k39{3, 0, 39}, k40{3, 0, 40}, k46{3, 0, 46},
    kCurrent{5, 0, 7};

// ---------------------------------------------------------------------------
// Descriptors

struct ZDescriptorRow {
    const char* name;
    ZVersion version;
    // 7 for a record that is read, -4 for one that is refused. The test leaves a refused row
    // before it compares the columns below, so their zeros are only fillers.
    int32_t result;
    // What was read.
    uint8_t flags;
    const char* types;
    // first and second are compared only for the kinds that use them; for other kinds the number
    // in the row has no effect.
    int32_t nature, first, second;
    // In the 3.0.36, 3.0.37 and 3.0.40 rows unsnapDist equals snapDist, as in 0.5 and 0.5. The
    // 3.0.46 row tells them apart, with 0.1 and 0.3.
    float snapDist, distRange, unsnapDist;
};

// clang-format off
const ZDescriptorRow kDescriptorRows[] = {
    // name                          version    res  flags  types         nat first second snap  range unsnap
    {"descriptor_3_0_36",            k36,       7,   0x00, "Wall",        1,  0,   0,     1.0f, 1.0f, 1.0f},
    {"descriptor_3_0_37",            k37,       7,   0x0C, "Wall Floor",  3,  4,   0,     0.5f, 2.0f, 0.5f},
    {"descriptor_3_0_40",            k40,       7,   0x00, "",            11, 2,   0,     0.25f, 3.0f, 0.25f},
    {"descriptor_3_0_46",            k46,       7,   0x10, "Shelf",       5,  3,   4,     0.1f, 0.2f, 0.3f},
    {"descriptor_point",             kCurrent,  7,   0x10, "Lamp",        7,  0,   0,     0.0f, 4.0f, 0.75f},
    {"descriptor_target_face",       kCurrent,  7,   0x03, "Floor",       12, 5,   0,     1.0f, 1.0f, 1.0f},
    {"descriptor_target_none",       kCurrent,  7,   0x01, "",            0,  0,   0,     1.0f, 1.0f, 1.0f},
    {"descriptor_face_7",            kCurrent,  7,   0x01, "",            2,  7,   0,     1.0f, 1.0f, 1.0f},
    {"descriptor_nature_13",         kCurrent,  -4,  0,    "",            0,  0,   0,     0.0f, 0.0f, 0.0f},
};
// clang-format on

int32_t ReadDescriptor(CZSnapDescriptor& d, const ZVersion& v, const Bytes& in, size_t size,
                       int64_t* left = nullptr) {
    // The stream covers only the first size bytes, which is how the truncation test cuts a record
    // without copying it. The version must be set before Read, because the fields expected depend
    // on it.
    CZIMemoryStream s(in.data(), size);
    s.SetVersion(v.major, v.minor, v.build, 0);
    const int32_t r = d.Read(s);
    if (left) *left = s.BytesRemaining();
    return r;
}

TEST(SnapDescriptorRecords, EachVersionReadsItsFieldsAndWritesTheCurrentLayoutByteForByte) {
    for (const ZDescriptorRow& row : kDescriptorRows) {
        SCOPED_TRACE(row.name);
        const Bytes in = Fixture(row.name, ".read");
        // Each row starts from the same new descriptor, so differing flags such as 0x03 and 0x10
        // can come only from the record.
        CZSnapDescriptor d(false);
        // Starts at -1 so that the later check for 0 cannot pass unless the helper has stored a
        // count.
        int64_t left = -1;
        ASSERT_EQ(ReadDescriptor(d, row.version, in, in.size(), &left), row.result);
        if (row.result < 0) {
            EXPECT_EQ(Fixture(row.name, ".write").size(), 0u);
            continue;
        }
        // A good record must be used up exactly. A reader that skipped a trailing field could
        // still return 7, but it would leave bytes here.
        EXPECT_EQ(left, 0);
        EXPECT_EQ(d.GetFlags(), row.flags) << "the mark bit is cleared on reading";
        EXPECT_STREQ(d.GetSnapTypesText().GetText(), row.types);
        EXPECT_EQ(d.GetNature(), row.nature);
        // The range test relies on the order of the kind constants: a kind placed between these
        // two is also expected to have a first parameter.
        if (d.GetKind() >= zsnap::kKindFace && d.GetKind() <= zsnap::kKindTwoFaces) {
            EXPECT_EQ(d.GetFirstParam(), row.first);
        }
        if (d.GetKind() == zsnap::kKindFaceAxis || d.GetKind() == zsnap::kKindTwoFaces) {
            EXPECT_EQ(d.GetSecondParam(), row.second);
        }
        // Checks both directions: a point kind must have its point data, and other kinds must have
        // none.
        EXPECT_EQ(d.GetPoint() != nullptr, d.GetKind() == zsnap::kKindPoint);
        EXPECT_FLOAT_EQ(d.GetSnapDist(), row.snapDist);
        EXPECT_FLOAT_EQ(d.GetDistRange(), row.distRange);
        EXPECT_FLOAT_EQ(d.GetUnsnapDist(), row.unsnapDist);
        // No version is set on the output, so a row read as 3.0.36 and one read as 5.0.7 are both
        // compared with bytes in the current layout.
        CZOMemoryStream out;
        ASSERT_EQ(d.Write(out), 7);
        EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
    }
}

TEST(SnapDescriptorRecords, EveryTruncationFails) {
    for (const ZDescriptorRow& row : kDescriptorRows) {
        SCOPED_TRACE(row.name);
        const Bytes in = Fixture(row.name, ".read");
        // Runs from 0 bytes to one short of the full record, so a 40-byte record would be tried at
        // 0 to 39. The full length is left out because good rows return 7 there.
        for (size_t size = 0; size < in.size(); ++size) {
            CZSnapDescriptor d(false);
            EXPECT_EQ(ReadDescriptor(d, row.version, in, size), -4) << size << " bytes";
        }
    }
}

TEST(SnapDescriptorRecords, ThePointRecordReadsItsPoseAndACopyKeepsItsOwn) {
    const Bytes in = Fixture("descriptor_point", ".read");
    CZSnapDescriptor d(false);
    ASSERT_EQ(ReadDescriptor(d, kCurrent, in, in.size()), 7);
    CZVector3 p;
    d.GetVct3(zsnap::kPointPos, p);
    // 1, -2 and 0.5 have exact float values, so this can compare without a tolerance.
    EXPECT_EQ(p, (CZVector3{1.0f, -2.0f, 0.5f}));
    CZOrientation o;
    d.GetOri(zsnap::kPointOri, o);
    // Neighbouring floats near 1.5 are about 1.2e-7 apart, so the tolerance allows roughly eight
    // steps of rounding.
    EXPECT_NEAR(o.GetEuler().z, 1.5f, 1e-6f);
    // Built with true, the opposite of d, so that the IsTarget check below fails if Assign leaves
    // the flags alone.
    CZSnapDescriptor copy(true);
    copy.Assign(d);
    // Must come before the pointer comparison, which a null point in the copy would also pass.
    ASSERT_NE(copy.GetPoint(), nullptr);
    EXPECT_NE(copy.GetPoint(), d.GetPoint());
    EXPECT_FALSE(copy.IsTarget()) << "the flags come with the copy";
    // Comparing the written bytes also covers stored fields that have no getter check in this
    // test.
    CZOMemoryStream a, b;
    ASSERT_EQ(d.Write(a), 7);
    ASSERT_EQ(copy.Write(b), 7);
    EXPECT_EQ(a.Bytes(), b.Bytes());
}

// ---------------------------------------------------------------------------
// Infos

struct ZInfoRow {
    const char* name;
    ZVersion version;
    int32_t result;
    const char* entityName;
    uint8_t flags;
    const char* types;
    const char* translation;
    const char* rotation;
    int32_t sources, targets;
    // Entries are descriptor indices, sources first and then targets, and -1 is an entry without a
    // descriptor. Each descriptor appears exactly once. With 2 sources and 2 targets the indices
    // are 0 to 3, so {3, -1, 0, 2, 1} starts with the second target and ends with the second
    // source.
    std::vector<int32_t> blocks;
};

const ZInfoRow kInfoRows[] = {
    {"info_3_0_38", k38, 7, "", 0x11, "Chair Table", "", "", 1, 1, {1, 0}},
    {"info_3_0_39", k39, 7, "Sofa", 0x01, "Seat", "", "", 2, 0, {0, -1, 1}},
    {"info_3_0_40", k40, 7, "Door", 0x10, "Wall", "Free X-Axis Free 3", "Tilt 13", 0, 1, {0}},
    {"info_current",
     kCurrent,
     7,
     "Cupboard",
     0x01,
     "A B",
     "Horizontal Vertical",
     "Turn",
     2,
     2,
     {3, -1, 0, 2, 1}},
    {"info_negative_sources", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_too_many_sources", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_sources_beyond_bytes", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_negative_targets", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_over_1000_in_all", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_negative_blocks", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_too_many_blocks", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_blocks_beyond_bytes", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_block_past_the_descriptors", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_block_below_free", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_descriptor_in_two_blocks", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_descriptor_in_no_block", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
    {"info_nature_13", kCurrent, -4, "", 0, "", "", "", 0, 0, {}},
};

int32_t ReadInfo(CZMacroObjectInfo& info, const ZVersion& v, const Bytes& in, size_t size,
                 int64_t* left = nullptr) {
    CZIMemoryStream s(in.data(), size);
    // As with descriptors, the version has to be in place before the first field is read.
    s.SetVersion(v.major, v.minor, v.build, 0);
    const int32_t r = info.ReadData(s);
    if (left) *left = s.BytesRemaining();
    return r;
}

TEST(MacroObjectInfoRecords, EachVersionReadsItsFieldsAndWritesTheCurrentLayoutByteForByte) {
    for (const ZInfoRow& row : kInfoRows) {
        SCOPED_TRACE(row.name);
        const Bytes in = Fixture(row.name, ".read");
        CZMacroObjectInfo info;
        int64_t left = -1;
        ASSERT_EQ(ReadInfo(info, row.version, in, in.size(), &left), row.result);
        if (row.result < 0) {
            EXPECT_EQ(Fixture(row.name, ".write").size(), 0u);
            EXPECT_EQ(info.GetDescriptorCount(), 0) << "nothing is kept of a refused record";
            // Blocks refer to descriptors by index, so entries left behind without their
            // descriptors would point at nothing.
            EXPECT_TRUE(info.GetBlocks().empty());
            continue;
        }
        EXPECT_EQ(left, 0);
        EXPECT_STREQ(info.GetNameText(), row.entityName);
        EXPECT_EQ(info.GetFlags(), row.flags) << "Selected and Colliding are cleared on reading";
        EXPECT_STREQ(info.GetSnapTypesText(), row.types);
        EXPECT_STREQ(info.GetTranslationModesText(), row.translation);
        EXPECT_STREQ(info.GetRotationModesText(), row.rotation);
        EXPECT_EQ(info.GetSourceCount(), row.sources);
        EXPECT_EQ(info.GetTargetCount(), row.targets);
        EXPECT_EQ(info.GetBlocks(), row.blocks);
        for (int32_t i = 0; i < info.GetDescriptorCount(); ++i) {
            // Sources come first in the common index. With 2 sources and 2 targets, 0 and 1 are
            // sources, 2 and 3 are targets.
            EXPECT_EQ(info.GetDescriptor(i)->IsTarget(), i >= row.sources);
            EXPECT_FALSE(info.IsParamMarked(CZMacroObjectInfo::kDescriptors, i)) << "mark bits are cleared";
            EXPECT_EQ(info.GetDescriptor(i)->GetOwnerInfo(), &info);
        }
        CZOMemoryStream out;
        ASSERT_EQ(info.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
    }
}

TEST(MacroObjectInfoRecords, ListsAreRebuiltFromTheTextsRead) {
    const Bytes in = Fixture("info_3_0_40", ".read");
    CZMacroObjectInfo info;
    ASSERT_EQ(ReadInfo(info, k40, in, in.size()), 7);
    // The text "Free X-Axis Free 3" has four words but gives only two modes, so the list does not
    // hold one entry per word.
    EXPECT_EQ(std::vector<int32_t>(info.GetTranslationModes().begin(), info.GetTranslationModes().end()),
              (std::vector<int32_t>{1, 3}));
    // "Tilt 13" mixes a name with a plain number, and both end up as modes.
    EXPECT_EQ(std::vector<int32_t>(info.GetRotationModes().begin(), info.GetRotationModes().end()),
              (std::vector<int32_t>{9, 13}));
    // Stops here if the count is wrong, since the next line indexes the first entry.
    ASSERT_EQ(info.GetSnapTypes().GetCount(), 1);
    EXPECT_STREQ(info.GetSnapTypes()[0]->GetText(), "Wall");
}

TEST(MacroObjectInfoRecords, EveryTruncationFailsAndKeepsNoDescriptor) {
    for (const ZInfoRow& row : kInfoRows) {
        // Refused rows give -4 even at full length, so cutting them would prove nothing.
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        const Bytes in = Fixture(row.name, ".read");
        for (size_t size = 0; size < in.size(); ++size) {
            CZMacroObjectInfo info;
            EXPECT_EQ(ReadInfo(info, row.version, in, size), -4) << size << " bytes";
            // Holds for every cut, including one that falls after complete descriptors: those
            // already read must not stay in the info.
            EXPECT_EQ(info.GetDescriptorCount(), 0) << size << " bytes";
            EXPECT_TRUE(info.GetBlocks().empty());
        }
    }
}

TEST(MacroObjectInfoRecords, ARefusedRecordLeavesTheDescriptorsAlreadyHeld) {
    CZMacroObjectInfo info;
    // Gives the info one target at index 0, and so the block list {0}, before the bad read.
    info.AddSnapDescriptor(true);
    // This fault shows only once the block list is known, so the info's own content must not be
    // replaced before the whole record has been accepted.
    const Bytes bad = Fixture("info_descriptor_in_two_blocks", ".read");
    EXPECT_EQ(ReadInfo(info, kCurrent, bad, bad.size()), -4);
    EXPECT_EQ(info.GetTargetCount(), 1);
    EXPECT_EQ(info.GetBlocks(), (std::vector<int32_t>{0}));
}

}  // namespace macro_object_records_test
