#pragma once
// CZToonShader: cartoon shading lit on the processor. Every mesh vertex is
// carried into camera space; for each vertex (and each copy of it that a
// different normal needs) one brightness in [0, 1] is summed from the pass's
// light records and used as the s coordinate into the material's toon ramp,
// a 128 x 1 texture of three colour bands bound with nearest filtering, so
// the shading falls into flat bands. Silhouette edges (borders, and edges
// between a front and a back face) and flagged crease edges are drawn as
// thick lines over the fill, with points at their ends as round joints.
//
// Vertex records: the first vertex-count records are the mesh's own
// vertices; copies are appended after them. A mesh vertex whose faces need
// different normals (flat faces, split crease vertices, or the two sides of
// a two-sided mesh) gets one copy per normal, chained from its own record.
// Indices, counts and links are 32-bit; the two largest values mark an
// unused record and the end of a chain. A mesh that would need more records
// than 32-bit indices address draws nothing.
//
// The buffers are rebuilt only when the mesh, its pose, the normal settings
// or the view changed; a light change only recomputes the ramp coordinates.
#include "render/RenderClassIds.h"
#include "render/ports/VertexFormat.h"
#include "render/shaders/Shader.h"

#include <cstdint>
#include <span>
#include <vector>

struct CZLightRecord;

class CZToonShader : public CZShader {
public:
    Z_DECLARE_CLASS_ID(zcid::kToonShader, CZShader)

    // Link markers of the normal records.
    static constexpr uint32_t kLinkUnused = 0xFFFFFFFFu;
    static constexpr uint32_t kLinkEnd = 0xFFFFFFFEu;
    // The most vertex records the 32-bit indices address.
    static constexpr uint64_t kMaxRecords = 0xFFFFFFFEu;

    // A vertex record: ramp coordinates then the camera-space position, the
    // interleaved T2F_V3F layout (20 bytes).
    struct ZToonVertex {
        float s = 0.0f, t = 0.0f;
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    // A normal record: the camera-space unit normal, the link to the next
    // copy of the same mesh vertex, whether the copy serves back faces, and
    // the vertex's view-volume outcode (1 near, 2 far, 4 right, 8 left,
    // 16 above, 32 below).
    struct ZToonNormal {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        uint32_t link = kLinkUnused;
        uint8_t back = 0;
        uint8_t outcode = 0;
    };
    // How often each stage ran (for tests and benchmarks).
    struct ZWorkCounts {
        int32_t rebuilds = 0;
        int32_t edgeBuilds = 0;
        int32_t relights = 0;
    };

    using CZShader::CZShader;

    int32_t GetRenderStyle() const override { return zrs::kToon; }
    bool AcceptsRenderStyle(int32_t style) const override { return style == zrs::kToon; }
    // Frees every array and resets the counts.
    void ReleaseBuffers() override;
    void Prepare(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) override;
    void Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) override;

    // --- Reads
    const ZWorkCounts& GetWorkCounts() const { return m_counts; }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint64_t GetVertexCapacity() const { return m_capacity; }
    std::span<const ZToonVertex> GetVertices() const { return {m_vertices.data(), m_vertexCount}; }
    std::span<const ZToonNormal> GetNormals() const { return {m_normals.data(), m_vertexCount}; }
    uint32_t GetTriangleCount() const { return m_triangleCount; }
    // Three vertex-record indices per triangle.
    std::span<const uint32_t> GetTriangles() const {
        return {m_triangles.data(), 3 * size_t{m_triangleCount}};
    }
    uint32_t GetSilhouetteCount() const { return m_silhouetteCount; }
    uint32_t GetCreaseCount() const { return m_creaseCount; }
    // Two mesh-vertex indices per edge.
    std::span<const uint32_t> GetSilhouettes() const {
        return {m_edges.data(), 2 * size_t{m_silhouetteCount}};
    }
    std::span<const uint32_t> GetCreases() const;
    // Whether a face (triangles, then quads) was found back-facing.
    std::span<const uint8_t> GetFaceFacing() const { return {m_faceBack.data(), m_faceCount}; }
    bool HasLights() const { return m_lightsPresent; }

private:
    void DetectChanges(CZShape& shape, const CZDrawContext& options, const CZCamera& camera,
                       IZGraphPort3D& port);
    // Sizes the buffers, transforms the vertices and builds the triangles.
    void Rebuild(CZShape& shape, const CZCamera& camera);
    void BuildEdges();
    void ComputeRampCoordinates(const CZDrawContext& options, float t1, float t2);
    void Clear();

    ZWorkCounts m_counts;

    uint32_t m_vertexCount = 0;
    uint32_t m_meshVertexCount = 0;  // the first records, the mesh's own
    uint64_t m_capacity = 0;
    std::vector<ZToonVertex> m_vertices;
    std::vector<ZToonNormal> m_normals;
    uint32_t m_triangleCount = 0;
    std::vector<uint32_t> m_triangles;
    uint32_t m_silhouetteCount = 0;
    uint32_t m_creaseCount = 0;
    std::vector<uint32_t> m_edges;
    uint32_t m_faceCount = 0;
    std::vector<uint8_t> m_faceBack;

    bool m_rebuild = false;
    bool m_relight = false;
    bool m_rebuildEdges = false;
    bool m_lightsPresent = false;

    // The values the buffers were built from.
    bool m_keyOneSided = true;
    int32_t m_keyNormalMode = 3;
    int32_t m_keyVertexCount = -1;
    int32_t m_keyTopologyCount = -1;
    float m_keyCreaseAngle = -1.0f;
    int32_t m_keyPoseCount = -1;
    const void* m_keyPose = nullptr;  // a new pose may repeat the count
    // The view volume the outcodes were set against.
    float m_keyView[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    // The ramp's band edges the coordinates were nudged away from.
    float m_keyBand1 = -1.0f;
    float m_keyBand2 = -1.0f;
    // The view volume of this preparation: near, far, and the half-width and
    // half-height (orthographic) or their ratios to the depth (perspective).
    float m_near = 0.0f, m_far = 0.0f, m_halfWidth = 0.0f, m_halfHeight = 0.0f;
    bool m_ortho = false;
};
