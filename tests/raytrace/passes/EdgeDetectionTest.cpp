/*
 * Checks the renderer's edge detection against answers worked out separately from plain geometry.
 * A picture of flat squares is painted straight into the renderer's hit records and image, so no
 * ray is traced; the state is then moved to the edge step, the step is run, and flags, tile counts
 * and total are compared with the picture's own verdict. Other tests call the pixel comparison
 * directly on two local records to pin down its rule and its counting. Order matters: painting
 * comes before the step, and stale flags are changed by hand after the state has been moved, just
 * before the step reads them.
 */
#include "raytrace/renderer/RTRenderer.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace edge_detection_test {

// Face-on squares over the background: the shape a pixel shows is the
// first square holding its centre. Each square is a quad of two triangles,
// split along its diagonal, in one flat colour.
struct Square {
    // Half-open on both axes, so squares that share a border never both claim a pixel. With a
    // border at x = 17.6, pixel 17 (centre 17.5) belongs to the left square and pixel 18 (centre
    // 18.5) to the right one.
    double x0, x1, y0, y1;
    int32_t shape;
    std::array<uint8_t, 3> rgb;
};

// The expected side of the tests: shapes and edges follow from the squares alone, with nothing
// read back from the renderer.
struct Picture {
    int32_t width, height;
    std::vector<Square> squares;
    std::array<uint8_t, 3> background{{20, 30, 40}};

    const Square* At(int32_t x, int32_t y) const {
        const double cx = x + 0.5, cy = y + 0.5;
        // The order of the list is the depth order: a square put at the front hides the ones
        // behind it.
        for (const Square& s : squares)
            if (cx >= s.x0 && cx < s.x1 && cy >= s.y0 && cy < s.y1) return &s;
        return nullptr;
    }
    int32_t ShapeAt(int32_t x, int32_t y) const {
        const Square* s = At(x, y);
        return s ? s->shape : -1;
    }
    // An edge pixel has a neighbour (of the eight, inside the image) on
    // another shape.
    bool IsEdge(int32_t x, int32_t y) const {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                // Positions outside the image count as no neighbour, so the image border alone
                // makes no edge; pixel (0, 0) is judged by three neighbours only. The pixel itself
                // is visited too, harmlessly, as it equals itself.
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                if (ShapeAt(nx, ny) != ShapeAt(x, y)) return true;
            }
        return false;
    }
};

// A renderer with just enough around it for the edge step. The camera is given the pose's address
// and the renderer the camera's, so the members are declared in that order: destruction runs
// backwards and the renderer goes first.
struct View {
    explicit View(int32_t w, int32_t h) {
        camera.SetKS(&pose);
        r.SetView(w, h, &camera);
    }
    CZFullKS pose;
    CZCamera camera;
    CZRTRenderer r;
};

// The main pass's results, written by hand: a record and an 8-bit colour
// per pixel, of every tile or only of the tiles named.
void Paint(CZRTRenderer& r, const Picture& p, const std::vector<int32_t>& tiles = {}) {
    uint8_t* image = r.GetImagePixels();
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            int32_t t = -1;
            CZRTHit* hit = r.GetPixelRecord(x, y, &t);
            // An empty list means every tile. With a list, pixels of other tiles keep both record
            // and colour, which the partial update test relies on.
            if (!tiles.empty() && std::find(tiles.begin(), tiles.end(), t) == tiles.end()) continue;
            // A fatal assertion needs a function returning void, and it leaves only Paint: the
            // calling test carries on.
            ASSERT_NE(hit, nullptr);
            ZRTResetHit(*hit);
            const Square* s = p.At(x, y);
            uint8_t* pixel = image + 3 * x + y * r.GetStride();
            const std::array<uint8_t, 3>& rgb = s ? s->rgb : p.background;
            std::copy(rgb.begin(), rgb.end(), pixel);
            // Background pixels keep the record as the reset left it and get only a colour.
            if (!s) continue;
            hit->shape = s->shape;
            // Compares the relative position along x and y to pick the side of the diagonal from
            // (x0, y0) to (x1, y1). In the square 5.3..17.6 by 4.2..13.9, pixel (10, 9) gives 0.42
            // against 0.55 and falls in the second half, while its neighbour (11, 8) gives 0.50
            // against 0.44 and falls in the first.
            const bool upper = (x + 0.5 - s->x0) / (s->x1 - s->x0) > (y + 0.5 - s->y0) / (s->y1 - s->y0);
            hit->faceId = upper ? 0u : zfaceid::kSecondHalf;
            hit->flags = 0x5u;
        }
}

