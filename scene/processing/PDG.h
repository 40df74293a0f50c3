#pragma once
// The processor dependency graph (CZPDG), one per framework, held by the
// update scheduler, and its nodes (CZPDGNode), one per processor.
//
// Edges run from a writer to a reader whenever an output of one meets an
// input of the other; an edge is strong when the reader's input bound is at
// least the writer's output priority, and only strong edges order the nodes.
// The graph orders the active nodes with Kahn's method (a fixed tie-break and
// cycle-breaking rule, ComputeOrder) and once per frame evaluates the active
// processors in that order (Evaluate).
//
// Beside the ordered pass runs the interactive processor, the one the user is
// dragging: it is evaluated first each frame with its one-shot side
// processors, the pose mixers it writes run right after it, processors that
// would fight it over a parameter are suspended for the frame, edit listeners
// are told about the edited parameter, sticky constraints the drag broke are
// switched off, and one-shot helpers are deleted after the frame.
//
// Everything here runs on the user-interface thread.
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/entity/ParamID.h"
#include "scene/services/AnimationServices.h"

#include <cstdint>

class CZEntity;
class CZIStream;
class CZOStream;
class CZProcessor;
class IZFramework;

class CZPDGNode {
public:
    explicit CZPDGNode(CZProcessor* processor) : m_processor(processor) {}
    CZPDGNode(const CZPDGNode&) = delete;
    CZPDGNode& operator=(const CZPDGNode&) = delete;

    CZProcessor* GetProcessor() const { return m_processor; }

    // When the processor is not active: starts it unless the node is
    // suspended, then sets the active flag.
    void Activate();
    // When the processor is active: stops it unless the node is suspended,
    // then clears the active flag.
    void Deactivate();
    // When not suspended: stops an active processor and marks the node.
    void Suspend();
    // Clears the mark and starts an active processor again.
    void Resume();

    // Edge lists. A node appears once per edge: the same pair linked through
    // several matching parameters appears several times.
    void AddPredecessor(CZPDGNode* node, bool strong);
    void AddSuccessor(CZPDGNode* node, bool strong);
    // Removes entry i of the predecessors and one entry of the same node from
    // the strong predecessors.
    void RemovePredecessorAt(int32_t i);
    void RemoveSuccessorAt(int32_t i);
    // Removes one entry of the node from both predecessor (successor) lists.
    void RemovePredecessor(CZPDGNode* node);
    void RemoveSuccessor(CZPDGNode* node);

    const CZPDGNodePtrFArray& GetStrongSuccessors() const { return m_strongSuccessors; }
    const CZPDGNodePtrFArray& GetStrongPredecessors() const { return m_strongPredecessors; }
    const CZPDGNodePtrFArray& GetSuccessors() const { return m_successors; }
    const CZPDGNodePtrFArray& GetPredecessors() const { return m_predecessors; }

    bool IsLinked() const { return m_linked; }
    bool IsOrdered() const { return m_ordered; }
    bool IsWatching() const { return m_watching; }
    bool IsSuspended() const { return m_suspended; }
    bool IsSimulationSubset() const { return m_simulationSubset; }
    // Evaluated in the simulation sub-steps (EvaluateSimulationSubset).
    void SetSimulationSubset(bool on) { m_simulationSubset = on; }
    int32_t GetOrderedPredecessors() const { return m_orderedPredecessors; }
    int32_t GetStreamIndex() const { return m_streamIndex; }

    CZPDGNode* GetNext() const { return m_next; }
    CZPDGNode* GetPrevious() const { return m_previous; }
    CZPDGNode* GetNextInOrder() const { return m_nextInOrder; }
    CZPDGNode* GetPreviousInOrder() const { return m_previousInOrder; }
    CZPDGNode* GetNextWatcher() const { return m_nextWatcher; }
    CZPDGNode* GetPreviousWatcher() const { return m_previousWatcher; }

private:
    friend class CZPDG;

    CZProcessor* m_processor;
    CZPDGNodePtrFArray m_strongSuccessors;
    CZPDGNodePtrFArray m_strongPredecessors;
    CZPDGNodePtrFArray m_successors;
    CZPDGNodePtrFArray m_predecessors;
    bool m_linked = false;
    CZPDGNode* m_next = nullptr;
    CZPDGNode* m_previous = nullptr;
    CZPDGNode* m_nextInOrder = nullptr;
    CZPDGNode* m_previousInOrder = nullptr;
    bool m_ordered = false;
    int32_t m_orderedPredecessors = 0;
    CZPDGNode* m_nextWatcher = nullptr;
    CZPDGNode* m_previousWatcher = nullptr;
    bool m_watching = false;
    int32_t m_streamIndex = -1;
    bool m_suspended = false;
    bool m_simulationSubset = false;
    // Whether the graph's time-stepped count includes this node.
    bool m_countedTimeStepped = false;
};

