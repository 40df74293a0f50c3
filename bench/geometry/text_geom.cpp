// Rebuilding the mesh of a 1,000-character extruded text (flattening,
// bridging, ear clipping and walls from the held outlines) against FreeType
// loading and decomposing the same 1,000 glyphs, the least any outline
// reader does. Target: at most 25 times the yardstick.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "geometry/text/GlyphFont.h"
#include "geometry/text/TextGeom.h"

#include <string>

namespace {

// The line has 63 characters, so the loop stops after 16 copies, at 1,008, and the resize cuts the
// text to exactly 1,000.
std::string Text() {
    const std::string line = "The quick brown fox jumps over the lazy dog, 0123456789 times! ";
    std::string text;
    while (text.size() < 1000) text += line;
    text.resize(1000);
    return text;
}

// The comma expression counts the segment and then returns 0. FreeType stops decomposing an
// outline when a callback returns anything else.
int CountMove(const FT_Vector*, void* user) {
    return ++*static_cast<int*>(user), 0;
}
int CountLine(const FT_Vector*, void* user) {
    return ++*static_cast<int*>(user), 0;
}
int CountConic(const FT_Vector*, const FT_Vector*, void* user) {
    return ++*static_cast<int*>(user), 0;
}
int CountCubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* user) {
    return ++*static_cast<int*>(user), 0;
}

void FreeTypeDecompose(benchmark::State& state) {
    CZOutlineFont font;
    // Used only to find the font file and face index for the same face name that the text mesh
    // asks for.
    font.Open("Arial", 0, 2048);
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Face(library, font.GetFilePath().c_str(), font.GetFaceIndex(), &face);
    FT_Set_Pixel_Sizes(face, 0, 2048);
    const std::string text = Text();
    // The two trailing zeros are the shift and delta, so the outline coordinates reach the
    // callbacks unchanged.
    const FT_Outline_Funcs funcs{CountMove, CountLine, CountConic, CountCubic, 0, 0};
    for (auto _ : state) {
        int segments = 0;
        for (char c : text) {
            // The cast keeps character codes from going negative where char is signed. Each load
            // replaces the face's single glyph slot, so the outline must be decomposed before the
            // next load.
            FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &segments);
        }
        benchmark::DoNotOptimize(segments);
    }
    // The face goes before the library that owns it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void TextMeshRebuild(benchmark::State& state) {
    CZTextGeom text;
    text.SetString(ztextparam::kFaceName, 0, "Arial");
    text.SetBool(ztextparam::kExtruded, true);
    text.SetString(ztextparam::kText, 0, Text().c_str());
    { CZGeometryLock lock(text, zgeom::kCounts); }
    for (auto _ : state) {
        // Requested on every pass and before the lock, since it is the lock that brings the mesh
        // up to date. Without it, a pass with unchanged text would have nothing to rebuild.
        text.SetForceRegeneration(true);
        CZGeometryLock lock(text, zgeom::kCounts);
        benchmark::DoNotOptimize(text.GetTriangleCount());
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 25;
    state.counters["vertices"] = text.GetVertexCount();
}

}  // namespace

// This order gives the yardstick index 0, which TextMeshRebuild refers to.
BENCHMARK(FreeTypeDecompose)->Unit(benchmark::kMillisecond);
BENCHMARK(TextMeshRebuild)->Unit(benchmark::kMillisecond);
