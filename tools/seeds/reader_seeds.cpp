// Writes the seeds of the stream reader's fuzz target (fuzz/scene/reader_zws.cpp)
// from the scene stream fixture. Each seed is one byte that selects the
// download mode (and, for Attach, the target), then a whole stream. Run it
// after the stream format or the fixture changes:
//   varnel-reader-seeds <source>/fuzz/seeds/reader_zws
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool Write(const std::string& dir, const std::string& name, uint8_t mode, const zfixture::Bytes& stream) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    zfixture::ZStreamFixture raw = zfixture::ZSceneStream();
    for (auto& s : raw.sections) s.compressed = false;
    const zfixture::Bytes incoming = zfixture::ZSceneStream(zfixture::ZIncomingSceneDesc()).Build();
    bool ok = Write(dir, "scene_replace_raw.ivx", 0, raw.Build());
    ok = Write(dir, "scene_replace.ivx", 0, zfixture::ZSceneStream().Build()) && ok;
    ok = Write(dir, "scene_merge_raw.ivx", 1, raw.Build()) && ok;
    ok = Write(dir, "scene_substitution_raw.ivx", 2, raw.Build()) && ok;
    ok = Write(dir, "scene_connect.ivx", 3, incoming) && ok;
    // Attach onto the scene's first object (4) and onto its world (4 + 5 * 3).
    ok = Write(dir, "scene_attach_raw.ivx", 4, raw.Build()) && ok;
    ok = Write(dir, "scene_attach_world.ivx", 19, incoming) && ok;
    if (!ok) std::fprintf(stderr, "%s: could not write the seeds into %s\n", argv[0], dir.c_str());
    return ok ? 0 : 1;
}
