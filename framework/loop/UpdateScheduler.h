#pragma once
// CZUpdateScheduler: the main loop of one framework. It owns the processor
// dependency graph and the real-time timer; each timer tick processes the
// deferred deletions, starts queued downloads, measures and adapts the frame
// rate, advances the universe clock, evaluates the processors (in equal
// sub-steps when simulators need them), updates the sensors, redraws the
// viewers whose turn it is and performs deferred graphics deletions.
//
// Wall time comes from the engine's time source (platform/system/TimeSource.h), so
// a manual clock makes two runs identical to the bit; millisecond
// differences are taken modulo 2^32 and kept in double seconds.
//
// The managers the tick calls that live elsewhere (web integration, view
// manager, media buffers, sensor manager, input manager) are reached through
// the small interfaces below; a missing one is skipped.
#include "foundation/runtime/RealTimeTimer.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZClock;
class CZCursorState;
class CZEntity;
class CZFramework;
class CZPDG;
class CZProcessor;
class CZTimedEventList;
class IZSensorMgrLink;

// A viewer as the scheduler drives it.
class IZScheduledViewer {
public:
    virtual ~IZScheduledViewer() = default;
    virtual bool CanPaint() const = 0;
    // Seconds between two frames the viewer wants.
    virtual float GetFrameInterval() const = 0;
    // A 3D viewer; the current view of the view manager; whether the current
    // view still refines its image.
    virtual bool IsViewer3D() const = 0;
    virtual bool IsCurrentView() const = 0;
    virtual bool HasPendingRefinement() const = 0;
    // Frames are counted once frame timing was started.
    virtual bool IsFrameTimingStarted() const = 0;
    virtual void CountFrame() = 0;
    virtual void Render(bool poolList, bool hostHandler, int32_t flags) = 0;
    virtual void SuspendPaint() = 0;
    virtual void ResumePaint() = 0;
};

// The framework's web integration, view manager and media, as the tick calls
// them.
class IZSchedulerHost {
public:
    virtual ~IZSchedulerHost() = default;
    // Starts queued downloads; true when one was started or a request waits.
    virtual bool StartQueuedDownloads() = 0;
    // The browser reloads the universe.
    virtual void RequestReload() = 0;
    // The view manager's per-tick change check and deferred graphics deletions.
    virtual void CheckRenderChanges() = 0;
    virtual void FlushDeferredDeletions() = 0;
    // The service tick of every movie buffer, then of every sound buffer.
    virtual void ServiceMediaBuffers() = 0;
    // The pointer in the client area of the current viewer's owner, and that
    // area; false without a current viewer or when the position is unknown.
    virtual bool GetPointer(int32_t& x, int32_t& y, int32_t& width, int32_t& height) = 0;
};

// The input manager as the scheduler calls it.
class IZSchedulerInput {
public:
    virtual ~IZSchedulerInput() = default;
    virtual void DeliverUniverseEvents() = 0;
    // Releases buttons the pointer state no longer reports held.
    virtual void SyncButtons() = 0;
    virtual void UpdateHover() = 0;
};

class CZUpdateScheduler final : public IZRealTimeTimerTarget {
public:
    static constexpr float kLargest = 3.4028235e38f;

    CZUpdateScheduler();
    ~CZUpdateScheduler() override;
    CZUpdateScheduler(const CZUpdateScheduler&) = delete;
    CZUpdateScheduler& operator=(const CZUpdateScheduler&) = delete;

    // Creates the timer and the graph, takes the clock and the pointer state
    // from the framework; with the framework's pool-list flag, creates the
    // timed event list. The managers below are optional and may be set later.
    void Init(CZFramework& framework);
    void Teardown();
    void SetHost(IZSchedulerHost* host) { m_host = host; }
    void SetInput(IZSchedulerInput* input) { m_input = input; }
    void SetSensorMgr(IZSensorMgrLink* sensors) { m_sensors = sensors; }

    // ---- The tick ---------------------------------------------------------------------
    void OnTimerTick(float dt, bool fromTimer) override;

    // ---- Timer control ------------------------------------------------------------------
    void SetTimerInterval(float seconds);
    void RecomputeTimerInterval();
    void RearmTimer() { SetTimerInterval(m_timerInterval); }
    void PauseTimer();
    void ResumeTimer();
    void RestartFrameTiming();
    void PauseViewers();
    void ResumeViewers();

    // ---- Viewers ----------------------------------------------------------------------
    void AddViewer(IZScheduledViewer* viewer);
    void RemoveViewer(IZScheduledViewer* viewer);
    int32_t GetViewerCount() const { return static_cast<int32_t>(m_viewers.size()); }

