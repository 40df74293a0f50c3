// The dependency graph's nodes, processor bookkeeping, edges, ordering and
// per-frame passes. The interactive pieces are in PDGInteractive.cpp, the
// stream form in PDGStream.cpp.
#include "scene/processing/PDG.h"

#include "foundation/runtime/Result.h"
#include "scene/processing/Processor.h"
#include "scene/world/FrameworkInterface.h"

#include <utility>
#include <vector>

namespace {

// An input and an output meet when they name the same entity and that
// entity relates the input's parameter to the output's.
bool ZPortsMatch(const ZProcessorPort& in, const ZProcessorPort& out) {
    return in.entity && in.entity == out.entity && in.entity->ParamsRelated(in.id, out.id);
}

// Removes the last entry of the node. Which of several equal entries goes
// does not matter (they are the same pointer); searching from the end keeps
// removing a node's edges from the last to the first linear.
void RemoveOne(CZPDGNodePtrFArray& list, CZPDGNode* node) {
    for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
        if (list[i] == node) {
            list.RemoveAt(i);
            return;
        }
    }
}

// Appends with geometric growth: a node read by thousands of processors (the
// clock) would otherwise reallocate its lists on every new edge.
void AppendGrowing(CZPDGNodePtrFArray& list, CZPDGNode* node) {
    if (list.GetCount() == list.GetCapacity()) list.Reserve(list.GetCount() < 4 ? 4 : list.GetCount());
    list.Append(node);
}

}  // namespace

// ---------------------------------------------------------------------------
// CZPDGNode

void CZPDGNode::Activate() {
    if (m_processor->m_active) return;
    if (!m_suspended) m_processor->Start();
    m_processor->m_active = true;
}

void CZPDGNode::Deactivate() {
    if (!m_processor->m_active) return;
    if (!m_suspended) m_processor->Stop();
    m_processor->m_active = false;
}

void CZPDGNode::Suspend() {
    if (m_suspended) return;
    if (m_processor->m_active) m_processor->Stop();
    m_suspended = true;
}

void CZPDGNode::Resume() {
    if (!m_suspended) return;
    m_suspended = false;
    if (m_processor->m_active) m_processor->Start();
}

void CZPDGNode::AddPredecessor(CZPDGNode* node, bool strong) {
    AppendGrowing(m_predecessors, node);
    if (strong) AppendGrowing(m_strongPredecessors, node);
}

void CZPDGNode::AddSuccessor(CZPDGNode* node, bool strong) {
    AppendGrowing(m_successors, node);
    if (strong) AppendGrowing(m_strongSuccessors, node);
}

void CZPDGNode::RemovePredecessorAt(int32_t i) {
    CZPDGNode* node = m_predecessors.GetAt(i);
    if (!node) return;
    m_predecessors.RemoveAt(i);
    RemoveOne(m_strongPredecessors, node);
}

void CZPDGNode::RemoveSuccessorAt(int32_t i) {
    CZPDGNode* node = m_successors.GetAt(i);
    if (!node) return;
    m_successors.RemoveAt(i);
    RemoveOne(m_strongSuccessors, node);
}

void CZPDGNode::RemovePredecessor(CZPDGNode* node) {
    RemoveOne(m_predecessors, node);
    RemoveOne(m_strongPredecessors, node);
}

void CZPDGNode::RemoveSuccessor(CZPDGNode* node) {
    RemoveOne(m_successors, node);
    RemoveOne(m_strongSuccessors, node);
}

// ---------------------------------------------------------------------------
// Life of the graph

CZPDG::~CZPDG() {
    for (CZPDGNode* node = m_firstNode; node;) {
        CZPDGNode* next = node->m_next;
        CZProcessor* p = node->m_processor;
        p->m_node = nullptr;
        p->m_graph = nullptr;
        p->m_countedTimeDependent = false;
        delete node;
        node = next;
    }
    for (CZProcessor* p : m_nodelessHeld) {
        p->m_graph = nullptr;
        p->m_countedTimeDependent = false;
    }
}

CZPDGNode* CZPDG::CreateNode(CZProcessor* processor) {
    auto* node = new CZPDGNode(processor);
    processor->m_node = node;
    return node;
}

void CZPDG::AppendNode(CZPDGNode* node) {
    node->m_previous = m_lastNode;
    node->m_next = nullptr;
    if (m_lastNode)
        m_lastNode->m_next = node;
    else
        m_firstNode = node;
    m_lastNode = node;
    ++m_nodeCount;
}

