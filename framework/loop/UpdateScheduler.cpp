/*
 * Drives one framework from timer ticks: a tick moves the clock, brings the processor graph up to
 * that time and then lets viewers draw, so a frame shows the state just evaluated. Init has to
 * come before timer and graph calls, which otherwise fall through their null checks. The shortest
 * interval a viewer asks for sets the timer, and the enabled simulators set how finely a tick's
 * time is divided. Changes made between ticks wait in the flags m_graphChanged and m_forceRedraw.
 */
#include "framework/loop/UpdateScheduler.h"

#include "foundation/runtime/CursorState.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "platform/system/TimeSource.h"
#include "platform/windows/Rect.h"
#include "scene/processing/PDG.h"
#include "scene/processing/Processor.h"
#include "scene/world/Clock.h"
#include "scene/world/TimedEventList.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The processor writes into a time-stepped processor (a force into a simulator).
bool WritesToTimeStepped(const CZProcessor& processor) {
    for (int32_t i = 0; i < processor.GetOutputCount(); ++i) {
        CZEntity* entity = nullptr;
        CZParamID id = 0;
        processor.GetOutput(i, entity, id);
        if (auto* target = dynamic_cast<CZProcessor*>(entity); target && target->IsTimeStepped()) return true;
    }
    return false;
}

// Seconds between two readings of the engine's millisecond clock, taken
// modulo 2^32 so a wrap-around between them is no jump.
double SecondsBetween(uint32_t earlierMs, uint32_t laterMs) {
    // The subtraction is done in 32 bits before the widening: from 4294967290 to 10 it gives 16
    // ms, so 0.016 seconds, not a large negative number.
    return static_cast<double>(static_cast<uint32_t>(laterMs - earlierMs)) * 0.001;
}

// Sets a float field back to its initial value and clears the tick marker
// on leaving a tick, however it is left.
class CZTickGuard {
public:
    // The guard holds references to the scheduler's own fields, so the early returns in the tick
    // clear m_inTick too; left set, it would make OnTimerTick refuse later ticks.
    CZTickGuard(bool& inTick, float& tickStep) : m_inTick(inTick), m_tickStep(tickStep) {
        m_inTick = true;
        m_tickStep = 0.0f;
    }
    ~CZTickGuard() {
        m_inTick = false;
        m_tickStep = -1.0f;
    }
    CZTickGuard(const CZTickGuard&) = delete;
    CZTickGuard& operator=(const CZTickGuard&) = delete;
    void Next() { m_tickStep += 1.0f; }

private:
    bool& m_inTick;
    float& m_tickStep;
};

}  // namespace

CZUpdateScheduler::CZUpdateScheduler() = default;

CZUpdateScheduler::~CZUpdateScheduler() {
    Teardown();
}

void CZUpdateScheduler::ResetFields() {
    m_timerTargets.clear();
    m_framework = nullptr;
    m_clock = nullptr;
    m_input = nullptr;
    m_sensors = nullptr;
    m_host = nullptr;
    m_pointer = nullptr;
    m_timeStepped.clear();
    m_viewers.clear();
    m_pauseCount = 0;
    m_viewersPaused = false;
    m_frameCounter = 0;
    m_inTick = false;
    m_forceRedraw = true;
    m_graphChanged = true;
    m_interactionInProgress = false;
    m_autoClock = false;
    m_timerInterval = kLargest;
    m_lastEvaluated = -kLargest;
    m_smallestStep = kLargest;
    m_pointerElapsed = m_pointerInterval = 0.05f;
    m_hoverElapsed = m_hoverInterval = 0.2f;
    m_adaptElapsed = 0.0f;
    m_lastSampleMs = 0;
    m_measuredRate = -1.0f;
    m_currentRate = 0.0f;
    m_adaptiveRate = false;
    m_tickStep = -1.0f;
}

