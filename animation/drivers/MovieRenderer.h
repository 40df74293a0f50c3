#pragma once
// CZMovieRenderer: keeps a movie in step with the universe clock while a
// play-movie action runs it. Each evaluation hands the action's loop flag
// and volume (its parameters 50012000 and 50012001) to the movie buffer,
// maps the clock time to a movie time and, when the clock time changed,
// seeks the buffer and updates its playback. A decoder-backed buffer that
// plays at clock speed 1, was not jumped over by more than 1 s and stays
// within 0.1 s of the clock is left to play on its own clock; a GIF buffer
// (which does not advance by itself) is seeked on every change. Then it
// pauses a playing movie while the clock stands or runs backward, plays a
// start that is pending, or resumes the movie it paused itself.
//
// Movie time = clock time − start offset − pause offset; pausing the action
// shifts the time base so that the movie goes on where it stopped. A looping
// movie wraps by the floating-point remainder of its duration (a movie of
// duration 0 is not wrapped).
//
// A run-time processor (class 123): the action creates it, drives it and
// removes it; it is never written (record tags 1, not persistent). Ports:
// the action (-2) in, the movie (-2) out.
#include "scene/entity/EntityAddr.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/Processor.h"

#include <cstdint>

class CZClock;
class CZMovie;

namespace zmovierenderer {
inline constexpr CZParamID kActionLoop = 50012000;
inline constexpr CZParamID kActionVolume = 50012001;
// A clock that jumps forward by more than this re-seeks a playing movie.
inline constexpr float kMaxJump = 1.0f;
// A decoder-backed movie further than this from the clock is re-seeked.
inline constexpr float kMaxDrift = 0.1f;
}  // namespace zmovierenderer

class CZMovieRenderer : public CZProcessor, public IZMovieRenderer {
public:
    Z_DECLARE_CLASS_ID(zcid::kMovieRenderer, CZProcessor)

    CZMovieRenderer() = default;
    ~CZMovieRenderer() override;

    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }

    // ---- Driven by the play-movie action -----------------------------------------
    void SetSource(CZEntity* action, CZEntity* movie) override;
    // Tells the framework the output port changed.
    void SetMovie(CZEntity* movie) override;
    void StartMovie() override;
    void StopMovie() override;
    void PauseMovie() override;
    void ResumeMovie() override;
    void SetStartTime(float t) override { m_startOffset = t; }
    void ResumeOwnPause() override;
    void PauseForClock() override;

    CZEntity* GetAction() const { return m_action.GetEntity(); }
    CZMovie* GetMovie() const;
    bool IsStartPending() const { return m_startPending; }
    bool IsPausedByRenderer() const { return m_pausedByRenderer; }
    float GetLastClockTime() const { return m_lastClockTime; }
    float GetStartOffset() const { return m_startOffset; }
    float GetPauseOffset() const { return m_pauseOffset; }
    float GetPauseStart() const { return m_pauseStart; }

    // ---- Processor ---------------------------------------------------------------------
    bool IsTimeDependent() const override { return true; }
    int32_t GetInputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void Start() override;
    // 7 with a movie and a clock, 5555 otherwise.
    [[nodiscard]] int32_t Evaluate() override;
    void Reset() override;

private:
    CZClock* Clock() const;
    float ClockTime() const;

    CZEntityAddr m_action;
    CZEntityAddr m_movie;
    bool m_startPending = false;
    bool m_pausedByRenderer = false;
    float m_lastClockTime = 3.4028235e38f;
    float m_startOffset = 0.0f;
    float m_pauseOffset = 0.0f;
    float m_pauseStart = 0.0f;
};
