/*
 * Draws a mesh in one unlit colour and, in a second pass, the lines of its edge buffer over it.
 * Prepare runs the change check first, then brings facings and edge lines up to date, and refills
 * the position arrays last, because the culling there reads the facings. Draw computes no geometry
 * itself: it sends what the last preparation left in the arrays and in m_edges. The keys kept
 * between calls hold the state found by the last check, and a difference from them marks what must
 * be redone.
 */
#include "render/shaders/FlatToonShader.h"

#include "foundation/math/ScalarMath.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "render/ports/GraphPort3D.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"

#include <GL/gl.h>

#include <algorithm>
#include <span>

namespace {

// Outlines are drawn from this line width on.
constexpr float kMinOutlineWidth = 0.1f;
// State bit set with every other bit when the geometry is replaced.
constexpr uint8_t kGeometryReplaced = 0x20;

}  // namespace

// Needs a geometry, which Prepare has checked. A difference from the keys ends up as a dirty mark
// in m_edges, as m_rebuildArrays or as both. The keys take the new values before the work is done,
// so a mark lost before Prepare acts on it would not be raised again by the same change.
void CZFlatToonShader::DetectChanges(CZShape& shape, const CZDrawContext& options) {
    CZMeshSurface& mesh = *GetGeometry();
    CZMaterial* material = MaterialFor(shape, options);
    CZGeometryLock lock(mesh, zgeom::kReadTopology | zgeom::kReadPositions);
    const float width = material ? material->GetFloat(CZMaterial::kValue20001013, 0) : 0.0f;
    const bool outlines = material && width >= kMinOutlineWidth;
    m_edges.UpdateCulling(&mesh);
    const bool culling = m_edges.IsFacingCulling();
    // The filled positions carry no pose, so moving the mesh or the camera matters only when
    // outlines are drawn or back faces are left out; otherwise the arrays stay as they are.
    const bool followsView = outlines || culling;

    const CZFullKS* pose = shape.GetKS();
    const int32_t poseCount = pose ? pose->GetChangeCounter() : 0;
    const int32_t vertexCount = mesh.GetChangeCounter(ZGeomCounter::Shape);
    const int32_t topologyCount = mesh.GetChangeCounter(ZGeomCounter::Topology);
    m_rebuild = m_edges.CullingChanged() || (m_state & kGeometryReplaced) ||
                vertexCount != m_keyVertexCount || topologyCount != m_keyTopologyCount ||
                (followsView && (poseCount != m_keyPoseCount || pose != m_keyPose));
    if (m_rebuild && followsView) {
        m_edges.MarkFacingDirty();
        m_edges.MarkEdgesDirty();
    }
    if ((m_state & kViewChanged) && followsView) {
        m_edges.MarkFacingDirty();
        m_edges.MarkEdgesDirty();
        // Without culling the arrays hold every face, so a new view calls for new edges at most.
        if (culling) m_rebuildArrays = true;
    }
    const bool silhouettes = material && material->GetBool(CZMaterial::kFlag20001016);
    const int32_t normalMode = mesh.GetNormalMode();
    const float creaseAngle = mesh.GetCreaseAngle();
    // Edges are not built while outlines are off, so switching them on asks for a build. The
    // crease angle counts in crease mode only: going from 30 to 40 in another mode marks nothing.
    if (outlines && (!m_outlinesOn || silhouettes != m_silhouettes || normalMode != m_keyNormalMode ||
                     (normalMode == CZMeshSurface::kNormalsCrease && creaseAngle != m_keyCreaseAngle)))
        m_edges.MarkEdgesDirty();
    if (m_rebuild) m_rebuildArrays = true;

    m_outlinesOn = outlines;
    m_silhouettes = silhouettes;
    m_keyNormalMode = normalMode;
    m_keyCreaseAngle = creaseAngle;
    m_keyVertexCount = vertexCount;
    m_keyTopologyCount = topologyCount;
    m_keyPoseCount = poseCount;
    m_keyPose = pose;
}

void CZFlatToonShader::Prepare(CZShape& shape, CZDrawContext& options, IZGraphPort3D&) {
    // The outline pass draws what the fill pass prepared.
    if (options.outlinePass > 0) return;
    CZMeshSurface* mesh = GetGeometry();
    if (!mesh || shape.GetGeometry() != mesh) return;
    DetectChanges(shape, options);
    if (const CZCamera* camera = PassCameraOf(options)) {
        if (m_edges.IsFacingDirty()) m_edges.ComputeFaceFacing(shape, *camera);
        // Edges wait while there are no outlines to draw.
        if (m_edges.AreEdgesDirty() && m_outlinesOn)
            m_edges.BuildEdgeLines(shape, *camera, m_silhouettes, true);
    }
    if (m_rebuildArrays) RebuildArrays();
    // Cleared last, since DetectChanges reads the state bits and RebuildArrays hangs on the flag.
    m_state = 0;
    m_rebuild = m_rebuildArrays = false;
}

