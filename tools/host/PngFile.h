#pragma once
// Frames as PNG files: an RGBA surface (rows top to bottom) written by libpng
// as 8-bit RGBA, the way a browser's screenshot of the element would hold it.
#include "tools/host/Window.h"

#include <cstdint>
#include <span>
#include <string>

namespace vhost {

// Writes width x height pixels, rows stride bytes apart, to path. False (with
// why) when the size is empty, the buffer is too short or the file cannot be
// written; a partly written file is removed.
bool WritePng(const std::string& path, std::span<const uint8_t> pixels, int32_t width, int32_t height,
              int32_t stride, std::string& why);
// The window's whole surface.
bool WritePng(const std::string& path, const Window& window, std::string& why);

}  // namespace vhost
