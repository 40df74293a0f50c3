/*
 * Turns a string and a font into either a triangle mesh or a flat bitmap label placed on the
 * screen, with the bitmap mode flag choosing the path. For a mesh, one outline per text byte is
 * fetched and held, then flattened, bridged and triangulated at each regeneration, so changes that
 * alter letter shapes must drop the held outlines first. For a label, the rendered bitmap, the
 * projected position and the view height decide the box and the drawing. The stream record carries
 * the parameters and may carry the outlines, either inline or in a later part record, and a flag
 * set by the main record links the two.
 */
#include "geometry/text/TextGeom.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/GeometryPort.h"
#include "geometry/text/GlyphFont.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace ztextparam;

// Indexed by the layer. The two values are also the ends of the range that SetDepthZ accepts.
constexpr float kLayerDepth[2] = {-0.99f, 0.99f};
constexpr int32_t kHighestWorldIndex = 4092;
// The smallest stream form of an outline: count, advances and flag.
constexpr int64_t kMinOutlineBytes = 13;
// The stored quality of quality 1, the finest tolerance.
constexpr float kFinestStoredQuality = 0.5f;
// The tallest label rendered, in pixels.
constexpr int32_t kMaxLabelPixels = 1024;

}  // namespace

CZTextGeom::CZTextGeom() = default;

CZTextGeom::~CZTextGeom() = default;

// The stored value grows as quality falls, because it serves as the flattening tolerance: quality
// 1 gives 0.5, quality 0.75 gives 0.25 * 0.25 * 200 + 0.5 = 13, and quality 0 gives 200.5.
float CZTextGeom::EncodeQuality(float q) {
    const float d = 1.0f - q;
    return std::max(d * d * 200.0f + 0.5f, 0.5f);
}

// Inverts EncodeQuality for qualities from 0 to 1: 13 gives 1 - sqrt(12.5 / 200) = 0.75. Stored
// values above 200.5 come back as 0.
float CZTextGeom::DecodeQuality(float stored) {
    // Written as a negated comparison so that NaN, like anything up to 0.5, reads as the finest
    // quality.
    if (!(stored > 0.5f)) return 1.0f;
    return std::max(1.0f - std::sqrt((stored - 0.5f) / 200.0f), 0.0f);
}

// The change runs while the lock is held, so the new values are in place before the lock's
// destructor runs.
template <typename Change>
void CZTextGeom::ChangeParameters(Change&& change) {
    CZGeometryLock lock(*this, zgeom::kWriteParameters);
    change();
}

// ---------------------------------------------------------------------------
// Lifecycle

void CZTextGeom::Reset() {
    m_text.Free();
    m_faceName.Free();
    DropOutlines();
    m_bitmap.reset();
    CZMeshSurface::Reset();
}

// Style, sizes, placement and colour keep their values here; only the strings and what was built
// from them go.
void CZTextGeom::ResetCustomParams() {
    DropOutlines();
    m_bitmap.reset();
    m_text.Free();
    m_faceName.Free();
    CZMeshSurface::ResetCustomParams();
}

void CZTextGeom::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    // An entity of another class contributes only what the mesh surface level copies. The cast
    // below relies on this test.
    if (!entity.IsKindOf(kClassID)) return;
    const auto& other = static_cast<const CZTextGeom&>(entity);
    // The members are assigned directly rather than through the setters, which would drop outlines
    // or rebuild while half of the values are still the old ones.
    m_faceName = other.m_faceName;
    m_style = other.m_style;
    m_text = other.m_text;
    m_bitmapMode = other.m_bitmapMode;
    m_extruded = other.m_extruded;
    m_quality = other.m_quality;
    m_extrusionDepth = other.m_extrusionDepth;
    m_storeOutlines = other.m_storeOutlines;
    m_outlinesWritten = other.m_outlinesWritten;
    m_outlines.clear();
    // Each outline is copied in depth, since its contours link into its own node storage and this
    // object must own what it holds.
    for (const auto& outline : other.m_outlines)
        m_outlines.push_back(std::make_unique<CZGlyphOutline>(*outline));
    m_followObject = other.m_followObject;
    m_pointSize = other.m_pointSize;
    m_viewHeight = other.m_viewHeight;
    m_scaleWithView = other.m_scaleWithView;
    m_layer = other.m_layer;
    m_depthZ = other.m_depthZ;
    m_screenPosition = other.m_screenPosition;
    m_color = other.m_color;
    m_alignment = other.m_alignment;
    // The copied outlines are kept, as a stream's are (see RegeneratePrimitive).
    if (m_bitmapMode) {
        // The bitmap itself is not copied but rendered again from the copied parameters.
        RebuildBitmap();
    } else if (m_outlines.empty() && !m_text.IsEmpty()) {
        FetchOutlines();
    }
}

