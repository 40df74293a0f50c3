#pragma once
// The object passes of one 3D-viewer frame (CZViewer3D's pass operations
// live in Viewer3DPasses.cpp): which objects are drawn, how each is classified
// (opaque, transparent, too transparent, non-shape), with which material and
// in which port state, for the standard and the flat-toon styles.
#include <cstdint>

class CZObject;
struct CZDrawContext;

// Transparency below this counts as opaque; above the upper one an object
// is too transparent to draw.
inline constexpr float kZOpaqueTransparency = 0.01f;
inline constexpr float kZInvisibleTransparency = 0.99f;
// On a memory port shapes from this transparency on are not drawn.
inline constexpr float kZMemoryPortInvisible = 0.5f;

// Whether an object is drawn in this pass (the ray tracer uses the same
// test): visible; pickable in a picking pass without editing aids; no bitmap
// text in a standard view; selected when only selected objects are shown;
// no 3D cursor; lights and cameras only when the options show them,
// composites and bones only with editing aids; the ray-trace bits in a
// ray-traced frame; and potentially visible to the pass camera.
bool ZIsObjectDrawable(const CZDrawContext* options, CZObject* object, bool selected, bool editingAids);
