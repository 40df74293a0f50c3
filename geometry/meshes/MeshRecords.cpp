/*
 * Keeps a mesh's variable-length per-vertex lists and its optional per-face data in a few shared
 * arrays instead of one allocation per element. Each vertex has a slot naming its start, count and
 * room in a common pool; a full list moves to the pool's end, and the space left behind is counted
 * until a compaction reclaims it. Face records sit in one array, with parallel arrays for normals,
 * corner normals, corner coordinates and colours that stay empty until needed. Bits in each record
 * tell which blocks that face has, so records, bits and parallel arrays have to change together.
 * The stream methods write and read the colour and corner coordinates of each face.
 */
#include "geometry/meshes/MeshRecords.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

// ---------------------------------------------------------------------------
// Per-vertex lists

void CZVertexListPool::Grow(Slot& slot, int32_t need) {
    // Doubling keeps repeated appends cheap: room goes 0, 4, 8, 16. The old entries are copied
    // only after the resize, which may move the pool, and while slot.start still names the old
    // place. The old room is then added to the abandoned count.
    const int32_t room = std::max({need, 2 * slot.room, 4});
    const auto start = static_cast<int32_t>(m_pool.size());
    m_pool.resize(m_pool.size() + static_cast<size_t>(room));
    std::copy_n(m_pool.begin() + slot.start, slot.count, m_pool.begin() + start);
    m_abandoned += static_cast<uint32_t>(slot.room);
    slot.start = start;
    slot.room = room;
}

void CZVertexListPool::Compact() {
    // The new pool takes the old one's allocator, so that the swap below exchanges storage
    // belonging to the same allocator.
    decltype(m_pool) pool(m_pool.get_allocator());
    pool.reserve(m_pool.size() - m_abandoned);
    for (Slot& s : m_slots) {
        const auto start = static_cast<int32_t>(pool.size());
        // The whole room is copied, not just the entries in use, so each list keeps its space to
        // grow and its slot's room stays true.
        pool.insert(pool.end(), m_pool.begin() + s.start, m_pool.begin() + s.start + s.room);
        s.start = start;
    }
    m_pool.swap(pool);
    m_abandoned = 0;
}

void CZVertexListPool::Materialise() {
    // Empty slots with a nonzero vertex count mean that no list has been stored yet. The slots
    // made here have no room, so the first entry of each list goes through Grow.
    if (m_slots.empty())
        m_slots.assign(static_cast<size_t>(m_vertexCount), Slot{static_cast<int32_t>(m_pool.size()), 0, 0});
}

void CZVertexListPool::Append(int32_t v, int32_t item) {
    if (v < 0 || v >= GetVertexCount()) return;
    Materialise();
    Slot* slot = &m_slots[static_cast<size_t>(v)];
    if (slot->count == slot->room) {
        // Compacts only when more than half of the pool and more than 1024 entries are abandoned:
        // with 4000 entries, 1500 abandoned ones are left alone and 2100 trigger it. Small pools
        // are thus not rewritten for little gain.
        if (m_abandoned > m_pool.size() / 2 && m_abandoned > 1024) {
            Compact();
            slot = &m_slots[static_cast<size_t>(v)];
        }
        if (slot->count == slot->room) Grow(*slot, slot->count + 1);
    }
    // Appending 3 after 5 clears the flag for the whole pool; equal neighbours do not. Removing
    // entries later does not set it again, so false means only that order is no longer assured.
    if (slot->count > 0 && m_pool[static_cast<size_t>(slot->start + slot->count - 1)] > item)
        m_inFaceOrder = false;
    m_pool[static_cast<size_t>(slot->start + slot->count++)] = item;
}

// Shifts the later entries down, so the order is kept and duplicates remain: removing 7 from 4, 7,
// 7, 9 leaves 4, 7, 9. The freed place stays in the list's room.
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

// The range includes last, and both ends are clipped to the existing vertices: (-3, 2) empties
// lists 0 to 2. Rooms are kept for refilling.
void CZVertexListPool::Clear(int32_t first, int32_t last) {
    if (m_slots.empty()) return;
    for (int32_t v = std::max(first, 0); v <= last && v < GetVertexCount(); ++v)
        m_slots[static_cast<size_t>(v)].count = 0;
}

