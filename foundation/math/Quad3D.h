#pragma once
// CZQuad3D: a planar quad of four corners in order around it, with its plane
// (through corner 0, Newell normal) and centre (the corners' average). The
// snapping and collision engines measure face-to-face distances with it.
#include "foundation/math/Plane.h"
#include "foundation/math/Vector3.h"

#include <array>
#include <span>

class CZOrientation;

class CZQuad3D {
public:
    CZPlane plane;
    std::array<CZVector3, 4> corners{};
    CZVector3 centre;

    // Stores the corners and derives centre and plane. False for a quad
    // without area, whose normal is then (0, 0, 1).
    bool SetFromCorners(std::span<const CZVector3, 4> c);
    // A frame with x along the first non-zero edge from corner 0 and z along
    // the normal; without such an edge the rotation of +z onto the normal.
    void GetOrientation(CZOrientation& out) const;
    // Squared distance between this quad and other, measured from a corner
    // whose projection falls inside the other quad, or else from a corner's
    // projection to the nearest edge of the other quad. outA and outB (each
    // optional) receive the corner and its nearest point on the other quad.
    float GetDistanceSquaredTo(const CZQuad3D& other, CZVector3* outA = nullptr,
                               CZVector3* outB = nullptr) const;
};
