#pragma once
// What a user's mouse and keyboard make of a window's messages: the ZWM_
// numbers with their wParam and lParam as the window contract gives them
// (platform/windows/HostWindow.h), with the held buttons and the Shift and Ctrl keys
// carried in every mouse message's flags. The page's host object and the
// on-screen window both build their messages here.
#include "platform/windows/HostWindow.h"

#include <cstdint>
#include <set>

namespace vhost {

struct InputMessage {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};

// Virtual-key codes the host names (the Win32 values).
enum : uint32_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkF1 = 0x70,
};

// x | y << 16, each a signed 16-bit window coordinate.
constexpr int64_t PointLParam(int32_t x, int32_t y) {
    return static_cast<int64_t>(static_cast<uint16_t>(x) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

class InputTracker {
public:
    // Mouse buttons are numbered 0 left, 1 middle, 2 right; others are refused (false).
    static bool ValidButton(int button) { return button >= 0 && button <= 2; }

    InputMessage Move(int32_t x, int32_t y) const { return {ZWM_MOUSEMOVE, Flags(), PointLParam(x, y)}; }
    InputMessage Button(int32_t x, int32_t y, int button, bool down) {
        const Buttons& b = kButtons[button];
        if (down) {
            m_buttons |= b.flag;
        } else {
            m_buttons &= ~b.flag;
        }
        return {down ? b.down : b.up, Flags(), PointLParam(x, y)};
    }
    // The second press of a double click (Win32 sends it in place of the down message).
    InputMessage DoubleClick(int32_t x, int32_t y, int button) {
        m_buttons |= kButtons[button].flag;
        return {kButtons[button].dblclk, Flags(), PointLParam(x, y)};
    }
    // delta in wheel units, 120 a notch, positive away from the user.
    InputMessage Wheel(int32_t x, int32_t y, int32_t delta) const {
        const uint64_t d = static_cast<uint16_t>(static_cast<int16_t>(delta));
        return {ZWM_MOUSEWHEEL, Flags() | (d << 16), PointLParam(x, y)};
    }
    // A key press repeats while held: lParam carries a repeat count of 1 and
    // the previous state in bit 30; a release also sets bit 31.
    InputMessage Key(uint32_t vk, bool down) {
        const bool wasDown = m_keys.count(vk) != 0;
        if (down) {
            m_keys.insert(vk);
        } else {
            m_keys.erase(vk);
        }
        int64_t lParam = 1;
        if (wasDown || !down) lParam |= int64_t{1} << 30;
        if (!down) lParam |= int64_t{1} << 31;
        return {down ? ZWM_KEYDOWN : ZWM_KEYUP, vk, lParam};
    }
    bool IsHeld(uint32_t vk) const { return m_keys.count(vk) != 0; }

    uint64_t Flags() const {
        uint64_t flags = m_buttons;
        if (IsHeld(kVkShift)) flags |= ZMK_SHIFT;
        if (IsHeld(kVkControl)) flags |= ZMK_CONTROL;
        return flags;
    }

private:
    struct Buttons {
        uint32_t down, up, dblclk;
        uint32_t flag;
    };
    static constexpr Buttons kButtons[3] = {
        {ZWM_LBUTTONDOWN, ZWM_LBUTTONUP, ZWM_LBUTTONDBLCLK, ZMK_LBUTTON},
        {ZWM_MBUTTONDOWN, ZWM_MBUTTONUP, ZWM_MBUTTONDBLCLK, ZMK_MBUTTON},
        {ZWM_RBUTTONDOWN, ZWM_RBUTTONUP, ZWM_RBUTTONDBLCLK, ZMK_RBUTTON},
    };
    uint32_t m_buttons = 0;
    std::set<uint32_t> m_keys;
};

}  // namespace vhost
