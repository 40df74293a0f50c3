/*
 * Holds a geometry's vertices with their parallel arrays (colours, texture coordinates, kept
 * positions, mark bytes) and decides when a procedural geometry is built again. Access is
 * bracketed by Lock and Unlock: a reading lock rebuilds if the parameters counter has left its
 * snapshot, and the end of a writing lock advances the change counters and marks the cached bounds
 * stale. Inserting and removing vertices keeps the arrays in step and tells the owner shapes and
 * whatever is linked to single vertices. The stream methods write vertices for geometries that
 * nothing will rebuild; for the others they write flags, and the first reading lock after loading
 * does the build.
 */
#include "geometry/model/Geometry.h"

#include "foundation/containers/PtrArray.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/GeometryPort.h"
#include "scene/entity/EntityCast.h"
#include "scene/materials/Material.h"
#include "scene/objects/GeometryOwner.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace zgeomparam;

namespace {

// The per-vertex parameters whose elements follow the vertex array, with
// whether their mark counts in the marked-vertex count.
struct VertexParam {
    CZParamID id;
    bool counted;
};

}  // namespace

// ---------------------------------------------------------------------------
// Lock guard

CZGeometryLock::CZGeometryLock(CZGeometry& geometry, ZGeomAccess mask) : m_geometry(geometry) {
    m_geometry.Lock(mask);
}

CZGeometryLock::~CZGeometryLock() {
    m_geometry.Unlock();
}

// ---------------------------------------------------------------------------
// Construction

CZGeometry::CZGeometry() = default;

CZGeometry::~CZGeometry() = default;

void CZGeometry::Reset() {
    // The extras are reset while the vertices are still there, because the range is clipped to the
    // vertex count.
    if (!m_vertices.empty()) DeleteVertexExtras(0, GetVertexCount() - 1);
    zbulk::ReleaseStorage(m_vertices);
    zbulk::ReleaseStorage(m_keptPositions);
    zbulk::ReleaseStorage(m_vertexColors);
    zbulk::ReleaseStorage(m_vertexUVs);
    ClearVertexRecords();
    m_markedVertices = 0;
    CZDataMap::Reset();
}

// ---------------------------------------------------------------------------
// Lock, counters and regeneration

void CZGeometry::AccessStack::Push(ZGeomAccess mask) {
    // The first kInline masks sit in the object itself; deeper nesting goes to a vector that is
    // created the first time it is needed and then kept.
    const size_t i = static_cast<size_t>(m_depth);
    if (i < kInline) {
        m_inline[i] = mask;
    } else {
        if (!m_overflow) m_overflow = std::make_unique<std::vector<ZGeomAccess>>();
        m_overflow->push_back(mask);
    }
    ++m_depth;
}

void CZGeometry::AccessStack::Pop() {
    if (m_depth == 0) return;
    --m_depth;
    // After the decrement, m_depth is the index of the entry being popped, so a value of kInline
    // or more means that it lives in the overflow vector.
    if (static_cast<size_t>(m_depth) >= kInline) m_overflow->pop_back();
}

void CZGeometry::Lock(ZGeomAccess mask) {
    // Pushed whether or not a rebuild follows, so each Lock needs its own Unlock. Locks the
    // builder takes stack above this one and are gone again when Regenerate returns.
    m_accessStack.Push(mask);
    // Snapshot 2 holds the parameters counter as it stood after the last build or copy. A
    // difference means that the vertices no longer match the parameters they were made from.
    const bool parametersMoved = m_counters[static_cast<int32_t>(ZGeomCounter::Parameters)] != m_snapshots[2];
    if ((mask & zgeom::kAnyRead) && (m_forceRegeneration || parametersMoved) && !(m_state & kRegenerating))
        Regenerate();
}

void CZGeometry::Unlock() {
    // An unbalanced unlock is a caller's fault; it must not pop an empty stack.
    if (m_accessStack.Depth() == 0) return;
    const ZGeomAccess m = m_accessStack.Top();
    if (m & zgeom::kAnyWrite) {
        // The bounds are only marked here; GetBoundingBox, GetVolume and GetCentroid recompute
        // them when next asked. Doing it at unlock means the marks and counters move after the
        // writes under this lock are finished.
        if (m & zgeom::kWritePositions) m_state |= kBoxStale | kVolumeStale | kCentroidStale;
        if (m & zgeom::kShapeBits) AdvanceCounter(ZGeomCounter::Shape);
        if (m & zgeom::kWriteNormalSettings) AdvanceCounter(ZGeomCounter::NormalSettings);
        if (m & zgeom::kWriteTopology) AdvanceCounter(ZGeomCounter::Topology);
        // This is what sets off a rebuild: the counter leaves its snapshot, and the next reading
        // lock sees it.
        if (m & zgeom::kWriteParameters) AdvanceCounter(ZGeomCounter::Parameters);
        if (m & zgeom::kColorBits) AdvanceCounter(ZGeomCounter::Colors);
        if (m & zgeom::kWriteTexCoords) AdvanceCounter(ZGeomCounter::TexCoords);
        if (m & zgeom::kWriteModes) AdvanceCounter(ZGeomCounter::Modes);
    }
    m_accessStack.Pop();
}

ZGeomAccess CZGeometry::GetTopMask() const {
    return m_accessStack.Depth() > 0 ? m_accessStack.Top() : 0;
}

void CZGeometry::SetFrozen(bool frozen) {
    StoreFrozen(frozen);
    // Thawing moves the counter on purpose, so that the next reading lock builds from the current
    // parameters and replaces whatever was edited while frozen.
    if (!frozen) AdvanceCounter(ZGeomCounter::Parameters);
}

// Stores the state without touching the counters. CopyFrom and ReadGeometryBody use it and advance
// the parameters counter themselves where they need to.
void CZGeometry::StoreFrozen(bool frozen) {
    m_frozen = frozen;
    // A frozen geometry is never rebuilt, so no build is pending: the first
    // build a fresh primitive asks for must not keep its modifiers re-running.
    if (frozen) m_forceRegeneration = false;
}

void CZGeometry::Regenerate() {
    // Revolutions and extrusions are rebuilt from their profile only.
    if (IsKindOf(kExtrusionClassID) || IsKindOf(kRevolutionClassID)) return;
    // Leaves the snapshots alone, so parameters changed while frozen still differ from them
    // afterwards.
    if (m_frozen) return;
    RunRegeneration(false, nullptr, nullptr);
}

void CZGeometry::RegenerateFromProfile(CZShape* profile, CZShape* path) {
    if (m_frozen) return;
    RunRegeneration(true, profile, path);
}

