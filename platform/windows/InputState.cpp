/*
 * Holds two pieces of process-wide state, the up or down state of 256 keys and the current pointer
 * cursor. Each key is an atomic of its own with relaxed order, so readers on other threads need no
 * lock but may see two keys' changes in either order. The cursor has several fields, so a mutex
 * keeps a reader from getting half of one handle and half of the next.
 */
#include "platform/windows/InputState.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {
std::array<std::atomic<bool>, 256> g_keys{};
std::mutex g_cursorLock;
ZCursorHandle g_cursor;
}  // namespace

void ZSetKeyDown(int32_t virtualKey, bool down) {
    if (virtualKey >= 0 && virtualKey < 256)
        g_keys[static_cast<size_t>(virtualKey)].store(down, std::memory_order_relaxed);
}

bool ZIsKeyDown(int32_t virtualKey) {
    return virtualKey >= 0 && virtualKey < 256 &&
           g_keys[static_cast<size_t>(virtualKey)].load(std::memory_order_relaxed);
}

void ZReleaseAllKeys() {
    for (auto& key : g_keys) key.store(false, std::memory_order_relaxed);
}

ZCursorHandle ZLoadCursorResource(int32_t resourceId, bool systemSize) {
    if (resourceId <= 0) return {};
    return ZCursorHandle{ZCursorHandle::Kind::Resource, resourceId, systemSize};
}

ZCursorHandle ZLoadSystemArrow() {
    return ZCursorHandle{ZCursorHandle::Kind::SystemArrow, 0, false};
}

// Reading the old handle and storing the new one share one lock, so two callers at once each get
// back the handle they really replaced.
ZCursorHandle ZSetCursor(ZCursorHandle cursor) {
    std::lock_guard guard(g_cursorLock);
    const ZCursorHandle previous = g_cursor;
    g_cursor = cursor;
    return previous;
}

ZCursorHandle ZGetCursor() {
    std::lock_guard guard(g_cursorLock);
    return g_cursor;
}
