/*
 * Stores lists of integers per vertex as runs of one shared array, and copies and streams the
 * optional blocks of face records. A list is reached through its slot (start, count, room). The
 * rooms of the slots plus m_abandoned add up to the pool's size, and code that moves or drops a
 * run has to keep that sum. Slots come into being with the first stored entry, so code that
 * indexes them first checks for them or creates them. Reading a face record follows the order of
 * writing it.
 */
#include "geometry/MeshRecords.h"

#include <algorithm>
#include <utility>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"

// ---------------------------------------------------------------------------
// Per-vertex lists

void CZVertexListPool::Grow(Slot& slot, int32_t need) {
    // Single appends take a list through rooms of 4, 8 and 16. A need above both other values is
    // met exactly, so 20 entries for an empty slot give room 20.
    const int32_t room = std::max({need, 2 * slot.room, 4});
    const auto start = static_cast<int32_t>(m_pool.size());
    m_pool.resize(m_pool.size() + static_cast<size_t>(room));
    std::copy_n(m_pool.begin() + slot.start, slot.count, m_pool.begin() + start);
    m_abandoned += static_cast<size_t>(slot.room);
    slot.start = start;
    slot.room = room;
}

// Copies whole rooms, not just the used entries, so lists keep their space to grow and the new
// pool has exactly m_pool.size() - m_abandoned entries. A full list is still full afterwards.
void CZVertexListPool::Compact() {
    std::vector<int32_t> pool;
    pool.reserve(m_pool.size() - m_abandoned);
    for (Slot& s : m_slots) {
        const auto start = static_cast<int32_t>(pool.size());
        pool.insert(pool.end(), m_pool.begin() + s.start, m_pool.begin() + s.start + s.room);
        s.start = start;
    }
    m_pool.swap(pool);
    m_abandoned = 0;
}

void CZVertexListPool::Materialise() {
    // The slots start at the pool's end with no room, so the first Append to one finds count equal
    // to room and calls Grow.
    if (m_slots.empty())
        m_slots.assign(static_cast<size_t>(m_vertexCount), Slot{static_cast<int32_t>(m_pool.size()), 0, 0});
}

void CZVertexListPool::Append(int32_t v, int32_t item) {
    if (v < 0 || v >= GetVertexCount()) return;
    Materialise();
    Slot* slot = &m_slots[static_cast<size_t>(v)];
    if (slot->count == slot->room) {
        // The two limits spread the cost of compacting over many moves: 3000 abandoned entries of
        // 5000 trigger it, 900 of 1000 do not.
        if (m_abandoned > m_pool.size() / 2 && m_abandoned > 1024) {
            Compact();
            slot = &m_slots[static_cast<size_t>(v)];
        }
        if (slot->count == slot->room) Grow(*slot, slot->count + 1);
    }
    m_pool[static_cast<size_t>(slot->start + slot->count++)] = item;
}

bool CZVertexListPool::RemoveFirst(int32_t v, int32_t item) {
    if (v < 0 || v >= GetVertexCount() || m_slots.empty()) return false;
    Slot& s = m_slots[static_cast<size_t>(v)];
    const auto first = m_pool.begin() + s.start, last = first + s.count;
    const auto at = std::find(first, last, item);
    if (at == last) return false;
    std::copy(at + 1, last, at);
    --s.count;
    return true;
}

void CZVertexListPool::Clear(int32_t v) {
    if (v >= 0 && v < GetVertexCount() && !m_slots.empty()) m_slots[static_cast<size_t>(v)].count = 0;
}

void CZVertexListPool::Clear(int32_t first, int32_t last) {
    if (m_slots.empty()) return;
    for (int32_t v = std::max(first, 0); v <= last && v < GetVertexCount(); ++v)
        m_slots[static_cast<size_t>(v)].count = 0;
}

void CZVertexListPool::Assign(int32_t v, std::span<const int32_t> items) {
    if (v < 0 || v >= GetVertexCount()) return;
    if (items.empty()) {
        Clear(v);
        return;
    }
    Materialise();
    Slot& s = m_slots[static_cast<size_t>(v)];
    const auto n = static_cast<int32_t>(items.size());
    // Zeroed first so that Grow has no old entries to carry over. items must not view this pool,
    // because Grow can reallocate it.
    s.count = 0;
    if (n > s.room) Grow(s, n);
    std::copy(items.begin(), items.end(), m_pool.begin() + s.start);
    s.count = n;
}

void CZVertexListPool::ClearAll() {
    for (Slot& s : m_slots) s.count = 0;
}

void CZVertexListPool::InsertVertices(int32_t index, int32_t n) {
    if (n <= 0 || index < 0 || index > GetVertexCount()) return;
    m_vertexCount += n;
    if (m_slots.empty()) return;
    // New lists start without room: their first entry gives them some.
    m_slots.insert(m_slots.begin() + index, static_cast<size_t>(n),
                   Slot{static_cast<int32_t>(m_pool.size()), 0, 0});
}

void CZVertexListPool::RemoveVertex(int32_t index) {
    if (index < 0 || index >= GetVertexCount()) return;
    --m_vertexCount;
    if (m_slots.empty()) return;
    m_abandoned += static_cast<size_t>(m_slots[static_cast<size_t>(index)].room);
    m_slots.erase(m_slots.begin() + index);
}

