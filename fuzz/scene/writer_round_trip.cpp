// Bytes that the stream reader takes whole (Replace into a fresh universe)
// are saved by the browser writer, read back and saved again: the second
// read must succeed and both saves must be the same bytes (for a stream old
// enough to need version fixes, the second and the third). Both reads go
// into the product's framework, two of them built once and emptied before
// each input. The processors do not run after a read (the update that ends
// a load is held): a deformer adds to the positions it finds and a solver
// settles to the last bit, so a read that ran them would save another scene
// than it read; playing what was read is the player target's part.
#include "fuzz/PluginClasses.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Reads a saved stream into a framework emptied first, and saves it again.
std::vector<uint8_t> ReadAndSave(const std::vector<uint8_t>& saved, ZStreamFramework& framework) {
    ZStreamFramework& fw = Fresh(framework);
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    if (zfixture::ZPlayDownload(saved, reader, &fw).code != 7) __builtin_trap();
    return Save(fw);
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

    const std::vector<uint8_t> twice = ReadAndSave(once, secondFramework);
    if (twice == once) return 0;
    // The version fixes of a stream up to 1.0.835 add a pose mixer and a
    // constraint after the processors already installed, where a read
    // installs pose mixers first: the first save of such a scene lists its
    // processors in another order than any read makes. From there on the
    // saves must settle.
    const std::array<uint16_t, 3> version = {reader.GetMajor(), reader.GetMinor(), reader.GetBuild()};
    if (version > std::array<uint16_t, 3>{1, 0, 835}) __builtin_trap();
    if (ReadAndSave(twice, secondFramework) != twice) __builtin_trap();
    return 0;
}
