/*
 * Keeps wanted downloads in a list of ascending priority and feeds them from its back end to the
 * browser instance the manager names as owner. StartDownload and StartNamedDownload build a
 * request from the page options stored at that moment and hand the creator's reference to the
 * list. StartQueuedDownloads marks waiting requests as started and offers them to the owner;
 * OnRequestEnded later unlists a request, tells its requesters, runs the page's script and drops
 * the reference. Callbacks can re-enter at many of these points, so a request leaves the list
 * before its end is announced.
 */
#include "framework/downloads/DownloadQueue.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/MediaFileName.h"
#include "foundation/text/TextPrefix.h"
#include "framework/hub/Framework.h"
#include "framework/web/WebBrowser.h"
#include "scene/services/MediaServices.h"

#include <cstring>
#include <string_view>

namespace {

// A stored callback: an empty value or "none" clears it.
void StoreScript(CZString& script, const char* value) {
    // The value must not be null; SetDownloadParam turns null away first. The match is exact, so
    // "None" would be stored as a script.
    if (!*value || std::strcmp(value, "none") == 0)
        script.AssignCStr("");
    else
        script.AssignCStr(value);
}

}  // namespace

CZDownloadQueue::~CZDownloadQueue() {
    // The framework is going: requests still listed lose the queue's reference
    // without telling anyone (the instance was cancelled before).
    for (int32_t i = m_queue.GetCount() - 1; i >= 0; --i) {
        CZDownloadRequest* request = m_queue[i];
        m_queue.RemoveAt(i);
        request->Release();
    }
}

// ---------------------------------------------------------------------------
// Queueing

int32_t CZDownloadQueue::StartDownload(const char* url, int32_t mode, bool exclusive,
                                       IZDownloadRequester* requester, CZFramework& framework) {
    if (!m_mgr.GetOwner() || !ZIsMediaFileName(url, kMediaStream)) return zr::kFail;
    const bool imageServer = framework.IsImageServer();
    if (imageServer && mode != CZDownloadRequest::kModeReplace) exclusive = true;
    auto* request = new CZDownloadRequest();
    // Priority and scripts are copied into the request here, so later option changes leave queued
    // requests as they are.
    request->Init(url, false, mode, exclusive, m_priority, m_successScript.GetText(), m_errorScript.GetText(),
                  requester);
    Enqueue(request);
    // Must follow Enqueue, since starting looks only at the list. The request may already have
    // ended and been released when this returns, so it is not touched again. With m_autoStart off
    // the call starts nothing.
    if (imageServer && mode != CZDownloadRequest::kModeReplace) StartQueuedDownloads();
    return zr::kOk;
}

int32_t CZDownloadQueue::StartNamedDownload(const char* url, int32_t mediaKind, bool exclusive,
                                            IZDownloadRequester* requester, CZFramework& framework) {
    if (!m_mgr.GetOwner() || !ZIsMediaFileName(url, mediaKind)) return zr::kFail;
    const bool imageServer = framework.IsImageServer();
    CZDownloadRequest* shared = nullptr;
    for (CZDownloadRequest* r : m_queue) {
        // A request that has already started is not joined; the same URL then gets a second
        // request. The URLs must match exactly, including case.
        if (r->IsAsFile() && r->GetState() == CZDownloadRequest::kStateQueued &&
            std::strcmp(r->GetURL().GetText(), url) == 0) {
            shared = r;
            break;
        }
    }
    if (shared) {
        // The shared request keeps the priority, scripts and exclusive flag it was queued with.
        shared->AddRequester(requester);
    } else {
        auto* request = new CZDownloadRequest();
        request->Init(url, true, CZDownloadRequest::kModeMediaFile, exclusive || imageServer, m_priority,
                      m_successScript.GetText(), m_errorScript.GetText(), requester);
        Enqueue(request);
    }
    if (imageServer) StartQueuedDownloads();
    return zr::kOk;
}

