#pragma once
// CZDataMap: the base of every shared data entity of a world (geometry,
// animation maps, images, ...). A data map is used by objects (a shape uses
// its geometry) and keeps the list of its users, in the order they joined;
// the first is the primary owner.
#include "foundation/containers/FlexArray.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/OwnerLists.h"

#include <cstdint>

class CZDataMap : public CZIOEntity, public CZOwnerListOf<IZDataMapOwners> {
public:
    Z_DECLARE_CLASS_KIND(zcid::kDataMap, CZIOEntity)

    CZDataMap() = default;
    ~CZDataMap() override = default;

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return true; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }
};

// Typed arrays of data maps (see foundation/containers/FlexArray.h).
Z_DECLARE_FARRAY(CZDataMapPtrFArray, CZDataMap*)
