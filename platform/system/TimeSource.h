#pragma once
// The engine's millisecond clock. Everything that asks "what time is it"
// goes through the process-wide time source, so tests can swap in a manual
// clock and step frames deterministically.
#include <cstdint>

class IZTimeSource {
public:
    virtual ~IZTimeSource() = default;
    // Milliseconds since an arbitrary start, monotonic, wrapping at 2^32
    // (about 49.7 days) like the multimedia clock the engine was written for.
    virtual uint32_t NowMilliseconds() const = 0;
};

// The monotonic system clock (CLOCK_MONOTONIC), in whole milliseconds.
class CZSystemTimeSource final : public IZTimeSource {
public:
    uint32_t NowMilliseconds() const override;
};

// A clock that moves only when told to. Tests and the test host use it.
class CZManualClock final : public IZTimeSource {
public:
    explicit CZManualClock(uint32_t start = 0) : m_now(start) {}
    uint32_t NowMilliseconds() const override { return m_now; }
    void Set(uint32_t ms) { m_now = ms; }
    void Advance(uint32_t ms) { m_now += ms; }  // wraps like the real clock

private:
    uint32_t m_now;
};

// The process-wide time source: the system clock unless one was installed.
// Installing null restores the system clock. The installed source must
// outlive its installation.
void ZSetTimeSource(IZTimeSource* source);
IZTimeSource& ZGetTimeSource();
inline uint32_t ZNowMilliseconds() {
    return ZGetTimeSource().NowMilliseconds();
}