void CZGeometry::RunRegeneration(bool fromProfile, CZShape* profile, CZShape* path) {
    // The regenerating bit keeps the builder's own locks from starting
    // another regeneration.
    m_state |= kRegenerating;
    if (fromProfile) {
        BuildFromProfile(profile, path);
    } else {
        RegeneratePrimitive();
    }
    // Still inside the regenerating state: the copy opens a reading lock, which would otherwise
    // start a second rebuild.
    if (HasKeptPositions()) CopyPositionsToSeparate();
    // Taken after the build, because the builder's own writing locks may advance the counters.
    // Snapshots from before it could differ at the next reading lock and make it build again.
    m_snapshots[0] = GetChangeCounter(ZGeomCounter::Shape);
    m_snapshots[1] = GetChangeCounter(ZGeomCounter::Topology);
    m_snapshots[2] = GetChangeCounter(ZGeomCounter::Parameters);
    m_snapshots[3] = GetChangeCounter(ZGeomCounter::Colors);
    m_snapshots[4] = GetChangeCounter(ZGeomCounter::TexCoords);
    m_state &= static_cast<uint8_t>(~kRegenerating);
    ++m_regenerationCount;
    m_forceRegeneration = false;
}

bool CZGeometry::HasGeneratorWriting() const {
    return FindOutputProcessor(kGeometryGeneratorClassID, zparam::kNone, 0) >= 0;
}

// True when no rebuild will come from parameters or a profile. The stream writers then have to
// send the vertices themselves, since a reader could not make them again.
bool CZGeometry::IsUndriven() const {
    if (m_frozen) return true;
    return (IsKindOf(kRevolutionClassID) || IsKindOf(kExtrusionClassID)) && !HasGeneratorWriting();
}

// ---------------------------------------------------------------------------
// Parameters

bool CZGeometry::ParamsRelated(CZParamID a, CZParamID b) const {
    if (a == b || a == zparam::kAny || b == zparam::kAny) return true;
    // Relies on the ids of all per-vertex parameters lying between kVertex and kTexCoordList. A
    // per-vertex id outside that range would not count as related to the whole vertex.
    const auto inVertexBlock = [](CZParamID id) { return id >= kVertex && id <= kTexCoordList; };
    if (a == kVertex) return inVertexBlock(b);
    if (b == kVertex) return inVertexBlock(a);
    // Each per-vertex parameter and its list form.
    for (const auto& [one, list] :
         std::array<std::pair<CZParamID, CZParamID>, 4>{{{kPosition, kPositionList},
                                                         {kReserved, kReservedList},
                                                         {kColor, kColorList},
                                                         {kTexCoord, kTexCoordList}}}) {
        if ((a == one && b == list) || (a == list && b == one)) return true;
    }
    return CZDataMap::ParamsRelated(a, b);
}

std::span<const CZParamRow> CZGeometry::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZGeometry::GetVertexCountLocked>(kVertexCount, kReadOnly),
        // Per vertex: GetVct3At and SetVct3At, GetColorAt and SetColorAt,
        // GetVct2At and SetVct2At.
        ZParamDeclared(kPosition, CZValueKind::Vct3, kWritableAnimatable),
        ZParamDeclared(kColor, CZValueKind::Color, kWritableAnimatable),
        ZParamDeclared(kTexCoord, CZValueKind::Vct2, kWritableAnimatable),
        ZParamAccess<&CZGeometry::GetPositionList, &CZGeometry::SetPositionList>(kPositionList,
                                                                                 kWritableAnimatable),
        ZParamAccess<&CZGeometry::IsDataInPart2, &CZGeometry::SetDataInPart2>(kDataInPart2, kWritable),
        ZParamAccess<&CZGeometry::GetPartSection, &CZGeometry::SetPartSection>(kPartSection, kWritable),
        ZParamAccess<&CZGeometry::IsFrozen, &CZGeometry::SetFrozenParam>(kFrozen, kWritable),
    };
    return kRows;
}

bool CZGeometry::IsParamWritable(CZParamID id) const {
    const CZParamRow* row = FindParamRow(id);
    // A conditional parameter can be written only while the geometry is not frozen, since it feeds
    // a rebuild that a frozen geometry does not run.
    if (row && (row->flags & zpf::kConditional)) return row->IsWritable() && !IsFrozen();
    return CZDataMap::IsParamWritable(id);
}

int32_t CZGeometry::GetParamCount(CZParamID id) const {
    if (id == kPosition || id == kColor || id == kTexCoord) {
        // The count is read under a lock: a procedural geometry may rebuild
        // first. Geometry is never made const, so the bracket may be opened.
        return const_cast<CZGeometry&>(*this).GetVertexCountLocked();
    }
    return CZDataMap::GetParamCount(id);
}

// GetVertexCount alone gives the stored count, which for a procedural geometry with changed
// parameters is still that of the last build.
int32_t CZGeometry::GetVertexCountLocked() {
    CZGeometryLock lock(*this, zgeom::kCounts);
    return GetVertexCount();
}

void CZGeometry::SetDataInPart2(bool on) {
    const uint8_t flags = GetDataFlags();
    SetDataFlags(on ? static_cast<uint8_t>(flags | CZEntity::kHasPart2)
                    : static_cast<uint8_t>(flags & ~CZEntity::kHasPart2));
}

void CZGeometry::SetFrozenParam(bool frozen) {
    // Thawing is refused for a revolution or extrusion that no generator writes to: Regenerate
    // skips these kinds, so nothing would build them from their parameters.
    if (!frozen && (IsKindOf(kRevolutionClassID) || IsKindOf(kExtrusionClassID)) && !HasGeneratorWriting())
        return;
    SetFrozen(frozen);
}

