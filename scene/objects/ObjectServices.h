#pragma once
// What objects ask of the room-planning (interaction) and constraint
// (animation) layers, which sit above the scene. Those layers implement
// these interfaces; objects reach them through the framework
// (IZFramework::GetRoomPlanningServices) or through the entities the
// framework creates for them (the macro-object info, class id 51).
class CZFullKS;
class CZObject;
class CZVector3;

// The macro-object info (class id 51, a property) as its object uses it.
// The interaction layer's CZMacroObjectInfo implements it.
class IZMacroObjectInfo {
public:
    virtual ~IZMacroObjectInfo() = default;
    // Marks the info loaded and clears its Selectable (bit 0) and Obstacle
    // (bit 4) flags.
    virtual void ClearSelectableObstacle() = 0;
    // Tells every source and target snap descriptor which object they
    // belong to.
    virtual void SetOwnerObject(CZObject* object) = 0;
    virtual bool IsSelected() const = 0;  // flag bit 1
    virtual bool IsObstacle() const = 0;  // flag bit 4
    // The object's position in its world's macro-object slot list, -1 for none.
    virtual int32_t GetMacroObjectId() const = 0;
    virtual void SetMacroObjectId(int32_t id) = 0;
};

// A curve constraint (processor class id 72) as the free-space query of an
// object uses it.
class IZCurveCnsFreeSpace {
public:
    virtual ~IZCurveCnsFreeSpace() = default;
    // Both of the constraint's multi-object settings are on.
    virtual bool AreMultiObjectSettingsOn() const = 0;
    // The pose the constraint names as constrained.
    virtual const CZFullKS* GetConstrainedObject() const = 0;
    // The free movement limits kept for the object on the curve; false when
    // the constraint has none for it.
    virtual bool GetFreeSpace(const CZObject* object, CZVector3& negative, CZVector3& positive) = 0;
};

// Room-planning queries about where an object may move.
class IZRoomPlanningServices {
public:
    virtual ~IZRoomPlanningServices() = default;
    // The curve constraint that writes the pose through its pose mixer of
    // priority 6000, else through the one of priority 2000; null when none.
    virtual IZCurveCnsFreeSpace* FindCurveCns(const CZFullKS* pose) = 0;
    // For a visible object with an Obstacle macro-object info: the free
    // distances from the object's box to the nearest obstacle boxes of the
    // current world's macro-object list along -X, -Y, -Z and +X, +Y, +Z (the
    // object's attached group lifted out, the snap distance as margin);
    // 3.4028235e38 where nothing limits. False when no result was produced.
    virtual bool FreeSpaceAlongAxes(CZObject* object, float snapDistance, CZVector3& negative,
                                    CZVector3& positive) = 0;
};
