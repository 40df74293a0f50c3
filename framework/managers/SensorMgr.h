#pragma once
// CZSensorMgr: the framework's register of the loaded sensors by kind. It
// turns the input manager's button, wheel, pointer-over and key events into
// sensor events by a fixed precedence (picking under the pointer through the
// current viewer), runs the per-tick sensor pass, delivers trigger events
// whose delay has run out, chooses the pointer cursor from the mouse sensors
// under the pointer, and records the poses that navigation and manipulation
// processors drive so that the viewer learns when one moved.
//
// Every sensor pointer is borrowed (the worlds own the sensors). Lists are
// walked by index with the count re-read at each step: an event may add or
// remove sensors.
#include "framework/hub/FrameworkLinks.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CZCursorState;
class CZEntity;
class CZFramework;
class CZObject;
class CZViewer3D;

// A keyboard sensor that took a key press, waiting for the release.
struct CZKeyDownInfo {
    CZEntity* sensor = nullptr;
    int32_t key = 0;
};

// A trigger event waiting for its due clock time. The address empties when
// the trigger is deleted.
struct CZTriggerInfo {
    CZEntityAddr trigger;
    float due = 0.0f;
    bool activation = true;
    bool done = false;
};

// A pose driven by a navigation or manipulation processor, with its change
// counter when recorded.
struct CZKSManipRecord {
    CZEntityAddr processor;
    CZEntityAddr pose;
    int32_t counter = 0;
    // The pose still exists and its counter moved.
    bool HasChanged() const;
};

class CZSensorMgr : public IZSensorMgrLink {
public:
    static constexpr int32_t kArrowCursor = 7;

    CZSensorMgr() = default;
    CZSensorMgr(const CZSensorMgr&) = delete;
    CZSensorMgr& operator=(const CZSensorMgr&) = delete;
    ~CZSensorMgr() override = default;

    // Stores the framework and takes its pointer state; Detach clears both.
    void Attach(CZFramework* framework);
    void Detach();

    // ---- Registration ---------------------------------------------------------------
    void AddSensor(CZEntity* sensor);
    void RemoveSensor(CZEntity* sensor);
    void OnBehaviorAdded(CZEntity* behavior);
    void OnBehaviorRemoved(CZEntity* behavior);
    void OnObjectAdded(CZEntity* object);
    void OnObjectRemoved(CZEntity* object);

    CZEntity* GetDefaultBehavior() const { return m_defaultBehavior; }
    CZEntity* GetTimeSensor() const { return m_timeSensor; }
    CZEntity* GetBrowserSensor() const { return m_browserSensor; }
    CZEntity* GetSelectionSensor() const { return m_selectionSensor; }
    CZEntity* GetFirstChanceSensor() const { return m_firstChance; }
    CZEntity* GetFallbackSensor() const { return m_fallback; }
    CZObject* Get3DCursor() const { return m_cursor3D; }
    CZEntity* GetCursorOwner() const { return m_cursorOwner; }
    const std::vector<CZEntity*>& GetMouseSensors() const { return m_mouse; }
    const std::vector<CZEntity*>& GetKeyboardSensors() const { return m_keyboard; }
    const std::vector<CZEntity*>& GetUniverseSensors() const { return m_universe; }
    const std::vector<CZEntity*>& GetPressed(int32_t button) const { return m_pressed[button]; }
    const std::vector<CZEntity*>& GetPointerOver() const { return m_over; }
    int32_t GetKeyDownCount() const { return static_cast<int32_t>(m_keysDown.size()); }

    // ---- State ----------------------------------------------------------------------
    // The host's sensor start: started and input enabled (once).
    void Start();
    void EnableInput();
    void DisableInput();
    void Reset();

    // ---- IZSensorMgrLink ------------------------------------------------------------
    bool IsStarted() const override { return m_started; }
    bool IsInputEnabled() const override { return m_inputEnabled; }
    void FireDueTriggers() override;
    void UpdateSensors() override;
    bool HasDelayedTriggers() const override { return !m_delayed.empty(); }
    bool HasMouseSensor() const override { return !m_mouse.empty(); }
    bool OnButton(int32_t button, bool down) override;
    bool OnWheel(float steps) override;
    bool OnKey(int32_t virtualKey, bool down) override;
    bool OnPointerOver(CZEntity* entity, bool entering) override;
    void ResetCursor() override;
    void RestoreCursor() override;

