// CZMeshSurface: the stream record, its face block and the part 2 record.
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

template <typename Records, typename Corners>
[[nodiscard]] int32_t WriteFaces(CZOStream& stream, const Records& records, const Corners& corners,
                                 bool withColor) {
    int32_t result = stream.WriteLong(static_cast<int32_t>(records.size()));
    for (size_t f = 0; f < records.size(); ++f) {
        if (result < 0) return result;
        result = records.Write(stream, f, withColor);
    }
    for (const auto& face : corners) {
        for (int32_t v : face) {
            if (result < 0) return result;
            result = stream.WriteLong(v);
        }
    }
    return result;
}

}  // namespace

int32_t CZMeshSurface::WriteFaceBlock(CZOStream& stream) const {
    const bool present = !IsProcedural() || IsUndriven();
    int32_t result = stream.WriteBool(present);
    if (result < 0 || !present) return result;
    const bool withColor = m_colorMode == kColorsPerFace;
    result = WriteFaces(stream, m_triangleRecords, m_triangles, withColor);
    if (result < 0) return result;
    return WriteFaces(stream, m_quadRecords, m_quads, withColor);
}

int32_t CZMeshSurface::WriteData(CZOStream& stream) {
    // While the whole-stream writer sends the data in a part 2 record, the
    // main record carries an empty low-resolution copy. The copy lives only
    // for this write, whatever path leaves it.
    struct CopyScope {
        CZMeshSurface* mesh = nullptr;
        ~CopyScope() {
            if (mesh) mesh->DeleteLowResCopy();
        }
    } scope;
    if (stream.GetPhase() == 2 && (GetDataFlags() & CZEntity::kHasPart2)) {
        MakeLowResCopy();
        scope.mesh = this;
    }
    const auto& source = scope.mesh ? static_cast<const CZMeshSurface&>(*GetLowResCopy()) : *this;

    int32_t result = CZSurface::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteBool(IsSingleSided());
    if (result < 0) return result;
    result = stream.WriteCompactLong(3, m_normalMode);
    if (result < 0) return result;
    result = stream.WriteCompactLong(4, source.m_colorMode);
    if (result < 0) return result;
    result = stream.WriteCompactLong(4, source.m_texCoordMode);
    if (result < 0) return result;
    result = stream.WriteFloat(m_creaseAngle);
    if (result < 0) return result;
    result = stream.WriteFloat(m_secondAngle);
    if (result < 0) return result;
    result = stream.WriteBools2(m_smooth, m_useCreaseAngle);
    if (result < 0) return result;
    result = source.WriteFaceBlock(stream);
    return result;
}

int32_t CZMeshSurface::ReadData(CZIStream& stream) {
    int32_t result = CZSurface::ReadData(stream);
    if (result < 0) return result;
    bool singleSided = true;
    result = stream.ReadBool(singleSided);
    if (result < 0) return result;
    SetSingleSided(singleSided);
    // The three modes are one byte each (maxima 3, 4 and 4).
    result = stream.ReadCompactLong(3, m_normalMode);
    if (result < 0) return result;
    result = stream.ReadCompactLong(4, m_colorMode);
    if (result < 0) return result;
    result = stream.ReadCompactLong(4, m_texCoordMode);
    if (result < 0) return result;
    result = stream.ReadFloat(m_creaseAngle);
    if (result < 0) return result;
    result = stream.ReadFloat(m_secondAngle);
    if (result < 0) return result;
    result = stream.ReadBools2(m_smooth, m_useCreaseAngle);
    if (result < 0) return result;
    return ReadFaceBlock(stream);
}

