#pragma once
// CZBox3D: an axis-aligned box, minimum and maximum corner.
//
// Empty state: a box is empty exactly when max.x < min.x (y and z are not
// consulted); SetEmpty stores min (0.01, 0, 0) and max (-0.01, 0, 0). A box
// with min == max is a point, not empty. A default-made box is empty.
//
// Corners 0-7: bit 0 selects max x, bit 1 max y, bit 2 max z (0 is min,
// 7 is max). Faces and axis directions: 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z.
#include "foundation/math/Vector3.h"

#include <cstdint>
#include <span>

struct CZRTRay;

class CZBox3D {
public:
    CZVector3 min{0.01f, 0.0f, 0.0f};
    CZVector3 max{-0.01f, 0.0f, 0.0f};

    friend bool operator==(const CZBox3D&, const CZBox3D&) = default;

    void SetEmpty() {
        min = {0.01f, 0.0f, 0.0f};
        max = {-0.01f, 0.0f, 0.0f};
    }
    bool IsEmpty() const { return max.x < min.x; }
    // Copies the six floats into out and answers it.
    CZBox3D& CopyTo(CZBox3D& out) const { return out = *this; }

    // An empty box becomes the point; otherwise each axis grows to hold it.
    void AddPoint(float x, float y, float z);
    void AddPoint(const CZVector3& p) { AddPoint(p.x, p.y, p.z); }
    // The same for a box the caller knows is not empty.
    void AddPointToNonEmpty(float x, float y, float z);
    // this = per-axis min and max of box and p (no empty test).
    void SetUnionWithPoint(const CZBox3D& box, const CZVector3& p);
    // Union: an empty box becomes a copy of other; an empty other changes nothing.
    void AddBox(const CZBox3D& other);
    // box scaled about its centre by (1 + f); f <= -1 gives the empty box.
    void SetScaled(const CZBox3D& box, float f);

    // False when either box is empty; else true when they overlap or touch on
    // all three axes.
    bool Intersects(const CZBox3D& other) const;
    // False when either box is empty; else true when on every axis
    // other.max >= min + m and other.min <= max - m.
    bool OverlapsByMargin(const CZBox3D& other, float m) const;
    // Slab test of the ray's parameter interval [tMin, tMax] against the box,
    // with the ray's reciprocal direction. On a hit answers true with the
    // entry and exit parameters and the face the ray leaves by (7 when no
    // axis shortened the interval); exitFace may be null. Touching counts.
    bool IntersectRay(const CZRTRay& ray, float& tNear, float& tFar, int32_t* exitFace = nullptr) const;

    // max - min; zeros for an empty box.
    CZVector3 GetSize() const;
    void GetSizeComponents(float& sx, float& sy, float& sz) const;
    // (min + max) / 2, without an empty test.
    CZVector3 GetCenter() const { return (min + max) * 0.5f; }

    // Corner i (0-7) into out; false and out unchanged for another index.
    bool GetCorner(int32_t i, CZVector3& out) const;
    void GetCorners(std::span<CZVector3, 8> out) const;
    CZVector3 GetCorner1() const { return {max.x, min.y, min.z}; }
    CZVector3 GetCorner2() const { return {min.x, max.y, min.z}; }
    CZVector3 GetCorner3() const { return {max.x, max.y, min.z}; }
    CZVector3 GetCorner4() const { return {min.x, min.y, max.z}; }
    CZVector3 GetCorner5() const { return {max.x, min.y, max.z}; }
    CZVector3 GetCorner6() const { return {min.x, max.y, max.z}; }

    // The four corners of a face (0-5), counter-clockwise seen from outside.
    // False and out unchanged for another face index.
    bool GetFaceCorners(int32_t face, std::span<CZVector3, 4> out) const;
    // The same four corners in triangle-strip order, default or alternative
    // diagonal as chosen by shift mod 3. False for another face index.
    bool GetFaceCornersRotated(int32_t face, int32_t shift, std::span<CZVector3, 4> out) const;
    // The two corners of the edge that two faces share; false and nothing
    // written for equal, opposite or out-of-range faces.
    bool GetSharedEdge(int32_t faceA, int32_t faceB, std::span<CZVector3, 2> out) const;

    // Both empty: true; one empty: false; otherwise min and max each
    // CZVector3::IsNearRelative within tol.
    bool IsNearRelative(const CZBox3D& other, float tol) const;
};
