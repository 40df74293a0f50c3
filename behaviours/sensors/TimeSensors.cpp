/*
 * Fires sensor ports from the scene clock, from the view's frame rate and from an entity's loaded
 * state. The time sensor pairs an ascending list of times with its ports, index by index, and
 * fires those the clock has passed since the previous tick. The pulse sensor counts whole periods
 * between a start and an end. The frame-rate and download sensors remember the previous state and
 * fire when it changes. In all four, EvaluateFrame does the work, and state kept between ticks,
 * other than the settings, is set afresh after loading.
 */
#include "behaviours/sensors/TimeSensors.h"

#include "behaviours/BehaviorStream.h"
#include "behaviours/actions/Action.h"
#include "behaviours/actions/ActionTrigger.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

CZClock* ClockOf(const CZEntity& e) {
    IZFramework* fw = e.GetFramework();
    return fw ? fw->Entities().GetClock() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time sensor

std::span<const CZParamRow> CZTimeSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        // Element by element (GetFloatAt, SetFloatAt); not animatable.
        ZParamDeclared(kPortsParam, CZValueKind::Float, zpf::kWritable),
    };
    return kRows;
}

CZClock* CZTimeSensor::Clock() const {
    return ClockOf(*this);
}

// Index of the last time at or below t, or -1 when t lies before them all. For times 1, 2, 2, 5: t
// = 2 gives 2, t = 0.5 gives -1 and t = 9 gives 3. The binary search needs the list ascending.
int32_t CZTimeSensor::FindInterval(float t) const {
    // The first time above t; every time before it is at most t.
    const auto above = std::upper_bound(m_times.begin(), m_times.end(), t);
    return static_cast<int32_t>(above - m_times.begin()) - 1;
}

// Inserts a time and its port at the same index, which is returned; NaN gives -1. With reuse on, a
// port whose time equals t exactly is returned instead. For times 1, 2, 2, 5 and t = 2 the result
// is 2 with reuse, and a new port 3 without.
int32_t CZTimeSensor::AddTimePort(float t, bool reuse) {
    if (std::isnan(t)) return -1;
    if (const CZClock* clock = Clock()) {
        // A time before the clock's start moves to the start. One beyond the end lands 0.1 before
        // it, because EvaluateFrame fires a port when the clock is past its time, not when it just
        // reaches it.
        if (t < clock->GetStartTime()) t = clock->GetStartTime();
        if (t > clock->GetEndTime()) t = clock->GetEndTime() - 0.1f;
    }
    const int32_t i = FindInterval(t);
    if (reuse && i >= 0 && m_times[static_cast<size_t>(i)] == t) return i;
    m_times.insert(m_times.begin() + (i + 1), t);
    InsertPort(kPortName, i + 1);
    return i + 1;
}

void CZTimeSensor::SetTime(int32_t i, float t) {
    if (i < 0 || i >= GetTimeCount() || !std::isfinite(t)) return;
    t = ZRoundToTenth(t < 0.0f ? 0.0f : t);
    const auto at = static_cast<size_t>(i);
    // Equal neighbours are allowed, so a time that still fits between them is overwritten in place
    // and its port keeps its index.
    const bool afterPrevious = i == 0 || m_times[at - 1] <= t;
    const bool beforeNext = at + 1 == m_times.size() || t <= m_times[at + 1];
    if (afterPrevious && beforeNext) {
        m_times[at] = t;
        return;
    }
    // The search runs with the old time still in the list, so the indices after it are one too
    // high until it is erased. Setting index 0 of 1, 2, 3, 4 to 3.5 gives g = 2: insert at 3,
    // erase 0, and the port moves from 0 to 2. Setting index 3 to 1.5 gives g = 0: insert at 1,
    // which pushes the old time to 4, erase that, and the port moves from 3 to 1.
    const int32_t g = FindInterval(t);
    m_times.insert(m_times.begin() + (g + 1), t);
    m_times.erase(m_times.begin() + (g + 1 <= i ? i + 1 : i));
    MovePort(i, i > g ? g + 1 : g);
}