// Leaves the timer unarmed; adding a viewer or setting an interval starts it. The host, input and
// sensor links are not touched, so they may be set before or after.
void CZUpdateScheduler::Init(CZFramework& framework) {
    m_timer = std::make_unique<CZRealTimeTimer>();
    m_graph = std::make_unique<CZPDG>();
    // Sticky constraints a drag breaks are switched off through the graph.
    m_graph->SetConstraintServices(&framework.Animation());
    m_framework = &framework;
    m_clock = framework.GetClock();
    m_pointer = framework.GetPointerState();
    m_timerInterval = kLargest;
    m_smallestStep = kLargest;
    // No ordinary clock time equals this mark, so the first RunGraphUpdate evaluates, and the huge
    // difference to it keeps that run out of the sub-step path.
    m_lastEvaluated = -kLargest;
    m_forceRedraw = true;
    m_graphChanged = true;
    m_pointerElapsed = m_pointerInterval = 0.05f;
    m_hoverElapsed = m_hoverInterval = 0.2f;
    if (framework.IsPoolListed()) {
        m_timedEvents = std::make_unique<CZTimedEventList>();
        m_timedEvents->Init(&framework.Sensors(), &framework.Scheduler(), m_clock);
    }
    m_lastSampleMs = ZNowMilliseconds();
}

// The destructor calls this too; a second call finds the owned objects null and only resets the
// fields again. The host, input and sensor links are dropped as well and must be set anew after
// it.
void CZUpdateScheduler::Teardown() {
    // Stopping is all teardown needs; a timer already gone is fine.
    if (m_timer && m_timer->IsArmed()) (void)m_timer->Stop();
    m_timedEvents.reset();
    m_timer.reset();
    m_graph.reset();
    ResetFields();
}

bool CZUpdateScheduler::IsInteractive() const {
    return m_framework && m_framework->IsInteractive();
}

bool CZUpdateScheduler::IsImageServer() const {
    return m_framework && m_framework->IsImageServer();
}

// ---------------------------------------------------------------------------
// The tick

void CZUpdateScheduler::OnTimerTick(float dt, bool fromTimer) {
    if (m_inTick) return;
    ++m_frameCounter;
    CZTickGuard guard(m_inTick, m_tickStep);
    const bool interactive = IsInteractive();

    guard.Next();
    // A looping clock is not wrapped here: with the end at 10, the time at 9.98 and a dt of 0.05,
    // the host is asked to reload and the tick ends.
    if (interactive && m_clock && m_clock->IsPlaying() && m_clock->IsLooping() &&
        m_clock->GetEndTime() < m_clock->GetTime() + dt) {
        if (m_host) m_host->RequestReload();
        return;
    }
    guard.Next();
    if (fromTimer && interactive && m_framework) m_framework->Lifecycle().ProcessDeletionQueue();
    guard.Next();
    // A started or waiting download ends the tick: the clock does not take this dt, no processor
    // is evaluated and nothing is drawn.
    if (m_host && m_host->StartQueuedDownloads()) return;
    guard.Next();
    // From a copy: a target may leave the list from inside its tick.
    const std::vector<IZRealTimeTimerTarget*> targets = m_timerTargets;
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) (*it)->OnTimerTick(dt, false);
    guard.Next();
    const bool imageServer = IsImageServer();
    if (!imageServer) {
        MeasureFrameRate();
        if (m_adaptiveRate) AdaptFrameRate(dt);
        RefreshPointer(dt);
    }
    guard.Next();
    AdvanceClock(dt);
    guard.Next();
    if (IsInteractive()) {
        RunGraphUpdate();
        UpdateSensors(dt);
    } else if (m_timedEvents) {
        m_timedEvents->Update();
    }
    guard.Next();
    if (m_host) m_host->CheckRenderChanges();
    guard.Next();
    if (!imageServer) RedrawViewers(dt);
    guard.Next();
    if (m_host) m_host->FlushDeferredDeletions();
    guard.Next();
    if (!imageServer && m_host) m_host->ServiceMediaBuffers();
    guard.Next();
    if (m_autoClock) ControlClock();
}

void CZUpdateScheduler::MeasureFrameRate() {
    // The counter was raised at the start of the tick, so samples fall on ticks 10, 20 and 30. Ten
    // ticks in 500 ms give 10 / 0.5 = 20 frames per second.
    if (m_frameCounter % 10 != 0) return;
    const uint32_t now = ZNowMilliseconds();
    const double seconds = SecondsBetween(m_lastSampleMs, now);
    // A sample over no time keeps the old rate.
    if (seconds > 0.0) m_measuredRate = static_cast<float>(10.0 / seconds);
    m_lastSampleMs = now;
}

