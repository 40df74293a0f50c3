#pragma once
// CZClock: the universe clock. A processor that holds the universe's current
// time in seconds on a 0.1 s grid between a start and an end time. While it
// plays, each evaluation advances the time by the elapsed time not yet
// applied (the pending delta, which the update scheduler accumulates) times
// the speed, forwards or backwards, wrapping round at the ends when looping
// and stopping at them otherwise.
//
// Parameters (all rounded to the grid where they are times):
//   kTimeParam     Float  time, clamped to [start, end]
//   kStartParam    Float  start: never negative, at most end - 1
//   kEndParam      Float  end: at least 1, at least start + 1
//   kPlayingParam  Bool   playing
//   kForwardParam  Bool   forward (reads false while stopped)
//   kLoopParam     Bool   loop
// None of them is animatable. The clock's single output is itself with every
// parameter (-2), so whatever reads the clock is evaluated after it.
//
// The universe writes the clock's data pass in its clock chunk; the clock's
// name is not written.
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>

// The nearest multiple of 0.1, halves rounded away from zero, in single
// precision (12.345 gives 12.3, -0.05 gives -0.1).
float ZRoundToTenth(float x);

class CZClock : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(zcid::kClock, CZProcessor)
    Z_DECLARE_PARAMS(CZClock, CZProcessor)

    static constexpr CZParamID kTimeParam = 40002000;
    static constexpr CZParamID kStartParam = 40002001;
    static constexpr CZParamID kEndParam = 40002002;
    static constexpr CZParamID kPlayingParam = 40002003;
    static constexpr CZParamID kForwardParam = 40002004;
    static constexpr CZParamID kLoopParam = 40002005;
    static constexpr uint16_t kRecordTag = zcode::kClock;
    static constexpr uint16_t kRecordEndTag = zcode::kClock + 1;
    static constexpr float kDefaultEnd = 120.0f;

    CZClock() = default;

    uint16_t GetRecordTag() const override { return kRecordTag; }
    uint16_t GetRecordEndTag() const override { return kRecordEndTag; }
    bool IsExposedByName() const override { return false; }

    // ---- Parameters ----------------------------------------------------------
    // The parameters' writes: times rounded to the grid first; a start or
    // end out of its range (or a NaN) is ignored, one past the other end is
    // pulled to a second from it.
    void SetTimeParam(float t);
    void SetStartParam(float t);
    void SetEndParam(float t);
    // Starting or stopping drops the time that passed meanwhile.
    void SetPlaying(bool on);
    void SetForward(bool on) { m_forward = on; }
    void SetLoop(bool on) { m_loop = on; }
    // The forward parameter: the direction while playing, false while stopped.
    bool GetForwardParam() const { return m_playing && m_forward; }

    // ---- Processor -------------------------------------------------------------
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // While playing: applies the pending delta times the speed in the play
    // direction, wraps when looping, clamps to [start, end], clears the
    // pending delta and answers 7. While stopped: 5555, nothing changes.
    [[nodiscard]] int32_t Evaluate() override;

    // ---- Time --------------------------------------------------------------------
    // The time becomes t clamped to [start, end] (a NaN gives the start); the
    // pending delta becomes 0. Not rounded to the grid: the time parameter's
    // write does that before calling it.
    void SetTime(float t);
    float GetTime() const { return m_time; }
    float GetStartTime() const { return m_start; }
    float GetEndTime() const { return m_end; }
    float GetSpeed() const { return m_speed; }
    bool IsPlaying() const { return m_playing; }
    // The stored direction flag, whether playing or not (the forward
    // parameter reads false while stopped).
    bool IsForward() const { return m_forward; }
    bool IsLooping() const { return m_loop; }
    // Elapsed time the next evaluation applies; the update scheduler adds
    // each tick's elapsed seconds while the clock plays.
    float GetPendingDelta() const { return m_pendingDelta; }
    void AddPendingDelta(float seconds) { m_pendingDelta += seconds; }

    // ---- Stream ------------------------------------------------------------------
    // After the processor data: time, speed (floats), playing, forward, loop
    // (one byte each), start, end (floats).
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    // ReadClockData without merging.
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    // Reads the processor data, then the clock's fields. Without merge the
    // fields are taken as read; with merge (a stream merged into a running
    // universe) the running clock keeps its time and state and only widens its
    // range to cover the incoming one. The pending delta becomes 0 either way.
    // On a read failure the fields read so far stay.
    [[nodiscard]] int32_t ReadClockData(CZIStream& stream, bool merge);

private:
    float m_time = 0.0f;
    float m_pendingDelta = 0.0f;
    float m_speed = 1.0f;
    bool m_playing = false;
    bool m_forward = true;
    bool m_loop = true;
    float m_start = 0.0f;
    float m_end = kDefaultEnd;
};