// Moves the state to 7, where RunEdgeStep is due, without running the earlier steps, so
// hand-painted results are still there. The edge step itself leaves the state at 8.
void ToEdgeStep(CZRTRenderer& r) {
    r.Reset();
    while (r.GetState() != 7) r.Advance();
}

bool IsEdgePixel(CZRTRenderer& r, int32_t x, int32_t y) {
    return (r.GetPixelRecord(x, y)->flags & zrthit::kEdgePixel) != 0;
}

uint32_t TileEdgeCount(CZRTRenderer& r, int32_t t) {
    CZRTTile tile;
    r.GetTile(t, tile);
    return tile.aa->edgeCount;
}

// Checks the three places where the result shows: the flag of each pixel, the count of each tile
// and the renderer's total. A pixel counts once, in the tile that holds it, however many
// neighbours differ from it.
void ExpectEdgesOf(CZRTRenderer& r, const Picture& p, const char* what) {
    std::vector<uint32_t> perTile(static_cast<size_t>(r.GetTileCount()), 0);
    int64_t total = 0;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const bool edge = p.IsEdge(x, y);
            EXPECT_EQ(IsEdgePixel(r, x, y), edge) << what << " at " << x << ", " << y;
            perTile[static_cast<size_t>(r.TileIndexAt(x, y))] += edge ? 1u : 0u;
            total += edge ? 1 : 0;
        }
    for (int32_t t = 0; t < r.GetTileCount(); ++t)
        EXPECT_EQ(TileEdgeCount(r, t), perTile[static_cast<size_t>(t)]) << what << " tile " << t;
    EXPECT_EQ(r.GetEdgeCount(), total) << what;
}

Picture TwoTouchingSquaresAndOneApart() {
    // The last empty braces replace the default background colour with black; a default member
    // initialiser applies only when its entry is left out.
    Picture p{30, 20, {}, {}};
    p.squares = {
        {5.3, 17.6, 4.2, 13.9, 0, {{200, 40, 40}}},
        {17.6, 26.1, 6.5, 12.2, 1, {{200, 40, 40}}},  // same colour, another shape
        {21.0, 29.0, 15.2, 19.7, 2, {{20, 200, 40}}},
        // One pixel at (1, 8): (2, 7), in the tile above, differs from it
        // only through its lower left neighbour, so only the later tile's
        // comparison flags it.
        {1.0, 2.0, 8.0, 9.0, 5, {{250, 250, 250}}},
    };
    return p;
}

TEST(RTEdgeDetection, EdgePixelsAreThoseWithANeighbourOnAnotherShape) {
    const Picture p = TwoTouchingSquaresAndOneApart();
    View v(p.width, p.height);
    Paint(v.r, p);
    ToEdgeStep(v.r);
    // Read after the state has been moved, so that the difference covers the edge step alone. A 30
    // by 20 image has 4 by 3 tiles of up to 8 by 8 pixels, hence 12 units.
    const int64_t doneBefore = v.r.GetWorkCounters().done;
    ASSERT_TRUE(v.r.GetFlags().edges);
    v.r.RunEdgeStep();
    ExpectEdgesOf(v.r, p, "squares");
    EXPECT_TRUE(IsEdgePixel(v.r, 17, 8)) << "the border of two squares of one colour";
    EXPECT_TRUE(IsEdgePixel(v.r, 18, 8));
    EXPECT_FALSE(IsEdgePixel(v.r, 10, 9)) << "inside, across the diagonal of the quad";
    EXPECT_TRUE(IsEdgePixel(v.r, 2, 7)) << "flagged from the tile below, and counted";
    EXPECT_EQ(v.r.GetWorkCounters().done - doneBefore, v.r.GetTileCount()) << "one unit per tile";
    EXPECT_FALSE(v.r.GetFlags().edges);
    EXPECT_EQ(v.r.GetState(), 8);
}

