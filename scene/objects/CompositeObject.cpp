#include "scene/objects/CompositeObject.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/EntityCast.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace {

CZCompositeObject* CompositeOf(CZObject* object) {
    return object ? object->AsComposite() : nullptr;
}

// The composites among an object's parents, first parent first.
template <typename F>
void ForEachCompositeParent(const CZObject& object, F&& visit) {
    for (int32_t i = 0; i < object.GetParentCount(); ++i)
        if (CZCompositeObject* parent = CompositeOf(object.GetParentAt(i))) visit(*parent);
}

}  // namespace

bool CZChildList::InsertItemAt(int32_t index, CZObject* child) {
    if (index < 0 || index > GetCount()) return false;
    if (index == 0 && m_front > 0) {
        m_items[--m_front] = child;
        return true;
    }
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(m_front + static_cast<size_t>(index)),
                   child);
    return true;
}

void CZChildList::RemoveAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    if (index == 0) {
        ++m_front;
        if (m_front >= m_items.size() - m_front) {
            m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_front));
            m_front = 0;
        }
        return;
    }
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(m_front + static_cast<size_t>(index)));
}

void CZChildList::Free() {
    std::vector<CZObject*>().swap(m_items);
    m_front = 0;
}

CZCompositeObject::~CZCompositeObject() {
    m_children.Free();
}

uint16_t CZCompositeObject::GetRecordTag() const {
    return m_compositeMode == 1 ? zcode::kCompositeObject
                                : (m_compositeMode == 2 ? zcode::kCompositeObjectMode2 : 0);
}

uint16_t CZCompositeObject::GetRecordEndTag() const {
    return m_compositeMode == 1 ? 103 : (m_compositeMode == 2 ? 105 : 0);
}

// ---------------------------------------------------------------------------
// Composite geometry

void CZCompositeObject::SetCompositeGeom(CZEntity* geometry) {
    if (geometry == m_geomEntity) return;
    // A composite geometry serves one composite (it knows a single owner
    // object): one that another composite already holds is not shared.
    if (const IZObjectSupraList* owners = ZGetOwnerList(geometry); owners && owners->GetOwnerCount() > 0)
        geometry = nullptr;
    if (m_geom) m_geom->SetOwnerObject(nullptr);
    m_geom = ZEntityCast<IZCompositeGeometry>(geometry);
    m_geomEntity = m_geom ? geometry : nullptr;
    if (!m_geom) return;
    m_geom->SetOwnerObject(this);
    // A geometry bound to a composite that already has children numbers
    // them at once.
    if (m_geom->GetOffsetCount() == 0 && GetChildCount() > 0) {
        for (int32_t i = 0; i < GetChildCount(); ++i) m_geom->AppendChildOffset(0);
        m_geom->RebuildChildOffsets();
    }
}

// ---------------------------------------------------------------------------
// Children

namespace {
constexpr int32_t kScannedChildren = 32;  // shorter lists are searched in place
}  // namespace

int32_t CZCompositeObject::GetChildIndex(const CZObject* child) const {
    const int32_t count = m_children.GetCount();
    if (count <= kScannedChildren) {
        for (int32_t i = 0; i < count; ++i)
            if (m_children[i] == child) return i;
        return -1;
    }
    // Without repeated children the child's own hint, when it names this
    // child's place, is the answer a search would give. m_childRepeats is
    // exact while the index is valid, and otherwise set as soon as a child
    // joins that already stands here (its parent list names this composite
    // already), so a world read from a stream never needs the index.
    if (!m_childRepeats && child) {
        const int32_t hint = child->GetChildIndexHint();
        if (hint >= 0 && hint < count && m_children[hint] == child) return hint;
    }
    if (!m_childIndexValid) {
        m_childIndex.clear();
        m_childIndex.reserve(static_cast<size_t>(count));
        m_indexShift = 0;
        m_childRepeats = false;
        for (int32_t i = 0; i < count; ++i)
            if (!m_childIndex.emplace(m_children[i], i)) m_childRepeats = true;  // the first one stays
        m_childIndexValid = true;
    }
    const int32_t* at = m_childIndex.find(child);
    if (!at) return -1;
    if (child) child->SetChildIndexHint(*at + m_indexShift);
    return *at + m_indexShift;
}

