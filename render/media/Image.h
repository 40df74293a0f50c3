#pragma once
// CZImage: a still image (class 127). Its pixels come from the stream (the
// full data inside the record, or a preview of at most 4 x 4 pixels until
// the image's data part arrives in a later section), from a local media file
// next to the stream, or, for a linked image, from a URL fetched through a
// named download. The decoded pixels live in a reference-counted
// CZTextureBuffer that the framework caches by name, so images naming the
// same file share one buffer and, per sharing group of ports, one texture.
//
// Record (after the entity part): the file name; a packed byte (bit 0
// linked, bit 1 ray-traced); the URL when linked, else the pixel block: the
// pixel kind (compact, at most 11), min and max alpha, then the pixel data
// or, with data part 2, the preview. Pixel data: width, height, storage
// kind (compact, at most 5; 3 Paeth-filtered and deflated pixels, 4 the
// encoded file), byte count, bytes. Older layouts are read as they were.
#include "foundation/runtime/ClassIds.h"
#include "foundation/text/String.h"
#include "render/media/LinkedImageMap.h"
#include "scene/objects/ImageObject.h"
#include "scene/stream/DownloadRequester.h"

#include <cstdint>

class CZTextureBuffer;

class CZImage : public CZLinkedImageMap, public IZImage, public IZPictureImage, public IZDownloadRequester {
public:
    Z_DECLARE_CLASS_ID(zcid::kImage, CZImageMap)
    Z_DECLARE_PARAMS(CZImage, CZImageMap)

    static constexpr CZParamID kFileNameParam = 10200000;
    static constexpr CZParamID kWidthParam = 10200002;
    static constexpr CZParamID kHeightParam = 10200003;
    static constexpr CZParamID kDataPart2Param = 10200012;
    static constexpr CZParamID kDataGroupParam = 10200014;
    static constexpr CZParamID kPixelKindParam = 10200015;
    static constexpr CZParamID kLinkedParam = 10200016;
    static constexpr CZParamID kURLParam = 10200017;
    static constexpr CZParamID kAverageColorParam = 10200018;
    static constexpr CZParamID kTransparencyParam = 10200019;
    static constexpr CZParamID kRayTracedParam = 10200020;
    // Parameters that always answer the same value and ignore writes.
    static constexpr CZParamID kFlag10200001 = 10200001;
    static constexpr CZParamID kFlag10200004 = 10200004;  // not writable
    static constexpr CZParamID kValue10200005 = 10200005;
    static constexpr CZParamID kFlag10200006 = 10200006;
    static constexpr CZParamID kFlag10200007 = 10200007;
    static constexpr CZParamID kFlag10200008 = 10200008;
    static constexpr CZParamID kVector10200009 = 10200009;  // (0, 0)
    static constexpr CZParamID kValue10200010 = 10200010;
    static constexpr CZParamID kVector10200011 = 10200011;  // (1, 1)
    static constexpr CZParamID kFlag10200013 = 10200013;
    // The cache name of a preview is this prefix followed by the file name.
    static constexpr const char* kPreviewPrefix = "__ILVTempLowResImage__";
    // Download status while a download runs.
    static constexpr int32_t kDownloading = 2;

    CZImage() = default;
    // Lets go of the buffer, the textures and a running download, as Unload.
    ~CZImage() override;

    uint16_t GetRecordTag() const override { return 20900; }
    uint16_t GetRecordEndTag() const override { return 20901; }
    CZTextureBuffer* GetBuffer() const { return m_buffer; }
    const CZString& GetResolvedURL() const { return m_resolvedURL; }
    bool IsRayTraced() const { return m_rayTraced != 0; }
    int32_t GetDownloadStatus() const { return m_downloadStatus; }

    // An interactive session loads the new picture at once.
    void SetURLAndReload(const char* text) override;
    void SetRayTraced(bool on);
    // Sets the data-part flag bit.
    void SetDataPart2(bool on);

    // Resolves the file name through the framework's media role and takes
    // the cached buffer of that file (loading it) when the file exists.
    void LoadLocalFile();
    // 7 with a cached buffer, -8 while a download of the image runs, else
    // the download request's answer (-1 when refused or without a URL).
    [[nodiscard]] int32_t StartLinkedLoad();
    // The bytes of a preview grid: columns x rows pixels sampled from the
    // buffer (see the record layout); empty without pixels.
    void SampleGrid(int32_t columns, int32_t rows, uint8_t* out) const;
    // Index k of a grid of count samples over size s.
    static int32_t GridIndex(int32_t k, int32_t count, int32_t size);

