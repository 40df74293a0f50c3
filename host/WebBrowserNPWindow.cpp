// CZWebBrowserNP (and CZWebBrowser's idle placeholder), the window side:
// the host window the instance attaches its message handler to (the
// "VarnelPlayer" property is the handler's user pointer), the one message
// handler both windowed and windowless messages end in, painting and the
// idle placeholder, printing, the six IZViewer3DOwner operations, and the
// process services (clock, engine timers, message boxes, cursor) routed to
// the window while it is attached.
#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "framework/managers/InputMgr.h"
#include "host/BrowserFuncs.h"
#include "host/WebBrowserNP.h"
#include "platform/images/StretchBlit.h"
#include "platform/system/TimeSource.h"
#include "platform/system/TimerService.h"
#include "platform/windows/InputState.h"
#include "platform/windows/MessageBoxService.h"
#include "render/overlays/GizmoShapes.h"
#include "render/viewers/Viewer3D.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSystemArrowCursor = 32512;

bool HasService(const ZHostWindow* w, size_t offset) {
    return w && w->services && w->services->size >= offset + sizeof(void*);
}
#define ZWINDOW_CAN(window, member) \
    (HasService(window, offsetof(ZHostServices, member)) && (window)->services->member)

int32_t Clamp16(int64_t v, int32_t lo) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, 0xFFFF));
}

// The windows the process services are routed to, most recently attached
// last; the last one serves.
std::vector<ZHostWindow*>& RoutedWindows() {
    static std::vector<ZHostWindow*> windows;
    return windows;
}

class ZWindowClock final : public IZTimeSource {
public:
    uint32_t NowMilliseconds() const override {
        ZHostWindow* w = window;
        return w ? static_cast<uint32_t>(w->services->now_ms(w)) : 0;
    }
    ZHostWindow* window = nullptr;
};
ZWindowClock g_windowClock;

int32_t WindowMessageBox(void* context, const char* text, const char* title, uint32_t flags) {
    auto* w = static_cast<ZHostWindow*>(context);
    return w->services->message_box(w, text, title, flags);
}

// Routes the clock and the message boxes to the last routed window that
// offers them; the process defaults when none does.
void RouteServices() {
    ZHostWindow* clock = nullptr;
    ZHostWindow* boxes = nullptr;
    for (ZHostWindow* w : RoutedWindows()) {
        if (ZWINDOW_CAN(w, now_ms)) clock = w;
        if (ZWINDOW_CAN(w, message_box)) boxes = w;
    }
    g_windowClock.window = clock;
    ZSetTimeSource(clock ? &g_windowClock : nullptr);
    ZSetMessageBoxHandler(boxes ? WindowMessageBox : nullptr, boxes);
}

void EngineTimerProc(void* user, ZHostWindow* /*window*/, uint32_t /*id*/, uint64_t /*nowMs*/) {
    static_cast<CZWebBrowserNP*>(user)->ServiceEngineTimers();
}

// The subclassed window's procedure: the instance is the handler's user
// pointer (the window's "VarnelPlayer" property).
int64_t ZPluginWindowProc(void* user, ZHostWindow* /*window*/, const ZHostMessage* message) {
    auto* instance = static_cast<CZWebBrowserNP*>(user);
    if (!instance || !message) return 0;
    bool handled = false;
    const int64_t result =
        instance->HandleMessage(message->message, message->wParam, message->lParam, handled);
    instance->RearmEngineTimer();
    // The host has no previous procedure to pass an unhandled message to.
    return handled ? result : 0;
}

ZPixelSurface SurfaceOf(ZHostWindow* w) {
    ZPixelSurface s;
    if (w && w->pixels && w->pixelFormat == ZHOST_PIXELS_RGBA8) {
        s.pixels = w->pixels;
        s.width = w->width;
        s.height = w->height;
        s.stride = w->stride;
    }
    return s;
}

}  // namespace

// ---- The window -----------------------------------------------------------------------------

void CZWebBrowserNP::SetWindow(const NPWindow* record) {
    if (record && record->window) {
        if (m_viewer && m_portAttached && record->width && record->height &&
            (record->width != m_record.width || record->height != m_record.height))
            // A size the port cannot take leaves the view at its old size.
            (void)m_viewer->Resize(static_cast<int32_t>(std::min<uint32_t>(record->width, INT32_MAX)),
                                   static_cast<int32_t>(std::min<uint32_t>(record->height, INT32_MAX)));
        m_record = *record;
    } else {
        if (m_viewer) Shutdown();
        return;
    }
    auto* window = static_cast<ZHostWindow*>(m_record.window);
    if (m_windowless) {
        AttachWindowServices(window);
        return;
    }
    if (m_subclassed && m_subclassed != window) DetachWindowServices();
    m_subclassed = window;
    if (ZWINDOW_CAN(window, set_message_handler))
        window->services->set_message_handler(window, ZPluginWindowProc, this);
    AttachWindowServices(window);
}

