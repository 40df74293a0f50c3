#pragma once
// CZPose: a placement, position then orientation. It maps local points to the
// parent frame as p' = M * p + position (M the orientation's matrix).
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/Result.h"

#include <cstdint>

class CZIStream;
class CZOStream;

class CZPose {
public:
    CZVector3 position;
    CZOrientation orientation;

    // Position 0 and the identity form.
    void SetIdentity() {
        position = {0.0f, 0.0f, 0.0f};
        orientation.SetIdentity();
    }
    // out = M * v + position.
    void LocalToParent(const CZVector3& v, CZVector3& out) const {
        CZVector3 r;
        r.SetRotatedByMatrix3(orientation.GetMatrix(), v);
        out = r + position;
    }
    // v = M^T * (v - position), in place.
    void ParentToLocal(CZVector3& v) const {
        v.SetInverseRotatedByMatrix3(v - position, orientation.GetMatrix());
    }
    // out = M * v.
    void GetRotated(const CZVector3& v, CZVector3& out) const {
        out.SetRotatedByMatrix3(orientation.GetMatrix(), v);
    }

    // Stream form: position (three floats), then the orientation's form.
    [[nodiscard]] int32_t WriteToStream(CZOStream& out) const {
        const int32_t rc = position.WriteToStream(out);
        return rc != zr::kOk ? rc : orientation.WriteToStream(out);
    }
    [[nodiscard]] int32_t ReadFromStream(CZIStream& in) {
        const int32_t rc = position.ReadFromStream(in);
        return rc != zr::kOk ? rc : orientation.ReadFromStream(in);
    }
};
