/*
 * Draws a mesh with lighting, vertex colours and a texture from interleaved arrays, or its outline
 * edges in the edge pass. Prepare works out which attributes are wanted, DetectChanges compares
 * the mesh, pose and view with stored keys, and RebuildArrays writes just the attributes found
 * stale. Draw then sends the arrays directly or through a display list, so it relies on an earlier
 * Prepare. The methods share m_currentFormat, the layout the arrays really have: setting it to
 * kNone declares their whole contents void and forces a full rebuild.
 */
#include "render/shaders/GouraudShader_HW.h"

#include "foundation/math/ScalarMath.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "platform/windows/GLContext.h"
#include "render/ports/GraphPort3D.h"
#include "render/ports/VertexCacheOrder.h"
#include "render/viewers/Viewer3DPasses.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/services/ViewServices.h"
#include "scene/world/FrameworkInterface.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

namespace {

// Where the arrays' normals come from, chosen in RebuildArrays from the mesh's shading kind. With
// lighting on, only vertex normals allow the indexed layout, because the other two can differ
// between faces that meet at a vertex.
enum NormalSource { kVertexNormals, kFaceNormals, kCornerNormals };

// Null when the context has no camera or its object is not one. Prepare then computes no facings
// or edge lines, and no shape counts as an edge candidate.
const CZCamera* PassCamera(const CZDrawContext& options) {
    if (!options.camera) return nullptr;
    CZObject* object = options.camera->GetCameraObject();
    return object && object->IsCamera() ? static_cast<const CZCamera*>(object) : nullptr;
}

// The material's texture layer asks for a texture and its mapping.
bool HasTexture(const CZMaterial* material) {
    return material && material->GetImageMap() && material->GetTextureLayer().IsEnabled();
}

// Needs a material, so callers test HasTexture first. In this mapping mode the port's sphere map
// supplies the coordinates, which is why ComputeWanted asks for none in the arrays.
bool IsSphereMapped(const CZMaterial* material) {
    return material->GetTextureLayer().GetMappingMode() == 4;
}

// The colour's size depends on the normals: the formats pair a float colour with normals and a
// byte colour with bare positions. Switching lighting on for a coloured mesh therefore changes the
// colour's layout too.
int32_t FormatOf(bool normals, bool colors, bool texCoords) {
    if (texCoords) {
        if (colors) return normals ? zvf::kT2F_C4F_N3F_V3F : zvf::kT2F_C4UB_V3F;
        return normals ? zvf::kT2F_N3F_V3F : zvf::kT2F_V3F;
    }
    if (colors) return normals ? zvf::kC4F_N3F_V3F : zvf::kC4UB_V3F;
    return normals ? zvf::kN3F_V3F : zvf::kV3F;
}

// Clamping comes first so that the rounded value fits a byte: 1.7 becomes 255, and 0.5 gives
// 127.5, which rounds up to 128.
uint8_t ToByte(float c) {
    return static_cast<uint8_t>(std::lround(ZClamp01(c) * 255.0f));
}

// Where each attribute of the wanted format lies inside a vertex of the
// current format (-1: not written).
struct ZLayout {
    size_t stride = 0;
    int32_t texCoord = -1;
    int32_t color = -1;
    bool floatColor = false;
    int32_t normal = -1;
    int32_t position = -1;
};

// Starts where the wanted format begins inside the current one and steps through its attributes in
// storage order: coordinates, colour, normal, position. With kN3F_V3F wanted inside
// kT2F_C4F_N3F_V3F the stride is 48, the normal lies at 24 and the position at 36. The wanted
// format must be a contiguous part of the current one, which DetectChanges sees to.
ZLayout LayoutOf(int32_t current, int32_t wanted) {
    ZLayout l;
    l.stride = static_cast<size_t>(ZVertexFormatStride(current));
    int32_t at = ZVertexSubFormatOffset(current, wanted);
    if (ZFormatHasTexCoord(wanted)) {
        l.texCoord = at;
        at += 8;
    }
    if (ZFormatHasColor(wanted)) {
        l.color = at;
        l.floatColor = ZFormatColorSize(wanted) == 16;
        at += ZFormatColorSize(wanted);
    }
    if (ZFormatHasNormal(wanted)) {
        l.normal = at;
        at += 12;
    }
    l.position = at;
    return l;
}

// The arrays are plain bytes, so floats are copied in rather than stored through a float pointer.
void Put(uint8_t* vertex, int32_t offset, const float* values, size_t n) {
    std::memcpy(vertex + offset, values, n * sizeof(float));
}

}  // namespace

// Mode 0 makes every shape a candidate, mode 2 just those with the smoothing flag. Prepare and
// Draw both ask this, so that edge lines are built for the shapes whose outlines get drawn.
bool CZGouraudShader_HW::IsEdgeCandidate(const CZShape& shape, const CZDrawContext& options) {
    const CZCamera* camera = PassCamera(options);
    if (!camera) return false;
    const int32_t mode = camera->GetAntiAliasMode();
    return mode == 0 || (mode == 2 && (shape.GetFlags() & CZObject::kFlagSmoothing) != 0);
}

