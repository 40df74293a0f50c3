// The path step on real mirrored scenes of squares: what a mirror adds of
// the plane it faces (its weight and fade computed here in double), that a
// reflection ending at its reach or escaping adds nothing, which depths
// transmit and reflect, fully clear sheets passing the background on to the
// depth limit, and the depth-0 path caches; the per-thread buffers the
// step runs in; and primary hits outlining a box exactly where OSMesa
// draws it with the same camera. The expectations come from a
// reference written here over the squares as analytic planes, shading each
// analytic hit on its own.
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
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace path_trace_test {

using Eigen::Vector3d;

using zrttest::D;
using zrttest::F;
using zrttest::Schlick;

// An axis-aligned square in a plane z = const facing up or down, as the
// reference intersects it.
struct Square {
    CZObject* object;
    double x0, x1, y0, y1, z;
    bool up;
};

struct MaterialSpec {
    double grey;
    float roughness;
    float transparency;
    bool mirror;
};

// A world of squares and lights seen by a renderer, with one worker's
// ray-tracing and traversal data prepared as a sample pass prepares them.
struct PathScene {
    PathScene() {
        world = zrtworld::AddWorld(fw());
        renderer = zrtworld::MakeRenderer(fw());
        cameraPose.SetPosition({0.0f, 0.0f, 10.0f});
        camera.SetKS(&cameraPose);
        camera.SetBackgroundColorRGB(0.2f, 0.4f, 0.6f);
    }
    ~PathScene() {
        if (locked) r().UnlockMeshes();
        traversal.Release(nullptr);
        data.Release();
        renderer.reset();
    }
    CZFramework& fw() { return locator; }
    CZRTRenderer& r() { return *renderer; }

    CZObject* Object(int32_t classId) { return zrtworld::AddObject(fw(), world, classId); }
    CZMaterial* Material(const MaterialSpec& spec) {
        CZMaterial* m = zrtworld::AddGreyMaterial(fw(), world, spec.grey, spec.roughness);
        m->SetTransparency(spec.transparency);
        if (spec.mirror) m->SetEnvironmentLevel(1);
        return m;
    }
    // A one-quad square with its corners in world coordinates (the pose
    // stays the identity), single-sided, facing up or down.
    Square AddSquare(double x0, double x1, double y0, double y1, double z, bool up,
                     const MaterialSpec& spec) {
        auto* mesh = zrtworld::AddMesh(fw(), world, [&](CZMeshSurface& m) {
            const float fz = static_cast<float>(z);
            zmeshtest::AddVertices(m, {{static_cast<float>(x0), static_cast<float>(y0), fz},
                                       {static_cast<float>(x1), static_cast<float>(y0), fz},
                                       {static_cast<float>(x1), static_cast<float>(y1), fz},
                                       {static_cast<float>(x0), static_cast<float>(y1), fz}});
            zmeshtest::AddFaces(m, {}, {up ? zmeshtest::Quad{0, 1, 2, 3} : zmeshtest::Quad{0, 3, 2, 1}});
        });
        CZShape* shape = zrtworld::AddShape(fw(), world, mesh, nullptr);
        shape->SetMaterial(Material(spec), false);
        squares.push_back({shape, x0, x1, y0, y1, z, up});
        return squares.back();
    }
    CZLight* AddPointLight(const Vector3d& at, double range, bool castsShadows) {
        auto* light = dynamic_cast<CZLight*>(Object(zcid::kPointLight));
        light->SetIntensity(1.0f);
        light->SetDiffuseColorValue({0.9f, 0.6f, 0.3f, 1.0f});
        light->SetCastsShadows(castsShadows);
        static_cast<CZPointLight*>(light)->SetRadius(static_cast<float>(range));
        const_cast<CZFullKS*>(light->GetKS())->SetPosition(F(at));
        return light;
    }
    // The render steps up to the sample passes, and the worker's data.
    void Prepare(int32_t width = 64, int32_t height = 64) {
        r().SetView(width, height, &camera);
        zrtworld::SyncShapes(r());
        zrtworld::SyncLights(r());
        r().UpdateSceneTree();
        r().LockMeshes();
        r().UpdateShapePoses();
        locked = true;
        data.Bind(&r(), nullptr);
        data.Prepare();
        traversal.Reserve(nullptr, ZKdSceneSettings(r().GetShapeCount()), ZKdMeshSettings());
    }
    int32_t IndexOf(const CZObject* object) const {
        for (int32_t i = 0; i < renderer->GetShapeCount(); ++i)
            if (renderer->GetShape(i)->GetObject() == object) return i;
        return -1;
    }
    const CZRTMaterial& RTMaterial(const Square& s) const {
        return *renderer->GetShape(IndexOf(s.object))->GetRTMaterial();
    }

    // A primary hit as a sample pass makes it: the closest hit along the
    // ray from the eye, its attributes and its light bits.
    void Primary(const Vector3d& to, CZRTRay& ray, CZRTHit& hit, CZRTSurfacePoint& point) {
        ray.origin = cameraPose.GetPosition();
        ray.SetDirection(F(to) - ray.origin, true);
        ray.kind = zraykind::kCamera;
        ray.tMin = 0.0f;
        ray.tMax = std::numeric_limits<float>::max();
        ASSERT_TRUE(r().GetSceneTree().IntersectClosest(ray, false, traversal, hit));
        const CZRTShape* shape = r().GetShape(hit.shape);
        shape->GetMesh()->InterpolateHit(hit, ray, false, false, shape->GetObject()->GetKS(), point);
        hit.flags = zrthit::kSingleSided;
        hit.pathLength = 0.0f;
        if (r().GetShadows()) r().TraceShadows(1, &hit, &point, data.lightCache.GetData(), traversal);
    }

    // The reference: the first square along o + t d (t > 0, facing the
    // ray), in double.
    std::optional<std::pair<const Square*, double>> FirstSquare(const Vector3d& o, const Vector3d& d) const {
        std::optional<std::pair<const Square*, double>> best;
        for (const Square& s : squares) {
            if (d.z() == 0.0 || (s.up ? d.z() > 0.0 : d.z() < 0.0)) continue;
            const double t = (s.z - o.z()) / d.z();
            const Vector3d p = o + t * d;
            if (!(t > 1e-6) || p.x() < s.x0 || p.x() > s.x1 || p.y() < s.y0 || p.y() > s.y1) continue;
            if (!best || t < best->second) best = std::make_pair(&s, t);
        }
        return best;
    }
    // The shading of one hit at p on a square, seen along d, with its own
    // light bits and (for the weights) the path counters of a depth.
    CZRTShadeRecord ShadeAt(const Square& s, const Vector3d& p, const Vector3d& d, bool transmit,
                            bool reflect) {
        CZRTHit hit;
        hit.shape = IndexOf(s.object);
        hit.faceId = 0;
        CZRTSurfacePoint point;
        point.position = F(p);
        point.normal = {0.0f, 0.0f, s.up ? 1.0f : -1.0f};
        CZRTRay ray;
        ray.origin = F(p - d);
        ray.SetDirection(F(d), true);
        if (r().GetShadows()) {
            std::vector<CZRTHit> cold(static_cast<size_t>(std::max(1, r().GetLightCount())));
            r().TraceShadows(1, &hit, &point, cold.data(), traversal);
        }
        CZRTShadeRecord record;
        int32_t transmitted = 0, reflected = 0;
        r().ShadeHits(1, &hit, &point, &ray, &record, transmit ? &transmitted : nullptr,
                      reflect ? &reflected : nullptr);
        return record;
    }
    // The colour a path arriving along d from o brings back at a depth:
    // the hit's own colour plus its transmitted and faded reflected paths,
    // while the depths allow them; the background for a miss.
    Vector3d Reference(const Vector3d& o, const Vector3d& d, int32_t depth) {
        const auto first = FirstSquare(o, d);
        if (!first)
            return D(CZVector3{r().GetBackground()[0], r().GetBackground()[1], r().GetBackground()[2]});
        const Square& s = *first->first;
        const Vector3d p = o + first->second * d;
        const CZRTShadeRecord record =
            ShadeAt(s, p, d, depth < r().GetTransmissionDepth(), depth < r().GetReflectionDepth());
        Vector3d c(record.color[0], record.color[1], record.color[2]);
        if (record.pathFlags & zrtpath::kTransmit) {
            const Vector3d w(record.transmission[0], record.transmission[1], record.transmission[2]);
            c += w.cwiseProduct(Reference(p, d, depth + 1));
        }
        if (record.pathFlags & zrtpath::kReflect) {
            const Vector3d n(0.0, 0.0, s.up ? 1.0 : -1.0);
            const Vector3d reflected = d - 2.0 * d.dot(n) * n;
            const auto next = FirstSquare(p, reflected);
            const double u = next ? std::sqrt(std::min(1.0, next->second / record.reach)) : 1.0;
            if (u < 1.0) {
                const Vector3d w(record.reflection[0], record.reflection[1], record.reflection[2]);
                c += (1.0 - u) * w.cwiseProduct(Reference(p, reflected, depth + 1));
            }
        }
        return c;
    }

    // The colours of primary paths towards the given points, traced as one
    // batch at depth 0 (the hits keep their path caches for another run).
    std::vector<Vector3d> Trace(std::vector<CZRTHit>& hits, const std::vector<Vector3d>& targets) {
        const auto n = targets.size();
        std::vector<CZRTRay> rays(n);
        std::vector<CZRTSurfacePoint> points(n);
        std::vector<CZRTShadeRecord> records(n);
        const bool fresh = hits.size() != n;
        hits.resize(n);
        for (size_t i = 0; i < n; ++i) {
            CZRTHit hit;
            Primary(targets[i], rays[i], hit, points[i]);
            if (fresh) hits[i] = hit;
        }
        r().TracePathLevel(static_cast<int32_t>(n), hits.data(), points.data(), rays.data(), records.data(),
                           data, traversal, 0);
        std::vector<Vector3d> out;
        for (const CZRTShadeRecord& record : records)
            out.emplace_back(record.color[0], record.color[1], record.color[2]);
        return out;
    }
    Vector3d Eye() const { return D(cameraPose.GetPosition()); }

    imagetest::ZFakeMediaFramework locator;
    CZWorld* world = nullptr;
    CZFullKS cameraPose;
    CZCamera camera;
    std::unique_ptr<CZRTRenderer> renderer;
    std::vector<Square> squares;
    CZRTTaskData_RayTracing data;
    CZRTTaskData_Traversal traversal;
    bool locked = false;
};

void ExpectColor(const Vector3d& got, const Vector3d& expected, const char* what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], 2e-4 * std::max(1e-2, std::fabs(expected[c])))
            << what << " channel " << c << ": " << got.transpose() << " vs " << expected.transpose();
}

