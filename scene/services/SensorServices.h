#pragma once
// IZSensorServices: the sensor manager's singletons and the selection.
class CZEntity;
class CZObject;

class IZSensorServices {
public:
    virtual ~IZSensorServices() = default;

    // The scene's time sensor (an entity implementing IZSensor and
    // IZTimeSensor), browser sensor and selection sensor; null when absent.
    virtual CZEntity* GetTimeSensor() = 0;
    virtual CZEntity* GetBrowserSensor() = 0;
    virtual CZEntity* GetSelectionSensor() = 0;
    // Creates the selection info with its pose, selection sensor and
    // bounding-box updater when there is none.
    virtual void EnsureSelectionInfo() = 0;
    // Queues an event for an action trigger (an entity implementing
    // IZActionTrigger) to be carried out when the clock has advanced by the
    // delay in seconds; activation tells an activation from a deactivation.
    // A trigger deleted before then is skipped.
    virtual void ScheduleTrigger(CZEntity* trigger, bool activation, float delay) = 0;
    // Whether a navigation or manipulation processor drives the object's
    // pose now.
    virtual bool IsBeingManipulated(const CZObject* object) = 0;
    // Whether a pose that a navigation or manipulation processor drives
    // moved since it was last recorded; cameraMoved is set when one of them
    // belongs to a camera. False where no sensor manager watches poses.
    virtual bool HasManipulatedKSChanged(bool* /*cameraMoved*/) { return false; }
};
