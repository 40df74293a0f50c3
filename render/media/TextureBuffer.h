#pragma once
// CZTextureBuffer: one decoded image, named by its URL or file name and
// shared by every image entity that names it. Besides the pixels (rows
// bottom first, so texture coordinate v = 0 is the image's bottom) it keeps
// what renderers ask of an image without reading the pixels again: the range
// of its alpha values, its average colour and the colour of its first pixel;
// and the OpenGL texture names made from it, one per sharing group (hardware
// and software contexts) and mipmapping choice, each with a use count.
//
// Colours read from the pixel kinds (byte / 255): 2 RGB (r, g, b, 1), 3 RGBA,
// 4 red (r, 0, 0, 1), 5 green, 6 blue, 7 alpha (0, 0, 0, a), 8 luminance
// (l, l, l, 1), 9 luminance and alpha (l, l, l, a). Other kinds read as white.
#include "foundation/containers/RefCounted.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "render/media/ImageBuffer.h"

#include <array>
#include <cstdint>
#include <memory>

class CZTextureBuffer : public CZImageBuffer, public CZRefCounted {
public:
    CZTextureBuffer() = default;
    ~CZTextureBuffer() override;

    // Empties the name, whitens the alpha range and both colours, forgets
    // the texture names (without deleting them: that is the owner's task)
    // and the kept encoded bytes, then frees the pixels.
    void FreePixels() override;

    // Copies the text (null gives an empty name).
    void SetName(const char* text);
    const CZString& GetName() const { return m_name; }

    // Decodes a file (path text used as it is) or encoded bytes
    // (ZLoadImageFileGdiplus, ZLoadImageMemoryGdiplus): 7 with the name,
    // pixels, alpha range and both colours set; -1 with nothing changed.
    // LoadFromMemory with keep remembers the size and, when given, a copy of
    // the encoded bytes, which saved streams write again unchanged.
    [[nodiscard]] int32_t LoadFromFile(const char* name, const char* path);
    int32_t LoadFromMemory(const char* name, int32_t size, const uint8_t* bytes, bool keep);
    // Takes the array over as it is (made with new[]), with the name, size,
    // kind and alpha range, and computes both colours.
    void AdoptPixels(const char* name, uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                     float minAlpha, float maxAlpha);
    using CZImageBuffer::AdoptPixels;

    // True with the kept encoded bytes when both their size and bytes are set.
    bool GetEncodedData(int32_t& outSize, const uint8_t*& outBytes) const;

    // Texture names per sharing group (hardware or software contexts),
    // mipmapping and target (a 2D texture, or a cube map made from the six
    // faces stacked in the image); -1 when none. A cube map and a 2D texture
    // of the same pixels are different textures and never share a slot.
    bool HasTextureId(bool hardware, bool mipmapped, bool cube = false) const {
        return GetTextureId(hardware, mipmapped, cube) != -1;
    }
    int32_t GetTextureId(bool hardware, bool mipmapped, bool cube = false) const {
        return m_textureIds[Slot(hardware, mipmapped, cube)];
    }
    void SetTextureId(bool hardware, bool mipmapped, int32_t name, bool cube = false) {
        m_textureIds[Slot(hardware, mipmapped, cube)] = name;
    }
    // The use count after adding one.
    int32_t AddTextureUse(bool hardware, bool mipmapped, bool cube = false) {
        return ++m_useCounts[Slot(hardware, mipmapped, cube)];
    }
    // The use count after taking one away; going from 1 to 0 forgets the
    // name (-1), and the caller deletes the texture. Callers release only
    // uses they added.
    int32_t ReleaseTextureUse(bool hardware, bool mipmapped, bool cube = false);

    // The mean of every pixel read by its kind, summed exactly; white
    // without pixels or for kinds that do not read as colours.
    void ComputeAverageColor();
    // The first pixel in memory (the bottom-left one) read by its kind;
    // white without pixels or for kinds 0 and 1; others leave it unchanged.
    void ComputeFirstPixelColor();
    // The colour at texture coordinates (u, v): each wrapped to its fraction
    // or clamped to [0, 1]; then the nearest texel, or with bilinear the
    // four texels around the point weighted as OpenGL's GL_LINEAR does
    // (texel centres at half pixels; the wrapped neighbour, or the edge
    // texel when clamped). hasAlpha for kinds 3, 7 and 9. White and no alpha
    // without pixels or for kinds that do not read as colours. A NaN
    // coordinate samples as 0; an infinite one as 0 when wrapped.
    void SampleBilinear(double u, double v, bool wrapU, bool wrapV, bool bilinear, CZColor& outColor,
                        bool& outHasAlpha) const;

    float GetMinAlpha() const { return m_minAlpha; }
    float GetMaxAlpha() const { return m_maxAlpha; }
    const CZColor& GetAverageColor() const { return m_averageColor; }
    const CZColor& GetFirstPixelColor() const { return m_firstPixelColor; }

protected:
    void OnFinalRelease() override { FreePixels(); }

private:
    static size_t Slot(bool hardware, bool mipmapped, bool cube) {
        return (cube ? 4 : 0) + (hardware ? 0 : 2) + (mipmapped ? 1 : 0);
    }
    // Name, alpha range and colours after pixels arrived.
    void TakeDecoded(const char* name, uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                     float minAlpha, float maxAlpha);

    CZString m_name;
    float m_minAlpha = 1.0f;
    float m_maxAlpha = 1.0f;
    CZColor m_averageColor{1.0f, 1.0f, 1.0f, 1.0f};
    CZColor m_firstPixelColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<int32_t, 8> m_textureIds{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, 8> m_useCounts{};
    int32_t m_keptSize = 0;
    std::unique_ptr<uint8_t[]> m_keptBytes;
};