// CopyFrom returns early for an entity of another class; because of the reset, this text is then
// empty instead of keeping its old letters.
void CZTextGeom::UpdateFrom(const CZEntity& other) {
    ResetCustomParams();
    CopyFrom(other);
}

void CZTextGeom::ClearGeometry() {
    DropOutlines();
    m_bitmap.reset();
    CZMeshSurface::ClearGeometry();
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZTextGeom::OwnParamRows() {
    using zgeomparam::kGenerating;
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable, zpf::kConditional;
    using T = CZTextGeom;
    // The face name and the bitmap mode are read only to a page or an
    // animation, but their setters still store what the stream and the
    // framework give them.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&T::GetFaceName, &T::SetFaceName>(kFaceName, kReadOnly),
        ZParamAccess<&T::GetStyle, &T::SetStyle>(kStyle, kWritable | kConditional),
        ZParamAccess<&T::GetPointSize, &T::SetPointSize>(kPointSize, kWritable),
        ZParamAccess<&T::GetText, &T::SetText>(kText, kWritableAnimatable),
        ZParamAccess<&T::IsBitmapMode, &T::SetBitmapMode>(kBitmapMode, kReadOnly),
        ZParamAccess<&T::IsExtruded, &T::SetExtruded>(kExtruded, kGenerating),
        ZParamAccess<&T::GetQuality, &T::SetQuality>(kQuality, kGenerating),
        ZParamAccess<&T::GetFollowObject, &T::SetFollowObject>(kFollowObject, kWritableAnimatable),
        ZParamAccess<&T::GetDepthZ, &T::SetDepthZ>(kDepthZ, kWritableAnimatable),
        ZParamAccess<&T::GetScreenPosition, &T::SetScreenPosition>(kScreenPosition, kWritableAnimatable, 1),
        ZParamAccess<&T::GetExtrusionDepth, &T::SetExtrusionDepth>(kExtrusionDepth, kGenerating),
        ZParamMember<&T::m_storeOutlines>(kStoreOutlines, kWritable | kConditional),
        ZParamAccess<&T::GetLayer, &T::SetLayer>(kLayer, kWritableAnimatable),
        ZParamMember<&T::m_color>(kColor, kWritableAnimatable),
        ZParamAccess<&T::GetAlignment, &T::SetAlignment>(kAlignment, kWritableAnimatable),
    };
    // The table is static, so the returned span stays valid after the call.
    return kRows;
}

// Null counts as the empty name. Neither mesh nor bitmap is rebuilt here: the new face shows at
// the next regeneration or bitmap rebuild.
void CZTextGeom::SetFaceName(const char* name) {
    const char* text = name ? name : "";
    // Outlines of another face would be the wrong shapes.
    if (std::strcmp(text, m_faceName.GetText()) != 0) DropOutlines();
    m_faceName.AssignCStr(text);
}

void CZTextGeom::SetStyle(int32_t style) {
    if (style == m_style) return;
    if (m_bitmapMode) {
        m_style = style;
        RebuildBitmap();
    } else {
        ChangeParameters([&] {
            m_style = style;
            // The style is part of the font request, so the held outlines no longer fit. Once they
            // are gone their count differs from the text length, which makes RegeneratePrimitive
            // fetch again.
            DropOutlines();
        });
    }
}

void CZTextGeom::SetPointSize(int32_t size) {
    if (size == m_pointSize) return;
    if (m_bitmapMode) {
        m_pointSize = size;
        RebuildBitmap();
    } else {
        // Outlines are kept here, because they are fetched at the fixed kOutlineHeight and do not
        // depend on the point size.
        ChangeParameters([&] { m_pointSize = size; });
    }
}

