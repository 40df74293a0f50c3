#pragma once
// CZCircleCurve: a procedural curve whose control points lie on a circle or
// an arc in the xy plane around the origin: count points from angle 0 in
// steps of sweep / count (clockwise when the geometry is flipped). An arc
// shorter than a full turn gets its end point as one more control point; a
// full turn closes the curve.
//
// Parameters (ignored while the geometry is frozen): 10303100 point count
// (long, clamped to [3, 10000]), 10303101 radius (float), 10303102 sweep
// angle (float radians, clamped to [-2 pi, 2 pi]; NaN gives 2 pi).
//
// Stream record: the subdivision curve's, then int32 point count, float32
// radius, float32 sweep angle.
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/SubdivCurve.h"

namespace zcurve {
inline constexpr CZParamID kCirclePointCount = 10303100;
inline constexpr CZParamID kCircleRadius = 10303101;
inline constexpr CZParamID kCircleSweep = 10303102;
inline constexpr int32_t kMinCirclePoints = 3;
inline constexpr int32_t kMaxCirclePoints = 10000;
inline constexpr float kTwoPi = 6.2831853f;
}  // namespace zcurve

class CZCircleCurve : public CZSubdivCurve {
public:
    Z_DECLARE_CLASS_ID(zcid::kCircleCurve, CZSubdivCurve)
    Z_DECLARE_PARAMS(CZCircleCurve, CZSubdivCurve)

    // A new primitive builds its points at the first reading lock.
    CZCircleCurve() { SetForceRegeneration(true); }

    uint16_t GetRecordTag() const override { return 20278; }
    uint16_t GetRecordEndTag() const override { return 20279; }

    void CopyFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override;

    // Clamped as the parameters are; nothing while frozen.
    void SetPointCount(int32_t count);
    void SetRadius(float radius);
    void SetSweep(float sweep);
    int32_t GetPointCount() const { return m_count; }
    float GetRadius() const { return m_radius; }
    float GetSweep() const { return m_sweep; }

    static int32_t ClampPointCount(int32_t count);
    static float ClampSweep(float sweep);

private:
    int32_t m_count = 8;
    float m_radius = 1.0f;
    float m_sweep = zcurve::kTwoPi;
};
