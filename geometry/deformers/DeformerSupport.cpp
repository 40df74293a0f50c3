/*
 * Turns elapsed clock time into the progress of a deformer, finds the view ray data under the
 * pointer, and unhooks removed entities from a shape link. A deformer calls Advance once per
 * evaluation and reads the progress afterwards; the sign of speed decides whether it rises or
 * falls.
 */
#include "geometry/deformers/DeformerSupport.h"

#include "geometry/model/Geometry.h"
#include "geometry/modifiers/GeomModifier.h"
#include "platform/system/TimeSource.h"
#include "scene/entity/IOEntity.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

ZDeformProgress::Step ZDeformProgress::Advance(IZFramework* framework, CZIOEntity* self) {
    const uint32_t now = ZNowMilliseconds();
    const bool first = !m_hasLast;
    // Unsigned subtraction survives the wrap: from 4294967290 to 10 gives 16 ms.
    const uint32_t elapsed = now - m_lastMs;  // wraps with the clock
    m_lastMs = now;
    m_hasLast = true;
    if (first || elapsed == 0) return Step::Moved;
    const float p = progress + speed * (static_cast<float>(elapsed) / 1000.0f);
    if (p <= 0.0f) {
        // Only the step that leaves a positive value ends the release, so the event is not posted
        // again while progress rests at 0. From 0.2 at speed −0.5, 500 ms give −0.05, which is
        // clamped and ends it.
        const bool ended = progress > 0.0f;
        progress = 0.0f;
        if (ended) {
            releasing = false;
            finished = true;
            if (framework) framework->Interaction().PostFinishedEvent(self);
            return Step::Ended;
        }
        return Step::Moved;
    }
    if (p > 1.0f) {
        progress = 1.0f;
        return Step::Full;
    }
    progress = p;
    return Step::Moved;
}

bool ZGetPointerView(IZFramework* framework, ZPointerView& out) {
    if (!framework) return false;
    IZPictureCamera* picture = framework->View().GetViewCamera();
    IZGraphPort* port = framework->View().GetViewGraphPort();
    int16_t x = 0, y = 0;
    if (!picture || !port || !framework->Interaction().GetPointerState(x, y)) return false;
    CZObject* object = picture->GetCameraObject();
    if (!object || !object->IsKindOf(zcid::kCamera)) return false;
    auto* camera = static_cast<CZCamera*>(object);
    CZVector3 point;
    // The last check that can fail; out is filled only after it, so a false result leaves it
    // unchanged.
    if (!camera->UnprojectPixelOnPort(float(x), float(y), *port, point)) return false;
    CZVector3 yAxis, zAxis;
    camera->GetViewFrame(out.eye, out.xAxis, yAxis, zAxis);
    out.point = point;
    out.viewDirection = -zAxis;
    out.orthographic = picture->IsOrthographic();
    return true;
}

void ZReleaseShapeLinkEntity(CZGeomModifier& modifier, ZShapeLink& link, const CZEntity* entity) {
    if (!entity) return;
    if (entity == link.geometry.Get()) {
        // Detach first, since the link supplies the pointer.
        modifier.DetachFromTarget(link.geometry.Get());
        link.geometry.Clear();
    }
    if (entity == link.pose.Get()) {
        modifier.DetachFromInputs({link.pose.Get()});
        link.pose.Clear();
    }
}