constexpr MaterialSpec kMirror{0.8, 0.05f, 0.0f, true};
constexpr MaterialSpec kMatte{1.0, 1.0f, 0.0f, false};

TEST(PathTraceMirror, MirrorAddsTheFadedColourOfTheLitPlaneItFaces) {
    PathScene s;
    const Square mirror = s.AddSquare(-20, 20, -20, 20, 0.0, true, kMirror);
    // The lit plane faces the mirror from above, over x >= 2.5 only; the
    // primary rays pass through its back.
    const Square plane = s.AddSquare(2.5, 20, -20, 20, 5.0, false, kMatte);
    s.AddPointLight({-2.0, 0.5, 3.0}, 8.0, true);
    s.r().SetHighlightScale(10.0f);
    s.Prepare();
    ASSERT_TRUE(s.r().GetShadows());
    const CZRTMaterial& m = s.RTMaterial(mirror);
    ASSERT_GT(m.reflectionMode, 0);
    ASSERT_GT(m.mirrorShare, 0.0f);
    ASSERT_EQ(s.RTMaterial(plane).reflectionMode, 0);
    ASSERT_EQ(m.transmits, 0);

    // Towards (2, 0) and (4, 1) the reflection meets the plane; towards
    // (0.5, 0) and (-4, 0) it escapes and adds nothing.
    const std::vector<Vector3d> targets = {{2, 0, 0}, {4, 1, 0}, {0.5, 0, 0}, {-4, 0, 0}};
    std::vector<CZRTHit> hits;
    const std::vector<Vector3d> got = s.Trace(hits, targets);
    int faded = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const Vector3d& p = targets[i];
        const Vector3d d = (p - s.Eye()).normalized();
        const Vector3d ownColor = [&] {
            const CZRTShadeRecord own = s.ShadeAt(mirror, p, d, false, false);
            return Vector3d(own.color[0], own.color[1], own.color[2]);
        }();
        // The mirror weight, reach and fade in double.
        const double cosine = -d.z();
        const double f = Schlick(cosine);
        const double h = s.r().GetHighlightScale();
        const double reach =
            h * 9.0 / 16.0 * m.mirrorShare / (1.0 - m.mirrorShare) + h * 100.0 * 9.0 / 16.0 * f / (1.0 - f);
        const Vector3d reflected(d.x(), d.y(), -d.z());
        const double t = 5.0 / reflected.z();
        const Vector3d q = p + t * reflected;
        Vector3d expected = ownColor;
        if (q.x() >= 2.5) {
            const double u = std::sqrt(std::min(1.0, t / reach));
            ASSERT_GT(u, 0.2);
            ASSERT_LT(u, 0.9);
            const CZRTShadeRecord at = s.ShadeAt(plane, q, reflected, false, false);
            ASSERT_GT(at.color[0], 0.01f) << "the plane is lit";
            for (int c = 0; c < 3; ++c) {
                const double sc = m.diffuse[c] * m.mirrorShare;
                const double w = sc + (1.0 - sc) * f;
                expected[c] += w * (1.0 - u) * at.color[c];
            }
            ++faded;
            EXPECT_EQ(hits[i].reflectionShape, s.IndexOf(plane.object));
        } else {
            EXPECT_EQ(hits[i].reflectionShape, -1);
        }
        SCOPED_TRACE(testing::Message() << "towards " << p.transpose());
        ExpectColor(got[i], expected, "mirror");
    }
    EXPECT_EQ(faded, 2);
}