// Compares the measured rate with the timer's once 1.5 seconds of tick time have gathered. With a
// nominal rate of 20, a measured 12 is below 0.9 * 20 = 18, so the timer drops to 12. At the next
// check 12 is not below 10.8, so the timer is tried at 20 again.
void CZUpdateScheduler::AdaptFrameRate(float dt) {
    m_adaptElapsed += dt;
    if (m_adaptElapsed < 1.5f) return;
    if (m_timerInterval > 0.0f && m_timerInterval < kLargest) {
        const float nominal = 1.0f / m_timerInterval;
        if (m_measuredRate > 0.0f && m_measuredRate < 0.9f * m_currentRate) {
            m_currentRate = std::max(m_measuredRate, 2.0f);
            // The nominal interval the viewers asked for stays: it is what
            // the rate returns to when the machine keeps up again.
            SetTimerInterval(1.0f / m_currentRate);
        } else if (m_currentRate < nominal - 0.01f) {
            SetTimerInterval(m_timerInterval);
        }
    }
    m_adaptElapsed = 0.0f;
}

void CZUpdateScheduler::RefreshPointer(float dt) {
    m_pointerElapsed += dt;
    // The elapsed time starts at the full interval, so the first tick reads the pointer at once
    // and later reads are 0.05 seconds or more apart.
    if (m_pointerElapsed < m_pointerInterval) return;
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (m_host && m_pointer && m_host->GetPointer(x, y, width, height)) {
        const ZRect rect{0, 0, width, height};
        m_pointer->SetPosition(x, y, &rect);  // clamped when clipping is on
        if (m_input) m_input->SyncButtons();
        m_pointer->ApplyCursor(false);
    }
    m_pointerElapsed = 0.0f;
}

void CZUpdateScheduler::AdvanceClock(float dt) {
    if (!m_clock || !m_clock->IsPlaying()) return;
    m_clock->AddPendingDelta(dt);
    (void)m_clock->Evaluate();  // only 7 or 5555 (stopped), neither a failure
}

void CZUpdateScheduler::EvaluateFull() {
    if (m_graph && m_framework) m_graph->Evaluate(*m_framework);
}

// Brings the graph up to the clock's time in one evaluation or in sub-steps. Sub-steps set the
// clock back to the last evaluated time and walk it forward again: a diff of 0.05 with a smallest
// step of 0.02 gives n = ceil(2.5) = 3 steps of about 0.0167.
void CZUpdateScheduler::RunGraphUpdate() {
    if (!m_graph || !m_framework) return;
    const float now = m_clock ? m_clock->GetTime() : 0.0f;
    m_smallestStep = kLargest;
    for (CZProcessor* p : m_timeStepped) m_smallestStep = std::min(m_smallestStep, p->GetMaxTimeStep());

    const float diff = now - m_lastEvaluated;
    // Sub-steps need a clock playing forward at speed 1 and a gap under one second. A step back in
    // time, a long jump or the first run gets a single full evaluation below.
    if (m_smallestStep < kLargest && m_smallestStep > 0.0f && m_clock && m_clock->IsPlaying() &&
        m_clock->GetBool(CZClock::kForwardParam) && m_clock->GetSpeed() == 1.0f && diff > 0.0f &&
        diff < 1.0f) {
        m_clock->SetTime(now - diff);
        const int32_t n = static_cast<int32_t>(std::ceil(diff / m_smallestStep));
        const float step = diff / static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i) {
            AdvanceClock(step);
            // The last sub-step evaluates the whole graph; the earlier ones run just the
            // simulation subset that EnableProcessor marks, so the other processors are not
            // repeated for each sub-step.
            if (i == n - 1)
                m_graph->Evaluate(*m_framework);
            else
                m_graph->EvaluateSimulationSubset(*m_framework);
        }
        if (m_input) m_input->DeliverUniverseEvents();
        // Read back from the clock and not taken from now: the float steps may add up to a
        // slightly different time, which the next run would mistake for a change.
        m_lastEvaluated = m_clock->GetTime();
        m_graphChanged = false;
        return;
    }
    // With the time standing still the graph still runs if it was marked changed or has an
    // interactive processor, as both can alter results without the clock.
    if (now != m_lastEvaluated || m_graphChanged || m_graph->GetInteractiveProcessor()) {
        EvaluateFull();
        if (m_input) m_input->DeliverUniverseEvents();
        m_lastEvaluated = m_clock ? m_clock->GetTime() : 0.0f;
        m_graphChanged = false;
    }
}

