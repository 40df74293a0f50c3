/*
 * Turns an input time into a time on a keyed animation map and has the map evaluated there. The
 * input comes from a clock or from a float parameter of another entity; start offset, speed,
 * direction, pause offset and looping are applied to it in that order, and the result goes to
 * EvaluateAt. The time of the previous evaluation is kept to notice the moment playback passes an
 * end, which posts a finished event. Start has to come before a new run so that no time of the
 * last run is compared. When a record is loaded, ReadData must precede ReadRefs, because the
 * stored parameter id decides whether a reference follows.
 */
#include "animation/drivers/AnimDriver.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/OwnerLists.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <cmath>

namespace {

// Tolerance around both ends of the map, so that a time landing on an end with a small rounding
// error does not count as past it.
constexpr float kEndSlack = 0.0001f;
// These two limits are handed to the compact writer and reader alike; a change on one side alone
// would break the match between them.
constexpr int32_t kMaxStoredMode = 5;
constexpr int32_t kMaxStoredEndMode = 6;

}  // namespace

CZAnimDriver::~CZAnimDriver() {
    // The map lists this driver among its owners, so the entry has to go before the driver does.
    if (CZKeyedAnimMap* map = m_map.Get()) ZDetachOwner(this, map);
}

std::span<const CZParamRow> CZAnimDriver::OwnParamRows() {
    using namespace zdriverparam;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZAnimDriver::GetInterpolationParam, &CZAnimDriver::SetInterpolationParam>(
            kInterpolation, zpf::kWritableAnimatable),
        ZParamAccess<&CZAnimDriver::GetTensionParam, &CZAnimDriver::SetTensionParam>(
            kTension, zpf::kWritableAnimatable),
        ZParamAccess<&CZAnimDriver::IsAdditive, &CZAnimDriver::SetAdditive>(kAdditive,
                                                                            zpf::kWritableAnimatable),
        ZParamAccess<&CZAnimDriver::GetLoopParam, &CZAnimDriver::SetLoopParam>(kLoop,
                                                                               zpf::kWritableAnimatable),
        ZParamAccess<&CZAnimDriver::GetSpeed, &CZAnimDriver::SetSpeed>(kSpeed, zpf::kWritableAnimatable),
        ZParamMember<&CZAnimDriver::m_startOffset>(kStartOffset, zpf::kWritableAnimatable),
        ZParamAccess<&CZAnimDriver::IsForward, &CZAnimDriver::SetForward>(kForward, zpf::kWritableAnimatable),
        ZParamAccess<&CZAnimDriver::GetPausedParam, &CZAnimDriver::SetPausedParam>(kPaused,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZAnimDriver::GetEndModeParam, &CZAnimDriver::SetEndModeParam>(
            kEndMode, zpf::kWritableAnimatable),
    };
    return kRows;
}

// ---------------------------------------------------------------------------
// Parameters

void CZAnimDriver::SetInterpolationParam(int32_t mode) {
    // A mode that AcceptsMode refuses leaves the present one in force.
    if (AcceptsMode(mode)) m_interpolation = mode;
}

float CZAnimDriver::GetTensionParam() const {
    const CZKeyedAnimMap* map = m_map.Get();
    return map ? map->GetTension() : 0.0f;
}

void CZAnimDriver::SetTensionParam(float tension) {
    // The tension is kept in the map, so it also changes for other drivers that own the same map.
    // Without a map the value is dropped, and the getter answers 0.
    if (CZKeyedAnimMap* map = m_map.Get()) map->SetTension(tension);
}

void CZAnimDriver::SetLoopParam(bool on) {
    // Switching the loop off selects hold on both sides, which also replaces a stop mode set
    // earlier.
    m_beforeMode = m_afterMode = on ? zanim::kEndLoop : zanim::kEndHold;
}

