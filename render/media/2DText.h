#pragma once
// CZ2DText: a line of text shown as a picture (class 129), the image map
// behind screen labels. The text is rendered once, in its font, style and
// size, into a 1-bit bitmap (CZFontBitmap); an image object draws that
// bitmap as a raster in the text's colour through the port's bitmap call.
// It is never bound as a texture: a material that uses a 2D text binds
// nothing and takes the text's colour as the picture's average colour.
//
// Changing the text, size or style (from a record, an action or page
// script) drops the bitmap and renders it again at the next EnsureLoaded; a
// new font name alone waits for one of those changes; a new colour only
// recolours the next draw.
//
// Record (after the image-map part: the entity part and the file name): the
// text; the font name; the style (compact, at most 4: one byte); the size in
// points (int32); the colour (four float32, R G B A).
//
// A size or style the renderer refuses (a height below 1 or above its
// limit, a line too wide) leaves no bitmap, so nothing is drawn; a style it
// does not know renders as normal.
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "render/RenderClassIds.h"
#include "render/media/ImageMap.h"
#include "scene/objects/ImageObject.h"

#include <cstdint>
#include <memory>

class CZFontBitmap;

class CZ2DText : public CZImageMap, public IZPictureImage {
public:
    Z_DECLARE_CLASS_ID(zcid::k2DText, CZImageMap)
    Z_DECLARE_PARAMS(CZ2DText, CZImageMap)

    static constexpr CZParamID kTextParam = 10220000;
    static constexpr CZParamID kFontNameParam = 10220001;  // not writable
    static constexpr CZParamID kSizeParam = 10220002;
    static constexpr CZParamID kStyleParam = 10220003;
    static constexpr CZParamID kColorParam = 10220004;
    // Largest style the record's compact field is declared for.
    static constexpr uint32_t kMaxStyle = 4;
    static constexpr int32_t kDefaultSize = 8;

    CZ2DText();
    // Frees the text, the font name and the bitmap with its rows.
    ~CZ2DText() override;

    uint16_t GetRecordTag() const override { return zcode::k2DText; }
    uint16_t GetRecordEndTag() const override { return zcode::k2DText + 1; }

    // The entity's typed colour access stays reachable beside the text's own.
    using CZImageMap::GetColor;
    using CZImageMap::SetColor;

    const CZString& GetText() const { return m_text; }
    const CZString& GetFontName() const { return m_fontName; }
    int32_t GetSize() const { return m_size; }
    int32_t GetStyle() const { return m_style; }
    const CZColor& GetColor() const { return m_color; }
    // The rendered text, or null (never built, unloaded, or refused).
    const CZFontBitmap* GetBitmap() const { return m_bitmap.get(); }

    // 0 when the value equals the current one (nothing happens); else 1
    // after: store, Unload (the bitmap goes), count a change, rebuild due.
    int32_t SetText(const char* text);
    int32_t SetSize(int32_t points);
    int32_t SetStyle(int32_t style);
    // Nothing when equal; else stores the name and counts a change. The
    // picture keeps its font until the text, size or style changes.
    void SetFontName(const char* name);
    // Nothing when all four components are exactly equal; else stores the
    // colour and counts a change. The bitmap does not depend on it.
    void SetColor(const CZColor& color);

    // Renders the text anew into a fresh bitmap (the previous one goes).
    // A refused render leaves no bitmap; an empty text leaves an empty one.
    void Build();
    // Frees the bitmap's rows and the bitmap.
    void ReleaseBitmap();
    // Unload, empty text and font name, drop the bitmap, then take the
    // other's file name, text, font name, style, size and colour and build.
    // Nothing for null or this text itself.
    void CopyTextFrom(const CZ2DText* other);

    // ---- CZImageMap ------------------------------------------------------------------
    bool IsLoaded() const override { return m_bitmap != nullptr; }
    bool IsDownloading() const override { return false; }
    // 2 while a rebuild is due; else 1 with a bitmap, 0 without.
    int32_t GetLoadState() const override;
    // When a rebuild is due: Build unless a bitmap exists; the rebuild is
    // then no longer due.
    void EnsureLoaded() override;
    bool HasPixels() const override { return m_bitmap != nullptr; }
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    // The bitmap's raster origin: x 0, y the font's descent.
    int32_t GetOriginX() const override { return 0; }
    int32_t GetOriginY() const override;
    int32_t GetPixelKind() const override { return 8; }
    float GetMinAlpha() const override { return 1.0f; }
    float GetMaxAlpha() const override { return 1.0f; }
    void GetAverageColor(CZColor& out, bool loadFirst) override;
    void SampleColor(double u, double v, bool wrapU, bool wrapV, bool bilinear, CZColor& outColor,
                     bool& outHasAlpha) const override;
    bool BindTexture(IZGraphPort& port, int32_t variant) override;
    void UnbindTexture(IZGraphPort& port) override;
    // The port's current colour becomes the text's.
    void ApplyColor(IZGraphPort3D& port) override;
    // The bitmap's rows with their lower-left corner at the raster position
    // (normalised device coordinates); nothing without rows.
    void DrawRaster(CZDrawContext* context, IZGraphPort3D& port, const CZVector3& position) override;
    // ReleaseBitmap, then the base (texture names).
    void Unload() override;

    // ---- IZPictureImage -------------------------------------------------------------------
    void PreparePicture() override { EnsureLoaded(); }
    int32_t GetPixelWidth() const override { return GetWidth(); }
    int32_t GetPixelHeight() const override { return GetHeight(); }
    // ApplyColor, then DrawRaster.
    void DrawPixels(IZGraphPort& port, float x, float y, float z) override;

    // ---- CZEntity ---------------------------------------------------------------------------
    // Unload, empty text and font name, then the image-map reset.
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    // Parameter accessors: the texts read "" when empty.
    const char* GetTextParam() const;
    const char* GetFontNameParam() const;
    void SetTextParam(const char* text) { SetText(text); }
    void SetFontNameParam(const char* name) { SetFontName(name); }
    void SetSizeParam(int32_t points) { SetSize(points); }
    void SetStyleParam(int32_t style) { SetStyle(style); }
    const CZColor& GetColorParam() const { return m_color; }
    void SetColorParam(const CZColor& color) { SetColor(color); }

protected:
    // The bitmap object a build renders into.
    virtual std::unique_ptr<CZFontBitmap> NewFontBitmap();

private:
    // Store, Unload, count a change, rebuild due.
    void PictureChanged();

    CZString m_text;
    CZString m_fontName;
    int32_t m_style = 0;
    int32_t m_size = kDefaultSize;
    CZColor m_color{1.0f, 1.0f, 1.0f, 1.0f};
    std::unique_ptr<CZFontBitmap> m_bitmap;
};