TEST(RTEdgeDetection, FlatShapeFaceOnHasNoEdges) {
    for (double margin : {1.0, -1.0}) {
        // margin 1: one square covering the image; -1: background only.
        Picture p{21, 13, {}, {}};
        // The square reaches past the image on all sides, so its border is never seen, but its
        // diagonal still crosses the image. The two halves have different face ids and one colour,
        // which must not make an edge.
        if (margin > 0) p.squares = {{-1.0, 22.0, -1.0, 14.0, 3, {{90, 90, 90}}}};
        View v(p.width, p.height);
        Paint(v.r, p);
        ToEdgeStep(v.r);
        v.r.RunEdgeStep();
        ExpectEdgesOf(v.r, p, margin > 0 ? "one shape" : "background");
        EXPECT_EQ(v.r.GetEdgeCount(), 0);
    }
}

TEST(RTEdgeDetection, NoComparisonOnAOnePixelImageOrWithoutEdgeAntiAliasing) {
    struct Case {
        const char* what;
        int32_t width, height, mode, samples;
    };
    // Each row breaks a condition for comparing: an image more than one pixel wide and high, mode
    // 2, and more than one sample.
    const Case cases[] = {
        {"one pixel wide", 1, 20, 2, 5}, {"one pixel high", 20, 1, 2, 5}, {"mode 1", 20, 20, 1, 5},
        {"mode 3", 20, 20, 3, 16},       {"one sample", 20, 20, 2, 1},
    };
    for (const Case& c : cases) {
        View v(c.width, c.height);
        v.r.SetAAMode(c.mode);
        v.r.SetAASampleCount(c.samples);
        // Alternating shapes, every record flagged from an earlier pass.
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                CZRTHit* hit = v.r.GetPixelRecord(x, y);
                // Pixels next to each other in a row or column get different shapes, so a
                // comparison that ran by mistake would flag them. The old flags and the count of 9
                // below must be cleared even though nothing is compared.
                hit->shape = (x + y) % 2;
                hit->faceId = 0;
                hit->flags = zrthit::kEdgePixel;
            }
        CZRTTile tile;
        v.r.GetTile(0, tile);
        tile.aa->edgeCount = 9;
        ToEdgeStep(v.r);
        const int64_t doneBefore = v.r.GetWorkCounters().done;
        v.r.RunEdgeStep();
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) EXPECT_FALSE(IsEdgePixel(v.r, x, y)) << c.what;
        // The tile filled in before the step still shows the current count, because aa points at
        // the renderer's own data.
        EXPECT_EQ(tile.aa->edgeCount, 0u) << c.what;
        EXPECT_EQ(v.r.GetEdgeCount(), 0) << c.what;
        EXPECT_EQ(v.r.GetWorkCounters().done, doneBefore) << c.what;
        EXPECT_FALSE(v.r.GetFlags().edges) << c.what;
        EXPECT_EQ(v.r.GetState(), 8) << c.what;
    }
    // Nothing stale: the step only advances.
    View v(20, 20);
    // This flag is the witness: the cases above show that a step with stale edges would have
    // cleared it.
    v.r.GetPixelRecord(3, 3)->flags = zrthit::kEdgePixel;
    ToEdgeStep(v.r);
    v.r.GetFlags().edges = false;
    v.r.RunEdgeStep();
    EXPECT_EQ(v.r.GetState(), 8);
    EXPECT_TRUE(IsEdgePixel(v.r, 3, 3));
}

