// CZViewer3D, the overlays: what DrawScene paints over the drawn world as
// the camera's options flags ask (the statistics line and its text, the view
// name, the axis tripod, the loading progress, the selection rubber band).
#include "foundation/runtime/Result.h"
#include "foundation/text/NumberText.h"
#include "render/overlays/FontBitmap.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "render/ports/VertexFormat.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/ViewerServices.h"
#include "scene/objects/Camera.h"
#include "scene/objects/ClipBoxView.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"

#include <algorithm>
#include <cmath>

namespace {

// Statistics text colours by frame rate, and of a paused authoring view.
const CZColor kRateBelow5{1.0f, 0.33333334f, 0.33333334f, 1.0f};
const CZColor kRateBelow10{0.95686275f, 0.6f, 0.0f, 1.0f};
const CZColor kRateBelow15{0.73333335f, 0.7921569f, 0.0f, 1.0f};
const CZColor kRateGood{0.3137255f, 0.74509805f, 0.3137255f, 1.0f};
const CZColor kPausedCurrent{0.74509805f, 0.90588236f, 0.1411765f, 1.0f};
const CZColor kPausedOther{0.8901961f, 0.7254902f, 0.1372549f, 1.0f};
const CZColor kStatisticsBox{0.2f, 0.2f, 0.2f, 0.7f};
const CZColor kBlack{0.0f, 0.0f, 0.0f, 1.0f};

// Appends a number with thousands groups.
void AppendGrouped(CZString& text, uint64_t value) {
    CZString number;
    ZFormatGroupedNumber(value, number);
    text.AppendCStr(number.GetText());
}

// Appends a formatted piece.
template <typename... Args>
void AppendFormatted(CZString& text, const char* format, const Args&... args) {
    // Formats into a separate string and appends the result, so what the line has gathered so far
    // stays in front of it.
    CZString piece;
    piece.Format(format, args...);
    text.AppendCStr(piece.GetText());
}

}  // namespace

int32_t CZViewer3D::GetStandardViewKind() const {
    return m_camera ? m_camera->GetViewKind() : CZCamera::kViewNone;
}

// Runs after the world is drawn. Scissor and depth test are switched off here only if they were
// on, and the two flags remember that, so the port leaves with the tests it came with. A new
// overlay belongs between the two halves, since outside them scene depth could hide it.
void CZViewer3D::DrawScene(CZDrawContext* options) {
    if (!options || !m_port || !m_camera) return;
    const uint32_t flags = options->displayFlags;
    bool scissorOff = false, depthOff = false;
    // The scissor is lifted for a windowed port with a clip box view, when either the framework
    // pass byte or the statistics flag is set. A scissor rectangle left on would cut away overlay
    // pixels outside it, such as the statistics line along the lower edge.
    if (m_camera->GetClipBoxView() && m_portKind == kWindowedPort &&
        (options->passBytes[CZDrawContext::kPassFramework] != 0 || (flags & kStatistics) != 0) &&
        m_port->IsScissorTest()) {
        m_port->DisableScissorTest();
        scissorOff = true;
    }
    if (m_port->IsDepthTest()) {
        m_port->DisableDepthTest();
        depthOff = true;
    }
    if (flags & kStatistics) DrawStatistics(options);
    // Asked once for both the name and the axes, which need the flag as well as the editing aids.
    // The statistics line and the loading progress depend on their flags alone.
    const bool aids = HasEditingAids(options);
    if ((flags & kViewNameAndAxes) && aids) DrawViewName();
    if ((flags & kViewNameAndAxes) && aids) DrawAxes();
    if (flags & kLoadingProgress) DrawLoadingProgress();
    IZRubberBandSource* band = m_viewServices ? m_viewServices->GetRubberBandSource() : nullptr;
    if (band && options->passBytes[CZDrawContext::kPassHostInput] == 0 && band->IsRubberBandActive())
        band->DrawRubberBand(options, m_port);
    if (depthOff) m_port->EnableDepthTest();
    if (scissorOff) m_port->EnableScissorTest();
}

