/*
 * Keeps the set of entities whose sensor lists a sensor has joined, and reads entity references
 * that may name nothing. Joining and leaving go through the sensor's LinkToObject and
 * UnlinkFromObject, with one address in m_joined per joined entity. Lookups compare live entities,
 * so an address that has emptied matches nothing, and neither does null.
 */
#include "behaviours/sensors/SensorLinks.h"

#include "behaviours/sensors/Sensor.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>

void CZSensorLinks::Link(CZSensor& sensor, CZEntity* entity) {
    auto* io = dynamic_cast<CZIOEntity*>(entity);
    if (!io || IsLinked(entity)) return;
    sensor.LinkToObject(io);
    m_joined.push_back(std::make_unique<CZEntityAddr>(entity));
}

void CZSensorLinks::Unlink(CZSensor& sensor, CZEntity* entity) {
    const auto it = std::find_if(m_joined.begin(), m_joined.end(),
                                 [entity](const auto& a) { return entity && a->GetEntity() == entity; });
    if (it == m_joined.end()) return;
    sensor.UnlinkFromObject(dynamic_cast<CZIOEntity*>(entity));
    m_joined.erase(it);
}

void CZSensorLinks::UnlinkAll(CZSensor& sensor) {
    // Taken out first: leaving a list may lead back here.
    std::vector<std::unique_ptr<CZEntityAddr>> joined;
    joined.swap(m_joined);
    for (const auto& a : joined)
        if (CZEntity* e = a->GetEntity()) sensor.UnlinkFromObject(dynamic_cast<CZIOEntity*>(e));
}

bool CZSensorLinks::IsLinked(const CZEntity* entity) const {
    return std::any_of(m_joined.begin(), m_joined.end(),
                       [entity](const auto& a) { return entity && a->GetEntity() == entity; });
}

int32_t ZReadOptionalReference(CZIStream& stream, IZFramework& framework, int32_t expectedClassId,
                               CZEntity*& out) {
    out = nullptr;
    // The position tells two kinds of kReadFail apart. With 100 before and 104 after, the four
    // bytes of the reference were consumed and the link is merely empty; at another position the
    // failure is passed on.
    const int64_t before = stream.Tell();
    CZEntity* found = nullptr;
    const int32_t r = framework.Entities().ReadReference(stream, expectedClassId, found);
    if (r >= 0) {
        out = found;
        return r;
    }
    // The reference itself was read: it names nothing usable.
    if (r == zr::kReadFail && before >= 0 && stream.Tell() == before + 4) return zr::kOk;
    return r;
}
