/*
 * Checks a heap that carves small requests side by side out of large aligned chunks, keeps freed
 * pieces for requests of the same size class, and leaves larger requests to operator new. The
 * tests work out where pieces must lie from sizes rounded up to multiples of 16, then compare
 * addresses and GetChunkBytes. Free takes the size that was asked for, so each test passes back
 * the same number it gave to Allocate, except where a wrong one is the point. Once no piece is in
 * use the heap starts carving from the beginning again, so many tests hold on to a piece to
 * prevent that.
 */
#include "foundation/memory/SmallObjectHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace small_object_heap_test {

bool Aligned(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % ZSmallObjectHeap::kGranule == 0;
}

TEST(SmallObjectHeapTest, PiecesOfOneSizeAreCarvedSideBySideAndDoNotOverlap) {
    ZSmallObjectHeap heap(true);
    std::vector<std::byte*> pieces;
    // 600 bytes take a 608-byte piece: one chunk's worth and a few more.
    const int count = static_cast<int>(ZSmallObjectHeap::kChunkBytes / 608) + 3;
    for (int i = 0; i < count; ++i) {
        auto* p = static_cast<std::byte*>(heap.Allocate(600));
        ASSERT_TRUE(Aligned(p));
        // Fills the whole piece with a byte taken from its index, which differs between
        // neighbours. If a later piece overlapped this one's end, byte 599, read back below, would
        // have changed.
        std::memset(p, i & 0xFF, 600);
        pieces.push_back(p);
    }
    EXPECT_EQ(pieces[1] - pieces[0], 608);
    // The count is three more than one chunk can hold, so a second chunk must have been opened,
    // and no third.
    EXPECT_EQ(heap.GetChunkBytes(), 2 * ZSmallObjectHeap::kChunkBytes);
    // Chunks may lie in memory in any order, hence the sorting. The distance is exactly 608 within
    // a chunk but can be larger from one chunk to the next, so the check is for at least 608.
    std::vector<std::byte*> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(sorted[i] - sorted[i - 1], 608);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(pieces[static_cast<size_t>(i)][599], static_cast<std::byte>(i & 0xFF));
    for (std::byte* p : pieces) heap.Free(p, 600);
}

TEST(SmallObjectHeapTest, ChunksBeginOnHugePageBoundaries) {
    // Each chunk is a mapping of its own, aligned so that it can be one huge page.
    ZSmallObjectHeap heap(true);
    const int perChunk = static_cast<int>(ZSmallObjectHeap::kChunkBytes / ZSmallObjectHeap::kMaxBytes);
    std::vector<void*> pieces;
    // Twice perChunk pieces fill two chunks and open no third; the piece at index perChunk is the
    // first one in the second chunk.
    for (int i = 0; i < 2 * perChunk; ++i) pieces.push_back(heap.Allocate(ZSmallObjectHeap::kMaxBytes));
    // The first piece lies on the boundary itself, so the chunk has no header in front of its
    // pieces.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pieces.front()) % ZSmallObjectHeap::kChunkBytes, 0u);
    EXPECT_EQ(
        reinterpret_cast<uintptr_t>(pieces[static_cast<size_t>(perChunk)]) % ZSmallObjectHeap::kChunkBytes,
        0u)
        << "a chunk holds exactly its pieces of the largest class, the next begins a new page";
    EXPECT_EQ(heap.GetChunkBytes(), 2 * ZSmallObjectHeap::kChunkBytes);
    for (void* p : pieces) heap.Free(p, ZSmallObjectHeap::kMaxBytes);
}

TEST(SmallObjectHeapTest, AFreedPieceServesTheNextRequestOfItsClassOnly) {
    ZSmallObjectHeap heap(true);
    void* a = heap.Allocate(100);  // class of 112 bytes
    void* b = heap.Allocate(100);
    heap.Free(a, 100);
    // 200 bytes round up to 208, so this piece is freshly carved although one of 112 bytes is
    // free.
    void* other = heap.Allocate(200);  // another class: not the freed piece
    EXPECT_NE(other, a);
    EXPECT_EQ(heap.Allocate(112), a);  // same class, last freed first
    // other is still in use, so the heap is not empty and does not start carving afresh. The next
    // two requests are therefore served from the free list, last freed first: a, then b. 97, 100
    // and 112 all round up to 112.
    heap.Free(b, 100);
    heap.Free(a, 112);
    EXPECT_EQ(heap.Allocate(97), a);
    EXPECT_EQ(heap.Allocate(100), b);
    EXPECT_EQ(heap.GetChunkBytes(), ZSmallObjectHeap::kChunkBytes);
    heap.Free(a, 97);
    heap.Free(b, 100);
    heap.Free(other, 200);
}