void CZGeometry::GetVct3At(CZParamID id, int32_t i, int32_t space, CZVector3& out) {
    if (id != kPosition) {
        CZDataMap::GetVct3At(id, i, space, out);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    // The index is checked after the lock, because a rebuild may have changed the number of
    // vertices. An index out of range gives a default vector.
    out = i >= 0 && i < GetVertexCount() ? m_vertices[static_cast<size_t>(i)].position : CZVector3{};
}

void CZGeometry::SetVct3At(CZParamID id, int32_t i, int32_t space, const CZVector3& v) {
    if (id != kPosition) {
        CZDataMap::SetVct3At(id, i, space, v);
        return;
    }
    // Held to the end of the method, so that the box, volume and centroid turn stale once the new
    // position is in. The freeze has to happen as well, or a later rebuild would overwrite the
    // edit.
    CZGeometryLock lock(*this, zgeom::kWritePositions);
    // Edited directly: stop following the generating parameters.
    if (IsProcedural() && !m_frozen) SetFrozen(true);
    if (i >= 0 && i < GetVertexCount()) m_vertices[static_cast<size_t>(i)].position = v;
}

void CZGeometry::GetVct2At(CZParamID id, int32_t i, int32_t space, CZVector2& out) {
    if (id != kTexCoord) {
        CZDataMap::GetVct2At(id, i, space, out);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kReadTexCoords);
    out = {0.0f, 0.0f};
    if (i >= 0 && i < GetVertexCount() && HasVertexUVs()) out = GetVertexUV(static_cast<size_t>(i));
}

void CZGeometry::SetVct2At(CZParamID id, int32_t i, int32_t space, const CZVector2& v) {
    if (id != kTexCoord) {
        CZDataMap::SetVct2At(id, i, space, v);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kWriteTexCoords);
    // Frozen for the same reason as a position edit: a rebuild could replace the coordinate.
    if (IsProcedural() && !m_frozen) SetFrozen(true);
    // Without the presence bit the value is dropped; writing one coordinate does not give the
    // geometry texture coordinates.
    if (i >= 0 && i < GetVertexCount() && HasVertexUVs()) GetVertexUVsForWrite()[static_cast<size_t>(i)] = v;
}

void CZGeometry::GetColorAt(CZParamID id, int32_t i, int32_t space, CZColor& out) {
    if (id != kColor) {
        CZDataMap::GetColorAt(id, i, space, out);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kReadVertexColors);
    out = GetVertexColor(i);
}

void CZGeometry::SetColorAt(CZParamID id, int32_t i, int32_t space, const CZColor& v) {
    if (id != kColor) {
        CZDataMap::SetColorAt(id, i, space, v);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kWriteVertexColors);
    if (i >= 0 && i < GetVertexCount() && HasVertexColors())
        GetVertexColorsForWrite()[static_cast<size_t>(i)] = v;
}

void CZGeometry::GetPositionList(int32_t, CZPtrArray& out) {
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    // The list owns separately allocated vectors. Those from an earlier call are deleted here
    // before new ones go in, so the array must hold nothing but CZVector3 pointers made with new,
    // and whoever keeps the list frees the last set.
    for (void* p : out.GetItems()) delete static_cast<CZVector3*>(p);
    out.Free();
    const int32_t n = GetVertexCount();
    out.InsertAt(n, 0);
    for (int32_t i = 0; i < n; ++i) out.SetAt(i, new CZVector3(m_vertices[static_cast<size_t>(i)].position));
}

void CZGeometry::SetPositionList(int32_t, const CZPtrArray& points) {
    CZGeometryLock lock(*this, zgeom::kWritePositions);
    // Neither side is resized: 5 points on 3 vertices set all 3, and 2 points set the first 2.
    // Null entries leave their vertex as it was.
    const int32_t n = std::min(GetVertexCount(), points.GetCount());
    for (int32_t i = 0; i < n; ++i) {
        if (const auto* p = static_cast<const CZVector3*>(points.GetAt(i)))
            m_vertices[static_cast<size_t>(i)].position = *p;
    }
}

// ---------------------------------------------------------------------------
// Marks

uint8_t CZGeometry::VertexMarkBit(CZParamID id) {
    switch (id) {
        case kVertex:
            return zvertexmark::kWhole;
        case kPosition:
            return zvertexmark::kPosition;
        case kColor:
            return zvertexmark::kColor;
        case kTexCoord:
            return zvertexmark::kTexCoord;
        default:
            return 0;
    }
}

// The range is checked against the vertex count but the byte comes from m_vertexFlags, so both
// arrays must have the same length whenever marks are used.
uint8_t* CZGeometry::VertexFlagsAt(int32_t i) {
    if (i < 0 || i >= GetVertexCount()) return nullptr;
    return &m_vertexFlags[static_cast<size_t>(i)];
}

const uint8_t* CZGeometry::VertexFlagsAt(int32_t i) const {
    if (i < 0 || i >= GetVertexCount()) return nullptr;
    return &m_vertexFlags[static_cast<size_t>(i)];
}

int32_t CZGeometry::MarkParam(CZParamID id, int32_t element) {
    const uint8_t bit = VertexMarkBit(id);
    if (!bit) return CZDataMap::MarkParam(id, element);
    uint8_t* flags = VertexFlagsAt(element);
    if (!flags) return zr::kFail;
    // Only a real change counts, so that the count stays balanced however
    // often an element is marked.
    if (!(*flags & bit)) {
        *flags |= bit;
        // Counts marked parameters, not vertices: marking the position and the texture coordinate
        // of one vertex adds 2, and marking the position twice adds 1. The mark on the whole
        // vertex is kept in the flags but not counted.
        if (id != kVertex) ++m_markedVertices;
    }
    return 0;
}

void CZGeometry::UnmarkParam(CZParamID id, int32_t element) {
    const uint8_t bit = VertexMarkBit(id);
    if (!bit) {
        CZDataMap::UnmarkParam(id, element);
        return;
    }
    uint8_t* flags = VertexFlagsAt(element);
    if (!flags || !(*flags & bit)) return;
    *flags &= static_cast<uint8_t>(~bit);
    if (id != kVertex) --m_markedVertices;
}

bool CZGeometry::IsParamMarked(CZParamID id, int32_t element) const {
    const uint8_t bit = VertexMarkBit(id);
    if (!bit) return CZDataMap::IsParamMarked(id, element);
    const uint8_t* flags = VertexFlagsAt(element);
    return flags && (*flags & bit) != 0;
}

// Because m_markedVertices leaves out whole-vertex marks, a geometry with only those gives false
// here unless the base class knows of other marks.
bool CZGeometry::HasMarkedParams() const {
    return CZDataMap::HasMarkedParams() || m_markedVertices != 0;
}

void CZGeometry::ClearVertexMarks(uint8_t bit, bool counted) {
    for (uint8_t& flags : m_vertexFlags) {
        if (!(flags & bit)) continue;
        flags &= static_cast<uint8_t>(~bit);
        // Lowered once per flag actually cleared, so the count stays equal to the marks that
        // remain.
        if (counted) --m_markedVertices;
    }
}

void CZGeometry::ResetCustomParams() {
    ClearVertices();
    CZDataMap::ResetCustomParams();
}

// ---------------------------------------------------------------------------
// Vertices

int32_t CZGeometry::InsertVertices(int32_t n, int32_t index) {
    const int32_t count = GetVertexCount();
    // The sum is made in 64 bits so that it cannot wrap: 2,000,000,000 vertices plus 200,000,000
    // would not fit an int32_t, and the insertion is refused before an array is touched.
    if (n < 0 || index < 0 || index > count ||
        int64_t{count} + n >= int64_t{std::numeric_limits<int32_t>::max()})
        return count;

    // The records after index move up by n; the new ones start with alpha 1
    // (grey where colours are present) and a zero texture coordinate.
    if (HasVertexColors() || !m_vertexColors.empty()) {
        // Brings the colour array to the old vertex count first, so that index is a valid position
        // in it. It has to run before m_vertices grows, because that is the size it fills up to.
        GetVertexColorsForWrite();
        const CZColor fresh = HasVertexColors() ? CZColor(0.8f, 0.8f, 0.8f, 1.0f) : kZDefaultVertexColor;
        m_vertexColors.insert(m_vertexColors.begin() + index, static_cast<size_t>(n), fresh);
    }
    // An empty array stays empty; GetVertexUVsForWrite fills it to full length at the first write.
    if (!m_vertexUVs.empty())
        m_vertexUVs.insert(m_vertexUVs.begin() + index, static_cast<size_t>(n), CZVector2{});
    m_vertices.insert(m_vertices.begin() + index, static_cast<size_t>(n), CZVertex{});
    if (HasKeptPositions()) {
        // m_vertices has grown already, so its size less n is the old count. Inserting 3 into 8
        // vertices resizes the kept positions to 8 and then opens 3 more, for 11 in all.
        m_keptPositions.resize(m_vertices.size() - static_cast<size_t>(n));
        m_keptPositions.insert(m_keptPositions.begin() + index, static_cast<size_t>(n), CZVector3{});
    }
    // The records opened here are new, empty ones: what CreateVertexExtras
    // would give them.
    InsertVertexRecords(index, n);

    // Owners and links are told once all the arrays have grown, so that one that looks back at the
    // geometry finds them in step.
    NotifyOwnersVerticesAdded(n);
    OnParamElementsInserted(kVertex, index, n);
    OnParamElementsInserted(kPosition, index, n);
    if (HasVertexColors()) OnParamElementsInserted(kColor, index, n);
    if (HasVertexUVs()) OnParamElementsInserted(kTexCoord, index, n);
    return 0;
}

// Sums the pieces a small geometry takes from its arena. The piece of plain count bytes is for the
// marks, one byte per vertex.
size_t CZGeometry::SmallBlockBytes(int32_t n, bool withKept) const {
    const auto count = static_cast<size_t>(n);
    return ZBulkArena::PieceBytes(count * sizeof(CZVertex)) + ZBulkArena::PieceBytes(count) +
           (withKept ? ZBulkArena::PieceBytes(count * sizeof(CZVector3)) : 0);
}

void CZGeometry::InsertVertexRecords(int32_t index, int32_t n) {
    // Appending (every read, most builds) grows the bytes zeroed at once.
    if (static_cast<size_t>(index) == m_vertexFlags.size())
        m_vertexFlags.resize(m_vertexFlags.size() + static_cast<size_t>(n));
    else
        m_vertexFlags.insert(m_vertexFlags.begin() + index, static_cast<size_t>(n), uint8_t{0});
}

void CZGeometry::RemoveVertexRecord(int32_t index) {
    m_vertexFlags.erase(m_vertexFlags.begin() + index);
}

void CZGeometry::RemoveVertexRecords(std::span<const int32_t> ascending) {
    // The survivors slide down over the gaps and the call gives the new length: 6 flags without
    // indexes 1 and 4 become 4. The indexes must be ascending and each present once.
    m_vertexFlags.resize(ZCloseUpAscending(m_vertexFlags.data(), m_vertexFlags.size(), ascending));
}

void CZGeometry::ClearVertexRecords() {
    // During a rebuild the storage is kept, because the builder fills it again at once.
    if (IsRegenerating())
        m_vertexFlags.clear();
    else
        zbulk::ReleaseStorage(m_vertexFlags);
}

// Zeroes the mark bytes from first to last, both included, clipped to the vertices there are. It
// does not touch m_markedVertices, so a caller that drops marks has to count them off itself.
void CZGeometry::CreateVertexExtras(int32_t first, int32_t last) {
    for (int32_t i = std::max(first, 0); i <= last && i < GetVertexCount(); ++i)
        m_vertexFlags[static_cast<size_t>(i)] = 0;
}

void CZGeometry::DeleteVertexExtras(int32_t first, int32_t last) {
    CreateVertexExtras(first, last);
}

void CZGeometry::CopyVertexExtras(const CZGeometry& other) {
    // Only the bytes are copied; the marked count that belongs to them is taken over separately in
    // CopyFrom.
    const size_t n = std::min(m_vertexFlags.size(), other.m_vertexFlags.size());
    std::copy_n(other.m_vertexFlags.begin(), n, m_vertexFlags.begin());
}

// Takes no lock itself. The caller holds a writing lock around it, or the bounds and the shape
// counter would not hear of the change.
void CZGeometry::SetVertexPosition(int32_t i, const CZVector3& p) {
    if (i < 0 || i >= GetVertexCount()) return;
    m_vertices[static_cast<size_t>(i)].position = p;
    if (HasKeptPositions()) m_keptPositions[static_cast<size_t>(i)] = p;
}

void CZGeometry::RemoveVertexAt(int32_t index) {
    if (index < 0 || index >= GetVertexCount()) return;
    // Must come before the erasures: it reads the vertex's mark byte and tells links the index,
    // which after erasing would belong to the next vertex.
    ForgetVertex(index);
    m_vertices.erase(m_vertices.begin() + index);
    if (!m_vertexColors.empty()) m_vertexColors.erase(m_vertexColors.begin() + index);
    if (!m_vertexUVs.empty()) m_vertexUVs.erase(m_vertexUVs.begin() + index);
    if (HasKeptPositions() && index < static_cast<int32_t>(m_keptPositions.size()))
        m_keptPositions.erase(m_keptPositions.begin() + index);
    RemoveVertexRecord(index);
}

// Gives the same result as removing the vertices one at a time from the highest down, but closes
// each array up in one pass, so that removing many does not move the tail once per vertex.
void CZGeometry::RemoveVerticesAt(std::span<const int32_t> ascending) {
    const int32_t count = GetVertexCount();
    // The indexes that are vertices, each once, ascending (the list as it
    // usually comes; anything else is put in that form first).
    std::vector<int32_t> normalised;
    std::span<const int32_t> gone = ascending;
    bool plain = true;
    // An ordered list is used as it is, without a copy. Otherwise, with 6 vertices, the list 4, 1,
    // 4, -2 is reduced to 1, 4.
    for (size_t k = 0; k < ascending.size() && plain; ++k)
        plain = ascending[k] >= 0 && ascending[k] < count && (k == 0 || ascending[k - 1] < ascending[k]);
    if (!plain) {
        for (const int32_t index : ascending)
            if (index >= 0 && index < count) normalised.push_back(index);
        std::sort(normalised.begin(), normalised.end());
        normalised.erase(std::unique(normalised.begin(), normalised.end()), normalised.end());
        // The span now points into normalised, which is why that vector is declared outside this
        // block.
        gone = normalised;
    }
    if (gone.empty()) return;
    // Highest first, as one RemoveVertexAt after the other would tell them.
    // With no link or attached item to hear of each vertex, telling them is
    // a no-op per vertex: owners hear of each one, the marks are counted off,
    // and the records go below as they would after ForgetVertex.
    const bool heard = HasElementListeners();
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        const int32_t index = *it;
        if (heard) {
            ForgetVertex(index);
            continue;
        }
        NotifyOwnersVerticesRemoved(1);
        uint8_t& flags = m_vertexFlags[static_cast<size_t>(index)];
        // The whole-vertex mark is not in the list because it was never counted. The colour and
        // texture tests match those in ForgetVertex, so that both paths count alike; a change to
        // one belongs in the other.
        for (const CZParamID id : {kPosition, kColor, kTexCoord})
            if ((flags & VertexMarkBit(id)) && (id != kColor || HasVertexColors()) &&
                (id != kTexCoord || HasVertexUVs()))
                --m_markedVertices;
        flags = 0;
    }
    m_vertices.resize(ZCloseUpAscending(m_vertices.data(), m_vertices.size(), gone));
    if (!m_vertexColors.empty())
        m_vertexColors.resize(ZCloseUpAscending(m_vertexColors.data(), m_vertexColors.size(), gone));
    if (!m_vertexUVs.empty())
        m_vertexUVs.resize(ZCloseUpAscending(m_vertexUVs.data(), m_vertexUVs.size(), gone));
    // The per-vertex records close up too, in one pass.
    RemoveVertexRecords(gone);
    if (HasKeptPositions()) {
        const size_t kept = m_keptPositions.size();
        // The kept positions can be fewer than the vertices, so only indexes below their size
        // apply. With 5 kept and 1, 4, 7 to go, the first two are removed and 3 remain.
        const auto within =
            std::lower_bound(gone.begin(), gone.end(),
                             static_cast<int32_t>(std::min<size_t>(kept, static_cast<size_t>(count))));
        m_keptPositions.resize(ZCloseUpAscending(m_keptPositions.data(), kept,
                                                 gone.first(static_cast<size_t>(within - gone.begin()))));
    }
}

