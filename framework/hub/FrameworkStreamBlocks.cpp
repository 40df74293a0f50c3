/*
 * Connects the interface persister to the view manager and the dependency graph, so that both can
 * be stored in a universe section. After RegisterWith the persister calls the two member handlers,
 * which lead back to the methods here. Without a view manager the view block is still read and
 * written in its usual framing, so the data after it stays aligned; without a graph the graph
 * calls refuse or fail.
 */
#include "framework/hub/FrameworkStreamBlocks.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "scene/processing/PDG.h"
#include "scene/stream/InterfacePersister.h"

CZFrameworkStreamBlocks::CZFrameworkStreamBlocks(CZFramework& framework) : m_fw(framework) {}
CZFrameworkStreamBlocks::~CZFrameworkStreamBlocks() = default;

// The persister receives the addresses of members, so this object must live as long as the
// persister may use them.
void CZFrameworkStreamBlocks::RegisterWith(CZInterfacePersister& persister) {
    persister.SetBlockHandler(CZInterfacePersister::kViewBlock, &m_viewHandler);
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
// Dependency graph

void CZFrameworkStreamBlocks::SetGraphStreamingFlag(bool on) {
    if (CZPDG* graph = m_fw.GetGraph()) graph->SetStreaming(on);
}

// Phase 2 is the one in which the graph can be written; any other phase gives false even when a
// graph exists. The persist flag is not part of this test.
bool CZFrameworkStreamBlocks::CanWriteGraph(int32_t phase) {
    return m_fw.GetGraph() != nullptr && phase == 2;
}

bool CZFrameworkStreamBlocks::CanReadGraph(int32_t phase) {
    const CZPDG* graph = m_fw.GetGraph();
    // Reading also needs an empty graph: as soon as it has a first node the answer is false, so a
    // stream's graph is not read on top of existing nodes.
    return graph != nullptr && phase == 2 && graph->GetFirstNode() == nullptr;
}

int32_t CZFrameworkStreamBlocks::ReadGraph(CZIStream& stream) {
    CZPDG* graph = m_fw.GetGraph();
    // The failure code covers a call made without asking CanReadGraph first.
    return graph ? graph->Read(stream, m_fw) : zr::kFail;
}

int32_t CZFrameworkStreamBlocks::WriteGraph(CZOStream& stream) {
    CZPDG* graph = m_fw.GetGraph();
    return graph ? graph->Write(stream, m_fw) : zr::kFail;
}
