#pragma once
// The instance's window on the screen, through SDL2, when a display is
// present: it shows each frame the plug-in presents and turns the user's
// mouse, wheel, keys and resizing into window messages. Without a display
// the host makes no SDL call at all.
#include "tools/host/Browser.h"
#include "tools/host/InputMessages.h"

#include <cstdint>
#include <ostream>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace vhost {

class ScreenWindow {
public:
    // A display is present when DISPLAY or WAYLAND_DISPLAY names one.
    static bool DisplayPresent();
    // The virtual key of an SDL key code; 0 for a key the table does not name.
    static uint32_t VirtualKey(int32_t sdlKey);

    ScreenWindow(Browser& browser, Browser::Instance* instance, std::ostream& report);
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    // Starts SDL's video and opens a window of the instance's size; false (with why) when it cannot.
    bool Open(const std::string& title, std::string& why);
    bool IsOpen() const { return m_window != nullptr; }
    // Copies the instance's surface into the window.
    void Show();
    // Handles the waiting events; false once the user has closed the window.
    bool Pump();
    // One event, as Pump handles it (tests hand synthetic events in).
    void Handle(const SDL_Event& event);
    bool Closed() const { return m_closed; }
    SDL_Window* Get() const { return m_window; }

private:
    void Send(const InputMessage& m);

    Browser& m_browser;
    Browser::Instance* m_instance;
    std::ostream& m_report;
    SDL_Window* m_window = nullptr;
    bool m_videoStarted = false;
    bool m_closed = false;
    InputTracker m_input;
};

}  // namespace vhost
