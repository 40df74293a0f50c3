#pragma once
// The parameter manipulators: interactive processors that drive one element
// of an entity's parameter from the mouse. CZPosParamManipulator drives a
// three-float vector by the pointer's move in the world, or a two-float
// vector by the pointer's move across the port; CZOriParamManipulator
// drives an orientation through the trackball.
//
// Made by class id only (record tags 1, never streamed). Whoever starts the
// drag gives the target (entity, parameter id, element index), then the
// press: the start value and press state (position) or the trackball
// (orientation), and, for the orientation, the drag flag while the button
// is held. Each has one output, (target, parameter id), and writes it with
// the entity's element setters: vectors and orientations in the parent
// frame (selector 3), two-float vectors as they are (selector 0).
//
// Without the main view's camera, its port or a pointer an evaluation
// writes nothing and answers 5555, as it does without a target.
#include "foundation/math/Vector3.h"
#include "geometry/modifiers/GeomModifier.h"
#include "interaction/InteractionClassIds.h"
#include "interaction/navigation/Trackball.h"
#include "scene/processing/Processor.h"

#include <cstdint>

// What both share: the target, its output and the run-time-only answers.
class CZParamManipulator : public CZProcessor {
public:
    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }
    bool IsInteractive() const override { return true; }

    // Leaves the old target's writer list and joins the new one's.
    void SetTarget(CZIOEntity* target, CZParamID id, int32_t element);
    CZIOEntity* GetTarget() const { return m_target.Get(); }
    CZParamID GetTargetParam() const { return m_param; }
    int32_t GetTargetElement() const { return m_element; }

    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // Leaves the target's list; no target, parameter -1, element -1.
    void Reset() override;

protected:
    ZEntityLink<CZIOEntity> m_target;
    CZParamID m_param = zparam::kNone;
    int32_t m_element = -1;
};

class CZPosParamManipulator : public CZParamManipulator {
public:
    Z_DECLARE_CLASS_ID(zcid::kPosParamManipulator, CZProcessor)

    // A two-float target snaps to this fraction of the grid step.
    static constexpr float kTwoFloatGridFactor = 0.05f;

    // The value at the press (x and y only for a two-float target).
    void SetStartValue(const CZVector3& value) { m_start = value; }
    // The press pixel and, for a three-float target, the press point (the
    // near-plane point under the press pixel, scaled and offset as below).
    void SetPressState(int32_t x, int32_t y, const CZVector3& point);
    // Pointer points are scaled, then offset, before they are compared
    // with the press point (scale 1, no offset at first).
    void SetPointTransform(float scale, const CZVector3& offset);
    // Each component goes to the nearest multiple of a step > 0 (of
    // step x 0.05 for a two-float target), halves away from zero.
    void SetGridStep(float step) { m_gridStep = step; }

    // Three-float target: start + (P - press point), P the scaled and offset
    // near-plane point under the pointer. Two-float target: start + the
    // pointer's move in port widths and heights (up is positive); 5555 on a
    // port without width or height. Any other kind is driven as a two-float
    // target (the entity's two-float setter decides what it stores).
    [[nodiscard]] int32_t Evaluate() override;

private:
    CZVector3 m_start;
    int32_t m_pressX = 0;
    int32_t m_pressY = 0;
    CZVector3 m_pressPoint;
    float m_scale = 1.0f;
    CZVector3 m_offset;
    float m_gridStep = 0.0f;
};

class CZOriParamManipulator : public CZParamManipulator {
public:
    Z_DECLARE_CLASS_ID(zcid::kOriParamManipulator, CZProcessor)

    static constexpr int32_t kDefaultKind = 11;

    void SetTrackballKind(int32_t kind) { m_kind = kind; }
    int32_t GetTrackballKind() const { return m_kind; }
    // The press: the trackball starts from the reference orientation about
    // the centre with the radius, set to the view of the main camera and
    // the kind, pressed at the pointer point through the centre. False
    // (nothing changed) without a view.
    bool StartTrackball(const CZOrientation& reference, const CZVector3& centre, float radius);
    void SetDragActive(bool on) { m_dragActive = on; }
    bool IsDragActive() const { return m_dragActive; }
    const CZTrackball& GetTrackball() const { return m_trackball; }

    // While the drag is active: the trackball follows the pointer point
    // through its centre and its result (delta x reference) is written.
    [[nodiscard]] int32_t Evaluate() override;

private:
    int32_t m_kind = kDefaultKind;
    CZTrackball m_trackball;
    bool m_dragActive = false;
};
