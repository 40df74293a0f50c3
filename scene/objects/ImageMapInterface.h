#pragma once
// IZImageMap: an image map (an image, a movie or a 2D text, class id 126)
// as a material uses it for its texture and environment images. The media
// layer's CZImageMap implements it beside its data-map owner list
// (IZDataMapOwners); materials hold image maps as entities and reach these
// operations through this interface.
#include <cstdint>

class CZColor;
class IZGraphPort;

// Pixel kinds with an alpha channel: 3 RGBA, 7 alpha, 9 luminance and alpha.
constexpr bool ZPixelKindHasAlpha(int32_t kind) {
    return kind == 3 || kind == 7 || kind == 9;
}

class IZImageMap {
public:
    virtual ~IZImageMap() = default;
    // Loads or refreshes the pixels.
    virtual void Prepare() = 0;
    virtual bool IsReady() const = 0;
    virtual int32_t GetPixelKind() const = 0;
    // The smallest and largest alpha of the pixels, in [0, 1]; 1 without pixels.
    virtual float GetMinAlpha() const = 0;
    virtual float GetMaxAlpha() const = 0;
    // The average colour of the pixels with its alpha; white without pixels.
    // With prepareFirst the image is prepared before.
    virtual void GetAverageColor(CZColor& out, bool prepareFirst) = 0;
    // Moves whenever the content changes.
    virtual int32_t GetRevision() const = 0;
    // Binds the image's texture on the port for a variant (made on first
    // use); answers whether it is bound. UnbindTexture undoes it.
    virtual bool BindTexture(IZGraphPort& port, int32_t variant) = 0;
    virtual void UnbindTexture(IZGraphPort& port) = 0;
    // The textures made on hardware-accelerated ports / on the other ports
    // go to the framework's deletion queues, and the map forgets them. A map
    // that holds no textures of the group has nothing to give back.
    virtual void ReleaseTextures() {}
    virtual void ReleaseSharedTextures() {}
};

// The image data map (class id 127), as a material uses it for its own
// environment image and for the environment map it draws with.
class IZImage {
public:
    virtual ~IZImage() = default;
    // Sets the image's name (none: keep it), sets data flag bit 2 and starts
    // loading the image file through the framework; 7 or a failure code.
    [[nodiscard]] virtual int32_t SetNameAndLoad(const char* name) = 0;
    // Makes sure that a cube-map texture of the image exists for the port
    // and the texture variant (the image holds the six faces stacked,
    // height = 6 x width), creating it through the port on first use and
    // caching its handle per port kind. Answers whether there is one and,
    // when there is, its handle in outHandle (untouched otherwise).
    virtual bool EnsureCubeMapTexture(IZGraphPort& port, int32_t variant, int32_t& outHandle) = 0;
};
