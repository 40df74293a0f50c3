// Decoding 2048 x 2048 images through the engine's memory entry against each
// library's own plain decode loop over the same bytes, into a new array as
// every decode makes one (libtiff's: its whole-image RGBA reader), and the
// GIF decoder against giflib's DGifSlurp, both sides in every round (the
// median of the rounds' ratios). Targets: within 1.2x for JPEG, PNG and TIFF,
// within 1.5x for GIF.
#include "bench/BenchPicture.h"
#include "bench/Interleaved.h"
#include "render/media/GifFile.h"
#include "render/media/ImageBuffer.h"
#include "tests/render/media/LibjpegReference.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Encodes one shared test picture as JPEG, PNG, TIFF and GIF, then times the engine's decoder and
// the format's own library on those same bytes. Each encoded file is built on first use and kept
// in a function-local static, so both sides and later rounds read identical input. The Figure_
// functions pair an engine decode with a library decode and hand both to Interleave, which times
// them back to back and reports their ratio against a limit. Library decodes return nothing, so
// only an engine failure stops a run.
constexpr int kSize = zbench::kPictureSize;
using zbench::Picture;

std::vector<uint8_t> EncodePng() {
    return zbench::EncodePicturePng(false);
}

std::vector<uint8_t> EncodeJpeg() {
    return mediatest::LibjpegEncode(Picture(), kSize, kSize, 85);
}

