// The on-screen window under SDL's dummy video driver, which the test picks:
// what the user does in it reaches the plug-in as window messages.
#include "tools/host/ScreenWindow.h"

#include "tests/host/RecordingPage.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace screen_window_test {

using hosttest::RecordingPage;
using Strings = std::vector<std::string>;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Copies the old value, because the pointer from getenv need not stay valid after the setenv
    // below. An empty m_old means the variable was not set, which differs from being set to an
    // empty text. A null value removes the variable for the scope.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Scopes naming the same variable must end in reverse order, as locals do: with DISPLAY
    // removed and then set to ":5", the inner scope removes it again and the outer one puts back
    // the value from before the test.
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Kept as a pointer, not copied, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// Letters give their upper-case code, left and right modifiers share one key, and a key without a
// mapping gives 0.
TEST(ScreenWindowKeys, TheTableGivesTheVirtualKeys) {
    const std::pair<SDL_Keycode, uint32_t> cases[] = {
        {SDLK_a, 'A'},       {SDLK_z, 'Z'},       {SDLK_0, '0'},          {SDLK_9, '9'},
        {SDLK_F1, 0x70},     {SDLK_F12, 0x7B},    {SDLK_LEFT, 0x25},      {SDLK_UP, 0x26},
        {SDLK_RIGHT, 0x27},  {SDLK_DOWN, 0x28},   {SDLK_RETURN, 0x0D},    {SDLK_KP_ENTER, 0x0D},
        {SDLK_ESCAPE, 0x1B}, {SDLK_SPACE, 0x20},  {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},
        {SDLK_LSHIFT, 0x10}, {SDLK_RSHIFT, 0x10}, {SDLK_LCTRL, 0x11},     {SDLK_RCTRL, 0x11},
        {SDLK_LALT, 0x12},   {SDLK_PAGEUP, 0x21}, {SDLK_PAGEDOWN, 0x22},  {SDLK_END, 0x23},
        {SDLK_HOME, 0x24},   {SDLK_INSERT, 0x2D}, {SDLK_DELETE, 0x2E},    {SDLK_CAPSLOCK, 0},
        {SDLK_UNKNOWN, 0},
    };
    for (const auto& [key, vk] : cases)
        EXPECT_EQ(vhost::ScreenWindow::VirtualKey(key), vk) << SDL_GetKeyName(key);
}

using ScreenWindowTest = RecordingPage;

TEST_F(ScreenWindowTest, WithoutADisplayThereIsNoWindow) {
    // All three are removed so that the desktop the test runs on cannot decide the answer.
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", nullptr);
    EXPECT_FALSE(vhost::ScreenWindow::DisplayPresent());
    ScopedEnv named("DISPLAY", ":5");
    EXPECT_TRUE(vhost::ScreenWindow::DisplayPresent());
}

TEST_F(ScreenWindowTest, AClickAndAKeyReachThePluginAsTheTableSays) {
    // SDL reads its driver choice from the environment when video starts, so this must come before
    // screen.Open.
    ScopedEnv display("DISPLAY", ":99"), driver("SDL_VIDEODRIVER", "dummy");
    Open({{"Box", "2,2,4,4"}}, 8, 6);
    browser->RunFor(20);  // the first paint
    vhost::ScreenWindow screen(*browser, instance, report);
    std::string why;
    ASSERT_TRUE(screen.Open("test", why)) << why;
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");

    // The window shows the plug-in's frame: the box and the background around it.
    SDL_Surface* shown = SDL_GetWindowSurface(screen.Get());
    ASSERT_NE(shown, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_LockSurface(shown), 0);
    // Rows are pitch bytes apart, which can be more than the width needs. Copying just
    // BytesPerPixel bytes keeps the read inside the pixel, and the result is 0xRRGGBB whatever the
    // surface format.
    auto colour = [shown](int x, int y) {
        uint32_t pixel = 0;
        std::memcpy(
            &pixel,
            static_cast<uint8_t*>(shown->pixels) + y * shown->pitch + x * shown->format->BytesPerPixel,
            shown->format->BytesPerPixel);
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(pixel, shown->format, &r, &g, &b);
        return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    };
    // The box is 4 by 4 from 2,2, so 3,3 lies inside it and the frame's opposite corners, 0,0 and
    // 7,5, lie outside.
    EXPECT_EQ(colour(3, 3), 0xFF8000u);
    EXPECT_EQ(colour(0, 0), 0x336699u);
    EXPECT_EQ(colour(7, 5), 0x336699u);
    SDL_UnlockSurface(shown);

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = 5;
    e.button.y = 3;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    // Cleared before each new event so that no field of the last one carries over.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 5;
    e.button.y = 3;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -1;
    e.wheel.mouseX = 6;
    e.wheel.mouseY = 1;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_q;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = SDLK_q;
    SDL_PushEvent(&e);
    EXPECT_TRUE(screen.Pump());

    const Strings messages = Messages();
    // lParam holds y above x: 3 * 65536 + 5 = 196613 for the click, 65536 + 6 = 65542 for the
    // wheel. One step down is -120 in the upper half of wParam, 0xFF880000 = 4287102976. Key 81 is
    // 'Q'; its release adds bits 30 and 31 to the repeat count of 1, giving 0xC0000001 =
    // 3221225473.
    EXPECT_EQ(messages,
              (Strings{"message 0x201 wParam=1 lParam=196613", "message 0x202 wParam=0 lParam=196613",
                       "message 0x20a wParam=4287102976 lParam=65542", "message 0x100 wParam=81 lParam=1",
                       "message 0x101 wParam=81 lParam=3221225473"}));

    // A new size reaches the plug-in as the window's size message and a new window record.
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 12;
    e.window.data2 = 9;
    SDL_PushEvent(&e);
    EXPECT_TRUE(screen.Pump());
    // Height above width: 9 * 65536 + 12 = 589836.
    EXPECT_EQ(Lines("message 0x5 "), (Strings{"message 0x5 wParam=0 lParam=589836"}));
    // The newest record is the one that counts; its stride is 12 pixels of 4 bytes.
    EXPECT_EQ(Lines("NPP_SetWindow").back(),
              "NPP_SetWindow type=1 size=12x9 clip=0,0,12,9 window-version=1 surface=12x9 stride=48");

    e = SDL_Event{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_FALSE(screen.Pump());
    EXPECT_TRUE(screen.Closed());
}

}  // namespace screen_window_test