void CZCompositeObject::NoteChildInserted(int32_t index) {
    if (!m_childIndexValid) return;
    const int32_t count = m_children.GetCount();
    const CZObject* child = m_children[index];
    if (m_childRepeats || m_childIndex.contains(child)) {
        DropChildIndex();
        return;
    }
    // Every child after the new one moved up a place: either they are
    // renumbered, or the shift moves and the ones before it are (whichever
    // side is shorter).
    if (count - 1 - index <= index) {
        for (int32_t i = index + 1; i < count; ++i) ++*m_childIndex.find(m_children[i]);
    } else {
        for (int32_t i = 0; i < index; ++i) --*m_childIndex.find(m_children[i]);
        ++m_indexShift;
    }
    m_childIndex.emplace(child, index - m_indexShift);
}

void CZCompositeObject::NoteChildRemoved(const CZObject* child, int32_t index) {
    if (!m_childIndexValid) return;
    const int32_t count = m_children.GetCount();
    if (m_childRepeats || count <= kScannedChildren) {
        DropChildIndex();
        return;
    }
    m_childIndex.erase(child);
    // Every child after the one that left moved down a place.
    if (count - index <= index) {
        for (int32_t i = index; i < count; ++i) --*m_childIndex.find(m_children[i]);
    } else {
        for (int32_t i = 0; i < index; ++i) ++*m_childIndex.find(m_children[i]);
        --m_indexShift;
    }
}

bool CZCompositeObject::ContainsDescendant(const CZObject* object) const {
    if (!object) return false;
    // Iterative, with a visited set, so that even a damaged tree cannot
    // recurse without end.
    std::vector<const CZCompositeObject*> pending{this};
    std::unordered_set<const CZCompositeObject*> seen{this};
    while (!pending.empty()) {
        const CZCompositeObject* current = pending.back();
        pending.pop_back();
        for (CZObject* child : current->m_children) {
            if (child == object) return true;
            if (const CZCompositeObject* composite = CompositeOf(child);
                composite && seen.insert(composite).second)
                pending.push_back(composite);
        }
    }
    return false;
}

int32_t CZCompositeObject::CountDescendants() const {
    int32_t count = 0;
    std::vector<const CZCompositeObject*> pending{this};
    std::unordered_set<const CZCompositeObject*> seen{this};
    while (!pending.empty()) {
        const CZCompositeObject* current = pending.back();
        pending.pop_back();
        for (CZObject* child : current->m_children) {
            ++count;
            if (const CZCompositeObject* composite = CompositeOf(child);
                composite && seen.insert(composite).second)
                pending.push_back(composite);
        }
    }
    return count;
}

int32_t CZCompositeObject::GetChildVertexCount(CZObject* child) {
    if (!child) return 0;
    if (CZCompositeObject* composite = CompositeOf(child))
        return composite->m_geom ? composite->m_geom->GetVertexCount() : 0;
    if (child->IsShape()) {
        const CZShape* shape = child->AsShape();
        if (shape && shape->IsPrimaryGeometryOwner()) return shape->GetGeometryVertexCount();
    }
    return 0;
}

void CZCompositeObject::JoinChildParents(CZObject* child) {
    // A child that stands here already now stands here twice.
    if (child->HasParent(this)) m_childRepeats = true;
    child->InsertParentAt(this, m_compositeMode == 1 ? 0 : child->GetParentCount());
}

int32_t CZCompositeObject::InsertChild(CZObject* child, int32_t index) {
    // A composite never holds itself, one of its ancestors or a world.
    if (!child || child == this || child->IsWorld()) return zr::kFail;
    if (CZCompositeObject* composite = CompositeOf(child); composite && composite->ContainsDescendant(this))
        return zr::kFail;
    // In mode 1 the child first leaves the composite that is its first
    // parent of mode 1 (this one included, when it already holds it).
    if (m_compositeMode == 1) {
        CZCompositeObject* previous = CompositeOf(child->GetParentAt(0));
        if (previous && previous->m_compositeMode == 1) {
            const int32_t at = previous->GetChildIndex(child);
            if (at >= 0) previous->RemoveChildAt(at);
        }
    }
    index = index < 0 ? 0 : (index > GetChildCount() ? GetChildCount() : index);
    if (!m_children.InsertItemAt(index, child)) return zr::kFail;
    child->SetChildIndexHint(index);
    NoteChildInserted(index);
    if (m_geom) m_geom->InsertChildOffset(GetChildVertexCount(child), index);
    JoinChildParents(child);
    ForEachCompositeParent(*this, [this](CZCompositeObject& parent) { parent.SyncChildVerticesUp(this); });
    if (GetFadeValue() > 0.0f) child->SetFade(GetFadeValue(), GetFadeLevel() + 1);
    return zr::kOk;
}