// Normals are wanted only for lighting, and coordinates only when the mesh has them and the
// material has a texture that reads them. The opaque field is not filled here; Prepare sets it
// afterwards.
CZGouraudShader_HW::ZWanted CZGouraudShader_HW::ComputeWanted(const CZShape& shape,
                                                              const CZDrawContext& options,
                                                              const IZGraphPort3D& port) const {
    const CZMeshSurface& mesh = *GetGeometry();
    const CZMaterial* material = MaterialFor(shape, options);
    ZWanted w;
    w.normals = port.IsLightingEnabled();
    w.colors = mesh.GetColourMode() != CZMeshSurface::kColorsNone;
    w.texCoords = mesh.GetTexCoordMode() != CZMeshSurface::kTexCoordsNone && HasTexture(material) &&
                  !IsSphereMapped(material);
    w.format = FormatOf(w.normals, w.colors, w.texCoords);
    w.edges = IsEdgeCandidate(shape, options);
    return w;
}

// The order matters: DetectChanges sets the marks and flags, the facings must be ready before
// RebuildArrays leaves out back faces, and the flags are cleared once everything has been acted
// on.
void CZGouraudShader_HW::Prepare(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) {
    CZMeshSurface* mesh = GetGeometry();
    if (!mesh || shape.GetGeometry() != mesh) return;
    ZWanted wanted = ComputeWanted(shape, options, port);
    {
        // Opaque as the viewer's passes classify it: without blending.
        const float x = shape.GetEffectiveTransparency();
        CZMaterial* material = MaterialFor(shape, options);
        wanted.opaque = (material ? material->GetTexturedTransparency1(x) : x) < kZOpaqueTransparency;
    }
    DetectChanges(shape, wanted);
    if (const CZCamera* camera = PassCamera(options)) {
        if (m_edges.IsFacingDirty() && m_edges.IsFacingCulling()) m_edges.ComputeFaceFacing(shape, *camera);
        if (m_edges.AreEdgesDirty() && wanted.edges) m_edges.BuildEdgeLines(shape, *camera, true, true);
    }
    // Stays set until the next preparation. Draw records no display list while it is set, so a
    // mesh whose arrays change every frame is drawn from them instead of compiling a list each
    // time.
    m_arraysFresh = m_rebuildPositions || m_rebuildNormals || m_rebuildColors || m_rebuildTexCoords;
    if (m_arraysFresh) {
        RebuildArrays(shape, options);
        // A display list keeps the vertex data it was recorded with, so one made from the old
        // arrays would go on showing them.
        DropList();
    }
    m_state = 0;
    m_rebuildPositions = m_rebuildNormals = m_rebuildColors = m_rebuildTexCoords = false;
}

