#pragma once
// The plug-in instance: one per embedded object of a page.
//
// CZWebBrowser is the host-independent half: it borrows the instance's
// engine root (a CZFramework from the process-wide pool), owns the 3D viewer,
// the universe URL and the download requests it tracks, and implements
// IZWebBrowser, through which the downloader, the web integration and the
// update scheduler call back into the instance. CZWebBrowserNP binds it to
// the browser: the NPP, the window record the browser gave, the downloader
// the browser's current stream feeds, the scripting object, and the window
// side: the host window's messages, painting, printing and the six
// IZViewer3DOwner operations. Both live in WebBrowserNP.cpp, the window side
// in WebBrowserNPWindow.cpp, the browser's streams in WebBrowserNPStreams.cpp
// and the version check in WebBrowserNPUpgrade.cpp.
//
// Downloads run one at a time. A request the instance asked the browser for
// travels as the notifyData of NPN_GetURLNotify; the instance only ever
// compares that pointer with the requests it tracks and never reads through
// it, so a stream or notification of a request that was cancelled (or a
// notifyData the instance never handed out) is recognised and refused.
#include "foundation/containers/PtrArray.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/web/WebBrowser.h"
#include "framework/web/WebIntegrationMgr.h"
#include "host/NPAPI.h"
#include "host/PageParameters.h"
#include "host/UpgradeChecker.h"
#include "platform/windows/DeviceContext.h"
#include "platform/windows/HostWindow.h"
#include "render/viewers/Viewer3DOwner.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZArguments;
class CZDownloaderZWS;
class CZDownloaderZWS_NP;
class CZFramework;
class CZInputMgr;
struct CZScriptingObject_NP;
class CZViewMgr;
class CZViewer3D;
class IZScheduledViewer;

// Finds the web-integration manager of a framework (IZWebIntegrationLink,
// framework/web/WebIntegrationMgr.h): the framework's own unless a test
// installs another; null restores the framework's own. A finder that answers
// null makes the web-parameter calls answer -1 and request ends go unheard.
using ZWebIntegrationLinkFinder = IZWebIntegrationLink* (*)(CZFramework& framework);
void ZSetWebIntegrationLink(ZWebIntegrationLinkFinder link);

class CZWebBrowser : public IZWebBrowser, public IZViewer3DOwner {
public:
    // The stream kind of ZIsMediaFileName.
    static constexpr int32_t kStreamMediaKind = 1;

    CZWebBrowser();
    ~CZWebBrowser() override;
    CZWebBrowser(const CZWebBrowser&) = delete;
    CZWebBrowser& operator=(const CZWebBrowser&) = delete;

