/*
 * Turns events about cameras, shapes, materials and lights into shader instances or dirty bits. A
 * style is resolved from camera, world and material, CreateShader makes the instance and links it
 * at the list head, and ReplaceSlot puts it in the shape's slot and destroys the one it displaces.
 * A camera's index in m_cameras must equal its slot number in the shapes, so linking and unlinking
 * keep the two in step. The framework has to be set before shaders are made, since each is built
 * with it. CheckLightChanges creates nothing: it compares change counters and sets bits.
 */
#include "render/viewers/RenderMgr.h"

#include "foundation/runtime/ClassIds.h"
#include "render/ports/VertexFormat.h"
#include "render/shaders/FlatToonShader.h"
#include "render/shaders/GouraudShader_HW.h"
#include "render/shaders/Shader.h"
#include "render/shaders/ToonShader.h"
#include "render/shaders/WireframeShader.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>

CZRenderMgr::~CZRenderMgr() {
    Clear();
}

// The loop ends because destroying the head moves m_shaders on to the next shader. The framework
// goes last, after the shaders built with it.
void CZRenderMgr::Clear() {
    while (m_shaders) DestroyShader(m_shaders);
    m_cameras.clear();
    m_lights.clear();
    m_framework = nullptr;
}

// The instance list owns the result, so a caller must not delete it, only hand it to
// DestroyShader. Styles without a case, such as ray tracing or as-material, give null, which
// callers store as an empty slot.
CZShader* CZRenderMgr::CreateShader(int32_t style) {
    CZShader* shader = nullptr;
    switch (style) {
        case zrs::kWireframe:
            shader = new CZWireframeShader(m_framework);
            break;
        case zrs::kGouraud:
            shader = new CZGouraudShader_HW(m_framework);
            break;
        case zrs::kToon:
            shader = new CZToonShader(m_framework);
            break;
        case zrs::kFlatToon:
        case zrs::kFlatToon2:
            shader = new CZFlatToonShader(style == zrs::kFlatToon2, m_framework);
            break;
        default:
            return nullptr;
    }
    // The back link matters as much as the forward one: DestroyShader uses it to unhook a shader
    // from the middle without walking the list.
    shader->SetNext(m_shaders);
    if (m_shaders) m_shaders->SetPrevious(shader);
    m_shaders = shader;
    return shader;
}

// Neighbours are joined and the head moved before Destroy, because the shader's own links are read
// for that and must not be read afterwards. No slot is touched here, so ReplaceSlot and
// UnlinkCamera take the pointer out of the shape first.
void CZRenderMgr::DestroyShader(CZShader* shader) {
    if (!shader) return;
    if (shader->GetPrevious()) shader->GetPrevious()->SetNext(shader->GetNext());
    if (shader->GetNext()) shader->GetNext()->SetPrevious(shader->GetPrevious());
    if (m_shaders == shader) m_shaders = shader->GetNext();
    shader->Destroy();
}

int32_t CZRenderMgr::GetShaderInstanceCount() const {
    int32_t n = 0;
    for (const CZShader* s = m_shaders; s; s = s->GetNext()) ++n;
    return n;
}

const CZRenderMgr::ZLinkedCamera* CZRenderMgr::GetLinkedCamera(int32_t index) const {
    return index >= 0 && index < GetLinkedCameraCount() ? m_cameras[static_cast<size_t>(index)].get()
                                                        : nullptr;
}

int32_t CZRenderMgr::FindCamera(const CZCamera* camera) const {
    for (size_t i = 0; i < m_cameras.size(); ++i)
        if (m_cameras[i]->camera == camera) return static_cast<int32_t>(i);
    return -1;
}

bool CZRenderMgr::IsShadable(const CZShape& shape) {
    const CZEntity* geometry = shape.GetGeometry();
    return !shape.IsBitmapText() && geometry && geometry->IsKindOf(zcid::kMeshSurface) &&
           !geometry->IsKindOf(zcid::kClipBox);
}

int32_t CZRenderMgr::MaterialStyle(const CZShape& shape, const CZMaterial* defaultMaterial) {
    const CZMaterial* material = shape.GetMaterial();
    if (!material) material = defaultMaterial;
    return material ? material->GetLightingModel() : zrs::kAsMaterial;
}

int32_t CZRenderMgr::WorldStyle(const CZWorld* world) {
    return world ? const_cast<CZWorld*>(world)->GetRayTraceQuality().renderMode : zrs::kAsMaterial;
}

