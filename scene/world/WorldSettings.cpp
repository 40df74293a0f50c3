/*
 * Holds the ray-trace and light-tracing settings, limits what is put into them and counts their
 * changes. Setters first bring a value into range and then pass it to Store, which raises a change
 * counter only if the stored value really differs. The ray-trace record has two counters, each
 * covering its own group of settings, and light tracing has one. Reset and Read raise the counters
 * without comparing, so whoever remembers a counter's value can tell that the settings may have
 * changed. Read stores stream values without the setters' limits, which is why some getters cap
 * their answers.
 */
#include "scene/world/WorldSettings.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Stores v and bumps the counter when it differs from the stored value.
template <typename T>
void Store(T& field, T v, int32_t& counter) {
    // A NaN is unequal even to itself and would raise the counter at every call, so the float
    // setters replace it before they come here.
    if (field == v) return;
    field = v;
    ++counter;
}

float Clamp01(float v) {
    // std::clamp would let a NaN through, since both of its comparisons are false.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}
float NotNegative(float v) {
    return std::isnan(v) || v < 0.0f ? 0.0f : v;
}

// The nearest of the allowed sample counts; ties go to the smaller.
int32_t NearestSampleCount(int32_t v) {
    constexpr int32_t kCounts[] = {1, 5, 9, 16, 256};
    v = std::max(v, 0);
    if (v >= 256) return 256;
    int32_t best = kCounts[0];
    // The counts ascend and the test is strict, so the earlier one survives a tie: 7 is 2 away
    // from both 5 and 9 and gives 5; 136 gives 16, but 137 gives 256. Negative input was raised to
    // 0 and gives 1.
    for (int32_t c : kCounts)
        if (std::abs(int64_t{c} - v) < std::abs(int64_t{best} - v)) best = c;
    return best;
}

// Internal render-mode code for a page value already clamped to [0, 8].
constexpr int32_t kRenderModeCode[9] = {2, 3, 1, 1, 0, 5, 7, 7, 8};

}  // namespace

// ---------------------------------------------------------------------------
// Ray-trace quality

void CZRayTraceQuality::Reset() {
    enabled = true;
    depth1 = 4;
    depth2 = 1;
    timeValue = 170688.0f;
    level = 2;
    samples = 5;
    fraction1 = 0.1f;
    fraction2 = 0.05f;
    flag1 = true;
    flag2 = true;
    flag3 = false;
    renderMode = 5;
    interval = 250;
    flag4 = false;
    // The counters are raised, not cleared: going back to 0 could match a value someone remembers
    // and hide the change.
    ++counterA;
    ++counterB;
}

// Turns the internal code back into a page value. Page values that share a code cannot be told
// apart afterwards: 2 and 3 are both stored as 1 and answer 3, and 6 and 7 are both stored as 7
// and answer 7. Codes 4 and 6 are not in the table but can come from a stream, so they have
// answers too.
int32_t CZRayTraceQuality::GetRenderMode() const {
    switch (renderMode) {
        case 0:
            return 4;
        case 1:
        case 4:
            return 3;
        case 2:
            return 0;
        case 3:
            return 1;
        case 5:
            return 5;
        case 6:
        case 7:
            return 7;
        case 8:
            return 8;
        default:
            return 0;
    }
}

bool CZRayTraceQuality::SetRenderMode(int32_t value) {
    // Out-of-range values take the nearest end: -1 acts as 0 and is stored as code 2, and 20 acts
    // as 8. The result tells the caller whether the stored code changed.
    const int32_t code = kRenderModeCode[std::clamp(value, 0, 8)];
    if (code == 4 || code == 6 || code == renderMode) return false;
    renderMode = code;
    ++counterB;
    return true;
}

// Values read from a stream are stored as they are; the getters answer one
// that is negative (above 2147483647 as unsigned) as 2147483647.
int32_t AsUnsignedCapped(int32_t v) {
    return v < 0 ? INT32_MAX : v;
}

