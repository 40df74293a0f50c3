#pragma once
// CZMeshLowRes: a mesh surface with no parameters of its own that serves as
// the low-resolution copy of a mesh (CZMeshSurface::MakeLowResCopy). It
// answers the class id and stream tags of CZMeshSurface, so what is written
// from it is read back as a mesh surface; it is created by its internal
// class id.
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"

class CZMeshLowRes final : public CZMeshSurface {
public:
    static constexpr int32_t kInternalClassID = zcid::kMeshLowRes;
};
