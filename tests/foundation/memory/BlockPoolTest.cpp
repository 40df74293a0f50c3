/*
 * Exercises a pool that carves 8-byte-aligned pieces out of fixed-size blocks and gives oversized
 * requests memory of their own. Pieces are not freed singly: Reset makes the blocks available
 * again, and Destroy or another Init releases them. The tests follow this through address
 * differences and the total byte count, so they depend on pieces being laid out consecutively
 * within a block.
 */
#include "foundation/memory/BlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace block_pool_test {

std::byte* B(void* p) {
    return static_cast<std::byte*>(p);
}

TEST(BlockPool, SmallRequestsAreRoundedToEightBytesWithinOneBlock) {
    CZBlockPool pool;
    pool.Init(nullptr, 1);
    EXPECT_EQ(pool.GetBlockSize(), 1024u);
    EXPECT_EQ(pool.GetTotalBytes(), 1024u);
    std::byte* first = B(pool.Allocate(1));
    std::byte* second = B(pool.Allocate(9));
    std::byte* third = B(pool.Allocate(8));
    // One byte takes 8 and nine bytes take 16, so the third piece starts at 24.
    EXPECT_EQ(second - first, 8);
    EXPECT_EQ(third - first, 24);
    std::memset(first, 0xAB, 1024);  // the whole block is usable
    EXPECT_EQ(pool.GetTotalBytes(), 1024u);
}

TEST(BlockPool, LargeRequestsGetPiecesOfTheirOwnAndFullBlocksMoveOn) {
    CZBlockPool pool;
    pool.Init(nullptr, 0);  // 0 counts as one kilobyte
    EXPECT_EQ(pool.GetBlockSize(), 1024u);
    std::byte* start = B(pool.Allocate(16));
    std::byte* big = B(pool.Allocate(1025));
    std::memset(big, 1, 1025);
    // The total grows by one block size, 1024, although the piece itself holds 1025 bytes.
    EXPECT_EQ(pool.GetTotalBytes(), 2048u) << "the separate piece counts as one block";
    std::byte* next = B(pool.Allocate(8));
    EXPECT_EQ(next - start, 16) << "the separate piece does not disturb the current block";

    // 16 + 8 bytes are in use, so 1000 more fill the block to exactly 1024 and the next request
    // needs a new one.
    std::byte* tail = B(pool.Allocate(1000));
    EXPECT_EQ(tail - start, 24);
    std::byte* fresh = B(pool.Allocate(8));
    EXPECT_TRUE(fresh < start || fresh >= start + 1024) << "a full block hands over to a new one";
    EXPECT_EQ(pool.GetTotalBytes(), 3072u);
    std::byte* exact = B(pool.Allocate(1016));
    EXPECT_EQ(exact - fresh, 8) << "a request that ends exactly at the block end still fits";
    std::memset(exact, 2, 1016);
}

TEST(BlockPool, ResetReusesEveryBlockWithoutReleasingMemory) {
    CZBlockPool pool;
    pool.Init(nullptr, 1);
    std::set<std::byte*> blocks;
    // Two pieces of 512 fill a block, so odd pieces start halfway; subtracting 512 gives the
    // block's start, and ten pieces yield five distinct blocks.
    for (int i = 0; i < 10; ++i) blocks.insert(B(pool.Allocate(512)) - (i % 2) * 512);
    EXPECT_EQ(blocks.size(), 5u);
    const size_t total = pool.GetTotalBytes();
    EXPECT_EQ(total, 5u * 1024u);

    pool.Reset();
    EXPECT_EQ(pool.GetTotalBytes(), total);
    std::set<std::byte*> reused;
    for (int i = 0; i < 10; ++i) reused.insert(B(pool.Allocate(512)) - (i % 2) * 512);
    EXPECT_EQ(reused.size(), 5u);
    EXPECT_EQ(pool.GetTotalBytes(), total) << "spare blocks are taken before new ones";
    size_t shared = 0;
    // Only the set of addresses is compared, so the order in which Reset hands blocks back is left
    // open.
    for (std::byte* block : reused) shared += blocks.count(block);
    EXPECT_EQ(shared, 5u);
}

TEST(BlockPool, DestroyFreesEverythingAndLeavesAQuietPool) {
    CZAllocMode mode;
    mode.Init(true);
    CZBlockPool pool;
    pool.Init(&mode, 2);
    std::vector<void*> pieces;
    // Sizes run from 0 to 3900 with 2048-byte blocks, so from 2100 upwards the pieces are separate
    // ones; shared and separate pieces must both be aligned.
    for (int i = 0; i < 40; ++i) pieces.push_back(pool.Allocate(static_cast<size_t>(i * 100)));
    for (void* p : pieces) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    pool.Reset();
    pool.Destroy();
    EXPECT_EQ(pool.GetTotalBytes(), 0u);
    EXPECT_EQ(pool.GetAllocMode(), nullptr);
    EXPECT_EQ(pool.Allocate(8), nullptr) << "no current block after Destroy";
    pool.Destroy();  // twice is harmless

    // Init again on a live pool releases the old blocks first (the leak checker watches).
    pool.Init(&mode, 1);
    // 5000 bytes exceed the 1024-byte block, so the following Init has a separate piece to release
    // besides the block.
    pool.Allocate(5000);
    pool.Init(nullptr, 1);
    // Just the new first block is counted, with nothing carried over from the earlier pool.
    EXPECT_EQ(pool.GetTotalBytes(), 1024u);
}

}  // namespace block_pool_test
