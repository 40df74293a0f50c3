/*
 * Holds an image in memory and converts pixels between forms: encoded files into plain rows, rows
 * into other sizes or into JPEG, and raw bytes into Paeth differences and back. Loading from a
 * file and from memory meet in one helper, which picks the decoder by content and hands the caller
 * an array to own, fit for AdoptPixels. Resizing a buffer goes through ZStretchPixels, and the old
 * array is replaced only once the new one is complete. The buffer does not record whether its rows
 * are padded, so callers must pass the same choice whenever they handle the same pixels.
 */
#include "render/media/ImageBuffer.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "platform/images/ImageDecoder.h"
#include "render/media/GifFile.h"
#include "render/media/JpegWriter.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace {

// Narrower than ZBytesPerPixel: kind 1 has a size of 3 bytes there but is refused here, so neither
// AdoptPixels nor CopyPixels takes it.
bool IsImageKind(int32_t kind) {
    return kind >= 2 && kind <= 10;
}

// Padding rounds up to the next multiple of 4: 5 RGB pixels take 15 bytes unpadded and 16 padded.
// A kind without a byte size gives a meaningless stride, so callers check the kind first.
int64_t RowStride(int64_t width, int32_t kind, bool padded) {
    const int64_t row = width * ZBytesPerPixel(kind);
    return padded ? (row + 3) & ~int64_t{3} : row;
}

}  // namespace

// The bytes are left uninitialised; whoever asks for the array must fill all of it, row padding
// included.
void ZNewArray(uint8_t*& out, size_t size) {
    out = size > 0 ? new (std::nothrow) uint8_t[size] : nullptr;
}

void ZDeleteArray(uint8_t*& array) {
    delete[] array;
    array = nullptr;
}

// ---------------------------------------------------------------- CZImageBuffer

CZImageBuffer::~CZImageBuffer() {
    // Qualified because a virtual call made in a destructor no longer reaches a derived override;
    // a derived class has to release its own resources in its own destructor.
    CZImageBuffer::FreePixels();
}

void CZImageBuffer::FreePixels() {
    m_pixels.reset();
    m_width = m_height = m_kind = 0;
    m_ownsPixels = false;
}

void CZImageBuffer::AdoptPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t kind) {
    // A refused array stays with the caller. There is no result code, so comparing GetPixels with
    // the pointer passed in tells who has to free it.
    if (width <= 0 || height <= 0 || !pixels || !IsImageKind(kind)) return;
    m_pixels.reset(pixels);
    m_width = width;
    m_height = height;
    m_kind = kind;
    m_ownsPixels = true;
}

void CZImageBuffer::CopyPixels(const uint8_t* source, int32_t width, int32_t height, int32_t kind, bool flip,
                               bool paddedRows) {
    if (width <= 0 || height <= 0 || !source || !IsImageKind(kind)) return;
    const int64_t stride = RowStride(width, kind, paddedRows);
    const int64_t needed = stride * height;
    // Counted without padding, since the buffer does not know how its rows were stored. For padded
    // rows this errs on the small side: 5 x 2 RGB pixels fill 32 bytes but count as 30, so a
    // second padded copy of that size allocates again.
    const int64_t held = m_pixels ? int64_t{ZBytesPerPixel(m_kind)} * m_width * m_height : 0;
    if (!m_pixels || held < needed) {
        // The old array goes before the new one is made, so when memory is short the buffer ends
        // up empty. For the same reason source must not point into this buffer.
        FreePixels();
        uint8_t* fresh = nullptr;
        ZNewArray(fresh, static_cast<size_t>(needed));
        if (!fresh) return;
        m_pixels.reset(fresh);
    }
    m_width = width;
    m_height = height;
    m_kind = kind;
    m_ownsPixels = true;
    for (int64_t y = 0; y < height; ++y) {
        // With flip and 3 rows, stored rows 0, 1, 2 come from source rows 2, 1, 0.
        const int64_t from = flip ? height - 1 - y : y;
        std::memcpy(m_pixels.get() + y * stride, source + from * stride, static_cast<size_t>(stride));
    }
}

