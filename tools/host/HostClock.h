#pragma once
// The host's clock in milliseconds: the monotonic system clock, or a manual
// clock that moves only when the host advances it (deterministic runs).
#include <cstdint>

namespace vhost {

class HostClock {
public:
    explicit HostClock(bool manual);

    bool IsManual() const { return m_manual; }
    // Milliseconds since the clock was made.
    uint64_t NowMs() const;
    // Waits until the clock reads at least ms: a manual clock jumps there, the
    // system clock is slept on.
    void WaitUntil(uint64_t ms);
    // Lets a little time pass: a manual clock moves by ms, the system clock is slept on for ms.
    void Pass(uint64_t ms) { WaitUntil(NowMs() + ms); }

private:
    bool m_manual;
    uint64_t m_manualNow = 0;
    uint64_t m_startNs = 0;
};

}  // namespace vhost