// Chooses between the two paths in RemoveVerticesAt. A new kind of link that follows single
// elements has to be added here, or it would not be told which vertices went; a needless true only
// costs time.
bool CZGeometry::HasElementListeners() const {
    return GetAddressCount() > 0 || !GetInputProcessors().IsEmpty() || !GetOutputProcessors().IsEmpty() ||
           !GetInputActions().IsEmpty() || !GetOutputActions().IsEmpty() || !GetSensors().IsEmpty();
}

// Tells of the loss and counts off the marks without removing anything, so the caller must erase
// the vertex from the arrays afterwards.
void CZGeometry::ForgetVertex(int32_t index) {
    NotifyOwnersVerticesRemoved(1);
    const VertexParam params[] = {{kVertex, false}, {kPosition, true}, {kColor, true}, {kTexCoord, true}};
    for (const VertexParam& param : params) {
        // Parameters the geometry does not have at present are passed over: their links were not
        // told of these elements on insertion either.
        if (param.id == kColor && !HasVertexColors()) continue;
        if (param.id == kTexCoord && !HasVertexUVs()) continue;
        OnArrayElementRemoved(param.id, index);
        uint8_t* flags = VertexFlagsAt(index);
        const uint8_t bit = VertexMarkBit(param.id);
        if (flags && (*flags & bit)) {
            *flags &= static_cast<uint8_t>(~bit);
            if (param.counted) --m_markedVertices;
        }
    }
    DeleteVertexExtras(index, index);
}