void CZTimeSensor::RemoveTimeAt(int32_t i) {
    if (i < 0 || i >= GetTimeCount()) return;
    // Time and port go together; removing one alone would pair the later ports with the wrong
    // times.
    m_times.erase(m_times.begin() + i);
    RemovePort(i);
}

float CZTimeSensor::GetPortTime(int32_t port) const {
    if (port < 0 || port >= GetTimeCount()) return std::numeric_limits<float>::quiet_NaN();
    return m_times[static_cast<size_t>(port)];
}

IZActionTrigger* CZTimeSensor::AddTriggerAtTime(CZEntity* action, float time) {
    // Reuse is off, so two triggers added for the same time get two ports, the later one after the
    // earlier.
    const int32_t port = AddTimePort(time, false);
    return port < 0 ? nullptr : CZSensor::AddTrigger(dynamic_cast<CZAction*>(action), port);
}

// Removes a port that has lost its triggers, along with its time. The result is the number of
// triggers left, 1 when the empty port is the last one and is kept, or 0 when the port is gone or
// did not exist. The two overrides below return this instead of the base class's result.
int32_t CZTimeSensor::DropEmptyPort(int32_t port) {
    if (!GetPort(port)) return 0;
    if (const int32_t left = GetTriggerCount(port); left > 0) return left;
    if (GetPortCount() < 2) return GetPortCount();
    if (port < GetTimeCount()) m_times.erase(m_times.begin() + port);
    RemovePort(port);
    return 0;
}

int32_t CZTimeSensor::RemoveActionTrigger(const CZAction* action, int32_t port) {
    CZUniverseSensor::RemoveActionTrigger(action, port);
    return DropEmptyPort(port);
}

int32_t CZTimeSensor::ClearPortTriggers(int32_t port) {
    CZUniverseSensor::ClearPortTriggers(port);
    return DropEmptyPort(port);
}

// Fires the ports whose time lies from the previous tick's time up to, but not including, the
// current one. With ticks at 1.0 and 1.5, a time of 1.2 fires with lateness 0.3, while 1.5 itself
// waits for the next tick, whose window starts there. The half-open window keeps a time from
// firing in two successive ticks.
void CZTimeSensor::EvaluateFrame() {
    const CZClock* clock = Clock();
    if (!clock) return;
    const float t = clock->GetTime();
    if (!clock->IsPlaying() || !clock->IsForward()) {
        // While paused or running backward the window follows the clock, so times crossed
        // meanwhile do not fire when forward play resumes.
        m_lastTime = t;
        return;
    }
    // The clock has jumped back, as in a loop. Going from 8 to 2 opens the window at -9998, so a
    // time of 0.5 fires again with lateness 1.5.
    if (t < m_lastTime) m_lastTime = t - 10000.0f;
    const int32_t n = std::min(GetTimeCount(), GetPortCount());
    // An action may add or remove ports while this runs. The bound n keeps the pass from growing,
    // and the fresh count keeps the index inside a list that has shrunk.
    for (int32_t i = 0; i < n && i < GetTimeCount(); ++i) {
        const float at = m_times[static_cast<size_t>(i)];
        if (t > at && at >= m_lastTime) FirePort(i, true, t - at);
    }
    m_lastTime = t;
}

float CZTimeSensor::GetFloatAt(CZParamID id, int32_t element, int32_t space) {
    if (id != kPortsParam) return CZUniverseSensor::GetFloatAt(id, element, space);
    return element >= 0 && element < GetTimeCount() ? m_times[static_cast<size_t>(element)] : 0.0f;
}

void CZTimeSensor::SetFloatAt(CZParamID id, int32_t element, int32_t space, float v) {
    if (id != kPortsParam) {
        CZUniverseSensor::SetFloatAt(id, element, space, v);
        return;
    }
    // SetTime may move the port to keep the order, so after the write the same element index can
    // belong to another port.
    SetTime(element, v);
}

void CZTimeSensor::Reset() {
    m_times.clear();
    m_lastTime = kNeverEvaluated;
    CZUniverseSensor::Reset();
}