// The items must not lie in this pool, because Grow may move its storage before they are copied.
// An empty list takes the Clear path, so that it does not cause the slots to be made.
void CZVertexListPool::Assign(int32_t v, std::span<const int32_t> items) {
    if (v < 0 || v >= GetVertexCount()) return;
    if (items.empty()) {
        Clear(v);
        return;
    }
    Materialise();
    if (!std::is_sorted(items.begin(), items.end())) m_inFaceOrder = false;
    Slot& s = m_slots[static_cast<size_t>(v)];
    const auto n = static_cast<int32_t>(items.size());
    // Zeroed before Grow so that the old entries, about to be overwritten, are not carried along.
    s.count = 0;
    if (n > s.room) Grow(s, n);
    std::copy(items.begin(), items.end(), m_pool.begin() + s.start);
    s.count = n;
}

void CZVertexListPool::ClearAll() {
    for (Slot& s : m_slots) s.count = 0;
}

// An index equal to the vertex count appends at the end. While no slots exist only the count
// changes, and Materialise makes the right number later.
void CZVertexListPool::InsertVertexSlots(int32_t index, int32_t n) {
    if (n <= 0 || index < 0 || index > GetVertexCount()) return;
    m_vertexCount += n;
    if (m_slots.empty()) return;
    // New lists start without room: their first entry gives them some.
    m_slots.insert(m_slots.begin() + index, static_cast<size_t>(n),
                   Slot{static_cast<int32_t>(m_pool.size()), 0, 0});
}

// Later vertices move down by one index. The pool is not touched: the removed list's room is only
// counted as abandoned. The numbers stored in the other lists stay as they are.
void CZVertexListPool::RemoveVertex(int32_t index) {
    if (index < 0 || index >= GetVertexCount()) return;
    --m_vertexCount;
    if (m_slots.empty()) return;
    m_abandoned += static_cast<uint32_t>(m_slots[static_cast<size_t>(index)].room);
    m_slots.erase(m_slots.begin() + index);
}

// Unlike RemoveVertex, this does not check its input. The indices must be ascending, distinct and
// in range, because the count drops by the length of the list and each index is used directly on
// the slots.
void CZVertexListPool::RemoveVertices(std::span<const int32_t> ascending) {
    if (ascending.empty()) return;
    m_vertexCount -= static_cast<int32_t>(ascending.size());
    if (m_slots.empty()) return;
    for (const int32_t v : ascending)
        m_abandoned += static_cast<uint32_t>(m_slots[static_cast<size_t>(v)].room);
    m_slots.resize(ZCloseUpAscending(m_slots.data(), m_slots.size(), ascending));
}

void CZVertexListPool::Reset() {
    m_vertexCount = 0;
    zbulk::ReleaseStorage(m_slots);
    zbulk::ReleaseStorage(m_pool);
    m_abandoned = 0;
    m_inFaceOrder = true;
}

// Clears the arrays where Reset releases their storage, which suits a pool that is about to be
// refilled.
void CZVertexListPool::Empty() {
    m_vertexCount = 0;
    DropEntries();
}

// The vertex count stays, so the pool goes back to the state without slots that Materialise
// expects.
void CZVertexListPool::DropEntries() {
    m_slots.clear();
    m_pool.clear();
    m_abandoned = 0;
    m_inFaceOrder = true;
}

void CZVertexListPool::CopyFrom(const CZVertexListPool& other) {
    // Slot starts are offsets into the other's pool, so slots, pool, abandoned count and order
    // flag are only valid when copied together.
    if (GetVertexCount() == other.GetVertexCount()) {
        m_slots = other.m_slots;
        m_pool = other.m_pool;
        m_abandoned = other.m_abandoned;
        m_inFaceOrder = other.m_inFaceOrder;
        return;
    }
    // With different counts this pool keeps its own: 5 vertices here and 3 there copy lists 0 to 2
    // and empty 3 and 4. The order flag can only be cleared on this path, not set.
    const int32_t n = std::min(GetVertexCount(), other.GetVertexCount());
    for (int32_t v = 0; v < n; ++v) Assign(v, other.GetList(v));
    for (int32_t v = n; v < GetVertexCount(); ++v) Clear(v);
}

template <int N>
uint8_t CZFaceRecord<N>::MarkBitOf(CZParamID id) {
    // Ids other than these two yield 0, which is no mark bit at all.
    if (id == zparam::kAny) return zfacemark::kWhole;
    if (id == zmeshparam::kFaceColor) return zfacemark::kColor;
    return 0;
}

// The member templates are defined in this source file, so every corner count used elsewhere needs
// its instantiation here.
template class CZFaceRecord<3>;
template class CZFaceRecord<4>;

// ---------------------------------------------------------------------------
// Face records and their blocks

