// CZImage's record: the pixel block, the preview and the pixel data, in the
// layout this system writes and every older one it reads.
#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "platform/images/ImageDecoder.h"
#include "render/media/Image.h"
#include "render/media/ImageBuffer.h"
#include "render/media/TextureBuffer.h"
#include "render/media/TextureCache.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The same bounds go to both WriteCompactLong and ReadCompactLong, so writer and reader have to
// keep sharing them. kMaxOldField serves reading alone: records up to 1.0.802 carry that field,
// and its value is dropped.
constexpr uint32_t kMaxPixelKind = 11;
constexpr uint32_t kMaxOldField = 25;
constexpr uint32_t kMaxStorageKind = 5;
constexpr int32_t kStorageDeflated = 3;
constexpr int32_t kStorageEncoded = 4;
// Deflate shrinks data at most about 1032 times: a count of deflated bytes
// that cannot hold the pixels claimed is refused before allocating for them.
constexpr int64_t kMaxDeflateRatio = 1032;

// Pixel kinds whose pixels a record can carry: 1 to 10 (kind 1 makes a
// buffer that samples white).
bool IsPixelKindMade(int32_t kind) {
    return kind >= 1 && kind <= 10;
}

// Kinds 0 and 11, which the field can hold, have no bytes per pixel: their
// pixels make no buffer and the stream reads on. Anything beyond the field's
// range is refused.
bool IsPixelKindWithoutBytes(int32_t kind) {
    return kind == 0 || kind == 11;
}

// Paeth-filters the rows one at a time and deflates them at level 9 as one
// zlib stream, the same bytes compress2 gives for the filtered image: only a
// row of filtered bytes and the deflated output are ever held, not a filtered
// copy of the whole image and an output buffer of its size. Fails, as
// compress2 would with its buffer of raw x 1.01 + 12 bytes, when the output
// outgrows that.
bool DeflateFilteredRows(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp,
                         std::vector<uint8_t>& out) {
    // Widened before multiplying, so a large image does not overflow int32_t. Sizes and bpp must
    // be at least 1, as WritePixelData checks; a negative one would become a huge size_t.
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    const size_t raw = stride * static_cast<size_t>(height);
    const auto limit = static_cast<size_t>(static_cast<float>(raw) * 1.01f + 12.0f);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return false;
    std::vector<uint8_t> row(stride);
    std::vector<uint8_t> chunk(64 * 1024);
    out.clear();
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y) {
        const uint8_t* cur = pixels + stride * static_cast<size_t>(y);
        // Neighbours outside the image count as 0, so the first pixel is stored unchanged and the
        // rest of the first row as differences from the pixel to the left. Prediction reads the
        // unfiltered image, not the row buffer.
        const uint8_t* up = y > 0 ? cur - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const uint8_t left = i >= static_cast<size_t>(bpp) ? cur[i - bpp] : 0;
            const uint8_t above = up ? up[i] : 0;
            const uint8_t upperLeft = up && i >= static_cast<size_t>(bpp) ? up[i - bpp] : 0;
            // The difference wraps modulo 256 and loses nothing: 5 predicted as 250 is stored as
            // 11, and 250 + 11 is 5 again in a byte.
            row[i] = static_cast<uint8_t>(cur[i] - ZPaethPredictor(left, above, upperLeft));
        }
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(stride);
        // Only the last row ends the zlib stream. The inner loop runs until deflate leaves output
        // space free, which means the row is consumed and its buffer can be refilled.
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&z, flush);
            // Z_BUF_ERROR is no failure here: after an exactly filled chunk the next call may have
            // nothing to do, adds no bytes and ends the loop.
            if (status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
            // The second bound is there because the record stores the byte count as an int32_t.
            if (out.size() > limit || out.size() > INT32_MAX) ok = false;
        } while (ok && (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END)));
    }
    // Errors inside the loop clear ok instead of returning, so zlib's state is freed on this path
    // too.
    deflateEnd(&z);
    if (!ok) out.clear();
    return ok;
}

// Compares the whole extension including its dot and folds ASCII capitals: ".JPG" matches, ".jpeg"
// fails on its length, null is no match.
bool IsJpegExtension(const char* ext) {
    static constexpr std::string_view kJpg = ".jpg";
    if (!ext || std::strlen(ext) != kJpg.size()) return false;
    for (size_t i = 0; i < kJpg.size(); ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kJpg[i]) return false;
    }
    return true;
}

}  // namespace

