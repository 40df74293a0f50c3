/*
 * Checks how the renderer divides its clip rectangle into tiles of at most 8 x 8 pixels and what
 * it keeps for each one: pixel records, flags and anti-aliasing samples. Most tests set a view
 * through a camera, fetch tiles by index and compare them with values worked out by hand or by a
 * simple reference loop. Resizing the image or moving the clip box rebuilds the grid, so tiles are
 * fetched again afterwards. The last tests step the renderer through its states and check its
 * deadline test and its work counters.
 */
#include "geometry/primitives/ClipBox.h"
#include "raytrace/renderer/RTRenderer.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace rt_tiles_test {

// A clip box whose screen rectangle is whatever the test sets.
class FixedClipBox : public CZClipBox {
public:
    // Does nothing, so that an update asked for by the renderer cannot replace the rectangle the
    // test has set.
    void UpdateScreenRect(const ZViewportRect&, CZCamera&) override {}
    bool GetScreenRect(int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) const override {
        minX = rect[0];
        maxX = rect[1];
        minY = rect[2];
        maxY = rect[3];
        return true;
    }
    // Ordered minX, maxX, minY, maxY, with both ends inside the rectangle: 100 and 165 mean 66
    // columns.
    int32_t rect[4] = {0, 0, 0, 0};
};

struct View {
    View() { camera.SetKS(&pose); }
    // Members are destroyed in reverse order, so the renderer goes first, then the camera, then
    // the pose. Keep this order, as the camera is given the address of the pose and the renderer
    // that of the camera.
    CZFullKS pose;
    CZCamera camera;
    CZRTRenderer r;
};

// Every pixel of the clip rectangle lies in exactly one tile's rectangle,
// and that tile is TileIndexAt's; tiles are numbered row by row, their
// records are disjoint blocks.
void ExpectGridCoversRect(CZRTRenderer& r, int32_t minX, int32_t maxX, int32_t minY, int32_t maxY) {
    const int32_t w = maxX - minX + 1, h = maxY - minY + 1;
    // One entry per pixel of the rectangle, -1 while no tile has claimed it. A second claim fails
    // in the loop, and a -1 left at the end means a gap.
    std::vector<int32_t> owner(static_cast<size_t>(w * h), -1);
    std::vector<const CZRTHit*> seen;
    for (int32_t t = 0; t < r.GetTileCount(); ++t) {
        CZRTTile tile;
        ASSERT_EQ(r.GetTile(t, tile), t);
        ASSERT_NE(tile.records, nullptr);
        ASSERT_NE(tile.aa, nullptr);
        ASSERT_NE(tile.flags, nullptr);
        // The origins step by 8 even where the last column or row is cut short. With three tiles
        // across, tile 5 starts at minX + 16 and minY + 8.
        EXPECT_EQ(tile.originX, minX + 8 * (t % r.GetTilesAcross()));
        EXPECT_EQ(tile.originY, minY + 8 * (t / r.GetTilesAcross()));
        for (int32_t y = 0; y < tile.height; ++y) {
            for (int32_t x = 0; x < tile.width; ++x) {
                const int32_t px = tile.originX + x, py = tile.originY + y;
                // This has to stop the helper rather than just report, because a pixel outside the
                // rectangle would index past the owner array below.
                ASSERT_TRUE(px >= minX && px <= maxX && py >= minY && py <= maxY) << t;
                int32_t& o = owner[static_cast<size_t>((py - minY) * w + (px - minX))];
                EXPECT_EQ(o, -1) << "pixel in two tiles";
                o = t;
                EXPECT_EQ(r.TileIndexAt(px, py), t);
                int32_t recordTile = -1;
                // Records are packed by the tile's own width, not by 8. In a 20 x 10 image, pixel
                // (17, 9) lies in tile 5 with origin (16, 8) and width 4, so it is record 1 * 4 +
                // 1 = 5.
                EXPECT_EQ(r.GetPixelRecord(px, py, &recordTile), &tile.records[y * tile.width + x]);
                EXPECT_EQ(recordTile, t);
                seen.push_back(&tile.records[y * tile.width + x]);
            }
        }
    }
    EXPECT_EQ(std::count(owner.begin(), owner.end(), -1), 0) << "pixel in no tile";
    // Sorting brings equal pointers together, so adjacent_find sees a record used by two pixels
    // even if their tiles are far apart.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "records shared";
    EXPECT_EQ(r.TileIndexAt(minX - 1, minY), -1);
    EXPECT_EQ(r.TileIndexAt(maxX + 1, minY), -1);
    EXPECT_EQ(r.TileIndexAt(minX, maxY + 1), -1);
    EXPECT_EQ(r.GetPixelRecord(minX, minY - 1), nullptr);
}

