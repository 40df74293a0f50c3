/*
 * Draws simple shapes by sending vertices to the port between a begin and an end call. The 3D
 * shapes are built around the origin of the current model-view matrix, so callers place them with
 * matrices, and the larger ones are put together from ZDrawCircle and ZDrawWirePyramid. Shapes
 * without a colour parameter mostly use the current colour. The screen rectangle and line swap
 * both matrices for identity and take their depth from a layer number. The idle painter uses no
 * port at all: it writes the logo straight into the pixels of a device context.
 */
#include "render/overlays/GizmoShapes.h"

#include "foundation/math/Box3D.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Quat.h"
#include "platform/fonts/FontRaster.h"
#include "platform/windows/HostWindow.h"
#include "render/ports/GraphPort3D.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kCos45 = 0.70710678f;

// Identity projection and model-view for screen-space drawing, and back.
void BeginScreenSpace(IZGraphPort3D& port) {
    // With both matrices identity, coordinates run from -1 to 1 across the viewport. The
    // model-view mode is left current, which EndScreenSpace relies on.
    port.MatrixModeProjection();
    port.PushMatrix();
    port.LoadIdentity();
    port.MatrixModeModelView();
    port.PushMatrix();
    port.LoadIdentity();
}

// Must follow BeginScreenSpace with the model-view mode still current, since the first pop takes
// whichever stack is selected. It leaves the model-view mode current, whatever was selected before
// the pair.
void EndScreenSpace(IZGraphPort3D& port) {
    port.PopMatrix();
    port.MatrixModeProjection();
    port.PopMatrix();
    port.MatrixModeModelView();
}

// The corners of a screen rectangle at a depth, counter-clockwise.
void RectCorners(IZGraphPort3D& port, float x0, float y0, float x1, float y1, float z) {
    port.Vertex3f(x0, y0, z);
    port.Vertex3f(x1, y0, z);
    port.Vertex3f(x1, y1, z);
    port.Vertex3f(x0, y1, z);
}

}  // namespace

// Depths for identity matrices, where -1 is the near plane and 1 the far one: layer 0 lies almost
// at the back, behind a scene drawn with the usual depth test, layers 1 to 3 come ever closer to
// the viewer, and any other number lies on the near plane itself.
float ZOverlayDepth(int32_t layer) {
    switch (layer) {
        case 0:
            return 0.9995f;
        case 1:
            return -0.998f;
        case 2:
            return -0.999f;
        case 3:
            return -0.9995f;
        default:
            return -1.0f;
    }
}

void ZDrawLine(IZGraphPort3D& port, const CZVector3& a, const CZVector3& b) {
    port.BeginLines();
    port.Vertex3f(a.x, a.y, a.z);
    port.Vertex3f(b.x, b.y, b.z);
    port.End();
}

