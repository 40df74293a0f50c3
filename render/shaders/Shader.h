#pragma once
// CZShader: draws one shape in one camera in one style. The render manager
// makes one per shape and linked camera and stores it in the shape's shader
// slot for that camera; the shape draws through it. A shader first brings
// its cached buffers up to date (Prepare), then draws (Draw).
#include "foundation/runtime/IdentifiedClass.h"
#include "render/RenderClassIds.h"
#include "scene/objects/Shape.h"
#include "scene/world/DrawContext.h"

#include <cstdint>

class CZCamera;
class CZMeshSurface;
class CZMaterial;
class IZFramework;
class IZGraphPort3D;

class CZShader : public CZIdentifiedClass, public IZShapeShader {
public:
    Z_DECLARE_CLASS_KIND(zcid::kShader, CZIdentifiedClass)

    // Dirty bits the render manager sets.
    static constexpr uint8_t kViewChanged = 0x01;
    static constexpr uint8_t kLightMoved = 0x04;
    static constexpr uint8_t kLightChanged = 0x08;
    static constexpr uint8_t kMaterialChanged = 0x10;
    static constexpr uint8_t kAllDirty = 0xFF;

    explicit CZShader(IZFramework* framework = nullptr) : m_framework(framework) {}
    CZShader(const CZShader&) = delete;
    CZShader& operator=(const CZShader&) = delete;

    // Frees the cached buffers and the shader.
    virtual void Destroy();
    virtual void ReleaseBuffers() {}
    virtual int32_t GetRenderStyle() const = 0;
    virtual bool AcceptsRenderStyle(int32_t style) const = 0;
    // A navigation camera came or went; no shader needs to react.
    virtual void OnNavigatorAdded() {}
    virtual void OnNavigatorRemoved() {}
    virtual void Prepare(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) = 0;
    virtual void Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) = 0;
    // Whether Draw applies `material` to the port itself before it draws
    // anything, so that a pass need not apply it first. Only a shader that
    // lights the shape with its material does, and then only for the
    // geometry it keeps and the material it draws with.
    bool AppliesMaterial(const CZShape& shape, const CZDrawContext& options,
                         const CZMaterial* material) const;

    // IZShapeShader: Prepare then Draw. A port that is not an OpenGL port
    // draws nothing.
    void Render(CZShape* shape, CZDrawContext* options, IZGraphPort* port) override;
    // Keeps a mesh surface; any other geometry (or none) leaves none.
    void SetGeometry(CZEntity* geometry) override;
    void SetStateByte(uint8_t state) override { m_state = state; }

    uint8_t GetStateByte() const { return m_state; }
    void AddState(uint8_t bits) { m_state |= bits; }
    CZMeshSurface* GetGeometry() const { return m_geometry; }
    IZFramework* GetFramework() const { return m_framework; }
    void SetFramework(IZFramework* framework) { m_framework = framework; }

    // The render manager's list of shader instances.
    CZShader* GetPrevious() const { return m_previous; }
    CZShader* GetNext() const { return m_next; }
    void SetPrevious(CZShader* s) { m_previous = s; }
    void SetNext(CZShader* s) { m_next = s; }

    // The shape's own material, else the pass's default material.
    static CZMaterial* MaterialFor(const CZShape& shape, const CZDrawContext& options);
    // The render style of the pass's camera; 0 without a camera.
    static int32_t CameraRenderStyle(const CZDrawContext& options);
    // The pass's camera, null when the pass has none.
    static const CZCamera* PassCameraOf(const CZDrawContext& options);

protected:
    // True for a shader whose Draw applies the shape's material (the own
    // one, else the pass's default) before it draws.
    virtual bool DrawAppliesMaterial() const { return false; }

    uint8_t m_state = kAllDirty;

private:
    CZMeshSurface* m_geometry = nullptr;
    IZFramework* m_framework = nullptr;
    CZShader* m_previous = nullptr;
    CZShader* m_next = nullptr;
};
