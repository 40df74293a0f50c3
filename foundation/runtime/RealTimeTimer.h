#pragma once
// CZRealTimeTimer: the timer that drives every tick of the main loop. Start
// arms a timer of the process's timer service (platform/system/TimerService.h),
// which the host's loop dispatches; each tick tells the target how many
// seconds passed since the previous one, measured on the engine's clock.
//
// Every live timer is listed in one process-wide list, guarded by its own
// lock, which is held only while the list changes or is searched, never
// while a target runs. A target may stop or destroy its own timer, or
// another one, from inside OnTimerTick.
#include <cstdint>

class IZRealTimeTimerTarget {
public:
    virtual ~IZRealTimeTimerTarget() = default;
    // elapsed: seconds since the previous tick; flag: always true.
    virtual void OnTimerTick(float elapsed, bool flag) = 0;
};

class CZRealTimeTimer {
public:
    static constexpr float kNoInterval = 3.4028235e38f;  // FLT_MAX: not running

    CZRealTimeTimer();
    ~CZRealTimeTimer();
    CZRealTimeTimer(const CZRealTimeTimer&) = delete;
    CZRealTimeTimer& operator=(const CZRealTimeTimer&) = delete;

    // Arms the timer to tick every interval seconds (whole milliseconds,
    // truncated; the timer service raises very short intervals, 0 included,
    // to its minimum). kNoInterval stops the timer and answers -1; otherwise
    // 7, or -1 when no timer could be armed. The window is only remembered:
    // every timer comes from the process's timer service.
    [[nodiscard]] int32_t Start(float intervalSeconds, IZRealTimeTimerTarget* target, void* window);
    // 7; 5555 when not armed; -1 when the timer service refuses (the id is kept).
    [[nodiscard]] int32_t Stop();
    // A tick at time ms of the engine's clock: calls the target when the
    // time is later than the last tick, and makes it the last tick.
    void OnTick(uint32_t timeMs);

    bool IsArmed() const { return m_timerId != 0; }
    uint32_t GetTimerId() const { return m_timerId; }
    float GetInterval() const { return m_interval; }
    IZRealTimeTimerTarget* GetTarget() const { return m_target; }
    uint32_t GetLastTick() const { return m_lastTick; }

private:
    void* m_window = nullptr;
    uint32_t m_timerId = 0;
    IZRealTimeTimerTarget* m_target = nullptr;
    float m_interval = kNoInterval;
    uint32_t m_lastTick = 0;
};

// The timer procedure: finds the listed timer armed with that id and ticks it.
void ZRealTimeTimerProc(void* window, uint32_t timerId, uint32_t timeMs);
