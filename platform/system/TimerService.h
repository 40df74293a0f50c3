#pragma once
// Timers driven by the host's loop. The host calls Dispatch whenever it
// wakes (GetNextDue says when the next timer falls due); each due timer's
// procedure runs on that thread, like WM_TIMER on the window's thread.
//
// Intervals below kMinimumInterval (0 included) are raised to it, as the
// system does, so a zero interval never turns the loop into a busy spin.
// A timer fires at most once per Dispatch: ticks missed while the loop was
// busy are folded into one, and the next one keeps the timer's phase.
//
// SetTimer and KillTimer may be called from any thread and from inside a
// timer procedure (a timer that kills itself or another one, or arms a new
// one, while firing). No lock is held while a procedure runs, and killing a
// timer never allocates, so the out-of-memory path may stop timers.
#include "platform/system/TimeSource.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

// The procedure of a timer: its context, its id and the dispatch time (ms).
using ZTimerProc = void (*)(void* context, uint32_t timerId, uint32_t nowMs);

class CZTimerService {
public:
    static constexpr uint32_t kMinimumInterval = 10;          // ms
    static constexpr uint32_t kMaximumInterval = 0x7FFFFFFF;  // ms

    // A null clock means the process-wide time source (ZGetTimeSource).
    explicit CZTimerService(IZTimeSource* clock = nullptr) : m_clock(clock) {}
    CZTimerService(const CZTimerService&) = delete;
    CZTimerService& operator=(const CZTimerService&) = delete;

    // Arms a timer that first falls due interval ms from now. Answers its id,
    // which is never 0 and not reused while the service lives; 0 without a
    // procedure.
    uint32_t SetTimer(uint32_t intervalMs, ZTimerProc proc, void* context);
    // False when no timer has that id.
    bool KillTimer(uint32_t id);

    // Fires every timer that is due now, earliest due first (timers due at
    // the same time in the order they were armed); a timer killed by an
    // earlier procedure of the same pass does not fire. Answers how many fired.
    int32_t Dispatch();
    // Milliseconds until the next timer falls due (0 when one is due); false
    // when no timer is armed.
    bool GetNextDue(uint32_t& waitMs) const;
    size_t GetTimerCount() const;

private:
    struct Entry {
        uint32_t id;
        uint32_t interval;
        uint32_t due;
        ZTimerProc proc;
        void* context;
        uint64_t sequence;   // arming order, for ties
        uint64_t firedPass;  // the last Dispatch pass that fired it
    };

    uint32_t Now() const { return m_clock ? m_clock->NowMilliseconds() : ZNowMilliseconds(); }

    IZTimeSource* m_clock;
    mutable std::recursive_mutex m_lock;
    std::list<Entry> m_entries;
    uint32_t m_nextId = 1;
    uint64_t m_sequence = 0;
    uint64_t m_pass = 0;
};

// The process's timer service, driven by the host's loop.
CZTimerService& ZGetTimerService();
