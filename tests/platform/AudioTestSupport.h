#pragma once
// Helpers of the sound tests: the fixture folder, scratch files and the
// file output's WAV read back by hand (and the material of AudioFixtures.h).
#include "platform/audio/AudioDevice.h"
#include "tests/TestPaths.h"
#include "tests/platform/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audiotest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string GenPath(const std::string& name) {
    return std::string(VARNEL_GEN_DATA_DIR) + "/sound/" + name;
}

// A scratch file under the build tree, removed afterwards.
struct ZScratchFile {
    explicit ZScratchFile(const char* name)
        : path((std::filesystem::path(ztestpaths::BinaryDir()) / "sound_test" / name).string()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::remove(path);
    }
    ~ZScratchFile() { std::filesystem::remove(path); }
    std::string path;
};

// The float stereo frames of a WAV file the file output wrote, after
// checking its header field by field.
inline std::vector<float> ReadMixFile(const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    auto u32 = [&](size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    };
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    EXPECT_GE(b.size(), 58u);
    if (b.size() < 58) return {};
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u16(20), 3u) << "IEEE float";
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u16(34), 32u);
    EXPECT_EQ(std::memcmp(b.data() + 50, "data", 4), 0);
    const uint32_t bytes = u32(54);
    EXPECT_EQ(u32(4), 50 + bytes);
    EXPECT_EQ(u32(46) * 8, bytes) << "the fact chunk counts the frames";
    EXPECT_EQ(b.size(), 58 + bytes);
    std::vector<float> out(std::min<size_t>(bytes, b.size() - 58) / 4);
    std::memcpy(out.data(), b.data() + 58, out.size() * 4);
    return out;
}

}  // namespace audiotest
