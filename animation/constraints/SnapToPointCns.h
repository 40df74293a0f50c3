#pragma once
// CZSnapToPointCns (76): carries an object so that a snap point fixed on it
// comes to lie on the nearest of a list of target points, each fixed on its
// own reference pose with its own orientation. The object glides there over
// the transition time along the eased S-curve and turns at the same pace
// about its snap point.
//
// Each evaluation covers the fraction (e - p) / (1 - p) of what remains, p
// the eased progress reached so far and e the S-curve of the elapsed time:
// after every evaluation the part of the way covered equals e, whatever the
// frame rate, and a target that moves meanwhile is followed. Only forward
// clock time counts. With the choice locked the constraint keeps its target;
// unlocked, it looks for the nearest (lowest index on ties) at every
// evaluation.
//
// Parameters: 40207000 snap point (space 3: parent frame), 40207001
// transition time (never negative), 40207002 per-target selection flags
// only, 40207003 target positions and 40207004 target orientations (one
// element per target, in reference pose i's frame; space 3: parent frame;
// the orientation's auxiliary vector is the target position).
//
// Record after the constraint data: transition time (float), snap point (3
// floats), n (int32), n targets (position, then orientation). References:
// constrained pose (49), mixer (120), then the n reference poses (49).
#include "animation/AnimationClassIds.h"
#include "animation/constraints/GeometricCns.h"
#include "foundation/math/Pose.h"

#include <cstdint>
#include <vector>

namespace zsnapcns {
inline constexpr CZParamID kSnapPoint = 40207000;
inline constexpr CZParamID kTransitionTime = 40207001;
inline constexpr CZParamID kTargetSelection = 40207002;
inline constexpr CZParamID kTargetPosition = 40207003;
inline constexpr CZParamID kTargetOrientation = 40207004;
inline constexpr float kDefaultTransitionTime = 0.5f;
// The fewest record bytes a target takes: position and an orientation form
// of three Euler angles.
inline constexpr int64_t kMinTargetBytes = 13;
}  // namespace zsnapcns

