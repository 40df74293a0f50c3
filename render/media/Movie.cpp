#include "render/media/Movie.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/media/MovieBuffer.h"
#include "render/media/MovieBuffer_GIF.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/EntityAddr.h"
#include "scene/services/MediaServices.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text begins with prefix, without regard to case.
bool BeginsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i]) return false;
    return true;
}

struct ZKindExtension {
    std::string_view extension;
    int32_t kind;
};

// In the order they are tried: an extension that begins with one of them
// takes its kind (".movie" is a QuickTime movie).
constexpr ZKindExtension kKindExtensions[] = {
    {".mov", CZMovie::kKindQuickTime}, {".avi", CZMovie::kKindAvi},   {".mpg", CZMovie::kKindMpeg},
    {".mpeg", CZMovie::kKindMpeg},     {".swf", CZMovie::kKindFlash}, {".gif", CZMovie::kKindGif},
};

// The extensions older movie data names: the first four characters decide.
constexpr ZKindExtension kOldDataExtensions[] = {
    {".mov", CZMovie::kKindQuickTime},
    {".avi", CZMovie::kKindAvi},
    {".mpg", CZMovie::kKindMpeg},
    {".swf", CZMovie::kKindFlash},
};

}  // namespace

CZMovie::~CZMovie() {
    // A running download would report to a requester that no longer exists,
    // and the buffer (with its decoder and fetch workers) would be lost: both
    // are let go here, as Unload lets them go.
    CZMovie::Unload();
}

// ---------------------------------------------------------------------------
// Playback

void CZMovie::Play() {
    if (m_buffer) m_buffer->Play();
}

void CZMovie::Stop() {
    if (m_buffer) m_buffer->Stop();
}

void CZMovie::Pause() {
    if (m_buffer) m_buffer->Pause();
}

void CZMovie::Resume() {
    if (m_buffer) m_buffer->Resume();
}

float CZMovie::GetTime() const {
    return m_buffer ? m_buffer->GetTime() : 0.0f;
}

float CZMovie::GetDuration() const {
    return m_buffer ? m_buffer->GetDuration() : 0.0f;
}

void CZMovie::StartPendingLoad() {
    if (!IsReloadDue() || m_buffer || m_downloadStatus == kDownloading) return;
    EnsureLoaded();
}

// ---------------------------------------------------------------------------
// Source

int32_t CZMovie::SetMediaKindFromName(const char* name) {
    if (!name) return zr::kFail;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return zr::kFail;
    for (const ZKindExtension& e : kKindExtensions) {
        if (BeginsWithNoCase(dot, e.extension)) {
            m_mediaKind = e.kind;
            return zr::kOk;
        }
    }
    return zr::kFail;
}

void CZMovie::SetDataPart2(bool on) {
    const uint8_t flags = GetDataFlags();
    SetDataFlags(on ? flags | kHasPart2 : flags & ~kHasPart2);
}

