#pragma once
// CZDistCns (67): keeps one object at a fixed distance from another. Each
// evaluation places the constrained pose on the line from the reference's
// position through its own current position, at the stored distance, by
// writing the position channel of the constrained pose's mixer (default
// processor priority). When the two positions coincide the direction used
// last (initially +x) is taken. Dragging the constrained object captures the
// distance again.
//
// Parameters: 40202000 the distance (anything not above 0 stores 0),
// 40001000 the mix weight.
//
// Record after the constraint data: distance (float), last direction (three
// floats). References: constrained pose (49), reference pose (49), mixer
// (120).
#include "animation/AnimationClassIds.h"
#include "animation/constraints/ReferencePoseCns.h"

#include <cstdint>

namespace zdistcns {
inline constexpr CZParamID kDistance = 40202000;
}  // namespace zdistcns

class CZDistCns final : public CZReferencePoseCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kDistCns, CZConstraint)
    Z_DECLARE_PARAMS(CZDistCns, CZConstraint)

    uint16_t GetRecordTag() const override { return zcode::kDistCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kDistCns + 1; }

    // Reads the constrained and the reference position, writes the mixer's
    // position. Set up with Setup (pose, reference, mixer); the distance and
    // the last direction keep their values.
    CZDistCns() : CZReferencePoseCns({CZFullKS::kPosition, zmixer::kPosition}) {}

    float GetDistance() const { return m_distance; }
    void SetDistance(float distance) { m_distance = distance > 0.0f ? distance : 0.0f; }
    const CZVector3& GetLastDirection() const { return m_lastDirection; }

    // ---- Constraint -----------------------------------------------------------------
    void ClearCachedGizmo() override;

    // ---- Processor --------------------------------------------------------------------
    [[nodiscard]] int32_t Evaluate() override;
    // After the user moved the constrained object, its distance from the
    // reference becomes the stored distance.
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Record -----------------------------------------------------------------------
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    float m_distance = 0.0f;
    CZVector3 m_lastDirection{1.0f, 0.0f, 0.0f};
};
