// CZWebBrowser and CZWebBrowserNP, the instance: the engine root borrowed
// from the pool, the viewer, the universe URL, the page parameters, the
// download requests tracked and their ends, and the browser's half of the
// IZWebBrowser calls (scripts, URLs, requests, the graphics port, the
// instance's shutdown). The window side, the streams and the version check
// have files of their own (WebBrowserNPWindow.cpp, WebBrowserNPStreams.cpp,
// WebBrowserNPUpgrade.cpp).
#include "host/WebBrowserNP.h"

#include "foundation/math/Random.h"
#include "foundation/runtime/MessageBox.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/MediaFileName.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkMgr.h"
#include "framework/loop/ScheduledViewer3D.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "host/Arguments.h"
#include "host/BrowserFuncs.h"
#include "host/DownloaderZWS.h"
#include "host/ScriptingObject_NP.h"
#include "render/viewers/Viewer3D.h"
#include "scene/world/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The camera option that shows the loading progress over the view.
constexpr uint32_t kLoadingProgressFlag = 0x08000000u;
// What EvaluateScript and LoadUniverseURL answer when there is nothing to
// do (no script text, no universe URL).
constexpr int32_t kNothingToDo = 0;

// The default finder, which answers the framework's own manager.
IZWebIntegrationLink* FrameworkWebIntegration(CZFramework& framework) {
    return &framework.WebIntegration();
}

// Shared by the instances in the process, so a change reaches those already running.
ZWebIntegrationLinkFinder g_webIntegration = FrameworkWebIntegration;

}  // namespace

void ZSetWebIntegrationLink(ZWebIntegrationLinkFinder link) {
    // Null brings the default back, so the finder stays callable.
    g_webIntegration = link ? link : FrameworkWebIntegration;
}

// ---- CZWebBrowser --------------------------------------------------------------------------

CZWebBrowser::CZWebBrowser() : m_poolFrameworksPresent(CZFrameworkMgr::GetInstance().HasFrameworks()) {
    ZSeedRandomFromTime();
}

CZWebBrowser::~CZWebBrowser() {
    m_universeURL = CZString();
}

// Null without a framework; the callers test for it before they report progress or ends.
IZWebIntegrationLink* CZWebBrowser::WebIntegration() const {
    return m_framework && g_webIntegration ? g_webIntegration(*m_framework) : nullptr;
}

CZViewMgr* CZWebBrowser::ViewMgr() const {
    return m_framework ? m_framework->GetViewMgr() : nullptr;
}

IZFramework* CZWebBrowser::GetFramework() {
    return m_framework;
}

CZInputMgr* CZWebBrowser::GetInputMgr() const {
    return m_framework ? m_framework->GetInputMgr() : nullptr;
}

int32_t CZWebBrowser::CreateFramework() {
    // The browser's window keys the sound output: without it no WAV sound
    // of the stream could ever play.
    CZFramework* framework =
        CZFrameworkMgr::GetInstance().CreateFramework(false, m_params.imageServerRequested, m_browserWindow);
    if (!framework) return zr::kFail;
    // The framework's build attaches its input manager; user input then
    // reaches the engine through HandleMessage.
    framework->Build();
    framework->SetStreamSourceURL(m_streamSourceURL.GetText());
    // Set after Build, so until here the accessors that go through m_framework answer null. The
    // owner follows, once the instance can answer for its framework.
    m_framework = framework;
    framework->WebIntegration().SetOwner(this);
    return zr::kOk;
}

// Harmless to repeat: without a framework it just clears the running mark. The viewer goes first,
// because taking it down needs the framework's view manager and scheduler.
void CZWebBrowser::ReleaseFramework() {
    m_running = false;
    if (!m_framework) return;
    DestroyViewer();
    // Cut before the teardown, so that the manager no longer has this instance as its owner while
    // the framework comes apart.
    m_framework->WebIntegration().ClearOwner();
    // An image-server framework is torn down and freed like any other: the
    // instance is its only owner, and nothing would ever free it otherwise.
    m_framework->Teardown();
    // The member is cleared before the framework goes back to its manager, so nothing called from
    // there can reach it through this instance.
    CZFramework* framework = m_framework;
    m_framework = nullptr;
    CZFrameworkMgr::GetInstance().ReleaseFramework(framework);
}

