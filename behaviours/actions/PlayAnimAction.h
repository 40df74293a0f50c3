#pragma once
// CZPlayAnimAction (class 182): plays one animation driver from its start
// or from its end; pauses, continues and stops it. While it runs, the
// driver is enabled and the action hears its finished event, which stops
// it. Under a host input handler it saves the value the driver's target
// had, so that Restore can put it back.
//
// Parameters 50014000 to 50014005 are the driver's own (interpolation, end
// behaviour, additive, speed, mix weight, relative) under the driver's ids;
// without a driver the action does not have them. 50014006 is the driver's
// edit-ignoring flag (true: the driver does not listen to edits).
//
// Record: in saved states only (1.0.838 on, purpose code 1) the saved
// block; references: the driver (class 82).
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/TimedAction.h"

#include <cfloat>
#include <cstdint>

class CZPlayAnimAction : public CZTimedAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kPlayAnimAction, CZTimedAction)
    Z_DECLARE_PARAMS(CZPlayAnimAction, CZTimedAction)
    static constexpr CZParamID kInterpolationParam = 50014000;
    static constexpr CZParamID kEndModeParam = 50014001;
    static constexpr CZParamID kAdditiveParam = 50014002;
    static constexpr CZParamID kSpeedParam = 50014003;
    static constexpr CZParamID kWeightParam = 50014004;
    static constexpr CZParamID kRelativeParam = 50014005;
    static constexpr CZParamID kIgnoreEditsParam = 50014006;
    static constexpr float kIdleStart = FLT_MAX;

    CZPlayAnimAction() = default;

    uint16_t GetRecordTag() const override { return zcode::kPlayAnimAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kPlayAnimAction + 1; }

    void SetDriver(CZProcessor* driver);

    // CZAction
    void Execute(float lateness) override;
    void PlayBackwardFromEnd() override { Start(false, 0.0f); }
    void PlayForward() override { PlayDirection(true); }
    void PlayBackward() override { PlayDirection(false); }
    void Stop() override;
    void Pause() override;
    void GotoStart() override;
    void GotoEnd() override;
    float GetDuration() const override;
    bool IsRunning() const override { return m_running != 0; }
    bool IsPaused() const override { return m_paused != 0; }
    bool DependsOnParam(CZEntity* entity, CZParamID id) const override;
    int32_t GetSourceCount() const override { return 1; }
    CZEntity* GetSource(int32_t) const override { return GetDriver(); }
    int32_t GetTargetCount() const override { return 1; }
    CZEntity* GetTarget(int32_t) const override { return GetDriverTarget(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kAnimation; }
    void Restore() override;
    bool IsTimed() const override { return true; }

    // Start (direction, lateness): the timed-run protocol.
    void Start(bool forward, float lateness);
    float GetStartTime() const { return m_startTime; }
    bool IsForward() const { return m_forward != 0; }
    bool IsSaved() const { return m_saved != 0; }
    const CZTypedValue& GetSavedValue() const { return m_savedValue; }

    // The driver's view parameters.
    CZValueKind GetParamType(CZParamID id) const override;
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;
    bool GetBool(CZParamID id) override;
    void SetBool(CZParamID id, bool v) override;
    int32_t GetLong(CZParamID id, int32_t space) override;
    void SetLong(CZParamID id, int32_t space, int32_t v) override;
    float GetFloat(CZParamID id, int32_t space) override;
    void SetFloat(CZParamID id, int32_t space, float v) override;
    bool GetIgnoreEdits() const;
    void SetIgnoreEdits(bool on);

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    CZEntity* GetDriverTarget() const;
    void PlayDirection(bool forward);
    void Continue(bool forward);
    void SaveTarget();
    void Link();
    void Unlink();
    // The driver's parameter a view id stands for; 0 for other ids.
    static CZParamID DriverParamOf(CZParamID id);

    CZTypedValue m_savedValue;
    float m_startTime = kIdleStart;
    uint8_t m_saved = 0;
    uint8_t m_running = 0;
    uint8_t m_paused = 0;
    uint8_t m_forward = 1;
    // The entities the action joined as reader (the driver) and writer
    // (the driver's target).
    CZEntityAddr m_linkedDriver;
    CZEntityAddr m_linkedTarget;
};