int32_t CZCompositeObject::AppendChild(CZObject* child, int32_t* outIndex) {
    const int32_t result = InsertChild(child, GetChildCount());
    if (result == zr::kOk && outIndex) *outIndex = GetChildCount() - 1;
    return result;
}

void CZCompositeObject::RemoveChildAt(int32_t index) {
    if (index < 0 || index >= GetChildCount()) return;
    CZObject* child = m_children[index];
    m_children.RemoveAt(index);
    NoteChildRemoved(child, index);
    if (m_geom) m_geom->RemoveChildOffset(index);
    if (child) {
        const int32_t at = child->FindOwner(this);
        if (at >= 0) child->RemoveOwnerAt(at);
    }
    ForEachCompositeParent(*this, [this](CZCompositeObject& parent) { parent.SyncChildVerticesDown(this); });
    if (!child) return;
    if (child->GetTransparency() > 0.0f)
        child->SetFade(child->GetTransparency(), 0);
    else
        child->ClearFade();
}

// ---------------------------------------------------------------------------
// Vertex bookkeeping

int32_t CZCompositeObject::RecordedSpan(int32_t index) const {
    const int32_t offset = m_geom->GetOffsetAt(index);
    return index == 0 ? offset + 1 : offset - m_geom->GetOffsetAt(index - 1);
}

void CZCompositeObject::ShiftOffsetsFrom(CZObject* child, int32_t delta) {
    const int32_t index = GetChildIndex(child);
    if (index < 0 || delta == 0) return;
    if (delta > 0) {
        m_geom->AddToOffsetsFrom(index, delta);
        ForEachCompositeParent(
            *this, [this, delta](CZCompositeObject& parent) { parent.PropagateVerticesAdded(this, delta); });
    } else {
        m_geom->SubtractFromOffsetsFrom(index, -delta);
        ForEachCompositeParent(*this, [this, delta](CZCompositeObject& parent) {
            parent.PropagateVerticesRemoved(this, -delta);
        });
    }
}

void CZCompositeObject::PropagateVerticesAdded(CZObject* child, int32_t n) {
    if (!m_geom || !child || n <= 0 || m_geom->AreOffsetsDue()) return;
    if (child->IsShape()) {
        const CZShape* shape = child->AsShape();
        if (!shape || !shape->IsPrimaryGeometryOwner()) return;
    }
    ShiftOffsetsFrom(child, n);
}

void CZCompositeObject::PropagateVerticesRemoved(CZObject* child, int32_t n) {
    if (!m_geom || !child || n <= 0 || m_geom->AreOffsetsDue()) return;
    if (child->IsShape()) {
        const CZShape* shape = child->AsShape();
        if (!shape || !shape->IsPrimaryGeometryOwner()) return;
    }
    ShiftOffsetsFrom(child, -n);
}

void CZCompositeObject::SyncChildVerticesUp(CZObject* child) {
    if (!m_geom || m_geom->AreOffsetsDue()) return;
    const int32_t index = GetChildIndex(child);
    if (index < 0 || index >= m_geom->GetOffsetCount()) return;
    const int32_t difference = GetChildVertexCount(child) - RecordedSpan(index);
    if (difference <= 0) return;
    m_geom->AddToOffsetsFrom(index, difference);
    ForEachCompositeParent(*this, [this](CZCompositeObject& parent) { parent.SyncChildVerticesUp(this); });
}

void CZCompositeObject::SyncChildVerticesDown(CZObject* child) {
    if (!m_geom || m_geom->AreOffsetsDue()) return;
    const int32_t index = GetChildIndex(child);
    if (index < 0 || index >= m_geom->GetOffsetCount()) return;
    const int32_t difference = RecordedSpan(index) - GetChildVertexCount(child);
    if (difference <= 0) return;
    m_geom->SubtractFromOffsetsFrom(index, difference);
    ForEachCompositeParent(*this, [this](CZCompositeObject& parent) { parent.SyncChildVerticesDown(this); });
}

void CZCompositeObject::RebuildChildOffsets() {
    if (m_geom) m_geom->RebuildChildOffsets();
}

void CZCompositeObject::SetChildOffsetsDue() {
    if (!m_geom || m_geom->AreOffsetsDue()) return;
    m_geom->SetOffsetsDue();
    ForEachCompositeParent(*this, [](CZCompositeObject& parent) { parent.SetChildOffsetsDue(); });
}