void CZTextGeom::SetText(const char* value) {
    const char* text = value ? value : "";
    const bool changed = std::strcmp(text, m_text.GetText()) != 0;
    if (changed) m_text.AssignCStr(text);
    if (m_bitmapMode) {
        if (changed) RebuildBitmap();
        return;
    }
    // Setting the same text again still has an effect on a frozen text: it is unfrozen and its
    // letters are fetched from the font anew.
    if (changed || IsFrozen()) {
        SetFrozen(false);
        // The outlines must be dropped explicitly. Going from "abc" to "xyz" leaves three outlines
        // for three characters, so the count test in RegeneratePrimitive would keep the old
        // letters.
        ChangeParameters([&] { DropOutlines(); });
    }
}

void CZTextGeom::SetExtruded(bool on) {
    if (on != m_extruded) ChangeParameters([&] { m_extruded = on; });
}

void CZTextGeom::SetQuality(float quality) {
    const float stored = EncodeQuality(quality);
    // The encoded values are compared, since only they are stored and reach the flattening.
    if (stored != m_quality) ChangeParameters([&] { m_quality = stored; });
}

// Placement affects only the label's box, so this setter and the other placement setters mark the
// box stale and leave the mesh alone. UpdateBBox recomputes it on demand.
void CZTextGeom::SetFollowObject(bool on) {
    m_followObject = on;
    MarkBoxStale();
}

// A depth out of range is ignored and the old one kept; it is not clamped.
void CZTextGeom::SetDepthZ(float depth) {
    if (!(depth >= -0.99f && depth <= 0.99f)) return;  // NaN too
    m_depthZ = depth;
    MarkBoxStale();
}

void CZTextGeom::SetScreenPosition(const CZVector2& position) {
    m_screenPosition = position;
    MarkBoxStale();
}

void CZTextGeom::SetExtrusionDepth(float depth) {
    if (depth != m_extrusionDepth) ChangeParameters([&] { m_extrusionDepth = depth; });
}

// The clamp keeps the index into kLayerDepth valid: a negative layer counts as 0 and anything
// above 1 as 1. The layer also decides the depth, replacing whatever depth was set before.
void CZTextGeom::SetLayerValue(int32_t layer) {
    m_layer = std::clamp(layer, 0, 1);
    m_depthZ = kLayerDepth[m_layer];
}

// 0 starts the label at its position, 1 centres it there and 2 ends it there; GetBitmapPosition
// applies the shift.
void CZTextGeom::SetAlignment(int32_t alignment) {
    m_alignment = std::clamp(alignment, 0, 2);
    MarkBoxStale();
}

// ---------------------------------------------------------------------------
// The mesh

void CZTextGeom::FetchOutlines() {
    DropOutlines();
    CZGlyphFont font;
    // Without a font no outlines are held, which RegeneratePrimitive takes as no mesh.
    if (ZCreateGdiFont(font, m_faceName.GetText(), m_style, kOutlineHeight) != zr::kOk) return;
    const std::string_view text = m_text.View();
    m_outlines.reserve(text.size());
    // One outline is pushed per byte whatever the glyph request yields, so a finished fetch leaves
    // exactly as many outlines as the text has bytes.
    for (const char c : text) {
        auto outline = std::make_unique<CZGlyphOutline>();
        // The cast keeps bytes above 127 positive: where char is signed, 0xE9 would otherwise be
        // passed as -23 instead of 233.
        ZGetCharOutline(font, static_cast<unsigned char>(c), 1.0f / kOutlineHeight, *outline);
        m_outlines.push_back(std::move(outline));
    }
    ZReleaseGdiFont(font);
}

