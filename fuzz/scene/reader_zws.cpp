// Feeds arbitrary bytes to the whole stream reader in the downloader's order
// (magic, header, info block, section table, then each section's stored
// bytes). The first byte selects the download mode (its value modulo 5);
// the rest is the stream. Replace reads into a fresh universe; every other
// mode reads into a universe that already holds a small scene, so that the
// merging, substituting and attaching paths run on what the stream made.
// Attach is asked for by a requester whose target the first byte also
// picks (divided by 5): one of the scene's objects or the world itself.
// The scene already loaded may come from the input too: when the bytes
// after the first start with "LOAD", a 32-bit little-endian length n
// follows and then n bytes of a stream that is read (Replace) before the
// rest, in place of the small scene, in every mode. A stream never starts
// with "LOAD", so every other input means what it always meant.
// One framework serves every input, as an instance's serves one page load
// after another: after each input everything is unloaded, and the target
// stops when anything of it is left.
#include "fuzz/PluginClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class ZFuzzRequester : public IZDownloadRequester {
public:
    explicit ZFuzzRequester(CZEntity* target) : m_target(target) {}
    void GetTargetAddress(CZEntityAddr& out) override { out.SetEntity(m_target.GetEntity()); }
    void SetTarget(CZObject*) override {}

private:
    CZEntityAddr m_target;  // empties itself when the target goes
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const zfixture::Bytes scene = zfixture::ZSceneStream().Build();
    // The real framework, as an instance takes it from the pool, with the
    // classes the plug-in registers (fuzz/PluginClasses.h).
    static ZRealStreamFramework framework;
    ZTrapIfAnythingHeld(framework);
    const int32_t mode = data[0] % 5;
    const uint8_t* stream = data + 1;
    size_t length = size - 1;
    // The scene to load first: the input's own, or the small one.
    const uint8_t* loaded = nullptr;
    size_t loadedLength = 0;
    if (length >= 8 && std::memcmp(stream, "LOAD", 4) == 0) {
        const size_t n =
            stream[4] | size_t{stream[5]} << 8 | size_t{stream[6]} << 16 | size_t{stream[7]} << 24;
        if (n > length - 8) return 0;
        loaded = stream + 8;
        loadedLength = n;
        stream += 8 + n;
        length -= 8 + n;
    } else if (mode != CZReaderZWS::kModeReplace) {
        loaded = scene.data();
        loadedLength = scene.size();
    }
    std::unique_ptr<ZFuzzRequester> requester;
    if (loaded) {
        CZReaderZWS first;
        // The small scene always reads; the input's may fail, and the
        // stream then goes into whatever that left.
        if (zfixture::ZPlayDownload(loaded, loadedLength, first, &framework).code != 7 &&
            loaded == scene.data())
            __builtin_trap();
        CZWorld* world = framework.Universe().GetCurrentWorld();
        if (mode == CZReaderZWS::kModeAttach && world) {
            const int32_t count = world->GetObjects().GetCount();
            const int32_t pick = (data[0] / 5) % (count + 1);
            requester = std::make_unique<ZFuzzRequester>(pick < count ? world->GetObjects()[pick]
                                                                      : static_cast<CZEntity*>(world));
        }
    }
    CZReaderZWS reader;
    reader.SetDownloadMode(mode);
    (void)zfixture::ZPlayDownload(stream, length, reader, &framework, requester.get());
    requester.reset();
    ZUnloadEverything(framework);
    ZTrapIfAnythingHeld(framework);
    return 0;
}