    // ---- CZImageMap ------------------------------------------------------------------
    bool IsLoaded() const override;
    bool IsDownloading() const override { return !m_buffer && m_downloadStatus == kDownloading; }
    int32_t GetLoadState() const override;
    void EnsureLoaded() override;
    bool HasPixels() const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetPixelKind() const override;
    float GetMinAlpha() const override;
    float GetMaxAlpha() const override;
    void GetAverageColor(CZColor& out, bool loadFirst) override;
    void SampleColor(double u, double v, bool wrapU, bool wrapV, bool bilinear, CZColor& outColor,
                     bool& outHasAlpha) const override;
    bool BindTexture(IZGraphPort& port, int32_t variant) override;
    void UnbindTexture(IZGraphPort& port) override;
    void ReleaseTextures() override;
    void ReleaseSharedTextures() override;
    void DrawRaster(CZDrawContext* context, IZGraphPort3D& port, const CZVector3& position) override;
    void Unload() override;

    // ---- IZImage ---------------------------------------------------------------------------
    [[nodiscard]] int32_t SetNameAndLoad(const char* name) override;
    bool EnsureCubeMapTexture(IZGraphPort& port, int32_t variant, int32_t& outHandle) override;

    // ---- IZPictureImage -------------------------------------------------------------------
    void PreparePicture() override { EnsureLoaded(); }
    int32_t GetPixelWidth() const override { return GetWidth(); }
    int32_t GetPixelHeight() const override { return GetHeight(); }
    void DrawPixels(IZGraphPort& port, float x, float y, float z) override;

    // ---- IZDownloadRequester --------------------------------------------------------------
    void OnDownloadData(const CZFilePath& path) override;
    void OnDownloadFinished(int32_t status) override;
    void GetTargetAddress(CZEntityAddr& out) override;
    void SetTarget(CZObject*) override {}

    // ---- CZEntity ---------------------------------------------------------------------------
    void Reset() override;
    bool ParamsRelated(CZParamID a, CZParamID b) const override;
    // The file name is writable only while the image is not linked, the URL
    // only while it is.
    bool IsParamWritable(CZParamID id) const override;

    // Parameter accessors. The file name and the URL read "" when empty; a
    // write while the other one is the image's source is ignored, else it
    // reloads the image. The average colour and the transparency range
    // (1 - max alpha, 1 - min alpha; (0, 0) without pixels) load first.
    void SetFileNameParam(const char* text);
    bool HasDataPart2Param() const { return TestDataFlag(2); }
    void GetAverageColorParam(CZColor& out) { GetAverageColor(out, true); }
    void GetTransparencyRange(CZVector2& out);
    // The values of the parameters that never change.
    bool GetFixedFlag() const { return false; }
    int32_t GetFixedLong() const { return 0; }
    float GetFixedFloat() const { return 0.0f; }
    CZVector2 GetFixedOrigin() const { return {0.0f, 0.0f}; }
    CZVector2 GetFixedUnitScale() const { return {1.0f, 1.0f}; }

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WritePartData(CZOStream& stream, int32_t part, float from, float to,
                                        uint8_t& flag) override;
    [[nodiscard]] int32_t ReadPartData(CZIStream& stream, int32_t part, float from, float to) override;

    // The pixel block and the pixel data of the record (public for the
    // stream tools and tests that write them alone).
    [[nodiscard]] int32_t WritePixelBlock(CZOStream& stream);
    [[nodiscard]] int32_t WritePixelData(CZOStream& stream);
    [[nodiscard]] int32_t ReadPixelBlock(CZIStream& stream);
    [[nodiscard]] int32_t ReadPixelData(CZIStream& stream, int32_t pixelKind, float minAlpha, float maxAlpha);

private:
    // The buffer goes back to the framework's cache.
    void ReleaseBuffer();
    // The texture of one slot is made or shared; its name or -1.
    int32_t EnsureTexture(IZGraphPort& port, bool mipmapped, bool cube);
    void ReleaseGroup(bool hardware);
    // A preview's pixels become the buffer (found under the cache name, or
    // created from them); kind 0 and n not matching the size make nothing.
    // layout 0: four-byte pixels of the oldest streams, named by the file
    // name; 1: pixels of the kind, named by the file name; 2: named by the
    // preview prefix and the file name.
    [[nodiscard]] int32_t ReadPreview(CZIStream& stream, int32_t pixelKind, float minAlpha, float maxAlpha,
                                      int32_t layout);
    // The media path of the file name through the framework; false when
    // none resolves.
    bool ResolveMediaPath(CZFilePath& out) const;

    CZTextureBuffer* m_buffer = nullptr;
    uint8_t m_rayTraced = 1;
    int32_t m_downloadStatus = 0;
    CZString m_resolvedURL;
    // The pixel block's kind and alpha range, for a data part that arrives
    // when no preview could be made.
    int32_t m_blockKind = 0;
    float m_blockMinAlpha = 1.0f;
    float m_blockMaxAlpha = 1.0f;
};