void CZUpdateScheduler::UpdateSensors(float dt) {
    if (!m_sensors || !m_sensors->IsStarted()) return;
    m_sensors->FireDueTriggers();
    m_sensors->UpdateSensors();
    if (IsImageServer()) return;
    m_hoverElapsed += dt;
    if (m_hoverElapsed >= m_hoverInterval) {
        if (m_input) m_input->UpdateHover();
        m_hoverElapsed = 0.0f;
    }
}

// The pointer leads into m_viewers and holds only until that list changes, so RedrawViewers looks
// the record up again after Render, which may have removed it.
CZUpdateScheduler::ViewerRecord* CZUpdateScheduler::FindViewer(IZScheduledViewer* viewer) {
    auto it = std::find_if(m_viewers.begin(), m_viewers.end(),
                           [viewer](const ViewerRecord& r) { return r.viewer == viewer; });
    return it == m_viewers.end() ? nullptr : &*it;
}

void CZUpdateScheduler::RedrawViewers(float dt) {
    // d divides the ticks for the current view and for viewers that are not 3D, c for the other 3D
    // viewers. Idle, they get one tick in 10 and one in 20; while something moves, every tick and
    // every second one. A current view that still refines its image gets every tick even when
    // idle.
    int32_t d = 10, c = 20;
    const bool busy = (m_clock && m_clock->IsPlaying()) || (m_graph && m_graph->GetInteractiveProcessor()) ||
                      m_interactionInProgress;
    if (m_forceRedraw) {
        d = c = 1;
    } else if (busy) {
        d = 1;
        c = 2;
    } else {
        for (const ViewerRecord& r : m_viewers)
            if (r.viewer->IsViewer3D() && r.viewer->IsCurrentView() && r.viewer->HasPendingRefinement())
                d = 1;
    }
    const bool poolList = m_framework && m_framework->IsPoolListed();
    const bool hostHandler =
        m_framework && m_framework->GetInput() && m_framework->GetInput()->IsHostHandlerActive();
    // From a copy: a viewer may leave the list while another one draws; one
    // that left is skipped.
    std::vector<IZScheduledViewer*> viewers;
    viewers.reserve(m_viewers.size());
    for (const ViewerRecord& r : m_viewers) viewers.push_back(r.viewer);
    for (size_t i = 0; i < viewers.size(); ++i) {
        ViewerRecord* record = FindViewer(viewers[i]);
        if (!record) continue;
        IZScheduledViewer* viewer = record->viewer;
        if (!viewer->CanPaint()) continue;
        // A new viewer starts at the largest float, which a small dt leaves unchanged. Time keeps
        // adding up over ticks the divisor refuses, so the viewer can draw on its next turn.
        record->elapsed += dt;
        if (!m_forceRedraw && record->elapsed < viewer->GetFrameInterval()) continue;
        const int32_t divisor = (!viewer->IsViewer3D() || viewer->IsCurrentView()) ? d : c;
        // The list position staggers the turns so viewers do not all draw in one tick: with a
        // divisor of 10, viewer 0 draws on ticks 10 and 20, viewer 1 on 9 and 19.
        if ((m_frameCounter + static_cast<int32_t>(i)) % divisor != 0) continue;
        if (viewer->IsFrameTimingStarted()) viewer->CountFrame();
        viewer->Render(poolList, hostHandler, 0);
        if (ViewerRecord* after = FindViewer(viewer)) after->elapsed = 0.0f;
    }
    m_forceRedraw = false;
}

void CZUpdateScheduler::StartStopClock(bool start) {
    if (!m_clock || m_clock->IsPlaying() == start) return;
    m_clock->SetBool(CZClock::kPlayingParam, start);  // the pending advance becomes 0
}