// Works in two passes: the first flattens, bridges and counts, so that vertices and faces can be
// allocated at once; the second fills them by index. Both must visit outlines and contours in the
// same order.
void CZTextGeom::RegeneratePrimitive() {
    if (m_bitmapMode) return;
    CZGeometryLock lock(*this, zgeom::kRebuild);
    // The base version is named because this class's own ClearGeometry would also drop the
    // outlines that are needed below.
    CZMeshSurface::ClearGeometry();
    if (m_text.IsEmpty()) {
        DropOutlines();
        return;
    }
    // Outlines held from a stream or a copy keep their shape; the font is
    // asked only when there are none (or they do not fit the text). Fetching
    // afresh would trade the stored letters for a substitute font's (the
    // families streams name are often missing here), or for no mesh at all.
    if (m_outlines.size() != static_cast<size_t>(m_text.GetLength())) FetchOutlines();
    if (m_outlines.empty() || m_outlines.size() != static_cast<size_t>(m_text.GetLength())) return;

    // The encoding never stores less than 0.5 (the finest quality); a
    // smaller value from a stream would split every curve to the limit.
    const float t =
        m_quality > 0.0f ? std::max(m_quality, kFinestStoredQuality) / kOutlineHeight : 1.0f / kOutlineHeight;
    // Flattening and bridging work on these copies. The held outlines keep their curves, so a
    // later regeneration can use another quality.
    std::vector<CZGlyphOutline> flat(m_outlines.size());
    std::vector<int32_t> nodeCounts;  // every contour's, in order
    int64_t vertices = 0, triangles = 0;
    for (size_t i = 0; i < m_outlines.size(); ++i) {
        m_outlines[i]->CopyFlattened(flat[i], t);
        // Bridging expects line nodes only, so it follows the flattening. It precedes the counting
        // because bridge nodes become vertices too and joined holes become empty.
        flat[i].BridgeHoles();
        for (int32_t c = 0; c < flat[i].GetContourCount(); ++c) {
            const int32_t n = flat[i].GetContour(c).CountNodes();
            nodeCounts.push_back(n);
            vertices += n;
            // A simple polygon of n corners splits into n - 2 triangles. An outer contour of 4
            // nodes, a hole of 4 and their two bridge nodes give n = 10 and 8 triangles.
            if (n >= 3) triangles += n - 2;
        }
    }
    // Extrusion doubles the vertices and triangles, for a front and a back.
    const int64_t sides = m_extruded ? 2 : 1;
    // The sums are 64 bits wide so that they can be tested before being narrowed. With nothing to
    // build, or too much, the mesh stays empty as cleared above.
    if (vertices == 0 || vertices * sides >= INT32_MAX || triangles * sides >= INT32_MAX) return;
    const auto v = static_cast<int32_t>(vertices), tr = static_cast<int32_t>(triangles);
    if (InsertVertices(v * static_cast<int32_t>(sides), 0) != 0) return;
    AddTriangles(tr * static_cast<int32_t>(sides));
    // One side quad per front vertex, because a closed contour has as many edges as nodes.
    if (m_extruded) AddQuads(v);

    // Every face is fresh and filled in index order: the vertices' face
    // lists are laid out once at the end.
    BeginFaceBatch();
    const CZVector3 normal{0.0f, 0.0f, -1.0f};
    CZVector3 pen{0.0f, 0.0f, 0.0f};
    // The next free vertex, triangle and quad index. Each contour must advance them by exactly
    // what the first pass counted for it.
    int32_t w = 0, triangle = 0, quad = 0;
    size_t counted = 0;
    std::vector<int32_t> front, back;
    for (const CZGlyphOutline& outline : flat) {
        const bool flip = !outline.IsOuterCounterClockwise();
        for (int32_t c = 0; c < outline.GetContourCount(); ++c) {
            const CZGlyphContour& contour = outline.GetContour(c);
            const int32_t n = nodeCounts[counted++];
            // The count has been taken before this skip, because the first pass stored a 0 for
            // empty contours as well. Skipping earlier would shift every later count.
            if (contour.IsEmpty()) continue;
            front.resize(static_cast<size_t>(n));
            back.resize(static_cast<size_t>(n));
            const CZGlyphNode* node = contour.first;
            // The node list is circular, so the walk ends by the count and not at a null pointer.
            for (int32_t k = 0; k < n; ++k, node = node->next) {
                // A contour's front vertices come first and its back vertices follow: with w = 8
                // and n = 4 the front takes 8 to 11 and the back 12 to 15.
                front[static_cast<size_t>(k)] = w + k;
                back[static_cast<size_t>(k)] = w + n + k;
                const CZVector3 p{node->point.x + pen.x, node->point.y + pen.y, pen.z};
                SetVertexPosition(w + k, p);
                if (m_extruded) SetVertexPosition(w + n + k, {p.x, p.y, pen.z - m_extrusionDepth});
            }
            // Contours of one or two nodes get no triangles but still have vertices and side
            // quads, so the indices below move on for them too.
            const int32_t faces = std::max(n - 2, 0);
            if (m_extruded) {
                if (faces > 0) TriangulatePolygonPair(triangle, front, back, normal, flip);
                triangle += 2 * faces;
                // Each side quad joins an edge of the front to the same edge of the back. With w =
                // 0 and n = 4 the first is 0, 4, 5, 1.
                for (int32_t k = 0; k + 1 < n; ++k)
                    SetQuad(quad + k, w + k, w + k + n, w + k + n + 1, w + k + 1, flip);
                // The closing edge wraps to the contour's first vertices, which the loop's k + 1
                // would overrun: 3, 7, 4, 0 in the same example.
                SetQuad(quad + n - 1, w + n - 1, w + 2 * n - 1, w + n, w, flip);
                quad += n;
                // Accounts for the back vertices; the front ones are added below for both cases.
                w += n;
            } else {
                if (faces > 0) TriangulatePolygon(triangle, front, normal, flip);
                triangle += faces;
            }
            w += n;
        }
        // The pen also moves past an outline without contours, so a blank character leaves its
        // gap.
        pen = pen + CZVector3{outline.GetAdvanceX(), outline.GetAdvanceY(), 0.0f};
    }
    EndFaceBatch();
}

