#pragma once
// PNG files read back by an independent decoder (stb_image), never by the
// host's own code: what the host wrote is checked against what it held.
#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
    bool Valid() const { return width > 0 && height > 0; }
    const uint8_t* At(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// The image at path as 8-bit RGBA; an invalid image when it cannot be read.
Image ReadPng(const std::string& path);

}  // namespace hosttest
