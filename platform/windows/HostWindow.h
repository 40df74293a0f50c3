#pragma once
/* ZHostWindow: the window a host lends the plug-in, passed in NPWindow.window.
 *
 * The plug-in library exports nothing but its three entry points, so the host
 * hands it the services a window gives (what Win32 does to an HWND) through
 * this structure: a pixel surface the plug-in draws into, and a table of host
 * functions for timers, invalidation and presentation, mouse capture,
 * keyboard focus, the cursor, message boxes owned by the window, attaching
 * the plug-in's message handler, and the host's clock (a manual clock when
 * the host steps time itself, as test hosts do).
 *
 * Both records are plain C with fixed-width fields and function pointers,
 * and begin with their size in bytes and a version: a reader uses a field
 * only when the record's size reaches past it (ZHOST_HAS), so either side may
 * be older than the other. Every call happens on the host's one thread; none
 * may be made after the host has destroyed the window (after NPP_Destroy).
 *
 * Messages carry the Win32 message numbers and meanings (ZWM_...).
 * Rectangles are (left, top, right, bottom) in pixels, y downwards, right and
 * bottom exclusive.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ZHOST_WINDOW_VERSION = 1 };

/* True when a record (a ZHostWindow or a ZHostServices) reaches past member. */
#define ZHOST_HAS(record, type, member) \
    ((record)->size >= offsetof(type, member) + sizeof(((type*)0)->member))

/* Surface layout: 4 bytes per pixel in the order red, green, blue, alpha;
 * rows from top to bottom, `stride` bytes apart. */
enum { ZHOST_PIXELS_RGBA8 = 1 };

typedef struct ZHostRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} ZHostRect;

/* Window message numbers (the Win32 ones) and what wParam and lParam hold.
 * Mouse messages (ZWM_MOUSEMOVE to ZWM_MBUTTONDBLCLK): wParam the ZMK_ flags,
 * lParam x | y << 16 in window pixels (signed 16-bit each). */
enum {
    /* lParam: width | height << 16 */
    ZWM_SIZE = 0x0005,
    /* the window got, or lost, the keyboard focus */
    ZWM_SETFOCUS = 0x0007,
    ZWM_KILLFOCUS = 0x0008,
    /* wParam: the ZHostWindow*; lParam: the const ZHostRect* of the area to paint */
    ZWM_PAINT = 0x000F,
    /* wParam: virtual-key code; lParam: repeat count (bits 0-15), previous key state (bit 30) */
    ZWM_KEYDOWN = 0x0100,
    ZWM_KEYUP = 0x0101,
    /* wParam: character code */
    ZWM_CHAR = 0x0102,
    /* wParam: timer id */
    ZWM_TIMER = 0x0113,
    ZWM_MOUSEMOVE = 0x0200,
    ZWM_LBUTTONDOWN = 0x0201,
    ZWM_LBUTTONUP = 0x0202,
    ZWM_LBUTTONDBLCLK = 0x0203,
    ZWM_RBUTTONDOWN = 0x0204,
    ZWM_RBUTTONUP = 0x0205,
    ZWM_RBUTTONDBLCLK = 0x0206,
    ZWM_MBUTTONDOWN = 0x0207,
    ZWM_MBUTTONUP = 0x0208,
    ZWM_MBUTTONDBLCLK = 0x0209,
    /* wParam: ZMK_ flags | delta << 16 (signed, 120 a notch); lParam: x | y << 16 in window pixels */
    ZWM_MOUSEWHEEL = 0x020A,
    /* the window lost the mouse capture */
    ZWM_CAPTURECHANGED = 0x0215,
    /* the background needs erasing before a paint; a result of 1 says it is */
    ZWM_ERASEBKGND = 0x0014,
    /* which keys the window wants; the result is ZDLGC_ flags */
    ZWM_GETDLGCODE = 0x0087
};

/* Results of ZWM_GETDLGCODE. */
enum { ZDLGC_WANTARROWS = 0x0001, ZDLGC_WANTALLKEYS = 0x0004 };

/* Printing: NPPrint's embedPrint.platformPrint is a ZDeviceContext
 * (platform/windows/DeviceContext.h), the page surface the plug-in prints into. */

/* Button and key flags of mouse messages. */
enum {
    ZMK_LBUTTON = 0x0001,
    ZMK_RBUTTON = 0x0002,
    ZMK_SHIFT = 0x0004,
    ZMK_CONTROL = 0x0008,
    ZMK_MBUTTON = 0x0010
};