// A missing framework or universe, or an index outside the universe's worlds, gives null, which
// WorldStyle then treats as as-material.
CZWorld* CZRenderMgr::WorldOf(const CZShape& shape) const {
    if (!m_framework) return nullptr;
    const CZUniverse* universe = m_framework->Entities().GetUniverse();
    const int32_t index = shape.GetWorldIndex();
    return universe && index >= 0 && index < universe->GetWorldCount() ? universe->GetWorld(index) : nullptr;
}

int32_t CZRenderMgr::ResolveStyle(const CZCamera& camera, const CZShape& shape,
                                  const CZMaterial* defaultMaterial, const CZWorld* world) const {
    return ZResolveRenderStyle(camera.GetRenderStyle(), WorldStyle(world),
                               MaterialStyle(shape, defaultMaterial));
}

CZShader* CZRenderMgr::MakeShaderFor(int32_t slot, const CZShape& shape, const CZMaterial* defaultMaterial,
                                     const CZWorld* world) {
    if (!IsShadable(shape)) return nullptr;
    const CZCamera& camera = *m_cameras[static_cast<size_t>(slot)]->camera;
    return CreateShader(ResolveStyle(camera, shape, defaultMaterial, world));
}

CZShader* CZRenderMgr::ShaderAt(const CZShape& shape, int32_t slot) {
    return dynamic_cast<CZShader*>(shape.GetShader(slot));
}

// Example: for slot 2 on a shape with no slots yet, slots 0 and 1 are filled with null, then the
// shader goes to 2.
void CZRenderMgr::ReplaceSlot(CZShape& shape, int32_t slot, CZShader* shader) {
    // A shape that missed earlier cameras gets their slots empty, so that
    // this shader lands in its own camera's slot.
    while (shape.GetShaderCount() < slot) shape.SetShader(shape.GetShaderCount(), nullptr);
    // The old shader is read first and destroyed last, so the slot never points at a destroyed
    // one; putting the same shader back destroys nothing.
    CZShader* old = ShaderAt(shape, slot);
    shape.SetShader(slot, shader);
    if (old && old != shader) DestroyShader(old);
}

template <typename Visit>
void CZRenderMgr::ForEachShape(const CZWorld* world, Visit visit) {
    if (!world) return;
    for (CZObject* object : world->GetObjects())
        if (object && object->IsShape()) visit(*static_cast<CZShape*>(object));
}

void CZRenderMgr::LinkCamera(CZCamera* camera, CZMaterial* defaultMaterial, CZWorld* world) {
    if (!camera) return;
    const int32_t found = FindCamera(camera);
    if (found >= 0) {
        // A repeated link builds no shaders; it must be matched by one more unlink before the slot
        // goes.
        ++m_cameras[static_cast<size_t>(found)]->linkCount;
        return;
    }
    auto record = std::make_unique<ZLinkedCamera>();
    record->camera = camera;
    m_cameras.push_back(std::move(record));
    const int32_t slot = GetLinkedCameraCount() - 1;
    camera->SetLinkIndex(slot);
    ForEachShape(world, [&](CZShape& shape) {
        ReplaceSlot(shape, slot, MakeShaderFor(slot, shape, defaultMaterial, world));
    });
}

// Only the last unlink goes past the count. With cameras at 0, 1 and 2, removing 1 drops slot 1
// from each shape of the world, and the camera that was at 2 gets link index 1.
void CZRenderMgr::UnlinkCamera(CZCamera* camera, CZWorld* world) {
    const int32_t slot = FindCamera(camera);
    if (slot < 0) return;
    if (--m_cameras[static_cast<size_t>(slot)]->linkCount > 0) return;
    ForEachShape(world, [&](CZShape& shape) {
        // The pointer is fetched before the slot goes, since removal moves later slots down and
        // the same number would then name another camera's shader.
        CZShader* shader = ShaderAt(shape, slot);
        shape.RemoveShaderSlot(slot);
        if (shader) DestroyShader(shader);
    });
    m_cameras.erase(m_cameras.begin() + slot);
    for (size_t i = static_cast<size_t>(slot); i < m_cameras.size(); ++i)
        m_cameras[i]->camera->SetLinkIndex(static_cast<int32_t>(i));
    camera->SetLinkIndex(-1);
}

// The new record's counters start at -1, so the next check normally reports this light as moved
// and changed once more; the toon ramps, which are not touched here, are invalidated then.
void CZRenderMgr::AddLight(CZLight* light) {
    if (!light) return;
    auto record = std::make_unique<ZTrackedLight>();
    record->light = light;
    m_lights.push_back(std::move(record));
    for (CZShader* s = m_shaders; s; s = s->GetNext())
        s->AddState(CZShader::kLightMoved | CZShader::kLightChanged);
}

