#pragma once
// CZMovie: a movie of a world (class 128), an image map whose picture is the
// movie's current frame. Its movie buffer decodes it: the engine's own GIF
// decoder for GIF files it can read, the platform's movie layer (FFmpeg)
// otherwise. Like an image it is embedded in the stream (the movie file's
// bytes), a local media file next to the stream, or linked by URL: a linked
// GIF is fetched through a named download and decoded from the delivered
// file, any other linked movie is streamed by its buffer (http and https).
//
// Materials bind the current frame as a texture, uploaded again on every
// bind; image objects draw it as a raster at the movie's own size. The
// play-movie action and the movie renderer play, stop, pause, resume and
// time it; the media manager lists it and services its buffer every tick.
//
// Record (after the image-map part: the entity part and the file name):
// media kind (compact, at most 10: 5 mov, 6 avi, 7 mpeg, 8 swf, 9 gif, 0
// unknown); a linked byte; the URL when linked, else, unless the bytes come
// as data part 2, the movie data: int32 n and the n bytes of the movie file.
// Streams up to 1.0.819 hold only the URL (the movie is linked), those up to
// 1.0.831 have no kind, and their movie data names its extension after n.
//
// An embedded movie keeps the bytes it was read with and writes those back;
// local movies write the file they name.
#include "foundation/text/String.h"
#include "render/RenderClassIds.h"
#include "render/media/LinkedImageMap.h"
#include "render/media/MovieBuffer.h"
#include "scene/managers/MediaMgr.h"
#include "scene/objects/ImageObject.h"
#include "scene/stream/DownloadRequester.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZFilePath;