void CZWebBrowserNP::AttachWindowServices(ZHostWindow* window) {
    if (!window || window == m_servicesWindow) {
        RearmEngineTimer();
        return;
    }
    StopRouting();
    m_servicesWindow = window;
    RoutedWindows().push_back(window);
    RouteServices();
    m_shownCursor = 0;
    RearmEngineTimer();
}

void CZWebBrowserNP::DetachWindowServices() {
    if (ZHostWindow* w = m_subclassed) {
        if (ZWINDOW_CAN(w, set_message_handler)) w->services->set_message_handler(w, nullptr, nullptr);
        m_subclassed = nullptr;
    }
    StopRouting();
}

void CZWebBrowserNP::StopRouting() {
    if (ZHostWindow* w = m_servicesWindow) {
        if (ZWINDOW_CAN(w, kill_timer)) w->services->kill_timer(w, kEngineTimerId);
        auto& windows = RoutedWindows();
        windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end());
        m_servicesWindow = nullptr;
        RouteServices();
    }
}

void CZWebBrowserNP::ServiceEngineTimers() {
    ZGetTimerService().Dispatch();
    SyncCursor();
    RearmEngineTimer();
}

void CZWebBrowserNP::RearmEngineTimer() {
    ZHostWindow* w = m_servicesWindow;
    if (!w) return;
    uint32_t wait = 0;
    if (!ZGetTimerService().GetNextDue(wait)) {
        if (ZWINDOW_CAN(w, kill_timer)) w->services->kill_timer(w, kEngineTimerId);
        return;
    }
    if (ZWINDOW_CAN(w, set_timer))
        w->services->set_timer(w, kEngineTimerId, std::max<uint32_t>(wait, CZTimerService::kMinimumInterval),
                               EngineTimerProc, this);
}

void CZWebBrowserNP::SyncCursor() {
    ZHostWindow* w = m_servicesWindow;
    if (!ZWINDOW_CAN(w, set_cursor)) return;
    const ZCursorHandle cursor = ZGetCursor();
    const uint32_t id = cursor.kind == ZCursorHandle::Kind::Resource
                            ? static_cast<uint32_t>(Clamp16(cursor.resourceId, 0))
                            : kSystemArrowCursor;
    if (id == m_shownCursor) return;
    m_shownCursor = id;
    w->services->set_cursor(w, id);
}

void CZWebBrowserNP::NotePointer(uint32_t message, int64_t lParam) {
    if (message < ZWM_MOUSEMOVE || message > ZWM_MOUSEWHEEL) return;
    m_pointerX = static_cast<int16_t>(lParam & 0xFFFF);
    m_pointerY = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    m_pointerKnown = true;
}

int64_t CZWebBrowserNP::ToElementPosition(int64_t lParam) const {
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF) - m_record.x;
    const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF) - m_record.y;
    const auto word = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, -32768, 32767)); };
    return static_cast<int64_t>(static_cast<uint32_t>(word(x)) | (static_cast<uint32_t>(word(y)) << 16));
}

// ---- Messages ---------------------------------------------------------------------------------

int64_t CZWebBrowserNP::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
    handled = true;
    if (m_outOfMemory || (!m_portAttached && message != ZWM_PAINT && message != ZWM_ERASEBKGND)) {
        handled = false;
        return 0;
    }
    // The key and pointer state the engine reads follow the messages.
    if (message == ZWM_KEYDOWN || message == ZWM_KEYUP)
        ZSetKeyDown(static_cast<int32_t>(wParam & 0xFF), message == ZWM_KEYDOWN);
    else if (message == ZWM_KILLFOCUS)
        ZReleaseAllKeys();
    NotePointer(message, lParam);

    switch (message) {
        case ZWM_ERASEBKGND:
            return 1;
        case ZWM_SIZE:
            // A size the port cannot take leaves the view at its old size.
            if (m_viewer)
                (void)m_viewer->Resize(static_cast<int32_t>(lParam & 0xFFFF),
                                       static_cast<int32_t>((lParam >> 16) & 0xFFFF));
            return 0;
        case ZWM_PAINT: {
            auto* window = m_windowless ? static_cast<ZHostWindow*>(m_record.window) : m_subclassed;
            if (!m_windowless && wParam) window = reinterpret_cast<ZHostWindow*>(wParam);
            Paint(window, reinterpret_cast<const ZHostRect*>(lParam));
            return 0;
        }
        case ZWM_GETDLGCODE:
            return ZDLGC_WANTARROWS | ZDLGC_WANTALLKEYS;
        case ZWM_LBUTTONDBLCLK:
            if (m_windowless) return 0;
            break;
        default:
            break;
    }
    if (!m_framework) return 0;
    CZInputMgr* input = GetInputMgr();
    if (input && input->IsInteractive()) {
        // Windowless mouse positions are the browser surface's: the element
        // starts at the record's x and y, so they are made the element's own
        // (as the cursor position is), or every pick would land off target.
        if (m_windowless && message >= ZWM_MOUSEMOVE && message <= ZWM_MBUTTONDBLCLK)
            lParam = ToElementPosition(lParam);
        const bool used = input->Dispatch(m_subclassed, message, wParam, lParam);
        SyncCursor();
        if (used) return 0;
    }
    handled = false;
    return 1;
}