    // Port i of the browser sensor (started, sensor active).
    bool FireBrowserEvent(int32_t port);
    int32_t ChooseIdleCursor() const;

    // ---- Delayed triggers -------------------------------------------------------------
    // Due at the clock's time now + delay.
    void ScheduleTrigger(CZEntity* trigger, bool activation, float delay);
    void CancelDelayedTriggers(CZEntity* sensor);
    void ClearDelayedTriggers() { m_delayed.clear(); }
    int32_t GetDelayedTriggerCount() const { return static_cast<int32_t>(m_delayed.size()); }

    // ---- Poses moved by navigation and manipulation -------------------------------------
    void AddKSManipRecords(CZEntity* processor);
    void RemoveKSManipRecords(CZEntity* processor);
    void RebindKSManipRecords(CZEntity* processor);
    void PurgeKSManipRecords();
    void ClearKSManipRecords() { m_manip.clear(); }
    // Purges, then whether a recorded pose changed; cameraMoved (when given)
    // is set when such a pose belongs to a camera.
    bool HasManipulatedKSChanged(bool* cameraMoved);
    // Purges, then whether some record holds the object's pose.
    bool IsBeingManipulated(const CZObject* object);
    int32_t GetKSManipRecordCount() const { return static_cast<int32_t>(m_manip.size()); }

    void ReleaseAllButtons();
    void LeaveAll();
    void ReleaseAllKeys();

private:
    CZViewer3D* CurrentViewer() const;
    // Mouse sensor i of the current viewer's camera (the view-wide ones);
    // null past the end or without a viewer or camera.
    CZEntity* CameraSensor(int32_t i) const;
    // Offers an event to each active camera sensor whose precedence flag
    // is the given one; whether any took it.
    bool OfferCamera(bool precedence, const std::function<bool(CZEntity*)>& offer);
    bool Offer(CZEntity* sensor, int32_t button, bool down);
    bool OnButtonDown(int32_t button);
    bool OnButtonUp(int32_t button);
    bool PickAndFireButton(int32_t button, bool down);
    bool PickAndFireWheel(float delta);
    bool FireButtonOnObject(CZEntity* object, int32_t button, bool down, CZEntity** candidate);
    bool FireWheelOnObject(CZEntity* object, float delta);
    bool FirePointerOverOnObject(CZEntity* object, bool entering, CZEntity** candidate);
    bool EndRubberBand(int32_t button);
    CZEntity* Pick();
    void ShowCursor(int32_t kind);
    void ReleaseInactiveButtons();
    void LeaveInactive();
    void ReleaseInactiveKeys();
    IZSelectionSensorLink* SelectionLink() const;
    void NoteSelectionChanged();
    bool InPressed(int32_t button, CZEntity* sensor) const;
    static void Drop(std::vector<CZEntity*>& list, CZEntity* item);

    bool m_started = false;
    bool m_inputEnabled = false;
    CZEntity* m_defaultBehavior = nullptr;
    std::vector<CZEntity*> m_universe;
    std::vector<CZEntity*> m_mouse;
    CZEntity* m_firstChance = nullptr;
    CZEntity* m_fallback = nullptr;
    std::vector<CZEntity*> m_keyboard;
    CZEntity* m_timeSensor = nullptr;
    CZEntity* m_browserSensor = nullptr;
    CZEntity* m_selectionSensor = nullptr;
    CZObject* m_cursor3D = nullptr;
    CZCursorState* m_cursorState = nullptr;
    CZFramework* m_fw = nullptr;
    std::vector<CZEntity*> m_pressed[3];
    std::vector<CZEntity*> m_over;
    CZEntity* m_cursorOwner = nullptr;
    std::vector<CZKeyDownInfo> m_keysDown;
    std::vector<std::unique_ptr<CZTriggerInfo>> m_delayed;
    std::vector<std::unique_ptr<CZKSManipRecord>> m_manip;
};
