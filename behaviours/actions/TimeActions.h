#pragma once
// The actions that act on the universe clock.
//
// CZGotoTimeAction (class 194) moves the clock forward to a stored time
// (rounded to a tenth, clamped to the clock's range); a time at or before
// the clock's never moves it back. Its triggers only start it. The clock is
// the universe's, taken when the action's references are read: an action
// made in code and never read has none and does nothing.
//
// CZControlTimeAction (class 196) starts the clock when executed and stops
// it when stopped, through the scheduler role, which tells every action of
// the current world; a clock already in that state tells nobody.
//
// Records, after the entity part: go-to-time the time (float32), no
// references; control-time nothing of its own.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>

class CZClock;

class CZGotoTimeAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kGotoTimeAction, CZAction)
    Z_DECLARE_PARAMS(CZGotoTimeAction, CZAction)
    static constexpr CZParamID kTimeParam = 50010000;

    CZGotoTimeAction() = default;
    ~CZGotoTimeAction() override;

    uint16_t GetRecordTag() const override { return zcode::kGotoTimeAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kGotoTimeAction + 1; }

    float GetTime() const { return m_time; }
    // Rounded to the nearest tenth, halves away from zero.
    void SetTime(float seconds);
    CZClock* GetClock() const;

    void Execute(float lateness) override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartOnly; }

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    // Nothing is written; reading takes the universe clock and answers 5555.
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void SetClock(CZClock* clock);

    float m_time = 0.0f;
    CZEntityAddr m_clock;
};

class CZControlTimeAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kControlTimeAction, CZAction)

    CZControlTimeAction() = default;

    uint16_t GetRecordTag() const override { return zcode::kControlTimeAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kControlTimeAction + 1; }

    void Execute(float lateness) override;
    void Stop() override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartStopNoHostInput; }
};