// Maps grid line k to a pixel index using one truncated step. Count 4 and size 100 give (0.33333 +
// 0.00001) x 99 = 33.0009, cut to 33, so the lines are 0, 33, 66 and 99; the small addend keeps
// rounding from making that 32. With size 6 the step 1.667 becomes 1, so the lines are 0 to 3 and
// the far edge is not sampled.
int32_t CZImage::GridIndex(int32_t k, int32_t count, int32_t size) {
    if (count <= 1 || size <= 1) return 0;
    const auto step = static_cast<int64_t>((1.0 / (count - 1) + 0.00001) * (size - 1));
    // The addend can overshoot on large sizes: count 2 and size 150001 give step 150001, one past
    // the last index, which is cut to 150000.
    return static_cast<int32_t>(std::min<int64_t>(k * step, size - 1));
}

// Fills out with columns x rows pixels in the buffer's own kind, row by row without gaps; out must
// have room for them. Without pixels out stays untouched, so the caller has to test for pixels
// first.
void CZImage::SampleGrid(int32_t columns, int32_t rows, uint8_t* out) const {
    if (!m_buffer || !m_buffer->GetPixels()) return;
    const int32_t bpp = ZBytesPerPixel(m_buffer->GetKind());
    if (bpp < 1) return;
    const int32_t width = m_buffer->GetWidth();
    const int32_t height = m_buffer->GetHeight();
    const uint8_t* pixels = m_buffer->GetPixels();
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t y = GridIndex(r, rows, height);
        for (int32_t c = 0; c < columns; ++c) {
            const int64_t x = GridIndex(c, columns, width);
            std::memcpy(out, pixels + (y * width + x) * bpp, static_cast<size_t>(bpp));
            out += bpp;
        }
    }
}

// ---------------------------------------------------------------------------
// Writing

int32_t CZImage::WriteData(CZOStream& stream) {
    if (const int32_t r = CZImageMap::WriteData(stream); r < 0) return r;
    if (const int32_t r = stream.WriteBools2(m_linked != 0, m_rayTraced != 0); r < 0) return r;
    // The record of a linked image ends with its URL and holds no pixels. ReadData branches on the
    // same flag.
    if (m_linked) return stream.WriteString(m_url.GetText());
    return WritePixelBlock(stream);
}

// Loading comes first because kind, alpha range and size are then asked of the picture. The newest
// branch of ReadPixelBlock reads these fields in the same order.
int32_t CZImage::WritePixelBlock(CZOStream& stream) {
    EnsureLoaded();
    const int32_t kind = GetPixelKind();
    if (const int32_t r = stream.WriteCompactLong(kMaxPixelKind, kind); r < 0) return r;
    if (const int32_t r = stream.WriteFloat(GetMinAlpha()); r < 0) return r;
    if (const int32_t r = stream.WriteFloat(GetMaxAlpha()); r < 0) return r;
    // Data flag 2 decides what follows: clear, the full pixels; set, only the preview, with the
    // full pixels written by WritePartData as part 2. ReadPixelBlock tests the same flag.
    if (!TestDataFlag(2)) return WritePixelData(stream);
    // The preview: at most 4 x 4 pixels sampled over the image.
    const int32_t width = std::min(GetWidth(), 4);
    const int32_t height = std::min(GetHeight(), 4);
    const int32_t bpp = ZBytesPerPixel(kind);
    // A 640 x 480 picture with three bytes per pixel gives 4 x 3 x 4 = 48. A picture without
    // pixels gives 0, and no bytes follow the count.
    const int32_t n = width >= 1 && height >= 1 && bpp >= 1 && HasPixels() ? width * bpp * height : 0;
    if (const int32_t r = stream.WriteLong(width); r < 0) return r;
    if (const int32_t r = stream.WriteLong(height); r < 0) return r;
    if (const int32_t r = stream.WriteLong(n); r < 0) return r;
    if (n == 0) return zr::kOk;
    // Room for 16 pixels of four bytes; raising the limit of 4 above needs a larger array here.
    uint8_t preview[4 * 4 * 4];
    SampleGrid(width, height, preview);
    return stream.WriteBytes(preview, n);
}

