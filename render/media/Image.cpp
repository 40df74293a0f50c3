#include "render/media/Image.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/FilePath.h"
#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "platform/ImageDecoder.h"
#include "render/GraphPort3D.h"
#include "render/media/TextureBuffer.h"
#include "render/media/TextureCache.h"
#include "scene/EntityAddr.h"
#include "scene/FrameworkInterface.h"
#include "scene/GraphPort.h"
#include "scene/services/MediaServices.h"
#include "scene/services/SchedulerServices.h"

namespace {

const char* Text(const CZString& s) {
    return s.GetText() ? s.GetText() : "";
}

bool SameText(const char* a, const char* b) {
    return std::string_view(a ? a : "") == std::string_view(b ? b : "");
}

}  // namespace

CZImage::~CZImage() {
    // The buffer stays cached while anyone holds it, and a request would
    // report to a requester that no longer exists: both are let go here.
    CZImage::Unload();
}

// ---------------------------------------------------------------------------
// Link and names

void CZImage::SetLinked(bool linked) {
    if ((m_linked != 0) == linked) return;
    CountChange();
    m_linked = linked ? 1 : 0;
    if (!linked) return;
    const char* url = Text(m_url);
    SetFileName(url + ZFileNameOffset(url));
}

void CZImage::SetURL(const char* text) {
    if (SameText(text, m_url.GetText())) return;
    m_url.AssignCStr(text);
    CountChange();
    if (m_linked) {
        const char* url = Text(m_url);
        SetFileName(url + ZFileNameOffset(url));
    }
}

void CZImage::SetLinkedAndReload(bool linked) {
    if ((m_linked != 0) == linked) return;
    SetLinked(linked);
    Unload();
    SetReloadDue(true);
}

void CZImage::SetURLAndReload(const char* text) {
    if (SameText(text, m_url.GetText())) return;
    SetURL(text);
    Unload();
    SetReloadDue(true);
    IZFramework* framework = GetFramework();
    if (framework && framework->Scheduler().IsInteractive()) EnsureLoaded();
}

void CZImage::SetRayTraced(bool on) {
    if ((m_rayTraced != 0) == on) return;
    CountChange();
    m_rayTraced = on ? 1 : 0;
}

void CZImage::SetDataPart2(bool on) {
    const uint8_t flags = GetDataFlags();
    SetDataFlags(on ? flags | kHasPart2 : flags & ~kHasPart2);
}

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
    if (framework->Media().ResolveMediaURL(Text(GetFileName()), out) < 0) out.Clear();
    return out.IsSet();
}

void CZImage::LoadLocalFile() {
    Unload();
    CZFilePath path;
    if (!ResolveMediaPath(path) || !path.Exists()) return;
    if (IZTextureCache* cache = ZGetTextureCache(GetFramework()))
        m_buffer = cache->GetTextureBufferFromFile(path.GetText(), nullptr);
}

int32_t CZImage::StartLinkedLoad() {
    if (m_downloadStatus == kDownloading) return -8;
    Unload();
    if (m_url.IsEmpty()) return zr::kFail;
    IZFramework* framework = GetFramework();
    m_resolvedURL.AssignCStr(nullptr);
    if (framework && ZIsRelativePath(m_url.GetText())) {
        CZString resolved;
        if (framework->Media().ResolveURL(m_url.GetText(), resolved) >= 0) m_resolvedURL = resolved;
    }
    if (m_resolvedURL.IsEmpty()) m_resolvedURL = m_url;
    if (!framework) return zr::kFail;
    // A file URL opens only the file of that name next to a local stream,
    // as an embedded image's file name does: a stream from the network
    // cannot have local files fetched into its images.
    if (std::string_view(Text(m_resolvedURL)).substr(0, 5) == "file:" ||
        std::string_view(Text(m_resolvedURL)).substr(0, 5) == "FILE:") {
        CZFilePath named, linked;
        if (ZFileUrlToPath(m_resolvedURL.GetText(), linked) != 7 || !ResolveMediaPath(named) ||
            std::strcmp(named.GetText(), linked.GetText()) != 0)
            return zr::kFail;
    }
    if (IZTextureCache* cache = ZGetTextureCache(framework)) {
        if (CZTextureBuffer* found = cache->FindTextureBuffer(m_resolvedURL.GetText())) {
            m_buffer = found;
            return zr::kOk;
        }
    }
    m_downloadStatus = kDownloading;
    const int32_t result = framework->Media().StartNamedDownload(m_resolvedURL.GetText(), 3, false, this);
    if (result < 0) m_downloadStatus = 0;
    return result;
}

