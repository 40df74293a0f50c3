#pragma once
// IZUniverseListener: how the managers above the scene layer hear that the
// universe's worlds gained or lost an entity, so that they keep their own
// lists (geometries, animation maps, media, the default behaviour, the
// selection, the dependency graph) without every caller going through them.
// Destroying an entity is the universe's too: it detaches the entity's
// dependents, tells the listeners that the entity is about to go, unlists it
// (the listeners hear it leave) and deletes it.
#include <cstdint>

class CZEntity;

class IZUniverseListener {
public:
    virtual ~IZUniverseListener() = default;

    // The entity was just listed in the world (its world index is set).
    virtual void OnEntityAdded(CZEntity& entity, int32_t worldIndex) = 0;
    // The entity is about to leave its world's list.
    virtual void OnEntityRemoved(CZEntity& entity) = 0;
    // The universe is about to destroy the entity: its dependents are
    // detached, it is still listed and whole. A manager lets go of what it
    // holds of the entity beyond the lists (the selection drops an object,
    // a generator's geometry is frozen).
    virtual void OnEntityDestroying(CZEntity& entity) { (void)entity; }
};
