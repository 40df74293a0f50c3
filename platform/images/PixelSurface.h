#pragma once
// A pixel surface a port can copy its image into (what a device context or a
// DIB section is to the window system): RGBA bytes, red first, rows from the
// top down, stride bytes apart. The surface is borrowed; its owner keeps it.
#include <cstdint>

struct ZPixelSurface {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};