// Writes through a temporary file and reads it back, so the result is plain bytes in memory. An
// empty vector means that the temporary file could not be made or read back whole.
std::vector<uint8_t> EncodeTiff() {
    // A writable array, because mkstemp replaces the X characters in place with the name it
    // picked.
    char name[] = "/tmp/varnel-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    TIFF* tif = TIFFFdOpen(fd, name, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSize);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSize);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Sixteen rows to a strip gives 2048 / 16 = 128 separately compressed LZW strips. The layout
    // tags must all be set before the first scanline is written.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < kSize; ++y)
        TIFFWriteScanline(tif, const_cast<uint8_t*>(Picture().data() + size_t(y) * kSize * 3),
                          static_cast<uint32_t>(y), 0);
    // Closing writes the TIFF directory and closes the descriptor, so it has to come before the
    // file is read back.
    TIFFClose(tif);
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(name, "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    std::remove(name);
    return bytes;
}

std::vector<uint8_t> EncodeGif() {
    std::vector<uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &file,
        [](GifFileType* g, const GifByteType* d, int n) {
            // UserData is the pointer given to EGifOpen, here the output vector. Returning n tells
            // giflib that every byte was taken; a smaller count would be treated as a write error.
            auto* f = static_cast<std::vector<uint8_t>*>(g->UserData);
            f->insert(f->end(), d, d + n);
            return n;
        },
        &error);
    std::vector<GifColorType> colors(256);
    // The colours only need to differ from each other. The blue value wraps at 256: entry 40 gets
    // 280 - 256 = 24.
    for (int i = 0; i < 256; ++i)
        colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                          static_cast<GifByteType>(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifPutScreenDesc(gif, kSize, kSize, 8, 0, map);
    // The null colour map makes the image use the global one from the screen descriptor.
    EGifPutImageDesc(gif, 0, 0, kSize, kSize, false, nullptr);
    std::vector<GifPixelType> row(kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const size_t at = (static_cast<size_t>(y) * kSize + x) * 3;
            // Packs five bits of red and three of green into a palette index. Red 200 and green
            // 100 give 25 * 8 + 3 = 203; the largest result is 248 + 7 = 255, so it always fits
            // the 256 entries.
            row[static_cast<size_t>(x)] =
                static_cast<GifPixelType>((Picture()[at] / 8) * 8 + Picture()[at + 1] / 32);
        }
        EGifPutLine(gif, row.data(), kSize);
    }
    // The closing call writes the GIF trailer, so the vector is a complete file only after it.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

const std::vector<uint8_t>& Jpeg() {
    static const auto b = EncodeJpeg();
    return b;
}
const std::vector<uint8_t>& Png() {
    static const auto b = EncodePng();
    return b;
}
const std::vector<uint8_t>& Tiff() {
    static const auto b = EncodeTiff();
    return b;
}
const std::vector<uint8_t>& Gif() {
    static const auto b = EncodeGif();
    return b;
}

// One decode through the engine's memory entry; false when it fails.
bool EngineDecodeOnce(const std::vector<uint8_t>& bytes) {
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0, kind = 0;
    float lo = 0, hi = 0;
    const bool ok = ZLoadImageMemoryGdiplus(static_cast<int32_t>(bytes.size()), bytes.data(), pixels, w, h,
                                            kind, lo, hi) == 7;
    benchmark::DoNotOptimize(pixels);
    // Released inside the timed call, since the library loops also free their output arrays within
    // theirs. It runs on failure too, when pixels may still be null.
    ZDeleteArray(pixels);
    return ok;
}

// Each round decodes the image through the engine, then through the
// library's own loop; both run on the calling thread alone and are timed by
// its processor time.
template <typename Ours, typename Theirs>
void Interleave(benchmark::State& state, Ours ours, Theirs theirs, double limit, const std::string& label) {
    zbench::ZRounds rounds;
    for (auto _ : state) {
        bool ok = true;
        const double a = zbench::ThreadSecondsOf([&] { ok = ours(); });
        if (!ok) return state.SkipWithError("decode failed");
        const double b = zbench::ThreadSecondsOf(theirs);
        // The time shown for the benchmark is the engine's alone; the library's time enters only
        // through the ratio.
        state.SetIterationTime(a);
        rounds.Add(a, b);
    }
    zbench::ReportRatio(state, rounds, limit, label + ", same rounds");
}

void LibjpegDecode() {
    const auto& bytes = Jpeg();
    {
        std::unique_ptr<uint8_t[]> out(new uint8_t[size_t{kSize} * kSize * 3]);
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error handler must be in place before the decompressor is created, as creation can
        // already report errors. The standard handler ends the process on a fatal error.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        // The output colour space can be chosen only between reading the header, which sets a
        // default, and starting the decompression.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // libjpeg advances output_scanline itself, so the row address follows from it:
            // scanline 2 starts at byte 2 * 2048 * 3 = 12288.
            JSAMPROW row = out.get() + cinfo.output_scanline * size_t{kSize} * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.get());
    }
}
void Figure_Jpeg(benchmark::State& state) {
    Interleave(
        state, [] { return EngineDecodeOnce(Jpeg()); }, LibjpegDecode, 1.2,
        "libjpeg-turbo's scanline loop into a new array");
}

void LibpngDecode() {
    const auto& bytes = Png();
    std::vector<png_bytep> rows(kSize);
    {
        std::unique_ptr<uint8_t[]> out(new uint8_t[size_t{kSize} * kSize * 3]);
        // libpng writes straight into these row addresses. No transformations are requested, so
        // the three bytes per pixel rely on the file being 8-bit RGB.
        for (int y = 0; y < kSize; ++y) rows[static_cast<size_t>(y)] = out.get() + size_t(y) * kSize * 3;
        struct Src {
            const uint8_t* p;
            size_t left;
        } src{bytes.data(), bytes.size()};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &src, [](png_structp p, png_bytep d, png_size_t n) {
            auto* s = static_cast<Src*>(png_get_io_ptr(p));
            // png_error does not return, so the copy below never runs past the end of the input.
            if (n > s->left) png_error(p, "short");
            std::memcpy(d, s->p, n);
            s->p += n;
            s->left -= n;
        });
        png_read_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(out.get());
    }
}
void Figure_Png(benchmark::State& state) {
    Interleave(
        state, [] { return EngineDecodeOnce(Png()); }, LibpngDecode, 1.2,
        "libpng's whole-image read into a new array");
}