TEST(PathTraceMirror, ReflectionHittingExactlyAtItsReachIsDropped) {
    // Straight down onto the mirror, straight back up: the Fresnel term is
    // 0 and the reach is the highlight scale's mirror term alone. The plane
    // above sits exactly at that distance, or at half of it.
    for (const double share : {1.0, 0.5}) {
        PathScene s;
        const Square mirror = s.AddSquare(-20, 20, -20, 20, 0.0, true, kMirror);
        s.AddPointLight({-2.0, 0.5, 3.0}, 8.0, false);
        s.r().SetHighlightScale(3.0f);
        // The mirror share of the material decides the reach: read it from
        // a first mirror of the scene before placing the plane.
        s.Prepare();
        const float reach = ZRTReflectionReach(3.0f, s.RTMaterial(mirror).mirrorShare, 0.0f);
        ASSERT_GT(reach, 0.5f);
        ASSERT_LT(reach, 9.0f);
        const float height = share == 1.0 ? reach : 0.5f * reach;
        PathScene t;
        t.cameraPose.SetPosition({1.0f, 1.0f, 10.0f});
        const Square again = t.AddSquare(-20, 20, -20, 20, 0.0, true, kMirror);
        const Square plane = t.AddSquare(-20, 20, -20, 20, height, false, kMatte);
        t.AddPointLight({-2.0, 0.5, 3.0}, 8.0, false);
        t.r().SetHighlightScale(3.0f);
        t.Prepare();
        ASSERT_EQ(ZRTReflectionReach(3.0f, t.RTMaterial(again).mirrorShare, 0.0f), reach);
        const Vector3d p(1.0, 1.0, 0.0);
        // The reflected ray finds the plane at that very distance.
        CZRTRay up;
        up.origin = F(p);
        up.SetDirection({0.0f, 0.0f, 1.0f}, true);
        up.tMin = t.r().GetSceneEpsilon();
        up.tMax = std::numeric_limits<float>::max();
        up.kind = zraykind::kCamera;
        CZRTHit found;
        ASSERT_TRUE(t.r().GetSceneTree().IntersectClosest(up, false, t.traversal, found));
        ASSERT_EQ(up.tMax, height);

        std::vector<CZRTHit> hits;
        const Vector3d got = t.Trace(hits, {p})[0];
        const CZRTShadeRecord own = t.ShadeAt(again, p, {0.0, 0.0, -1.0}, false, false);
        if (share == 1.0) {
            SCOPED_TRACE("at the reach");
            for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c], own.color[c]);
        } else {
            SCOPED_TRACE("within the reach");
            const CZRTShadeRecord at =
                t.ShadeAt(plane, D(up.origin) + Vector3d(0, 0, height), {0.0, 0.0, 1.0}, false, false);
            const CZRTMaterial& m = t.RTMaterial(again);
            const double u = std::sqrt(0.5);
            Vector3d expected(own.color[0], own.color[1], own.color[2]);
            for (int c = 0; c < 3; ++c) expected[c] += m.diffuse[c] * m.mirrorShare * (1.0 - u) * at.color[c];
            ExpectColor(got, expected, "half the reach");
        }
    }
}

