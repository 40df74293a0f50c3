/*
 * Answers the input manager's questions by walking from the framework to its view manager, from
 * there to the current viewer and on to that viewer's owner. Viewer and Owner look each link up
 * anew on every call and give null when one is missing, so the methods built on them answer false
 * or null, or do nothing, until a viewer is present.
 */
#include "framework/hub/FrameworkInputHost.h"

#include "framework/downloads/DownloadQueue.h"
#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "platform/windows/Rect.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/Viewer3DOwner.h"

void CZFrameworkInputHost::FocusOwner() {
    m_fw.WebIntegration().FocusOwner(true);
}

CZViewer3D* CZFrameworkInputHost::Viewer() const {
    CZViewMgr* view = m_fw.GetViewMgr();
    return view ? view->GetCurrentViewer() : nullptr;
}

IZViewer3DOwner* CZFrameworkInputHost::Owner() const {
    CZViewer3D* viewer = Viewer();
    return viewer ? viewer->GetOwner() : nullptr;
}

bool CZFrameworkInputHost::GetClientSize(int32_t& width, int32_t& height) {
    IZViewer3DOwner* owner = Owner();
    if (!owner) return false;
    ZRect rect;
    owner->GetClientRect(rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
}

bool CZFrameworkInputHost::ToPortWindow(void* /*window*/, int32_t& /*x*/, int32_t& /*y*/) {
    return Viewer() != nullptr;
}

bool CZFrameworkInputHost::ScreenToPort(int32_t& x, int32_t& y) {
    IZViewer3DOwner* owner = Owner();
    if (!owner) return false;
    ZRect window;
    owner->GetWindowRect(window);
    // Window origin off the position: with the window's left edge at 100, x 130 becomes 30.
    // Without an owner both values stay as they were.
    x -= window.left;
    y -= window.top;
    return true;
}

void CZFrameworkInputHost::SetMouseCapture(bool on) {
    if (CZViewer3D* viewer = Viewer()) viewer->SetMouseCapture(on);
}

bool CZFrameworkInputHost::CanHover() {
    CZViewer3D* viewer = Viewer();
    return viewer && viewer->CanPaint() && viewer->GetOwner();
}

bool CZFrameworkInputHost::IsCursorInside() {
    IZViewer3DOwner* owner = Owner();
    return owner && owner->IsCursorInside();
}

CZEntity* CZFrameworkInputHost::PickAt(int32_t x, int32_t y) {
    CZViewer3D* viewer = Viewer();
    if (!viewer) return nullptr;
    const CZInputMgr* input = m_fw.GetInputMgr();
    // Pick must run first, since GetNearestPickHit takes no position and reads what the viewer
    // holds. A missing input manager counts as no active host handler.
    viewer->Pick(m_fw.IsPoolListed(), input && input->IsHostHandlerActive(), 1, x, y, 4, 4);
    return viewer->GetNearestPickHit();
}

bool CZFrameworkInputHost::IsDownloadBusy() {
    return m_fw.WebIntegration().Downloads().IsDownloadBusy();
}
