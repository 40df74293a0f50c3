#pragma once
// CZConstraint: the base of the constraints. Beside the mix weight it adds
// the questions every constraint answers (rest pose, freedoms, whether it is
// satisfied, offsets), a cached bounding box for its gizmo and an optional
// pair of thresholds whose meaning the concrete constraint defines (the
// contour constraint, for instance, tests its satisfaction distance against
// threshold 1 while inactive and threshold 2 while active).
//
// Stream data after the mixable data: has thresholds (one byte); when set,
// threshold 1 and threshold 2 (floats). Streams before 3.0.38 carry none of
// this; streams before 3.0.46 carry only threshold 1, and threshold 2 takes
// its value.
#include "foundation/math/Box3D.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "scene/processing/MixableProcessor.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>

class CZFullKS;

class CZConstraint : public CZMixableProcessor {
public:
    Z_DECLARE_CLASS_KIND(zcid::kConstraint, CZMixableProcessor)

    // How free a pose channel is (GetOrientationFreedom, GetPositionFreedom).
    static constexpr int32_t kFreedomFixed = 0;
    static constexpr int32_t kFreedomPartial = 1;  // the value gives the free axis
    static constexpr int32_t kFreedomInPlane = 2;  // free within a plane the constraint keeps
    static constexpr int32_t kFreedomFree = 3;

    CZConstraint() = default;

    bool IsConstraint() const override { return true; }

    // ---- Questions every constraint answers ----------------------------------
    // A copy of this constraint for another object; the caller owns it. The
    // base makes none.
    virtual CZConstraint* CloneForObject(CZEntity* /*object*/) { return nullptr; }
    // The pose the constraint holds its object in when nothing moves it.
    virtual void GetRestPosition(CZVector3& out) const { out = {0.0f, 0.0f, 0.0f}; }
    virtual void GetRestOrientation(CZOrientation& out) const { out.SetIdentity(); }
    // The pose that the constraint constrains, and the entity it follows.
    virtual CZFullKS* GetConstrainedObject() const = 0;
    virtual CZEntity* GetReferenceObject() const = 0;
    // A freedom code; for kFreedomPartial the value holds the free axis. The
    // base answers kFreedomFree with an empty value.
    virtual int32_t GetOrientationFreedom(CZTypedValue& value) const;
    virtual int32_t GetPositionFreedom(CZTypedValue& value) const;
    virtual bool IsSatisfied() const { return true; }
    // Captures the offsets again after the poses were set directly.
    virtual void RecaptureAll() {}
    // Whether the constraint keeps captured offsets. Not const: a constraint
    // may switch itself to a mode without offsets while it answers.
    virtual void HasOffsets(bool& out) { out = false; }
    virtual void ResetSolver() {}
    // Recomputes the gizmo box and clears the stale mark; the base leaves an
    // empty box.
    virtual void ClearCachedGizmo();

    // ---- Sticky ----------------------------------------------------------------
    // Set on the constraints the room planner makes when a snap binds an
    // object to another (a run-time mark, in no record).
    bool IsSticky() const { return m_sticky; }
    void SetSticky(bool on) { m_sticky = on; }

    // ---- Gizmo box -------------------------------------------------------------
    // The gizmo's bounds, recomputed first (ClearCachedGizmo) when stale.
    const CZBox3D& GetCachedBox();
    bool IsGizmoBoxStale() const { return m_boxStale; }
    // The box must be recomputed before its next use.
    void MarkGizmoBoxStale() { m_boxStale = true; }

    // ---- Thresholds ------------------------------------------------------------
    bool HasThresholds() const { return m_hasThresholds; }
    float GetThreshold1() const { return m_threshold1; }
    float GetThreshold2() const { return m_threshold2; }
    void SetThresholds(float threshold1, float threshold2);
    void RemoveThresholds();

    // ---- Stream ----------------------------------------------------------------
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    // Stores a freshly computed gizmo box and clears the stale mark.
    void SetCachedBox(const CZBox3D& box);

private:
    CZBox3D m_gizmoBox;  // default-made: empty
    bool m_boxStale = true;
    bool m_sticky = false;
    bool m_hasThresholds = false;
    float m_threshold1 = 0.0f;
    float m_threshold2 = 0.0f;
};