void CZGeometry::ClearVertices() {
    const int32_t count = GetVertexCount();
    if (count > 0) {
        // The owners hear one total here, not a call per vertex.
        NotifyOwnersVerticesRemoved(count);
        const VertexParam params[] = {{kVertex, false}, {kPosition, true}, {kColor, true}, {kTexCoord, true}};
        for (const VertexParam& param : params) {
            if (param.id == kColor && !HasVertexColors()) continue;
            if (param.id == kTexCoord && !HasVertexUVs()) continue;
            // The parameter goes as a whole, so links get one call instead of one for each
            // element.
            OnParamRemoved(param.id);
            ClearVertexMarks(VertexMarkBit(param.id), param.counted);
        }
        DeleteVertexExtras(0, count - 1);
    }
    // The kept positions go with the vertices; their presence bit stays.
    // While regenerating, the rebuild that follows reuses the storage.
    if (IsRegenerating()) {
        m_vertices.clear();
        m_keptPositions.clear();
        m_vertexColors.clear();
        m_vertexUVs.clear();
    } else {
        zbulk::ReleaseStorage(m_vertices);
        zbulk::ReleaseStorage(m_keptPositions);
        zbulk::ReleaseStorage(m_vertexColors);
        zbulk::ReleaseStorage(m_vertexUVs);
    }
    // Last, because clearing the marks and extras above still works on the flag bytes.
    ClearVertexRecords();
}

void CZGeometry::EnsureVertexColors() {
    if (HasVertexColors()) return;
    // Only the presence bit is set and no colours are stored yet. Reads give the stored or default
    // colour, and GetVertexColorsForWrite makes the array when it is first needed.
    m_state |= kHasVertexColors;
    if (GetVertexCount() > 0) OnParamElementsInserted(kColor, 0, GetVertexCount());
}

// Dropping only clears the presence bit: the stored colours stay with their
// vertices, and a later EnsureVertexColors finds them again.
void CZGeometry::DropVertexColors() {
    if (!HasVertexColors()) return;
    m_state &= static_cast<uint8_t>(~kHasVertexColors);
    if (GetVertexCount() > 0) {
        OnParamRemoved(kColor);
        // The marks are counted off with the colours; otherwise HasMarkedParams would go on
        // reporting marks on a parameter that is no longer there.
        ClearVertexMarks(zvertexmark::kColor, true);
    }
}

void CZGeometry::EnsureVertexUVs() {
    if (HasVertexUVs()) return;
    m_state |= kHasVertexUVs;
    if (GetVertexCount() > 0) OnParamElementsInserted(kTexCoord, 0, GetVertexCount());
}

// The same for texture coordinates.
void CZGeometry::DropVertexUVs() {
    if (!HasVertexUVs()) return;
    m_state &= static_cast<uint8_t>(~kHasVertexUVs);
    // With no vertices there are no elements or marks to take back, so clearing the bit is enough.
    if (GetVertexCount() > 0) {
        OnParamRemoved(kTexCoord);
        ClearVertexMarks(zvertexmark::kTexCoord, true);
    }
}

CZColor CZGeometry::GetVertexColor(int32_t i) const {
    // Opaque black stands for a bad index or a geometry without colours, even if old colours are
    // still stored behind a cleared presence bit.
    if (i < 0 || i >= GetVertexCount() || !HasVertexColors()) return CZColor(0.0f, 0.0f, 0.0f, 1.0f);
    return GetStoredVertexColor(static_cast<size_t>(i));
}

std::span<CZColor> CZGeometry::GetVertexColorsForWrite() {
    // Fills the array up to one colour per vertex before handing it out. The span is valid only
    // until vertices are next inserted or removed, as that may move the storage.
    if (m_vertexColors.size() != m_vertices.size())
        m_vertexColors.resize(m_vertices.size(), kZDefaultVertexColor);
    return m_vertexColors;
}

std::span<CZVector2> CZGeometry::GetVertexUVsForWrite() {
    if (m_vertexUVs.size() != m_vertices.size()) m_vertexUVs.resize(m_vertices.size(), CZVector2{});
    return m_vertexUVs;
}

// ---------------------------------------------------------------------------
// Kept positions

void CZGeometry::CreateSeparatePositions() {
    // The bit is set first because CopyPositionsToSeparate does nothing without it.
    m_state |= kHasKeptPositions;
    m_keptPositions.assign(m_vertices.size(), CZVector3{});
    CopyPositionsToSeparate();
}

