/*
 * Holds the data of one download and passes its news to the requesters waiting for it. Init fills
 * it and marks it queued; progress, delivered file and end then all go through NotifyEach, which
 * copes with a list that changes during the calls. Finish is the last round, since it empties the
 * list.
 */
#include "framework/downloads/DownloadRequest.h"

#include "foundation/streams/FilePath.h"
#include "scene/stream/DownloadRequester.h"

#include <vector>

void CZDownloadRequest::Init(const char* url, bool asFile, int32_t mode, bool exclusive, int32_t priority,
                             const char* successScript, const char* errorScript,
                             IZDownloadRequester* requester) {
    m_url.AssignCStr(url ? url : "");
    m_asFile = asFile ? 1 : 0;
    m_mode = mode;
    m_exclusive = exclusive ? 1 : 0;
    m_priority = priority;
    m_successScript.AssignCStr(successScript ? successScript : "");
    m_errorScript.AssignCStr(errorScript ? errorScript : "");
    m_state = kStateQueued;
    if (requester) m_requesters.Append(requester);
}

void CZDownloadRequest::AddRequester(IZDownloadRequester* requester) {
    // A requester listed twice would be told everything twice.
    if (requester && m_requesters.Find(requester) < 0) m_requesters.Append(requester);
}

void CZDownloadRequest::RemoveRequester(IZDownloadRequester* requester) {
    if (!requester) return;
    const int32_t at = m_requesters.Find(requester);
    if (at >= 0) m_requesters.RemoveAt(at);
}

// Walks a copy of the list, so that a requester may leave (or others may be
// removed) while it is told; one that is no longer listed is skipped, since
// it may be gone.
template <typename Call>
void CZDownloadRequest::NotifyEach(Call&& call) {
    const auto items = m_requesters.GetItems();
    const std::vector<IZDownloadRequester*> snapshot(items.begin(), items.end());
    for (IZDownloadRequester* requester : snapshot)
        if (m_requesters.Find(requester) >= 0) call(*requester);
}

void CZDownloadRequest::NotifyProgress(float fraction) {
    NotifyEach([fraction](IZDownloadRequester& r) { r.OnDownloadProgress(fraction); });
}

void CZDownloadRequest::NotifyData(const CZFilePath& path) {
    NotifyEach([&path](IZDownloadRequester& r) { r.OnDownloadData(path); });
}

void CZDownloadRequest::Finish(int32_t status) {
    // A request that never started keeps its state, so Finish with status 5 on a queued one
    // reports 1.
    if (m_state == kStateStarted) m_state = status;
    // Copied once, so that each requester hears the same state even if a callback changes m_state.
    const int32_t state = m_state;
    NotifyEach([state](IZDownloadRequester& r) { r.OnDownloadFinished(state); });
    // The pointers are borrowed, so they are only forgotten. Calling Finish again then reaches
    // nobody, unless a requester was added since.
    m_requesters.RemoveAll();
}

void CZDownloadRequest::OnFinalRelease() {
    m_url.AssignCStr("");
    m_successScript.AssignCStr("");
    m_errorScript.AssignCStr("");
    m_asFile = 0;
    m_exclusive = 0;
    m_mode = kModeMediaFile;
    m_state = kStateNone;
    m_requesters.RemoveAll();
}
