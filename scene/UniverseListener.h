#pragma once
// IZUniverseListener: how the managers above the scene layer hear that the
// universe's worlds gained or lost an entity, so that they keep their own
// lists (geometries, animation maps, media, the default behaviour, the
// selection) without every caller going through them.
#include <cstdint>

class CZEntity;

class IZUniverseListener {
public:
    virtual ~IZUniverseListener() = default;

    // The entity was just listed in the world (its world index is set).
    virtual void OnEntityAdded(CZEntity& entity, int32_t worldIndex) = 0;
    // The entity is about to leave its world's list.
    virtual void OnEntityRemoved(CZEntity& entity) = 0;
};