class CZPDG {
public:
    // Edit flag bits (read from the stream): which listeners hear about
    // edits. 1: animation drivers and the listeners linked to a listener;
    // 2: the other listeners. Group constraints always hear.
    static constexpr int32_t kEditFlagDriversAndLinked = 1;
    static constexpr int32_t kEditFlagOtherListeners = 2;
    // Node references in the stream.
    static constexpr uint16_t kNoSmallIndex = 65535;
    static constexpr int32_t kNoIndex = 2147483647;

    // Class ids the graph tests.
    static constexpr int32_t kAnimDriverClassID = zcid::kAnimDriver;
    static constexpr int32_t kCopyGeometryClassID = zcid::kCopyGeometry;
    static constexpr int32_t kPoseMixerClassID = zcid::kPoseMixer;

    CZPDG() = default;
    CZPDG(const CZPDG&) = delete;
    CZPDG& operator=(const CZPDG&) = delete;
    // Deletes the nodes; processors that outlive the graph keep no pointer
    // into it.
    ~CZPDG();

    // ---- Processors (called through the update scheduler) -------------------
    // Creates an unlinked, unordered node unless the processor is a one-shot
    // helper or an interactive processor that is neither dragging, a deformer
    // nor a mixable processor with its mixer flag set. An interactive
    // processor becomes the graph's interactive processor when there is none,
    // a one-shot interactive one otherwise joins the side processors. Ignored
    // while streaming.
    void AddProcessor(CZProcessor* processor);
    // Disables a processor that is still active, deletes its node and forgets
    // it as the interactive or a side processor.
    void RemoveProcessor(CZProcessor* processor);
    // Activates, links and invalidates the order. Ignored while streaming.
    void EnableProcessor(CZProcessor* processor);
    // Deactivates, unlinks and takes the node out of the order and the watch
    // list; clears always-evaluate and dirty.
    void DisableProcessor(CZProcessor* processor);
    // Rebuilds the edges of an active processor whose ports changed. Ignored
    // while streaming.
    void RelinkProcessor(CZProcessor* processor);

    // ---- Per-frame passes -----------------------------------------------------
    void Evaluate(IZFramework& framework);
    // The same pass restricted to the nodes of the simulation subset.
    void EvaluateSimulationSubset(IZFramework& framework);
    // Evaluates the interactive processor, its side processors and the pose
    // mixers it writes; answers the last evaluation's result (5555 when
    // nothing ran).
    [[nodiscard]] int32_t EvaluateInteractive(IZFramework& framework);
    void SuspendConflicting();
    void ResumeSuspended();
    // Unregisters and deletes the one-shot processors.
    void DeleteTransientProcessors(IZFramework& framework);
    // Whether b would fight a over a parameter: an output of b with an equal
    // or higher priority writes a related parameter of the same entity, or,
    // through mixers, of a pose mixer of the same pose.
    bool ConflictsWith(const CZProcessor& a, const CZProcessor& b, bool throughMixers) const;

    // ---- Structure --------------------------------------------------------------
    void BuildEdges(CZPDGNode& node);
    void RemoveEdges(CZPDGNode& node);
    // Builds the edges of every active node that has none.
    void BuildAllEdges();
    void ComputeOrder();
    void BuildWatchers();

    // ---- Stream form -----------------------------------------------------------
    // Writes the block (int32 length, present byte, nodes, order, edges, edit
    // flags). 7, or -5 (also when a node has more successors than the 16-bit
    // counts of the edges block hold).
    [[nodiscard]] int32_t Write(CZOStream& stream, IZFramework& framework);
    // Reads the block into an empty streaming graph, or skips it by its
    // length. -4 on a truncated block or an unresolved processor, -1 when the
    // edges block's node count differs from the graph's.
    int32_t Read(CZIStream& stream, IZFramework& framework);

    // ---- Flags the update scheduler and the persister set ----------------------
    bool IsStreaming() const { return m_streaming; }
    void SetStreaming(bool on) { m_streaming = on; }
    bool IsInteractivePaused() const { return m_interactivePaused; }
    void SetInteractivePaused(bool on) { m_interactivePaused = on; }
    bool GetSchedulerFlag() const { return m_schedulerFlag; }
    void SetSchedulerFlag(bool on) { m_schedulerFlag = on; }
    int32_t GetEditFlags() const { return m_editFlags; }
    void SetEditFlags(int32_t flags) { m_editFlags = flags; }
    bool TestEditFlags(int32_t mask) const { return (m_editFlags & mask) == mask; }
    void SetConstraintServices(IZAnimationServices* services) { m_constraintServices = services; }