constexpr MaterialSpec kGlass{0.7, 0.05f, 0.5f, true};

// Six glassy sheets one under the other below a lit plane facing down: the
// primary paths go through them and reflect up to the plane.
void AddSheets(PathScene& s, const MaterialSpec& spec, int32_t count) {
    for (int32_t k = 0; k < count; ++k) s.AddSquare(-20, 20, -20, 20, -k, true, spec);
}

TEST(PathTraceDepths, SheetsTransmitAndReflectUpToTheDepthLimits) {
    struct Case {
        int32_t transmission, reflection;
    } cases[] = {{4, 1}, {2, 2}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depths " << c.transmission << ", " << c.reflection);
        PathScene s;
        AddSheets(s, kGlass, 6);
        const Square plane = s.AddSquare(-20, 20, -20, 20, 5.0, false, kMatte);
        s.AddPointLight({-3.0, 2.0, 3.0}, 10.0, false);
        s.r().SetShadows(false);
        s.r().SetHighlightScale(20.0f);
        if (c.transmission != 4 || c.reflection != 1) {
            s.r().SetTransmissionDepth(c.transmission);
            s.r().SetReflectionDepth(c.reflection);
        }
        s.Prepare();
        ASSERT_EQ(s.r().GetTransmissionDepth(), c.transmission);
        ASSERT_EQ(s.r().GetReflectionDepth(), c.reflection);
        ASSERT_EQ(s.RTMaterial(s.squares[0]).transmits, 1);
        ASSERT_GT(s.RTMaterial(s.squares[0]).reflectionMode, 0);
        ASSERT_GT(s.ShadeAt(plane, {3, 0, 5}, {0, 0, 1}, false, false).color[0], 0.01f);
        const std::vector<Vector3d> targets = {{2, 0, 0}, {-3, 1, 0}, {6, -2, 0}};
        std::vector<CZRTHit> hits;
        const std::vector<Vector3d> got = s.Trace(hits, targets);
        for (size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "towards " << targets[i].transpose());
            ExpectColor(got[i], s.Reference(s.Eye(), (targets[i] - s.Eye()).normalized(), 0), "sheets");
        }
        // The scene tells the depths apart: one transmission less changes
        // the colour the reference expects.
        if (c.transmission == 4) {
            const Vector3d d = (targets[0] - s.Eye()).normalized();
            const Vector3d all = s.Reference(s.Eye(), d, 0);
            s.r().SetTransmissionDepth(3);
            const Vector3d fewer = s.Reference(s.Eye(), d, 0);
            EXPECT_GT((all - fewer).norm(), 1e-3 * all.norm());
            s.r().SetTransmissionDepth(4);
        }
    }
}

