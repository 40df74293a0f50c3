#pragma once
// CZFlatToonShader: unlit flat colour with outlines, for the viewer's
// flat-toon passes. The fill pass (outline-pass flag 0) draws the faces in
// the material's colour, or white in the white-fill variant (render style
// 8), pushed back by a polygon offset so that the outlines stay in front;
// the outline pass (flag 1) draws the silhouette and crease edges of the
// shared edge buffer in the outline colour (black in the white-fill
// variant), with points at their ends as round joints when the material
// asks for them and the lines are wider than one pixel.
//
// The faces are kept as positions only, three per triangle and four per
// quad; a one-sided mesh culls its back faces on the processor, so its
// arrays follow the view. The outline pass reuses what the fill pass
// prepared.
#include "render/RenderClassIds.h"
#include "render/ports/EdgeBuffer.h"
#include "render/ports/VertexFormat.h"
#include "render/shaders/Shader.h"

#include <cstdint>
#include <vector>

class CZFlatToonShader : public CZShader {
public:
    Z_DECLARE_CLASS_ID(zcid::kFlatToonShader, CZShader)

    explicit CZFlatToonShader(bool whiteFill, IZFramework* framework = nullptr)
        : CZShader(framework), m_whiteFill(whiteFill) {}

    int32_t GetRenderStyle() const override { return m_whiteFill ? zrs::kFlatToon2 : zrs::kFlatToon; }
    bool AcceptsRenderStyle(int32_t style) const override { return style == GetRenderStyle(); }
    // Frees both position arrays and the edge buffer.
    void ReleaseBuffers() override;
    void Prepare(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) override;
    void Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) override;

    bool IsWhiteFill() const { return m_whiteFill; }
    bool AreOutlinesOn() const { return m_outlinesOn; }
    const CZEdgeBuffer& GetEdgeBuffer() const { return m_edges; }
    int32_t GetTriangleVertexCount() const { return m_triangleVertexCount; }
    int32_t GetQuadVertexCount() const { return m_quadVertexCount; }
    // How many times the position arrays were filled.
    int32_t GetArrayBuilds() const { return m_arrayBuilds; }

private:
    void DetectChanges(CZShape& shape, const CZDrawContext& options);
    void RebuildArrays();

    bool m_whiteFill = false;
    CZEdgeBuffer m_edges;
    int32_t m_keyVertexCount = -1;
    int32_t m_keyTopologyCount = -1;
    bool m_outlinesOn = false;
    bool m_silhouettes = false;  // the material's silhouette flag, as the edges were built
    int32_t m_keyNormalMode = 3;
    float m_keyCreaseAngle = -1.0f;
    int32_t m_keyPoseCount = -1;
    const void* m_keyPose = nullptr;  // a new pose may repeat the count
    std::vector<float> m_trianglePositions;
    int32_t m_triangleVertexCount = 0;
    std::vector<float> m_quadPositions;
    int32_t m_quadVertexCount = 0;
    bool m_rebuild = false;
    bool m_rebuildArrays = false;
    int32_t m_arrayBuilds = 0;
};
