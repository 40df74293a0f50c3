#pragma once
// Small auxiliary shapes drawn on a graphics port with immediate-mode calls:
// axes, circles, cones, spheres, pyramids, screen rectangles and text. Each
// emits its primitives in the port's current colour, line width and
// matrices unless it says otherwise. Angles are radians unless said
// otherwise.
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"
#include "platform/windows/DeviceContext.h"

#include <cstdint>

class CZBox3D;
class IZGraphPort3D;
struct ZHostWindow;
struct ZTextBitmap;

// The normalised-device depth of an overlay layer, so that later layers
// cover earlier ones under GL_LESS: 0 → 0.9995, 1 → −0.998, 2 → −0.999,
// 3 → −0.9995, any other layer → −1.
float ZOverlayDepth(int32_t layer);

// One line a–b.
void ZDrawLine(IZGraphPort3D& port, const CZVector3& a, const CZVector3& b);
// The unit cube ±0.5 as two triangle fans, from (0.5, 0.5, 0.5) and from
// (−0.5, −0.5, −0.5), each round the six faces that meet at its corner.
void ZDrawSolidCube(IZGraphPort3D& port);
// The edges of a cube of the size centred on the origin: the faces at
// z = ±size / 2 as line loops and the four edges between them.
void ZDrawWireCube(IZGraphPort3D& port, float size);
// One turn of a helix of the radius rising from z = 0 to z = 1: a line strip
// of count + 1 points (r cos θ, r sin θ, i / count), θ = i × 2π / count.
// Nothing for a count below 1.
void ZDrawHelix(IZGraphPort3D& port, float radius, int32_t count);
// An arc of the radius around the z axis from the start to the end angle in
// count segments; a count of 0 or less becomes one segment per 7.5° of the
// arc (at least 1).
void ZDrawArc(IZGraphPort3D& port, float radius, float start, float end, int32_t count);
// A wire pyramid at the position with its apex turned from +y onto the
// direction, scaled (width, length, width).
void ZDrawPyramidAlong(IZGraphPort3D& port, const CZVector3& position, const CZVector3& direction,
                       float width, float length);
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
// A line in normalised device coordinates at the depth of the layer, in the
// colour, with identity matrices (restored afterwards).
void ZDrawScreenLine(IZGraphPort3D& port, float x0, float y0, float x1, float y1, int32_t layer,
                     const CZColor& color);
// A text bitmap at (x, y, z) in normalised device coordinates in the current
// colour; false when it has no bits or lies wholly outside the viewport.
bool ZDrawTextBitmap(IZGraphPort3D& port, const ZTextBitmap& bitmap, float x, float y, float z);
// The same at the depth of an overlay layer.
bool ZDrawTextBitmapOnLayer(IZGraphPort3D& port, const ZTextBitmap& bitmap, float x, float y, int32_t layer);

// The idle placeholder's logo strip: a light-grey (0xF2F2F2) strip along the
// bottom of the window's surface, from x = 1 to width − 1 and from
// height − 26 to height − 1, with the logo (kZIdleLogoWidth ×
// kZIdleLogoHeight) copied to its top-left corner; both clipped to the
// surface. Answers 1 when painted, 0 without a window or a usable surface.
inline constexpr int32_t kZIdleLogoWidth = 128;
inline constexpr int32_t kZIdleLogoHeight = 25;
int32_t ZPaintIdleLogo(ZHostWindow* window, ZDeviceContext* dc);
// The logo's pixels: red, green, blue bytes, rows from the top.
const uint8_t* ZIdleLogoPixels();