int32_t CZImageBuffer::Resize(int32_t newWidth, int32_t newHeight, bool paddedRows) {
    // Tested before anything else, so an empty buffer asked for 0 x 0 also reports success.
    if (newWidth == m_width && newHeight == m_height) return zr::kOk;
    if (newWidth < 1 || newHeight < 1) return zr::kUnknownClass;
    if (!m_pixels || m_width == 0 || m_height == 0) return zr::kFail;
    uint8_t* out = nullptr;
    // paddedRows must describe the rows as they are held now; the new rows get the same padding
    // and the kind does not change.
    const int32_t result =
        ZStretchPixels(m_pixels.get(), m_width, m_height, m_kind, paddedRows, out, newWidth, newHeight);
    if (result == zr::kOk) {
        m_pixels.reset(out);
        m_width = newWidth;
        m_height = newHeight;
    }
    return result;
}

int32_t CZImageBuffer::SaveAsJpegToMemory(int32_t qualityCode, uint8_t*& outBytes, int32_t& outSize) const {
    const CZJpegWriter writer(this);
    return ZJpegWriteMemory(writer, qualityCode, outBytes, outSize);
}

int32_t CZImageBuffer::SaveAsJpegFile(const char* fileName, int32_t qualityCode) const {
    if (!fileName) return zr::kFail;
    const char* ext = fileName + ZExtensionOffset(fileName);
    // Case is ignored, so ".JPG" passes, but ".jpeg" is refused.
    if (strcasecmp(ext, ".jpg") != 0) return zr::kFail;
    const CZJpegWriter writer(this);
    return ZJpegWriteFile(writer, fileName, qualityCode);
}

// ---------------------------------------------------------------- decoding

uintptr_t ZGdiplusStartup() {
    return 1;
}
void ZGdiplusShutdown(uintptr_t) {}

namespace {

// The decoder works on a local image, and the outs are written only after the last check; that is
// how a failure leaves them untouched.
[[nodiscard]] int32_t DecodeEncoded(std::span<const uint8_t> bytes, uint8_t*& outPixels, int32_t& outWidth,
                                    int32_t& outHeight, int32_t& outKind, float& outMinAlpha,
                                    float& outMaxAlpha) {
    ZDecodedImage image;
    bool ok = false;
    switch (ZDetectImageFormat(bytes)) {
        case ZImageFormat::Jpeg:
            ok = ZDecodeJpeg(bytes, image);
            break;
        case ZImageFormat::Png:
            ok = ZDecodePng(bytes, image);
            break;
        case ZImageFormat::Gif:
            ok = ZDecodeGifFirstFrame(bytes, image);
            break;
        case ZImageFormat::Bmp:
            ok = ZDecodeBmp(bytes, image);
            break;
        case ZImageFormat::Tiff:
            ok = ZDecodeTiff(bytes, image);
            break;
        case ZImageFormat::Unknown:
            break;
    }
    if (!ok || !image.pixels) return -1;
    // Ownership leaves the unique_ptr here, so nothing after this line may fail without freeing
    // the array.
    outPixels = image.pixels.release();
    outWidth = image.width;
    outHeight = image.height;
    outKind = image.hasAlpha ? 3 : 2;
    // Alpha bytes become fractions of 1: a smallest alpha of 51 gives 0.2.
    outMinAlpha = image.hasAlpha ? image.minAlpha / 255.0f : 1.0f;
    outMaxAlpha = image.hasAlpha ? image.maxAlpha / 255.0f : 1.0f;
    return zr::kOk;
}

}  // namespace

int32_t ZLoadImageFileGdiplus(const CZFilePath& path, uint8_t*& outPixels, int32_t& outWidth,
                              int32_t& outHeight, int32_t& outKind, float& outMinAlpha, float& outMaxAlpha) {
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    if (ZReadFileContents(path, size, data) != zr::kOk) return -1;
    return DecodeEncoded({data.get(), size}, outPixels, outWidth, outHeight, outKind, outMinAlpha,
                         outMaxAlpha);
}

