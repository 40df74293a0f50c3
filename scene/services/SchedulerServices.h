#pragma once
// IZSchedulerServices: the update scheduler, which runs the processors
// through the dependency graph on the real-time timer, and the
// geometry-modelling manager beside it.
class CZProcessor;

class IZSchedulerServices {
public:
    virtual ~IZSchedulerServices() = default;

    // Whether user interaction is enabled (read once per graph pass).
    virtual bool IsInteractive() = 0;
    // Put a processor into, or take it out of, the update scheduler and the
    // geometry-modelling manager; both end in the dependency graph.
    virtual void EnableProcessor(CZProcessor* processor) = 0;
    virtual void DisableProcessor(CZProcessor* processor) = 0;
    // Takes a processor out of the animation, sensor and view managers, the
    // update scheduler and its world (used to delete one-shot processors).
    virtual void UnregisterProcessor(CZProcessor* processor) = 0;
    // Takes a processor out of its world and deletes it now (a processor an
    // entity made for itself and owns through the world's list).
    virtual void RemoveProcessor(CZProcessor* processor) = 0;
    // An update outside the regular tick.
    virtual void ForceImmediateUpdate(bool rebuild) = 0;
    // Ends the processors that run only while the user interacts (drags,
    // navigation), so that the state a save writes is the scene's own.
    virtual void DiscardInteractiveProcessors() = 0;
    // Stops / restarts drawing the viewers (around a save's clock rewind).
    virtual void PauseViewers() = 0;
    virtual void ResumeViewers() = 0;
    // Runs the dependency graph for the clock's current state.
    virtual void RunGraphUpdate() = 0;
    // Whether the graph has an interactive processor.
    virtual bool HasInteractiveProcessorCopy2() = 0;
    // The graph's flag that skips the interactive processor and the edit
    // listeners while timed events apply.
    virtual bool IsInteractiveSuspended() = 0;
    virtual void SuspendInteractive() = 0;
    virtual void ResumeInteractive() = 0;
    // Counted pause of the real-time timer (around message boxes).
    virtual void PauseTimer() = 0;
    virtual void ResumeTimer() = 0;
    // Every editable, unfrozen geometry the geometry-modelling manager knows
    // is regenerated.
    virtual void RegenerateEditableGeometry() = 0;
    // After the universe clock was started by a download: the frame timing
    // starts afresh (the time spent loading is no frame) and the real-time
    // timer is armed again with the current interval.
    virtual void RestartFrameTiming() = 0;
    virtual void RearmTimer() = 0;
    // The processor the user manipulates now (whose gizmo the viewer draws),
    // or null.
    virtual CZProcessor* GetCurrentInteractiveProcessor() = 0;
    // Whether the scheduler runs the clock exactly while something animates
    // (automatic clock control).
    virtual bool IsAutomaticClockControl() = 0;
    // The universe clock starts (stops) playing, and every action of the
    // current world is told; nothing when it already plays (stands).
    virtual void StartClock() = 0;
    virtual void StopClock() = 0;
    // A processor became time-dependent (on) or stopped being so: the count
    // of active time-dependent processors that keeps the clock running goes
    // up or down by one (only for a processor that is active).
    virtual void CountActiveProcessor(CZProcessor* processor, bool on) = 0;
};
