#pragma once
// CZAnimDriver: the processor that plays one keyed animation map onto one
// target. Each tick it reads an input time from its time source (the
// universe clock unless a stream names another entity's float parameter),
// maps it to map time through its speed, start offset and direction, wraps
// it for the loop end modes, and lets its subclass evaluate the map and write
// the value. Pausing freezes the map time while the input time runs on.
//
// Time mapping, with D the map's duration:
//   forward:  m = (x - offset) * speed            x = m / speed + offset
//   backward: m = D - (x - offset) * speed        x = (m - D) / speed - offset
// (the backward inverse keeps the form callers of the play actions were
// built against: with D 4, offset 0 and speed 1, map time 3 answers -1).
// The pause offset (map time lost to pauses) is subtracted from m.
//
// End modes (before and after): 0 hold the first / last key's value, 2 loop,
// 5 stop (nothing written outside the keys; playing across the end, or
// backward across the start, posts one finished event, and the start and
// end input times come from the map's key range), 1, 3, 4 write nothing
// outside the keys. A tick whose input time lies below the start offset
// posts the finished event too, every such tick.
//
// Parameters (family 40100000, all animatable): 40100000 interpolation mode
// (long; 0..4, a subclass may accept fewer), 40100001 the map's tension
// (float), 40100002 additive (bool), 40100003 loop (bool: true sets both end
// modes to 2, false to 0), 40100004 speed (float, at least 0.01), 40100005
// start offset (float), 40100006 forward (bool), 40100007 paused (bool),
// 40100008 end mode (long 0..5 sets both; reads the after mode).
//
// Stream data after the mixable processor's: speed (float, taken as read),
// start offset (float), one byte of bools (forward, additive, ignores
// edits), the time parameter (int32, -1 for the universe clock), the
// interpolation mode (compact, max 5), the after and before modes (compact,
// max 6). References: the time source, none when it is the clock (the
// reader then takes the clock and its current time 40002000).
#include "animation/keyed/KeyedAnimMap.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/MixableProcessor.h"

#include <cstdint>

namespace zdriverparam {
inline constexpr CZParamID kInterpolation = 40100000;
inline constexpr CZParamID kTension = 40100001;
inline constexpr CZParamID kAdditive = 40100002;
inline constexpr CZParamID kLoop = 40100003;
inline constexpr CZParamID kSpeed = 40100004;
inline constexpr CZParamID kStartOffset = 40100005;
inline constexpr CZParamID kForward = 40100006;
inline constexpr CZParamID kPaused = 40100007;
inline constexpr CZParamID kEndMode = 40100008;
// Pose drivers: relative to the reference pose.
inline constexpr CZParamID kRelative = 40101000;
}  // namespace zdriverparam

namespace zanim {
inline constexpr int32_t kEndStop = 5;
inline constexpr float kMinSpeed = 0.01f;
// The last time a freshly started driver remembers: below every map time.
inline constexpr float kNeverPlayed = -3.4028235e38f;
}  // namespace zanim