// ---- Painting -----------------------------------------------------------------------------------

void CZWebBrowserNP::Paint(ZHostWindow* window, const ZHostRect* area) {
    if (!m_portAttached) {
        ZDeviceContext dc{};
        if (window && window->pixels) {
            dc.size = sizeof dc;
            dc.version = ZDEVICE_CONTEXT_VERSION;
            dc.pixels = window->pixels;
            dc.width = window->width;
            dc.height = window->height;
            dc.stride = window->stride;
        }
        PaintIdle(window, window && window->pixels ? &dc : nullptr);
        return;
    }
    if (!m_viewer) return;
    const bool poolListed = m_framework && m_framework->IsPoolListed();
    const bool hostInput = GetInputMgr() && GetInputMgr()->IsHostHandlerActive();
    if (!m_windowless) {
        // The paint message's area is the clip box; an empty one paints nothing.
        ZRect rect{0, 0, window ? window->width : 0, window ? window->height : 0};
        if (area) rect = ZRect{area->left, area->top, area->right, area->bottom};
        if (rect.right <= rect.left || rect.bottom <= rect.top) return;
        m_viewer->Paint(poolListed, hostInput, rect);
        return;
    }
    // Windowless: no clip box; the area is the window record's rectangle in
    // the browser's surface.
    ZPixelSurface target = SurfaceOf(static_cast<ZHostWindow*>(m_record.window));
    const ZRect rect{m_record.x, m_record.y, m_record.x + static_cast<int32_t>(m_record.width),
                     m_record.y + static_cast<int32_t>(m_record.height)};
    if (target.pixels) m_viewer->PaintToHostDC(poolListed, hostInput, target, rect);
}

void CZWebBrowser::PaintIdle(ZHostWindow* window, ZDeviceContext* dc) {
    if (!window) return;
    const bool skip = m_progressNotLowered || m_universeURL.IsEmpty() ||
                      std::strstr(m_universeURL.GetText(), "Loader") != nullptr;
    if (!skip && dc && dc->pixels && dc->width > 0 && dc->height > 0 && dc->stride >= 4 * dc->width) {
        // The client rectangle's one-pixel black outline over the context's
        // brush (white), then the light-grey strip with our logo.
        for (int32_t y = 0; y < dc->height; ++y) {
            uint8_t* row = dc->pixels + static_cast<size_t>(y) * static_cast<size_t>(dc->stride);
            for (int32_t x = 0; x < dc->width; ++x) {
                const bool edge = x == 0 || y == 0 || x == dc->width - 1 || y == dc->height - 1;
                const uint8_t v = edge ? 0 : 255;
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
                row[4 * x + 3] = 255;
            }
        }
        ZPaintIdleLogo(window, dc);
        if (ZWINDOW_CAN(window, present)) window->services->present(window, nullptr);
    }
    m_progressNotLowered = false;
}

// ---- Printing ---------------------------------------------------------------------------------

void CZWebBrowserNP::Print(ZDeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!dc || !dc->pixels || !m_viewer) return;
    const bool poolListed = m_framework && m_framework->IsPoolListed();
    const bool hostInput = GetInputMgr() && GetInputMgr()->IsHostHandlerActive();
    if (m_windowless) {
        ZPixelSurface target{dc->pixels, dc->width, dc->height, dc->stride};
        m_viewer->PaintToHostDC(poolListed, hostInput, target, ZRect{x, y, x + width, y + height});
        return;
    }
    if (width <= 0 || height <= 0) return;
    int32_t bw = 0, bh = 0;
    GetPrintBitmapSize(width, height, bw, bh);
    if (bw <= 0 || bh <= 0) return;
    std::vector<uint8_t> bitmap(static_cast<size_t>(bw) * static_cast<size_t>(bh) * 4, 255);
    ZDeviceContext memory{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, bitmap.data(), bw, bh, bw * 4, 0};
    if (!m_viewer->CanPaint()) return;
    if (m_viewer->PrintToDC(poolListed, hostInput, memory, bw, bh, 3) != zr::kOk) return;
    const ZRect to{x, y, x + width, y + height};
    ZStretchNearest(bitmap.data(), bw, bh, bw * 4, dc->pixels, dc->width, dc->height, dc->stride, nullptr,
                    &to, ZRasterOp::kSrcCopy);
}