int32_t ZLoadImageMemoryGdiplus(int32_t size, const uint8_t* bytes, uint8_t*& outPixels, int32_t& outWidth,
                                int32_t& outHeight, int32_t& outKind, float& outMinAlpha,
                                float& outMaxAlpha) {
    // A negative size has to stop here, because the cast below would turn it into a huge length.
    if (size <= 0 || !bytes) return -1;
    return DecodeEncoded({bytes, static_cast<size_t>(size)}, outPixels, outWidth, outHeight, outKind,
                         outMinAlpha, outMaxAlpha);
}

// ---------------------------------------------------------------- stretching

namespace {

// The source pixels an output pixel covers along one axis, with the share
// of its footprint each one takes (the shares sum to 1).
struct Footprint {
    int32_t first = 0;
    std::vector<double> weights;
};

// Splits used source pixels, beginning at start, into count equal spans. With 3 pixels onto 2,
// each span is 1.5 wide: output 0 takes pixel 0 with weight 2/3 and pixel 1 with 1/3, output 1
// takes pixel 1 with 1/3 and pixel 2 with 2/3. When enlarging, a span inside one pixel gets that
// pixel with weight 1.
std::vector<Footprint> Footprints(int32_t start, int32_t used, int32_t count) {
    std::vector<Footprint> out(static_cast<size_t>(count));
    const double scale = static_cast<double>(used) / count;
    for (int32_t i = 0; i < count; ++i) {
        const double lo = i * scale;
        const double hi = (i + 1) * scale;
        const auto first = static_cast<int32_t>(std::floor(lo));
        // Rounding can push hi slightly past used; the limit keeps the last span from reading
        // beyond the cropped part.
        const auto last = std::min(used - 1, static_cast<int32_t>(std::ceil(hi)) - 1);
        Footprint& f = out[static_cast<size_t>(i)];
        f.first = start + first;
        for (int32_t s = first; s <= last; ++s)
            f.weights.push_back((std::min<double>(hi, s + 1) - std::max<double>(lo, s)) / scale);
    }
    return out;
}

}  // namespace

