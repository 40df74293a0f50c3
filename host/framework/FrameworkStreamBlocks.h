#pragma once
// The blocks of a universe section that belong to managers above the scene:
// the view block, the web-parameter table with its groups, and the
// dependency graph's block with its streaming state.
//
// View block: int32 flag, 0 when written; a flag of 1 is followed by an
// int32 length and that many bytes, which are skipped (a length that is
// negative or runs past the section: -4).
//
// Web-parameter block: int32 count and that many web-parameter records;
// from version 3.0.5 on, the group block: int32 length of what follows, int32
// group count, and per group an int32 member count and one int32 list
// position per member. Groups are read only when a whole universe is read
// (mode 1); other modes skip the block by its length. A stream merged while
// user interaction is enabled makes a group of its own records.
//
// The framework registers one handler per block with its interface
// persister; each forwards to the block's body here.
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/services/NullServices.h"
#include "scene/services/StreamBlocks.h"

class CZFramework;
class CZInterfacePersister;
class CZWebParam;

class CZFrameworkStreamBlocks {
public:
    static constexpr int32_t kModeWhole = 1;
    static constexpr int32_t kModeMerge = 2;

    explicit CZFrameworkStreamBlocks(CZFramework& framework);
    ~CZFrameworkStreamBlocks();
    CZFrameworkStreamBlocks(const CZFrameworkStreamBlocks&) = delete;
    CZFrameworkStreamBlocks& operator=(const CZFrameworkStreamBlocks&) = delete;

    // The persister reads and writes the three blocks through these from now on.
    void RegisterWith(CZInterfacePersister& persister);

    // The view block's whole body, read and written.
    int32_t ReadViewBlock(CZIStream& stream);
    int32_t WriteViewBlock(CZOStream& stream);
    int32_t ReadWebParams(CZIStream& stream, int32_t mode);
    int32_t WriteWebParams(CZOStream& stream);

    void SetGraphStreamingFlag(bool on);
    bool IsGraphPersistEnabled() const { return m_graphPersist; }
    void SetGraphPersistEnabled(bool on) { m_graphPersist = on; }
    bool CanWriteGraph(int32_t phase);
    bool CanReadGraph(int32_t phase);
    int32_t ReadGraph(CZIStream& stream);
    int32_t WriteGraph(CZOStream& stream);

    // ---- The web-parameter table -----------------------------------------------------
    int32_t GetWebParamCount() const { return static_cast<int32_t>(m_params.size()); }
    CZWebParam* GetWebParam(int32_t i) const;
    int32_t GetGroupCount() const { return static_cast<int32_t>(m_groups.size()); }
    // Members of group g as positions in the list (-1 for one not in it).
    std::vector<int32_t> GetGroupPositions(int32_t g) const;
    // Web parameters whose entity is gone leave their groups and the list.
    void PurgeUnboundWebParams();
    // Every group and web parameter goes (a universe is unloaded).
    void DeleteWebParams();

private:
    int32_t ReadGroups(CZIStream& stream, int32_t mode);
    int32_t WriteGroups(CZOStream& stream);
    int32_t PositionOf(const CZWebParam* param) const;

    CZFramework& m_fw;
    CZNullViewBlock m_noView;  // the view block's framing
    CZViewBlockAdapter<CZFrameworkStreamBlocks> m_viewHandler{*this};
    CZWebParamBlockAdapter<CZFrameworkStreamBlocks> m_webParamHandler{*this};
    CZGraphBlockAdapter<CZFrameworkStreamBlocks> m_graphHandler{*this};
    std::vector<std::unique_ptr<CZWebParam>> m_params;
    std::vector<std::vector<CZWebParam*>> m_groups;  // members borrowed from m_params
    bool m_graphPersist = false;
};
