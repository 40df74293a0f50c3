// Change detection on a real world after a finished render: each detector's
// change as a table of the stale, partial and picture-complete flags and
// the full-restart answer; the 30th light; tile records remapped when a
// shape goes; the tiles a changed shape's records name.
#include "raytrace/renderer/RTRenderer.h"
#include "scene/objects/ObjectPtrFArray.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/WorldSettings.h"
#include "tests/raytrace/RTRenderTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace rt_changes_test {

using zrtscene::CZRTTestScene;
using zrtworld::stale::kAA, zrtworld::stale::kEdges, zrtworld::stale::kLights, zrtworld::stale::kLightTracing,
    zrtworld::stale::kMain, zrtworld::stale::kMeshTrees, zrtworld::stale::kMirror, zrtworld::stale::kReshade,
    zrtworld::stale::kSceneTree, zrtworld::stale::kShadows, zrtworld::stale::kTone,
    zrtworld::stale::StaleBits;

// The scene every row starts from: two cubes side by side (one with its own
// material), a point light and a spot light.
struct ChangesBase {
    // Each row's change reaches into the scene through these pointers, so the base is built on the
    // row's own scene and before it settles. The first render then already holds both shapes and
    // both lights, and only the change itself is left to detect.
    explicit ChangesBase(CZRTTestScene& s) {
        material = s.Material();
        left = s.Shape(material, -1.5f);
        right = s.Shape(nullptr, 1.5f);
        light = s.Light();
        spot = s.Light(zcid::kSpotLight);
    }
    CZMaterial* material;
    CZShape* left;
    CZShape* right;
    CZLight* light;
    CZLight* spot;
};