int32_t CZRayTraceQuality::GetDepth1() const {
    return AsUnsignedCapped(depth1);
}
int32_t CZRayTraceQuality::GetDepth2() const {
    return AsUnsignedCapped(depth2);
}
int32_t CZRayTraceQuality::GetInterval() const {
    return AsUnsignedCapped(interval);
}
int32_t CZRayTraceQuality::GetLevel() const {
    return AsUnsignedCapped(level);
}
int32_t CZRayTraceQuality::GetSamples() const {
    return AsUnsignedCapped(samples);
}

void CZRayTraceQuality::SetEnabled(bool on) {
    Store(enabled, on, counterA);
}
void CZRayTraceQuality::SetFlag1(bool on) {
    Store(flag1, on, counterA);
}
void CZRayTraceQuality::SetFlag2(bool on) {
    Store(flag2, on, counterB);
}
void CZRayTraceQuality::SetFlag3(bool on) {
    Store(flag3, on, counterB);
}
void CZRayTraceQuality::SetFlag4(bool on) {
    Store(flag4, on, counterB);
}
void CZRayTraceQuality::SetDepth1(int32_t v) {
    // The limit comes before the comparison, so asking for 15 when 10 is stored leaves the counter
    // alone.
    Store(depth1, std::clamp(v, 0, 10), counterA);
}
void CZRayTraceQuality::SetDepth2(int32_t v) {
    Store(depth2, std::clamp(v, 0, 10), counterA);
}
void CZRayTraceQuality::SetLevel(int32_t v) {
    // Unlike the depths, a level outside 1 to 3 is ignored and not moved to the nearest end.
    if (v >= 1 && v <= 3) Store(level, v, counterA);
}
void CZRayTraceQuality::SetSamples(int32_t v) {
    // Rounding comes first here as well: asking for 6 while 5 is stored changes nothing.
    Store(samples, NearestSampleCount(v), counterA);
}
void CZRayTraceQuality::SetInterval(int32_t v) {
    Store(interval, std::max(v, 50), counterB);
}
void CZRayTraceQuality::SetTimeValue(float v) {
    Store(timeValue, NotNegative(v), counterA);
}
void CZRayTraceQuality::SetFraction1(float v) {
    Store(fraction1, Clamp01(v), counterA);
}
void CZRayTraceQuality::SetFraction2(float v) {
    Store(fraction2, Clamp01(v), counterA);
}

// The order and the kinds of the fields must match Read. The render mode goes out as its internal
// code, not as the page value that GetRenderMode answers.
int32_t CZRayTraceQuality::Write(CZOStream& s) const {
    int32_t r = s.WriteBools5(enabled, flag1, flag2, flag3, flag4);
    if (r < 0) return r;
    r = s.WriteLong(depth1);
    if (r < 0) return r;
    r = s.WriteLong(depth2);
    if (r < 0) return r;
    r = s.WriteFloat(timeValue);
    if (r < 0) return r;
    r = s.WriteLong(interval);
    if (r < 0) return r;
    r = s.WriteCompactLong(9, renderMode);
    if (r < 0) return r;
    r = s.WriteCompactLong(4, level);
    if (r < 0) return r;
    r = s.WriteLong(samples);
    if (r < 0) return r;
    r = s.WriteFloat(fraction1);
    if (r < 0) return r;
    r = s.WriteFloat(fraction2);
    return r < 0 ? r : zr::kOk;
}

