#pragma once
// IZSensorServices: the sensor manager's singletons and the selection.
class CZEntity;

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
};