template <typename Record>
void CZFaceRecordArray<Record>::resize(size_t n) {
    // Parallel arrays in use must follow the record count, as they are indexed by face. An empty
    // one means that no face has that data and stays empty.
    m_records.resize(n);
    if (!m_normals.empty()) m_normals.resize(n);
    if (!m_blocks) return;
    if (!m_blocks->cornerNormals.empty()) m_blocks->cornerNormals.resize(n);
    if (!m_blocks->cornerUVs.empty()) m_blocks->cornerUVs.resize(n);
    if (!m_blocks->colors.empty()) m_blocks->colors.resize(n);
}

template <typename Record>
void CZFaceRecordArray<Record>::clear() {
    m_records.clear();
    m_normals.clear();
    if (!m_blocks) return;
    m_blocks->cornerNormals.clear();
    m_blocks->cornerUVs.clear();
    m_blocks->colors.clear();
}

template <typename Record>
void CZFaceRecordArray<Record>::Release() {
    zbulk::ReleaseStorage(m_records);
    zbulk::ReleaseStorage(m_normals);
    m_blocks.reset();
}

template <typename Record>
void CZFaceRecordArray<Record>::ShrinkIfSparse() {
    // With a capacity of 100, 49 records lead to shrinking and 50 do not. The records alone decide
    // for all the arrays.
    if (m_records.size() >= m_records.capacity() / 2) return;
    m_records.shrink_to_fit();
    m_normals.shrink_to_fit();
    if (!m_blocks) return;
    m_blocks->cornerNormals.shrink_to_fit();
    m_blocks->cornerUVs.shrink_to_fit();
    m_blocks->colors.shrink_to_fit();
}

namespace {

// Face f's slot in a block array with a slot for each face (made on first
// use), set to fresh unless the record says the face has that block.
template <typename Block, typename Record>
Block& EnsureBlock(ZArenaVector<Block>& blocks, ZArenaVector<Record>& records, size_t f, uint8_t bit,
                   const Block& fresh) {
    if (blocks.size() != records.size()) blocks.resize(records.size());
    Block& block = blocks[f];
    // The bit, not the slot's content, tells whether the face has the block. A slot can hold
    // values without its bit, for instance after CopyFaces has copied whole arrays, so it is reset
    // before first use. The returned reference lasts only until the array is next resized.
    if (!(records[f].blocks & bit)) {
        block = fresh;
        records[f].blocks |= bit;
    }
    return block;
}

}  // namespace

template <typename Record>
auto CZFaceRecordArray<Record>::EnsureCornerNormals(size_t f) -> CornerNormals& {
    return EnsureBlock(Blocks().cornerNormals, m_records, f, zfaceblock::kCornerNormals, CornerNormals{});
}

template <typename Record>
auto CZFaceRecordArray<Record>::EnsureCornerUVs(size_t f) -> CornerUVs& {
    return EnsureBlock(Blocks().cornerUVs, m_records, f, zfaceblock::kCornerUVs, CornerUVs{});
}

template <typename Record>
CZColor& CZFaceRecordArray<Record>::EnsureColor(size_t f) {
    return EnsureBlock(Blocks().colors, m_records, f, zfaceblock::kColor, CZColor(0.0f, 0.0f, 0.0f, 1.0f));
}

template <typename Record>
void CZFaceRecordArray<Record>::EnsureAllCornerNormals() {
    // Faces that already have corner normals keep them, whereas EnsureAllColors overwrites the
    // colour of each face.
    for (size_t f = 0; f < m_records.size(); ++f) EnsureCornerNormals(f);
}

template <typename Record>
void CZFaceRecordArray<Record>::EnsureAllColors(const CZColor& color) {
    if (m_records.empty()) return;
    Blocks().colors.assign(m_records.size(), color);
    for (Record& record : m_records) record.blocks |= zfaceblock::kColor;
}

template <typename Record>
void CZFaceRecordArray<Record>::FreeAllCornerNormals() {
    // The bits go along with the storage; one left set would claim a slot in an array that is now
    // empty.
    for (Record& record : m_records) record.blocks &= static_cast<uint8_t>(~zfaceblock::kCornerNormals);
    if (m_blocks) zbulk::ReleaseStorage(m_blocks->cornerNormals);
}

template <typename Record>
void CZFaceRecordArray<Record>::FreeAllCornerUVs() {
    for (Record& record : m_records) record.blocks &= static_cast<uint8_t>(~zfaceblock::kCornerUVs);
    if (m_blocks) zbulk::ReleaseStorage(m_blocks->cornerUVs);
}