void CZPDG::UnlinkNode(CZPDGNode* node) {
    if (node->m_previous)
        node->m_previous->m_next = node->m_next;
    else
        m_firstNode = node->m_next;
    if (node->m_next)
        node->m_next->m_previous = node->m_previous;
    else
        m_lastNode = node->m_previous;
    node->m_next = node->m_previous = nullptr;
    --m_nodeCount;
}

void CZPDG::DeleteNode(CZPDGNode* node) {
    // Nothing may keep pointing at the node: its edges, the order, the watch
    // list and the interactive path let go of it first.
    RemoveEdges(*node);
    if (node->m_ordered) TakeOutOfOrder(node);
    if (node->m_watching) TakeOutOfWatchList(node);
    for (int32_t at = m_interactivePath.Find(node); at >= 0; at = m_interactivePath.Find(node))
        m_interactivePath.RemoveAt(at);
    if (node->m_suspended) --m_suspendedCount;
    UnlinkNode(node);
    node->m_processor->m_node = nullptr;
    delete node;
}

void CZPDG::RefreshHold(CZProcessor* p) {
    const bool heldWithoutNode = !p->m_node && (p == m_interactiveProcessor ||
                                                m_sideProcessors.Find(p) >= 0 || p->m_countedTimeDependent);
    const int32_t at = m_nodelessHeld.Find(p);
    if (heldWithoutNode && at < 0) m_nodelessHeld.Append(p);
    if (!heldWithoutNode && at >= 0) m_nodelessHeld.RemoveAt(at);
    if (p->m_node || heldWithoutNode)
        p->m_graph = this;
    else if (p->m_graph == this)
        p->m_graph = nullptr;
}

void CZPDG::CountTimeDependent(CZProcessor& p) {
    if (p.m_active && !p.m_countedTimeDependent && p.IsTimeDependent()) {
        ++m_timeDependentCount;
        p.m_countedTimeDependent = true;
    }
}

void CZPDG::UncountTimeDependent(CZProcessor& p) {
    if (!p.m_countedTimeDependent) return;
    --m_timeDependentCount;
    p.m_countedTimeDependent = false;
}

// ---------------------------------------------------------------------------
// Processors

void CZPDG::AddProcessor(CZProcessor* p) {
    if (!p || m_streaming) return;
    if (p->IsInteractive() && p != m_interactiveProcessor) {
        if (!m_interactiveProcessor) {
            m_interactiveProcessor = p;
            m_interactivePaused = false;
        } else if (p->RunsBesideInteractive() && m_sideProcessors.Find(p) < 0) {
            m_sideProcessors.Append(p);
        }
    }
    const bool withoutNode =
        p->RunsBesideInteractive() ||
        (p->IsInteractive() && !(p->IsDragging() || p->IsDeformer() || p->IsMixerFlagSet()));
    if (!withoutNode && !p->m_node) {
        AppendNode(CreateNode(p));
        if (p->m_active) {
            // Enabled before it had a node: it still needs its edges.
            ++m_activeCount;
            m_edgesValid = false;
            m_orderValid = false;
        }
    }
    RefreshHold(p);
}

void CZPDG::RemoveProcessor(CZProcessor* p) {
    if (!p || p->m_graph != this) return;
    if (p->m_active) DisableProcessor(p);
    if (p->m_node) DeleteNode(p->m_node);
    if (p == m_interactiveProcessor) {
        m_interactiveProcessor = nullptr;
        m_interactivePaused = false;
        m_watchersValid = false;
        m_pathValid = false;
    }
    if (const int32_t at = m_sideProcessors.Find(p); at >= 0) m_sideProcessors.RemoveAt(at);
    UncountTimeDependent(*p);
    RefreshHold(p);
}

void CZPDG::EnableProcessor(CZProcessor* p) {
    if (!p || m_streaming) return;
    const bool wasActive = p->m_active;
    if (CZPDGNode* node = p->m_node) {
        if (!wasActive) {
            node->Activate();
            ++m_activeCount;
            BuildEdges(*node);
            m_orderValid = false;
            m_watchersValid = false;
            m_pathValid = false;
            ResumeSuspended();
            p->m_dirty = true;
        }
    } else {
        p->m_active = true;
        m_watchersValid = false;
        p->m_dirty = true;
    }
    if (!wasActive && p == m_interactiveProcessor) {
        // Processors that would fight the drag may pick their targets again.
        for (CZPDGNode* n = m_firstNode; n; n = n->m_next) {
            CZProcessor* s = n->m_processor;
            if (s != p && s->m_active && ConflictsWith(*p, *s, true)) s->UnlockTargetChoice();
        }
    }
    CountTimeDependent(*p);
    RefreshHold(p);
}

