/*
 * Turns raw window messages into button, wheel and key events, follows the object under the
 * pointer, and queues universe events for registered handlers. Dispatch is the entry: it applies
 * the gates, decodes the message, updates the shared pointer state and calls Button, Wheel or Key.
 * Those, like PointerEvent, ask the host handler first when it is active and pass on to the sensor
 * manager only what it did not take. UpdateHover and SyncButtons run apart from the messages and
 * work from the position and flags that Dispatch stored. Attach must come before input can reach
 * the sensors, and Reset undoes it.
 */
#include "framework/managers/InputMgr.h"

#include "foundation/runtime/CursorState.h"
#include "framework/hub/Framework.h"
#include "platform/windows/HostWindow.h"
#include "platform/windows/Rect.h"
#include "scene/entity/Entity.h"
#include "scene/world/Universe.h"

#include <algorithm>

namespace {

// Sign-extends, because a coordinate left of or above the origin is negative: a low word of 0xFFF6
// gives -10, not 65526.
int32_t LowWord(int64_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
}
// Sign-extended for the same reason, and also for the wheel, where 0xFF88 in the high word means
// -120.
int32_t HighWord(int64_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint64_t>(v) >> 16) & 0xFFFFu));
}

struct ZButtonMessage {
    uint32_t message;
    int32_t button;
    bool down;
    bool doubleClick;
};
// The button numbers index m_held and match the cases of PointerFlag. A double click counts as a
// press, so it takes the capture and is paired with the release that follows.
constexpr ZButtonMessage kButtonMessages[] = {
    {ZWM_LBUTTONDOWN, 0, true, false}, {ZWM_LBUTTONDBLCLK, 0, true, true}, {ZWM_LBUTTONUP, 0, false, false},
    {ZWM_MBUTTONDOWN, 1, true, false}, {ZWM_MBUTTONDBLCLK, 1, true, true}, {ZWM_MBUTTONUP, 1, false, false},
    {ZWM_RBUTTONDOWN, 2, true, false}, {ZWM_RBUTTONDBLCLK, 2, true, true}, {ZWM_RBUTTONUP, 2, false, false},
};

}  // namespace

// Reset calls into the framework's universe, so a framework that is still attached must be alive
// here.
CZInputMgr::~CZInputMgr() {
    Reset();
}

void CZInputMgr::Attach(CZFramework* framework, IZSensorMgrLink* sensors, IZInputHost* host,
                        IZHostInputHandler* handler) {
    m_framework = framework;
    m_sensors = sensors;
    m_host = host;
    m_pointer = framework ? framework->GetPointerState() : nullptr;
    m_keyboard = framework ? framework->GetKeyboardState() : nullptr;
    m_handler = handler;
    m_interactive = true;
    m_hostHandlerActive = false;
    // What the universe destroys with an entity depends on it.
    if (CZUniverse* universe = framework ? framework->GetUniverse() : nullptr)
        universe->SetUserInteraction(true);
}

// The universe must be told before m_framework is cleared, since it is reached through it.
// Registered event handlers and queued universe events are not touched.
void CZInputMgr::Reset() {
    m_hoverTarget.SetEntity(nullptr);
    if (CZUniverse* universe = m_framework ? m_framework->GetUniverse() : nullptr)
        universe->SetUserInteraction(false);
    m_framework = nullptr;
    m_sensors = nullptr;
    m_host = nullptr;
    m_pointer = nullptr;
    m_keyboard = nullptr;
    m_handler = nullptr;
    m_interactive = false;
    m_hostHandlerActive = false;
    m_heldCount = 0;
    std::fill(std::begin(m_held), std::end(m_held), false);
    m_hoverPicking = true;
    m_hoverEntered = false;
    m_hoverHit = false;
    m_hoverResetRequested = false;
    m_hasClip = false;
}