// Builds the line from left to right and refreshes the cached triangle count on the way, which is
// why it is not const. A missing port, clock, world or view service gives a zero, [SW] or a
// left-out piece, not a failure.
void CZViewer3D::FormatStatistics(CZString& text) {
    const float rate = std::max(0.0f, GetMeasuredFrameRate());
    // The interval is in seconds: 0.04 gives a target of 25.0 fps. Intervals up to 0.00001 show as
    // 0.0, which also keeps a zero interval out of the division.
    const float target = m_frameInterval > 0.00001f ? 1.0f / m_frameInterval : 0.0f;
    const CZClock* clock = GetClock();
    text.Format("[Time: %.1f s] [Rate: %.1f / %.1f fps]", clock ? clock->GetTime() : 0.0f, rate, target);
    // Without a port this is false, and it guards the multisample query below, so a null port is
    // never asked for its sample count.
    const bool hardware = m_port && m_port->IsHardwareAccelerated();
    if (hardware && m_port->HasMultisample())
        AppendFormatted(text, " [HW:%ld]", m_port->GetSampleCount());
    else
        text.AppendCStr(hardware ? " [HW]" : " [SW]");

    IZRTRenderer* renderer = m_viewServices ? m_viewServices->FindRTRenderer(this) : nullptr;
    // The ray tracer's pieces need both a renderer registered for this viewer and a camera set to
    // ray tracing. A renderer that lingers after the style has changed adds nothing to the line.
    if (renderer && m_camera && m_camera->GetRenderStyle() == zrs::kRayTracing) {
        AppendFormatted(text, "[RT: %lu ms]", static_cast<uint32_t>(renderer->GetRenderTimeMs()));
        const ZRTToneMapStats tone = renderer->GetToneMappingStats();
        // A switch value of zero or more reads "On", a negative one "Off". The highlight fraction
        // is shown in percent, so 0.25 appears as Hi=25.
        AppendFormatted(text, "[TMap: %s Hi=%.0f Mn=%.2f Mx=%.2f Av=%.2f Key=%.2f Lw=%.2f Nb=%lu]",
                        renderer->GetToneMappingSwitch() >= 0.0f ? "On" : "Off",
                        tone.highlightFraction * 100.0f, tone.minimum, tone.maximum, tone.average, tone.key,
                        tone.white, tone.sampleCount);
        uint64_t nodes = 0, leaves = 0;
        renderer->GetKdTreeBytes(nodes, leaves);
        text.AppendCStr(" [KdT: ");
        // Units of 1000 bytes, rounded down: 1,234,567 bytes for nodes and leaves together show as
        // 1234 before grouping, and anything under 1000 bytes shows as 0.
        AppendGrouped(text, (nodes + leaves) / 1000);
        text.AppendCStr(" KB]");
    }

    // Clamped because the count is later cast to an unsigned type, where -1 would print as a
    // twenty-digit number.
    const int32_t items = m_viewServices ? std::max(0, m_viewServices->GetWebItemCount()) : 0;
    CZWorld* world = GetCurrentWorld();
    const int32_t objects = world ? world->GetObjects().GetCount() : 0;
    const int32_t processors = world ? world->GetProcessors().GetCount() : 0;
    // The triangle count is asked for again only when a cached value is negative, meaning not yet
    // known, or when the item count has changed. Code that alters the geometry without changing
    // the item count has to reset a cached value to see a new number here.
    if (m_cachedTriangleCount < 0 || m_cachedItemCount < 0 || m_cachedItemCount != items) {
        IZCompositeGeometry* geometry = world ? world->GetCompositeGeom() : nullptr;
        // The clamp also serves the cache: a negative answer stored as it is would look like an
        // empty cache and be asked for again on the next call.
        m_cachedTriangleCount = geometry ? std::max(0, geometry->GetTriangleCount()) : 0;
        m_cachedItemCount = items;
    }
    text.AppendCStr(" [Itm: ");
    AppendGrouped(text, static_cast<uint64_t>(items));
    text.AppendCStr("] [Obj: ");
    AppendGrouped(text, static_cast<uint64_t>(objects));
    text.AppendCStr("] [Prc: ");
    AppendGrouped(text, static_cast<uint64_t>(processors));
    text.AppendCStr("] [Tri: ");
    AppendGrouped(text, static_cast<uint64_t>(m_cachedTriangleCount));
    text.AppendCStr("]");
    text.AppendCStr(" [Bld: v5.0.7.0, Mar  9 2011]");
}

