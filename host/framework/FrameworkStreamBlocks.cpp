/*
 * Reads and writes the view, web-parameter and graph blocks on behalf of the interface persister,
 * which reaches them through the handlers given out by RegisterWith. View and graph work is passed
 * on to the framework's current view manager and graph, looked up on each call. The web parameters
 * live here: m_params owns them, and the groups borrow pointers into it, so a parameter has to
 * leave its groups before it is destroyed.
 */
#include "host/framework/FrameworkStreamBlocks.h"

#include <algorithm>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "host/framework/Framework.h"
#include "host/framework/ViewMgr.h"
#include "scene/PDG.h"
#include "scene/WebParam.h"
#include "scene/stream/InterfacePersister.h"

namespace {
// Negative like the stream's own failures, so one r < 0 test in the caller catches both.
constexpr int32_t kReadFail = -4;

// A length or count of 4-byte items that cannot be in the rest of the
// section.
bool RunsPast(const CZIStream& stream, int64_t bytes) {
    // A negative BytesRemaining gives no limit to test against, so then just a negative size is
    // refused.
    return bytes < 0 || (stream.BytesRemaining() >= 0 && bytes > stream.BytesRemaining());
}
}  // namespace

CZFrameworkStreamBlocks::CZFrameworkStreamBlocks(CZFramework& framework) : m_fw(framework) {}
// Defined here, where CZWebParam is complete; the header only declares it, and the unique_ptrs
// need the full type to delete it.
CZFrameworkStreamBlocks::~CZFrameworkStreamBlocks() = default;

// The handlers are members of this object, so it must outlive the persister's use of them.
void CZFrameworkStreamBlocks::RegisterWith(CZInterfacePersister& persister) {
    persister.SetBlockHandler(CZInterfacePersister::kViewBlock, &m_viewHandler);
    persister.SetBlockHandler(CZInterfacePersister::kWebParamBlock, &m_webParamHandler);
    persister.SetGraphHandler(&m_graphHandler);
}

// ---------------------------------------------------------------------------
// View block

// The view manager's block; framed the same way without one.
int32_t CZFrameworkStreamBlocks::ReadViewBlock(CZIStream& stream) {
    if (CZViewMgr* view = m_fw.GetViewMgr()) return view->ReadFromStream(stream);
    return m_noView.ReadBlock(stream, 0);
}

int32_t CZFrameworkStreamBlocks::WriteViewBlock(CZOStream& stream) {
    if (CZViewMgr* view = m_fw.GetViewMgr()) return view->WriteToStream(stream);
    return m_noView.WriteBlock(stream);
}

// ---------------------------------------------------------------------------
// Web parameters

int32_t CZFrameworkStreamBlocks::ReadWebParams(CZIStream& stream, int32_t mode) {
    int32_t count = 0;
    int32_t r = stream.ReadLong(count);
    // A count of zero still passes and, in a merge, leaves an empty group behind.
    if (r < 0) return r;
    // Every record takes at least a byte.
    if (RunsPast(stream, count)) return kReadFail;
    std::vector<CZWebParam*>* merged = nullptr;
    // The pointer into m_groups stays valid through the loop because nothing else is added to
    // m_groups until the records are read.
    if (mode == kModeMerge && m_fw.IsInteractive()) merged = &m_groups.emplace_back();
    for (int32_t i = 0; i < count; ++i) {
        auto param = std::make_unique<CZWebParam>();
        r = param->Read(stream, m_fw);
        if (r < 0) return r;  // the half-read record goes; those before it stay
        if (merged) merged->push_back(param.get());
        m_params.push_back(std::move(param));
    }
    // Streams up to 3.0.4 end with the records; the result is positive, so it does not count as a
    // failure.
    if (!stream.IsVersionAbove(3, 0, 4)) return 7;
    return ReadGroups(stream, mode);
}

int32_t CZFrameworkStreamBlocks::ReadGroups(CZIStream& stream, int32_t mode) {
    int32_t length = 0;
    int32_t r = stream.ReadLong(length);
    if (r < 0) return r;
    if (RunsPast(stream, length)) return kReadFail;
    const int64_t start = stream.Tell();
    // The groups of a merged stream hold positions in its own list, not in this one, so the block
    // is jumped over.
    if (mode != kModeWhole) return stream.Seek(start + length);
    int32_t groupCount = 0;
    r = stream.ReadLong(groupCount);
    if (r < 0) return r;
    // Each group takes at least its 4-byte member count, so 3 groups need 12 bytes. The product is
    // made in 64 bits so that a huge count cannot wrap.
    if (RunsPast(stream, int64_t{groupCount} * 4)) return kReadFail;
    for (int32_t g = 0; g < groupCount; ++g) {
        auto& group = m_groups.emplace_back();
        int32_t members = 0;
        r = stream.ReadLong(members);
        if (r < 0) return r;
        if (RunsPast(stream, int64_t{members} * 4)) return kReadFail;
        for (int32_t m = 0; m < members; ++m) {
            int32_t position = 0;
            r = stream.ReadLong(position);
            if (r < 0) return r;
            // Positions count from the front of m_params, so they fit only if the list was empty
            // before this universe was read. One outside the list is dropped and the rest of the
            // group is kept.
            if (position >= 0 && position < GetWebParamCount())
                group.push_back(m_params[static_cast<size_t>(position)].get());
        }
    }
    return r;
}