// Works in three steps: find what makes the whole layout void, then, if it still stands, which
// single attributes are stale, and last store the keys of what will be rebuilt. The caller must
// have a geometry.
void CZGouraudShader_HW::DetectChanges(CZShape& shape, const ZWanted& wanted) {
    CZMeshSurface& mesh = *GetGeometry();
    // Opening the bracket regenerates a live primitive (and texture
    // coordinates due to be generated) first, so the counters read below are
    // the ones the arrays will be built from.
    CZGeometryLock lock(
        mesh, zgeom::kReadTopology | zgeom::kReadPositions | (wanted.texCoords ? zgeom::kReadTexCoords : 0));
    m_wantedFormat = wanted.format;
    m_wantedOpaque = wanted.opaque;

    m_edges.UpdateCulling(&mesh);
    const bool culling = m_edges.IsFacingCulling();
    const bool edgesOrCulling = wanted.edges || culling;
    // With culling the arrays hold front faces only, without it all of them, so a switch changes
    // how many vertices there are.
    if (m_edges.CullingChanged()) m_currentFormat = zvf::kNone;

    const CZFullKS* pose = shape.GetKS();
    const int32_t poseCount = pose ? pose->GetChangeCounter() : 0;
    const int32_t scaleCount = pose ? pose->GetScaleCounter() : 0;
    // Two poses can have equal counters, so the pointer is compared as well. A shape without a
    // pose counts as 0 with a null pointer.
    const bool poseChanged = poseCount != m_keyPoseCount || pose != m_keyPose;
    const int32_t vertexCount = mesh.GetChangeCounter(ZGeomCounter::Shape);
    const int32_t topologyCount = mesh.GetChangeCounter(ZGeomCounter::Topology);

    // The arrays hold positions without the pose, so a moved pose voids them only when edges or
    // culling depend on it. A changed scale is caught further down, where the normals are checked.
    if ((m_state & 0x20) || vertexCount != m_keyVertexCount || (edgesOrCulling && poseChanged)) {
        if (edgesOrCulling) {
            m_edges.MarkFacingDirty();
            m_edges.MarkEdgesDirty();
        }
        m_currentFormat = zvf::kNone;
    }
    if ((m_state & kViewChanged) && edgesOrCulling) {
        m_edges.MarkFacingDirty();
        m_edges.MarkEdgesDirty();
        m_currentFormat = zvf::kNone;
    }
    if (topologyCount != m_keyTopologyCount) {
        if (edgesOrCulling) {
            m_edges.MarkFacingDirty();
            m_edges.MarkEdgesDirty();
        }
        // New faces or new corners change how many vertices the arrays hold
        // and what every attribute of them is: everything is rebuilt.
        m_currentFormat = zvf::kNone;
    }

    const int32_t normalMode = mesh.GetNormalMode();
    const float creaseAngle = mesh.GetCreaseAngle();
    const bool creaseMode = normalMode == CZMeshSurface::kNormalsCrease;
    if (wanted.edges) {
        // The angle matters in crease mode only. These two keys are kept apart from the arrays'
        // own normal keys because the edge buffer and the arrays are rebuilt at different times.
        const bool normalsChanged =
            normalMode != m_edgeNormalMode || (creaseMode && creaseAngle != m_edgeCreaseAngle);
        m_edges.SetVertexContents(wanted.normals, wanted.texCoords);  // a change marks the edges dirty
        if (normalsChanged || m_currentFormat == zvf::kNone) m_edges.MarkEdgesDirty();
        m_edgeNormalMode = normalMode;
        m_edgeCreaseAngle = creaseAngle;
    }

    // Turning opaque or blended reorders the index list.
    if (m_currentFormat != zvf::kNone && m_indexed && WantsCacheOrder(mesh) != m_cacheOrdered)
        m_currentFormat = zvf::kNone;

    // Transparency is among the colour keys because the alpha is written into the arrays along
    // with the colours.
    const float transparency = shape.GetEffectiveTransparency();
    const int32_t colorMode = mesh.GetColourMode();
    const int32_t colorCount = mesh.GetChangeCounter(ZGeomCounter::Colors);
    const int32_t texMode = mesh.GetTexCoordMode();
    const int32_t texCount = mesh.GetChangeCounter(ZGeomCounter::TexCoords);
    if (m_currentFormat != zvf::kNone) {
        // The previous m_has flags are read here, before they are replaced below: an attribute
        // that was not wanted last time was not kept up to date, so it is written again even if
        // its keys match.
        if (wanted.normals &&
            (!m_hasNormals || scaleCount != m_keyScaleCount || pose != m_keyPose ||
             normalMode != m_keyNormalMode || (creaseMode && creaseAngle != m_keyCreaseAngle)))
            m_rebuildNormals = true;
        if (wanted.colors && (!m_hasColors || colorMode != m_keyColorMode || colorCount != m_keyColorCount ||
                              transparency != m_keyTransparency))
            m_rebuildColors = true;
        if (wanted.texCoords &&
            (!m_hasTexCoords || texCount != m_keyTexCoordCount || texMode != m_keyTexCoordMode))
            m_rebuildTexCoords = true;
        // Keep a superset of the wanted layout while the surplus does no
        // harm: the wanted format must lie inside the current one.
        const bool curN = ZFormatHasNormal(m_currentFormat), curC = ZFormatHasColor(m_currentFormat),
                   curT = ZFormatHasTexCoord(m_currentFormat);
        // A surplus attribute is harmless at the front of a vertex, not in the middle. Inside
        // kT2F_N3F_V3F a wanted kN3F_V3F is the last 24 bytes and can stay, but a wanted kT2F_V3F
        // has the normal between its two parts and forces a new layout.
        bool force = false;
        if (wanted.normals ? !curN : (curN && (wanted.colors || wanted.texCoords))) force = true;
        if (wanted.colors ? !curC : (curC && wanted.texCoords)) force = true;
        if (wanted.texCoords && !curT) force = true;
        if (force) m_currentFormat = zvf::kNone;
    }
    // Nothing in the arrays can be kept now, so the single flags set above give way to everything
    // that is wanted.
    if (m_currentFormat == zvf::kNone) {
        m_rebuildPositions = true;
        m_rebuildNormals = wanted.normals;
        m_rebuildColors = wanted.colors;
        m_rebuildTexCoords = wanted.texCoords;
    }

    m_hasNormals = wanted.normals;
    m_hasColors = wanted.colors;
    m_hasTexCoords = wanted.texCoords;
    // Keys are stored only for what is about to be rebuilt, so they describe the contents of the
    // arrays and not the mesh as last seen. Storing them without a rebuild would hide a change
    // from the next comparison.
    if (m_rebuildPositions) {
        m_keyVertexCount = vertexCount;
        m_keyTopologyCount = topologyCount;
        m_keyPoseCount = poseCount;
        m_keyPose = pose;
    }
    if (m_rebuildNormals) {
        m_keyNormalMode = normalMode;
        m_keyCreaseAngle = creaseAngle;
        m_keyScaleCount = scaleCount;
        m_keyPose = pose;
    }
    if (m_rebuildColors) {
        m_keyColorMode = colorMode;
        m_keyTransparency = transparency;
        m_keyColorCount = colorCount;
    }
    if (m_rebuildTexCoords) {
        m_keyTexCoordMode = texMode;
        m_keyTexCoordCount = texCount;
    }
}

// Blended triangles keep the mesh's face order, because the result of blending depends on which
// one is drawn first. Below the minimum count the order is not computed at all.
bool CZGouraudShader_HW::WantsCacheOrder(const CZMeshSurface& mesh) const {
    return m_wantedOpaque && mesh.GetTriangleCount() >= kCacheOrderMinTriangles;
}