// ---------------------------------------------------------------------------
// Bitmap mode

void CZTextGeom::RebuildBitmap() {
    // The old bitmap goes first, so a failed or empty rendering leaves no label and Draw returns
    // early.
    m_bitmap.reset();
    IZFramework* framework = GetFramework();
    // Until a view has been drawn its height is unknown (0): the label is
    // rendered at its own size, or it would never get pixels to be drawn.
    const bool scaled =
        m_scaleWithView && framework && framework->View().GetViewGraphPort() && m_viewHeight > 0;
    // A view twice as high as kReferenceViewHeight renders 24 points as 48.
    const float factor = scaled ? static_cast<float>(m_viewHeight) / kReferenceViewHeight : 1.0f;
    // Clamped while still a double, so that the rounded value fits an int32.
    const double scaledPoints = std::clamp(static_cast<double>(m_pointSize) * factor, -1e6, 1e6);
    const auto points = static_cast<int32_t>(std::lround(scaledPoints));
    // A point size from a stream may be anything: labels stop at a height
    // that no screen exceeds.
    const int32_t pixels =
        std::min(ZPointsToPixels(std::clamp(points, -kMaxLabelPixels, kMaxLabelPixels)), kMaxLabelPixels);
    auto bitmap = std::make_unique<ZTextBitmap>();
    if (ZRenderTextBitmap(m_faceName.GetText(), m_style, pixels, m_text.GetText(), *bitmap) < 0) return;
    if (bitmap->bits.empty()) return;
    m_bitmap = std::move(bitmap);
    // The box is computed from the bitmap's size.
    MarkBoxStale();
}

