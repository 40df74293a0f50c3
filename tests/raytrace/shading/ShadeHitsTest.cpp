// Shading a batch of hits on a real mirrored scene: the light a point,
// spot or directional light adds to a plane, against the direct-light
// terms written out in double; the path flags and weights of transmitting
// and mirroring materials; and the light bits that gate each light.
#include "foundation/math/RTSurfacePoint.h"
#include "framework/managers/ViewMgr.h"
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

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace shade_hits_test {

using Eigen::Vector3d;

using zrttest::D;
using zrttest::F;
using zrttest::Schlick;

// One world with a shape (whose faces are never traced here: the hits are
// placed on the plane z = 0 by hand), lights, and a renderer seeing it.
struct ShadeScene {
    ShadeScene() {
        world = zrtworld::AddWorld(fw());
        renderer = zrtworld::MakeRenderer(fw());
        cameraPose.SetPosition({0.0f, 0.0f, 10.0f});
        camera.SetKS(&cameraPose);
    }
    ~ShadeScene() { renderer.reset(); }
    CZFramework& fw() { return locator; }
    CZRTRenderer& r() { return *renderer; }

    CZObject* Object(int32_t classId) { return zrtworld::AddObject(fw(), world, classId); }
    CZMaterial* Plane(double grey, float roughness) {
        CZMaterial* m = zrtworld::AddGreyMaterial(fw(), world, grey, roughness);
        zrtworld::AddShape(fw(), world, zrtworld::AddMesh(fw(), world, zmeshtest::MakeCube), m);
        return m;
    }
    // The setup, scene-sync and lights steps as a render runs them.
    void Prepare() {
        r().SetView(64, 64, &camera);
        zrtworld::SyncShapes(r());
        zrtworld::SyncLights(r());
    }
    // A hit of the first shape at (x, y, 0) seen from the camera.
    void Hit(double x, double y, uint32_t lightBits, CZRTHit& hit, CZRTSurfacePoint& point, CZRTRay& ray) {
        hit.shape = 0;
        hit.faceId = zfaceid::kTriangle;
        hit.flags = lightBits;
        point.position = F(Vector3d(x, y, 0.0));
        point.normal = {0.0f, 0.0f, 1.0f};
        ray.origin = cameraPose.GetPosition();
        ray.SetDirection(point.position - ray.origin, true);
    }

    imagetest::ZFakeMediaFramework locator;
    CZWorld* world = nullptr;
    CZFullKS cameraPose;
    CZCamera camera;
    std::unique_ptr<CZRTRenderer> renderer;
};

struct LightCase {
    const char* what;
    int32_t classId;
    Vector3d position;
    double range;
};

TEST(ShadeHitsDirect, PlaneLitByPointSpotAndDirectionalLights) {
    const LightCase lights[] = {
        {"point", zcid::kPointLight, {1.0, -2.0, 30.0}, 50.0},
        {"spot", zcid::kSpotLight, {0.5, 0.5, 20.0}, 35.0},
        {"directional", zcid::kDirectionalLight, {0.0, 0.0, 0.0}, 0.0},
    };
    for (const LightCase& lc : lights)
        for (double grey : {1.0, 0.5}) {
            SCOPED_TRACE(std::string(lc.what) + (grey == 1.0 ? " white" : " grey"));
            ShadeScene s;
            s.Plane(grey, 1.0f);
            auto* light = dynamic_cast<CZLight*>(s.Object(lc.classId));
            light->SetIntensity(1.0f);
            light->SetDiffuseColorValue({0.9f, 0.6f, 0.3f, 1.0f});
            const_cast<CZFullKS*>(light->GetKS())->SetPosition(F(lc.position));
            if (lc.classId == zcid::kDirectionalLight)
                const_cast<CZFullKS*>(light->GetKS())->SetEulerXYZ(0.4f, 0.2f, 0.0f);
            if (lc.classId != zcid::kDirectionalLight) static_cast<CZPointLight*>(light)->SetRadius(lc.range);
            CZSpotLight* spot = lc.classId == zcid::kSpotLight ? static_cast<CZSpotLight*>(light) : nullptr;
            if (spot) {
                spot->SetConeAngle(1.2f);
                spot->SetInnerAngle(0.6f);
                spot->SetExponent(2.0f / 128.0f);  // exponent 2 in the record
            }
            s.Prepare();
            ASSERT_EQ(s.r().GetShapeCount(), 1);
            ASSERT_EQ(s.r().GetLightCount(), 1);
            const CZRTLight& rt = *s.r().GetLight(0);
            // A directional light alone emits no photons; a lone other
            // light emits all of them.
            EXPECT_EQ(rt.photonCount, lc.classId == zcid::kDirectionalLight
                                          ? 0
                                          : static_cast<int32_t>(s.r().GetPhotonCount()));
            const CZRTMaterial& m = *s.r().GetShape(0)->GetRTMaterial();
            ASSERT_EQ(m.roughness, 1.0f);
            const Vector3d diffuse = D(rt.record.diffuse);
            const double surface = m.diffuse[0];
            if (spot) {
                ASSERT_NEAR(rt.record.spotExponent, 2.0f, 0.05f);
            }
            for (const Vector3d& at : {Vector3d(0, 0, 0), Vector3d(3, -4, 0), Vector3d(-7, 2, 0)}) {
                CZRTHit hit;
                CZRTSurfacePoint point;
                CZRTRay ray;
                s.Hit(at.x(), at.y(), 1u, hit, point, ray);
                CZRTShadeRecord record;
                s.r().ShadeHits(1, &hit, &point, &ray, &record, nullptr, nullptr);
                // The direct-light terms in double.
                Vector3d l, arriving;
                if (lc.classId == zcid::kDirectionalLight) {
                    l = -D(rt.record.worldDirection);
                    arriving = diffuse;
                } else {
                    const Vector3d to = lc.position - at;
                    const double d = to.norm();
                    l = to / d;
                    double g = 0.5 * (lc.range / d) * (lc.range / d);
                    if (spot) {
                        const double c = -l.dot(D(rt.record.worldDirection));
                        const double cut = rt.record.spotCutoff, inner = std::cos(0.6 * 0.5);
                        if (c < cut)
                            g = 0.0;
                        else if (c < inner)
                            g *= std::pow((c - cut) / (inner - cut), rt.record.spotExponent);
                    }
                    arriving = g * diffuse;
                }
                const Vector3d v = (Vector3d(0, 0, 10) - at).normalized();
                const double f = Schlick(l.dot((l + v).normalized()));
                const double cosine = std::fabs(l.z());
                for (int c = 0; c < 3; ++c) {
                    const double expected = (surface + (1.0 - surface) * f) * cosine * arriving[c];
                    EXPECT_NEAR(record.color[c], expected, 1e-4 * std::max(1e-3, expected)) << at.transpose();
                }
                EXPECT_GT(record.color[0], 0.01f) << "lit " << at.transpose();
                EXPECT_EQ(record.pathFlags, 0);
                // With shadows on, a hit whose light bit is clear gets only
                // the ambient (here 0).
                hit.flags = 0;
                s.r().ShadeHits(1, &hit, &point, &ray, &record, nullptr, nullptr);
                EXPECT_EQ(record.color[0], 0.0f);
            }
        }
}

// A smooth mesh's shading normal swings across a flat face. Turned away
// from a light step by step, the normal takes less and less of it, and
// none once the light is behind it: no light returns on the far side (the
// cosine is not taken by its size), so a wall whose normal swings past the
// light gets no bright band beyond a dark one.
TEST(ShadeHitsDirect, ANormalTurnedPastTheLightTakesNoneOfIt) {
    ShadeScene s;
    s.Plane(1.0, 1.0f);
    auto* light = static_cast<CZPointLight*>(s.Object(zcid::kPointLight));
    light->SetIntensity(1.0f);
    light->SetDiffuseColorValue({1.0f, 1.0f, 1.0f, 1.0f});
    light->SetRadius(50.0f);
    const Vector3d lightAt(0.0, 0.0, 20.0);
    const_cast<CZFullKS*>(light->GetKS())->SetPosition(F(lightAt));
    s.Prepare();
    ASSERT_EQ(s.r().GetLightCount(), 1);
    const CZRTLight& rt = *s.r().GetLight(0);
    const Vector3d at(2.0, 1.0, 0.0);
    const Vector3d l = (lightAt - at).normalized();
    const double g = 0.5 * (50.0 / (lightAt - at).norm()) * (50.0 / (lightAt - at).norm());
    double previous = 1e30;
    int lit = 0, dark = 0;
    // The normal turns about y from +z through the horizontal to -z; the
    // camera side is +z throughout (a two-sided hit faces the ray).
    for (int step = 0; step <= 18; ++step) {
        const double angle = std::numbers::pi * step / 18.0;
        const Vector3d n(std::sin(angle), 0.0, std::cos(angle));
        CZRTHit hit;
        CZRTSurfacePoint point;
        CZRTRay ray;
        s.Hit(at.x(), at.y(), 1u, hit, point, ray);
        point.normal = F(n);
        CZRTShadeRecord record;
        s.r().ShadeHits(1, &hit, &point, &ray, &record, nullptr, nullptr);
        // White, roughness 1: no Fresnel share; the light times the cosine.
        const double cosine = l.dot(n);
        const double expected = cosine > 0.0 ? cosine * g * rt.record.diffuse.x : 0.0;
        EXPECT_NEAR(record.color[0], expected, 1e-4 * std::max(1e-3, expected)) << "angle " << angle;
        EXPECT_LE(record.color[0], previous + 1e-6) << "the light rises again at angle " << angle;
        previous = record.color[0];
        ++(cosine > 0.0 ? lit : dark);
    }
    EXPECT_GT(lit, 3);
    EXPECT_GT(dark, 3);
}

TEST(ShadeHitsPaths, MissTransmissionAndMirrorWeights) {
    ShadeScene s;
    CZMaterial* material = s.Plane(0.5, 0.1f);
    material->SetTransparency(0.4f);
    material->SetEnvironmentLevel(1);
    s.Prepare();
    const CZRTMaterial& m = *s.r().GetShape(0)->GetRTMaterial();
    ASSERT_GT(m.reflectionMode, 0) << "a smooth material mirrors";
    ASSERT_EQ(m.transmits, 1);
    CZRTHit hits[2];
    CZRTSurfacePoint points[2];
    CZRTRay rays[2];
    s.Hit(2.0, 1.0, 0u, hits[0], points[0], rays[0]);
    hits[1].faceId = zfaceid::kNone;  // a miss
    rays[1] = rays[0];
    CZRTShadeRecord records[2];
    int32_t transmitted = 0, reflected = 0;
    s.r().ShadeHits(2, hits, points, rays, records, &transmitted, &reflected);
    EXPECT_EQ(transmitted, 1);
    EXPECT_EQ(reflected, 1);
    EXPECT_EQ(records[0].pathFlags, zrtpath::kTransmit | zrtpath::kReflect);
    EXPECT_EQ(records[1].pathFlags, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(records[1].color[c], s.r().GetBackground()[c]);
    const Vector3d v = (Vector3d(0, 0, 10) - Vector3d(2, 1, 0)).normalized();
    const double f = Schlick(v.z());
    const double surface = m.diffuse[0];
    const double mirror = m.mirrorShare * surface;
    EXPECT_NEAR(records[0].reflection[0], mirror + (1.0 - mirror) * f, 1e-5);
    EXPECT_NEAR(records[0].transmission[0], m.transmissionColorWeight * surface * (1.0 - f), 1e-5);
    const double d = s.r().GetHighlightScale();
    EXPECT_NEAR(
        records[0].reach,
        d * 9.0 / 16.0 * m.mirrorShare / (1.0 - m.mirrorShare) + d * 100.0 * 9.0 / 16.0 * f / (1.0 - f),
        1e-3);
    // Without counters no ray is asked for.
    s.r().ShadeHits(1, hits, points, rays, records, nullptr, nullptr);
    EXPECT_EQ(records[0].pathFlags, 0);

    // A highlight scale of 0 with a full mirror reaches nowhere instead of NaN.
    s.r().SetHighlightScale(0.0f);
    const_cast<CZRTMaterial&>(m).mirrorShare = 1.0f;
    s.r().ShadeHits(1, hits, points, rays, records, &transmitted, &reflected);
    EXPECT_EQ(records[0].reach, 0.0f);
}

TEST(ShadeHitsScene, SceneTreeOverTheMirroredShapesAndItsScale) {
    ShadeScene s;
    s.Plane(1.0, 1.0f);
    s.Plane(1.0, 1.0f);
    // Unit cubes at (0, 0, 0) and, scaled by 2, at (4, -1, 3) (the last
    // shape of the world).
    CZObject* second = nullptr;
    for (int32_t i = 0; i < s.world->GetChildCount(); ++i)
        if (s.world->GetChildAt(i)->IsShape()) second = s.world->GetChildAt(i);
    ASSERT_NE(second, nullptr);
    const_cast<CZFullKS*>(second->GetKS())->SetPosition({4.0f, -1.0f, 3.0f});
    const_cast<CZFullKS*>(second->GetKS())->SetScaleXYZ(2.0f, 2.0f, 2.0f);
    second->SetCastsShadows(false);
    s.Prepare();
    ASSERT_EQ(s.r().GetShapeCount(), 2);
    ASSERT_TRUE(s.r().GetFlags().sceneTree);
    s.r().UpdateSceneTree();
    EXPECT_FALSE(s.r().GetFlags().sceneTree);
    // The scene box runs from (0, -1, 0) to (6, 1, 5): largest size 6.
    EXPECT_NEAR(s.r().GetSceneEpsilon(), 6e-6f, 1e-9f);
    EXPECT_NEAR(s.r().GetSceneTolerance(), 6e-4f, 1e-7f);
    EXPECT_NEAR(s.r().GetLightScale(), 12.0f, 1e-4f);

    s.r().LockMeshes();
    CZRTTaskData_Traversal traversal;
    traversal.Reserve(nullptr, ZKdSceneSettings(2), ZKdMeshSettings());
    const int32_t secondIndex = s.r().GetShape(0)->GetObject() == second ? 0 : 1;
    // Straight down onto each cube's top.
    struct Case {
        CZVector3 from;
        int32_t shape;
        double distance;
    } cases[] = {{{0.5f, 0.5f, 10.0f}, 1 - secondIndex, 9.0}, {{5.0f, 0.0f, 10.0f}, secondIndex, 5.0}};
    for (const Case& c : cases) {
        CZRTRay ray;
        ray.origin = c.from;
        ray.SetDirection({0.0f, 0.0f, -1.0f}, true);
        ray.tMax = 100.0f;
        ray.kind = zraykind::kBothSides;
        CZRTHit hit;
        ASSERT_TRUE(s.r().GetSceneTree().IntersectClosest(ray, false, traversal, hit));
        EXPECT_EQ(hit.shape, c.shape);
        EXPECT_NEAR(ray.tMax, c.distance, 1e-4);
        // Only the first cube casts shadows.
        CZRTRay shadow = ray;
        shadow.tMax = 100.0f;
        CZRTHit blocker;
        EXPECT_EQ(s.r().GetSceneTree().IntersectAny(shadow, -1, traversal, blocker), c.shape != secondIndex);
    }
    traversal.Release(nullptr);
    s.r().UnlockMeshes();
}

// Whether the segment from p to q meets the box [lo, hi] (slab test in
// double).
bool SegmentMeetsBox(const Vector3d& p, const Vector3d& q, const Vector3d& lo, const Vector3d& hi) {
    double t0 = 0.0, t1 = 1.0;
    const Vector3d d = q - p;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0.0) {
            if (p[a] < lo[a] || p[a] > hi[a]) return false;
            continue;
        }
        double u = (lo[a] - p[a]) / d[a], v = (hi[a] - p[a]) / d[a];
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
    }
    return t0 <= t1;
}