// Tells whether one set of attributes per vertex is enough, so that triangles can be drawn through
// an index list. It reads the m_has flags and m_normalSource, which must be set before the call. A
// per-corner coordinate mode still passes as long as no triangle really has a block of its own.
bool CZGouraudShader_HW::CornersShareVertices(const CZMeshSurface& mesh) const {
    if (mesh.GetTriangleCount() == 0) return false;  // quads go corner by corner
    if (m_hasNormals && m_normalSource != kVertexNormals) return false;
    if (m_hasColors && mesh.GetColourMode() != CZMeshSurface::kColorsPerVertex) return false;
    if (m_hasTexCoords) {
        // A face's own corner coordinates are used in modes 2 and 3 only.
        const int32_t texMode = mesh.GetTexCoordMode();
        if (texMode == CZMeshSurface::kTexCoordsPerCorner ||
            texMode == CZMeshSurface::kTexCoordsPerCornerOrVertex) {
            const auto& records = mesh.GetTriangleRecords();
            for (size_t f = 0; f < records.size(); ++f)
                if (records.GetCornerUVs(f)) return false;
        }
    }
    const auto limit = static_cast<uint32_t>(mesh.GetVertexCount());
    // Indexes go to the port as they are, so each must name an existing vertex. The unsigned cast
    // covers both ends in one test: -1 becomes 4294967295 and fails like any index that is too
    // large.
    const auto named = [limit](const auto& faces) {
        for (const auto& face : faces)
            for (int32_t v : face)
                if (static_cast<uint32_t>(v) >= limit) return false;
        return true;
    };
    return named(mesh.GetTriangles());
}

// The vertex records are laid out as the normal-and-position format.
static_assert(sizeof(CZVertex) == 24 && offsetof(CZVertex, normal) == 0 &&
              offsetof(CZVertex, position) == 12);

// Tells whether the port can read the mesh's own vertex records, which saves a second copy of
// positions and normals. The records hold no colours or coordinates, hence just the two formats.
bool CZGouraudShader_HW::RecordsServe(const CZMeshSurface& mesh, const CZShape& shape) const {
    if (m_wantedFormat != zvf::kV3F && m_wantedFormat != zvf::kN3F_V3F) return false;
    // Drawn positions are the kept ones where a mesh keeps them.
    if (mesh.HasKeptPositions()) return false;
    // Normals as stored: smooth, and not corrected for a scaled pose.
    if (m_hasNormals && (m_normalSource != kVertexNormals || !ZIsUnitScale(shape.GetKS()))) return false;
    // A small mesh's arrays go into its display list, which keeps its own
    // copy in any case.
    const size_t bytes =
        mesh.GetVertices().size() * static_cast<size_t>(ZVertexFormatStride(m_wantedFormat)) +
        static_cast<size_t>(mesh.GetTriangleCount()) * 3 * sizeof(uint32_t);
    // Indexes count as well as vertices: 10000 vertices with normals take 240000 bytes and 20000
    // triangles another 240000, so 480000 is compared with the limit.
    return bytes >= kListMaxBytes;
}

