// The universe-section blocks the framework reads and writes for managers
// that are not part of the engine yet: the view block, skipped by its
// length.
#include "framework/hub/FrameworkStreamBlocks.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/ByteBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace framework_stream_blocks_test {

// Returns the block's own result and stores how many bytes it left unread, which shows where the
// reader stopped.
int32_t ReadView(CZFrameworkStreamBlocks& blocks, const std::vector<uint8_t>& bytes, int64_t* left) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    const int32_t r = blocks.ReadViewBlock(in);
    *left = in.BytesRemaining();
    return r;
}

TEST(FrameworkStreamBlocks, TheViewBlockIsSkippedByItsLengthOrFails) {
    ZBuiltFramework t;
    struct Row {
        const char* what;
        std::vector<int32_t> words;
        int32_t result;
        int64_t left;
    };
    // The trailing 99 is a marker that must stay unread, so a success leaves 4 bytes. In the third
    // row, 24 bytes less the flag, the length and the 12 skipped bytes leave those 4.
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
        // Every result that is not negative counts as 7, while a failure must match its exact
        // code. The position is compared only after a success.
        EXPECT_EQ(r < 0 ? r : 7, row.result) << row.what;
        if (row.result == 7) {
            EXPECT_EQ(left, row.left) << row.what;
        }
    }
    CZOMemoryStream out;
    ASSERT_GE(t.fw.Blocks().WriteViewBlock(out), 0);
    // The writer emits the flag 0 alone, the form the first row reads without looking any further.
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace framework_stream_blocks_test
