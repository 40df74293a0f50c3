// The universe-section blocks the framework reads and writes for managers
// that are not part of the engine yet: the view block (skipped by its
// length) and the web-parameter table with its group block, run on the
// block table laid out field by field.
#include "host/framework/FrameworkStreamBlocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/IMemoryStream.h"
#include "foundation/OStream.h"
#include "scene/NullObject.h"
#include "scene/stream/InterfacePersister.h"
#include "tests/host/framework/FrameworkTestSupport.h"
#include "tests/scene/ByteBuilder.h"
#include "tests/scene/WebParamTableDouble.h"

namespace {

// Hands the bytes to the view-block reader as a 5.0.7 stream and reports through left how many
// were not consumed, so a caller can check both the result and where the reader stopped.
int32_t ReadView(CZFrameworkStreamBlocks& blocks, const std::vector<uint8_t>& bytes, int64_t* left) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    const int32_t r = blocks.ReadViewBlock(in);
    *left = in.BytesRemaining();
    return r;
}

}  // namespace

TEST(FrameworkStreamBlocks, TheViewBlockIsSkippedByItsLengthOrFails) {
    ZBuiltFramework t;
    // The words go into the stream as 32-bit values. A result of 7 stands for success of whatever
    // non-negative value, and left is compared only for those rows.
    struct Row {
        const char* what;
        std::vector<int32_t> words;
        int32_t result;
        int64_t left;
    };
    // In the third row flag 1 is followed by the length 12, which covers the words 5, 6 and 7, so
    // only the 4 bytes of 99 remain. In the last row 400 bytes are announced and only 4 follow.
    const Row rows[] = {
        {"flag 0 reads nothing more", {0, 99}, 7, 4},
        {"another flag reads nothing more", {2, 99}, 7, 4},
        {"flag 1 and 12 bytes are skipped whole", {1, 12, 5, 6, 7, 99}, 7, 4},
        {"a negative length fails", {1, -1, 99}, -4, 4},
        {"a length past the section fails", {1, 400, 99}, -4, 4},
    };
    for (const Row& row : rows) {
        ZByteBuilder b;
        for (int32_t w : row.words) b.U32(static_cast<uint32_t>(w));
        int64_t left = -1;
        const int32_t r = ReadView(t.fw.Blocks(), b.Bytes(), &left);
        // Failures are compared by their exact code, while success is folded to 7 because the
        // reader may return other non-negative values.
        EXPECT_EQ(r < 0 ? r : 7, row.result) << row.what;
        if (row.result == 7) {
            EXPECT_EQ(left, row.left) << row.what;
        }
    }
    // The writer puts out a single zero word, which is the flag 0 form the first row reads back.
    CZOMemoryStream out;
    ASSERT_GE(t.fw.Blocks().WriteViewBlock(out), 0);
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(FrameworkStreamBlocks, EveryRowOfTheWebParameterBlockTableReadsAndWritesAsLaidOut) {
    using zwebparam_test::GroupRow;
    // Stream addresses outside any world. The same three go to GroupRows and to the objects below,
    // which is how the records in the bytes find their entities.
    constexpr int32_t kWorld = CZInterfacePersister::kNoWorld;
    auto address = [](int32_t i) {
        return static_cast<int32_t>(
            CZInterfacePersister::MakeAddress(kWorld, CZInterfacePersister::kCatObject, i));
    };
    for (const GroupRow& row : zwebparam_test::GroupRows(address(0), address(1), address(2))) {
        // Built anew for each row because the interactive setting is a constructor argument.
        ZBuiltFramework t(row.interactive);
        CZNullObject objects[3];
        for (int32_t i = 0; i < 3; ++i) {
            objects[i].SetStreamAddress(address(i));
            t.fw.GetPersister()->Add(CZInterfacePersister::kObjects, &objects[i]);
        }
        CZIMemoryStream in(row.bytes.data(), row.bytes.size());
        in.SetVersion(row.major, row.minor, row.build, 0);
        in.SetPhase(2);
        CZFrameworkStreamBlocks& blocks = t.fw.Blocks();
        EXPECT_EQ(blocks.ReadWebParams(in, row.mode), row.result) << row.what;
        // A row that reads must consume its bytes to the end, yield three parameters and give the
        // groups as lists of positions.
        if (row.result == 7) {
            EXPECT_EQ(in.BytesRemaining(), 0) << row.what;
            ASSERT_EQ(blocks.GetWebParamCount(), 3) << row.what;
            std::vector<std::vector<int32_t>> groups;
            for (int32_t g = 0; g < blocks.GetGroupCount(); ++g)
                groups.push_back(blocks.GetGroupPositions(g));
            EXPECT_EQ(groups, row.groups) << row.what;
            // Only rows marked writesBack must reproduce their input. The output stream takes the
            // row's own version so that the two byte strings can be compared.
            if (row.writesBack) {
                CZOMemoryStream out;
                out.SetVersion(row.major, row.minor, row.build, 0);
                ASSERT_EQ(blocks.WriteWebParams(out), 7) << row.what;
                EXPECT_EQ(out.Bytes(), row.bytes) << row.what;
            }
        }
        // The persister was given pointers to the local objects, so its lists are emptied while
        // these still exist; they are destroyed before the framework when the round ends.
        t.fw.GetPersister()->ClearAll();
        blocks.DeleteWebParams();
    }
}

TEST(FrameworkStreamBlocks, MembersAreWrittenAtTheirOwnPlaceAfterThePurge) {
    ZBuiltFramework t;
    using zwebparam_test::GroupRows;
    constexpr int32_t kWorld = CZInterfacePersister::kNoWorld;
    auto address = [](int32_t i) {
        return static_cast<int32_t>(
            CZInterfacePersister::MakeAddress(kWorld, CZInterfacePersister::kCatObject, i));
    };
    // On the heap, so that it can be destroyed between reading and writing while its two
    // neighbours live on.
    auto* gone = new CZNullObject;
    CZNullObject kept[2];
    // The doomed entity has the middle address, so its loss shifts the position of the record
    // behind it.
    CZEntity* targets[3] = {&kept[0], gone, &kept[1]};
    for (int32_t i = 0; i < 3; ++i) {
        targets[i]->SetStreamAddress(address(i));
        t.fw.GetPersister()->Add(CZInterfacePersister::kObjects, targets[i]);
    }
    const auto row = GroupRows(address(0), address(1), address(2))[0];  // groups {0, 1} and {2}
    CZIMemoryStream in(row.bytes.data(), row.bytes.size());
    in.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(t.fw.Blocks().ReadWebParams(in, 1), 7);
    delete gone;  // the second record loses its entity
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(t.fw.Blocks().WriteWebParams(out), 7);
    const std::vector<uint8_t> bytes = out.Bytes();
    // Without 24 bytes the iterator arithmetic below would start before the buffer.
    ASSERT_GE(bytes.size(), 24u);
    // The tail: length 20, two groups, {0} and {1}: the third record is now
    // second in the list.
    ZByteBuilder tail;
    // Six words make the 24 bytes compared. The leading 20 counts the five words after it: two
    // groups, then for each a member count and its position. What was read as {0, 1} and {2}
    // becomes {0} and {1}.
    for (int32_t w : {20, 2, 1, 0, 1, 1}) tail.U32(static_cast<uint32_t>(w));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 24, bytes.end()), tail.Bytes());
    t.fw.GetPersister()->ClearAll();
}
