/*
 * Keeps two lists, poses and shape geometries, that mirror the hierarchy below one owner, and
 * presents them as processor inputs with the owner's box parameters as outputs. SetBoxOwner and
 * ReadRefs both unlink the old owner, store the new one, rebuild the lists and link again, in that
 * order. Evaluate computes no box: it walks the hierarchy, compares it with the lists and, on a
 * difference, rebuilds them and asks for the mixers to be bound again. RebuildInputs and
 * RefreshIfChanged share one walk, so an entry's index stands for a place in walk order.
 */
#include "animation/constraints/BBoxUpdater.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// The geometry a shape shows, as the input-output entity it registers with.
CZIOEntity* ShapeGeometry(CZObject* child) {
    // The class check guards the downcast. A missing child, a non-shape, a shape without geometry
    // and geometry of another class give the same null.
    if (!child || !child->IsShape()) return nullptr;
    CZEntity* g = static_cast<CZShape*>(child)->GetGeometry();
    return g && g->IsKindOf(CZIOEntity::kClassID) ? static_cast<CZIOEntity*>(g) : nullptr;
}

// Calls visit(child) for every object below the owner in walk order (depth
// first, parent before its children), on a stack of its own. visit answers
// false to stop the walk.
template <class Visit>
void WalkHierarchy(CZCompositeObject* owner, Visit&& visit) {
    // A null owner gives an empty walk, so rebuilding without an owner simply leaves both lists
    // empty.
    if (!owner) return;
    struct Level {
        CZCompositeObject* composite;
        int32_t next;
    };
    std::vector<Level> stack{{owner, 0}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.composite->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        // The index advances before any push: push_back may reallocate the stack and leave the
        // level reference dangling, so nothing may use it after that.
        CZObject* child = level.composite->GetChildAt(level.next++);
        // Empty child slots are skipped without a visit, so they take no entry in the lists.
        if (!child) continue;
        if (!visit(child)) return;
        if (child->IsCompositeObject()) stack.push_back({static_cast<CZCompositeObject*>(child), 0});
    }
}

}  // namespace

CZBBoxUpdater::~CZBBoxUpdater() = default;

// Unlinking has to come first because it finds what to detach through m_owner. With a null owner
// the lists end up empty and nothing is linked.
void CZBBoxUpdater::SetBoxOwner(CZCompositeObject* owner) {
    SetLoaded();
    UnlinkInputsOutputs();
    m_owner.Set(owner);
    RebuildInputs();
    LinkInputsOutputs();
}

// ---------------------------------------------------------------------------
// Input lists

int32_t CZBBoxUpdater::FindKSInput(const CZEntity* pose) const {
    // The list may hold null entries for objects without a pose. The test on the argument keeps a
    // null search from matching one of them; the first match wins.
    for (size_t i = 0; i < m_poses.size(); ++i)
        if (pose && m_poses[i].Get() == pose) return static_cast<int32_t>(i);
    return -1;
}

int32_t CZBBoxUpdater::FindGeometryInput(const CZEntity* geometry) const {
    for (size_t i = 0; i < m_geometries.size(); ++i)
        if (geometry && m_geometries[i].Get() == geometry) return static_cast<int32_t>(i);
    return -1;
}

// Detaches while the link still names the pose, then erases the entry, which moves later entries
// down by one. An index out of range is ignored.
void CZBBoxUpdater::RemoveKSInput(int32_t i) {
    if (i < 0 || i >= GetPoseInputCount()) return;
    const auto k = static_cast<size_t>(i);
    if (CZFullKS* pose = m_poses[k].Get()) DetachFromInputEntity(pose);
    m_poses.erase(m_poses.begin() + static_cast<std::ptrdiff_t>(k));
}

void CZBBoxUpdater::RemoveGeometryInput(int32_t i) {
    if (i < 0 || i >= GetGeometryInputCount()) return;
    const auto k = static_cast<size_t>(i);
    if (CZIOEntity* geometry = m_geometries[k].Get()) DetachFromInputEntity(geometry);
    m_geometries.erase(m_geometries.begin() + static_cast<std::ptrdiff_t>(k));
}

void CZBBoxUpdater::RemoveAllInputs() {
    // Going from the end keeps the remaining indices valid while entries are erased.
    for (int32_t i = GetPoseInputCount() - 1; i >= 0; --i) RemoveKSInput(i);
    for (int32_t i = GetGeometryInputCount() - 1; i >= 0; --i) RemoveGeometryInput(i);
}

// Adds one pose entry per visited object and one geometry entry per shape, null when there is
// none, because RefreshIfChanged compares by position. For an owner holding shape A and composite
// B, with shape C inside B, the poses are A, B, C and the geometries A, C.
void CZBBoxUpdater::RebuildInputs() {
    RemoveAllInputs();
    size_t children = 0, shapes = 0;
    // The first walk only counts, so that both vectors get their full capacity before the second
    // walk fills them.
    WalkHierarchy(m_owner.Get(), [&](CZObject* child) {
        ++children;
        shapes += child->IsShape() ? 1 : 0;
        return true;
    });
    m_poses.reserve(children);
    m_geometries.reserve(shapes);
    WalkHierarchy(m_owner.Get(), [&](CZObject* child) {
        CZFullKS* pose = child->GetKS();
        m_poses.emplace_back();
        m_poses.back().Set(pose);
        if (pose) AttachToInputEntity(pose);
        if (child->IsShape()) {
            CZIOEntity* geometry = ShapeGeometry(child);
            m_geometries.emplace_back();
            m_geometries.back().Set(geometry);
            if (geometry) AttachToInputEntity(geometry);
        }
        return true;
    });
}