class CZAnimDriver : public CZMixableProcessor,
                     public IZAnimDriver,
                     public IZAnimDriverPlay,
                     public IZProcessorResources {
public:
    Z_DECLARE_CLASS_KIND(zcid::kAnimDriver, CZMixableProcessor)
    Z_DECLARE_PARAMS(CZAnimDriver, CZMixableProcessor)

    CZAnimDriver() = default;
    // Leaves the map's owner list (the input and output lists are left by
    // the processor itself).
    ~CZAnimDriver() override;

    // ---- What the subclasses supply ----------------------------------------------
    CZEntity* GetAnimMap() const override { return m_map.Get(); }
    CZKeyedAnimMap* GetKeyedMap() const { return m_map.Get(); }
    CZEntity* GetTargetEntity() const override = 0;
    CZParamID GetTargetParam() const override = 0;
    // Evaluates the map at map time t and writes the value (subclass).
    virtual void EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) = 0;
    virtual float GetMapStartTime() const;
    virtual float GetMapEndTime() const;
    // Joins the input lists of the time source and the map, the output list
    // of the target and the map's owners (each only when it exists); the
    // unlink leaves the same four.
    virtual void LinkInputsOutputs();
    virtual void UnlinkInputsOutputs();
    // Interpolation modes the subclass plays (0..4 unless it says less).
    virtual bool AcceptsMode(int32_t mode) const { return mode >= 0 && mode <= 4; }

    // ---- Time ------------------------------------------------------------------------
    // The time source's float parameter; 0 without a source.
    float GetInputTime() const;
    float MapFromInputTime(float x) const;
    float MapToInputTime(float m) const;
    float WrapTime(float x) const;
    float GetStartInputTime() const override;
    float GetEndInputTime() const override;
    float GetPlayDuration() const override { return GetEndInputTime() - GetStartInputTime(); }
    void Pause() override;
    void Resume(bool resume) override;
    void EvaluateAtStart() override;
    void EvaluateAtEnd() override;

    // ---- Fields ------------------------------------------------------------------------
    void SetSpeed(float speed) { m_speed = speed < zanim::kMinSpeed ? zanim::kMinSpeed : speed; }
    float GetSpeed() const { return m_speed; }
    void SetStartOffset(float offset) override { m_startOffset = offset; }
    float GetStartOffset() const override { return m_startOffset; }
    void SetBeforeMode(int32_t mode) override { m_beforeMode = mode; }
    int32_t GetBeforeMode() const override { return m_beforeMode; }
    void SetAfterMode(int32_t mode) override { m_afterMode = mode; }
    int32_t GetAfterMode() const override { return m_afterMode; }
    void SetForward(bool forward) override { m_forward = forward; }
    bool IsForward() const override { return m_forward; }
    bool IsPaused() const override { return m_paused; }
    // Stored; a change asks the framework to move the output to the mixer
    // channel of the new role.
    void SetAdditive(bool on);
    bool IsAdditive() const { return m_additive; }
    bool IgnoresEdits() const override { return m_ignoresEdits; }
    void SetIgnoresEdits(bool on) override { m_ignoresEdits = on; }
    // Stored as given (a pose switch sets modes the parameter refuses).
    void SetInterpolationMode(int32_t mode) { m_interpolation = mode; }
    int32_t GetInterpolationMode() const { return m_interpolation; }
    float GetHeldTime() const { return m_heldTime; }
    float GetPauseOffset() const { return m_pauseOffset; }
    float GetLastTime() const { return m_lastTime; }
    CZIOEntity* GetTimeSource() const { return m_timeSource.Get(); }
    CZParamID GetTimeParam() const { return m_timeParam; }
    // The source whose float parameter gives the input time.
    void SetTimeSource(CZIOEntity* source, CZParamID id);

    // ---- Processor ---------------------------------------------------------------------
    void Reset() override;
    bool ListensToEdits() const override { return !m_ignoresEdits; }
    bool IsTimeDependent() const override { return true; }
    int32_t GetInputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool WritesParam(const CZEntity* entity, CZParamID id) const override;
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    void Start() override;
    [[nodiscard]] int32_t Evaluate() override;
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // The map, taken only when it is of the class the subclass plays.
    void SetMap(CZKeyedAnimMap* map) { m_map.Set(map); }
    // Reads a reference of the expected class; -1 without a framework.
    [[nodiscard]] int32_t ReadLink(CZIStream& stream, int32_t expectedClassId, CZEntity*& out);
    [[nodiscard]] int32_t WriteLink(CZOStream& stream, const CZEntity* entity);
    // Checks the end after a tick at map time t and input time x (see the
    // file comment).
    void CheckEnd(float t, float x);
    // Whether a map time lies outside the keys, and the mode that applies.
    bool HasKeys() const { return m_map.Get() && m_map.Get()->GetKeyCount() > 0; }
    void RebindMixers();
    void PostFinished();
    // Resets the driver's own fields (not additive nor ignores edits).
    void ResetTiming();

private:
    // Parameter accessors.
    int32_t GetInterpolationParam() const { return m_interpolation; }
    void SetInterpolationParam(int32_t mode);
    float GetTensionParam() const;
    void SetTensionParam(float tension);
    bool GetLoopParam() const { return m_afterMode == zanim::kEndLoop; }
    void SetLoopParam(bool on);
    bool GetPausedParam() const { return m_paused; }
    void SetPausedParam(bool on);
    int32_t GetEndModeParam() const { return m_afterMode; }
    void SetEndModeParam(int32_t mode);
    bool IsTimeFromClock() const;

    ZEntityLink<CZIOEntity> m_timeSource;
    CZParamID m_timeParam = zparam::kNone;
    // The source is the clock and the parameter its current time: read
    // directly, without the parameter lookup, once per tick.
    bool m_clockTime = false;
    bool m_additive = false;
    float m_speed = 1.0f;
    float m_startOffset = 0.0f;
    bool m_forward = true;
    bool m_paused = false;
    float m_heldTime = 0.0f;
    int32_t m_interpolation = zanim::kModeLinear;
    int32_t m_afterMode = zanim::kEndStop;
    int32_t m_beforeMode = zanim::kEndStop;
    float m_lastTime = 0.0f;
    float m_pauseOffset = 0.0f;
    bool m_ignoresEdits = false;
    ZEntityLink<CZKeyedAnimMap> m_map;
};
