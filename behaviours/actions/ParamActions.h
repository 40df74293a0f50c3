#pragma once
// The actions that write a parameter of another entity.
//
// CZSetParamValAction (class 181) sets one parameter element to a stored
// value, at once or, with a duration and a driver playing a two-key keyed
// map, animated from the value found to the value set (relative: the value
// found plus the stored value). Stopping an immediate set puts back what it
// overwrote; stopping an animated one keeps the value reached.
//
// CZToggleParamAction (class 180) writes its on value when executed and its
// off value when stopped; by default its triggers alternate.
//
// CZColorShiftAction (class 187) replaces a material's main colour and puts
// the old one back when stopped. Nothing in a stream gives it a material:
// code sets one.
//
// Records (after the entity part). Set: relative (byte), the value (typed),
// from 1.0.809 the duration (float), from 3.0.27 the interpolation
// (compact, at most 5), then the saved block; references: the target
// address, from 1.0.809 a has-driver byte and the driver. Toggle: on and
// off values, a dropped byte in streams up to 1.0.836, the spare float,
// then the saved block; references: the target address.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/TimedAction.h"
#include "foundation/math/Color.h"

#include <cstdint>

class CZMaterial;

class CZSetParamValAction : public CZTimedAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kSetParamValAction, CZTimedAction)
    Z_DECLARE_PARAMS(CZSetParamValAction, CZTimedAction)
    static constexpr CZParamID kValueParam = 50004000;
    static constexpr CZParamID kRelativeParam = 50004001;
    static constexpr CZParamID kDurationParam = 50004002;
    static constexpr CZParamID kInterpolationParam = 50004003;
    static constexpr CZParamID kKeyValueParam = 10100003;

    CZSetParamValAction() = default;
    ~CZSetParamValAction() override;

    uint16_t GetRecordTag() const override { return zcode::kSetParamValAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kSetParamValAction + 1; }
    bool IsPersistent() const override { return m_target.GetEntity() != nullptr; }

    // The parameter element written; joins the target's writers.
    void SetTarget(CZEntity* entity, CZParamID id, int32_t element);
    const CZEntityAddr& GetTargetAddr() const { return m_target; }
    // The driver stays only when it plays a keyed map with two keys; it is
    // then disabled until a run starts.
    void SetDriver(CZProcessor* driver);
    // The value to write (beside the entity's typed access by id).
    using CZTimedAction::GetValue;
    using CZTimedAction::SetValue;
    const CZTypedValue& GetValue() const { return m_value; }
    void SetValue(const CZTypedValue& value) { m_value.Assign(value); }
    bool GetRelative() const { return m_relative != 0; }
    void SetRelative(bool on) { m_relative = on ? 1 : 0; }
    float GetDurationParam() const { return m_duration; }
    // Rounded to a tenth; 0 without a driver.
    void SetDurationParam(float seconds);
    int32_t GetInterpolation() const { return m_interpolation; }
    // 1 (linear) and 3 (eased) are stored; other values are ignored.
    void SetInterpolation(int32_t mode);
    bool IsSaved() const { return m_saved != 0; }
    const CZTypedValue& GetSavedValue() const { return m_savedValue; }

    // CZAction
    void Execute(float lateness) override;
    void Stop() override;
    float GetDuration() const override { return m_duration; }
    bool IsRunning() const override { return m_running != 0; }
    bool AreLinksComplete() const override { return m_target.GetEntity() != nullptr; }
    void OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) override;
    bool DependsOnParam(CZEntity* entity, CZParamID id) const override;
    int32_t GetSourceCount() const override { return GetDriver() ? 1 : 0; }
    CZEntity* GetSource(int32_t) const override { return GetDriver(); }
    int32_t GetTargetCount() const override { return m_target.GetEntity() ? 1 : 0; }
    CZEntity* GetTarget(int32_t) const override { return m_target.GetEntity(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartStop; }
    void Restore() override;
    bool IsTimed() const override { return m_duration > 0.0f; }

    // The stored value as parameter 50004000.
    CZValueKind GetParamType(CZParamID id) const override;
    bool GetCustomParam(CZParamID id, CZTypedValue& value) const override;
    bool SetCustomParam(CZParamID id, const CZTypedValue& value) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void LinkAll();
    void UnlinkAll();

    CZEntityAddr m_target;
    CZTypedValue m_value;
    CZTypedValue m_savedValue;
    float m_duration = 0.0f;
    int32_t m_interpolation = 3;
    uint8_t m_relative = 0;
    uint8_t m_saved = 0;
    uint8_t m_running = 0;
    CZEntityAddr m_linkedTarget;
    CZEntityAddr m_linkedDriver;
};

class CZToggleParamAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kToggleParamAction, CZAction)
    static constexpr CZParamID kOnValueParam = 50003000;
    static constexpr CZParamID kOffValueParam = 50003001;

    CZToggleParamAction() = default;
    ~CZToggleParamAction() override;

    uint16_t GetRecordTag() const override { return zcode::kToggleParamAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kToggleParamAction + 1; }
    bool IsPersistent() const override { return m_target.GetEntity() != nullptr; }

    void SetTarget(CZEntity* entity, CZParamID id, int32_t element);
    const CZEntityAddr& GetTargetAddr() const { return m_target; }
    const CZTypedValue& GetOnValue() const { return m_on; }
    const CZTypedValue& GetOffValue() const { return m_off; }
    void SetOnValue(const CZTypedValue& v) { m_on.Assign(v); }
    void SetOffValue(const CZTypedValue& v) { m_off.Assign(v); }
    float GetSpareFloat() const { return m_spare; }
    bool IsSaved() const { return m_saved != 0; }
    const CZTypedValue& GetSavedValue() const { return m_savedValue; }

    // CZAction
    void Execute(float lateness) override;
    void Stop() override;
    bool AreLinksComplete() const override { return m_target.GetEntity() != nullptr; }
    void OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) override;
    bool DependsOnParam(CZEntity* entity, CZParamID id) const override;
    int32_t GetTargetCount() const override { return m_target.GetEntity() ? 1 : 0; }
    CZEntity* GetTarget(int32_t) const override { return m_target.GetEntity(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kToggle; }
    void Restore() override;

    CZValueKind GetParamType(CZParamID id) const override;
    bool GetCustomParam(CZParamID id, CZTypedValue& value) const override;
    bool SetCustomParam(CZParamID id, const CZTypedValue& value) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void Unlink();

    CZEntityAddr m_target;
    CZTypedValue m_on;
    CZTypedValue m_off;
    CZTypedValue m_savedValue;
    float m_spare = 0.0f;
    uint8_t m_saved = 0;
    CZEntityAddr m_linkedTarget;
};

class CZColorShiftAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kColorShiftAction, CZAction)

    CZColorShiftAction() = default;
    ~CZColorShiftAction() override;

    // Never written: the base's record tags (0, 0) stand.
    void SetMaterial(CZMaterial* material);
    CZMaterial* GetMaterial() const;
    void SetShiftColor(const CZColor& c) { m_shift = c; }
    const CZColor& GetShiftColor() const { return m_shift; }
    const CZColor& GetSavedColor() const { return m_saved; }

    void Execute(float lateness) override;
    void Stop() override;
    int32_t GetTargetCount() const override { return 1; }
    CZEntity* GetTarget(int32_t) const override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartStop; }
    void Reset() override;

private:
    CZEntityAddr m_material;
    CZColor m_shift{0.2f, 0.2f, 0.2f, 1.0f};
    CZColor m_saved{0.2f, 0.2f, 0.2f, 1.0f};
};