// Replays the walk with i counting objects and j counting shapes, and stops at the first entry
// that differs.
bool CZBBoxUpdater::RefreshIfChanged() {
    size_t i = 0, j = 0;
    bool changed = false;
    WalkHierarchy(m_owner.Get(), [&](CZObject* child) {
        if (i >= m_poses.size() || m_poses[i].Get() != child->GetKS()) {
            changed = true;
            return false;
        }
        if (child->IsShape() && (j >= m_geometries.size() || m_geometries[j].Get() != ShapeGeometry(child))) {
            changed = true;
            return false;
        }
        ++i;
        if (child->IsShape()) ++j;
        return true;
    });
    // The size check catches objects gone from the end. With three stored poses and two objects
    // left, each comparison matches, but i ends at 2 and the lists are rebuilt.
    if (!changed && i == m_poses.size() && j == m_geometries.size()) return false;
    RebuildInputs();
    return true;
}

// ---------------------------------------------------------------------------
// Links and ports

void CZBBoxUpdater::LinkInputsOutputs() {
    CZCompositeObject* owner = m_owner.Get();
    if (!owner) return;
    if (CZFullKS* pose = owner->GetKS()) AttachToInputEntity(pose);
    AttachToOutputEntity(owner);
}

void CZBBoxUpdater::UnlinkInputsOutputs() {
    CZCompositeObject* owner = m_owner.Get();
    if (!owner) return;
    if (CZFullKS* pose = owner->GetKS()) DetachFromInputEntity(pose);
    DetachFromOutputEntity(owner);
}

int32_t CZBBoxUpdater::GetInputCount() const {
    return 1 + GetPoseInputCount() + GetGeometryInputCount();
}

// Port 0 is the owner's pose, then come the poses, then the geometries. With 3 poses and 2
// geometries there are 6 ports, and port 4 reads geometry 4 - 1 - 3 = 0. Out of range, entity and
// id stay as the caller set them.
void CZBBoxUpdater::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i < 0 || i >= GetInputCount()) return;
    if (i == 0) {
        const CZCompositeObject* owner = m_owner.Get();
        entity = owner ? owner->GetKS() : nullptr;
    } else if (i <= GetPoseInputCount()) {
        entity = m_poses[static_cast<size_t>(i - 1)].Get();
    } else {
        entity = m_geometries[static_cast<size_t>(i - 1 - GetPoseInputCount())].Get();
    }
    id = zparam::kAny;
}

void CZBBoxUpdater::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    static constexpr CZParamID kOutputs[] = {CZObject::kSize, CZObject::kCentre, CZObject::kCentreOffset};
    if (i < 0 || i >= 3) return;
    entity = m_owner.Get();
    id = kOutputs[i];
}

bool CZBBoxUpdater::ReadsParam(const CZEntity* entity, CZParamID id) const {
    const CZCompositeObject* owner = m_owner.Get();
    return owner && entity && entity == owner->GetKS() && id == zparam::kAny;
}

void CZBBoxUpdater::AskForRebind() {
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

// Acts only on removal of the whole entity. The entry is erased rather than set to null, so if its
// object is still in the hierarchy the next Evaluate finds a mismatch and rebuilds.
void CZBBoxUpdater::OnInputEntityRemoved(CZEntity* entity, bool whole) {
    if (!whole || !entity) return;
    bool removed = false;
    if (entity->IsKindOf(zcid::kFullKS)) {
        const int32_t i = FindKSInput(entity);
        if (i >= 0) {
            RemoveKSInput(i);
            removed = true;
        }
    } else if (entity->IsKindOf(zcid::kGeometry)) {
        const int32_t i = FindGeometryInput(entity);
        if (i >= 0) {
            RemoveGeometryInput(i);
            removed = true;
        }
    }
    if (removed) AskForRebind();
}

int32_t CZBBoxUpdater::Evaluate() {
    if (RefreshIfChanged()) AskForRebind();
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Record

void CZBBoxUpdater::Reset() {
    // Both detaching steps read the links, so they must run before the owner is cleared.
    UnlinkInputsOutputs();
    RemoveAllInputs();
    m_owner.Clear();
    CZProcessor::Reset();
}

int32_t CZBBoxUpdater::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, m_owner.Get());
}

// The owner is replaced only after the reference has been read and its class checked. On a failure
// the previous owner, lists and links stay in place.
int32_t CZBBoxUpdater::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* owner = nullptr;
    const int32_t r = fw->Entities().ReadReference(stream, zcid::kCompositeObject, owner);
    if (r < 0) return r;
    if (!owner || !owner->IsKindOf(zcid::kCompositeObject)) return zr::kReadFail;
    UnlinkInputsOutputs();
    m_owner.Set(static_cast<CZCompositeObject*>(owner));
    RebuildInputs();
    LinkInputsOutputs();
    return r;
}
