// The sample passes on a real mirrored scene seen face-on through an
// orthographic camera: a square on the plane z = 0 over the background.
// Where a pixel (or a sample point) lands on the plane comes from the
// camera's own projection (the one the OpenGL drawing uses), inverted in
// double; which samples fall on the square from exact half-plane tests;
// the colours from the direct-light terms and the extended Reinhard
// operator written out in double.
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/shading/SamplePatterns.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/raytrace/RTWorldTestSupport.h"
#include "tests/raytrace/RayTraceTestSupport.h"
#include "tests/render/media/ImageTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace main_pass_test {

using Eigen::Vector2d;
using Eigen::Vector3d;

constexpr double kBackground[3] = {0.3, 0.5, 0.7};
// A bit no pass uses, set in records: a record traced again loses it.
constexpr uint32_t kMainPassUntraced = 1u << 30;

// The work counters of every worker's data: a threaded pass spreads its
// tiles over them.
CZRTWorkCounters MainPassCounters(const CZRTRenderer& r) {
    CZRTWorkCounters sum;
    if (const CZRTTaskDataSets* sets = r.GetTaskDataSets()) sets->rayTracing.MergeCounters(sum);
    if (const CZRTSerialTaskData* serial = r.GetSerialTaskData()) sum.Add(serial->rayTracing.counters);
    return sum;
}

double MainPassLuminance(const double* c) {
    return 0.212671 * c[0] + 0.71516 * c[1] + 0.072169 * c[2];
}

// Clamp, gamma 0.4545449912548065, nearest of c x 255 with halves to even.
int MainPassEncode(double c) {
    c = std::clamp(c, 0.0, 1.0);
    const double v = std::pow(c, 0.4545449912548065) * 255.0;
    double whole = std::floor(v);
    const double rest = v - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return static_cast<int>(whole);
}

// L' = L (1 + L / W^2) / (1 + L) with L = K Y; the colour scaled by L' / Y.
void MainPassReinhard(double exposure, double white2, const double* in, double* out) {
    const double y = MainPassLuminance(in);
    const double l = y * exposure;
    const double mapped = l * (1.0 + l / white2) / (1.0 + l);
    for (int k = 0; k < 3; ++k) out[k] = y > 0.0 ? in[k] * mapped / y : in[k];
}

// A world holding squares on z = 0 and lights, a renderer over it, and an
// orthographic camera at z = 10 looking down -z.
struct PassScene {
    PassScene(int32_t w, int32_t h) : width(w), height(h) {
        m_world = zrtworld::AddWorld(fw());
        renderer = zrtworld::MakeRenderer(fw());
        cameraPose.SetPosition({0.0f, 0.0f, 10.0f});
        camera.SetKS(&cameraPose);
        camera.SetOrthographic(true);
        camera.SetViewHeight(static_cast<float>(h) / 4.0f);
        camera.SetAspect(static_cast<float>(w) / static_cast<float>(h));
        camera.SetNear(0.5f);
        camera.SetFar(100.0f);
        camera.SetBackgroundColorRGB(static_cast<float>(kBackground[0]), static_cast<float>(kBackground[1]),
                                     static_cast<float>(kBackground[2]));
    }
    ~PassScene() {
        if (m_locked) r().UnlockMeshes();
        renderer.reset();
    }
    CZFramework& fw() { return locator; }
    CZRTRenderer& r() { return *renderer; }