TEST(SmallObjectHeapTest, PiecesOfEverySizeAreCarvedInTheOrderAskedFor) {
    // What is made together lies together: an object, then its pose, then
    // its mesh, one after the other in the same chunk.
    ZSmallObjectHeap heap(true);
    // Rounded up these are 432, 400, 112, 16, 2048 and 16 bytes, and each distance below is the
    // rounded size of the piece before. The last request only marks where the 2048 bytes end.
    const size_t sizes[] = {424, 392, 100, 16, 2048, 1};
    std::vector<std::byte*> pieces;
    for (size_t bytes : sizes) pieces.push_back(static_cast<std::byte*>(heap.Allocate(bytes)));
    EXPECT_EQ(pieces[1] - pieces[0], 432);
    EXPECT_EQ(pieces[2] - pieces[1], 400);
    EXPECT_EQ(pieces[3] - pieces[2], 112);
    EXPECT_EQ(pieces[4] - pieces[3], 16);
    EXPECT_EQ(pieces[5] - pieces[4], 2048);
    EXPECT_EQ(heap.GetChunkBytes(), ZSmallObjectHeap::kChunkBytes);
    for (size_t i = 0; i < pieces.size(); ++i) heap.Free(pieces[i], sizes[i]);
}

TEST(SmallObjectHeapTest, OnceEveryPieceIsFreeCarvingStartsAgainAtTheFirstChunk) {
    ZSmallObjectHeap heap(true);
    // Mixed sizes over several chunks, as a load makes them.
    std::vector<size_t> sizes;
    const size_t count = 3 * ZSmallObjectHeap::kChunkBytes / 500;  // about three chunks
    // The sizes round up to 432, 400 and 704, which is 512 on average, so the pieces fill about 3
    // * 512 / 500 = 3.07 chunks.
    for (size_t i = 0; i < count; ++i) sizes.push_back(i % 3 == 0 ? 424 : i % 3 == 1 ? 392 : 700);
    auto makeAll = [&] {
        std::vector<void*> pieces;
        for (size_t bytes : sizes) pieces.push_back(heap.Allocate(bytes));
        return pieces;
    };
    const std::vector<void*> first = makeAll();
    const size_t chunks = heap.GetChunkBytes();
    EXPECT_GT(chunks, 2 * ZSmallObjectHeap::kChunkBytes);
    // Freed in an order of their own (every other piece first): were the
    // free lists kept, the next load would get its pieces in that order.
    for (size_t i = 0; i < first.size(); i += 2) heap.Free(first[i], sizes[i]);
    for (size_t i = 1; i < first.size(); i += 2) heap.Free(first[i], sizes[i]);
    const std::vector<void*> second = makeAll();
    // Same addresses in the same order: the order of the frees has left no trace, and the chunks
    // are used again in their first order.
    EXPECT_EQ(second, first);
    EXPECT_EQ(heap.GetChunkBytes(), chunks);
    // While a piece is still in use, a freed one is reused instead.
    heap.Free(second[5], sizes[5]);
    // Returns the piece to its place in second, so the loop below still frees every piece exactly
    // once.
    EXPECT_EQ(heap.Allocate(sizes[5]), second[5]);
    for (size_t i = 0; i < second.size(); ++i) heap.Free(second[i], sizes[i]);
}