TEST(PathTraceDepths, ClearSheetsPassTheBackgroundOnToTheDepthLimit) {
    for (int32_t count : {4, 5}) {
        SCOPED_TRACE(testing::Message() << count << " sheets");
        PathScene s;
        AddSheets(s, kGlass, count);
        s.AddPointLight({-3.0, 2.0, 3.0}, 10.0, false);
        s.Prepare();
        // Opacity 0 everywhere, as a texture's clear texels give it (a
        // material that clear is not mirrored at all).
        for (const Square& sheet : s.squares)
            const_cast<CZRTMaterial&>(s.RTMaterial(sheet)).fullyTransparent = 1;
        ASSERT_EQ(s.r().GetTransmissionDepth(), 4);
        const std::vector<Vector3d> targets = {{0, 0, 0}, {3, -4, 0}};
        std::vector<CZRTHit> hits;
        const std::vector<Vector3d> got = s.Trace(hits, targets);
        for (const Vector3d& color : got)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(color[c], count == 4 ? s.r().GetBackground()[c] : 0.0f) << c;
        EXPECT_NE(s.r().GetBackground()[2], 0.0f);
    }
}

TEST(PathTraceCaches, WarmPathCachesGiveTheColoursOfColdOnes) {
    PathScene s;
    AddSheets(s, kGlass, 3);
    // The plane is made at half its height and stretched up to z = 5 by its
    // pose, so that distances in its frame differ from world distances.
    const Square plane = s.AddSquare(2.5, 20, -20, 20, 2.5, false, kMatte);
    const_cast<CZFullKS*>(plane.object->GetKS())->SetScaleXYZ(1.0f, 1.0f, 2.0f);
    s.squares.back().z = 5.0;
    s.AddPointLight({-3.0, 2.0, 3.0}, 10.0, true);
    s.r().SetHighlightScale(20.0f);
    s.Prepare();
    const std::vector<Vector3d> targets = {{2, 0, 0}, {6, -2, 0}, {0.5, 0.5, 0}, {-3, 1, 0}};
    std::vector<CZRTHit> hits;
    const std::vector<Vector3d> cold = s.Trace(hits, targets);
    for (size_t i = 0; i < targets.size(); ++i)
        ExpectColor(cold[i], s.Reference(s.Eye(), (targets[i] - s.Eye()).normalized(), 0), "cold");
    // The caches name the shapes the paths found: the second sheet below,
    // the plane above or nothing for a reflection that escapes.
    const int32_t second = s.IndexOf(s.squares[1].object), above = s.IndexOf(plane.object);
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(hits[i].transmissionShape, second) << i;
        EXPECT_EQ(hits[i].reflectionShape, targets[i].x() >= 2.0 ? above : -1) << i;
    }
    // Warm, and with caches naming shapes the paths miss: the same colours,
    // the stale caches mended.
    std::vector<CZRTHit> stale = hits;
    stale[0].transmissionShape = above;
    stale[1].reflectionShape = second;
    stale[2].reflectionShape = above;
    for (std::vector<CZRTHit>* run : {&hits, &stale}) {
        const std::vector<Vector3d> warm = s.Trace(*run, targets);
        for (size_t i = 0; i < targets.size(); ++i) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(warm[i][c], cold[i][c]) << i;
            EXPECT_EQ((*run)[i].transmissionShape, second) << i;
            EXPECT_EQ((*run)[i].reflectionShape, targets[i].x() >= 2.0 ? above : -1) << i;
        }
    }
}