class CZSnapToPointCns final : public CZGeometricCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kSnapToPointCns, CZConstraint)
    Z_DECLARE_PARAMS(CZSnapToPointCns, CZConstraint)

    uint16_t GetRecordTag() const override { return zcode::kSnapToPointCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kSnapToPointCns + 1; }

    // ---- Settings -----------------------------------------------------------------
    // Stores the constrained pose and mixer and registers with them (a
    // constraint made in code; streams carry the same through the record).
    void Setup(CZFullKS* pose, CZProcessor* mixer);
    // Appends a target on a reference pose: position and orientation in that
    // pose's frame.
    void AddTarget(CZFullKS* reference, const CZVector3& position, const CZOrientation& orientation);
    int32_t GetTargetCount() const { return static_cast<int32_t>(m_targets.size()); }
    CZFullKS* GetReferencePose(int32_t i) const;
    const CZPose* GetTarget(int32_t i) const;
    const CZVector3& GetSnapPoint() const { return m_snapPoint; }
    float GetTransitionTime() const { return m_transitionTime; }
    // max(0, value), NaN as 0; a change of IsTimeDependent is counted with
    // the scheduler.
    void SetTransitionTime(float seconds);
    int32_t GetCurrentTarget() const { return m_currentTarget; }
    bool IsChoiceLocked() const { return m_choiceLocked; }
    float GetProgress() const { return m_progress; }
    float GetElapsed() const { return m_elapsed; }
    // Starts the transition afresh at the clock's current time.
    void RestartTransition();
    // The world position of target i: its position through reference pose i.
    CZVector3 GetTargetWorldPosition(int32_t i) const;
    // Reference orientation i x target orientation i.
    CZOrientation GetTargetWorldOrientation(int32_t i) const;

    // ---- Parameters -----------------------------------------------------------------
    int32_t GetParamCount(CZParamID id) const override;
    void GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out) override;
    void SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) override;
    void GetRotationAt(CZParamID id, int32_t element, int32_t space, CZQuat& out) override;
    void SetRotationAt(CZParamID id, int32_t element, int32_t space, const CZQuat& v) override;
    void GetOriAt(CZParamID id, int32_t element, int32_t space, CZOrientation& out) override;
    void SetOriAt(CZParamID id, int32_t element, int32_t space, const CZOrientation& v) override;
    void GetParamAuxAt(CZParamID id, int32_t element, int32_t space, CZVector3& out) override;
    void GetParamAux(CZParamID id, int32_t space, CZVector3& out) override;
    void SetParamAuxAt(CZParamID id, int32_t element, int32_t space, const CZVector3& v) override;
    void SetParamAux(CZParamID id, int32_t space, const CZVector3& v) override;
    // Per-target selection flags of 40207002-40207004; other ids as the
    // entity keeps them.
    int32_t MarkParam(CZParamID id, int32_t element) override;
    void UnmarkParam(CZParamID id, int32_t element) override;
    bool IsParamMarked(CZParamID id, int32_t element) const override;
    bool HasMarkedParams() const override;

    // ---- Constraint -----------------------------------------------------------------
    CZEntity* GetReferenceObject() const override { return GetReferencePose(0); }

    // ---- Processor --------------------------------------------------------------------
    bool ListensToEdits() const override { return true; }
    bool IsParamObjectIndependent(CZParamID id) const override { return id != zsnapcns::kSnapPoint; }
    bool IsTimeDependent() const override { return m_transitionTime > 0.0f; }
    void Start() override;
    void UnlockTargetChoice() override;
    void LockTargetChoice() override { m_choiceLocked = true; }
    int32_t GetInputCount() const override { return GetTargetCount() + 2; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    [[nodiscard]] int32_t Evaluate() override;
    // After a user edit of the object its present place becomes the snapped
    // one: the snap point is moved onto the current target.
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Record -----------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    void Link() override;
    void Unlink() override;

private:
    struct ZTarget {
        ZEntityLink<CZFullKS> reference;
        CZPose pose;
        bool selected = false;             // 40207002
        bool positionSelected = false;     // 40207003
        bool orientationSelected = false;  // 40207004
    };
    void GetSnapPointParam(int32_t space, CZVector3& out) const;
    void SetSnapPointParam(int32_t space, const CZVector3& v);
    void SetTransitionTimeParam(int32_t space, float seconds);
    float GetTransitionTimeParam(int32_t) const { return m_transitionTime; }
    void GetTargetPosition(int32_t i, int32_t space, CZVector3& out) const;
    void SetTargetPosition(int32_t i, int32_t space, const CZVector3& v);
    void GetTargetOrientation(int32_t i, int32_t space, CZOrientation& out) const;
    void SetTargetOrientation(int32_t i, int32_t space, const CZOrientation& v);
    void GetFirstTargetPosition(int32_t space, CZVector3& out) const { GetTargetPosition(0, space, out); }
    void SetFirstTargetPosition(int32_t space, const CZVector3& v) { SetTargetPosition(0, space, v); }
    void GetFirstTargetOrientation(int32_t space, CZOrientation& out) const {
        GetTargetOrientation(0, space, out);
    }
    void SetFirstTargetOrientation(int32_t space, const CZOrientation& v) {
        SetTargetOrientation(0, space, v);
    }
    bool* SelectionFlag(CZParamID id, int32_t element);
    const bool* SelectionFlag(CZParamID id, int32_t element) const {
        return const_cast<CZSnapToPointCns*>(this)->SelectionFlag(id, element);
    }
    // The clock's current time; the last time when there is no clock.
    float Now() const;

    std::vector<ZTarget> m_targets;
    CZVector3 m_snapPoint{0.0f, 0.0f, 0.0f};
    float m_transitionTime = zsnapcns::kDefaultTransitionTime;
    int32_t m_currentTarget = -1;
    bool m_choiceLocked = true;
    float m_elapsed = 0.0f;
    float m_lastTime = 0.0f;
    float m_progress = 1.0f;
};
