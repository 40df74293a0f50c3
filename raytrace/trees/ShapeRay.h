#pragma once
// Rays carried into a shape's frame and distances carried back. The pose
// may scale: the local direction is normalised, so a world distance t is the
// local distance t x (length of the world direction in the shape's frame).
// Every shape test converts through these two functions, so that distances
// of different shapes compare as world distances.
#include "foundation/math/RTRay.h"

class CZFullKS;

// The ray in the pose's frame (CZFullKS::RayToLocal) with tMin and tMax
// scaled to local distances; the local ray's directionLength is the factor.
void ZRayToShape(const CZFullKS& pose, const CZRTRay& world, CZRTRay& local);

// A local distance of a ray from ZRayToShape as a world distance.
inline float ZShapeDistanceToWorld(const CZRTRay& local, float t) {
    return local.directionLength > 0.0f ? t / local.directionLength : t;
}
