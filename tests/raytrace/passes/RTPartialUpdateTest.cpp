// Partial updates against whole renders: after a finished render, a changed
// material colour or an added object is traced again only in its tiles
// (counted by the renderer's pixel counters), and the picture, bytes and
// floats, is the one a new renderer makes of the changed scene. Changes of
// the anti-aliasing setting likewise end on a new renderer's picture.
#include "platform/system/TimeSource.h"
#include "raytrace/renderer/RTRenderer.h"
#include "scene/world/WorldSettings.h"
#include "tests/raytrace/RTRenderTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rt_partial_update_test {

using zrtscene::CZRTTestScene;
using zrtscene::kHeight;
using zrtscene::kWidth;

// Installs a clock that stands still, so that every render finishes in
// the call that starts it.
struct PartialUpdateClockScope {
    PartialUpdateClockScope() { ZSetTimeSource(&clock); }
    ~PartialUpdateClockScope() { ZSetTimeSource(nullptr); }
    CZManualClock clock{5000};
};

struct PartialUpdatePicture {
    std::vector<uint8_t> bytes;
    std::vector<float> floats;
    // The tone-mapping statistics the picture was encoded with.
    int32_t toneCount = 0;
    float toneMin = 0, toneMax = 0, toneLogSum = 0, toneKey = 0, toneWhite = 0;
};

PartialUpdatePicture PartialUpdatePictureOf(CZRTRenderer& r) {
    PartialUpdatePicture p;
    const uint8_t* pixels = r.GetImagePixels();
    if (pixels) p.bytes.assign(pixels, pixels + static_cast<size_t>(r.GetStride()) * r.GetHeight());
    p.floats = r.GetColorBuffer();
    const CZRTLuminanceStats& l = r.GetLuminanceStats();
    p.toneCount = l.GetCount();
    p.toneMin = l.GetMinimum();
    p.toneMax = l.GetMaximum();
    p.toneLogSum = l.GetLogSum();
    p.toneKey = l.GetAutoKey();
    p.toneWhite = l.GetWhite();
    return p;
}

bool PartialUpdateSameTone(const PartialUpdatePicture& a, const PartialUpdatePicture& b) {
    auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.toneCount == b.toneCount && same(a.toneMin, b.toneMin) && same(a.toneMax, b.toneMax) &&
           same(a.toneLogSum, b.toneLogSum) && same(a.toneKey, b.toneKey) && same(a.toneWhite, b.toneWhite);
}

// From ready (or finished, stopped) to finished in one call.
void PartialUpdateRender(CZRTRenderer& r) {
    r.Reset();
    ASSERT_EQ(r.Start(0, nullptr, 0), 7);
    ASSERT_EQ(r.GetState(), -2);
}

// What a renderer made now, on the same world and camera, renders.
PartialUpdatePicture PartialUpdateFreshPicture(CZRTTestScene& s) {
    CZRTRenderer fresh;
    fresh.Init(&s.fw());
    fresh.SetView(kWidth, kHeight, &s.camera);
    PartialUpdateRender(fresh);
    return PartialUpdatePictureOf(fresh);
}

// A white wall filling the view behind a cube lit by a shadow-casting
// point light; light tracing off, anti-aliasing as given. Returns the cube.
// Its default place shows it in the four tiles between the tone samples at
// the corners of pixels 16 and 32 (across and up).
CZShape* PartialUpdateBuildScene(CZRTTestScene& s, CZMaterial* cubeMaterial, int32_t aaMode, bool threaded,
                                 float cubeX = -2.0f, float cubeY = -0.7f) {
    CZRayTraceQuality& q = s.world->GetRayTraceQuality();
    q.SetLevel(aaMode);
    s.world->GetLightTracing().SetEnabled(false);
    CZMaterial* white = s.Material();
    white->SetMainColorRGB({0.9f, 0.9f, 0.9f, 1.0f});
    CZShape* wall = s.Shape(white);
    wall->GetKS()->SetPositionXYZ(-8.0f, -6.0f, -11.0f);
    wall->GetKS()->SetScale({16.0f, 12.0f, 0.5f});
    CZShape* cube = s.Shape(cubeMaterial, cubeX, cubeY);
    cube->GetKS()->SetScale({1.4f, 1.4f, 1.4f});
    CZLight* light = s.Light();
    light->SetCastsShadows(true);
    light->GetKS()->SetPositionXYZ(-1.0f, 2.0f, -1.0f);
    // The renderer takes the world's settings and parallel context as they
    // are now; so does the new renderer compared with it.
    s.fw().GetParallelContext().Init(threaded);
    s.renderer = std::make_unique<CZRTRenderer>();
    s.r().Init(&s.fw());
    s.r().SetView(kWidth, kHeight, &s.camera);
    return cube;
}

