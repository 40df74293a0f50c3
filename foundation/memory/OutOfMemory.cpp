/*
 * Turns a failed allocation into a question to the user. NewHandler runs when operator new finds
 * no memory; ZOnOutOfMemory pauses the frameworks, AskUser shows the box, and the answer either
 * ends the process, returns so that operator new tries again, or becomes std::bad_alloc.
 */
#include "foundation/memory/OutOfMemory.h"

#include "foundation/runtime/FrameworkManager.h"
#include "foundation/runtime/MessageBox.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_boxLock;  // one box at a time; other threads wait for the answer
std::atomic<pthread_t> g_boxThread{};
std::atomic<bool> g_boxShown{false};

[[noreturn]] void EndProcess() {
    // Runs no static destructors or atexit handlers, which could need memory themselves.
    std::_Exit(EXIT_FAILURE);
}

int32_t AskUser() {
    // Tested before the lock is taken: this thread already holds g_boxLock while its box is up,
    // and std::mutex must not be locked twice by one thread.
    if (g_boxShown.load() && pthread_equal(g_boxThread.load(), pthread_self()))
        return 0;  // re-entered from the box itself: it cannot be shown
    std::lock_guard guard(g_boxLock);
    g_boxThread.store(pthread_self());
    g_boxShown.store(true);
    const int32_t button = ZMessageBox(kOutOfMemoryText, kMessageTitleError,
                                       zmb::kAbortRetryIgnore | zmb::kIconWarning | zmb::kDefaultButton2 |
                                           zmb::kSystemModal | zmb::kTopmost);
    g_boxShown.store(false);
    return button;
}

void NewHandler() {
    if (ZOnOutOfMemory(0) == 0) throw std::bad_alloc();
}
}  // namespace

int32_t ZOnOutOfMemory(size_t) {
    if (IZFrameworkMgr* manager = ZGetFrameworkManager()) manager->PauseAll();
    const int32_t button = AskUser();
    if (button == 0 || button == zmb::kIdAbort) EndProcess();
    const int32_t answer = button == zmb::kIdRetry || button == zmb::kIdIgnore ? 1 : 0;
    if (IZFrameworkMgr* manager = ZGetFrameworkManager()) manager->ResumeAll();
    return answer;
}

std::new_handler ZGetOutOfMemoryHandler() {
    return NewHandler;
}