// Returns null for an unknown button or without pointer state, so callers test the result before
// they use it.
uint8_t* CZInputMgr::PointerFlag(int32_t button) const {
    if (!m_pointer) return nullptr;
    switch (button) {
        case 0:
            return &m_pointer->leftButton;
        case 1:
            return &m_pointer->middleButton;
        case 2:
            return &m_pointer->rightButton;
        default:
            return nullptr;
    }
}

void CZInputMgr::StorePosition(int32_t x, int32_t y) {
    if (!m_pointer) return;
    // The rectangle is passed on only when Dispatch found a client size for the current message;
    // otherwise the position goes in without one.
    const ZRect rect{0, 0, m_clipWidth, m_clipHeight};
    m_pointer->SetPosition(x, y, m_hasClip ? &rect : nullptr);
}

// ---------------------------------------------------------------------------
// Messages

bool CZInputMgr::Dispatch(void* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    // The gates come before any decoding, so a refused message changes neither the stored position
    // nor the button flags. Without a framework they are skipped and m_hasClip keeps its value.
    if (m_framework) {
        if (m_framework->IsImageServer()) return false;
        if (m_host && m_host->IsDownloadBusy()) return false;
        if (m_interactive && (!m_sensors || !m_sensors->IsInputEnabled())) return false;
        m_hasClip = m_host && m_host->GetClientSize(m_clipWidth, m_clipHeight);
    }
    if (message == kSetCursor) {
        // The low word holds the hit-test code. Answering false outside the client area leaves
        // borders and caption to the window's default cursor handling.
        if (LowWord(lParam) != kHitClient) return false;
        if (m_interactive && m_pointer && m_pointer->GetCursorKind() != kNoCursorKind) {
            m_pointer->ApplyCursor(true);
            return true;
        }
        return m_handler && m_handler->OnSetCursor();
    }
    if (message == ZWM_KEYDOWN) {
        // Bit 30 of lParam tells that the key was already down, which marks an auto-repeat.
        // Repeats are passed on only while interactive.
        const bool autoRepeat = (static_cast<uint64_t>(lParam) >> 30) & 1u;
        if (!m_interactive && autoRepeat) return false;
        return Key(static_cast<int32_t>(wParam), true);
    }
    if (message == ZWM_KEYUP) return Key(static_cast<int32_t>(wParam), false);
    if (message == ZWM_MOUSEMOVE) {
        if (!m_pointer) return false;
        int32_t x = LowWord(lParam), y = HighWord(lParam);
        if (m_host) m_host->ToPortWindow(window, x, y);
        StorePosition(x, y);
        // The flags are taken from the message itself, so a release that happened elsewhere shows
        // up here as a cleared flag. m_held is left alone; SyncButtons compares the two and sends
        // the missing release.
        m_pointer->leftButton = (wParam & ZMK_LBUTTON) ? 1 : 0;
        m_pointer->rightButton = (wParam & ZMK_RBUTTON) ? 1 : 0;
        m_pointer->middleButton = (wParam & ZMK_MBUTTON) ? 1 : 0;
        // The answer comes from the latest hover step, as no pick is made for a move.
        return m_hoverHit;
    }
    for (const ZButtonMessage& b : kButtonMessages) {
        if (b.message != message) continue;
        StorePosition(LowWord(lParam), HighWord(lParam));
        if (uint8_t* flag = PointerFlag(b.button)) *flag = b.down ? 1 : 0;
        // Without this extra release one button would be counted twice: m_heldCount would go from
        // 1 to 2, the next real release would only bring it back to 1, and the mouse capture would
        // stay on.
        if (b.down && m_held[b.button]) Button(b.button, false, false);  // its release was lost
        return Button(b.button, b.down, b.doubleClick);
    }
    if (message == ZWM_MOUSEWHEEL) {
        if (m_pointer && m_host) {
            // Wheel messages carry screen coordinates, unlike the other mouse messages, so the
            // position is stored only when the conversion succeeds.
            int32_t x = LowWord(lParam), y = HighWord(lParam);
            if (m_host->ScreenToPort(x, y)) StorePosition(x, y);
        }
        // The high word of wParam is the signed rotation in units of 120 per notch: -240 becomes
        // -2.0 steps.
        return Wheel(static_cast<float>(HighWord(static_cast<int64_t>(wParam))) / 120.0f);
    }
    return false;
}