// Builds the viewer, attaches it to the window and then registers it. Registration follows the
// last step that can fail, so a failed viewer has nothing to unregister.
int32_t CZWebBrowser::CreateViewer() {
    CZViewMgr* views = ViewMgr();
    if (!views) return zr::kFail;
    // A viewer that failed to start is reset and goes.
    const auto fail = [this](int32_t code) {
        // A failure of Initialize comes before the member is set; the local pointer then frees the
        // viewer and this finds nothing to do.
        if (m_viewer) m_viewer->Reset();
        m_viewer.reset();
        return code;
    };
    auto viewer = std::make_unique<CZViewer3D>();
    int32_t result = viewer->Initialize(m_poolFrameworksPresent, m_framework, views);
    if (result < 0) return fail(result);
    if (!viewer->GetCamera()) views->ApplyCurrentCamera(viewer.get());
    // Moved into the member now, because AttachGraphPort works on m_viewer.
    m_viewer = std::move(viewer);
    result = AttachGraphPort();
    if (result < 0) return fail(result);
    // Registered with the update scheduler and the view manager.
    m_scheduledViewer = std::make_unique<CZScheduledViewer3D>(*m_viewer);
    if (CZUpdateScheduler* scheduler = m_framework->GetScheduler())
        scheduler->AddViewer(m_scheduledViewer.get());
    views->AddViewer(m_viewer.get());
    m_viewer->ClearOverlayFlags(CZViewer3D::kClipBoxClipping);
    m_viewer->MarkCameraChanged();
    // SetLoadingProgress takes the bar away again when the fraction reaches 1.
    if (m_framework->IsPoolListed()) m_viewer->SetOverlayFlags(kLoadingProgressFlag);
    if (m_params.backgroundGiven) m_viewer->SetBackgroundColor(m_params.background);
    // The interval is the reciprocal of the rate: 25 gives 0.04. Testing for a positive rate keeps
    // zero out of the division.
    if (m_params.frameRateGiven && m_params.targetFrameRate > 0.0f)
        m_viewer->m_frameInterval = 1.0f / m_params.targetFrameRate;
    // The flag dates from the constructor, before this instance made its own framework. If
    // frameworks were present then, the current viewer is left as it is.
    if (!m_poolFrameworksPresent) views->SetCurrentViewer(m_viewer.get());
    return zr::kOk;
}

// Undoes CreateViewer while the viewer still exists: the managers let go of it first, then the
// window does, and the object is freed last. Without a viewer it does nothing.
void CZWebBrowser::DestroyViewer() {
    if (!m_viewer) return;
    if (CZViewMgr* views = ViewMgr()) {
        // Otherwise the view manager would keep a pointer to a viewer that is about to be freed.
        if (views->GetCurrentViewerAlways() == m_viewer.get()) views->SetCurrentViewer(nullptr);
        if (m_scheduledViewer && m_framework->GetScheduler())
            m_framework->GetScheduler()->RemoveViewer(m_scheduledViewer.get());
        views->RemoveViewer(m_viewer.get());
    }
    // The scheduled viewer was built on a reference to m_viewer, so it must go before it.
    m_scheduledViewer.reset();
    DetachGraphPort();
    m_viewer->Reset();
    m_viewer.reset();
}

// Sets the clock to its start and leaves it stopped; StartUniverseClock sets it going. A viewer
// that cannot be made costs the whole framework, so after a failure PrepareForNewUniverse has to
// make a new one.
int32_t CZWebBrowser::CreateViewerAndStart() {
    if (!m_framework) return zr::kFail;
    if (CZClock* clock = m_framework->GetClock()) {
        clock->SetTime(ZRoundToTenth(clock->GetStartTime()));
        clock->SetBool(CZClock::kPlayingParam, false);
    }
    const int32_t result = CreateViewer();
    if (result < 0) {
        ReleaseFramework();
        return result;
    }
    m_running = true;
    return zr::kOk;
}

void CZWebBrowser::StartUniverseClock() {
    if (!m_framework) return;
    if (CZClock* clock = m_framework->GetClock()) {
        clock->SetTime(clock->GetTime());  // no pending advance
        clock->SetBool(CZClock::kPlayingParam, true);
    }
}

void CZWebBrowser::StopUniverseClock() {
    if (!m_framework) return;
    if (CZClock* clock = m_framework->GetClock()) {
        // Writing the present time back drops a pending advance here too, so the clock stops where
        // it stands.
        clock->SetTime(clock->GetTime());
        clock->SetBool(CZClock::kPlayingParam, false);
    }
}