// Takes one renderer through a grid with cut edges, a smaller image and an empty one. Sizes round
// up: 20 pixels need 3 tiles across and 10 need 2 down, the last column being 4 wide and the last
// row 2 high.
TEST(RTTiles, GridOfTwentyByTenAndOfNothing) {
    View v;
    v.r.SetView(20, 10, &v.camera);
    EXPECT_EQ(v.r.GetTilesAcross(), 3);
    EXPECT_EQ(v.r.GetTilesDown(), 2);
    ASSERT_EQ(v.r.GetTileCount(), 6);
    const int32_t widths[] = {8, 8, 4, 8, 8, 4};
    const int32_t heights[] = {8, 8, 8, 2, 2, 2};
    for (int32_t t = 0; t < 6; ++t) {
        CZRTTile tile;
        v.r.GetTile(t, tile);
        EXPECT_EQ(tile.width, widths[t]) << t;
        EXPECT_EQ(tile.height, heights[t]) << t;
        EXPECT_EQ(*tile.flags, 0) << t;
        EXPECT_EQ(tile.aa->capacity, 0);
        EXPECT_EQ(tile.aa->used, 0);
        EXPECT_EQ(tile.aa->edgeCount, 0u);
        EXPECT_EQ(tile.aa->records.GetData(), nullptr);
        // Reads 64 records even from tile 5, which shows only 4 x 2 pixels: the block has full
        // size whatever the cut, and starts out as misses.
        for (int32_t i = 0; i < 64; ++i) {
            EXPECT_EQ(tile.records[i].shape, -1);
            EXPECT_EQ(tile.records[i].faceId, zfaceid::kNone);
            EXPECT_EQ(tile.records[i].flags, 0u);
        }
    }
    ExpectGridCoversRect(v.r, 0, 19, 0, 9);
    // One below the range, the first index past the six tiles, and a very large one. The width of
    // 99 set beforehand shows that a failed GetTile clears the caller's tile instead of leaving
    // old values in it.
    for (int32_t outside : {-1, 6, 1 << 30}) {
        CZRTTile tile;
        tile.width = 99;
        EXPECT_EQ(v.r.GetTile(outside, tile), -1);
        EXPECT_EQ(tile.index, -1);
        EXPECT_EQ(tile.records, nullptr);
        EXPECT_EQ(tile.flags, nullptr);
        EXPECT_EQ(tile.width, 0);
    }

    // A new size rebuilds the grid with zeroed flags.
    CZRTTile first;
    v.r.GetTile(0, first);
    *first.flags = zrttile::kNewAA;
    // 17 pixels need a third tile that is a single pixel wide, and 8 rows fit in one tile row.
    v.r.SetImageSize(17, 8);
    EXPECT_EQ(v.r.GetTileCount(), 3);
    // The tile is fetched again because its pointers were taken from the grid before the resize.
    v.r.GetTile(0, first);
    EXPECT_EQ(*first.flags, 0);
    ExpectGridCoversRect(v.r, 0, 16, 0, 7);

    // An empty image is valid and gives a grid of no tiles; every lookup must then report a miss
    // instead of touching storage.
    v.r.SetImageSize(0, 0);
    EXPECT_EQ(v.r.GetTileCount(), 0);
    EXPECT_EQ(v.r.GetTilesAcross(), 0);
    CZRTTile none;
    EXPECT_EQ(v.r.GetTile(0, none), -1);
    EXPECT_EQ(v.r.TileIndexAt(0, 0), -1);
    EXPECT_EQ(v.r.GetPixelRecord(0, 0), nullptr);
    EXPECT_EQ(v.r.GetSparseTile(0, 1), -1);
    EXPECT_EQ(v.r.GetToneWorkItemCount(), 0);
}

