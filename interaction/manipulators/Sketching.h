#pragma once
// CZSketching: draws a curve with the mouse. Each evaluation takes the point
// under the pointer on the plane through the world origin that faces the
// main view's camera; once it lies farther than the square root of the
// minimum step (0.1) from the last point taken, it is appended, in the
// target shape's frame and on the grid, as a control point of the
// subdivision curve the shape shows.
//
// Made by class id only (record tags 1, never streamed). Whoever starts a
// sketch gives the target shape (SetTarget) and adds the processor enabled.
// Without the main view's camera, its port or a pointer, or without a
// target whose geometry is a subdivision curve, an evaluation writes
// nothing and answers 5555.
#include "foundation/math/Vector3.h"
#include "geometry/modifiers/GeomModifier.h"
#include "interaction/InteractionClassIds.h"
#include "scene/objects/Shape.h"
#include "scene/processing/Processor.h"

#include <cstdint>

class CZSubdivCurve;

class CZSketching : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(zcid::kSketching, CZProcessor)

    static constexpr float kDefaultMinStep = 0.1f;

    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }
    bool IsInteractive() const override { return true; }

    void SetTarget(CZShape* shape);
    CZShape* GetTarget() const { return m_target.Get(); }
    // Each coordinate of a point appended goes to the nearest multiple of
    // a step > 0, halves away from zero.
    void SetGridStep(float step) { m_gridStep = step; }
    // The last point taken (world), the origin at first.
    const CZVector3& GetLastPoint() const { return m_lastPoint; }

    [[nodiscard]] int32_t Evaluate() override;
    // Forgets the target.
    void Reset() override;

private:
    CZSubdivCurve* TargetCurve() const;

    ZEntityLink<CZShape> m_target;
    CZVector3 m_lastPoint;
    float m_minStep = kDefaultMinStep;
    float m_gridStep = 0.0f;
};