// Takes over the creator's reference. With priorities -10, 0, 10 listed, a new 0 goes to index 1,
// giving -10, new 0, old 0, 10; read from the back, the old 0 starts before the new one.
void CZDownloadQueue::Enqueue(CZDownloadRequest* request) {
    // Before the first request whose priority is not lower: ascending
    // priority, the newest first among equals.
    int32_t at = 0;
    while (at < m_queue.GetCount() && m_queue[at]->GetPriority() < request->GetPriority()) ++at;
    m_queue.InsertItemAt(at, request);
}

// Walking from the back finds the highest priority, and the oldest among equals, because of the
// order Enqueue keeps. Started requests stay listed and are passed over.
int32_t CZDownloadQueue::FindLastWaiting() const {
    for (int32_t i = m_queue.GetCount() - 1; i >= 0; --i)
        if (m_queue[i]->GetState() == CZDownloadRequest::kStateQueued) return i;
    return -1;
}

bool CZDownloadQueue::HasWaitingRequests() const {
    return FindLastWaiting() >= 0;
}

// False for an unlisted request is what makes a second report of the same end harmless in
// OnRequestEnded.
bool CZDownloadQueue::Take(CZDownloadRequest* request) {
    const int32_t index = m_queue.Find(request);
    if (index < 0) return false;
    m_queue.RemoveAt(index);
    return true;
}

// ---------------------------------------------------------------------------
// Starting

bool CZDownloadQueue::StartQueuedDownloads() {
    IZWebBrowser* owner = m_mgr.GetOwner();
    // m_starting stops a callback made during StartRequest from entering this loop again; such a
    // nested call just answers whether requests wait.
    if (!m_starting && m_autoStart && owner) {
        m_starting = true;
        int32_t started = 0;
        // At most the requests that wait now: a request an end script queues
        // while this runs waits for the next tick, so a page whose error script
        // queues again cannot keep this loop going.
        int32_t budget = 0;
        for (CZDownloadRequest* r : m_queue)
            if (r->GetState() == CZDownloadRequest::kStateQueued) ++budget;
        // The owner is read anew each round, and the index below is searched anew, because
        // callbacks of the previous round may have changed both.
        while (budget-- > 0 && m_mgr.GetOwner()) {
            const int32_t index = FindLastWaiting();
            if (index < 0) break;
            CZDownloadRequest* request = m_queue[index];
            request->AddRef();  // the instance's callbacks may end it meanwhile
            // Set before the call: an end reported from inside StartRequest is then recorded by
            // Finish, which changes the state of started requests only.
            request->SetState(CZDownloadRequest::kStateStarted);
            const int32_t answer = m_mgr.GetOwner()->StartRequest(request);
            if (answer == zr::kBusy) {
                // Busy puts the request back to waiting, at its old place in the list. One that
                // was ended or unlisted during the call must not be revived, hence both checks.
                if (m_queue.Find(request) >= 0 && request->GetState() == CZDownloadRequest::kStateStarted)
                    request->SetState(CZDownloadRequest::kStateQueued);
                request->Release();
                break;
            }
            if (answer >= 0) {
                ++started;
            } else if (request->GetState() == CZDownloadRequest::kStateStarted) {
                // Refused for good: nobody will report its end, so it ends now
                // as a network error instead of blocking the queue for ever.
                OnRequestEnded(request, CZDownloadRequest::kStateNetworkError);
            }
            request->Release();
        }
        m_starting = false;
        // With two waiting, the first accepted and the second answered busy, started is 1 and the
        // answer is true. It is also true if the accepted request has already ended.
        if (started > 0) return true;
    }
    return HasWaitingRequests();
}

void CZDownloadQueue::StartQueue(CZFramework& /*framework*/) {
    StartQueuedDownloads();
}

// Waiting requests count even while buffering mode keeps them from starting.
bool CZDownloadQueue::IsDownloadBusy() {
    return m_mgr.IsOwnerDownloadRunning() || HasWaitingRequests();
}

// Adds to whatever the text already holds, with a semicolon after each URL, the last included:
// "a.ivx;b.ivx;". The order is that of the list, so the next to start comes last.
void CZDownloadQueue::AppendRequestURLs(CZString& out, bool started) const {
    const int32_t state = started ? CZDownloadRequest::kStateStarted : CZDownloadRequest::kStateQueued;
    for (const CZDownloadRequest* r : m_queue) {
        if (r->GetState() != state) continue;
        out.AppendCStr(r->GetURL().GetText());
        out.AppendCStr(";");
    }
}

