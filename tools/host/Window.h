#pragma once
// The host's side of a ZHostWindow: an RGBA pixel surface, the service table
// the plug-in calls, its timers, the area waiting to be painted, and the
// message handler the plug-in attached.
#include "platform/windows/HostWindow.h"
#include "tools/host/HostClock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vhost {

class Window {
public:
    Window(HostClock& clock, std::ostream& report, int32_t width, int32_t height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    ZHostWindow* Get() { return &m_window; }
    static Window* From(ZHostWindow* window);

    int32_t Width() const { return m_window.width; }
    int32_t Height() const { return m_window.height; }
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }

    // A new surface of the given size (cleared); sends ZWM_SIZE to the handler.
    void Resize(int32_t width, int32_t height);

    // Sends a message to the attached handler; 0 without one.
    int64_t Send(uint32_t message, uint64_t wParam, int64_t lParam);
    bool HasHandler() const { return m_handler != nullptr; }

    // Fills an area of the surface (clipped to it) with one colour, 0xRRGGBBAA.
    void Fill(const ZHostRect& area, uint32_t rgba);
    // Adds an area (null: all) to the part waiting to be painted.
    void Invalidate(const ZHostRect* area);
    // Takes the waiting area, clipped to the window; false when nothing waits.
    bool TakeInvalidArea(ZHostRect& area);

    // The earliest time a timer is due, if any runs.
    std::optional<uint64_t> NextTimerDue() const;
    // Fires every timer due by now, once each; answers how many fired.
    int FireDueTimers();
    // Stops every timer (the window is going away).
    void KillAllTimers() { m_timers.clear(); }

    int PresentCount() const { return m_presents; }
    // Called after each frame the plug-in presents.
    std::function<void()> onPresent;
    // Called with the text of each box the plug-in shows with the error icon.
    std::function<void(const std::string&)> onErrorBox;
    bool HasCapture() const { return m_capture; }
    bool HasFocus() const { return m_focus; }
    uint32_t Cursor() const { return m_cursor; }

private:
    struct Timer {
        uint32_t id;
        uint32_t intervalMs;
        uint64_t dueMs;
        ZHostTimerProc proc;
        void* user;
    };

    static uint64_t NowMs(ZHostWindow* window);
    static int32_t SetTimer(ZHostWindow* window, uint32_t id, uint32_t intervalMs, ZHostTimerProc proc,
                            void* user);
    static int32_t KillTimer(ZHostWindow* window, uint32_t id);
    static void InvalidateArea(ZHostWindow* window, const ZHostRect* area);
    static void Present(ZHostWindow* window, const ZHostRect* area);
    static void SetCapture(ZHostWindow* window, int32_t on);
    static int32_t GetCapture(ZHostWindow* window);
    static void SetFocus(ZHostWindow* window);
    static int32_t GetFocus(ZHostWindow* window);
    static void SetCursor(ZHostWindow* window, uint32_t cursor);
    static int32_t MessageBox(ZHostWindow* window, const char* text, const char* caption, uint32_t type);
    static void SetMessageHandler(ZHostWindow* window, ZHostMessageProc proc, void* user);

    HostClock& m_clock;
    std::ostream& m_report;
    ZHostServices m_services{};
    ZHostWindow m_window{};
    std::vector<uint8_t> m_pixels;
    std::vector<Timer> m_timers;
    ZHostMessageProc m_handler = nullptr;
    void* m_handlerUser = nullptr;
    bool m_invalid = false;
    ZHostRect m_invalidArea{};
    int m_presents = 0;
    bool m_capture = false;
    bool m_focus = false;
    uint32_t m_cursor = 32512;  // the arrow
};

}  // namespace vhost
