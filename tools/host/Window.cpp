/*
 * Keeps a window in memory for a plug-in that reaches it through a table of C function pointers.
 * Each static service function gets the Window back from the host pointer with From, and does
 * nothing or answers a default when there is none. Timers and invalid areas are only recorded when
 * set; they take effect when the owner calls FireDueTimers and TakeInvalidArea. Messages go the
 * other way, through Send to the one attached handler, which may call back into the services
 * before it returns.
 */
#include "tools/host/Window.h"

#include <algorithm>

namespace vhost {
namespace {

// The shortest timer interval, as Win32 enforces it: a 0 interval must not spin.
constexpr uint32_t kMinTimerMs = 10;

// The low four bits of type choose the row and bits 8 to 11 the button, so 0x104 gives row 4,
// button 1: ZID_NO. Rows with fewer than three buttons repeat their last one, so a default past
// the end still names a button of that box. An unlisted kind answers ZID_OK.
int32_t DefaultAnswer(uint32_t type) {
    // The buttons of each box type, in order; the default is the first unless
    // ZMB_DEFBUTTON2 or ZMB_DEFBUTTON3 picks another.
    static constexpr int32_t kButtons[][3] = {
        {ZID_OK, ZID_OK, ZID_OK},      {ZID_OK, ZID_CANCEL, ZID_CANCEL}, {ZID_ABORT, ZID_RETRY, ZID_IGNORE},
        {ZID_YES, ZID_NO, ZID_CANCEL}, {ZID_YES, ZID_NO, ZID_NO},        {ZID_RETRY, ZID_CANCEL, ZID_CANCEL},
    };
    const uint32_t kind = type & 0xF;
    const uint32_t button = std::min<uint32_t>((type >> 8) & 0xF, 2);
    return kind < 6 ? kButtons[kind][button] : ZID_OK;
}

}  // namespace

Window::Window(HostClock& clock, std::ostream& report, int32_t width, int32_t height)
    : m_clock(clock), m_report(report) {
    m_services.size = sizeof m_services;
    m_services.version = ZHOST_WINDOW_VERSION;
    m_services.now_ms = NowMs;
    m_services.set_timer = SetTimer;
    m_services.kill_timer = KillTimer;
    m_services.invalidate = InvalidateArea;
    m_services.present = Present;
    m_services.set_capture = SetCapture;
    m_services.has_capture = GetCapture;
    m_services.set_focus = SetFocus;
    m_services.has_focus = GetFocus;
    m_services.set_cursor = SetCursor;
    m_services.message_box = MessageBox;
    m_services.set_message_handler = SetMessageHandler;
    m_window.size = sizeof m_window;
    m_window.version = ZHOST_WINDOW_VERSION;
    m_window.services = &m_services;
    m_window.pixelFormat = ZHOST_PIXELS_RGBA8;
    // From casts this pointer back to a Window, so it must hold exactly a Window*.
    m_window.host = this;
    m_pixels.assign(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4,
                    0);
    m_window.pixels = m_pixels.data();
    m_window.width = std::max(width, 0);
    m_window.height = std::max(height, 0);
    m_window.stride = m_window.width * 4;
}

Window::~Window() {
    m_window.host = nullptr;
}

Window* Window::From(ZHostWindow* window) {
    return window ? static_cast<Window*>(window->host) : nullptr;
}

// The new pointer, size and stride are all in place before ZWM_SIZE goes out, because the handler
// may draw at once. The message packs the width into the low 16 bits and the height into the next
// 16: 640 x 480 is sent as 0x01E00280.
void Window::Resize(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    // assign may move the buffer, so the pointer the plug-in reads has to be taken again.
    m_window.pixels = m_pixels.data();
    m_window.width = width;
    m_window.height = height;
    m_window.stride = width * 4;
    Send(ZWM_SIZE, 0,
         static_cast<int64_t>((static_cast<uint32_t>(width) & 0xFFFF) |
                              ((static_cast<uint32_t>(height) & 0xFFFF) << 16)));
    Invalidate(nullptr);
}

int64_t Window::Send(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!m_handler) return 0;
    ZHostMessage m{message, 0, wParam, lParam};
    return m_handler(m_handlerUser, &m_window, &m);
}