// The tiles a pixel rectangle (inclusive) touches.
std::set<int32_t> PartialUpdateTilesOfRect(CZRTRenderer& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::set<int32_t> tiles;
    for (int32_t t = 0; t < r.GetTileCount(); ++t) {
        CZRTTile tile;
        r.GetTile(t, tile);
        if (tile.originX <= x1 && tile.originX + tile.width - 1 >= x0 && tile.originY <= y1 &&
            tile.originY + tile.height - 1 >= y0)
            tiles.insert(t);
    }
    return tiles;
}

int32_t PartialUpdatePixelsOf(CZRTRenderer& r, const std::set<int32_t>& tiles) {
    int32_t pixels = 0;
    for (int32_t t : tiles) {
        CZRTTile tile;
        r.GetTile(t, tile);
        pixels += tile.width * tile.height;
    }
    return pixels;
}

// The tiles holding a pixel that differs between two pictures.
std::set<int32_t> PartialUpdateChangedTiles(CZRTRenderer& r, const PartialUpdatePicture& a,
                                            const PartialUpdatePicture& b) {
    std::set<int32_t> tiles;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = 3 * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x));
            if (std::memcmp(&a.bytes[i], &b.bytes[i], 3) != 0) tiles.insert(r.TileIndexAt(x, y));
        }
    return tiles;
}

uint32_t PartialUpdateCounter(CZRTRenderer& r, int index) {
    return r.GetWorkCounters().further[index];
}

TEST(RTPartialUpdate, AChangedColourRetracesOnlyTheTilesThatShowItsShapeAndMatchesANewRender) {
    // Without anti-aliasing, and with every pixel anti-aliased (whose
    // samples are shaded again in the same tiles).
    for (const int32_t aaMode : {1, 3})
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(threaded ? "threaded" : "serial") + ", anti-aliasing mode " +
                         std::to_string(aaMode));
            PartialUpdateClockScope clock;
            CZRTTestScene s;
            CZMaterial* blue = s.Material();
            blue->SetMainColorRGB({0.1f, 0.2f, 0.8f, 1.0f});
            CZShape* cube = PartialUpdateBuildScene(s, blue, aaMode, threaded);
            CZRTRenderer& r = s.r();
            PartialUpdateRender(r);
            const PartialUpdatePicture before = PartialUpdatePictureOf(r);
            EXPECT_EQ(PartialUpdateCounter(r, CZRTWorkCounters::kShadedMainPixels),
                      static_cast<uint32_t>(kWidth * kHeight))
                << "the first render shades every pixel";

            // The tiles whose records show the cube, by its index among the shapes.
            int32_t cubeIndex = -1;
            for (int32_t i = 0; i < r.GetShapeCount(); ++i)
                if (r.GetShape(i)->GetObject() == cube) cubeIndex = i;
            ASSERT_GE(cubeIndex, 0);
            std::set<int32_t> showing;
            for (int32_t t = 0; t < r.GetTileCount(); ++t) {
                CZRTTile tile;
                r.GetTile(t, tile);
                for (int32_t p = 0; p < tile.width * tile.height; ++p) {
                    const CZRTHit& hit = tile.records[p];
                    if (hit.faceId != zfaceid::kNone &&
                        (hit.shape == cubeIndex || hit.reflectionShape == cubeIndex ||
                         hit.transmissionShape == cubeIndex))
                        showing.insert(t);
                }
            }
            ASSERT_FALSE(showing.empty());
            ASSERT_LT(showing.size(), static_cast<size_t>(r.GetTileCount()) / 4)
                << "a small part of the picture";

            blue->SetMainColorRGB({0.9f, 0.6f, 0.1f, 1.0f});
            bool full = true;
            ASSERT_TRUE(r.DetectChanges(full));
            EXPECT_FALSE(full);
            PartialUpdateRender(r);
            const PartialUpdatePicture partial = PartialUpdatePictureOf(r);
            const PartialUpdatePicture fresh = PartialUpdateFreshPicture(s);
            // The premise: no tone sample meets the cube, so the statistics kept
            // from the first render are the ones the changed scene gives.
            ASSERT_TRUE(PartialUpdateSameTone(partial, fresh));

            EXPECT_EQ(PartialUpdateCounter(r, CZRTWorkCounters::kShadedMainPixels),
                      static_cast<uint32_t>(PartialUpdatePixelsOf(r, showing)));
            EXPECT_EQ(PartialUpdateCounter(r, CZRTWorkCounters::kNewPrimaryPixels), 0u)
                << "a colour keeps the primaries";
            EXPECT_EQ(PartialUpdateCounter(r, CZRTWorkCounters::kMainPixels),
                      static_cast<uint32_t>(kWidth * kHeight))
                << "every tile is visited";
            const std::set<int32_t> changed = PartialUpdateChangedTiles(r, before, fresh);
            EXPECT_FALSE(changed.empty()) << "the colour shows";
            EXPECT_TRUE(std::includes(showing.begin(), showing.end(), changed.begin(), changed.end()));
            EXPECT_TRUE(partial.bytes == fresh.bytes);
            EXPECT_TRUE(partial.floats == fresh.floats);
        }
}

