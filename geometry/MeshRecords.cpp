#include "geometry/MeshRecords.h"

#include <utility>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"

void CZMeshVertexInfo::CopyFrom(const CZVertexExtra& other) {
    flags = other.flags;
    const auto* info = dynamic_cast<const CZMeshVertexInfo*>(&other);
    for (auto [mine, theirs] : {std::pair{&triangles, info ? &info->triangles : nullptr},
                                std::pair{&quads, info ? &info->quads : nullptr},
                                std::pair{&edges, info ? &info->edges : nullptr}}) {
        mine->RemoveAll();
        if (!theirs || theirs->IsEmpty()) continue;
        mine->Reserve(theirs->GetCount());
        for (int32_t item : *theirs) mine->Append(item);
    }
}

template <int N>
uint8_t CZFaceRecord<N>::MarkBitOf(CZParamID id) {
    if (id == zparam::kAny) return zfacemark::kWhole;
    if (id == 10305005) return zfacemark::kColor;
    return 0;
}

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

template <int N>
int32_t CZFaceRecord<N>::MinStreamSize(const CZIStream& stream, bool withColor) {
    const int32_t colorBytes = withColor ? 16 : 0;
    return stream.IsVersionAtMost(1, 0, 808) ? colorBytes : colorBytes + 1;
}

template class CZFaceRecord<3>;
template class CZFaceRecord<4>;
