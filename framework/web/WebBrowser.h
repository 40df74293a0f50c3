#pragma once
// IZWebBrowser: the plug-in instance as the engine sees it. The stream
// downloader reports its milestones and progress through it, the
// web-integration manager starts and cancels downloads and evaluates page
// script through it, and the update scheduler reaches the instance's
// framework. The plug-in instance implements it.
//
// Download statuses passed to OnRequestFinished: 3 done, 4 network error,
// 5 cancelled.
#include <cstdint>

class CZDownloadRequest;
class CZFilePath;
class CZString;
class IZFramework;

class IZWebBrowser {
public:
    virtual ~IZWebBrowser() = default;

    // Section 0 of a universe stream was read (the browser sensor fires).
    virtual void OnFirstChunk() = 0;
    // A request's transfer advanced to this fraction (0 ... 1).
    virtual void OnRequestProgress(CZDownloadRequest* request, float fraction) = 0;
    // An as-file request's data arrived as a local file.
    virtual void OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) = 0;
    // A request ended with the status.
    virtual void OnRequestFinished(CZDownloadRequest* request, int32_t status) = 0;
    // The viewer milestone: the clock is set to its start, the viewer and its
    // graphics port are made; 7, or a negative result (the framework is then
    // released).
    [[nodiscard]] virtual int32_t CreateViewerAndStart() = 0;
    // The clock milestone: the universe clock runs.
    virtual void StartUniverseClock() = 0;
    // The sensor milestone: the sensor manager starts and takes input.
    virtual void SetSensorStartFlags() = 0;
    virtual void UnloadUniverse() = 0;
    virtual void StopUniverseClock() = 0;
    virtual void ResetSensors() = 0;
    // Before section 0 of a Replace download: a framework is made when there
    // is none, else the running universe is unloaded.
    virtual void PrepareForNewUniverse() = 0;
    virtual void SetRunning(bool running) = 0;
    // Evaluates page script in the page's document: 7, -1, or 0 for no text.
    [[nodiscard]] virtual int32_t EvaluateScript(const char* text) = 0;
    // Opens a URL in a new window or in the page's own.
    virtual void OpenURL(const char* url, bool newWindow) = 0;
    // Starts a request: 7, -8 while another download runs, -1 without one.
    [[nodiscard]] virtual int32_t StartRequest(CZDownloadRequest* request) = 0;
    // Cancels a tracked request: the references left, or -1 when not tracked.
    virtual int32_t CancelRequest(CZDownloadRequest* request) = 0;
    virtual void ReloadUniverse() = 0;
    virtual void OpenPlayerDownloadPage() = 0;
    virtual bool IsDownloadRunning() = 0;
    // The URL as the browser resolves it; 7.
    [[nodiscard]] virtual int32_t ResolveURL(const char* url, CZString& out) = 0;
    virtual void Focus(bool take) = 0;
    // The instance's framework, null while it has none.
    virtual IZFramework* GetFramework() = 0;
    // Cancels every download; with forgetOwners the downloaders report nothing more.
    virtual void CancelAllRequests(bool forgetOwners) = 0;
    virtual void Stop() = 0;
    // Loads the universe URL again: 0 when there is none.
    virtual int32_t LoadUniverseURL() = 0;
    [[nodiscard]] virtual int32_t AttachGraphPort() = 0;
    virtual void DetachGraphPort() = 0;
    virtual bool IsAutoUpgradeDue() = 0;
};