// The sensor milestones: the browser sensor hears of the first chunk, the
// sensor manager starts with input, and is reset before a new universe.
void CZWebBrowser::OnFirstChunk() {
    // Browser event 1 marks the first chunk; OnRequestFinished fires event 0 for a finished
    // download.
    if (CZSensorMgr* sensors = m_framework ? m_framework->GetSensorMgr() : nullptr)
        sensors->FireBrowserEvent(1);
}

void CZWebBrowser::SetSensorStartFlags() {
    if (CZSensorMgr* sensors = m_framework ? m_framework->GetSensorMgr() : nullptr) sensors->Start();
}

void CZWebBrowser::ResetSensors() {
    if (CZSensorMgr* sensors = m_framework ? m_framework->GetSensorMgr() : nullptr) sensors->Reset();
}

// Takes down the view but keeps the framework, unlike ReleaseFramework. The world is left to the
// caller.
void CZWebBrowser::UnloadUniverse() {
    DestroyViewer();
    m_running = false;
}

void CZWebBrowser::PrepareForNewUniverse() {
    if (!m_framework) {
        // Without a framework (none could be made) the stream that follows is
        // refused where it needs one.
        (void)CreateFramework();
        return;
    }
    // A framework that is not running is used as it stands. Otherwise sensors and clock are
    // stopped and the viewer goes before the world it shows is unloaded.
    if (m_running) {
        ResetSensors();
        StopUniverseClock();
        UnloadUniverse();
        m_framework->UnloadWorld(0);
    }
}

// The loading bar moves, and the images, movies, sounds and actions that
// wait for the request hear of it through the page's queue.
void CZWebBrowser::OnRequestProgress(CZDownloadRequest* request, float fraction) {
    SetLoadingProgress(fraction);
    if (IZWebIntegrationLink* web = WebIntegration()) web->OnRequestProgress(request, fraction);
}

void CZWebBrowser::OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) {
    SetLoadingProgress(1.0f);
    if (IZWebIntegrationLink* web = WebIntegration()) web->OnFileDelivered(request, path);
}

void CZWebBrowser::SetLoadingProgress(float fraction) {
    // Compared with the last fraction before that is overwritten: 0.4 after 0.5 gives false, an
    // equal fraction gives true.
    m_progressNotLowered = fraction >= m_loadingFraction;
    m_loadingFraction = fraction;
    if (m_viewer) {
        m_viewer->SetLoadProgress(fraction);
        if (fraction >= 1.0f) m_viewer->ClearOverlayFlags(kLoadingProgressFlag);
    } else {
        // With no viewer to draw the bar, the instance's own area is marked for repainting
        // instead.
        InvalidateAll(false);
    }
}

void CZWebBrowser::TellRequestEnded(CZDownloadRequest* request, int32_t status) {
    if (IZWebIntegrationLink* web = WebIntegration()) web->OnRequestEnded(request, status);
}

bool CZWebBrowser::IsTracked(const CZDownloadRequest* request) const {
    return FindTracked(request) != nullptr;
}

// The token is compared as an address and not read through, so one that belongs to no tracked
// request is simply not found.
CZDownloadRequest* CZWebBrowser::FindTracked(const void* token) const {
    if (!token) return nullptr;
    for (CZDownloadRequest* r : m_requests)
        if (static_cast<const void*>(r) == token) return r;
    return nullptr;
}

// Holds one reference for a tracked request. Tracking the same request twice adds neither a
// reference nor a count, so the one release at its end stays in balance.
void CZWebBrowser::TrackRequest(CZDownloadRequest* request, CZDownloaderZWS* downloader) {
    if (request && !IsTracked(request)) {
        request->AddRef();
        m_requests.Append(request);
        if (request->IsExclusive())
            m_exclusiveRunning = true;
        else
            ++m_countedRunning;
    }
    // Listed by plain pointer, without ownership: StartRequest, for one, keeps its downloader in
    // m_current. An entry must therefore leave the list before its object is freed.
    if (downloader && m_downloaders.Find(downloader) < 0) m_downloaders.Append(downloader);
}

