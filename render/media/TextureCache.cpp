/*
 * Reaches the cache by a cross-cast from the framework's view role.
 */
#include "render/media/TextureCache.h"

IZTextureCache* ZGetTextureCache(IZFramework* framework) {
    return framework ? dynamic_cast<IZTextureCache*>(&framework->View()) : nullptr;
}
