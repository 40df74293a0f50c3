#pragma once
// CZNullObject: an object without content that stands as a transform,
// drawn as a small axis cross. Its local box is empty and stays so.
//
// CZ3DCursor: the null object that stands for the pointer in 3D. It draws
// nothing of its own (its label follows the pointer) and carries a list of
// poses, each with a value (parameter 30300000, element i) and a mark; what
// those stand for is up to the behaviours that fill them.
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <vector>

class CZNullObject : public CZUnitObject {
public:
    Z_DECLARE_CLASS_ID(zcid::kNullObject, CZUnitObject)

    CZNullObject();

    uint16_t GetRecordTag() const override { return zcode::kNullObject; }
    uint16_t GetRecordEndTag() const override { return zcode::kNullObject + 1; }
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return false; }
    bool IsWorld() const override { return false; }

    const CZBox3D* GetLocalBBox() override { return &m_localBox; }
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;
    // Custom-parameter reset, then the object copy.
    void UpdateFrom(const CZEntity& other) override;

private:
    CZBox3D m_localBox;
};