int32_t ZStretchPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind, bool paddedRows,
                       uint8_t*& outPixels, int32_t newWidth, int32_t newHeight) {
    const int32_t bpp = ZBytesPerPixel(kind);
    if (!pixels || bpp <= 0 || width <= 0 || height <= 0 || !ZImageSizeAllowed(newWidth, newHeight))
        return -1;
    // The centred part of the source with the destination's aspect ratio.
    const double d = static_cast<double>(newWidth) / newHeight;
    const double a = static_cast<double>(width) / height;
    int32_t usedW = width, usedH = height, x0 = 0, y0 = 0;
    // A destination narrower in shape than the source loses columns: 400 x 300 onto 100 x 100 uses
    // 300 columns from x0 = 50. The clamp keeps at least one column for extreme shapes, where the
    // product truncates to 0.
    if (d < a) {
        usedW = std::clamp(static_cast<int32_t>(height * d), 1, width);
        x0 = (width - usedW) / 2;
    } else {
        // Otherwise rows are cut: 300 x 400 onto 100 x 100 uses 300 rows from y0 = 50.
        usedH = std::clamp(static_cast<int32_t>(width / d), 1, height);
        y0 = (height - usedH) / 2;
    }
    const int64_t inStride = RowStride(width, kind, paddedRows);
    const int64_t outStride = RowStride(newWidth, kind, paddedRows);
    const std::vector<Footprint> across = Footprints(x0, usedW, newWidth);
    const std::vector<Footprint> down = Footprints(y0, usedH, newHeight);

    // Horizontal pass over the rows used, then the vertical one.
    std::vector<double> rows;
    // The intermediate values stay doubles so that rounding happens once, after the second pass.
    // At 8 bytes per channel value this table can be far larger than the image, hence the handling
    // of a failed allocation.
    try {
        rows.assign(static_cast<size_t>(usedH) * newWidth * bpp, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int32_t y = 0; y < usedH; ++y) {
        const uint8_t* in = pixels + (y0 + y) * inStride;
        double* row = rows.data() + static_cast<size_t>(y) * newWidth * bpp;
        for (int32_t x = 0; x < newWidth; ++x) {
            const Footprint& f = across[static_cast<size_t>(x)];
            for (int32_t c = 0; c < bpp; ++c) {
                double sum = 0.0;
                for (size_t k = 0; k < f.weights.size(); ++k)
                    sum += f.weights[k] * in[(f.first + static_cast<int64_t>(k)) * bpp + c];
                row[x * bpp + c] = sum;
            }
        }
    }
    uint8_t* out = nullptr;
    ZNewArray(out, static_cast<size_t>(outStride * newHeight));
    if (!out) return -1;
    // Clears the padding bytes, which the loops below do not write.
    std::memset(out, 0, static_cast<size_t>(outStride * newHeight));
    const int64_t rowValues = int64_t{newWidth} * bpp;
    for (int32_t y = 0; y < newHeight; ++y) {
        // Footprints count from the source's first row, but rows begins at source row y0, so y0 is
        // subtracted in the index below.
        const Footprint& f = down[static_cast<size_t>(y)];
        uint8_t* dst = out + y * outStride;
        for (int64_t i = 0; i < rowValues; ++i) {
            double sum = 0.0;
            for (size_t k = 0; k < f.weights.size(); ++k)
                sum += f.weights[k] *
                       rows[static_cast<size_t>((f.first - y0 + static_cast<int64_t>(k)) * rowValues + i)];
            // Rounds to nearest; the clamp absorbs tiny errors in the sum of the weights.
            dst[i] = static_cast<uint8_t>(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
        }
    }
    outPixels = out;
    return zr::kOk;
}

// ---------------------------------------------------------------- Paeth filter

uint8_t ZPaethPredictor(uint8_t left, uint8_t up, uint8_t upperLeft) {
    // Worked in int, as the estimate can leave the byte range. For left 10, up 20 and upperLeft 12
    // it is 18, at distances 8, 2 and 6, so up is chosen.
    const int p = left + up - upperLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - up);
    const int pc = std::abs(p - upperLeft);
    // Ties go to left, then up. Filter and unfilter rely on the same order, and changing it would
    // make stored images unreadable.
    if (pa <= pb && pa <= pc) return left;
    if (pb <= pc) return up;
    return upperLeft;
}

void ZPaethFilterRows(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel) {
    if (!pixels || width <= 0 || height <= 0 || bytesPerPixel <= 0) return;
    const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    // Each row is predicted from the unfiltered previous row, kept aside.
    std::vector<uint8_t> prev(stride, 0), cur(stride);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + stride * y;
        // The row is overwritten with differences as it goes, so the original bytes needed for
        // left are read from this copy.
        std::memcpy(cur.data(), row, stride);
        for (size_t i = 0; i < stride; ++i) {
            // The left neighbour is the same channel one pixel back; the first pixel of a row has
            // none and uses 0.
            const uint8_t left = i >= bpp ? cur[i - bpp] : 0;
            const uint8_t upperLeft = i >= bpp ? prev[i - bpp] : 0;
            // Wraps modulo 256: value 5 with prediction 10 is stored as 251, and unfiltering adds
            // 251 + 10 = 261, which is 5 again.
            row[i] = static_cast<uint8_t>(cur[i] - ZPaethPredictor(left, prev[i], upperLeft));
        }
        // The untouched copy becomes the previous row; the other vector is overwritten in the next
        // round.
        prev.swap(cur);
    }
}

void ZPaethUnfilterRows(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel) {
    if (!pixels || width <= 0 || height <= 0 || bytesPerPixel <= 0) return;
    const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    // Rows and bytes must run in ascending order: each prediction reads bytes to the left and in
    // the row before that have already been restored in place, so no copies are needed.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + stride * y;
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const uint8_t left = i >= bpp ? row[i - bpp] : 0;
            const uint8_t above = up ? up[i] : 0;
            const uint8_t upperLeft = (up && i >= bpp) ? up[i - bpp] : 0;
            row[i] = static_cast<uint8_t>(row[i] + ZPaethPredictor(left, above, upperLeft));
        }
    }
}
