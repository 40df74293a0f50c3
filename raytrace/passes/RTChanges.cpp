// Change detection: what changed in the world, the camera and the settings
// since the renderer last looked, and which of its work became stale. Where
// the picture of a finished pass can be kept, only the tiles that show a
// changed shape are traced or shaded again.
#include "framework/managers/ViewMgr.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/ObjectPtrFArray.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "scene/world/WorldSettings.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

namespace {

constexpr int32_t kChangesAverageColorMode = 4;

// An object without a pose counts as 0 here, whereas the camera and light checks use -1 for that
// case.
int32_t PoseCounterOf(const CZObject& object) {
    const CZFullKS* pose = object.GetKS();
    return pose ? pose->GetChangeCounter() : 0;
}

// Exact, bit for bit: a NaN component compares equal to itself, so that it
// does not restart the render on every frame.
bool SameColor(const CZColor& c, const float* seen) {
    return std::bit_cast<uint32_t>(c.r) == std::bit_cast<uint32_t>(seen[0]) &&
           std::bit_cast<uint32_t>(c.g) == std::bit_cast<uint32_t>(seen[1]) &&
           std::bit_cast<uint32_t>(c.b) == std::bit_cast<uint32_t>(seen[2]);
}

}  // namespace

// All detectors run, with no early return, because each also marks its own work as stale. Objects
// come before moved shapes and materials: DetectObjectChanges clears sceneMirror after updating
// the shape list, and the two later checks skip their work while that flag is set.
bool CZRTRenderer::DetectChanges(bool& fullRestart) {
    fullRestart = false;
    bool changed = SyncSettings();
    if (DetectCameraChange()) {
        changed = true;
        fullRestart = true;
    }
    if (DetectLightChanges()) changed = true;
    // A detector writes full only when it returns true, so it is read only in that case.
    bool full = false;
    if (DetectObjectChanges(full)) {
        changed = true;
        fullRestart = fullRestart || full;
    }
    // A moved shape restarts the whole image (every tile is traced again);
    // only a new camera view or a changed make-up of the scene asks the
    // viewer for a new picture to start from.
    if (DetectMovedShapes()) changed = true;
    full = false;
    if (DetectMaterialChanges(full)) {
        changed = true;
        fullRestart = fullRestart || full;
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Camera

bool CZRTRenderer::DetectCameraChange() {
    if (!m_camera) return false;
    const CZFullKS* pose = m_camera->GetKS();
    // -1 stands for a camera without a pose, so gaining or losing one differs from a counter of 0
    // or more and counts as a change.
    const int32_t poseCounter = pose ? pose->GetChangeCounter() : -1;
    // The background is compared by value besides the counters, so a new colour is noticed even if
    // the camera's counter stood still.
    if (m_camera->GetChangeCounter() == m_cameraCounterSeen && poseCounter == m_cameraPoseCounterSeen &&
        SameColor(m_camera->GetBackgroundColorRef(), m_background))
        return false;
    ApplyQualityLevel();
    Invalidate(true);
    SetViewStaleFlags();
    ReadCamera();
    return true;
}

// ---------------------------------------------------------------------------
// Lights

bool CZRTRenderer::DetectLightChanges() {
    if (!m_viewMgr) return false;
    std::unordered_set<const CZLight*> used;
    const int32_t n = m_viewMgr->GetLightCount();
    for (int32_t i = 0; i < n; ++i) {
        CZLight* light = m_viewMgr->GetLight(i);
        if (!light) continue;
        // Only the first kRTMaxLights usable lights are taken, in the view manager's order; later
        // ones have their state bit cleared like unused ones. Switching off an early light can
        // therefore let a later one in, which is counted below as one removed and one added.
        const bool use = static_cast<int32_t>(used.size()) < kRTMaxLights && ZRTIsLightUsed(*light);
        light->SetStateBits(CZObject::kStateRTLight, use);
        if (use) used.insert(light);
    }
    // The four counts decide how much goes stale. Added, removed and structural lights (another
    // pose, shadow setting or cone angle) also make the shadows stale; a light whose own counter
    // alone moved is merely touched and leaves that flag as it was.
    int32_t added = 0, removed = 0, structural = 0, touched = 0;
    std::unordered_set<const CZLight*> mirrored;
    for (const auto& record : m_lights) {
        const CZLight* light = record->GetLight();
        // A light gone from the list (or deleted) keeps no bit of ours.
        if (!light || !used.count(light)) {
            ++removed;
            continue;
        }
        mirrored.insert(light);
        const CZFullKS* pose = light->GetKS();
        const int32_t poseCounter = pose ? pose->GetChangeCounter() : -1;
        bool moved = poseCounter != record->poseCounterSeen ||
                     (light->CastsShadows() ? 1 : 0) != record->castsShadowsSeen;
        // The angle seen is recorded only for a light that lit as a spot.
        if (record->record.spot && light->IsKindOf(zcid::kSpotLight))
            moved = moved || static_cast<const CZSpotLight*>(light)->GetConeAngle() != record->spotAngleSeen;
        if (moved)
            ++structural;
        else if (light->GetChangeCounter() != record->lightCounterSeen)
            ++touched;
    }
    // A used light without a record is new. With three used lights and records for two of them,
    // added becomes 1.
    for (const CZLight* light : used)
        if (!mirrored.count(light)) ++added;
    if (added + removed + structural + touched == 0) return false;
    ApplyQualityLevel();
    Invalidate(false);
    m_flags.lights = m_flags.lightTracing = m_flags.toneData = m_flags.reshade = true;
    m_flags.pictureComplete = false;
    if (added + removed + structural > 0) m_flags.shadows = true;
    return true;
}

// ---------------------------------------------------------------------------
// Objects

bool CZRTRenderer::DetectObjectChanges(bool& fullRestart) {
    CZWorld* world = CurrentWorld();
    // Must come before the counting, which goes by the objects' kStateRTOpaque bits, as
    // UpdateShapesIncrementally does further down.
    MarkWorldObjects(world);
    std::unordered_set<const CZObject*> mirrored;
    // Losses and additions are counted apart, so swapping one object for another is noticed
    // although the number of shapes stays the same.
    int32_t lost = 0;
    for (const auto& shape : m_shapes) {
        const CZObject* object = shape->GetObject();
        if (!object || !(object->GetStateBits() & CZObject::kStateRTOpaque))
            ++lost;
        else
            mirrored.insert(object);
    }
    int32_t added = 0;
    if (world)
        for (const CZObject* object : world->GetObjects())
            if (object && (object->GetStateBits() & CZObject::kStateRTOpaque) && !mirrored.count(object))
                ++added;
    if (added == 0 && lost == 0) return false;
    Invalidate(false);
    CZRTStaleFlags& f = m_flags;
    // The finished picture can be kept when the main pass is done and no full retrace is pending.
    // mainSamples set while partialMainAllowed is clear means such a retrace, so the answer is no;
    // set together with partialMainAllowed it comes from an earlier partial update, so a second
    // object change before the next pass still keeps the picture. The antialiasing flags follow
    // the same rule.
    f.partialMainAllowed = f.mainPassDone && !(f.mainSamples && !f.partialMainAllowed);
    if (!f.partialMainAllowed) f.partialMainUpdate = false;
    f.partialAAAllowed = f.aaPassDone && !(f.antiAliasing && !f.partialAAAllowed);
    if (!f.partialAAAllowed) f.partialAAUpdate = false;
    fullRestart = !f.partialMainAllowed;
    ClearMeshes();
    // Kept hit records name shapes by index, so as long as either picture is kept the list has to
    // be edited with its indexes tracked. Otherwise it is simply built anew.
    if (f.partialMainAllowed || f.partialAAAllowed)
        UpdateShapesIncrementally();
    else
        BuildShapeList();
    // The shape list matches the world again, which lets the moved-shape and material checks read
    // it.
    f.sceneMirror = false;
    BuildMeshList();
    f.meshTrees = f.sceneTree = f.mainSamples = f.antiAliasing = f.edges = true;
    if (world && world->GetRayTraceQuality().GetFlag4()) f.shadows = true;
    f.pictureComplete = false;
    return true;
}

// Marks the tiles under the object's projected box for new primary and antialiasing samples. The
// bits are added to those a tile already has, and nothing is marked when the box has no pixel
// rectangle in the view.
void CZRTRenderer::InvalidateObjectTiles(CZObject& object) {
    if (!m_camera || m_width <= 0 || m_height <= 0 || m_tiles.count == 0) return;
    const CZBox3D* box = object.GetLocalBBox();
    ZPixel lo, hi;
    if (!box || !ZProjectBoxToPixelRect(*box, object.GetKS(), m_viewport, m_worldToClip, lo, hi)) return;
    const CZRTTileGrid& g = m_tiles;
    // Clamping to the grid, whose bounds are inclusive, keeps the tile indexes in range. A box
    // wholly to the right, say from 900 with maxX 639, gives x0 900 and x1 639 and is dropped by
    // the test below. With a kSize of 8 and minX 0, pixels 5 to 17 would cover tiles 0 to 2.
    const int32_t x0 = std::max(lo.x, g.minX), x1 = std::min(hi.x, g.maxX);
    const int32_t y0 = std::max(lo.y, g.minY), y1 = std::min(hi.y, g.maxY);
    if (x0 > x1 || y0 > y1) return;
    for (int32_t ty = (y0 - g.minY) / zrttile::kSize; ty <= (y1 - g.minY) / zrttile::kSize; ++ty)
        for (int32_t tx = (x0 - g.minX) / zrttile::kSize; tx <= (x1 - g.minX) / zrttile::kSize; ++tx)
            m_tiles.flags[static_cast<size_t>(ty * g.across + tx)] |= zrttile::kNewPrimary | zrttile::kNewAA;
}

// Edits m_shapes in place so that the hit records of unaffected tiles stay usable. The steps
// depend on their order: records are renumbered before new shapes are added, since the remap table
// covers old indexes only, and new shapes go at the end, where they shift no kept index.
void CZRTRenderer::UpdateShapesIncrementally() {
    // 1. Keep the shapes that are still ray-traced shapes, in order.
    const size_t oldCount = m_shapes.size();
    // Maps an old index to the new one, or to -1 for a removed shape. When the middle one of three
    // shapes goes, the table is 0, -1, 1: a hit on shape 2 becomes a hit on shape 1, and a hit on
    // shape 1 marks its tile as lost.
    std::vector<int32_t> remap(oldCount, -1);
    size_t kept = 0;
    bool removedAny = false;
    for (size_t i = 0; i < oldCount; ++i) {
        const CZObject* object = m_shapes[i]->GetObject();
        if (object && (object->GetStateBits() & CZObject::kStateRTOpaque)) {
            remap[i] = static_cast<int32_t>(kept);
            // kept never runs ahead of i, so the target slot has already been moved from or reset
            // and no live shape is overwritten.
            if (kept != i) m_shapes[kept] = std::move(m_shapes[i]);
            ++kept;
        } else {
            m_shapes[i]->Release();
            m_shapes[i].reset();
            removedAny = true;
        }
    }
    m_shapes.resize(kept);

    // 2. The tiles' records follow the new indexes; a tile that showed a
    // removed shape (or a reflection or transmission of one) is traced
    // again from scratch.
    const bool recordsOk = m_tiles.records.GetSize() >= static_cast<size_t>(m_tiles.count) * zrttile::kPixels;
    // Without a removal every index maps to itself, so the records need no visit.
    if (removedAny && m_flags.partialMainAllowed && recordsOk) {
        const bool withAA = m_flags.partialAAAllowed && CallsForAA();
        auto remapHit = [&](CZRTHit& hit) {
            if (hit.faceId == zfaceid::kNone) return false;
            bool lost = false;
            // All three indexes are rewritten even after one proves lost, so no old number stays
            // behind. A negative index names no shape and is left alone.
            for (int32_t* index : {&hit.shape, &hit.reflectionShape, &hit.transmissionShape}) {
                if (*index < 0) continue;
                const int32_t to =
                    static_cast<size_t>(*index) < oldCount ? remap[static_cast<size_t>(*index)] : -1;
                if (to < 0) lost = true;
                *index = to;
            }
            return lost;
        };
        for (int32_t t = 0; t < m_tiles.count; ++t) {
            CZRTTile tile;
            GetTile(t, tile);
            const int32_t pixels = tile.width * tile.height;
            bool lost = false;
            // remapHit has to stand before the ||. The other way round, the first lost hit would
            // short-circuit the rest, and the tile's remaining records would keep their old
            // indexes.
            for (int32_t p = 0; p < pixels; ++p) lost = remapHit(tile.records[p]) || lost;
            if (withAA && tile.aa && tile.aa->records.GetData()) {
                // used is capped by the size of the record array, so the loop cannot read past its
                // end.
                const int32_t used =
                    std::min<int32_t>(tile.aa->used, static_cast<int32_t>(tile.aa->records.GetSize()));
                for (int32_t k = 0; k < used; ++k) lost = remapHit(tile.aa->records.GetData()[k]) || lost;
            }
            if (!lost) continue;
            // Emptying the primary records and the antialiasing counts leaves no hit for
            // InvalidateShapeTiles to find in this tile before it is traced again.
            for (int32_t p = 0; p < pixels; ++p) ZRTResetHit(tile.records[p]);
            if (tile.aa) {
                tile.aa->used = 0;
                tile.aa->edgeCount = 0;
            }
            *tile.flags |= zrttile::kNewPrimary | zrttile::kNewAA;
        }
    }

    // 3. Mirror the new ray-traced shapes; their tiles are traced again.
    std::unordered_set<const CZObject*> mirrored;
    for (const auto& shape : m_shapes) mirrored.insert(shape->GetObject());
    if (CZWorld* world = CurrentWorld()) {
        for (CZObject* object : world->GetObjects()) {
            if (!object || !(object->GetStateBits() & CZObject::kStateRTOpaque) || mirrored.count(object))
                continue;
            // Growing by a fixed step when full takes the place of the vector's own growth, which
            // is usually geometric and would reserve more for a long list.
            if (m_shapes.size() == m_shapes.capacity()) m_shapes.reserve(m_shapes.capacity() + kRTListGrowth);
            auto shape = std::make_unique<CZRTShape>();
            shape->Init(*this, object);
            m_shapes.push_back(std::move(shape));
            InvalidateObjectTiles(*object);
        }
    }

    // 4. Empty lists skip the moved-shape and material checks.
    if (m_shapes.empty()) m_flags.shapeListEmptyMoved = m_flags.shapeListEmptyMaterials = true;
    PurgeMaterials();
}

// ---------------------------------------------------------------------------
// Moved shapes

bool CZRTRenderer::CollectMovedShapes(CZObjectPtrFArray& list) const {
    // Makes the same test as DetectMovedShapes, so the two have to change together, but leaves the
    // flags and the seen counters alone. Objects are appended to what the list already holds.
    if (m_flags.sceneMirror || m_flags.shapeListEmptyMoved) return false;
    bool any = false;
    for (const auto& shape : m_shapes) {
        CZObject* object = shape->GetObject();
        if (object && PoseCounterOf(*object) != shape->poseCounterSeen) {
            list.Append(object);
            any = true;
        }
    }
    return any;
}

bool CZRTRenderer::DetectMovedShapes() {
    if (m_flags.sceneMirror || m_flags.shapeListEmptyMoved) return false;
    const bool moved = std::any_of(m_shapes.begin(), m_shapes.end(), [](const auto& shape) {
        const CZObject* object = shape->GetObject();
        return object && PoseCounterOf(*object) != shape->poseCounterSeen;
    });
    if (!moved) return false;
    ApplyQualityLevel();
    Invalidate(true);
    // This runs after the light and object checks in DetectChanges, so it also takes back the
    // shadows and reshade flags they may have set; the whole image is traced again in any case.
    m_flags.shadows = m_flags.reshade = false;
    m_flags.ClearPartial();
    // meshTrees keeps its value, unlike after an object change: a move shows in the pose alone, so
    // only the tree over the placed shapes becomes stale.
    m_flags.mainSamples = m_flags.antiAliasing = m_flags.edges = true;
    m_flags.sceneTree = m_flags.lightTracing = m_flags.toneData = true;
    return true;
}

// ---------------------------------------------------------------------------
// Materials

uint8_t CZRTRenderer::InvalidateShapeTiles(const std::vector<uint8_t>& changed, bool becomesTextured) {
    // Antialiasing samples are worth examining only while they are to be kept; with edges or
    // antiAliasing set they are due to be made again.
    const bool examineAA = !m_flags.edges && !m_flags.antiAliasing && CallsForAA();
    const int32_t shapeCount = static_cast<int32_t>(changed.size());
    auto shows = [&](const CZRTHit& hit) {
        if (hit.faceId == zfaceid::kNone) return false;
        for (int32_t index : {hit.shape, hit.reflectionShape, hit.transmissionShape})
            if (index >= 0 && index < shapeCount && (changed[static_cast<size_t>(index)] & 1)) return true;
        return false;
    };
    // Without records for every tile there is nothing to search, and 0 reports that no tile was
    // marked.
    if (m_tiles.records.GetSize() < static_cast<size_t>(m_tiles.count) * zrttile::kPixels) return 0;
    uint8_t set = 0;
    for (int32_t t = 0; t < m_tiles.count; ++t) {
        CZRTTile tile;
        GetTile(t, tile);
        const int32_t pixels = tile.width * tile.height;
        bool viaRecords = false;
        for (int32_t p = 0; p < pixels && !viaRecords; ++p) viaRecords = shows(tile.records[p]);
        bool viaAA = false;
        // The antialiasing samples are searched only when no primary record shows a changed shape,
        // since one hit is enough to mark the tile.
        if (!viaRecords && examineAA && tile.aa && tile.aa->records.GetData()) {
            const int32_t used =
                std::min<int32_t>(tile.aa->used, static_cast<int32_t>(tile.aa->records.GetSize()));
            for (int32_t k = 0; k < used && !viaAA; ++k) viaAA = shows(tile.aa->records.GetData()[k]);
        }
        if (!viaRecords && !viaAA) continue;
        // Each tile found is at least shaded again. If some shape becomes textured, a tile found
        // through its primary records gets kNewPrimary too, and kNewAA when antialiasing is
        // examined; one found only through antialiasing samples keeps its primary hits.
        // becomesTextured holds for the whole call, so tiles showing only other changed shapes are
        // treated alike.
        uint8_t bits = zrttile::kReshade;
        if (becomesTextured) {
            if (viaRecords) bits |= zrttile::kNewPrimary;
            if (examineAA) bits |= zrttile::kNewAA;
        }
        *tile.flags |= bits;
        // The union over all tiles tells DetectMaterialChanges which passes have to run again.
        set |= bits;
    }
    return set;
}

bool CZRTRenderer::DetectMaterialChanges(bool& fullRestart) {
    // Comes before the early return, so the shapes' materials are synchronised even when the
    // comparison is skipped.
    SyncShapeMaterials(true);
    if (m_flags.sceneMirror || m_flags.shapeListEmptyMaterials) return false;
    std::vector<uint8_t> changed(m_shapes.size(), 0);
    bool any = false, becomesTextured = false;
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        CZRTShape& shape = *m_shapes[i];
        CZRTMaterial* record = shape.GetRTMaterial();
        CZMaterial* material = record ? record->GetMaterial() : nullptr;
        // Without a material the revision recorded is -1: a shape that has
        // none (no default material either) changes once, not every frame.
        const int32_t revision = material ? material->GetRenderRevision() : -1;
        if (material ? revision == shape.materialRevisionSeen : shape.materialRevisionSeen == -1) continue;
        changed[i] = 1;
        any = true;
        const CZRTTexture* texture = record ? record->GetTexture() : nullptr;
        const CZMeshSurface* mesh = shape.GetMesh();
        // An image texture needs something to be mapped by: either texture coordinates in the mesh
        // or the one mapping mode accepted here without them.
        const bool coordinates =
            (mesh && mesh->GetTexCoordMode() != CZMeshSurface::kTexCoordsNone) ||
            (material && material->GetTextureLayer().GetMappingMode() == kChangesAverageColorMode);
        // Only the step from untextured to textured counts. A shape that was textured last time
        // gets by with reshading, whatever else changed in its material.
        if (!shape.texturedLastTime && texture && texture->IsImageTexture() && texture->IsReady() &&
            coordinates) {
            // The entry is now 3 instead of 1. InvalidateShapeTiles tests only the lowest bit and
            // learns of the texture through becomesTextured.
            changed[i] |= 2;
            becomesTextured = true;
        }
    }
    if (!any) return false;
    Invalidate(false);
    CZRTStaleFlags& f = m_flags;
    // Same rule as in DetectObjectChanges, read after it: when that check has just set mainSamples
    // with partialMainAllowed, the picture is still kept and this change also works tile by tile.
    f.partialMainUpdate = f.mainPassDone && !(f.mainSamples && !f.partialMainAllowed);
    f.partialAAUpdate = f.aaPassDone && !(f.antiAliasing && !f.partialAAAllowed);
    fullRestart = !f.partialMainUpdate;
    f.pictureComplete = false;
    bool newPrimaries = false, aaConcerned = false;
    // With a kept picture the tiles decide what is traced again. Without one, and with mainSamples
    // clear, the main pass is still unfinished, so a new texture asks for new samples as a whole.
    // If mainSamples is already set there, nothing needs adding.
    if (f.partialMainUpdate || f.partialAAUpdate) {
        const uint8_t bits = InvalidateShapeTiles(changed, becomesTextured);
        newPrimaries = (bits & zrttile::kNewPrimary) != 0;
        aaConcerned = (bits & zrttile::kNewAA) != 0;
    } else if (becomesTextured && !f.mainSamples) {
        newPrimaries = true;
        aaConcerned = !f.antiAliasing && CallsForAA();
    }
    // A change that brings no new texture yields kReshade alone and sets none of these flags, so
    // the traced samples are kept and only shaded again.
    if (newPrimaries) {
        f.mainSamples = true;
        if (aaConcerned) f.antiAliasing = f.edges = true;
    }
    return true;
}