// Takes the downloader off the list and hands it back; it is not deleted here. Null when none
// serves the request.
CZDownloaderZWS* CZWebBrowser::TakeDownloaderOf(CZDownloadRequest* request) {
    for (int32_t i = 0; i < m_downloaders.GetCount(); ++i) {
        auto* d = static_cast<CZDownloaderZWS*>(m_downloaders.GetAt(i));
        if (d && d->GetRequest() == request) {
            m_downloaders.RemoveAt(i);
            return d;
        }
    }
    return nullptr;
}

// Removes the entry and its share of the running marks, but not the reference taken by
// TrackRequest. The caller still owes that release, and can use the request until then.
void CZWebBrowser::Untrack(CZDownloadRequest* request) {
    const int32_t index = m_requests.Find(request);
    if (index < 0) return;
    m_requests.RemoveAt(index);
    if (request->IsExclusive())
        m_exclusiveRunning = false;
    else if (m_countedRunning > 0)
        --m_countedRunning;
}

void CZWebBrowser::OnRequestFinished(CZDownloadRequest* request, int32_t status) {
    SetLoadingProgress(1.0f);
    // An end reported a second time, or after a cancel, stops here, because the request is no
    // longer tracked.
    if (!request || !IsTracked(request)) return;
    TakeDownloaderOf(request);
    // Done before anyone is told, so a listener that tries to cancel this request gets a failure
    // instead of releasing it again.
    Untrack(request);
    if (m_framework) {
        TellRequestEnded(request, status);
        // The page's browser sensor hears of every download that ended
        // well without leaving a file behind.
        if (status == CZDownloadRequest::kStateDone && !request->IsAsFile())
            if (CZSensorMgr* sensors = m_framework->GetSensorMgr()) sensors->FireBrowserEvent(0);
    }
    // The tracking reference goes last, since the lines above still read the request.
    request->Release();
}

int32_t CZWebBrowser::CancelRequest(CZDownloadRequest* request) {
    if (!request || !IsTracked(request)) return zr::kFail;
    // Untracked before Cancel, so an end reported from inside it finds nothing tracked and cannot
    // release the same reference twice.
    Untrack(request);
    if (CZDownloaderZWS* d = TakeDownloaderOf(request)) d->Cancel(false);
    return request->Release();
}

// Ends the requests in two passes: first those with a listed downloader, then what is left in the
// request list. Unlike CancelRequest, it tells the framework's listeners of each tracked request
// that it was cancelled.
void CZWebBrowser::CancelAllRequests(bool forgetOwners) {
    // Walks from the end, so that removing an entry does not shift those still to be visited.
    for (int32_t i = m_downloaders.GetCount() - 1; i >= 0; --i) {
        auto* d = static_cast<CZDownloaderZWS*>(m_downloaders.GetAt(i));
        m_downloaders.RemoveAt(i);
        if (!d) continue;
        CZDownloadRequest* request = d->GetRequest();
        const bool tracked = request && IsTracked(request);
        // Off the list before Cancel, for the same reason as in CancelRequest. The running marks
        // are not touched here, as they are reset together at the end.
        if (tracked) m_requests.RemoveAt(m_requests.Find(request));
        d->Cancel(forgetOwners);
        if (tracked) {
            if (m_framework) TellRequestEnded(request, CZDownloadRequest::kStateCancelled);
            request->Release();
        }
    }
    // These are requests whose downloader was not listed, so there is nothing to cancel but their
    // listeners and references still need their end.
    for (int32_t i = m_requests.GetCount() - 1; i >= 0; --i) {
        CZDownloadRequest* request = m_requests[i];
        m_requests.RemoveAt(i);
        if (m_framework) TellRequestEnded(request, CZDownloadRequest::kStateCancelled);
        request->Release();
    }
    m_exclusiveRunning = false;
    m_countedRunning = 0;
}

// Running downloads are cancelled first, because StartRequest answers busy while one is in
// progress. The old world is not unloaded here.
void CZWebBrowser::ReloadUniverse() {
    if (m_universeURL.IsEmpty()) return;
    StopUniverseClock();
    ResetSensors();
    CancelAllRequests(false);
    StartUniverseRequest();
}

void CZWebBrowser::OpenPlayerDownloadPage() {
    OpenURL(CZWebBrowserNP::kPlayerDownloadPage, true);
}

void CZWebBrowser::SetBackgroundColor(const CZColor& color) {
    // Kept in the parameters as well, so that a viewer created later starts with the same colour.
    m_params.background = color;
    m_params.backgroundGiven = true;
    if (m_viewer) {
        m_viewer->SetBackgroundColor(color);
        InvalidateAll(false);
    }
}