    // ---- Queries -------------------------------------------------------------------
    CZPDGNode* GetFirstNode() const { return m_firstNode; }
    CZPDGNode* GetLastNode() const { return m_lastNode; }
    int32_t GetNodeCount() const { return m_nodeCount; }
    CZPDGNode* GetFirstInOrder() const { return m_firstInOrder; }
    int32_t GetOrderCount() const { return m_orderCount; }
    CZPDGNode* GetFirstWatcher() const { return m_firstWatcher; }
    int32_t GetTimeSteppedCount() const { return m_timeSteppedCount; }
    int32_t GetTimeDependentCount() const { return m_timeDependentCount; }
    int32_t GetActiveCount() const { return m_activeCount; }
    // The count of active processors up or down by one (never below zero),
    // for a processor that leaves or rejoins the running set by itself.
    void AdjustActiveCount(bool up) {
        m_activeCount = up ? m_activeCount + 1 : (m_activeCount > 0 ? m_activeCount - 1 : 0);
    }
    int32_t GetLinkedCount() const { return m_linkedCount; }
    CZProcessor* GetInteractiveProcessor() const { return m_interactiveProcessor; }
    const CZProcessorPtrFArray& GetSideProcessors() const { return m_sideProcessors; }
    const CZPDGNodePtrFArray& GetInteractivePath() const { return m_interactivePath; }
    bool AreEdgesValid() const { return m_edgesValid; }
    bool IsOrderValid() const { return m_orderValid; }
    bool AreWatchersValid() const { return m_watchersValid; }
    bool IsPathValid() const { return m_pathValid; }
    bool AreSuspensionsValid() const { return m_suspensionsValid; }
    bool HasSmallIndices() const { return m_smallIndices; }

private:
    void Pass(IZFramework& framework, bool simulationSubsetOnly);
    CZPDGNode* CreateNode(CZProcessor* processor);
    void AppendNode(CZPDGNode* node);
    void UnlinkNode(CZPDGNode* node);
    void AppendToOrder(CZPDGNode* node);
    void TakeOutOfOrder(CZPDGNode* node);
    void ReleaseInOrder(CZPDGNode* node);
    void AppendWatcher(CZPDGNode* node);
    void TakeOutOfWatchList(CZPDGNode* node);
    void EmptyWatchList();
    bool LinkedListenerStep(CZPDGNode& node, CZParamID id);
    void NotifyWatchers();
    void BuildPath();
    void SwitchOffBrokenStickyCns(IZFramework& framework);
    void AddEdge(CZPDGNode& writer, CZPDGNode& reader, bool strong);
    // The node of an active, linked processor of this graph other than self.
    CZPDGNode* CandidateNode(const CZEntity* entity, const CZPDGNode& self) const;
    void CountTimeDependent(CZProcessor& processor);
    void UncountTimeDependent(CZProcessor& processor);
    // Keeps the processor's pointer to this graph exactly while the graph
    // holds it (node, interactive or side processor, time-dependent count).
    void RefreshHold(CZProcessor* processor);
    void DeleteOneShot(IZFramework& framework, CZProcessor* processor);
    void DeleteNode(CZPDGNode* node);

    [[nodiscard]] int32_t ReadNodes(CZIStream& stream, IZFramework& framework);
    [[nodiscard]] int32_t ReadOrder(CZIStream& stream);
    [[nodiscard]] int32_t ReadEdges(CZIStream& stream);
    [[nodiscard]] int32_t ReadNodeRef(CZIStream& stream, CZPDGNode*& node);
    [[nodiscard]] int32_t WriteNodeRef(CZOStream& stream, const CZPDGNode* node) const;

    CZPDGNode* m_firstNode = nullptr;
    CZPDGNode* m_lastNode = nullptr;
    int32_t m_nodeCount = 0;
    int32_t m_timeSteppedCount = 0;
    int32_t m_timeDependentCount = 0;
    CZPDGNodePtrFArray m_interactivePath;
    CZPDGNode* m_firstInOrder = nullptr;
    CZPDGNode* m_lastInOrder = nullptr;
    int32_t m_orderCount = 0;
    CZPDGNode* m_firstWatcher = nullptr;
    CZPDGNode* m_lastWatcher = nullptr;
    int32_t m_editFlags = 0;
    CZProcessor* m_interactiveProcessor = nullptr;
    CZProcessorPtrFArray m_sideProcessors;
    bool m_edgesValid = true;
    bool m_orderValid = true;
    bool m_watchersValid = true;
    bool m_pathValid = false;
    bool m_suspensionsValid = false;
    bool m_interactivePaused = false;
    int32_t m_activeCount = 0;
    bool m_streaming = false;
    bool m_smallIndices = false;
    CZPDGNodePtrFArray m_streamIndexTable;
    int32_t m_linkedCount = 0;
    bool m_schedulerFlag = false;

    IZAnimationServices* m_constraintServices = nullptr;
    // Processors without a node that point at this graph (see RefreshHold).
    CZProcessorPtrFArray m_nodelessHeld;
    // Nodes suspended now; lets a resume reach them whatever the validity
    // flag says.
    int32_t m_suspendedCount = 0;
    // The next node of a walk in progress over the order (the watch list):
    // taking that node out moves the walk on, so a processor that disables
    // another during its evaluation leaves no dangling step.
    CZPDGNode* m_orderCursor = nullptr;
    CZPDGNode* m_watchCursor = nullptr;
};