TEST(PathTraceData, BuffersFollowTheSettingsAndTheLights) {
    PathScene s;
    s.AddSquare(-20, 20, -20, 20, 0.0, true, kMatte);
    s.AddPointLight({0.0, 0.0, 5.0}, 10.0, true);
    s.r().SetAASampleCount(1);
    s.Prepare();
    // A tile's 64 rays even without anti-aliasing; the default depths.
    EXPECT_EQ(s.data.capacity, 64);
    EXPECT_EQ(s.data.GetLevelCount(), 4);
    EXPECT_EQ(s.data.transmissionRecords.size(), 4u);
    EXPECT_EQ(s.data.reflectionRecords.size(), 1u);
    EXPECT_EQ(s.data.lightCacheCount, 1);
    EXPECT_EQ(s.data.toneHits.GetSize(), 64u);
    for (const CZRTPathLevel& level : s.data.levels) {
        EXPECT_EQ(level.rays.GetSize(), 64u);
        EXPECT_EQ(level.rays.GetData()[63].lastHitShape, -1);
        EXPECT_EQ(level.rays.GetData()[63].skipFace, zfaceid::kNone);
        EXPECT_EQ(level.points.GetData()[0].flags, 0);
    }
    struct Step {
        int32_t samples, transmission, reflection;
        int32_t capacity, levels, transmissionLevels, reflectionLevels;
    } steps[] = {
        {16, 4, 1, 64 * 15, 4, 4, 1},  // more samples: more rays
        {16, 4, 3, 64 * 15, 4, 4, 3},  // deeper reflection: its records
        {16, 2, 6, 64 * 15, 6, 4, 6},  // deeper than the transmission
        {5, 1, 1, 64 * 15, 6, 4, 6},   // lowering keeps the larger buffers
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << step.samples << " samples, depths " << step.transmission << ", " << step.reflection);
        s.r().SetAASampleCount(step.samples);
        s.r().SetTransmissionDepth(step.transmission);
        s.r().SetReflectionDepth(step.reflection);
        s.data.Prepare();
        EXPECT_EQ(s.data.capacity, step.capacity);
        EXPECT_EQ(s.data.rays.GetSize(), static_cast<size_t>(step.capacity));
        EXPECT_EQ(s.data.GetLevelCount(), step.levels);
        EXPECT_EQ(s.data.transmissionRecords.size(), static_cast<size_t>(step.transmissionLevels));
        EXPECT_EQ(s.data.reflectionRecords.size(), static_cast<size_t>(step.reflectionLevels));
        for (const auto& block : s.data.reflectionRecords)
            EXPECT_EQ(block.GetSize(), static_cast<size_t>(step.capacity));
    }
    // A light more: a larger light cache, every entry empty.
    s.data.lightCache.GetData()[0].faceId = 3;
    s.AddPointLight({1.0, 0.0, 5.0}, 10.0, true);
    s.r().BuildLights();
    s.r().UpdateLights();
    ASSERT_EQ(s.r().GetLightCount(), 2);
    s.data.Prepare();
    EXPECT_EQ(s.data.lightCacheCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(s.data.lightCache.GetData()[i].faceId, zfaceid::kNone);
        EXPECT_EQ(s.data.lightCache.GetData()[i].shape, -1);
    }
    s.data.Release();
    EXPECT_EQ(s.data.renderer, nullptr);
    EXPECT_EQ(s.data.capacity, 0);
    EXPECT_EQ(s.data.GetLevelCount(), 0);
}

TEST(PathTraceData, WorkersPrepareTheirOwnElementsAndTheirCountersMerge) {
    PathScene s;
    s.AddSquare(-20, 20, -20, 20, 0.0, true, kMatte);
    s.AddPointLight({0.0, 0.0, 5.0}, 10.0, true);
    s.Prepare();
    CZAllocMode mode;
    mode.Init(true);
    CZRTTaskDataSet_RayTracing set;
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, 200, 1), [&](const tbb::blocked_range<int32_t>& range) {
        CZRTTaskData_RayTracing& data = set.Local();
        data.Bind(&s.r(), &mode);
        data.Prepare();
        for (int32_t i = range.begin(); i != range.end(); ++i) {
            data.counters.further[0] += 1;
            data.counters.done += i;
            data.lightCache.GetData()[0].faceId = 7;
        }
    });
    ASSERT_GE(set.GetSize(), 1);
    CZRTWorkCounters merged;
    merged.further[0] = 5;
    set.MergeCounters(merged);
    EXPECT_EQ(merged.further[0], 205u);
    EXPECT_EQ(merged.done, 199 * 200 / 2);
    set.ResetCounters(false);
    set.ResetLightCaches();
    CZRTWorkCounters none;
    set.MergeCounters(none);
    EXPECT_EQ(none.further[0], 0u);
    EXPECT_EQ(none.done, 199 * 200 / 2) << "units kept";
    set.ResetCounters(true);
    CZRTWorkCounters cleared;
    set.MergeCounters(cleared);
    EXPECT_EQ(cleared.done, 0);
    set.ReleaseAll();
    EXPECT_EQ(set.GetSize(), 0);
}

