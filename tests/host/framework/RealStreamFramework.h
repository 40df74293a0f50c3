#pragma once
// The real framework, built with user interaction enabled, for the tests
// that read whole streams: its web-parameter and graph blocks are wrapped, in
// the persister's handler table, to note the bytes
// left in the universe section after its last block (a body that agrees
// with the reader leaves none).
#include <cstdint>

#include "foundation/IStream.h"
#include "host/framework/Framework.h"
#include "host/framework/FrameworkLinks.h"
#include "scene/Universe.h"
#include "scene/stream/InterfacePersister.h"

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

private:
    class ZNotingWebParams : public IZStreamBlockHandler {
    public:
        explicit ZNotingWebParams(ZRealStreamFramework& fw) : m_fw(fw) {}
        int32_t ReadBlock(CZIStream& s, int32_t mode) override {
            const int32_t r = m_fw.Blocks().ReadWebParams(s, mode);
            // Streams before the graph block end here.
            if (!s.IsVersionAtLeast(3, 0, 4)) m_fw.universeBytesLeft = s.BytesRemaining();
            return r;
        }
        int32_t WriteBlock(CZOStream& s) override { return m_fw.Blocks().WriteWebParams(s); }

    private:
        ZRealStreamFramework& m_fw;
    };
    class ZNotingGraph : public IZGraphBlockHandler {
    public:
        explicit ZNotingGraph(ZRealStreamFramework& fw) : m_fw(fw) {}
        void SetGraphStreamingFlag(bool on) override { m_fw.Blocks().SetGraphStreamingFlag(on); }
        bool IsGraphPersistEnabled() override { return m_fw.Blocks().IsGraphPersistEnabled(); }
        bool CanWriteGraph(int32_t phase) override { return m_fw.Blocks().CanWriteGraph(phase); }
        bool CanReadGraph(int32_t phase) override { return m_fw.Blocks().CanReadGraph(phase); }
        int32_t ReadBlock(CZIStream& s, int32_t) override {
            const int32_t r = m_fw.Blocks().ReadGraph(s);
            m_fw.universeBytesLeft = s.BytesRemaining();
            return r;
        }
        int32_t WriteBlock(CZOStream& s) override { return m_fw.Blocks().WriteGraph(s); }

    private:
        ZRealStreamFramework& m_fw;
    };

    ZNotingWebParams m_notingWeb{*this};
    ZNotingGraph m_notingGraph{*this};
};
