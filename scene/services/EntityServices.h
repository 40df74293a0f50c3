#pragma once
// IZEntityServices: making, binding and deleting entities, and the stream
// references between them. An entity made here already holds the framework;
// the entity factory itself is handed out for the stream reader, which
// makes entities from record codes and binds them. References are the int32
// stream entity addresses that the universe's persister resolves.
#include <cstdint>

class CZClock;
class CZEntity;
class CZEntityFactory;
class CZInterfacePersister;
class CZIStream;
class CZObject;
class CZOStream;
class CZProcessor;
class CZProperty;
class CZUniverse;

class IZEntityServices {
public:
    virtual ~IZEntityServices() = default;

    // Writes the entity's 32-bit stream entity address as an int32, -1 for
    // none; 7 or -5.
    [[nodiscard]] virtual int32_t WriteReference(CZOStream& stream, const CZEntity* entity) = 0;
    // Reads an int32 stream entity address and resolves it; -4 when it is -1,
    // resolves to nothing, or the entity is not of the expected class.
    [[nodiscard]] virtual int32_t ReadReference(CZIStream& stream, int32_t expectedClassId,
                                                CZEntity*& out) = 0;
    // The same for a link that may be empty: -1 reads as no entity (7).
    [[nodiscard]] virtual int32_t ReadOptionalReference(CZIStream& stream, int32_t expectedClassId,
                                                        CZEntity*& out) = 0;

    // The universe of this instance, its clock (the target of the clock's
    // stream address) and the persister that reads and writes its universe
    // sections; null when there is none.
    virtual CZUniverse* GetUniverse() = 0;
    virtual CZClock* GetClock() = 0;
    virtual CZInterfacePersister* GetPersister() = 0;

    // New entities made by the entity factory and bound to this framework;
    // null for an id the family does not make. Properties: pose (49),
    // material (50), macro-object info (51); data maps (127 an image).
    virtual CZObject* CreateObject(int32_t classId) = 0;
    virtual CZProperty* CreateProperty(int32_t classId) = 0;
    virtual CZEntity* CreateDataMap(int32_t classId) = 0;
    virtual CZProcessor* CreateProcessor(int32_t classId) = 0;
    // A new behaviour (null while the behaviour layer registered no maker).
    virtual CZEntity* CreateBehavior() = 0;
    // The entity factory of this instance (null when there is none). What it
    // makes is bound to no framework yet.
    virtual CZEntityFactory* GetFactory() = 0;

    // Deletes the entity at once through its destructor; null is ignored.
    virtual void DeleteEntity(CZEntity* entity) = 0;
    // Detaches the entities that link to the property or data map
    // (ZDetachOwnersOf), unregisters it, removes it from its world, resets
    // it and deletes it.
    virtual void DeleteProperty(CZProperty* property) = 0;
    virtual void DeleteDataMap(CZEntity* dataMap) = 0;
    // Deferred deletion: the entity is deleted early in a later timer tick,
    // before that tick's downloads, sensors and processors, and stays usable
    // until then. Accepted only while user interaction is enabled; null and
    // what the framework owns and frees itself (a world, a world's pose and
    // composite geometry, the universe clock) are refused.
    virtual void QueueEntityDeletion(CZEntity* entity) = 0;
};
