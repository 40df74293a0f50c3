#pragma once
// IZGeometryOwner: what a geometry tells the shapes that show it (the
// entries of its owner list that are shapes, class id 12). The shape
// implements it; the geometry, which lives above the scene layer, knows its
// owners only as entities.
#include <cstdint>

class IZGeometryOwner {
public:
    virtual ~IZGeometryOwner() = default;
    // The geometry gained (lost) n vertices: the composite objects that hold
    // the shape shift the cumulative vertex offsets after it by +n (-n) and
    // pass the change on to their own parents.
    virtual void PropagateVerticesAdded(int32_t n) = 0;
    virtual void PropagateVerticesRemoved(int32_t n) = 0;
};