// First settles the layout, then opens the mesh for exactly the data it will read, sizes the
// arrays if the layout is new, and last writes the flagged attributes in place. The local flags
// start as copies of the members because a layout change found here can widen them.
void CZGouraudShader_HW::RebuildArrays(CZShape& shape, const CZDrawContext& options) {
    (void)options;
    CZMeshSurface& mesh = *GetGeometry();
    bool normals = m_rebuildNormals, colors = m_rebuildColors, texCoords = m_rebuildTexCoords;
    bool positions = m_rebuildPositions;

    if (normals) {
        // Smooth wins over mixed, and face normals are what remains. The choice must precede
        // CornersShareVertices, which reads it.
        bool smooth = false, flat = false, mixed = false;
        mesh.GetShadingKind(smooth, flat, mixed);
        m_normalSource = smooth ? kVertexNormals : (mixed ? kCornerNormals : kFaceNormals);
    }
    const int32_t normalSource = m_normalSource;
    ZGeomAccess mask = zgeom::kReadTopology | zgeom::kReadPositions;
    // The layout follows what the corners carry: a change of it (a normal
    // mode with creases, per-face colours or coordinates arriving) lays the
    // arrays out anew with everything they hold.
    bool indexed = false;
    {
        // This lock has its own scope because the test needs current topology and coordinates,
        // while the full access mask is known only after the layout has been chosen.
        CZGeometryLock lock(mesh, mask | (m_hasTexCoords ? zgeom::kReadTexCoords : 0));
        indexed = CornersShareVertices(mesh);
    }
    const bool records = indexed && RecordsServe(mesh, shape);
    const int32_t colorMode = mesh.GetColourMode();
    const int32_t texMode = mesh.GetTexCoordMode();
    // DetectChanges may have flagged one attribute only, but a new layout moves them all.
    // Everything the arrays are meant to hold is therefore written again, not just what had
    // changed.
    if (m_currentFormat != zvf::kNone && (indexed != m_indexed || records != m_recordVertices)) {
        m_currentFormat = zvf::kNone;
        positions = true;
        normals = m_hasNormals;
        colors = m_hasColors;
        texCoords = m_hasTexCoords;
    }

    if (normals)
        mask |= normalSource == kVertexNormals   ? zgeom::kReadVertexNormals
                : normalSource == kCornerNormals ? zgeom::kReadCornerNormals
                                                 : zgeom::kReadFaceNormals;
    if (colors)
        mask |=
            colorMode == CZMeshSurface::kColorsPerFace ? zgeom::kReadFaceColors : zgeom::kReadVertexColors;
    if (texCoords) mask |= zgeom::kReadTexCoords;
    CZGeometryLock lock(mesh, mask);

    const int32_t nt = mesh.GetTriangleCount(), nq = mesh.GetQuadCount();
    const bool culling = m_edges.IsFacingCulling();
    const std::span<const float> facing = m_edges.GetFacing();
    // One value per face is needed, triangles before quads. If the count is off, all faces are
    // drawn; the sizes and the writing below use the same test, so they agree.
    const bool haveFacing = culling && facing.size() == static_cast<size_t>(nt + nq);
    const auto drawn = [&](int32_t face) { return !haveFacing || facing[static_cast<size_t>(face)] > 0.0f; };
    const auto vertices = mesh.GetVertices();

    if (m_currentFormat == zvf::kNone) {
        // The arrays are sized for front faces only: of 10 triangles with 6 facing the camera, 18
        // vertices or indexes are kept.
        int32_t frontTriangles = nt, frontQuads = nq;
        if (haveFacing) {
            frontTriangles = frontQuads = 0;
            for (int32_t f = 0; f < nt + nq; ++f)
                if (drawn(f)) ++(f < nt ? frontTriangles : frontQuads);
        }
        m_triangleVertexCount = 3 * frontTriangles;
        m_quadVertexCount = 4 * frontQuads;
        m_indexed = indexed;
        m_recordVertices = records;
        const size_t stride = static_cast<size_t>(ZVertexFormatStride(m_wantedFormat));
        // The indexed layout stores each mesh vertex once, even those that only culled triangles
        // use; culling shortens the index list alone. Quads are written corner by corner in both
        // layouts.
        if (indexed) {
            const size_t vertexBytes = vertices.size() * stride;
            const size_t quadBytes = static_cast<size_t>(m_quadVertexCount) * stride;
            if (records)
                m_triangleVertices = {};
            else if (m_triangleVertices.size() < vertexBytes)
                m_triangleVertices.resize(vertexBytes);
            if (m_quadVertices.size() < quadBytes) m_quadVertices.resize(quadBytes);
            m_triangleIndexes.resize(static_cast<size_t>(m_triangleVertexCount));
            // The vertices are counted even when the mesh's records serve in place of an array, so
            // the figure is the size of the data drawn.
            m_arrayBytes = vertexBytes + quadBytes + m_triangleIndexes.size() * sizeof(uint32_t);
            // The drawn triangles' corners, in face order or in the mesh's
            // vertex-cache order (made once per topology: a one-sided mesh
            // rebuilds its list whenever the view changes).
            const auto triangles = mesh.GetTriangles();
            m_cacheOrdered = WantsCacheOrder(mesh);
            if (m_cacheOrdered) {
                const int32_t topology = mesh.GetChangeCounter(ZGeomCounter::Topology);
                // The stored order is reused while mesh, topology counter and triangle count all
                // agree. The mesh is compared too, since another one could show the same counter.
                if (m_cacheOrder.size() != triangles.size() || m_cacheOrderMesh != &mesh ||
                    m_cacheOrderTopology != topology) {
                    m_cacheOrder = ZVertexCacheOrder(triangles, static_cast<int32_t>(vertices.size()));
                    m_cacheOrderMesh = &mesh;
                    m_cacheOrderTopology = topology;
                }
            } else {
                m_cacheOrder = {};
                m_cacheOrderMesh = nullptr;
            }
            uint32_t* at = m_triangleIndexes.data();
            // Back faces are left out while the list is walked, so the cached order itself does
            // not depend on the view: an order of 5, 0, 3 with face 0 turned away lists the
            // corners of 5 and then 3.
            const auto put = [&](size_t f) {
                if (!drawn(static_cast<int32_t>(f))) return;
                for (int32_t v : triangles[f]) *at++ = static_cast<uint32_t>(v);
            };
            if (m_cacheOrdered)
                for (uint32_t f : m_cacheOrder) put(f);
            else
                for (size_t f = 0; f < triangles.size(); ++f) put(f);
        } else {
            const size_t triangleBytes = static_cast<size_t>(m_triangleVertexCount) * stride;
            const size_t quadBytes = static_cast<size_t>(m_quadVertexCount) * stride;
            // These arrays grow but are not cut down, so the vertex counts, not the vector sizes,
            // tell how much is valid.
            if (m_triangleVertices.size() < triangleBytes) m_triangleVertices.resize(triangleBytes);
            if (m_quadVertices.size() < quadBytes) m_quadVertices.resize(quadBytes);
            m_triangleIndexes = {};
            m_arrayBytes = triangleBytes + quadBytes;
        }
        // From here on the arrays have the wanted layout. A partial rebuild skips this block and
        // may keep a wider format than the wanted one.
        m_currentFormat = m_wantedFormat;
        ++m_rebuilds.full;
    }
    if (positions) ++m_rebuilds.positions;
    if (normals) ++m_rebuilds.normals;
    if (colors) ++m_rebuilds.colors;
    if (texCoords) ++m_rebuilds.texCoords;

    // Offsets are those of the wanted attributes inside the current format, so a partial rebuild
    // overwrites its own bytes and leaves the rest of each vertex alone.
    const ZLayout layout = LayoutOf(m_currentFormat, m_wantedFormat);
    const CZFullKS* pose = shape.GetKS();
    const bool scaled = normals && !ZIsUnitScale(pose);
    const CZVector3 scale = pose ? pose->GetScale() : CZVector3{1.0f, 1.0f, 1.0f};
    const float transparency = shape.GetEffectiveTransparency();
    const float alpha = ZClamp01(1.0f - transparency);
    // From a transparency of 0.01 on, the shape's alpha replaces the one in a float colour; below
    // that the colour keeps its own. A byte colour takes the shape's alpha in either case: 0.25
    // gives 0.75, stored as 191.
    const bool replaceAlpha = transparency >= 0.01f;

    // One corner of one face: vertex v, corner k of the face's blocks (null
    // where the face has none). In the indexed layout a vertex is written
    // once, as a corner of no face with no blocks: every attribute it holds
    // then comes from the vertex.
    const auto writeCorner = [&](uint8_t* at, int32_t face, int32_t v, int32_t k, const auto* cornerUVs,
                                 const auto* cornerNormals) {
        if (texCoords) {
            float uv[2] = {0.0f, 0.0f};
            // A face without a coordinate block falls back to its vertex's coordinates, and a
            // corner that names no vertex gets 0, 0.
            const bool perCorner = texMode == CZMeshSurface::kTexCoordsPerCorner ||
                                   (texMode == CZMeshSurface::kTexCoordsPerCornerOrVertex && cornerUVs);
            if (perCorner && cornerUVs) {
                const CZVector2& c = (*cornerUVs)[static_cast<size_t>(k)];
                uv[0] = c.x;
                uv[1] = c.y;
            } else if (v >= 0 && static_cast<size_t>(v) < vertices.size()) {
                const CZVector2 c = mesh.GetVertexUV(static_cast<size_t>(v));
                uv[0] = c.x;
                uv[1] = c.y;
            }
            Put(at, layout.texCoord, uv, 2);
        }
        if (colors) {
            // Face is -1 in the indexed layout, but per-face colours do not get there:
            // CornersShareVertices turns that mode down.
            CZColor c =
                colorMode == CZMeshSurface::kColorsPerFace ? mesh.GetFaceColor(face) : mesh.GetVertexColor(v);
            if (layout.floatColor) {
                if (replaceAlpha) c.a = alpha;
                const float rgba[4] = {c.r, c.g, c.b, c.a};
                Put(at, layout.color, rgba, 4);
            } else {
                const uint8_t rgba[4] = {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(alpha)};
                std::memcpy(at + layout.color, rgba, 4);
            }
        }
        if (normals) {
            CZVector3 n;
            // A face without a block of corner normals takes its face normal. The indexed layout
            // uses the first branch only, so its face number of -1 is not looked up here either.
            if (normalSource == kVertexNormals)
                mesh.GetVertexNormal(v, n);
            else if (normalSource == kCornerNormals && cornerNormals)
                n = (*cornerNormals)[static_cast<size_t>(k)];
            else
                mesh.GetFaceNormal(face, n);
            if (scaled) n = ZCorrectNormalForScale(n, scale);
            const float xyz[3] = {n.x, n.y, n.z};
            Put(at, layout.normal, xyz, 3);
        }
        if (positions) {
            const CZVector3 p = mesh.GetVertexPosition(v);
            const float xyz[3] = {p.x, p.y, p.z};
            Put(at, layout.position, xyz, 3);
        }
    };

    // Every drawn face of one kind, corner by corner; faces are numbered
    // from `first` on (triangles first, then quads).
    const auto writeFaces = [&](uint8_t* at, const auto& faces, const auto& records, int32_t first) {
        for (size_t f = 0; f < faces.size(); ++f) {
            const int32_t face = first + static_cast<int32_t>(f);
            if (!drawn(face)) continue;
            for (size_t k = 0; k < faces[f].size(); ++k, at += layout.stride)
                writeCorner(at, face, faces[f][k], static_cast<int32_t>(k), records.GetCornerUVs(f),
                            records.GetCornerNormals(f));
        }
    };
    if (m_recordVertices) {
        // The lock above brought the records' normals up to date: they are
        // the array.
    } else if (m_indexed) {
        constexpr const std::array<CZVector2, 3>* kNoUVs = nullptr;
        constexpr const std::array<CZVector3, 3>* kNoNormals = nullptr;
        // All vertices are written whether or not a drawn triangle uses them, because the index
        // list refers to them by their number in the mesh.
        uint8_t* at = m_triangleVertices.data();
        for (size_t v = 0; v < vertices.size(); ++v, at += layout.stride)
            writeCorner(at, -1, static_cast<int32_t>(v), 0, kNoUVs, kNoNormals);
    } else {
        writeFaces(m_triangleVertices.data(), mesh.GetTriangles(), std::as_const(mesh).GetTriangleRecords(),
                   0);
    }
    // Runs for each of the three triangle layouts, with the quads' face numbers starting after the
    // nt triangles.
    writeFaces(m_quadVertices.data(), mesh.GetQuads(), std::as_const(mesh).GetQuadRecords(), nt);
}