TEST(ShadeHitsShadows, BoxShadowsOnAPlaneFromPointAndDirectionalLights) {
    struct Case {
        const char* what;
        bool directional;
        Vector3d scale;
    } cases[] = {{"point, box x2", false, {2, 2, 2}},
                 {"point, box 1 x 3 x 0.5", false, {1, 3, 0.5}},
                 {"directional, box x2", true, {2, 2, 2}},
                 {"directional, box 1 x 3 x 0.5", true, {1, 3, 0.5}},
                 // A flat square (no height) of side 1.5.
                 {"point, square", false, {1.5, 1.5, 0}},
                 {"directional, square", true, {1.5, 1.5, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShadeScene s;
        s.Plane(1.0, 1.0f);
        s.Plane(1.0, 1.0f);
        std::vector<CZObject*> shapes;
        for (int32_t i = 0; i < s.world->GetChildCount(); ++i)
            if (s.world->GetChildAt(i)->IsShape()) shapes.push_back(s.world->GetChildAt(i));
        ASSERT_EQ(shapes.size(), 2u);
        // The ground: the unit cube flattened to [-20, 20]^2 x [-0.1, 0].
        auto* ground = const_cast<CZFullKS*>(shapes[0]->GetKS());
        ground->SetPosition({-20.0f, -20.0f, -0.1f});
        ground->SetScaleXYZ(40.0f, 40.0f, 0.1f);
        // The box from (-0.5, -0.7, 2) by the case's scale.
        const Vector3d lo(-0.5, -0.7, 2.0), hi = lo + c.scale;
        const bool square = c.scale.z() == 0.0;
        if (square) {
            // One single-sided quad over [0, 1]^2 facing up: it blocks light
            // from either side all the same.
            auto* mesh = zrtworld::AddMesh(s.fw(), s.world, [](CZMeshSurface& m) {
                zmeshtest::AddVertices(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
                zmeshtest::AddFaces(m, {}, {{0, 1, 2, 3}});
            });
            shapes[1]->AsShape()->SetGeometry(mesh);
        }
        auto* box = const_cast<CZFullKS*>(shapes[1]->GetKS());
        box->SetPosition(F(lo));
        box->SetScale(F(square ? Vector3d(c.scale.x(), c.scale.y(), 1.0) : c.scale));
        auto* light =
            dynamic_cast<CZLight*>(s.Object(c.directional ? zcid::kDirectionalLight : zcid::kPointLight));
        light->SetIntensity(1.0f);
        light->SetCastsShadows(true);
        const_cast<CZFullKS*>(light->GetKS())->SetPosition({0.3f, 0.2f, 9.0f});
        if (c.directional) const_cast<CZFullKS*>(light->GetKS())->SetEulerXYZ(0.3f, -0.2f, 0.0f);
        // A second light that casts no shadows is never tested.
        auto* unshadowed = dynamic_cast<CZLight*>(s.Object(zcid::kPointLight));
        unshadowed->SetIntensity(1.0f);
        unshadowed->SetCastsShadows(false);
        const_cast<CZFullKS*>(unshadowed->GetKS())->SetPosition({0.0f, 0.0f, 5.0f});
        s.Prepare();
        s.r().UpdateSceneTree();
        ASSERT_EQ(s.r().GetLightCount(), 2);
        const int32_t groundIndex = s.r().GetShape(0)->GetObject() == shapes[0] ? 0 : 1;
        const int32_t castIndex = s.r().GetLight(0)->GetLight() == light ? 0 : 1;
        const uint32_t castBit = 1u << castIndex, freeBit = 1u << (1 - castIndex);
        const CZRTLight& rt = *s.r().GetLight(castIndex);
        ASSERT_TRUE(rt.CastsShadows());
        ASSERT_FALSE(s.r().GetLight(1 - castIndex)->CastsShadows());

        // Hits on a grid over the ground's top, each with its expectation.
        std::vector<CZRTHit> hits;
        std::vector<CZRTSurfacePoint> points;
        std::vector<int> expected;  // 1 lit, 0 shadowed
        for (double y = -4.0; y <= 4.0; y += 0.13)
            for (double x = -4.0; x <= 4.0; x += 0.13) {
                const Vector3d p(x, y, 0.0);
                const Vector3d toward =
                    c.directional ? p - 100.0 * D(rt.record.worldDirection) : D(rt.record.worldPosition);
                // A point within a pixel footprint of the shadow's edge
                // may go either way.
                const Vector3d grow(0.01, 0.01, square ? 0.0 : 0.01);
                const bool inner = SegmentMeetsBox(p, toward, lo + grow, hi - grow);
                const bool outer = SegmentMeetsBox(p, toward, lo - grow, hi + grow);
                if (inner != outer) continue;
                CZRTHit hit;
                hit.shape = groundIndex;
                hit.faceId = 1;  // the top quad
                hit.flags = zrthit::kSingleSided | zrthit::kLightMask;
                CZRTSurfacePoint point;
                point.position = F(p);
                point.normal = {0.0f, 0.0f, 1.0f};
                hits.push_back(hit);
                points.push_back(point);
                expected.push_back(inner ? 0 : 1);
            }
        const int32_t n = static_cast<int32_t>(hits.size());
        s.r().LockMeshes();
        CZRTTaskData_Traversal traversal;
        traversal.Reserve(nullptr, ZKdSceneSettings(2), ZKdMeshSettings());
        CZRTHit cache[2];
        std::vector<CZRTHit> warm = hits;
        s.r().TraceShadows(n, warm.data(), points.data(), cache, traversal);
        int shadowed = 0;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ((warm[static_cast<size_t>(i)].flags & castBit) != 0,
                      expected[static_cast<size_t>(i)] == 1)
                << points[static_cast<size_t>(i)].position.x << ","
                << points[static_cast<size_t>(i)].position.y;
            EXPECT_EQ(warm[static_cast<size_t>(i)].flags & ~3u, zrthit::kSingleSided) << "other bits cleared";
            EXPECT_TRUE(warm[static_cast<size_t>(i)].flags & freeBit) << "never tested";
            shadowed += expected[static_cast<size_t>(i)] == 0;
        }
        EXPECT_GT(shadowed, 20);
        // Cold caches give the same bits.
        for (int32_t i = 0; i < n; ++i) {
            CZRTHit cold[2];
            CZRTHit one = hits[static_cast<size_t>(i)];
            s.r().TraceShadows(1, &one, &points[static_cast<size_t>(i)], cold, traversal);
            EXPECT_EQ(one.flags, warm[static_cast<size_t>(i)].flags);
        }
        traversal.Release(nullptr);
        s.r().UnlockMeshes();
    }
}

TEST(ShadeHitsShadows, TwentyNineLightsUseBitsZeroToTwentyEight) {
    ShadeScene s;
    s.Plane(1.0, 1.0f);
    for (int32_t i = 0; i < 31; ++i) {
        auto* light = dynamic_cast<CZLight*>(s.Object(zcid::kPointLight));
        light->SetIntensity(1.0f);
        // Alternate lights cast shadows, over nothing that could block them.
        light->SetCastsShadows(i % 2 == 0);
        const_cast<CZFullKS*>(light->GetKS())->SetPosition({static_cast<float>(i), 0.0f, 50.0f});
    }
    s.Prepare();
    s.r().UpdateSceneTree();
    ASSERT_EQ(s.r().GetLightCount(), kRTMaxLights);
    CZRTHit hit;
    hit.shape = 0;
    hit.faceId = 1;
    hit.flags = zrthit::kSingleSided | zrthit::kEdgePixel;
    CZRTSurfacePoint point;
    point.position = {0.5f, 0.5f, 1.0f};  // on the cube's top
    point.normal = {0.0f, 0.0f, 1.0f};
    s.r().LockMeshes();
    CZRTTaskData_Traversal traversal;
    traversal.Reserve(nullptr, ZKdSceneSettings(1), ZKdMeshSettings());
    CZRTHit cache[kRTMaxLights];
    s.r().TraceShadows(1, &hit, &point, cache, traversal);
    EXPECT_EQ(hit.flags, zrthit::kLightMask | zrthit::kSingleSided | zrthit::kEdgePixel);
    EXPECT_EQ(zrthit::kLightMask, (1u << 29) - 1u);
    // Behind a single-sided hit no shadow ray can be built: every light
    // counts as visible, the flag bits above stay.
    point.normal = {0.0f, 0.0f, -1.0f};
    hit.flags = zrthit::kSingleSided;
    s.r().TraceShadows(1, &hit, &point, cache, traversal);
    EXPECT_EQ(hit.flags, zrthit::kLightMask | zrthit::kSingleSided);
    EXPECT_TRUE(hit.flags & zrthit::kSingleSided);
    traversal.Release(nullptr);
    s.r().UnlockMeshes();
}

}  // namespace shade_hits_test