// ---------------------------------------------------------------------------
// Ends

void CZDownloadQueue::EvaluatePageScript(const CZString& script) {
    // The request's scripts are the page's own callbacks. Their result goes
    // nowhere: the request has ended, an empty script is the usual case and
    // a refused one is already shown to the page as an alert.
    (void)m_mgr.EvaluateScript(script.GetText(), nullptr, EZScriptOrigin::Page);
}

void CZDownloadQueue::OnRequestEnded(CZDownloadRequest* request, int32_t status) {
    // Unlisting comes first, so that requesters and scripts called below see a queue without this
    // request, and a repeated report stops here.
    if (!request || !Take(request)) return;
    // The queue's reference is held until the scripts have run.
    request->Finish(status);
    const CZString script =
        status == CZDownloadRequest::kStateDone ? request->GetSuccessScript() : request->GetErrorScript();
    EvaluatePageScript(script);
    request->Release();
    // Checked after the request's own script: if that script queues another download, the queue is
    // not empty and the empty-queue script stays silent.
    if (m_queue.IsEmpty()) EvaluatePageScript(m_emptyScript);
}

// Requesters may cancel or end requests while they are told: the request is
// held by a reference of its own for the call.
void CZDownloadQueue::OnRequestProgress(CZDownloadRequest* request, float fraction) {
    if (!request || m_queue.Find(request) < 0) return;
    request->AddRef();
    request->NotifyProgress(fraction);
    request->Release();
}

void CZDownloadQueue::OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) {
    if (!request || !request->IsAsFile() || !path.IsSet() || m_queue.Find(request) < 0) return;
    request->AddRef();
    request->NotifyData(path);
    request->Release();
}

int32_t CZDownloadQueue::CancelDownloadsOf(IZDownloadRequester* requester) {
    if (!requester) return zr::kFail;
    bool listed = false;
    // Going backwards, removing entry i does not shift the entries still to be visited.
    for (int32_t i = m_queue.GetCount() - 1; i >= 0; --i) {
        if (i >= m_queue.GetCount()) {  // a callback shortened the queue
            // If i has come down to 3 and callbacks left two entries, i becomes 2 and the loop's
            // decrement makes it 1, the last entry.
            i = m_queue.GetCount();
            continue;
        }
        CZDownloadRequest* request = m_queue[i];
        const CZDownloadRequesterPtrFArray& requesters = request->GetRequesters();
        if (requesters.Find(requester) < 0) continue;
        listed = true;
        // Others still want the data, so the transfer goes on for them and no script runs.
        if (requesters.GetCount() > 1) {
            request->RemoveRequester(requester);
            continue;
        }
        // Unlisted before any callback: should the owner report this end through OnRequestEnded,
        // Take fails and the scripts do not run twice. The queue's reference is kept until the
        // Release below.
        m_queue.RemoveAt(i);
        if (request->GetState() == CZDownloadRequest::kStateStarted) {
            request->Finish(CZDownloadRequest::kStateCancelled);
            // The owner is fetched after Finish, whose requesters may have changed it.
            if (IZWebBrowser* owner = m_mgr.GetOwner()) owner->CancelRequest(request);
        }
        const CZString script = request->GetErrorScript();
        EvaluatePageScript(script);
        request->Release();
        if (m_queue.IsEmpty()) EvaluatePageScript(m_emptyScript);
    }
    return listed ? zr::kOk : zr::kFail;
}

int32_t CZDownloadQueue::RemoveRequesterFromAll(IZDownloadRequester* requester) {
    if (!requester) return zr::kFail;
    bool listed = false;
    for (int32_t i = m_queue.GetCount() - 1; i >= 0; --i) {
        if (i >= m_queue.GetCount()) continue;
        CZDownloadRequest* request = m_queue[i];
        if (request->GetRequesters().Find(requester) < 0) continue;
        listed = true;
        // Calls no one back. A request left without requesters stays listed, still downloads and
        // still runs its scripts at the end.
        request->RemoveRequester(requester);
    }
    return listed ? zr::kOk : zr::kFail;
}

