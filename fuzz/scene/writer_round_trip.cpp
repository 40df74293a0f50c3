// Bytes that the stream reader takes whole (Replace into a fresh universe)
// are saved by the browser writer, read back and saved again: the second
// read must succeed and both saves must be the same bytes. Both reads go
// into the product's framework, two of them built once and emptied before
// each input. The processors do not run after a read (the update that ends
// a load is held): a deformer adds to the positions it finds and a solver
// settles to the last bit, so a read that ran them would save another scene
// than it read; playing what was read is the player target's part.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/PluginClasses.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

namespace {

// One scratch folder for the whole run.
const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/varnel-fuzz-writer-XXXXXX";
        if (!mkdtemp(name)) __builtin_trap();
        return std::string(name);
    }();
    return folder;
}

// Emptied of everything the last input left, with nothing recorded.
ZStreamFramework& Fresh(ZStreamFramework& fw) {
    ZUnloadEverything(fw);
    ZTrapIfAnythingHeld(fw);
    fw.ForgetRecords();
    return fw;
}

std::vector<uint8_t> Save(ZStreamFramework& fw) {
    CZWriterZWS_Browser writer(Folder());
    writer.SetFramework(&fw);
    const int32_t r = writer.SaveToFile("round.ivx", 1, true, 0, 0);
    writer.ClearFramework();
    if (r != 7) __builtin_trap();
    const std::string path = Folder() + "/round.ivx";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unlink(path.c_str());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZStreamFramework firstFramework, secondFramework;
    firstFramework.holdUpdates = secondFramework.holdUpdates = true;
    ZStreamFramework& first = Fresh(firstFramework);
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    if (zfixture::ZPlayDownload(data, size, reader, &first).code != 7) return 0;
    const std::vector<uint8_t> once = Save(first);

    ZStreamFramework& second = Fresh(secondFramework);
    CZReaderZWS again;
    again.SetDownloadMode(CZReaderZWS::kModeReplace);
    if (zfixture::ZPlayDownload(once, again, &second).code != 7) __builtin_trap();
    if (Save(second) != once) __builtin_trap();
    return 0;
}
