#pragma once
// CZOffscreenViewer: the 3D viewer of rendering that does not go to the
// plug-in's window. The view manager makes it on a memory port, and the
// measurement viewer derives from it. It adds nothing but its identity: it
// answers that it is offscreen, which the drawing code consults where
// windowed and offscreen output differ.
#include "render/RenderClassIds.h"
#include "render/viewers/Viewer3D.h"

class CZOffscreenViewer : public CZViewer3D {
public:
    Z_DECLARE_CLASS_ID(zcid::kOffscreenViewer, CZViewer3D)

    bool IsOffscreen() const override { return true; }
};