void CZRenderMgr::RemoveLight(CZLight* light) {
    const auto it =
        std::find_if(m_lights.begin(), m_lights.end(), [&](const auto& r) { return r->light == light; });
    if (it == m_lights.end()) return;
    m_lights.erase(it);
    for (CZShader* s = m_shaders; s; s = s->GetNext())
        s->AddState(CZShader::kLightMoved | CZShader::kLightChanged);
}

// Compares each counter with the one stored by the previous call and stores the new value in the
// same pass, so a change is reported once, however many steps the counter took in between. A
// missing pose counts as 0, which still differs from the initial -1.
void CZRenderMgr::CheckLightChanges(CZWorld* world, std::span<CZMaterial* const> materials) {
    bool lightMoved = false, lightChanged = false;
    for (const auto& record : m_lights) {
        const CZFullKS* pose = record->light->GetKS();
        const int32_t poseCount = pose ? pose->GetChangeCounter() : 0;
        const int32_t lightCount = record->light->GetChangeCounter();
        if (poseCount != record->poseCount) lightMoved = true;
        if (lightCount != record->lightCount) lightChanged = true;
        record->poseCount = poseCount;
        record->lightCount = lightCount;
    }
    std::vector<int32_t> changed;
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        ZLinkedCamera& record = *m_cameras[i];
        const CZFullKS* pose = record.camera->GetKS();
        const int32_t poseCount = pose ? pose->GetChangeCounter() : 0;
        const int32_t cameraCount = record.camera->GetChangeCounter();
        if (poseCount != record.poseCount || cameraCount != record.cameraCount)
            changed.push_back(static_cast<int32_t>(i));
        record.poseCount = poseCount;
        record.cameraCount = cameraCount;
    }
    // When every linked camera changed, one walk of the instance list marks them all; with a
    // single camera linked, its change takes this path. With 1 of 3 changed, only that camera's
    // slot is marked in each shape of the world, and the other two views are not made to update.
    const bool allCameras = !changed.empty() && changed.size() == m_cameras.size();
    const bool anyLight = lightMoved || lightChanged;
    if (!anyLight && changed.empty()) return;
    if (anyLight || allCameras) {
        uint8_t bits = 0;
        if (allCameras) bits |= CZShader::kViewChanged;
        if (lightMoved) bits |= CZShader::kLightMoved;
        if (lightChanged) bits |= CZShader::kLightChanged;
        for (CZShader* s = m_shaders; s; s = s->GetNext()) s->AddState(bits);
    }
    if (!allCameras && !changed.empty()) {
        ForEachShape(world, [&](CZShape& shape) {
            for (const int32_t slot : changed)
                if (CZShader* shader = ShaderAt(shape, slot)) shader->AddState(CZShader::kViewChanged);
        });
    }
    if (lightChanged)
        for (CZMaterial* material : materials)
            if (material) material->InvalidateToonRamp();
}

void CZRenderMgr::CreateShapeShaders(CZShape* shape, CZMaterial* defaultMaterial) {
    if (!shape || m_cameras.empty()) return;
    const CZWorld* world = WorldOf(*shape);
    for (int32_t slot = 0; slot < GetLinkedCameraCount(); ++slot)
        ReplaceSlot(*shape, slot, MakeShaderFor(slot, *shape, defaultMaterial, world));
}

// Replacing an existing slot leaves the slot count as it is, so the loop bound holds. The list is
// emptied only afterwards, when no slot holds a shader.
void CZRenderMgr::DetachShapeShaders(CZShape* shape, bool empty) {
    if (!shape) return;
    for (int32_t slot = 0; slot < shape->GetShaderCount(); ++slot) ReplaceSlot(*shape, slot, nullptr);
    if (empty) shape->ClearShaderSlots();
}

void CZRenderMgr::UpdateShapeShaders(CZShape* shape, CZMaterial* defaultMaterial) {
    if (!shape || m_cameras.empty()) return;
    const CZWorld* world = WorldOf(*shape);
    for (int32_t slot = 0; slot < GetLinkedCameraCount() && slot < shape->GetShaderCount(); ++slot) {
        CZShader* shader = ShaderAt(*shape, slot);
        if (!shader) continue;
        const int32_t style =
            ResolveStyle(*m_cameras[static_cast<size_t>(slot)]->camera, *shape, defaultMaterial, world);
        if (style == shader->GetRenderStyle())
            shader->AddState(CZShader::kMaterialChanged);
        else
            ReplaceSlot(*shape, slot, CreateShader(style));
    }
}

