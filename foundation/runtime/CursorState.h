#pragma once
// CZCursorState: the framework's pointer record: where the pointer is, which
// buttons the input manager sees held, and which cursor the engine shows.
// Cursor kinds 1 to 19 name the module's cursors (7, like 0 and the kinds
// without a cursor of their own, is the system arrow); kinds of 20 and above
// show nothing of their own.
#include "platform/windows/InputState.h"
#include "platform/windows/Rect.h"

#include <cstdint>

class CZCursorState {
public:
    static constexpr int32_t kArrow = 7;

    CZCursorState() = default;
    CZCursorState(const CZCursorState&) = delete;
    CZCursorState& operator=(const CZCursorState&) = delete;

    // Nothing when the kind is current; otherwise stores it, marks the
    // cursor changed and loads the kind's cursor in place of the old one.
    void SetCursorKind(int32_t kind);
    // Makes the loaded cursor current when it changed or force is set,
    // keeping the one it replaced; clears the changed mark either way.
    void ApplyCursor(bool force);
    // Gives up the loaded cursor (the shared system arrow is not destroyed).
    void ReleaseCursor();
    // Buttons released, cursor given up, both cursor handles cleared.
    void Reset();
    // Stores the position, clamped into the rectangle (left..right,
    // top..bottom) when clipping is on and a rectangle is given.
    void SetPosition(int32_t x, int32_t y, const ZRect* rect);

    int16_t GetX() const { return m_x; }
    int16_t GetY() const { return m_y; }
    int32_t GetCursorKind() const { return m_kind; }
    bool IsCursorChanged() const { return m_cursorChanged; }
    bool IsClipToRect() const { return m_clipToRect; }
    void SetClipToRect(bool on) { m_clipToRect = on; }
    bool IsSharedCursor() const { return m_sharedCursor; }
    ZCursorHandle GetLoadedCursor() const { return m_cursor; }
    ZCursorHandle GetPreviousCursor() const { return m_previousCursor; }

    // Held states, written by the input manager.
    uint8_t leftButton = 0;
    uint8_t middleButton = 0;
    uint8_t rightButton = 0;

private:
    int16_t m_x = 0;
    int16_t m_y = 0;
    int32_t m_kind = kArrow;
    bool m_cursorChanged = false;
    bool m_clipToRect = false;
    ZCursorHandle m_cursor;
    ZCursorHandle m_previousCursor;
    bool m_sharedCursor = false;
};

// CZKeyModifiers: the modifier keys held, as the window system reports them.
class CZKeyModifiers {
public:
    static constexpr uint32_t kCtrl = 0x1;
    static constexpr uint32_t kShift = 0x2;
    static constexpr uint32_t kAlt = 0x4;

    // Reads Ctrl, Shift and Alt and answers the flags word.
    uint32_t Update();
    uint32_t GetFlags() const { return m_flags; }

private:
    uint32_t m_flags = 0;
};
