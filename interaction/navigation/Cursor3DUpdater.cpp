/*
 * Places a 3D cursor and its items under the pointer as seen by one camera, and keeps the
 * processor's input and output links in step with the entities involved. Evaluate finds the
 * near-plane point under the pointer, then sends a view ray through it to the depth of each paired
 * reference pose. Items and references are matched by index alone, so removals and reads must
 * preserve their order. Links are joined and left by walking the current members, which is why
 * unlinking comes before any member is cleared.
 */
#include "interaction/navigation/Cursor3DUpdater.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "interaction/manipulators/PointerView.h"
#include "scene/objects/ImageObject.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/ViewServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>

namespace {

// Bytes of one stream reference (an int32 entity address).
constexpr int64_t kReferenceBytes = 4;

}  // namespace

// Null can mean an index out of range or a link that no longer yields a pose, so callers test the
// result even for a valid index.
CZFullKS* CZ3DCursorUpdater::GetReferenceAt(int32_t i) const {
    return i >= 0 && i < GetReferenceCount() ? m_references[static_cast<size_t>(i)].Get() : nullptr;
}

// The shorter list decides: 3 references and 5 items give 3 pairs, and without a cursor there are
// none.
int32_t CZ3DCursorUpdater::PairedCount() const {
    const CZ3DCursor* cursor = m_cursor.Get();
    return cursor ? std::min(GetReferenceCount(), cursor->GetItemCount()) : 0;
}

void CZ3DCursorUpdater::AskForRelink() {
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

// ---------------------------------------------------------------------------
// Links

void CZ3DCursorUpdater::SetCamera(CZCamera* camera) {
    SetLoaded();
    // The pose is reached through the old camera, so both are detached before m_camera changes.
    if (CZCamera* old = m_camera.Get()) {
        if (CZFullKS* pose = old->GetKS()) DetachFromInputEntity(pose);
        DetachFromInputEntity(old);
    }
    m_camera.Set(camera);
    if (camera) {
        AttachToInputEntity(camera);
        if (CZFullKS* pose = camera->GetKS()) AttachToInputEntity(pose);
    }
    // Asked for a null camera too, since the input and output counts then drop to 0.
    AskForRelink();
}

// The camera and references are linked even without a cursor; the cursor part comes last because
// it returns early.
void CZ3DCursorUpdater::LinkAll() {
    if (CZCamera* camera = m_camera.Get()) {
        AttachToInputEntity(camera);
        if (CZFullKS* pose = camera->GetKS()) AttachToInputEntity(pose);
    }
    for (const auto& reference : m_references)
        if (CZFullKS* pose = reference.Get()) AttachToInputEntity(pose);
    CZ3DCursor* cursor = m_cursor.Get();
    if (!cursor) return;
    AttachToInputEntity(cursor);
    if (CZFullKS* pose = cursor->GetKS()) AttachToOutputEntity(pose);
    for (int32_t i = 0; i < PairedCount(); ++i)
        if (CZFullKS* item = cursor->GetPoseAt(i)) AttachToOutputEntity(item);
}

// Mirrors LinkAll and must see the same members: run it before the cursor, camera or references
// are cleared, or the item poses can no longer be found.
void CZ3DCursorUpdater::UnlinkAll() {
    if (CZCamera* camera = m_camera.Get()) {
        if (CZFullKS* pose = camera->GetKS()) DetachFromInputEntity(pose);
        DetachFromInputEntity(camera);
    }
    for (const auto& reference : m_references)
        if (CZFullKS* pose = reference.Get()) DetachFromInputEntity(pose);
    CZ3DCursor* cursor = m_cursor.Get();
    if (!cursor) return;
    DetachFromInputEntity(cursor);
    if (CZFullKS* pose = cursor->GetKS()) DetachFromOutputEntity(pose);
    for (int32_t i = 0; i < PairedCount(); ++i)
        if (CZFullKS* item = cursor->GetPoseAt(i)) DetachFromOutputEntity(item);
}

// ---------------------------------------------------------------------------
// Ports

int32_t CZ3DCursorUpdater::GetInputCount() const {
    // Three references give 5 inputs: camera, camera pose, then the references from index 2.
    return m_camera.Get() ? GetReferenceCount() + 2 : 0;
}

void CZ3DCursorUpdater::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    CZCamera* camera = m_camera.Get();
    // An invalid index leaves both out parameters untouched.
    if (!camera || i < 0 || i >= GetInputCount()) return;
    if (i == 0) {
        entity = camera;
        id = zparam::kAny;
    } else if (i == 1) {
        entity = camera->GetKS();
        id = CZFullKS::kRelPose;
    } else {
        entity = GetReferenceAt(i - 2);
        id = CZFullKS::kPosition;
    }
}

