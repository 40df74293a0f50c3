#pragma once
// CZRTRay: the ray record of the ray tracer and of picking, and CZRTHit, the
// record a face test fills on a hit. A ray keeps one distance: each face
// test that hits shortens tMax, so tMax is also the closest distance found.
#include "foundation/math/Vector3.h"

#include <cstdint>

// Face ids of the ray tests: bit 31 set = triangle, index in bits 0..29; bit
// 31 clear = quad, index in bits 0..29, bit 30 set = its second half (q0, q2,
// q3), clear = its first half (q0, q1, q2).
using ZFaceId = uint32_t;

namespace zfaceid {
inline constexpr ZFaceId kTriangle = 0x80000000u;
inline constexpr ZFaceId kSecondHalf = 0x40000000u;
inline constexpr ZFaceId kIndexMask = 0x3FFFFFFFu;
// Never a face: a triangle id never has bit 30 set.
inline constexpr ZFaceId kNone = 0xFFFFFFFFu;
}  // namespace zfaceid

// Ray kinds: 1 tests both sides of every face; 3 only faces seen from behind
// (direction . normal > 0); every other kind only faces seen from the front.
namespace zraykind {
inline constexpr int32_t kFront = 0;
inline constexpr int32_t kBothSides = 1;
// Camera and secondary rays of the ray tracer (front faces only).
inline constexpr int32_t kCamera = 2;
inline constexpr int32_t kBack = 3;
}  // namespace zraykind

struct CZRTRay {
    CZVector3 origin;
    CZVector3 direction;
    // 1 / direction per axis (an infinity for a zero component).
    CZVector3 invDirection;
    // The unit vector opposite to the direction.
    CZVector3 reverseDirection;
    // |direction| as it was given to SetDirection, before normalising. Face
    // tests scale their parallel-ray tolerance by it.
    float directionLength = 0.0f;
    // The parameter interval [tMin, tMax] of points origin + t * direction.
    float tMin = 0.0f;
    float tMax = 0.0f;
    // The ray tracer's shape the ray leaves (its index in the renderer's shape
    // list), -1 for none; skipFace is only skipped on that shape.
    int32_t lastHitShape = -1;
    // The face the ray must not hit (the one it leaves), zfaceid::kNone for none.
    ZFaceId skipFace = zfaceid::kNone;
    int32_t kind = zraykind::kFront;
    // The power a light-tracing ray carries.
    CZVector3 power;

    // direction = v, directionLength = |v|; with normalise, direction = v / |v|
    // (a zero v stays zero). Caches the reciprocal and the reversed unit
    // direction.
    void SetDirection(const CZVector3& v, bool normalise);
    void SetDirectionXYZ(float x, float y, float z, bool normalise) { SetDirection({x, y, z}, normalise); }
};

// Barycentric coordinates of a face hit: the hit point is
// A + u (B - A) + v (C - A) on the triangle (A, B, C).
// The face id follows u and v so that {u, v} still initialises a hit.
struct CZRTHit {
    float u = 0.0f;
    float v = 0.0f;
    ZFaceId faceId = zfaceid::kNone;
    // The ray tracer's shape index of the hit, -1 for none.
    int32_t shape = -1;
    // Bits 0..28 light visibility, bit 29 the hit mesh is single-sided.
    uint32_t flags = 0;
    // The shapes the reflection and transmission paths of this hit last
    // found, -1 for none; a new face hit resets both.
    int32_t reflectionShape = -1;
    int32_t transmissionShape = -1;
    // Sum of the ray distances from the first hit.
    float pathLength = 0.0f;
};

// What hit interpolation answers, in world space: position, normal, texture
// coordinates and the surface derivatives along them.
struct CZRTHitGeometry {
    CZVector3 position;
    CZVector3 normal;
    float u = 0.0f;
    float v = 0.0f;
    CZVector3 dPdu;
    CZVector3 dPdv;
};
static_assert(sizeof(CZRTHitGeometry) == 14 * sizeof(float));
