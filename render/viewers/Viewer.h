#pragma once
// CZViewer: the abstract root of every view of a universe. It holds what the
// update scheduler's redraw step needs to decide whether and when a viewer
// draws: painting enabled while a graphics port is attached, an active flag,
// a nesting paint-suspension count, the frame interval with the time
// accumulated since the last drawing, and a frame counter that measures the
// achieved frame rate and the clock's speed against the wall clock every
// 20 frames. Drawing itself is the derived classes' Render.
//
// Wall time is the engine's time source (ZNowMilliseconds), kept in double
// seconds so that it keeps millisecond resolution however long the process
// runs; the clock is borrowed.
#include "foundation/runtime/IdentifiedClass.h"
#include "foundation/runtime/Result.h"
#include "render/RenderClassIds.h"

#include <cstdint>
#include <limits>

class CZClock;
class CZIStream;
class CZOStream;

class CZViewer : public CZIdentifiedClass {
public:
    Z_DECLARE_CLASS_KIND(zcid::kViewer, CZIdentifiedClass)

    // Frames between two measurements.
    static constexpr int32_t kFramesPerSample = 20;

    CZViewer() = default;
    ~CZViewer() override = default;
    CZViewer(const CZViewer&) = delete;
    CZViewer& operator=(const CZViewer&) = delete;

    // Forgets the clock; frame timing and the measurements stay.
    virtual void Reset() { m_clock = nullptr; }
    // Painting enabled, active and not suspended.
    virtual bool CanPaint() const { return m_paintEnabled != 0 && m_active != 0 && m_suspendCount <= 0; }
    virtual void SuspendPaint() { ++m_suspendCount; }
    // Never below 0; answers the count afterwards.
    virtual int32_t ResumePaint();
    virtual void Activate() { m_active = 1; }
    virtual void Deactivate() { m_active = 0; }
    // The stream tag of the settings record (0: none).
    virtual uint16_t GetRecordTag() const { return 0; }
    [[nodiscard]] virtual int32_t WriteData(CZOStream& /*stream*/) { return zr::kOk; }
    [[nodiscard]] virtual int32_t ReadData(CZIStream& /*stream*/) { return zr::kOk; }
    // The redraw step's request: one frame, or the invalidation that leads
    // to one.
    virtual void Render(bool frameworkFlag, bool hostInput, int32_t invalidateArgument) = 0;

    void EnablePaint() { m_paintEnabled = 1; }
    void DisablePaint() { m_paintEnabled = 0; }
    bool IsPaintEnabled() const { return m_paintEnabled != 0; }
    bool IsActive() const { return m_active != 0; }
    int32_t GetSuspendCount() const { return m_suspendCount; }

    // Binds the clock (never null in use) and starts frame timing.
    void SetClock(CZClock* clock);
    CZClock* GetClock() const { return m_clock; }
    // Once: frame count 0, wall and clock time sampled, measurements 0.
    void StartFrameTiming();
    bool HasFrameTimingStarted() const { return m_timingStarted != 0; }
    // Before each Render once timing has started: counts the frame and, at
    // every 20th frame with a clock bound, measures. Twenty frames within
    // one millisecond leave the measurements and samples as they were.
    void CountFrame();
    int32_t GetFrameCount() const { return m_frameCount; }
    float GetMeasuredFrameRate() const { return m_measuredFrameRate; }
    float GetMeasuredClockRate() const { return m_measuredClockRate; }

    // Read and written by the redraw step: the time accumulated since the
    // last drawing and the interval at which the viewer draws, seconds.
    float m_elapsedSinceDraw = std::numeric_limits<float>::max();
    float m_frameInterval = 0.2f;

private:
    // The clock's current time, 0 without a clock.
    float ClockSeconds() const;

    CZClock* m_clock = nullptr;
    uint8_t m_paintEnabled = 0;
    uint8_t m_active = 1;
    int32_t m_suspendCount = 0;
    uint8_t m_timingStarted = 0;
    int32_t m_frameCount = 0;
    double m_lastWallSeconds = 0.0;
    float m_lastClockSeconds = 0.0f;
    float m_measuredFrameRate = 0.0f;
    float m_measuredClockRate = 0.0f;
};

// The engine time source's milliseconds (taken as unsigned) in seconds.
double ZWallSeconds();
