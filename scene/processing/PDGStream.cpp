// The dependency graph's stream form, written inside the universe section so
// that a saved universe restores its node states, order and edges without
// rebuilding them.
//
//   int32 length of what follows | uint8 present
//   when present:
//     nodes:  int32 count N, per node: processor reference (int32 stream
//             entity address), uint8 flags (bit 0 linked, 1 watching,
//             2 simulation subset, 3 active, 4 always evaluate), int32
//             ordered predecessors
//     order:  int32 count, node references in evaluation order
//     edges:  int32 N, per node: uint16 weak count, uint16 strong count, the
//             weak successors, then the strong successors
//     int32 edit flags
//
// A node reference is its position in the nodes block: uint16 (65535 none)
// while N < 65535, else int32 (2147483647 none).
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/processing/PDG.h"
#include "scene/processing/Processor.h"
#include "scene/world/FrameworkInterface.h"

#include <unordered_map>

namespace {

constexpr int32_t kStreamPhase = 2;
constexpr int64_t kMinNodeBytes = 4 + 1 + 4;
constexpr int32_t kMaxEdgeCount = 65535;

// The successors that are not strong: the successor list minus the strong
// list, as multisets, in successor-list order.
void CollectWeakSuccessors(const CZPDGNode& node, CZPDGNodePtrFArray& out) {
    std::unordered_map<const CZPDGNode*, int32_t> strong;
    for (const CZPDGNode* s : node.GetStrongSuccessors()) ++strong[s];
    for (CZPDGNode* s : node.GetSuccessors()) {
        auto it = strong.find(s);
        if (it != strong.end() && it->second > 0)
            --it->second;
        else
            out.Append(s);
    }
}

}  // namespace

int32_t CZPDG::WriteNodeRef(CZOStream& stream, const CZPDGNode* node) const {
    const int32_t index = node ? node->m_streamIndex : -1;
    if (m_smallIndices) return stream.WriteUShort(index < 0 ? kNoSmallIndex : static_cast<uint32_t>(index));
    return stream.WriteLong(index < 0 ? kNoIndex : index);
}

int32_t CZPDG::ReadNodeRef(CZIStream& stream, CZPDGNode*& node) {
    node = nullptr;
    int32_t index = -1;
    if (m_smallIndices) {
        uint16_t small = 0;
        const int32_t r = stream.ReadUShort(small);
        if (r < 0) return r;
        if (small != kNoSmallIndex) index = small;
    } else {
        const int32_t r = stream.ReadLong(index);
        if (r < 0) return r;
        if (index == kNoIndex) index = -1;
    }
    // Unknown and out-of-range references resolve to nothing.
    node = m_streamIndexTable.GetAt(index);
    return zr::kOk;
}

int32_t CZPDG::Write(CZOStream& stream, IZFramework& framework) {
    const int64_t lengthAt = stream.Tell();
    int32_t r = stream.WriteLong(0);
    if (r < 0) return r;
    const bool present = m_streaming && stream.GetPhase() == kStreamPhase;
    r = stream.WriteByte(present ? 1 : 0);
    if (r < 0) return r;

    if (present) {
        BuildAllEdges();
        if (!m_orderValid) ComputeOrder();
        m_smallIndices = m_nodeCount < kNoSmallIndex;

        // The edges block counts successors in 16 bits: a node with more
        // cannot be stored faithfully.
        for (const CZPDGNode* node = m_firstNode; node; node = node->m_next) {
            const int32_t strong = node->m_strongSuccessors.GetCount();
            if (strong > kMaxEdgeCount || node->m_successors.GetCount() - strong > kMaxEdgeCount)
                return zr::kWriteFail;
        }

        r = stream.WriteLong(m_nodeCount);
        if (r < 0) return r;
        int32_t index = 0;
        for (CZPDGNode* node = m_firstNode; node; node = node->m_next) {
            node->m_streamIndex = index++;
            const CZProcessor& p = *node->m_processor;
            r = framework.Entities().WriteReference(stream, &p);
            if (r < 0) return r;
            r = stream.WriteBools5(node->m_linked, node->m_watching, node->m_simulationSubset, p.m_active,
                                   p.m_alwaysEvaluate);
            if (r < 0) return r;
            r = stream.WriteLong(node->m_orderedPredecessors);
            if (r < 0) return r;
        }
        r = stream.WriteLong(m_orderCount);
        if (r < 0) return r;
        for (const CZPDGNode* node = m_firstInOrder; node; node = node->m_nextInOrder) {
            r = WriteNodeRef(stream, node);
            if (r < 0) return r;
        }
        r = stream.WriteLong(m_nodeCount);
        if (r < 0) return r;
        for (const CZPDGNode* node = m_firstNode; node; node = node->m_next) {
            CZPDGNodePtrFArray weak;
            CollectWeakSuccessors(*node, weak);
            r = stream.WriteUShort(static_cast<uint32_t>(weak.GetCount()));
            if (r < 0) return r;
            r = stream.WriteUShort(static_cast<uint32_t>(node->m_strongSuccessors.GetCount()));
            if (r < 0) return r;
            for (int32_t i = 0; i < weak.GetCount(); ++i) {
                r = WriteNodeRef(stream, weak[i]);
                if (r < 0) return r;
            }
            for (int32_t i = 0; i < node->m_strongSuccessors.GetCount(); ++i) {
                r = WriteNodeRef(stream, node->m_strongSuccessors[i]);
                if (r < 0) return r;
            }
        }
        r = stream.WriteLong(m_editFlags);
        if (r < 0) return r;
    }
    r = stream.PatchLengthAt(lengthAt);
    return r < 0 ? r : zr::kOk;
}