    // ---- IZWebBrowser (base behaviour) ------------------------------------------------
    void OnFirstChunk() override;
    void OnRequestProgress(CZDownloadRequest* request, float fraction) override;
    void OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) override;
    void OnRequestFinished(CZDownloadRequest* request, int32_t status) override;
    [[nodiscard]] int32_t CreateViewerAndStart() override;
    void StartUniverseClock() override;
    void SetSensorStartFlags() override;
    void UnloadUniverse() override;
    void StopUniverseClock() override;
    void ResetSensors() override;
    void PrepareForNewUniverse() override;
    void SetRunning(bool running) override { m_running = running; }
    int32_t CancelRequest(CZDownloadRequest* request) override;
    void ReloadUniverse() override;
    void OpenPlayerDownloadPage() override;
    bool IsDownloadRunning() override { return m_exclusiveRunning || m_countedRunning > 0; }
    IZFramework* GetFramework() override;
    void CancelAllRequests(bool forgetOwners) override;

    // ---- Framework and viewer -----------------------------------------------------------
    // Takes a framework from the pool and builds it; 7, or -1 when the pool
    // gave none.
    [[nodiscard]] int32_t CreateFramework();
    // Gives the framework back to the pool (after tearing it down).
    void ReleaseFramework();
    [[nodiscard]] int32_t CreateViewer();
    void DestroyViewer();
    CZFramework* GetEngine() const { return m_framework; }
    CZViewer3D* GetViewer() const { return m_viewer.get(); }
    // The framework's input manager, while the instance has a framework.
    CZInputMgr* GetInputMgr() const;

    // ---- Page parameters and state ------------------------------------------------------
    void SetBackgroundColor(const CZColor& color);
    // Accepted (7) only for a stream file name; otherwise -1 and the URL unchanged.
    [[nodiscard]] int32_t SetUniverseURL(const char* text);
    const CZString& GetUniverseURL() const { return m_universeURL; }
    // The web-integration manager's parameters: -1 without a framework.
    [[nodiscard]] int32_t SetWebParam(const char* name, const char* value);
    [[nodiscard]] int32_t GetWebParam(const char* name, CZString& text, int32_t& length);
    void SetLoadingProgress(float fraction);
    void TrackRequest(CZDownloadRequest* request, CZDownloaderZWS* downloader);
    bool IsTracked(const CZDownloadRequest* request) const;
    // The tracked request whose address is `token`, compared, never read
    // through; null for none.
    CZDownloadRequest* FindTracked(const void* token) const;
    int32_t GetTrackedCount() const { return m_requests.GetCount(); }
    int32_t GetDownloaderCount() const { return m_downloaders.GetCount(); }

    bool IsRunning() const { return m_running; }
    // The page parameters as read and set since (rate, multisamples,
    // background, image-server request).
    const CZPageParameters& GetParameters() const { return m_params; }
    float GetLoadingFraction() const { return m_loadingFraction; }
    bool IsProgressNotLowered() const { return m_progressNotLowered; }

    // ---- Version check (nothing in the player starts it; WebBrowserNPUpgrade.cpp) -------
    // The user's consent and the time of the last check live under this key
    // of the per-user settings (platform/system/Settings.h): "AutoUpgrade", one
    // byte, 1 when the user agreed to checks; "Time", 8 bytes, seconds since
    // 1970 (little-endian). Both binary values.
    static constexpr const char* kUpgradeKeyPath = "Software\\Varnel Technologies\\ILVOPlayer";
    static constexpr const char* kUpgradeVendorKeyPath = "Software\\Varnel Technologies";
    // Seconds from one check to the next (ten days).
    static constexpr int64_t kUpgradeCheckInterval = 864000;
    static constexpr const char* kAutoUpgradeQuestion =
        "Would you like the Varnel 3D Viewer to periodically check for newer versions\nof the Player on the "
        "Varnel Technologies website?";
    static constexpr const char* kAutoUpgradeTitle = "Varnel 3D Viewer Auto-upgrade";

    // Due when the user agreed and the last check is ten days or more ago;
    // a due check stores the time now. Asks the user first when the key is
    // missing.
    bool IsUpgradeCheckDue();
    // The stored consent (0 unless it is a non-zero byte) and last check
    // time (now when none is stored); the user is asked when the key is
    // missing. 7, or -1 when the settings cannot be had or the last value
    // read failed.
    [[nodiscard]] int32_t ReadAutoUpgrade(uint8_t& consent, int64_t& time);
    // Asks the user whether to check from time to time and stores the
    // answer and the time now: 7, or -1 when the key or a value could not
    // be written (consent 0).
    [[nodiscard]] int32_t AskAutoUpgrade(uint8_t& consent, int64_t& time);
    // 7, or -1 when the key is missing or the value could not be written.
    [[nodiscard]] int32_t WriteUpgradeTime(int64_t time);

    // The idle placeholder: the client rectangle's black outline into the
    // window's surface (nothing without a window) unless loading progresses
    // or the URL is empty or names a loader; then progress not lowered is cleared.
    void PaintIdle(ZHostWindow* window, ZDeviceContext* dc);

