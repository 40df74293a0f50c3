/*
 * Keeps one running offset per child of a composite, so that the vertices of all children read as
 * a single numbered run, and works out face counts and bounds by walking the children when asked.
 * Changes to the child list do not rewrite the offsets at once: they leave shifts in m_pending,
 * which the next reader applies through Settle or Compact. Rebuild numbers everything from the
 * children instead, when the offsets are due or a caller asks for it. Code that uses a child index
 * as a plain array index must call Compact first, since m_front entries of departed children may
 * still stand before the live ones.
 */
#include "geometry/model/CompositeGeom.h"

#include "geometry/meshes/MeshSurface.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ObjectServices.h"
#include "scene/objects/Shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CZCompositeGeom::CZCompositeGeom() {
    m_box.SetEmpty();
}

CZCompositeGeom::~CZCompositeGeom() {
    m_offsets.Free();
}

void CZCompositeGeom::SetOwnerObject(CZCompositeObject* owner) {
    if (owner) {
        m_owner = owner;
        AddOwner(owner);
    } else {
        m_owner = nullptr;
        RemoveOwnerAt(0);
    }
}

// ---------------------------------------------------------------------------
// Counts

int32_t CZCompositeGeom::GetVertexCount() {
    RebuildIfDue();
    Settle();
    const int32_t n = m_offsets.GetCount();
    // An offset is the index of a last vertex, so one more is the count: offsets 3 and 8 mean 9
    // vertices. Entries below m_front belong to children that have left, hence the test against
    // m_front rather than zero.
    return n > m_front ? m_offsets[n - 1] + 1 : 0;
}

int32_t CZCompositeGeom::CountFaces(bool triangles) {
    if (!m_owner) return 0;
    int32_t total = 0;
    for (int32_t i = 0; i < m_owner->GetChildCount(); ++i) {
        CZObject* child = m_owner->GetChildAt(i);
        if (!child) continue;
        if (child->IsCompositeObject()) {
            auto* composite = dynamic_cast<CZCompositeObject*>(child);
            if (IZCompositeGeometry* geometry = composite ? composite->GetCompositeGeom() : nullptr)
                total += triangles ? geometry->GetTriangleCount() : geometry->GetQuadCount();
        } else if (child->IsShape()) {
            auto* shape = dynamic_cast<CZShape*>(child);
            auto* mesh = shape ? dynamic_cast<CZMeshSurface*>(shape->GetGeometry()) : nullptr;
            if (!mesh) continue;
            // The counts are taken inside the lock because a procedural mesh may rebuild when it
            // is locked, which can change them.
            CZGeometryLock lock(*mesh, zgeom::kReadTopology);
            total += triangles ? mesh->GetTriangleCount() : mesh->GetQuadCount();
        }
    }
    return total;
}

int32_t CZCompositeGeom::GetTriangleCount() {
    return CountFaces(true);
}

int32_t CZCompositeGeom::GetQuadCount() {
    return CountFaces(false);
}

// ---------------------------------------------------------------------------
// Offsets

void CZCompositeGeom::Settle() const {
    if (m_pendingFrom == kNothingPending) return;
    // The shift accumulates along the walk, so one recorded value reaches every later entry:
    // offsets 3, 7, 9 with pending 0, 2, 0 become 3, 9, 11. Each pending value is zeroed as it is
    // used, or the next Settle would add it twice.
    int32_t shift = 0;
    for (int32_t i = m_pendingFrom; i < m_offsets.GetCount(); ++i) {
        shift += m_pending[static_cast<size_t>(i)];
        m_pending[static_cast<size_t>(i)] = 0;
        m_offsets[i] += shift;
    }
    m_pendingFrom = kNothingPending;
}

void CZCompositeGeom::Compact() const {
    Settle();
    if (m_front == 0) return;
    const int32_t live = LiveCount();
    // memmove, because the live entries and their new place at the front can overlap.
    if (live > 0)
        std::memmove(m_offsets.GetData(), m_offsets.GetData() + m_front,
                     static_cast<size_t>(live) * sizeof(int32_t));
    while (m_offsets.GetCount() > live) m_offsets.RemoveAt(m_offsets.GetCount() - 1);
    m_pending.clear();  // all zero once settled
    m_front = 0;
}

void CZCompositeGeom::AppendChildOffset(int32_t n) {
    if (m_offsetsDue) return;
    Settle();
    const int32_t count = m_offsets.GetCount();
    ZReserveOneMore(m_offsets);
    // A first child of 4 vertices ends at index 3; a second of 5 then ends at 8. The Settle above
    // is needed because the new entry is built on the last offset.
    m_offsets.Append(count > m_front ? m_offsets[count - 1] + n : n - 1);
}

