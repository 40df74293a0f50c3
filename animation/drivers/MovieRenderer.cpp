/*
 * Separates what the action asks for from what the movie does. Starting, stopping, pausing and
 * resuming through the action change only flags and time offsets here; Evaluate later turns them
 * into a movie time, seeks and play calls. A second flag records that the renderer itself paused
 * the movie, so that it resumes only such a pause.
 */
#include "animation/drivers/MovieRenderer.h"

#include "foundation/runtime/Result.h"
#include "render/RenderClassIds.h"
#include "render/media/Movie.h"
#include "render/media/MovieBuffer.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <cmath>

CZMovieRenderer::~CZMovieRenderer() = default;

CZMovie* CZMovieRenderer::GetMovie() const {
    CZEntity* e = m_movie.GetEntity();
    return e && e->IsKindOf(zcid::kMovie) ? dynamic_cast<CZMovie*>(e) : nullptr;
}

CZClock* CZMovieRenderer::Clock() const {
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().GetClock() : nullptr;
}

float CZMovieRenderer::ClockTime() const {
    const CZClock* clock = Clock();
    return clock ? clock->GetTime() : 0.0f;
}

// ---------------------------------------------------------------------------
// Driven by the action

void CZMovieRenderer::SetSource(CZEntity* action, CZEntity* movie) {
    SetLoaded();
    m_action.SetEntity(action);
    m_movie.SetEntity(movie);
}

void CZMovieRenderer::SetMovie(CZEntity* movie) {
    m_movie.SetEntity(movie);
    // The new link is set first because GetOutput reads it when asked for the output port.
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

void CZMovieRenderer::StartMovie() {
    m_startPending = true;
}

void CZMovieRenderer::StopMovie() {
    m_startPending = false;
    // Clears the pause shift, so the next run counts from the start offset alone.
    m_pauseOffset = 0.0f;
    m_pauseStart = 0.0f;
}

void CZMovieRenderer::PauseMovie() {
    m_startPending = false;
    m_pauseStart = ClockTime();
}

void CZMovieRenderer::ResumeMovie() {
    // Adds the length of the pause to the shift: paused at clock time 10 and resumed at 14, it
    // grows by 4, and 14 - 4 gives 10 again.
    m_pauseOffset += ClockTime() - m_pauseStart;
    m_pauseStart = 0.0f;
}

void CZMovieRenderer::ResumeOwnPause() {
    if (!m_pausedByRenderer) return;
    if (CZMovie* movie = GetMovie()) movie->Resume();
    m_pausedByRenderer = false;
}

void CZMovieRenderer::PauseForClock() {
    CZMovie* movie = GetMovie();
    IZMovieBuffer* buffer = movie ? movie->GetBuffer() : nullptr;
    // A movie that is not playing is left alone and the flag stays as it was, so a pause made
    // elsewhere is not claimed as the renderer's own.
    if (!buffer || !buffer->IsPlaying()) return;
    movie->Pause();
    m_pausedByRenderer = true;
}

// ---------------------------------------------------------------------------
// Processor

void CZMovieRenderer::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_action.GetEntity();
    id = zparam::kAny;
}

void CZMovieRenderer::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_movie.GetEntity();
    id = zparam::kAny;
}

void CZMovieRenderer::Start() {
    // Takes the current time as already seen, so an evaluation at that same time does not seek.
    m_lastClockTime = ClockTime();
}

int32_t CZMovieRenderer::Evaluate() {
    CZMovie* movie = GetMovie();
    const CZClock* clock = Clock();
    if (!movie || !clock) return zr::kNotHandled;
    movie->StartPendingLoad();
    IZMovieBuffer* buffer = movie->GetBuffer();
    CZEntity* action = m_action.GetEntity();
    const bool looping = action && action->GetBool(zmovierenderer::kActionLoop);
    if (buffer) {
        buffer->SetLooping(looping);
        buffer->SetVolume(action ? action->GetFloat(zmovierenderer::kActionVolume, 0) : 1.0f);
    }
    const float t = clock->GetTime();
    if (t != m_lastClockTime) {
        // At clock time 12 with start offset 2 and pause offset 3 the movie time is 7; looping
        // over a duration of 5 makes it 2.
        float m = t - m_startOffset - m_pauseOffset;
        // A movie of no length has nothing to wrap into: the remainder by 0
        // would be NaN.
        const float duration = buffer ? buffer->GetDuration() : 0.0f;
        if (looping && duration > 0.0f) m = std::fmod(m, duration);
        // The jump test compares with the previous evaluation: from 5.0 to 6.5 is more than 1 s,
        // so the buffer is seeked even if its drift is small.
        const bool inStep = buffer && buffer->IsDecoderBacked() && clock->IsPlaying() &&
                            m_lastClockTime + zmovierenderer::kMaxJump >= t && clock->GetSpeed() == 1.0f &&
                            std::fabs(movie->GetTime() - m) < zmovierenderer::kMaxDrift;
        if (buffer && !inStep) buffer->SetTime(m);
        if (buffer) buffer->UpdatePlayback();
    }
    m_lastClockTime = t;
    // While the clock stands or runs backward a pending start is kept, and it is played at the
    // first evaluation with the clock running forward.
    if (!clock->IsPlaying() || !clock->IsForward()) {
        if (buffer && buffer->IsPlaying()) {
            movie->Pause();
            m_pausedByRenderer = true;
        }
    } else if (m_startPending) {
        movie->Play();
        m_startPending = false;
    } else if (m_pausedByRenderer) {
        movie->Resume();
        m_pausedByRenderer = false;
    }
    return zr::kOk;
}

void CZMovieRenderer::Reset() {
    m_movie.Detach();
    CZProcessor::Reset();
}
