/*
 * Draws a shape's mesh through the port after setting line width and colour from its material, or
 * with the port's state untouched when the camera's style is 4.
 */
#include "render/shaders/WireframeShader.h"

#include "foundation/math/ScalarMath.h"
#include "geometry/meshes/MeshSurface.h"
#include "render/ports/GraphPort3D.h"
#include "scene/materials/Material.h"

#include <algorithm>

void CZWireframeShader::Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) {
    CZMeshSurface* mesh = GetGeometry();
    if (!mesh) return;
    // Forced wireframe: the mesh draws itself with the port as it stands.
    if (CameraRenderStyle(options) == 4) {
        mesh->Draw(&shape, &options, port);
        return;
    }
    CZMaterial* material = MaterialFor(shape, options);
    const float oldWidth = port.GetLineWidth();
    // Widths below 1 are raised to 1 before the edge pass widens them, so a material width of 0.5
    // draws at 1.3 there.
    float width = material ? std::max(material->GetFloat(CZMaterial::kValue20001013, 0), 1.0f) : 1.0f;
    if (options.edgePass) width *= 1.3f;
    port.SetLineWidth(width);
    CZColor colour = material ? material->GetMainColorRef() : CZColor{1.0f, 1.0f, 1.0f, 1.0f};
    // Replaces the material's own alpha: transparency 0.25 gives 0.75, with or without a material.
    colour.a = ZClamp01(1.0f - shape.GetEffectiveTransparency());
    port.SetColorV(colour);
    mesh->Draw(&shape, &options, port);
    port.SetLineWidth(oldWidth);
}
