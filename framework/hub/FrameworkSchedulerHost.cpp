/*
 * Does the parts of a scheduler tick that belong to other managers, by forwarding each call to the
 * media manager, the view manager or the web integration. Nothing is stored between calls except
 * the framework reference, and the order of the steps is left to the caller. A step whose media or
 * view manager is absent does nothing.
 */
#include "framework/hub/FrameworkSchedulerHost.h"

#include "framework/downloads/DownloadQueue.h"
#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "platform/windows/Rect.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/Viewer3DOwner.h"
#include "scene/managers/MediaMgr.h"

// The counts are read again on every pass, so the index stays below the present count even if a
// tick changes the list. Empty slots are skipped.
void CZFrameworkSchedulerHost::ServiceMediaBuffers() {
    CZMediaMgr* media = m_fw.GetMediaMgr();
    if (!media) return;
    // Movies first, then sounds.
    for (int32_t i = 0; i < media->GetMovieCount(); ++i)
        if (IZMediaMovie* movie = media->GetMovieAt(i)) movie->ServiceTick();
    for (int32_t i = 0; i < media->GetSoundCount(); ++i)
        if (IZMediaSound* sound = media->GetSoundAt(i)) sound->ServiceTick();
}

void CZFrameworkSchedulerHost::CheckRenderChanges() {
    if (CZViewMgr* view = m_fw.GetViewMgr()) view->CheckRenderChanges();
}

void CZFrameworkSchedulerHost::FlushDeferredDeletions() {
    if (CZViewMgr* view = m_fw.GetViewMgr()) view->FlushDeferredDeletions();
}

void CZFrameworkSchedulerHost::RequestReload() {
    m_fw.WebIntegration().ReloadUniverse();
}

bool CZFrameworkSchedulerHost::GetPointer(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    CZViewMgr* view = m_fw.GetViewMgr();
    CZViewer3D* viewer = view ? view->GetCurrentViewer() : nullptr;
    IZViewer3DOwner* owner = viewer ? viewer->GetOwner() : nullptr;
    if (!owner) return false;
    int16_t px = 0, py = 0;
    // A negative result means failure. The outputs are written only after this test, so on false
    // the caller's four values are unchanged.
    if (owner->GetCursorPos(px, py) < 0) return false;
    ZRect client;
    owner->GetClientRect(client);
    x = px;
    y = py;
    // The size is the difference of the edges: left 10 and right 650 give a width of 640.
    width = client.right - client.left;
    height = client.bottom - client.top;
    return true;
}

bool CZFrameworkSchedulerHost::StartQueuedDownloads() {
    return m_fw.WebIntegration().Downloads().StartQueuedDownloads();
}