// Sets up port state step by step, draws either the faces or the edge lines, and then undoes what
// it set, guided by one flag per step. Steps that only affect shading are left out when picking.
void CZGouraudShader_HW::Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) {
    CZMeshSurface* mesh = GetGeometry();
    if (!mesh || shape.GetGeometry() != mesh) return;
    CZMaterial* material = MaterialFor(shape, options);
    const bool normalPass = options.renderMode == 0;
    const bool edgePass = options.edgePass != 0;
    const bool lighting = port.IsLightingEnabled();
    const bool candidate = IsEdgeCandidate(shape, options);

    // 1. Texture, 2. environment map.
    bool textureBound = false, sphereMap = false;
    if (normalPass && HasTexture(material)) {
        const bool sphere = IsSphereMapped(material);
        // The texture is bound only if coordinates will exist, from the arrays or from the sphere
        // map. The flag keeps the result, so EndTexture is called just for a texture that was
        // begun.
        if (m_hasTexCoords || sphere) textureBound = material->BeginTexture(port);
        if (textureBound && sphere) {
            port.EnableSphereMap();
            sphereMap = true;
        }
    }
    bool environment = false;
    if (material && options.material && options.material->HasEnvironmentImage() &&
        material->UsesEnvironmentMap() && port.HasCubeMapMultitexture())
        environment = material->BeginEnvironmentMap(&options, port);

    // 3. Colour material only drives the colours the arrays carry.
    bool colorMaterialOff = false;
    // Left on without colours in the arrays, colour material would let the port's current colour
    // override the material's own.
    if (port.IsColorMaterial() && !(m_hasColors && lighting && normalPass)) {
        port.DisableColorMaterial();
        colorMaterialOff = true;
    }

    // 4. Two-sided lighting (clockwise fronts for a mirrored pose), and the
    // faces pushed behind the edge lines.
    bool twoSided = false, clockwise = false, offset = false;
    if (!edgePass && normalPass) {
        if (!mesh->IsSingleSided() && lighting) {
            port.EnableTwoSidedLighting();
            twoSided = true;
            if (const CZFullKS* pose = shape.GetKS()) {
                const CZVector3& s = pose->GetScale();
                // An odd number of negative factors mirrors the mesh and reverses its winding: a
                // scale of -1, 1, 1 has the product -1 and needs clockwise fronts, while -1, -1, 1
                // gives 1 and does not.
                if (s.x * s.y * s.z < 0.0f) {
                    glFrontFace(GL_CW);
                    clockwise = true;
                }
            }
        }
        if (candidate) {
            const float outlineOffset = material ? material->GetFloat(CZMaterial::kValue20001014, 0) : 0.0f;
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(outlineOffset * 5.0f + 1.0f, 1.0f);
            offset = true;
        }
    }

    // 5. The material.
    if (material) material->ApplyToPort(port, shape.GetEffectiveTransparency());

    if (!edgePass) {
        // 6. The faces: a small mesh's through the display list while its
        // arrays stand, a large one's from the arrays.
        if (m_currentFormat != zvf::kNone && m_wantedFormat != zvf::kNone) {
            // The choice goes from the plainest case to the list: picking, meshes not meant for a
            // list, a list that still fits, a list to be recorded now, and otherwise the arrays
            // themselves. A list is reused only in the context and format it was recorded for.
            const CZGLContext* context = CZGLContext::Current();
            if (!normalPass) {
                DrawArrays(port, zvf::kV3F);  // picking looks at positions only
            } else if (!DrawsThroughList()) {
                DropList();
                DrawArrays(port, m_wantedFormat);
            } else if (m_list && context == m_listContext && m_listFormat == m_wantedFormat) {
                port.CallDisplayList(m_list);
            } else if (!m_arraysFresh && context) {
                // A list can still exist here, made for another context or format; it is given up
                // before its number is overwritten.
                DropList();
                m_list = port.CreateDisplayList();
                if (m_list) {
                    m_listContext = context;
                    m_listGroup = context->ShareGroup();
                    m_listAccelerated = port.IsHardwareAccelerated();
                    m_listFormat = m_wantedFormat;
                    port.BeginDisplayList(m_list, true);
                    DrawArrays(port, m_wantedFormat);
                    port.EndDisplayList();
                } else {
                    // No list could be made, so the faces are drawn directly and the next Draw
                    // tries again.
                    DrawArrays(port, m_wantedFormat);
                }
            } else {
                DrawArrays(port, m_wantedFormat);
            }
        }
    } else if (candidate && normalPass) {
        // 7. The smooth outline.
        const int32_t format = m_edges.GetVertexFormat();
        // Edge vertices have a format of their own, set by SetVertexContents, so the stride comes
        // from the edge buffer and not from the face arrays.
        const int32_t stride = ZVertexFormatStride(format);
        port.SetLineWidth(0.1f);
        if (m_edges.GetSilhouetteCount() > 0) {
            port.SetInterleavedArrays(format, m_edges.GetSilhouetteVertices(), stride);
            port.DrawArrayLines(m_edges.GetSilhouetteCount());
        }
        if (m_edges.GetCreaseCount() > 0) {
            port.SetInterleavedArrays(format, m_edges.GetCreaseVertices(), stride);
            port.DrawArrayLines(m_edges.GetCreaseCount());
        }
        port.SetLineWidth(1.0f);
    }

    // 8. Restore.
    if (twoSided) port.DisableTwoSidedLighting();
    // Back to counter-clockwise, OpenGL's default, so that the next shape is not lit as if it were
    // mirrored.
    if (clockwise) glFrontFace(GL_CCW);
    if (offset) glDisable(GL_POLYGON_OFFSET_FILL);
    if (colorMaterialOff) port.EnableColorMaterial();
    if (environment) material->EndEnvironmentMap(&options, port);
    if (textureBound) material->EndTexture(port);
    if (sphereMap) port.DisableSphereMap();
}

