// Rendering a 120-character statistics line again with a variable font
// bitmap (the overlay's per-frame work) against FreeType's glyph caches
// drawing the same line in mono at the same size. Target: at most 1.5
// times the yardstick.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include "render/overlays/FontBitmap.h"

#include <string>
#include <vector>

namespace {

// Two statistics lines of 120 characters, alternated so that every
// rendering draws a text other than the last.
std::string Line(int frame) {
    std::string text =
        frame ? "[Time: 1234.5 s] [Rate: 19.8 / 20.0 fps] [HW:4] [Itm: 12] [Obj: 1,204] [Prc: 37] "
              : "[Time: 1234.6 s] [Rate: 20.1 / 20.0 fps] [HW:4] [Itm: 12] [Obj: 1,204] [Prc: 37] ";
    text += "[Tri: 1,048,576] [Bld: v5.0.7]";
    text.resize(120, ' ');
    return text;
}

// FreeType's cache subsystem as a renderer of the line would use it: each
// character's glyph through the character-map cache and its mono bitmap
// through the small-bitmap cache (rendered once, then looked up), the line
// measured from the cached advances, a one-bit bitmap of its width cleared
// and every glyph drawn into it a byte at a time.
struct ZCachedFace {
    std::string path;
    int32_t index = 0;
};

FT_Error OpenCachedFace(FTC_FaceID id, FT_Library library, FT_Pointer, FT_Face* face) {
    const auto* f = static_cast<const ZCachedFace*>(id);
    return FT_New_Face(library, f->path.c_str(), f->index, face);
}

void FreeTypeCachedLine(benchmark::State& state) {
    ZCachedFace font;
    ZFindFontFile(CZFontBitmap::kDefaultFace, 0, font.path, font.index);
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FTC_Manager manager = nullptr;
    FTC_CMapCache charMaps = nullptr;
    FTC_SBitCache bitmaps = nullptr;
    if (FTC_Manager_New(library, 0, 0, 0, OpenCachedFace, nullptr, &manager) ||
        FTC_CMapCache_New(manager, &charMaps) || FTC_SBitCache_New(manager, &bitmaps)) {
        if (manager) FTC_Manager_Done(manager);
        FT_Done_FreeType(library);
        state.SkipWithError("no FreeType cache");
        return;
    }
    FTC_ImageTypeRec type{};
    type.face_id = &font;
    type.width = 0;
    type.height = static_cast<FT_UInt>(ZPointsToPixels(CZFontBitmap::kDefaultPoints));
    type.flags = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;
    FTC_ScalerRec scaler{&font, type.width, type.height, 1, 0, 0};
    FT_Size size = nullptr;
    const std::string lines[2] = {Line(0), Line(1)};
    // Each glyph's cache node is held until the line is drawn: an unheld
    // node may be flushed by the next lookup, its bitmap with it.
    FTC_SBit glyphs[128];
    FTC_Node nodes[128];
    // Every glyph of both lines is looked up once before the rounds, so
    // that the rounds need not check for errors.
    bool found = FTC_Manager_LookupSize(manager, &scaler, &size) == 0;
    for (const std::string& text : lines)
        for (size_t i = 0; found && i < text.size(); ++i) {
            const FT_UInt glyph =
                FTC_CMapCache_Lookup(charMaps, &font, -1, static_cast<unsigned char>(text[i]));
            found = FTC_SBitCache_Lookup(bitmaps, &type, glyph, &glyphs[i], &nodes[i]) == 0;
            if (found) FTC_Node_Unref(nodes[i], manager);
        }
    if (!found) {
        FTC_Manager_Done(manager);
        FT_Done_FreeType(library);
        state.SkipWithError("no face or glyph");
        return;
    }
    const int32_t ascent = static_cast<int32_t>(size->metrics.ascender >> 6);
    const int32_t height = ascent - static_cast<int32_t>(size->metrics.descender >> 6);
    std::vector<uint8_t> bits;
    int frame = 0;
    for (auto _ : state) {
        const std::string& text = lines[frame ^= 1];
        int32_t width = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const FT_UInt glyph =
                FTC_CMapCache_Lookup(charMaps, &font, -1, static_cast<unsigned char>(text[i]));
            FTC_SBitCache_Lookup(bitmaps, &type, glyph, &glyphs[i], &nodes[i]);
            width += glyphs[i]->xadvance;
        }
        const int32_t rowBytes = (width + 31) / 32 * 4;
        bits.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
        int32_t pen = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const FTC_SBit g = glyphs[i];
            for (int32_t gy = 0; gy < g->height; ++gy) {
                const int32_t row = ascent - g->top + gy;
                if (row < 0 || row >= height) continue;
                const uint8_t* src = g->buffer + static_cast<ptrdiff_t>(gy) * g->pitch;
                uint8_t* dst = &bits[static_cast<size_t>(row) * static_cast<size_t>(rowBytes)];
                for (int32_t k = 0; k < (g->width + 7) / 8; ++k) {
                    const int32_t x = pen + g->left + 8 * k;
                    if (x < 0 || x / 8 + 1 >= rowBytes) continue;
                    const int32_t shift = x % 8;
                    dst[x / 8] |= static_cast<uint8_t>(src[k] >> shift);
                    if (shift) dst[x / 8 + 1] |= static_cast<uint8_t>(src[k] << (8 - shift));
                }
            }
            pen += g->xadvance;
        }
        for (size_t i = 0; i < text.size(); ++i) FTC_Node_Unref(nodes[i], manager);
        benchmark::DoNotOptimize(bits.data());
    }
    FTC_Manager_Done(manager);
    FT_Done_FreeType(library);
}

void StatisticsLineSetText(benchmark::State& state) {
    CZFontVarBitmap bitmap;
    if (bitmap.RenderDefaultFont(4, "") != 7) {
        state.SkipWithError("no font");
        return;
    }
    const std::string lines[2] = {Line(0), Line(1)};
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bitmap.SetText(lines[frame ^= 1].c_str()));
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.5;
    state.counters["width"] = bitmap.GetWidth();
}

}  // namespace

BENCHMARK(FreeTypeCachedLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(StatisticsLineSetText)->Unit(benchmark::kMicrosecond);