int32_t CZImage::WritePixelData(CZOStream& stream) {
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    // An image named after a .jpg file keeps the file's own bytes.
    CZFilePath path;
    if (ResolveMediaPath(path) && IsJpegExtension(path.GetExtension())) {
        int32_t size = 0;
        const uint8_t* bytes = nullptr;
        std::unique_ptr<uint8_t[]> file;
        // Encoded bytes held by the buffer are preferred over reading the file again. When the
        // file is read, the unique_ptr keeps the array behind bytes alive until it is written. If
        // neither source gives data, the deflated form below is used.
        if (!m_buffer || !m_buffer->GetEncodedData(size, bytes)) {
            size_t fileSize = 0;
            if (ZReadFileContents(path, fileSize, file) == zr::kOk && fileSize <= INT32_MAX) {
                size = static_cast<int32_t>(fileSize);
                bytes = file.get();
            }
        }
        if (bytes && size > 0) {
            if (const int32_t r = stream.WriteLong(width); r < 0) return r;
            if (const int32_t r = stream.WriteLong(height); r < 0) return r;
            if (const int32_t r = stream.WriteCompactLong(kMaxStorageKind, kStorageEncoded); r < 0) return r;
            if (const int32_t r = stream.WriteLong(size); r < 0) return r;
            return stream.WriteBytes(bytes, size);
        }
    }
    const int32_t bpp = ZBytesPerPixel(GetPixelKind());
    std::vector<uint8_t> packed;
    // Packing is finished before the first field is written, so a failure here adds no partial
    // header to the stream. A picture without pixels leaves packed empty and is stored with count
    // 0, which ReadPixelData accepts.
    if (width >= 1 && height >= 1 && bpp >= 1 && HasPixels() &&
        !DeflateFilteredRows(m_buffer->GetPixels(), width, height, bpp, packed))
        return zr::kFail;
    if (const int32_t r = stream.WriteLong(width); r < 0) return r;
    if (const int32_t r = stream.WriteLong(height); r < 0) return r;
    if (const int32_t r = stream.WriteCompactLong(kMaxStorageKind, kStorageDeflated); r < 0) return r;
    if (const int32_t r = stream.WriteLong(static_cast<int32_t>(packed.size())); r < 0) return r;
    if (packed.empty()) return zr::kOk;
    return stream.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
}

int32_t CZImage::WritePartData(CZOStream& stream, int32_t part, float, float, uint8_t& flag) {
    flag = 0;
    if (part != 2) return zr::kNotHandled;
    // Already deflated: the section is not compressed a second time.
    flag = 1;
    return WritePixelData(stream);
}

// ---------------------------------------------------------------------------
// Reading

int32_t CZImage::ReadData(CZIStream& stream) {
    if (const int32_t r = CZImageMap::ReadData(stream); r < 0) return r;
    bool linked = false;
    // Streams up to 1.5.110 have no link field and always hold pixels, those up to 3.0.14 hold the
    // link flag alone, later ones both flags. m_rayTraced keeps its value when the stream lacks
    // it.
    if (stream.IsVersionAtMost(1, 5, 110)) {
        linked = false;
    } else if (stream.IsVersionAtMost(3, 0, 14)) {
        if (const int32_t r = stream.ReadBool(linked); r < 0) return r;
    } else {
        bool rayTraced = true;
        if (const int32_t r = stream.ReadBools2(linked, rayTraced); r < 0) return r;
        m_rayTraced = rayTraced ? 1 : 0;
    }
    // Set before SetURL, which derives the file name from the URL only while the image is linked.
    m_linked = linked ? 1 : 0;
    if (!linked) return ReadPixelBlock(stream);
    const char* text = nullptr;
    int32_t length = 0;
    if (const int32_t r = stream.ReadString(text, length); r < 0) return r;
    SetURL(text);
    return zr::kOk;
}

