#pragma once
// CZDownloadQueue: the page's download queue. Page script ("ZDownload_" and
// "ZDownloadIVX_" names), images, movies, sounds and download actions queue
// further streams and media files here; the queue starts them through the
// plug-in instance one at a time, highest priority first, and when a request
// ends it runs the page's success or error script and, once the queue is
// empty, the page's empty-queue script.
//
// The queue holds one reference to every request it lists. Requesters are
// borrowed. Every script goes through the web-integration manager's filter.
//
// Callbacks (requesters told of an end, page scripts, the instance) may call
// back into the queue: lists are walked by index with re-checks, a request
// in use is held by a reference of its own, and nothing is remembered across
// a callback that the callback could have changed.
#include "foundation/text/String.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/web/WebIntegrationMgr.h"

#include <cstdint>

class CZDownloadQueue final : public IZWebDownloadCommands {
public:
    // The stream-download mode before "ZDownloadIVX_Mode" set one.
    static constexpr int32_t kModeUnset = 5;

    explicit CZDownloadQueue(CZWebIntegrationMgr& manager) : m_mgr(manager) {}
    ~CZDownloadQueue() override;
    CZDownloadQueue(const CZDownloadQueue&) = delete;
    CZDownloadQueue& operator=(const CZDownloadQueue&) = delete;

    // Queues a stream (a name ending in ".ivx") in a download mode: 7, or -1
    // without an owner or for another name. In image-server mode a mode other
    // than Replace is exclusive and starts at once.
    [[nodiscard]] int32_t StartDownload(const char* url, int32_t mode, bool exclusive,
                                        IZDownloadRequester* requester, CZFramework& framework);
    // Queues a media file of a kind (1 streams, 3 images, 4 movies, 5 sounds),
    // or adds the requester to the waiting as-file request of the same URL:
    // 7, or -1. In image-server mode the request is exclusive and the queue
    // starts at once.
    [[nodiscard]] int32_t StartNamedDownload(const char* url, int32_t mediaKind, bool exclusive,
                                             IZDownloadRequester* requester, CZFramework& framework);
    // The requester leaves every queued request that lists it; a request left
    // without requesters ends as cancelled (error script, empty-queue
    // script). 7 when it was listed, else -1.
    [[nodiscard]] int32_t CancelDownloadsOf(IZDownloadRequester* requester);
    // The requester leaves every queued request; nothing is cancelled. 7
    // when it was listed, else -1.
    [[nodiscard]] int32_t RemoveRequesterFromAll(IZDownloadRequester* requester);
    // Starts waiting requests, highest priority (oldest among equals) first,
    // until the instance is busy. True when one was started or one still
    // waits.
    bool StartQueuedDownloads();
    // The instance runs a download or a request waits in the queue.
    bool IsDownloadBusy();

    // ---- The manager's download family -------------------------------------------------
    [[nodiscard]] int32_t SetDownloadParam(const char* name, const char* value,
                                           CZFramework& framework) override;
    void StartQueue(CZFramework& framework) override;
    bool HasWaitingRequests() const override;
    void AppendRequestURLs(CZString& out, bool started) const override;
    void OnRequestEnded(CZDownloadRequest* request, int32_t status) override;
    // Only a request of this queue is passed on; a file only when the request
    // asked for one and the path is set.
    void OnRequestProgress(CZDownloadRequest* request, float fraction) override;
    void OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) override;
    void CancelQueue() override;

    // ---- Inspection --------------------------------------------------------------------
    const CZDownloadRequestPtrFArray& GetRequests() const { return m_queue; }
    int32_t GetPriority() const { return m_priority; }
    bool IsAutoStart() const { return m_autoStart; }

private:
    void Enqueue(CZDownloadRequest* request);
    int32_t FindLastWaiting() const;
    // Takes the listed request out of the queue; the queue's reference
    // passes to the caller.
    bool Take(CZDownloadRequest* request);
    // Runs a script and, once the queue is empty, the empty-queue script.
    void EvaluatePageScript(const CZString& script);
    [[nodiscard]] int32_t SetOption(const char* name, const char* value);
    [[nodiscard]] int32_t SetStreamOption(const char* name, const char* value, CZFramework& framework);

    CZWebIntegrationMgr& m_mgr;
    CZDownloadRequestPtrFArray m_queue;  // ascending priority; one reference each
    int32_t m_priority = CZDownloadRequest::kPriorityNormal;
    CZString m_successScript;
    CZString m_errorScript;
    CZString m_emptyScript;
    bool m_autoStart = true;
    bool m_starting = false;
    CZString m_streamURL;
    int32_t m_streamMode = kModeUnset;
};