template <typename Record, size_t N>
int32_t CZMeshSurface::ReadFaces(CZIStream& stream, int32_t n, ZArenaVector<std::array<int32_t, N>>& corners,
                                 CZFaceRecordArray<Record>& records) {
    const bool withColor = m_colorMode == kColorsPerFace;
    // The count must fit the bytes that remain (each face takes at least its
    // record and its corners) and the face numbering.
    const int64_t bytesEach =
        int64_t{CZFaceRecordArray<Record>::MinStreamSize(stream, withColor)} + 4 * int64_t{N};
    const int64_t remaining = stream.BytesRemaining();
    if (n < 0 || (remaining >= 0 && int64_t{n} * bytesEach > remaining) ||
        int64_t{GetFaceCount()} + n >= int64_t{std::numeric_limits<int32_t>::max()})
        return zr::kReadFail;

    // The mesh is expected empty: the faces read are faces 0..n-1.
    std::array<int32_t, N> unset;
    unset.fill(-1);
    const bool fresh = corners.empty() && records.empty();
    if (fresh) {
        // The faces as AddTriangles / AddQuads make them, with room for the
        // corners only: they are taken run by run as they are decoded below,
        // so that the corner array fills while the stream gives back the
        // pages of its corner block, and a large mesh never holds both whole.
        corners.reserve(static_cast<size_t>(n));
        records.resize(static_cast<size_t>(n));
        ClearFaceListBits(N == 3 ? kTriangleCornersChecked : kQuadCornersChecked);
        if (m_colorMode == kColorsPerFace) records.EnsureAllColors(GetDrawColor());
        if (m_normalMode == kNormalsCrease) records.EnsureAllCornerNormals();
        OnParamElementsInserted(zmeshparam::kFaceColor, N == 3 ? 0 : GetTriangleCount(), n);
    } else if constexpr (N == 3) {
        AddTriangles(n);
    } else {
        AddQuads(n);
    }
    int32_t result = records.ReadFaces(stream, 0, static_cast<size_t>(n), withColor);
    if (result < 0) {
        if (fresh) corners.resize(static_cast<size_t>(n), unset);
        return result;
    }
    // The corners land straight in the corner array; a corner must name a
    // vertex of this mesh.
    const int32_t vertexCount = GetVertexCount();
    static_assert(sizeof(std::array<int32_t, N>) == N * sizeof(int32_t));
    const size_t total = static_cast<size_t>(n) * N;
    bool outside = false;
    if (fresh) {
        // About two mebibytes of corners a run; after each, the stream may
        // give back the pages of the block decoded so far (when it lends
        // its memory: the block then starts at the current place).
        constexpr size_t kRunFaces = (size_t{2} << 20) / sizeof(std::array<int32_t, N>);
        const uint8_t* block = stream.GetDirectData(0);
        for (size_t done = 0; done < static_cast<size_t>(n) && result >= 0;) {
            const size_t k = std::min(kRunFaces, static_cast<size_t>(n) - done);
            // Unset corners (-1, every bit set) in one fill: copying the
            // three-int value face by face stalled on each copy.
            corners.resize(done + k);
            std::memset(corners[done].data(), 0xFF, k * sizeof(std::array<int32_t, N>));
            bool runOutside = false;
            result = ZReadIndexBlock(stream, corners[done].data(), k * N, vertexCount, runOutside);
            outside = outside || runOutside;
            done += k;
            if (block && result >= 0)
                stream.ReleaseLentBytes(block, done * sizeof(std::array<int32_t, N>),
                                        static_cast<size_t>(n) * sizeof(std::array<int32_t, N>));
        }
        corners.resize(static_cast<size_t>(n), unset);
    } else {
        result = ZReadIndexBlock(stream, corners.data()->data(), total, vertexCount, outside);
    }
    int32_t* first = corners.data()->data();
    if (result < 0 || outside) {
        // As a corner-by-corner read leaves them: the corners before the
        // first bad one stay, the rest are unset.
        size_t bad = 0;
        while (bad < total && first[bad] >= 0 && first[bad] < vertexCount) ++bad;
        std::fill(first + bad, first + total, -1);
        return result < 0 ? result : zr::kReadFail;
    }
    return zr::kOk;
}

int32_t CZMeshSurface::ReadFaceBlock(CZIStream& stream) {
    bool present = false;
    int32_t result = stream.ReadBool(present);
    if (result < 0 || !present) return result;
    // A read that fails leaves the lists as they were, against the faces
    // they were due for.
    LayOutFaceLists();
    const int32_t triangles = GetTriangleCount(), quads = GetQuadCount();
    // A kind of face with a zero count (every kind in the main record of a
    // mesh whose data comes later) has nothing to check or make.
    int32_t n = 0;
    result = stream.ReadLong(n);
    if (result < 0) return result;
    if (n != 0) {
        result = ReadFaces(stream, n, m_triangles, m_triangleRecords);
        if (result < 0) return result;
    }
    result = stream.ReadLong(n);
    if (result < 0) return result;
    if (n != 0) {
        result = ReadFaces(stream, n, m_quads, m_quadRecords);
        if (result < 0) return result;
    }
    if (m_normalMode == kNormalsCrease) EnsureAllCornerNormals();
    // The lists of a kind of face that none was read of already match its
    // corners (an empty mesh's are empty): only the others are laid out,
    // when first used. Faces read into a mesh that had none of their kind
    // are checked already: every corner is a vertex.
    uint8_t due = 0;
    if (GetTriangleCount() != triangles)
        due |= triangles == 0 ? kTriangleListsDue | kTriangleCornersChecked : kTriangleListsDue;
    if (GetQuadCount() != quads) due |= quads == 0 ? kQuadListsDue | kQuadCornersChecked : kQuadListsDue;
    if (due != 0) SetFaceListsDue(due);
    return zr::kOk;
}

int32_t CZMeshSurface::WritePartData(CZOStream& stream, int32_t part, float from, float to, uint8_t& flag) {
    int32_t result = CZSurface::WritePartData(stream, part, from, to, flag);
    if (result < 0 || part != 2) return result;
    result = stream.WriteCompactLong(4, m_colorMode);
    if (result < 0) return result;
    result = stream.WriteCompactLong(4, m_texCoordMode);
    if (result < 0) return result;
    result = WriteFaceBlock(stream);
    return result;
}

int32_t CZMeshSurface::ReadPartData(CZIStream& stream, int32_t part, float from, float to) {
    // Only a part 2 record carries the mesh; it replaces the whole content.
    if (part != 2) return zr::kNotHandled;
    ClearGeometry();
    // The caches go stale whether the record was read whole or only in part.
    const int32_t result = [&] {
        int32_t r = CZSurface::ReadPartData(stream, part, from, to);
        if (r < 0) return r;
        r = stream.ReadCompactLong(4, m_colorMode);
        if (r < 0) return r;
        r = stream.ReadCompactLong(4, m_texCoordMode);
        if (r < 0) return r;
        return ReadFaceBlock(stream);
    }();
    if (result >= 0 && !IsKindOf(kMeshTextClassID)) SetLoaded();
    MarkAllStale();
    return result;
}
