// CZWebBrowserNP, the browser's streams: which downloader (or version
// checker) a new stream feeds, how much it takes and when, the stream's end
// and the browser's notification of a request, and the current downloader
// they feed (the source stream's included).
#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "framework/hub/Framework.h"
#include "host/BrowserFuncs.h"
#include "host/DownloaderZWS.h"
#include "host/WebBrowserNP.h"

#include <algorithm>
#include <cstring>

namespace {

// What NPP_WriteReady and NPP_Write answer for a stream the instance does
// not take: the browser ends it.
constexpr int32_t kStreamRefused = -1;
// The status of a failed downloader, which no stream feeds.
constexpr int32_t kDownloaderFailed = 4;

}  // namespace

// ---- The current downloader -------------------------------------------------------------------

CZDownloaderZWS_NP* CZWebBrowserNP::BeginSourceStream(const char* url) {
    if (m_sourceStreamFinished || !url) return nullptr;
    // The stream is read whatever its name; an address that names no stream
    // file keeps the URL a reload asks for as it was.
    (void)SetUniverseURL(url);
    auto* request = new CZDownloadRequest();
    request->Init(url, false, CZDownloadRequest::kModeReplace, false, CZDownloadRequest::kPriorityNormal,
                  nullptr, nullptr, nullptr);
    DropCurrentDownloader();
    m_current = std::make_unique<CZDownloaderZWS_NP>();
    m_current->Bind(this, request);
    TrackRequest(request, m_current.get());
    // The creator's reference stays until the stream ends (OnRequestFinished).
    m_notifyPending.Append(request);
    return m_current.get();
}

CZDownloaderZWS_NP* CZWebBrowserNP::UsableDownloader() const {
    if (!m_current) return nullptr;
    const int32_t status = m_current->GetStatus();
    return status == kDownloaderFailed || status == CZDownloaderZWS::kStatusCancelled ? nullptr
                                                                                      : m_current.get();
}

void CZWebBrowserNP::DropCurrentDownloader() {
    if (!m_current) return;
    // A downloader still listed (a cancelled one is not) leaves the list first.
    const int32_t index = m_downloaders.Find(m_current.get());
    if (index >= 0) m_downloaders.RemoveAt(index);
    m_current->Reset();
    m_current.reset();
    m_currentStream = nullptr;
}

void CZWebBrowserNP::DropDownloaderOf(const CZDownloadRequest* request) {
    if (!m_current) return;
    // A finished or cancelled request takes its own downloader with it, never
    // the one another request is running.
    if (!request || m_current->GetRequest() == request || !m_current->GetRequest()) DropCurrentDownloader();
}

// ---- Streams ------------------------------------------------------------------------------------

int32_t CZWebBrowserNP::StatusOfReason(NPReason reason) {
    if (reason == NPRES_DONE) return CZDownloadRequest::kStateDone;
    if (reason == NPRES_USER_BREAK) return CZDownloadRequest::kStateCancelled;
    return CZDownloadRequest::kStateNetworkError;
}

CZUpgradeChecker_NP* CZWebBrowserNP::GetVersionChecker(const NPStream* stream) const {
    for (const VersionStream& v : m_versionStreams)
        if (v.stream == stream) return v.checker.get();
    return nullptr;
}

NPError CZWebBrowserNP::OnNewStream(NPStream* stream, uint16_t* stype) {
    // The version file goes to a checker of its own, never to a downloader.
    if (stream->url && std::strcmp(stream->url, kVersionFileURL) == 0) {
        auto checker = std::make_shared<CZUpgradeChecker_NP>();
        checker->Bind(this, false);
        std::erase_if(m_versionStreams, [stream](const VersionStream& v) { return v.stream == stream; });
        m_versionStreams.push_back({stream, checker});
        stream->pdata = checker.get();
        if (stype) *stype = NP_NORMAL;
        return NPERR_NO_ERROR;
    }
    CZDownloaderZWS_NP* downloader = nullptr;
    if (stream->notifyData) {
        // A stream the instance asked for: it must be the one its current
        // downloader waits for. Anything else (a cancelled request's late
        // stream, a token never handed out) is refused.
        CZDownloadRequest* request = FindTracked(stream->notifyData);
        if (request && m_notifyPending.Find(request) >= 0 && m_current &&
            m_current->GetRequest() == request && !m_currentStream)
            downloader = UsableDownloader();
    } else if (!m_sourceStreamFinished && !m_currentStream) {
        downloader = BeginSourceStream(stream->url);
    }
    if (!downloader) {
        NPN_DestroyStream(m_instance, stream, NPRES_USER_BREAK);
        return NPERR_NO_ERROR;
    }
    m_currentStream = stream;
    // Media names of the universe stream resolve against where it came from.
    if (downloader->GetRequest() && downloader->GetRequest()->GetMode() == CZDownloadRequest::kModeReplace) {
        m_streamSourceURL = CZString(stream->url);
        if (m_framework) m_framework->SetStreamSourceURL(stream->url);
    }
    if (stype)
        *stype = downloader->GetRequest() && downloader->GetRequest()->IsAsFile() ? NP_ASFILEONLY : NP_NORMAL;
    return NPERR_NO_ERROR;
}