TEST(SmallObjectHeapTest, EdgeSizesAndLargeRequests) {
    ZSmallObjectHeap heap(true);
    void* zero = heap.Allocate(0);
    void* one = heap.Allocate(1);
    void* sixteen = heap.Allocate(16);
    EXPECT_TRUE(Aligned(zero) && Aligned(one) && Aligned(sixteen));
    // 0, 1 and 16 bytes share the smallest class: three pieces in a row.
    EXPECT_EQ(static_cast<std::byte*>(one) - static_cast<std::byte*>(zero), 16);
    EXPECT_EQ(static_cast<std::byte*>(sixteen) - static_cast<std::byte*>(one), 16);
    void* largest = heap.Allocate(ZSmallObjectHeap::kMaxBytes);
    const size_t chunks = heap.GetChunkBytes();
    // One byte over the limit goes to operator new, so the chunk total must not move.
    void* large = heap.Allocate(ZSmallObjectHeap::kMaxBytes + 1);  // operator new's
    EXPECT_EQ(heap.GetChunkBytes(), chunks);
    std::memset(large, 0, ZSmallObjectHeap::kMaxBytes + 1);
    heap.Free(large, ZSmallObjectHeap::kMaxBytes + 1);
    heap.Free(largest, ZSmallObjectHeap::kMaxBytes);
    heap.Free(sixteen, 16);
    heap.Free(one, 1);
    // The piece for 0 bytes is a real one of the smallest class and has to be given back, with
    // size 0.
    heap.Free(zero, 0);
    // Freeing null must be accepted, as delete accepts it.
    heap.Free(nullptr, 16);
}

TEST(SmallObjectHeapTest, ChunksGoBackOnlyOnceEveryPieceIsFree) {
    ZSmallObjectHeap heap(true);
    void* a = heap.Allocate(32);
    void* b = heap.Allocate(1000);
    heap.Free(a, 32);
    // a is free but b still lies in the same chunk; giving the chunk back now would take b's
    // memory away.
    EXPECT_FALSE(heap.ReleaseIfUnused());
    EXPECT_EQ(heap.GetChunkBytes(), ZSmallObjectHeap::kChunkBytes);
    heap.Free(b, 1000);
    EXPECT_TRUE(heap.ReleaseIfUnused());
    EXPECT_EQ(heap.GetChunkBytes(), 0u);
    // The heap goes on serving from fresh chunks.
    void* c = heap.Allocate(32);
    std::memset(c, 0, 32);
    EXPECT_EQ(heap.GetChunkBytes(), ZSmallObjectHeap::kChunkBytes);
    heap.Free(c, 32);
}

TEST(SmallObjectHeapTest, AHeapThatDoesNotServePiecesPassesEveryRequestOn) {
    // With false the heap never takes a chunk, and Free has to send a piece back the same way
    // Allocate got it.
    ZSmallObjectHeap heap(false);
    void* p = heap.Allocate(64);
    std::memset(p, 1, 64);
    heap.Free(p, 64);
    EXPECT_EQ(heap.GetChunkBytes(), 0u);
}