void CZPDG::DisableProcessor(CZProcessor* p) {
    if (!p) return;
    if (CZPDGNode* node = p->m_node) {
        if (p->m_active) {
            node->Deactivate();
            --m_activeCount;
            RemoveEdges(*node);
            if (node->m_ordered) TakeOutOfOrder(node);
            if (node->m_watching) TakeOutOfWatchList(node);
            m_orderValid = false;
            m_watchersValid = false;
            m_pathValid = false;
            ResumeSuspended();
        }
    } else {
        p->m_active = false;
        if (CZProcessor* interactive = m_interactiveProcessor) {
            for (CZPDGNode* n = m_firstNode; n; n = n->m_next) {
                CZProcessor* s = n->m_processor;
                if (s != interactive && s->m_active && ConflictsWith(*interactive, *s, true))
                    s->LockTargetChoice();
            }
        }
        EmptyWatchList();
        m_watchersValid = false;
        m_pathValid = false;
        // Nodes suspended for the drag start again (this also marks the
        // suspensions for rebuilding).
        ResumeSuspended();
        m_suspensionsValid = false;
    }
    p->m_alwaysEvaluate = false;
    p->m_dirty = false;
    UncountTimeDependent(*p);
    RefreshHold(p);
}

void CZPDG::RelinkProcessor(CZProcessor* p) {
    if (!p || m_streaming) return;
    if (CZPDGNode* node = p->m_node) {
        if (p->m_active) {
            RemoveEdges(*node);
            BuildEdges(*node);
            m_orderValid = false;
            m_watchersValid = false;
            ResumeSuspended();
        }
    } else if (p == m_interactiveProcessor) {
        m_watchersValid = false;
        m_pathValid = false;
        ResumeSuspended();
    }
}

// ---------------------------------------------------------------------------
// Edges

void CZPDG::AddEdge(CZPDGNode& writer, CZPDGNode& reader, bool strong) {
    reader.AddPredecessor(&writer, strong);
    writer.AddSuccessor(&reader, strong);
}

CZPDGNode* CZPDG::CandidateNode(const CZEntity* entity, const CZPDGNode& self) const {
    if (!entity || !entity->IsKindOf(CZProcessor::kClassID)) return nullptr;
    const auto* q = static_cast<const CZProcessor*>(entity);
    CZPDGNode* m = q->m_node;
    if (!m || m == &self || q->m_graph != this || !m->m_linked || !q->m_active) return nullptr;
    return m;
}

void CZPDG::BuildEdges(CZPDGNode& node) {
    if (node.m_linked) RemoveEdges(node);
    const CZProcessor& p = *node.m_processor;

    // Readers of what p writes.
    for (int32_t i = 0; i < p.GetOutputCount(); ++i) {
        const ZProcessorPort out = ZGetOutputPort(p, i);
        if (!out.entity) continue;
        const int32_t c = p.GetOutputPriority(i);
        const auto linkReader = [&](const CZProcessor& q) {
            CZPDGNode* m = CandidateNode(&q, node);
            if (!m) return;
            for (int32_t j = 0; j < q.GetInputCount(); ++j) {
                if (!q.InputJoinsGraph(j)) continue;
                const int32_t f = q.GetInputBound(j);
                if (ZPortsMatch(ZGetInputPort(q, j), out)) AddEdge(node, *m, f >= c);
            }
        };
        // A processor that is itself a linked, active node is the reader;
        // any other entity, a processor without such a node included (this
        // one among them), is read by the processors of its attached list.
        if (CandidateNode(out.entity, node)) {
            linkReader(static_cast<const CZProcessor&>(*out.entity));
        } else if (out.entity->IsKindOf(CZIOEntity::kClassID)) {
            const CZIOEntityPtrFArray& readers =
                static_cast<const CZIOEntity*>(out.entity)->GetInputProcessors();
            for (int32_t k = 0; k < readers.GetCount(); ++k) {
                const CZIOEntity* q = readers[k];
                if (q && q->IsKindOf(CZProcessor::kClassID)) linkReader(static_cast<const CZProcessor&>(*q));
            }
        }
    }

    // Writers of what p reads.
    for (int32_t i = 0; i < p.GetInputCount(); ++i) {
        const ZProcessorPort in = ZGetInputPort(p, i);
        if (!in.entity) continue;
        const int32_t d = p.GetInputBound(i);
        const auto linkWriter = [&](const CZProcessor& q) {
            CZPDGNode* m = CandidateNode(&q, node);
            if (!m) return;
            for (int32_t j = 0; j < q.GetOutputCount(); ++j) {
                const int32_t g = q.GetOutputPriority(j);
                if (ZPortsMatch(in, ZGetOutputPort(q, j))) AddEdge(*m, node, d >= g);
            }
        };
        if (CandidateNode(in.entity, node)) {
            linkWriter(static_cast<const CZProcessor&>(*in.entity));
        } else if (in.entity->IsKindOf(CZIOEntity::kClassID)) {
            const CZIOEntityPtrFArray& writers =
                static_cast<const CZIOEntity*>(in.entity)->GetOutputProcessors();
            for (int32_t k = 0; k < writers.GetCount(); ++k) {
                const CZIOEntity* q = writers[k];
                if (q && q->IsKindOf(CZProcessor::kClassID)) linkWriter(static_cast<const CZProcessor&>(*q));
            }
        }
    }

    if (p.IsTimeStepped()) {
        ++m_timeSteppedCount;
        node.m_countedTimeStepped = true;
    }
    node.m_linked = true;
    ++m_linkedCount;
}

