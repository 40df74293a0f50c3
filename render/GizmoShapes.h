#pragma once
// Small auxiliary shapes drawn on a graphics port with immediate-mode calls:
// axes, circles, cones, spheres, pyramids, screen rectangles and text. Each
// emits its primitives in the port's current colour, line width and
// matrices unless it says otherwise. Angles are radians unless said
// otherwise.
#include <cstdint>

#include "foundation/math/Color.h"

class CZBox3D;
class IZGraphPort3D;
struct ZTextBitmap;

// The normalised-device depth of an overlay layer, so that later layers
// cover earlier ones under GL_LESS: 0 → 0.9995, 1 → −0.998, 2 → −0.999,
// 3 → −0.9995, any other layer → −1.
float ZOverlayDepth(int32_t layer);

// Lines (−0.5, 0, 0)–(0.5, 0, 0), (0, −0.5, 0)–(0, 0.5, 0), (0, 0, −0.5)–(0, 0, 0.5).
void ZDrawAxisCross(IZGraphPort3D& port);
// Lines from the origin to (length, 0, 0) in (1, c, c), to (0, length, 0) in
// (c, 1, c) and to (0, 0, length) in (c, c, 1); with arrow heads, a pyramid
// scaled (0.1, 0.2, 0.1) × length at 1.1 × length along each axis.
void ZDrawAxisTripod(IZGraphPort3D& port, float length, float c, bool arrowHeads);
// A circle of the radius around the z axis at z = 0, in one lines block:
// count / 4 segments a quarter (at least 1), mirrored into the four quarters.
void ZDrawCircle(IZGraphPort3D& port, float radius, int32_t count);
// Four meridians 45° apart about the y axis, the equator around the y axis
// and the two circles of latitude ±45°, 48 segments each.
void ZDrawWireSphere(IZGraphPort3D& port, float radius);
// The base circle (48 segments) at z = 0 and lines from the apex
// (0, 0, height) to four points of it, or eight unless sparse.
void ZDrawWireCone(IZGraphPort3D& port, float radius, float height, bool sparse);
// With h = size / 2: apex (0, h, 0), square base at y = −h.
void ZDrawWirePyramid(IZGraphPort3D& port, float size);
// Corner marks of a box grown by growth about its centre: at each corner,
// three lines along the edges meeting there, inwards, each fraction times
// that edge's length of the grown box; all 24 in one lines block.
void ZDrawBoxCorners(IZGraphPort3D& port, const CZBox3D& box, float fraction, float growth);
// The corner marks of a selected object's box (fraction 0.2, grown by 2 %)
// two pixels wide, yellow when highlighted and orange otherwise; the line
// width is restored afterwards. Nothing for an empty box.
void ZDrawSelectionBox(IZGraphPort3D& port, const CZBox3D* box, bool highlighted);
// A rectangle in normalised device coordinates at the depth of the layer,
// with identity matrices (restored afterwards): filled in fillColor (polygon
// mode fill, left so) and outlined in outlineColor slightly nearer.
void ZDrawScreenRect(IZGraphPort3D& port, float x0, float y0, float x1, float y1, int32_t layer, bool outline,
                     bool fill, const CZColor& outlineColor, const CZColor& fillColor);
// A text bitmap at (x, y, z) in normalised device coordinates in the current
// colour; false when it has no bits or lies wholly outside the viewport.
bool ZDrawTextBitmap(IZGraphPort3D& port, const ZTextBitmap& bitmap, float x, float y, float z);
// The same at the depth of an overlay layer.
bool ZDrawTextBitmapOnLayer(IZGraphPort3D& port, const ZTextBitmap& bitmap, float x, float y, int32_t layer);