protected:
    // Invalidates the whole window area (the null rectangle of the owner's
    // InvalidateRect).
    virtual void InvalidateAll(bool force) = 0;
    // The web integration's end-of-request report (success or error script).
    void TellRequestEnded(CZDownloadRequest* request, int32_t status);
    void ApplyFrameRate();
    // Drops the first downloader bound to the request from the list; answers it.
    CZDownloaderZWS* TakeDownloaderOf(CZDownloadRequest* request);
    void Untrack(CZDownloadRequest* request);
    CZViewMgr* ViewMgr() const;
    IZWebIntegrationLink* WebIntegration() const;
    // Makes a universe request (not as a file, mode Replace, exclusive in
    // image-server mode) and starts it; answers the count left after the
    // creator's reference is released.
    int32_t StartUniverseRequest();

    CZFramework* m_framework = nullptr;
    std::unique_ptr<CZViewer3D> m_viewer;
    // The viewer as the update scheduler drives it, while registered.
    std::unique_ptr<IZScheduledViewer> m_scheduledViewer;
    CZPageParameters m_params;
    bool m_exclusiveRunning = false;
    int32_t m_countedRunning = 0;
    float m_loadingFraction = 0.0f;
    CZString m_universeURL;
    // The URL of the universe stream being read, as the browser delivered it.
    CZString m_streamSourceURL;
    void* m_browserWindow = nullptr;
    bool m_poolFrameworksPresent = false;
    bool m_running = false;
    bool m_progressNotLowered = false;
    CZDownloadRequestPtrFArray m_requests;
    CZPtrArray m_downloaders;  // CZDownloaderZWS*, borrowed
};

class CZWebBrowserNP final : public CZWebBrowser {
public:
    // The text of the out-of-memory box.
    static constexpr const char* kOutOfMemoryText =
        "The Varnel 3D Viewer has run out of memory.&&Please increase the memory allocation for your browser "
        "or close other applications and try again.";
    static constexpr const char* kOutOfMemoryTitle = "Varnel 3D Viewer";
    // The window property that names the instance of a subclassed window.
    static constexpr const char* kWindowProperty = "VarnelPlayer";
    // Where the player can be downloaded.
    static constexpr const char* kPlayerDownloadPage = "https://www.varnel.com/player/download.html";
    // The host timer that runs the engine's timers.
    static constexpr uint32_t kEngineTimerId = 0x5A33;
    // The write size a version-file stream of unknown length is offered once
    // its 16 bytes are held.
    static constexpr int32_t kVersionDrainSize = 4096;

    // Reads the page parameters in their fixed order.
    CZWebBrowserNP(NPP instance, uint16_t mode, const CZArguments& arguments);
    ~CZWebBrowserNP() override;

    // ---- IZWebBrowser (browser behaviour) -------------------------------------------------
    void OnRequestFinished(CZDownloadRequest* request, int32_t status) override;
    [[nodiscard]] int32_t EvaluateScript(const char* text) override;
    void OpenURL(const char* url, bool newWindow) override;
    [[nodiscard]] int32_t StartRequest(CZDownloadRequest* request) override;
    int32_t CancelRequest(CZDownloadRequest* request) override;
    [[nodiscard]] int32_t ResolveURL(const char* url, CZString& out) override;
    void Focus(bool take) override;
    void CancelAllRequests(bool forgetOwners) override;
    void Stop() override;
    int32_t LoadUniverseURL() override;
    [[nodiscard]] int32_t AttachGraphPort() override;
    void DetachGraphPort() override;
    bool IsAutoUpgradeDue() override;

    // ---- IZViewer3DOwner (WebBrowserNPWindow.cpp) -------------------------------------
    void SetCapture(bool on) override;
    void InvalidateRect(const ZRect& rect, int32_t force) override;
    void GetWindowRect(ZRect& rect) override;
    void GetClientRect(ZRect& rect) override;
    int32_t GetCursorPos(int16_t& x, int16_t& y) override;
    bool IsCursorInside() override;

    // ---- The instance -----------------------------------------------------------------------
    // The browser window and the framework: 7, or -1 when a framework exists.
    [[nodiscard]] int32_t AttachHost();
    void SetTargetFrameRate(float rate);
    // SetUniverseURL; once accepted after the source stream finished, the
    // universe is reloaded.
    [[nodiscard]] int32_t SetUniverseURLAndReload(const char* text);
    void SetMinSamples(int32_t samples);
    void SetMaxSamples(int32_t samples);
    // The scripting object, retained once for the caller; null on failure.
    NPObject* GetScriptableObject();
    // The source stream's downloader (owned by the instance), null once the
    // source stream has finished.
    CZDownloaderZWS_NP* BeginSourceStream(const char* url);
    void OnOutOfMemory();
    // Releases everything the instance holds of the engine and the browser;
    // safe to run again.
    void Shutdown();