void CZPDG::RemoveEdges(CZPDGNode& node) {
    node.m_linked = false;
    for (int32_t i = node.m_predecessors.GetCount() - 1; i >= 0; --i) {
        if (i >= node.m_predecessors.GetCount()) continue;
        CZPDGNode* writer = node.m_predecessors[i];
        node.RemovePredecessorAt(i);
        writer->RemoveSuccessor(&node);
    }
    for (int32_t i = node.m_successors.GetCount() - 1; i >= 0; --i) {
        if (i >= node.m_successors.GetCount()) continue;
        CZPDGNode* reader = node.m_successors[i];
        node.RemoveSuccessorAt(i);
        reader->RemovePredecessor(&node);
    }
    if (node.m_countedTimeStepped) {
        --m_timeSteppedCount;
        node.m_countedTimeStepped = false;
    }
}

void CZPDG::BuildAllEdges() {
    for (CZPDGNode* node = m_firstNode; node; node = node->m_next)
        if (node->m_processor->m_active && !node->m_linked) BuildEdges(*node);
    m_edgesValid = true;
}

// ---------------------------------------------------------------------------
// Ordering

void CZPDG::AppendToOrder(CZPDGNode* node) {
    node->m_previousInOrder = m_lastInOrder;
    node->m_nextInOrder = nullptr;
    if (m_lastInOrder)
        m_lastInOrder->m_nextInOrder = node;
    else
        m_firstInOrder = node;
    m_lastInOrder = node;
    node->m_ordered = true;
    ++m_orderCount;
}

void CZPDG::TakeOutOfOrder(CZPDGNode* node) {
    if (!node->m_ordered) return;
    if (m_orderCursor == node) m_orderCursor = node->m_nextInOrder;
    if (node->m_previousInOrder)
        node->m_previousInOrder->m_nextInOrder = node->m_nextInOrder;
    else
        m_firstInOrder = node->m_nextInOrder;
    if (node->m_nextInOrder)
        node->m_nextInOrder->m_previousInOrder = node->m_previousInOrder;
    else
        m_lastInOrder = node->m_previousInOrder;
    node->m_nextInOrder = node->m_previousInOrder = nullptr;
    node->m_ordered = false;
    --m_orderCount;
}

void CZPDG::ReleaseInOrder(CZPDGNode* node) {
    // Depth first, as a recursion over the strong successors would go, on an
    // explicit stack so that long chains cannot exhaust the call stack.
    std::vector<std::pair<CZPDGNode*, int32_t>> stack{{node, 0}};
    while (!stack.empty()) {
        CZPDGNode* current = stack.back().first;
        const int32_t i = stack.back().second;
        if (i >= current->m_strongSuccessors.GetCount()) {
            stack.pop_back();
            continue;
        }
        stack.back().second = i + 1;
        CZPDGNode* s = current->m_strongSuccessors[i];
        ++s->m_orderedPredecessors;
        if (!s->m_ordered && s->m_orderedPredecessors == s->m_strongPredecessors.GetCount()) {
            AppendToOrder(s);
            stack.emplace_back(s, 0);
        }
    }
}

