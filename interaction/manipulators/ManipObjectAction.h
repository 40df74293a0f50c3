#pragma once
// The drag actions on macro objects. CZManipObjectAction (class 184) drags
// its one target object; CZManipSelectionAction (class 185) drags every
// selected macro object that the chosen mode allows. Execute starts a drag
// through the framework's object mover (shared: found or made, class 96),
// Stop commits the final poses through the KS edit driver, applies the snap
// result with its sticky constraint and may throw the object on with a
// rigid-body simulator (1 - friction as its damping).
//
// Parameters: 50006000 translation mode (1..14), 50006001 rotation mode
// (1..16), 50006002 scale mode (1..12), 50006012 pivot mode (1..5), all
// long, out-of-range values ignored; 50006004 custom pivot (vector, in the
// target's local frame; with the selector 3, pivot mode 3 or 5 and one
// target, given in its parent frame); 50006016, 50006018, 50006021 the
// match, preview outline and preview wire colours; 50006007 mix weight,
// 50006010 friction [0, 1], 50006011 step, 50006013 drag transparency
// [0, 1], 50006019 preview transparency [0, 1], 50006020 preview period
// (>= 0); bools 50006022 signed-angle rotation, 50006003 keep volume,
// 50006005 / 50006006 the two processor flags (each clears the other),
// 50006008 rebind joints, 50006009 throw, 50006014 collision testing,
// 50006015 snapping, 50006017 snap preview.
#include "behaviours/actions/Action.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"
#include "interaction/InteractionClassIds.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/Object.h"

#include <cstdint>
#include <vector>

class CZFullKS;
class CZKSManipulator;
class CZObject;
class CZSelectionInfo;
class IZFramework;

// Rebinds the joint constraints writing the pose's mixers so that each
// joint's reference object follows the dragged one: the reference's own
// joints first, then the joint gets the reference's pose mixer of its
// priority. Each pose is visited once, so two objects jointed to each other
// end the walk.
void ZRebindJointMixers(IZFramework& framework, CZFullKS* pose);

class CZManipObjectAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kManipObjectAction, CZAction)
    Z_DECLARE_PARAMS(CZManipObjectAction, CZAction)
    // A drag follows the sensor's activation and ends on its deactivation:
    // edge filters 1 and 2, stop mode 2; the other answers the base's.
    static constexpr ZTriggerRules kDragRules{
        .edgeFilters = ZTriggerValues::Only({1, 2}),
        .stopModes = ZTriggerValues::Only({2}),
    };
    static constexpr CZParamID kTranslationModeParam = 50006000;
    static constexpr CZParamID kRotationModeParam = 50006001;
    static constexpr CZParamID kScaleModeParam = 50006002;
    static constexpr CZParamID kKeepVolumeParam = 50006003;
    static constexpr CZParamID kCustomPivotParam = 50006004;
    static constexpr CZParamID kFlag1Param = 50006005;
    static constexpr CZParamID kFlag2Param = 50006006;
    static constexpr CZParamID kMixWeightParam = 50006007;
    static constexpr CZParamID kRebindJointsParam = 50006008;
    static constexpr CZParamID kThrowParam = 50006009;
    static constexpr CZParamID kFrictionParam = 50006010;
    static constexpr CZParamID kStepParam = 50006011;
    static constexpr CZParamID kPivotModeParam = 50006012;
    static constexpr CZParamID kDragTransparencyParam = 50006013;
    static constexpr CZParamID kCollisionTestingParam = 50006014;
    static constexpr CZParamID kSnappingParam = 50006015;
    static constexpr CZParamID kMatchColorParam = 50006016;
    static constexpr CZParamID kSnapPreviewParam = 50006017;
    static constexpr CZParamID kPreviewOutlineColorParam = 50006018;
    static constexpr CZParamID kPreviewTransparencyParam = 50006019;
    static constexpr CZParamID kPreviewPeriodParam = 50006020;
    static constexpr CZParamID kPreviewWireColorParam = 50006021;
    static constexpr CZParamID kSignedAngleParam = 50006022;

    // The manipulated parameters of the target's pose.
    static constexpr int32_t kPosition = 20002000;
    static constexpr int32_t kOrientation = 20002004;
    static constexpr int32_t kScale = 20002005;

    CZManipObjectAction() = default;
    ~CZManipObjectAction() override;

    uint16_t GetRecordTag() const override { return zcode::kManipObjectAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kManipObjectAction + 1; }

    // ---- Settings -------------------------------------------------------------
    CZObject* GetTarget() const;
    // Unlinks the old target, links the new one.
    void SetTarget(CZObject* object);
    int32_t GetManipulatedParam() const { return m_param; }
    void SetManipulatedParam(int32_t id) { m_param = id; }
    int32_t GetTranslationMode() const { return m_translationMode; }
    void SetTranslationMode(int32_t mode);
    int32_t GetRotationMode() const { return m_rotationMode; }
    void SetRotationMode(int32_t mode);
    int32_t GetScaleMode() const { return m_scaleMode; }
    void SetScaleMode(int32_t mode);
    int32_t GetPivotMode() const { return m_pivotMode; }
    void SetPivotMode(int32_t mode);
    void GetCustomPivot(int32_t selector, CZVector3& out) const;
    void SetCustomPivot(int32_t selector, const CZVector3& v);
    const CZVector3& GetStoredPivot() const { return m_pivot; }
    void GetMatchColor(CZColor& out) const { out = m_matchColor; }
    void SetMatchColor(const CZColor& c);
    void GetPreviewOutlineColor(CZColor& out) const { out = m_outlineColor; }
    void SetPreviewOutlineColor(const CZColor& c);
    void GetPreviewWireColor(CZColor& out) const { out = m_wireColor; }
    void SetPreviewWireColor(const CZColor& c);
    float GetMixWeight() const { return m_mixWeight; }
    void SetMixWeight(float w);
    float GetFriction() const { return m_friction; }
    void SetFriction(float f);
    float GetStep() const { return m_step; }
    void SetStep(float s) { m_step = s; }
    float GetDragTransparency() const { return m_dragTransparency; }
    void SetDragTransparency(float t);
    float GetPreviewTransparency() const { return m_previewTransparency; }
    void SetPreviewTransparency(float t);
    float GetPreviewPeriod() const { return m_previewPeriod; }
    void SetPreviewPeriod(float seconds);
    bool GetSignedAngle() const { return m_signedAngle; }
    void SetSignedAngle(bool on) { m_signedAngle = on; }
    bool GetKeepVolume() const { return m_keepVolume; }
    void SetKeepVolume(bool on) { m_keepVolume = on; }
    bool GetFlag1() const { return m_flag1; }
    void SetFlag1(bool on);
    bool GetFlag2() const { return m_flag2; }
    void SetFlag2(bool on);
    bool GetRebindJoints() const { return m_rebindJoints; }
    void SetRebindJoints(bool on) { m_rebindJoints = on; }
    bool GetThrow() const { return m_throw; }
    void SetThrow(bool on) { m_throw = on; }
    bool GetCollisionTesting() const { return m_collisionTesting; }
    void SetCollisionTesting(bool on);
    bool GetSnapping() const { return m_snapping; }
    void SetSnapping(bool on);
    bool GetSnapPreview() const { return m_snapPreview; }
    void SetSnapPreview(bool on);

    // The object mover of a running drag; null when idle.
    CZKSManipulator* GetMover() const;

    // ---- Targets ----------------------------------------------------------------
    // Object action: the target; selection action: the selection.
    virtual CZEntity* GetMainTarget() const;
    virtual int32_t GetDragTargetCount() const;
    virtual CZObject* GetDragTarget(int32_t i) const;
    void LinkTargets();
    void UnlinkTargets();

    // ---- CZAction ---------------------------------------------------------------
    void Execute(float lateness) override;
    void Stop() override;
    bool IsRunning() const override { return GetMover() != nullptr; }
    int32_t GetTargetCount() const override { return GetDragTargetCount(); }
    CZEntity* GetTarget(int32_t i) const override;
    const ZTriggerRules& GetTriggerRules() const override { return kDragRules; }

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // Starts the drag on the current drag targets.
    void StartDrag();
    // Ends it; the mover is forgotten.
    void StopDrag();
    int32_t m_pivotMode = 5;

private:
    CZEntityAddr m_target;
    CZEntityAddr m_mover;
    int32_t m_param = -1;
    int32_t m_translationMode = 1;
    int32_t m_rotationMode = 1;
    int32_t m_scaleMode = 1;
    CZVector3 m_pivot;
    CZColor m_matchColor{1.0f, 1.0f, 1.0f, 1.0f};
    CZColor m_outlineColor{1.0f, 1.0f, 1.0f, 1.0f};
    CZColor m_wireColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_mixWeight = 1.0f;
    float m_friction = 0.05f;
    float m_step = 0.0f;
    float m_dragTransparency = 0.0f;
    float m_previewTransparency = 0.5f;
    float m_previewPeriod = 1.0f;
    bool m_signedAngle = false;
    bool m_keepVolume = false;
    bool m_flag1 = false;
    bool m_flag2 = false;
    bool m_rebindJoints = false;
    bool m_throw = false;
    bool m_collisionTesting = false;
    bool m_snapping = false;
    bool m_snapPreview = true;
};

class CZManipSelectionAction : public CZManipObjectAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kManipSelectionAction, CZManipObjectAction)

    CZManipSelectionAction() { m_pivotMode = 2; }
    ~CZManipSelectionAction() override;

    uint16_t GetRecordTag() const override { return zcode::kManipSelectionAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kManipSelectionAction + 1; }

    CZSelectionInfo* GetSelection() const;
    void SetSelection(CZSelectionInfo* selection);

    CZEntity* GetMainTarget() const override;
    int32_t GetDragTargetCount() const override { return static_cast<int32_t>(m_targets.size()); }
    CZObject* GetDragTarget(int32_t i) const override;

    // Stops a running drag, takes the selected objects the mode allows,
    // links them and starts.
    void Execute(float lateness) override;
    // The drag ends, the targets are unlinked and the list emptied.
    void Stop() override;
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    CZEntityAddr m_selection;
    std::vector<CZEntityAddr> m_targets;
};