TEST(RTPartialUpdate, AnAddedObjectRetracesOnlyTheTilesUnderItsBoxAndMatchesANewRender) {
    struct Row {
        const char* what;
        bool shadowsOnAdd;  // the world's flag: shadows traced again when objects come
        int32_t aaMode;
    };
    const Row rows[] = {
        {"shadows kept", false, 1},
        {"shadows traced again everywhere", true, 1},
        // The tiles away from the cube shade their kept anti-aliasing
        // samples again.
        {"anti-aliasing mode 3, shadows traced again everywhere", true, 3},
        {"anti-aliasing mode 3, shadows kept", false, 3},
    };
    for (const Row& row : rows) {
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(threaded ? "threaded" : "serial");
            PartialUpdateClockScope clock;
            CZRTTestScene s;
            s.world->GetRayTraceQuality().SetFlag4(row.shadowsOnAdd);
            PartialUpdateBuildScene(s, nullptr, row.aaMode, threaded, 1.0f, 0.5f);
            CZRTRenderer& r = s.r();
            PartialUpdateRender(r);
            const PartialUpdatePicture before = PartialUpdatePictureOf(r);

            // A red cube where no tone sample looks, casting no shadow, inside
            // the scene's box (the scene's scale and so its epsilons stay).
            CZMaterial* red = s.Material();
            red->SetMainColorRGB({0.9f, 0.1f, 0.1f, 1.0f});
            CZShape* added = s.Shape(red, -2.0f, -0.7f);
            added->GetKS()->SetScale({1.4f, 1.4f, 1.4f});
            added->SetCastsShadows(false);
            bool full = true;
            ASSERT_TRUE(r.DetectChanges(full)) << row.what;
            EXPECT_FALSE(full) << row.what;
            PartialUpdateRender(r);
            const PartialUpdatePicture partial = PartialUpdatePictureOf(r);
            const PartialUpdatePicture fresh = PartialUpdateFreshPicture(s);
            ASSERT_TRUE(PartialUpdateSameTone(partial, fresh))
                << row.what << ": no tone sample meets the cube";

            // The cube's box through the camera: the corners' pixels, one more
            // all round.
            const CZMatrix4 m = s.camera.GetWorldToClipMatrix(r.GetViewport());
            const CZBox3D* box = added->GetLocalBBox();
            ASSERT_NE(box, nullptr);
            int32_t x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
            for (int32_t c = 0; c < 8; ++c) {
                const CZVector3 local{(c & 1) ? box->max.x : box->min.x, (c & 2) ? box->max.y : box->min.y,
                                      (c & 4) ? box->max.z : box->min.z};
                CZVector3 world, window;
                added->GetKS()->TransformPoint(local, world);
                ASSERT_TRUE(ZProjectPoint(world, r.GetViewport(), m, window));
                x0 = std::min(x0, static_cast<int32_t>(std::floor(window.x)) - 1);
                x1 = std::max(x1, static_cast<int32_t>(std::ceil(window.x)) + 1);
                y0 = std::min(y0, static_cast<int32_t>(std::floor(window.y)) - 1);
                y1 = std::max(y1, static_cast<int32_t>(std::ceil(window.y)) + 1);
            }
            ASSERT_GE(x0, 0);
            ASSERT_LT(x1, kWidth);
            ASSERT_GE(y0, 0);
            ASSERT_LT(y1, kHeight);
            const std::set<int32_t> under = PartialUpdateTilesOfRect(r, x0, y0, x1, y1);
            ASSERT_LT(under.size(), static_cast<size_t>(r.GetTileCount()) / 4) << row.what;
            const uint32_t underPixels = static_cast<uint32_t>(PartialUpdatePixelsOf(r, under));
            EXPECT_EQ(PartialUpdateCounter(r, CZRTWorkCounters::kNewPrimaryPixels), underPixels) << row.what;
            EXPECT_EQ(PartialUpdateCounter(r, CZRTWorkCounters::kShadedMainPixels),
                      row.shadowsOnAdd ? static_cast<uint32_t>(kWidth * kHeight) : underPixels)
                << row.what;
            const std::set<int32_t> changed = PartialUpdateChangedTiles(r, before, fresh);
            EXPECT_FALSE(changed.empty()) << row.what << ": the cube shows";
            EXPECT_TRUE(std::includes(under.begin(), under.end(), changed.begin(), changed.end()))
                << row.what;
            EXPECT_TRUE(partial.bytes == fresh.bytes) << row.what;
            EXPECT_TRUE(partial.floats == fresh.floats) << row.what;
        }
    }
}

