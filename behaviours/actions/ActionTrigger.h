#pragma once
// CZActionTrigger: the link from an event source (a sensor's event port or a
// composite action) to one action. An event passes the trigger's edge filter
// and delay, then the trigger mode decides whether it starts, stops, enables
// or disables the action, subject to the action's enabled state, a repeat
// limit and a minimum interval between carried-out events.
//
// Trigger modes (on activation / on deactivation):
//   1 start / stop          2 stop / start
//   3, 4 toggle: start while the toggle state is 0, else stop (4 begins at 1)
//   5 enable / disable      6 disable / enable
//   7, 8 toggle: enable while the toggle state is 0, else disable (8 begins at 1)
// Edge filters: 1 activations only; 2 an activation only when the port's
// previous event was not a taken activation, deactivations pass; 3 a
// deactivation passes as an activation, activations are dropped; any other
// value passes both unchanged.
// Start modes: 1 Execute (with the lateness), 2 PlayForward. Stop modes:
// 1 pause, 2 stop, 3 pause then play backward, 4 nothing, 5 go to end then
// stop, 6 go to start then stop.
//
// The trigger is written inside its source's record, never on its own.
#include "behaviours/BehaviorClassIds.h"
#include "scene/entity/Entity.h"
#include "scene/processing/BehaviorInterfaces.h"

#include <cfloat>
#include <cstdint>
#include <vector>

class CZAction;
class CZSensor;
class IZActionTriggerSrc;
class IZFramework;

class CZActionTrigger : public CZEntity, public IZActionTrigger, public IZDelayedTrigger {
public:
    Z_DECLARE_CLASS_ID(zcid::kActionTrigger, CZEntity)
    Z_DECLARE_PARAMS(CZActionTrigger, CZEntity)

    static constexpr CZParamID kEdgeFilterParam = 70000001;
    static constexpr CZParamID kTriggerModeParam = 70000002;
    static constexpr CZParamID kStartModeParam = 70000003;
    static constexpr CZParamID kStopModeParam = 70000004;
    static constexpr CZParamID kModifierMaskParam = 70000005;
    static constexpr CZParamID kRepeatLimitParam = 70000006;
    static constexpr CZParamID kDelayParam = 70000007;
    static constexpr CZParamID kMinIntervalParam = 70000008;
    static constexpr int32_t kDefaultRepeatLimit = 100000;
    // Modifier mask bits (Ctrl, Shift, Alt).
    static constexpr int32_t kCtrl = 1, kShift = 2, kAlt = 4;

    CZActionTrigger() = default;
    ~CZActionTrigger() override;

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return true; }
    bool IsExposedByName() const override { return false; }

    // IZActionTrigger
    float GetDelay() const override { return m_delay; }
    CZEntity* GetAction() const override;
    // Copies edge filter, trigger mode (0 becomes 1), start and stop modes
    // through the validating setters, ORs in the other's modifier mask and
    // copies delay (rounded), minimum interval and repeat limit.
    void CopySettingsFrom(const IZActionTrigger& other) override;

    // Marks the trigger loaded, stores source and target, takes the action's
    // default modes through the validating setters (mode 1 when the mode
    // stays 0) and joins the action's trigger list.
    void Attach(CZAction* action, IZActionTriggerSrc* source);

    // One event from an event port: refused under a host input handler
    // unless the action runs under it (and never for the enabling modes),
    // then the edge filter, then Deliver. portActivationTaken is the port's
    // last-activation-taken flag (edge filter 2). True when taken.
    bool Dispatch(bool activation, float lateness, bool portActivationTaken);
    // Queues the event with the sensor manager when the lateness is below
    // the delay (it counts as taken), else Activate / Deactivate with
    // lateness - delay.
    bool Deliver(bool activation, float lateness);
    // Carries out one event; true when carried out.
    bool Activate(float lateness) override;
    bool Deactivate(float lateness) override;
    CZEntity* GetSourceSensorEntity() const override;

    CZAction* GetTarget() const { return m_target; }
    IZActionTriggerSrc* GetSource() const { return m_source; }
    // The source's sensor when the source is an event port, else null.
    CZSensor* GetSourceSensor() const;

    int32_t GetEdgeFilter() const { return m_edgeFilter; }
    int32_t GetTriggerMode() const { return m_triggerMode; }
    int32_t GetStartMode() const { return m_startMode; }
    int32_t GetStopMode() const { return m_stopMode; }
    int32_t GetModifierMask() const { return m_modifierMask; }
    int32_t GetRepeatLimit() const { return m_repeatLimit; }
    float GetMinInterval() const { return m_minInterval; }
    uint8_t GetToggleState() const { return m_toggle; }
    int32_t GetActivationCount() const { return m_activations; }
    int32_t GetDeactivationCount() const { return m_deactivations; }

    // Validating setters (the action decides what it accepts; without a
    // target nothing is accepted).
    void SetEdgeFilter(int32_t v);
    void SetTriggerMode(int32_t v);
    void SetStartMode(int32_t v);
    void SetStopMode(int32_t v);
    void SetModifierMask(int32_t v) { m_modifierMask = v; }
    // Ignored when negative.
    void SetRepeatLimit(int32_t v);
    // Rounded to the nearest tenth of a second; negative, NaN or infinite
    // values become 0.
    void SetDelay(float seconds);
    // Negative, NaN or infinite values become 0.
    void SetMinInterval(float seconds);

    // Leaves the target's trigger list, clears target, source, the four
    // modes and the modifier mask, then the entity reset.
    void Reset() override;

    // The trigger's record inside its source's record: four compact modes,
    // mask, repeat limit, delay, minimum interval, then the target action as
    // an entity reference.
    [[nodiscard]] int32_t Write(CZOStream& stream, IZFramework& framework) const;
    // Reads the record, then stores the source and joins the target's
    // trigger list. Fields are kept as read (no validation by the action),
    // but a delay or minimum interval that is no finite number counts as 0.
    [[nodiscard]] int32_t Read(CZIStream& stream, IZFramework& framework, IZActionTriggerSrc* source);
    // Whether the stream will hold the trigger: a trigger whose action it
    // will not hold (none, one that is not persistent, or, in the page's
    // save, one whose save flag is clear) is left out, as its reference could
    // only be written as "no entity", which the reader refuses.
    bool IsWrittenTo(const CZOStream& stream) const;
    // A port's triggers or a composite's children: the count of those
    // written, then each one's record.
    [[nodiscard]] static int32_t WriteList(CZOStream& stream, IZFramework& framework,
                                           const std::vector<CZActionTrigger*>& triggers);

private:
    friend class CZAction;
    void Start(float lateness);
    void StopAction();
    void SetEnabled(bool on);
    // Carries out the mode's column for an activation or a deactivation.
    void CarryOut(bool activation, float lateness);
    // The clock's time, 0 without a clock; and whether user interaction is on.
    float ClockTime() const;
    bool IsInteractive() const;

    int32_t m_edgeFilter = 0;
    int32_t m_triggerMode = 0;
    int32_t m_startMode = 0;
    int32_t m_stopMode = 0;
    int32_t m_repeatLimit = kDefaultRepeatLimit;
    int32_t m_modifierMask = 0;
    float m_delay = 0.0f;
    float m_minInterval = 0.0f;
    CZAction* m_target = nullptr;
    IZActionTriggerSrc* m_source = nullptr;
    uint8_t m_toggle = 0;
    int32_t m_activations = 0;
    int32_t m_deactivations = 0;
    // Above every clock time, so that the first event is never refused.
    float m_lastActivation = FLT_MAX;
    float m_lastDeactivation = FLT_MAX;
};