TEST(RTChanges, EachDetectorFlagsItsWorkAndTellsWhetherTheStartPictureIsStale) {
    // One change and the outcome expected right after a single detection. The stale mask is
    // compared for equality, so an unexpected extra flag fails a row just as a missing one does.
    struct Row {
        std::string what;
        std::function<void(CZRTTestScene&, ChangesBase&)> change;
        bool changed;
        bool full;
        uint32_t stale;
        bool pictureComplete;
        bool mainPassDone;
        bool partialMain;  // partial main update (materials) or allowed (objects)
    };
    // The rows separate three outcomes. A camera change asks for a full restart. A light's
    // intensity leaves the main pass done and marks lighting work only. A material's colour sets
    // no stale bit at all, although a change is reported, because that work is carried by the
    // partial main update flag.
    const Row rows[] = {
        {"nothing", [](CZRTTestScene&, ChangesBase&) {}, false, false, 0, true, true, false},
        {"a setting (transmission depth)",
         [](CZRTTestScene& s, ChangesBase&) { s.world->GetRayTraceQuality().SetDepth1(2); }, true, false,
         kReshade | kTone, false, true, false},
        {"the camera moves",
         [](CZRTTestScene& s, ChangesBase&) { s.cameraPose.SetPositionXYZ(0.0f, 0.1f, 0.0f); }, true, true,
         kLights | kMain | kAA | kEdges | kTone, false, false, false},
        {"the camera's background colour",
         [](CZRTTestScene& s, ChangesBase&) { s.camera.SetBackgroundColor(CZColor(0.0f, 0.0f, 0.5f, 1.0f)); },
         true, true, kLights | kMain | kAA | kEdges | kTone, false, false, false},
        {"a light's intensity", [](CZRTTestScene&, ChangesBase& b) { b.light->SetIntensity(0.5f); }, true,
         false, kLights | kLightTracing | kTone | kReshade, false, true, false},
        {"a light moves",
         [](CZRTTestScene&, ChangesBase& b) { b.light->GetKS()->SetPositionXYZ(1.0f, 4.0f, 0.0f); }, true,
         false, kLights | kLightTracing | kTone | kReshade | kShadows, false, true, false},
        {"a light switched off", [](CZRTTestScene&, ChangesBase& b) { b.spot->SetOn(false); }, true, false,
         kLights | kLightTracing | kTone | kReshade | kShadows, false, true, false},
        {"a light added", [](CZRTTestScene& s, ChangesBase&) { s.Light(); }, true, false,
         kLights | kLightTracing | kTone | kReshade | kShadows, false, true, false},
        {"a shape added", [](CZRTTestScene& s, ChangesBase&) { s.Shape(nullptr, 0.0f, 2.0f); }, true, false,
         kSceneTree | kMeshTrees | kMain | kAA | kEdges | kShadows, false, true, true},
        {"a shape hidden",
         [](CZRTTestScene&, ChangesBase& b) { b.right->SetBool(CZObject::kVisible, false); }, true, false,
         kSceneTree | kMeshTrees | kMain | kAA | kEdges | kShadows, false, true, true},
        // A move redoes every tile (main pass no longer done) without
        // asking for a new starting picture: only the camera, and the
        // shapes or materials when no partial update is possible, do.
        {"a shape moves",
         [](CZRTTestScene&, ChangesBase& b) { b.left->GetKS()->SetPositionXYZ(-1.0f, 0.0f, -6.0f); }, true,
         false, kSceneTree | kLightTracing | kTone | kMain | kAA | kEdges, false, false, false},
        {"a material's colour",
         [](CZRTTestScene&, ChangesBase& b) { b.material->SetMainColorRGB(CZColor(0.9f, 0.1f, 0.1f, 1.0f)); },
         true, false, 0, false, true, true},
    };
    // A new scene for each row keeps one row's change from showing up in the next row's flags.
    for (const Row& row : rows) {
        CZRTTestScene s;
        ChangesBase base(s);
        ASSERT_TRUE(s.Settle()) << row.what;
        bool full = true;
        // Detection has to come back empty before the change is made, otherwise leftovers from
        // building the scene would be counted as the row's own.
        ASSERT_FALSE(s.r().DetectChanges(full)) << row.what << ": a settled scene shows no change";
        row.change(s, base);
        // The answer is preset to the opposite of what is expected, so the comparison below passes
        // only if the detector writes it. For the camera row it goes in false and must come out
        // true; for the row without a change it goes in true and must come out false.
        full = !row.full;
        EXPECT_EQ(s.r().DetectChanges(full), row.changed) << row.what;
        EXPECT_EQ(full, row.full) << row.what;
        const CZRTStaleFlags& f = s.r().GetFlags();
        EXPECT_EQ(StaleBits(f), row.stale) << row.what;
        EXPECT_EQ(f.pictureComplete, row.pictureComplete) << row.what;
        EXPECT_EQ(f.mainPassDone, row.mainPassDone) << row.what;
        // Materials and objects report partial work through different flags, and the table holds
        // one column for both, so either flag satisfies it.
        EXPECT_EQ(f.partialMainUpdate || f.partialMainAllowed, row.partialMain) << row.what;
        // A finished render goes back to ready on any change.
        EXPECT_EQ(s.r().GetState(), row.changed ? -3 : -2) << row.what;
        // After the next render nothing is left to detect.
        if (row.changed) {
            // Settling again must use up what was just detected. If a detector failed to record
            // the new value it compares with, the same change would be reported again by the next
            // call.
            ASSERT_TRUE(s.Settle()) << row.what;
            EXPECT_FALSE(s.r().DetectChanges(full)) << row.what << ": settled again";
        }
    }
}

// Lights past the 29th are left out of the render, so adding one must not disturb a finished
// picture. The test then frees a slot and checks that the waiting light moves up.
TEST(RTChanges, AThirtiethLightChangesNothingAndTheFirstTwentyNineAreUsed) {
    CZRTTestScene s;
    s.Shape(nullptr);
    for (int32_t i = 0; i < 29; ++i) s.Light(zcid::kPointLight, 0.5f);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.r().GetLightCount(), 29);
    // Directional lights join the end of the view manager's list.
    CZLight* thirtieth = s.Light(zcid::kDirectionalLight, 100.0f);
    bool full = true;
    // Adding a light is normally a change, as the table above shows. Here the used set is still
    // the same 29, so the state stays finished and the picture stays complete.
    EXPECT_FALSE(s.r().DetectChanges(full));
    EXPECT_FALSE(thirtieth->GetStateBits() & CZObject::kStateRTLight);
    EXPECT_EQ(s.r().GetState(), -2);
    EXPECT_TRUE(s.r().GetFlags().pictureComplete);
    // One of the 29 off: the 30th takes its place.
    s.views().GetLight(3)->SetOn(false);
    EXPECT_TRUE(s.r().DetectChanges(full));
    // The state bit shows which lights the renderer uses. It was clear after the first detection
    // and is set after this one, because the switched-off light no longer counts towards the 29.
    EXPECT_TRUE(thirtieth->GetStateBits() & CZObject::kStateRTLight);
    EXPECT_TRUE(s.r().GetFlags().shadows);
}