void CZUpdateScheduler::ControlClock() {
    const bool busy =
        (m_graph && m_graph->GetActiveCount() > 0) || (m_sensors && m_sensors->HasDelayedTriggers());
    StartStopClock(busy);
}

// Ending automatic control leaves the clock playing, even if ControlClock had stopped it for want
// of work.
void CZUpdateScheduler::DisableAutoClockControl() {
    if (!m_autoClock) return;
    m_autoClock = false;
    StartStopClock(true);
}

// ---------------------------------------------------------------------------
// Timer control

void CZUpdateScheduler::SetTimerInterval(float seconds) {
    // While paused the request is dropped, and ResumeTimer later arms from m_timerInterval. That
    // field is not written here, which lets AdaptFrameRate run the timer at a lower rate for a
    // while.
    if (m_pauseCount > 0 || !m_timer) return;
    if (seconds < kLargest) {
        if (m_timer->IsArmed()) (void)m_timer->Stop();  // a timer already gone is stopped as asked
        m_currentRate = 1.0f / seconds;
        // Fails only for the no-interval mark, which seconds here is not.
        (void)m_timer->Start(seconds, this, nullptr);
    } else {
        if (m_timer->IsArmed()) (void)m_timer->Stop();  // a timer already gone is stopped as asked
        m_currentRate = 0.0f;
    }
}

// Viewers asking for 0.05 and 0.1 seconds give 0.05; the slower one is held back by its own
// elapsed time in RedrawViewers. Without viewers kLargest remains and the timer stops. During a
// pause the value is still stored for ResumeTimer.
void CZUpdateScheduler::RecomputeTimerInterval() {
    m_timerInterval = kLargest;
    for (const ViewerRecord& r : m_viewers)
        m_timerInterval = std::min(m_timerInterval, r.viewer->GetFrameInterval());
    SetTimerInterval(m_timerInterval);
}

void CZUpdateScheduler::PauseTimer() {
    ++m_pauseCount;
    if (m_timer && m_timer->IsArmed()) (void)m_timer->Stop();  // a timer already gone is stopped as asked
}

void CZUpdateScheduler::ResumeTimer() {
    // Pauses nest, and only the resume that brings the count to 0 arms the timer. A resume without
    // a pause counts as that last one, so the count never goes negative.
    if (m_pauseCount <= 0) m_pauseCount = 1;
    if (--m_pauseCount == 0) SetTimerInterval(m_timerInterval);
}

void CZUpdateScheduler::RestartFrameTiming() {
    m_currentRate = m_timerInterval < kLargest ? 1.0f / m_timerInterval : 0.0f;
    m_adaptElapsed = 0.0f;
    m_frameCounter = 0;
    m_lastSampleMs = ZNowMilliseconds();
    m_measuredRate = -1.0f;
}

void CZUpdateScheduler::PauseViewers() {
    // The flag also covers viewers that come later: AddViewer suspends them on entry, and
    // ResumeViewers then resumes the whole list.
    m_viewersPaused = true;
    for (const ViewerRecord& r : m_viewers) r.viewer->SuspendPaint();
}

void CZUpdateScheduler::ResumeViewers() {
    m_viewersPaused = false;
    for (const ViewerRecord& r : m_viewers) r.viewer->ResumePaint();
}

// ---------------------------------------------------------------------------
// Viewers

void CZUpdateScheduler::AddViewer(IZScheduledViewer* viewer) {
    if (!viewer || FindViewer(viewer)) return;
    if (m_viewersPaused) viewer->SuspendPaint();
    // Counted from the largest float: a new viewer draws on its first tick.
    m_viewers.push_back({viewer, std::numeric_limits<float>::max()});
    if (m_timerInterval > viewer->GetFrameInterval()) RecomputeTimerInterval();
}

void CZUpdateScheduler::RemoveViewer(IZScheduledViewer* viewer) {
    auto it = std::find_if(m_viewers.begin(), m_viewers.end(),
                           [viewer](const ViewerRecord& r) { return r.viewer == viewer; });
    if (it == m_viewers.end()) return;
    m_viewers.erase(it);
    // The viewer is asked for its interval after it has left the list, so it must still be alive
    // here. Only a viewer whose interval equals the timer's can have set the minimum.
    if (m_timerInterval == viewer->GetFrameInterval()) RecomputeTimerInterval();
}