void CZMovie::ForgetEmbeddedBytes() {
    m_embeddedBytes.clear();
    m_embeddedBytes.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Loading

template <typename Open>
int32_t CZMovie::OpenBuffer(Open&& open) {
    int32_t result = zr::kFail;
    if (m_mediaKind == kKindGif) {
        auto gif = std::make_unique<CZMovieBuffer_GIF>();
        result = open(*gif);
        if (result >= 0) {
            m_buffer = std::move(gif);
            return result;
        }
        gif->Close();
    }
    auto decoded = std::make_unique<CZMovieBuffer>();
    result = open(*decoded);
    if (result >= 0)
        m_buffer = std::move(decoded);
    else
        decoded->Close();
    return result;
}

void CZMovie::AdoptBuffer(std::unique_ptr<IZMovieBuffer> buffer) {
    ReleaseBuffer();
    m_buffer = std::move(buffer);
}

void CZMovie::ReleaseBuffer() {
    if (!m_buffer) return;
    m_buffer->Close();
    m_buffer.reset();
}

bool CZMovie::ResolveMediaPath(const char* name, CZFilePath& out) const {
    out.Clear();
    IZFramework* framework = GetFramework();
    if (!framework || !name || !*name) return false;
    if (framework->Media().ResolveMediaURL(name, out) < 0) out.Clear();
    return out.IsSet();
}

bool CZMovie::IsInsideStreamFolder(const CZFilePath& path) const {
    // The folder is where the path's own file name resolves to; what follows
    // it must resolve back to the same path as a media name (no "..", no
    // absolute part), and a network stream resolves nothing at all.
    const std::string_view text = path.GetText();
    const char* name = path.GetText() + ZFileNameOffset(path.GetText());
    CZFilePath named;
    if (!ResolveMediaPath(name, named)) return false;
    const std::string_view resolved = named.GetText();
    const size_t nameLength = std::strlen(name);
    if (resolved.size() < nameLength) return false;
    const std::string_view folder = resolved.substr(0, resolved.size() - nameLength);
    if (folder.empty() || text.size() <= folder.size() || text.substr(0, folder.size()) != folder)
        return false;
    const std::string relative(text.substr(folder.size()));
    CZFilePath back;
    return ResolveMediaPath(relative.c_str(), back) && ZSameText(back.GetText(), path.GetText());
}

int32_t CZMovie::LoadLocalFile() {
    Unload();
    CZFilePath path;
    if (!ResolveMediaPath(GetFileName().GetText(), path) || !path.Exists()) return zr::kOk;
    // The kind comes from the file's own name, never from the folders the
    // resolved path adds (a folder "show.movies" names no kind).
    if (SetMediaKindFromName(GetFileName().GetText()) < 0) return zr::kFail;
    return OpenBuffer([&](IZMovieBuffer& b) { return b.OpenFromPath(path); });
}

int32_t CZMovie::StartLinkedLoad() {
    if (m_downloadStatus == kDownloading) return zr::kBusy;
    Unload();
    if (m_url.IsEmpty() || SetMediaKindFromName(m_url.GetText()) < 0) return zr::kFail;
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    CZString resolved;
    if (framework->Media().ResolveURL(m_url.GetText(), resolved) < 0 || resolved.IsEmpty()) resolved = m_url;
    CZFilePath local;
    if (BeginsWithNoCase(resolved.GetText(), "file:")) {
        // A file URL (in any letter case) opens only a file inside a local
        // stream's own folder: a stream from the network never reaches
        // local files, through its buffer or through a download.
        const std::string url = "file:" + std::string(resolved.View().substr(5));
        if (ZFileUrlToPath(url.c_str(), local) != zr::kOk || !IsInsideStreamFolder(local)) return zr::kFail;
    } else if (m_mediaKind == kKindGif) {
        // Our own decoder reads GIFs from the delivered file.
        m_downloadStatus = kDownloading;
        const int32_t result = framework->Media().StartNamedDownload(resolved.GetText(), 4, false, this);
        if (result < 0) m_downloadStatus = 0;
        return result;
    }
    if (local.IsSet()) return OpenBuffer([&](IZMovieBuffer& b) { return b.OpenFromPath(local); });
    // Other linked movies stream through the decoder-backed buffer, which
    // fetches http and https URLs only.
    auto decoded = std::make_unique<CZMovieBuffer>();
    const int32_t result = decoded->OpenFromURL(resolved.GetText());
    if (result >= 0)
        m_buffer = std::move(decoded);
    else
        decoded->Close();
    return result;
}

int32_t CZMovie::OpenFromMemory(int32_t size, const uint8_t* bytes, int32_t kind) {
    Unload();
    m_mediaKind = kind;
    if (bytes && size > 0)
        m_embeddedBytes.assign(bytes, bytes + size);
    else
        ForgetEmbeddedBytes();
    return OpenBuffer([&](IZMovieBuffer& b) { return b.OpenFromMemory(size, bytes, kind); });
}

void CZMovie::EnsureLoaded() {
    if (!IsReloadDue() || m_buffer) return;
    if (!m_linked) {
        (void)LoadLocalFile();  // a failed load leaves the movie without frames, shown as such
    } else if (StartLinkedLoad() == zr::kBusy) {
        return;
    }
    SetReloadDue(false);
}

void CZMovie::OnDownloadData(const CZFilePath& path) {
    if (m_downloadStatus != kDownloading || !path.IsSet()) return;
    // Textures made from the frames being replaced would show the old size.
    CZImageMap::Unload();
    ReleaseBuffer();
    // A failed open leaves the movie without frames, shown as such.
    (void)OpenBuffer([&](IZMovieBuffer& b) { return b.OpenFromPath(path); });
}

void CZMovie::OnDownloadFinished(int32_t status) {
    m_downloadStatus = status;
    SetReloadDue(false);
}

void CZMovie::GetTargetAddress(CZEntityAddr& out) {
    out.SetEntity(nullptr);
}

void CZMovie::Unload() {
    IZFramework* framework = GetFramework();
    // A request already gone is fine: the movie is unloaded either way.
    if (m_downloadStatus == kDownloading && framework) (void)framework->Media().CancelDownloadsOf(this);
    m_downloadStatus = 0;
    m_mediaKind = kKindUnknown;
    ReleaseBuffer();
    CZImageMap::Unload();
}

void CZMovie::Reset() {
    Unload();
    m_url.AssignCStr(nullptr);
    ForgetEmbeddedBytes();
    CZImageMap::Reset();
}

// ---------------------------------------------------------------------------
// The picture

int32_t CZMovie::GetLoadState() const {
    if (IsReloadDue() || (m_linked && m_downloadStatus == kDownloading)) return 2;
    return m_buffer ? 1 : 0;
}

bool CZMovie::HasPixels() const {
    return m_buffer && m_buffer->IsValid();
}

int32_t CZMovie::GetWidth() const {
    return m_buffer ? m_buffer->GetWidth() : 0;
}

int32_t CZMovie::GetHeight() const {
    return m_buffer ? m_buffer->GetHeight() : 0;
}

void CZMovie::GetAverageColor(CZColor& out, bool) {
    out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void CZMovie::SampleColor(double, double, bool, bool, bool, CZColor& outColor, bool& outHasAlpha) const {
    outColor = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
    outHasAlpha = false;
}

bool CZMovie::BindTexture(IZGraphPort& port, int32_t) {
    if (!m_buffer) return false;
    auto* port3d = dynamic_cast<IZGraphPort3D*>(&port);
    if (!port3d) return false;
    const bool hardware = port.IsHardwareAccelerated();
    int32_t id = GetTextureId(hardware, false);
    const int32_t width = m_buffer->GetTextureWidth();
    const int32_t height = m_buffer->GetTextureHeight();
    const uint8_t* pixels = m_buffer->GetFrameBits();
    if (width <= 0 || height <= 0 || !pixels) return false;
    if (id == -1) {
        id = hardware ? port3d->CreateTextureBGR(width, height, pixels)
                      : port3d->CreateSharedTextureBGR(width, height, pixels);
        if (id != -1) SetTextureId(hardware, false, id);
    } else {
        // Every bind shows the frame the movie is at now.
        port3d->UpdateTextureBGR(id, width, height, pixels);
    }
    if (id == -1) return false;
    port.BindTexture(id);
    return true;
}

void CZMovie::UnbindTexture(IZGraphPort& port) {
    if (m_buffer && GetTextureId(port.IsHardwareAccelerated(), false) != -1) port.UnbindTexture();
}

void CZMovie::DrawRaster(CZDrawContext*, IZGraphPort3D& port, const CZVector3& position) {
    if (!m_buffer) return;
    const uint8_t* pixels = m_buffer->GetFrameBits();
    if (!pixels) return;
    // The frame is stored blue, green, red at its power-of-two size; the
    // image object places and picks the movie at the movie's own size.
    port.DrawPixelsBGR(m_buffer->GetTextureWidth(), m_buffer->GetTextureHeight(), pixels,
                       m_buffer->GetWidth(), m_buffer->GetHeight(), position);
}

void CZMovie::DrawPixels(IZGraphPort& port, float x, float y, float z) {
    if (auto* port3d = dynamic_cast<IZGraphPort3D*>(&port)) DrawRaster(nullptr, *port3d, CZVector3{x, y, z});
}

// ---------------------------------------------------------------------------
// Media manager

const char* CZMovie::GetMatchText() const {
    return GetFileName().GetText();
}

const char* CZMovie::GetFlaggedMatchText() const {
    return m_url.GetText();
}

void CZMovie::ServiceTick() {
    if (m_buffer) m_buffer->ServiceTick();
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZMovie::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable, zpf::kConditional;
    using M = CZMovie;
    constexpr uint8_t kWhileSource = kWritableAnimatable | kConditional;
    static constexpr std::array<CZParamRow, 6> kOwn = {
        ZParamAccess<&M::GetFileNameParam, &M::SetFileNameParam>(kFileNameParam, kWhileSource),
        ZParamAccess<&M::GetWidth>(kWidthParam, kReadOnly),
        ZParamAccess<&M::GetHeight>(kHeightParam, kReadOnly),
        ZParamAccess<&M::GetDuration>(kDurationParam, kReadOnly),
        ZParamAccess<&M::HasDataPart2Param, &M::SetDataPart2>(kDataPart2Param, kWritable),
        ZParamAccess<&M::GetPartSection, &M::SetPartSection>(kDataGroupParam, kWritable),
    };
    static constexpr auto kRows = ZJoinParamRows(kOwn, LinkParamRows(kLinkedParam, kURLParam));
    return kRows;
}

bool CZMovie::IsParamWritable(CZParamID id) const {
    return IsSourceParamWritable(id, kURLParam);
}

void CZMovie::SetFileNameParam(const char* text) {
    if (m_linked) return;
    // Another file is another movie: the bytes the stream carried go.
    if (!ZSameText(text, GetFileName().GetText())) ForgetEmbeddedBytes();
    SetFileNameAndReload(text);
}

// ---------------------------------------------------------------------------
// Record

int32_t CZMovie::WriteData(CZOStream& stream) {
    if (const int32_t r = CZImageMap::WriteData(stream); r < 0) return r;
    const int32_t kind = m_mediaKind >= 0 && m_mediaKind <= static_cast<int32_t>(kMaxKind) ? m_mediaKind : 0;
    if (const int32_t r = stream.WriteCompactLong(kMaxKind, kind); r < 0) return r;
    if (const int32_t r = stream.WriteBool(m_linked != 0); r < 0) return r;
    if (m_linked) return stream.WriteString(m_url.GetText());
    if (TestDataFlag(2)) return zr::kOk;
    return WriteMovieData(stream);
}

int32_t CZMovie::WriteMovieData(CZOStream& stream) {
    // The bytes the stream carried: an embedded movie has no file here.
    if (!m_embeddedBytes.empty() && m_embeddedBytes.size() <= INT32_MAX) {
        const auto size = static_cast<int32_t>(m_embeddedBytes.size());
        if (const int32_t r = stream.WriteLong(size); r < 0) return r;
        return stream.WriteBytes(m_embeddedBytes.data(), size);
    }
    CZFilePath path;
    size_t size = 0;
    std::unique_ptr<uint8_t[]> file;
    if (!ResolveMediaPath(GetFileName().GetText(), path) || ZReadFileContents(path, size, file) != zr::kOk ||
        size > INT32_MAX)
        return stream.WriteLong(0);
    if (const int32_t r = stream.WriteLong(static_cast<int32_t>(size)); r < 0) return r;
    return stream.WriteBytes(file.get(), static_cast<int32_t>(size));
}

int32_t CZMovie::WritePartData(CZOStream& stream, int32_t part, float, float, uint8_t& flag) {
    flag = 0;
    if (part != 2) return zr::kNotHandled;
    // AVI and Flash files deflate well; the other kinds are compressed
    // already and their section is stored as it is.
    flag = m_mediaKind == kKindAvi || m_mediaKind == kKindFlash ? 0 : 1;
    return WriteMovieData(stream);
}

int32_t CZMovie::ReadData(CZIStream& stream) {
    if (const int32_t r = CZImageMap::ReadData(stream); r < 0) return r;
    ForgetEmbeddedBytes();
    const char* text = nullptr;
    int32_t length = 0;
    if (stream.IsVersionAtMost(1, 0, 819)) {
        // The oldest movies are always linked.
        if (const int32_t r = stream.ReadString(text, length); r < 0) return r;
        SetLinked(true);
        SetURL(text);
        return zr::kOk;
    }
    if (!stream.IsVersionAtMost(1, 0, 831)) {
        int32_t kind = 0;
        if (const int32_t r = stream.ReadCompactLong(kMaxKind, kind); r < 0) return r;
        m_mediaKind = kind;
    }
    bool linked = false;
    if (const int32_t r = stream.ReadBool(linked); r < 0) return r;
    m_linked = linked ? 1 : 0;
    if (linked) {
        if (const int32_t r = stream.ReadString(text, length); r < 0) return r;
        SetURL(text);
        return zr::kOk;
    }
    if (TestDataFlag(2)) return zr::kOk;
    return ReadMovieData(stream);
}

int32_t CZMovie::ReadMovieData(CZIStream& stream) {
    int32_t n = 0;
    if (const int32_t r = stream.ReadLong(n); r < 0) return r;
    if (stream.IsVersionAtMost(1, 0, 831)) {
        const char* text = nullptr;
        int32_t length = 0;
        if (const int32_t r = stream.ReadString(text, length); r < 0) return r;
        for (const ZKindExtension& e : kOldDataExtensions) {
            if (text && BeginsWithNoCase(text, e.extension)) {
                m_mediaKind = e.kind;
                break;
            }
        }
    }
    if (n < 1) return zr::kOk;
    const uint8_t* bytes = stream.GetDirectData(n);
    if (!bytes) return zr::kReadFail;
    // A movie that cannot be played here is still kept, and written back.
    (void)OpenFromMemory(n, bytes, m_mediaKind);
    return zr::kOk;
}

int32_t CZMovie::ReadPartData(CZIStream& stream, int32_t part, float, float) {
    if (part != 2) return zr::kNotHandled;
    const int32_t result = ReadMovieData(stream);
    if (result < 0) return result;
    SetLoaded();
    return result;
}
