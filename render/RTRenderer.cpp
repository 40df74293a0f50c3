/*
 * Keeps the one registered renderer factory in an atomic, null until one is set.
 */
#include "render/RTRenderer.h"

#include <atomic>

namespace {
std::atomic<ZRTRendererFactory> g_factory{nullptr};
}  // namespace

void ZSetRTRendererFactory(ZRTRendererFactory factory) {
    g_factory.store(factory);
}

ZRTRendererFactory ZGetRTRendererFactory() {
    return g_factory.load();
}
