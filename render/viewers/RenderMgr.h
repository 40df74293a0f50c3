#pragma once
// CZRenderMgr: decides which shader draws each shape in each camera. Every
// camera a viewer shows is linked to it; its position among the linked
// cameras is its link index, which is also the slot of its shader in every
// shape's per-camera shader list. For every linked camera and every shape
// of the current world it keeps one shader instance, of the style resolved
// from the camera's, the world's and the material's styles
// (ZResolveRenderStyle), and keeps the instances in step with camera, light,
// material and geometry changes: by replacing them, or by setting the dirty
// bits the shaders read when they next prepare (CZShader's state bits).
//
// The render manager owns every shader instance it makes (a list through
// the shaders' own links); shapes only hold them in their slots. It lives
// inside the view manager, which passes the default material and the
// current world to its operations.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZCamera;
class CZEntity;
class CZLight;
class CZMaterial;
class CZShader;
class CZShape;
class CZWorld;
class IZFramework;

class CZRenderMgr {
public:
    // A linked camera: how many times it was linked and the counters seen
    // at the last check.
    struct ZLinkedCamera {
        CZCamera* camera = nullptr;
        int32_t linkCount = 1;
        int32_t poseCount = -1;
        int32_t cameraCount = -1;
    };
    using CZLinkedCameraPtrFArray = std::vector<std::unique_ptr<ZLinkedCamera>>;
    // A light whose moves and changes are tracked.
    struct ZTrackedLight {
        CZLight* light = nullptr;
        int32_t poseCount = -1;
        int32_t lightCount = -1;
    };

    CZRenderMgr() = default;
    ~CZRenderMgr();
    CZRenderMgr(const CZRenderMgr&) = delete;
    CZRenderMgr& operator=(const CZRenderMgr&) = delete;

    void SetFramework(IZFramework* framework) { m_framework = framework; }
    IZFramework* GetFramework() const { return m_framework; }
    // Destroys every shader instance (buffers released first), forgets every
    // linked camera and tracked light, and the framework.
    void Clear();

    // A new shader of a style (1 wireframe, 2 Gouraud, 3 toon, 5 flat toon,
    // 8 flat toon with white fill; others none), bound to the framework and
    // put at the head of the instance list.
    CZShader* CreateShader(int32_t style);
    // Unlinks it from the list, releases its buffers and destroys it.
    void DestroyShader(CZShader* shader);

    // Linking an already linked camera only counts; a new one takes the next
    // slot, and every shape of the world gets a shader there (an empty slot
    // when the shape is not shadable or its style has no shader).
    void LinkCamera(CZCamera* camera, CZMaterial* defaultMaterial, CZWorld* world);
    // The last unlink takes the camera's slot out of every shape (later
    // slots move down, their cameras' link indexes with them) and destroys
    // its shaders; the camera's link index becomes -1.
    void UnlinkCamera(CZCamera* camera, CZWorld* world);

    // Both mark every shader's lights dirty (moved and changed).
    void AddLight(CZLight* light);
    void RemoveLight(CZLight* light);
    // Once per tick: marks the shaders of moved or changed cameras and
    // lights dirty; a changed light also invalidates the toon ramps of the
    // given materials.
    void CheckLightChanges(CZWorld* world, std::span<CZMaterial* const> materials);

    // Per shape: shaders for every linked camera (when one is linked).
    void CreateShapeShaders(CZShape* shape, CZMaterial* defaultMaterial);
    // Empties every slot (destroying its shader); with empty, the shape's
    // list is emptied too.
    void DetachShapeShaders(CZShape* shape, bool empty);
    // The shape's material changed: a shader whose style still holds is
    // told so (material bit), others are replaced. Empty slots stay empty.
    void UpdateShapeShaders(CZShape* shape, CZMaterial* defaultMaterial);
    // A material changed: the shapes using it (the shapes of the world
    // without a material, for the default material) get shaders of the
    // newly resolved style where it changed.
    void UpdateMaterialShaders(CZMaterial* material, CZWorld* world);
    // The shape's geometry was replaced. Existing shaders follow at once
    // (re-pointed at the new mesh with every state bit set, or detached when
    // the shape has no mesh any more), whether or not there is a default
    // material; new shaders are made only with a default material.
    void OnShapeGeometryChanged(CZShape* shape, CZEntity* oldGeometry, CZMaterial* defaultMaterial);
    // The camera's style changed: each shape's shader in its slot is
    // replaced where the resolved style differs.
    void RefreshCameraShaders(CZCamera* camera, CZMaterial* defaultMaterial, CZWorld* world);
    // RefreshCameraShaders for every linked ray-tracing camera (style 6).
    void RefreshRayTracedCameras(CZMaterial* defaultMaterial, CZWorld* world);

    void BroadcastNavigatorAdded();
    void BroadcastNavigatorRemoved();

    // --- Reads
    int32_t GetLinkedCameraCount() const { return static_cast<int32_t>(m_cameras.size()); }
    const ZLinkedCamera* GetLinkedCamera(int32_t index) const;
    int32_t GetTrackedLightCount() const { return static_cast<int32_t>(m_lights.size()); }
    // The head of the instance list (each shader links to the next).
    CZShader* GetFirstShader() const { return m_shaders; }
    int32_t GetShaderInstanceCount() const;

    // Whether the render manager gives a shape shaders: not bitmap text,
    // with a mesh surface that is not a clip box.
    static bool IsShadable(const CZShape& shape);

private:
    int32_t FindCamera(const CZCamera* camera) const;
    // The style of the shape's material, else of the default material
    // (0 without either).
    static int32_t MaterialStyle(const CZShape& shape, const CZMaterial* defaultMaterial);
    static int32_t WorldStyle(const CZWorld* world);
    // The world the shape belongs to, through the framework's universe.
    CZWorld* WorldOf(const CZShape& shape) const;
    int32_t ResolveStyle(const CZCamera& camera, const CZShape& shape, const CZMaterial* defaultMaterial,
                         const CZWorld* world) const;
    // A new shader of the resolved style for slot i, or none.
    CZShader* MakeShaderFor(int32_t slot, const CZShape& shape, const CZMaterial* defaultMaterial,
                            const CZWorld* world);
    // Puts a shader (or none) in the shape's slot, destroying the one there.
    void ReplaceSlot(CZShape& shape, int32_t slot, CZShader* shader);
    static CZShader* ShaderAt(const CZShape& shape, int32_t slot);
    // Every shape of the world.
    template <typename Visit>
    static void ForEachShape(const CZWorld* world, Visit visit);

    CZShader* m_shaders = nullptr;
    CZLinkedCameraPtrFArray m_cameras;
    std::vector<std::unique_ptr<ZTrackedLight>> m_lights;
    IZFramework* m_framework = nullptr;
};