int32_t CZPDG::ReadNodes(CZIStream& stream, IZFramework& framework) {
    int32_t count = 0;
    int32_t r = stream.ReadLong(count);
    if (r < 0) return r;
    const int64_t remaining = stream.BytesRemaining();
    if (count < 0 || (remaining >= 0 && int64_t{count} * kMinNodeBytes > remaining)) return zr::kReadFail;
    m_smallIndices = count < kNoSmallIndex;
    m_streamIndexTable.Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        CZEntity* entity = nullptr;
        r = framework.Entities().ReadReference(stream, CZProcessor::kClassID, entity);
        if (r < 0) return r;
        if (!entity || !entity->IsKindOf(CZProcessor::kClassID)) return zr::kReadFail;
        auto* p = static_cast<CZProcessor*>(entity);
        // A processor named twice, or one that another graph holds.
        if (p->m_node) return zr::kReadFail;
        bool linked = false, watching = false, subset = false, active = false, always = false;
        r = stream.ReadBools5(linked, watching, subset, active, always);
        if (r < 0) return r;
        int32_t ordered = 0;
        r = stream.ReadLong(ordered);
        if (r < 0) return r;

        CZPDGNode* node = CreateNode(p);
        AppendNode(node);
        m_streamIndexTable.Append(node);
        node->m_linked = linked;
        node->m_watching = watching;
        node->m_simulationSubset = subset;
        node->m_orderedPredecessors = ordered;
        node->m_streamIndex = i;
        if (active) {
            node->Activate();
            p->m_dirty = true;
        }
        if (always) p->m_alwaysEvaluate = true;
        if (p->m_active) ++m_activeCount;
        if (linked && p->IsTimeStepped()) {
            ++m_timeSteppedCount;
            node->m_countedTimeStepped = true;
        }
        // Activation from the stream is a real change of state.
        CountTimeDependent(*p);
        RefreshHold(p);
    }
    return zr::kOk;
}

int32_t CZPDG::ReadOrder(CZIStream& stream) {
    int32_t count = 0;
    int32_t r = stream.ReadLong(count);
    if (r < 0) return r;
    const int64_t remaining = stream.BytesRemaining();
    const int64_t refBytes = m_smallIndices ? 2 : 4;
    if (count < 0 || (remaining >= 0 && int64_t{count} * refBytes > remaining)) return zr::kReadFail;
    for (int32_t i = 0; i < count; ++i) {
        CZPDGNode* node = nullptr;
        r = ReadNodeRef(stream, node);
        if (r < 0) return r;
        // Unknown references and repeats are skipped: a node is in the order once.
        if (node && !node->m_ordered) AppendToOrder(node);
    }
    m_orderValid = true;
    return zr::kOk;
}

int32_t CZPDG::ReadEdges(CZIStream& stream) {
    int32_t count = 0;
    int32_t r = stream.ReadLong(count);
    if (r < 0) return r;
    if (count != m_nodeCount) return zr::kFail;
    for (int32_t i = 0; i < m_streamIndexTable.GetCount(); ++i) {
        CZPDGNode* writer = m_streamIndexTable[i];
        uint16_t weak = 0, strong = 0;
        r = stream.ReadUShort(weak);
        if (r < 0) return r;
        r = stream.ReadUShort(strong);
        if (r < 0) return r;
        for (int32_t k = 0; k < int32_t{weak} + int32_t{strong}; ++k) {
            CZPDGNode* reader = nullptr;
            r = ReadNodeRef(stream, reader);
            if (r < 0) return r;
            // Out-of-range references are skipped, as in the order block.
            if (reader) AddEdge(*writer, *reader, k >= weak);
        }
    }
    m_edgesValid = true;
    return zr::kOk;
}

int32_t CZPDG::Read(CZIStream& stream, IZFramework& framework) {
    int32_t length = 0;
    int32_t r = stream.ReadLong(length);
    if (r < 0) return r;
    const int64_t blockStart = stream.Tell();
    uint8_t present = 0;
    r = stream.ReadByte(present);
    if (r < 0) return r;

    if (present && m_streaming && stream.GetPhase() == kStreamPhase && m_nodeCount == 0) {
        r = [&] {
            int32_t result = ReadNodes(stream, framework);
            if (result < 0) return result;
            result = ReadOrder(stream);
            if (result < 0) return result;
            result = ReadEdges(stream);
            if (result < 0) return result;
            int32_t editFlags = 0;
            result = stream.ReadLong(editFlags);
            if (result < 0) return result;
            m_editFlags = editFlags;
            return result;
        }();

        // Nothing of a drag survives a load. The watch list starts empty, and
        // so do the nodes' watching marks, so that they can join it again.
        m_interactivePath.RemoveAll();
        EmptyWatchList();
        for (CZPDGNode* node = m_firstNode; node; node = node->m_next) node->m_watching = false;
        if (CZProcessor* interactive = m_interactiveProcessor) {
            m_interactiveProcessor = nullptr;
            RefreshHold(interactive);
        }
        while (m_sideProcessors.GetCount() > 0) {
            CZProcessor* side = m_sideProcessors[m_sideProcessors.GetCount() - 1];
            m_sideProcessors.RemoveAt(m_sideProcessors.GetCount() - 1);
            RefreshHold(side);
        }
        m_watchersValid = false;
        m_pathValid = false;
        m_suspensionsValid = false;
        m_interactivePaused = false;
        m_linkedCount = 0;
    } else {
        // A block this graph cannot use is skipped whole.
        r = length < 0 ? zr::kReadFail : stream.Seek(blockStart + length);
    }
    m_streamIndexTable.Free();
    return r < 0 ? r : zr::kOk;
}
