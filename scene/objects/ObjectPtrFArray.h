#pragma once
// CZObjectPtrFArray: an array of object pointers (not owned) that can order
// its objects by their distance to a camera, farthest first.
#include "foundation/containers/FlexArray.h"

#include <cstdint>

class CZObject;

class CZObjectPtrFArray : public CZTypedFArray<CZObject*> {
public:
    using CZTypedFArray<CZObject*>::CZTypedFArray;

    // Orders by the distance each object cached in its last
    // CZObject::GetCameraDistance: -1 when a is farther, 1 when nearer.
    int32_t CompareItems(const void* a, const void* b) const override;
    // Brings every object's camera distance up to date for this camera, then
    // sorts farthest first (equal distances in no particular order).
    void SortByCameraDistance(const CZObject* camera);
};
