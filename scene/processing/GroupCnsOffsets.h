#pragma once
// The group constraint (class 66, a pose constraint that holds an object
// nested in a group at an offset from the group's pose) as page script
// reads and writes an object's relative pose while the object is grouped.
// The animation layer's pose constraints implement it.
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"

class IZGroupCnsOffsets {
public:
    virtual ~IZGroupCnsOffsets() = default;
    // The position offset (three floats, the group's frame).
    virtual const CZVector3& GetRelPosition() const = 0;
    virtual void SetRelPosition(const CZVector3& offset) = 0;
    // The orientation offset.
    virtual const CZOrientation& GetRelOrientation() const = 0;
    virtual void SetRelOrientation(const CZOrientation& offset) = 0;
    // The scale factors; each component is kept at a magnitude of at least
    // 0.01 with its sign.
    virtual const CZVector3& GetScaleFactors() const = 0;
    virtual void SetScaleFactors(const CZVector3& factors) = 0;
};