    // A white square of half size h about (cx, cy), turned by angle.
    void Square(double cx, double cy, double h, double angle) {
        CZMaterial* m = zrtworld::AddGreyMaterial(fw(), m_world, 1.0, 1.0f);
        auto* mesh = zrtworld::AddMesh(fw(), m_world, [&](CZMeshSurface& surface) {
            std::vector<CZVector3> corners;
            const double c = std::cos(angle), s = std::sin(angle);
            for (const auto& [a, b] : {std::pair{-h, -h}, {h, -h}, {h, h}, {-h, h}}) {
                const Vector2d p(cx + c * a - s * b, cy + s * a + c * b);
                corners.push_back({static_cast<float>(p.x()), static_cast<float>(p.y()), 0.0f});
                squareCorners.push_back(p);
            }
            zmeshtest::AddVertices(surface, corners);
            zmeshtest::AddFaces(surface, {}, {{0, 1, 2, 3}});
        });
        zrtworld::AddShape(fw(), m_world, mesh, m);
    }
    // A grey square of half size h about (cx, cy) on the plane z, facing
    // +z, of the given transparency; not counted among the squares.
    void Occluder(double cx, double cy, double z, double h, float transparency) {
        CZMaterial* m = zrtworld::AddGreyMaterial(fw(), m_world, 0.5, 1.0f);
        m->SetFloat(CZMaterial::kTransparency, 0, transparency);
        auto* mesh = zrtworld::AddMesh(fw(), m_world, [&](CZMeshSurface& surface) {
            std::vector<CZVector3> corners;
            for (const auto& [a, b] : {std::pair{-h, -h}, {h, -h}, {h, h}, {-h, h}})
                corners.push_back(
                    {static_cast<float>(cx + a), static_cast<float>(cy + b), static_cast<float>(z)});
            zmeshtest::AddVertices(surface, corners);
            zmeshtest::AddFaces(surface, {}, {{0, 1, 2, 3}});
        });
        zrtworld::AddShape(fw(), m_world, mesh, m);
    }
    CZLight* Light(int32_t classId, const Vector3d& position) {
        auto* light = dynamic_cast<CZLight*>(zrtworld::AddObject(fw(), m_world, classId));
        light->SetIntensity(1.0f);
        light->SetDiffuseColorValue({0.9f, 0.8f, 0.6f, 1.0f});
        const_cast<CZFullKS*>(light->GetKS())->SetPosition(zrttest::F(position));
        return light;
    }
    // The render's setup, scene-sync, kd-tree and lights steps, the meshes
    // locked and the poses made current as a render step does. Light tracing stays off:
    // only direct light reaches the square.
    void Prepare() {
        r().SetLightTracing(false);
        r().SetView(width, height, &camera);
        zrtworld::SyncShapes(r());
        r().UpdateSceneTree();
        zrtworld::SyncLights(r());
        ASSERT_TRUE(r().SetupImageFrame());
        r().LockMeshes();
        r().UpdateShapePoses();
        m_locked = true;
        // The window position of a plane point is affine: origin and the
        // images of the unit steps along x and y.
        CZVector3 o, ex, ey;
        ASSERT_TRUE(camera.ProjectPoint({0.0f, 0.0f, 0.0f}, r().GetViewport(), o));
        ASSERT_TRUE(camera.ProjectPoint({1.0f, 0.0f, 0.0f}, r().GetViewport(), ex));
        ASSERT_TRUE(camera.ProjectPoint({0.0f, 1.0f, 0.0f}, r().GetViewport(), ey));
        m_origin = Vector2d(o.x, o.y);
        m_toWindow.col(0) = Vector2d(ex.x - o.x, ex.y - o.y);
        m_toWindow.col(1) = Vector2d(ey.x - o.x, ey.y - o.y);
    }
    // The plane point seen at a window position (from the lower-left corner
    // of the image: pixel (x, y) spans [x, x + 1] x [y, y + 1]).
    Vector2d PlaneAt(double wx, double wy) const {
        return m_toWindow.inverse() * (Vector2d(wx, wy) - m_origin);
    }
    // The signed distance (in plane units) inside the first square: > 0
    // inside, < 0 outside, by its four edges.
    double Inside(const Vector2d& p) const {
        double d = 1e300;
        for (size_t i = 0; i < 4; ++i) {
            const Vector2d a = squareCorners[i], b = squareCorners[(i + 1) % 4];
            const Vector2d e = (b - a).normalized();
            d = std::min(d, e.x() * (p.y() - a.y()) - e.y() * (p.x() - a.x()));
        }
        return d;
    }
    // Runs the steps from the tone data up to (not including) state stop.
    void RunUntil(int32_t stop) {
        r().Reset();
        while (r().GetState() < 5) r().Advance();
        r().SetDeadline(600000);
        for (int guard = 0; guard < 100 && r().GetState() != stop && r().GetState() >= 5; ++guard) {
            switch (r().GetState()) {
                case 5:
                    r().RunToneDataStep();
                    break;
                case 6:
                    r().RunMainStep();
                    break;
                case 7:
                    r().RunEdgeStep();
                    break;
                case 8:
                    r().RunAAStep();
                    break;
                default:
                    r().Advance();
                    break;
            }
        }
        ASSERT_EQ(r().GetState(), stop);
    }
    const uint8_t* Pixel(int32_t x, int32_t y) { return r().GetImagePixels() + 3 * x + y * r().GetStride(); }
    const float* Float(int32_t x, int32_t y) {
        return r().GetColorBuffer().data() + 3 * (static_cast<size_t>(y) * width + static_cast<size_t>(x));
    }
    std::vector<uint8_t> Image() {
        return {r().GetImagePixels(), r().GetImagePixels() + static_cast<size_t>(3 * width * height)};
    }

    imagetest::ZFakeMediaFramework locator;
    int32_t width, height;
    CZFullKS cameraPose;
    CZCamera camera;
    std::unique_ptr<CZRTRenderer> renderer;
    std::vector<Vector2d> squareCorners;

private:
    CZWorld* m_world = nullptr;
    bool m_locked = false;
    Vector2d m_origin;
    Eigen::Matrix2d m_toWindow;
};

