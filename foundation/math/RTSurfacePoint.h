#pragma once
// CZRTSurfacePoint: the ray tracer's record of a surface hit. It begins with
// the hit geometry a surface interpolates (position, normal, texture
// coordinates and their surface derivatives), so a mesh fills it in place;
// beyond that only the fields the ray differentials read and write are
// declared here, and the ray tracer adds the rest of its hit record.
#include "foundation/math/RTRay.h"
#include "foundation/math/Vector3.h"

#include <cstdint>
#include <span>

struct CZRTSurfacePoint : CZRTHitGeometry {
    // Screen-space derivatives: the change of the hit position and of the
    // texture coordinates per pixel step in x and in y.
    CZVector3 dPdx;
    CZVector3 dPdy;
    float dudx = 0.0f;
    float dudy = 0.0f;
    float dvdx = 0.0f;
    float dvdy = 0.0f;
    // 1: no screen-space derivatives; 0: they are valid.
    uint8_t flags = 0;

    // rays: origin and direction of the ray one pixel over in x, then of the
    // ray one pixel over in y. Meets both with the hit's tangent plane for
    // dP/dx and dP/dy (an offset ray parallel to the plane gives the hit
    // itself); with withUV also solves for the texture-coordinate
    // derivatives (1, 0, 0, 1 when the system is singular). Clears flags.
    void ComputeDifferentials(std::span<const CZVector3, 4> rays, bool withUV);
};
