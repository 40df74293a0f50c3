// The renderer's scene mirror: building, refreshing and purging its lists
// of shapes, meshes, shared materials and textures, and lights.
#include "framework/managers/ViewMgr.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "render/media/Image.h"
#include "render/media/TextureBuffer.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/world/World.h"

#include <algorithm>

namespace {

// Room for one more entry, the capacity growing by step when full.
template <typename T>
void ReserveOneMore(std::vector<T>& list, size_t step) {
    if (list.size() == list.capacity()) list.reserve(list.capacity() + step);
}

// Releases the list's reference of every entry only the list still holds
// (after the entry's own preparation), keeping the survivors in order.
template <typename T, typename Prepare>
void PurgeUnshared(std::vector<T*>& list, Prepare prepare) {
    size_t kept = 0;
    for (T* entry : list) {
        if (entry->GetRefCount() == 1) {
            prepare(*entry);
            entry->Release();
        } else {
            list[kept++] = entry;
        }
    }
    list.resize(kept);
}

}  // namespace

CZMaterial* CZRTRenderer::GetDefaultMaterial() const {
    if (!m_viewMgr) return nullptr;
    // A world without a default material of its own: the view manager's own
    // material, the one the OpenGL view draws such shapes with. Without one
    // a shape that has no material would be neither traced nor drawn over
    // the picture, and would vanish from the view.
    if (CZMaterial* material = m_viewMgr->GetDefaultMaterial()) return material;
    return m_viewMgr->GetPlainWhiteMaterial();
}

// ---------------------------------------------------------------------------
// Shapes and meshes

size_t CZRTRenderer::MarkWorldObjects(CZWorld* world) {
    CZMaterial* defaultMaterial = GetDefaultMaterial();
    size_t count = 0;
    if (world) {
        for (CZObject* object : world->GetObjects()) {
            if (!object) continue;
            const bool candidate = ZRTIsRayTraceCandidate(*object, defaultMaterial, m_selectionOnly);
            object->SetStateBits(CZObject::kStateRTObject, candidate);
            object->SetStateBits(CZObject::kStateRTOpaque,
                                 ZRTIsRayTracedShape(*object, defaultMaterial, candidate));
            ++count;
        }
    }
    return count;
}

void CZRTRenderer::BuildShapeList() {
    CZWorld* world = CurrentWorld();
    const size_t count = MarkWorldObjects(world);
    ClearShapes();
    m_shapes.reserve(std::max<size_t>(count / 3, kRTListGrowth));
    if (world) {
        for (CZObject* object : world->GetObjects()) {
            if (!object || !(object->GetStateBits() & CZObject::kStateRTOpaque)) continue;
            ReserveOneMore(m_shapes, kRTListGrowth);
            auto shape = std::make_unique<CZRTShape>();
            shape->Init(*this, object);
            m_shapes.push_back(std::move(shape));
        }
    }
    PurgeMaterials();
}

void CZRTRenderer::BuildMeshList() {
    ClearMeshes();
    for (const auto& shape : m_shapes) {
        CZMeshSurface* mesh = shape->GetMesh();
        if (!mesh) continue;
        CZRTMesh* record = nullptr;
        // A mesh of one owner cannot be in a record yet.
        if (mesh->GetOwnerCount() != 1) {
            for (auto it = m_meshes.rbegin(); it != m_meshes.rend(); ++it)
                if ((*it)->mesh == mesh) {
                    record = it->get();
                    break;
                }
        }
        if (!record) {
            ReserveOneMore(m_meshes, kRTListGrowth);
            m_meshes.push_back(std::make_unique<CZRTMesh>());
            record = m_meshes.back().get();
            record->mesh = mesh;
        }
        record->AddShape(shape.get());
    }
}

void CZRTRenderer::ClearShapes() {
    for (const auto& shape : m_shapes) shape->Release();
    m_shapes.clear();
    m_flags.shapeListEmptyMoved = true;
    m_flags.shapeListEmptyMaterials = true;
}

void CZRTRenderer::ClearMeshes() {
    m_meshes.clear();
}

void CZRTRenderer::ClearLights() {
    for (const auto& light : m_lights) light->Release();
    m_lights.clear();
}

void CZRTRenderer::UpdateShapeFlags() {
    for (const auto& shape : m_shapes)
        if (shape->GetObject()) shape->UpdateFlags();
}

void CZRTRenderer::RecordShapePoses() {
    for (const auto& shape : m_shapes) {
        const CZObject* object = shape->GetObject();
        const CZFullKS* pose = object ? object->GetKS() : nullptr;
        shape->poseCounterSeen = pose ? pose->GetChangeCounter() : 0;
    }
    m_flags.shapeListEmptyMoved = false;
}

void CZRTRenderer::RecordMaterialRevisions() {
    for (const auto& shape : m_shapes) {
        const CZRTMaterial* material = shape->GetRTMaterial();
        CZMaterial* source = material ? material->GetMaterial() : nullptr;
        shape->materialRevisionSeen = source ? source->GetRenderRevision() : -1;
        shape->texturedLastTime = shape->textured;
    }
    m_flags.shapeListEmptyMaterials = false;
}

// ---------------------------------------------------------------------------
// Materials and textures