void CZImage::EnsureLoaded() {
    if (!IsReloadDue() || m_buffer) return;
    if (!m_linked) {
        LoadLocalFile();
    } else if (StartLinkedLoad() == -8) {
        return;
    }
    SetReloadDue(false);
}

void CZImage::OnDownloadData(const CZFilePath& path) {
    if (m_downloadStatus != kDownloading || !path.IsSet()) return;
    // Textures made from a buffer being replaced would show the old pixels.
    CZImageMap::Unload();
    ReleaseBuffer();
    if (IZTextureCache* cache = ZGetTextureCache(GetFramework()))
        m_buffer = cache->GetTextureBufferFromFile(Text(m_resolvedURL), path.GetText());
}

void CZImage::OnDownloadFinished(int32_t status) {
    m_downloadStatus = status;
    SetReloadDue(false);
}

void CZImage::GetTargetAddress(CZEntityAddr& out) {
    out.SetEntity(nullptr);
}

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
    if (m_downloadStatus == kDownloading && framework) framework->Media().CancelDownloadsOf(this);
    m_downloadStatus = 0;
    m_resolvedURL.AssignCStr(nullptr);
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

void CZImage::GetAverageColor(CZColor& out, bool loadFirst) {
    if (loadFirst) EnsureLoaded();
    out = m_buffer ? m_buffer->GetAverageColor() : CZColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void CZImage::SampleColor(double u, double v, bool wrapU, bool wrapV, bool bilinear, CZColor& outColor,
                          bool& outHasAlpha) const {
    if (m_buffer) m_buffer->SampleBilinear(u, v, wrapU, wrapV, bilinear, outColor, outHasAlpha);
}

// ---------------------------------------------------------------------------
// Textures

int32_t CZImage::EnsureTexture(IZGraphPort& port, bool mipmapped, bool cube) {
    const bool hardware = port.IsHardwareAccelerated();
    int32_t id = GetTextureId(hardware, mipmapped, cube);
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

void CZImage::ReleaseGroup(bool hardware) {
    IZFramework* framework = GetFramework();
    for (bool cube : {false, true}) {
        for (bool mipmapped : {false, true}) {
            const int32_t id = GetTextureId(hardware, mipmapped, cube);
            if (id == -1) continue;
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

bool InRange(CZParamID id) {
    return id >= 10200000 && id <= 10200020;
}

}  // namespace

bool CZImage::ParamsRelated(CZParamID a, CZParamID b) const {
    if (a == b || a == zparam::kAny || b == zparam::kAny) return true;
    if ((IsNameParam(a) && IsDerivedParam(b)) || (IsNameParam(b) && IsDerivedParam(a))) return true;
    return CZImageMap::ParamsRelated(a, b);
}

CZValueKind CZImage::GetParamType(CZParamID id) const {
    switch (id) {
        case 10200000:
        case 10200017:
            return CZValueKind::String;
        case 10200001:
        case 10200004:
        case 10200006:
        case 10200007:
        case 10200008:
        case 10200012:
        case 10200013:
        case 10200016:
        case 10200020:
            return CZValueKind::Bool;
        case 10200002:
        case 10200003:
        case 10200005:
        case 10200014:
        case 10200015:
            return CZValueKind::Long;
        case 10200009:
        case 10200011:
        case 10200019:
            return CZValueKind::Vct2;
        case 10200010:
            return CZValueKind::Float;
        case 10200018:
            return CZValueKind::Color;
        default:
            return CZImageMap::GetParamType(id);
    }
}

bool CZImage::IsParamWritable(CZParamID id) const {
    switch (id) {
        case kFileNameParam:
            return !m_linked;
        case kURLParam:
            return m_linked != 0;
        case 10200002:
        case 10200003:
        case 10200004:
        case 10200015:
        case 10200018:
        case 10200019:
            return false;
        default:
            return InRange(id) || id != zparam::kAny;
    }
}

bool CZImage::IsParamAnimatable(CZParamID id) const {
    switch (id) {
        case 10200002:
        case 10200003:
        case 10200004:
        case 10200012:
        case 10200014:
        case 10200015:
        case 10200018:
        case 10200019:
            return false;
        default:
            return InRange(id) || id != zparam::kAny;
    }
}

bool CZImage::GetBool(CZParamID id) {
    switch (id) {
        case kDataPart2Param:
            return TestDataFlag(2);
        case kLinkedParam:
            return m_linked != 0;
        case kRayTracedParam:
            return m_rayTraced != 0;
        default:
            return InRange(id) ? false : CZImageMap::GetBool(id);
    }
}

void CZImage::SetBool(CZParamID id, bool v) {
    switch (id) {
        case kDataPart2Param:
            SetDataPart2(v);
            return;
        case kLinkedParam:
            SetLinkedAndReload(v);
            return;
        case kRayTracedParam:
            SetRayTraced(v);
            return;
        default:
            if (!InRange(id)) CZImageMap::SetBool(id, v);
    }
}

int32_t CZImage::GetLong(CZParamID id, int32_t space) {
    switch (id) {
        case kWidthParam:
            return GetWidth();
        case kHeightParam:
            return GetHeight();
        case kDataGroupParam:
            return GetPartSection();
        case kPixelKindParam:
            return GetPixelKind();
        default:
            return InRange(id) ? 0 : CZImageMap::GetLong(id, space);
    }
}

void CZImage::SetLong(CZParamID id, int32_t space, int32_t v) {
    if (id == kDataGroupParam)
        SetPartSection(v);
    else if (!InRange(id))
        CZImageMap::SetLong(id, space, v);
}

float CZImage::GetFloat(CZParamID id, int32_t space) {
    return InRange(id) ? 0.0f : CZImageMap::GetFloat(id, space);
}

void CZImage::SetFloat(CZParamID id, int32_t space, float v) {
    if (!InRange(id)) CZImageMap::SetFloat(id, space, v);
}

void CZImage::GetVct2(CZParamID id, int32_t space, CZVector2& out) {
    switch (id) {
        case 10200009:
            out = CZVector2{0.0f, 0.0f};
            return;
        case 10200011:
            out = CZVector2{1.0f, 1.0f};
            return;
        case kTransparencyParam:
            EnsureLoaded();
            out = m_buffer ? CZVector2{1.0f - GetMaxAlpha(), 1.0f - GetMinAlpha()} : CZVector2{0.0f, 0.0f};
            return;
        default:
            if (InRange(id))
                out = CZVector2{};
            else
                CZImageMap::GetVct2(id, space, out);
    }
}

void CZImage::SetVct2(CZParamID id, int32_t space, const CZVector2& v) {
    if (!InRange(id)) CZImageMap::SetVct2(id, space, v);
}

void CZImage::GetColor(CZParamID id, int32_t space, CZColor& out) {
    if (id == kAverageColorParam)
        GetAverageColor(out, true);
    else if (InRange(id))
        out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
    else
        CZImageMap::GetColor(id, space, out);
}

void CZImage::SetColor(CZParamID id, int32_t space, const CZColor& v) {
    if (!InRange(id)) CZImageMap::SetColor(id, space, v);
}

const char* CZImage::GetString(CZParamID id, int32_t space) {
    if (id == kFileNameParam) return Text(GetFileName());
    if (id == kURLParam) return Text(m_url);
    if (InRange(id)) return "";
    return CZImageMap::GetString(id, space);
}

void CZImage::SetString(CZParamID id, int32_t space, const char* v) {
    if (id == kFileNameParam) {
        if (!m_linked) SetFileNameAndReload(v);
    } else if (id == kURLParam) {
        if (m_linked) SetURLAndReload(v);
    } else if (!InRange(id)) {
        CZImageMap::SetString(id, space, v);
    }
}