// ---------------------------------------------------------------------------
// Recursive settings

void CZCompositeObject::SetFade(float value, int32_t level) {
    CZObject::SetFade(value, level);
    for (CZObject* child : m_children)
        if (child) child->SetFade(value, level + 1);
}

void CZCompositeObject::ClearFade() {
    CZObject::ClearFade();
    for (CZObject* child : m_children) {
        if (!child) continue;
        if (child->GetTransparency() > 0.0f)
            child->SetFade(child->GetTransparency(), 0);
        else
            child->ClearFade();
    }
}

void CZCompositeObject::SetDeferredPartRecursive(bool on) {
    const uint8_t flags = GetDataFlags();
    SetDataFlags(on ? (flags | kHasPart2) : (flags & ~kHasPart2));
    for (CZObject* child : m_children) {
        if (CZCompositeObject* composite = CompositeOf(child))
            composite->SetDeferredPartRecursive(on);
        else if (CZShape* shape = child && child->IsShape() ? child->AsShape() : nullptr)
            shape->SetDeferredPart(on);
    }
}

void CZCompositeObject::SetPartModeRecursive(int32_t mode) {
    SetPartSection(mode);
    for (CZObject* child : m_children) {
        if (CZCompositeObject* composite = CompositeOf(child))
            composite->SetPartModeRecursive(mode);
        else if (CZShape* shape = child && child->IsShape() ? child->AsShape() : nullptr)
            shape->SetPartMode(mode);
    }
}

// Object flags: the composite itself, then every child (composites pass
// the setting on through the same parameter).
void CZCompositeObject::SetVisibleRecursive(bool on) {
    SetBool(kVisible, on);
}
void CZCompositeObject::SetPickableRecursive(bool on) {
    SetBool(kPickable, on);
}
void CZCompositeObject::SetFlag4Recursive(bool on) {
    SetBool(kRayTracedLight, on);
}
void CZCompositeObject::SetCastsShadowsRecursive(bool on) {
    SetBool(kCastsShadows, on);
}

bool CZCompositeObject::IsSelected() const {
    if (CZObject::IsSelected()) return true;
    for (CZObject* child : m_children)
        if (child && child->IsSelected()) return true;
    return false;
}

void CZCompositeObject::SetCollisionMark(bool on) {
    CZObject::SetCollisionMark(on);
    for (CZObject* child : m_children)
        if (child) child->SetCollisionMark(on);
}

// ---------------------------------------------------------------------------
// Bounds and drawing

const CZBox3D* CZCompositeObject::GetLocalBBox() {
    return m_geom ? &m_geom->GetBoundingBox() : nullptr;
}

const CZSphere* CZCompositeObject::GetWorldBoundingSphere() {
    return m_geom ? &m_geom->GetBoundingSphere() : nullptr;
}

void CZCompositeObject::GetBoundingBox(int32_t mode, CZBox3D& out) {
    if (m_geom)
        m_geom->ComputeBoundingBox(mode, out);
    else
        out.SetEmpty();
}

void CZCompositeObject::Draw(CZDrawContext*, IZGraphPort* port) {
    if (port) port->DrawAxisCross();
}

// ---------------------------------------------------------------------------
// Lifecycle

void CZCompositeObject::DropCompositeGeom() {
    if (!m_geom) return;
    // Only composite parents hear of the count (a world has none: its due
    // offsets are not numbered only to be dropped).
    bool counted = false;
    ForEachCompositeParent(*this, [&counted](CZCompositeObject&) { counted = true; });
    const int32_t count = counted ? m_geom->GetVertexCount() : 0;
    if (count > 0)
        ForEachCompositeParent(*this, [this, count](CZCompositeObject& parent) {
            parent.PropagateVerticesRemoved(this, count);
        });
    m_geom->SetOwnerObject(nullptr);
    m_geom = nullptr;
    m_geomEntity = nullptr;
}

void CZCompositeObject::ReleaseSharedEntity(CZEntity* shared) {
    if (shared && shared == m_geomEntity) DropCompositeGeom();
    CZObject::ReleaseSharedEntity(shared);
}

