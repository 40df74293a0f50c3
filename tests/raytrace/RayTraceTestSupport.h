#pragma once
// Shared pieces of the ray-tracer tests: random meshes, a double-precision
// brute-force ray test over the corner arrays, and Embree as an independent
// oracle for closest and any hits (both sides of every face).
#include "foundation/math/RTRay.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "tests/geometry/MeshTestSupport.h"

#include <Eigen/Dense>
#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace zrttest {

using V3 = Eigen::Vector3d;

inline V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
inline CZVector3 F(const V3& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}

// Schlick's fresnel factor (1 - x)^5 for a cosine x, clamped to [0, 1].
inline double Schlick(double x) {
    return std::pow(std::clamp(1.0 - x, 0.0, 1.0), 5.0);
}

inline float Rand(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

inline CZRTRay MakeRay(const CZVector3& origin, const CZVector3& direction, int32_t kind,
                       float tMax = 1000.0f) {
    CZRTRay ray;
    ray.origin = origin;
    ray.SetDirection(direction, true);
    ray.tMin = 0.0f;
    ray.tMax = tMax;
    ray.kind = kind;
    return ray;
}

// Triangles and non-planar quads of random size scattered in [-r, r]^3.
inline void MakeRandomMesh(CZMeshSurface& mesh, std::mt19937& rng, int32_t triangles, int32_t quads,
                           float r = 2.0f, float size = 0.6f) {
    std::vector<CZVector3> points;
    std::vector<zmeshtest::Tri> tris;
    std::vector<zmeshtest::Quad> qs;
    auto jitter = [&](const CZVector3& c) {
        return CZVector3{c.x + Rand(rng, -size, size), c.y + Rand(rng, -size, size),
                         c.z + Rand(rng, -size, size)};
    };
    for (int32_t i = 0; i < triangles; ++i) {
        const CZVector3 c{Rand(rng, -r, r), Rand(rng, -r, r), Rand(rng, -r, r)};
        const int32_t b = static_cast<int32_t>(points.size());
        for (int k = 0; k < 3; ++k) points.push_back(jitter(c));
        tris.push_back({b, b + 1, b + 2});
    }
    for (int32_t i = 0; i < quads; ++i) {
        const CZVector3 c{Rand(rng, -r, r), Rand(rng, -r, r), Rand(rng, -r, r)};
        V3 n(Rand(rng, -1, 1), Rand(rng, -1, 1), Rand(rng, -1, 1));
        n.normalize();
        const V3 s = n.unitOrthogonal(), t = n.cross(s);
        const int32_t b = static_cast<int32_t>(points.size());
        const double radius = Rand(rng, 0.5f, 1.0f) * size;
        for (int k = 0; k < 4; ++k) {
            const double a = M_PI / 2 * k;
            const V3 p =
                D(c) + radius * (std::cos(a) * s + std::sin(a) * t) + Rand(rng, -0.4f, 0.4f) * size * n;
            points.push_back(
                {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
        }
        qs.push_back({b, b + 1, b + 2, b + 3});
    }
    zmeshtest::AddVertices(mesh, points);
    zmeshtest::AddFaces(mesh, tris, qs);
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals | zgeom::kReadTopology);
}

// One triangle or quad half with its ray-test face id and face normal.
struct RefFace {
    ZFaceId id;
    V3 a, b, c;
    CZVector3 normal;
};

inline std::vector<RefFace> ReferenceFaces(const CZMeshSurface& mesh) {
    std::vector<RefFace> out;
    auto p = [&](int32_t i) { return D(mesh.GetVertices()[static_cast<size_t>(i)].position); };
    for (size_t i = 0; i < mesh.GetTriangles().size(); ++i) {
        const auto& t = mesh.GetTriangles()[i];
        out.push_back({static_cast<ZFaceId>(i) | zfaceid::kTriangle, p(t[0]), p(t[1]), p(t[2]),
                       mesh.GetTriangleRecords().Normal(i)});
    }
    for (size_t j = 0; j < mesh.GetQuads().size(); ++j) {
        const auto& q = mesh.GetQuads()[j];
        out.push_back({static_cast<ZFaceId>(j), p(q[0]), p(q[1]), p(q[2]), mesh.GetQuadRecords().Normal(j)});
        out.push_back({static_cast<ZFaceId>(j) | zfaceid::kSecondHalf, p(q[0]), p(q[2]), p(q[3]),
                       mesh.GetQuadRecords().Normal2(j)});
    }
    return out;
}

struct RefHit {
    ZFaceId id;
    double t;
};

// Double-precision ray test of every face with the culling of the ray kind
// (kind 1 both sides; kind 3 faces seen from behind; else from the front),
// skipping one face. Sets ambiguous when a face lies within 1e-5
// (barycentric) of the ray at an edge, when the ray grazes a face or when
// two hits are too close for single precision to order them.
inline std::vector<RefHit> BruteForceHits(const std::vector<RefFace>& faces, const CZRTRay& ray,
                                          bool singleSided, bool& ambiguous) {
    std::vector<RefHit> hits;
    const V3 o = D(ray.origin), d = D(ray.direction);
    const bool both = ray.kind == zraykind::kBothSides || !singleSided;
    for (const RefFace& f : faces) {
        if (f.id == ray.skipFace) continue;
        if (!both) {
            const double dn = d.dot(D(f.normal));
            if (std::fabs(dn) < 1e-4) {
                ambiguous = true;
                continue;
            }
            if (ray.kind == zraykind::kBack ? dn <= 0 : dn >= 0) continue;
        }
        const V3 e1 = f.b - f.a, e2 = f.c - f.a;
        const V3 pv = d.cross(e2);
        const double det = e1.dot(pv);
        if (det == 0.0) continue;
        const V3 tv = o - f.a;
        const double u = tv.dot(pv) / det;
        const V3 qv = tv.cross(e1);
        const double v = d.dot(qv) / det;
        const double t = e2.dot(qv) / det;
        const double margin = std::min({u, v, 1.0 - u - v});
        const bool inRange = t > ray.tMin - 1e-2 && t < ray.tMax + 1e-2;
        if (!inRange || margin < -1e-3) continue;
        // Grazing, at an edge, or so near either end of the interval (a ray
        // starting on a face) that single precision decides either way.
        if (std::fabs(det) < 1e-4 || std::fabs(margin) < 1e-5 || t < ray.tMin + 1e-2 || t > ray.tMax - 1e-2) {
            ambiguous = true;
            continue;
        }
        if (margin > 0 && t > ray.tMin && t < ray.tMax) hits.push_back({f.id, t});
    }
    std::sort(hits.begin(), hits.end(), [](const RefHit& a, const RefHit& b) { return a.t < b.t; });
    if (hits.size() >= 2 && hits[1].t - hits[0].t < 1e-4 * (1.0 + hits[0].t)) ambiguous = true;
    return hits;
}

// Embree over a triangle list, one thread.
class CZEmbreeScene {
public:
    explicit CZEmbreeScene(const std::vector<std::array<CZVector3, 3>>& triangles,
                           RTCBuildQuality quality = RTC_BUILD_QUALITY_MEDIUM,
                           const char* config = "threads=1") {
        m_device = rtcNewDevice(config);
        m_scene = rtcNewScene(m_device);
        rtcSetSceneBuildQuality(m_scene, quality);
        RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(geometry, quality);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * triangles.size()));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles.size()));
        for (size_t i = 0; i < triangles.size(); ++i)
            for (size_t k = 0; k < 3; ++k) {
                vertices[9 * i + 3 * k + 0] = triangles[i][k].x;
                vertices[9 * i + 3 * k + 1] = triangles[i][k].y;
                vertices[9 * i + 3 * k + 2] = triangles[i][k].z;
                indices[3 * i + k] = static_cast<unsigned>(3 * i + k);
            }
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(m_scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(m_scene);
    }
    CZEmbreeScene(const CZEmbreeScene&) = delete;
    CZEmbreeScene& operator=(const CZEmbreeScene&) = delete;
    ~CZEmbreeScene() {
        rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }

    // The closest hit's distance and triangle index, or nothing.
    std::optional<std::pair<float, unsigned>> Closest(const CZVector3& o, const CZVector3& d, float tMin,
                                                      float tMax) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh{};
        SetRay(rh.ray, o, d, tMin, tMax);
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_scene, &context, &rh);
        if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::nullopt;
        return std::make_pair(rh.ray.tfar, rh.hit.primID);
    }
    bool Occluded(const CZVector3& o, const CZVector3& d, float tMin, float tMax) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay ray{};
        SetRay(ray, o, d, tMin, tMax);
        rtcOccluded1(m_scene, &context, &ray);
        return ray.tfar < 0.0f;
    }
    RTCScene GetScene() const { return m_scene; }

    static void SetRay(RTCRay& ray, const CZVector3& o, const CZVector3& d, float tMin, float tMax) {
        ray.org_x = o.x;
        ray.org_y = o.y;
        ray.org_z = o.z;
        ray.dir_x = d.x;
        ray.dir_y = d.y;
        ray.dir_z = d.z;
        ray.tnear = tMin;
        ray.tfar = tMax;
        ray.mask = 0xFFFFFFFFu;
        ray.time = 0.0f;
        ray.flags = 0;
    }

private:
    RTCDevice m_device = nullptr;
    RTCScene m_scene = nullptr;
};

// The mesh's faces as triangles in ray-test face order (quads as the two
// halves the ray tests use).
inline std::vector<std::array<CZVector3, 3>> MeshTriangles(const CZMeshSurface& mesh) {
    std::vector<std::array<CZVector3, 3>> out;
    for (const RefFace& f : ReferenceFaces(mesh)) {
        auto F = [](const V3& v) {
            return CZVector3{static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
        };
        out.push_back({F(f.a), F(f.b), F(f.c)});
    }
    return out;
}

}  // namespace zrttest
