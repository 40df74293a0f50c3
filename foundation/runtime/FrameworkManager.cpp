/*
 * Holds one process-wide pointer without owning it; a reader that gets it also sees everything
 * written before registration.
 */
#include "foundation/runtime/FrameworkManager.h"

#include <atomic>

namespace {
std::atomic<IZFrameworkMgr*> g_manager{nullptr};
}

void ZSetFrameworkManager(IZFrameworkMgr* manager) {
    g_manager.store(manager, std::memory_order_release);
}
IZFrameworkMgr* ZGetFrameworkManager() {
    return g_manager.load(std::memory_order_acquire);
}
