/*
 * Writes a valid WAVE file of silence in one pass. The header is built in memory first, because
 * its size fields depend on the frame count worked out from the duration. The zero samples then go
 * out block by block, so a long file needs little memory.
 */
#include "tools/host/AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vhost {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first, as RIFF wants: 18 becomes 12 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

bool WriteSilentWav(const std::string& path, uint64_t ms, std::string& why) {
    constexpr uint32_t kHeaderBytes = 58;
    constexpr uint32_t kFrameBytes = 8;  // two 32-bit floats
    // One second gives 44100 frames, or 352800 data bytes. The cap keeps both 32-bit size fields
    // from wrapping round.
    const uint64_t frames =
        std::min<uint64_t>(ms * kAudioFileRate / 1000, (0xFFFFFFFFu - kHeaderBytes) / kFrameBytes);
    const auto dataBytes = static_cast<uint32_t>(frames * kFrameBytes);
    std::vector<uint8_t> header;
    PutTag(header, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8 taken off.
    Put32(header, kHeaderBytes - 8 + dataBytes);
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    Put32(header, 18);
    Put16(header, 3);  // IEEE float
    Put16(header, 2);
    Put32(header, kAudioFileRate);
    Put32(header, kAudioFileRate * kFrameBytes);
    Put16(header, kFrameBytes);
    Put16(header, 32);
    Put16(header, 0);
    PutTag(header, "fact");
    Put32(header, 4);
    Put32(header, static_cast<uint32_t>(frames));
    PutTag(header, "data");
    Put32(header, dataBytes);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    const std::vector<uint8_t> block(64 * 1024, 0);
    for (uint64_t left = dataBytes; ok && left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        ok = std::fwrite(block.data(), 1, n, file) == n;
        left -= n;
    }
    // Closing comes first in the test, so the file is closed even after a failed write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) why = "cannot write " + path;
    return ok;
}

}  // namespace vhost
