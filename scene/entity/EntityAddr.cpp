#include "scene/entity/EntityAddr.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Entity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/materials/Material.h"
#include "scene/objects/Object.h"
#include "scene/processing/Processor.h"
#include "scene/world/FrameworkInterface.h"

int32_t CZEntityAddr::Detach() {
    if (!m_target) return 0;
    // Links mostly leave in the reverse order they came, so the last one
    // registered is looked at first.
    if (LeaveIfLast()) return 1;
    int32_t removed = 0;
    for (int32_t i = m_target->GetAddressCount() - 2; !removed && i >= 0; --i) {
        if (m_target->GetAddressAt(i) == this) {
            m_target->RemoveAddressAt(i);
            removed = 1;
        }
    }
    ForgetTarget();
    return removed;
}

void CZEntityAddr::Register(CZEntity* entity) {
    BindFresh(entity);
}

void CZEntityAddr::CopyFrom(const CZEntityAddr& other) {
    Detach();
    if (!other.m_target) return;
    Register(other.m_target);
    m_paramId = other.m_paramId;
    m_element = other.m_element;
}

void CZEntityAddr::SetEntity(CZEntity* entity) {
    if (m_target) Detach();
    if (entity) Register(entity);
}

void CZEntityAddr::SetParam(CZEntity* entity, CZParamID id) {
    Detach();
    if (!entity) return;
    Register(entity);
    m_paramId = id;
}

void CZEntityAddr::SetParamElement(CZEntity* entity, CZParamID id, int32_t element) {
    Detach();
    if (!entity) return;
    Register(entity);
    m_paramId = id;
    m_element = element;
}

int32_t CZEntityAddr::Write(CZOStream& stream, IZFramework& framework) const {
    int32_t result = framework.Entities().WriteReference(stream, m_target);
    if (result < 0) return result;
    result = stream.WriteLong(m_paramId);
    if (result < 0) return result;
    return stream.WriteLong(m_element);
}

int32_t CZEntityAddr::Read(CZIStream& stream, IZFramework& framework) {
    Detach();
    CZEntity* target = nullptr;
    int32_t result = framework.Entities().ReadReference(stream, CZEntity::kClassID, target);
    if (result == zr::kReadFail) {
        // One missing entity does not stop the stream, unless nothing follows.
        if (stream.BytesRemaining() == 0) return zr::kReadFail;
        target = nullptr;
    } else if (result < 0) {
        return result;
    }
    int32_t id = 0, element = 0;
    result = stream.ReadLong(id);
    if (result < 0) return result;
    result = stream.ReadLong(element);
    if (result < 0) return result;
    if (target) {
        ZUpgradeParticleParamAddr(stream, target, id);
        SetParamElement(target, id, element);
    } else {
        m_paramId = id;
        m_element = element;
    }
    return zr::kOk;
}

void ZUpgradeParticleParamAddr(const CZIStream& stream, CZEntity*& target, CZParamID& id) {
    constexpr int32_t kParticleSystem = 41;
    constexpr int32_t kShape = 12;
    // The particle system's ids as old streams address them (the geometry
    // layer's constants are out of reach here): its former colour, and its
    // former active flag, now the simulation-running flag.
    constexpr CZParamID kOldParticleColor = 40301003;
    constexpr CZParamID kSimulationRunning = 40301015;
    if (!target || !stream.IsVersionAtMost(1, 0, 835) || !target->IsKindOf(kParticleSystem)) return;
    if (id == kOldParticleColor) {
        // The particle colour now lives in the material of the shape that
        // shows the particle system (its first owner).
        auto* owners = dynamic_cast<IZDataMapOwners*>(target);
        CZEntity* first = owners && owners->GetOwnerCount() > 0 ? owners->GetOwnerAt(0) : nullptr;
        auto* shape = first && first->IsKindOf(kShape) ? dynamic_cast<CZObject*>(first) : nullptr;
        if (CZMaterial* material = shape ? shape->GetMaterial() : nullptr) {
            target = material;
            id = CZMaterial::kMainColor;
        }
    } else if (id == CZProcessor::kActiveParam) {
        id = kSimulationRunning;
    }
}