void CZRenderMgr::UpdateMaterialShaders(CZMaterial* material, CZWorld* world) {
    if (!material || m_cameras.empty()) return;
    const CZMaterial* defaultMaterial = material->IsDefaultMaterial() ? material : nullptr;
    const auto update = [&](CZShape& shape) {
        for (int32_t slot = 0; slot < GetLinkedCameraCount() && slot < shape.GetShaderCount(); ++slot) {
            CZShader* shader = ShaderAt(shape, slot);
            if (!shader) continue;
            const int32_t style =
                ResolveStyle(*m_cameras[static_cast<size_t>(slot)]->camera, shape, defaultMaterial, world);
            if (style != shader->GetRenderStyle()) ReplaceSlot(shape, slot, CreateShader(style));
        }
    };
    // The default material applies where a shape has none, so its shapes are found by walking the
    // world, not through its owners.
    if (defaultMaterial) {
        ForEachShape(world, [&](CZShape& shape) {
            if (!shape.GetMaterial()) update(shape);
        });
        return;
    }
    // The owners may change while shaders are replaced: collect them first.
    std::vector<CZShape*> shapes;
    for (int32_t i = 0; i < material->GetOwnerCount(); ++i) {
        CZEntity* owner = material->GetOwnerAt(i);
        if (owner && owner->IsKindOf(zcid::kShape)) shapes.push_back(static_cast<CZShape*>(owner));
    }
    for (CZShape* shape : shapes) update(*shape);
}

// Mesh to mesh re-points the shaders, mesh to none detaches them but keeps the empty slots, none
// to mesh creates them, and none to none does nothing. The shape must already hold its new
// geometry when this is called, as it is read from the shape.
void CZRenderMgr::OnShapeGeometryChanged(CZShape* shape, CZEntity* oldGeometry, CZMaterial* defaultMaterial) {
    if (!shape || m_cameras.empty()) return;
    const bool oldMesh = oldGeometry && oldGeometry->IsKindOf(zcid::kMeshSurface);
    const bool newMesh = shape->GetGeometry() && shape->GetGeometry()->IsKindOf(zcid::kMeshSurface);
    // Shaders that exist follow the shape at once, so that none keeps a mesh
    // the shape let go (it may be deleted next).
    if (oldMesh && newMesh) {
        for (int32_t slot = 0; slot < shape->GetShaderCount(); ++slot)
            if (CZShader* shader = ShaderAt(*shape, slot)) {
                shader->SetGeometry(shape->GetGeometry());
                shader->SetStateByte(CZShader::kAllDirty);
            }
        return;
    }
    if (oldMesh) {
        DetachShapeShaders(shape, false);
        return;
    }
    if (newMesh && defaultMaterial) CreateShapeShaders(shape, defaultMaterial);
}

// Goes over empty slots too, so a shape that had no shader under the old style can gain one; a
// style that has no shader empties the slot.
void CZRenderMgr::RefreshCameraShaders(CZCamera* camera, CZMaterial* defaultMaterial, CZWorld* world) {
    const int32_t slot = FindCamera(camera);
    if (slot < 0) return;
    ForEachShape(world, [&](CZShape& shape) {
        CZShader* shader = ShaderAt(shape, slot);
        const int32_t style = ResolveStyle(*camera, shape, defaultMaterial, world);
        if (shader && shader->GetRenderStyle() == style) return;
        ReplaceSlot(shape, slot, IsShadable(shape) ? CreateShader(style) : nullptr);
    });
}

void CZRenderMgr::RefreshRayTracedCameras(CZMaterial* defaultMaterial, CZWorld* world) {
    for (size_t i = 0; i < m_cameras.size(); ++i)
        if (m_cameras[i]->camera->GetRenderStyle() == zrs::kRayTracing)
            RefreshCameraShaders(m_cameras[i]->camera, defaultMaterial, world);
}

// Reaches every instance in the list, whatever world its shape is in. The next link is read after
// the handler returns, so a handler must not destroy its own shader.
void CZRenderMgr::BroadcastNavigatorAdded() {
    for (CZShader* s = m_shaders; s; s = s->GetNext()) s->OnNavigatorAdded();
}

void CZRenderMgr::BroadcastNavigatorRemoved() {
    for (CZShader* s = m_shaders; s; s = s->GetNext()) s->OnNavigatorRemoved();
}
