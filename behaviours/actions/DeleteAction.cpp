/*
 * Removes an entity on a trigger by queueing it with the framework, and stays linked to that
 * entity for as long as it is the target.
 */
#include "behaviours/actions/DeleteAction.h"

#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

CZDeleteAction::~CZDeleteAction() {
    Unlink();
}

void CZDeleteAction::Unlink() {
    if (auto* io = dynamic_cast<CZIOEntity*>(m_linked.GetEntity())) UnlinkFromEntity(io);
    m_linked.Detach();
}

void CZDeleteAction::SetTargetEntity(CZEntity* entity) {
    Unlink();
    m_target.Detach();
    // The old target is already dropped here, so null or an entity that is no CZIOEntity leaves
    // the action without a target.
    auto* io = dynamic_cast<CZIOEntity*>(entity);
    if (!io) return;
    m_target.SetEntity(io);
    LinkToEntity(io);
    m_linked.SetEntity(io);
}

void CZDeleteAction::Execute(float) {
    CZEntity* target = m_target.GetEntity();
    IZFramework* fw = GetFramework();
    if (target && fw) fw->Entities().QueueEntityDeletion(target);
}

// Only the wildcard id matches; asking about one particular parameter of the target gives false.
bool CZDeleteAction::DependsOnParam(CZEntity* entity, CZParamID id) const {
    return entity && entity == m_target.GetEntity() && id == zparam::kAny;
}

void CZDeleteAction::Reset() {
    Unlink();
    m_target.Detach();
    CZAction::Reset();
}

int32_t CZDeleteAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    return fw->Entities().WriteReference(stream, m_target.GetEntity());
}

int32_t CZDeleteAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* found = nullptr;
    const int32_t r = ZReadOptionalReference(stream, *fw, zcid::kIOEntity, found);
    if (r < 0) return r;
    SetTargetEntity(found);
    return zr::kOk;
}
