#pragma once
// IZTextureCache: the framework's cache of texture buffers by name, as the
// image maps reach it. The framework's view role implements it while the
// framework has a view manager; ZGetTextureCache finds it.
//
// Each buffer answered holds one reference for the caller, given back
// through ReleaseTextureBuffer: a buffer stays cached while anyone holds
// it, and the release that finds it held once takes it out of the cache.
#include "scene/world/FrameworkInterface.h"

#include <cstdint>

class CZTextureBuffer;

class IZTextureCache {
public:
    virtual ~IZTextureCache() = default;
    // The cached buffer of that name, with one more reference; null when none.
    virtual CZTextureBuffer* FindTextureBuffer(const char* name) = 0;
    // Found by the name, or loaded from the file (the name standing for the
    // path when none is given) and cached; null when it does not load.
    virtual CZTextureBuffer* GetTextureBufferFromFile(const char* name, const char* path) = 0;
    // Found by the name, or decoded from the bytes and cached; null when
    // they do not decode.
    virtual CZTextureBuffer* GetTextureBufferFromMemory(const char* name, int32_t size, const uint8_t* bytes,
                                                        bool keep) = 0;
    // Always a new cached buffer that takes the pixels (made with new[]) over.
    virtual CZTextureBuffer* CreateTextureBuffer(const char* name, uint8_t* pixels, int32_t width,
                                                 int32_t height, int32_t pixelKind, float minAlpha,
                                                 float maxAlpha) = 0;
    virtual void ReleaseTextureBuffer(CZTextureBuffer* buffer) = 0;
};

// The framework's texture cache; null without a framework or when its view
// role keeps none. Without a view manager the framework's cache answers no
// buffers (and frees pixels handed to CreateTextureBuffer).
IZTextureCache* ZGetTextureCache(IZFramework* framework);