void CZViewer3D::DrawStatistics(CZDrawContext* options) {
    if (!m_statisticsBitmap || !m_port) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return;
    CZString text;
    FormatStatistics(text);
    // The bitmap must hold the new text before its width and height are read, because the box is
    // sized from them. If rendering fails, neither box nor text is drawn.
    if (m_statisticsBitmap->SetText(text.GetText()) != zr::kOk) return;

    const float rate = std::max(0.0f, GetMeasuredFrameRate());
    const CZClock* clock = GetClock();
    CZColor textColor;
    // The rate picks the colour while the clock plays or when the host input byte is zero. The
    // limits are exclusive: 12 fps takes kRateBelow15 and exactly 15 takes kRateGood. Otherwise
    // the colour tells the current view from the others.
    if (!options->passBytes[CZDrawContext::kPassHostInput] || (clock && clock->IsPlaying())) {
        textColor = rate < 5.0f    ? kRateBelow5
                    : rate < 10.0f ? kRateBelow10
                    : rate < 15.0f ? kRateBelow15
                                   : kRateGood;
    } else {
        textColor = IsCurrentView() ? kPausedCurrent : kPausedOther;
    }
    const ZTextBitmap& bitmap = m_statisticsBitmap->GetBitmap();
    // The size of one pixel in device coordinates, which run from -1 to 1. On a port 800 pixels
    // wide px is 0.0025, so a 200 pixel text gets a box of 204 pixels, from -1.0 to -0.49.
    const float px = 2.0f / static_cast<float>(w), py = 2.0f / static_cast<float>(h);
    // Blending is on for the box alone, whose alpha of 0.7 lets the scene show through.
    m_port->EnableBlending();
    ZDrawScreenRect(*m_port, -1.0f, -1.0f, -1.0f + static_cast<float>(bitmap.width + 4) * px,
                    -1.0f + static_cast<float>(bitmap.height + 4) * py, 1, true, true, kStatisticsBox,
                    kStatisticsBox);
    m_port->DisableBlending();
    m_port->SetColorV(textColor);
    ZDrawTextBitmapOnLayer(*m_port, bitmap, -1.0f + 2.0f * px,
                           -1.0f + static_cast<float>(bitmap.yOrigin + 2) * py, 2);
    m_port->SetColorV(kBlack);
}

void CZViewer3D::DrawViewName() {
    if (!m_port || !m_camera) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return;
    const CZColor& background = m_camera->GetBackgroundColorRef();
    // Red and green decide and blue is not looked at, so a pure yellow background counts as bright
    // and a pure blue one does not.
    const bool bright = background.r > 0.7f && background.g > 0.7f;

    const char* name = nullptr;
    // Views other than world cameras are named by their kind, with "Unknown" outside 0 to 3. A
    // world camera shows its own name, and one without a name draws nothing.
    if (!IsWorldCamera()) {
        static const char* const kNames[4] = {"Top", "Front", "Right", "Perspective"};
        const int32_t kind = m_camera->GetViewKind();
        name = kind >= 0 && kind < 4 ? kNames[kind] : "Unknown";
    } else if (!m_camera->GetName().IsEmpty()) {
        name = m_camera->GetName().GetText();
    }
    if (!name || !*name) return;
    // The bitmap is kept from frame to frame and dropped when the name differs from the one it was
    // rendered for, so a steady name costs a comparison and no rendering.
    if (!m_viewNameText.EqualsCStr(name)) {
        m_viewNameBitmap.reset();
        m_viewNameText.AssignCStr(name);
    }
    if (!m_viewNameBitmap) {
        auto bitmap = std::make_unique<CZFontBitmap>();
        // Counts attempts, failed ones included. After a failure no bitmap is stored, so the next
        // frame tries again.
        ++m_viewNameRenders;
        if (bitmap->RenderDefaultFont(3, name) != zr::kOk) return;
        m_viewNameBitmap = std::move(bitmap);
    }
    const ZTextBitmap& bitmap = m_viewNameBitmap->GetBitmap();
    const float halfWidth = static_cast<float>(w) / 2.0f;
    const float px = 2.0f / static_cast<float>(w), py = 2.0f / static_cast<float>(h);
    // Half the average character width in device coordinates. A 60 pixel bitmap of 5 letters on an
    // 800 pixel port gives 30 / (400 * 5) = 0.015, or 6 pixels. The name is not empty at this
    // point, so the length cannot be zero.
    const float c = (static_cast<float>(bitmap.width) / 2.0f) /
                    (halfWidth * static_cast<float>(m_viewNameText.GetLength()));

    CZColor textColor;
    if (IsCurrentView()) {
        const CZColor box = bright ? CZColor{0.44313726f, 0.7529412f, 0.96862745f, 0.75f}
                                   : CZColor{1.0f, 0.89411765f, 0.4f, 0.75f};
        // With bits in the bitmap the current view gets a filled box with black text on it.
        // Without them no box is drawn and the text itself takes the box colour, so the current
        // view still stands out.
        if (m_viewNameBitmap->HasBits()) {
            m_port->EnableBlending();
            // The box is wider than the text by 2c and the text starts at c, which leaves half a
            // character free on either side.
            ZDrawScreenRect(*m_port, -1.0f, 1.0f - static_cast<float>(bitmap.height + 2) * py,
                            -1.0f + static_cast<float>(bitmap.width) * px + 2.0f * c, 1.0f, 1, true, true,
                            box, box);
            textColor = kBlack;
            m_port->DisableBlending();
        } else {
            textColor = box;
        }
    } else {
        textColor = bright ? kBlack : CZColor{0.8901961f, 0.7254902f, 0.1372549f, 1.0f};
    }
    m_port->SetColorV(textColor);
    ZDrawTextBitmapOnLayer(*m_port, bitmap, -1.0f + c,
                           1.0f - py - static_cast<float>(bitmap.height - bitmap.yOrigin) * py, 2);
}