template <typename Record>
void CZFaceRecordArray<Record>::FreeAllColors() {
    for (Record& record : m_records) record.blocks &= static_cast<uint8_t>(~zfaceblock::kColor);
    if (m_blocks) zbulk::ReleaseStorage(m_blocks->colors);
}

template <typename Record>
void CZFaceRecordArray<Record>::CopyFrom(size_t f, const CZFaceRecordArray& other, size_t g) {
    if (const CZColor* color = other.GetColor(g))
        EnsureColor(f) = *color;
    else
        FreeColor(f);
    if (const CornerNormals* normals = other.GetCornerNormals(g))
        EnsureCornerNormals(f) = *normals;
    else
        FreeCornerNormals(f);
    if (const CornerUVs* uvs = other.GetCornerUVs(g))
        EnsureCornerUVs(f) = *uvs;
    else
        FreeCornerUVs(f);
    // A face copied from one whose normals are not made reads zero, as
    // before the copy the other's did.
    if (other.HasNormals())
        EnsureNormals()[f] = other.m_normals[g];
    else if (HasNormals())
        m_normals[f] = FaceNormals{};
    // Brings over the remaining fields together with the block bits, which agree with the blocks
    // made or freed above.
    m_records[f] = other.m_records[g];
}

template <typename Record>
void CZFaceRecordArray<Record>::CopyFaces(const CZFaceRecordArray& other) {
    const size_t n = other.size();
    // Only ever grows: with 10 faces here and 4 there, faces 0 to 3 are replaced and 4 to 9 stay.
    if (n > size()) resize(n);
    std::copy_n(other.m_records.begin(), n, m_records.begin());
    if (other.HasNormals())
        std::copy_n(other.m_normals.begin(), n, EnsureNormals().begin());
    else if (HasNormals())
        std::fill_n(m_normals.begin(), n, FaceNormals{});
    // Each kind of block the other keeps comes slot by slot; where it keeps
    // none, no face copied has one.
    const auto copyBlocks = [&](auto& mine, const auto& theirs) {
        if (theirs.empty()) return;
        if (mine.size() != size()) mine.resize(size());
        std::copy_n(theirs.begin(), n, mine.begin());
    };
    // The copied records carry the other's block bits. If it has no blocks, those bits are clear
    // and slots still held here are ignored.
    if (!other.m_blocks) return;
    // Blocks() has to come first, since the next two lines use m_blocks directly.
    copyBlocks(Blocks().cornerNormals, other.m_blocks->cornerNormals);
    copyBlocks(m_blocks->cornerUVs, other.m_blocks->cornerUVs);
    copyBlocks(m_blocks->colors, other.m_blocks->colors);
}

template <typename Record>
int32_t CZFaceRecordArray<Record>::Write(CZOStream& stream, size_t f, bool withColor) const {
    // Layout: four colour floats if asked for, a flag, then x and y for each corner if the flag is
    // set. A quad with both takes 16 + 1 + 32 = 49 bytes. Nothing in the stream tells whether a
    // colour was written, so the reader must pass the same withColor.
    int32_t result = zr::kOk;
    if (withColor) {
        // A face without its colour block (a mode value the mesh does not
        // know) still writes the fields the reader expects.
        const CZColor* color = GetColor(f);
        const CZColor c = color ? *color : CZColor(0.0f, 0.0f, 0.0f, 1.0f);
        result = c.WriteToStream(stream);
        if (result < 0) return result;
    }
    const CornerUVs* uvs = GetCornerUVs(f);
    result = stream.WriteBool(uvs != nullptr);
    if (result < 0 || !uvs) return result;
    for (const CZVector2& uv : *uvs) {
        result = stream.WriteFloat(uv.x);
        if (result < 0) return result;
        result = stream.WriteFloat(uv.y);
        if (result < 0) return result;
    }
    return zr::kOk;
}

template <typename Record>
int32_t CZFaceRecordArray<Record>::Read(CZIStream& stream, size_t f, bool withColor) {
    if (withColor) {
        // The colour block exists when the mesh made the face in colour mode 1.
        CZColor scratch;
        CZColor* color = GetColor(f);
        // A face without a colour block still reads the fields into scratch, so that the stream
        // stands at the flag afterwards.
        const int32_t result = ZReadColorFields(stream, color ? *color : scratch);
        if (result < 0) return result;
    }
    // Streams up to this version hold no coordinate flag, so the record ends here.
    if (stream.IsVersionAtMost(1, 0, 808)) return zr::kOk;
    bool hasUVs = false;
    int32_t result = stream.ReadBool(hasUVs);
    if (result < 0 || !hasUVs) return result;
    CornerUVs& uvs = EnsureCornerUVs(f);
    for (CZVector2& uv : uvs) {
        for (float* v : {&uv.x, &uv.y}) {
            result = stream.ReadFloat(*v);
            if (result < 0) {
                // Drops the block so that a failed read does not leave the face with half-filled
                // coordinates.
                FreeCornerUVs(f);
                return result;
            }
        }
    }
    return zr::kOk;
}

