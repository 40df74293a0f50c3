// CZViewer3D, picking: one pick of a region of the port through the view
// manager's pick buffer, and the hits of the last pick.
#include "render/ports/GraphPort3D.h"
#include "render/ports/PickBuffer.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/ViewerServices.h"

void CZViewer3D::Pick(bool frameworkFlag, bool hostInput, int32_t passMode, int32_t x, int32_t y, int32_t w,
                      int32_t h) {
    CZPickBuffer* buffer = m_viewServices ? m_viewServices->GetPickBuffer() : nullptr;
    if (!buffer) return;
    // Without a camera nothing is seen and nothing is hit. The last pick's
    // hits go: they name entities by address, and the scene they were
    // picked in may since have been unloaded.
    if (!m_camera) {
        buffer->Clear();
        return;
    }
    CZDrawContext* options = PrepareOptions(frameworkFlag, hostInput);
    options->renderMode = passMode;
    if (m_port) (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
    buffer->Pick(this, options, x, y, w, h);
}

CZEntity* CZViewer3D::GetNearestPickHit() const {
    CZPickBuffer* buffer = m_viewServices ? m_viewServices->GetPickBuffer() : nullptr;
    return buffer ? buffer->GetNearestHit() : nullptr;
}

const CZEntityPtrFArray* CZViewer3D::GetPickedEntities() const {
    CZPickBuffer* buffer = m_viewServices ? m_viewServices->GetPickBuffer() : nullptr;
    return buffer ? &buffer->GetEntities() : nullptr;
}
