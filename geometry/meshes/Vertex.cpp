#include "geometry/meshes/Vertex.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "geometry/model/Geometry.h"

#include <algorithm>

uint8_t zvertexmark::BitOf(CZParamID id) {
    switch (id) {
        case zparam::kAny:
            return kWhole;
        case zgeomparam::kPosition:
            return kPosition;
        case zgeomparam::kReserved:
            return kReserved;
        case zgeomparam::kColor:
            return kColor;
        case zgeomparam::kTexCoord:
            return kTexCoord;
        default:
            return 0;
    }
}

int32_t ZReadColorFields(CZIStream& stream, CZColor& color) {
    for (float* f : {&color.r, &color.g, &color.b, &color.a}) {
        const int32_t result = stream.ReadFloat(*f);
        if (result < 0) return result;
    }
    return zr::kOk;
}

namespace {

// The stream's next n bytes in place, or null (nothing taken) when it
// cannot lend them all.
const uint8_t* DirectBlock(CZIStream& stream, uint64_t n) {
    const int64_t remaining = stream.BytesRemaining();
    if (remaining < 0 || n > static_cast<uint64_t>(remaining)) return nullptr;
    return stream.GetDirectData(static_cast<int64_t>(n));
}

// Decoding a large lent block goes through it in runs of this many bytes,
// giving the pages decoded so far back after each run (where the stream
// allows it), so that the block and the array decoded from it are not both
// whole.
constexpr size_t kDecodeRunBytes = size_t{2} << 20;

// Calls decode(bytes, from, n) over the count items of `each` bytes at p, run
// by run, releasing everything decoded after each run (the stream gives back
// whole pages only, so a page that a run ends inside goes with a later one).
template <typename Decode>
void DecodeInRuns(CZIStream& stream, const uint8_t* p, size_t each, size_t count, Decode decode) {
    const size_t perRun = std::max<size_t>(1, kDecodeRunBytes / each);
    for (size_t from = 0; from < count; from += perRun) {
        const size_t n = std::min(perRun, count - from);
        decode(p + from * each, from, n);
        stream.ReleaseLentBytes(p, (from + n) * each, count * each);
    }
}

}  // namespace

int32_t ZReadVertices(CZIStream& stream, std::span<CZVertex> vertices, CZColor* colors, CZVector2* uvs) {
    const size_t each = 12 + (colors ? 16 : 0) + (uvs ? 8 : 0);
    if (const uint8_t* block = DirectBlock(stream, uint64_t{each} * vertices.size())) {
        DecodeInRuns(stream, block, each, vertices.size(), [&](const uint8_t* p, size_t from, size_t n) {
            for (size_t i = from; i < from + n; ++i) {
                CZVector3& position = vertices[i].position;
                position.x = CZIStream::DecodeF32(p);
                position.y = CZIStream::DecodeF32(p + 4);
                position.z = CZIStream::DecodeF32(p + 8);
                p += 12;
                if (colors) {
                    colors[i].r = CZIStream::DecodeF32(p);
                    colors[i].g = CZIStream::DecodeF32(p + 4);
                    colors[i].b = CZIStream::DecodeF32(p + 8);
                    colors[i].a = CZIStream::DecodeF32(p + 12);
                    p += 16;
                }
                if (uvs) {
                    uvs[i].x = CZIStream::DecodeF32(p);
                    uvs[i].y = CZIStream::DecodeF32(p + 4);
                    p += 8;
                }
            }
        });
        return zr::kOk;
    }
    for (size_t i = 0; i < vertices.size(); ++i) {
        int32_t result = vertices[i].position.ReadFromStream(stream);
        if (result < 0) return result;
        if (colors) {
            result = ZReadColorFields(stream, colors[i]);
            if (result < 0) return result;
        }
        if (uvs) {
            result = stream.ReadFloat(uvs[i].x);
            if (result < 0) return result;
            result = stream.ReadFloat(uvs[i].y);
            if (result < 0) return result;
        }
    }
    return zr::kOk;
}

int32_t ZReadInt32Block(CZIStream& stream, int32_t* out, size_t count) {
    if (const uint8_t* p = DirectBlock(stream, uint64_t{4} * count)) {
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(CZIStream::DecodeU32(p + 4 * i));
        return zr::kOk;
    }
    for (size_t i = 0; i < count; ++i) {
        const int32_t result = stream.ReadLong(out[i]);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t ZReadIndexBlock(CZIStream& stream, int32_t* out, size_t count, int32_t limit, bool& outside) {
    // One unsigned comparison catches negative values and values past the
    // last element alike.
    const auto bound = static_cast<uint32_t>(limit);
    uint32_t bad = 0;
    if (const uint8_t* block = DirectBlock(stream, uint64_t{4} * count)) {
        DecodeInRuns(stream, block, 4, count, [&](const uint8_t* p, size_t from, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t v = CZIStream::DecodeU32(p + 4 * i);
                out[from + i] = static_cast<int32_t>(v);
                bad |= static_cast<uint32_t>(v >= bound);
            }
        });
        outside = bad != 0;
        return zr::kOk;
    }
    const int32_t result = ZReadInt32Block(stream, out, count);
    if (result < 0) return result;
    for (size_t i = 0; i < count; ++i) bad |= static_cast<uint32_t>(static_cast<uint32_t>(out[i]) >= bound);
    outside = bad != 0;
    return result;
}
