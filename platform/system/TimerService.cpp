/*
 * Keeps armed timers in a list under one lock and fires them from Dispatch. A pass takes its
 * number and time once, then repeatedly picks the earliest due timer not yet fired in that pass,
 * rearms it, and calls its procedure with the lock released. Because the list is searched afresh
 * after each call, timers killed or armed by a procedure are taken into account.
 */
#include "platform/system/TimerService.h"

#include <algorithm>

namespace {
// Signed distance from a to b on the wrapping millisecond clock.
int32_t Ahead(uint32_t from, uint32_t to) {
    // Unsigned subtraction survives the wrap: from 0xFFFFFFFB to 5 is 10. It holds for spans below
    // 2^31, which is why intervals are capped at 0x7FFFFFFF.
    return static_cast<int32_t>(to - from);
}
}  // namespace

uint32_t CZTimerService::SetTimer(uint32_t intervalMs, ZTimerProc proc, void* context) {
    if (!proc) return 0;
    const uint32_t interval = std::clamp(intervalMs, kMinimumInterval, kMaximumInterval);
    // The node is made before the lock is taken: inserting it then is a splice,
    // which allocates nothing while the list is held.
    std::list<Entry> node;
    node.push_back(Entry{0, interval, 0, proc, context, 0, 0});
    std::lock_guard guard(m_lock);
    Entry& e = node.front();
    // When the counter comes round, 0 and the ids of timers still armed are passed over.
    do {
        e.id = m_nextId++;
    } while (e.id == 0 ||
             std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& x) { return x.id == e.id; }));
    e.due = Now() + interval;
    e.sequence = m_sequence++;
    e.firedPass = 0;
    const uint32_t id = e.id;
    m_entries.splice(m_entries.end(), node);
    return id;
}

bool CZTimerService::KillTimer(uint32_t id) {
    std::lock_guard guard(m_lock);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == id; });
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}

int32_t CZTimerService::Dispatch() {
    uint64_t pass;
    uint32_t now;
    {
        std::lock_guard guard(m_lock);
        pass = ++m_pass;
        now = Now();
    }
    int32_t fired = 0;
    for (;;) {
        ZTimerProc proc = nullptr;
        void* context = nullptr;
        uint32_t id = 0;
        {
            std::lock_guard guard(m_lock);
            Entry* best = nullptr;
            for (Entry& e : m_entries) {
                if (e.firedPass == pass || Ahead(e.due, now) < 0) continue;
                // An earlier due time wins, measured by distance because plain comparison fails
                // across the wrap.
                if (!best || Ahead(e.due, best->due) > 0 ||
                    (e.due == best->due && e.sequence < best->sequence))
                    best = &e;
            }
            if (!best) break;
            best->firedPass = pass;
            // Keep the phase; when the loop fell more than one interval
            // behind, the missed ticks fold into this one.
            best->due += best->interval;
            // With interval 10 and due 100, a pass at 105 leaves 110; a pass at 125 finds 110
            // already gone and sets 135.
            if (Ahead(now, best->due) <= 0) best->due = now + best->interval;
            proc = best->proc;
            context = best->context;
            id = best->id;
        }
        // Works from copies, since the procedure may kill its own timer and so free the entry.
        proc(context, id, now);
        ++fired;
    }
    return fired;
}

bool CZTimerService::GetNextDue(uint32_t& waitMs) const {
    std::lock_guard guard(m_lock);
    if (m_entries.empty()) return false;
    const uint32_t now = Now();
    int32_t best = INT32_MAX;
    // An overdue timer gives a negative distance, which becomes a wait of 0.
    for (const Entry& e : m_entries) best = std::min(best, Ahead(now, e.due));
    waitMs = best > 0 ? static_cast<uint32_t>(best) : 0;
    return true;
}

size_t CZTimerService::GetTimerCount() const {
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

CZTimerService& ZGetTimerService() {
    static CZTimerService service;
    return service;
}