// The grid starts at the corner of the clip box, not of the image, so pixel (100, 60) belongs to
// tile 0.
TEST(RTTiles, GridCoversTheClipRectangleAndFollowsItsChanges) {
    std::unique_ptr<FixedClipBox> box = std::make_unique<FixedClipBox>();
    View v;
    const int32_t rect[4] = {100, 165, 60, 99};
    std::copy(rect, rect + 4, box->rect);
    // The box is attached and switched on before SetView, so the first grid is already built from
    // its rectangle.
    v.camera.SetClipBox(box.get());
    v.camera.SetClipBoxOn(true);
    v.r.SetView(320, 200, &v.camera);
    EXPECT_EQ(v.r.TileIndexAt(100, 60), 0);
    EXPECT_EQ(v.r.GetTilesAcross(), 9) << "66 pixels across";
    EXPECT_EQ(v.r.GetTilesDown(), 5);
    CZRTTile last;
    // Tile 8 ends the first row: eight full tiles cover 64 of the 66 columns, so it starts at 100
    // + 64 = 164 and is 2 wide.
    v.r.GetTile(8, last);
    EXPECT_EQ(last.width, 2);
    EXPECT_EQ(last.originX, 164);
    ExpectGridCoversRect(v.r, 100, 165, 60, 99);

    // Moving the clip box without a new image size must not leave tiles
    // reaching past the new rectangle.
    const int32_t moved[4] = {300, 400, 190, 250};
    std::copy(moved, moved + 4, box->rect);
    v.r.UpdateClipRect();
    // The moved box reaches past the 320 x 200 image and is cut to 300..319 by 190..199. That
    // leaves 20 x 10 pixels, hence 3 x 2 tiles.
    EXPECT_EQ(v.r.GetTileCount(), 3 * 2);
    ExpectGridCoversRect(v.r, 300, 319, 190, 199);
    v.camera.SetClipBox(nullptr);
}

// The sparse tiles, as the sequence of the even tile rows read row by row,
// every (s + 1)-th element of it.
std::vector<int32_t> SparseTiles(int32_t across, int32_t down, int32_t s) {
    std::vector<int32_t> sequence, out;
    for (int32_t row = 0; row < down; row += 2)
        for (int32_t column = 0; column < across; ++column) sequence.push_back(row * across + column);
    // The step runs through the joined sequence and does not restart at each row. For 3 x 3 tiles
    // the sequence is 0, 1, 2, 6, 7, 8, and s = 1 picks 0, 2, 7.
    for (size_t i = 0; i < sequence.size(); i += static_cast<size_t>(s + 1)) out.push_back(sequence[i]);
    return out;
}

// Compares GetSparseTile with the plain reference above for several grid shapes, among them odd
// and even widths and a single tile, and derives the tone work item count from the same list.
TEST(RTTiles, SparseTilesVisitEverySecondTileOfTheEvenRowsAndSizeTheToneItems) {
    struct Case {
        int32_t width, height;
    };
    const Case cases[] = {{24, 24}, {32, 40}, {40, 17}, {16, 16}, {8, 8}, {1024, 768}, {1000, 520}, {9, 300}};
    for (const Case& c : cases) {
        View v;
        v.r.SetView(c.width, c.height, &v.camera);
        const int32_t across = (c.width + 7) / 8, down = (c.height + 7) / 8;
        ASSERT_EQ(v.r.GetTilesAcross(), across);
        ASSERT_EQ(v.r.GetTilesDown(), down);
        for (int32_t s : {0, 1}) {
            const std::vector<int32_t> want = SparseTiles(across, down, s);
            std::vector<int32_t> got;
            // The loop has no bound of its own: GetSparseTile must return a negative value once
            // the sequence is used up.
            for (int32_t i = 0;; ++i) {
                const int32_t t = v.r.GetSparseTile(i, s);
                if (t < 0) break;
                got.push_back(t);
            }
            EXPECT_EQ(got, want) << c.width << " x " << c.height << " s " << s;
        }
        // This needs a second even row, hence at least three rows. With 5 tiles across, entry 3 is
        // element 6 of the sequence, which is tile 11 in row 2, column 1, whereas the first row
        // starts at column 0.
        if (across % 2 == 1 && down >= 3) {
            // The visited columns alternate between the even rows.
            EXPECT_EQ(v.r.GetSparseTile((across + 1) / 2, 1) % across, 1) << c.width;
        }
        // The tone samples: one item per 64 sparse tiles.
        const int32_t sparse = static_cast<int32_t>(SparseTiles(across, down, 1).size());
        // The division rounds up, so a rest still gets an item. 1024 x 768 has 48 even rows of 128
        // tiles, of which 3072 are sparse, giving 48 items; a single tile gives 1.
        EXPECT_EQ(v.r.GetToneWorkItemCount(), (sparse + 63) / 64) << c.width << " x " << c.height;
    }
    View v;
    v.r.SetView(16, 16, &v.camera);
    EXPECT_EQ(v.r.GetToneWorkItemCount(), 1) << "f = 3";
}