// A release updates the held state before anyone hears of it, while a press is counted only after
// somebody took it. The sensor manager is not told about double clicks; for it they are plain
// presses.
bool CZInputMgr::Button(int32_t button, bool down, bool doubleClick) {
    if (button < 0 || button > 2) return false;
    if (down && m_host) m_host->FocusOwner();
    if (!down) {
        m_held[button] = false;
        // A press that nobody took was never counted, so its release can bring the count to -1; it
        // is put back to 0.
        if (--m_heldCount <= 0) {
            m_heldCount = 0;
            if (m_host) m_host->SetMouseCapture(false);
        }
    }
    bool handled = m_hostHandlerActive && m_handler && m_handler->OnButton(button, down, doubleClick);
    if (!handled && m_interactive && m_sensors) handled = m_sensors->OnButton(button, down);
    if (down && handled) {
        // Capturing the mouse lets the release arrive even when the pointer has left the window by
        // then.
        if (m_host) m_host->SetMouseCapture(true);
        m_held[button] = true;
        ++m_heldCount;
    }
    return handled;
}

bool CZInputMgr::Wheel(float steps) {
    bool handled = m_hostHandlerActive && m_handler && m_handler->OnWheel(steps);
    if (!handled && m_interactive && m_sensors) handled = m_sensors->OnWheel(steps);
    return handled;
}

bool CZInputMgr::Key(int32_t virtualKey, bool down) {
    bool handled = m_hostHandlerActive && m_handler && m_handler->OnKey(virtualKey, down);
    if (!handled && m_interactive && m_sensors) handled = m_sensors->OnKey(virtualKey, down);
    return handled;
}

void CZInputMgr::SyncButtons() {
    if (!m_pointer) return;
    // Left, right, middle.
    static constexpr int32_t kOrder[3] = {0, 2, 1};
    for (const int32_t button : kOrder) {
        const uint8_t* flag = PointerFlag(button);
        // Button clears m_held itself, so a lost release is sent once and not again on the next
        // call.
        if (IsHeld(button) && flag && !*flag) Button(button, false, false);
    }
}

// ---------------------------------------------------------------------------
// Hover

bool CZInputMgr::PointerEvent(CZEntity* entity, bool entering) {
    bool handled = m_hostHandlerActive && m_handler && m_handler->OnPointerOver(entity, entering);
    if (!handled && m_interactive && m_sensors) handled = m_sensors->OnPointerOver(entity, entering);
    return handled;
}

// The leave event goes out while the target is still set. With notify false the target is dropped
// silently and the cursor stays as it is.
void CZInputMgr::ClearHover(bool notify) {
    if (CZEntity* target = m_hoverTarget.GetEntity(); notify && target) PointerEvent(target, false);
    m_hoverTarget.SetEntity(nullptr);
    m_hoverHit = false;
    if (notify && m_hoverEntered && m_sensors) m_sensors->ResetCursor();
    m_hoverEntered = false;
}