// The reference poses get a bound one below this processor's own priority, for example 9 at
// priority 10, so it follows the priority when that changes.
int32_t CZ3DCursorUpdater::GetInputBound(int32_t i) const {
    return i <= 1 ? kDefaultInputBound : GetPriority() - 1;
}

int32_t CZ3DCursorUpdater::GetOutputCount() const {
    const CZ3DCursor* cursor = m_cursor.Get();
    // Counts all the cursor's items, paired or not: 4 items and 2 references give 5 outputs.
    return m_camera.Get() && cursor ? cursor->GetItemCount() + 1 : 0;
}

void CZ3DCursorUpdater::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    const CZ3DCursor* cursor = m_cursor.Get();
    if (!cursor || i < 0 || i >= GetOutputCount()) return;
    entity = i == 0 ? cursor->GetKS() : cursor->GetPoseAt(i - 1);
    id = CZFullKS::kRelPose;
}

bool CZ3DCursorUpdater::ReadsParam(const CZEntity* entity, CZParamID id) const {
    // The null test matters because an empty link also yields null, and a null entity would
    // otherwise match it.
    if (entity && entity == m_camera.Get()) return false;
    for (const auto& reference : m_references)
        if (entity && entity == reference.Get()) return false;
    return id == zparam::kAny;
}

void CZ3DCursorUpdater::OnInputEntityRemoved(CZEntity* entity, bool whole) {
    // Acts only when the entity as a whole goes; otherwise the links stay.
    if (!whole || !entity) return;
    if (CZCamera* camera = m_camera.Get(); camera && entity == camera) {
        if (CZFullKS* pose = camera->GetKS()) DetachFromInputEntity(pose);
        DetachFromInputEntity(camera);
        m_camera.Clear();
        AskForRelink();
        return;
    }
    for (int32_t i = 0; i < GetReferenceCount(); ++i) {
        CZFullKS* pose = m_references[static_cast<size_t>(i)].Get();
        if (!pose || entity != pose) continue;
        DetachFromInputEntity(pose);
        CZ3DCursor* cursor = m_cursor.Get();
        // The item is looked up and detached while index i still names it, before the erase and
        // RemoveItemAt shift the lists. If reference 1 of 3 goes, the former reference 2 and item
        // 2 both end up at index 1.
        CZFullKS* item = cursor ? cursor->GetPoseAt(i) : nullptr;
        if (item) DetachFromOutputEntity(item);
        m_references.erase(m_references.begin() + i);
        // The item goes with its reference (when there is one), so that the
        // items after it stay paired with theirs.
        if (cursor && i < cursor->GetItemCount()) cursor->RemoveItemAt(i);
        AskForRelink();
        return;
    }
}

// ---------------------------------------------------------------------------
// Evaluation