void CZAnimDriver::SetPausedParam(bool on) {
    // A second Pause would take the held time anew from the running input and make the frozen
    // animation jump, so an unchanged flag does nothing.
    if (on == m_paused) return;
    if (on)
        Pause();
    else
        Resume(true);
}

void CZAnimDriver::SetEndModeParam(int32_t mode) {
    if (mode < 0 || mode > zanim::kEndStop) return;
    m_beforeMode = m_afterMode = mode;
}

void CZAnimDriver::SetAdditive(bool on) {
    if (on == m_additive) return;
    m_additive = on;
    // The mixers depend on the additive flag, so they are bound again after it has changed.
    // ReadData sets the flag directly and does not come through here.
    RebindMixers();
}

void CZAnimDriver::RebindMixers() {
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

void CZAnimDriver::PostFinished() {
    if (IZFramework* fw = GetFramework()) fw->Interaction().PostFinishedEvent(this);
}

void CZAnimDriver::SetTimeSource(CZIOEntity* source, CZParamID id) {
    // Attachments change only with the source itself; the same source with another parameter just
    // updates the id and the flag below.
    if (source != m_timeSource.Get()) {
        if (CZIOEntity* old = m_timeSource.Get()) DetachFromInputEntity(old);
        m_timeSource.Set(source);
        AttachToInputEntity(source);
    }
    m_timeParam = id;
    // Recomputed on every call, since the flag depends on the id as well as the source. It is what
    // lets GetInputTime cast the source to a clock without testing its kind again.
    m_clockTime = source && source->IsKindOf(zcid::kClock) && id == CZClock::kTimeParam;
}

bool CZAnimDriver::IsTimeFromClock() const {
    const CZIOEntity* source = m_timeSource.Get();
    return !source || source->IsKindOf(zcid::kClock);
}

// ---------------------------------------------------------------------------
// Time

float CZAnimDriver::GetMapStartTime() const {
    const CZKeyedAnimMap* map = m_map.Get();
    return map ? map->GetStartTime() : 0.0f;
}

float CZAnimDriver::GetMapEndTime() const {
    const CZKeyedAnimMap* map = m_map.Get();
    return map ? map->GetEndTime() : 0.0f;
}

float CZAnimDriver::GetInputTime() const {
    CZIOEntity* source = m_timeSource.Get();
    // Without a source the input time stands at 0.
    if (!source) return 0.0f;
    if (m_clockTime) return static_cast<const CZClock*>(static_cast<CZEntity*>(source))->GetTime();
    return source->GetFloat(m_timeParam, 0);
}

float CZAnimDriver::MapFromInputTime(float x) const {
    // With offset 1, speed 2 and a map of duration 10, input 3 gives (3 - 1) * 2 = 4. Played
    // backward, the same input gives 10 - 4 = 6.
    const float m = (x - m_startOffset) * m_speed;
    if (m_forward) return m;
    const CZKeyedAnimMap* map = m_map.Get();
    return (map ? map->GetDuration() : 0.0f) - m;
}

float CZAnimDriver::MapToInputTime(float m) const {
    // Solves the forward formula for the input: with speed 2 and offset 1, map time 4 comes from
    // input 4 / 2 + 1 = 3.
    if (m_forward) return m / m_speed + m_startOffset;
    const CZKeyedAnimMap* map = m_map.Get();
    const float d = map ? map->GetDuration() : 0.0f;
    return (m - d) / m_speed - m_startOffset;
}

float CZAnimDriver::WrapTime(float x) const {
    const float s = GetMapStartTime();
    const float e = GetMapEndTime();
    const float d = e - s;
    if (x < s && m_beforeMode == zanim::kEndLoop) {
        // A map of no length has one time to give, and fmod with a divisor of 0 would yield NaN.
        if (e == s) return s;
        // For a map from 0 to 10, -3 becomes 10 - 3 = 7. Both forms agree, because their distances
        // differ by exactly one duration.
        return m_forward ? e - std::fmod(s - x, d) : e - std::fmod(e - x, d);
    }
    if (x > e && m_afterMode == zanim::kEndLoop) {
        if (e == s) return e;
        // For a map from 0 to 10, 13 becomes 3 and 20 becomes 0. Exactly 10 is not past the end
        // and stays 10.
        return m_forward ? s + std::fmod(x - e, d) : s + std::fmod(x - s, d);
    }
    // In the other modes a time outside the map is passed on unchanged; CheckEnd needs it that way
    // to see that an end was passed.
    return x;
}

float CZAnimDriver::GetStartInputTime() const {
    return MapToInputTime(m_beforeMode == zanim::kEndStop ? GetMapStartTime() : 0.0f);
}

float CZAnimDriver::GetEndInputTime() const {
    // The pause offset is in map time and Evaluate subtracts it, so it is added back here: after a
    // pause worth 3, a forward map ending at 10 needs the input that maps to 13.
    if (m_afterMode == zanim::kEndStop) return MapToInputTime(GetMapEndTime() + m_pauseOffset);
    // In the other modes playback has no end of its own, so the clock's end stands in, or the
    // default end when there is no clock.
    IZFramework* fw = GetFramework();
    const CZClock* clock = fw ? fw->Entities().GetClock() : nullptr;
    return clock ? clock->GetEndTime() : CZClock::kDefaultEnd;
}

void CZAnimDriver::Pause() {
    // Earlier pauses are taken off as well. With speed 1 and no offset, a pause at input 4 holds
    // 4; if a pause offset of 5 is already in force, a pause at input 12 holds 7.
    m_heldTime = MapFromInputTime(GetInputTime()) - m_pauseOffset;
    m_paused = true;
}

void CZAnimDriver::Resume(bool resume) {
    m_paused = false;
    // The map time that went by during the pause becomes the offset: held at 4 and resumed at 9
    // gives 5, so input 10 plays time 5. Without resume the offset is dropped, and input 10 plays
    // time 10.
    m_pauseOffset = resume ? MapFromInputTime(GetInputTime()) - m_heldTime : 0.0f;
}

void CZAnimDriver::EvaluateAtStart() {
    EvaluateAt(GetMapStartTime(), m_beforeMode, m_afterMode);
}

void CZAnimDriver::EvaluateAtEnd() {
    EvaluateAt(GetMapEndTime(), m_beforeMode, m_afterMode);
}

// ---------------------------------------------------------------------------
// Processor

void CZAnimDriver::ResetTiming() {
    m_speed = 1.0f;
    m_forward = true;
    m_startOffset = 0.0f;
    m_interpolation = zanim::kModeLinear;
    m_heldTime = 0.0f;
    m_pauseOffset = 0.0f;
    m_lastTime = 0.0f;
    // Detaching needs the source pointer, so it comes before the link is cleared.
    if (CZIOEntity* old = m_timeSource.Get()) DetachFromInputEntity(old);
    m_timeSource.Clear();
    m_timeParam = zparam::kNone;
    m_clockTime = false;
    m_paused = false;
    m_beforeMode = m_afterMode = zanim::kEndStop;
}

void CZAnimDriver::Reset() {
    ResetTiming();
    CZMixableProcessor::Reset();
}

void CZAnimDriver::GetInput(int32_t /*i*/, CZEntity*& entity, CZParamID& id) const {
    entity = m_timeSource.Get();
    id = m_timeParam;
}

bool CZAnimDriver::WritesParam(const CZEntity* entity, CZParamID id) const {
    const CZEntity* target = GetTargetEntity();
    // The parameters need not be equal: a related one, as the entity itself judges it, counts as
    // written too.
    return entity && entity == target && entity->ParamsRelated(id, GetTargetParam());
}

bool CZAnimDriver::ReadsParam(const CZEntity* entity, CZParamID id) const {
    // The null test matters because an unset source or map is null too and would otherwise match a
    // null entity.
    return id == zparam::kAny && entity &&
           (entity == m_timeSource.Get() || entity == static_cast<const CZEntity*>(m_map.Get()));
}

void CZAnimDriver::Start() {
    m_lastTime = zanim::kNeverPlayed;
}

int32_t CZAnimDriver::Evaluate() {
    // A paused driver still evaluates, at the held time, from which the pause offset was already
    // taken. CheckEnd is skipped, so no finished event is posted while paused.
    if (m_paused) {
        const float t = WrapTime(m_heldTime);
        EvaluateAt(t, m_beforeMode, m_afterMode);
        m_lastTime = t;
        return zr::kOk;
    }
    const float x = GetInputTime();
    const float t = WrapTime(MapFromInputTime(x) - m_pauseOffset);
    EvaluateAt(t, m_beforeMode, m_afterMode);
    // CheckEnd compares t with the time of the previous evaluation, so m_lastTime may be replaced
    // only afterwards.
    CheckEnd(t, x);
    m_lastTime = t;
    return zr::kOk;
}

void CZAnimDriver::CheckEnd(float t, float x) {
    // Tested on the input time rather than the map time, and in every end mode. There is no
    // crossing test here, so the event is posted at each evaluation before the start offset.
    if (x < m_startOffset) {
        PostFinished();
        return;
    }
    if (m_afterMode != zanim::kEndStop) return;
    const float end = GetMapEndTime() + kEndSlack;
    // Posts on the step that passes the end: with the end at 10, going from 9.9 to 10.2 posts, and
    // going on from 10.2 to 10.4 does not.
    if (t > end && m_lastTime <= end) {
        IZFramework* fw = GetFramework();
        // A step can overshoot the end, so in interactive use the map is evaluated once more
        // exactly there. Evaluate still records the overshooting t as the last time.
        if (fw && fw->Scheduler().IsInteractive()) EvaluateAtEnd();
        PostFinished();
    }
    const float start = GetMapStartTime() - kEndSlack;
    // The same crossing test downward, as when a map is played backward: with the start at 0,
    // going from 0.2 to -0.1 posts.
    if (t < start && m_lastTime >= start) PostFinished();
}

bool CZAnimDriver::OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID /*id*/) {
    CZKeyedAnimMap* map = m_map.Get();
    IZFramework* fw = GetFramework();
    // The host is asked only about a map of the keyed kind that is in place; otherwise the edit
    // counts as not handled.
    if (!map || !fw || !map->IsKindOf(zcid::kKeyedAnimMapKeyed)) return false;
    return fw->Interaction().HostQuery(this, map, GetTargetEntity(), GetTargetParam(), 0);
}