class CZMovie : public CZLinkedImageMap,
                public IZPictureImage,
                public IZDownloadRequester,
                public IZMediaMovie {
public:
    Z_DECLARE_CLASS_ID(zcid::kMovie, CZImageMap)
    Z_DECLARE_PARAMS(CZMovie, CZImageMap)

    static constexpr CZParamID kFileNameParam = 10210000;
    static constexpr CZParamID kWidthParam = 10210002;
    static constexpr CZParamID kHeightParam = 10210003;
    static constexpr CZParamID kDurationParam = 10210004;
    static constexpr CZParamID kDataPart2Param = 10210005;
    static constexpr CZParamID kDataGroupParam = 10210006;
    static constexpr CZParamID kLinkedParam = 10210007;
    static constexpr CZParamID kURLParam = 10210008;

    // Media kinds.
    static constexpr int32_t kKindUnknown = 0;
    static constexpr int32_t kKindQuickTime = 5;
    static constexpr int32_t kKindAvi = 6;
    static constexpr int32_t kKindMpeg = 7;
    static constexpr int32_t kKindFlash = 8;
    static constexpr int32_t kKindGif = 9;
    // Largest kind the record's compact field holds.
    static constexpr uint32_t kMaxKind = 10;
    // Download status while a download runs.
    static constexpr int32_t kDownloading = 2;

    CZMovie() = default;
    // Lets go of the buffer, the textures and a running download, as Unload.
    ~CZMovie() override;

    uint16_t GetRecordTag() const override { return zcode::kMovie; }
    uint16_t GetRecordEndTag() const override { return zcode::kMovie + 1; }
    // The movie buffer (owned); the movie renderer sets looping, volume and
    // time on it and updates its playback.
    IZMovieBuffer* GetBuffer() const { return m_buffer.get(); }
    int32_t GetMediaKind() const { return m_mediaKind; }
    int32_t GetDownloadStatus() const { return m_downloadStatus; }
    // The movie file's bytes the stream carried (empty for local and
    // linked movies).
    const std::vector<uint8_t>& GetEmbeddedBytes() const { return m_embeddedBytes; }

    // ---- Playback: the buffer's, nothing without one ---------------------------------------
    void Play();
    void Stop();
    void Pause();
    void Resume();
    // The movie's time in seconds; 0 without a buffer.
    float GetTime() const;
    float GetDuration() const;
    // For the movie renderer: the pending load (a reload due, no buffer and
    // no download running) is started now, as EnsureLoaded does.
    void StartPendingLoad();
    // Plays an already opened buffer (a player made elsewhere, or a
    // recording one in tests); the old buffer is closed first.
    void AdoptBuffer(std::unique_ptr<IZMovieBuffer> buffer);

    // ---- Source ------------------------------------------------------------------------------
    // The kind from the name's extension (from its last '.'), compared
    // without regard to case over the length of ".mov" 5, ".avi" 6, ".mpg"
    // 7, ".mpeg" 7, ".swf" 8, ".gif" 9 in this order: 7 with the kind
    // stored; -1 (kind kept) for any other name.
    [[nodiscard]] int32_t SetMediaKindFromName(const char* name);
    void SetDataPart2(bool on);

    // Loads the local media file the file name names (next to a local
    // stream): 7 also when there is no such file; -1 for a name that is no
    // movie kind; else the last buffer open's answer.
    [[nodiscard]] int32_t LoadLocalFile();
    // -8 while a download runs; -1 without URL, for a URL that is no movie
    // kind or a file URL outside the local stream's folder; else the
    // download's answer (GIF) or the last buffer open's.
    [[nodiscard]] int32_t StartLinkedLoad();
    // Unload, then a buffer opened on the bytes of the kind; the bytes are
    // kept for writing. The last open's answer.
    [[nodiscard]] int32_t OpenFromMemory(int32_t size, const uint8_t* bytes, int32_t kind);
    void ReleaseBuffer();

    // ---- CZImageMap ------------------------------------------------------------------
    bool IsLoaded() const override { return m_buffer != nullptr; }
    bool IsDownloading() const override { return !m_buffer && m_downloadStatus == kDownloading; }
    int32_t GetLoadState() const override;
    void EnsureLoaded() override;
    bool HasPixels() const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetPixelKind() const override { return 2; }
    float GetMinAlpha() const override { return 1.0f; }
    float GetMaxAlpha() const override { return 1.0f; }
    void GetAverageColor(CZColor& out, bool loadFirst) override;
    void SampleColor(double u, double v, bool wrapU, bool wrapV, bool bilinear, CZColor& outColor,
                     bool& outHasAlpha) const override;
    // Uploads the current frame (made on first use, replaced on every later
    // bind) and binds it; the variant is ignored.
    bool BindTexture(IZGraphPort& port, int32_t variant) override;
    void UnbindTexture(IZGraphPort& port) override;
    // The current frame, zoomed from its frame size to the movie's size.
    void DrawRaster(CZDrawContext* context, IZGraphPort3D& port, const CZVector3& position) override;
    void Unload() override;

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

    // ---- IZMediaMovie ----------------------------------------------------------------------
    // Matched by its file name while unlinked, by its URL while linked.
    bool GetMatchFlag() const override { return m_linked != 0; }
    const char* GetMatchText() const override;
    const char* GetFlaggedMatchText() const override;
    // The buffer's service of the tick.
    void ServiceTick() override;

    // ---- CZEntity ---------------------------------------------------------------------------
    void Reset() override;
    // The file name is writable only while the movie is not linked, the URL
    // only while it is.
    bool IsParamWritable(CZParamID id) const override;

    // Parameter accessors. The file name and the URL read "" when empty; a
    // write while the other one is the movie's source is ignored.
    void SetFileNameParam(const char* text);
    bool HasDataPart2Param() const { return TestDataFlag(2); }

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WritePartData(CZOStream& stream, int32_t part, float from, float to,
                                        uint8_t& flag) override;
    [[nodiscard]] int32_t ReadPartData(CZIStream& stream, int32_t part, float from, float to) override;
    // The movie data: int32 n and n bytes (public for the tools and tests
    // that write it alone).
    [[nodiscard]] int32_t WriteMovieData(CZOStream& stream);
    [[nodiscard]] int32_t ReadMovieData(CZIStream& stream);

private:
    // Opens a buffer by one of the open calls: the GIF buffer first for
    // kind 9, else (or when it fails) the decoder-backed one; the buffer is
    // kept when the open succeeds. The last open's answer.
    template <typename Open>
    [[nodiscard]] int32_t OpenBuffer(Open&& open);
    // The media path of a name through the framework; false when none.
    bool ResolveMediaPath(const char* name, CZFilePath& out) const;
    // Whether a local path lies inside the local stream's own folder (as a
    // media name there would resolve to it).
    bool IsInsideStreamFolder(const CZFilePath& path) const;
    // The embedded bytes belong to the source they came with.
    void ForgetEmbeddedBytes();
    // Another link is another movie: the bytes the stream carried go.
    void OnLinkChanged() override { ForgetEmbeddedBytes(); }

    std::unique_ptr<IZMovieBuffer> m_buffer;
    int32_t m_mediaKind = kKindUnknown;
    int32_t m_downloadStatus = 0;
    std::vector<uint8_t> m_embeddedBytes;
};