int32_t CZImage::ReadPixelBlock(CZIStream& stream) {
    CountChange();
    int32_t kind = 2;
    float minAlpha = 1.0f;
    float maxAlpha = 1.0f;
    // Layout 0 stands for streams up to 1.0.800, 1 for those up to 1.0.802 and 2 for all later
    // ones; ReadPreview uses it for the source pixel size and the cache name.
    int32_t layout = 2;
    if (stream.IsVersionAtMost(1, 0, 802)) {
        const bool oldest = stream.IsVersionAtMost(1, 0, 800);
        uint8_t ignored = 0;
        int32_t field = 0;
        if (const int32_t r = stream.ReadByte(ignored); r < 0) return r;
        if (const int32_t r = stream.ReadCompactLong(kMaxPixelKind, field); r < 0) return r;
        // The oldest streams have this field too, but their kind stays 2, three bytes per pixel,
        // which the conversion in ReadPreview relies on.
        if (!oldest) kind = field;
        if (const int32_t r = stream.ReadCompactLong(kMaxOldField, field); r < 0) return r;
        layout = oldest ? 0 : 1;
    } else {
        if (const int32_t r = stream.ReadCompactLong(kMaxPixelKind, kind); r < 0) return r;
        if (const int32_t r = stream.ReadFloat(minAlpha); r < 0) return r;
        if (stream.IsVersionAtLeast(3, 0, 2)) {
            if (const int32_t r = stream.ReadFloat(maxAlpha); r < 0) return r;
        }
    }
    // Kept for ReadPartData: the part repeats neither kind nor alpha range, and there may be no
    // preview buffer to ask.
    m_blockKind = kind;
    m_blockMinAlpha = minAlpha;
    m_blockMaxAlpha = maxAlpha;
    if (!TestDataFlag(2)) return ReadPixelData(stream, kind, minAlpha, maxAlpha);
    return ReadPreview(stream, kind, minAlpha, maxAlpha, layout);
}

