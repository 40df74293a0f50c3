// Rendering a 120-character statistics line again with a variable font
// bitmap (the overlay's per-frame work) against FreeType loading and
// rasterising the same 120 glyphs in mono from one open face at the same
// size, the least any rendering of the line does. Target: at most 1.5 times
// the yardstick.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "render/overlays/FontBitmap.h"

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

void FreeTypeMonoGlyphs(benchmark::State& state) {
    std::string path;
    int32_t index = 0;
    ZFindFontFile(CZFontBitmap::kDefaultFace, 0, path, index);
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Face(library, path.c_str(), index, &face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ZPointsToPixels(CZFontBitmap::kDefaultPoints)));
    const std::string lines[2] = {Line(0), Line(1)};
    int frame = 0;
    for (auto _ : state) {
        int64_t ink = 0;
        for (const char c : lines[frame ^= 1]) {
            FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
            ink += face->glyph->bitmap.rows;
        }
        benchmark::DoNotOptimize(ink);
    }
    FT_Done_Face(face);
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

BENCHMARK(FreeTypeMonoGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(StatisticsLineSetText)->Unit(benchmark::kMicrosecond);
