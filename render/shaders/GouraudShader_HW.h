#pragma once
// CZGouraudShader_HW: draws a shape lit by the port's own (fixed-function)
// lighting. The mesh is packed into two interleaved vertex arrays, one for
// triangles and one for quads (three and four vertices per face), holding
// positions and, as the drawing needs them, normals, colours and texture
// coordinates in one of the interleaved formats of render/ports/VertexFormat.h.
//
// The arrays are rebuilt only as far as a change requires: each preparation
// compares the mesh's change counters and modes, the pose's counters, the
// shape's transparency and the port's lighting with the values the arrays
// were built from. Arrays that hold more than is wanted (normals while
// lighting is off, say) are kept and drawn through the wanted format laid
// inside the current one, as long as the surplus does no harm.
//
// A one-sided mesh culls its back faces on the processor (so its arrays
// follow the view). In the smooth-line pass an edge candidate draws its
// silhouette and crease edges as thin lines, its faces pushed back by a
// polygon offset in the normal pass so that the lines stay in front.
//
// Where every corner of a vertex carries the same data (smooth normals,
// per-vertex colours and texture coordinates), the triangle array holds one
// vertex per mesh vertex and the triangles are drawn through an index list:
// a smooth triangle mesh sends about a sixth of the vertices it would send
// corner by corner, and the triangles come out the same. Quads are always
// sent corner by corner, as quads: an indexed quad may be split into
// triangles along another diagonal, which changes how a smooth quad's
// colours are interpolated.
//
// An opaque shape's indexed triangles of a large mesh are drawn in an order
// that keeps the triangles around each vertex together
// (render/ports/VertexCacheOrder.h), so that OpenGL transforms and lights each
// vertex about once instead of once per row it borders; without blending and
// with faces that do not overlap themselves the picture is the same. A
// shape drawn blended keeps the face order, which its picture depends on.
//
// Once the arrays of a small mesh have stood unchanged for a frame, the
// normal pass draws them through a display list compiled from them on the
// current context, so that an unchanged shape costs one call; the list is
// dropped whenever the arrays or the drawn format change. A large mesh's
// arrays (kListMaxBytes and more) are drawn as they are, frame after frame:
// its list would hold a second copy of every vertex (OpenGL keeps its own,
// and compiling it takes more again), and the one call it saves is nothing
// beside the triangles drawn.
#include "render/RenderClassIds.h"
#include "render/ports/EdgeBuffer.h"
#include "render/ports/VertexFormat.h"
#include "render/shaders/Shader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZGLContext;
class ZGLShareGroup;

class CZGouraudShader_HW : public CZShader {
public:
    Z_DECLARE_CLASS_ID(zcid::kGouraudShader_HW, CZShader)

    using CZShader::CZShader;
    ~CZGouraudShader_HW() override { DropList(); }

    int32_t GetRenderStyle() const override { return zrs::kGouraud; }
    bool AcceptsRenderStyle(int32_t style) const override {
        return style == zrs::kGouraud || style == zrs::kRayTracing;
    }
    // Frees both vertex arrays and the edge buffer.
    void ReleaseBuffers() override;
    void Prepare(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) override;
    void Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) override;
    bool DrawAppliesMaterial() const override { return true; }

    // How many times each attribute was written into the arrays (a full
    // rebuild writes every wanted one and counts in `full` as well).
    struct ZRebuildCounts {
        int32_t full = 0;
        int32_t positions = 0;
        int32_t normals = 0;
        int32_t colors = 0;
        int32_t texCoords = 0;
    };
    const ZRebuildCounts& GetRebuildCounts() const { return m_rebuilds; }
    int32_t GetCurrentFormat() const { return m_currentFormat; }
    int32_t GetWantedFormat() const { return m_wantedFormat; }
    int32_t GetTriangleVertexCount() const { return m_triangleVertexCount; }
    int32_t GetQuadVertexCount() const { return m_quadVertexCount; }
    // Whether the triangle array holds one vertex per mesh vertex, drawn by
    // index.
    bool IsIndexed() const { return m_indexed; }
    // The indexed triangles' corners as drawn, and whether they follow the
    // vertex-cache order rather than the face order.
    std::span<const uint32_t> GetTriangleIndexes() const {
        return {m_triangleIndexes.data(), m_indexed ? static_cast<size_t>(m_triangleVertexCount) : 0};
    }
    bool IsCacheOrdered() const { return m_indexed && m_cacheOrdered; }
    // Meshes with fewer triangles keep their face order: their index list
    // spans a few of the pipeline's reuse windows at most.
    static constexpr int32_t kCacheOrderMinTriangles = 2048;
    // Arrays of at least this many bytes are drawn without a display list.
    static constexpr size_t kListMaxBytes = size_t{256} << 10;
    // Whether the arrays as they stand are drawn through a display list.
    bool DrawsThroughList() const { return m_arrayBytes < kListMaxBytes; }
    // Whether the indexed triangles are drawn straight from the mesh's
    // vertex records (a large mesh whose vertices carry nothing but their
    // position and stored normal), the shader holding no copy of them.
    bool DrawsFromVertexRecords() const { return m_recordVertices; }
    const CZEdgeBuffer& GetEdgeBuffer() const { return m_edges; }
    // The display list of the arrays, 0 when none.
    int32_t GetDisplayList() const { return m_list; }

