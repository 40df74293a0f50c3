#pragma once
// The real framework, built with user interaction enabled, for the tests
// that read whole streams: its web-parameter and graph blocks are wrapped, in
// the persister's handler table, to note the bytes
// left in the universe section after its last block (a body that agrees
// with the reader leaves none).
#include "foundation/streams/IStream.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "scene/services/StreamBlocks.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/Universe.h"
#include "tests/TestPaths.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ZRealStreamFramework : public CZFramework {
public:
    ZRealStreamFramework() : CZFramework(false, false) {
        Build();
        clock = GetClock();
        GetPersister()->SetBlockHandler(CZInterfacePersister::kWebParamBlock, &m_notingWeb);
        GetPersister()->SetGraphHandler(&m_notingGraph);
    }
    ~ZRealStreamFramework() override { Teardown(); }

    CZUniverse& Universe() { return *GetUniverse(); }

    CZClock* clock = nullptr;
    // -1 before a universe section was read.
    int64_t universeBytesLeft = -1;

    // The web-parameter and graph blocks as the framework reads and writes
    // them, noting where the universe section ended.
    int32_t ReadWebParams(CZIStream& s, int32_t mode) {
        const int32_t r = WebIntegration().ReadWebParams(s, mode);
        // Streams before the graph block end here.
        if (!s.IsVersionAtLeast(3, 0, 4)) universeBytesLeft = s.BytesRemaining();
        return r;
    }
    int32_t WriteWebParams(CZOStream& s) { return WebIntegration().WriteWebParams(s); }
    int32_t ReadGraph(CZIStream& s) {
        const int32_t r = Blocks().ReadGraph(s);
        universeBytesLeft = s.BytesRemaining();
        return r;
    }
    int32_t WriteGraph(CZOStream& s) { return Blocks().WriteGraph(s); }
    void SetGraphStreamingFlag(bool on) { Blocks().SetGraphStreamingFlag(on); }
    bool IsGraphPersistEnabled() { return Blocks().IsGraphPersistEnabled(); }
    bool CanWriteGraph(int32_t phase) { return Blocks().CanWriteGraph(phase); }
    bool CanReadGraph(int32_t phase) { return Blocks().CanReadGraph(phase); }

private:
    CZWebParamBlockAdapter<ZRealStreamFramework> m_notingWeb{*this};
    CZGraphBlockAdapter<ZRealStreamFramework> m_notingGraph{*this};
};

// Reads one of the repository's sample streams (samples/<name>) whole into
// the framework: the reader's result, -1 when the file cannot be read.
inline int32_t ZReadSample(ZRealStreamFramework& fw, const std::string& name) {
    std::ifstream file(std::string(VARNEL_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    if (!file.good()) return -1;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    CZReaderZWS reader;
    return zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code;
}