void CZAnimDriver::LinkInputsOutputs() {
    AttachToInputEntity(m_timeSource.Get());
    CZKeyedAnimMap* map = m_map.Get();
    AttachToInputEntity(map);
    // The target may be of a kind that is no CZIOEntity, so the kind is tested before the cast.
    if (CZEntity* target = GetTargetEntity(); target && target->IsKindOf(zcid::kIOEntity))
        AttachToOutputEntity(static_cast<CZIOEntity*>(target));
    // The search keeps repeated linking from entering this driver twice in the map's owner list.
    if (map && map->FindOwner(this) < 0) map->AddOwner(this);
}

// Works from the current links, so it has to run before any of them is cleared or replaced.
void CZAnimDriver::UnlinkInputsOutputs() {
    if (CZIOEntity* source = m_timeSource.Get()) DetachFromInputEntity(source);
    CZKeyedAnimMap* map = m_map.Get();
    if (map) DetachFromInputEntity(map);
    if (CZEntity* target = GetTargetEntity(); target && target->IsKindOf(zcid::kIOEntity))
        DetachFromOutputEntity(static_cast<CZIOEntity*>(target));
    if (map) ZDetachOwner(this, map);
}

// ---------------------------------------------------------------------------
// Record

int32_t CZAnimDriver::ReadLink(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
    out = nullptr;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    const int32_t r = fw->Entities().ReadReference(stream, expectedClassId, out);
    // A reference that reads well but is null or of the wrong kind counts as a failed read, which
    // lets callers cast the result without a test.
    if (r >= 0 && (!out || !out->IsKindOf(expectedClassId))) return zr::kReadFail;
    return r;
}

