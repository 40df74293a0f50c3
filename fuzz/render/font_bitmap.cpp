// Feeds arbitrary texts, faces, sizes and styles to the bitmap fonts: a
// one-off rendering, quarter turns of it, and a variable bitmap rendered
// once and given new texts. Layout of an input: byte 0 the face (its low
// three bits: one of six families, or a face name taken from the input) and
// the turns (bits 3-5); byte 1 the style (any value; 0-3 are the styles);
// byte 2 the points as a signed byte, or with bit 6 of byte 0 set a size
// between 1000 and 3047 points (past the largest height a text may ask
// for); then texts separated by zero bytes: the face name when asked, the
// one-off text, the variable bitmap's first text and its later ones.
// Turns are taken only of images up to four million pixels, each turn
// walking every pixel.
#include "render/overlays/FontBitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Texts at the largest sizes make bitmaps of megabytes, and each face is
// opened anew: what a run frees would fill AddressSanitizer's default
// quarantine and, with it, the run's memory limit. A smaller quarantine
// still catches a use after free within many runs.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

namespace {

constexpr const char* kFaces[] = {"MS Sans Serif", "Times New Roman", "Courier New", "Verdana", "", "Symbol"};
constexpr int64_t kMaxTurnedPixels = 4 << 20;

void Check(const CZFontBitmap& b) {
    const ZTextBitmap& bits = b.GetBitmap();
    if (bits.bits.empty()) return;
    // The bits cover the image their size says.
    if (bits.bits.size() < size_t(ZTextBitmap::RowBytes(bits.width)) * size_t(bits.height)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t control = data[0];
    const int32_t style = static_cast<int8_t>(data[1]);
    const int32_t points = (control & 0x40) ? 1000 + ((data[2] << 3) | (control >> 7))
                                            : static_cast<int32_t>(static_cast<int8_t>(data[2]));
    std::vector<std::string> texts;
    std::string piece;
    for (size_t i = 3; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(static_cast<char>(data[i]));
        }
    }
    texts.push_back(piece);
    size_t next = 0;
    const auto take = [&]() -> const char* { return next < texts.size() ? texts[next++].c_str() : nullptr; };

    const uint8_t faceChoice = control & 7;
    std::string face = faceChoice < 6 ? kFaces[faceChoice] : "";
    if (faceChoice >= 6) {
        const char* named = take();
        face = named ? named : "";
    }

    CZFontBitmap once;
    (void)once.Render(face.c_str(), style, points, take());
    Check(once);
    const int turns = (control >> 3) & 7;
    if (int64_t{once.GetWidth()} * once.GetHeight() <= kMaxTurnedPixels) {
        for (int t = 0; t < turns; ++t) {
            once.Rotate90((t & 1) == 0);
            Check(once);
        }
    }
    (void)once.RenderDefaultFont(style, take());

    CZFontVarBitmap var;
    if (var.Render(face.c_str(), style, points, take()) == 7) {
        for (const char* text = take(); text; text = take()) {
            (void)var.SetText(text);
            Check(var);
        }
        (void)var.Render(face.c_str(), style, points, "again");
        var.Release();
        (void)var.SetText("after");
    }
    return 0;
}
