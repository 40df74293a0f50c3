#include "raytrace/trees/ShapeRay.h"

#include "scene/objects/FullKS.h"

#include <limits>

void ZRayToShape(const CZFullKS& pose, const CZRTRay& world, CZRTRay& local) {
    pose.RayToLocal(world, local);
    const float f = local.directionLength;
    if (!(f > 0.0f)) return;
    local.tMin = world.tMin * f;
    // The largest float stays "no limit" rather than overflowing.
    const float largest = std::numeric_limits<float>::max();
    local.tMax = world.tMax >= largest / f ? largest : world.tMax * f;
}