    // ---- Processors and the graph -----------------------------------------------------
    void AddProcessor(CZProcessor* processor, bool enable);
    void EnableProcessor(CZProcessor* processor);
    void DisableProcessor(CZProcessor* processor);
    void RemoveProcessor(CZProcessor* processor);
    void RelinkProcessor(CZProcessor* processor);
    // Only for an enabled processor: the graph's count of active processors
    // goes up or down by one.
    void AdjustActiveProcessorCount(CZProcessor* processor, bool up);
    void MarkGraphChanged() { m_graphChanged = true; }
    void DiscardInteractiveProcessors();
    bool HasInteractiveProcessor() const;
    CZProcessor* GetInteractiveProcessor() const;
    bool IsInteractiveSuspended() const;
    void SuspendInteractive();
    void ResumeInteractive();
    void ForceImmediateUpdate(bool flag);
    void RunGraphUpdate();

    // ---- Clock control ----------------------------------------------------------------
    void EnableAutoClockControl() { m_autoClock = true; }
    void DisableAutoClockControl();
    void ControlClock();

    // ---- State ------------------------------------------------------------------------
    CZPDG* GetGraph() const { return m_graph.get(); }
    CZRealTimeTimer* GetTimer() const { return m_timer.get(); }
    CZTimedEventList* GetTimedEvents() const { return m_timedEvents.get(); }
    float GetTimerInterval() const { return m_timerInterval; }
    float GetCurrentRate() const { return m_currentRate; }
    float GetMeasuredRate() const { return m_measuredRate; }
    int32_t GetFrameCounter() const { return m_frameCounter; }
    int32_t GetPauseCount() const { return m_pauseCount; }
    bool IsInTick() const { return m_inTick; }
    bool IsViewersPaused() const { return m_viewersPaused; }
    bool IsGraphChanged() const { return m_graphChanged; }
    bool IsAutoClockControl() const { return m_autoClock; }
    float GetLastEvaluatedTime() const { return m_lastEvaluated; }
    float GetSmallestMaxTimeStep() const { return m_smallestStep; }
    void SetForceRedraw() { m_forceRedraw = true; }
    bool IsForceRedraw() const { return m_forceRedraw; }
    void SetInteractionInProgress(bool on) { m_interactionInProgress = on; }
    void SetAdaptiveRate(bool on) { m_adaptiveRate = on; }
    bool IsAdaptiveRate() const { return m_adaptiveRate; }
    const std::vector<CZProcessor*>& GetTimeSteppedProcessors() const { return m_timeStepped; }

private:
    struct ViewerRecord {
        IZScheduledViewer* viewer;
        float elapsed;
    };
    bool IsInteractive() const;
    bool IsImageServer() const;
    void MeasureFrameRate();
    void AdaptFrameRate(float dt);
    void RefreshPointer(float dt);
    void AdvanceClock(float dt);
    void UpdateSensors(float dt);
    void RedrawViewers(float dt);
    void EvaluateFull();
    void StartStopClock(bool start);
    ViewerRecord* FindViewer(IZScheduledViewer* viewer);
    void ResetFields();

    std::vector<IZRealTimeTimerTarget*> m_timerTargets;
    CZFramework* m_framework = nullptr;
    CZClock* m_clock = nullptr;
    std::unique_ptr<CZPDG> m_graph;
    IZSchedulerInput* m_input = nullptr;
    IZSensorMgrLink* m_sensors = nullptr;
    IZSchedulerHost* m_host = nullptr;
    CZCursorState* m_pointer = nullptr;
    std::vector<CZProcessor*> m_timeStepped;
    std::vector<ViewerRecord> m_viewers;
    std::unique_ptr<CZRealTimeTimer> m_timer;
    int32_t m_pauseCount = 0;
    bool m_viewersPaused = false;
    int32_t m_frameCounter = 0;
    bool m_inTick = false;
    bool m_forceRedraw = true;
    bool m_graphChanged = true;
    bool m_interactionInProgress = false;
    bool m_autoClock = false;
    float m_timerInterval = kLargest;
    float m_lastEvaluated = -kLargest;
    float m_smallestStep = kLargest;
    float m_pointerElapsed = 0.05f;
    float m_pointerInterval = 0.05f;
    float m_hoverElapsed = 0.2f;
    float m_hoverInterval = 0.2f;
    float m_adaptElapsed = 0.0f;
    uint32_t m_lastSampleMs = 0;  // wall time of the last rate sample
    float m_measuredRate = -1.0f;
    float m_currentRate = 0.0f;
    bool m_adaptiveRate = false;
    float m_tickStep = -1.0f;
    std::unique_ptr<CZTimedEventList> m_timedEvents;
};