TEST(PathTraceData, WorkersTracePathsInTheirOwnDataAsOneThreadDoes) {
    PathScene s;
    AddSheets(s, kGlass, 5);
    s.AddSquare(-20, 20, -20, 20, 5.0, false, kMatte);
    s.AddPointLight({-3.0, 2.0, 3.0}, 10.0, true);
    s.r().SetHighlightScale(20.0f);
    s.Prepare();
    std::vector<Vector3d> targets;
    for (int32_t i = 0; i < 96; ++i) targets.emplace_back(-6.0 + 0.13 * i, 4.0 - 0.09 * i, 0.0);
    std::vector<CZRTHit> hits;
    const std::vector<Vector3d> serial = s.Trace(hits, targets);

    // Batches of 8 paths on TBB's workers, each in its own element.
    CZAllocMode mode;
    mode.Init(true);
    CZRTTaskDataSet_RayTracing set;
    CZRTTaskDataSet_Traversal traversals;
    std::vector<Vector3d> threaded(targets.size());
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, 12, 1), [&](const tbb::blocked_range<int32_t>& range) {
        CZRTTaskData_RayTracing& data = set.Local();
        data.Bind(&s.r(), &mode);
        data.Prepare();
        CZRTThreadTraversal& t = traversals.Local();
        t.Bind(&mode);
        t.data.Reserve(&mode, ZKdSceneSettings(s.r().GetShapeCount()), ZKdMeshSettings());
        for (int32_t b = range.begin(); b != range.end(); ++b) {
            CZRTRay* rays = data.rays.GetData();
            CZRTSurfacePoint* points = data.points.GetData();
            CZRTHit* batch = data.toneHits.GetData();
            for (int32_t k = 0; k < 8; ++k) {
                const Vector3d& to = targets[static_cast<size_t>(8 * b + k)];
                CZRTRay& ray = rays[k];
                ray.origin = s.cameraPose.GetPosition();
                ray.SetDirection(F(to) - ray.origin, true);
                ray.kind = zraykind::kCamera;
                ray.tMin = 0.0f;
                ray.tMax = std::numeric_limits<float>::max();
                CZRTHit& hit = batch[k];
                hit = CZRTHit();
                s.r().GetSceneTree().IntersectClosest(ray, false, t.data, hit);
                const CZRTShape* shape = s.r().GetShape(hit.shape);
                shape->GetMesh()->InterpolateHit(hit, ray, false, false, shape->GetObject()->GetKS(),
                                                 points[k]);
                hit.flags = zrthit::kSingleSided;
            }
            s.r().TraceShadows(8, batch, points, data.lightCache.GetData(), t.data);
            s.r().TracePathLevel(8, batch, points, rays, data.records.GetData(), data, t.data, 0);
            for (int32_t k = 0; k < 8; ++k) {
                const CZRTShadeRecord& record = data.records.GetData()[k];
                threaded[static_cast<size_t>(8 * b + k)] = {record.color[0], record.color[1],
                                                            record.color[2]};
            }
        }
    });
    for (size_t i = 0; i < targets.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(threaded[i][c], serial[i][c]) << i;
    set.ReleaseAll();
    traversals.ReleaseAll();
}

// The window position (x from the left, y from the bottom) of a point
// through the renderer's world-to-clip matrix, in double.
Eigen::Vector2d WindowOf(const CZMatrix4& worldToClip, const Vector3d& p, int32_t w, int32_t h) {
    // Row vectors: clip = (p, 1) x M.
    Eigen::Matrix4d m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m(i, j) = worldToClip.m[i][j];
    const Eigen::RowVector4d clip = Eigen::RowVector4d(p.x(), p.y(), p.z(), 1.0) * m;
    return {(clip[0] / clip[3] + 1.0) * 0.5 * w, (clip[1] / clip[3] + 1.0) * 0.5 * h};
}

