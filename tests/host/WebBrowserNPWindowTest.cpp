#include "foundation/runtime/CursorState.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkInputHost.h"
#include "host/PluginEntry.h"
#include "host/WebBrowserNP.h"
#include "platform/windows/InputState.h"
#include "render/overlays/GizmoShapes.h"
#include "render/viewers/Viewer3D.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/TestPaths.h"
#include "tests/host/PluginInstanceTestSupport.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plugin_window_test {

using namespace zplug;
using Bytes = std::vector<uint8_t>;

class PluginWindow : public ZPluginFixture {
protected:
    // An instance on the window (windowless: the browser's surface), its
    // source stream `url` opened; with play, the whole scene delivered.
    CZWebBrowserNP* Open(ZFakeHostWindow& window, bool windowless, bool play, const char* url = "scene.ivx") {
        CZWebBrowserNP* b = windowless ? New({{"Windowless", "true"}}) : New();
        EXPECT_NE(b, nullptr);
        NPWindow record = window.Record(windowless ? NPWindowTypeDrawable : NPWindowTypeWindow);
        NPP_SetWindow(NppOf(b), &record);
        if (!url) return b;
        stream = NPStream{};
        stream.url = url;
        uint16_t stype = 0;
        NPP_NewStream(NppOf(b), nullptr, &stream, false, &stype);
        if (play) {
            const Bytes bytes = zfixture::ZSceneStream().Build();
            EXPECT_EQ(Deliver(b, stream, bytes, [&] { return bytes.size(); }), bytes.size());
            NPP_DestroyStream(NppOf(b), &stream, NPRES_DONE);
            EXPECT_TRUE(b->IsPortAttached());
        }
        return b;
    }
    NPStream stream{};
};