void CZPDG::ComputeOrder() {
    for (CZPDGNode* node = m_firstNode; node; node = node->m_next) {
        node->m_ordered = false;
        node->m_orderedPredecessors = 0;
        node->m_nextInOrder = node->m_previousInOrder = nullptr;
    }
    m_firstInOrder = m_lastInOrder = nullptr;
    m_orderCount = 0;

    const auto ready = [](const CZPDGNode* node) {
        return node->m_processor->m_active && !node->m_ordered &&
               node->m_orderedPredecessors == node->m_strongPredecessors.GetCount();
    };
    // Copy-geometry processors without pending writers come after every
    // other such node.
    for (CZPDGNode* node = m_firstNode; node; node = node->m_next) {
        if (ready(node) && node->m_processor->GetClassID() != kCopyGeometryClassID) {
            AppendToOrder(node);
            ReleaseInOrder(node);
        }
    }
    for (CZPDGNode* node = m_firstNode; node; node = node->m_next) {
        if (ready(node)) {
            AppendToOrder(node);
            ReleaseInOrder(node);
        }
    }
    // Cycles: the active unordered node with the most strong successors (the
    // first in node-list order on a tie) goes next, or, for a sink such as a
    // pose mixer, its first unordered active writer.
    while (m_orderCount < m_activeCount) {
        CZPDGNode* chosen = nullptr;
        for (CZPDGNode* node = m_firstNode; node; node = node->m_next) {
            if (!node->m_processor->m_active || node->m_ordered) continue;
            if (!chosen || node->m_strongSuccessors.GetCount() > chosen->m_strongSuccessors.GetCount())
                chosen = node;
        }
        if (!chosen) break;
        if (chosen->m_processor->PrefersPredecessorFirst()) {
            for (int32_t i = 0; i < chosen->m_strongPredecessors.GetCount(); ++i) {
                CZPDGNode* w = chosen->m_strongPredecessors[i];
                if (w != chosen && w->m_processor->m_active && !w->m_ordered) {
                    chosen = w;
                    break;
                }
            }
        }
        AppendToOrder(chosen);
        ReleaseInOrder(chosen);
    }
    m_orderValid = true;
}

// ---------------------------------------------------------------------------
// Per-frame passes

void CZPDG::Evaluate(IZFramework& framework) {
    Pass(framework, false);
}

void CZPDG::EvaluateSimulationSubset(IZFramework& framework) {
    Pass(framework, true);
}

void CZPDG::Pass(IZFramework& framework, bool simulationSubsetOnly) {
    const bool interactive = framework.Scheduler().IsInteractive();
    if (!m_edgesValid) BuildAllEdges();
    if (m_interactiveProcessor && !m_interactiveProcessor->m_node && !m_interactivePaused)
        (void)EvaluateInteractive(framework);  // a failed drag step keeps its old outputs; the pass goes on
    if (!m_orderValid) ComputeOrder();
    const bool dragging = m_interactiveProcessor && m_interactiveProcessor->m_dragging;
    if (!m_suspensionsValid && dragging && !m_interactivePaused) {
        SuspendConflicting();
    } else if (!dragging && m_suspendedCount > 0) {
        // The drag ended without a graph change: the suspended start again.
        ResumeSuspended();
    }

    for (CZPDGNode* node = m_firstInOrder; node; node = m_orderCursor) {
        m_orderCursor = node->m_nextInOrder;
        // Nodes and processors lie apart in the heap and the order list is
        // walked link by link: the next node's processor and the node after
        // it are asked for while this one evaluates, so that a large graph
        // does not wait on memory at every step. (The next node arrived
        // during the last evaluation; a prefetch never faults.)
        if (const CZPDGNode* next = m_orderCursor) {
            if (const CZProcessor* p = next->m_processor) {
                __builtin_prefetch(p);             // its class's table
                __builtin_prefetch(&p->m_active);  // its flags
            }
            __builtin_prefetch(next->m_nextInOrder);
        }
        if (simulationSubsetOnly && !node->m_simulationSubset) continue;
        CZProcessor* p = node->m_processor;
        if (node->m_suspended || !p->m_active || (!interactive && p->m_interactionOnly)) continue;
        if (p->m_dirty || p->m_alwaysEvaluate || p->NeedsUpdate()) {
            (void)p->Evaluate();  // a processor that fails keeps its old outputs; the pass goes on
            p->m_dirty = false;
        }
    }
    m_orderCursor = nullptr;

    if (!m_interactivePaused) DeleteTransientProcessors(framework);
}