// Moving a shape is dearer than adding or hiding one: the partial permissions are withdrawn and
// both passes start over, yet the old picture is still good enough to start from.
TEST(RTChanges, AMovedShapeRestartsTheWholeImageAndIsCollected) {
    CZRTTestScene s;
    s.Shape(nullptr, -1.5f);
    CZShape* b = s.Shape(nullptr, 1.5f);
    ASSERT_TRUE(s.Settle());
    // A partial update under way is dropped by a move.
    s.r().GetFlags().partialMainAllowed = s.r().GetFlags().partialAAAllowed = true;
    CZObjectPtrFArray moved;
    EXPECT_FALSE(s.r().CollectMovedShapes(moved));
    b->GetKS()->SetPositionXYZ(1.0f, 1.0f, -6.0f);
    // Collecting only reports the move and does not use it up: the detection further down still
    // sees the same move and returns true.
    EXPECT_TRUE(s.r().CollectMovedShapes(moved));
    ASSERT_EQ(moved.GetCount(), 1);
    EXPECT_EQ(moved[0], b);
    bool full = false;
    EXPECT_TRUE(s.r().DetectChanges(full));
    const CZRTStaleFlags& f = s.r().GetFlags();
    EXPECT_FALSE(full) << "the starting picture is kept";
    // The negated chain requires every one of these flags to be off, so a single pass still marked
    // as done fails the check.
    EXPECT_FALSE(f.mainPassDone || f.aaPassDone || f.pictureComplete);
    EXPECT_FALSE(f.partialMainAllowed || f.partialAAAllowed || f.partialMainUpdate || f.partialAAUpdate);
    EXPECT_TRUE(f.mainSamples && f.antiAliasing && f.sceneTree);
    // The next render's tree build records the poses: nothing moved since.
    ASSERT_TRUE(s.Settle());
    moved.RemoveAll();
    EXPECT_FALSE(s.r().CollectMovedShapes(moved));
}

// Hit records written by hand into tiles 0 ... 5 of a 64 x 48 picture.
struct RecordCase {
    // One record to plant: the tile's index, the pixel's index within that tile, and the shapes it
    // names. Shapes are given by their index in the renderer's list, with -1 for none.
    int32_t tile;
    int32_t pixel;
    bool hit;
    int32_t shape, reflection, transmission;
};

// The tile filled in by GetTile points at the renderer's own records, so what is written here is
// what detection reads later. A failed assertion leaves only this helper, not the test that called
// it.
void WriteRecords(CZRTRenderer& r, const std::vector<RecordCase>& cases) {
    for (const RecordCase& c : cases) {
        CZRTTile tile;
        ASSERT_EQ(r.GetTile(c.tile, tile), c.tile);
        CZRTHit& h = tile.records[c.pixel];
        // The face decides whether a record is a hit. With no face the record is a miss, even if
        // its shape index is a valid number.
        h.faceId = c.hit ? ZFaceId{3} : zfaceid::kNone;
        h.shape = c.shape;
        h.reflectionShape = c.reflection;
        h.transmissionShape = c.transmission;
        // A nonzero value, so that a later check for zero flags proves that the record was really
        // reset.
        h.flags = 5;
    }
}