private:
    // What this preparation wants drawn, from the port, mesh, material and
    // camera.
    struct ZWanted {
        bool normals = false;
        bool colors = false;
        bool texCoords = false;
        bool edges = false;
        bool opaque = true;  // drawn without blending
        int32_t format = zvf::kNone;
    };
    ZWanted ComputeWanted(const CZShape& shape, const CZDrawContext& options,
                          const IZGraphPort3D& port) const;
    // Whether the indexed triangles are to follow the vertex-cache order.
    bool WantsCacheOrder(const CZMeshSurface& mesh) const;
    void DetectChanges(CZShape& shape, const ZWanted& wanted);
    void RebuildArrays(CZShape& shape, const CZDrawContext& options);
    // Whether the triangle array as now wanted can hold one vertex per mesh
    // vertex: there are triangles, every attribute the array holds comes
    // from the vertex alone, and every triangle corner names a vertex.
    bool CornersShareVertices(const CZMeshSurface& mesh) const;
    // Whether the indexed triangle array as now wanted would be a copy of
    // the mesh's vertex records and is large: only positions and, when
    // wanted, smooth normals as stored, no kept positions, a pose of unit
    // scale.
    bool RecordsServe(const CZMeshSurface& mesh, const CZShape& shape) const;
    // Whether the shape is drawn through its smooth edges in this camera.
    static bool IsEdgeCandidate(const CZShape& shape, const CZDrawContext& options);
    // The faces from the arrays in a format laid inside the current one.
    void DrawArrays(IZGraphPort3D& port, int32_t format) const;
    // Forgets the display list: deleted at once when a context of its group
    // is current, otherwise handed to the view's deletion queue of that
    // group, which deletes it the next time one of the group's contexts is
    // current. A list whose group is gone went with it.
    void DropList();

    CZEdgeBuffer m_edges;
    // What the arrays hold.
    bool m_hasNormals = false;
    bool m_hasColors = false;
    bool m_hasTexCoords = false;
    // The values the arrays were built from.
    int32_t m_keyNormalMode = 3;
    int32_t m_keyColorMode = 4;
    int32_t m_keyTexCoordMode = 4;
    int32_t m_keyVertexCount = -1;
    int32_t m_keyTopologyCount = -1;
    int32_t m_keyColorCount = -1;
    int32_t m_keyTexCoordCount = -1;
    float m_keyCreaseAngle = -1.0f;
    float m_keyTransparency = -1.0f;
    int32_t m_keyScaleCount = -1;
    int32_t m_keyPoseCount = -1;
    // The normal settings the edge lines were built from.
    int32_t m_edgeNormalMode = 3;
    float m_edgeCreaseAngle = -1.0f;
    // The pose the counters above belong to (a new pose may repeat them).
    const void* m_keyPose = nullptr;

    std::vector<uint8_t> m_triangleVertices;
    int32_t m_triangleVertexCount = 0;
    std::vector<uint8_t> m_quadVertices;
    int32_t m_quadVertexCount = 0;
    // The triangle array holds one vertex per mesh vertex, with the drawn
    // triangles' corners as indexes into it; the vertex counts above still
    // count corners.
    bool m_indexed = false;
    std::vector<uint32_t> m_triangleIndexes;
    // The indexed triangles' vertices are the mesh's own records (the
    // triangle vertex array is then empty).
    bool m_recordVertices = false;
    // The bytes the arrays take, the records counted as if copied.
    size_t m_arrayBytes = 0;
    // The index list follows m_cacheOrder, the vertex-cache order of every
    // triangle of the mesh (culled ones are skipped when it is walked), made
    // for the mesh and topology named by the two keys.
    bool m_cacheOrdered = false;
    bool m_wantedOpaque = true;
    std::vector<uint32_t> m_cacheOrder;
    const void* m_cacheOrderMesh = nullptr;
    int32_t m_cacheOrderTopology = -1;
    // Where the normals of the arrays come from (NormalSource), as the last
    // normal rebuild found it.
    int32_t m_normalSource = 1;
    int32_t m_currentFormat = zvf::kNone;
    int32_t m_wantedFormat = zvf::kNone;
    bool m_rebuildTexCoords = false;
    bool m_rebuildColors = false;
    bool m_rebuildNormals = false;
    bool m_rebuildPositions = false;
    ZRebuildCounts m_rebuilds;
    // The display list, the context it was compiled on (compared, never
    // used) and the format it draws; whether the arrays were rebuilt by the
    // last preparation.
    int32_t m_list = 0;
    const CZGLContext* m_listContext = nullptr;
    std::shared_ptr<const ZGLShareGroup> m_listGroup;
    bool m_listAccelerated = false;  // made in a hardware-accelerated port's group
    int32_t m_listFormat = zvf::kNone;
    bool m_arraysFresh = false;
};
