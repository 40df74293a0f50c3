#pragma once
// Memory exhaustion: the one condition that may end the process. The
// handler pauses every framework, asks the user to abort, retry or ignore,
// and resumes the frameworks before the allocation is tried again. Abort,
// or a box that cannot be shown, ends the process at once with a failure
// status. The handler allocates nothing while it runs; a second exhaustion
// on the same thread while the box is up (the handler that shows the box
// ran out of memory) counts as a box that cannot be shown.
#include <cstddef>
#include <cstdint>
#include <new>

inline constexpr const char* kOutOfMemoryText =
    "Application is running out of memory\nClose other applications and press RETRY\n"
    "ABORT will close the application.  All data will be lost.";

// 1 to try the allocation again, 0 to let it fail.
int32_t ZOnOutOfMemory(size_t requested);
// The allocation-failure handler for std::set_new_handler, which the
// library's start-up installs: returns to retry, throws std::bad_alloc when
// the allocation is to fail.
std::new_handler ZGetOutOfMemoryHandler();