// Walks one tile through changing settings. Mode 2 needs (samples - 1) records per edge pixel,
// mode 3 needs them for all 64 pixels, and modes 1 and 4 need none. The rows build on each other,
// since a block that is already large enough is kept.
TEST(RTTiles, AntiAliasingRecordsFollowModeSamplesAndEdgeCount) {
    View v;
    v.r.SetView(16, 8, &v.camera);
    CZRTTile tile;
    // The tile is fetched once and its aa pointer is used to the end, which works because changing
    // the mode or sample count does not rebuild the grid.
    v.r.GetTile(1, tile);
    struct Row {
        int32_t mode, samples;
        uint32_t edges;
        int32_t capacity;
        bool reallocated;
    };
    // Row 1 needs 4 * 3 = 12 records. Row 2 needs 8 and keeps the 12, row 3 needs 15 * 3 = 45 and
    // gets a new block, and row 4 takes 15 * 64 = 960. A need of zero frees the block instead of
    // keeping it.
    const Row rows[] = {
        {2, 5, 3, 12, true},        {2, 5, 2, 12, false}, {2, 16, 3, 45, true}, {3, 16, 0, 960, true},
        {2, 16, 3, 960, false},     {2, 1, 3, 0, true},   {1, 5, 64, 0, false}, {3, 256, 0, 16320, true},
        {2, 256, 64, 16320, false}, {2, 5, 0, 0, true},   {4, 5, 10, 0, false},
    };
    const CZRTHit* before = nullptr;
    for (const Row& row : rows) {
        v.r.SetAAMode(row.mode);
        v.r.SetAASampleCount(row.samples);
        tile.aa->edgeCount = row.edges;
        // A marker: it stays 7 when the block is kept and returns to 0 when the block is replaced
        // or freed.
        tile.aa->used = 7;
        v.r.ReserveAASamples(1);
        EXPECT_EQ(tile.aa->capacity, row.capacity) << row.mode << " " << row.samples << " " << row.edges;
        if (row.capacity == 0) {
            EXPECT_EQ(tile.aa->records.GetData(), nullptr) << row.mode << " " << row.samples;
            EXPECT_EQ(tile.aa->used, 0);
        } else {
            ASSERT_NE(tile.aa->records.GetData(), nullptr);
            EXPECT_GE(tile.aa->records.GetSize(), static_cast<size_t>(row.capacity));
            EXPECT_EQ(tile.aa->records.GetData() != before, row.reallocated)
                << row.mode << " " << row.samples;
            EXPECT_EQ(tile.aa->used, row.reallocated ? 0 : 7);
            // Every record is usable: reset and written without leaving the block.
            for (int32_t i = 0; i < row.capacity; ++i) ZRTResetHit(tile.aa->records.GetData()[i]);
        }
        before = tile.aa->records.GetData();
    }
    CZRTTile other;
    v.r.GetTile(0, other);
    EXPECT_EQ(other.aa->capacity, 0) << "only the named tile";
    v.r.SetAAMode(3);
    v.r.SetAASampleCount(9);
    v.r.ReserveAASamples(1);
    // Nine samples store eight per pixel, as the main sample is held elsewhere. The edge count
    // left from the last row plays no part in mode 3.
    EXPECT_EQ(tile.aa->capacity, 8 * 64);
    v.r.FreeAASamples(1);
    EXPECT_EQ(tile.aa->capacity, 0);
    EXPECT_EQ(tile.aa->records.GetData(), nullptr);
    // The image has only tiles 0 and 1, so these three calls name tiles that do not exist and must
    // simply return.
    v.r.ReserveAASamples(2);
    v.r.ReserveAASamples(-1);
    v.r.FreeAASamples(5);
}

