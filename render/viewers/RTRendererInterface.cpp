/*
 * Keeps the ray tracer's renderer factory and object marker in atomic globals, null until set.
 */
#include "render/viewers/RTRendererInterface.h"

#include <atomic>

namespace {
std::atomic<ZRTRendererFactory> g_factory{nullptr};
std::atomic<ZRTObjectMarker> g_marker{nullptr};
}  // namespace

void ZSetRTRendererFactory(ZRTRendererFactory factory) {
    g_factory.store(factory);
}

ZRTRendererFactory ZGetRTRendererFactory() {
    return g_factory.load();
}

void ZSetRTObjectMarker(ZRTObjectMarker marker) {
    g_marker.store(marker);
}

void ZRTMarkRenderableObjects(CZWorld* world, CZMaterial* defaultMaterial) {
    // One load into a local, so the pointer tested is the one called.
    const ZRTObjectMarker marker = g_marker.load();
    if (marker && world) marker(world, defaultMaterial);
}
