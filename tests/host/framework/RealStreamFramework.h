#pragma once
// The real framework, built with user interaction enabled, for the tests
// that read whole streams: its stream blocks are wrapped to note the bytes
// left in the universe section after its last block (a body that agrees
// with the reader leaves none).
#include <cstdint>

#include "foundation/IStream.h"
#include "host/framework/Framework.h"
#include "host/framework/FrameworkLinks.h"
#include "scene/Universe.h"

class ZRealStreamFramework : public CZFramework {
public:
    ZRealStreamFramework() : CZFramework(false, false) {
        Build();
        clock = GetClock();
    }
    ~ZRealStreamFramework() override { Teardown(); }

    IZStreamBlocks& StreamBlocks() override { return m_noting; }
    CZUniverse& Universe() { return *GetUniverse(); }

    CZClock* clock = nullptr;
    // -1 before a universe section was read.
    int64_t universeBytesLeft = -1;

private:
    class ZNotingBlocks : public IZStreamBlocks {
    public:
        explicit ZNotingBlocks(ZRealStreamFramework& fw) : m_fw(fw) {}
        int32_t ReadViewBlock(CZIStream& s) override { return m_fw.Blocks().ReadViewBlock(s); }
        int32_t WriteViewBlock(CZOStream& s) override { return m_fw.Blocks().WriteViewBlock(s); }
        int32_t ReadWebParams(CZIStream& s, int32_t mode) override {
            const int32_t r = m_fw.Blocks().ReadWebParams(s, mode);
            // Streams before the graph block end here.
            if (!s.IsVersionAtLeast(3, 0, 4)) m_fw.universeBytesLeft = s.BytesRemaining();
            return r;
        }
        int32_t WriteWebParams(CZOStream& s) override { return m_fw.Blocks().WriteWebParams(s); }
        void SetGraphStreamingFlag(bool on) override { m_fw.Blocks().SetGraphStreamingFlag(on); }
        bool IsGraphPersistEnabled() override { return m_fw.Blocks().IsGraphPersistEnabled(); }
        bool CanWriteGraph(int32_t phase) override { return m_fw.Blocks().CanWriteGraph(phase); }
        bool CanReadGraph(int32_t phase) override { return m_fw.Blocks().CanReadGraph(phase); }
        int32_t ReadGraph(CZIStream& s) override {
            const int32_t r = m_fw.Blocks().ReadGraph(s);
            m_fw.universeBytesLeft = s.BytesRemaining();
            return r;
        }
        int32_t WriteGraph(CZOStream& s) override { return m_fw.Blocks().WriteGraph(s); }

    private:
        ZRealStreamFramework& m_fw;
    };

    ZNotingBlocks m_noting{*this};
};
