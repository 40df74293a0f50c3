#include "platform/images/ImageDecoder.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

// The JPEG and PNG libraries report errors by a long jump back into the
// decoding function. Those functions therefore hold only plain pointers and
// scalars across the jump (no object with a destructor) and free by hand.

ZImageFormat ZDetectImageFormat(std::span<const uint8_t> b) {
    const auto starts = [&](std::initializer_list<uint8_t> sig) {
        return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF})) return ZImageFormat::Jpeg;
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ZImageFormat::Png;
    if (starts({'G', 'I', 'F'})) return ZImageFormat::Gif;
    if (starts({'B', 'M'})) return ZImageFormat::Bmp;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
        starts({'M', 'M', 0, 43}))
        return ZImageFormat::Tiff;
    return ZImageFormat::Unknown;
}

std::unique_ptr<uint8_t[]> ZAllocImagePixels(int64_t width, int64_t height, int32_t bytesPerPixel) {
    if (!ZImageSizeAllowed(width, height) || bytesPerPixel <= 0 || bytesPerPixel > 8) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow)
                                          uint8_t[static_cast<size_t>(width * height * bytesPerPixel)]);
}

void ZScanAlphaRange(ZDecodedImage& image) {
    image.minAlpha = 255;
    image.maxAlpha = 255;
    if (!image.hasAlpha || !image.pixels) return;
    uint8_t lo = 255, hi = 0;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    const uint8_t* p = image.pixels.get() + 3;
    for (size_t i = 0; i < count; ++i, p += 4) {
        lo = std::min(lo, *p);
        hi = std::max(hi, *p);
    }
    image.minAlpha = lo;
    image.maxAlpha = hi;
}

// ---------------------------------------------------------------- JPEG

namespace {

struct JpegDecodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void JpegDecodeErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegDecodeError*>(cinfo->err)->jump, 1);
}

// Warnings are ignored except the end of the data inside the image: the
// library would pad such a file with grey, and a truncated file fails.
void JpegDecodeMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegDecodeErrorExit(cinfo);
}

// A progressive file may hold any number of scans, each of which the library
// runs over the whole coefficient buffer, so a small file of empty scans
// could keep it busy for minutes. Real encoders write ten or so.
constexpr int kJpegMaxScans = 500;

void JpegProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMaxScans)
        JpegDecodeErrorExit(cinfo);
}

// CMYK as Adobe writes it (inverted, so 255 is no ink) to RGB.
void CmykRowToRgb(const uint8_t* in, uint8_t* out, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        const int c = inverted ? in[0] : 255 - in[0];
        const int m = inverted ? in[1] : 255 - in[1];
        const int y = inverted ? in[2] : 255 - in[2];
        const int k = inverted ? in[3] : 255 - in[3];
        out[0] = static_cast<uint8_t>((c * k + 127) / 255);
        out[1] = static_cast<uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
}

}  // namespace

bool ZDecodeJpeg(std::span<const uint8_t> bytes, ZDecodedImage& out) {
    if (bytes.size() < 4 || bytes.size() > 0xFFFFFFFFu) return false;
    jpeg_decompress_struct cinfo;
    JpegDecodeError err;
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile cmykRow = nullptr;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegDecodeErrorExit;
    err.pub.emit_message = JpegDecodeMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete[] pixels;
        delete[] cmykRow;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    cinfo.progress = &progress;
    // Beyond the output, the library's own buffers (whole coefficient
    // arrays for a progressive file) stay within what the largest allowed
    // image needs; past that it fails rather than asking for more.
    cinfo.mem->max_memory_to_use = static_cast<long>(kZMaxImagePixels * 8);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!ZImageSizeAllowed(cinfo.image_width, cinfo.image_height))
        JpegDecodeErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;
    if (!ZImageSizeAllowed(width, height) || cinfo.output_components != (cmyk ? 4 : 3))
        JpegDecodeErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    pixels = ZAllocImagePixels(width, height, 3).release();
    if (cmyk) cmykRow = new (std::nothrow) uint8_t[static_cast<size_t>(width) * 4];
    if (!pixels || (cmyk && !cmykRow)) JpegDecodeErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    const size_t stride = static_cast<size_t>(width) * 3;
    while (cinfo.output_scanline < height) {
        uint8_t* row = pixels + (height - 1 - cinfo.output_scanline) * stride;
        JSAMPROW target = cmyk ? cmykRow : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1)
            JpegDecodeErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        if (cmyk) CmykRowToRgb(cmykRow, row, width, cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete[] cmykRow;
    out.pixels.reset(pixels);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.hasAlpha = false;
    out.minAlpha = out.maxAlpha = 255;
    return true;
}

// ---------------------------------------------------------------- PNG

namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void PngRead(png_structp png, png_bytep target, png_size_t count) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > src->size - src->pos) png_error(png, "truncated");
    std::memcpy(target, src->data + src->pos, count);
    src->pos += count;
}