// ---------------------------------------------------------------------------
// Processors and the graph

void CZUpdateScheduler::AddProcessor(CZProcessor* processor, bool enable) {
    if (!m_graph || !processor) return;
    m_graph->AddProcessor(processor);
    if (enable) EnableProcessor(processor);
}

void CZUpdateScheduler::EnableProcessor(CZProcessor* processor) {
    if (!m_graph || !processor) return;
    m_graph->EnableProcessor(processor);
    m_graphChanged = true;
    if (!processor->IsTimeStepped()) {
        // A force writer (a spring damper) runs in every sub-step of the
        // simulator it pushes, or its force would act in one step of several.
        if (WritesToTimeStepped(*processor))
            if (CZPDGNode* node = processor->GetNode()) node->SetSimulationSubset(true);
        return;
    }
    // A simulator steps in every sub-step, not only in the last one, and so
    // do the processors that add forces to it.
    if (CZPDGNode* node = processor->GetNode()) node->SetSimulationSubset(true);
    const CZIOEntityPtrFArray& writers = processor->GetOutputProcessors();
    for (int32_t i = 0; i < writers.GetCount(); ++i)
        if (auto* writer = dynamic_cast<CZProcessor*>(writers[i]); writer && WritesToTimeStepped(*writer))
            if (CZPDGNode* node = writer->GetNode()) node->SetSimulationSubset(true);
    if (std::find(m_timeStepped.begin(), m_timeStepped.end(), processor) == m_timeStepped.end())
        m_timeStepped.push_back(processor);
}

void CZUpdateScheduler::DisableProcessor(CZProcessor* processor) {
    if (!m_graph || !processor) return;
    m_graph->DisableProcessor(processor);
    m_graphChanged = true;
    std::erase(m_timeStepped, processor);
}

void CZUpdateScheduler::RemoveProcessor(CZProcessor* processor) {
    if (!m_graph || !processor) return;
    // Disabling comes first, while the graph still holds the processor. The erase that follows
    // covers one that is inactive but still listed as time-stepped.
    if (processor->IsActive()) DisableProcessor(processor);
    std::erase(m_timeStepped, processor);
    m_graph->RemoveProcessor(processor);
}

void CZUpdateScheduler::RelinkProcessor(CZProcessor* processor) {
    if (m_graph && processor) m_graph->RelinkProcessor(processor);
}

void CZUpdateScheduler::AdjustActiveProcessorCount(CZProcessor* processor, bool up) {
    if (m_graph && processor && processor->IsActive()) m_graph->AdjustActiveCount(up);
}

void CZUpdateScheduler::DiscardInteractiveProcessors() {
    if (m_graph && m_framework) m_graph->DeleteTransientProcessors(*m_framework);
    if (m_timedEvents) m_timedEvents->Reset();
}

bool CZUpdateScheduler::HasInteractiveProcessor() const {
    return m_graph && m_graph->GetInteractiveProcessor();
}

CZProcessor* CZUpdateScheduler::GetInteractiveProcessor() const {
    return m_graph ? m_graph->GetInteractiveProcessor() : nullptr;
}

bool CZUpdateScheduler::IsInteractiveSuspended() const {
    return m_graph && m_graph->IsInteractivePaused();
}

void CZUpdateScheduler::SuspendInteractive() {
    if (m_graph) m_graph->SetInteractivePaused(true);
}

void CZUpdateScheduler::ResumeInteractive() {
    if (m_graph) m_graph->SetInteractivePaused(false);
}

// Updates at once, without waiting for a tick. Marking the graph changed makes RunGraphUpdate
// evaluate even if the time is the same. Outside interactive mode the timed event list is updated
// instead, and only there does flag matter, by asking for a rebuild first.
void CZUpdateScheduler::ForceImmediateUpdate(bool flag) {
    m_graphChanged = true;
    if (!IsInteractive()) {
        if (m_timedEvents) {
            if (flag) m_timedEvents->MarkForRebuild();
            m_timedEvents->Update();
        }
        return;
    }
    RunGraphUpdate();
}
