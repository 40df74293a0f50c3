// Feeds arbitrary bytes to the stream downloader as a browser would, in
// writes whose sizes the input picks, into the product framework. Layout of
// the input: byte 0 selects the download mode (its value modulo 5); byte 1
// the number n of chunk sizes (1 + its value modulo 8); the next 2n bytes are
// the chunk sizes (uint16, little-endian; 0 means one byte), used in turn;
// the rest is the stream. Every mode but Replace reads into a universe that
// already holds a small scene; Attach asks for the scene's light as the
// target. One framework serves every input: after each input everything is
// unloaded, and the target stops when anything of it is left.
#include "framework/downloads/DownloadRequest.h"
#include "fuzz/PluginClasses.h"
#include "host/DownloaderZWS.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/host/DownloaderTestSupport.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t mode = data[0] % 5;
    const size_t count = 1 + data[1] % 8;
    if (size < 2 + 2 * count) return 0;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < count; ++i) {
        const size_t v = data[2 + 2 * i] | (static_cast<size_t>(data[3 + 2 * i]) << 8);
        sizes.push_back(v == 0 ? 1 : v);
    }
    const uint8_t* stream = data + 2 + 2 * count;
    const size_t length = size - 2 - 2 * count;

    static const zfixture::Bytes scene = zfixture::ZSceneStream().Build();
    static ZStreamFramework framework;
    ZTrapIfAnythingHeld(framework);
    std::unique_ptr<ZTargetRequester> requester;
    if (mode != CZReaderZWS::kModeReplace) {
        CZReaderZWS first;
        if (zfixture::ZPlayDownload(scene, first, &framework).code != 7) __builtin_trap();
        CZWorld* world = framework.universe.GetCurrentWorld();
        if (mode == CZReaderZWS::kModeAttach && world && world->GetObjects().GetCount() > 2)
            requester = std::make_unique<ZTargetRequester>(world->GetObjects()[2]);
    }
    ZRecordingWebBrowser owner(&framework);
    auto* request = new CZDownloadRequest;
    request->Init("fuzz.ivx", false, mode, false, 0, nullptr, nullptr, requester.get());
    {
        CZDownloaderZWS_NP downloader;
        downloader.Bind(&owner, request);
        size_t next = 0;
        const ZFeedResult r = ZFeed(downloader, stream, length, [&] { return sizes[next++ % sizes.size()]; });
        // Nothing past what arrived is taken, and progress never passes 1.
        if (r.consumed > length) __builtin_trap();
        for (float f : owner.progress)
            if (!(f >= 0.0f && f <= 1.0f)) __builtin_trap();
        downloader.Reset();
    }
    if (request->Release() != 0) __builtin_trap();
    requester.reset();
    ZUnloadEverything(framework);
    ZTrapIfAnythingHeld(framework);
    framework.ForgetRecords();
    return 0;
}
