#include "foundation/runtime/RealTimeTimer.h"

#include "foundation/runtime/CriticalSection.h"
#include "foundation/runtime/Result.h"
#include "platform/system/TimerService.h"

#include <algorithm>
#include <vector>

namespace {
struct TimerList {
    CZCriticalSection lock;
    std::vector<CZRealTimeTimer*> timers;
};

// Made with the first timer and freed with the last one, never by static
// destruction: timers that are themselves static may outlive any destruction
// order, and a library that is unloaded must not leave the list behind.
// Timers are made and destroyed on the user-interface thread.
TimerList*& ListSlot() {
    static TimerList* list = nullptr;
    return list;
}
TimerList& List() {
    TimerList*& list = ListSlot();
    if (!list) list = new TimerList;
    return *list;
}

// Seconds to whole milliseconds, truncated, within what the service takes.
uint32_t ToMilliseconds(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms > 0.0))  // also NaN
        return 0;
    if (ms >= static_cast<double>(CZTimerService::kMaximumInterval)) return CZTimerService::kMaximumInterval;
    return static_cast<uint32_t>(ms);
}
}  // namespace

CZRealTimeTimer::CZRealTimeTimer() {
    TimerList& list = List();
    std::scoped_lock guard(list.lock);
    list.timers.push_back(this);
    // The engine's clock already counts whole milliseconds: nothing to raise.
}

CZRealTimeTimer::~CZRealTimeTimer() {
    TimerList& list = List();
    bool last = false;
    {
        std::scoped_lock guard(list.lock);
        std::erase(list.timers, this);
        last = list.timers.empty();
    }
    if (last) {
        delete ListSlot();
        ListSlot() = nullptr;
    }
    if (m_timerId != 0) ZGetTimerService().KillTimer(m_timerId);
}

int32_t CZRealTimeTimer::Start(float intervalSeconds, IZRealTimeTimerTarget* target, void* window) {
    if (intervalSeconds == kNoInterval) {
        (void)Stop();  // the call fails for the missing interval whatever Stop answers
        return zr::kFail;
    }
    m_interval = intervalSeconds;
    m_target = target;
    if (m_timerId != 0) (void)Stop();  // a timer the service no longer knows has ended already
    m_window = window;
    const uint32_t id =
        ZGetTimerService().SetTimer(ToMilliseconds(intervalSeconds), ZRealTimeTimerProc, window);
    if (id == 0) return zr::kFail;
    m_timerId = id;
    m_lastTick = ZNowMilliseconds();
    return zr::kOk;
}

int32_t CZRealTimeTimer::Stop() {
    if (m_timerId == 0) return zr::kNotHandled;
    if (!ZGetTimerService().KillTimer(m_timerId)) return zr::kFail;
    m_timerId = 0;
    m_window = nullptr;
    return zr::kOk;
}

void CZRealTimeTimer::OnTick(uint32_t timeMs) {
    if (timeMs > m_lastTick) {
        const uint32_t previous = m_lastTick;
        m_lastTick = timeMs;
        if (m_target) m_target->OnTimerTick(static_cast<float>(timeMs - previous) * 0.001f, true);
    } else {
        m_lastTick = timeMs;
    }
}

void ZRealTimeTimerProc(void*, uint32_t timerId, uint32_t timeMs) {
    CZRealTimeTimer* found = nullptr;
    if (!ListSlot()) return;
    {
        TimerList& list = List();
        std::scoped_lock guard(list.lock);
        const auto it = std::find_if(list.timers.begin(), list.timers.end(),
                                     [&](const CZRealTimeTimer* t) { return t->GetTimerId() == timerId; });
        if (it != list.timers.end()) found = *it;
    }
    if (found) found->OnTick(timeMs);
}