TEST(RTPartialUpdate, AnAntiAliasingChangeAfterAFinishedRenderEndsOnANewRendersPicture) {
    struct Row {
        const char* what;
        int32_t mode, samples;
        std::function<void(CZRayTraceQuality&)> change;
        bool objectFirst = false;  // an object added just before, not yet rendered
    };
    const Row rows[] = {
        {"mode 2 -> 1", 2, 5, [](CZRayTraceQuality& q) { q.SetLevel(1); }},
        {"mode 3 -> 1", 3, 5, [](CZRayTraceQuality& q) { q.SetLevel(1); }},
        {"mode 3 -> 2", 3, 9, [](CZRayTraceQuality& q) { q.SetLevel(2); }},
        {"mode 2, samples 5 -> 1", 2, 5, [](CZRayTraceQuality& q) { q.SetSamples(1); }},
        {"mode 2, samples 5 -> 16", 2, 5, [](CZRayTraceQuality& q) { q.SetSamples(16); }},
        {"mode 2, edge contrast 0.1 -> 0.3", 2, 5, [](CZRayTraceQuality& q) { q.SetFraction1(0.3f); }},
        {"mode 3, samples 16 -> 5", 3, 16, [](CZRayTraceQuality& q) { q.SetSamples(5); }},
        {"mode 1 -> 2", 1, 5, [](CZRayTraceQuality& q) { q.SetLevel(2); }},
        // The partial update the object began ends: every tile is
        // anti-aliased for the new setting.
        {"an object, then mode 2 -> 3", 2, 5, [](CZRayTraceQuality& q) { q.SetLevel(3); }, true},
        {"an object, then mode 3 -> 2", 3, 5, [](CZRayTraceQuality& q) { q.SetLevel(2); }, true},
        {"an object, then samples 5 -> 9", 3, 5, [](CZRayTraceQuality& q) { q.SetSamples(9); }, true},
    };
    for (const Row& row : rows) {
        PartialUpdateClockScope clock;
        CZRTTestScene s;
        s.world->GetRayTraceQuality().SetSamples(row.samples);
        PartialUpdateBuildScene(s, nullptr, row.mode, false);
        CZRTRenderer& r = s.r();
        PartialUpdateRender(r);
        const PartialUpdatePicture before = PartialUpdatePictureOf(r);
        bool full = true;
        if (row.objectFirst) {
            CZShape* added = s.Shape(nullptr, -2.0f, -0.7f);
            added->GetKS()->SetScale({1.4f, 1.4f, 1.4f});
            added->SetCastsShadows(false);
            ASSERT_TRUE(r.DetectChanges(full)) << row.what;
        }
        row.change(s.world->GetRayTraceQuality());
        ASSERT_TRUE(r.DetectChanges(full)) << row.what;
        EXPECT_FALSE(full) << row.what;
        PartialUpdateRender(r);
        if (!row.objectFirst) {
            EXPECT_EQ(PartialUpdateCounter(r, CZRTWorkCounters::kNewPrimaryPixels), 0u)
                << row.what << ": the primaries stay";
        }
        const PartialUpdatePicture after = PartialUpdatePictureOf(r);
        const PartialUpdatePicture fresh = PartialUpdateFreshPicture(s);
        EXPECT_TRUE(after.bytes != before.bytes) << row.what << ": the change shows";
        EXPECT_TRUE(after.bytes == fresh.bytes) << row.what;
        EXPECT_TRUE(after.floats == fresh.floats) << row.what;
    }
}

}  // namespace rt_partial_update_test