double DistanceToSegment(const Eigen::Vector2d& p, const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
    const Eigen::Vector2d ab = b - a;
    const double t = std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0.0, 1.0);
    return (a + t * ab - p).norm();
}

TEST(PathTraceSilhouette, PrimaryHitsCoverTheBoxOSMesaDraws) {
    struct Case {
        const char* what;
        bool orthographic;
        int32_t w, h;
        Vector3d eye, euler;
    } cases[] = {{"perspective", false, 96, 64, {0.5, -1.0, 5.0}, {0.1, 0.05, 0.0}},
                 {"orthographic", true, 80, 72, {0.3, 0.4, 12.0}, {-0.08, 0.12, 0.3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathScene s;
        s.cameraPose.SetPosition(F(c.eye));
        s.cameraPose.SetEuler(F(c.euler));
        s.camera.SetAspect(static_cast<float>(c.w) / static_cast<float>(c.h));
        s.camera.SetOrthographic(c.orthographic);
        s.camera.SetNear(0.5f);
        s.camera.SetFar(100.0f);
        if (c.orthographic)
            s.camera.SetViewHeight(5.0f);
        else
            s.camera.SetFieldOfView(0.8f);
        // A box scaled by (1, 3, 0.5), turned about all three axes.
        auto* mesh = zrtworld::AddMesh(s.fw(), s.world, zmeshtest::MakeCube);
        CZShape* box = zrtworld::AddShape(s.fw(), s.world, mesh, nullptr);
        box->SetMaterial(s.Material(kMatte), false);
        auto* pose = const_cast<CZFullKS*>(box->GetKS());
        pose->SetPosition({-0.4f, -1.2f, 0.3f});
        pose->SetEuler({0.5f, -0.3f, 0.7f});
        pose->SetScale({1.0f, 3.0f, 0.5f});
        s.Prepare(c.w, c.h);
        ASSERT_TRUE(s.r().SetupImageFrame());

        // The ray tracer's primary hits, pixel by pixel (rows from the bottom).
        CZRTTile whole;
        whole.width = c.w;
        whole.height = c.h;
        std::vector<CZRTRay> rays(static_cast<size_t>(c.w * c.h));
        ASSERT_EQ(s.r().MakePixelRays(whole, rays.data()), c.w * c.h);
        std::vector<uint8_t> traced(rays.size());
        for (size_t i = 0; i < rays.size(); ++i) {
            CZRTHit hit;
            traced[i] = s.r().GetSceneTree().IntersectClosest(rays[i], false, s.traversal, hit) ? 1 : 0;
        }

        // OSMesa draws the box's faces white on black with the same matrix.
        std::vector<uint8_t> frame(static_cast<size_t>(c.w * c.h * 4));
        OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, c.w, c.h));
        glViewport(0, 0, c.w, c.h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(s.r().GetWorldToClip().Data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(pose->GetMatrix().Data());
        glColor3f(1, 1, 1);
        const auto& corners = mesh->GetVertices();
        glBegin(GL_QUADS);
        for (const auto& q : mesh->GetQuads())
            for (int32_t k : q) {
                const CZVector3& v = corners[static_cast<size_t>(k)].position;
                glVertex3f(v.x, v.y, v.z);
            }
        glEnd();
        glFinish();
        OSMesaDestroyContext(context);

        // The box's twelve edges on the screen, in double.
        std::vector<Eigen::Vector2d> screen;
        for (const auto& vertex : corners) {
            CZVector3 world = vertex.position;
            world.TransformPoint(pose->GetMatrix());
            screen.push_back(WindowOf(s.r().GetWorldToClip(), D(world), c.w, c.h));
        }
        int32_t covered = 0, compared = 0;
        for (int32_t row = 0; row < c.h; ++row)
            for (int32_t col = 0; col < c.w; ++col) {
                const Eigen::Vector2d centre(col + 0.5, row + 0.5);
                bool nearEdge = false;
                for (const auto& q : mesh->GetQuads())
                    for (size_t k = 0; k < 4; ++k)
                        nearEdge =
                            nearEdge || DistanceToSegment(centre, screen[static_cast<size_t>(q[k])],
                                                          screen[static_cast<size_t>(q[(k + 1) % 4])]) < 0.01;
                if (nearEdge) continue;
                const size_t i = static_cast<size_t>(row * c.w + col);
                const bool drawn = frame[4 * i] > 127;
                EXPECT_EQ(traced[i] != 0, drawn) << "pixel " << col << ", " << row;
                covered += drawn;
                ++compared;
            }
        // The box fills a fair part of the picture, not all of it.
        EXPECT_GT(covered, compared / 10);
        EXPECT_LT(covered, compared * 9 / 10);
    }
}

}  // namespace path_trace_test
