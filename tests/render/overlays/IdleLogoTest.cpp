// The idle placeholder's logo strip on a device context: where the strip
// and the logo land, and that nothing is written outside the surface (the
// surface sits between guard bytes, with padding at the end of each row).
#include "platform/windows/HostWindow.h"
#include "render/overlays/GizmoShapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace idle_logo_test {

constexpr uint8_t kGuard = 0xA5, kPaper = 0x33;
constexpr int32_t kGuardBytes = 4096, kPadding = 12;

// A surface of w × h pixels with guard bytes before, after and past each row.
struct GuardedSurface {
    GuardedSurface(int32_t w, int32_t h) : width(w), height(h), stride(w * 4 + kPadding) {
        memory.assign(static_cast<size_t>(2 * kGuardBytes + stride * h), kGuard);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w * 4; ++x) Row(y)[x] = kPaper;
        dc = {sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, Row(0), w, h, stride, 0};
        window.size = sizeof window;
        window.version = ZHOST_WINDOW_VERSION;
        window.width = w;
        window.height = h;
    }
    uint8_t* Row(int32_t y) { return memory.data() + kGuardBytes + static_cast<size_t>(y) * stride; }
    std::array<uint8_t, 4> At(int32_t x, int32_t y) {
        const uint8_t* p = Row(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Every byte outside the pixels is still a guard byte.
    bool GuardsIntact() {
        for (int32_t i = 0; i < kGuardBytes; ++i)
            if (memory[size_t(i)] != kGuard || memory[memory.size() - 1 - size_t(i)] != kGuard) return false;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t i = width * 4; i < stride; ++i)
                if (Row(y)[i] != kGuard) return false;
        return true;
    }
    int32_t width, height, stride;
    std::vector<uint8_t> memory;
    ZDeviceContext dc{};
    ZHostWindow window{};
};

std::array<uint8_t, 4> Logo(int32_t lx, int32_t ly) {
    const uint8_t* p = ZIdleLogoPixels() + (ly * kZIdleLogoWidth + lx) * 3;
    return {p[0], p[1], p[2], 0xFF};
}

constexpr std::array<uint8_t, 4> kGrey{0xF2, 0xF2, 0xF2, 0xFF};
constexpr std::array<uint8_t, 4> kPaperPixel{kPaper, kPaper, kPaper, kPaper};

// The strip runs from x = 1 to width − 1 and from height − 26 to height − 1;
// the logo fills its left 128 × 25 pixels.
TEST(IdleLogo, TheStripAndLogoLieAlongTheBottom) {
    GuardedSurface s(200, 60);
    ASSERT_EQ(ZPaintIdleLogo(&s.window, &s.dc), 1);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const bool inStrip = x >= 1 && x < 199 && y >= 34 && y < 59;
            const bool inLogo = inStrip && x < 129;
            const auto expected = inLogo ? Logo(x - 1, y - 34) : inStrip ? kGrey : kPaperPixel;
            ASSERT_EQ(s.At(x, y), expected) << x << ", " << y;
        }
    EXPECT_TRUE(s.GuardsIntact());
    // The logo is a picture, not a flat fill.
    EXPECT_NE(Logo(10, 12), Logo(0, 0));
}

// A window lower than the logo shows the logo's lower rows; a narrow one
// its left columns; nothing is written past the surface either way.
TEST(IdleLogo, SmallSurfacesAreClipped) {
    {
        GuardedSurface s(150, 20);
        ASSERT_EQ(ZPaintIdleLogo(&s.window, &s.dc), 1);
        // The strip would begin at row −6: logo row 6 lands on row 0.
        EXPECT_EQ(s.At(1, 0), Logo(0, 6));
        EXPECT_EQ(s.At(100, 18), Logo(99, 24));
        EXPECT_EQ(s.At(140, 0), kGrey);
        EXPECT_EQ(s.At(0, 5), kPaperPixel);
        EXPECT_EQ(s.At(100, 19), kPaperPixel) << "the bottom row is left";
        EXPECT_TRUE(s.GuardsIntact());
    }
    for (const auto& [w, h] : {std::pair{1, 40}, std::pair{2, 2}, std::pair{1, 1}, std::pair{60, 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        GuardedSurface s(w, h);
        ASSERT_EQ(ZPaintIdleLogo(&s.window, &s.dc), 1);
        EXPECT_TRUE(s.GuardsIntact());
        if (w >= 3 && h >= 2) {
            EXPECT_EQ(s.At(1, h - 2), Logo(0, kZIdleLogoHeight - 1));
        }
    }
    GuardedSurface s(60, 40);
    EXPECT_EQ(ZPaintIdleLogo(nullptr, &s.dc), 0);
    EXPECT_EQ(ZPaintIdleLogo(&s.window, nullptr), 0);
    s.dc.stride = 8;
    EXPECT_EQ(ZPaintIdleLogo(&s.window, &s.dc), 0) << "rows shorter than the width";
    EXPECT_EQ(s.At(10, 30), kPaperPixel);
}

}  // namespace idle_logo_test