// The white square under a point light: the direct light at a plane point
// in double (white surface: no Fresnel share; falloff 0.5 (R / d)^2).
struct PointLit {
    Vector3d light;
    double range;
    Vector3d diffuse;
    void At(const Vector2d& p, double* out) const {
        const Vector3d to = light - Vector3d(p.x(), p.y(), 0.0);
        const double d = to.norm();
        const double g = 0.5 * (range / d) * (range / d);
        for (int k = 0; k < 3; ++k) out[k] = std::fabs(to.z() / d) * g * diffuse[k];
    }
};

TEST(RTMainPass, WhitePlaneUnderAPointLightIsTheReinhardCurveOfItsDirectLight) {
    PassScene s(48, 40);
    s.Square(-0.5, 0.5, 4.0, 0.0);
    const Vector3d lightAt(1.0, -2.0, 12.0);
    auto* light = static_cast<CZPointLight*>(s.Light(zcid::kPointLight, lightAt));
    light->SetRadius(25.0);
    s.Prepare();
    ASSERT_EQ(s.r().GetLightCount(), 1);
    ASSERT_EQ(s.r().GetShape(0)->GetRTMaterial()->reflectionMode, 0);
    const CZRTLight& rt = *s.r().GetLight(0);
    const PointLit lit{lightAt, 25.0, {rt.record.diffuse.x, rt.record.diffuse.y, rt.record.diffuse.z}};
    s.RunUntil(7);

    // Tone data: one ray at the first pixel of every second tile of every
    // second tile row (6 x 5 tiles: one work item), in visit order; the
    // samples on the square give the exposure of the automatic key.
    std::vector<double> want;
    double logSum = 0.0;
    for (int32_t row = 0; row < 5; row += 2)
        for (int32_t col = 0; col < 6; col += 2) {
            const Vector2d p = s.PlaneAt(8 * col + 0.5, 8 * row + 0.5);
            if (s.Inside(p) <= 0.0) continue;
            double c[3];
            lit.At(p, c);
            want.push_back(MainPassLuminance(c));
            logSum += std::log(std::max(want.back(), 0.001));
        }
    ASSERT_GE(want.size(), 3u);
    const std::vector<float>& got = s.r().GetToneItemLuminances(0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5 * want[i]) << i;
    const CZRTLuminanceStats& stats = s.r().GetLuminanceStats();
    EXPECT_EQ(stats.GetCount(), static_cast<int32_t>(want.size()));
    const double lavg = std::max(std::exp(logSum / static_cast<double>(want.size())), 0.001);
    const double c = 1.0 / (lavg + 1.0);
    const double key = (1.0 - c) * std::log(1.0 + lavg) + c * lavg;
    EXPECT_NEAR(stats.GetExposure(), key / lavg, 1e-5 * key / lavg);
    ASSERT_GT(stats.GetWhiteSquared(), 0.0f);

    int hits = 0, misses = 0;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            const Vector2d p = s.PlaneAt(x + 0.5, y + 0.5);
            const double inside = s.Inside(p);
            if (std::fabs(inside) < 1e-3) continue;
            const CZRTHit& record = *s.r().GetPixelRecord(x, y);
            const float* f = s.Float(x, y);
            const uint8_t* b = s.Pixel(x, y);
            if (inside > 0.0) {
                ++hits;
                EXPECT_EQ(record.shape, 0);
                double direct[3], mapped[3];
                lit.At(p, direct);
                MainPassReinhard(stats.GetExposure(), stats.GetWhiteSquared(), direct, mapped);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(f[k], mapped[k], 1e-5 * mapped[k]) << x << ", " << y << " channel " << k;
                    EXPECT_EQ(b[k], MainPassEncode(f[k])) << x << ", " << y << " channel " << k;
                }
            } else {
                ++misses;
                EXPECT_EQ(record.shape, -1);
                EXPECT_EQ(record.faceId, zfaceid::kNone);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(f[k], static_cast<float>(kBackground[k])) << "a miss is not tone-mapped";
                    EXPECT_EQ(b[k], MainPassEncode(static_cast<float>(kBackground[k])));
                }
            }
        }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 200);
}