TEST(SmallObjectHeapTest, ThreadsAllocatingAndFreeingTogetherNeverShareAPiece) {
    ZSmallObjectHeap heap(true);
    constexpr int kThreads = 4;
    constexpr int kPieces = 2000;
    // Sized before the threads start: each thread appends only to its own inner vector, so no lock
    // is needed and the outer one never moves.
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&heap, &kept, t] {
            for (int i = 0; i < kPieces; ++i) {
                auto* p = static_cast<int*>(heap.Allocate(48));
                *p = t * kPieces + i;
                // Every third piece goes straight back, so the threads keep passing pieces to each
                // other through the free list while others allocate.
                if (i % 3 == 0) {
                    heap.Free(p, 48);
                } else {
                    kept[static_cast<size_t>(t)].push_back(p);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<void*> seen;
    for (int t = 0; t < kThreads; ++t) {
        const auto& list = kept[static_cast<size_t>(t)];
        for (size_t k = 0; k < list.size(); ++k) {
            // insert reports false for an address already seen, which would mean two threads hold
            // the same piece.
            EXPECT_TRUE(seen.insert(list[k]).second);
            const int value = *static_cast<int*>(list[k]);
            // Each piece was stamped with t * 2000 + i: thread 3 writes 6005 for i = 5, and 6005 /
            // 2000 gives 3 again. Another thread writing to the piece would show up as a different
            // quotient.
            EXPECT_EQ(value / kPieces, t);
        }
    }
    for (const auto& list : kept)
        for (void* p : list) heap.Free(p, 48);
}

struct ZBadFree {
    const void* p = nullptr;
    size_t freedBytes = 0;
    size_t allocatedBytes = 0;
    bool fromOtherHeap = false;
};
// Global because the hook receives no context pointer through which it could reach the test.
std::vector<ZBadFree> g_badFrees;

// Returns instead of stopping the program, so Free refuses the piece and the test can go on to the
// next case.
void RecordBadFree(const void* p, size_t freedBytes, size_t allocatedBytes, bool fromOtherHeap) {
    g_badFrees.push_back({p, freedBytes, allocatedBytes, fromOtherHeap});
}

TEST(SmallObjectHeapTest, ADebugBuildCatchesAFreeOfTheWrongSizeOrToTheWrongHeap) {
    if (!ZSmallObjectHeap::kChecksFrees) GTEST_SKIP() << "an optimised build does not check frees";
    ZSmallObjectHeap heap(true);
    ZSmallObjectHeap other(true);
    int notFromAHeap = 0;
    void* p = heap.Allocate(48);
    void* large = heap.Allocate(ZSmallObjectHeap::kMaxBytes + 100);  // operator new's, checked all the same
    void* passedOn = other.Allocate(64);
    struct Case {
        const char* what;
        ZSmallObjectHeap* heap;
        void* piece;
        size_t bytes;
        size_t allocated;
        bool otherHeap;
    };
    // 40 and 48 bytes share the 48-byte class, so the first case passes only if the exact sizes
    // are compared, not the classes. In the fourth the size is right and only the heap is wrong.
    const Case cases[] = {
        {"a size of the same class", &heap, p, 40, 48, false},
        {"a size of another class", &heap, p, 96, 48, false},
        {"a large block freed small", &heap, large, 64, ZSmallObjectHeap::kMaxBytes + 100, false},
        {"another heap's piece", &heap, passedOn, 64, 64, true},
        {"a piece no heap gave", &heap, &notFromAHeap, 16, 0, true},
    };
    // The hook is static and serves every heap in the process, so the former one is kept and put
    // back at the end.
    const ZSmallObjectHeap::FreeCheckHook previous = ZSmallObjectHeap::SetFreeCheckHook(&RecordBadFree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_badFrees.clear();
        c.heap->Free(c.piece, c.bytes);
        ASSERT_EQ(g_badFrees.size(), 1u);
        EXPECT_EQ(g_badFrees[0].p, c.piece);
        EXPECT_EQ(g_badFrees[0].freedBytes, c.bytes);
        EXPECT_EQ(g_badFrees[0].fromOtherHeap, c.otherHeap);
        // For a piece of another heap the reported allocated size is left open; for a piece no
        // heap gave it must be 0.
        if (!c.otherHeap || c.allocated == 0) {
            EXPECT_EQ(g_badFrees[0].allocatedBytes, c.allocated);
        }
    }
    // A refused free leaves the piece out: freed rightly it is accepted, and
    // the heap, empty again, starts over at its first piece.
    g_badFrees.clear();
    heap.Free(p, 48);
    heap.Free(large, ZSmallObjectHeap::kMaxBytes + 100);
    other.Free(passedOn, 64);
    EXPECT_TRUE(g_badFrees.empty());
    EXPECT_EQ(heap.Allocate(48), p);
    heap.Free(p, 48);
    ZSmallObjectHeap::SetFreeCheckHook(previous);
}

// googletest runs suites whose name ends in DeathTest before the others. No hook is set here, so
// the built-in check has to end the child process, and its stderr must contain the text below.
TEST(SmallObjectHeapDeathTest, TheDefaultCheckStopsTheProgramOnAWrongSize) {
    if (!ZSmallObjectHeap::kChecksFrees) GTEST_SKIP() << "an optimised build does not check frees";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ZSmallObjectHeap heap(true);
            heap.Free(heap.Allocate(32), 200);
        },
        "freed as 200 bytes, allocated as 32");
}

}  // namespace small_object_heap_test