[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// The longest chunk other than image data the decoder takes. The library
// reads a text, palette or calibration chunk whole into a buffer of the
// length the chunk states, and it only warns when that length is over its
// own limit, so a few bytes could make it claim gigabytes before the data
// turns out to be missing. Image data is read a piece at a time.
constexpr uint32_t kPngChunkLimit = 8'000'000;

uint32_t PngUint32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Walks the chunk list before the library sees any of it: the header chunk
// first, each chunk whole within the bytes there are and within its limit,
// up to the end chunk. A file that fails this would fail in the library too
// (truncated, or a length past the format's 2^31 - 1); only sooner and
// without the allocation.
bool PngChunksBounded(std::span<const uint8_t> bytes) {
    size_t pos = 8;
    for (bool first = true;; first = false) {
        if (bytes.size() - pos < 12) return false;
        const uint32_t length = PngUint32(bytes.data() + pos);
        const uint8_t* type = bytes.data() + pos + 4;
        if (length > 0x7FFFFFFFu || length > bytes.size() - pos - 12) return false;
        if (first && (std::memcmp(type, "IHDR", 4) != 0 || length != 13)) return false;
        if (std::memcmp(type, "IDAT", 4) != 0 && length > kPngChunkLimit) return false;
        pos += 12 + static_cast<size_t>(length);
        if (std::memcmp(type, "IEND", 4) == 0) return true;
    }
}

}  // namespace

bool ZDecodePng(std::span<const uint8_t> bytes, ZDecodedImage& out) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0 || !PngChunksBounded(bytes)) return false;
    PngSource src{bytes.data(), bytes.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        delete[] pixels;
        delete[] rows;
        return false;
    }
    png_set_read_fn(png, &src, PngRead);
    png_set_user_limits(png, static_cast<uint32_t>(kZMaxImageSide), static_cast<uint32_t>(kZMaxImageSide));
    // Compressed text and profiles may inflate past what their chunk states.
    png_set_chunk_malloc_max(png, kPngChunkLimit);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!ZImageSizeAllowed(width, height)) png_error(png, "size");
    const int colorType = png_get_color_type(png, info);
    const bool hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!hasAlpha) png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = hasAlpha ? 4 : 3;
    const size_t stride = static_cast<size_t>(width) * channels;
    if (png_get_rowbytes(png, info) != stride || png_get_channels(png, info) != channels)
        png_error(png, "layout");
    pixels = ZAllocImagePixels(width, height, channels).release();
    rows = new (std::nothrow) png_bytep[height];
    if (!pixels || !rows) png_error(png, "memory");
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + (height - 1 - y) * stride;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    out.pixels.reset(pixels);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.hasAlpha = hasAlpha;
    ZScanAlphaRange(out);
    return true;
}

// ---------------------------------------------------------------- TIFF

namespace {

struct TiffSource {
    const uint8_t* data;
    toff_t size;
    toff_t pos;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TiffSource*>(h);
    if (n <= 0 || s->pos >= s->size) return 0;
    const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, count);
    s->pos += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<TiffSource*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = s->pos;
    else if (whence == SEEK_END)
        base = s->size;
    const toff_t target = base + off;  // libtiff never seeks backwards by wrapping
    if (target < base && whence != SEEK_SET) return static_cast<toff_t>(-1);
    s->pos = target;
    return s->pos;
}
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t h) {
    return static_cast<TiffSource*>(h)->size;
}
int TiffMap(thandle_t h, void** base, toff_t* size) {
    auto* s = static_cast<TiffSource*>(h);
    *base = const_cast<uint8_t*>(s->data);
    *size = s->size;
    return 1;
}
void TiffUnmap(thandle_t, void*, toff_t) {}
int TiffSilent(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

bool ZDecodeTiff(std::span<const uint8_t> bytes, ZDecodedImage& out) {
    if (bytes.size() < 8) return false;
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffSilent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffSilent, nullptr);
    // No single allocation of the library may pass what the largest image needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kZMaxImagePixels * 4));
    TiffSource src{bytes.data(), bytes.size(), 0};
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "rm", &src, TiffRead, TiffWrite,
                                                            TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap,
                                                            options.get()));
    if (!tif) return false;
    char message[1024];
    if (!TIFFRGBAImageOK(tif.get(), message)) return false;
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif.get(), 1, message)) return false;
    const uint32_t width = img.width;
    const uint32_t height = img.height;
    const int alpha = img.alpha;
    // The library fills 32-bit words R | G << 8 | B << 16 | A << 24, which on
    // a little-endian machine are the bytes R, G, B, A in memory.
    auto pixels = ZAllocImagePixels(width, height, 4);
    bool ok = pixels != nullptr;
    if (ok) {
        img.req_orientation = ORIENTATION_BOTLEFT;
        ok = TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(pixels.get()), width, height) != 0;
    }
    TIFFRGBAImageEnd(&img);
    if (!ok) return false;
    static_assert(std::endian::native == std::endian::little, "RGBA words are read as bytes");
    const size_t count = static_cast<size_t>(width) * height;
    uint8_t* p = pixels.get();
    if (alpha != 0) {
        // The reader premultiplies; the engine keeps colours unassociated.
        for (size_t i = 0; i < count; ++i, p += 4) {
            const unsigned a = p[3];
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    } else {
        const uint8_t* s = p;
        for (size_t i = 0; i < count; ++i, s += 4, p += 3) {
            p[0] = s[0];
            p[1] = s[1];
            p[2] = s[2];
        }
    }
    out.pixels = std::move(pixels);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.hasAlpha = alpha != 0;
    ZScanAlphaRange(out);
    return true;
}
