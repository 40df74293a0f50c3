// Light tracing: the grid's layout, deposits, refinement and lookups
// against values worked out by hand or in double; photon emission and
// bounces against their distributions (chi-square at 1 %, fixed seeds);
// and whole passes over real mirrored scenes against the expected power
// the survival rules leave in the grid (4 standard deviations).
#include "raytrace/shading/LightTracing.h"

#include "foundation/math/RTSurfacePoint.h"
#include "foundation/math/Sampler.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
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
#include <tbb/task_arena.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace light_tracing_test {

using Eigen::Vector3d;

using zrttest::D;
using zrttest::F;

// The chi-square value exceeded with probability 1 % for k degrees of
// freedom (Wilson and Hilferty's approximation).
double ChiSquareLimit(int k) {
    const double z = 2.3263478740408408;
    const double a = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

double ChiSquare(const std::vector<int64_t>& counts, const std::vector<double>& expected) {
    double sum = 0.0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const double d = static_cast<double>(counts[i]) - expected[i];
        sum += d * d / expected[i];
    }
    return sum;
}

// An orthonormal pair across the unit axis a.
void Across(const Vector3d& a, Vector3d& s, Vector3d& t) {
    s = a.unitOrthogonal();
    t = a.cross(s);
}

// Bins by (z in [lo, 1], azimuth about the axis): counts of directions
// uniform in z and azimuth, chi-square against uniform.
struct ZAzimuthBins {
    ZAzimuthBins(Vector3d axisIn, double loIn) : axis(axisIn.normalized()), lo(loIn), counts(kZ * kPhi, 0) {
        Across(axis, s, t);
    }
    void Add(const Vector3d& d, double z) {
        const double phi = std::atan2(d.dot(t), d.dot(s)) + std::numbers::pi;
        const int zi = std::clamp(static_cast<int>((z - lo) / (1.0 - lo) * kZ), 0, kZ - 1);
        const int pi = std::clamp(static_cast<int>(phi / (2.0 * std::numbers::pi) * kPhi), 0, kPhi - 1);
        ++counts[static_cast<size_t>(zi * kPhi + pi)];
        ++total;
    }
    void Check() const {
        const std::vector<double> expected(counts.size(), static_cast<double>(total) / counts.size());
        EXPECT_LT(ChiSquare(counts, expected), ChiSquareLimit(static_cast<int>(counts.size()) - 1));
    }
    static constexpr int kZ = 8;
    static constexpr int kPhi = 8;
    Vector3d axis, s, t;
    double lo;
    std::vector<int64_t> counts;
    int64_t total = 0;
};

// A world of mirrored shapes and lights, and a renderer that sees it.
struct LightTracingScene {
    // Threaded: the framework's parallel context on (as the framework
    // starts), so that the renderer walks the photons on the workers; else
    // off, so that it walks them on the calling thread.
    explicit LightTracingScene(bool threaded = true) {
        fw().GetParallelContext().Init(threaded);
        world = zrtworld::AddWorld(fw());
        renderer = zrtworld::MakeRenderer(fw());
        cameraPose.SetPosition({0.0f, 0.0f, 30.0f});
        camera.SetKS(&cameraPose);
    }
    ~LightTracingScene() {
        renderer->UnlockMeshes();
        renderer.reset();
    }
    CZFramework& fw() { return locator; }
    CZRTRenderer& r() { return *renderer; }

    CZObject* Object(int32_t classId) { return zrtworld::AddObject(fw(), world, classId); }
    static CZFullKS& Pose(CZObject* o) { return *const_cast<CZFullKS*>(o->GetKS()); }
    // The unit cube [0, 1]^3 moved to at and scaled, of a grey material
    // (roughness 1 unless given; mirroring when asked).
    CZObject* Cube(const Vector3d& at, const Vector3d& scale, double grey, bool casts, float roughness = 1.0f,
                   bool mirror = false) {
        CZMaterial* m = zrtworld::AddGreyMaterial(fw(), world, grey, roughness);
        if (mirror) m->SetEnvironmentLevel(1);
        auto* mesh = zrtworld::AddMesh(fw(), world, [](CZMeshSurface& cube) {
            zmeshtest::MakeCube(cube);
            // Flat: a hit on a side sees that side's normal.
            cube.SetNormalMode(CZMeshSurface::kNormalsFlat);
        });
        CZShape* shape = zrtworld::AddShape(fw(), world, mesh, m);
        shape->SetCastsShadows(casts);
        Pose(shape).SetPosition(F(at));
        Pose(shape).SetScale(F(scale));
        return shape;
    }
    // A closed room: a cube of both sides, so that a photon from a light
    // inside bounces back in off its walls.
    CZObject* Room(const Vector3d& at, const Vector3d& scale, double grey, float roughness = 1.0f,
                   bool mirror = false) {
        auto* shape = static_cast<CZShape*>(Cube(at, scale, grey, true, roughness, mirror));
        dynamic_cast<CZMeshSurface*>(shape->GetGeometry())->SetSingleSided(false);
        return shape;
    }
    // The same room without its top face.
    CZObject* OpenRoom(const Vector3d& at, const Vector3d& scale, double grey) {
        CZMaterial* m = zrtworld::AddGreyMaterial(fw(), world, grey, 1.0f);
        auto* mesh = zrtworld::AddMesh(fw(), world, [](CZMeshSurface& box) {
            zmeshtest::AddVertices(
                box,
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}});
            zmeshtest::AddFaces(box, {},
                                {{0, 2, 3, 1}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
            box.SetNormalMode(CZMeshSurface::kNormalsFlat);
            box.SetSingleSided(false);
        });
        CZShape* shape = zrtworld::AddShape(fw(), world, mesh, m);
        shape->SetCastsShadows(true);
        Pose(shape).SetPosition(F(at));
        Pose(shape).SetScale(F(scale));
        return shape;
    }
    CZLight* Light(int32_t classId, const Vector3d& at) {
        auto* light = dynamic_cast<CZLight*>(Object(classId));
        light->SetIntensity(1.0f);
        light->SetDiffuseColorValue({0.9f, 0.6f, 0.3f, 1.0f});
        Pose(light).SetPosition(F(at));
        if (classId != zcid::kDirectionalLight) static_cast<CZPointLight*>(light)->SetRadius(50.0f);
        return light;
    }
    // The steps of a render up to the light tracing, then the light
    // tracing itself.
    void Trace() {
        Setup();
        r().SetDeadline(1000000);
        ASSERT_TRUE(r().RunLightTracingStep());
        ASSERT_FALSE(r().GetFlags().lightTracing);
    }
    void Setup() {
        r().SetView(32, 32, &camera);
        zrtworld::SyncShapes(r());
        r().UpdateSceneTree();
        zrtworld::SyncLights(r());
        r().ResetLightCounters();
        r().LockMeshes();
        // As a render's step does before its passes: the workers only read
        // the poses, so their matrices are made current here.
        r().UpdateShapePoses();
    }
    // Every bin of every vertex of the photon grid, summed per channel.
    Vector3d GridTotal() const {
        const CZRTPhotonGrid& grid = renderer->GetLightTracingParams().GetPhotonGrid();
        Vector3d sum(0, 0, 0);
        const float* v = grid.GetVertices();
        for (int64_t i = 0; i < grid.GetVertexCount() * kRTPhotonVertexFloats; ++i) sum[i % 3] += v[i];
        return sum;
    }