void CZFlatToonShader::RebuildArrays() {
    CZMeshSurface& mesh = *GetGeometry();
    CZGeometryLock lock(mesh, zgeom::kReadTopology | zgeom::kReadPositions);
    ++m_arrayBuilds;
    const int32_t nt = mesh.GetTriangleCount(), nq = mesh.GetQuadCount();
    const std::span<const float> facing = m_edges.GetFacing();
    // There is one facing value per face, triangles first and then quads. If the count does not
    // match the mesh, every face is kept, so that the lookup below cannot run past the end.
    const bool culled = m_edges.IsFacingCulling() && facing.size() == static_cast<size_t>(nt) + nq;
    const auto drawn = [&](int32_t face) { return !culled || facing[static_cast<size_t>(face)] > 0.0f; };

    const auto fill = [&](std::vector<float>& out, const auto& faces, int32_t first) {
        size_t n = 0;
        for (size_t f = 0; f < faces.size(); ++f)
            if (drawn(first + static_cast<int32_t>(f))) n += faces[f].size();
        // The array grows here but does not shrink, so the count returned, not the vector's size,
        // says how much of it is valid: two drawn triangles give n = 6 and 18 floats.
        if (out.size() < 3 * n) out.resize(3 * n);
        float* at = out.data();
        for (size_t f = 0; f < faces.size(); ++f) {
            if (!drawn(first + static_cast<int32_t>(f))) continue;
            for (const int32_t v : faces[f]) {
                const CZVector3 p = mesh.GetVertexPosition(v);
                *at++ = p.x;
                *at++ = p.y;
                *at++ = p.z;
            }
        }
        return static_cast<int32_t>(n);
    };
    m_triangleVertexCount = fill(m_trianglePositions, mesh.GetTriangles(), 0);
    m_quadVertexCount = fill(m_quadPositions, mesh.GetQuads(), nt);
}

void CZFlatToonShader::Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) {
    CZMeshSurface* mesh = GetGeometry();
    if (!mesh || shape.GetGeometry() != mesh) return;
    CZMaterial* material = MaterialFor(shape, options);
    const float transparency = shape.GetEffectiveTransparency();
    const bool picking = options.renderMode != 0;

    // 1. The port culls only what the processor does not.
    if (mesh->IsSingleSided() && !m_edges.IsFacingCulling())
        port.EnableBackFaceCulling();
    else
        port.DisableBackFaceCulling();

    if (options.outlinePass == 0) {
        // 2. The fill.
        CZColor colour{1.0f, 1.0f, 1.0f, ZClamp01(1.0f - transparency)};
        if (!m_whiteFill && material) material->GetColorWithAlpha(false, transparency, colour);
        port.SetColorV(colour);
        // The fill is pushed back only where outlines go with it; picking draws none. With an
        // outline offset of 0 the factor is still 1.
        const bool offset = !picking && m_outlinesOn;
        if (offset) {
            const float outlineOffset = material->GetFloat(CZMaterial::kValue20001014, 0);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(outlineOffset * 5.0f + 1.0f, 1.0f);
        }
        if (m_triangleVertexCount > 0) {
            port.SetInterleavedArrays(zvf::kV3F, m_trianglePositions.data(), 12);
            port.DrawArrayTriangles(m_triangleVertexCount / 3);
        }
        if (m_quadVertexCount > 0) {
            port.SetInterleavedArrays(zvf::kV3F, m_quadPositions.data(), 12);
            port.DrawArrayQuads(m_quadVertexCount / 4);
        }
        if (offset) glDisable(GL_POLYGON_OFFSET_FILL);
        return;
    }
    if (options.outlinePass != 1 || picking || !m_outlinesOn || !material) return;

    // 3. The outlines.
    CZColor colour = m_whiteFill ? CZColor{0.0f, 0.0f, 0.0f, 1.0f} : material->GetExtraColor();
    colour.a = ZClamp01(1.0f - transparency);
    port.SetColorV(colour);
    const float width = material->GetFloat(CZMaterial::kValue20001013, 0);
    // Each line has two ends, hence twice the line count in the point calls. At width 3 the
    // silhouettes are 3 wide with points of 2.1, and the creases 1.5 wide with points of 1.05.
    const bool joints = material->GetBool(CZMaterial::kFlag20001017) && width > 1.0f;
    const int32_t stride = ZVertexFormatStride(m_edges.GetVertexFormat());
    if (m_silhouettes && m_edges.GetSilhouetteCount() > 0) {
        port.SetLineWidth(width);
        port.SetInterleavedArrays(m_edges.GetVertexFormat(), m_edges.GetSilhouetteVertices(), stride);
        port.DrawArrayLines(m_edges.GetSilhouetteCount());
        if (joints) {
            port.SetPointSize(0.7f * width);
            port.DrawArrayPoints(2 * m_edges.GetSilhouetteCount());
        }
    }
    if (m_edges.GetCreaseCount() > 0) {
        port.SetLineWidth(std::max(kMinOutlineWidth, 0.5f * width));
        port.SetInterleavedArrays(m_edges.GetVertexFormat(), m_edges.GetCreaseVertices(), stride);
        port.DrawArrayLines(m_edges.GetCreaseCount());
        if (joints) {
            port.SetPointSize(0.35f * width);
            port.DrawArrayPoints(2 * m_edges.GetCreaseCount());
        }
    }
    // Put back to 1 so that what is drawn next through this port does not inherit the outline's
    // sizes.
    port.SetLineWidth(1.0f);
    port.SetPointSize(1.0f);
}

void CZFlatToonShader::ReleaseBuffers() {
    m_trianglePositions = {};
    m_quadPositions = {};
    // The counts go to zero with the arrays, so a Draw before the next Prepare sends no faces.
    m_triangleVertexCount = m_quadVertexCount = 0;
    m_edges.Free();
    // The next preparation fills everything again.
    m_keyVertexCount = m_keyTopologyCount = m_keyPoseCount = -1;
    m_keyPose = nullptr;
}