void CZCompositeGeom::InsertChildOffset(int32_t n, int32_t index) {
    if (m_offsetsDue) return;
    Compact();
    const int32_t count = m_offsets.GetCount();
    index = index < 0 ? 0 : (index > count ? count : index);
    // The new entry starts as a child without vertices, a copy of the offset before it or -1 at
    // the front; the shift by n from index on then raises it together with all later ones. With
    // offsets 3, 8, inserting 2 vertices at index 1 gives 3, 3, 8 and then 3, 5, 10.
    if (!m_offsets.InsertItemAt(index, index == 0 ? -1 : m_offsets[index - 1])) return;
    AddToOffsetsFrom(index, n);
}

void CZCompositeGeom::RemoveChildOffset(int32_t index) {
    if (m_offsetsDue) return;
    const int32_t live = LiveCount();
    if (index < 0 || index >= live) return;
    if (index == 0 && live > 1) {
        // The first child leaves: every later offset drops by its span. The
        // shift recorded at its entry (it holds the only one up to there)
        // carries on to the next, and the entry is stepped past.
        const auto at = static_cast<size_t>(m_front);
        const int32_t carried = m_pendingFrom == m_front ? m_pending[at] : 0;
        // The true offset of the first child, plus one, is its vertex count. With offsets 3, 8, 10
        // and nothing pending, the span is 4 and -4 is left at the next entry, so that the others
        // read as 4 and 6.
        const int32_t span = m_offsets[m_front] + carried + 1;
        m_pending.resize(static_cast<size_t>(m_offsets.GetCount()), 0);
        m_pending[at] = 0;
        m_pending[at + 1] += carried - span;
        ++m_front;
        // Later shifts may still wait even when this entry's own sum is zero; starting at m_front
        // covers them as well.
        m_pendingFrom =
            m_pending[at + 1] != 0 || m_pendingFrom != kNothingPending ? m_front : kNothingPending;
        // Dropped for good once they outnumber the children left: each entry
        // moves a bounded number of times however the list empties.
        if (m_front > live - 1) Compact();
        return;
    }
    Compact();
    const int32_t span = index == 0 ? m_offsets[0] + 1 : m_offsets[index] - m_offsets[index - 1];
    // Settled before the entry goes, because m_pending runs parallel to m_offsets and removing
    // from one alone would move the shifts to the wrong child. Removing index 1 from 3, 8, 10
    // takes the span 5 off the last entry and leaves 3, 5.
    SubtractFromOffsetsFrom(index + 1, span);
    Settle();
    m_offsets.RemoveAt(index);
}

void CZCompositeGeom::AddToOffsetsFrom(int32_t index, int32_t delta) {
    index = index < 0 ? 0 : index;
    if (m_offsetsDue || index >= LiveCount() || delta == 0) return;
    // Callers count children from the first live one, while both arrays still include the entries
    // stepped past.
    const int32_t at = m_front + index;
    m_pending.resize(static_cast<size_t>(m_offsets.GetCount()), 0);
    m_pending[static_cast<size_t>(at)] += delta;
    // Settle starts here, so this must stay at or below the lowest entry with a shift.
    m_pendingFrom = std::min(m_pendingFrom, at);
}

void CZCompositeGeom::SubtractFromOffsetsFrom(int32_t index, int32_t delta) {
    AddToOffsetsFrom(index, -delta);
}

int32_t CZCompositeGeom::RebuildChildOffsets() {
    return Rebuild();
}

int32_t CZCompositeGeom::Rebuild() const {
    // Cleared before the children are walked, so that a read of the offsets during the walk does
    // not start another rebuild.
    m_offsetsDue = false;
    Compact();
    if (!m_owner) return 0;
    const int32_t children = m_owner->GetChildCount();
    // One entry per child, whatever the list held before.
    while (m_offsets.GetCount() < children) m_offsets.Append(0);
    while (m_offsets.GetCount() > children) m_offsets.RemoveAt(m_offsets.GetCount() - 1);
    // Starting at -1 makes a first child of 4 vertices end at 3. The value returned is therefore
    // the last vertex's index, not the count, and 0 for no children.
    int32_t a = -1;
    for (int32_t i = 0; i < children; ++i) {
        CZObject* child = m_owner->GetChildAt(i);
        // Nested composites renumber first, because their totals go into this level's offsets.
        if (child && child->IsCompositeObject())
            if (auto* composite = dynamic_cast<CZCompositeObject*>(child)) composite->RebuildChildOffsets();
        a += GetChildVertexCount(child);
        m_offsets[i] = a;
    }
    return children > 0 ? a : 0;
}

