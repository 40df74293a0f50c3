/*
 * Saves and loads single animation keys, and copies a geometry key's positions into a mesh. Each
 * typed Write or Read first runs the base version for time and source, stops on a negative code,
 * and then lets the sign of the source decide whether value fields follow. On reading, that source
 * has just come from the stream, so both directions take the same branch. Field order and branch
 * must therefore change in Write and Read together. A failed read can leave a key partly filled;
 * the map's ReadData then drops its whole key list.
 */
#include "animation/keyed/AnimKey.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FloatFields.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/Geometry.h"
#include "geometry/model/GeometryAccess.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// CZAnimKey

int32_t CZAnimKey::SetValueShared(bool shared) {
    // Sharing points the key at table entry 0 first, so a caller that wants another entry must
    // call SetSharedIndex after this, not before. The key's own value is left untouched when it
    // becomes shared.
    m_source = shared ? 0 : zanimkey::kOwnValue;
    if (!shared) ResetOwnValue();
    return m_source;
}

int32_t CZAnimKey::Write(CZOStream& stream) const {
    int32_t result = stream.WriteFloat(m_time);
    if (result < 0) return result;
    // The raw source is stored, so -2, -1 and a table index all survive a round trip and steer the
    // typed part on reading.
    return stream.WriteLong(m_source);
}

int32_t CZAnimKey::Read(CZIStream& stream) {
    int32_t result = stream.ReadFloat(m_time);
    if (result < 0) return result;
    return stream.ReadLong(m_source);
}

// ---------------------------------------------------------------------------
// Typed keys

int32_t CZAnimKey_Float::Write(CZOStream& stream) const {
    int32_t result = CZAnimKey::Write(stream);
    if (result < 0) return result;
    // The handles always travel, though the map recomputes them on reading.
    result = ZWriteFloats(stream, {inHandle, outHandle});
    // The handles come before this test, so a key with source 3 still writes two floats after the
    // base part, and one with source -1 writes three. Only the sign counts: a key at -2 writes its
    // value as well.
    if (result < 0 || GetValueSource() >= 0) return result;
    return stream.WriteFloat(value);
}

int32_t CZAnimKey_Float::Read(CZIStream& stream) {
    int32_t result = CZAnimKey::Read(stream);
    if (result < 0) return result;
    result = ZReadFloats(stream, {&inHandle, &outHandle});
    // For a shared key the value field keeps what it held before the read; only the source says
    // that it must not be used.
    if (result < 0 || GetValueSource() >= 0) return result;
    return stream.ReadFloat(value);
}

