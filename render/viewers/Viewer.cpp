#include "render/viewers/Viewer.h"

#include "platform/system/TimeSource.h"
#include "scene/world/Clock.h"

double ZWallSeconds() {
    return static_cast<double>(ZNowMilliseconds()) / 1000.0;
}

int32_t CZViewer::ResumePaint() {
    if (m_suspendCount > 0) --m_suspendCount;
    return m_suspendCount;
}

void CZViewer::SetClock(CZClock* clock) {
    m_clock = clock;
    StartFrameTiming();
}

float CZViewer::ClockSeconds() const {
    return m_clock ? m_clock->GetTime() : 0.0f;
}

void CZViewer::StartFrameTiming() {
    if (m_timingStarted) return;
    m_timingStarted = 1;
    m_frameCount = 0;
    m_lastWallSeconds = ZWallSeconds();
    m_lastClockSeconds = ClockSeconds();
    m_measuredFrameRate = 0.0f;
    m_measuredClockRate = 0.0f;
}

void CZViewer::CountFrame() {
    ++m_frameCount;
    if (m_frameCount % kFramesPerSample != 0 || !m_clock) return;
    const double wall = ZWallSeconds();
    const float clock = ClockSeconds();
    const double span = wall - m_lastWallSeconds;
    // The time source wraps after about 49.7 days: a sample taken across the
    // wrap, like one within the same millisecond, cannot be measured; the
    // next sample starts from here.
    if (span > 0.0) {
        m_measuredFrameRate = static_cast<float>(kFramesPerSample / span);
        m_measuredClockRate = static_cast<float>((clock - m_lastClockSeconds) / span);
        m_lastWallSeconds = wall;
        m_lastClockSeconds = clock;
    } else if (span < 0.0) {
        m_lastWallSeconds = wall;
        m_lastClockSeconds = clock;
    }
}
