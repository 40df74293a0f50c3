#pragma once
// CZImageMap: the abstract data map behind every picture that a material's
// texture, an image object or the ray tracer uses (a still image, a movie, a
// 2D text). It keeps what they share: the media file name, whether the
// content must be (re)loaded, a change counter users compare to notice a new
// picture, and the OpenGL texture names made from the picture, one per
// sharing group (hardware-accelerated contexts, or the others), mipmapping
// choice and target (2D texture or cube map).
//
// Users call EnsureLoaded before they read pixels; size, colour and pixel
// answers without content are 0, white and 1.0.
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/text/String.h"
#include "geometry/model/DataMap.h"
#include "scene/objects/ImageMapInterface.h"

#include <array>
#include <cstdint>

struct CZDrawContext;
class IZGraphPort3D;

class CZImageMap : public CZDataMap, public IZImageMap {
public:
    Z_DECLARE_CLASS_KIND(zcid::kImageMap, CZDataMap)

    CZImageMap() = default;
    ~CZImageMap() override = default;

    // Texture names by (hardware port, mipmapped); -1 when none. The cube
    // forms hold the cube map made from the same picture.
    int32_t GetTextureId(bool hardware, bool mipmapped, bool cube = false) const {
        return m_textureIds[Slot(hardware, mipmapped, cube)];
    }
    void SetTextureId(bool hardware, bool mipmapped, int32_t id, bool cube = false) {
        m_textureIds[Slot(hardware, mipmapped, cube)] = id;
    }

    bool IsReloadDue() const { return m_reloadDue != 0; }
    void SetReloadDue(bool due) { m_reloadDue = due ? 1 : 0; }
    int32_t GetChangeCounter() const { return m_changeCounter; }
    void CountChange() { ++m_changeCounter; }
    const CZString& GetFileName() const { return m_fileName; }

    // Nothing when equal; else assigns the name and counts a change.
    void SetFileName(const char* text);
    // SetFileName, Unload, reload due.
    void SetFileNameAndReload(const char* text);
    void CopyFileName(const CZImageMap& other) { SetFileName(other.m_fileName.GetText()); }

    // ---- The picture -------------------------------------------------------------------
    virtual bool IsLoaded() const = 0;
    virtual bool IsDownloading() const = 0;
    // 2 due or downloading, 1 content present, 0 nothing could be loaded.
    virtual int32_t GetLoadState() const = 0;
    virtual void EnsureLoaded() = 0;
    virtual bool HasPixels() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetOriginX() const { return 0; }
    virtual int32_t GetOriginY() const { return 0; }
    // The colour at texture coordinates (u, v), as CZTextureBuffer::SampleBilinear;
    // nothing is written without pixels.
    virtual void SampleColor(double u, double v, bool wrapU, bool wrapV, bool bilinear, CZColor& outColor,
                             bool& outHasAlpha) const = 0;
    // Sets the port's current colour for the picture (2D texts); nothing here.
    virtual void ApplyColor(IZGraphPort3D& port) { (void)port; }
    // Draws the pixels at a raster position (normalised device coordinates);
    // nothing here.
    virtual void DrawRaster(CZDrawContext* context, IZGraphPort3D& port, const CZVector3& position) {
        (void)context, (void)port, (void)position;
    }
    // Lets the textures go (ReleaseTextures when one of a hardware port is
    // held, ReleaseSharedTextures when one of another port is).
    virtual void Unload();

    // ---- IZImageMap --------------------------------------------------------------------
    void Prepare() override { EnsureLoaded(); }
    bool IsReady() const override { return IsLoaded(); }
    int32_t GetRevision() const override { return m_changeCounter; }
    // Each held name of a hardware port goes to the framework's deletion
    // queue and is forgotten; ReleaseSharedTextures likewise for the others.
    void ReleaseTextures() override;
    void ReleaseSharedTextures() override;

    // Every material owner forgets the map (and leaves the list), then the
    // name is emptied, the data-map part reset and a change counted.
    void Reset() override;
    // The entity part, then (after 1.5.115) the file name.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    bool HoldsTextures(bool hardware) const;

private:
    static size_t Slot(bool hardware, bool mipmapped, bool cube) {
        return (cube ? 4 : 0) + (hardware ? 0 : 2) + (mipmapped ? 1 : 0);
    }

    std::array<int32_t, 8> m_textureIds{-1, -1, -1, -1, -1, -1, -1, -1};
    uint8_t m_reloadDue = 1;
    int32_t m_changeCounter = 0;
    CZString m_fileName;
};
