/*
 * Sorting takes two passes: the objects first cache their distances to the camera, then the
 * comparison reads only those caches.
 */
#include "scene/objects/ObjectPtrFArray.h"

#include "scene/objects/Object.h"

#include <cstring>

int32_t CZObjectPtrFArray::CompareItems(const void* a, const void* b) const {
    CZObject* x = nullptr;
    CZObject* y = nullptr;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // A null entry counts as -1, so it sorts behind an object at distance 0.
    const float dx = x ? x->GetCachedCameraDistance() : -1.0f;
    const float dy = y ? y->GetCachedCameraDistance() : -1.0f;
    return dx > dy ? -1 : (dx < dy ? 1 : 0);
}

void CZObjectPtrFArray::SortByCameraDistance(const CZObject* camera) {
    for (CZObject* object : *this)
        if (object) object->GetCameraDistance(camera);
    // A single object still gets its distance refreshed above.
    if (GetCount() > 1) SortAll();
}
