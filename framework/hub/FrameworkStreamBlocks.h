#pragma once
// The blocks of a universe section that belong to managers above the scene:
// the view block and the dependency graph's block with its streaming state.
// The web-parameter block is the web-integration manager's
// (WebIntegrationMgr.h).
//
// View block: int32 flag, 0 when written; a flag of 1 is followed by an
// int32 length and that many bytes, which are skipped (a length that is
// negative or runs past the section: -4).
//
// The framework registers one handler per block with its interface
// persister; each forwards to the block's body here.
#include "scene/services/NullServices.h"
#include "scene/services/StreamBlocks.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZFramework;
class CZInterfacePersister;

class CZFrameworkStreamBlocks {
public:
    explicit CZFrameworkStreamBlocks(CZFramework& framework);
    ~CZFrameworkStreamBlocks();
    CZFrameworkStreamBlocks(const CZFrameworkStreamBlocks&) = delete;
    CZFrameworkStreamBlocks& operator=(const CZFrameworkStreamBlocks&) = delete;

    // The persister reads and writes the two blocks through these from now on.
    void RegisterWith(CZInterfacePersister& persister);

    // The view block's whole body, read and written.
    [[nodiscard]] int32_t ReadViewBlock(CZIStream& stream);
    [[nodiscard]] int32_t WriteViewBlock(CZOStream& stream);

    void SetGraphStreamingFlag(bool on);
    bool IsGraphPersistEnabled() const { return m_graphPersist; }
    void SetGraphPersistEnabled(bool on) { m_graphPersist = on; }
    bool CanWriteGraph(int32_t phase);
    bool CanReadGraph(int32_t phase);
    [[nodiscard]] int32_t ReadGraph(CZIStream& stream);
    [[nodiscard]] int32_t WriteGraph(CZOStream& stream);

private:
    CZFramework& m_fw;
    CZNullViewBlock m_noView;  // the view block's framing
    CZViewBlockAdapter<CZFrameworkStreamBlocks> m_viewHandler{*this};
    CZGraphBlockAdapter<CZFrameworkStreamBlocks> m_graphHandler{*this};
    bool m_graphPersist = false;
};