    imagetest::ZFakeMediaFramework locator;
    CZWorld* world = nullptr;
    CZFullKS cameraPose;
    CZCamera camera;
    std::unique_ptr<CZRTRenderer> renderer;
};

// ---------------------------------------------------------------------------
// The grid

TEST(LightTracingGrid, LayoutFromTheSceneBoxAndTheFraction) {
    struct Case {
        float fraction;
        Vector3d scale;
        int cells;
    } cases[] = {
        {0.07f, {10, 4, 2}, 7}, {0.2f, {3, 6, 1}, 20}, {0.004f, {1, 1, 1}, 1}, {2.0f, {5, 1, 1}, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        LightTracingScene s;
        s.Cube({-1, -2, -3}, c.scale, 1.0, true);
        s.r().SetLightTracingFraction(c.fraction);
        s.Trace();
        const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
        const CZRTPhotonGrid& grid = p.GetPhotonGrid();
        const Vector3d size = c.scale * 1.02;
        const double cell = size.maxCoeff() / c.cells;
        EXPECT_NEAR(p.GetCell(), cell, 1e-5 * cell);
        EXPECT_NEAR(p.GetDepositWeight(), std::numbers::pi / (cell * cell),
                    1e-4 * std::numbers::pi / (cell * cell));
        for (int a = 0; a < 3; ++a) {
            const double enlarged = std::max(size[a], cell);
            EXPECT_EQ(grid.GetCount(a), std::max(1, static_cast<int>(std::ceil(enlarged / cell - 1e-6))) + 1)
                << "axis " << a;
            const double min = Vector3d(-1, -2, -3)[a];
            EXPECT_NEAR(grid.GetOrigin()[a], min - (enlarged - c.scale[a]) / 2, 1e-5);
        }
    }
}

TEST(LightTracingGrid, DepositSpreadsOverEightVerticesAndThreeBins) {
    CZRTPhotonGrid grid;
    ASSERT_TRUE(grid.Allocate(4, 3, 5));
    grid.SetFrame({-1.0f, 0.0f, 2.0f}, 0.5f);
    grid.Clear();
    const Vector3d at(-0.3, 0.85, 3.1), d = Vector3d(0.48, -0.6, 0.64).normalized(), power(2, 3, 5);
    grid.Deposit(F(at), F(d), F(power));
    // In cells: (1.4, 1.7, 2.2): base (1, 1, 2).
    const Vector3d f = (at - Vector3d(-1, 0, 2)) / 0.5 - Vector3d(1, 1, 2);
    double w[3], sum = 0.0;
    for (int a = 0; a < 3; ++a) sum += w[a] = 1.0 - std::acos(std::fabs(d[a])) / (std::numbers::pi / 2);
    const int bins[3] = {0, 3, 4};  // +x, -y, +z
    Vector3d total(0, 0, 0);
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                const float* v = grid.VertexAt(i, j, k);
                const int o[3] = {i - 1, j - 1, k - 2};
                const bool near = o[0] >= 0 && o[0] <= 1 && o[1] >= 0 && o[1] <= 1 && o[2] >= 0 && o[2] <= 1;
                double tent = 1.0;
                for (int a = 0; a < 3; ++a) tent *= near ? (o[a] ? f[a] : 1.0 - f[a]) : 0.0;
                for (int b = 0; b < 6; ++b)
                    for (int ch = 0; ch < 3; ++ch) {
                        double expected = 0.0;
                        for (int a = 0; a < 3; ++a)
                            if (bins[a] == b) expected = power[ch] * tent * w[a] / sum;
                        EXPECT_NEAR(v[3 * b + ch], expected, 1e-5)
                            << i << " " << j << " " << k << " bin " << b;
                        total[ch] += v[3 * b + ch];
                    }
            }
    EXPECT_NEAR((total - power).norm(), 0.0, 1e-5);
}