void LibtiffDecode() {
    const auto& bytes = Tiff();
    struct Src {
        const std::vector<uint8_t>* b;
        toff_t pos;
    };
    {
        Src src{&bytes, 0};
        // The "m" in the mode turns off memory mapping, so libtiff fetches the data through the
        // read and seek callbacks.
        TIFF* tif = TIFFClientOpen(
            "bench", "rm", &src,
            [](thandle_t h, void* buf, tmsize_t n) -> tmsize_t {
                auto* s = static_cast<Src*>(h);
                const toff_t left = s->b->size() - s->pos;
                // A request beyond the end is cut to what remains: asking for 100 bytes with 40
                // left copies and returns 40.
                const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), left);
                std::memcpy(buf, s->b->data() + s->pos, count);
                s->pos += count;
                return static_cast<tmsize_t>(count);
            },
            [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; },
            [](thandle_t h, toff_t off, int whence) -> toff_t {
                auto* s = static_cast<Src*>(h);
                // Offsets are unsigned, so a negative one arrives as a huge value and the addition
                // wraps round to the right place: -8 from the end gives size - 8.
                s->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? s->pos + off : s->b->size() + off;
                return s->pos;
            },
            [](thandle_t) { return 0; },
            [](thandle_t h) -> toff_t { return static_cast<Src*>(h)->b->size(); },
            [](thandle_t h, void** base, toff_t* size) {
                auto* s = static_cast<Src*>(h);
                *base = const_cast<uint8_t*>(s->b->data());
                *size = s->b->size();
                return 1;
            },
            [](thandle_t, void*, toff_t) {});
        std::unique_ptr<uint32_t[]> raster(new uint32_t[size_t{kSize} * kSize]);
        // Fills one packed 32-bit RGBA value per pixel, with the bottom row first. The final 1
        // makes libtiff stop at the first decoding error.
        TIFFReadRGBAImageOriented(tif, kSize, kSize, raster.get(), ORIENTATION_BOTLEFT, 1);
        TIFFClose(tif);
        benchmark::DoNotOptimize(raster.get());
    }
}
void Figure_Tiff(benchmark::State& state) {
    Interleave(
        state, [] { return EngineDecodeOnce(Tiff()); }, LibtiffDecode, 1.2,
        "libtiff's whole-image RGBA read into a new array");
}

void GiflibDecode() {
    const auto& bytes = Gif();
    struct Src {
        const uint8_t* p;
        size_t left;
    };
    {
        Src src{bytes.data(), bytes.size()};
        int error = 0;
        GifFileType* gif = DGifOpen(
            &src,
            [](GifFileType* g, GifByteType* d, int n) {
                auto* s = static_cast<Src*>(g->UserData);
                // A short count is how giflib learns that the input has ended.
                const size_t take = std::min<size_t>(static_cast<size_t>(n), s->left);
                std::memcpy(d, s->p, take);
                s->p += take;
                s->left -= take;
                return static_cast<int>(take);
            },
            &error);
        // Reads the whole file into SavedImages, where the raster holds one palette index per
        // pixel rather than RGB. DGifCloseFile frees it, so the result is used before that call.
        DGifSlurp(gif);
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
}
void Figure_Gif(benchmark::State& state) {
    const auto decode = [] {
        // Declared inside the lambda so that building and destroying the decoder count towards
        // each round, as opening and closing do for giflib. LoadFromMemory signals success with 1,
        // unlike the memory entry's 7.
        CZGifFile gif;
        if (gif.LoadFromMemory(Gif()) != 1) return false;
        benchmark::DoNotOptimize(gif.GetFrame(0));
        return true;
    };
    Interleave(state, decode, GiflibDecode, 1.5, "giflib's DGifSlurp");
}

}  // namespace

// Manual time is needed because Interleave supplies its own measurement for each iteration. The
// fixed count gives 15 engine and library pairs, however long a decode takes.
BENCHMARK(Figure_Jpeg)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_Png)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_Tiff)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_Gif)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
