#pragma once
// CZProperty: a stand-alone entity of a world that objects use and share:
// the pose (CZFullKS), the material (CZMaterial) and the macro-object info
// of room planning. It keeps the list of its owners, the entities that use
// it, first owner first (for a pose: its object).
#include "foundation/containers/FlexArray.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/stream/SceneClassIds.h"

class CZProperty : public CZIOEntity, public CZOwnerListOf<IZPropertyOwners> {
public:
    Z_DECLARE_CLASS_KIND(zcid::kProperty, CZIOEntity)

    CZProperty() = default;

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return true; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }
};