int32_t CZAnimDriver::WriteLink(CZOStream& stream, const CZEntity* entity) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, entity);
}

int32_t CZAnimDriver::WriteData(CZOStream& stream) {
    int32_t r = CZMixableProcessor::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_speed);
    if (r < 0) return r;
    r = stream.WriteFloat(m_startOffset);
    if (r < 0) return r;
    r = stream.WriteBools3(m_forward, m_additive, m_ignoresEdits);
    if (r < 0) return r;
    // The clock (and a driver that has no source yet, which plays from the
    // clock once read) is named by -1 and has no reference.
    r = stream.WriteLong(IsTimeFromClock() ? zparam::kNone : m_timeParam);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kMaxStoredMode, m_interpolation);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kMaxStoredEndMode, m_afterMode);
    if (r < 0) return r;
    return stream.WriteCompactLong(kMaxStoredEndMode, m_beforeMode);
}

int32_t CZAnimDriver::ReadData(CZIStream& stream) {
    // The values go into locals and are stored once all of them have been read, so a failure
    // leaves the settings of this class as they were. The base class part may already have been
    // read by then.
    int32_t r = CZMixableProcessor::ReadData(stream);
    if (r < 0) return r;
    float speed = 0.0f, offset = 0.0f;
    bool forward = true, additive = false, ignores = false;
    int32_t timeParam = 0, mode = 0, after = 0, before = 0;
    r = stream.ReadFloat(speed);
    if (r < 0) return r;
    r = stream.ReadFloat(offset);
    if (r < 0) return r;
    r = stream.ReadBools3(forward, additive, ignores);
    if (r < 0) return r;
    r = stream.ReadLong(timeParam);
    if (r < 0) return r;
    r = stream.ReadCompactLong(kMaxStoredMode, mode);
    if (r < 0) return r;
    r = stream.ReadCompactLong(kMaxStoredEndMode, after);
    if (r < 0) return r;
    r = stream.ReadCompactLong(kMaxStoredEndMode, before);
    if (r < 0) return r;
    m_speed = speed;
    m_startOffset = offset;
    m_forward = forward;
    m_additive = additive;
    m_ignoresEdits = ignores;
    // Kept for ReadRefs, which tells by it whether the record holds a reference to the time
    // source.
    m_timeParam = timeParam;
    m_interpolation = mode;
    m_afterMode = after;
    m_beforeMode = before;
    return zr::kOk;
}

int32_t CZAnimDriver::WriteRefs(CZOStream& stream) {
    // Nothing is written for the clock, which is found again through the framework on loading.
    if (IsTimeFromClock()) return zr::kNotHandled;
    return WriteLink(stream, m_timeSource.Get());
}

int32_t CZAnimDriver::ReadRefs(CZIStream& stream) {
    if (m_timeParam == zparam::kNone) {
        IZFramework* fw = GetFramework();
        CZClock* clock = fw ? fw->Entities().GetClock() : nullptr;
        SetTimeSource(clock, CZClock::kTimeParam);
        return zr::kOk;
    }
    CZEntity* source = nullptr;
    const int32_t r = ReadLink(stream, zcid::kIOEntity, source);
    if (r < 0) return r;
    // The id read by ReadData is passed along, and this call also attaches the driver to the
    // source and sets the clock flag.
    SetTimeSource(static_cast<CZIOEntity*>(source), m_timeParam);
    return zr::kOk;
}