// Two squares hang one unit over a white floor under a point light: the one
// of transparency 0.8 lets the light through (the floor under its shadow's
// place shows the full direct light), the one of transparency 0.3 throws a
// shadow (no direct light there). The light at (0, -20, 10) throws the
// shadow of a point (x, y, 1) to (x, -20 + (y + 20)) × 10 / 9 on the floor,
// clear of the squares seen from above.
TEST(RTMainPass, OnlyAShapeAtMostHalfTransparentCastsAShadow) {
    PassScene s(64, 48);
    s.Square(0.0, 0.0, 8.0, 0.0);  // the floor covers the view
    s.Occluder(-4.0, 0.0, 1.0, 1.0, 0.8f);
    s.Occluder(4.0, 0.0, 1.0, 1.0, 0.3f);
    const Vector3d lightAt(0.0, -20.0, 10.0);
    auto* light = static_cast<CZPointLight*>(s.Light(zcid::kPointLight, lightAt));
    light->SetRadius(40.0);
    s.Prepare();
    ASSERT_EQ(s.r().GetLightCount(), 1);
    ASSERT_TRUE(s.r().GetShadows());
    const CZRTLight& rt = *s.r().GetLight(0);
    const PointLit lit{lightAt, 40.0, {rt.record.diffuse.x, rt.record.diffuse.y, rt.record.diffuse.z}};
    s.RunUntil(7);
    const CZRTLuminanceStats& stats = s.r().GetLuminanceStats();

    // Where each square's centre throws its shadow; a half unit around it
    // lies well inside the shadow (1.11 units each way).
    const auto shadowOf = [&](double x) { return Vector2d(x * 10.0 / 9.0, -20.0 + 20.0 * 10.0 / 9.0); };
    const Vector2d through = shadowOf(-4.0), blocked = shadowOf(4.0);
    int lightPixels = 0, shadowPixels = 0;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            const Vector2d p = s.PlaneAt(x + 0.5, y + 0.5);
            const float* f = s.Float(x, y);
            if ((p - through).cwiseAbs().maxCoeff() < 0.5) {
                ++lightPixels;
                EXPECT_EQ(s.r().GetPixelRecord(x, y)->shape, 0) << "the floor";
                double direct[3], mapped[3];
                lit.At(p, direct);
                MainPassReinhard(stats.GetExposure(), stats.GetWhiteSquared(), direct, mapped);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(f[k], mapped[k], 1e-5 * mapped[k]) << x << ", " << y << " channel " << k;
            } else if ((p - blocked).cwiseAbs().maxCoeff() < 0.5) {
                ++shadowPixels;
                EXPECT_EQ(s.r().GetPixelRecord(x, y)->shape, 0) << "the floor";
                for (int k = 0; k < 3; ++k) EXPECT_EQ(f[k], 0.0f) << x << ", " << y << " channel " << k;
            }
        }
    EXPECT_GT(lightPixels, 8);
    EXPECT_GT(shadowPixels, 8);
}

// A floor under one light in a centimetre scene, lit as the room sample's
// bulb lights its room (radius 3000, 2.5 m up): along the line of pixels
// that runs from the light's foot point to the picture's edge, every pixel
// is the light's direct-lighting law worked out here in double (0.5 (R /
// d)^2 times the cosine at the floor, times the spot's cone term), put
// through the extended Reinhard operator and the output encoding: floats
// within 1e-4 of it (2e-5 absolute near the cone's edge, where the cone
// term's float difference loses digits), bytes within 1. And the bytes
// never rise along the line: a falloff, cosine, cone, tone map or byte
// conversion that turned back up (a wrap-around, a term squared with its
// sign) would show as a dark ring with light beyond it. A third light
// hangs 40 cm low, so that around its foot the light is far above what the
// tone samples saw and the bytes stay at 255 there.
TEST(RTMainPass, AFloorUnderOneLightDarkensAwayFromTheFootPointByTheLightingLaw) {
    struct Case {
        const char* what;
        bool spot;
        double height;
    };
    for (const Case& c : {Case{"point light", false, 250.0}, Case{"spot light", true, 250.0},
                          Case{"low point light", false, 40.0}}) {
        SCOPED_TRACE(c.what);
        const bool spot = c.spot;
        PassScene s(64, 48);
        s.camera.SetViewHeight(900.0f);  // 18.75 cm a pixel
        s.Square(0.0, 0.0, 1000.0, 0.0);
        const Vector3d lightAt(0.0, 0.0, c.height);
        const double range = 3000.0, cone = 1.6, inner = 0.8;
        auto* light =
            static_cast<CZPointLight*>(s.Light(spot ? zcid::kSpotLight : zcid::kPointLight, lightAt));
        light->SetRadius(static_cast<float>(range));
        if (spot) {
            // Unturned, a spot light shines down its -z axis.
            auto* sl = static_cast<CZSpotLight*>(light);
            sl->SetConeAngle(static_cast<float>(cone));
            sl->SetInnerAngle(static_cast<float>(inner));
            sl->SetExponent(2.0f / 128.0f);
        }
        s.Prepare();
        ASSERT_EQ(s.r().GetLightCount(), 1);
        const CZRTLight& rt = *s.r().GetLight(0);
        const double exponent = rt.record.spotExponent;
        if (spot) {
            ASSERT_NEAR(rt.record.spotCutoff, std::cos(cone / 2.0), 1e-6);
            ASSERT_NEAR(exponent, 2.0, 0.05);
        }
        const Vector3d diffuse(rt.record.diffuse.x, rt.record.diffuse.y, rt.record.diffuse.z);
        auto law = [&](const Vector2d& p, double* out) {
            const Vector3d to = lightAt - Vector3d(p.x(), p.y(), 0.0);
            const double d = to.norm();
            const double cosine = to.z() / d;
            double g = 0.5 * (range / d) * (range / d);
            if (spot) {
                const double cut = std::cos(cone / 2.0), in = std::cos(inner / 2.0);
                g = cosine < cut  ? 0.0
                    : cosine < in ? g * std::pow((cosine - cut) / (in - cut), exponent)
                                  : g;
            }
            for (int k = 0; k < 3; ++k) out[k] = cosine * g * diffuse[k];
        };
        s.RunUntil(7);
        const CZRTLuminanceStats& stats = s.r().GetLuminanceStats();
        ASSERT_GT(stats.GetExposure(), 0.0f);
        ASSERT_GT(stats.GetWhiteSquared(), 0.0f);

        // The row through the foot point, from the foot to the edge.
        const int32_t row = s.height / 2;
        int32_t x = 0;
        while (x < s.width && s.PlaneAt(x + 0.5, row + 0.5).x() < 0.0) ++x;
        ASSERT_LT(x, s.width / 2 + 1);
        int previous[3] = {256, 256, 256};
        int first = -1, last = -1, dark = 0, white = 0;
        for (; x < s.width; ++x) {
            const Vector2d p = s.PlaneAt(x + 0.5, row + 0.5);
            ASSERT_GT(s.Inside(p), 0.0);
            double direct[3], mapped[3];
            law(p, direct);
            MainPassReinhard(stats.GetExposure(), stats.GetWhiteSquared(), direct, mapped);
            const float* f = s.Float(x, row);
            const uint8_t* b = s.Pixel(x, row);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(f[k], mapped[k], std::max(1e-4 * mapped[k], 2e-5))
                    << "pixel " << x << " channel " << k;
                EXPECT_NEAR(b[k], MainPassEncode(mapped[k]), 1) << "pixel " << x << " channel " << k;
                EXPECT_LE(b[k], previous[k])
                    << "pixel " << x << " channel " << k << ": brighter than nearer the foot";
                previous[k] = b[k];
            }
            if (first < 0) first = b[1];
            last = b[1];
            if (b[1] == 0) ++dark;
            if (b[1] == 255) ++white;
        }
        if (c.height < 100.0) {
            EXPECT_GE(white, 2);
        }
        // The line spans a real fall (by 40 levels at least), to black
        // outside the spot's cone.
        EXPECT_GT(first, 150);
        EXPECT_GT(first - last, 40);
        if (spot) {
            EXPECT_GT(dark, 5);
        }
    }
}