void CZCompositeObject::Reset() {
    DropCompositeGeom();
    // The list is let go of whole (taking the children off its front one by
    // one would move the rest each time), then each child, first to last,
    // lets go of this composite.
    std::vector<CZObject*> children(m_children.begin(), m_children.end());
    m_children.Free();
    DropChildIndex();
    m_childRepeats = false;
    for (CZObject* child : children) {
        if (!child) continue;
        const int32_t at = child->FindOwner(this);
        if (at >= 0) child->RemoveOwnerAt(at);
    }
    CZObject::Reset();
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZCompositeObject::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable;
    using C = CZCompositeObject;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&C::GetObjectFlag<kVisible>, &C::SetFlagOnTree<kVisible>>(kVisible, kWritableAnimatable),
        ZParamAccess<&C::GetObjectFlag<kPickable>, &C::SetFlagOnTree<kPickable>>(kPickable,
                                                                                 kWritableAnimatable),
        ZParamAccess<&C::GetObjectFlag<kRayTracedLight>, &C::SetFlagOnTree<kRayTracedLight>>(
            kRayTracedLight, kWritableAnimatable),
        ZParamAccess<&C::GetObjectFlag<kCastsShadows>, &C::SetFlagOnTree<kCastsShadows>>(kCastsShadows,
                                                                                         kWritableAnimatable),
        ZParamAccess<&C::HasDeferredPartParam, &C::SetDeferredPartParam>(kDeferredPart, kWritable),
        ZParamAccess<&C::GetPartSection, &C::SetPartModeRecursive>(kPartMode, kWritable),
        ZParamAccess<&C::CountDescendants>(kDescendantCount, kReadOnly),
        ZParamAccess<&C::GetChildCount>(kChildCount, kReadOnly),
    };
    return kRows;
}

void CZCompositeObject::SetDeferredPartParam(bool on) {
    SetDeferredPartRecursive(on);
    if (on) SetPartModeRecursive(GetPartSection());
}

// ---------------------------------------------------------------------------
// References

int32_t CZCompositeObject::WriteRefs(CZOStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = CZObject::WriteRefs(stream);
    if (r < 0) return r;
    r = framework->Entities().WriteReference(stream, m_geomEntity);
    if (r < 0) return r;
    const int64_t countAt = stream.Tell();
    r = stream.WriteLong(GetChildCount());
    if (r < 0) return r;
    int32_t written = 0;
    for (CZObject* child : m_children) {
        // Children that are not written with the stream are left out.
        if (!child || !child->IsPersistent() || child->GetStreamAddress() == -1) continue;
        r = framework->Entities().WriteReference(stream, child);
        if (r < 0) return r;
        ++written;
    }
    if (written != GetChildCount()) {
        r = stream.WriteLongAt(countAt, written);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZCompositeObject::ReadRefs(CZIStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = CZObject::ReadRefs(stream);
    if (r < 0) return r;
    CZEntity* entity = nullptr;
    r = framework->Entities().ReadReference(stream, kCompositeGeomClassID, entity);
    if (r < 0) return r;
    SetCompositeGeom(entity);
    // The children's geometries are still to come (their links, a
    // progressive section): they are numbered when the offsets are first
    // read, instead of shifting them child by child as they fill in.
    SetChildOffsetsDue();
    int32_t count = 0;
    r = stream.ReadLong(count);
    if (r < 0) return r;
    if (count < 0) return zr::kReadFail;
    // Every reference takes at least a byte: a count the stream cannot hold
    // reserves no more than the bytes left.
    m_children.Reserve(std::min<int64_t>(count, stream.BytesRemaining()));
    for (int32_t i = 0; i < count; ++i) {
        entity = nullptr;
        r = framework->Entities().ReadReference(stream, kObjectClassID, entity);
        if (r < 0) return r;
        CZObject* child = entity ? entity->AsObject() : nullptr;
        if (!child) return zr::kReadFail;
        // A child reference that would make this composite part of itself
        // is refused: the tree stays acyclic, so every walk over it ends. A
        // world is no one's child (a merged stream's world reference names
        // the current world, which the composite joins afterwards).
        if (child == this || child->IsWorld()) return zr::kReadFail;
        if (CZCompositeObject* composite = CompositeOf(child);
            composite && composite->ContainsDescendant(this))
            return zr::kReadFail;
        if (!m_children.Append(child)) return zr::kReadFail;
        child->SetChildIndexHint(GetChildCount() - 1);
        NoteChildInserted(GetChildCount() - 1);
        JoinChildParents(child);
        if (m_geom) m_geom->AppendChildOffset(0);
    }
    return zr::kOk;
}