CZVector2 CZTextGeom::GetBitmapPosition() {
    // Maps screen coordinates from 0..1 to -1..1: 0.5 becomes 0 and 0.25 becomes -0.5.
    CZVector2 at{2.0f * m_screenPosition.x - 1.0f, 2.0f * m_screenPosition.y - 1.0f};
    IZFramework* framework = GetFramework();
    if (m_followObject) {
        // The configured position is not used while following. Without a camera that can project,
        // the label stays at the centre.
        at = {0.0f, 0.0f};
        IZPictureCamera* camera = framework ? framework->View().GetSecondaryViewCamera() : nullptr;
        auto* projector = camera ? dynamic_cast<IZDrawCamera*>(camera->GetCameraObject()) : nullptr;
        CZEntity* owner = GetOwnerCount() > 0 ? GetOwnerAt(0) : nullptr;
        // The first owner is the object followed. When it has no pose, the world origin is
        // projected instead.
        const CZFullKS* pose = owner && owner->IsObject() ? static_cast<CZObject*>(owner)->GetKS() : nullptr;
        if (projector) {
            CZVector3 image;
            projector->WorldToImagePlane(pose ? pose->GetPosition() : CZVector3{}, image);
            at = {image.x, image.y};
        }
    }
    IZGraphPort* port = framework ? framework->View().GetViewGraphPort() : nullptr;
    if (port && m_bitmap && port->GetWidth() > 0) {
        // Half the label's width in -1..1 units: a label of 100 pixels in a port of 800 spans
        // 0.25, so the shift is 0.125. Centring takes one shift and right alignment two.
        const float shift = static_cast<float>(m_bitmap->width) / static_cast<float>(port->GetWidth());
        if (m_alignment == 1) at.x -= shift;
        if (m_alignment == 2) at.x -= 2.0f * shift;
    }
    return at;
}

void CZTextGeom::UpdateBBox() {
    if (!m_bitmapMode) {
        CZMeshSurface::UpdateBBox();
        return;
    }
    if (!(GetStateBits() & kBoxStale)) return;
    // The box stays empty without a port or a bitmap, and the picking branch of Draw then emits
    // nothing.
    CZBox3D box;
    box.SetEmpty();
    IZFramework* framework = GetFramework();
    IZGraphPort* port = framework ? framework->View().GetViewGraphPort() : nullptr;
    // A port without pixels places nothing.
    if (port && m_bitmap && port->GetWidth() > 0 && port->GetHeight() > 0) {
        const CZVector2 at = GetBitmapPosition();
        const auto width = static_cast<float>(port->GetWidth()),
                   height = static_cast<float>(port->GetHeight());
        // Pixels become -1..1 units by the factor 2 / height: an origin of 10 pixels in a port of
        // 400 lowers the bottom by 0.05.
        const float bottom = at.y - 2.0f * static_cast<float>(m_bitmap->yOrigin) / height;
        // In bitmap mode the box holds projected coordinates, not the object's own, and is flat at
        // the label's depth.
        box.AddPoint({at.x, bottom, m_depthZ});
        box.AddPoint({at.x + 2.0f * static_cast<float>(m_bitmap->width) / width,
                      bottom + 2.0f * static_cast<float>(m_bitmap->height) / height, m_depthZ});
    }
    SetBoundingBox(box);
}

void CZTextGeom::Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) {
    if (!m_bitmapMode) {
        CZMeshSurface::Draw(shape, context, port);
        return;
    }
    if (!m_bitmap || m_bitmap->bits.empty()) return;
    if (context && context->camera) {
        const CZObject* camera = context->camera->GetCameraObject();
        // A camera whose world index is above the limit gets no label, in the picking and hidden
        // passes as well.
        if (camera && camera->GetWorldIndex() > kHighestWorldIndex) return;
    }
    if (context && (context->renderMode != 0 || context->skip)) {
        // Picking and hidden passes: the label's rectangle (anew while it
        // follows its object, whose projection moves with the view).
        if (m_followObject) MarkBoxStale();
        UpdateBBox();
        const CZBox3D box = GetBoundingBox();
        if (box.IsEmpty()) return;
        port.BeginTriangleFan();
        port.Vertex3f(box.min.x, box.min.y, box.max.z);
        port.Vertex3f(box.max.x, box.min.y, box.max.z);
        port.Vertex3f(box.max.x, box.max.y, box.max.z);
        port.Vertex3f(box.min.x, box.max.y, box.max.z);
        port.End();
        return;
    }
    if (m_scaleWithView && port.GetHeight() != m_viewHeight) {
        // Stored before the rebuild, which reads it for the scale. A later draw at the same height
        // reuses the bitmap.
        m_viewHeight = port.GetHeight();
        RebuildBitmap();
        if (!m_bitmap) return;
    }
    port.SetColorV(m_color);
    // Taken after a possible rebuild, because the alignment shift depends on the new bitmap's
    // width.
    const CZVector2 at = GetBitmapPosition();
    port.DrawTextBitmap(*m_bitmap, at.x, at.y, m_depthZ);
}