int32_t CZTimeSensor::WriteData(CZOStream& stream) {
    int32_t r = CZUniverseSensor::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteLong(GetTimeCount());
    if (r < 0) return r;
    for (float t : m_times) {
        r = stream.WriteFloat(t);
        if (r < 0) return r;
    }
    return r;
}

int32_t CZTimeSensor::ReadData(CZIStream& stream) {
    int32_t r = CZUniverseSensor::ReadData(stream);
    int32_t n = 0;
    if (r < 0) return r;
    r = ZReadItemCount(stream, 4, n);
    if (r < 0) return r;
    // Read into a local list and swapped in at the end, so a failed read keeps the old times.
    // Equal times pass the order check, since AddTimePort can produce them.
    std::vector<float> times;
    times.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        float t = 0.0f;
        r = stream.ReadFloat(t);
        if (r < 0) return r;
        // The search and the moves of times rely on an ascending list.
        if (!std::isfinite(t) || (!times.empty() && t < times.back())) return zr::kReadFail;
        times.push_back(t);
    }
    m_times.swap(times);
    m_lastTime = kNeverEvaluated;
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Time pulse sensor

std::span<const CZParamRow> CZTimePulseSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZTimePulseSensor::GetStart, &CZTimePulseSensor::SetStart>(kStartParam,
                                                                                 zpf::kWritableAnimatable),
        ZParamAccess<&CZTimePulseSensor::GetEnd, &CZTimePulseSensor::SetEnd>(kEndParam,
                                                                             zpf::kWritableAnimatable),
        ZParamAccess<&CZTimePulseSensor::GetPeriod, &CZTimePulseSensor::SetPeriod>(kPeriodParam,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZTimePulseSensor::GetOnePulsePerTick, &CZTimePulseSensor::SetOnePulsePerTick>(
            kOnePulsePerTickParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

// Number of whole periods in b, with a little slack for rounding: a quotient of 2.99995 counts as
// 3, one of 2.9998 as 2. NaN gives 0, and results beyond the int32_t range are clamped, because
// converting them would be undefined.
int32_t CZTimePulseSensor::WholePeriods(float b, float period) {
    const double q = static_cast<double>(b) / static_cast<double>(period);
    if (std::isnan(q)) return 0;
    const double n = std::floor(q + 1e-4);
    if (n >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (n <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(n);
}

// End of a range of the given length, cut down to whole periods. With start 1 and period 1, a span
// of 2.5 gives 3. A span that is already whole within the slack is added as it is, which avoids
// the rounding of a multiplication.
float CZTimePulseSensor::EndAfter(float start, float span) const {
    const double q = static_cast<double>(span) / static_cast<double>(m_period);
    const double nearest = std::nearbyint(q);
    if (std::fabs(q - nearest) <= 1e-4) return start + span;
    return start + m_period * static_cast<float>(WholePeriods(span, m_period));
}

// Moves the range and keeps its length: with period 1, a range of 1 to 4 becomes 2 to 5 for a
// start of 2. A start at or past the current end is ignored, as is NaN, and nothing is stored
// until the new end is known to be finite.
void CZTimePulseSensor::SetStart(float v) {
    const float s = ZRoundToTenth(v);
    if (!std::isfinite(s) || !(m_end > s)) return;
    const float end = EndAfter(s, m_end - m_start);
    if (!std::isfinite(end)) return;
    m_start = s;
    m_end = end;
}

void CZTimePulseSensor::SetEnd(float v) {
    const float e = ZRoundToTenth(v);
    if (!std::isfinite(e) || !(e > m_start)) return;
    // The end is drawn back to a whole number of periods: with start 0 and period 2, a request for
    // 5 stores 4.
    const float end = EndAfter(m_start, e - m_start);
    if (std::isfinite(end)) m_end = end;
}

void CZTimePulseSensor::SetPeriod(float v) {
    if (std::isinf(v)) return;
    // Written as a negation so that NaN also gets the minimum period. The end is left alone on
    // this path.
    if (!(v >= kMinPeriod)) {
        m_period = kMinPeriod;
        return;
    }
    const float old = m_period;
    // EndAfter reads m_period, so the new value goes in first and is taken back if the end would
    // not be finite. A range of 0 to 10 becomes 0 to 9 with period 3, and 0 to 8 if the period is
    // then set to 2; the cut parts do not return.
    m_period = v;
    const float end = EndAfter(m_start, m_end - m_start);
    if (std::isfinite(end))
        m_end = end;
    else
        m_period = old;
}

// Runs the pulse train: a start event when the time enters the range, pulses for the periods
// completed since, and an end event when it leaves by either side. kEventPort fires alongside each
// of them, after the started port but before the pulse and ended ports. m_count holds the periods
// already accounted for, so a tick fires the difference.
void CZTimePulseSensor::EvaluateFrame() {
    const CZClock* clock = ClockOf(*this);
    if (!clock) return;
    const float t = clock->GetTime();
    const bool inRange = m_start <= t && t < m_end;
    if (!clock->IsPlaying() || !clock->IsForward()) {
        // A paused train keeps its place while the time lies in its range.
        m_running = inRange;
        if (!inRange) m_count = 0;
        return;
    }
    if (!m_running && inRange) {
        m_running = true;
        m_count = 0;
        FirePort(kStartedPort, true, 0.0f);
        FirePort(kEventPort, true, 0.0f);
        // In this mode the entry tick is used up by the start event. Otherwise the code goes on
        // and also fires the periods that passed before this tick.
        if (m_onePerTick) return;
    }
    if (!m_running) return;
    bool ended = false;
    float b = t - m_start;
    if (t >= m_end || t < m_start) {
        m_running = false;
        ended = true;
        // A leaving tick first catches up on the pulses still due. Taking 0.01 off keeps the
        // boundary at the end from counting as a pulse: a range of 0 to 3 with period 1 gives
        // 2.99, so two pulses in total and then the end. In one-per-tick mode 0 means no pulse
        // here, just the end.
        b = m_onePerTick ? 0.0f : m_end - 0.01f - m_start;
    }
    const int32_t n = WholePeriods(b, m_period);
    if (m_count < n) {
        // With start 0 and period 1, a tick that jumps from 0.5 to 3.2 fires three pulses, or one
        // in one-per-tick mode.
        const int64_t pulses = m_onePerTick ? 1 : int64_t{n} - m_count;
        for (int64_t k = 0; k < pulses; ++k) {
            FirePort(kEventPort, true, 0.0f);
            FirePort(kPulsePort, true, 0.0f);
        }
    }
    // In one-per-tick mode this drops the surplus periods instead of spreading them over later
    // ticks. The count can also fall, as when the period was lengthened, and later pulses count
    // from there.
    m_count = n;
    if (ended) {
        m_count = 0;
        FirePort(kEventPort, true, 0.0f);
        FirePort(kEndedPort, true, 0.0f);
    }
}

int32_t CZTimePulseSensor::WriteData(CZOStream& stream) {
    int32_t r = CZUniverseSensor::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_start);
    if (r < 0) return r;
    r = stream.WriteFloat(m_end);
    if (r < 0) return r;
    r = stream.WriteFloat(m_period);
    if (r < 0) return r;
    r = stream.WriteBool(m_onePerTick);
    return r;
}

int32_t CZTimePulseSensor::ReadData(CZIStream& stream) {
    int32_t r = CZUniverseSensor::ReadData(stream);
    float start = 0.0f, end = 0.0f, period = 0.0f;
    bool one = true;
    if (r < 0) return r;
    r = stream.ReadFloat(start);
    if (r < 0) return r;
    r = stream.ReadFloat(end);
    if (r < 0) return r;
    r = stream.ReadFloat(period);
    if (r < 0) return r;
    r = stream.ReadBool(one);
    if (r < 0) return r;
    // An endless train would count periods without end.
    if (!std::isfinite(start) || !std::isfinite(end)) return zr::kReadFail;
    m_start = start;
    m_end = end;
    // A period below the setter's limit would divide by zero or count
    // pulses without end.
    m_period = period >= kMinPeriod && std::isfinite(period) ? period : kMinPeriod;
    m_onePerTick = one;
    // The running state is not in the stream, so if the first tick after loading plays forward
    // inside the range, the train starts anew with its start event.
    m_running = false;
    m_count = 0;
    return r;
}

// ---------------------------------------------------------------------------
// Frame-rate sensor

std::span<const CZParamRow> CZFrameRateSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZFrameRateSensor::GetThreshold, &CZFrameRateSensor::SetThreshold>(
            kThresholdParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZFrameRateSensor::EvaluateFrame() {
    IZFramework* fw = GetFramework();
    const float r = fw ? fw->View().GetViewFrameRate() : 0.0f;
    // A rate of 0, also used when there is no framework, carries no information and does not use
    // up the first measurement.
    if (r == 0.0f) return;
    // The first rate just records the side it is on, so starting above or below the threshold is
    // not reported as a crossing.
    if (m_first) {
        m_first = false;
        m_above = r >= m_threshold;
        return;
    }
    // The margin of 1 on both sides keeps a rate that hovers near the threshold from firing
    // repeatedly. With a threshold of 30, the above port needs 31 or more and the below port less
    // than 29; in between the side is kept.
    if (r >= m_threshold + 1.0f && !m_above) {
        m_above = true;
        FirePort(kAbovePort, true, 0.0f);
    } else if (r < m_threshold - 1.0f && m_above) {
        m_above = false;
        FirePort(kBelowPort, true, 0.0f);
    }
}

int32_t CZFrameRateSensor::WriteData(CZOStream& stream) {
    const int32_t r = CZUniverseSensor::WriteData(stream);
    return r < 0 ? r : stream.WriteFloat(m_threshold);
}

int32_t CZFrameRateSensor::ReadData(CZIStream& stream) {
    int32_t r = CZUniverseSensor::ReadData(stream);
    m_first = true;  // even when the record is short
    if (r < 0) return r;
    float threshold = 0.0f;
    r = stream.ReadFloat(threshold);
    if (r < 0) return r;
    m_threshold = threshold;
    return r;
}

// ---------------------------------------------------------------------------
// Download sensor

CZDownloadSensor::~CZDownloadSensor() {
    m_links.UnlinkAll(*this);
}

// Replaces the watched entity; null just clears it. The loaded state is taken at once, so an
// entity that is already loaded does not count as arriving.
void CZDownloadSensor::SetWatched(CZEntity* entity) {
    m_links.UnlinkAll(*this);
    m_entity.Detach();
    m_wasLoaded = false;
    if (!entity) return;
    m_entity.SetEntity(entity);
    m_wasLoaded = entity->IsLoaded();
    m_links.Link(*this, entity);
}

void CZDownloadSensor::EvaluateFrame() {
    CZEntity* entity = m_entity.GetEntity();
    if (!entity) return;
    const bool loaded = entity->IsLoaded();
    // Fires on the change from not loaded to loaded. If the entity is later seen unloaded, the
    // next load fires again.
    if (!m_wasLoaded && loaded) FirePort(kArrivedPort, true, 0.0f);
    m_wasLoaded = loaded;
}

void CZDownloadSensor::Reset() {
    SetWatched(nullptr);
    CZUniverseSensor::Reset();
}

int32_t CZDownloadSensor::WriteRefs(CZOStream& stream) {
    int32_t r = CZUniverseSensor::WriteRefs(stream);
    IZFramework* fw = GetFramework();
    if (r < 0) return r;
    r = fw ? fw->Entities().WriteReference(stream, m_entity.GetEntity()) : zr::kWriteFail;
    return r;
}

int32_t CZDownloadSensor::ReadRefs(CZIStream& stream) {
    int32_t r = CZUniverseSensor::ReadRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* entity = nullptr;
    r = ZReadOptionalReference(stream, *fw, zcid::kIOEntity, entity);
    if (r < 0) return r;
    // The loaded state comes from the entity at this moment, not from the stream, so an entity
    // loaded before this point raises no arrival.
    SetWatched(entity);
    return r;
}
