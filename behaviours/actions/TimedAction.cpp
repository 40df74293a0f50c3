/*
 * Plays an animation driver for an action and keeps the action's handler registration in step with
 * the run. LaunchDriver sets up and enables the driver, then registers; HaltDriver pauses and
 * disables it, then unregisters. OnUniverseEvent closes the loop by calling the virtual Stop when
 * the driver reports its end. The free functions save an overwritten value, resolve what a driver
 * writes to, and refresh a group constraint.
 */
#include "behaviours/actions/TimedAction.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

CZTimedAction::~CZTimedAction() {
    UnregisterHandler();
}

CZProcessor* CZTimedAction::GetDriver() const {
    CZEntity* e = m_driver.GetEntity();
    return e && e->IsKindOf(zanim::kAnimDriverClassID) ? dynamic_cast<CZProcessor*>(e) : nullptr;
}

void CZTimedAction::SetDriverEntity(CZProcessor* driver) {
    // The old driver is let go even when the new one is refused, so a processor of another class
    // leaves the action with none.
    m_driver.Detach();
    if (driver && driver->IsKindOf(zanim::kAnimDriverClassID)) m_driver.SetEntity(driver);
}

float CZTimedAction::GetClockTime() const {
    IZFramework* fw = GetFramework();
    const CZClock* clock = fw ? fw->Entities().GetClock() : nullptr;
    return clock ? clock->GetTime() : 0.0f;
}

void CZTimedAction::RegisterHandler() {
    if (IZFramework* fw = GetFramework()) {
        fw->Interaction().RegisterEventHandler(this);
        m_registeredWith = fw;
    }
}

void CZTimedAction::UnregisterHandler() {
    // The framework it registered with: a reset entity has none of its own.
    IZFramework* fw = m_registeredWith;
    // Cleared first, so a second call, such as the destructor's after HaltDriver, does nothing.
    m_registeredWith = nullptr;
    if (fw) fw->Interaction().UnregisterEventHandler(this);
}

void CZTimedAction::LaunchDriver(bool forward, float startOffset) {
    CZProcessor* driver = GetDriver();
    IZAnimDriverPlay* play = ZAsAnimDriverPlay(driver);
    if (!play) return;
    play->Resume(false);
    play->SetForward(forward);
    play->SetStartOffset(startOffset);
    IZFramework* fw = GetFramework();
    if (fw && !driver->IsActive()) fw->Scheduler().EnableProcessor(driver);
    // Also reached when the driver was already active: without the registration the action would
    // not hear that the run ended.
    RegisterHandler();
}

void CZTimedAction::HaltDriver() {
    CZProcessor* driver = GetDriver();
    if (IZAnimDriverPlay* play = ZAsAnimDriverPlay(driver)) {
        play->Pause();
        if (IZFramework* fw = GetFramework()) fw->Scheduler().DisableProcessor(driver);
    }
    // Outside the driver test, so the action leaves the list even when its driver is already gone.
    UnregisterHandler();
}

void CZTimedAction::OnUniverseEvent(CZEntity* entity) {
    if (!entity) {
        if (IsRunning()) {
            Stop();
        } else if (IZFramework* fw = m_registeredWith ? m_registeredWith : GetFramework()) {
            // An idle action leaves the list however it came into it.
            m_registeredWith = nullptr;
            fw->Interaction().UnregisterEventHandler(this);
        }
        return;
    }
    // The end of another action's driver, or of this one when the action is idle, is ignored.
    if (entity->IsKindOf(zanim::kAnimDriverClassID) && entity == m_driver.GetEntity() && IsRunning()) Stop();
}

// ---------------------------------------------------------------------------
// Saved-value block

namespace zsaved {

bool HasBlock(const CZPersistContext& context) {
    // Both must hold: 1.0.837 in phase 1 has no block, nor has 1.0.838 in phase 2.
    return context.IsVersionAtLeast(1, 0, 838) && context.GetPhase() == 1;
}

[[nodiscard]] int32_t WriteBlock(CZOStream& stream, bool saved, const CZTypedValue& value) {
    // The flag precedes the value, so whether the value can be written must be known before the
    // flag goes out.
    if (saved) {
        // A value the stream form cannot hold goes out as not saved.
        CZOMemoryStream trial;
        saved = value.WriteToStream(trial) >= 0;
    }
    int32_t r = stream.WriteByte(saved ? 1 : 0);
    if (r < 0) return r;
    if (saved) r = value.WriteToStream(stream);
    return r;
}

[[nodiscard]] int32_t ReadBlock(CZIStream& stream, uint8_t& saved, CZTypedValue& value) {
    // Both outputs are emptied before the first read, so a failure at the flag byte leaves nothing
    // stale.
    saved = 0;
    value.ClearAndSetKindWord(CZValueKind::None);
    uint8_t flag = 0;
    int32_t r = stream.ReadByte(flag);
    if (r < 0) return r;
    if (flag == 0) return zr::kOk;
    r = value.ReadFromStream(stream);
    if (r < 0) {
        value.ClearAndSetKindWord(CZValueKind::None);
        return zr::kReadFail;
    }
    saved = 1;
    return zr::kOk;
}

}  // namespace zsaved

// ---------------------------------------------------------------------------
// Targets

ZDriverTarget ZResolveDriverTarget(IZAnimDriverPlay& driver, CZEntity* targetEntity) {
    ZDriverTarget t{targetEntity, driver.GetTargetParam()};
    if (!targetEntity || !targetEntity->IsKindOf(zanim::kPoseMixerClassID)) return t;
    auto* mixer = dynamic_cast<CZProcessor*>(targetEntity);
    // The mixer itself is never returned: with nothing at output 0 the entity is null, which
    // callers must expect.
    t.entity = mixer ? ZGetOutputPort(*mixer, 0).entity : nullptr;
    // For example, 40400002 becomes CZFullKS::kOrientation; an id outside these three stays as the
    // driver gave it.
    switch (t.id) {
        case 40400000:
            t.id = CZFullKS::kPosition;
            break;
        case 40400002:
            t.id = CZFullKS::kOrientation;
            break;
        case 40400004:
            t.id = CZFullKS::kScale;
            break;
        default:
            break;
    }
    return t;
}

void ZRecaptureGroupOffsets(CZEntity* entity, CZParamID id) {
    if (!entity || !entity->IsKindOf(zcid::kFullKS)) return;
    // A missing group constraint, or one without this interface, makes the cast null and the call
    // does nothing.
    if (auto* cns = dynamic_cast<IZPoseCnsSetup*>(ZFindGroupCns(entity))) cns->RecaptureOffsets(id);
}