int32_t CZWebBrowser::SetUniverseURL(const char* text) {
    // A refused name leaves the earlier URL in place.
    if (!text || !ZIsMediaFileName(text, kStreamMediaKind)) return zr::kFail;
    m_universeURL = CZString(text);
    return zr::kOk;
}

int32_t CZWebBrowser::SetWebParam(const char* name, const char* value) {
    if (!name || !value || !m_framework) return zr::kFail;
    IZWebIntegrationLink* target = WebIntegration();
    return target ? target->SetWebParam(name, value) : zr::kFail;
}

int32_t CZWebBrowser::GetWebParam(const char* name, CZString& text, int32_t& length) {
    // Cleared before the checks, so a failure leaves an empty text and a length of 0.
    text = CZString();
    length = 0;
    if (!name || !m_framework) return zr::kFail;
    IZWebIntegrationLink* target = WebIntegration();
    return target ? target->GetWebParam(name, text, length) : zr::kFail;
}

void CZWebBrowser::ApplyFrameRate() {
    if (!m_viewer || !m_framework || !m_params.frameRateGiven || m_params.targetFrameRate <= 0.0f) return;
    const float interval = 1.0f / m_params.targetFrameRate;
    // An unchanged interval ends here and spares the scheduler the recalculation. A changed one
    // needs it, because the scheduler's timer was set for the old interval.
    if (m_viewer->m_frameInterval == interval) return;
    m_viewer->m_frameInterval = interval;
    if (CZUpdateScheduler* scheduler = m_framework->GetScheduler()) scheduler->RecomputeTimerInterval();
}

// ---- CZWebBrowserNP ----------------------------------------------------------------------------

CZWebBrowserNP::CZWebBrowserNP(NPP instance, uint16_t mode, const CZArguments& arguments)
    : m_instance(instance), m_mode(mode) {
    m_params.Read(arguments);
    m_windowless = m_params.windowless;
}

// Shutdown runs here and not in the base destructor, because taking the viewer down calls
// DetachGraphPort, which this class implements and which is out of reach once its part is gone.
CZWebBrowserNP::~CZWebBrowserNP() {
    Shutdown();
}

int32_t CZWebBrowserNP::AttachHost() {
    // The browser's own window: no browser of this platform has a
    // foreground window to offer, so both versions ask the browser.
    void* window = nullptr;
    // A browser that gives no window does not stop the attachment; m_browserWindow then keeps its
    // earlier value.
    if (NPN_GetValue(m_instance, NPNVnetscapeWindow, &window) == NPERR_NO_ERROR) m_browserWindow = window;
    // An instance has one framework at a time, so attaching again while it exists fails.
    if (m_framework) return zr::kFail;
    return CreateFramework() == zr::kOk ? zr::kOk : zr::kFail;
}

void CZWebBrowserNP::SetTargetFrameRate(float rate) {
    const bool imageServer = m_params.imageServerRequested;
    m_params.SetTargetFrameRate(rate);
    // The framework was created with the old flag, and StartUniverseRequest passes the flag on, so
    // a new rate may not change it once a framework exists.
    if (m_framework) m_params.imageServerRequested = imageServer;
    ApplyFrameRate();
}

void CZWebBrowserNP::SetMinSamples(int32_t samples) {
    m_params.SetMinSamples(samples);
}

void CZWebBrowserNP::SetMaxSamples(int32_t samples) {
    m_params.SetMaxSamples(samples);
}

int32_t CZWebBrowserNP::SetUniverseURLAndReload(const char* text) {
    const int32_t result = SetUniverseURL(text);
    if (result == zr::kOk && m_sourceStreamFinished) ReloadUniverse();
    return result;
}

// Created on first request. The creation's reference belongs to this instance until Shutdown, and
// each call adds one more for the caller, so after the first call the count stands at 2.
NPObject* CZWebBrowserNP::GetScriptableObject() {
    if (!m_scriptingObject) {
        NPObject* object = NPN_CreateObject(m_instance, CZScriptingObject_NP::GetClass());
        if (!object) return nullptr;
        m_scriptingObject = CZScriptingObject_NP::FromObject(object);
        m_scriptingObject->Bind(this);
    }
    return NPN_RetainObject(m_scriptingObject->GetHeader());
}