// Another shape is an edge whatever the colours. On one shape, a different face, reflected shape
// or, with shadows on, set of lights makes an edge only if the colours also differ enough; with
// none of these different, colour does not matter.
TEST(RTEdgeDetection, ComparisonRuleAsATable) {
    struct Row {
        const char* what;
        int32_t shapeB;
        ZFaceId faceB;
        uint32_t flagsB;
        int32_t reflectionB;
        std::array<int, 3> difference;  // b's colour minus a's
        // Scaled to 8-bit levels: 0.2 gives 51, and 0.1 gives 25.5, which 25 already meets and 24
        // does not. One channel reaching the limit in either direction is enough, and channels are
        // not added up: 24 and -24 together stay below it.
        float contrast;
        bool shadows;
        bool edge;
    };
    constexpr ZFaceId kFace = 7;
    const Row rows[] = {
        {"another shape, same colour", 2, kFace, 0x3, -1, {{0, 0, 0}}, 0.1f, true, true},
        {"same hit, very different colour", 1, kFace, 0x3, -1, {{200, -90, 0}}, 0.1f, true, false},
        {"other face, 24 apart", 1, 8, 0x3, -1, {{24, 0, -24}}, 0.1f, true, false},
        {"other face, 25 apart in red", 1, 8, 0x3, -1, {{25, 0, 0}}, 0.1f, true, true},
        {"other face, -25 in green", 1, 8, 0x3, -1, {{0, -25, 0}}, 0.1f, true, true},
        {"other face, 25 in blue", 1, 8, 0x3, -1, {{0, 0, 25}}, 0.1f, true, true},
        {"other face, threshold 0, same colour", 1, 8, 0x3, -1, {{0, 0, 0}}, 0.0f, true, true},
        {"other face, threshold 51, 50 apart", 1, 8, 0x3, -1, {{50, 50, 50}}, 0.2f, true, false},
        {"other lights, close colour", 1, kFace, 0x1, -1, {{3, 3, 3}}, 0.1f, true, false},
        {"other lights, 30 apart", 1, kFace, 0x1, -1, {{30, 0, 0}}, 0.1f, true, true},
        {"other lights, shadows off", 1, kFace, 0x1, -1, {{30, 0, 0}}, 0.1f, false, false},
        {"only the single-sided bit differs",
         1,
         kFace,
         0x3 | zrthit::kSingleSided,
         -1,
         {{30, 0, 0}},
         0.1f,
         true,
         false},
        {"other reflected shape, 30 apart", 1, kFace, 0x3, 4, {{0, 30, 0}}, 0.1f, true, true},
        {"both background", -1, zfaceid::kNone, 0, -1, {{0, 0, 0}}, 0.1f, true, false},
    };
    for (const Row& row : rows) {
        View v(16, 8);
        v.r.SetEdgeContrast(row.contrast);
        v.r.SetShadows(row.shadows);
        // Done by hand because CompareEdgePixels is called directly and RunEdgeStep does not run
        // here.
        v.r.PrepareEdgeDetection(true);
        CZRTHit a, b;
        // A negative shapeB turns both records into background; otherwise a is always shape 1,
        // face 7, flags 0x3.
        a.shape = row.shapeB < 0 ? -1 : 1;
        a.faceId = row.shapeB < 0 ? zfaceid::kNone : kFace;
        a.flags = row.shapeB < 0 ? 0 : 0x3;
        b.shape = row.shapeB;
        b.faceId = row.faceB;
        b.flags = row.flagsB;
        b.reflectionShape = row.reflectionB;
        const uint8_t pa[3] = {100, 100, 100};
        const uint8_t pb[3] = {static_cast<uint8_t>(100 + row.difference[0]),
                               static_cast<uint8_t>(100 + row.difference[1]),
                               static_cast<uint8_t>(100 + row.difference[2])};
        // The 0 and 1 are the tiles credited for a and b; the 16 by 8 view has exactly these two.
        v.r.CompareEdgePixels(a, b, 0, 1, pa, pb);
        EXPECT_EQ((a.flags & zrthit::kEdgePixel) != 0, row.edge) << row.what;
        EXPECT_EQ((b.flags & zrthit::kEdgePixel) != 0, row.edge) << row.what;
        EXPECT_EQ(TileEdgeCount(v.r, 0), row.edge ? 1u : 0u) << row.what;
        EXPECT_EQ(TileEdgeCount(v.r, 1), row.edge ? 1u : 0u) << row.what;
        // The edge flag shares a word with the light bits, which must survive its being set.
        EXPECT_EQ(b.flags & zrthit::kLightMask, row.flagsB & zrthit::kLightMask) << row.what;
    }
}

TEST(RTEdgeDetection, AlreadyFlaggedPixelsAndTilesOutOfScopeAreNotCountedAgain) {
    View v(16, 8);
    v.r.PrepareEdgeDetection(true);
    const uint8_t grey[3] = {100, 100, 100};
    CZRTHit a, b;
    a.shape = 1;
    b.shape = 2;
    a.flags = b.flags = zrthit::kEdgePixel;
    v.r.CompareEdgePixels(a, b, 0, 1, grey, grey);
    EXPECT_EQ(TileEdgeCount(v.r, 0) + TileEdgeCount(v.r, 1), 0u) << "both already edges";
    // Now only b is new, so the pair adds one to tile 1 and nothing to tile 0.
    b.flags = 0;
    v.r.CompareEdgePixels(a, b, 0, 1, grey, grey);
    EXPECT_EQ(TileEdgeCount(v.r, 0), 0u) << "a was already an edge";
    EXPECT_EQ(TileEdgeCount(v.r, 1), 1u);
    // A tile out of scope keeps its pixels as they are.
    CZRTTile tile1;
    v.r.GetTile(1, tile1);
    *tile1.flags &= static_cast<uint8_t>(~zrttile::kEdgeScope);
    // The counts run on from the pairs above: tile 0 goes from 0 to 1 through c, while tile 1
    // stays at the 1 it got from b.
    CZRTHit c, d;
    c.shape = 1;
    d.shape = 2;
    v.r.CompareEdgePixels(c, d, 0, 1, grey, grey);
    EXPECT_TRUE(c.flags & zrthit::kEdgePixel);
    EXPECT_FALSE(d.flags & zrthit::kEdgePixel);
    EXPECT_EQ(TileEdgeCount(v.r, 0), 1u);
    EXPECT_EQ(TileEdgeCount(v.r, 1), 1u);
}

