#pragma once
// The framework's side of its input manager: the view manager's current
// viewer, the owner (plug-in instance) of that viewer, picking under the
// pointer, the owner's focus through the web integration, and whether a
// download runs or waits in the page's download queue.
#include "framework/managers/InputMgr.h"

#include <cstdint>

class CZFramework;
class CZViewer3D;
class IZViewer3DOwner;

class CZFrameworkInputHost : public IZInputHost {
public:
    explicit CZFrameworkInputHost(CZFramework& framework) : m_fw(framework) {}

    bool IsDownloadBusy() override;
    void FocusOwner() override;
    bool GetClientSize(int32_t& width, int32_t& height) override;
    // Every window of this platform has its client area at the screen
    // origin, so a position moves between windows unchanged.
    bool ToPortWindow(void* window, int32_t& x, int32_t& y) override;
    bool ScreenToPort(int32_t& x, int32_t& y) override;
    void SetMouseCapture(bool on) override;
    bool CanHover() override;
    bool IsCursorInside() override;
    CZEntity* PickAt(int32_t x, int32_t y) override;

private:
    CZViewer3D* Viewer() const;
    IZViewer3DOwner* Owner() const;

    CZFramework& m_fw;
};
