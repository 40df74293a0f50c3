#pragma once
// What objects ask of the room-planning (interaction) and constraint
// (animation) layers, which sit above the scene. Those layers implement
// these interfaces; objects reach them through the framework
// (IZFramework::GetRoomPlanningServices) or through the entities the
// framework creates for them (the macro-object info, class id 51).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZFullKS;
class CZObject;
class CZStringPtrFArray;
class CZVector3;
class IZFramework;
template <typename T>
class CZTypedFArray;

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

    // What page script reads and writes of it. Flags: bit 0 selectable,
    // bit 1 selected, bit 2 colliding, bit 4 obstacle.
    virtual uint8_t GetFlags() const = 0;
    virtual void SetSelectable(bool on) = 0;
    virtual void SetObstacle(bool on) = 0;
    // The texts as given (empty text for none); setting one parses it into
    // the info's lists.
    virtual const char* GetSnapTypesText() const = 0;
    virtual const char* GetTranslationModesText() const = 0;
    virtual const char* GetRotationModesText() const = 0;
    virtual void SetSnapTypes(const char* text) = 0;
    virtual void SetTranslationModes(const char* text) = 0;
    virtual void SetRotationModes(const char* text) = 0;
    // A new source (target false) or target descriptor bound to the owner
    // object: its index among all descriptors, -1 when none can be made
    // (1000 exist).
    virtual int32_t NewSnapDescriptor(bool target) = 0;
    // Fills descriptor index from page items ("Nature=" first, then
    // key=value pairs): 7, or -1 for an unknown nature or key or an index
    // that names no descriptor.
    [[nodiscard]] virtual int32_t FillSnapDescriptor(int32_t index, CZStringPtrFArray& items) = 0;
    // Removes and deletes descriptor index; nothing out of range.
    virtual void RemoveSnapDescriptor(int32_t index) = 0;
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

// The collision pass of the page's "ZMO_UpdateCollisionStates_" commands:
// the listed macro objects (blank-separated ids of the id table) that are
// obstacles move against the current world's other obstacles and their
// Colliding flags are updated (full: also between the listed ones). -1
// after any id that names no object, 5555 for an empty list, else 7.
class IZCollisionPass {
public:
    virtual ~IZCollisionPass() = default;
    [[nodiscard]] virtual int32_t UpdateCollisionStates(IZFramework& framework,
                                                        const CZTypedFArray<CZObject*>& idTable,
                                                        const char* ids, bool full) = 0;
};

// One snap session of the snap engine as the page's sticky-constraint
// commands drive it: the framework's snap distance, an empty result.
class IZSnapSession {
public:
    virtual ~IZSnapSession() = default;
    virtual void SetObject(CZObject* object) = 0;
    virtual void SetCandidates(std::span<CZObject* const> candidates) = 0;
    // One step with a zero move, against sticky targets only.
    virtual void StepInPlaceSticky() = 0;
    // Chooses the best match into the session's result; false when none.
    virtual bool ChooseBestMatch() = 0;
    // The chosen result moves the object neither in position nor in
    // orientation and carries a sticky binding.
    virtual bool IsStickyInPlace() const = 0;
    // Applies the chosen result to the object, which makes its sticky
    // constraint; true when one was made.
    virtual bool ApplyResult(IZFramework& framework, CZObject* object) = 0;
    virtual void Reset() = 0;
};

// The snap engine's page-command services.
class IZSnapServices {
public:
    virtual ~IZSnapServices() = default;
    virtual std::unique_ptr<IZSnapSession> CreateSession(IZFramework& framework) = 0;
    // The snap targets of the macro-object list.
    virtual void CollectSnapTargets(const CZTypedFArray<CZObject*>& macroObjects,
                                    std::vector<CZObject*>& out) = 0;
    // Caches the boxes of the targets for the steps that follow.
    virtual void CacheSnapBoxes(std::span<CZObject* const> targets) = 0;
    // The targets whose snap types meet the object's.
    virtual void FilterBySnapType(std::span<CZObject* const> targets, CZObject* object,
                                  std::vector<CZObject*>& out) = 0;
    // Removes the object's sticky constraints.
    virtual void RemoveStickyCns(IZFramework& framework, CZObject* object) = 0;
};