int32_t CZAnimKey_Long::Write(CZOStream& stream) const {
    const int32_t result = CZAnimKey::Write(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    return stream.WriteLong(value);
}

int32_t CZAnimKey_Long::Read(CZIStream& stream) {
    // The handles are not part of this record, so they stay as they were until the map computes
    // them.
    const int32_t result = CZAnimKey::Read(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    return stream.ReadLong(value);
}

int32_t CZAnimKey_Vct2::Write(CZOStream& stream) const {
    const int32_t result = CZAnimKey::Write(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    return ZWriteFloats(stream, {value.x, value.y});
}

int32_t CZAnimKey_Vct2::Read(CZIStream& stream) {
    const int32_t result = CZAnimKey::Read(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    // The braces fix the order in which the floats are consumed, which has to match the list in
    // Write.
    return ZReadFloats(stream, {&value.x, &value.y});
}

int32_t CZAnimKey_Vct3::Write(CZOStream& stream) const {
    const int32_t result = CZAnimKey::Write(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    return ZWriteFloats(stream, {value.x, value.y, value.z});
}

int32_t CZAnimKey_Vct3::Read(CZIStream& stream) {
    const int32_t result = CZAnimKey::Read(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    return ZReadFloats(stream, {&value.x, &value.y, &value.z});
}

int32_t CZAnimKey_Bool::Write(CZOStream& stream) const {
    const int32_t result = CZAnimKey::Write(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    return stream.WriteBool(value);
}

int32_t CZAnimKey_Bool::Read(CZIStream& stream) {
    const int32_t result = CZAnimKey::Read(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    return stream.ReadBool(value);
}

int32_t CZAnimKey_Color::Write(CZOStream& stream) const {
    const int32_t result = CZAnimKey::Write(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    // Alpha travels as the fourth float, so a colour takes one field more than a 3-vector.
    return ZWriteFloats(stream, {value.r, value.g, value.b, value.a});
}

int32_t CZAnimKey_Color::Read(CZIStream& stream) {
    const int32_t result = CZAnimKey::Read(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    // As stored: the colour is clamped where it is used.
    return ZReadFloats(stream, {&value.r, &value.g, &value.b, &value.a});
}

// ---------------------------------------------------------------------------
// Orientation key

CZOrientation& CZAnimKey_Ori::EnsureOrientation() {
    // Made on first demand, then reused. The reference is good until ResetValueSource destroys the
    // record.
    if (!m_orientation) m_orientation = std::make_unique<CZOrientation>();
    return *m_orientation;
}

void CZAnimKey_Ori::ResetValueSource() {
    CZAnimKey::ResetValueSource();
    // Pointers obtained earlier from GetOrientation dangle after this.
    m_orientation.reset();
}

int32_t CZAnimKey_Ori::Write(CZOStream& stream) const {
    const int32_t result = CZAnimKey::Write(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    // A key that owns its value always has its record; one that lost it
    // writes the identity rather than a record the format cannot say.
    const CZOrientation identity;
    // The record can be absent here when the source is -2, because ResetValueSource drops it and
    // the test above lets negative sources through. Both arms are lvalues, so the chosen
    // orientation is written without a copy.
    return (m_orientation ? *m_orientation : identity).WriteToStream(stream);
}

int32_t CZAnimKey_Ori::Read(CZIStream& stream) {
    const int32_t result = CZAnimKey::Read(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    // The record starts with every form stale and Euler angles 0; the
    // stream's form makes its parts current.
    return EnsureOrientation().ReadFromStream(stream);
}

// ---------------------------------------------------------------------------
// Geometry key

int32_t CZAnimKey_Geom::SetValueShared(bool shared) {
    // Only the source changes: the positions stay as they are.
    return CZAnimKey::SetValueShared(shared);
}

void CZAnimKey_Geom::ResetValueSource() {
    CZAnimKey::ResetValueSource();
    // clear alone would keep the capacity; the shrink request asks the vector to give the memory
    // back too.
    m_positions.clear();
    m_positions.shrink_to_fit();
}

int32_t CZAnimKey_Geom::Write(CZOStream& stream) const {
    int32_t result = CZAnimKey::Write(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    // An empty list still writes its count of 0, which Read needs to know where the record ends.
    result = stream.WriteLong(GetPositionCount());
    if (result < 0) return result;
    for (const CZVector3& p : m_positions) {
        result = ZWriteFloats(stream, {p.x, p.y, p.z});
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZAnimKey_Geom::Read(CZIStream& stream) {
    int32_t result = CZAnimKey::Read(stream);
    if (result < 0 || GetValueSource() >= 0) return result;
    int32_t count = 0;
    result = stream.ReadLong(count);
    if (result < 0) return result;
    constexpr int64_t kBytesPerPosition = 12;
    const int64_t left = stream.BytesRemaining();
    // The product is formed in 64 bits, so a huge count cannot wrap past the test. With 100 bytes
    // left, 8 positions (96 bytes) pass and 9 (108) are refused. A negative left means the length
    // is unknown, and only the sign of count is checked.
    if (count < 0 || (left >= 0 && count * kBytesPerPosition > left)) return zr::kReadFail;
    m_positions.clear();
    // Of a stream of unknown length, the list grows as positions arrive.
    m_positions.reserve(left >= 0 ? static_cast<size_t>(count)
                                  : std::min<size_t>(static_cast<size_t>(count), 4096));
    for (int32_t i = 0; i < count; ++i) {
        CZVector3 p;
        result = ZReadFloats(stream, {&p.x, &p.y, &p.z});
        // Positions read so far stay in the list; the negative code is what tells the caller not
        // to use them.
        if (result < 0) return result;
        m_positions.push_back(p);
    }
    return zr::kOk;
}

void CZAnimKey_Geom::ApplyToGeometry(bool additive, CZGeometry& geometry) const {
    // Adding needs the old positions, so it asks for read access as well; replacing asks for write
    // access only. The lock object lives until the function returns and so spans the whole loop.
    CZGeometryLock lock(geometry,
                        additive ? zgeom::kReadPositions | zgeom::kWritePositions : zgeom::kWritePositions);
    std::span<CZVertex> vertices = geometry.GetVertices();
    // Vertices beyond the shorter list keep their positions, and an empty key changes nothing.
    const size_t n = std::min(vertices.size(), m_positions.size());
    for (size_t v = 0; v < n; ++v) {
        if (additive)
            vertices[v].position.Add(m_positions[v]);
        else
            vertices[v].position = m_positions[v];
    }
}
