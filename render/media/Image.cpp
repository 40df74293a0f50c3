/*
 * Loads one picture into a shared texture buffer and turns that buffer into textures, raw pixel
 * draws and parameter values. An embedded image resolves its file name to a local path and gets
 * its buffer from the texture cache at once; a linked one looks its URL up in the cache and
 * otherwise starts a download whose callbacks bring the buffer later. Loading is lazy:
 * EnsureLoaded acts while a reload is due and no buffer is held. Texture ids live both here and in
 * the buffer, which counts uses across images, so textures have to be let go while the buffer is
 * still held.
 */
#include "render/media/Image.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "platform/images/ImageDecoder.h"
#include "render/media/TextureBuffer.h"
#include "render/media/TextureCache.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/EntityAddr.h"
#include "scene/services/MediaServices.h"
#include "scene/services/SchedulerServices.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

CZImage::~CZImage() {
    // The buffer stays cached while anyone holds it, and a request would
    // report to a requester that no longer exists: both are let go here.
    CZImage::Unload();
}

// ---------------------------------------------------------------------------
// Link and names

void CZImage::SetURLAndReload(const char* text) {
    // Setting the same URL again returns early, so it neither restarts a running download nor
    // drops the picture already loaded.
    if (ZSameText(text, m_url.GetText())) return;
    CZLinkedImageMap::SetURLAndReload(text);
    IZFramework* framework = GetFramework();
    if (framework && framework->Scheduler().IsInteractive()) EnsureLoaded();
}

void CZImage::SetRayTraced(bool on) {
    // The change is counted only when the flag really flips; the stored value is compared as a
    // truth value because the setter takes a bool.
    if ((m_rayTraced != 0) == on) return;
    CountChange();
    m_rayTraced = on ? 1 : 0;
}

void CZImage::SetDataPart2(bool on) {
    const uint8_t flags = GetDataFlags();
    SetDataFlags(on ? flags | kHasPart2 : flags & ~kHasPart2);
}

