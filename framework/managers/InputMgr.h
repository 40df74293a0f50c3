#pragma once
// CZInputMgr: the framework's entry for user input. The instance hands it
// the window messages it does not handle itself; it keeps the pointer state
// (position and held buttons), takes and releases the mouse capture, turns
// messages into button, wheel and key events for the sensor manager and, on
// the update scheduler's hover step, picks the object under the pointer for
// pointer-over and pointer-leave events. It also queues universe events
// (an animation driver finished, ...) and delivers them to the registered
// handlers once per graph evaluation.
//
// User interaction is enabled exactly while the manager is attached.
#include "framework/hub/FrameworkLinks.h"
#include "framework/loop/UpdateScheduler.h"
#include "scene/entity/EntityAddr.h"
#include "scene/processing/UniverseEventHandler.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZCursorState;
class CZFramework;
class CZKeyModifiers;

// An input handler outside the engine that gets the first call on every
// event; each answers whether it took the event.
class IZHostInputHandler {
public:
    virtual ~IZHostInputHandler() = default;
    virtual bool OnButton(int32_t button, bool down, bool doubleClick) = 0;
    virtual bool OnWheel(float steps) = 0;
    virtual bool OnKey(int32_t virtualKey, bool down) = 0;
    virtual bool OnPointerOver(CZEntity* entity, bool entering) = 0;
    virtual bool OnSetCursor() = 0;
};

// The current viewer (through the view manager) and the web integration,
// as the input manager reaches them.
class IZInputHost {
public:
    virtual ~IZInputHost() = default;
    // A download runs or a request waits: input is held back.
    virtual bool IsDownloadBusy() = 0;
    // The browser gives the plug-in the keyboard focus.
    virtual void FocusOwner() = 0;
    // The client size of the current viewer's owner; false without one.
    virtual bool GetClientSize(int32_t& width, int32_t& height) = 0;
    // Converts a position in the message's window to the viewer's port
    // window; false without a current viewer.
    virtual bool ToPortWindow(void* window, int32_t& x, int32_t& y) = 0;
    // Converts a screen position to the port window's client area.
    virtual bool ScreenToPort(int32_t& x, int32_t& y) = 0;
    virtual void SetMouseCapture(bool on) = 0;
    // A current viewer that can paint and has an owner.
    virtual bool CanHover() = 0;
    virtual bool IsCursorInside() = 0;
    // The nearest object in a 4 x 4 pixel region at the position; null when none.
    virtual CZEntity* PickAt(int32_t x, int32_t y) = 0;
};

// A queued universe event: the entity (unset when it is deleted) and its
// class id at posting time.
struct CZUniverseEventInfo {
    CZEntityAddr entity;
    int32_t classId = 0;
};

class CZInputMgr final : public IZFrameworkInput, public IZSchedulerInput {
public:
    // Window messages and hit-test code the manager reads beyond the host
    // window's list.
    static constexpr uint32_t kSetCursor = 0x0020;
    static constexpr int32_t kHitClient = 1;
    static constexpr int32_t kNoCursorKind = 7;

    CZInputMgr() = default;
    ~CZInputMgr() override;
    CZInputMgr(const CZInputMgr&) = delete;
    CZInputMgr& operator=(const CZInputMgr&) = delete;

    // Takes the pointer and keyboard state from the framework; user
    // interaction becomes enabled.
    void Attach(CZFramework* framework, IZSensorMgrLink* sensors, IZInputHost* host,
                IZHostInputHandler* handler);
    void SetSensorMgr(IZSensorMgrLink* sensors) { m_sensors = sensors; }
    void SetHost(IZInputHost* host) { m_host = host; }
    // Everything back to its initial state (user interaction disabled).
    void Reset();

    // 1 when the message was used.
    bool Dispatch(void* window, uint32_t message, uint64_t wParam, int64_t lParam);
    bool Button(int32_t button, bool down, bool doubleClick);
    bool Wheel(float steps);
    bool Key(int32_t virtualKey, bool down);
    void SyncButtons() override;
    void UpdateHover() override;
    void ClearHover(bool notify);
    void RequestHoverReset() { m_hoverResetRequested = true; }
    void SetHoverPicking(bool on) { m_hoverPicking = on; }

    // ---- Universe events ------------------------------------------------------------------
    int32_t RegisterEventHandler(IZUniverseEventHandler* handler);
    void UnregisterEventHandler(IZUniverseEventHandler* handler);
    int32_t PostUniverseEvent(CZEntity* entity);
    void DeliverUniverseEvents() override;
    // Drops the queue undelivered, then tells every handler with null.
    void ClearEvents();

    // ---- State -----------------------------------------------------------------------------
    bool IsInteractive() const override { return m_interactive; }
    bool IsHostHandlerActive() const override { return m_hostHandlerActive; }
    void SetHostHandlerActive(bool on) { m_hostHandlerActive = on && m_handler; }
    int32_t GetHeldCount() const { return m_heldCount; }
    bool IsHeld(int32_t button) const { return button >= 0 && button < 3 && m_held[button]; }
    CZEntity* GetHoverTarget() const { return m_hoverTarget.GetEntity(); }
    bool IsHoverHit() const { return m_hoverHit; }
    bool IsHoverEntered() const { return m_hoverEntered; }
    int32_t GetQueuedEventCount() const { return static_cast<int32_t>(m_events.size()); }

private:
    bool PointerEvent(CZEntity* entity, bool entering);
    void StorePosition(int32_t x, int32_t y);
    uint8_t* PointerFlag(int32_t button) const;

    CZFramework* m_framework = nullptr;
    IZSensorMgrLink* m_sensors = nullptr;
    IZInputHost* m_host = nullptr;
    CZCursorState* m_pointer = nullptr;
    CZKeyModifiers* m_keyboard = nullptr;
    IZHostInputHandler* m_handler = nullptr;
    std::vector<IZUniverseEventHandler*> m_handlers;
    std::vector<std::unique_ptr<CZUniverseEventInfo>> m_events;
    bool m_interactive = false;
    bool m_hostHandlerActive = false;
    int32_t m_heldCount = 0;
    bool m_held[3] = {false, false, false};  // left, middle, right
    CZEntityAddr m_hoverTarget;
    bool m_hoverPicking = true;
    bool m_hoverEntered = false;
    bool m_hoverHit = false;
    bool m_hoverResetRequested = false;
    bool m_hasClip = false;
    int32_t m_clipWidth = 0, m_clipHeight = 0;
};