// Records store shape indices, so taking a shape out of the list shifts the meaning of those above
// it. Hiding shape 1 of 0, 1, 2 turns index 2 into 1, while records that depend on shape 1 cannot
// be renumbered and their tiles must be traced again.
TEST(RTChanges, ARemovedShapeClearsTheTilesThatShowedItAndRenumbersTheRest) {
    CZRTTestScene s;
    CZShape* shapes[3] = {s.Shape(nullptr, -2.0f), s.Shape(nullptr, 0.0f), s.Shape(nullptr, 2.0f)};
    ASSERT_TRUE(s.Settle());
    ASSERT_EQ(s.r().GetShapeCount(), 3);
    WriteRecords(s.r(), {
                            {0, 0, true, 0, -1, -1},   // keeps 0
                            {1, 9, true, 2, 0, -1},    // 2 becomes 1
                            {2, 3, true, 1, -1, -1},   // shows the removed shape
                            {3, 0, true, 0, 1, -1},    // reflects it
                            {4, 7, false, 1, -1, -1},  // a miss names no shape
                        });
    // Hiding is enough to take the shape off the renderer's list: the count falls from 3 to 2
    // although the object still exists.
    shapes[1]->SetBool(CZObject::kVisible, false);
    bool full = true;
    ASSERT_TRUE(s.r().DetectChanges(full));
    EXPECT_FALSE(full) << "the finished picture is updated in part";
    ASSERT_EQ(s.r().GetShapeCount(), 2);
    EXPECT_EQ(s.r().GetShape(0)->GetObject(), shapes[0]);
    EXPECT_EQ(s.r().GetShape(1)->GetObject(), shapes[2]);
    struct Want {
        int32_t tile, pixel, shape, reflection;
        bool cleared;
    };
    // Tile 1 goes from shape 2 with reflection 0 to shape 1 with reflection 0. Tile 3 is cleared
    // although its visible shape 0 remains, since its reflection named the removed shape. Tile 4
    // keeps the index 1 untouched, because the records of misses are not remapped.
    for (const Want& w : {Want{0, 0, 0, -1, false}, Want{1, 9, 1, 0, false}, Want{2, 3, -1, -1, true},
                          Want{3, 0, -1, -1, true}, Want{4, 7, 1, -1, false}}) {
        CZRTTile tile;
        s.r().GetTile(w.tile, tile);
        const CZRTHit& h = tile.records[w.pixel];
        EXPECT_EQ(h.shape, w.shape) << "tile " << w.tile;
        if (!w.cleared) {
            EXPECT_EQ(h.reflectionShape, w.reflection) << "tile " << w.tile;
        }
        // Two cases end without a face: the cleared tiles, and tile 4, which was planted as a
        // miss.
        EXPECT_EQ(h.faceId == zfaceid::kNone, w.cleared || w.tile == 4) << "tile " << w.tile;
        EXPECT_EQ((*tile.flags & (zrttile::kNewPrimary | zrttile::kNewAA)) != 0, w.cleared)
            << "tile " << w.tile;
        if (w.cleared) {
            // One record naming the removed shape resets the whole tile, so each pixel is checked
            // and not just the planted one.
            for (int32_t p = 0; p < tile.width * tile.height; ++p) EXPECT_EQ(tile.records[p].flags, 0u);
        }
    }
}

