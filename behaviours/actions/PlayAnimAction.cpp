/*
 * Plays one animation driver on behalf of an action and keeps track of whether that run is going,
 * paused, forward or backward. A start goes through Start, which launches the driver and records
 * the run; play requests go through PlayDirection, which picks between resuming the present run
 * and starting a new one. The driver and the entity it animates are linked to the action, and the
 * linked entities are remembered so that the same links can be undone later. Six of the action's
 * parameters hold no value here and are passed on to the driver. The target's value can be saved
 * before a run and put back by Restore.
 */
#include "behaviours/actions/PlayAnimAction.h"

#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/processing/Processor.h"
#include "scene/world/FrameworkInterface.h"

namespace {
// The driver's parameters the view ids stand for.
constexpr CZParamID kDriverInterpolation = 40100000;
constexpr CZParamID kDriverEndMode = 40100008;
constexpr CZParamID kDriverAdditive = 40100002;
constexpr CZParamID kDriverSpeed = 40100004;
constexpr CZParamID kDriverWeight = 40001000;
constexpr CZParamID kDriverRelative = 40101000;
// The end mode that ends a run with a finished event.
constexpr int32_t kStopAtEnd = 5;
}  // namespace

std::span<const CZParamRow> CZPlayAnimAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZPlayAnimAction::GetIgnoreEdits, &CZPlayAnimAction::SetIgnoreEdits>(
            kIgnoreEditsParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZPlayAnimAction::SetDriver(CZProcessor* driver) {
    // The old links go first and the new ones are made last, because Link reads the driver that
    // SetDriverEntity has just set. A null driver leaves the action with no links.
    Unlink();
    SetDriverEntity(driver);
    Link();
}

CZEntity* CZPlayAnimAction::GetDriverTarget() const {
    IZAnimDriver* d = ZAsAnimDriver(GetDriver());
    return d ? d->GetTargetEntity() : nullptr;
}

void CZPlayAnimAction::Link() {
    // Overwrites the remembered addresses without undoing them, so Unlink must have run before;
    // SetDriver and ReadRefs both keep that order.
    CZProcessor* driver = GetDriver();
    if (!driver) return;
    LinkInputEntity(driver);
    m_linkedDriver.SetEntity(driver);
    // The driver is the action's input and the driver's target its output. A driver without a
    // target, or with one that is not a CZIOEntity, still gets the input link.
    if (auto* target = dynamic_cast<CZIOEntity*>(GetDriverTarget())) {
        LinkToEntity(target);
        m_linkedTarget.SetEntity(target);
    }
}

void CZPlayAnimAction::Unlink() {
    // Works from the remembered entities, not from GetDriver and GetDriverTarget. The driver may
    // have been given another target since Link ran, and asking again would then unlink the wrong
    // entity.
    if (auto* d = dynamic_cast<CZIOEntity*>(m_linkedDriver.GetEntity())) UnlinkInputEntity(d);
    if (auto* t = dynamic_cast<CZIOEntity*>(m_linkedTarget.GetEntity())) UnlinkFromEntity(t);
    m_linkedDriver.Detach();
    m_linkedTarget.Detach();
}

// ---------------------------------------------------------------------------
// Running

void CZPlayAnimAction::Execute(float lateness) {
    IZFramework* fw = GetFramework();
    // The save has to come before Start, because once the driver runs the target no longer holds
    // its earlier value. Without a host input handler nothing is saved.
    if (fw && fw->Interaction().HasHostInputHandler()) SaveTarget();
    Start(true, lateness);
}

void CZPlayAnimAction::Start(bool forward, float lateness) {
    IZAnimDriverPlay* play = GetDriverPlay();
    if (!play) return;
    // A forward run is placed at the clock time. For a backward run the driver's end input time is
    // added: with the clock at 12.0 and an end of 3.0, t becomes 15.0.
    float t = GetClockTime();
    // Asked before the driver's direction and offset change.
    if (!forward) t += play->GetEndInputTime();
    // Lateness moves only the driver's offset, so that a late start catches up. With t at 12.0 and
    // a lateness of 0.02 the driver gets 11.98, while m_startTime keeps 12.0.
    LaunchDriver(forward, t - lateness);
    m_forward = forward ? 1 : 0;
    m_startTime = t;
    m_running = 1;
    m_paused = 0;
}

void CZPlayAnimAction::Continue(bool forward) {
    IZAnimDriverPlay* play = GetDriverPlay();
    if (!play) return;
    // Picks up the present run, possibly in the other direction. m_startTime and m_running stay as
    // they are, since PlayDirection comes here only when a run exists.
    play->Resume(true);
    play->SetForward(forward);
    m_forward = forward ? 1 : 0;
    m_paused = 0;
}

void CZPlayAnimAction::PlayDirection(bool forward) {
    IZAnimDriverPlay* play = GetDriverPlay();
    if (!play) return;
    if (!m_running) {
        Start(forward, 0.0f);
        return;
    }
    // A paused run is resumed without looking at the clock; the test below is only for a run that
    // is not paused.
    if (m_paused) {
        Continue(forward);
        return;
    }
    // A run whose end (going backward: its start) still lies ahead of the
    // clock goes on; one already past it starts again. The clock time alone
    // is compared: the recorded start is a clock time too, and adding the
    // two would keep every run "ahead".
    const float now = GetClockTime();
    // The test uses the direction the run already has, not the one asked for. With the clock at
    // 12.0, a forward run ending at 15.0 continues and one that ended at 10.0 starts again; a
    // backward run whose start is 8.0 continues.
    const bool ahead = m_forward ? play->GetEndInputTime() >= now : play->GetStartInputTime() <= now;
    if (ahead)
        Continue(forward);
    else
        Start(forward, 0.0f);
}

void CZPlayAnimAction::Stop() {
    // The saved value is left alone, so Restore still works after a stop. The direction is kept
    // too.
    HaltDriver();
    m_startTime = kIdleStart;
    m_running = 0;
    m_paused = 0;
}

void CZPlayAnimAction::Pause() {
    // Only a run can be paused. Without this test m_paused could be set while idle, and IsPaused
    // would report a pause with no run behind it.
    if (!m_running) return;
    if (IZAnimDriverPlay* play = GetDriverPlay()) {
        play->Pause();
        m_paused = 1;
    }
}

void CZPlayAnimAction::GotoStart() {
    if (IZAnimDriverPlay* play = GetDriverPlay()) play->EvaluateAtStart();
}

void CZPlayAnimAction::GotoEnd() {
    if (IZAnimDriverPlay* play = GetDriverPlay()) play->EvaluateAtEnd();
}

float CZPlayAnimAction::GetDuration() const {
    IZAnimDriverPlay* play = GetDriverPlay();
    return play ? play->GetPlayDuration() : 0.0f;
}

bool CZPlayAnimAction::DependsOnParam(CZEntity* entity, CZParamID id) const {
    CZProcessor* driver = GetDriver();
    if (!driver || !entity) return false;
    // Two ways to depend: on the driver as a whole, asked with kAny, or on a parameter of the
    // target that is related to the one the driver writes.
    if (entity == driver && id == zparam::kAny) return true;
    IZAnimDriverPlay* play = GetDriverPlay();
    return entity == GetDriverTarget() && play && entity->ParamsRelated(id, play->GetTargetParam());
}

// ---------------------------------------------------------------------------
// Save and restore

void CZPlayAnimAction::SaveTarget() {
    IZAnimDriverPlay* play = GetDriverPlay();
    if (!play) return;
    const ZDriverTarget t = ZResolveDriverTarget(*play, GetDriverTarget());
    if (!t.entity) return;
    // Drops the value of an earlier run before the new one is read into the same holder, so each
    // save replaces the last.
    m_savedValue.ClearAndSetKindWord(CZValueKind::None);
    t.entity->GetValueAt(t.id, 0, m_savedValue);
    m_saved = 1;
}

void CZPlayAnimAction::Restore() {
    if (!m_saved) return;
    if (IZAnimDriverPlay* play = GetDriverPlay()) {
        const ZDriverTarget t = ZResolveDriverTarget(*play, GetDriverTarget());
        if (t.entity) {
            t.entity->SetValueAt(t.id, 0, m_savedValue);
            // Done after the value is back, so that the offsets are taken from the restored state.
            ZRecaptureGroupOffsets(t.entity, t.id);
        }
    }
    // A save is good for one restore. The flag is cleared even if the driver or target is gone by
    // now, and a second call returns at the top.
    m_saved = 0;
}

// ---------------------------------------------------------------------------
// The driver's parameters

CZParamID CZPlayAnimAction::DriverParamOf(CZParamID id) {
    // Zero means the id is not one of the six passed on, and the accessors below then use the base
    // class. For example 50014003 gives 40100004, while kIgnoreEditsParam gives 0 and is served by
    // the row in OwnParamRows.
    switch (id) {
        case kInterpolationParam:
            return kDriverInterpolation;
        case kEndModeParam:
            return kDriverEndMode;
        case kAdditiveParam:
            return kDriverAdditive;
        case kSpeedParam:
            return kDriverSpeed;
        case kWeightParam:
            return kDriverWeight;
        case kRelativeParam:
            return kDriverRelative;
        default:
            return 0;
    }
}

CZValueKind CZPlayAnimAction::GetParamType(CZParamID id) const {
    const CZParamID d = DriverParamOf(id);
    CZProcessor* driver = GetDriver();
    // Both a mapped id and a driver are needed. Without a driver the question goes to the base
    // class under the original id, and the accessors that follow keep the same rule.
    if (d && driver) return driver->GetParamType(d);
    return CZTimedAction::GetParamType(id);
}

bool CZPlayAnimAction::IsParamWritable(CZParamID id) const {
    const CZParamID d = DriverParamOf(id);
    CZProcessor* driver = GetDriver();
    if (d && driver) return driver->IsParamWritable(d);
    return CZTimedAction::IsParamWritable(id);
}

bool CZPlayAnimAction::IsParamAnimatable(CZParamID id) const {
    const CZParamID d = DriverParamOf(id);
    CZProcessor* driver = GetDriver();
    if (d && driver) return driver->IsParamAnimatable(d);
    return CZTimedAction::IsParamAnimatable(id);
}

bool CZPlayAnimAction::GetBool(CZParamID id) {
    const CZParamID d = DriverParamOf(id);
    if (CZProcessor* driver = GetDriver(); d && driver) return driver->GetBool(d);
    return CZTimedAction::GetBool(id);
}

void CZPlayAnimAction::SetBool(CZParamID id, bool v) {
    const CZParamID d = DriverParamOf(id);
    if (CZProcessor* driver = GetDriver(); d && driver) return driver->SetBool(d, v);
    CZTimedAction::SetBool(id, v);
}

int32_t CZPlayAnimAction::GetLong(CZParamID id, int32_t space) {
    const CZParamID d = DriverParamOf(id);
    if (CZProcessor* driver = GetDriver(); d && driver) return driver->GetLong(d, space);
    return CZTimedAction::GetLong(id, space);
}

void CZPlayAnimAction::SetLong(CZParamID id, int32_t space, int32_t v) {
    const CZParamID d = DriverParamOf(id);
    if (CZProcessor* driver = GetDriver(); d && driver) return driver->SetLong(d, space, v);
    CZTimedAction::SetLong(id, space, v);
}

float CZPlayAnimAction::GetFloat(CZParamID id, int32_t space) {
    const CZParamID d = DriverParamOf(id);
    if (CZProcessor* driver = GetDriver(); d && driver) return driver->GetFloat(d, space);
    return CZTimedAction::GetFloat(id, space);
}

void CZPlayAnimAction::SetFloat(CZParamID id, int32_t space, float v) {
    const CZParamID d = DriverParamOf(id);
    if (CZProcessor* driver = GetDriver(); d && driver) return driver->SetFloat(d, space, v);
    CZTimedAction::SetFloat(id, space, v);
}

bool CZPlayAnimAction::GetIgnoreEdits() const {
    IZAnimDriverPlay* play = GetDriverPlay();
    return play && play->IgnoresEdits();
}

void CZPlayAnimAction::SetIgnoreEdits(bool on) {
    if (IZAnimDriverPlay* play = GetDriverPlay()) play->SetIgnoresEdits(on);
}

// ---------------------------------------------------------------------------
// Lifecycle and stream

void CZPlayAnimAction::Reset() {
    // Stop runs while m_driver is still set, because it has a driver to halt; detaching first
    // would leave that driver running. Unlink does not depend on this order, as it uses its own
    // remembered addresses.
    Unlink();
    if (m_running) Stop();
    UnregisterHandler();
    m_driver.Detach();
    m_saved = 0;
    m_savedValue.ClearAndSetKindWord(CZValueKind::None);
    CZTimedAction::Reset();
}

int32_t CZPlayAnimAction::WriteData(CZOStream& stream) {
    int32_t r = CZTimedAction::WriteData(stream);
    if (r < 0) return r;
    // The block comes after the base record and only in streams that carry saved state. ReadData
    // asks the same question in the same place, so the two must change together.
    if (zsaved::HasBlock(stream)) r = zsaved::WriteBlock(stream, m_saved != 0, m_savedValue);
    return r;
}

int32_t CZPlayAnimAction::ReadData(CZIStream& stream) {
    int32_t r = CZTimedAction::ReadData(stream);
    if (r < 0) return r;
    if (zsaved::HasBlock(stream)) r = zsaved::ReadBlock(stream, m_saved, m_savedValue);
    return r;
}

int32_t CZPlayAnimAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    return fw->Entities().WriteReference(stream, GetDriver());
}

int32_t CZPlayAnimAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* found = nullptr;
    // The reference is read before anything is unlinked, so a failed read leaves the present
    // driver and its links as they were.
    const int32_t r = ZReadOptionalReference(stream, *fw, zanim::kAnimDriverClassID, found);
    if (r < 0) return r;
    Unlink();
    SetDriverEntity(dynamic_cast<CZProcessor*>(found));
    CZProcessor* driver = GetDriver();
    if (IZAnimDriverPlay* play = GetDriverPlay()) {
        // A driver that was active when loaded is paused and taken off the scheduler, so that it
        // does not play until the action starts it.
        if (driver->IsActive()) {
            play->Pause();
            fw->Scheduler().DisableProcessor(driver);
        }
        if (stream.IsVersionAtMost(1, 0, 831)) {
            // In these older records a mode of 0 is replaced by the end mode that sends a finished
            // event. Other modes are kept as read.
            if (play->GetAfterMode() == 0) play->SetAfterMode(kStopAtEnd);
            if (play->GetBeforeMode() == 0) play->SetBeforeMode(kStopAtEnd);
        }
    }
    Link();
    return zr::kOk;
}