CZRTMaterial* CZRTRenderer::FindOrCreateMaterial(CZMaterial* material) {
    for (CZRTMaterial* entry : m_materials)
        if (entry->GetMaterial() == material) {
            entry->AddRef();
            return entry;
        }
    ReserveOneMore(m_materials, kRTListGrowth);
    auto* entry = new CZRTMaterial(material);
    m_materials.push_back(entry);
    entry->AddRef();
    return entry;
}

CZRTTexture* CZRTRenderer::FindOrCreateTexture(CZMaterial* material, bool useImage, CZImage* image) {
    for (CZRTTexture* entry : m_textures) {
        if (!entry->HasSource()) continue;
        const bool match = useImage && image ? entry->MatchesImage(*image) : entry->MatchesMaterial(material);
        if (match) {
            entry->AddRef();
            return entry;
        }
    }
    CZRTTexture* texture = nullptr;
    if (useImage && image && m_viewMgr) {
        if (CZTextureBuffer* buffer = m_viewMgr->FindTextureBuffer(ZRTImageTextureName(*image)))
            texture = new CZRTImageTexture(m_viewMgr, buffer);
    }
    // A buffer the cache does not have gives the material's own colour:
    // a material never keeps a texture without a source.
    if (!texture) texture = new CZRTConstantTexture(material);
    m_textures.push_back(texture);
    texture->AddRef();
    return texture;
}

void CZRTRenderer::PurgeMaterials() {
    PurgeUnshared(m_materials, [](CZRTMaterial& m) { m.ReleaseTexture(); });
}

void CZRTRenderer::PurgeTextures() {
    PurgeUnshared(m_textures, [](CZRTTexture& t) { t.DetachSource(); });
}

void CZRTRenderer::SyncShapeMaterials(bool materialsOnly) {
    if (m_flags.sceneMirror) return;
    for (CZRTMaterial* material : m_materials) material->textureStale = 1;
    for (const auto& shape : m_shapes)
        if (shape->GetObject()) shape->RebindMaterial(*this, materialsOnly);
    PurgeMaterials();
    if (!materialsOnly) PurgeTextures();
    m_materialsStale = false;
}

int32_t CZRTRenderer::RequestDeferredImages() {
    if (m_flags.sceneMirror) return 0;
    int32_t asked = 0;
    for (CZRTMaterial* material : m_materials)
        if (material->GetRefCount() > 1 && material->RequestImage()) ++asked;
    return asked;
}

bool CZRTRenderer::IsAnyImageLoading() const {
    return std::any_of(m_materials.begin(), m_materials.end(),
                       [](const CZRTMaterial* m) { return m->IsImageLoading(); });
}

void CZRTRenderer::RefreshTextures() {
    for (CZRTTexture* texture : m_textures)
        if (texture->HasSource()) texture->Refresh();
}

void CZRTRenderer::UpdateMaterials() {
    for (CZRTMaterial* material : m_materials)
        if (material->HasMaterial()) material->UpdateFromMaterial();
}

void CZRTRenderer::UpdateMaterialTextures() {
    // A texture made here joins the list that is being walked: walk by index.
    for (size_t i = 0; i < m_materials.size(); ++i)
        if (m_materials[i]->HasMaterial()) m_materials[i]->UpdateTexture(*this, false);
    PurgeTextures();
}

// ---------------------------------------------------------------------------
// Mesh locks

void CZRTRenderer::LockMeshes() {
    UnlockMeshes();
    for (const auto& record : m_meshes) {
        // A record's mesh is used only while a shape still shows it: a mesh
        // deleted since the list was built is never touched.
        CZMeshSurface* mesh = nullptr;
        bool texCoords = false;
        for (const CZRTShape* shape : record->shapes) {
            if (shape->GetMesh() != record->mesh) continue;
            mesh = record->mesh;
            if (shape->needsTexCoords) texCoords = true;
        }
        if (!mesh) continue;
        const uint32_t mask = ZRTMeshLockMask(mesh->GetNormalMode(), mesh->GetTexCoordMode(), texCoords);
        mesh->Lock(mask);
        m_lockedMeshes.emplace_back(mesh, mask);
    }
}

void CZRTRenderer::UnlockMeshes() {
    for (auto it = m_lockedMeshes.rbegin(); it != m_lockedMeshes.rend(); ++it) it->first->Unlock();
    m_lockedMeshes.clear();
}

// ---------------------------------------------------------------------------
// Lights

void CZRTRenderer::BuildLights() {
    ClearLights();
    if (!m_viewMgr) return;
    const int32_t n = m_viewMgr->GetLightCount();
    int32_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        CZLight* light = m_viewMgr->GetLight(i);
        if (!light) continue;
        const bool use = used < kRTMaxLights && ZRTIsLightUsed(*light);
        light->SetStateBits(CZObject::kStateRTLight, use);
        if (use) ++used;
    }
    m_lights.reserve(static_cast<size_t>(used));
    for (int32_t i = 0; i < n; ++i) {
        CZLight* light = m_viewMgr->GetLight(i);
        if (!light || !(light->GetStateBits() & CZObject::kStateRTLight)) continue;
        auto record = std::make_unique<CZRTLight>();
        record->Init(light);
        m_lights.push_back(std::move(record));
    }
}