// ---------------------------------------------------------------------------
// Stream record

int32_t CZTextGeom::WriteOutlines(CZOStream& stream) const {
    // The count comes first so that ReadOutlines knows how many to expect. A failure stops the
    // loop before the next outline, and one in the last is caught by the return.
    int32_t result = stream.WriteLong(GetOutlineCount());
    for (const auto& outline : m_outlines) {
        if (result < 0) return result;
        result = outline->Write(stream);
    }
    return result < 0 ? result : zr::kOk;
}

int32_t CZTextGeom::ReadOutlines(CZIStream& stream) {
    DropOutlines();
    int32_t count = 0;
    int32_t result = stream.ReadLong(count);
    if (result < 0) return result;
    const int64_t remaining = stream.BytesRemaining();
    // Tested before memory is reserved: with 100 bytes left, 7 outlines may fit (91 bytes) but 8
    // may not (104). A negative remainder skips this test, and the 64-bit product cannot overflow.
    if (count < 0 || (remaining >= 0 && int64_t{count} * kMinOutlineBytes > remaining)) return zr::kReadFail;
    m_outlines.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto outline = std::make_unique<CZGlyphOutline>();
        result = outline->Read(stream);
        if (result < 0) {
            // A failure leaves no outlines at all, not the first few letters of the text.
            DropOutlines();
            return result;
        }
        m_outlines.push_back(std::move(outline));
    }
    return zr::kOk;
}

// The order of the fields is the record's format, and ReadData must take them in the same order.
int32_t CZTextGeom::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteString(m_faceName.GetText());
    if (result < 0) return result;
    result = stream.WriteCompactLong(4, m_style);
    if (result < 0) return result;
    result = stream.WriteLong(m_pointSize);
    if (result < 0) return result;
    result = stream.WriteString(m_text.GetText());
    if (result < 0) return result;
    result = stream.WriteBools3(m_bitmapMode, m_followObject, m_extruded);
    if (result < 0) return result;
    for (float f : {m_quality, m_depthZ, m_extrusionDepth, m_screenPosition.x, m_screenPosition.y}) {
        result = stream.WriteFloat(f);
        if (result < 0) return result;
    }
    result = stream.WriteCompactLong(2, m_layer);
    if (result < 0) return result;
    for (float f : {m_color.r, m_color.g, m_color.b, m_color.a}) {
        result = stream.WriteFloat(f);
        if (result < 0) return result;
    }
    result = stream.WriteCompactLong(3, m_alignment);
    if (result < 0) return result;
    // Phase 1 records only the setting; no outlines follow it.
    if (stream.GetPhase() == 1) return stream.WriteBool(m_storeOutlines);
    // Kept in a member because WritePartData consults it later, so this record must be written
    // before part 2. A frozen text writes no outlines.
    m_outlinesWritten = m_storeOutlines && !IsFrozen();
    result = stream.WriteBool(m_outlinesWritten);
    // With data flag 2 set, the outlines are left to the part 2 record.
    if (result < 0 || !m_outlinesWritten || TestDataFlag(2)) return result;
    return WriteOutlines(stream);
}