TEST(LightTracingGrid, RefinedLayouts) {
    struct Case {
        std::array<int, 3> n;
        int subdivision;
        std::array<int, 3> refined;
        int phases;
    } cases[] = {{{9, 4, 2}, 1, {17, 7, 3}, 2},
                 {{60, 3, 2}, 1, {60, 3, 2}, 1},
                 {{8, 8, 8}, 20, {99, 99, 99}, 14},
                 {{5, 2, 3}, -3, {5, 2, 3}, 1}};
    for (const Case& c : cases) {
        CZRTLightTracingParams p;
        CZRTPhotonGrid& grid = p.GetPhotonGrid();
        ASSERT_TRUE(grid.Allocate(c.n[0], c.n[1], c.n[2]));
        grid.SetFrame({1.0f, 2.0f, 3.0f}, 0.6f);
        grid.Clear();
        p.Refine(c.subdivision);
        const CZRTPhotonGrid& refined = p.GetRefinedGrid();
        for (int a = 0; a < 3; ++a) EXPECT_EQ(refined.GetCount(a), c.refined[a]) << c.n[0] << " axis " << a;
        EXPECT_FLOAT_EQ(refined.GetCell(), 0.6f / c.phases);
        EXPECT_EQ(D(refined.GetOrigin()), Vector3d(1, 2, 3));
    }
}

// A field linear in the position, with other coefficients per bin and
// channel.
double LinearField(const Vector3d& x, int bin, int channel) {
    const double k = 1.0 + bin + 0.1 * channel;
    return 5.0 * k + 0.3 * k * x.x() - 0.7 * x.y() + (0.2 + 0.05 * bin) * x.z();
}