void ZDrawSolidCube(IZGraphPort3D& port) {
    constexpr float h = 0.5f;
    // Each fan starts at one of two opposite corners and covers the three faces that meet there,
    // two triangles a face, so 8 vertices give 6 triangles. The first takes the faces at +h, the
    // second those at -h. Both run counter-clockwise seen from outside; keep that order, or face
    // culling would drop faces.
    const float fans[2][8][3] = {
        {{h, h, h}, {h, -h, h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {-h, h, h}, {-h, -h, h}, {h, -h, h}},
        {{-h, -h, -h},
         {-h, -h, h},
         {-h, h, h},
         {-h, h, -h},
         {h, h, -h},
         {h, -h, -h},
         {h, -h, h},
         {-h, -h, h}},
    };
    for (const auto& fan : fans) {
        port.BeginTriangleFan();
        for (const auto& v : fan) port.Vertex3f(v[0], v[1], v[2]);
        port.End();
    }
}

void ZDrawWireCube(IZGraphPort3D& port, float size) {
    const float h = size / 2.0f;
    const float square[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    // The two loops give the 8 edges of the front and back squares; the lines after them join
    // matching corners with the other 4.
    for (const float z : {h, -h}) {
        port.BeginLineLoop();
        for (const auto& c : square) port.Vertex3f(c[0], c[1], z);
        port.End();
    }
    port.BeginLines();
    for (const auto& c : square) {
        port.Vertex3f(c[0], c[1], h);
        port.Vertex3f(c[0], c[1], -h);
    }
    port.End();
}

void ZDrawHelix(IZGraphPort3D& port, float radius, int32_t count) {
    // No turn can be divided into fewer than one step.
    if (count < 1) return;
    port.BeginLineStrip();
    // Runs to count inclusive, so the strip closes one whole turn while z climbs from 0 to 1. With
    // radius 1 and count 4, step 1 is at about (0, 1, 0.25) and step 4 at about (1, 0, 1).
    for (int32_t i = 0; i <= count; ++i) {
        const float theta = static_cast<float>(i) * (2.0f * kPi) / static_cast<float>(count);
        port.Vertex3f(radius * std::cos(theta), radius * std::sin(theta),
                      static_cast<float>(i) / static_cast<float>(count));
    }
    port.End();
}

void ZDrawArc(IZGraphPort3D& port, float radius, float start, float end, int32_t count) {
    if (count <= 0) {
        // Without a count the arc gets 48 steps for a full turn, rounded down: a span of 1 radian
        // gives 7.6, so 7 segments. The absolute value lets an arc run backwards, with end below
        // start.
        const float steps = std::fabs(end - start) * 48.0f / (2.0f * kPi);
        // A huge or undefined span still draws a bounded arc.
        count = steps >= 1.0f ? static_cast<int32_t>(std::min(steps, 1.0e6f)) : 1;
    }
    float px = radius * std::cos(start), py = radius * std::sin(start);
    // These are separate segments, not a strip, so each pass sends the previous point again.
    port.BeginLines();
    for (int32_t i = 1; i <= count; ++i) {
        const float theta = start + static_cast<float>(i) * (end - start) / static_cast<float>(count);
        const float cx = radius * std::cos(theta), cy = radius * std::sin(theta);
        port.Vertex3f(px, py, 0.0f);
        port.Vertex3f(cx, cy, 0.0f);
        px = cx;
        py = cy;
    }
    port.End();
}

// The position is the middle of the pyramid, not its base: it reaches half the length both ways
// along the direction.
void ZDrawPyramidAlong(IZGraphPort3D& port, const CZVector3& position, const CZVector3& direction,
                       float width, float length) {
    port.PushMatrix();
    port.Translate(position.x, position.y, position.z);
    CZOrientation turn;
    // The wire pyramid points along +Y, so this is the turn that takes +Y to the wanted direction.
    turn.SetRotationBetween(CZVector3{0.0f, 1.0f, 0.0f}, direction);
    CZVector3 axis;
    float angle = 0.0f;
    ZQuatToAxisAngle(turn.GetQuat(), axis, angle);
    // The angle arrives in radians and the port turns by degrees. The calls apply to the vertices
    // in reverse: scaled first, then turned, then moved, so the length stretches the pyramid along
    // its own axis whatever the direction.
    port.RotateV(angle * 180.0f / kPi, axis);
    port.Scale(width, length, width);
    ZDrawWirePyramid(port, 1.0f);
    port.PopMatrix();
}

void ZDrawAxisCross(IZGraphPort3D& port) {
    port.BeginLines();
    port.Vertex3f(-0.5f, 0.0f, 0.0f);
    port.Vertex3f(0.5f, 0.0f, 0.0f);
    port.Vertex3f(0.0f, -0.5f, 0.0f);
    port.Vertex3f(0.0f, 0.5f, 0.0f);
    port.Vertex3f(0.0f, 0.0f, -0.5f);
    port.Vertex3f(0.0f, 0.0f, 0.5f);
    port.End();
}

void ZDrawAxisTripod(IZGraphPort3D& port, float length, float c, bool arrowHeads) {
    // The parameter c is the share of the other two channels: 0 gives pure red, green and blue for
    // X, Y and Z, and 1 makes all three white.
    const CZColor colors[3] = {{1.0f, c, c, 1.0f}, {c, 1.0f, c, 1.0f}, {c, c, 1.0f, 1.0f}};
    port.BeginLines();
    for (int axis = 0; axis < 3; ++axis) {
        port.SetColorV(colors[axis]);
        port.Vertex3f(0.0f, 0.0f, 0.0f);
        port.Vertex3f(axis == 0 ? length : 0.0f, axis == 1 ? length : 0.0f, axis == 2 ? length : 0.0f);
    }
    port.End();
    if (!arrowHeads) return;
    // Each head is 0.2 of the length long and centred here, so its base sits at the end of the
    // axis and its point at 1.2 times the length.
    const float tip = 1.1f * length;
    for (int axis = 0; axis < 3; ++axis) {
        port.PushMatrix();
        port.Translate(axis == 0 ? tip : 0.0f, axis == 1 ? tip : 0.0f, axis == 2 ? tip : 0.0f);
        // The pyramid points along +Y: -90 degrees about Z takes that to +X, and 90 degrees about
        // X takes it to +Z. The Y axis needs no turn.
        if (axis == 0) port.Rotate(-90.0f, 0.0f, 0.0f, 1.0f);
        if (axis == 2) port.Rotate(90.0f, 1.0f, 0.0f, 0.0f);
        port.Scale(0.1f * length, 0.2f * length, 0.1f * length);
        port.SetColorV(colors[axis]);
        ZDrawWirePyramid(port, 1.0f);
        port.PopMatrix();
    }
}

void ZDrawCircle(IZGraphPort3D& port, float radius, int32_t count) {
    // Only a quarter of the circle is computed, and each segment is mirrored into the other three.
    // The count is therefore rounded down to a multiple of 4, and never below 4: 48 gives 12 steps
    // a quarter, 50 also gives 48 segments, and 3 gives a diamond.
    const int32_t n = std::max(count / 4, 1);
    float px = radius, py = 0.0f;
    port.BeginLines();
    for (int32_t i = 1; i <= n; ++i) {
        const float theta = static_cast<float>(i) * (kPi / 2.0f) / static_cast<float>(n);
        const float cx = radius * std::cos(theta), cy = radius * std::sin(theta);
        const float quadrants[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (const auto& q : quadrants) {
            port.Vertex3f(q[0] * px, q[1] * py, 0.0f);
            port.Vertex3f(q[0] * cx, q[1] * cy, 0.0f);
        }
        px = cx;
        py = cy;
    }
    port.End();
}

void ZDrawWireSphere(IZGraphPort3D& port, float radius) {
    ZDrawCircle(port, radius, 48);
    port.PushMatrix();
    // The turns add up within one push, giving circles at 45, 90 and 135 degrees about Y. With the
    // first circle that makes four, all passing through the poles on the Y axis.
    for (int i = 0; i < 3; ++i) {
        port.Rotate(45.0f, 0.0f, 1.0f, 0.0f);
        ZDrawCircle(port, radius, 48);
    }
    port.PopMatrix();
    port.PushMatrix();
    // Lays the circles flat, so that the first is the equator and the local Z axis used by the
    // moves below runs along the poles.
    port.Rotate(90.0f, 1.0f, 0.0f, 0.0f);
    ZDrawCircle(port, radius, 48);
    const float offset = radius * kCos45;  // r sin 45°
    port.Translate(0.0f, 0.0f, offset);
    ZDrawCircle(port, radius * kCos45, 48);
    // Moves are relative to the circle just drawn, so twice the offset leads from one 45 degree
    // parallel to the opposite one.
    port.Translate(0.0f, 0.0f, -2.0f * offset);
    ZDrawCircle(port, radius * kCos45, 48);
    port.PopMatrix();
}

void ZDrawWireCone(IZGraphPort3D& port, float radius, float height, bool sparse) {
    ZDrawCircle(port, radius, 48);
    const float rc = radius * kCos45;
    // The four points on the axes come first, because a sparse cone takes only the first four
    // entries.
    const float rim[8][2] = {{radius, 0}, {0, radius}, {-radius, 0}, {0, -radius},
                             {rc, rc},    {-rc, rc},   {-rc, -rc},   {rc, -rc}};
    port.BeginLines();
    for (int i = 0; i < (sparse ? 4 : 8); ++i) {
        port.Vertex3f(0.0f, 0.0f, height);
        port.Vertex3f(rim[i][0], rim[i][1], 0.0f);
    }
    port.End();
}

void ZDrawWirePyramid(IZGraphPort3D& port, float size) {
    const float h = size / 2.0f;
    // The loop passes through the tip twice and closes back to it, drawing the four slanted edges
    // and the base edges at +h and -h in Z. The two lines after it add the remaining sides of the
    // base.
    port.BeginLineLoop();
    port.Vertex3f(0.0f, h, 0.0f);
    port.Vertex3f(-h, -h, h);
    port.Vertex3f(h, -h, h);
    port.Vertex3f(0.0f, h, 0.0f);
    port.Vertex3f(-h, -h, -h);
    port.Vertex3f(h, -h, -h);
    port.End();
    port.BeginLines();
    port.Vertex3f(-h, -h, h);
    port.Vertex3f(-h, -h, -h);
    port.Vertex3f(h, -h, h);
    port.Vertex3f(h, -h, -h);
    port.End();
}

void ZDrawScreenRect(IZGraphPort3D& port, float x0, float y0, float x1, float y1, int32_t layer, bool outline,
                     bool fill, const CZColor& outlineColor, const CZColor& fillColor) {
    const float d = ZOverlayDepth(layer);
    BeginScreenSpace(port);
    if (fill) {
        port.SetColorV(fillColor);
        port.SetPolygonMode(2);
        port.BeginTriangleFan();
        RectCorners(port, x0, y0, x1, y1, d);
        port.End();
    }
    if (outline) {
        // The outline lies a little nearer than the fill so that the fill does not hide it: layer
        // 1 draws it at -0.9981. On the nearest layer, -1 less the step would fall outside the
        // near plane and be clipped; the halfway value is then (-1 - 1) / 2 = -1, still on the
        // plane.
        float nearer = d - 0.0001f;
        if (nearer <= -1.0f) nearer = (d - 1.0f) / 2.0f;
        port.SetColorV(outlineColor);
        port.BeginLineLoop();
        RectCorners(port, x0, y0, x1, y1, nearer);
        port.End();
    }
    EndScreenSpace(port);
}

void ZDrawScreenLine(IZGraphPort3D& port, float x0, float y0, float x1, float y1, int32_t layer,
                     const CZColor& color) {
    const float d = ZOverlayDepth(layer);
    BeginScreenSpace(port);
    port.SetColorV(color);
    port.BeginLines();
    port.Vertex3f(x0, y0, d);
    port.Vertex3f(x1, y1, d);
    port.End();
    EndScreenSpace(port);
}

bool ZDrawTextBitmap(IZGraphPort3D& port, const ZTextBitmap& bitmap, float x, float y, float z) {
    if (bitmap.bits.empty() || bitmap.width <= 0 || bitmap.height <= 0) return false;
    // glBitmap reads whole padded rows: a bitmap shorter than its size says
    // is not drawn.
    if (bitmap.bits.size() <
        static_cast<size_t>(ZTextBitmap::RowBytes(bitmap.width)) * static_cast<size_t>(bitmap.height))
        return false;
    return port.DrawBitmap(bitmap.width, bitmap.height, bitmap.xOrigin, bitmap.yOrigin, bitmap.bits.data(),
                           CZVector3{x, y, z});
}

// Only the depth comes from the layer. Unlike the screen rectangle and line, this leaves the
// matrices alone, so the position reaches the port under whatever matrices are current.
bool ZDrawTextBitmapOnLayer(IZGraphPort3D& port, const ZTextBitmap& bitmap, float x, float y, int32_t layer) {
    return ZDrawTextBitmap(port, bitmap, x, y, ZOverlayDepth(layer));
}

void ZDrawBoxCorners(IZGraphPort3D& port, const CZBox3D& box, float fraction, float growth) {
    const CZVector3 center = box.GetCenter();
    // Growth scales the box about its centre, and the fraction is then taken of the grown size:
    // for a side of 10, growth 1.02 and fraction 0.2 the half side is 5.1 and each corner line is
    // 2.04 long.
    const CZVector3 half = (box.max - box.min) * (0.5f * growth);
    const CZVector3 lo = center - half;
    const CZVector3 hi = center + half;
    const CZVector3 step = (hi - lo) * fraction;
    port.BeginLines();
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the number choose the side on each axis: corner 5 is at the
        // maximum of X and Z and the minimum of Y.
        const bool maxX = (corner & 1) != 0, maxY = (corner & 2) != 0, maxZ = (corner & 4) != 0;
        const CZVector3 p{maxX ? hi.x : lo.x, maxY ? hi.y : lo.y, maxZ ? hi.z : lo.z};
        // Inwards: towards the opposite face on each axis.
        const float dx = maxX ? -step.x : step.x, dy = maxY ? -step.y : step.y, dz = maxZ ? -step.z : step.z;
        port.Vertex3f(p.x, p.y, p.z);
        port.Vertex3f(p.x + dx, p.y, p.z);
        port.Vertex3f(p.x, p.y, p.z);
        port.Vertex3f(p.x, p.y + dy, p.z);
        port.Vertex3f(p.x, p.y, p.z);
        port.Vertex3f(p.x, p.y, p.z + dz);
    }
    port.End();
}

void ZDrawSelectionBox(IZGraphPort3D& port, const CZBox3D* box, bool highlighted) {
    if (box == nullptr || box->IsEmpty()) return;
    // The line width is put back at the end; the colour is not, so later drawing must set its own.
    const float width = port.GetLineWidth();
    port.SetLineWidth(2.0f);
    const CZColor yellow{1.0f, 1.0f, 0.0f, 1.0f}, orange{1.0f, 0.5f, 0.0f, 1.0f};
    port.SetColorV(highlighted ? yellow : orange);
    // The 2 percent growth keeps the lines clear of faces that lie exactly on the box.
    ZDrawBoxCorners(port, *box, 0.2f, 1.02f);
    port.SetLineWidth(width);
}

// ---- Idle painter ------------------------------------------------------------------------------------

namespace {

// The logo: kZIdleLogoWidth × kZIdleLogoHeight RGB pixels, rows from the top.
constexpr uint8_t kIdleLogo[] = {
#include "render/overlays/IdleLogo.inc"
};
// The painter finds pixels by these two sizes, so data of another length must not compile, or it
// would read the wrong bytes.
static_assert(sizeof kIdleLogo == kZIdleLogoWidth * kZIdleLogoHeight * 3, "the logo is 128 x 25 RGB pixels");

}  // namespace

const uint8_t* ZIdleLogoPixels() {
    return kIdleLogo;
}

// Answers 1 when painted and 0 when there is nothing to paint on. The surface needs 4 bytes a
// pixel and rows at least that wide; the window is only required to exist.
int32_t ZPaintIdleLogo(ZHostWindow* window, ZDeviceContext* dc) {
    if (!window || !dc || !dc->pixels || dc->width <= 0 || dc->height <= 0 || dc->stride < 4 * dc->width)
        return 0;
    const int32_t w = dc->width, h = dc->height;
    // The strip, clipped to the surface: a window lower than the logo shows
    // its lower rows only.
    const int32_t top = h - kZIdleLogoHeight - 1;
    // One pixel stays free at the left, right and bottom: on a surface 100 high the strip and the
    // logo both cover rows 74 to 98.
    const int32_t x0 = 1, x1 = w - 1;
    const int32_t y0 = std::max(top, 0), y1 = h - 1;
    for (int32_t y = y0; y < y1; ++y) {
        // Both factors are widened before the product, so the offset does not overflow 32-bit
        // arithmetic on a large surface.
        uint8_t* row = dc->pixels + static_cast<size_t>(y) * static_cast<size_t>(dc->stride);
        for (int32_t x = x0; x < x1; ++x) {
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            p[0] = p[1] = p[2] = 0xF2;
            p[3] = 0xFF;
        }
    }
    for (int32_t ly = 0; ly < kZIdleLogoHeight; ++ly) {
        const int32_t y = top + ly;
        // On a surface 20 high, top is -6: logo rows 0 to 5 are skipped and rows 6 to 24 land on
        // surface rows 0 to 18.
        if (y < 0 || y >= h) continue;
        uint8_t* row = dc->pixels + static_cast<size_t>(y) * static_cast<size_t>(dc->stride);
        for (int32_t lx = 0; lx < kZIdleLogoWidth; ++lx) {
            const int32_t x = 1 + lx;
            if (x >= w) break;
            const uint8_t* src =
                &kIdleLogo[(static_cast<size_t>(ly) * kZIdleLogoWidth + static_cast<size_t>(lx)) * 3];
            // The source has 3 bytes a pixel and the surface 4; the three are copied in their
            // stored order.
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            p[0] = src[0];
            p[1] = src[1];
            p[2] = src[2];
            p[3] = 0xFF;
        }
    }
    return 1;
}
