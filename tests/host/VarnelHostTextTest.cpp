// A page changes a 2D text through its named web parameters in varnel-host,
// as a web page would: the stream (tools/fixtures/ivx_2d_text.py) shows
// "Hello" through an image object and binds "Label" to the text and
// "LabelFont" to its font name. The page (MuJS) sets the text, and the next
// frame shows exactly a fresh render of the new text; setting the font name,
// which is not writable, leaves "ZLastError" at -5 and changes nothing.
#include "render/overlays/FontBitmap.h"
#include "tests/TestPaths.h"
#include "tests/host/HostTestPaths.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PngReadback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace varnel_host_text_test {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 64;

using PixelSet = std::set<std::pair<int, int>>;  // (x, row from the top)

PixelSet Normalised(const PixelSet& raw, std::pair<int, int>& outShift) {
    int minX = 1 << 30, minY = 1 << 30;
    for (const auto& [x, y] : raw) minX = std::min(minX, x), minY = std::min(minY, y);
    PixelSet out;
    for (const auto& [x, y] : raw) out.insert({x - minX, y - minY});
    outShift = {minX, minY};
    return out;
}

// The pixels of the frame in the text's colour (yellow), moved so that the
// leftmost and topmost of them stand at 0; the shift in outShift.
PixelSet YellowPixels(const hosttest::Image& image, std::pair<int, int>& outShift) {
    PixelSet raw;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > 250 && p[1] > 250 && p[2] < 5) raw.insert({x, y});
        }
    return Normalised(raw, outShift);
}

// The set bits of a fresh render of the text in the stream's font, style
// and size, rows counted from the top as in the frame.
PixelSet RenderedBits(const char* text, std::pair<int, int>& outShift) {
    CZFontBitmap bitmap;
    EXPECT_EQ(bitmap.Render("Arial", 2, 14, text), 7);
    PixelSet raw;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            if (bitmap.GetBitmap().GetPixel(x, y)) raw.insert({x, bitmap.GetHeight() - 1 - y});
    return Normalised(raw, outShift);
}

TEST(VarnelHostText, APageSetsTheTextThroughAWebParameterAndTheFontNameIsRefused) {
    hosttest::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path dir = temp.Path();
    const std::string before = (dir / "before.png").string(), after = (dir / "after.png").string(),
                      refused = (dir / "refused.png").string(), page = (dir / "page.js").string();
    std::ofstream(page)
        << "var plugin = document.embeds[0];\n"
           "host.advance(300);\n"
           "function expect(name, want) {\n"
           "    var got = plugin.GetWebParam(name);\n"
           "    if (got !== want) throw new Error(name + ' answers ' + got + ', not ' + want);\n"
           "}\n"
           "expect('Label', 'Hello');\n"
           "expect('LabelFont', 'Arial');\n"
           "host.frame('"
        << before
        << "');\n"
           "plugin.SetWebParam('Label', 'Good day');\n"
           "expect('ZLastError', '7');\n"
           "host.advance(50);\n"
           "host.frame('"
        << after
        << "');\n"
           "var refused = false;\n"
           "try { plugin.SetWebParam('LabelFont', 'Courier New'); } catch (e) { refused = true; }\n"
           "if (!refused) throw new Error('the font name was taken');\n"
           "expect('ZLastError', '-5');\n"
           "expect('LabelFont', 'Arial');\n"
           "expect('Label', 'Good day');\n"
           "host.advance(50);\n"
           "host.frame('"
        << refused << "');\n";
    const std::string stream = std::string(ztestpaths::GenDataDir()) + "/text_label.ivx";
    const hosttest::ProgramRun run =
        hosttest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(VARNEL_HOST_PROGRAM) +
                             " --verbose --headless --page " + page + " " + stream +
                             " width=" + std::to_string(kWidth) + " height=" + std::to_string(kHeight));
    ASSERT_EQ(run.status, 0) << run.output;

    const hosttest::Image first = hosttest::ReadPng(before), second = hosttest::ReadPng(after),
                          third = hosttest::ReadPng(refused);
    ASSERT_TRUE(first.Valid() && second.Valid() && third.Valid());
    std::pair<int, int> firstAt, secondAt, thirdAt;
    const PixelSet hello = YellowPixels(first, firstAt);
    const PixelSet goodDay = YellowPixels(second, secondAt);
    std::pair<int, int> helloAt, goodDayAt;
    EXPECT_EQ(hello, RenderedBits("Hello", helloAt)) << "the stream's text";
    EXPECT_EQ(goodDay, RenderedBits("Good day", goodDayAt)) << "the next frame shows the new text";
    // Both bitmaps stand at the same corner (their top-left, the same
    // height above the image object's corner), left at a quarter of the
    // width.
    const std::pair<int, int> helloCorner{firstAt.first - helloAt.first, firstAt.second - helloAt.second};
    const std::pair<int, int> goodDayCorner{secondAt.first - goodDayAt.first,
                                            secondAt.second - goodDayAt.second};
    EXPECT_EQ(helloCorner, goodDayCorner);
    EXPECT_NEAR(helloCorner.first, kWidth / 4, 1);
    // Refusing the font name changed nothing.
    EXPECT_EQ(third.rgba, second.rgba);
}

}  // namespace varnel_host_text_test