// The requested format may be a part of the current one: the start is moved to that part while the
// stride stays that of the whole vertex. Picking a mesh held as kT2F_N3F_V3F reads positions from
// byte 20 on, every 32 bytes.
void CZGouraudShader_HW::DrawArrays(IZGraphPort3D& port, int32_t format) const {
    const size_t at = static_cast<size_t>(ZVertexSubFormatOffset(m_currentFormat, format));
    const int32_t stride = ZVertexFormatStride(m_currentFormat);
    if (m_recordVertices && m_triangleVertexCount > 0) {
        // The address is fetched anew for each draw and not kept, since the vertices belong to the
        // mesh. Positions alone start 12 bytes into each record.
        const auto* records = reinterpret_cast<const uint8_t*>(GetGeometry()->GetVertices().data());
        port.SetInterleavedArrays(format, records + ZVertexSubFormatOffset(zvf::kN3F_V3F, format),
                                  static_cast<int32_t>(sizeof(CZVertex)));
        port.DrawIndexedTriangles32(m_triangleVertexCount / 3, m_triangleIndexes.data());
    } else if (m_indexed && m_triangleVertexCount > 0) {
        port.SetInterleavedArrays(format, m_triangleVertices.data() + at, stride);
        port.DrawIndexedTriangles32(m_triangleVertexCount / 3, m_triangleIndexes.data());
    } else if (m_triangleVertexCount > 0) {
        port.SetInterleavedArrays(format, m_triangleVertices.data() + at, stride);
        port.DrawArrayTriangles(m_triangleVertexCount / 3);
    }
    if (m_quadVertexCount > 0) {
        port.SetInterleavedArrays(format, m_quadVertices.data() + at, stride);
        port.DrawArrayQuads(m_quadVertexCount / 4);
    }
}

