#pragma once
// CZWireframeShader: the mesh's edges as lines in the material's main
// colour and line width. It keeps no buffers.
#include "render/RenderClassIds.h"
#include "render/shaders/Shader.h"

class CZWireframeShader : public CZShader {
public:
    Z_DECLARE_CLASS_ID(zcid::kWireframeShader, CZShader)

    using CZShader::CZShader;

    int32_t GetRenderStyle() const override { return 1; }
    bool AcceptsRenderStyle(int32_t style) const override { return style == 1 || style == 4; }
    void Prepare(CZShape&, CZDrawContext&, IZGraphPort3D&) override { m_state = 0; }
    void Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) override;
};
