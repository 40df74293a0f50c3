#pragma once
// Pointer cursor and keyboard state shared by the engine and the host.
//
// Keys: the host reports key presses and releases with ZSetKeyDown, in the
// Win32 virtual-key numbering the engine asks about (the host maps its own
// key codes); the engine reads them with ZIsKeyDown, as it would read
// GetKeyState.
//
// Cursors: a cursor handle names a cursor of the module's own set by its
// resource number, or the system arrow. Handles are plain values that own
// nothing, so a handle the host still shows can never dangle. The engine
// makes one current with ZSetCursor; the host reads ZGetCursor and shows the
// matching image whenever the pointer is over the plug-in.
#include <cstdint>

inline constexpr int32_t kVirtualKeyShift = 0x10;
inline constexpr int32_t kVirtualKeyControl = 0x11;
inline constexpr int32_t kVirtualKeyMenu = 0x12;  // Alt

// Key numbers outside 0..255 are ignored (and read as up).
void ZSetKeyDown(int32_t virtualKey, bool down);
bool ZIsKeyDown(int32_t virtualKey);
// Every key up, as after the window lost the keyboard focus.
void ZReleaseAllKeys();

struct ZCursorHandle {
    enum class Kind : uint8_t { None, SystemArrow, Resource };
    Kind kind = Kind::None;
    int32_t resourceId = 0;   // Resource: the module's cursor number
    bool systemSize = false;  // Resource: scaled to the system's cursor size

    explicit operator bool() const { return kind != Kind::None; }
    bool operator==(const ZCursorHandle&) const = default;
};

// A cursor of the module's own set; a resource number of 0 or below names none.
ZCursorHandle ZLoadCursorResource(int32_t resourceId, bool systemSize);
// The system arrow, which is shared and never destroyed.
ZCursorHandle ZLoadSystemArrow();
// Makes the cursor current and answers the one it replaced.
ZCursorHandle ZSetCursor(ZCursorHandle cursor);
// The current cursor, for the host to show.
ZCursorHandle ZGetCursor();
