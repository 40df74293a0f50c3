#pragma once
// A shape that records what it tells its composite parents of vertex counts.
#include "scene/objects/Shape.h"

#include <cstdint>
#include <vector>

class CZRecordingShape : public CZShape {
public:
    void PropagateVerticesAdded(int32_t n) override {
        added.push_back(n);
        CZShape::PropagateVerticesAdded(n);
    }
    void PropagateVerticesRemoved(int32_t n) override {
        removed.push_back(n);
        CZShape::PropagateVerticesRemoved(n);
    }
    std::vector<int32_t> added, removed;
};
