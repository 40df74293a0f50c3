/*
 * Finds what lies under a small region of a view by drawing the current world again and decoding
 * the hit records OpenGL returns. Pick empties the old results, sets up the port, lets DrawObjects
 * draw while NameFor hands out names, and stores the hit count. GetEntities and GetNearestHit walk
 * the records through ForEachRecord and turn names back into entities through m_names. The records
 * and that table belong together, so both are replaced by the same pick.
 */
#include "render/ports/PickBuffer.h"

#include "foundation/runtime/Result.h"
#include "render/ports/GraphPortPicking_OGL.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/Viewer3DPasses.h"
#include "render/viewers/ViewerServices.h"
#include "scene/entity/ParamID.h"
#include "scene/objects/Camera.h"
#include "scene/objects/ClipBoxView.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/processing/Processor.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

// The buffer gets its full size here and is not resized later, because OpenGL writes through the
// pointer Pick gives it until selection ends.
CZPickBuffer::CZPickBuffer() : m_buffer(static_cast<size_t>(kBufferWords), 0u) {}

CZPickBuffer::~CZPickBuffer() {
    // The view manager takes the port back (Detach) before it deletes the
    // buffer; it may be gone by now.
    Clear();
    m_port = nullptr;
    m_framework = nullptr;
    m_viewManager = nullptr;
    m_entities.Free();
}

// Detach runs before the members change, so an earlier port returns to the view manager that made
// it.
CZGraphPortPicking_OGL* CZPickBuffer::Attach(IZFramework* framework, IZViewerServices* viewManager) {
    Detach();
    m_framework = framework;
    m_viewManager = viewManager;
    m_port = viewManager ? viewManager->CreatePickingPort() : nullptr;
    return m_port;
}

void CZPickBuffer::Detach() {
    if (m_port && m_viewManager) m_viewManager->ReleasePickingPort(m_port);
    m_port = nullptr;
}

void CZPickBuffer::Clear() {
    m_hitCount = 0;
    m_entities.RemoveAll();
    m_entitiesBuilt = false;
    m_names.clear();
}

// The size after the push is the name, so names start at 1 and 0 stays free: a gizmo drawn first
// gets 1, the next object 2.
int32_t CZPickBuffer::NameFor(CZEntity* entity) {
    m_names.push_back(entity);
    return static_cast<int32_t>(m_names.size());
}

CZEntity* CZPickBuffer::GetNamedEntity(uint32_t name) const {
    if (name == 0 || name > m_names.size()) return nullptr;
    return m_names[name - 1];
}

// A record takes three words plus its names: with one name at word 0 the next record starts at 4,
// and if that has two names the one after starts at 9.
template <typename F>
void CZPickBuffer::ForEachRecord(F&& f) const {
    // OpenGL writes whole records only; the bounds are checked all the same.
    size_t at = 0;
    for (int32_t hit = 0; hit < m_hitCount; ++hit) {
        if (at + 3 > m_buffer.size()) return;
        const uint32_t names = m_buffer[at];
        // The check above keeps the subtraction from going below zero, and comparing this way
        // avoids a sum that could wrap for a huge count.
        if (names > m_buffer.size() - at - 3) return;
        f(at, names);
        at += names == 1 ? 4 : static_cast<size_t>(names) + 3;
    }
}

const CZEntityPtrFArray& CZPickBuffer::GetEntities() {
    if (m_entitiesBuilt) return m_entities;
    m_entities.RemoveAll();
    m_entities.Reserve(m_hitCount);
    ForEachRecord([&](size_t at, uint32_t names) {
        if (names != 1) return;
        if (CZEntity* entity = GetNamedEntity(m_buffer[at + 3])) m_entities.Append(entity);
    });
    m_entitiesBuilt = true;
    return m_entities;
}

CZEntity* CZPickBuffer::GetNearestHit() const {
    CZEntity* nearest = nullptr;
    uint32_t nearestDepth = 0;
    ForEachRecord([&](size_t at, uint32_t names) {
        if (names != 1) return;
        CZEntity* entity = GetNamedEntity(m_buffer[at + 3]);
        if (!entity) return;
        const uint32_t depth = m_buffer[at + 1];
        // The null test lets the first entity in even at the largest depth. For depths 500, 300
        // and 300 the second record wins.
        if (!nearest || depth < nearestDepth) {
            nearest = entity;
            nearestDepth = depth;
        }
    });
    return nearest;
}