    // ---- Streams (the browser's calls from PluginEntry.cpp; WebBrowserNPStreams.cpp) ---
    // Which downloader a new stream feeds: 0 when accepted (stype set), or
    // refused with NPN_DestroyStream.
    NPError OnNewStream(NPStream* stream, uint16_t* stype);
    int32_t OnWriteReady(NPStream* stream);
    int32_t OnWrite(NPStream* stream, int32_t len, void* buffer);
    NPError OnDestroyStream(NPStream* stream, NPReason reason);
    void OnStreamAsFile(NPStream* stream, const char* fname);
    void OnURLNotify(NPReason reason, void* notifyData);
    static int32_t StatusOfReason(NPReason reason);
    // The checker a version-file stream feeds (the stream compared only), or null.
    CZUpgradeChecker_NP* GetVersionChecker(const NPStream* stream) const;

    // ---- Window (WebBrowserNPWindow.cpp) ----------------------------------------------
    void SetWindow(const NPWindow* record);
    int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled);
    void Paint(ZHostWindow* window, const ZHostRect* area);
    void Print(ZDeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height);
    // The size a windowed print renders at before it is stretched onto the
    // page: both sides shrink by 0.9 until neither is above 512.
    static void GetPrintBitmapSize(int32_t width, int32_t height, int32_t& bitmapWidth,
                                   int32_t& bitmapHeight);
    // Runs the engine's due timers and re-arms the host timer for the next one.
    void ServiceEngineTimers();
    void RearmEngineTimer();

    NPP GetInstance() const { return m_instance; }
    uint16_t GetMode() const { return m_mode; }
    bool IsWindowless() const { return m_windowless; }
    bool IsPortAttached() const { return m_portAttached; }
    bool IsOutOfMemory() const { return m_outOfMemory; }
    bool IsSourceStreamFinished() const { return m_sourceStreamFinished; }
    CZDownloaderZWS_NP* GetCurrentDownloader() const { return m_current.get(); }
    ZHostWindow* GetSubclassedWindow() const { return m_subclassed; }
    const NPWindow& GetWindowRecord() const { return m_record; }

protected:
    void InvalidateAll(bool force) override;

private:
    // A downloader that neither failed nor was cancelled.
    CZDownloaderZWS_NP* UsableDownloader() const;
    // Resets and deletes the current downloader.
    void DropCurrentDownloader();
    // Resets and deletes the current downloader when it serves the request.
    void DropDownloaderOf(const CZDownloadRequest* request);
    void AttachWindowServices(ZHostWindow* window);
    // Detaches the handler and stops routing the services to the window.
    void DetachWindowServices();
    void StopRouting();
    void SyncCursor();
    // The pointer position last seen in a mouse message (window pixels).
    void NotePointer(uint32_t message, int64_t lParam);
    // A windowless mouse message's position (browser-surface pixels) made
    // relative to the element, whose top left is the record's x and y.
    int64_t ToElementPosition(int64_t lParam) const;

    NPP m_instance = nullptr;
    uint16_t m_mode = 0;
    NPWindow m_record{};
    bool m_windowless = false;
    bool m_portAttached = false;
    bool m_outOfMemory = false;
    std::unique_ptr<CZDownloaderZWS_NP> m_current;
    // The browser stream that feeds the current downloader (compared only).
    const NPStream* m_currentStream = nullptr;
    bool m_sourceStreamFinished = false;
    ZHostWindow* m_subclassed = nullptr;
    ZHostWindow* m_servicesWindow = nullptr;  // the window the process services are routed to
    CZScriptingObject_NP* m_scriptingObject = nullptr;
    // Version-file streams and their checkers. Shared, so that a stream the
    // browser ends while its checker asks the user outlives the question.
    struct VersionStream {
        const NPStream* stream = nullptr;
        std::shared_ptr<CZUpgradeChecker_NP> checker;
    };
    std::vector<VersionStream> m_versionStreams;
    // Requests waiting for the browser's notification (one reference each).
    CZDownloadRequestPtrFArray m_notifyPending;
    int32_t m_pointerX = 0, m_pointerY = 0;
    bool m_pointerKnown = false;
    uint32_t m_shownCursor = 0;
    bool m_shutDown = false;
};
