#pragma once
// CZRectangleCurve: a procedural closed curve through the four corners of a
// width x height rectangle centred at the origin in the xy plane, counter-
// clockwise from (w/2, h/2) (clockwise when the geometry is flipped).
//
// Parameters (ignored while the geometry is frozen): 10303200 width, 10303201
// height (floats).
//
// Stream record: the subdivision curve's, then float32 width, float32 height.
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/SubdivCurve.h"

namespace zcurve {
inline constexpr CZParamID kRectangleWidth = 10303200;
inline constexpr CZParamID kRectangleHeight = 10303201;
}  // namespace zcurve

class CZRectangleCurve : public CZSubdivCurve {
public:
    Z_DECLARE_CLASS_ID(zcid::kRectangleCurve, CZSubdivCurve)
    Z_DECLARE_PARAMS(CZRectangleCurve, CZSubdivCurve)

    // A new primitive builds its points at the first reading lock.
    CZRectangleCurve() { SetForceRegeneration(true); }

    uint16_t GetRecordTag() const override { return 20280; }
    uint16_t GetRecordEndTag() const override { return 20281; }

    void CopyFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override;

    // Nothing while frozen.
    void SetWidth(float width);
    void SetHeight(float height);
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }

private:
    float m_width = 4.0f;
    float m_height = 2.0f;
};