int32_t CZTextGeom::ReadData(CZIStream& stream) {
    const bool surfaceOnly = stream.IsVersionAtMost(1, 0, 823);
    int32_t result = zr::kOk;
    if (surfaceOnly) {
        // The old record holds only the surface level of the mesh.
        result = CZSurface::ReadData(stream);
        if (result < 0) return result;
        bool singleSided = true;
        result = stream.ReadBool(singleSided);
        if (result < 0) return result;
        SetSingleSided(singleSided);
    } else {
        result = CZMeshSurface::ReadData(stream);
    }
    if (result < 0) return result;

    const char* text = nullptr;
    int32_t length = 0;
    result = stream.ReadString(text, length);
    if (result < 0) return result;
    // Copied before the next ReadString reuses the pointer. The members are filled directly, since
    // the setters would rebuild from a half-read record.
    m_faceName.AssignCStr(text ? text : "");
    result = stream.ReadCompactLong(4, m_style);
    if (result < 0) return result;
    result = stream.ReadLong(m_pointSize);
    if (result < 0) return result;
    result = stream.ReadString(text, length);
    if (result < 0) return result;
    m_text.AssignCStr(text ? text : "");
    DropOutlines();
    result = stream.ReadBools3(m_bitmapMode, m_followObject, m_extruded);
    if (result < 0) return result;
    result = stream.ReadFloat(m_quality);
    if (result < 0) return result;
    result = stream.ReadFloat(m_depthZ);
    if (result < 0) return result;
    // The old record has no extrusion depth. The result then still holds the previous success, so
    // the test below passes.
    if (!surfaceOnly) result = stream.ReadFloat(m_extrusionDepth);
    if (result < 0) return result;
    result = stream.ReadFloat(m_screenPosition.x);
    if (result < 0) return result;
    result = stream.ReadFloat(m_screenPosition.y);
    if (result < 0) return result;
    if (stream.IsVersionAbove(1, 0, 834)) {
        int32_t layer = 0;
        result = stream.ReadCompactLong(2, layer);
        if (result < 0) return result;
        SetLayerValue(layer);
        for (float* f : {&m_color.r, &m_color.g, &m_color.b, &m_color.a}) {
            result = stream.ReadFloat(*f);
            if (result < 0) return result;
        }
    } else {
        // Records without a layer derive it from the sign of the depth: 0.3 gives layer 1, and the
        // depth itself then becomes 0.99.
        SetLayerValue(m_depthZ >= 0.0f ? 1 : 0);
    }
    if (result < 0) return result;
    if (stream.IsVersionAbove(1, 5, 112)) {
        result = stream.ReadCompactLong(3, m_alignment);
        if (result < 0) return result;
    } else {
        // Records too old to hold an alignment show their label at its own point size, whatever
        // the view's height.
        m_scaleWithView = false;
    }
    if (!surfaceOnly) {
        bool flag = false;
        result = stream.ReadBool(flag);
        if (result < 0) return result;
        // Mirrors WriteData: in phase 1 the flag is the setting, otherwise it tells whether
        // outlines were written.
        if (stream.GetPhase() == 1) {
            m_storeOutlines = flag;
        } else {
            // Outlines that came with the text are kept and written again.
            m_outlinesWritten = flag;
            if (flag) m_storeOutlines = true;
            if (flag && !TestDataFlag(2)) {
                result = ReadOutlines(stream);
                if (result < 0) return result;
            }
        }
    } else {
        m_outlinesWritten = false;
        // Replaces the quality read above, which still had to be consumed to reach the fields
        // behind it; the stored value becomes 13.
        m_quality = EncodeQuality(0.75f);
        SetFrozen(false);
        SetUseCreaseAngle(true);
    }
    if (m_bitmapMode) {
        // Comes last because the rendering uses the face, style, size, text and scaling read
        // above.
        RebuildBitmap();
    } else if (!(m_outlinesWritten && TestDataFlag(2) && stream.GetPhase() != 1)) {
        // Outlines still to come in the part 2 record build the mesh then.
        Regenerate();
    }
    return zr::kOk;
}

int32_t CZTextGeom::WritePartData(CZOStream& stream, int32_t part, float from, float to, uint8_t& flag) {
    const int32_t result = CZMeshSurface::WritePartData(stream, part, from, to, flag);
    if (result < 0) return result;
    // Relies on the flag that WriteData set for this same save.
    if (part == 2 && m_outlinesWritten) return WriteOutlines(stream);
    return zr::kNotHandled;
}

int32_t CZTextGeom::ReadPartData(CZIStream& stream, int32_t part, float from, float to) {
    int32_t result = CZMeshSurface::ReadPartData(stream, part, from, to);
    if (result < 0) return result;
    // The flag comes from ReadData, so the main record must be read first.
    if (part == 2 && m_outlinesWritten) {
        result = ReadOutlines(stream);
        if (result < 0) return result;
        // ReadData skipped its own regeneration when the outlines were due here, so the mesh is
        // built only now.
        Regenerate();
    }
    // Reached after any part that did not fail, including those that hold nothing for this class.
    SetLoaded();
    return result;
}
