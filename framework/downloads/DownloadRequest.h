#pragma once
// CZDownloadRequest: one transfer asked of the browser (the page's universe
// stream, a reload, a stream queued by page script, a media file or stream
// that an entity or action asks for). It is reference-counted and shared by
// the instance that runs it, the downloader that feeds it and the queue
// that orders it; the entities waiting for the data are its requesters,
// borrowed, each listed at most once, and hear of progress, the delivered
// file and the end.
//
// States: 0 none, 1 queued, 2 started, 3 done, 4 network error, 5 cancelled.
// Modes: 0 Replace, 1 Merge, 2 Substitution, 3 MergeAndConnect, 4 attach
// under an object (the stream reader's download modes), 5 a media file that
// carries no universe.
#include "foundation/containers/FlexArray.h"
#include "foundation/containers/RefCounted.h"
#include "foundation/text/String.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/stream/ReaderZWS.h"

#include <cstdint>

class CZFilePath;
class IZDownloadRequester;

class CZDownloadRequest : public CZRefCounted {
public:
    static constexpr int32_t kStateNone = 0;
    static constexpr int32_t kStateQueued = 1;
    static constexpr int32_t kStateStarted = 2;
    static constexpr int32_t kStateDone = 3;
    static constexpr int32_t kStateNetworkError = 4;
    static constexpr int32_t kStateCancelled = 5;

    // A universe stream's mode is the one the stream reader reads in.
    static constexpr int32_t kModeReplace = CZReaderZWS::kModeReplace;
    static constexpr int32_t kModeMerge = CZReaderZWS::kModeMerge;
    static constexpr int32_t kModeSubstitution = CZReaderZWS::kModeSubstitution;
    static constexpr int32_t kModeMergeAndConnect = CZReaderZWS::kModeMergeAndConnect;
    static constexpr int32_t kModeAttach = CZReaderZWS::kModeAttach;
    static constexpr int32_t kModeMediaFile = 5;

    static constexpr int32_t kPriorityLow = -10;
    static constexpr int32_t kPriorityNormal = 0;
    static constexpr int32_t kPriorityHigh = 10;

    // Media kinds of the files a request can fetch.
    static constexpr int32_t kMediaStream = 1;
    static constexpr int32_t kMediaImage = 3;
    static constexpr int32_t kMediaMovie = 4;
    static constexpr int32_t kMediaSound = 5;

    // One reference (the creator's), mode 5, state 0, no requesters.
    CZDownloadRequest() = default;
    ~CZDownloadRequest() override = default;

    // Copies the texts (null gives the empty text), stores the flags and
    // numbers, state 1, and appends the requester when one is given (without
    // looking for it in the list first).
    void Init(const char* url, bool asFile, int32_t mode, bool exclusive, int32_t priority,
              const char* successScript, const char* errorScript, IZDownloadRequester* requester);
    // Appends a requester that is not null and not yet listed.
    void AddRequester(IZDownloadRequester* requester);
    // Removes a listed requester; null or an unlisted one changes nothing.
    // Safe from inside a notification: the leaving requester hears no more.
    void RemoveRequester(IZDownloadRequester* requester);
    void SetState(int32_t state) { m_state = state; }

    // Each requester in list order hears the progress / the delivered file.
    void NotifyProgress(float fraction);
    void NotifyData(const CZFilePath& path);
    // A started request (state 2) takes the status as its state; then every
    // requester in list order hears the state (1 for one never started) and
    // the list is emptied without touching the requesters.
    void Finish(int32_t status);

    const CZString& GetURL() const { return m_url; }
    bool IsAsFile() const { return m_asFile != 0; }
    int32_t GetMode() const { return m_mode; }
    bool IsExclusive() const { return m_exclusive != 0; }
    int32_t GetPriority() const { return m_priority; }
    const CZString& GetSuccessScript() const { return m_successScript; }
    const CZString& GetErrorScript() const { return m_errorScript; }
    const CZDownloadRequesterPtrFArray& GetRequesters() const { return m_requesters; }
    // The first listed requester, null when none (an Attach download's action).
    IZDownloadRequester* GetFirstRequester() const {
        return m_requesters.GetCount() > 0 ? m_requesters[0] : nullptr;
    }
    int32_t GetState() const { return m_state; }

protected:
    // Back to the initial values before the last reference goes: the texts
    // emptied, as-file and exclusive cleared, mode 5, state 0, no requesters.
    void OnFinalRelease() override;

private:
    template <typename Call>
    void NotifyEach(Call&& call);

    CZString m_url;
    uint8_t m_asFile = 0;
    int32_t m_mode = kModeMediaFile;
    uint8_t m_exclusive = 0;
    int32_t m_priority = kPriorityNormal;
    CZString m_successScript;
    CZString m_errorScript;
    CZDownloadRequesterPtrFArray m_requesters;
    int32_t m_state = kStateNone;
};

// The instance's and the queue's lists of requests (not owning; each holder
// keeps its own reference). Items are ordered by address.
Z_DECLARE_FARRAY(CZDownloadRequestPtrFArray, CZDownloadRequest*)
