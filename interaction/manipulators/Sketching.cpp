/*
 * Appends pointer positions to the target shape's subdivision curve, one control point at most per
 * evaluation. Spacing is judged in world space, while the stored point is in the shape's frame.
 */
#include "interaction/manipulators/Sketching.h"

#include "foundation/runtime/Result.h"
#include "geometry/curves/SubdivCurve.h"
#include "interaction/manipulators/PointerView.h"
#include "scene/objects/FullKS.h"

void CZSketching::SetTarget(CZShape* shape) {
    SetLoaded();
    m_target.Set(shape);
}

CZSubdivCurve* CZSketching::TargetCurve() const {
    CZShape* shape = m_target.Get();
    return shape ? dynamic_cast<CZSubdivCurve*>(shape->GetGeometry()) : nullptr;
}

int32_t CZSketching::Evaluate() {
    CZSubdivCurve* curve = TargetCurve();
    ZPointerView view;
    CZVector3 s;
    if (!curve || !view.Capture(GetFramework()) || !view.PointOnFacingPlane(CZVector3{}, s))
        return zr::kNotHandled;
    // The step is compared with the squared distance.
    if (!(ZDistanceSquared(m_lastPoint, s) > m_minStep)) return zr::kOk;
    // With the default step 0.1, a move of 0.3 (squared 0.09) is skipped and one of 0.4 (0.16) is
    // taken. Without a pose the world point is used as it is.
    CZVector3 p = s;
    if (const CZFullKS* pose = m_target.Get()->GetKS()) pose->InverseTransformPoint(s, p);
    if (m_gridStep > 0.0f) p.SnapToGrid(m_gridStep);
    curve->AppendControlPoint(p);
    // The unsnapped world point is kept, so the grid does not affect the spacing test.
    m_lastPoint = s;
    return zr::kOk;
}

void CZSketching::Reset() {
    m_target.Clear();
    CZProcessor::Reset();
}