void CZGeometry::FreeSeparatePositions() {
    m_state &= static_cast<uint8_t>(~kHasKeptPositions);
    zbulk::ReleaseStorage(m_keptPositions);
}

void CZGeometry::CopyPositionsToSeparate() {
    if (!HasKeptPositions() || m_vertices.empty()) return;
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    // The lock may have rebuilt the vertices; keep one point per vertex.
    m_keptPositions.resize(m_vertices.size());
    for (size_t i = 0; i < m_vertices.size(); ++i) m_keptPositions[i] = m_vertices[i].position;
}

void CZGeometry::CopyPositionsToRecords() {
    if (!HasKeptPositions() || m_vertices.empty()) return;
    // The writing lock makes the box, volume and centroid stale when it ends, as the vertices may
    // move back to other places.
    CZGeometryLock lock(*this, zgeom::kWritePositions);
    const size_t n = std::min(m_vertices.size(), m_keptPositions.size());
    for (size_t i = 0; i < n; ++i) m_vertices[i].position = m_keptPositions[i];
}

// ---------------------------------------------------------------------------
// Bounds

void CZGeometry::UpdateBBox() {
    if (m_vertices.empty()) {
        m_box.SetEmpty();
    } else {
        const CZVector3& first = m_vertices.front().position;
        // The box starts as the first point, since AddPointToNonEmpty expects a box that already
        // holds one. Points (1, 2, 3) and (4, 0, 3) give min (1, 0, 3) and max (4, 2, 3).
        m_box.min = first;
        m_box.max = first;
        for (size_t i = 1; i < m_vertices.size(); ++i)
            m_box.AddPointToNonEmpty(m_vertices[i].position.x, m_vertices[i].position.y,
                                     m_vertices[i].position.z);
    }
    m_state &= static_cast<uint8_t>(~kBoxStale);
}

void CZGeometry::UpdateVolume() {
    // The volume is that of the bounding box, not of the solid the faces enclose, so the box has
    // to be fresh first. Sides of 2, 3 and 4 give 24; a flat geometry gives 0.
    if (m_state & kBoxStale) UpdateBBox();
    if (m_box.IsEmpty()) {
        m_volume = 0.0f;
    } else {
        const float dx = std::fabs(m_box.max.x - m_box.min.x);
        const float dy = std::fabs(m_box.max.y - m_box.min.y);
        const float dz = std::fabs(m_box.max.z - m_box.min.z);
        m_volume = dy * dx * dz;
    }
    m_state &= static_cast<uint8_t>(~kVolumeStale);
}

// The plain mean of the vertices, with no weight for face area, so crowded vertices pull it
// towards them: x values 0, 0 and 6 give 2.
void CZGeometry::UpdateCentroid() {
    CZVector3 sum;
    if (!m_vertices.empty()) {
        for (const CZVertex& vertex : m_vertices) sum.Add(vertex.position);
        sum.Scale(static_cast<float>(1.0 / static_cast<double>(m_vertices.size())));
    }
    m_centroid = sum;
    m_state &= static_cast<uint8_t>(~kCentroidStale);
}

CZBox3D CZGeometry::GetBoundingBox() {
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    // Tested after the lock: a rebuild started by the lock can itself make the box stale.
    if (m_state & kBoxStale) UpdateBBox();
    return m_box;
}

float CZGeometry::GetVolume() {
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    if (m_state & kVolumeStale) UpdateVolume();
    return m_volume;
}

CZVector3 CZGeometry::GetCentroid() {
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    if (m_state & kCentroidStale) UpdateCentroid();
    return m_centroid;
}

// ---------------------------------------------------------------------------
// Operations a plain geometry does not support

void CZGeometry::RemoveVertices(const CZLongFArray&) {}

void CZGeometry::Subdivide(const CZLongFArray*, int32_t) {}

bool CZGeometry::CanSubdivide(const CZLongFArray*) {
    return true;
}

bool CZGeometry::RemoveVertexAndFill(const CZLongFArray*, float, float) {
    return false;
}

// ---------------------------------------------------------------------------
// Control points

void CZGeometry::DrawControlPoints(const CZDrawContext* context, IZGeometryPort& port, bool primary) {
    CZColor plain, whole, partly;
    // Blue shows points that stand on their own; the lighter blue shows points a procedural
    // geometry still computes from its parameters.
    if (!IsProcedural() || m_frozen) {
        plain.Set(0.0f, 0.0f, 1.0f, 1.0f);
    } else {
        plain.Set(0.2f, 0.7f, 1.0f, 1.0f);
    }
    if (primary) {
        whole.Set(1.0f, 0.5f, 0.0f, 1.0f);
        partly.Set(1.0f, 1.0f, 0.0f, 1.0f);
    } else {
        whole.Set(1.0f, 0.0f, 0.0f, 1.0f);
        partly.Set(0.0f, 1.0f, 0.0f, 1.0f);
    }

    port.SetPointSize(6.0f);
    {
        CZGeometryLock lock(*this, zgeom::kReadPositions);
        if (context && context->renderMode == 2) {
            // Opens a level on the name stack for the vertex indexes; each LoadPickName in the
            // loop replaces its value. Every point gets its own Begin and End so that a hit can be
            // traced to one index.
            port.PushPickName(-1);
            for (int32_t i = 0; i < GetVertexCount(); ++i) {
                const CZVector3& p = m_vertices[static_cast<size_t>(i)].position;
                port.LoadPickName(i);
                port.BeginPoints();
                port.Vertex3f(p.x, p.y, p.z);
                port.End();
            }
            port.PopPickName();
        } else {
            // A subdivision curve shows only its marked points here. The picking branch above
            // still draws all of them, so unmarked ones can be picked.
            const bool skipPlain = IsKindOf(kSubdivCurveClassID);
            port.BeginPoints();
            for (size_t i = 0; i < m_vertices.size(); ++i) {
                const CZVertex& vertex = m_vertices[i];
                const uint8_t marks = m_vertexFlags[i];
                const CZColor* color = &plain;
                // Tested first, so a vertex marked as a whole and also in part shows the colour
                // for the whole.
                if (marks & zvertexmark::kWhole) {
                    color = &whole;
                } else if (marks & zvertexmark::kAnyMark) {
                    color = &partly;
                } else if (skipPlain) {
                    continue;
                }
                port.SetColor(color->r, color->g, color->b, color->a);
                port.Vertex3f(vertex.position.x, vertex.position.y, vertex.position.z);
            }
            port.End();
        }
    }
    port.SetPointSize(1.0f);
}

// ---------------------------------------------------------------------------
// Copying