/* Message box types and answers (the Win32 values). */
enum {
    ZMB_OK = 0x0,
    ZMB_OKCANCEL = 0x1,
    ZMB_ABORTRETRYIGNORE = 0x2,
    ZMB_YESNOCANCEL = 0x3,
    ZMB_YESNO = 0x4,
    ZMB_RETRYCANCEL = 0x5,
    ZMB_ICONERROR = 0x10,
    ZMB_ICONQUESTION = 0x20,
    ZMB_ICONWARNING = 0x30,
    ZMB_ICONINFORMATION = 0x40,
    ZMB_DEFBUTTON2 = 0x100,
    ZMB_DEFBUTTON3 = 0x200
};
enum { ZID_OK = 1, ZID_CANCEL = 2, ZID_ABORT = 3, ZID_RETRY = 4, ZID_IGNORE = 5, ZID_YES = 6, ZID_NO = 7 };

typedef struct ZHostMessage {
    uint32_t message; /* ZWM_... */
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
} ZHostMessage;

typedef struct ZHostWindow ZHostWindow;

/* The plug-in's message handler; returns the message's result (0 when it has none). */
typedef int64_t (*ZHostMessageProc)(void* user, ZHostWindow* window, const ZHostMessage* message);
/* A timer's callback: the timer's id and the host's clock when it fired. */
typedef void (*ZHostTimerProc)(void* user, ZHostWindow* window, uint32_t id, uint64_t nowMs);

typedef struct ZHostServices {
    uint32_t size;    /* bytes of this table as the host filled it */
    uint32_t version; /* ZHOST_WINDOW_VERSION */

    /* The host's clock in milliseconds: monotonic, starting near 0; it moves
     * only when the host advances it if the host runs a manual clock. */
    uint64_t (*now_ms)(ZHostWindow* window);

    /* Starts or restarts timer `id`: every intervalMs milliseconds (at least
     * 10) the host calls proc(user, ...) or, when proc is null, sends ZWM_TIMER
     * with the id to the window's message handler. A host that fell behind
     * fires a timer once, not once per missed interval. Returns 1, or 0 when
     * refused. */
    int32_t (*set_timer)(ZHostWindow* window, uint32_t id, uint32_t intervalMs, ZHostTimerProc proc,
                         void* user);
    /* Stops timer `id`; returns 1 when there was one. */
    int32_t (*kill_timer)(ZHostWindow* window, uint32_t id);

    /* Adds an area (null: the whole window) to the part to repaint; the host
     * later sends one ZWM_PAINT for everything added. */
    void (*invalidate)(ZHostWindow* window, const ZHostRect* area);
    /* The surface's pixels in the area (null: the whole window) form a
     * finished frame the host may show. */
    void (*present)(ZHostWindow* window, const ZHostRect* area);

    /* Mouse capture: while on, the window receives mouse messages wherever
     * the pointer is. Turning it off sends ZWM_CAPTURECHANGED. */
    void (*set_capture)(ZHostWindow* window, int32_t on);
    int32_t (*has_capture)(ZHostWindow* window);
    /* Gives the window the keyboard focus (ZWM_SETFOCUS follows). */
    void (*set_focus)(ZHostWindow* window);
    int32_t (*has_focus)(ZHostWindow* window);

    /* The pointer's shape over the window: a Win32 system cursor id
     * (32512 arrow, 32513 I-beam, 32514 wait, 32515 cross, 32649 hand,
     * 32646 size-all); other ids are the plug-in's own cursors, which a host
     * may show as the arrow. */
    void (*set_cursor)(ZHostWindow* window, uint32_t cursor);

    /* A modal message box owned by the window: text, caption and a ZMB_ type;
     * returns the ZID_ answer. */
    int32_t (*message_box)(ZHostWindow* window, const char* text, const char* caption, uint32_t type);

    /* Sends the window's messages to proc(user, ...) from now on; a null
     * proc detaches the handler and messages are dropped again. */
    void (*set_message_handler)(ZHostWindow* window, ZHostMessageProc proc, void* user);
} ZHostServices;

struct ZHostWindow {
    uint32_t size;    /* bytes of this structure as the host made it */
    uint32_t version; /* ZHOST_WINDOW_VERSION */
    const ZHostServices* services;
    /* The pixel surface: width x height pixels of pixelFormat, rows stride
     * bytes apart. The host may replace it when the window is resized; it
     * then sends ZWM_SIZE and calls NPP_SetWindow again. */
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    uint32_t pixelFormat; /* ZHOST_PIXELS_RGBA8 */
    void* host;           /* the host's own; the plug-in leaves it alone */
};

#ifdef __cplusplus
}
#endif
