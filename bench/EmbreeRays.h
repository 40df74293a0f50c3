// One ray cast through Embree the way the benchmarks ask the kd-trees: from
// an origin along a direction up to a far distance, for the nearest hit or
// for any.
#pragma once

#include "foundation/math/Vector3.h"

#include <embree3/rtcore.h>

namespace zbench {

// The nearest hit's distance, 0 for a ray that any hit blocks, -1 for none.
inline float EmbreeCast(RTCScene scene, const CZVector3& origin, const CZVector3& direction, float far,
                        bool any) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    RTCRay& ray = rh.ray;
    ray.org_x = origin.x;
    ray.org_y = origin.y;
    ray.org_z = origin.z;
    ray.dir_x = direction.x;
    ray.dir_y = direction.y;
    ray.dir_z = direction.z;
    ray.tnear = 0.0f;
    ray.tfar = far;
    ray.mask = 0xFFFFFFFFu;
    ray.time = 0.0f;
    ray.flags = 0;
    if (any) {
        rtcOccluded1(scene, &context, &ray);
        return ray.tfar < 0.0f ? 0.0f : -1.0f;
    }
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &rh);
    return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? ray.tfar : -1.0f;
}

}  // namespace zbench