// Runs no page scripts. The loop takes the last entry until none is left, so a request queued by a
// callback meanwhile is dropped too. Requesters are told only for started requests.
void CZDownloadQueue::CancelQueue() {
    while (!m_queue.IsEmpty()) {
        const int32_t last = m_queue.GetCount() - 1;
        CZDownloadRequest* request = m_queue[last];
        m_queue.RemoveAt(last);
        if (request->GetState() == CZDownloadRequest::kStateStarted) {
            request->Finish(CZDownloadRequest::kStateCancelled);
            if (IZWebBrowser* owner = m_mgr.GetOwner()) owner->CancelRequest(request);
        }
        request->Release();
    }
}

// ---------------------------------------------------------------------------
// Page options

int32_t CZDownloadQueue::SetDownloadParam(const char* name, const char* value, CZFramework& framework) {
    if (!name || !value) return zr::kFail;
    // The two prefixes cannot both match: after "ZDownload" one goes on with "I", the other with
    // "_".
    if (ZStartsWith(name, "ZDownloadIVX_")) return SetStreamOption(name, value, framework);
    if (ZStartsWith(name, "ZDownload_")) return SetOption(name, value);
    return zr::kFail;
}

int32_t CZDownloadQueue::SetOption(const char* name, const char* value) {
    const std::string_view n(name);
    if (n == "ZDownload_Priority") {
        const std::string_view v(value);
        // Any text other than "Low" and "High" means normal priority, and the call still succeeds.
        m_priority = v == "Low"    ? CZDownloadRequest::kPriorityLow
                     : v == "High" ? CZDownloadRequest::kPriorityHigh
                                   : CZDownloadRequest::kPriorityNormal;
        return zr::kOk;
    }
    if (n == "ZDownload_SuccessCallback") {
        StoreScript(m_successScript, value);
        return zr::kOk;
    }
    if (n == "ZDownload_ErrorCallback") {
        StoreScript(m_errorScript, value);
        return zr::kOk;
    }
    if (n == "ZDownload_EmptyBufferCallback") {
        // Unlike the other two scripts this one is not copied into requests; the text stored when
        // the queue runs empty is the one that runs.
        StoreScript(m_emptyScript, value);
        return zr::kOk;
    }
    if (n == "ZDownload_EnableBufferingMode") {
        m_autoStart = false;
        return zr::kOk;
    }
    if (n == "ZDownload_DisableBufferingMode") {
        // Starts nothing by itself; waiting requests go out at the next StartQueuedDownloads. The
        // value is ignored for both buffering options.
        m_autoStart = true;
        return zr::kOk;
    }
    return zr::kFail;
}

int32_t CZDownloadQueue::SetStreamOption(const char* name, const char* value, CZFramework& framework) {
    const std::string_view n(name);
    if (n == "ZDownloadIVX_URL") {
        // A refused URL or mode leaves the earlier one in force.
        if (!*value) return zr::kFail;
        m_streamURL.AssignCStr(value);
        return zr::kOk;
    }
    if (n == "ZDownloadIVX_Mode") {
        const std::string_view v(value);
        if (v == "Replace")
            m_streamMode = CZDownloadRequest::kModeReplace;
        else if (v == "Merge")
            m_streamMode = CZDownloadRequest::kModeMerge;
        else if (v == "MergeAndConnect")
            m_streamMode = CZDownloadRequest::kModeMergeAndConnect;
        else
            return zr::kFail;
        return zr::kOk;
    }
    if (n == "ZDownloadIVX_Start") {
        // Needs both a URL and a mode set beforehand, in either order. Both are kept afterwards,
        // so a repeated start queues the same stream again.
        if (m_streamURL.IsEmpty() || m_streamMode == kModeUnset) return zr::kFail;
        // A copy: the page's callbacks may store another URL meanwhile.
        const CZString url = m_streamURL;
        return StartDownload(url.GetText(), m_streamMode, false, nullptr, framework);
    }
    return zr::kFail;
}