TEST(RTChanges, AnAddedShapeInvalidatesTheTilesUnderItsProjectedBox) {
    CZRTTestScene s;
    s.Shape(nullptr, -3.0f, 0.0f);
    ASSERT_TRUE(s.Settle());
    // A small cube in the upper right of the picture.
    CZShape* added = s.Shape(nullptr, 2.5f, 1.5f);
    added->GetKS()->SetScale({0.2f, 0.2f, 0.2f});
    bool full = true;
    ASSERT_TRUE(s.r().DetectChanges(full));
    ASSERT_EQ(s.r().GetShapeCount(), 2);
    // The cube's corners through the camera's matrix: the tiles of their
    // pixel rectangle (one pixel wider all round) are flagged, the others
    // not.
    const CZMatrix4 m = s.camera.GetWorldToClipMatrix(s.r().GetViewport());
    const CZBox3D* box = added->GetLocalBBox();
    ASSERT_NE(box, nullptr);
    // The bounds start inverted, so the first projected corner replaces all four.
    int32_t x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    // The three bits of the counter pick the minimum or maximum on each axis, which gives all
    // eight corners. For example, 5 takes the maximum x, the minimum y and the maximum z.
    for (int32_t c = 0; c < 8; ++c) {
        CZVector3 local{(c & 1) ? box->max.x : box->min.x, (c & 2) ? box->max.y : box->min.y,
                        (c & 4) ? box->max.z : box->min.z};
        CZVector3 world, window;
        added->GetKS()->TransformPoint(local, world);
        ASSERT_TRUE(ZProjectPoint(world, s.r().GetViewport(), m, window));
        // The cast rounds down for coordinates that are not negative. A corner at 40.3 gives 39 as
        // the lower bound and 42 as the upper one.
        x0 = std::min(x0, static_cast<int32_t>(window.x) - 1);
        x1 = std::max(x1, static_cast<int32_t>(std::ceil(window.x)) + 1);
        y0 = std::min(y0, static_cast<int32_t>(window.y) - 1);
        y1 = std::max(y1, static_cast<int32_t>(std::ceil(window.y)) + 1);
    }
    ASSERT_GT(x0, 32) << "right half";
    ASSERT_GT(y0, 24) << "upper half";
    int32_t flagged = 0;
    for (int32_t t = 0; t < s.r().GetTileCount(); ++t) {
        CZRTTile tile;
        s.r().GetTile(t, tile);
        // Both ranges are inclusive and a tile spans 8 pixels each way: an origin of 40 covers 40
        // to 47, so a rectangle starting at 47 still touches it and one starting at 48 does not.
        const bool under =
            tile.originX <= x1 && tile.originX + 7 >= x0 && tile.originY <= y1 && tile.originY + 7 >= y0;
        EXPECT_EQ(*tile.flags & (zrttile::kNewPrimary | zrttile::kNewAA),
                  under ? zrttile::kNewPrimary | zrttile::kNewAA : 0)
            << "tile " << t;
        flagged += under;
    }
    // Without this the loop would also pass if the rectangle touched no tile and nothing was
    // flagged.
    EXPECT_GT(flagged, 0);
}

// A record can depend on a material directly, by reflection, by transmission or through an
// anti-aliasing sample. Each way is planted in a tile of its own, next to a miss and an unrelated
// shape that must stay unflagged.
TEST(RTChanges, AChangedMaterialReshadesTheTilesWhoseRecordsNameItsShapes) {
    CZRTTestScene s;
    CZMaterial* changedMaterial = s.Material();
    s.Shape(changedMaterial, -2.0f);
    s.Shape(nullptr, 2.0f);
    // Anti-aliasing on every pixel, so that its records are examined.
    s.world->GetRayTraceQuality().SetLevel(3);
    ASSERT_TRUE(s.Settle());
    bool full = true;
    s.r().DetectChanges(full);
    ASSERT_TRUE(s.Settle());
    ASSERT_EQ(s.r().GetAAMode(), 3);
    WriteRecords(s.r(), {
                            {0, 4, true, 0, -1, -1},   // shows shape 0
                            {1, 0, true, 1, -1, 0},    // shape 0 seen through shape 1
                            {2, 0, true, 1, 0, -1},    // shape 0 reflected
                            {3, 0, false, 0, -1, -1},  // a miss
                            {4, 0, true, 1, -1, -1},   // the other shape only
                        });
    // Tile 5's main records show shape 1; one of its anti-aliasing records
    // shows shape 0.
    s.r().ReserveAASamples(5);
    CZRTTile five;
    s.r().GetTile(5, five);
    ASSERT_NE(five.aa->records.GetData(), nullptr);
    // Two samples count as used, which makes index 1, written below, the last one that belongs to
    // the tile.
    five.aa->used = 2;
    five.aa->records.GetData()[1].faceId = 1;
    five.aa->records.GetData()[1].shape = 0;

    changedMaterial->SetMainColorRGB(CZColor(0.2f, 0.9f, 0.2f, 1.0f));
    ASSERT_TRUE(s.r().DetectChanges(full));
    EXPECT_FALSE(full);
    EXPECT_TRUE(s.r().GetFlags().partialMainUpdate);
    EXPECT_TRUE(s.r().GetFlags().partialAAUpdate);
    EXPECT_FALSE(s.r().GetFlags().mainSamples) << "no new primaries for a colour";
    // Tiles 0 to 2 match through their main records and tile 5 through its anti-aliasing record
    // alone.
    const bool reshaded[] = {true, true, true, false, false, true};
    for (int32_t t = 0; t < s.r().GetTileCount(); ++t) {
        CZRTTile tile;
        s.r().GetTile(t, tile);
        // The index test comes first in the condition, so the six-entry table is not read past its
        // end; later tiles are expected to have no flags.
        EXPECT_EQ(*tile.flags, t < 6 && reshaded[t] ? zrttile::kReshade : 0) << "tile " << t;
    }
}

