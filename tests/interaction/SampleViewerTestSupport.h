#pragma once
// The real framework as the plug-in sets it up for the interaction tests
// that drive a viewer: the layers above the framework registered, a viewer
// on a windowless port made the current one with the current camera, and
// the same viewer taken down again; and the corner snapping that the drag
// tests give two macro-objects.
#include "animation/AnimationClasses.h"
#include "framework/managers/ViewMgr.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/render/ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zsampleviewer {

// The animation and interaction classes, as the plug-in registers them.
inline void RegisterUpperLayerClasses(ZRealStreamFramework& fw) {
    ZRegisterAnimationClasses(*fw.Lifecycle().GetFactory());
    ZRegisterInteractionClasses(*fw.Lifecycle().GetFactory());
}

// Opens `viewer` on a windowless width x height port of `owner`, adds it to
// the view manager as the current viewer and applies the current camera to
// it. Answers the viewer's camera (null when it has none).
inline CZCamera* AttachCurrentViewer(ZRealStreamFramework& fw, CZViewer3D& viewer, ZTestOwner& owner,
                                     int32_t width, int32_t height) {
    CZViewMgr& m = *fw.GetViewMgr();
    EXPECT_GE(viewer.Initialize(false, &fw, &m), 0);
    EXPECT_EQ(viewer.AttachWindowlessPort(&owner, width, height), 7);
    m.AddViewer(&viewer);
    m.SetCurrentViewer(&viewer);
    m.ApplyCurrentCamera(&viewer);
    return viewer.GetCamera();
}

inline void DetachViewer(ZRealStreamFramework& fw, CZViewer3D& viewer) {
    fw.GetViewMgr()->RemoveViewer(&viewer);
    viewer.DetachWindowlessPort();
}

// Snapping by all corners: a source descriptor on `from` that snaps within
// 0.5 (mandatory when asked) and, when asked, a sticky all-corners target
// descriptor on `to`.
inline void AddCornerSnaps(CZMacroObjectInfo& from, CZMacroObjectInfo& to, bool mandatory,
                           bool stickyTarget) {
    CZSnapDescriptor* source = from.AddSnapDescriptor(false);
    source->SetNature(zsnap::kPointAllCorners);
    source->SetFloat(zsnap::kSnapDist, 0.5f);
    if (mandatory) source->SetBool(zsnap::kMandatory, true);
    if (stickyTarget) {
        CZSnapDescriptor* target = to.AddSnapDescriptor(true);
        target->SetNature(zsnap::kPointAllCorners);
        target->SetBool(zsnap::kSticky, true);
    }
}

}  // namespace zsampleviewer
