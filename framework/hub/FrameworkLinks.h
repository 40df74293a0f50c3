#pragma once
// What the framework calls on managers and classes that join it later or
// live above it: the input manager's interaction state and the selection
// machinery of the interaction and behaviour layers. Each is optional; the
// framework answers the default of a missing part without it.
#include "render/viewers/ViewerServices.h"
#include "scene/entity/EntityPtrArrays.h"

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
    // Adds the object to the selection (it lands in the added list).
    virtual void Select(CZObject* object) = 0;
    // Takes every object out of the selection.
    virtual void UnselectAll() = 0;
    // Whether the object or an ancestor is a macro object whose info is
    // selected / has a macro-object ancestor whose info is selectable. The
    // room-planning layer answers them; a selection without macro objects
    // has neither.
    virtual bool FindSelectedMacroAncestor(CZObject* /*object*/) const { return false; }
    virtual bool FindSelectableMacroAncestor(CZObject* /*object*/) const { return false; }
};

// The selection sensor (class 216); the viewer's overlays draw its rubber
// band through IZRubberBandSource.
class IZSelectionSensorLink : public IZRubberBandSource {
public:
    virtual ~IZSelectionSensorLink() = default;
    virtual void AttachSelectionInfo(CZObject* selectionInfo) = 0;
    virtual bool IsActive() const = 0;
    // Fires the selection event with the info's change lists.
    virtual void FireSelectionEvent() = 0;
    // Cursor kind 1 ... 19 (7 the arrow).
    virtual int32_t GetCursorKind() const { return 7; }
    // The rubber band. A sensor that draws none never has one active.
    bool IsRubberBandActive() const override { return false; }
    void DrawRubberBand(CZDrawContext* /*options*/, IZGraphPort3D* /*port*/) override {}
    // A press on the picked object (or null); answers whether the selection
    // changed; may start a band.
    virtual bool BeginRubberBand(int32_t /*button*/, CZEntity* /*picked*/) { return false; }
    // The band's centre and size in pixels; false when no band is active.
    virtual bool GetRubberBandRect(int32_t& /*x*/, int32_t& /*y*/, int32_t& /*w*/, int32_t& /*h*/) const {
        return false;
    }
    // Ends the band with the entities picked in its rectangle (or null);
    // answers whether the selection changed.
    virtual bool EndRubberBand(int32_t /*button*/, const CZEntityPtrFArray* /*picked*/) { return false; }
};

// The selection box updater (class 116).
class IZSelectionBoxLink {
public:
    virtual ~IZSelectionBoxLink() = default;
    virtual void SetSelectionInfo(CZObject* selectionInfo) = 0;
};

// The sensor manager as the update scheduler and the input manager call it.
// Until the sensor manager exists a framework has none, which reads as "not
// started": no sensor is updated and no input reaches a sensor.
class IZSensorMgrLink {
public:
    virtual ~IZSensorMgrLink() = default;
    virtual bool IsStarted() const = 0;
    // Input from the window reaches the sensors.
    virtual bool IsInputEnabled() const = 0;
    // Triggers whose delay has run out fire; then every sensor updates.
    virtual void FireDueTriggers() = 0;
    virtual void UpdateSensors() = 0;
    // Triggers still waiting for their delay.
    virtual bool HasDelayedTriggers() const = 0;
    virtual bool HasMouseSensor() const = 0;
    // Each answers whether a sensor took the event. Buttons: 0 left,
    // 1 middle, 2 right; wheel steps are notches (fractions for a partial one).
    virtual bool OnButton(int32_t button, bool down) = 0;
    virtual bool OnWheel(float steps) = 0;
    virtual bool OnKey(int32_t virtualKey, bool down) = 0;
    virtual bool OnPointerOver(CZEntity* entity, bool entering) = 0;
    virtual void ResetCursor() = 0;
    virtual void RestoreCursor() = 0;
};