void CZGeometry::CopyFrom(const CZEntity& entity) {
    CZDataMap::CopyFrom(entity);
    if (!entity.IsKindOf(CZGeometry::kClassID)) return;
    const auto& other = static_cast<const CZGeometry&>(entity);

    // Expects an emptied target: the other's records become records 0..n-1.
    const int32_t n = other.GetVertexCount();
    // Going through InsertVertices sizes every parallel array and lets the owners and links of
    // this geometry hear of the new vertices.
    if (n > 0 && InsertVertices(n, GetVertexCount()) == 0) {
        for (int32_t i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(i);
            m_vertices[k].CopyFrom(other.m_vertices[k]);
            // A source without kept positions supplies its vertex positions instead, so that no
            // kept entry is left at the default.
            if (HasKeptPositions())
                m_keptPositions[k] = other.HasKeptPositions() && k < other.m_keptPositions.size()
                                         ? other.m_keptPositions[k]
                                         : other.m_vertices[k].position;
        }
        // Colours and texture coordinates as the other stores them (the
        // defaults where it stores none).
        const auto k = static_cast<size_t>(n);
        if (!other.m_vertexColors.empty() || !m_vertexColors.empty()) {
            const std::span<CZColor> colors = GetVertexColorsForWrite().first(k);
            for (size_t i = 0; i < k; ++i) colors[i] = other.GetStoredVertexColor(i);
        }
        if (!other.m_vertexUVs.empty() || !m_vertexUVs.empty()) {
            const std::span<CZVector2> uvs = GetVertexUVsForWrite().first(k);
            for (size_t i = 0; i < k; ++i) uvs[i] = other.GetVertexUV(i);
        }
        CopyVertexExtras(other);
    }

    m_box = other.m_box;
    m_volume = other.m_volume;
    m_centroid = other.m_centroid;
    constexpr uint8_t kStaleBits = kBoxStale | kVolumeStale | kCentroidStale;
    // The stale bits travel with the cached values: if the source's box was out of date, the copy
    // has to recompute it too. The other state bits stay this geometry's own.
    m_state = static_cast<uint8_t>((m_state & ~kStaleBits) | (other.m_state & kStaleBits));

    // Only the presence bits and marks change at this point; the values copied above stay in their
    // arrays.
    other.HasVertexColors() ? EnsureVertexColors() : DropVertexColors();
    other.HasVertexUVs() ? EnsureVertexUVs() : DropVertexUVs();

    StoreFrozen(other.m_frozen);
    if (!m_frozen) AdvanceCounter(ZGeomCounter::Parameters);
    m_flipped = other.m_flipped;
    // Set outright after the steps above, because dropping colours or texture coordinates may have
    // lowered the count on the way. It matches the mark bytes taken from the source.
    m_markedVertices = other.m_markedVertices;

    // Every counter moves, and the snapshots follow, so that the copy is not
    // regenerated by its next lock.
    for (int32_t& counter : m_counters) ++counter;
    m_snapshots[0] = GetChangeCounter(ZGeomCounter::Shape);
    m_snapshots[1] = GetChangeCounter(ZGeomCounter::Topology);
    m_snapshots[2] = GetChangeCounter(ZGeomCounter::Parameters);
    m_snapshots[3] = GetChangeCounter(ZGeomCounter::Colors);
    m_snapshots[4] = GetChangeCounter(ZGeomCounter::TexCoords);
}

// ---------------------------------------------------------------------------
// Stream record

int32_t CZGeometry::WriteVertexList(CZOStream& stream, bool withColors, bool withUVs) const {
    int32_t result = stream.WriteLong(GetVertexCount());
    if (result < 0) return result;
    // When there is one kept position per vertex, these are written in place of the vertex
    // positions. The reader loads them as the vertices and makes its kept copy from those, so one
    // list serves for both.
    const bool kept = HasKeptPositions() && m_keptPositions.size() == m_vertices.size();
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        const CZVertex& vertex = m_vertices[i];
        result = (kept ? m_keptPositions[i] : vertex.position).WriteToStream(stream);
        if (result < 0) return result;
        if (withColors) {
            result = GetStoredVertexColor(i).WriteToStream(stream);
            if (result < 0) return result;
        }
        if (withUVs) {
            const CZVector2 uv = GetVertexUV(i);
            result = stream.WriteFloat(uv.x);
            if (result < 0) return result;
            result = stream.WriteFloat(uv.y);
            if (result < 0) return result;
        }
    }
    return zr::kOk;
}

int32_t CZGeometry::WriteData(CZOStream& stream) {
    CZGeometryLock lock(*this, zgeom::kWriteRecord);
    int32_t result = CZDataMap::WriteData(stream);
    if (result < 0) return result;
    // While the browser writer sends the data in a part 2 record, the main
    // record carries the (empty) low-resolution copy.
    const bool lowRes = stream.GetPhase() == 2 && (GetDataFlags() & CZEntity::kHasPart2) && m_lowResCopy;
    const CZGeometry& source = lowRes ? *m_lowResCopy : *this;
    const bool undriven = source.IsUndriven();
    // An unfrozen primitive sends no vertices and is rebuilt by the reader from its parameters. A
    // frozen one, or a revolution or extrusion without a generator, has to carry them.
    const bool withVertices = !source.IsProcedural() || undriven;
    // The order of these bools is the bit order ReadGeometryBody expects. The undriven bit is read
    // back as frozen, so a revolution that no generator writes to is frozen after loading.
    result = stream.WriteBools7(false, source.HasVertexColors(), source.HasVertexUVs(),
                                source.HasKeptPositions(), undriven, source.m_flipped, withVertices);
    if (result < 0 || !withVertices) return result;
    return source.WriteVertexList(stream, source.HasVertexColors(), source.HasVertexUVs());
}

int32_t CZGeometry::ReadData(CZIStream& stream) {
    const int32_t result = CZDataMap::ReadData(stream);
    if (result < 0) return result;
    return ReadGeometryBody(stream, true);
}

