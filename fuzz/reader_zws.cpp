// Feeds arbitrary bytes to the whole stream reader in the downloader's order
// (magic, header, info block, section table, then each section's stored
// bytes) into a fresh universe each run. The first byte selects the download
// mode (its value modulo 5); the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "geometry/GeometryClasses.h"
#include "scene/stream/ReaderZWS.h"
#include "tests/scene/StreamTestFramework.h"
#include "tests/stream/StreamFixtureWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CZStreamTestFramework framework([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); });
    CZReaderZWS reader;
    reader.SetDownloadMode(data[0] % 5);
    (void)zfixture::ZPlayDownload(data + 1, size - 1, reader, &framework);
    return 0;
}
