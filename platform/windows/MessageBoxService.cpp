/*
 * Passes each message box to one process-wide handler, or to a fallback that prints it and answers
 * the default button. Handler and context change and are copied together under the lock, so a call
 * cannot pair one host's handler with another's context. The handler runs after the lock is
 * released, so it may itself show a box or install another handler.
 */
#include "platform/windows/MessageBoxService.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {
std::mutex g_lock;
ZMessageBoxHandler g_handler = nullptr;
void* g_context = nullptr;

void WriteAll(const char* text) {
    size_t left = std::strlen(text);
    // write may take only part of the text, so the loop goes on from there; an error drops the
    // rest.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Writes straight to the descriptor: stdio may allocate, and this handler
// also serves the out-of-memory path.
int32_t DefaultHandler(void*, const char* text, const char* title, uint32_t flags) {
    WriteAll("[message box] ");
    WriteAll(title);
    WriteAll(": ");
    WriteAll(text);
    WriteAll("\n");
    return ZDefaultMessageBoxButton(flags);
}
}  // namespace

void ZSetMessageBoxHandler(ZMessageBoxHandler handler, void* context) {
    std::lock_guard guard(g_lock);
    g_handler = handler;
    g_context = handler ? context : nullptr;
}

int32_t ZShowMessageBox(const char* text, const char* title, uint32_t flags) {
    ZMessageBoxHandler handler;
    void* context;
    {
        std::lock_guard guard(g_lock);
        handler = g_handler ? g_handler : DefaultHandler;
        context = g_context;
    }
    return handler(context, text ? text : "", title ? title : "", flags);
}

int32_t ZDefaultMessageBoxButton(uint32_t flags) {
    using namespace zmb;
    static constexpr int32_t kButtons[6][3] = {
        {kIdOk, 0, 0},
        {kIdOk, kIdCancel, 0},
        {kIdAbort, kIdRetry, kIdIgnore},
        {kIdYes, kIdNo, kIdCancel},
        {kIdYes, kIdNo, 0},
        {kIdRetry, kIdCancel, 0},
    };
    // 0x104 gives set 4 and which 1, so the answer is No. 0x201 asks for a third button that
    // OK/Cancel lacks, so the first, OK, is answered.
    const uint32_t set = flags & 0xF;
    if (set >= 6) return kIdOk;
    const uint32_t which = (flags & 0xF00) >> 8;
    if (which < 3 && kButtons[set][which] != 0) return kButtons[set][which];
    return kButtons[set][0];
}