// With the time slice already over, each call of the main step still
// processes one batch of tiles (50 on one thread) and then stops; the call
// that processes the last tile clears main samples stale and advances.
TEST(RTMainPass, EachCallProcessesOneBatchOnceTheTimeIsUp) {
    PassScene s(80, 64);  // 10 x 8 tiles
    s.Square(0.0, 0.0, 3.0, 0.2);
    s.Light(zcid::kDirectionalLight, {0.0, 0.0, 5.0});
    s.Prepare();
    s.RunUntil(6);
    ASSERT_EQ(s.r().GetBatchSize(), 50);
    const int64_t done = MainPassCounters(s.r()).done;
    const uint32_t pixels = MainPassCounters(s.r()).further[0];
    s.r().SetDeadline(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    s.r().RunMainStep();
    EXPECT_EQ(s.r().GetState(), 6);
    EXPECT_EQ(s.r().GetStepPosition(), 50);
    EXPECT_TRUE(s.r().IsTimeUp());
    EXPECT_EQ(MainPassCounters(s.r()).done - done, 50 * 60);
    s.r().RunMainStep();
    EXPECT_EQ(s.r().GetState(), 7);
    EXPECT_FALSE(s.r().GetFlags().mainSamples);
    EXPECT_TRUE(s.r().GetFlags().mainPassDone);
    EXPECT_EQ(MainPassCounters(s.r()).done - done, 80 * 60);
    EXPECT_EQ(MainPassCounters(s.r()).further[0] - pixels, 80u * 64u);
}

// Each tone work item is a function of its index alone: items traced one
// at a time, in reverse order and with a fresh worker's data, give the
// same luminances bit for bit, and adding them in item order gives the
// step's statistics.
TEST(RTToneStep, WorkItemsTracedInAnyOrderGiveTheSameStatistics) {
    PassScene s(256, 128);  // 32 x 16 tiles: two items of 64 sparse tiles
    s.Square(-3.0, 1.0, 9.0, 0.4);
    auto* light = static_cast<CZPointLight*>(s.Light(zcid::kPointLight, {4.0, -3.0, 20.0}));
    light->SetRadius(30.0);
    s.Prepare();
    s.RunUntil(6);
    ASSERT_EQ(s.r().GetToneWorkItemCount(), 2);
    const std::vector<float> first = s.r().GetToneItemLuminances(0), second = s.r().GetToneItemLuminances(1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const CZRTLuminanceStats& stats = s.r().GetLuminanceStats();
    const float minimum = stats.GetMinimum(), maximum = stats.GetMaximum(), average = stats.GetLogSum();
    const float white2 = stats.GetWhiteSquared(), exposure = stats.GetExposure();

    CZRTTaskData_RayTracing fresh;
    CZRTThreadTraversal traversal;
    s.r().TraceToneSamples(1, 2, fresh, traversal);
    s.r().TraceToneSamples(0, 1, fresh, traversal);
    EXPECT_EQ(s.r().GetToneItemLuminances(0), first);
    EXPECT_EQ(s.r().GetToneItemLuminances(1), second);

    CZRTLuminanceStats again;
    again.Reset(0);
    for (int32_t item = 0; item < 2; ++item)
        for (float y : s.r().GetToneItemLuminances(item)) again.Add(y);
    again.ComputeToneParameters(s.r().GetToneKey(), 0.0f, 0.0f);
    EXPECT_EQ(again.GetCount(), stats.GetCount());
    EXPECT_EQ(again.GetMinimum(), minimum);
    EXPECT_EQ(again.GetMaximum(), maximum);
    EXPECT_EQ(again.GetLogSum(), average);
    EXPECT_EQ(again.GetWhiteSquared(), white2);
    EXPECT_EQ(again.GetExposure(), exposure);
    traversal.Release();
}

TEST(RTMainPass, StaleAndPartialFlagsAndTileBitsDecideWhatEachTileTracesAndWrites) {
    enum : uint8_t { P = zrttile::kNewPrimary, R = zrttile::kReshade };
    struct Row {
        const char* what;
        bool stale, reshade, shadowsStale, partialUpdate, partialAllowed;
        std::array<uint8_t, 4> bits;
        std::array<bool, 4> traced, written;
        int64_t units;
    };
    const Row rows[] = {
        {"nothing stale", false, false, false, false, false, {P, R, P | R, 0}, {}, {}, 80},
        {"main samples stale",
         true,
         false,
         false,
         false,
         false,
         {0, 0, 0, 0},
         {1, 1, 1, 1},
         {1, 1, 1, 1},
         240},
        {"re-shade", false, true, false, false, false, {0, 0, 0, 0}, {}, {1, 1, 1, 1}, 80},
        {"shadows stale", false, false, true, false, false, {0, 0, 0, 0}, {}, {1, 1, 1, 1}, 80},
        {"partial update", true, false, false, true, false, {P, R, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, 240},
        {"partial allowed", true, false, false, false, true, {0, R, P, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, 240},
    };
    PassScene s(16, 16);
    s.Square(-1.0, -0.5, 1.6, 0.3);
    auto* light = static_cast<CZPointLight*>(s.Light(zcid::kPointLight, {1.0, 2.0, 9.0}));
    light->SetRadius(20.0);
    s.Prepare();
    s.RunUntil(7);
    ASSERT_EQ(s.r().GetTileCount(), 4);
    const std::vector<uint8_t> base = s.Image();
    CZRTTaskData_RayTracing& data = s.r().GetCallerSampleData();
    CZRTThreadTraversal& traversal = s.r().GetCallerTraversal();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CZRTStaleFlags& f = s.r().GetFlags();
        f = CZRTStaleFlags();
        f.mainSamples = row.stale;
        f.reshade = row.reshade;
        f.shadows = row.shadowsStale;
        f.partialMainUpdate = row.partialUpdate;
        f.partialMainAllowed = row.partialAllowed;
        uint8_t* image = s.r().GetImagePixels();
        for (size_t i = 0; i < base.size(); ++i) image[i] = static_cast<uint8_t>(base[i] ^ 0x80u);
        for (int32_t t = 0; t < 4; ++t) {
            CZRTTile tile;
            s.r().GetTile(t, tile);
            *tile.flags = row.bits[static_cast<size_t>(t)];
            for (int32_t i = 0; i < tile.width * tile.height; ++i) tile.records[i].flags |= kMainPassUntraced;
        }
        const int64_t done = data.counters.done;
        s.r().TraceMainTiles(0, 4, data, traversal);
        EXPECT_EQ(data.counters.done - done, row.units);
        for (int32_t t = 0; t < 4; ++t) {
            CZRTTile tile;
            s.r().GetTile(t, tile);
            for (int32_t i = 0; i < 64; ++i) {
                const int32_t x = tile.originX + i % 8, y = tile.originY + i / 8;
                const bool traced = (tile.records[i].flags & kMainPassUntraced) == 0;
                tile.records[i].flags &= ~kMainPassUntraced;
                EXPECT_EQ(traced, row.traced[static_cast<size_t>(t)]) << "tile " << t << " pixel " << i;
                const size_t at = 3 * (static_cast<size_t>(y) * 16 + static_cast<size_t>(x));
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(image[at + k],
                              row.written[static_cast<size_t>(t)] ? base[at + k] : base[at + k] ^ 0x80u)
                        << "tile " << t << " pixel " << x << ", " << y;
            }
        }
    }
}

// Anti-aliasing of a turned square under a directional light (one lit
// colour): every pixel that gets samples is the encoded mean of its centre
// sample and its samples - 1 pattern samples, each the lit colour (as the
// main pass tone-mapped it) when its point falls inside the square, else
// the background.
TEST(RTAntiAliasing, SampledPixelsAreTheEncodedMeanOfTheirSamplesInsideTheSquare) {
    struct Case {
        int32_t mode, samples;
    };
    const Case cases[] = {{3, 5}, {3, 9}, {3, 16}, {3, 256}, {2, 5}, {2, 16}};
    for (const Case& cs : cases) {
        SCOPED_TRACE("mode " + std::to_string(cs.mode) + ", " + std::to_string(cs.samples) + " samples");
        PassScene s(24, 24);
        s.Square(0.2, -0.3, 1.7, 0.5);
        s.Light(zcid::kDirectionalLight, {0.0, 0.0, 5.0});
        s.r().SetAAMode(cs.mode);
        s.r().SetAASampleCount(cs.samples);
        s.Prepare();
        s.RunUntil(8);
        const std::vector<uint8_t> main = s.Image();
        const uint32_t aaPixels = MainPassCounters(s.r()).further[1];
        s.r().RunAAStep();
        ASSERT_EQ(s.r().GetState(), 9);
        int32_t count = 0;
        const CZRTSubpixelOffset* pattern = ZRTGetSamplePattern(cs.samples, count);
        ASSERT_EQ(count, cs.samples - 1);
        // The lit colour, tone-mapped, at the square's centre pixel.
        const float* centre = s.Float(12, 12);
        const double lit[3] = {centre[0], centre[1], centre[2]};
        ASSERT_GT(lit[0], 0.05);
        int boundary = 0, sampled = 0;
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                int32_t tileIndex = -1;
                const CZRTHit& record = *s.r().GetPixelRecord(x, y, &tileIndex);
                const bool edge = (record.flags & zrthit::kEdgePixel) != 0;
                const uint8_t* b = s.Pixel(x, y);
                const size_t at = 3 * (static_cast<size_t>(y) * 24 + static_cast<size_t>(x));
                if (cs.mode == 2 && !edge) {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(b[k], main[at + k]) << "not an edge: " << x << ", " << y;
                    continue;
                }
                ++sampled;
                // The pixel's samples: its centre, then the pattern's points.
                std::vector<Vector2d> points{{x + 0.5, y + 0.5}};
                for (int32_t k = 0; k < count; ++k) points.emplace_back(x + pattern[k].x, y + pattern[k].y);
                bool ambiguous = false;
                int inside = 0;
                std::vector<bool> in;
                for (const Vector2d& w : points) {
                    const double d = s.Inside(s.PlaneAt(w.x(), w.y()));
                    ambiguous = ambiguous || std::fabs(d) < 1e-3;
                    in.push_back(d > 0.0);
                    inside += d > 0.0 ? 1 : 0;
                }
                if (ambiguous) continue;
                if (inside > 0 && inside < cs.samples) ++boundary;
                for (int k = 0; k < 3; ++k) {
                    const double mean = (inside * lit[k] + (cs.samples - inside) * kBackground[k]) /
                                        static_cast<double>(cs.samples);
                    EXPECT_NEAR(b[k], MainPassEncode(mean), 1.0) << x << ", " << y << " channel " << k;
                }
                // The pixel's records: one per pattern point, in order, on
                // the square exactly where the point is.
                CZRTTile tile;
                s.r().GetTile(tileIndex, tile);
                int32_t before = 0;
                for (int32_t i = 0; i < (y - tile.originY) * tile.width + (x - tile.originX); ++i)
                    if (cs.mode == 3 || (tile.records[i].flags & zrthit::kEdgePixel)) ++before;
                const CZRTHit* samples = tile.aa->records.GetData() + before * count;
                for (int32_t k = 0; k < count; ++k)
                    EXPECT_EQ(samples[k].faceId != zfaceid::kNone, in[static_cast<size_t>(k + 1)])
                        << x << ", " << y << " sample " << k;
            }
        EXPECT_GT(boundary, 10);
        if (cs.mode == 3) {
            EXPECT_EQ(sampled, 24 * 24);
            for (int32_t t = 0; t < s.r().GetTileCount(); ++t) {
                CZRTTile tile;
                s.r().GetTile(t, tile);
                EXPECT_EQ(tile.aa->used, (cs.samples - 1) * tile.width * tile.height)
                    << cs.samples - 1 << " extra rays per pixel, tile " << t;
            }
        }
        EXPECT_EQ(MainPassCounters(s.r()).further[1] - aaPixels, static_cast<uint32_t>(sampled));
    }
}

// After a change confined to one tile, a partial update re-detects and
// re-samples only the tile whose anti-aliasing bit is set: the others keep
// their records (untouched) and their pixels (not written again).
TEST(RTAntiAliasing, PartialUpdateResamplesOnlyTheTilesWithTheirBit) {
    PassScene s(24, 24);
    s.Square(0.2, -0.3, 1.7, 0.5);
    s.Light(zcid::kDirectionalLight, {0.0, 0.0, 5.0});
    s.r().SetAASampleCount(9);
    s.Prepare();
    ASSERT_EQ(s.r().GetAAMode(), 2);
    s.RunUntil(9);
    const std::vector<uint8_t> done = s.Image();
    const int32_t changed = 4;  // the centre tile of 3 x 3
    std::vector<uint16_t> used;
    for (int32_t t = 0; t < s.r().GetTileCount(); ++t) {
        CZRTTile tile;
        s.r().GetTile(t, tile);
        ASSERT_GT(tile.aa->used, 0) << "every tile has edge pixels, tile " << t;
        used.push_back(tile.aa->used);
        for (int32_t k = 0; k < tile.aa->used; ++k) tile.aa->records.GetData()[k].flags |= kMainPassUntraced;
        *tile.flags = t == changed ? zrttile::kNewAA : 0;
    }
    uint8_t* image = s.r().GetImagePixels();
    for (size_t i = 0; i < done.size(); ++i) image[i] = static_cast<uint8_t>(done[i] ^ 0x80u);
    CZRTStaleFlags& f = s.r().GetFlags();
    f.antiAliasing = f.edges = true;
    f.partialAAUpdate = true;
    s.RunUntil(9);
    for (int32_t t = 0; t < s.r().GetTileCount(); ++t) {
        CZRTTile tile;
        s.r().GetTile(t, tile);
        EXPECT_EQ(tile.aa->used, used[static_cast<size_t>(t)]) << "tile " << t;
        for (int32_t k = 0; k < tile.aa->used; ++k)
            EXPECT_EQ((tile.aa->records.GetData()[k].flags & kMainPassUntraced) == 0, t == changed)
                << "tile " << t << " record " << k;
        for (int32_t i = 0; i < tile.width * tile.height; ++i) {
            const int32_t x = tile.originX + i % tile.width, y = tile.originY + i / tile.width;
            if (!(tile.records[i].flags & zrthit::kEdgePixel)) continue;
            const size_t at = 3 * (static_cast<size_t>(y) * 24 + static_cast<size_t>(x));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(image[at + k], t == changed ? done[at + k] : done[at + k] ^ 0x80u)
                    << "tile " << t << " pixel " << x << ", " << y;
        }
    }
}

TEST(RTAntiAliasing, NothingToSampleTracesNothingAndLeavesThePicture) {
    struct Case {
        const char* what;
        int32_t mode, samples;
        double half;  // of the square
        int64_t unitsPerTile;
    };
    // 24 x 16 pixels, 3 x 2 tiles; a square of half size 50 fills the view.
    const Case cases[] = {
        {"mode 1", 1, 16, 1.7, 0},
        {"one sample, edges", 2, 1, 1.7, 0},
        {"one sample, every pixel", 3, 1, 1.7, 0},
        {"one flat face-on shape, no edges", 2, 5, 50.0, 70},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        PassScene s(24, 16);
        s.Square(0.2, -0.3, cs.half, 0.5);
        s.Light(zcid::kDirectionalLight, {0.0, 0.0, 5.0});
        s.r().SetAAMode(cs.mode);
        s.r().SetAASampleCount(cs.samples);
        s.Prepare();
        s.RunUntil(8);
        const std::vector<uint8_t> main = s.Image();
        const int64_t done = s.r().GetWorkCounters().done;
        s.r().RunAAStep();
        ASSERT_EQ(s.r().GetState(), 9);
        EXPECT_EQ(s.Image(), main);
        EXPECT_EQ(s.r().GetWorkCounters().done - done, cs.unitsPerTile * s.r().GetTileCount());
        EXPECT_EQ(s.r().GetEdgeCount(), 0);
        for (int32_t t = 0; t < s.r().GetTileCount(); ++t) {
            CZRTTile tile;
            s.r().GetTile(t, tile);
            EXPECT_EQ(tile.aa->records.GetData(), nullptr) << "tile " << t;
            EXPECT_EQ(tile.aa->used, 0) << "tile " << t;
            for (int32_t i = 0; i < tile.width * tile.height; ++i)
                EXPECT_EQ(tile.records[i].flags & zrthit::kEdgePixel, 0u) << "tile " << t << " pixel " << i;
        }
    }
}

}  // namespace main_pass_test
