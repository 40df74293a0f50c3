#pragma once
// Shared helpers of the media tests: the fixture folder written by PIL
// (tools/fixtures/media/images.py), its manifest and file reading.
#include "tests/TestPaths.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace mediatest {

inline std::string DataPath(const std::string& name) {
    return std::string(VARNEL_GEN_DATA_DIR) + "/media/" + name;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> ReadData(const std::string& name) {
    return ReadFile(DataPath(name));
}

// The manifest's lines whose first word is kind, split into words.
inline std::vector<std::vector<std::string>> ManifestLines(const std::string& kind) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(DataPath("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words),
                                   std::istream_iterator<std::string>()};
        if (!w.empty() && w[0] == kind) out.push_back(std::move(w));
    }
    return out;
}

// Rows of a top-down image in bottom-up order (or back).
inline std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& pixels, size_t rowBytes) {
    std::vector<uint8_t> out(pixels.size());
    const size_t rows = rowBytes ? pixels.size() / rowBytes : 0;
    for (size_t y = 0; y < rows; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * rowBytes), rowBytes,
                    out.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    return out;
}

}  // namespace mediatest
