#include "tools/host/ScreenWindow.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace vhost {
namespace {

// SDL key codes to virtual keys: runs of codes that map to runs of keys.
struct KeyRun {
    SDL_Keycode first;
    SDL_Keycode last;
    uint32_t vk;
};
constexpr KeyRun kKeyTable[] = {
    {SDLK_a, SDLK_z, 'A'},
    {SDLK_0, SDLK_9, '0'},
    {SDLK_F1, SDLK_F12, kVkF1},
    {SDLK_BACKSPACE, SDLK_BACKSPACE, kVkBack},
    {SDLK_TAB, SDLK_TAB, kVkTab},
    {SDLK_RETURN, SDLK_RETURN, kVkReturn},
    {SDLK_KP_ENTER, SDLK_KP_ENTER, kVkReturn},
    {SDLK_LSHIFT, SDLK_LSHIFT, kVkShift},
    {SDLK_RSHIFT, SDLK_RSHIFT, kVkShift},
    {SDLK_LCTRL, SDLK_LCTRL, kVkControl},
    {SDLK_RCTRL, SDLK_RCTRL, kVkControl},
    {SDLK_LALT, SDLK_LALT, kVkMenu},
    {SDLK_RALT, SDLK_RALT, kVkMenu},
    {SDLK_ESCAPE, SDLK_ESCAPE, kVkEscape},
    {SDLK_SPACE, SDLK_SPACE, kVkSpace},
    {SDLK_PAGEUP, SDLK_PAGEUP, kVkPrior},
    {SDLK_PAGEDOWN, SDLK_PAGEDOWN, kVkNext},
    {SDLK_END, SDLK_END, kVkEnd},
    {SDLK_HOME, SDLK_HOME, kVkHome},
    {SDLK_LEFT, SDLK_LEFT, kVkLeft},
    {SDLK_UP, SDLK_UP, kVkUp},
    {SDLK_RIGHT, SDLK_RIGHT, kVkRight},
    {SDLK_DOWN, SDLK_DOWN, kVkDown},
    {SDLK_INSERT, SDLK_INSERT, kVkInsert},
    {SDLK_DELETE, SDLK_DELETE, kVkDelete},
};

// SDL numbers buttons 1 left, 2 middle, 3 right; the window's are 0, 1, 2.
int ButtonOf(uint8_t sdlButton) {
    return sdlButton >= SDL_BUTTON_LEFT && sdlButton <= SDL_BUTTON_RIGHT ? sdlButton - SDL_BUTTON_LEFT : -1;
}

}  // namespace

bool ScreenWindow::DisplayPresent() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

uint32_t ScreenWindow::VirtualKey(int32_t sdlKey) {
    for (const KeyRun& run : kKeyTable)
        if (sdlKey >= run.first && sdlKey <= run.last)
            return run.vk + static_cast<uint32_t>(sdlKey - run.first);
    return 0;
}

ScreenWindow::ScreenWindow(Browser& browser, Browser::Instance* instance, std::ostream& report)
    : m_browser(browser), m_instance(instance), m_report(report) {}

ScreenWindow::~ScreenWindow() {
    if (m_window) SDL_DestroyWindow(m_window);
    // The host is SDL's only user: everything it started (the video system, its D-Bus link) ends here.
    if (m_videoStarted) SDL_Quit();
}

bool ScreenWindow::Open(const std::string& title, std::string& why) {
    Window* surface = m_browser.WindowOf(m_instance);
    if (!surface) {
        why = "no instance";
        return false;
    }
    // The window shows a finished frame only: its surface stays SDL's plain
    // software one. An accelerated surface would load the system's OpenGL
    // beside the plug-in's off-screen Mesa, and the two in one process crash
    // at the first present.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only a driver that puts a window on the display the environment names:
    // left to itself SDL ends its list with an off-screen driver, and a
    // display it could not reach would give a window nobody sees. A driver
    // the user chose is kept.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!chosen || !*chosen) {
        std::string drivers;
        for (auto [variable, driver] :
             {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
            const char* value = std::getenv(variable);
            if (!value || !*value) continue;
            if (!drivers.empty()) drivers += ',';
            drivers += driver;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    m_videoStarted = true;
    m_window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         std::max(surface->Width(), 1), std::max(surface->Height(), 1), SDL_WINDOW_RESIZABLE);
    if (!m_window) {
        why = SDL_GetError();
        return false;
    }
    m_report << "window: " << SDL_GetCurrentVideoDriver() << ", " << surface->Width() << 'x'
             << surface->Height() << '\n';
    Show();
    return true;
}

void ScreenWindow::Show() {
    Window* surface = m_browser.WindowOf(m_instance);
    if (!m_window || !surface || surface->Width() <= 0 || surface->Height() <= 0) return;
    SDL_Surface* screen = SDL_GetWindowSurface(m_window);
    if (!screen) return;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(surface->Pixels().data()),
                                                            surface->Width(), surface->Height(), 32,
                                                            surface->Width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (!frame) return;
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(frame, nullptr, screen, nullptr);
    SDL_FreeSurface(frame);
    SDL_UpdateWindowSurface(m_window);
}

void ScreenWindow::Send(const InputMessage& m) {
    m_browser.SendInput(m_instance, m.message, m.wParam, m.lParam);
}

void ScreenWindow::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            m_closed = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                m_closed = true;
            } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && e.window.data1 > 0 &&
                       e.window.data2 > 0) {
                m_browser.Resize(m_instance, std::min(e.window.data1, 16384),
                                 std::min(e.window.data2, 16384));
                Show();
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                Show();
            }
            break;
        case SDL_MOUSEMOTION:
            Send(m_input.Move(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = ButtonOf(e.button.button);
            if (button < 0) break;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            Send(down && e.button.clicks == 2 ? m_input.DoubleClick(e.button.x, e.button.y, button)
                                              : m_input.Button(e.button.x, e.button.y, button, down));
            break;
        }
        case SDL_MOUSEWHEEL: {
            const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            Send(m_input.Wheel(e.wheel.mouseX, e.wheel.mouseY, notches * 120));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (const uint32_t vk = VirtualKey(e.key.keysym.sym))
                Send(m_input.Key(vk, e.type == SDL_KEYDOWN));
            break;
        case SDL_TEXTINPUT: {
            // A typed character: one message per byte of plain ASCII text.
            for (const char* c = e.text.text; *c; ++c)
                if (static_cast<unsigned char>(*c) < 0x80)
                    Send(InputMessage{ZWM_CHAR, static_cast<uint64_t>(*c), 1});
            break;
        }
        default:
            break;
    }
}

bool ScreenWindow::Pump() {
    if (!m_window) return !m_closed;
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
    return !m_closed;
}

}  // namespace vhost