int32_t CZGeometry::ReadGeometryBody(CZIStream& stream, bool sevenBits) {
    // Six or seven packed bools, bit 0 first (bit 0 is unused); in the six
    // of a part record bit 6 reads as clear.
    uint8_t packed = 0;
    int32_t result = stream.ReadByte(packed);
    if (result < 0) return result;
    // For example 0x4A has bits 1, 3 and 6 set: vertex colours, kept positions and a vertex list.
    const auto bit = [packed](int i) { return ((packed >> i) & 1u) != 0; };
    const bool withColors = bit(1), withUVs = bit(2), withKept = bit(3), frozen = bit(4), flipped = bit(5);
    // The six-bit form cannot say that vertices follow, so this is derived from the kind and the
    // frozen bit, the same rule WritePartData uses. The two must agree, or the reader would take
    // other data for a vertex count.
    const bool withVertices = (sevenBits && bit(6)) || !IsProcedural() || frozen;

    if (withVertices) {
        int32_t n = 0;
        result = stream.ReadLong(n);
        if (result < 0) return result;
        // The count must fit the bytes that remain and the vertex array.
        const int64_t bytesEach = 12 + (withColors ? 16 : 0) + (withUVs ? 8 : 0);
        const int64_t remaining = stream.BytesRemaining();
        const int32_t count = GetVertexCount();
        // Checked before anything is allocated, so a damaged count cannot ask for far more memory
        // than the stream could fill. A negative remaining count skips the comparison with the
        // bytes left.
        if (n < 0 || (remaining >= 0 && int64_t{n} * bytesEach > remaining) ||
            int64_t{count} + n >= int64_t{std::numeric_limits<int32_t>::max()})
            return zr::kReadFail;
        if (n > 0) {
            // A small geometry read into an empty one: its arrays are
            // carved from one block, sized once here.
            if (count == 0 && n <= kSmallBlockVertices) m_arena.Reserve(SmallBlockBytes(n, withKept));
            if (InsertVertices(n, count) != 0) return zr::kReadFail;
            // The new vertices come after those already present. The colour and texture pointers
            // are fetched after the insertion, when the arrays have their full length.
            const auto first = static_cast<size_t>(count);
            result = ZReadVertices(stream, std::span(m_vertices).subspan(first, static_cast<size_t>(n)),
                                   withColors ? GetVertexColorsForWrite().data() + first : nullptr,
                                   withUVs ? GetVertexUVsForWrite().data() + first : nullptr);
            if (result < 0) return result;
        }
    } else {
        // A procedural geometry rebuilds itself at its next reading lock.
        AdvanceCounter(ZGeomCounter::Parameters);
    }

    // Done once the vertices are read, because the kept positions are copied from them.
    if (withKept) CreateSeparatePositions();
    StoreFrozen(frozen);
    if (!frozen) AdvanceCounter(ZGeomCounter::Parameters);
    m_flipped = flipped;
    // The presence bits follow the values: setting one leaves the array just read as it is, and
    // clearing one hides values left from before.
    if (withColors != HasVertexColors()) withColors ? EnsureVertexColors() : DropVertexColors();
    if (withUVs != HasVertexUVs()) withUVs ? EnsureVertexUVs() : DropVertexUVs();
    return zr::kOk;
}

int32_t CZGeometry::WritePartData(CZOStream& stream, int32_t part, float, float, uint8_t& flag) {
    flag = 0;
    if (part != 2) return zr::kNotHandled;
    CZGeometryLock lock(*this, zgeom::kWriteRecord);
    const bool undriven = IsUndriven();
    int32_t result =
        stream.WriteBools6(false, HasVertexColors(), HasVertexUVs(), HasKeptPositions(), undriven, m_flipped);
    if (result < 0) return result;
    // The bools alone are a complete record here; the reader works out from them that no vertex
    // list follows.
    if (IsProcedural() && !undriven) return zr::kOk;
    return WriteVertexList(stream, HasVertexColors(), HasVertexUVs());
}

int32_t CZGeometry::ReadPartData(CZIStream& stream, int32_t part, float, float) {
    if (part != 2) return zr::kNotHandled;
    // The part record says by its own bit whether there are kept positions, so those from an
    // earlier record must not linger.
    if (HasKeptPositions()) FreeSeparatePositions();
    const int32_t result = ReadGeometryBody(stream, false);
    if (result < 0) return result;
    // No writing lock surrounded the read, so the box is marked and the topology counter moved by
    // hand.
    m_state |= kBoxStale;
    AdvanceCounter(ZGeomCounter::Topology);
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Owners

namespace {

// The owner as the interface a shape hears of vertex counts through, null
// for an owner that is not of the shape kind. A shape class answers at once
// (a shape is always of the shape kind, so its kind is not asked apart);
// anything else through the cast.
IZGeometryOwner* AsGeometryOwner(CZEntity* owner) {
    if (!owner) return nullptr;
    CZObject* object = owner->AsObject();
    if (CZShape* shape = object ? object->AsShape() : nullptr) return shape;
    if (!owner->IsKindOf(CZGeometry::kShapeClassID)) return nullptr;
    return ZEntityCast<IZGeometryOwner>(owner);
}

}  // namespace

// Only owners of the shape kind are told; other users of the geometry are passed over. The shape
// passes the change on from there.
void CZGeometry::NotifyOwnersVerticesAdded(int32_t n) {
    for (int32_t i = 0; i < GetOwnerCount(); ++i) {
        if (IZGeometryOwner* shape = AsGeometryOwner(GetOwnerAt(i))) shape->PropagateVerticesAdded(n);
    }
}

void CZGeometry::NotifyOwnersVerticesRemoved(int32_t n) {
    for (int32_t i = 0; i < GetOwnerCount(); ++i) {
        if (IZGeometryOwner* shape = AsGeometryOwner(GetOwnerAt(i))) shape->PropagateVerticesRemoved(n);
    }
}

CZMaterial* CZGeometry::GetOwnerMaterial() const {
    // The owner shapes must agree on one material; otherwise, or when they
    // have none, the framework's default material stands in.
    CZMaterial* candidate = nullptr;
    bool first = true;
    bool agreed = true;
    for (int32_t i = 0; i < GetOwnerCount() && agreed; ++i) {
        CZEntity* owner = GetOwnerAt(i);
        if (!owner || !owner->IsKindOf(kShapeClassID)) continue;
        CZMaterial* material = static_cast<const CZObject*>(owner)->GetMaterial();
        // A separate flag is needed because null is a possible answer: a first shape without a
        // material and a second with one disagree, and the default is used.
        if (first) {
            candidate = material;
            first = false;
        } else if (material != candidate) {
            agreed = false;
        }
    }
    if (agreed && candidate) return candidate;
    IZFramework* framework = GetFramework();
    return framework ? framework->View().GetDefaultMaterial() : nullptr;
}

CZColor CZGeometry::GetDrawColor() const {
    const CZMaterial* material = GetOwnerMaterial();
    return material ? material->GetDiffuseColor() : CZColor(0.7f, 0.7f, 0.7f, 1.0f);
}

// ---------------------------------------------------------------------------
// The geometry as its shapes use it

CZVector3 CZGeometry::GetShapeVertexPosition(int32_t index) const {
    // Reads the position as it is stored, without a lock, so it starts no rebuild; an index out of
    // range gives a default vector.
    return index >= 0 && index < GetVertexCount() ? m_vertices[static_cast<size_t>(index)].position
                                                  : CZVector3{};
}

void CZGeometry::DrawForShape(const CZObject* shape, const CZDrawContext* context, IZGraphPort& port) {
    // A port that cannot take geometry draws nothing, and no error is reported.
    if (auto* geometryPort = dynamic_cast<IZGeometryPort*>(&port)) Draw(shape, context, *geometryPort);
}

void CZGeometry::DrawControlPointsForShape(const CZDrawContext* context, IZGraphPort& port, bool primary) {
    auto* geometryPort = dynamic_cast<IZGeometryPort*>(&port);
    if (!geometryPort) return;
    const bool picking = context && context->renderMode == 2;
    // Pushed around the vertex indexes, so that a hit carries two names: the geometry's stream
    // address and, below it, the index of the vertex. The pop has the same condition, which keeps
    // the name stack balanced.
    if (picking) geometryPort->PushPickName(GetStreamAddress());
    DrawControlPoints(context, *geometryPort, primary);
    if (picking) geometryPort->PopPickName();
}