namespace {

float LoadFloat(const uint8_t* p) {
    // Puts the bytes together lowest first, whatever the machine's own byte order: 00 00 80 3F
    // gives 0x3F800000, which is 1.0. Copying the bits with memcpy avoids any alignment demand on
    // p.
    const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

template <typename Record>
int32_t CZFaceRecordArray<Record>::ReadFaces(CZIStream& stream, size_t first, size_t n, bool withColor) {
    const size_t last = first + n;
    size_t f = first;
    // Decoded from the stream's memory while whole records remain in it; a
    // record cut short is left to the field-by-field read, which fails as
    // it does.
    const int64_t remaining = stream.BytesRemaining();
    const int64_t start = stream.Tell();
    const uint8_t* p = remaining > 0 && start >= 0 ? stream.GetDirectData(remaining) : nullptr;
    if (p) {
        const bool old = stream.IsVersionAtMost(1, 0, 808);
        const auto size = static_cast<size_t>(remaining);
        size_t at = 0;
        const size_t colorBytes = withColor ? 16 : 0;
        if (!withColor && !old) {
            // Records without corner coordinates are one clear byte each:
            // a run of them is passed over at once.
            const size_t most = std::min(last - f, size - at);
            size_t run = 0;
            // Eight records at a time while none of them has the bit.
            constexpr uint64_t kLowBits = 0x0101010101010101u;
            // The mask tests the lowest bit of all eight bytes at once, so byte order does not
            // matter. If the first flag set is at record 20, the words at 0 and 8 pass, the one at
            // 16 stops the loop, and the byte loop goes on to 20. As each record is one byte here,
            // f and at advance equally.
            for (uint64_t word = 0; run + 8 <= most; run += 8) {
                std::memcpy(&word, p + at + run, 8);
                if ((word & kLowBits) != 0) break;
            }
            while (run < most && (p[at + run] & 1u) == 0) ++run;
            f += run;
            at += run;
        }
        for (; f < last; ++f) {
            // Only whole records: a cut one is read again from its start.
            if (at + colorBytes + (old ? 0 : 1) > size) break;
            // A record with its flag set needs the flag byte and 8 bytes per corner after the
            // colour: 25 bytes for a triangle without colour, 33 for a quad.
            if (!old && (p[at + colorBytes] & 1u) != 0 && at + colorBytes + 1 + 8 * size_t{kCorners} > size)
                break;
            if (withColor) {
                if (CZColor* color = GetColor(f))
                    *color = CZColor(LoadFloat(p + at), LoadFloat(p + at + 4), LoadFloat(p + at + 8),
                                     LoadFloat(p + at + 12));
                // Advances even if the face has no colour block, because the bytes are in the
                // stream either way.
                at += 16;
            }
            if (old) continue;
            if ((p[at] & 1u) == 0) {
                ++at;
                continue;
            }
            ++at;
            CornerUVs& uvs = EnsureCornerUVs(f);
            for (CZVector2& uv : uvs) {
                uv = {LoadFloat(p + at), LoadFloat(p + at + 4)};
                at += 8;
            }
        }
        // Puts the stream just behind the last whole record decoded. The position is counted from
        // start, so it does not depend on where GetDirectData left the stream. The loop below then
        // reads what is left, if anything.
        const int32_t result = stream.Seek(start + static_cast<int64_t>(at));
        if (result < 0) return result;
    }
    for (; f < last; ++f) {
        const int32_t result = Read(stream, f, withColor);
        if (result < 0) return result;
    }
    return zr::kOk;
}

template <typename Record>
int32_t CZFaceRecordArray<Record>::MinStreamSize(const CZIStream& stream, bool withColor) {
    // The least one face can take: 17 bytes with colour and 1 without. In the older streams it is
    // 16 or 0, so a caller that divides by the result must allow for zero.
    const int32_t colorBytes = withColor ? 16 : 0;
    return stream.IsVersionAtMost(1, 0, 808) ? colorBytes : colorBytes + 1;
}

template class CZFaceRecordArray<CZTriangleRecord>;
template class CZFaceRecordArray<CZQuadRecord>;