void CZPickBuffer::Pick(CZViewer3D* viewer, CZDrawContext* options, int32_t x, int32_t y, int32_t w,
                        int32_t h) {
    // Clearing before the checks means a pick that cannot run leaves no hits from the one before.
    Clear();
    CZCamera* camera = viewer ? viewer->GetCamera() : nullptr;
    IZGraphPort3D* viewPort = viewer ? viewer->GetPort() : nullptr;
    if (!m_port || !camera || !viewPort || !options) return;

    // Begin: selection mode with the pick matrix of the region below the
    // camera's projection.
    ZViewportRect viewport;
    viewPort->GetViewportRect(viewport);
    if (m_port->MakeCurrent() != zr::kOk) return;
    m_port->SetPickViewport(viewport.width, viewport.height);
    m_port->BeginSelect(kBufferWords, m_buffer.data());
    // LoadPickName replaces the top of the name stack, so one entry has to be there before
    // anything is drawn.
    m_port->PushPickName(0);
    m_port->MatrixModeProjection();
    m_port->LoadIdentity();
    const int32_t rect[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
    // OpenGL counts rows from the bottom: with a height of 480, y = 10 becomes 469. The pick
    // matrix goes in before the camera's projection so that the two multiply.
    m_port->SetPickMatrix(x, viewport.height - y - 1, w, h, rect);
    m_port->MatrixModeModelView();
    if (m_viewManager) m_viewManager->SetDrawingViewer(viewer);

    // The camera.
    camera->ApplyProjection(*m_port, false);
    m_port->LoadIdentity();
    camera->ApplyLookAtToPort(*m_port);
    m_port->PushMatrix();
    m_port->Clear(0, false);
    IZClipBoxView* clipBox = camera->GetClipBoxView();
    if (clipBox) clipBox->SetClipping((options->displayFlags & CZViewer3D::kClipBoxClipping) != 0);

    const CZUniverse* universe = viewer->m_universe;
    // With any other number of worlds no object is drawn, but the steps below still run and undo
    // the setup.
    if (universe && universe->GetWorldCount() == 1) DrawObjects(*viewer, options);

    // End of the camera.
    m_port->PopMatrix();
    if (clipBox) clipBox->SetClipping(true);
    camera->RestoreProjection(*m_port);
    m_port->Flush(options->renderMode == 0);
    if (m_viewManager) m_viewManager->SetDrawingViewer(nullptr);

    // End: an overflow (-1) leaves no hits.
    const int32_t hits = m_port->EndSelect();
    m_hitCount = hits > 0 ? hits : 0;
    m_port->MatrixModeProjection();
    m_port->LoadIdentity();
    m_port->MatrixModeModelView();
    (void)m_port->ReleaseCurrent();  // the hits are read; the next port makes its own context current
}

void CZPickBuffer::DrawObjects(CZViewer3D& viewer, CZDrawContext* options) {
    IZGraphPort3D& port = *m_port;
    CZCamera* camera = viewer.GetCamera();

    // The gizmo of the processor being manipulated.
    CZProcessor* processor =
        m_framework ? m_framework->Scheduler().GetCurrentInteractiveProcessor() : nullptr;
    if (processor && processor->IsInteractive()) {
        port.LoadPickName(NameFor(processor));
        processor->DrawGizmo(options, &port);
        port.LoadPickName(0);
    }

    CZWorld* world = viewer.GetCurrentWorld();
    if (!world) return;
    const bool editingAids = viewer.HasEditingAids(options);
    for (CZObject* object : world->GetObjects()) {
        if (!object) continue;
        const bool selected = viewer.IsObjectSelected(object);
        const bool drawable = ZIsObjectDrawable(options, object, selected, editingAids);
        // The bit is written for skipped objects too, so it reflects this pick and not an earlier
        // drawing.
        object->SetStateBits(CZObject::kStateDrawn, drawable);
        if (!drawable) continue;
        CZFullKS* pose = object->GetKS();
        // Either branch must leave one pushed matrix for the PopMatrix at the end of the loop
        // body.
        if (pose) {
            pose->PushOnPort(port);
        } else {
            port.PushMatrix();
        }
        // A bitmap text draws in device coordinates.
        const bool bitmapText = object->IsBitmapText();
        // The text swaps out the camera's projection, and the block after Draw puts it back
        // because later objects need it.
        if (bitmapText) {
            camera->RestoreProjection(port);
            port.PushMatrix();
            port.LoadIdentity();
        }
        port.LoadPickName(NameFor(object));
        if (editingAids && selected && (options->displayFlags & CZViewer3D::kPoseHighlight) &&
            !object->Is3DCursor() && !bitmapText && pose)
            pose->DrawAxisTripod(port);
        if (options->displayFlags & CZViewer3D::kControlPoints) {
            auto* shape = dynamic_cast<CZShape*>(object);
            CZEntity* geometry = shape ? shape->GetGeometry() : nullptr;
            if (geometry && (shape->IsParamMarked(zparam::kAny, 0) || geometry->HasMarkedParams()))
                shape->DrawControlPoints(options, &port);
        }
        object->Draw(options, &port);
        port.LoadPickName(0);
        if (bitmapText) {
            camera->ApplyProjection(port, false);
            port.PopMatrix();
        }
        port.PopMatrix();
    }
}