int32_t CZImage::ReadPreview(CZIStream& stream, int32_t pixelKind, float minAlpha, float maxAlpha,
                             int32_t layout) {
    int32_t width = 0, height = 0, n = 0;
    if (const int32_t r = stream.ReadLong(width); r < 0) return r;
    if (const int32_t r = stream.ReadLong(height); r < 0) return r;
    if (const int32_t r = stream.ReadLong(n); r < 0) return r;
    if (n < 0) return zr::kReadFail;
    if (n == 0) return zr::kOk;
    // Fetched before the kind and size checks, so the returns of kOk below leave the stream past
    // the preview.
    const uint8_t* data = stream.GetDirectData(n);
    if (!data) return zr::kReadFail;
    if (IsPixelKindWithoutBytes(pixelKind)) return zr::kOk;
    if (!IsPixelKindMade(pixelKind)) return zr::kReadFail;
    // Layout 0 stores four bytes per pixel whatever the kind: a 4 x 4 preview takes 64 bytes there
    // and 48 in the later layouts with kind 2.
    const int32_t sourceBpp = layout == 0 ? 4 : ZBytesPerPixel(pixelKind);
    const int32_t bpp = ZBytesPerPixel(pixelKind);
    // A preview whose byte count does not match its size makes no buffer;
    // its bytes are skipped and the full data replaces nothing.
    if (!ZImageSizeAllowed(width, height) ||
        static_cast<int64_t>(width) * height * sourceBpp != static_cast<int64_t>(n))
        return zr::kOk;
    Unload();
    IZTextureCache* cache = ZGetTextureCache(GetFramework());
    if (!cache) return zr::kOk;
    // The prefix keeps a preview apart from the full picture, which ReadPixelData looks up under
    // the plain name; a shared name could return the tiny preview as the full image.
    const std::string name = (layout == 2 ? std::string(kPreviewPrefix) : std::string()) +
                             (GetFileName().GetText() ? GetFileName().GetText() : "");
    // Images without a file name (streams up to 1.5.115 carry none) never
    // share: each has its own pixels.
    if (!GetFileName().IsEmpty()) {
        if (CZTextureBuffer* found = cache->FindTextureBuffer(name.c_str())) {
            m_buffer = found;
            return zr::kOk;
        }
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* pixels = new (std::nothrow) uint8_t[count * static_cast<size_t>(bpp)];
    if (!pixels) return zr::kFail;
    if (layout == 0) {
        // Keeps the first three of each four source bytes; the fourth is dropped.
        for (size_t i = 0; i < count; ++i) std::memcpy(pixels + i * 3, data + i * 4, 3);
    } else {
        // n equals the allocated size here, because the size check above used the same bytes per
        // pixel for source and target.
        std::memcpy(pixels, data, static_cast<size_t>(n));
    }
    m_buffer = cache->CreateTextureBuffer(name.c_str(), pixels, width, height, pixelKind, minAlpha, maxAlpha);
    return zr::kOk;
}

int32_t CZImage::ReadPixelData(CZIStream& stream, int32_t pixelKind, float minAlpha, float maxAlpha) {
    // Done before anything is read, so an empty or failing record does not leave the previous
    // picture in place.
    Unload();
    int32_t width = 0, height = 0, storage = 0, n = 0;
    if (const int32_t r = stream.ReadLong(width); r < 0) return r;
    if (const int32_t r = stream.ReadLong(height); r < 0) return r;
    if (const int32_t r = stream.ReadCompactLong(kMaxStorageKind, storage); r < 0) return r;
    if (const int32_t r = stream.ReadLong(n); r < 0) return r;
    if (n == 0) return zr::kOk;
    if (n < 0) return zr::kReadFail;
    const uint8_t* data = stream.GetDirectData(n);
    if (!data) return zr::kReadFail;
    if (width <= 0 || height <= 0) return zr::kOk;
    if (storage != kStorageDeflated && storage != kStorageEncoded) return zr::kFail;
    const int32_t bpp = ZBytesPerPixel(pixelKind);
    if (storage == kStorageDeflated) {
        if (IsPixelKindWithoutBytes(pixelKind)) return zr::kOk;
        if (!IsPixelKindMade(pixelKind) || !ZImageSizeAllowed(width, height)) return zr::kReadFail;
        const int64_t raw = static_cast<int64_t>(width) * height * bpp;
        // 100 deflated bytes can account for at most 100 x 1032 + 64 = 103264 bytes, so a claimed
        // 200 x 200 picture at three bytes per pixel (120000) is refused.
        if (raw > static_cast<int64_t>(n) * kMaxDeflateRatio + 64) return zr::kReadFail;
    }
    IZTextureCache* cache = ZGetTextureCache(GetFramework());
    if (!cache) return zr::kOk;
    const char* name = GetFileName().GetText() ? GetFileName().GetText() : "";
    // Images without a file name never share a buffer (see ReadPreview).
    if (*name) {
        if (CZTextureBuffer* found = cache->FindTextureBuffer(name)) {
            m_buffer = found;
            return zr::kOk;
        }
    }
    // Encoded data goes to the cache as it is; the record's kind and alpha range are not used for
    // it.
    if (storage == kStorageEncoded) {
        m_buffer = cache->GetTextureBufferFromMemory(name, n, data, false);
        return zr::kOk;
    }
    const auto raw = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp);
    auto* pixels = new (std::nothrow) uint8_t[raw];
    if (!pixels) return zr::kFail;
    uLongf size = raw;
    // A short result fails as a failed one does.
    if (uncompress(pixels, &size, data, static_cast<uLong>(n)) != Z_OK || size != raw) {
        delete[] pixels;
        return zr::kFail;
    }
    // Undoes the filter of DeflateFilteredRows in place, so it must follow the inflation and use
    // the same bpp.
    ZPaethUnfilterRows(pixels, width, height, bpp);
    m_buffer = cache->CreateTextureBuffer(name, pixels, width, height, pixelKind, minAlpha, maxAlpha);
    return zr::kOk;
}

int32_t CZImage::ReadPartData(CZIStream& stream, int32_t part, float, float) {
    if (part != 2) return zr::kNotHandled;
    int32_t kind = m_blockKind;
    float minAlpha = m_blockMinAlpha, maxAlpha = m_blockMaxAlpha;
    // Copied out before ReadPixelData, which begins with Unload. Without a buffer the values
    // remembered from the pixel block apply.
    if (m_buffer) {
        kind = m_buffer->GetKind();
        minAlpha = m_buffer->GetMinAlpha();
        maxAlpha = m_buffer->GetMaxAlpha();
    }
    const int32_t result = ReadPixelData(stream, kind, minAlpha, maxAlpha);
    if (result < 0) return result;
    // Reached for a part with no bytes as well, since ReadPixelData reports that as success.
    SetLoaded();
    return result;
}