void CZWebBrowserNP::OnRequestFinished(CZDownloadRequest* request, int32_t status) {
    if (request) {
        // The reference held for the browser's notification (or by the
        // source stream) goes back, only when this instance holds one.
        const int32_t pending = m_notifyPending.Find(request);
        if (pending >= 0) {
            m_notifyPending.RemoveAt(pending);
            request->Release();
        }
        // For a tracked request, the reference taken by TrackRequest keeps it alive through this
        // call although the one for the notification has just gone.
        CZWebBrowser::OnRequestFinished(request, status);
    }
    // Follows the base class, which has by then taken a tracked request's downloader off its list.
    DropDownloaderOf(request);
}

// Runs the text on the page's document, which is reached through the window object. The script's
// own answer is thrown away; the result tells just whether it ran.
int32_t CZWebBrowserNP::EvaluateScript(const char* text) {
    if (!text || !*text) return kNothingToDo;
    NPObject* window = nullptr;
    if (NPN_GetValue(m_instance, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window) return zr::kFail;
    int32_t result = zr::kFail;
    NPVariant document{};
    document.type = NPVariantType_Void;
    const bool gotDocument =
        NPN_GetProperty(m_instance, window, NPN_GetStringIdentifier("document"), &document);
    if (gotDocument && document.type == NPVariantType_Object && document.value.objectValue) {
        // The browser takes a counted string, so the length leaves out the closing NUL.
        NPString script{text, static_cast<uint32_t>(std::strlen(text))};
        NPVariant answer{};
        answer.type = NPVariantType_Void;
        if (NPN_Evaluate(m_instance, document.value.objectValue, &script, &answer)) {
            result = zr::kOk;
            NPN_ReleaseVariantValue(&answer);
        }
    }
    // The document and the window were handed over with references of their own, so both go back
    // whether or not the script ran.
    if (gotDocument) NPN_ReleaseVariantValue(&document);
    NPN_ReleaseObject(window);
    return result;
}

void CZWebBrowserNP::OpenURL(const char* url, bool newWindow) {
    if (!m_instance || !url) return;
    // The target _self loads into the frame that holds the plug-in and so replaces its page;
    // _blank opens a new window.
    NPN_GetURL(m_instance, url, newWindow ? "_blank" : "_self");
}

// Starts one download at a time. The finished request comes back through OnRequestFinished, which
// undoes the tracking and the extra reference taken here.
int32_t CZWebBrowserNP::StartRequest(CZDownloadRequest* request) {
    if (!m_instance || !request || request->GetURL().IsEmpty()) return zr::kFail;
    // m_current is tested as well, because replacing it would free a downloader that the list may
    // still point to.
    if (IsDownloadRunning() || m_current) return zr::kBusy;
    m_current = std::make_unique<CZDownloaderZWS_NP>();
    m_currentStream = nullptr;
    m_current->Bind(this, request);
    TrackRequest(request, m_current.get());
    if (m_framework && m_framework->IsPoolListed() && m_viewer && request->GetMode() == 0)
        m_viewer->SetOverlayFlags(kLoadingProgressFlag);
    // The browser carries the bare pointer until it notifies, so this reference is taken before
    // the call. It keeps the request alive even if its tracking ends first.
    request->AddRef();
    m_notifyPending.Append(request);
    if (NPN_GetURLNotify(m_instance, request->GetURL().GetText(), nullptr, request) != NPERR_NO_ERROR)
        OnRequestFinished(request, CZDownloadRequest::kStateNetworkError);
    // A refusal by the browser is reported through OnRequestFinished as a network error, so
    // zr::kOk here means that the request was taken on and not that it is running.
    return zr::kOk;
}

int32_t CZWebBrowserNP::CancelRequest(CZDownloadRequest* request) {
    // The base class unlists and cancels the downloader while the object still exists; dropping it
    // comes afterwards.
    const int32_t result = CZWebBrowser::CancelRequest(request);
    DropDownloaderOf(request);
    return result;
}

// Hands the text back unchanged, with null as an empty text; a relative URL is left for the
// browser to resolve against the page.
int32_t CZWebBrowserNP::ResolveURL(const char* url, CZString& out) {
    out = CZString(url ? url : "");
    return zr::kOk;
}

void CZWebBrowserNP::CancelAllRequests(bool forgetOwners) {
    // The base class calls Cancel through the plain pointers in its list, so m_current must
    // outlive this call.
    CZWebBrowser::CancelAllRequests(forgetOwners);
    DropCurrentDownloader();
}

void CZWebBrowserNP::Stop() {
    // The requests go while the framework is still there, so its listeners hear of the
    // cancellation. Shutdown uses the opposite order and they hear nothing.
    CancelAllRequests(false);
    ReleaseFramework();
    InvalidateAll(false);
}

int32_t CZWebBrowserNP::LoadUniverseURL() {
    if (m_universeURL.IsEmpty()) return kNothingToDo;
    // StartRequest would answer busy as long as m_current held a downloader.
    DropCurrentDownloader();
    return StartUniverseRequest();
}

int32_t CZWebBrowser::StartUniverseRequest() {
    // The creator's reference is given back on the last line; a started download lives on through
    // those taken by TrackRequest and for the notification.
    auto* request = new CZDownloadRequest();
    request->Init(m_universeURL.GetText(), false, CZDownloadRequest::kModeReplace,
                  m_params.imageServerRequested, CZDownloadRequest::kPriorityNormal, nullptr, nullptr,
                  nullptr);
    // A refused start (busy with another download, no instance or no URL)
    // leaves nothing running; the request is let go below either way.
    (void)StartRequest(request);
    return request->Release();
}

// Needs both a window record from the browser and a viewer, in windowless mode too. CreateViewer
// treats a failure here as the failure of the whole viewer.
int32_t CZWebBrowserNP::AttachGraphPort() {
    if (!m_record.window || !m_viewer) return zr::kFail;
    const int32_t width = static_cast<int32_t>(std::min<uint32_t>(m_record.width, INT32_MAX));
    const int32_t height = static_cast<int32_t>(std::min<uint32_t>(m_record.height, INT32_MAX));
    int32_t result = zr::kFail;
    if (m_windowless) {
        result = m_viewer->AttachWindowlessPort(this, width, height);
    } else {
        result = m_viewer->AttachToWindow(this, m_subclassed, width, height, false, m_params.hardwareAccel,
                                          m_params.minSamples, m_params.maxSamples);
    }
    if (result < 0) return result;
    ApplyFrameRate();
    // Set after the attachment has succeeded, so DetachGraphPort does not undo one that was never
    // made.
    m_portAttached = true;
    if (ZBrowserMinorVersion() == 12 && m_framework && m_framework->GetScheduler())
        m_framework->GetScheduler()->SetAdaptiveRate(true);
    return result;
}

// Can be repeated: the mark is cleared at the end, so a second call does nothing to the viewer.
void CZWebBrowserNP::DetachGraphPort() {
    if (m_viewer && m_portAttached) {
        if (m_windowless)
            m_viewer->DetachWindowlessPort();
        else
            m_viewer->DetachWindow();
    }
    m_portAttached = false;
}

bool CZWebBrowserNP::IsAutoUpgradeDue() {
    // An exclusive download in progress holds the check back even when it is due.
    return !m_exclusiveRunning && IsUpgradeCheckDue();
}

void CZWebBrowserNP::OnOutOfMemory() {
    m_outOfMemory = true;
    // Paused before the message is shown, so the engine's timer does not run on while the user
    // reads it.
    if (m_running && m_framework && m_framework->GetScheduler()) m_framework->GetScheduler()->PauseTimer();
    ZShowMessage(kMessageError, kOutOfMemoryText, kOutOfMemoryTitle);
}

void CZWebBrowserNP::Shutdown() {
    // Without a framework the cancellations below tell no listeners, as those belonged to it and
    // are gone.
    ReleaseFramework();
    m_versionStreams.clear();
    CancelAllRequests(true);
    // Notifications that never came: their references go back now, since no
    // call of the browser reaches this instance after its destruction.
    for (CZDownloadRequest* request : m_notifyPending) request->Release();
    m_notifyPending.RemoveAll();
    m_record = NPWindow{};
    if (m_scriptingObject) {
        CZScriptingObject_NP* object = m_scriptingObject;
        // The member is cleared before the release, so a second Shutdown does not release the
        // object again.
        m_scriptingObject = nullptr;
        // Page script may hold the object longer than the instance lives. Unbinding makes its
        // later calls answer false instead of reaching a deleted instance.
        object->Bind(nullptr);
        NPN_ReleaseObject(object->GetHeader());
    }
    DetachWindowServices();
    m_browserWindow = nullptr;
}