// ---------------------------------------------------------------------------
// Bounds

bool CZCompositeGeom::IsCountedChild(const CZObject* child) {
    // A composite counts whether it is visible or not; a unit object only while it is visible.
    return child && (child->IsCompositeObject() || (child->IsUnitObject() && child->IsVisible()));
}

const CZBox3D& CZCompositeGeom::GetBoundingBox() {
    // The box is gathered in the member, so a reference handed out earlier changes with the next
    // call.
    m_box.SetEmpty();
    if (!m_owner) return m_box;
    const CZFullKS* reference = m_owner->GetKS();
    for (int32_t i = 0; i < m_owner->GetChildCount(); ++i) {
        CZObject* child = m_owner->GetChildAt(i);
        if (!IsCountedChild(child)) continue;
        if (const CZBox3D* local = child->GetLocalBBox())
            ZTransformBoxByKS(*local, child->GetKS(), m_box, reference);
    }
    return m_box;
}

void CZCompositeGeom::ComputeBoundingBox(int32_t mode, CZBox3D& out) {
    out.SetEmpty();
    if (!m_owner) return;
    const CZFullKS* reference = m_owner->GetKS();
    for (int32_t i = 0; i < m_owner->GetChildCount(); ++i) {
        CZObject* child = m_owner->GetChildAt(i);
        if (!IsCountedChild(child)) continue;
        if (mode == 1 || mode == 2) {
            const bool hasInfo = (child->GetFlags() & CZObject::kFlagMacroObject) != 0;
            if (hasInfo) {
                if (mode == 1) continue;
                const IZMacroObjectInfo* info = child->GetMacroObjectInfoServices();
                // In mode 2 a flagged child that gives no info is left out, just like one that is
                // not an obstacle.
                if (!info || !info->IsObstacle()) continue;
            }
        }
        CZBox3D childBox;
        child->GetBoundingBox(mode, childBox);
        ZTransformBoxByKS(childBox, child->GetKS(), out, reference);
    }
}

// The centre is the mean of the children's sphere centres, and the radius reaches the far side of
// the farthest sphere, so it encloses them all without being the smallest that does. Centres at x
// 0 and 10 with radii 1 and 3 give centre 5 and radius max(5 + 1, 5 + 3) = 8. The radius needs the
// final centre, hence two passes.
const CZSphere& CZCompositeGeom::GetBoundingSphere() {
    m_sphere.SetZero();
    if (!m_owner) return m_sphere;
    CZVector3 sum{0.0f, 0.0f, 0.0f};
    int32_t counted = 0;
    auto forEachSphere = [this](auto&& visit) {
        for (int32_t i = 0; i < m_owner->GetChildCount(); ++i) {
            CZObject* child = m_owner->GetChildAt(i);
            if (!IsCountedChild(child)) continue;
            const CZSphere* sphere = child->GetWorldBoundingSphere();
            if (sphere && sphere->radius > 0.0f) visit(*sphere);
        }
    };
    forEachSphere([&](const CZSphere& s) {
        sum = sum + s.centre;
        ++counted;
    });
    // With no sphere to average, the division below would be by zero; the result is a sphere of
    // radius 0 at the owner's position.
    if (counted == 0) {
        if (const CZFullKS* pose = m_owner->GetKS()) m_sphere.centre = pose->GetPosition();
        return m_sphere;
    }
    const CZVector3 centre = sum * (1.0f / static_cast<float>(counted));
    float radius = 0.0f;
    forEachSphere(
        [&](const CZSphere& s) { radius = std::max(radius, ZDistance(centre, s.centre) + s.radius); });
    m_sphere.centre = centre;
    m_sphere.radius = radius;
    m_sphere.radiusSquared = radius * radius;
    return m_sphere;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZCompositeGeom::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZCompositeGeom::GetVertexCount>(kVertexCount, zpf::kReadOnly),
        ZParamAccess<&CZCompositeGeom::GetTriangleCount>(kTriangleCount, zpf::kReadOnly),
        ZParamAccess<&CZCompositeGeom::GetQuadCount>(kQuadCount, zpf::kReadOnly),
    };
    return kRows;
}