void CZInputMgr::UpdateHover() {
    // A pending reset request is not lost while picking is off; it is served on the first step
    // after picking is on again.
    if (!m_hoverPicking) return;
    if (m_hoverResetRequested) {
        m_hoverResetRequested = false;
        ClearHover(true);
    }
    if (!m_host || !m_host->CanHover()) return;
    // While a button is down the hover target is frozen, so dragging across other objects causes
    // no enter or leave events.
    if (m_pointer && (m_pointer->leftButton || m_pointer->middleButton || m_pointer->rightButton)) return;
    CZEntity* next = nullptr;
    bool resetCursor = false;
    if (m_host->IsCursorInside()) {
        if (!m_hoverEntered) {
            m_hoverEntered = true;
            if (m_sensors) m_sensors->RestoreCursor();
        }
        // Without a mouse sensor the pick is skipped; next stays null and the previous target, if
        // there is one, gets its leave event.
        if (m_sensors && m_sensors->HasMouseSensor() && m_pointer)
            next = m_host->PickAt(m_pointer->GetX(), m_pointer->GetY());
        m_hoverHit = next != nullptr;
    } else {
        m_hoverHit = false;
        if (m_hoverEntered) {
            m_hoverEntered = false;
            resetCursor = true;
        }
    }
    CZEntity* old = m_hoverTarget.GetEntity();
    if (next != old) {
        // The new target is stored before the old one hears its leave event, because the address
        // is unset when its entity is deleted. That is what the comparison below relies on.
        m_hoverTarget.SetEntity(next);
        if (old) PointerEvent(old, false);
        // A pointer-leave handler may have deleted the new target.
        if (next && m_hoverTarget.GetEntity() == next)
            PointerEvent(next, true);
        else
            m_hoverTarget.SetEntity(nullptr);
    }
    // Must follow the leave event: the sensor manager may show its idle cursor while handling
    // that, and the plain arrow has to win once the pointer is outside.
    if (resetCursor && m_sensors) m_sensors->ResetCursor();
}

// ---------------------------------------------------------------------------
// Universe events

int32_t CZInputMgr::RegisterEventHandler(IZUniverseEventHandler* handler) {
    // Registering twice is harmless to the order: the second call returns the existing index. Null
    // gives -1.
    if (!handler) return -1;
    auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (it == m_handlers.end()) {
        m_handlers.push_back(handler);
        return static_cast<int32_t>(m_handlers.size()) - 1;
    }
    return static_cast<int32_t>(it - m_handlers.begin());
}

void CZInputMgr::UnregisterEventHandler(IZUniverseEventHandler* handler) {
    // Later handlers move down by one, so an index returned by an earlier registration may no
    // longer fit.
    std::erase(m_handlers, handler);
}

int32_t CZInputMgr::PostUniverseEvent(CZEntity* entity) {
    auto info = std::make_unique<CZUniverseEventInfo>();
    info->entity.SetEntity(entity);
    // Stored now because the entity may be gone by the time the record is read.
    info->classId = entity ? entity->GetClassID() : 0;
    m_events.push_back(std::move(info));
    return static_cast<int32_t>(m_events.size());
}

void CZInputMgr::DeliverUniverseEvents() {
    // By index: a handler may post more, which arrive in this same pass, and
    // handlers may leave while an event is delivered.
    for (size_t e = 0; e < m_events.size(); ++e) {
        // Walks backwards, so the handler registered last hears the event first.
        for (size_t h = m_handlers.size(); h > 0; --h) {
            // Read again for each handler, since the previous one may have deleted the entity; the
            // rest then hear nothing of this event.
            CZEntity* entity = m_events[e]->entity.GetEntity();
            if (!entity) break;
            // With three handlers, if the third removes two during its call, index 2 is now past
            // the end and is skipped, and index 1 is still served.
            if (h > m_handlers.size()) continue;
            m_handlers[h - 1]->OnUniverseEvent(entity);
        }
        m_events[e]->entity.SetEntity(nullptr);
    }
    m_events.clear();
}

void CZInputMgr::ClearEvents() {
    m_events.clear();
    // A handler leaving during the call restarts the walk from the first.
    size_t i = 0;
    while (i < m_handlers.size()) {
        const size_t before = m_handlers.size();
        // Kept so the list can be searched for it after the call. Because of the restart, a
        // handler may hear null more than once.
        IZUniverseEventHandler* handler = m_handlers[i];
        handler->OnUniverseEvent(nullptr);
        if (m_handlers.size() < before &&
            std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
            i = 0;
        else
            ++i;
    }
}
