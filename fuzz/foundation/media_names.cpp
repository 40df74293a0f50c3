// Arbitrary text (any bytes up to a NUL) through the checks a page's or a
// stream's file names go through: media kind by extension for every kind,
// relative or absolute, and "file://" URLs to local paths.
#include "foundation/streams/FilePath.h"
#include "foundation/streams/MediaFileName.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int32_t kind = 0; kind <= 6; ++kind) (void)ZIsMediaFileName(text.c_str(), kind);
    (void)ZIsRelativePath(text.c_str());
    CZFilePath path;
    const int32_t r = ZFileUrlToPath(text.c_str(), path);
    if (r != 7 && r != -81) __builtin_trap();
    return 0;
}