TEST(LightTracingGrid, RefinementReproducesALinearFieldOneCellInFromTheBorder) {
    for (int subdivision : {1, 3}) {
        SCOPED_TRACE(subdivision);
        CZRTLightTracingParams p;
        CZRTPhotonGrid& grid = p.GetPhotonGrid();
        ASSERT_TRUE(grid.Allocate(7, 6, 8));
        const Vector3d origin(-2, 1, 0.5);
        const double cell = 0.8;
        grid.SetFrame(F(origin), static_cast<float>(cell));
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 7; ++i)
                    for (int b = 0; b < 6; ++b)
                        for (int ch = 0; ch < 3; ++ch)
                            grid.VertexAt(i, j, k)[3 * b + ch] =
                                static_cast<float>(LinearField(D(grid.VertexPosition(i, j, k)), b, ch));
        p.Refine(subdivision);
        const CZRTPhotonGrid& refined = p.GetRefinedGrid();
        const Vector3d far = origin + cell * Vector3d(6, 5, 7);
        int checked = 0;
        for (int k = 0; k < refined.GetCount(2); ++k)
            for (int j = 0; j < refined.GetCount(1); ++j)
                for (int i = 0; i < refined.GetCount(0); ++i) {
                    const Vector3d x = D(refined.VertexPosition(i, j, k));
                    const bool inside = ((x - origin).array() >= cell - 1e-4).all() &&
                                        ((far - x).array() >= cell - 1e-4).all();
                    if (!inside) continue;
                    ++checked;
                    for (int b = 0; b < 6; ++b)
                        for (int ch = 0; ch < 3; ++ch)
                            EXPECT_NEAR(refined.VertexAt(i, j, k)[3 * b + ch], LinearField(x, b, ch), 2e-4)
                                << i << " " << j << " " << k << " bin " << b;
                }
        EXPECT_GT(checked, 0);
        // A lookup inside reads the field at the point, bins by the
        // normal; (0, 0, 1) reads bin 5 alone.
        const Vector3d at(0.3, 3.1, 3.3);
        for (const Vector3d& n : {Vector3d(0, 0, 1), Vector3d(-0.36, 0.48, -0.8)}) {
            float light[3];
            p.Lookup(F(at), F(n), light);
            double w[3], sum = 0.0;
            for (int a = 0; a < 3; ++a)
                sum += w[a] = 1.0 - std::acos(std::fabs(n[a])) / (std::numbers::pi / 2);
            for (int ch = 0; ch < 3; ++ch) {
                double expected = 0.0;
                for (int a = 0; a < 3; ++a)
                    expected += w[a] / sum * LinearField(at, 2 * a + (n[a] >= 0 ? 1 : 0), ch);
                EXPECT_NEAR(light[ch], expected, 2e-4) << n.transpose();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Emission and bounces

TEST(LightTracingEmission, PointAndSpotDirectionsAndPowerFollowTheirDistributions) {
    LightTracingScene s;
    s.Cube({-5, -5, -5}, {10, 10, 10}, 1.0, false);
    CZLight* point = s.Light(zcid::kPointLight, {0.5, 0.2, -1.0});
    auto* spot = static_cast<CZSpotLight*>(s.Light(zcid::kSpotLight, {1.0, 2.0, 3.0}));
    LightTracingScene::Pose(spot).SetEulerXYZ(0.7f, -0.4f, 0.3f);
    spot->SetConeAngle(1.4f);
    spot->SetInnerAngle(0.8f);
    spot->SetExponent(3.0f / 128.0f);
    s.r().SetView(32, 32, &s.camera);
    s.r().ClearMeshes();
    s.r().BuildShapeList();
    s.r().BuildLights();
    s.r().UpdateLights();
    ASSERT_EQ(s.r().GetLightCount(), 2);
    for (int32_t l = 0; l < 2; ++l) {
        CZRTLight& light = *s.r().GetLight(l);
        const bool isSpot = light.GetLight() == spot;
        SCOPED_TRACE(isSpot ? "spot" : "point");
        ASSERT_EQ(light.GetLight() == point, !isSpot);
        const Vector3d axis = isSpot ? D(light.record.worldDirection) : Vector3d(0, 0, 1);
        const double cut = isSpot ? std::cos(0.7) : -1.0, inner = std::cos(0.4);
        ZAzimuthBins bins(axis, cut);
        CZHaltonSampler sampler;
        light.photonsEmitted = 0;
        for (int i = 0; i < 20000; ++i) {
            CZRTRay ray;
            light.EmitPhoton(sampler, ray);
            const Vector3d d = D(ray.direction);
            ASSERT_NEAR(d.norm(), 1.0, 1e-5);
            EXPECT_EQ(ray.kind, zraykind::kBothSides);
            EXPECT_EQ(ray.lastHitShape, -1);
            EXPECT_EQ(D(ray.origin), D(light.record.worldPosition));
            const double z = d.dot(axis);
            ASSERT_GE(z, cut - 1e-5);
            bins.Add(d, z);
            double power = 1.0;
            if (isSpot && z < inner) power = std::pow((z - cut) / (inner - cut), light.spotExponent);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(ray.power[c], light.powerPerPhoton[c] * power, 1e-3 * light.powerPerPhoton[c]);
        }
        EXPECT_EQ(light.photonsEmitted, 20000);
        bins.Check();
    }
}

// A material with the given bounce share and Phong exponent, not bound
// to a scene material.
std::unique_ptr<CZRTMaterial> BounceMaterial(float bounceShare, float phong) {
    auto m = std::make_unique<CZRTMaterial>(nullptr);
    m->bounceShare = bounceShare;
    m->phongExponent = phong;
    return m;
}

TEST(LightTracingBounce, DiffuseAndGlossyDirectionsFollowTheirDistributions) {
    std::mt19937 rng(93);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    const Vector3d n = Vector3d(1, 2, -0.5).normalized();
    const float white[3] = {1.0f, 1.0f, 1.0f};
    // Diffuse: z = cos to the normal uniform in [0, 1].
    {
        auto m = BounceMaterial(1.0f, 0.0f);
        ZAzimuthBins bins(n, 0.0);
        const Vector3d d = Vector3d(0.3, -1, 0.4).normalized();
        for (int i = 0; i < 20000; ++i) {
            CZVector3 out;
            float w[3];
            ASSERT_TRUE(m->SampleBounce(F(n), F(d), 0.5f * u01(rng), u01(rng), u01(rng), white, out, w));
            bins.Add(D(out), D(out).dot(n));
        }
        bins.Check();
    }
    // Glossy about the mirror direction: h^(n + 1) uniform. At normal
    // incidence nothing is turned away by the surface.
    for (float phong : {1.0f, 12.0f, 150.0f}) {
        SCOPED_TRACE(phong);
        auto m = BounceMaterial(0.0f, phong);
        ZAzimuthBins bins(n, 0.0);
        for (int i = 0; i < 20000; ++i) {
            CZVector3 out;
            float w[3];
            ASSERT_TRUE(m->SampleBounce(F(n), F(-n), u01(rng), u01(rng), u01(rng), white, out, w));
            bins.Add(D(out), std::pow(std::clamp(D(out).dot(n), 0.0, 1.0), phong + 1.0));
        }
        bins.Check();
    }
}

TEST(LightTracingBounce, RouletteSurvivalWithUnbiasedWeight) {
    std::mt19937 rng(1208);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    const Vector3d n = Vector3d(-0.2, 0.5, 1).normalized();
    const Vector3d d = Vector3d(0.4, -0.3, -1).normalized();
    const int trials = 40000;
    // Diffuse only: survival g = mean albedo, weight A / g, so the mean
    // weight over all trials (0 when absorbed) is A.
    struct Case {
        std::array<float, 3> albedo;
    } cases[] = {{{0.9f, 0.3f, 0.3f}}, {{0.031f, 0.031f, 0.031f}}, {{0.2f, 0.9f, 0.5f}}};
    for (const Case& c : cases) {
        auto m = BounceMaterial(1.0f, 0.0f);
        int64_t survived = 0;
        Vector3d weightSum(0, 0, 0);
        for (int i = 0; i < trials; ++i) {
            CZVector3 out;
            float w[3];
            if (!m->SampleBounce(F(n), F(d), u01(rng), u01(rng), u01(rng), c.albedo.data(), out, w)) continue;
            ++survived;
            weightSum += Vector3d(w[0], w[1], w[2]);
        }
        const double g = (c.albedo[0] + c.albedo[1] + c.albedo[2]) / 3.0;
        EXPECT_NEAR(survived, trials * g, 4.0 * std::sqrt(trials * g * (1.0 - g))) << c.albedo[0];
        for (int ch = 0; ch < 3; ++ch) {
            const double a = c.albedo[ch];
            // Weight a / g with probability g.
            const double sigma = (a / g) * std::sqrt(trials * g * (1.0 - g));
            EXPECT_NEAR(weightSum[ch], trials * a, 4.0 * sigma + 1e-9) << c.albedo[0] << " ch " << ch;
        }
    }
}

// Schlick's Fresnel approximation, written out here: F0 + (1 - F0)(1 - cos)^5
// with cos the cosine between the direction back to the light (-d) and the
// half vector of that direction and the outgoing one.
Vector3d SchlickWeight(const Vector3d& albedo, const Vector3d& d, const Vector3d& out) {
    const Vector3d back = -d.normalized();
    const Vector3d half = (back + out.normalized()).normalized();
    const double f = std::pow(std::clamp(1.0 - back.dot(half), 0.0, 1.0), 5.0);
    return albedo + (Vector3d::Ones() - albedo) * f;
}

TEST(LightTracingBounce, GlossyWeightIsSchlicksFresnelOfTheHalfVectorNormalisedByItsMean) {
    // A coloured albedo: the ratios of the three weights tell the Fresnel
    // term apart (grey would hide it behind the mean).
    const Vector3d albedo(0.1, 0.4, 0.8);
    const float a[3] = {0.1f, 0.4f, 0.8f};
    const Vector3d n = Vector3d(0.2, -0.1, 1.0).normalized();
    Vector3d s, t;
    Across(n, s, t);
    auto m = BounceMaterial(0.0f, 60.0f);
    int checked = 0;
    // From head-on (Fresnel near 0: the weights are the albedo over its
    // mean) to grazing (near 1: the weights approach 1).
    for (double degrees : {0.0, 20.0, 45.0, 70.0, 85.0}) {
        const double angle = degrees * std::numbers::pi / 180.0;
        const Vector3d d = (s * std::sin(angle) - n * std::cos(angle)).normalized();
        for (float b : {0.97f, 0.6f, 0.2f})
            for (float c : {0.1f, 0.45f, 0.8f}) {
                SCOPED_TRACE(testing::Message() << degrees << " degrees, b " << b << ", c " << c);
                CZVector3 out;
                float w[3];
                // a = 0: glossy, and the mean weight never ends the photon.
                if (!m->SampleBounce(F(n), F(d), 0.0f, b, c, a, out, w)) {
                    // Only a lobe direction below the surface is refused.
                    EXPECT_LT(D(out).dot(n), 0.0);
                    continue;
                }
                const Vector3d weight = SchlickWeight(albedo, d, D(out));
                const Vector3d expected = weight / (weight.sum() / 3.0);
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(w[ch], expected[ch], 2e-4) << "channel " << ch;
                ++checked;
            }
        if (degrees == 0.0) {
            // Head-on, the narrow lobe keeps the Fresnel term tiny: the
            // weights are those of the albedo itself.
            CZVector3 out;
            float w[3];
            ASSERT_TRUE(m->SampleBounce(F(n), F(d), 0.0f, 0.97f, 0.3f, a, out, w));
            EXPECT_NEAR(w[0], 0.1 / (1.3 / 3.0), 1e-3);
            EXPECT_NEAR(w[2], 0.8 / (1.3 / 3.0), 1e-3);
        }
    }
    EXPECT_GE(checked, 30);
}

TEST(LightTracingBounce, GlossySurvivalIsTheMeanOfTheFresnelWeightedAlbedo) {
    // Grey albedo 0.5 at 75 degrees, wide lobe: a photon survives with the
    // mean of 0.5 + 0.5 F, F Schlick's term of the direction it would take
    // (about 0.6 here; a term that vanished at grazing angles would leave
    // 0.5).
    std::mt19937 rng(1208);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    const int trials = 40000;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const Vector3d n(0, 0, 1);
    const Vector3d d = Vector3d(std::sin(1.309), 0, -std::cos(1.309)).normalized();
    auto m = BounceMaterial(0.0f, 20.0f);
    double expected = 0.0;
    int64_t survived = 0;
    for (int i = 0; i < trials; ++i) {
        const float b = u01(rng), c = u01(rng), r = u01(rng);
        CZVector3 probe;
        float w[3];
        // Survival is r < mean weight: the same lobe direction drawn with
        // r = 0 gives the weight to expect.
        if (!m->SampleBounce(F(n), F(d), 0.0f, b, c, grey, probe, w)) continue;
        expected += SchlickWeight(Vector3d::Constant(0.5), d, D(probe)).mean();
        CZVector3 out;
        if (m->SampleBounce(F(n), F(d), r, b, c, grey, out, w)) ++survived;
    }
    EXPECT_NEAR(static_cast<double>(survived), expected, 4.0 * std::sqrt(expected));
}

// A flat square of side 20 at z = 0 facing +z, one-sided or two-sided,
// grey and perfectly rough.
CZObject* Floor(LightTracingScene& s, bool twoSided) {
    CZMaterial* m = zrtworld::AddGreyMaterial(s.fw(), s.world, 0.8, 1.0f);
    auto* mesh = zrtworld::AddMesh(s.fw(), s.world, [&](CZMeshSurface& square) {
        zmeshtest::MakeGrid(square, 1);
        square.SetSingleSided(!twoSided);
        square.SetNormalMode(CZMeshSurface::kNormalsFlat);
    });
    CZShape* shape = zrtworld::AddShape(s.fw(), s.world, mesh, m);
    shape->SetCastsShadows(true);
    LightTracingScene::Pose(shape).SetPosition({-10.0f, -10.0f, 0.0f});
    LightTracingScene::Pose(shape).SetScale({20.0f, 20.0f, 1.0f});
    return shape;
}

TEST(LightTracingBounce, APhotonBouncesAboutTheFacesOwnNormalWhichFacesItOnlyOnTwoSidedMeshes) {
    // A point light below the square: photons meet its back. A one-sided
    // face bounces them about its normal (+z), on into z > 0; a two-sided
    // one turns its normal to the photon and sends them back down.
    for (bool twoSided : {false, true}) {
        SCOPED_TRACE(twoSided ? "two-sided" : "one-sided");
        LightTracingScene s;
        Floor(s, twoSided);
        s.Light(zcid::kPointLight, {0.3, -0.2, -1.0});
        s.r().SetLightTracingCount(1);
        s.r().SetPhotonCount(2000);
        std::vector<CZRTRay> log;
        s.Setup();
        const_cast<CZRTLightTracingParams&>(s.r().GetLightTracingParams()).SetRayLog(&log);
        s.r().SetDeadline(1000000);
        ASSERT_TRUE(s.r().RunLightTracingStep());
        int bounced = 0;
        for (const CZRTRay& ray : log) {
            if (ray.lastHitShape != 0) continue;  // emitted, or off a wall
            ++bounced;
            ASSERT_NEAR(ray.origin.z, 0.0f, 1e-4f);
            if (twoSided)
                ASSERT_LT(ray.direction.z, 0.0f);
            else
                ASSERT_GT(ray.direction.z, 0.0f);
        }
        EXPECT_GT(bounced, 100);
    }
}

// ---------------------------------------------------------------------------
// Whole passes

// The expected deposits per photon and their variance when a photon
// survives each bounce with probability q and is deposited at bounces 1 to
// count.
void DepositMoments(double q, int count, double& mean, double& variance) {
    mean = 0.0;
    double second = 0.0;
    for (int i = 1; i <= count; ++i) {
        const double atLeast = std::pow(q, i);
        mean += atLeast;
        second += (2.0 * i - 1.0) * atLeast;
    }
    variance = second - mean * mean;
}

void ExpectGridPower(LightTracingScene& s, double survival, int count) {
    const CZRTLight& light = *s.r().GetLight(0);
    const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
    ASSERT_GT(light.photonCount, 0);
    EXPECT_EQ(light.photonsEmitted, light.photonCount);
    double mean = 0.0, variance = 0.0;
    DepositMoments(survival, count, mean, variance);
    const Vector3d total = s.GridTotal();
    for (int c = 0; c < 3; ++c) {
        const double perPhoton = static_cast<double>(light.powerPerPhoton[c]) * p.GetDepositWeight();
        const double emitted = perPhoton * light.photonCount;
        const double sigma = perPhoton * std::sqrt(light.photonCount * variance);
        EXPECT_NEAR(total[c], emitted * mean, 4.0 * sigma) << "channel " << c << " count " << count;
    }
}

TEST(LightTracingPass, WallsOfHalfAlbedoAroundShapesThatCastNoShadows) {
    // Count 1 separates the bounce-0 rule: depositing the first wall hit
    // too would give 1.5 times the emitted power, not 0.5.
    for (int count : {1, 4}) {
        LightTracingScene s;
        s.Cube({-6, -4, -3}, {1, 1, 1}, 1.0, false);
        s.Cube({5, 3, 2}, {2, 2, 2}, 1.0, false);
        s.Cube({-1, -1, -1}, {2, 2, 2}, 1.0, false);
        s.Light(zcid::kPointLight, {0.5, 0.2, -0.1});
        s.r().SetLightTracingCount(count);
        s.r().SetPhotonCount(10000);
        s.Trace();
        const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
        // Every photon passes the shapes: the walls are all it meets.
        EXPECT_EQ(p.counters[CZRTLightTracingParams::kSurfaceBounces], 0);
        EXPECT_GT(p.counters[CZRTLightTracingParams::kWallBounces], 0);
        ExpectGridPower(s, 0.5, count);
    }
}

TEST(LightTracingPass, ClosedWhiteCubeOfRoughnessOne) {
    LightTracingScene s;
    s.Room({0, 0, 0}, {4, 4, 4}, 1.0);
    s.Light(zcid::kPointLight, {2.0, 2.1, 1.9});
    s.r().SetPhotonCount(10000);
    s.Trace();
    const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
    EXPECT_EQ(p.counters[CZRTLightTracingParams::kWallBounces], 0);
    // White is clamped to 0.9: the photon survives each bounce with 0.9
    // and keeps its power.
    ExpectGridPower(s, 0.9, 4);
}

TEST(LightTracingPass, ShadingAddsTheGridLightOnlyWhenLightTracingIsOn) {
    LightTracingScene s;
    s.Room({-3, -3, -3}, {6, 6, 6}, 0.8);
    s.Light(zcid::kPointLight, {0.5, 0.2, -0.1});
    s.r().SetPhotonCount(4000);
    s.Trace();
    const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
    // A hit on the floor, inside, seen from above.
    CZRTHit hit;
    hit.shape = 0;
    hit.faceId = zfaceid::kNone - 1;
    hit.flags = 0;
    CZRTSurfacePoint point;
    point.position = {0.4f, -0.7f, -3.0f};
    point.normal = {0.0f, 0.0f, 1.0f};
    CZRTRay ray;
    ray.origin = {0.4f, -0.7f, 2.0f};
    ray.SetDirection(point.position - ray.origin, true);
    float grid[3];
    p.Lookup(point.position, point.normal, grid);
    ASSERT_GT(grid[0], 0.0f);
    CZRTShadeRecord on, off;
    s.r().ShadeHits(1, &hit, &point, &ray, &on, nullptr, nullptr);
    const CZRTMaterial& m = *s.r().GetShape(0)->GetRTMaterial();
    s.r().SetLightTracing(false);
    s.r().ShadeHits(1, &hit, &point, &ray, &off, nullptr, nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(on.color[c] - off.color[c], m.indirectShare * m.diffuse[c] * grid[c],
                    1e-5 * on.color[c] + 1e-9);
}

TEST(LightTracingPass, DirectionalLightsOnlyEmitNothing) {
    LightTracingScene s;
    s.Cube({-3, -3, -3}, {6, 6, 6}, 1.0, true);
    auto* light = s.Light(zcid::kDirectionalLight, {0, 0, 10});
    LightTracingScene::Pose(light).SetEulerXYZ(0.3f, 0.2f, 0.0f);
    s.Trace();
    const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
    EXPECT_EQ(s.r().GetLight(0)->photonCount, 0);
    EXPECT_EQ(p.emitted, 0);
    EXPECT_EQ(s.GridTotal(), Vector3d(0, 0, 0));
    float grid[3] = {-1.0f, -1.0f, -1.0f};
    p.Lookup({0.5f, 0.5f, -3.0f}, {0.0f, 0.0f, 1.0f}, grid);
    for (float g : grid) EXPECT_EQ(g, 0.0f);
}

TEST(LightTracingPass, LightsStepResetsEmittedPhotonsAndLightCaches) {
    LightTracingScene s;
    s.Cube({-3, -3, -3}, {6, 6, 6}, 1.0, true);
    s.Light(zcid::kPointLight, {0.5, 0.2, -0.1});
    s.r().SetPhotonCount(1000);
    s.Trace();
    CZRTLight& light = *s.r().GetLight(0);
    EXPECT_EQ(light.photonsEmitted, 1000);
    CZRTTaskData_RayTracing* data = s.r().GetSerialTaskData() ? &s.r().GetSerialTaskData()->rayTracing
                                                              : &s.r().GetTaskDataSets()->rayTracing.Local();
    data->Bind(&s.r(), nullptr);
    data->Prepare();
    ASSERT_GE(data->lightCacheCount, 1);
    data->lightCache.GetData()[0].shape = 0;
    data->lightCache.GetData()[0].faceId = zfaceid::kTriangle;
    s.r().ResetLightCounters();
    EXPECT_EQ(light.photonsEmitted, 0);
    EXPECT_EQ(data->lightCache.GetData()[0].shape, -1);
    EXPECT_EQ(data->lightCache.GetData()[0].faceId, zfaceid::kNone);
}

TEST(LightTracingPass, StepResumesAfterTheClockAndRunsOnlyWhenStale) {
    LightTracingScene s;
    s.Cube({-3, -3, -3}, {6, 6, 6}, 1.0, true);
    s.Light(zcid::kPointLight, {0.5, 0.2, -0.1});
    s.Light(zcid::kPointLight, {-1.0, 1.5, 0.5});
    s.Setup();
    const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
    CZRTLight& first = *s.r().GetLight(0);
    CZRTLight& second = *s.r().GetLight(1);
    ASSERT_GT(first.photonCount, 0);
    ASSERT_GT(second.photonCount, 0);
    // No time at all: the clock is read after the first light.
    s.r().SetDeadline(0);
    EXPECT_FALSE(s.r().RunLightTracingStep());
    EXPECT_EQ(first.photonsEmitted, first.photonCount);
    EXPECT_EQ(second.photonsEmitted, 0);
    EXPECT_TRUE(s.r().GetFlags().lightTracing);
    EXPECT_TRUE(p.GetRefinedGrid().IsEmpty());
    // The next call goes on with the second light, then refines.
    s.r().SetDeadline(1000000);
    EXPECT_TRUE(s.r().RunLightTracingStep());
    EXPECT_EQ(second.photonsEmitted, second.photonCount);
    EXPECT_EQ(p.emitted, first.photonCount + second.photonCount);
    EXPECT_FALSE(s.r().GetFlags().lightTracing);
    EXPECT_FALSE(p.GetRefinedGrid().IsEmpty());
    // Nothing stale: nothing traced again.
    EXPECT_TRUE(s.r().RunLightTracingStep());
    EXPECT_EQ(p.emitted, first.photonCount + second.photonCount);
    // Off: only the counters are cleared.
    const Vector3d total = s.GridTotal();
    s.r().SetLightTracing(false);
    EXPECT_TRUE(s.r().RunLightTracingStep());
    EXPECT_FALSE(s.r().GetFlags().lightTracing);
    for (int64_t c : p.counters) EXPECT_EQ(c, 0);
    EXPECT_EQ(s.GridTotal(), total);
}

// FNV-1a over the bit patterns of every float of a grid.
uint64_t LightTracingGridDigest(const CZRTPhotonGrid& grid) {
    uint64_t h = 14695981039346656037ull;
    const float* v = grid.GetVertices();
    for (int64_t i = 0; i < grid.GetVertexCount() * kRTPhotonVertexFloats; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v[i], sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

TEST(LightTracingPass, FixedSceneGivesTheRecordedGridsBitForBitOnAnyNumberOfWorkers) {
    // The walk is deterministic (one seeded generator that seeds each
    // photon's own in photon order, one sequence, the deposits added in
    // photon order): the grids of a fixed scene that mixes diffuse and
    // glossy bounces, posed and turned shapes, a shape that casts no
    // shadow, wall bounces and a point and a spot light were recorded once,
    // so that a change meant to make the tracer faster cannot move a single
    // deposit unnoticed, and the renderer that walks the photons on the
    // calling thread gives the same bits as the one that walks them on 1,
    // 2 or 8 workers.
    struct Run {
        bool threaded;
        int workers;
    };
    // The most threads that walked photons in one run: a worker that wakes
    // late on a busy machine may miss a short run, not all of them.
    int32_t threads = 0;
    for (const Run run : {Run{false, 1}, Run{true, 1}, Run{true, 2}, Run{true, 8}}) {
        SCOPED_TRACE(run.threaded ? "workers " + std::to_string(run.workers) : std::string("serial"));
        LightTracingScene s(run.threaded);
        s.Cube({-4, -4, -4}, {8, 8, 0.5}, 0.6, true);                    // a floor
        s.Cube({-3, -2, -3.5}, {2, 2, 3}, 0.9, true, 0.3f);              // glossy
        s.Cube({1, 1, -3.5}, {1.5, 1, 2}, 0.2, true, 0.05f);             // near-mirror
        s.Cube({-1, 2, -2}, {1, 1, 1}, 0.8, false);                      // no shadow
        CZObject* turned = s.Cube({2, -3, -1}, {1, 2, 1.5}, 0.5, true);  // posed
        LightTracingScene::Pose(turned).SetEulerXYZ(0.3f, -0.5f, 0.9f);
        s.Light(zcid::kPointLight, {0.5, 0.2, 2.0});
        auto* spot = static_cast<CZSpotLight*>(s.Light(zcid::kSpotLight, {-1.0, 1.0, 3.0}));
        LightTracingScene::Pose(spot).SetEulerXYZ(0.2f, -0.3f, 0.1f);
        spot->SetConeAngle(1.2f);
        spot->SetInnerAngle(0.6f);
        spot->SetExponent(0.5f);
        // More photons than one run holds: the spot's are walked in three
        // runs.
        s.r().SetPhotonCount(40000);
        tbb::task_arena arena(run.workers);
        arena.execute([&] { s.Trace(); });
        ASSERT_EQ(s.r().IsLightTracingThreaded(), run.threaded);
        if (run.threaded) threads = std::max(threads, s.r().GetTaskDataSets()->lightTracing.GetSize());
        const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
        ASSERT_EQ(s.r().GetLightCount(), 2);
        ASSERT_GT(std::max(s.r().GetLight(0)->photonCount, s.r().GetLight(1)->photonCount), 1 << 14);
        ASSERT_GT(s.GridTotal()[0], 0.0);
        // Every kind of event happened.
        for (int64_t c : p.counters) EXPECT_GT(c, 0);
        const std::array<int64_t, 4> counters = {p.counters[0], p.counters[1], p.counters[2], p.counters[3]};
        EXPECT_EQ(counters, (std::array<int64_t, 4>{15491, 58058, 33550, 38038}));
        EXPECT_EQ(LightTracingGridDigest(p.GetPhotonGrid()), 6419351042962264955ull);
        EXPECT_EQ(LightTracingGridDigest(p.GetRefinedGrid()), 7209498953502151133ull);
    }
    EXPECT_GT(threads, 1) << "the photons stayed on one thread";
}

// ---------------------------------------------------------------------------
// Reflected paths

TEST(LightTracingPaths, ReflectionsAddTheGridLightAlongThemFadedByTheirReach) {
    LightTracingScene s;
    // A room of both sides open at the top: its walls bounce the photons
    // back in, and the reflected rays that miss the block leave the scene.
    s.OpenRoom({-6, -6, -6}, {12, 12, 12}, 0.8);
    s.Cube({-4, -4, -6}, {8, 8, 1}, 0.8, true, 0.05f, true);  // a mirror slab, its top at z = -5
    // A black block (no light of its own from the grid) whose bottom, at
    // z = 2, faces the mirror.
    s.Cube({1, -3, 2}, {4, 6, 0.5}, 0.0, true);
    s.Light(zcid::kPointLight, {-2.0, 0.5, 3.0});
    s.r().SetHighlightScale(10.0f);
    s.r().SetPhotonCount(4000);
    s.Trace();
    const CZRTLightTracingParams& p = s.r().GetLightTracingParams();
    const int32_t shapes = s.r().GetShapeCount();
    ASSERT_EQ(shapes, 3);
    CZRTTaskData_RayTracing data;
    data.Bind(&s.r(), nullptr);
    data.Prepare();
    CZRTTaskData_Traversal traversal;
    traversal.Reserve(nullptr, ZKdSceneSettings(shapes), ZKdMeshSettings());

    // From inside the room down onto the mirror: the first reflection meets
    // the block, the second escapes through the open top.
    const Vector3d eye(0, 0, 4);
    const std::vector<Vector3d> targets = {{2.5, 0, -5}, {-2, 1, -5}};
    const auto n = targets.size();
    auto trace = [&](std::vector<CZRTSurfacePoint>& points) {
        std::vector<CZRTRay> rays(n);
        std::vector<CZRTHit> hits(n);
        std::vector<CZRTShadeRecord> records(n);
        points.resize(n);
        for (size_t i = 0; i < n; ++i) {
            CZRTRay& ray = rays[i];
            ray.origin = F(eye);
            ray.SetDirection(F(targets[i] - eye), true);
            ray.kind = zraykind::kCamera;
            ray.tMin = 0.0f;
            ray.tMax = std::numeric_limits<float>::max();
            EXPECT_TRUE(s.r().GetSceneTree().IntersectClosest(ray, false, traversal, hits[i]));
            const CZRTShape* shape = s.r().GetShape(hits[i].shape);
            shape->GetMesh()->InterpolateHit(hits[i], ray, false, false, shape->GetObject()->GetKS(),
                                             points[i]);
            hits[i].flags = 0;
            s.r().TraceShadows(1, &hits[i], &points[i], data.lightCache.GetData(), traversal);
        }
        s.r().TracePathLevel(static_cast<int32_t>(n), hits.data(), points.data(), rays.data(), records.data(),
                             data, traversal, 0);
        std::vector<Vector3d> out;
        for (const CZRTShadeRecord& record : records)
            out.emplace_back(record.color[0], record.color[1], record.color[2]);
        return out;
    };
    std::vector<CZRTSurfacePoint> points;
    const std::vector<Vector3d> on = trace(points);
    s.r().SetLightTracing(false);
    const std::vector<Vector3d> off = trace(points);

    const CZRTMaterial* mirror = nullptr;
    for (int32_t i = 0; i < shapes; ++i)
        if (s.r().GetShape(i)->GetRTMaterial()->reflectionMode > 0)
            mirror = s.r().GetShape(i)->GetRTMaterial();
    ASSERT_NE(mirror, nullptr);
    ASSERT_GT(mirror->mirrorShare, 0.0f);
    int faded = 0;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(targets[i].transpose());
        const Vector3d at = D(points[i].position), normal = D(points[i].normal);
        ASSERT_NEAR((at - targets[i]).norm(), 0.0, 1e-4);
        const Vector3d d = (targets[i] - eye).normalized();
        const Vector3d reflected = d - 2.0 * d.dot(normal) * normal;
        const double f = std::pow(std::clamp(1.0 + d.dot(normal), 0.0, 1.0), 5.0);
        const double h = 10.0, ms = mirror->mirrorShare;
        const double reach = h * 9.0 / 16.0 * ms / (1.0 - ms) + h * 100.0 * 9.0 / 16.0 * f / (1.0 - f);
        // The block's bottom along the reflection, in double.
        const double t = (2.0 - at.z()) / reflected.z();
        const Vector3d q = at + t * reflected;
        const bool meetsBlock = q.x() > 1.0 && q.x() < 5.0 && q.y() > -3.0 && q.y() < 3.0;
        EXPECT_EQ(meetsBlock, i == 0);
        const double u = meetsBlock ? std::sqrt(std::min(1.0, t / reach)) : 1.0;
        if (meetsBlock) {
            ASSERT_GT(u, 0.05);
            ASSERT_LT(u, 0.95);
            ++faded;
        }
        float own[3], along[3];
        p.Lookup(points[i].position, points[i].normal, own);
        p.Lookup(points[i].position, F(reflected), along);
        ASSERT_GT(along[0], 0.0f);
        for (int c = 0; c < 3; ++c) {
            const double sc = mirror->diffuse[c] * ms;
            const double w = sc + (1.0 - sc) * f;
            const double expected = mirror->indirectShare * mirror->diffuse[c] * own[c] + u * along[c] * w;
            EXPECT_NEAR(on[i][c] - off[i][c], expected, 1e-4 * std::fabs(expected) + 1e-6) << "channel " << c;
        }
    }
    EXPECT_EQ(faded, 1);
    traversal.Release(nullptr);
    data.Release();
}

}  // namespace light_tracing_test