void CZViewer3D::DrawAxes() {
    if (!m_port || !m_camera) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return;
    // An axis lying in the view plane is 25 pixels long whatever the port size: at 800 pixels, 50
    // / 800 = 0.0625, and a pixel is 0.0025. The centre sits 1.5 lengths, or 37.5 pixels, in from
    // the left and bottom edges.
    const float sx = 50.0f / static_cast<float>(w), sy = 50.0f / static_cast<float>(h);
    const float cx = 1.5f * sx - 1.0f, cy = 1.5f * sy - 1.0f;
    const CZFullKS* pose = m_camera->GetKS();
    const CZColor colors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int32_t axis = 0; axis < 3; ++axis) {
        CZVector3 v{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
        // Turns the world axis into the camera's frame. Its x and y are then used directly and z
        // is dropped, so the tripod shows direction without perspective and an axis shortens as it
        // tilts towards the viewer.
        if (pose) pose->InverseTransformVectorInPlace(v);
        // An axis along the view direction would be a dot.
        if (std::fabs(v.x) <= 0.1f && std::fabs(v.y) <= 0.1f) continue;
        ZDrawScreenLine(*m_port, cx, cy, cx + v.x * sx, cy + v.y * sy, 3, colors[axis]);
        // The label sits at 1.25 times the axis, just past its tip. An axis without a label bitmap
        // keeps its line.
        if (m_axisLabels[axis])
            ZDrawTextBitmapOnLayer(*m_port, m_axisLabels[axis]->GetBitmap(), cx + 1.25f * v.x * sx,
                                   cy + 1.25f * v.y * sy, 2);
    }
}

void CZViewer3D::DrawLoadingProgress() {
    if (!m_loadingBitmap || !m_port || !m_camera) return;
    CZString text;
    // The progress is a fraction: 0.5 prints as 50.0 %. The minimum width of four pads 5.0 with a
    // blank, so the text keeps its length from 0.0 to 99.9.
    text.Format("Loading ... %4.1f %%", m_loadProgress * 100.0f);
    if (m_loadingBitmap->SetText(text.GetText()) != zr::kOk) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    const ZTextBitmap& bitmap = m_loadingBitmap->GetBitmap();
    CZColor color{0.6f, 0.6f, 0.6f, 1.0f};
    color.ContrastWith(m_camera->GetBackgroundColorRef());
    m_port->SetColorV(color);
    // Device coordinates are 2 wide, so the bitmap's half width is width / w. 200 pixels on 800
    // start at -0.25 and end at 0.25, centred. Without a port width the text starts in the middle.
    const float x = w > 0 ? -static_cast<float>(bitmap.width) / static_cast<float>(w) : 0.0f;
    // The same halving centres the bitmap's height on -0.9, near the lower edge: 20 pixels on 600
    // lower the start to about -0.933.
    const float y = h > 0 ? -0.9f - static_cast<float>(bitmap.height) / static_cast<float>(h) : -0.9f;
    ZDrawTextBitmapOnLayer(*m_port, bitmap, x, y, 2);
}
