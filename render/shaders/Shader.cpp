/*
 * Holds the steps shared by the shaders: a shape's draw call is checked, then passed to the
 * virtual Prepare and Draw, in that order. Static lookups settle which material and camera a pass
 * uses.
 */
#include "render/shaders/Shader.h"

#include "geometry/meshes/MeshSurface.h"
#include "render/ports/GraphPort3D.h"
#include "scene/objects/Camera.h"

// The shader must come from new. Its buffers go first, while the derived object is still whole,
// and the pointer is dead afterwards.
void CZShader::Destroy() {
    ReleaseBuffers();
    delete this;
}

void CZShader::Render(CZShape* shape, CZDrawContext* options, IZGraphPort* port) {
    // The cast gives null for a null port as well as for one of another kind.
    auto* port3D = dynamic_cast<IZGraphPort3D*>(port);
    if (!shape || !options || !port3D) return;
    Prepare(*shape, *options, *port3D);
    Draw(*shape, *options, *port3D);
}

void CZShader::SetGeometry(CZEntity* geometry) {
    m_geometry =
        geometry && geometry->IsKindOf(zcid::kMeshSurface) ? static_cast<CZMeshSurface*>(geometry) : nullptr;
}

// Compares by address with the material MaterialFor picks, so an equal but separate material does
// not count.
bool CZShader::AppliesMaterial(const CZShape& shape, const CZDrawContext& options,
                               const CZMaterial* material) const {
    // Draw draws nothing (and applies nothing) for a geometry it does not keep.
    return material && DrawAppliesMaterial() && m_geometry && shape.GetGeometry() == m_geometry &&
           MaterialFor(shape, options) == material;
}

CZMaterial* CZShader::MaterialFor(const CZShape& shape, const CZDrawContext& options) {
    CZMaterial* material = shape.GetMaterial();
    return material ? material : options.material;
}

int32_t CZShader::CameraRenderStyle(const CZDrawContext& options) {
    const CZCamera* camera = PassCameraOf(options);
    return camera ? camera->GetRenderStyle() : 0;
}

const CZCamera* CZShader::PassCameraOf(const CZDrawContext& options) {
    if (!options.camera) return nullptr;
    CZObject* object = options.camera->GetCameraObject();
    return object && object->IsCamera() ? static_cast<const CZCamera*>(object) : nullptr;
}