int32_t CZ3DCursorUpdater::Evaluate() {
    CZCamera* camera = m_camera.Get();
    IZFramework* fw = GetFramework();
    if (!camera || !fw) return zr::kNotHandled;
    IZPictureCamera* viewed = fw->View().GetViewCamera();
    // A camera that is not the one shown in the main view moves nothing, as the pointer and port
    // belong to that view.
    if (!viewed || viewed->GetCameraObject() != camera) return zr::kNotHandled;
    CZ3DCursor* cursor = m_cursor.Get();
    CZFullKS* cameraPose = camera->GetKS();
    ZPointerView view;
    CZVector3 c;
    if (!cursor || !cameraPose || !view.Capture(fw, camera) || !view.NearPoint(c)) return zr::kNotHandled;

    CZOrientation r;
    // SyncEuler works on this local copy, not on the camera's own orientation. The cursor and its
    // items all get this same turn.
    r.Assign(cameraPose->GetOrientationRef());
    r.SyncEuler();
    if (CZFullKS* own = cursor->GetKS()) {
        own->SetPosition(c);
        own->SetOrientation(r);
    }
    for (int32_t i = 0; i < PairedCount(); ++i) {
        CZFullKS* reference = GetReferenceAt(i);
        CZFullKS* item = cursor->GetPoseAt(i);
        // A gap is skipped rather than closed up, so later pairs keep their indices.
        if (!reference || !item) continue;
        CZVector3 q = reference->GetPosition();
        const float f = cursor->GetItemValue(i);
        // Scales the distance from the near-plane point: with c at 1, q at 9 and f 0.5 along one
        // axis, q becomes 5. A factor of 1 skips the arithmetic, which could otherwise alter q by
        // rounding.
        if (f != 1.0f) q = c + (q - c) * f;
        CZVector3 w;
        // Without an intersection the item keeps its previous pose and the loop goes on.
        if (!camera->IntersectViewRayWithFacingPlane(c, q, w)) continue;
        // The setters change nothing (no counter, no stale matrix) for an
        // equal value.
        item->SetPosition(w);
        item->SetOrientation(r);
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Record

void CZ3DCursorUpdater::Reset() {
    // Has to come first: it finds the entities to detach from through the links cleared below.
    UnlinkAll();
    m_cursor.Clear();
    m_camera.Clear();
    m_references.clear();
    CZProcessor::Reset();
}

// The order of cursor, camera, count and references is the one ReadRefs expects; change both
// together. The first failed write ends the record and its code is returned.
int32_t CZ3DCursorUpdater::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    IZEntityServices& entities = fw->Entities();
    int32_t r = entities.WriteReference(stream, m_cursor.Get());
    if (r < 0) return r;
    r = entities.WriteReference(stream, m_camera.Get());
    if (r < 0) return r;
    r = stream.WriteLong(GetReferenceCount());
    if (r < 0) return r;
    for (const auto& reference : m_references) {
        r = entities.WriteReference(stream, reference.Get());
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZ3DCursorUpdater::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    IZEntityServices& entities = fw->Entities();
    // The old links go before anything is read, so a failed read leaves the updater empty rather
    // than in its former state.
    UnlinkAll();
    m_cursor.Clear();
    m_camera.Clear();
    m_references.clear();

    CZEntity* cursor = nullptr;
    int32_t r = entities.ReadReference(stream, zcid::k3DCursor, cursor);
    if (r < 0) return r;
    // The cursor is required, unlike the camera: a null or an object of another class ends the
    // read.
    if (!dynamic_cast<CZ3DCursor*>(cursor)) return zr::kReadFail;
    // A camera that does not resolve leaves the updater without one; a
    // stream that ended fails at the count below.
    CZEntity* camera = nullptr;
    if (entities.ReadReference(stream, zcid::kCamera, camera) < 0) camera = nullptr;
    int32_t count = 0;
    r = stream.ReadLong(count);
    if (r < 0) return r;
    // A count the rest of the stream cannot hold is malformed: refuse it
    // before allocating.
    const int64_t left = stream.BytesRemaining();
    // With 10 bytes left at most 2 references fit, so a count of 3 is refused. A negative
    // remainder skips this comparison.
    if (count < 0 || (left >= 0 && static_cast<int64_t>(count) > left / kReferenceBytes))
        return zr::kReadFail;
    // Collected in a local list, so an error halfway leaves no partial set of references in the
    // updater.
    std::vector<ZEntityLink<CZFullKS>> references;
    references.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        CZEntity* pose = nullptr;
        r = entities.ReadReference(stream, zcid::kFullKS, pose);
        if (r < 0) return r;
        auto* ks = pose ? pose->AsPose() : nullptr;
        if (!ks) return zr::kReadFail;
        references.emplace_back();
        references.back().Set(ks);
    }
    m_cursor.Set(dynamic_cast<CZ3DCursor*>(cursor));
    m_camera.Set(dynamic_cast<CZCamera*>(camera));
    m_references = std::move(references);
    // Linking waits until all three members are set, because the pairing depends on both the
    // cursor and the number of references.
    LinkAll();
    return zr::kOk;
}
