#include "scene/stream/EntityFactory.h"

#include <algorithm>
#include <span>

#include "foundation/Result.h"
#include "scene/Entity.h"

namespace {

struct CodeEntry {
    uint16_t code;
    int32_t classId;  // 0: the code answers 7 and makes nothing; -1: -81 with the output left as it was
};

constexpr CodeEntry kObjectCodes[] = {
    {100, 0},   {102, 9},   {104, 9},    {106, -1},   {108, 8},    {110, 20},   {3000, 43},  {3002, -1},
    {3004, 45}, {3006, 46}, {3100, 47},  {3150, 16},  {3152, 17},  {3154, 14},  {3200, 12},  {3250, 18},
    {3300, 19},
};
constexpr CodeEntry kPropertyCodes[] = {{4002, 49}, {4100, 50}, {4200, 51}};
constexpr CodeEntry kProcessorCodes[] = {
    {10000, 59},  {10102, 62},  {10200, 67},  {10202, 68},  {10204, 69},  {10206, 70},  {10208, 71},
    {10210, 72},  {10212, 75},  {10214, 76},  {10216, 77},  {10218, 78},  {10220, 66},  {10222, 74},
    {10224, 73},  {10270, 81},  {10280, 79},  {10282, 80},  {10300, 117}, {10302, 118}, {10304, 119},
    {10400, 102}, {10402, 110}, {10404, 111}, {10406, 113}, {10408, 114}, {10410, 112}, {10412, 115},
    {10414, 116}, {10500, 120}, {10502, 121}, {10604, 84},  {10606, 83},  {10608, 86},  {10610, 87},
    {10612, 89},  {10614, 88},  {10616, 90},  {10618, 92},  {10620, 93},  {10622, 94},  {10624, 85},
    {10700, 122},
};
constexpr CodeEntry kDataMapCodes[] = {
    {20100, 134}, {20102, 140}, {20104, 139}, {20106, 138}, {20108, 135}, {20110, 141}, {20112, 136},
    {20114, 137}, {0x4EEA, 0},  {20210, 25},  {20212, 26},  {20214, 27},  {20216, 28},  {20218, 23},
    {20220, 29},  {20222, 30},  {20224, 31},  {20226, 32},  {20228, 33},  {20276, 36},  {20278, 37},
    {20280, 38},  {20282, 40},  {20284, 41},  {20400, 156}, {20900, 127}, {20902, 128}, {20904, 129},
    {20950, 130},
};
constexpr CodeEntry kActionCodes[] = {
    {40100, 176}, {40102, 182}, {40104, 184}, {40106, 177}, {40110, 188}, {40112, 180}, {40114, 186},
    {40116, 189}, {40118, 190}, {40120, 191}, {40122, 178}, {40126, 192}, {40128, 181}, {40130, 193},
    {40132, 194}, {40134, 175}, {40136, 195}, {40138, 196}, {40142, 183}, {40144, 197}, {40146, 198},
    {40148, 185},
};
constexpr CodeEntry kSensorCodes[] = {
    {40400, 205}, {40402, 207}, {40404, 208}, {40406, 209}, {40408, 213}, {40410, 214}, {40412, 215},
    {40500, 201}, {40502, 202}, {40504, 203}, {40506, 204}, {40508, 211}, {40510, 212}, {40512, 216},
};

// Classes made by id but never read from a stream.
constexpr int32_t kObjectIds[] = {8, 9, 10, 12, 14, 16, 17, 18, 19, 20, 43, 45, 46, 47};
constexpr int32_t kPropertyIds[] = {49, 50, 51};
constexpr int32_t kUnwrittenProcessorIds[] = {95, 96, 97, 98, 99, 101, 103, 104, 106, 107, 108, 123, 124};
constexpr int32_t kUnwrittenDataMapIds[] = {34};
constexpr int32_t kUnwrittenActionIds[] = {187};

std::span<const CodeEntry> CodesOf(CZEntityFactory::Family family) {
    switch (family) {
        case CZEntityFactory::Family::Object: return kObjectCodes;
        case CZEntityFactory::Family::Property: return kPropertyCodes;
        case CZEntityFactory::Family::Processor: return kProcessorCodes;
        case CZEntityFactory::Family::DataMap: return kDataMapCodes;
        case CZEntityFactory::Family::Action: return kActionCodes;
        case CZEntityFactory::Family::Sensor: return kSensorCodes;
    }
    return {};
}

std::span<const int32_t> ExtraIdsOf(CZEntityFactory::Family family) {
    switch (family) {
        case CZEntityFactory::Family::Object: return kObjectIds;
        case CZEntityFactory::Family::Property: return kPropertyIds;
        case CZEntityFactory::Family::Processor: return kUnwrittenProcessorIds;
        case CZEntityFactory::Family::DataMap: return kUnwrittenDataMapIds;
        case CZEntityFactory::Family::Action: return kUnwrittenActionIds;
        case CZEntityFactory::Family::Sensor: return {};
    }
    return {};
}

}  // namespace

void CZEntityFactory::RegisterClass(int32_t classId, ZEntityMaker maker) {
    if (maker) m_makers[classId] = maker;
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
    out = it == m_makers.end() ? nullptr : it->second(code);
    return out ? zr::kOk : kUnknownCode;
}

void CZEntityFactory::DeleteEntity(CZEntity* entity) { delete entity; }