int32_t CZWebBrowserNP::OnWriteReady(NPStream* stream) {
    if (const CZUpgradeChecker_NP* checker = GetVersionChecker(stream)) {
        // The whole stream when its length is known, else what the version
        // still needs; never 0, which would stall the stream: once the
        // version is read, what follows is taken in large pieces and dropped.
        if (stream->end != 0) return static_cast<int32_t>(std::min<uint32_t>(stream->end, INT32_MAX));
        return checker->IsComplete() ? kVersionDrainSize : checker->BytesNeeded();
    }
    // A browser of minor version 12 is told the whole stream when it knows its length.
    if (ZBrowserMinorVersion() == 12 && stream->end != 0)
        return static_cast<int32_t>(std::min<uint32_t>(stream->end, INT32_MAX));
    CZDownloaderZWS_NP* downloader = UsableDownloader();
    if (!downloader || stream != m_currentStream) return kStreamRefused;
    // After the last section the rest is taken in one go and dropped.
    if (downloader->GetState() == CZDownloaderZWS::kStateDone) return INT32_MAX;
    return downloader->GetStepSize();
}

int32_t CZWebBrowserNP::OnWrite(NPStream* stream, int32_t len, void* buffer) {
    for (const VersionStream& v : m_versionStreams) {
        if (v.stream != stream) continue;
        // Held here: the browser may end the stream while the checker asks.
        const std::shared_ptr<CZUpgradeChecker_NP> checker = v.checker;
        int32_t consumed = 0;
        if (checker->OnData(len, static_cast<const uint8_t*>(buffer), consumed) < 0) return kStreamRefused;
        // What the checker does not take is dropped, or the browser would
        // offer the same bytes again and again.
        return len;
    }
    CZDownloaderZWS_NP* downloader = UsableDownloader();
    if (!downloader || stream != m_currentStream) return kStreamRefused;
    if (len < 0) return kStreamRefused;
    // A finished downloader takes and drops whatever follows its last
    // section, so that the browser does not offer it for ever.
    if (downloader->GetState() == CZDownloaderZWS::kStateDone) return len;
    int32_t consumed = 0;
    const int32_t result = downloader->OnData(len, static_cast<const uint8_t*>(buffer), consumed);
    if (result < 0) {
        downloader->Cancel(false);
        InvalidateAll(false);
        return kStreamRefused;
    }
    if (m_current.get() == downloader) downloader->ReportProgress();
    // Once done, the bytes after the last section are taken too.
    if (m_current.get() == downloader && downloader->GetState() == CZDownloaderZWS::kStateDone) return len;
    return consumed;
}

NPError CZWebBrowserNP::OnDestroyStream(NPStream* stream, NPReason reason) {
    for (auto it = m_versionStreams.begin(); it != m_versionStreams.end(); ++it) {
        if (it->stream != stream) continue;
        m_versionStreams.erase(it);
        stream->pdata = nullptr;
        return NPERR_NO_ERROR;
    }
    // Only the source stream ends here; requested streams end through the
    // browser's notification.
    if (m_sourceStreamFinished || stream->notifyData) {
        if (stream == m_currentStream) m_currentStream = nullptr;
        return NPERR_NO_ERROR;
    }
    if (m_currentStream && stream != m_currentStream) return NPERR_NO_ERROR;
    m_sourceStreamFinished = true;
    m_currentStream = nullptr;
    if (m_current) {
        int32_t status = StatusOfReason(reason);
        // A stream that stopped before its last section is a failed one.
        if (status == CZDownloadRequest::kStateDone && m_current->GetStatus() != CZDownloaderZWS::kStatusDone)
            status = CZDownloadRequest::kStateNetworkError;
        OnRequestFinished(m_current->GetRequest(), status);
    }
    return NPERR_NO_ERROR;
}

void CZWebBrowserNP::OnStreamAsFile(NPStream* stream, const char* fname) {
    CZDownloaderZWS_NP* downloader = UsableDownloader();
    if (!downloader || !fname || stream != m_currentStream) return;
    CZDownloadRequest* request = downloader->GetRequest();
    if (!request || !request->IsAsFile()) return;
    CZFilePath path;
    if (ZFileUrlToPath(fname, path) != zr::kOk) path.Set(fname);
    OnFileDelivered(request, path);
}

void CZWebBrowserNP::OnURLNotify(NPReason reason, void* notifyData) {
    if (!notifyData) return;
    // Compared with the requests that hold a notification reference, never read through.
    CZDownloadRequest* request = nullptr;
    for (CZDownloadRequest* r : m_notifyPending)
        if (static_cast<void*>(r) == notifyData) request = r;
    if (!request) return;
    if (!IsTracked(request)) {
        // A cancelled request's notification: only its reference goes back.
        m_notifyPending.RemoveAt(m_notifyPending.Find(request));
        request->Release();
        return;
    }
    int32_t status = StatusOfReason(reason);
    // A stream that stopped before its last section is a failed one; a
    // file (media delivered whole, never read by the downloader) is as the
    // browser says.
    if (status == CZDownloadRequest::kStateDone && !request->IsAsFile() && m_current &&
        m_current->GetRequest() == request && m_current->GetStatus() != CZDownloaderZWS::kStatusDone)
        status = CZDownloadRequest::kStateNetworkError;
    OnRequestFinished(request, status);
}