void Window::Fill(const ZHostRect& area, uint32_t rgba) {
    // The highest byte comes first, whatever the machine's byte order: 0x11223344 is stored as 11
    // 22 33 44, red to alpha.
    const uint8_t bytes[4] = {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                              static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
    for (int32_t y = std::max(area.top, 0); y < std::min(area.bottom, m_window.height); ++y)
        for (int32_t x = std::max(area.left, 0); x < std::min(area.right, m_window.width); ++x)
            std::copy(bytes, bytes + 4,
                      m_pixels.begin() + (static_cast<ptrdiff_t>(y) * m_window.width + x) * 4);
}

void Window::Invalidate(const ZHostRect* area) {
    const ZHostRect all{0, 0, m_window.width, m_window.height};
    const ZHostRect a = area ? *area : all;
    // An empty area must not reach the union below, where its corners would still stretch the
    // result.
    if (a.right <= a.left || a.bottom <= a.top) return;
    if (!m_invalid) {
        m_invalidArea = a;
        m_invalid = true;
        return;
    }
    // One bounding box stands for all waiting areas: (0,0,10,10) and (50,50,60,60) become
    // (0,0,60,60), including the untouched part between them.
    m_invalidArea.left = std::min(m_invalidArea.left, a.left);
    m_invalidArea.top = std::min(m_invalidArea.top, a.top);
    m_invalidArea.right = std::max(m_invalidArea.right, a.right);
    m_invalidArea.bottom = std::max(m_invalidArea.bottom, a.bottom);
}

// Clipping waits until here so that it uses the current size, even if the window shrank after the
// area was added. An area wholly outside the window is used up as well, and the answer is false.
bool Window::TakeInvalidArea(ZHostRect& area) {
    if (!m_invalid) return false;
    m_invalid = false;
    area.left = std::max(m_invalidArea.left, 0);
    area.top = std::max(m_invalidArea.top, 0);
    area.right = std::min(m_invalidArea.right, m_window.width);
    area.bottom = std::min(m_invalidArea.bottom, m_window.height);
    return area.right > area.left && area.bottom > area.top;
}

std::optional<uint64_t> Window::NextTimerDue() const {
    std::optional<uint64_t> due;
    for (const Timer& t : m_timers)
        if (!due || t.dueMs < *due) due = t.dueMs;
    return due;
}

// The clock is read once, so every timer in this pass is judged against the same moment.
int Window::FireDueTimers() {
    const uint64_t now = m_clock.NowMs();
    // A callback may set or kill timers: walk a snapshot of the due ids and
    // look each one up again before firing it.
    std::vector<uint32_t> due;
    for (const Timer& t : m_timers)
        if (t.dueMs <= now) due.push_back(t.id);
    int fired = 0;
    for (uint32_t id : due) {
        auto it = std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
        // An earlier callback may have killed this timer, or set it again with a later due time;
        // neither may fire now.
        if (it == m_timers.end() || it->dueMs > now) continue;
        // The next due time counts from now, so missed intervals are not made up: a 10 ms timer
        // due at 100 and reached at 135 fires once and is next due at 145. It is set before the
        // callback, so a change the callback makes to its own timer stands.
        it->dueMs = now + it->intervalMs;
        // A copy, since the callback can add or erase timers and leave the iterator dangling.
        const Timer timer = *it;
        ++fired;
        if (timer.proc) {
            timer.proc(timer.user, &m_window, timer.id, now);
        } else {
            Send(ZWM_TIMER, timer.id, 0);
        }
    }
    return fired;
}

uint64_t Window::NowMs(ZHostWindow* window) {
    Window* w = From(window);
    return w ? w->m_clock.NowMs() : 0;
}

// The id is the key: setting one that already runs replaces its interval, callback and user
// pointer and starts the wait anew. With a null proc the timer arrives as a ZWM_TIMER message
// instead.
int32_t Window::SetTimer(ZHostWindow* window, uint32_t id, uint32_t intervalMs, ZHostTimerProc proc,
                         void* user) {
    Window* w = From(window);
    if (!w) return 0;
    intervalMs = std::max(intervalMs, kMinTimerMs);
    const Timer timer{id, intervalMs, w->m_clock.NowMs() + intervalMs, proc, user};
    auto it =
        std::find_if(w->m_timers.begin(), w->m_timers.end(), [id](const Timer& t) { return t.id == id; });
    if (it != w->m_timers.end()) {
        *it = timer;
    } else {
        w->m_timers.push_back(timer);
    }
    return 1;
}

int32_t Window::KillTimer(ZHostWindow* window, uint32_t id) {
    Window* w = From(window);
    if (!w) return 0;
    auto it =
        std::find_if(w->m_timers.begin(), w->m_timers.end(), [id](const Timer& t) { return t.id == id; });
    if (it == w->m_timers.end()) return 0;
    w->m_timers.erase(it);
    return 1;
}

void Window::InvalidateArea(ZHostWindow* window, const ZHostRect* area) {
    if (Window* w = From(window)) w->Invalidate(area);
}

// No pixels are copied and the area is ignored: a present is counted, then announced through
// onPresent, which already sees the new count.
void Window::Present(ZHostWindow* window, const ZHostRect* /*area*/) {
    Window* w = From(window);
    if (!w) return;
    ++w->m_presents;
    if (w->onPresent) w->onPresent();
}

void Window::SetCapture(ZHostWindow* window, int32_t on) {
    Window* w = From(window);
    if (!w) return;
    const bool had = w->m_capture;
    w->m_capture = on != 0;
    // Sent only when a held capture is let go. The flag is already cleared, so a handler that
    // releases again from inside this message does not set off another.
    if (had && !w->m_capture) w->Send(ZWM_CAPTURECHANGED, 0, 0);
}

int32_t Window::GetCapture(ZHostWindow* window) {
    Window* w = From(window);
    return w && w->m_capture ? 1 : 0;
}

void Window::SetFocus(ZHostWindow* window) {
    Window* w = From(window);
    // Focus already held sends nothing, and because the flag is set before the message, a handler
    // that asks for focus again does not recurse.
    if (!w || w->m_focus) return;
    w->m_focus = true;
    w->Send(ZWM_SETFOCUS, 0, 0);
}

int32_t Window::GetFocus(ZHostWindow* window) {
    Window* w = From(window);
    return w && w->m_focus ? 1 : 0;
}

void Window::SetCursor(ZHostWindow* window, uint32_t cursor) {
    if (Window* w = From(window)) w->m_cursor = cursor;
}

// Nobody is asked: the box's default button is answered at once and the text goes to the report.
// Without a window the answer is the same but nothing is reported.
int32_t Window::MessageBox(ZHostWindow* window, const char* text, const char* caption, uint32_t type) {
    const int32_t answer = DefaultAnswer(type);
    if (Window* w = From(window)) {
        w->m_report << "message box \"" << (caption ? caption : "") << "\": " << (text ? text : "")
                    << " -> answer " << answer << '\n';
        if ((type & 0xF0) == ZMB_ICONERROR && w->onErrorBox) w->onErrorBox(text ? text : "");
    }
    return answer;
}

void Window::SetMessageHandler(ZHostWindow* window, ZHostMessageProc proc, void* user) {
    Window* w = From(window);
    if (!w) return;
    w->m_handler = proc;
    w->m_handlerUser = proc ? user : nullptr;
}

}  // namespace vhost
