#include "scene/stream/EntityFactory.h"

#include <algorithm>
#include <span>

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "scene/entity/Entity.h"

namespace {

using CodeEntry = ZClassCode;

std::span<const CodeEntry> CodesOf(CZEntityFactory::Family family) {
    switch (family) {
        case CZEntityFactory::Family::Object:
            return kZObjectCodes;
        case CZEntityFactory::Family::Property:
            return kZPropertyCodes;
        case CZEntityFactory::Family::Processor:
            return kZProcessorCodes;
        case CZEntityFactory::Family::DataMap:
            return kZDataMapCodes;
        case CZEntityFactory::Family::Action:
            return kZActionCodes;
        case CZEntityFactory::Family::Sensor:
            return kZSensorCodes;
    }
    return {};
}

std::span<const int32_t> ExtraIdsOf(CZEntityFactory::Family family) {
    switch (family) {
        case CZEntityFactory::Family::Object:
            return kZObjectIdsMadeById;
        case CZEntityFactory::Family::Property:
            return kZPropertyIdsMadeById;
        case CZEntityFactory::Family::Processor:
            return kZProcessorIdsMadeById;
        case CZEntityFactory::Family::DataMap:
            return kZDataMapIdsMadeById;
        case CZEntityFactory::Family::Action:
            return kZActionIdsMadeById;
        case CZEntityFactory::Family::Sensor:
            return {};
    }
    return {};
}

}  // namespace

void CZEntityFactory::RegisterClass(int32_t classId, ZEntityMaker maker) {
    if (!maker) return;
    m_makers[classId] = maker;
    m_lastCode.fill({});
}

int32_t CZEntityFactory::ClassIdForCode(Family family, uint16_t code) {
    for (const CodeEntry& e : CodesOf(family))
        if (e.code == code) return e.classId;
    return -1;
}

bool CZEntityFactory::FamilyMakes(Family family, int32_t classId) {
    if (classId <= 0) return false;
    const auto ids = ExtraIdsOf(family);
    if (std::find(ids.begin(), ids.end(), classId) != ids.end()) return true;
    const auto codes = CodesOf(family);
    return std::any_of(codes.begin(), codes.end(), [&](const CodeEntry& e) { return e.classId == classId; });
}

CZEntity* CZEntityFactory::Create(Family family, int32_t classId) const {
    if (!FamilyMakes(family, classId)) return nullptr;
    const auto it = m_makers.find(classId);
    return it == m_makers.end() ? nullptr : it->second(0);
}

int32_t CZEntityFactory::CreateFromTag(Family family, uint16_t code, CZEntity*& out) const {
    const auto slot = static_cast<size_t>(family);
    ZLastCode scratch;
    ZLastCode& last = slot < kFamilyCount ? m_lastCode[slot] : scratch;
    if (last.maker && last.code == code) {
        out = last.maker(code);
        return out ? zr::kOk : kUnknownCode;
    }
    const int32_t classId = ClassIdForCode(family, code);
    if (classId == 0) {  // a code that stands for no entity
        out = nullptr;
        return zr::kOk;
    }
    if (classId < 0) {
        // The world's own code and the retired light code leave the output as it was.
        const bool known = std::any_of(CodesOf(family).begin(), CodesOf(family).end(),
                                       [&](const CodeEntry& e) { return e.code == code; });
        if (!known) out = nullptr;
        return kUnknownCode;
    }
    const auto it = m_makers.find(classId);
    if (it == m_makers.end()) {
        out = nullptr;
        return kUnknownCode;
    }
    last = {code, it->second};
    out = it->second(code);
    return out ? zr::kOk : kUnknownCode;
}

void CZEntityFactory::DeleteEntity(CZEntity* entity) {
    delete entity;
}