// Kept slots slide down over removed ones: taking out 1 and 3 of five vertices leaves old slots 0,
// 2 and 4 at 0, 1 and 2. The vertex count drops by the span's size up front, so a duplicate or
// out-of-range index would put it out of step with the slots.
void CZVertexListPool::RemoveVertices(std::span<const int32_t> ascending) {
    if (ascending.empty()) return;
    m_vertexCount -= static_cast<int32_t>(ascending.size());
    if (m_slots.empty()) return;
    size_t kept = 0, next = 0;
    for (size_t v = 0; v < m_slots.size(); ++v) {
        if (next < ascending.size() && static_cast<size_t>(ascending[next]) == v) {
            ++next;
            m_abandoned += static_cast<size_t>(m_slots[v].room);
            continue;
        }
        m_slots[kept++] = m_slots[v];
    }
    m_slots.resize(kept);
}

void CZVertexListPool::Reset() {
    m_vertexCount = 0;
    std::vector<Slot>().swap(m_slots);
    std::vector<int32_t>().swap(m_pool);
    m_abandoned = 0;
}

void CZVertexListPool::Empty() {
    m_vertexCount = 0;
    m_slots.clear();
    m_pool.clear();
    m_abandoned = 0;
}

// With equal vertex counts the slots, pool and m_abandoned are taken over together, since they
// only agree as a set. Otherwise this pool keeps its own count: with 5 vertices here and 3 there,
// lists 0 to 2 are copied and lists 3 and 4 emptied.
void CZVertexListPool::CopyFrom(const CZVertexListPool& other) {
    if (GetVertexCount() == other.GetVertexCount()) {
        m_slots = other.m_slots;
        m_pool = other.m_pool;
        m_abandoned = other.m_abandoned;
        return;
    }
    const int32_t n = std::min(GetVertexCount(), other.GetVertexCount());
    for (int32_t v = 0; v < n; ++v) Assign(v, other.GetList(v));
    for (int32_t v = n; v < GetVertexCount(); ++v) Clear(v);
}

template <int N>
uint8_t CZFaceRecord<N>::MarkBitOf(CZParamID id) {
    if (id == zparam::kAny) return zfacemark::kWhole;
    if (id == 10305005) return zfacemark::kColor;
    return 0;
}

// Contents are assigned through the pointers, so the two records do not come to share a block, and
// a block already present is reused.
template <int N>
void CZFaceRecord<N>::CopyBlocksFrom(const CZFaceRecord& other) {
    if (other.color) {
        EnsureColor();
        *color = *other.color;
    } else {
        FreeColor();
    }
    if (other.cornerNormals) {
        EnsureCornerNormals();
        *cornerNormals = *other.cornerNormals;
    } else {
        FreeCornerNormals();
    }
    if (other.cornerUVs) {
        EnsureCornerUVs();
        *cornerUVs = *other.cornerUVs;
    } else {
        FreeCornerUVs();
    }
    flags = other.flags;
}

template <int N>
int32_t CZFaceRecord<N>::Write(CZOStream& stream, bool withColor) const {
    int32_t result = zr::kOk;
    if (withColor) {
        // A face without its colour block (a mode value the mesh does not
        // know) still writes the fields the reader expects.
        const CZColor c = color ? *color : CZColor(0.0f, 0.0f, 0.0f, 1.0f);
        result = c.WriteToStream(stream);
        if (result < 0) return result;
    }
    result = stream.WriteBool(cornerUVs != nullptr);
    if (result < 0 || !cornerUVs) return result;
    for (const CZVector2& uv : *cornerUVs) {
        result = stream.WriteFloat(uv.x);
        if (result >= 0) result = stream.WriteFloat(uv.y);
        if (result < 0) return result;
    }
    return zr::kOk;
}

template <int N>
int32_t CZFaceRecord<N>::Read(CZIStream& stream, bool withColor) {
    if (withColor) {
        // The colour block exists when the mesh made the face in colour mode 1.
        CZColor scratch;
        // The colour is consumed even when the record has no block for it, or the reads that
        // follow would start in the wrong place.
        const int32_t result = ZReadColorFields(stream, color ? *color : scratch);
        if (result < 0) return result;
    }
    if (stream.IsVersionAtMost(1, 0, 808)) return zr::kOk;
    bool hasUVs = false;
    int32_t result = stream.ReadBool(hasUVs);
    if (result < 0 || !hasUVs) return result;
    EnsureCornerUVs();
    for (CZVector2& uv : *cornerUVs) {
        result = stream.ReadFloat(uv.x);
        if (result >= 0) result = stream.ReadFloat(uv.y);
        if (result < 0) {
            FreeCornerUVs();
            return result;
        }
    }
    return zr::kOk;
}

// Gives 16 or 0 bytes for older streams and 17 or 1 for later ones. Corner coordinates are not
// counted, as a record may have none.
template <int N>
int32_t CZFaceRecord<N>::MinStreamSize(const CZIStream& stream, bool withColor) {
    const int32_t colorBytes = withColor ? 16 : 0;
    return stream.IsVersionAtMost(1, 0, 808) ? colorBytes : colorBytes + 1;
}

// The member templates are defined in this file, so another corner count would need its own
// instantiation here to link.
template class CZFaceRecord<3>;
template class CZFaceRecord<4>;
