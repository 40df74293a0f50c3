#pragma once
// What the per-tick sensors share about the entities they watch.
//
// CZSensorLinks: the entities whose sensor lists a sensor joined. Each is
// held by an address that empties itself when the entity goes, so leaving
// never touches a deleted entity, and a sensor that forgets what it watched
// (a script replaced, a parameter removed) still leaves every list it is in.
//
// ZReadOptionalReference: an entity reference that may name nothing. A
// reference of -1, to no entity of the stream or to an entity of another
// class leaves the link empty and the reading goes on (a sensor without its
// target fires nothing); only a stream that ends inside the reference fails.
#include "scene/entity/EntityAddr.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZEntity;
class CZIStream;
class CZSensor;
class IZFramework;

class CZSensorLinks {
public:
    // Joins the entity's sensor lists once; null and entities without lists
    // are ignored.
    void Link(CZSensor& sensor, CZEntity* entity);
    // Leaves the entity's lists (when it was joined).
    void Unlink(CZSensor& sensor, CZEntity* entity);
    // Leaves every list joined and forgets them.
    void UnlinkAll(CZSensor& sensor);
    bool IsLinked(const CZEntity* entity) const;

private:
    std::vector<std::unique_ptr<CZEntityAddr>> m_joined;
};

[[nodiscard]] int32_t ZReadOptionalReference(CZIStream& stream, IZFramework& framework,
                                             int32_t expectedClassId, CZEntity*& out);
