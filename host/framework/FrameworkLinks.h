#pragma once
// What the framework calls on managers and classes that join it later or
// live above it: the input manager's interaction state and the selection
// machinery of the interaction and behaviour layers. Each is optional; the
// framework answers the default of a missing part without it.
#include <cstdint>

class CZEntity;
class CZObject;

// The input manager as the framework's services read it.
class IZFrameworkInput {
public:
    virtual ~IZFrameworkInput() = default;
    // User interaction is enabled.
    virtual bool IsInteractive() const = 0;
    // An input handler outside the engine has the first call on input.
    virtual bool IsHostHandlerActive() const = 0;
};

// The selection info object (class 20).
class IZSelectionInfoLink {
public:
    virtual ~IZSelectionInfoLink() = default;
    virtual bool IsSelected(const CZObject* object) const = 0;
    // The added and removed change lists are emptied.
    virtual void ClearChangeLists() = 0;
    // Takes the object out of the selection (it lands in the removed list).
    virtual void Unselect(CZObject* object) = 0;
};

// The selection sensor (class 216).
class IZSelectionSensorLink {
public:
    virtual ~IZSelectionSensorLink() = default;
    virtual void AttachSelectionInfo(CZObject* selectionInfo) = 0;
    virtual bool IsActive() const = 0;
    // Fires the selection event with the info's change lists.
    virtual void FireSelectionEvent() = 0;
};

// The selection box updater (class 116).
class IZSelectionBoxLink {
public:
    virtual ~IZSelectionBoxLink() = default;
    virtual void SetSelectionInfo(CZObject* selectionInfo) = 0;
};