int32_t CZFrameworkStreamBlocks::WriteWebParams(CZOStream& stream) {
    // Must come before the count is written, since it shortens the list.
    PurgeUnboundWebParams();
    const int32_t r = stream.WriteLong(GetWebParamCount());
    if (r < 0) return r;
    // A failing record shows in the writes that follow.
    for (const auto& p : m_params) (void)p->Write(stream, m_fw);
    return WriteGroups(stream);
}

int32_t CZFrameworkStreamBlocks::WriteGroups(CZOStream& stream) {
    const int64_t at = stream.Tell();
    // Holds the place of the length, which is patched in once the groups are written.
    int32_t r = stream.WriteLong(0);
    // Without user interaction the block is still written, with a group count of 0, so the layout
    // stays the same for the reader.
    const int32_t groupCount = m_fw.IsInteractive() ? GetGroupCount() : 0;
    if (r >= 0) r = stream.WriteLong(groupCount);
    for (int32_t g = 0; g < groupCount && r >= 0; ++g) {
        const auto& group = m_groups[static_cast<size_t>(g)];
        r = stream.WriteLong(static_cast<int32_t>(group.size()));
        // Each member by its own place in the list, so that a list the purge
        // thinned out still names the right records.
        for (const CZWebParam* member : group) {
            if (r < 0) break;
            const int32_t position = PositionOf(member);
            // After the purge a member missing from the list means the two have come apart, and
            // the write fails.
            if (position < 0) return -1;
            r = stream.WriteLong(position);
        }
    }
    if (r >= 0) r = stream.PatchLengthAt(at);
    return r;
}

CZWebParam* CZFrameworkStreamBlocks::GetWebParam(int32_t i) const {
    return i >= 0 && i < GetWebParamCount() ? m_params[static_cast<size_t>(i)].get() : nullptr;
}

std::vector<int32_t> CZFrameworkStreamBlocks::GetGroupPositions(int32_t g) const {
    std::vector<int32_t> out;
    if (g < 0 || g >= GetGroupCount()) return out;
    for (const CZWebParam* p : m_groups[static_cast<size_t>(g)]) out.push_back(PositionOf(p));
    return out;
}

int32_t CZFrameworkStreamBlocks::PositionOf(const CZWebParam* param) const {
    for (size_t i = 0; i < m_params.size(); ++i)
        if (m_params[i].get() == param) return static_cast<int32_t>(i);
    return -1;
}

void CZFrameworkStreamBlocks::PurgeUnboundWebParams() {
    // Groups go first: the test looks into each parameter, and the erase below destroys the
    // unbound ones. With A, B, C and B unbound, a group of B and C ends as C alone, now at
    // position 1. A group left empty stays, so group numbers do not move.
    for (auto& g : m_groups)
        g.erase(std::remove_if(g.begin(), g.end(), [](const CZWebParam* p) { return !p->IsBound(); }),
                g.end());
    m_params.erase(
        std::remove_if(m_params.begin(), m_params.end(), [](const auto& p) { return !p->IsBound(); }),
        m_params.end());
}

void CZFrameworkStreamBlocks::DeleteWebParams() {
    // The borrowed pointers go before the parameters they point to.
    m_groups.clear();
    m_params.clear();
}

// ---------------------------------------------------------------------------
// Dependency graph

void CZFrameworkStreamBlocks::SetGraphStreamingFlag(bool on) {
    if (CZPDG* graph = m_fw.GetGraph()) graph->SetStreaming(on);
}

bool CZFrameworkStreamBlocks::CanWriteGraph(int32_t phase) {
    return m_fw.GetGraph() != nullptr && phase == 2;
}

bool CZFrameworkStreamBlocks::CanReadGraph(int32_t phase) {
    const CZPDG* graph = m_fw.GetGraph();
    // A graph is read only into an empty one; with a first node present the block is not taken.
    return graph != nullptr && phase == 2 && graph->GetFirstNode() == nullptr;
}

int32_t CZFrameworkStreamBlocks::ReadGraph(CZIStream& stream) {
    CZPDG* graph = m_fw.GetGraph();
    return graph ? graph->Read(stream, m_fw) : -1;
}

int32_t CZFrameworkStreamBlocks::WriteGraph(CZOStream& stream) {
    CZPDG* graph = m_fw.GetGraph();
    return graph ? graph->Write(stream, m_fw) : -1;
}
