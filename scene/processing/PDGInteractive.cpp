// The dependency graph beside a drag: the interactive pass with its side
// processors and pose mixers, conflict tests, suspension, the edit-listener
// (watch) list, sticky constraints and the one-shot processors.
#include "foundation/runtime/Result.h"
#include "scene/processing/PDG.h"
#include "scene/processing/Processor.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// Any one of the three signs is enough, so a processor marked always-evaluate runs on every pass
// even when it is clean.
bool WantsEvaluation(const CZProcessor& p) {
    return p.IsDirty() || p.IsAlwaysEvaluate() || p.NeedsUpdate();
}

// The entity of output 0, or null.
const CZEntity* FirstOutputEntity(const CZProcessor& p) {
    return p.GetOutputCount() > 0 ? ZGetOutputPort(p, 0).entity : nullptr;
}

// A processor that drives a pose through an intermediary (a pose mixer).
const CZProcessor* AsMixerLike(const CZEntity* entity) {
    if (!entity || !entity->IsKindOf(CZProcessor::kClassID)) return nullptr;
    const auto* p = static_cast<const CZProcessor*>(entity);
    return p->PrefersPredecessorFirst() ? p : nullptr;
}

}  // namespace

// The test is one-sided: an output of b counts only if its priority value is not below that of a's
// output. With a at 5, an output of b at 3 is passed over, while one at 5 or 8 is tested. Swapping
// the arguments can therefore change the answer.
bool CZPDG::ConflictsWith(const CZProcessor& a, const CZProcessor& b, bool throughMixers) const {
    for (int32_t i = 0; i < a.GetOutputCount(); ++i) {
        const ZProcessorPort out1 = ZGetOutputPort(a, i);
        if (!out1.entity) continue;
        const int32_t c1 = a.GetOutputPriority(i);
        for (int32_t j = 0; j < b.GetOutputCount(); ++j) {
            const int32_t c2 = b.GetOutputPriority(j);
            if (c2 < c1) continue;
            const ZProcessorPort out2 = ZGetOutputPort(b, j);
            if (!out2.entity) continue;
            if (out1.entity == out2.entity) {
                if (out1.entity->ParamsRelated(out1.id, out2.id)) return true;
                // A shared entity settles this pair. Unrelated parameters on it are no conflict,
                // and the mixer test below is not tried.
                continue;
            }
            if (!throughMixers) continue;
            const CZProcessor* m1 = AsMixerLike(out1.entity);
            const CZProcessor* m2 = AsMixerLike(out2.entity);
            if (!m1 || !m2) continue;
            // Two different mixers still collide when the first output of both is the same pose.
            // The parameter ids are then compared by a's mixer, standing in for both.
            const CZEntity* pose = FirstOutputEntity(*m1);
            if (pose && pose == FirstOutputEntity(*m2) && out1.entity->ParamsRelated(out1.id, out2.id))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Interactive pass

int32_t CZPDG::EvaluateInteractive(IZFramework& framework) {
    // Returns the result of the last active side processor, or the interactive processor's own
    // when none ran. Only kOk leads on to the sticky constraints and the watchers, so an earlier
    // failure is hidden by a later side processor that succeeds.
    CZProcessor* interactive = m_interactiveProcessor;
    // An inactive processor is never evaluated.
    if (!interactive || !interactive->m_active || !WantsEvaluation(*interactive)) return zr::kNotHandled;

    int32_t result = interactive->Evaluate();
    // Cleared whatever the result was, so a failed evaluation is not repeated on account of this
    // flag alone.
    interactive->m_dirty = false;
    for (int32_t i = 0; i < m_sideProcessors.GetCount(); ++i) {
        CZProcessor* side = m_sideProcessors[i];
        // Being active is the only condition here; side processors run even when they are not
        // dirty, since they follow the interactive one.
        if (!side->m_active) continue;
        result = side->Evaluate();
        side->m_dirty = false;
    }

    // The pose mixers the drag writes run right after it.
    if (!m_pathValid) BuildPath();
    for (int32_t i = 0; i < m_interactivePath.GetCount(); ++i) {
        CZProcessor* mixer = m_interactivePath[i]->m_processor;
        if (mixer->m_active && WantsEvaluation(*mixer)) {
            (void)mixer->Evaluate();  // a mixer that fails keeps its old outputs; the drag goes on
            mixer->m_dirty = false;
        }
    }

    if (result == zr::kOk) {
        // Comes before the notification, so that watchers are called after the broken constraints
        // have been handed to the scheduler for disabling.
        SwitchOffBrokenStickyCns(framework);
        if (!m_watchersValid) BuildWatchers();
        NotifyWatchers();
    }
    return result;
}

// Collects only mixers written directly by the interactive or a side processor, not mixers further
// down. Those inactive at this moment are left out, so one that becomes active later joins only
// after m_pathValid has been cleared.
void CZPDG::BuildPath() {
    m_interactivePath.RemoveAll();
    const auto collect = [this](const CZProcessor& source) {
        for (int32_t i = 0; i < source.GetOutputCount(); ++i) {
            const CZEntity* entity = ZGetOutputPort(source, i).entity;
            if (!entity || !entity->IsKindOf(CZProcessor::kClassID)) continue;
            const auto* q = static_cast<const CZProcessor*>(entity);
            if (!q->PrefersPredecessorFirst() || !q->m_active || !q->m_node || q->m_graph != this) continue;
            // A drag writing several outputs into one mixer gets one entry, and the mixer is
            // evaluated once per pass.
            if (m_interactivePath.Find(q->m_node) < 0) m_interactivePath.Append(q->m_node);
        }
    };
    if (m_interactiveProcessor) collect(*m_interactiveProcessor);
    for (int32_t i = 0; i < m_sideProcessors.GetCount(); ++i) collect(*m_sideProcessors[i]);
    m_pathValid = true;
}

void CZPDG::SwitchOffBrokenStickyCns(IZFramework& framework) {
    CZProcessor* interactive = m_interactiveProcessor;
    if (!interactive || !m_constraintServices) return;
    for (int32_t i = 0; i < interactive->GetOutputCount(); ++i) {
        CZEntity* entity = ZGetOutputPort(*interactive, i).entity;
        if (!entity || !entity->IsKindOf(kPoseMixerClassID) || !entity->IsKindOf(CZProcessor::kClassID))
            continue;
        CZEntity* pose = m_constraintServices->GetMixerPose(static_cast<CZProcessor&>(*entity));
        if (!pose) continue;
        // The constraints are gathered into a local array first, so disabling one cannot disturb
        // the list being walked.
        CZProcessorPtrFArray sticky;
        m_constraintServices->CollectStickyCns(*pose, sticky);
        for (int32_t k = 0; k < sticky.GetCount(); ++k) {
            CZProcessor* cns = sticky[k];
            if (cns && cns->m_active && !m_constraintServices->IsSatisfied(*cns))
                framework.Scheduler().DisableProcessor(cns);
        }
    }
}

// ---------------------------------------------------------------------------
// Watch list

void CZPDG::AppendWatcher(CZPDGNode* node) {
    // A node already listed keeps its place; callers may append freely without checking.
    if (node->m_watching) return;
    node->m_previousWatcher = m_lastWatcher;
    node->m_nextWatcher = nullptr;
    if (m_lastWatcher)
        m_lastWatcher->m_nextWatcher = node;
    else
        m_firstWatcher = node;
    m_lastWatcher = node;
    node->m_watching = true;
}

void CZPDG::TakeOutOfWatchList(CZPDGNode* node) {
    if (!node->m_watching) return;
    // If the node leaving is the next one to be notified, the cursor steps past it, so that
    // NotifyWatchers never resumes from an unlinked node.
    if (m_watchCursor == node) m_watchCursor = node->m_nextWatcher;
    if (node->m_previousWatcher)
        node->m_previousWatcher->m_nextWatcher = node->m_nextWatcher;
    else
        m_firstWatcher = node->m_nextWatcher;
    if (node->m_nextWatcher)
        node->m_nextWatcher->m_previousWatcher = node->m_previousWatcher;
    else
        m_lastWatcher = node->m_previousWatcher;
    node->m_nextWatcher = node->m_previousWatcher = nullptr;
    node->m_watching = false;
}

// The loop ends only because listed nodes carry m_watching: for a head without the mark
// TakeOutOfWatchList returns at once and m_firstWatcher would never move.
void CZPDG::EmptyWatchList() {
    while (m_firstWatcher) TakeOutOfWatchList(m_firstWatcher);
}

// Asks the processor which of its parameters goes with the dragged id, then looks among its strong
// predecessors for active listeners that write a related one. The node joins the list only if it
// finds such a writer, and the return value says whether it is listed by the end.
bool CZPDG::LinkedListenerStep(CZPDGNode& node, CZParamID id) {
    CZProcessor& p = *node.m_processor;
    const CZParamID q = p.GetDragParam(1, id);
    if (q == zparam::kNone) return node.m_watching;
    for (int32_t i = 0; i < node.m_strongPredecessors.GetCount(); ++i) {
        CZPDGNode* m = node.m_strongPredecessors[i];
        const CZProcessor& s = *m->m_processor;
        // A predecessor already in the list is passed over, so it neither moves nor causes this
        // node to be added.
        if (m == &node || !s.m_active || !s.ListensToEdits() || m->m_watching) continue;
        bool writesIt = false;
        for (int32_t j = 0; j < s.GetOutputCount() && !writesIt; ++j) {
            const ZProcessorPort out = ZGetOutputPort(s, j);
            writesIt = out.entity == &p && p.ParamsRelated(q, out.id);
        }
        if (!writesIt) continue;
        // The listener goes before the first writer it drags.
        AppendWatcher(&node);
        AppendWatcher(m);
    }
    return node.m_watching;
}

void CZPDG::BuildWatchers() {
    EmptyWatchList();
    const CZProcessor* interactive = m_interactiveProcessor;
    if (!interactive || interactive->GetOutputCount() <= 0) return;  // stays not valid
    const CZParamID id = ZGetOutputPort(*interactive, 0).id;
    const bool flag1 = TestEditFlags(kEditFlagDriversAndLinked);
    const bool flag2 = TestEditFlags(kEditFlagOtherListeners);
    for (CZPDGNode* node = m_firstNode; node; node = node->m_next) {
        const CZProcessor& s = *node->m_processor;
        // Conflicts through mixers count here, unlike in SuspendConflicting, so a listener
        // reaching the same pose by another mixer can still watch the drag.
        if (!s.ListensToEdits() || !ConflictsWith(*interactive, s, true)) continue;
        const bool driver = s.IsKindOf(kAnimDriverClassID);
        // Group constraints watch whatever the edit flags say; the branches below depend on them.
        if (s.IsGroupConstraint()) {
            AppendWatcher(node);
        } else if (flag1 && driver) {
            AppendWatcher(node);
        } else if (flag1) {
            // The linked step goes first because it places the listener ahead of its writers. With
            // both flags set, a listener it did not add is appended on its own; with flag1 alone
            // it stays out.
            LinkedListenerStep(*node, id);
            if (flag2 && !driver && !node->m_watching) AppendWatcher(node);
        } else if (flag2 && !driver) {
            AppendWatcher(node);
        }
    }
    m_watchersValid = true;
}

void CZPDG::NotifyWatchers() {
    const CZProcessor* interactive = m_interactiveProcessor;
    if (!interactive || interactive->GetOutputCount() <= 0) return;
    const CZParamID id = ZGetOutputPort(*interactive, 0).id;
    for (CZPDGNode* node = m_firstWatcher; node; node = m_watchCursor) {
        // The successor is kept in a member because the callback may change the list. With A, B, C
        // listed, if A's callback takes out B, TakeOutOfWatchList moves the cursor to C and the
        // loop goes on there.
        m_watchCursor = node->m_nextWatcher;
        node->m_processor->OnWatchedParamEdited(m_editFlags, id);
    }
    m_watchCursor = nullptr;
}

// ---------------------------------------------------------------------------
// Suspension while dragging

void CZPDG::SuspendConflicting() {
    if (const CZProcessor* interactive = m_interactiveProcessor) {
        for (CZPDGNode* node = m_firstNode; node;) {
            CZPDGNode* next = node->m_next;
            const CZProcessor& s = *node->m_processor;
            // The interactive processor must be excluded, since its own outputs would conflict
            // with themselves. Mixers are not looked through, so writers of the same pose by
            // separate mixers keep running.
            if (!node->m_suspended && s.m_active && &s != interactive &&
                ConflictsWith(*interactive, s, false)) {
                node->Suspend();
                ++m_suspendedCount;
            }
            node = next;
        }
    }
    // Set even when nothing was suspended.
    m_suspensionsValid = true;
}

void CZPDG::ResumeSuspended() {
    if (!m_suspensionsValid && m_suspendedCount == 0) return;
    m_suspensionsValid = false;
    // The count ends the walk early: with two suspended nodes at places 3 and 5 of 10, nodes 6 to
    // 10 are not visited.
    for (CZPDGNode* node = m_firstNode; node && m_suspendedCount > 0;) {
        CZPDGNode* next = node->m_next;
        if (node->m_suspended) {
            // Lowered before Resume, so code reached from there no longer finds this node counted.
            --m_suspendedCount;
            node->Resume();
        }
        node = next;
    }
}

// ---------------------------------------------------------------------------
// One-shot processors

void CZPDG::DeleteOneShot(IZFramework& framework, CZProcessor* p) {
    // The processor leaves the scheduler and is reset while it still exists; deletion has to be
    // last.
    framework.Scheduler().UnregisterProcessor(p);
    p->Reset();
    framework.Entities().DeleteEntity(p);
}

void CZPDG::DeleteTransientProcessors(IZFramework& framework) {
    // An ordinary interactive processor is kept; only one of the run-beside kind is deleted along
    // with the side processors.
    if (m_interactiveProcessor && m_interactiveProcessor->RunsBesideInteractive())
        DeleteOneShot(framework, m_interactiveProcessor);
    while (m_sideProcessors.GetCount() > 0) {
        CZProcessor* side = m_sideProcessors[0];
        // Taken off the list before RefreshHold, so the hold is worked out and the processor
        // deleted with no entry left pointing to it.
        m_sideProcessors.RemoveAt(0);
        RefreshHold(side);
        DeleteOneShot(framework, side);
    }
    m_sideProcessors.Free();
}
