#pragma once
// ZBuildExtrusion: fills a mesh with the solid swept by a profile curve,
// straight along the profile's normal over a depth or along a path curve.
//
// The profile's control points (in curve order) are centred on their
// centroid, scaled by the profile pose's scale and laid flat in the xy plane
// with their normal (turned to have a non-negative z) along +z. Rings of
// these points are placed along the sweep, each scaled and twisted about the
// sweep direction by values interpolated from the start to the end value;
// consecutive rings are joined by quads, and a closed profile can be capped
// at both ends with triangles.
//
// With n profile points and R rings the builder appends n × R vertices laid
// out point-major (profile point k of ring i is first + k × R + i, first the
// vertex count before the call), then the cap triangles (start cap first)
// and the side quads (ring by ring, profile point by point, the band that
// closes a closed path last). The caller empties the mesh first.
//
// A straight sweep has segments + 1 rings (at least two). Along a path there
// is one ring per path control point; a path with fewer than two control
// points adds nothing, and along a closed path there are no caps and the
// last ring joins the first. Nothing is added when the profile (or the path
// followed) is not a curve, or when the mesh could not count what the sweep
// would add.
#include <cstdint>

class CZFullKS;
class CZMeshSurface;
class CZShape;

struct ZExtrusionParams {
    int32_t segments = 1;
    float depth = 1.0f;
    float startScale = 1.0f;
    float endScale = 1.0f;
    float startTwist = 0.0f;  // radians about the sweep direction
    float endTwist = 0.0f;
    bool startCap = true;
    bool endCap = true;
    bool followPath = false;
    bool profileClosed = true;
};

// ownerPose: the pose of the mesh's first owner object, used only when the
// profile shape has no pose (may be null). pathShape may be null.
void ZBuildExtrusion(CZMeshSurface& mesh, const CZFullKS* ownerPose, CZShape& profileShape,
                     CZShape* pathShape, const ZExtrusionParams& params);