// Calls the invalidation directly with a hand-made list of changed shapes, which lets the texture
// and anti-aliasing cases be combined without a real material change.
TEST(RTChanges, AShapeBecomingTexturedAlsoAsksForNewPrimariesAndAntiAliasing) {
    enum : uint8_t { P = zrttile::kNewPrimary, A = zrttile::kNewAA, R = zrttile::kReshade };
    struct Row {
        const char* what;
        bool textured;
        bool aaCurrent;  // edges and anti-aliasing not stale
        uint8_t viaRecords, viaAA, untouched;
    };
    // Tile 1 names the shape only in an anti-aliasing record. When those are current it gets a
    // reshade, plus new anti-aliasing if the shape is textured; when they are stale it gets
    // nothing. Tile 0 keeps its reshade in every row, but new anti-aliasing is asked for only
    // while the old samples are current.
    const Row rows[] = {
        {"colour only", false, true, R, R, 0},
        {"textured, anti-aliasing current", true, true, P | R | A, R | A, 0},
        {"textured, anti-aliasing stale: its records are not read", true, false, P | R, 0, 0},
        {"colour, anti-aliasing stale", false, false, R, 0, 0},
    };
    for (const Row& row : rows) {
        CZRTTestScene s;
        s.Shape(nullptr, -2.0f);
        s.Shape(nullptr, 2.0f);
        ASSERT_TRUE(s.Settle()) << row.what;
        s.r().SetAAMode(3);
        s.r().GetFlags().edges = s.r().GetFlags().antiAliasing = !row.aaCurrent;
        // Tile 0 shows shape 1 in its records, tile 1 only in an
        // anti-aliasing record, tile 2 shape 0 only.
        WriteRecords(s.r(), {{0, 2, true, 1, -1, -1}, {2, 2, true, 0, -1, -1}});
        s.r().ReserveAASamples(1);
        CZRTTile one;
        s.r().GetTile(1, one);
        one.aa->used = 1;
        one.aa->records.GetData()[0].faceId = 4;
        one.aa->records.GetData()[0].shape = 1;
        // One entry per shape, by index: 0 leaves shape 0 alone, and shape 1 is marked 1 for a
        // plain change or 3 when it also became textured.
        const std::vector<uint8_t> changed = {0, static_cast<uint8_t>(row.textured ? 3 : 1)};
        const uint8_t set = s.r().InvalidateShapeTiles(changed, row.textured);
        const uint8_t want[3] = {row.viaRecords, row.viaAA, row.untouched};
        for (int32_t t = 0; t < 3; ++t) {
            CZRTTile tile;
            s.r().GetTile(t, tile);
            EXPECT_EQ(*tile.flags, want[t]) << row.what << ", tile " << t;
        }
        // The return value is the union of the bits given to the tiles. With a textured shape and
        // stale anti-aliasing that is a new primary and a reshade, all of it from tile 0.
        EXPECT_EQ(set, row.viaRecords | row.viaAA) << row.what;
    }
}

// A partial update needs a finished main pass to patch. Here none of it is done, so the same
// colour change that is cheap after a finished render must restart from the beginning.
TEST(RTChanges, AMaterialChangeDuringTheFirstMainPassRestartsFully) {
    CZRTTestScene s;
    CZMaterial* m = s.Material();
    s.Shape(m);
    ASSERT_TRUE(s.RunOwnSteps());
    s.r().Advance();
    s.r().Advance();  // in the main pass, nothing of it done
    m->SetMainColorRGB(CZColor(0.2f, 0.2f, 0.9f, 1.0f));
    bool full = false;
    EXPECT_TRUE(s.r().DetectChanges(full));
    EXPECT_TRUE(full);
    // The state goes to -1 here, not to the -3 that a change after a finished render leads to.
    EXPECT_EQ(s.r().GetState(), -1);
    EXPECT_FALSE(s.r().GetFlags().partialMainUpdate);
    EXPECT_TRUE(s.r().GetFlags().mainSamples);
}

}  // namespace rt_changes_test