void CZWebBrowserNP::GetPrintBitmapSize(int32_t width, int32_t height, int32_t& bitmapWidth,
                                        int32_t& bitmapHeight) {
    float w = static_cast<float>(width), h = static_cast<float>(height);
    while (w > 512.0f || h > 512.0f) {
        w *= 0.9f;
        h *= 0.9f;
    }
    bitmapWidth = static_cast<int32_t>(w + 0.1f);
    bitmapHeight = static_cast<int32_t>(h + 0.1f);
}

// ---- The viewer's owner -----------------------------------------------------------------------

void CZWebBrowserNP::SetCapture(bool on) {
    if (m_windowless || !ZWINDOW_CAN(m_subclassed, set_capture)) return;
    m_subclassed->services->set_capture(m_subclassed, on ? 1 : 0);
}

void CZWebBrowserNP::InvalidateRect(const ZRect& rect, int32_t force) {
    // NPAPI rectangles are unsigned 16-bit: coordinates clamp to 0 ... 65535.
    NPRect r;
    r.top = static_cast<uint16_t>(Clamp16(rect.top, 0));
    r.left = static_cast<uint16_t>(Clamp16(rect.left, 0));
    r.bottom = static_cast<uint16_t>(Clamp16(rect.bottom, 0));
    r.right = static_cast<uint16_t>(Clamp16(rect.right, 0));
    NPN_InvalidateRect(m_instance, &r);
    if (force) NPN_ForceRedraw(m_instance);
}

void CZWebBrowserNP::InvalidateAll(bool force) {
    NPRect r{0, 0, 0, 0};
    if (m_record.window) {
        r.bottom = static_cast<uint16_t>(Clamp16(m_record.height, 0));
        r.right = static_cast<uint16_t>(Clamp16(m_record.width, 0));
    }
    NPN_InvalidateRect(m_instance, &r);
    if (force) NPN_ForceRedraw(m_instance);
}

void CZWebBrowserNP::GetClientRect(ZRect& rect) {
    if (!m_windowless && m_subclassed) {
        rect = ZRect{0, 0, m_subclassed->width, m_subclassed->height};
        return;
    }
    rect = ZRect{0, 0, static_cast<int32_t>(std::min<uint32_t>(m_record.width, INT32_MAX)),
                 static_cast<int32_t>(std::min<uint32_t>(m_record.height, INT32_MAX))};
}

void CZWebBrowserNP::GetWindowRect(ZRect& rect) {
    // The host's windows sit at the screen's origin: the plug-in's window
    // in windowed mode, and in windowless mode the browser's, whose client
    // origin moves the client rectangle by nothing.
    GetClientRect(rect);
}

int32_t CZWebBrowserNP::GetCursorPos(int16_t& x, int16_t& y) {
    // The last position the window's messages reported, in the window's
    // pixels; windowless messages use the browser surface's, from which the
    // record's offset is taken.
    int32_t px = m_pointerX, py = m_pointerY;
    if (m_windowless) {
        px -= m_record.x;
        py -= m_record.y;
    }
    x = static_cast<int16_t>(std::clamp(px, -32768, 32767));
    y = static_cast<int16_t>(std::clamp(py, -32768, 32767));
    return zr::kOk;
}

bool CZWebBrowserNP::IsCursorInside() {
    if (!m_framework || !m_framework->GetPointerState()) return false;
    ZRect client;
    GetClientRect(client);
    const CZCursorState& pointer = *m_framework->GetPointerState();
    return pointer.GetX() >= client.left && pointer.GetX() < client.right && pointer.GetY() >= client.top &&
           pointer.GetY() < client.bottom;
}

void CZWebBrowserNP::Focus(bool /*take*/) {
    // The host's page is one top-level window, so the window holding the
    // focus always shares the plug-in window's ancestor: both cases give the
    // plug-in window the focus.
    if (ZWINDOW_CAN(m_subclassed, set_focus)) m_subclassed->services->set_focus(m_subclassed);
}