int32_t CZRayTraceQuality::Read(CZIStream& s) {
    // Raised before the first read, because a read that fails halfway may already have replaced
    // some of the fields.
    ++counterA;
    ++counterB;
    int32_t r;
    // The group of flags grew with the versions: three at first, then flag4, then enabled. A flag
    // that the stream lacks keeps its present value.
    if (s.IsVersionAtLeast(3, 0, 54)) {
        r = s.ReadBools5(enabled, flag1, flag2, flag3, flag4);
    } else if (s.IsVersionAtLeast(3, 0, 53)) {
        r = s.ReadBools4(flag1, flag2, flag3, flag4);
    } else {
        r = s.ReadBools3(flag1, flag2, flag3);
    }
    if (r < 0) return r;
    r = s.ReadLong(depth1);
    if (r < 0) return r;
    r = s.ReadLong(depth2);
    if (r < 0) return r;
    if (s.IsVersionAtLeast(5, 0, 2)) {
        r = s.ReadFloat(timeValue);
        if (r < 0) return r;
    } else {
        // The same default as in Reset, for streams that do not hold this value.
        timeValue = 170688.0f;
    }
    r = s.ReadLong(interval);
    if (r < 0) return r;
    r = s.ReadCompactLong(9, renderMode);
    if (r < 0) return r;
    // A stream older than this ends after the render mode; level, samples and fraction1 then stay
    // as they are, and r still holds the last success.
    if (s.IsVersionAtLeast(3, 0, 53)) {
        r = s.ReadCompactLong(4, level);
        if (r < 0) return r;
        r = s.ReadLong(samples);
        if (r < 0) return r;
        r = s.ReadFloat(fraction1);
    }
    if (r < 0) return r;
    // Tested apart from timeValue, which came one version later: a 5.0.1 stream holds fraction2
    // but no timeValue.
    if (s.IsVersionAtLeast(5, 0, 1)) r = s.ReadFloat(fraction2);
    return r < 0 ? r : zr::kOk;
}

// ---------------------------------------------------------------------------
// Light tracing

void CZLightTracing::Reset() {
    enabled = true;
    count = 20000;
    steps = 10;
    fraction1 = 0.07f;
    fraction2 = 0.5f;
    factor = 0.0f;
    ++counter;
}

int32_t CZLightTracing::GetCount() const {
    return AsUnsignedCapped(count);
}
int32_t CZLightTracing::GetSteps() const {
    return AsUnsignedCapped(steps);
}
void CZLightTracing::SetEnabled(bool on) {
    Store(enabled, on, counter);
}
void CZLightTracing::SetCount(int32_t v) {
    // The result is at least 1000, so -5 and 500 both give 1000; there is no upper limit.
    Store(count, std::max(std::max(v, 0), 1000), counter);
}
void CZLightTracing::SetSteps(int32_t v) {
    Store(steps, std::max(std::max(v, 0), 1), counter);
}
void CZLightTracing::SetFraction1(float v) {
    Store(fraction1, Clamp01(v), counter);
}
void CZLightTracing::SetFraction2(float v) {
    Store(fraction2, Clamp01(v), counter);
}
void CZLightTracing::SetFactor(float v) {
    Store(factor, NotNegative(v), counter);
}

// The factor has no place in this record, so a Read leaves it as it was.
int32_t CZLightTracing::Write(CZOStream& s) const {
    int32_t r = s.WriteBool(enabled);
    if (r < 0) return r;
    r = s.WriteLong(count);
    if (r < 0) return r;
    r = s.WriteLong(steps);
    if (r < 0) return r;
    r = s.WriteFloat(fraction1);
    if (r < 0) return r;
    r = s.WriteFloat(fraction2);
    return r < 0 ? r : zr::kOk;
}

int32_t CZLightTracing::Read(CZIStream& s) {
    // As with the ray-trace record, the counter rises even if the read then fails. There is no
    // version test because this record has a single layout.
    ++counter;
    int32_t r = s.ReadBool(enabled);
    if (r < 0) return r;
    r = s.ReadLong(count);
    if (r < 0) return r;
    r = s.ReadLong(steps);
    if (r < 0) return r;
    r = s.ReadFloat(fraction1);
    if (r < 0) return r;
    r = s.ReadFloat(fraction2);
    return r < 0 ? r : zr::kOk;
}
