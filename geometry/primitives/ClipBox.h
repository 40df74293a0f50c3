#pragma once
// CZClipBox: a cube that a camera carries to limit what is repainted and
// ray traced: it projects its vertices through the camera and keeps the
// pixel rectangle they cover. Its name is never streamed.
//
// Stream record: the cube's.
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/primitives/MeshCube.h"
#include "scene/objects/ClipBoxView.h"

class CZCamera;
struct ZViewportRect;

class CZClipBox : public CZMeshCube, public IZClipBoxView {
public:
    Z_DECLARE_CLASS_ID(zcid::kClipBox, CZMeshCube)

    CZClipBox() { InvalidateScreenRect(); }

    uint16_t GetRecordTag() const override { return zcode::kClipBox; }
    uint16_t GetRecordEndTag() const override { return zcode::kClipBox + 1; }
    bool MayReplaceInPlace() const override { return false; }
    bool IsExposedByName() const override { return false; }

    // The edges as red lines.
    void Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) override;
    void ResetCustomParams() override;
    void ClearGeometry() override;

    // Not valid, every bound -1.
    void InvalidateScreenRect();
    // Projects every vertex, taken into the world through the pose of the
    // first owner, and bounds the pixels of those the camera projects into
    // the viewport. Without an owner pose nothing projects. Valid once a
    // vertex projected; an update without one leaves the flag alone.
    void UpdateScreenRect(const ZViewportRect& viewport, CZCamera& camera) override;
    // The bounds; answers the valid flag.
    bool GetScreenRect(int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) const override;
    // Whether the box clips the scene; the viewer turns it off around a frame
    // unless the camera's options ask for clipping, and on again after it.
    void SetClipping(bool on) override { m_clipping = on; }
    bool IsClipping() const override { return m_clipping; }

private:
    bool m_valid = false;
    bool m_clipping = true;
    int32_t m_minX = -1;
    int32_t m_maxX = -1;
    int32_t m_minY = -1;
    int32_t m_maxY = -1;
};
