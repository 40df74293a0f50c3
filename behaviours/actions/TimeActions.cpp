/*
 * Moves the universe clock forward to a stored time, and starts or stops it through the scheduler.
 * The jump holds its clock as an address plus a matching entity link; SetClock is the one place
 * that changes both, and the destructor, Reset and ReadRefs go through it. The start and stop pair
 * keeps no state and looks up the framework on each call.
 */
#include "behaviours/actions/TimeActions.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

// ===========================================================================
// CZGotoTimeAction

CZGotoTimeAction::~CZGotoTimeAction() {
    SetClock(nullptr);
}

std::span<const CZParamRow> CZGotoTimeAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZGotoTimeAction::GetTime, &CZGotoTimeAction::SetTime>(kTimeParam,
                                                                             zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZGotoTimeAction::SetTime(float seconds) {
    m_time = ZRoundToTenth(seconds);
}

CZClock* CZGotoTimeAction::GetClock() const {
    CZEntity* e = m_clock.GetEntity();
    return e && e->IsKindOf(zcid::kClock) ? static_cast<CZClock*>(e) : nullptr;
}

void CZGotoTimeAction::SetClock(CZClock* clock) {
    // The unlink has to come before Detach, because GetClock reads the address that Detach
    // empties.
    if (CZClock* old = GetClock()) UnlinkFromEntity(old);
    m_clock.Detach();
    if (!clock) return;
    m_clock.SetEntity(clock);
    LinkToEntity(clock);
}

void CZGotoTimeAction::Execute(float) {
    // With the clock at 12.0, a stored 12.5 moves it to 12.5, while 12.0 or 8.0 leaves it alone.
    CZClock* clock = GetClock();
    // Forward only; SetTime clamps to the clock's range.
    if (clock && m_time > clock->GetTime()) clock->SetTime(ZRoundToTenth(m_time));
}

void CZGotoTimeAction::Reset() {
    SetClock(nullptr);
    m_time = 0.0f;
    CZAction::Reset();
}

int32_t CZGotoTimeAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_time);
    return r;
}

int32_t CZGotoTimeAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    // Read into a local, so a failed read leaves m_time as it was.
    float t = 0.0f;
    if (r < 0) return r;
    r = stream.ReadFloat(t);
    if (r < 0) return r;
    m_time = t;  // as stored
    return zr::kOk;
}

int32_t CZGotoTimeAction::ReadRefs(CZIStream&) {
    IZFramework* fw = GetFramework();
    // Without a framework the action gives up any clock it held.
    SetClock(fw ? fw->Entities().GetClock() : nullptr);
    return zr::kNotHandled;
}

// ===========================================================================
// CZControlTimeAction

void CZControlTimeAction::Execute(float) {
    if (IZFramework* fw = GetFramework()) fw->Scheduler().StartClock();
}

void CZControlTimeAction::Stop() {
    if (IZFramework* fw = GetFramework()) fw->Scheduler().StopClock();
}
