/*
 * Tracks the pointer's position, the cursor to show and the modifier keys held. Choosing a kind
 * only loads its cursor and marks a change; the window system gets it at the next ApplyCursor, so
 * SetCursorKind has to come first. Positions are clipped on request, then narrowed to 16 bits.
 */
#include "foundation/runtime/CursorState.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {
// The module's cursor for each kind that has one of its own.
constexpr std::array<std::pair<int32_t, int32_t>, 18> kCursorResources{{
    {1, 119},
    {2, 115},
    {3, 118},
    {4, 202},
    {5, 201},
    {6, 113},
    {8, 116},
    {9, 109},
    {10, 111},
    {11, 114},
    {12, 112},
    {13, 110},
    {14, 120},
    {15, 108},
    {16, 124},
    {17, 125},
    {18, 126},
    {19, 123},
}};

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
int16_t ToShort(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}
}  // namespace

void CZCursorState::SetCursorKind(int32_t kind) {
    if (kind == m_kind) return;
    m_kind = kind;
    m_cursorChanged = true;
    ReleaseCursor();
    const auto it = std::find_if(kCursorResources.begin(), kCursorResources.end(),
                                 [&](const auto& entry) { return entry.first == kind; });
    if (it != kCursorResources.end()) {
        // Kind 15 keeps its image's own size; the others take the system's.
        m_cursor = ZLoadCursorResource(it->second, kind != 15);
    } else if (kind < 20) {
        // Reached by kinds below 20 that the table lacks, such as 0 and 7. From 20 up the handle
        // stays empty, and ApplyCursor then leaves the current cursor alone.
        m_cursor = ZLoadSystemArrow();
        m_sharedCursor = true;
    }
}

void CZCursorState::ApplyCursor(bool force) {
    if ((m_cursorChanged || force) && m_cursor) m_previousCursor = ZSetCursor(m_cursor);
    m_cursorChanged = false;
}

void CZCursorState::ReleaseCursor() {
    // Handles own nothing (platform/windows/InputState.h): releasing is forgetting.
    m_cursor = {};
    m_sharedCursor = false;
}

void CZCursorState::Reset() {
    leftButton = middleButton = rightButton = 0;
    ReleaseCursor();
    m_previousCursor = {};
}

void CZCursorState::SetPosition(int32_t x, int32_t y, const ZRect* rect) {
    if (m_clipToRect && rect) {
        // std::clamp needs its low bound not above its high one, so an inverted rectangle
        // collapses onto its left edge: left 10 and right 4 give x = 10.
        x = std::clamp(x, rect->left, std::max(rect->left, rect->right));
        y = std::clamp(y, rect->top, std::max(rect->top, rect->bottom));
    }
    m_x = ToShort(x);
    m_y = ToShort(y);
}

uint32_t CZKeyModifiers::Update() {
    const auto set = [&](uint32_t bit, int32_t key) {
        // The else branch matters because m_flags persists between calls: a key released since the
        // last Update must lose its bit.
        if (ZIsKeyDown(key))
            m_flags |= bit;
        else
            m_flags &= ~bit;
    };
    set(kCtrl, kVirtualKeyControl);
    set(kShift, kVirtualKeyShift);
    set(kAlt, kVirtualKeyMenu);
    return m_flags;
}