// Tile flags have to last until the step in state 8 is over, and the Advance that leaves that
// state clears them on all six tiles and marks the anti-aliasing pass as done.
TEST(RTTiles, LeavingTheAntiAliasingStepClearsEveryTileFlag) {
    View v;
    v.r.SetView(24, 16, &v.camera);
    for (int32_t t = 0; t < v.r.GetTileCount(); ++t) {
        CZRTTile tile;
        v.r.GetTile(t, tile);
        *tile.flags = static_cast<uint8_t>(zrttile::kNewPrimary | zrttile::kNewAA | zrttile::kReshade);
    }
    v.r.Reset();
    while (v.r.GetState() != 8) v.r.Advance();
    CZRTTile tile;
    v.r.GetTile(4, tile);
    EXPECT_NE(*tile.flags, 0) << "kept through the earlier steps";
    v.r.Advance();
    for (int32_t t = 0; t < v.r.GetTileCount(); ++t) {
        v.r.GetTile(t, tile);
        EXPECT_EQ(*tile.flags, 0) << t;
    }
    EXPECT_TRUE(v.r.GetFlags().aaPassDone);

    // Without anti-aliasing buffers the edge step changes nothing and stops.
    v.r.FreeAABuffers();
    // Gives the corner pixel a shape unlike the -1 around it and asks for the edge step, so there
    // would be something to mark if the buffers existed.
    v.r.GetPixelRecord(0, 0)->shape = 3;
    v.r.GetFlags().edges = true;
    v.r.Reset();
    while (v.r.GetState() != 7) v.r.Advance();
    v.r.RunEdgeStep();
    EXPECT_EQ(v.r.GetState(), 8);
    EXPECT_EQ(v.r.GetEdgeCount(), 0);
    EXPECT_FALSE(v.r.GetPixelRecord(0, 0)->flags & zrthit::kEdgePixel);
}

// CheckTime reads the clock on a forced call or on every 50th plain call; in between it returns
// the last answer. The test moves the deadline to tell a fresh reading from a remembered one.
TEST(RTTiles, ClockIsReadOncePerBatchUnlessForced) {
    CZRTRenderer r;
    ASSERT_EQ(r.GetBatchSize(), 50);
    r.SetDeadline(60 * 60 * 1000);
    // Leaves "not expired" as the remembered answer, which the 49 plain calls below must repeat
    // although the deadline has passed by then.
    EXPECT_FALSE(r.CheckTime(true));
    // Wait (without timing anything) until the clock has passed a deadline
    // of now.
    r.SetDeadline(0);
    CZTimeStamp deadline(true);
    // Waits until 3 ms have gone by, so that the 50th call cannot read the clock within the same
    // tick as the deadline.
    for (CZTimeStamp now(true); now.AbsDiffMilliseconds(deadline) < 3; now.SetNow()) {
    }
    for (int i = 1; i < 50; ++i) ASSERT_FALSE(r.CheckTime(false)) << "the clock is not read at call " << i;
    EXPECT_TRUE(r.CheckTime(false)) << "read at the 50th";
    r.SetDeadline(60 * 60 * 1000);
    EXPECT_TRUE(r.CheckTime(false)) << "counter 1: not read again";
    // Only the forced call notices the new deadline an hour away, because SetDeadline does not
    // clear the remembered answer.
    EXPECT_FALSE(r.CheckTime(true));
}

TEST(RTTiles, WorkCountersAddAndReset) {
    CZRTWorkCounters a, b;
    a.total = 100;
    a.done = 40;
    a.further[0] = 64;
    b.total = 5;
    b.done = 3;
    b.further[0] = 1;
    b.further[8] = 2;
    a.Add(b);
    EXPECT_EQ(a.total, 105);
    EXPECT_EQ(a.done, 43);
    EXPECT_EQ(a.further[0], 65u);
    EXPECT_EQ(a.further[8], 2u);
    // With false the total survives and the further counters are cleared; with true the total goes
    // to zero as well.
    a.Reset(false);
    EXPECT_EQ(a.total, 105);
    EXPECT_EQ(a.further[0], 0u);
    a.Reset(true);
    EXPECT_EQ(a.total, 0);
    EXPECT_EQ(a.done, 0);
}

}  // namespace rt_tiles_test
