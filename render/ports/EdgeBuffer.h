#pragma once
// CZEdgeBuffer: what the Gouraud and flat-toon shaders share for outlines.
// Per face a facing value (the face normal against the view, positive for
// front faces) and one array of edge vertices holding two lists: silhouette
// edges (borders and edges between a front and a back face) written from its
// start, and crease edges (borders and edges flagged as creases) written
// from its end backwards. With facing culling (one-sided meshes) back faces
// are dropped on the processor.
#include "foundation/math/Vector3.h"

#include <cstdint>
#include <span>
#include <vector>

class CZCamera;
class CZFullKS;
class CZMeshSurface;
class CZShape;

// Whether a pose's scale is (1, 1, 1) within 0.001 per component (no pose
// counts as unscaled).
bool ZIsUnitScale(const CZFullKS* pose);
// A normal for a pose of scale s: normalise(n / s) x s, component-wise, so
// that the pose's matrix (whose inverse transpose OpenGL applies to
// normals) turns it back into the unit normal of the scaled surface.
CZVector3 ZCorrectNormalForScale(const CZVector3& n, const CZVector3& s);

class CZEdgeBuffer {
public:
    // Facing culling follows the mesh's one-sidedness.
    void UpdateCulling(const CZMeshSurface* geometry);
    // Fills the facing values when they are dirty.
    void ComputeFaceFacing(const CZShape& shape, const CZCamera& camera);
    // Fills the edge vertices when they are dirty (facing values first).
    void BuildEdgeLines(const CZShape& shape, const CZCamera& camera, bool withSilhouettes, bool withCreases);
    // Frees both arrays.
    void Free();

    void SetEnabled(bool on) { m_enabled = on; }
    bool IsEnabled() const { return m_enabled; }
    bool IsFacingCulling() const { return m_facingCulling; }
    bool CullingChanged() const { return m_cullingChanged; }
    void MarkFacingDirty() { m_facingDirty = true; }
    void MarkEdgesDirty() { m_edgesDirty = true; }
    bool IsFacingDirty() const { return m_facingDirty; }
    bool AreEdgesDirty() const { return m_edgesDirty; }
    // The vertex format of the edge vertices: 0, 1, 4 or 5.
    void SetVertexContents(bool withNormals, bool withTexCoords);
    int32_t GetVertexFormat() const;

    std::span<const float> GetFacing() const { return {m_facing.data(), m_facingCount}; }
    int32_t GetFrontTriangleCount() const { return m_frontTriangles; }
    int32_t GetFrontQuadCount() const { return m_frontQuads; }
    int32_t GetSilhouetteCount() const { return m_silhouetteCount; }
    int32_t GetCreaseCount() const { return m_creaseCount; }
    // Silhouette edges: two vertices each, from the start of the array.
    const uint8_t* GetSilhouetteVertices() const { return m_edgeVertices.data(); }
    // Crease edges: two vertices each, ending at the end of the array.
    const uint8_t* GetCreaseVertices() const;
    // How many times each array was filled (for the change tests).
    int32_t GetFacingBuilds() const { return m_facingBuilds; }
    int32_t GetEdgeBuilds() const { return m_edgeBuilds; }

private:
    uint8_t* WriteEdge(uint8_t* at, const CZMeshSurface& mesh, int32_t v0, int32_t v1, int32_t face,
                       bool flip, int32_t normalSource, const float* scale);

    bool m_enabled = true;
    bool m_facingCulling = false;
    bool m_cullingChanged = false;
    std::vector<float> m_facing;
    size_t m_facingCount = 0;
    int32_t m_frontTriangles = 0;
    int32_t m_frontQuads = 0;
    bool m_facingDirty = true;
    std::vector<uint8_t> m_edgeVertices;
    int32_t m_silhouetteCount = 0;
    int32_t m_creaseCount = 0;
    bool m_edgesDirty = true;
    bool m_withNormals = false;
    bool m_withTexCoords = false;
    int32_t m_facingBuilds = 0;
    int32_t m_edgeBuilds = 0;
};