// A null name keeps the current file name and just loads it again. The answer is kOk even when no
// file is found, so callers have to look at the load state to learn whether a picture arrived.
int32_t CZImage::SetNameAndLoad(const char* name) {
    SetLoaded();
    if (name) SetFileName(name);
    SetDataPart2(true);
    LoadLocalFile();
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Loading

bool CZImage::ResolveMediaPath(CZFilePath& out) const {
    out.Clear();
    IZFramework* framework = GetFramework();
    if (!framework) return false;
    // A failed resolve may have left something in the path; clearing it lets IsSet alone decide
    // the answer.
    if (framework->Media().ResolveMediaURL(GetFileName().GetText(), out) < 0) out.Clear();
    return out.IsSet();
}

void CZImage::LoadLocalFile() {
    // The old picture goes first, so a name that does not resolve or a missing file leaves the
    // image empty instead of showing the previous one.
    Unload();
    CZFilePath path;
    if (!ResolveMediaPath(path) || !path.Exists()) return;
    if (IZTextureCache* cache = ZGetTextureCache(GetFramework()))
        m_buffer = cache->GetTextureBufferFromFile(path.GetText(), nullptr);
}

// Tries the cache under the resolved URL, then a download. kOk means the buffer is already here;
// another non-negative result of the download call means that OnDownloadData has to supply it
// later.
int32_t CZImage::StartLinkedLoad() {
    // This test has to come before Unload, which would cancel the very request that is still
    // running.
    if (m_downloadStatus == kDownloading) return zr::kBusy;
    Unload();
    if (m_url.IsEmpty()) return zr::kFail;
    IZFramework* framework = GetFramework();
    m_resolvedURL.AssignCStr(nullptr);
    if (framework && ZIsRelativePath(m_url.GetText())) {
        CZString resolved;
        if (framework->Media().ResolveURL(m_url.GetText(), resolved) >= 0) m_resolvedURL = resolved;
    }
    // An absolute URL, or a relative one that could not be resolved, is used as written.
    if (m_resolvedURL.IsEmpty()) m_resolvedURL = m_url;
    if (!framework) return zr::kFail;
    // A file URL opens only the file of that name next to a local stream,
    // as an embedded image's file name does: a stream from the network
    // cannot have local files fetched into its images.
    if (std::string_view(m_resolvedURL.GetText()).substr(0, 5) == "file:" ||
        std::string_view(m_resolvedURL.GetText()).substr(0, 5) == "FILE:") {
        CZFilePath named, linked;
        // Both paths must resolve and match byte for byte. If the image's file name resolves to
        // C:\w\a.png, a URL for C:\w\b.png ends here with kFail, before the cache or a download is
        // tried.
        if (ZFileUrlToPath(m_resolvedURL.GetText(), linked) != zr::kOk || !ResolveMediaPath(named) ||
            std::strcmp(named.GetText(), linked.GetText()) != 0)
            return zr::kFail;
    }
    if (IZTextureCache* cache = ZGetTextureCache(framework)) {
        if (CZTextureBuffer* found = cache->FindTextureBuffer(m_resolvedURL.GetText())) {
            m_buffer = found;
            return zr::kOk;
        }
    }
    // Set before the request starts, because OnDownloadData ignores anything that arrives in
    // another state; a callback made from inside the call would otherwise be lost. A negative
    // result takes the state back to 0.
    m_downloadStatus = kDownloading;
    const int32_t result = framework->Media().StartNamedDownload(m_resolvedURL.GetText(), 3, false, this);
    if (result < 0) m_downloadStatus = 0;
    return result;
}

// Getters call this freely, so the due mark is cleared even when the load failed; otherwise a
// missing file would be looked up again on each call. A kBusy result keeps the mark, and
// OnDownloadFinished clears it.
void CZImage::EnsureLoaded() {
    if (!IsReloadDue() || m_buffer) return;
    if (!m_linked) {
        LoadLocalFile();
    } else if (StartLinkedLoad() == zr::kBusy) {
        return;
    }
    SetReloadDue(false);
}

// Data that arrives after Unload or after the end of the download is dropped by the state test.
// Only the base class Unload is used here: the one of this class would cancel the running request
// and clear m_resolvedURL, which is passed to the cache below. That URL is the same string
// StartLinkedLoad looks up, while the path names the downloaded file.
void CZImage::OnDownloadData(const CZFilePath& path) {
    if (m_downloadStatus != kDownloading || !path.IsSet()) return;
    // Textures made from a buffer being replaced would show the old pixels.
    CZImageMap::Unload();
    ReleaseBuffer();
    if (IZTextureCache* cache = ZGetTextureCache(GetFramework()))
        m_buffer = cache->GetTextureBufferFromFile(m_resolvedURL.GetText(), path.GetText());
}

void CZImage::OnDownloadFinished(int32_t status) {
    m_downloadStatus = status;
    SetReloadDue(false);
}

void CZImage::GetTargetAddress(CZEntityAddr& out) {
    out.SetEntity(nullptr);
}

// Goes through the cache when there is one and releases the buffer directly when there is none, so
// the buffer is also given back without a framework. Clearing the pointer makes a second call
// harmless.
void CZImage::ReleaseBuffer() {
    if (!m_buffer) return;
    if (IZTextureCache* cache = ZGetTextureCache(GetFramework()))
        cache->ReleaseTextureBuffer(m_buffer);
    else
        m_buffer->Release();
    m_buffer = nullptr;
}

void CZImage::Unload() {
    IZFramework* framework = GetFramework();
    // A request already gone is fine: the image is unloaded either way.
    if (m_downloadStatus == kDownloading && framework) (void)framework->Media().CancelDownloadsOf(this);
    m_downloadStatus = 0;
    m_resolvedURL.AssignCStr(nullptr);
    // Comes before ReleaseBuffer because ReleaseGroup reads the use counts from m_buffer; with the
    // buffer gone it would queue the deletion of a texture that another image still draws with.
    CZImageMap::Unload();
    ReleaseBuffer();
}

void CZImage::Reset() {
    Unload();
    m_url.AssignCStr(nullptr);
    CZImageMap::Reset();
}

// ---------------------------------------------------------------------------
// The picture

bool CZImage::IsLoaded() const {
    return m_buffer && m_buffer->OwnsPixels();
}

// 2 while a load is due or a linked download runs, 1 with a buffer, 0 with nothing. Pending wins
// over a buffer already held, for example between the data and the end of a download.
int32_t CZImage::GetLoadState() const {
    if (IsReloadDue() || (m_linked && m_downloadStatus == kDownloading)) return 2;
    return m_buffer ? 1 : 0;
}

bool CZImage::HasPixels() const {
    return m_buffer && m_buffer->GetPixels();
}

int32_t CZImage::GetWidth() const {
    return m_buffer ? m_buffer->GetWidth() : 0;
}

int32_t CZImage::GetHeight() const {
    return m_buffer ? m_buffer->GetHeight() : 0;
}

int32_t CZImage::GetPixelKind() const {
    return m_buffer ? m_buffer->GetKind() : 0;
}

float CZImage::GetMinAlpha() const {
    return m_buffer ? m_buffer->GetMinAlpha() : 1.0f;
}

float CZImage::GetMaxAlpha() const {
    return m_buffer ? m_buffer->GetMaxAlpha() : 1.0f;
}

// Answers white while there is no buffer. Even with loadFirst a linked image can still give white,
// since its download may finish only later.
void CZImage::GetAverageColor(CZColor& out, bool loadFirst) {
    if (loadFirst) EnsureLoaded();
    out = m_buffer ? m_buffer->GetAverageColor() : CZColor(1.0f, 1.0f, 1.0f, 1.0f);
}

// Without a buffer neither output is written, so the caller has to set both beforehand.
void CZImage::SampleColor(double u, double v, bool wrapU, bool wrapV, bool bilinear, CZColor& outColor,
                          bool& outHasAlpha) const {
    if (m_buffer) m_buffer->SampleBilinear(u, v, wrapU, wrapV, bilinear, outColor, outHasAlpha);
}

// ---------------------------------------------------------------------------
// Textures

int32_t CZImage::EnsureTexture(IZGraphPort& port, bool mipmapped, bool cube) {
    const bool hardware = port.IsHardwareAccelerated();
    int32_t id = GetTextureId(hardware, mipmapped, cube);
    // An id held here has already been counted in the buffer; counting it again would leave a use
    // that the single release in ReleaseGroup cannot balance.
    if (id != -1) return id;
    if (m_buffer->HasTextureId(hardware, mipmapped, cube)) {
        m_buffer->AddTextureUse(hardware, mipmapped, cube);
        id = m_buffer->GetTextureId(hardware, mipmapped, cube);
        SetTextureId(hardware, mipmapped, id, cube);
        return id;
    }
    const int32_t width = m_buffer->GetWidth();
    const int32_t height = m_buffer->GetHeight();
    const uint8_t* pixels = m_buffer->GetPixels();
    const int32_t kind = m_buffer->GetKind();
    if (!pixels || width <= 0 || height <= 0) return -1;
    if (cube) {
        // Six square faces stacked: height = 6 x width.
        auto* port3d = dynamic_cast<IZGraphPort3D*>(&port);
        // A width of 64 needs a height of exactly 384. The product is taken in 64 bits because 6 x
        // width can overflow 32 bits for a large width.
        if (!port3d || static_cast<int64_t>(height) != 6 * static_cast<int64_t>(width)) return -1;
        id = hardware
                 ? port3d->CreateTextureFromImage(width, pixels, kind, ZBytesPerPixel(kind), mipmapped)
                 : port3d->CreateSharedTextureFromImage(width, pixels, kind, ZBytesPerPixel(kind), mipmapped);
    } else {
        id = hardware
                 ? port.CreateTexture(width, height, pixels, kind, ZBytesPerPixel(kind), mipmapped)
                 : port.CreateSharedTexture(width, height, pixels, kind, ZBytesPerPixel(kind), mipmapped);
    }
    if (id == -1) return -1;
    m_buffer->SetTextureId(hardware, mipmapped, id, cube);
    m_buffer->AddTextureUse(hardware, mipmapped, cube);
    SetTextureId(hardware, mipmapped, id, cube);
    return id;
}

// Any nonzero variant asks for the mipmapped texture. On a 3D port the first pixel's colour also
// becomes the border colour, which is set after the bind.
bool CZImage::BindTexture(IZGraphPort& port, int32_t variant) {
    if (!m_buffer) return false;
    const int32_t id = EnsureTexture(port, variant != 0, false);
    if (id == -1) return false;
    port.BindTexture(id);
    if (auto* port3d = dynamic_cast<IZGraphPort3D*>(&port)) {
        const CZColor& c = m_buffer->GetFirstPixelColor();
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        port3d->SetTextureBorderColor(rgba);
    }
    return true;
}

void CZImage::UnbindTexture(IZGraphPort& port) {
    if (!m_buffer) return;
    const bool hardware = port.IsHardwareAccelerated();
    if (GetTextureId(hardware, false) != -1 || GetTextureId(hardware, true) != -1) port.UnbindTexture();
}

bool CZImage::EnsureCubeMapTexture(IZGraphPort& port, int32_t variant, int32_t& outHandle) {
    if (!m_buffer) return false;
    const int32_t id = EnsureTexture(port, variant != 0, true);
    if (id == -1) return false;
    outHandle = id;
    return true;
}

// Gives up this image's textures of one kind, flat and cube, with and without mipmaps. With two
// images on one buffer, the first release leaves a count of 1 and the texture stays; the second
// reaches 0 and queues its deletion.
void CZImage::ReleaseGroup(bool hardware) {
    IZFramework* framework = GetFramework();
    for (bool cube : {false, true}) {
        for (bool mipmapped : {false, true}) {
            const int32_t id = GetTextureId(hardware, mipmapped, cube);
            if (id == -1) continue;
            // Forgotten before the count is looked at, so this image gives back its use once even
            // if the method runs again.
            SetTextureId(hardware, mipmapped, -1, cube);
            // Another image of the same buffer may still draw with it.
            if (m_buffer && m_buffer->ReleaseTextureUse(hardware, mipmapped, cube) > 0) continue;
            if (!framework) continue;
            if (hardware)
                framework->View().QueueTextureDeletion(id);
            else
                framework->View().QueueSharedTextureDeletion(id);
        }
    }
}

void CZImage::ReleaseTextures() {
    ReleaseGroup(true);
}

void CZImage::ReleaseSharedTextures() {
    ReleaseGroup(false);
}

void CZImage::DrawRaster(CZDrawContext*, IZGraphPort3D& port, const CZVector3& position) {
    if (!m_buffer || !m_buffer->GetPixels()) return;
    port.DrawPixels(m_buffer->GetWidth(), m_buffer->GetHeight(), m_buffer->GetPixels(), m_buffer->GetKind(),
                    position);
}

// Does nothing on a port without 3D support. The null context is fine because DrawRaster does not
// use that argument.
void CZImage::DrawPixels(IZGraphPort& port, float x, float y, float z) {
    if (auto* port3d = dynamic_cast<IZGraphPort3D*>(&port)) DrawRaster(nullptr, *port3d, CZVector3{x, y, z});
}

// ---------------------------------------------------------------------------
// Parameters

namespace {

bool IsNameParam(CZParamID id) {
    return id == CZImage::kFileNameParam || id == CZImage::kURLParam;
}

bool IsDerivedParam(CZParamID id) {
    return id == CZImage::kWidthParam || id == CZImage::kHeightParam || id == CZImage::kPixelKindParam ||
           id == CZImage::kAverageColorParam || id == CZImage::kTransparencyParam;
}

}  // namespace

// A new file name or URL changes the size, pixel kind, average colour and transparency, so each
// pair of name and derived value counts as related in either order: URL and width are, while width
// and height are left to the base class.
bool CZImage::ParamsRelated(CZParamID a, CZParamID b) const {
    if (a == b || a == zparam::kAny || b == zparam::kAny) return true;
    if ((IsNameParam(a) && IsDerivedParam(b)) || (IsNameParam(b) && IsDerivedParam(a))) return true;
    return CZImageMap::ParamsRelated(a, b);
}

std::span<const CZParamRow> CZImage::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable, zpf::kConditional;
    using I = CZImage;
    constexpr uint8_t kWhileSource = kWritableAnimatable | kConditional;
    // The array size has to follow the list: an extra row does not compile, and a missing one
    // would leave an empty row at the end.
    static constexpr std::array<CZParamRow, 19> kOwn = {
        ZParamAccess<&I::GetFileNameParam, &I::SetFileNameParam>(kFileNameParam, kWhileSource),
        ZParamAccess<&I::GetFixedFlag>(kFlag10200001, kWritableAnimatable),
        ZParamAccess<&I::GetWidth>(kWidthParam, kReadOnly),
        ZParamAccess<&I::GetHeight>(kHeightParam, kReadOnly),
        ZParamAccess<&I::GetFixedFlag>(kFlag10200004, kReadOnly),
        ZParamAccess<&I::GetFixedLong>(kValue10200005, kWritableAnimatable),
        ZParamAccess<&I::GetFixedFlag>(kFlag10200006, kWritableAnimatable),
        ZParamAccess<&I::GetFixedFlag>(kFlag10200007, kWritableAnimatable),
        ZParamAccess<&I::GetFixedFlag>(kFlag10200008, kWritableAnimatable),
        ZParamAccess<&I::GetFixedOrigin>(kVector10200009, kWritableAnimatable),
        ZParamAccess<&I::GetFixedFloat>(kValue10200010, kWritableAnimatable),
        ZParamAccess<&I::GetFixedUnitScale>(kVector10200011, kWritableAnimatable),
        ZParamAccess<&I::HasDataPart2Param, &I::SetDataPart2>(kDataPart2Param, kWritable),
        ZParamAccess<&I::GetFixedFlag>(kFlag10200013, kWritableAnimatable),
        ZParamAccess<&I::GetPartSection, &I::SetPartSection>(kDataGroupParam, kWritable),
        ZParamAccess<&I::GetPixelKind>(kPixelKindParam, kReadOnly),
        ZParamAccess<&I::GetAverageColorParam>(kAverageColorParam, kReadOnly),
        ZParamAccess<&I::GetTransparencyRange>(kTransparencyParam, kReadOnly),
        ZParamAccess<&I::IsRayTraced, &I::SetRayTraced>(kRayTracedParam, kWritableAnimatable),
    };
    // Static storage keeps the returned span valid after the call.
    static constexpr auto kRows = ZJoinParamRows(kOwn, LinkParamRows(kLinkedParam, kURLParam));
    return kRows;
}

bool CZImage::IsParamWritable(CZParamID id) const {
    return IsSourceParamWritable(id, kURLParam);
}

// Ignored while the image is linked, since its picture then comes from the URL.
void CZImage::SetFileNameParam(const char* text) {
    if (!m_linked) SetFileNameAndReload(text);
}

void CZImage::GetTransparencyRange(CZVector2& out) {
    EnsureLoaded();
    out = m_buffer ? CZVector2{1.0f - GetMaxAlpha(), 1.0f - GetMinAlpha()} : CZVector2{0.0f, 0.0f};
}
