// Feeds arbitrary bytes to the whole stream reader in the downloader's order
// (magic, header, info block, section table, then each section's stored
// bytes). The first byte selects the download mode (its value modulo 5);
// the rest is the stream. Replace reads into a fresh universe; every other
// mode reads into a universe that already holds a small scene, so that the
// merging, substituting and attaching paths run on what the stream made.
// Attach is asked for by a requester whose target the first byte also
// picks (divided by 5): one of the scene's objects or the world itself.
// One framework serves every input, as an instance's serves one page load
// after another: after each input everything is unloaded, and the target
// stops when anything of it is left.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/PluginClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/world/World.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/ReaderZWS.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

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
    std::unique_ptr<ZFuzzRequester> requester;
    if (mode != CZReaderZWS::kModeReplace) {
        CZReaderZWS first;
        if (zfixture::ZPlayDownload(scene, first, &framework).code != 7) __builtin_trap();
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
    (void)zfixture::ZPlayDownload(data + 1, size - 1, reader, &framework, requester.get());
    requester.reset();
    ZUnloadEverything(framework);
    ZTrapIfAnythingHeld(framework);
    return 0;
}
