#pragma once
// CZSurface: the surface level between CZGeometry and CZMeshSurface. It is
// never instantiated on its own and has no stream class code; it adds the
// single-sided flag (parameter 10304000): back faces do not count, so ray
// tests ignore faces seen from behind and hit normals are not turned toward
// the ray.
#include "geometry/GeometryClassIds.h"
#include "geometry/model/Geometry.h"

namespace zsurfaceparam {
inline constexpr CZParamID kSingleSided = 10304000;
}  // namespace zsurfaceparam

class CZSurface : public CZGeometry {
public:
    Z_DECLARE_CLASS_KIND(zcid::kSurface, CZGeometry)
    Z_DECLARE_PARAMS(CZSurface, CZGeometry)

    bool IsSingleSided() const { return m_singleSided; }
    void SetSingleSided(bool singleSided) { m_singleSided = singleSided; }

private:
    bool m_singleSided = true;  // read and written without a lock
};