TEST(RTEdgeDetection, PartialUpdateRedetectsOnlyTheTilesWithNewAntiAliasingSamples) {
    Picture p = TwoTouchingSquaresAndOneApart();
    View v(p.width, p.height);
    Paint(v.r, p);
    ToEdgeStep(v.r);
    v.r.RunEdgeStep();
    std::vector<bool> before;
    std::vector<uint32_t> countsBefore;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) before.push_back(IsEdgePixel(v.r, x, y));
    for (int32_t t = 0; t < v.r.GetTileCount(); ++t) countsBefore.push_back(TileEdgeCount(v.r, t));

    // A new small square at the left border of tile 5 (x 8..15, y 8..15);
    // the pixels beside it in tile 4 would be edges in a full detection.
    Picture changed = p;
    // Put at the front so that it hides the large square there. It covers pixels 8 and 9 across
    // and 9 and 10 down.
    changed.squares.insert(changed.squares.begin(), Square{8.0, 10.0, 9.0, 11.0, 7, {{250, 250, 0}}});
    // Tile 6 looks the same as before, but repainting replaces its records, so its edges have to
    // be found again too.
    const std::vector<int32_t> redone = {5, 6};
    Paint(v.r, changed, redone);
    for (int32_t t : redone) {
        CZRTTile tile;
        v.r.GetTile(t, tile);
        *tile.flags |= zrttile::kNewAA;
    }
    ToEdgeStep(v.r);
    v.r.GetFlags().partialAAUpdate = true;
    // The first run cleared this flag, and without it the step would only advance.
    v.r.GetFlags().edges = true;
    v.r.RunEdgeStep();

    int64_t total = 0;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const int32_t t = v.r.TileIndexAt(x, y);
            const bool inScope = t == 5 || t == 6;
            // Pixels in scope are still judged against neighbours outside it: (8, 9) becomes an
            // edge because of (7, 9) in tile 4, which itself keeps its old state. The index
            // matches the row-by-row order in which before was filled: (7, 9) is entry 9 * 30 + 7
            // = 277.
            const bool want = inScope ? changed.IsEdge(x, y) : before[static_cast<size_t>(y * p.width + x)];
            EXPECT_EQ(IsEdgePixel(v.r, x, y), want) << x << ", " << y << " tile " << t;
        }
    // Guards the test itself: if a full detection would not flag this pixel, the next check could
    // not tell a partial update from a full one.
    EXPECT_TRUE(changed.IsEdge(7, 9)) << "the fixture shows the difference";
    EXPECT_FALSE(IsEdgePixel(v.r, 7, 9));
    for (int32_t t = 0; t < v.r.GetTileCount(); ++t) {
        CZRTTile tile;
        v.r.GetTile(t, tile);
        const bool inScope = t == 5 || t == 6;
        EXPECT_EQ((*tile.flags & zrttile::kEdgeScope) != 0, inScope) << t;
        if (!inScope) {
            EXPECT_EQ(tile.aa->edgeCount, countsBefore[static_cast<size_t>(t)]) << t;
        }
        uint32_t counted = 0;
        // The tile's own size is used because tiles at the right and bottom are cut off: 6 pixels
        // wide in the last column and 4 high in the last row.
        for (int32_t i = 0; i < tile.width * tile.height; ++i)
            counted += (tile.records[i].flags & zrthit::kEdgePixel) ? 1u : 0u;
        EXPECT_EQ(tile.aa->edgeCount, counted) << t;
        total += tile.aa->edgeCount;
    }
    EXPECT_EQ(v.r.GetEdgeCount(), total);
}

}  // namespace edge_detection_test