bool IsBlack(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}
bool IsWhite(const uint8_t* p) {
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

// The handler's answers, before the port is attached and after, windowed
// and windowless.
TEST_F(PluginWindow, MessageTable) {
    struct Case {
        const char* what;
        bool windowless, played;
        uint32_t message;
        bool handled;
        int64_t result;
    };
    const Case cases[] = {
        {"erase background, no port", false, false, ZWM_ERASEBKGND, true, 1},
        {"mouse before the port", false, false, ZWM_LBUTTONDOWN, false, 0},
        {"key before the port", false, false, ZWM_KEYDOWN, false, 0},
        {"erase background", false, true, ZWM_ERASEBKGND, true, 1},
        {"dialog code", false, true, ZWM_GETDLGCODE, true, ZDLGC_WANTARROWS | ZDLGC_WANTALLKEYS},
        {"size", false, true, ZWM_SIZE, true, 0},
        {"windowed left double click reaches the input manager", false, true, ZWM_LBUTTONDBLCLK, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZFakeHostWindow& window = MakeWindow(40, 30);
        CZWebBrowserNP* b = Open(window, c.windowless, c.played);
        bool handled = !c.handled;
        const int64_t lParam = c.message == ZWM_SIZE ? (40 | (30 << 16)) : 0;
        EXPECT_EQ(b->HandleMessage(c.message, 0, lParam, handled), c.result);
        EXPECT_EQ(handled, c.handled);
        NPP_Destroy(NppOf(b), nullptr);
    }
    // Windowless: a left double click is swallowed, a right one passed on.
    ZFakeHostWindow& window = MakeWindow(40, 30);
    CZWebBrowserNP* b = Open(window, true, true);
    NPEvent left{ZWM_LBUTTONDBLCLK, 0, 5 | (6 << 16)};
    EXPECT_EQ(NPP_HandleEvent(NppOf(b), &left), 1);
    bool handled = true;
    b->HandleMessage(ZWM_RBUTTONDBLCLK, 0, 5 | (6 << 16), handled);
    EXPECT_FALSE(handled) << "the input manager did not use it: the browser's handling goes on";
}

// A windowless element 100 pixels from the left of the browser's surface
// and 50 from its top: the browser's mouse positions are the surface's, and
// a pointer over the middle of the element is over the cube sample's cube.
TEST_F(PluginWindow, WindowlessPointerAwayFromTheOriginPicksWhatIsUnderIt) {
    std::ifstream file(std::string(VARNEL_SOURCE_DIR) + "/samples/cube.ivx", std::ios::binary);
    ASSERT_TRUE(file.good());
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ZFakeHostWindow& surface = MakeWindow(240, 160);
    CZWebBrowserNP* b = Open(surface, true, false, "cube.ivx");
    ASSERT_NE(b, nullptr);
    NPWindow record = surface.Record(NPWindowTypeDrawable);
    record.x = 100;
    record.y = 50;
    record.width = 64;
    record.height = 48;
    NPP_SetWindow(NppOf(b), &record);
    ASSERT_EQ(Deliver(b, stream, bytes, [&] { return bytes.size(); }), bytes.size());
    NPP_DestroyStream(NppOf(b), &stream, NPRES_DONE);
    ASSERT_TRUE(b->IsPortAttached());
    CZFramework& fw = *b->GetEngine();
    CZFrameworkInputHost host(fw);
    const CZCursorState& pointer = *fw.GetPointerState();

    // Over the element's middle: (32, 24) of the element, (132, 74) of the surface.
    for (const uint32_t message : {uint32_t{ZWM_MOUSEMOVE}, uint32_t{ZWM_LBUTTONDOWN}}) {
        NPEvent event{static_cast<uint16_t>(message), 0, 132 | (74 << 16)};
        NPP_HandleEvent(NppOf(b), &event);
        EXPECT_EQ(pointer.GetX(), 32) << message;
        EXPECT_EQ(pointer.GetY(), 24) << message;
        int16_t x = 0, y = 0;
        b->GetCursorPos(x, y);
        EXPECT_EQ(x, pointer.GetX()) << "the cursor position agrees with the messages'";
        EXPECT_EQ(y, pointer.GetY());
        CZEntity* hit = host.PickAt(pointer.GetX(), pointer.GetY());
        ASSERT_NE(hit, nullptr) << message;
        EXPECT_TRUE(hit->IsKindOf(zcid::kShape));
    }
    NPEvent up{ZWM_LBUTTONUP, 0, 132 | (74 << 16)};
    NPP_HandleEvent(NppOf(b), &up);
    // The element's own corner, (101, 51) of the surface, shows the background.
    NPEvent corner{ZWM_MOUSEMOVE, 0, 101 | (51 << 16)};
    NPP_HandleEvent(NppOf(b), &corner);
    EXPECT_EQ(pointer.GetX(), 1);
    EXPECT_EQ(pointer.GetY(), 1);
    EXPECT_EQ(host.PickAt(pointer.GetX(), pointer.GetY()), nullptr);
}

// The idle placeholder: a black outline over white with the logo strip
// along the bottom while the universe loads, nothing for an empty URL or a
// loader's, and nothing once progress is rising.
TEST_F(PluginWindow, PlaceholderPaint) {
    {
        ZFakeHostWindow& window = MakeWindow(160, 40);
        CZWebBrowserNP* b = Open(window, false, false);
        EXPECT_EQ(window.Send(ZWM_PAINT, reinterpret_cast<uint64_t>(&window.window), 0), 0);
        EXPECT_TRUE(IsBlack(window.At(0, 0)));
        EXPECT_TRUE(IsBlack(window.At(159, 39)));
        EXPECT_TRUE(IsBlack(window.At(80, 0)));
        EXPECT_TRUE(IsBlack(window.At(80, 39))) << "the strip ends above the bottom edge";
        EXPECT_TRUE(IsWhite(window.At(1, 1)));
        EXPECT_TRUE(IsWhite(window.At(80, 13))) << "the strip begins 26 rows above the bottom";
        // The strip right of the logo is light grey; the logo sits at its
        // top-left corner (1, 14).
        EXPECT_EQ(window.At(150, 14)[0], 0xF2);
        EXPECT_EQ(window.At(158, 38)[1], 0xF2);
        const uint8_t* logo = ZIdleLogoPixels();
        for (const auto& [lx, ly] :
             {std::pair{0, 0}, std::pair{10, 12}, std::pair{127, 24}, std::pair{40, 8}}) {
            const uint8_t* p = window.At(1 + lx, 14 + ly);
            const uint8_t* q = logo + (ly * kZIdleLogoWidth + lx) * 3;
            EXPECT_EQ(std::vector<int>(p, p + 3), std::vector<int>(q, q + 3)) << lx << ", " << ly;
        }
        // Progress not lowered skips one paint.
        b->OnRequestProgress(nullptr, 0.5f);
        std::fill(window.surface.begin(), window.surface.end(), 0x77);
        window.Send(ZWM_PAINT, reinterpret_cast<uint64_t>(&window.window), 0);
        EXPECT_EQ(window.At(0, 0)[0], 0x77);
        window.Send(ZWM_PAINT, reinterpret_cast<uint64_t>(&window.window), 0);
        EXPECT_TRUE(IsBlack(window.At(0, 0))) << "the flag is read once";
        NPP_Destroy(NppOf(b), nullptr);
    }
    for (const char* url : {static_cast<const char*>(nullptr), "http://x/Loader.ivx"}) {
        SCOPED_TRACE(url ? url : "no URL");
        ZFakeHostWindow& window = MakeWindow(20, 10);
        CZWebBrowserNP* b = Open(window, false, false, url);
        window.Send(ZWM_PAINT, reinterpret_cast<uint64_t>(&window.window), 0);
        EXPECT_EQ(window.At(0, 0)[0], 0x77);
        EXPECT_EQ(window.At(10, 5)[0], 0x77);
        NPP_Destroy(NppOf(b), nullptr);
    }
}

// Rectangles go to the browser with negative coordinates raised to 0 and
// large ones held at 65535; the whole area when none is given; force asks
// for the redraw.
TEST_F(PluginWindow, InvalidateRectClampsToSixteenBits) {
    ZFakeHostWindow& window = MakeWindow(40, 30);
    CZWebBrowserNP* b = Open(window, false, false, nullptr);
    ZFakeBrowser& browser = ZFakeBrowser::Get();
    browser.invalidated.clear();
    b->InvalidateRect(ZRect{-5, 3, 70000, 12}, 0);
    b->InvalidateRect(ZRect{1, -2, 9, 8}, 1);
    ASSERT_EQ(browser.invalidated.size(), 2u);
    const NPRect& r = browser.invalidated[0];
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(r.right, 65535);
    EXPECT_EQ(r.bottom, 12);
    EXPECT_EQ(browser.invalidated[1].top, 0);
    EXPECT_EQ(browser.forceRedraws, 1);
    b->OnRequestProgress(nullptr, 0.3f);  // no viewer: the whole area repaints
    ASSERT_EQ(browser.invalidated.size(), 3u);
    EXPECT_EQ(browser.invalidated[2].right, 40);
    EXPECT_EQ(browser.invalidated[2].bottom, 30);
}

// The viewer's owner: rectangles, the pointer from the window's messages,
// capture and focus through the window.
TEST_F(PluginWindow, OwnerOperations) {
    ZFakeHostWindow& window = MakeWindow(40, 30);
    CZWebBrowserNP* b = Open(window, false, true);
    ZRect client;
    b->GetClientRect(client);
    EXPECT_EQ(client.right, 40);
    EXPECT_EQ(client.bottom, 30);
    window.Send(ZWM_MOUSEMOVE, 0, 12 | (7 << 16));
    int16_t x = 0, y = 0;
    EXPECT_EQ(b->GetCursorPos(x, y), 7);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 7);
    b->SetCapture(true);
    b->SetCapture(false);
    EXPECT_EQ(window.captures, (std::vector<bool>{true, false}));
    b->Focus(true);
    EXPECT_EQ(window.focuses, 1);
    // A cursor of the module's own set goes to the window as a 16-bit id.
    const ZCursorHandle previous = ZSetCursor(ZLoadCursorResource(70000, false));
    b->ServiceEngineTimers();
    ASSERT_FALSE(window.cursors.empty());
    EXPECT_EQ(window.cursors.back(), 65535u);
    ZSetCursor(previous);
    EXPECT_EQ(window.Send(ZWM_GETDLGCODE), ZDLGC_WANTARROWS | ZDLGC_WANTALLKEYS);
    // The engine's timers run from the window's timer on the window's clock.
    EXPECT_FALSE(window.timers.empty());
    const size_t before = ZFakeBrowser::Get().invalidated.size();
    window.Run(500);
    EXPECT_GT(ZFakeBrowser::Get().invalidated.size(), before) << "the scheduler's timer asked for frames";
}

// Printing a 2000 x 1000 area renders at 508 x 254 and stretches that over
// the area; the page pixels match the view scaled the same way here.
TEST_F(PluginWindow, PrintRendersSmallAndStretches) {
    int32_t bw = 0, bh = 0;
    CZWebBrowserNP::GetPrintBitmapSize(2000, 1000, bw, bh);
    EXPECT_EQ(bw, 508);
    EXPECT_EQ(bh, 254);
    CZWebBrowserNP::GetPrintBitmapSize(300, 200, bw, bh);
    EXPECT_EQ(bw, 300);
    EXPECT_EQ(bh, 200);

    ZFakeHostWindow& window = MakeWindow(64, 48);
    CZWebBrowserNP* b = Open(window, false, true);
    ZReadBackImage view;
    ASSERT_EQ(b->GetViewer()->ReadBack(false, false, false, 0, view), 7);
    const int32_t vw = view.width, vh = view.height;
    std::vector<uint8_t> image(view.pixels, view.pixels + static_cast<size_t>(vw) * vh * 3);

    const int32_t pw = 2000, ph = 1000;
    std::vector<uint8_t> page(static_cast<size_t>(pw) * ph * 4, 0x55);
    ZDeviceContext dc{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, page.data(), pw, ph, pw * 4, 0};
    NPPrint print{};
    print.mode = NP_EMBED;
    print.print.embedPrint.window.width = pw;
    print.print.embedPrint.window.height = ph;
    print.print.embedPrint.platformPrint = &dc;
    NPP_Print(NppOf(b), &print);

    // Nearest neighbour, centre sampling: view → 508 × 254 → page.
    auto sample = [](int32_t d, int32_t dn, int32_t sn) {
        return static_cast<int32_t>((2LL * d + 1) * sn / (2LL * dn));
    };
    int32_t mismatches = 0, checked = 0;
    for (int32_t y = 0; y < ph; y += 37)
        for (int32_t x = 0; x < pw; x += 41) {
            const int32_t mx = sample(x, pw, bw), my = sample(y, ph, bh);
            const int32_t sx = sample(mx, bw, vw), sy = sample(my, bh, vh);
            const uint8_t* want = &image[(static_cast<size_t>(vh - 1 - sy) * vw + sx) * 3];
            const uint8_t* got = &page[(static_cast<size_t>(y) * pw + x) * 4];
            ++checked;
            if (std::abs(want[0] - got[0]) > 2 || std::abs(want[1] - got[1]) > 2 ||
                std::abs(want[2] - got[2]) > 2)
                ++mismatches;
        }
    EXPECT_LE(mismatches, checked / 50) << mismatches << " of " << checked;
    // The full-page mode leaves printing to the browser.
    NPPrint full{};
    full.mode = NP_FULL;
    full.print.fullPrint.pluginPrinted = true;
    NPP_Print(NppOf(b), &full);
    EXPECT_FALSE(full.print.fullPrint.pluginPrinted);
}

}  // namespace plugin_window_test
