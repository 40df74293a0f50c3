#include "scene/world/Clock.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <cmath>

float ZRoundToTenth(float x) {
    // Truncation of q + 0.5 (q - 0.5 below zero) rounds halves away from zero;
    // std::trunc keeps values beyond the integer range defined.
    const float q = x / 0.1f;
    const float n = std::trunc(x >= 0.0f ? q + 0.5f : q - 0.5f);
    return n * 0.1f;
}

// ---------------------------------------------------------------------------
// Parameters

// None of the clock's parameters is animatable.
std::span<const CZParamRow> CZClock::OwnParamRows() {
    using zpf::kWritable;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZClock::GetTime, &CZClock::SetTimeParam>(kTimeParam, kWritable),
        ZParamAccess<&CZClock::GetStartTime, &CZClock::SetStartParam>(kStartParam, kWritable),
        ZParamAccess<&CZClock::GetEndTime, &CZClock::SetEndParam>(kEndParam, kWritable),
        ZParamAccess<&CZClock::IsPlaying, &CZClock::SetPlaying>(kPlayingParam, kWritable),
        ZParamAccess<&CZClock::GetForwardParam, &CZClock::SetForward>(kForwardParam, kWritable),
        ZParamAccess<&CZClock::IsLooping, &CZClock::SetLoop>(kLoopParam, kWritable),
    };
    return kRows;
}

void CZClock::SetTimeParam(float t) {
    SetTime(ZRoundToTenth(t));
}

void CZClock::SetStartParam(float t) {
    // A negative start is ignored, and so is a NaN, which would break every
    // later comparison with the range.
    const float r = ZRoundToTenth(t);
    if (!(r >= 0.0f)) return;
    m_start = r > m_end - 1.0f ? m_end - 1.0f : r;
}

void CZClock::SetEndParam(float t) {
    const float r = ZRoundToTenth(t);
    if (!(r >= 1.0f)) return;
    m_end = r < m_start + 1.0f ? m_start + 1.0f : r;
}

void CZClock::SetPlaying(bool on) {
    if (on == m_playing) return;
    // Time that passed while stopped (or before a stop) is not played.
    m_pendingDelta = 0.0f;
    m_playing = on;
}

// ---------------------------------------------------------------------------
// Time

void CZClock::SetTime(float t) {
    // Written so that a NaN falls to the start (std::min keeps its first
    // argument when the comparison fails).
    m_time = std::max(m_start, std::min(t, m_end));
    m_pendingDelta = 0.0f;
}

void CZClock::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = const_cast<CZClock*>(this);
    id = zparam::kAny;
}

int32_t CZClock::Evaluate() {
    if (!m_playing) return zr::kNotHandled;
    float t;
    if (m_forward) {
        t = m_time + m_speed * m_pendingDelta;
        if (m_loop && t > m_end) t = m_start + (t - m_end);
    } else {
        t = m_time - m_speed * m_pendingDelta;
        if (m_loop && t < m_start) t = m_end - (m_start - t);
    }
    SetTime(t);
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Stream

int32_t CZClock::WriteData(CZOStream& stream) {
    int32_t result = CZProcessor::WriteData(stream);
    if (result < 0) return result;
    for (float f : {m_time, m_speed}) {
        result = stream.WriteFloat(f);
        if (result < 0) return result;
    }
    for (bool b : {m_playing, m_forward, m_loop}) {
        result = stream.WriteBool(b);
        if (result < 0) return result;
    }
    for (float f : {m_start, m_end}) {
        result = stream.WriteFloat(f);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZClock::ReadData(CZIStream& stream) {
    return ReadClockData(stream, false);
}

int32_t CZClock::ReadClockData(CZIStream& stream, bool merge) {
    int32_t result = CZProcessor::ReadData(stream);
    if (result < 0) return result;
    m_pendingDelta = 0.0f;

    // Merging reads every field into scratch and keeps only the range.
    float time = 0.0f, speed = 0.0f, start = 0.0f, end = 0.0f;
    bool playing = false, forward = false, loop = false;
    float& timeTo = merge ? time : m_time;
    float& speedTo = merge ? speed : m_speed;
    bool& playingTo = merge ? playing : m_playing;
    bool& forwardTo = merge ? forward : m_forward;
    bool& loopTo = merge ? loop : m_loop;

    for (float* f : {&timeTo, &speedTo}) {
        result = stream.ReadFloat(*f);
        if (result < 0) return result;
    }
    for (bool* b : {&playingTo, &forwardTo, &loopTo}) {
        result = stream.ReadBool(*b);
        if (result < 0) return result;
    }
    result = stream.ReadFloat(start);
    if (result < 0) return result;
    m_start = merge ? std::min(m_start, start) : start;
    result = stream.ReadFloat(end);
    if (result < 0) return result;
    m_end = merge ? std::max(m_end, end) : end;
    return zr::kOk;
}