void CZGouraudShader_HW::DropList() {
    // Shapes are released on reloads and world changes, when usually no
    // context is current (a hover pick leaves none); the list's group lives
    // on in the view's other ports and would keep the list for good.
    if (m_list && m_listGroup && m_listGroup->IsAlive()) {
        const CZGLContext* current = CZGLContext::Current();
        // List numbers belong to a share group. Any context of that group may delete the list, but
        // in another group the same number could be a different list, so the deletion is queued
        // with the view instead.
        if (current && current->ShareGroup() == m_listGroup) {
            glDeleteLists(static_cast<GLuint>(m_list), 1);
        } else if (IZFramework* framework = GetFramework()) {
            // The port's kind was noted when the list was made, because the port itself is not at
            // hand here.
            if (m_listAccelerated)
                framework->View().QueueDisplayListDeletion(m_list);
            else
                framework->View().QueueSharedDisplayListDeletion(m_list);
        }
    }
    // The list is forgotten in every case, also when its group is gone and there was nothing left
    // to delete. Calling this again does no harm.
    m_list = 0;
    m_listContext = nullptr;
    m_listGroup.reset();
    m_listFormat = zvf::kNone;
}

// Leaves the shader as if nothing had been prepared. The list goes first, while its number and
// group are still known.
void CZGouraudShader_HW::ReleaseBuffers() {
    DropList();
    m_triangleVertices = {};
    m_quadVertices = {};
    m_triangleIndexes = {};
    m_indexed = false;
    m_recordVertices = false;
    m_arrayBytes = 0;
    m_cacheOrdered = false;
    m_cacheOrder = {};
    m_cacheOrderMesh = nullptr;
    m_triangleVertexCount = m_quadVertexCount = 0;
    // Draw sends no faces while this is kNone, and the next DetectChanges rebuilds everything
    // whatever the old keys say.
    m_currentFormat = zvf::kNone;
    m_hasNormals = m_hasColors = m_hasTexCoords = false;
    m_edges.Free();
}
