/*
 * Runs sound and movie playback for two actions that hold their media by entity address. The sound
 * action drives its sound directly: Execute, PlayForward, Stop and Pause record the requested
 * state even while the clock stands, and OnClockStarted applies that state again. The movie action
 * works through a renderer processor, which EnsureRenderer makes and the scheduler enables or
 * disables. Setting new media unlinks the old first, and ReadRefs goes through the same setters,
 * so input links and owner entries stay paired.
 */
#include "behaviours/actions/MediaActions.h"

#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/RenderClassIds.h"
#include "render/media/Movie.h"
#include "render/media/MovieBuffer.h"
#include "render/media/Sound.h"
#include "render/media/SoundBuffer.h"
#include "scene/entity/OwnerLists.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

namespace {

// Joins the media entity's readers and owners.
void LinkMedia(CZAction& action, CZEntity* media) {
    // The cast gives null for null media too, so the call then does nothing.
    auto* io = dynamic_cast<CZIOEntity*>(media);
    if (!io) return;
    action.LinkInputEntity(io);
    if (IZObjectSupraList* owners = ZGetOwnerList(media)) owners->AddOwner(&action);
}

// Undoes both halves of LinkMedia. It needs the entity itself, so callers run it before they
// detach the address that leads to it.
void UnlinkMedia(CZAction& action, CZEntity* media) {
    auto* io = dynamic_cast<CZIOEntity*>(media);
    if (!io) return;
    action.UnlinkInputEntity(io);
    if (IZObjectSupraList* owners = ZGetOwnerList(media)) {
        const int32_t at = owners->FindOwner(&action);
        // A negative index means the action is not in the list, and then nothing may be removed.
        if (at >= 0) owners->RemoveOwnerAt(at);
    }
}

float ClampSetting(float v, float low, float high) {
    return std::isnan(v) ? 0.0f : std::clamp(v, low, high);
}

// Null for an entity without a framework, so each caller has to test the result.
CZClock* ClockOf(const CZEntity& e) {
    IZFramework* fw = e.GetFramework();
    return fw ? fw->Entities().GetClock() : nullptr;
}

}  // namespace

// ===========================================================================
// CZPlaySoundAction

CZPlaySoundAction::~CZPlaySoundAction() {
    // The sound's owner list was given this action's address, so the action must leave it before
    // it is gone.
    Unlink();
}

std::span<const CZParamRow> CZPlaySoundAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZPlaySoundAction::GetLoop, &CZPlaySoundAction::SetLoop>(kLoopParam,
                                                                               zpf::kWritableAnimatable),
        ZParamAccess<&CZPlaySoundAction::GetVolume, &CZPlaySoundAction::SetVolume>(kVolumeParam,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZPlaySoundAction::GetPan, &CZPlaySoundAction::SetPan>(kPanParam,
                                                                             zpf::kWritableAnimatable),
    };
    return kRows;
}

// The kind test guards the static_cast: an address that leads to no entity, or to one of another
// kind, reads as no sound.
CZSound* CZPlaySoundAction::GetSound() const {
    CZEntity* e = m_sound.GetEntity();
    return e && e->IsKindOf(zcid::kSound) ? static_cast<CZSound*>(e) : nullptr;
}

CZEntity* CZPlaySoundAction::GetSource(int32_t) const {
    return GetSound();
}

void CZPlaySoundAction::Unlink() {
    UnlinkMedia(*this, m_sound.GetEntity());
    m_sound.Detach();
}

// Unlinking first also covers setting the same sound twice: the action is taken out and joined
// again, so it has one owner entry and not two.
void CZPlaySoundAction::SetSound(CZSound* sound) {
    Unlink();
    if (!sound) return;
    m_sound.SetEntity(sound);
    LinkMedia(*this, sound);
}

// An entity that is not a sound still marks the action loaded, but leaves it with no sound.
void CZPlaySoundAction::AttachMedia(CZEntity* media) {
    SetLoaded();
    SetSound(media && media->IsKindOf(zcid::kSound) ? static_cast<CZSound*>(media) : nullptr);
}

// The clamped value is kept even when there is no buffer to take it; PassSettings hands it over at
// the next start.
void CZPlaySoundAction::SetVolume(float volume) {
    m_volume = ClampSetting(volume, 0.0f, 1.0f);
    if (CZSound* s = GetSound(); s && s->GetBuffer()) s->GetBuffer()->SetVolume(m_volume);
}

void CZPlaySoundAction::SetPan(float pan) {
    m_pan = ClampSetting(pan, -1.0f, 1.0f);
    if (CZSound* s = GetSound(); s && s->GetBuffer()) s->GetBuffer()->SetPan(m_pan);
}

bool CZPlaySoundAction::ClockPlaying() const {
    const CZClock* clock = ClockOf(*this);
    return clock && clock->IsPlaying();
}

// Called before each start or resume, because the buffer may have appeared or changed since the
// setters ran.
void CZPlaySoundAction::PassSettings() {
    if (CZSound* s = GetSound(); s && s->GetBuffer()) {
        s->GetBuffer()->SetVolume(m_volume);
        s->GetBuffer()->SetPan(m_pan);
    }
}

bool CZPlaySoundAction::IsInteractiveFramework() const {
    IZFramework* fw = GetFramework();
    return fw && fw->Scheduler().IsInteractive();
}

// Starts the sound now if the clock runs; otherwise only notes the request, with its lateness, for
// OnClockStarted to carry out.
void CZPlaySoundAction::Execute(float lateness) {
    const bool playing = ClockPlaying();
    if (CZSound* sound = GetSound(); playing && sound) {
        PassSettings();
        if (IsInteractiveFramework()) {
            sound->PlayAt(lateness, m_loop != 0);
        } else {
            // Outside an interactive framework the sound starts only while the clock runs forward,
            // and it never loops, whatever m_loop says.
            const CZClock* clock = ClockOf(*this);
            if (clock && clock->IsForward()) sound->PlayAt(lateness, false);
        }
        m_paused = 0;
    }
    // Recorded even when nothing could be played, since OnClockStarted chooses its step by this
    // state.
    m_playState = kStatePlaying;
    m_lastLateness = lateness;
    // Tells OnClockStarted to make a full start with the kept lateness, where it would otherwise
    // only resume.
    if (!playing) m_startPending = 1;
}

// Continues with Resume where Execute starts with PlayAt, so no lateness is involved. As in
// Execute, looping is allowed only in an interactive framework.
void CZPlaySoundAction::PlayForward() {
    if (CZSound* sound = GetSound(); sound && ClockPlaying()) {
        PassSettings();
        sound->Resume(IsInteractiveFramework() && m_loop != 0);
        m_paused = 0;
    }
    m_playState = kStatePlaying;
}

void CZPlaySoundAction::Stop() {
    if (CZSound* sound = GetSound(); sound && ClockPlaying()) {
        sound->Stop();
        m_paused = 0;
    }
    // Set outside the test above: a stop asked for while the clock stands is applied when the
    // clock starts.
    m_playState = kStateStopped;
}

void CZPlaySoundAction::Pause() {
    if (CZSound* sound = GetSound(); sound && ClockPlaying()) {
        sound->Pause();
        // Set only when the sound was really paused, while m_playState below records the request
        // in either case.
        m_paused = 1;
    }
    m_playState = kStatePaused;
}

void CZPlaySoundAction::GotoStart() {
    if (CZSound* sound = GetSound()) sound->Rewind();
}

// A looping sound has no end of its own, so it reports the clock's end time. No sound, or a loop
// without a clock, gives 0.
float CZPlaySoundAction::GetDuration() const {
    const CZSound* sound = GetSound();
    if (!sound) return 0.0f;
    if (m_loop) {
        const CZClock* clock = ClockOf(*this);
        return clock ? clock->GetEndTime() : 0.0f;
    }
    return sound->GetDuration();
}

bool CZPlaySoundAction::IsRunning() const {
    const CZSound* sound = GetSound();
    return sound && sound->IsPlaying();
}

// Applies the last requested state again. The methods called here test the clock themselves, so it
// must already count as playing when this runs.
void CZPlaySoundAction::OnClockStarted() {
    switch (m_playState) {
        case kStateStopped:
            Stop();
            break;
        case kStatePlaying:
            if (m_startPending) {
                // Cleared before Execute, which sets it again if the clock turns out not to be
                // playing.
                m_startPending = 0;
                Execute(m_lastLateness);
            } else {
                PlayForward();
            }
            break;
        case kStatePaused:
            Pause();
            break;
        default:
            break;
    }
}

// Pauses the buffer directly and leaves m_paused and m_playState alone. The state thus stays
// "playing", and OnClockStarted resumes the sound; a sound paused by request is skipped and stays
// paused.
void CZPlaySoundAction::OnClockStopped() {
    if (!IsRunning() || m_paused) return;
    if (CZSound* s = GetSound(); s && s->GetBuffer()) s->GetBuffer()->Pause();
}

void CZPlaySoundAction::Reset() {
    Unlink();
    CZAction::Reset();
}

int32_t CZPlaySoundAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteBool(m_loop != 0);
    if (r < 0) return r;
    r = stream.WriteFloat(m_volume);
    if (r < 0) return r;
    r = stream.WriteFloat(m_pan);
    return r;
}

// Volume and pan are not in these records, so both keep the values they had.
int32_t CZPlaySoundAction::ReadOldData(CZIStream& stream) {
    uint8_t loop = 0;
    const int32_t r = stream.ReadByte(loop);
    if (r < 0) return r;
    m_loop = loop ? 1 : 0;
    return zr::kOk;
}

int32_t CZPlaySoundAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    if (r < 0) return r;
    if (stream.IsVersionAtMost(1, 0, 815)) return ReadOldData(stream);
    // Read into locals first, so a stream that fails partway leaves loop, volume and pan as they
    // were.
    uint8_t loop = 0;
    float volume = 1.0f, pan = 0.0f;
    r = stream.ReadByte(loop);
    if (r < 0) return r;
    r = stream.ReadFloat(volume);
    if (r < 0) return r;
    r = stream.ReadFloat(pan);
    if (r < 0) return r;
    m_loop = loop ? 1 : 0;
    // Through the setters' clamps: a stream's volume and pan are outside data.
    SetVolume(volume);
    SetPan(pan);
    return zr::kOk;
}

int32_t CZPlaySoundAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, GetSound()) : zr::kWriteFail;
}

int32_t CZPlaySoundAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* found = nullptr;
    // If the read fails, the current sound stays linked; a reference that leads to no sound clears
    // it.
    const int32_t r = ZReadOptionalReference(stream, *fw, zcid::kSound, found);
    if (r < 0) return r;
    SetSound(found && found->IsKindOf(zcid::kSound) ? static_cast<CZSound*>(found) : nullptr);
    return zr::kOk;
}

// ===========================================================================
// CZPlayMovieAction

CZPlayMovieAction::~CZPlayMovieAction() {
    Unlink();
}

std::span<const CZParamRow> CZPlayMovieAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZPlayMovieAction::GetLoop, &CZPlayMovieAction::SetLoop>(kLoopParam,
                                                                               zpf::kWritableAnimatable),
        ZParamAccess<&CZPlayMovieAction::GetVolume, &CZPlayMovieAction::SetVolume>(kVolumeParam,
                                                                                   zpf::kWritableAnimatable),
    };
    return kRows;
}

CZMovie* CZPlayMovieAction::GetMovie() const {
    CZEntity* e = m_movie.GetEntity();
    return e && e->IsKindOf(zcid::kMovie) ? static_cast<CZMovie*>(e) : nullptr;
}

CZEntity* CZPlayMovieAction::GetSource(int32_t) const {
    return GetMovie();
}

// Checks the class before the cast, so a renderer that has been deleted or never made reads as
// null.
CZProcessor* CZPlayMovieAction::GetRenderer() const {
    CZEntity* e = m_renderer.GetEntity();
    return e && e->IsKindOf(zanim::kMovieRendererClassID) ? dynamic_cast<CZProcessor*>(e) : nullptr;
}

IZMovieRenderer* CZPlayMovieAction::Renderer() const {
    return ZAsMovieRenderer(GetRenderer());
}

void CZPlayMovieAction::Unlink() {
    UnlinkMedia(*this, m_movie.GetEntity());
    m_movie.Detach();
}

void CZPlayMovieAction::SetMovie(CZMovie* movie) {
    Unlink();
    if (movie) {
        m_movie.SetEntity(movie);
        LinkMedia(*this, movie);
    }
    // The renderer gets its movie from SetSource only once, when it is made, so a later change has
    // to be passed on here, null included.
    if (IZMovieRenderer* r = Renderer()) r->SetMovie(movie);
}

void CZPlayMovieAction::AttachMedia(CZEntity* media) {
    SetLoaded();
    SetMovie(media && media->IsKindOf(zcid::kMovie) ? static_cast<CZMovie*>(media) : nullptr);
}

// Returns the existing renderer or makes one. The address is stored last, after source and
// processor list are set, so a failed creation leaves m_renderer empty and the next call tries
// again.
IZMovieRenderer* CZPlayMovieAction::EnsureRenderer() {
    if (IZMovieRenderer* r = Renderer()) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return nullptr;
    CZProcessor* processor = fw->Entities().CreateProcessor(zanim::kMovieRendererClassID);
    IZMovieRenderer* renderer = ZAsMovieRenderer(processor);
    if (!renderer) {
        // No renderer class in this build: the action plays nothing.
        if (processor) fw->Entities().DeleteEntity(processor);
        return nullptr;
    }
    renderer->SetSource(this, GetMovie());
    fw->WorldLists().AddProcessor(processor, true);
    m_renderer.SetEntity(processor);
    return renderer;
}

void CZPlayMovieAction::Execute(float lateness) {
    if (!GetMovie()) return;
    m_paused = 0;
    IZMovieRenderer* renderer = EnsureRenderer();
    if (!renderer) return;
    renderer->StartMovie();
    const CZClock* clock = ClockOf(*this);
    // Dates the start back by the lateness: at clock time 10.0 with lateness 0.25 the movie counts
    // as started at 9.75. Without a clock, the time is taken as 0.
    renderer->SetStartTime((clock ? clock->GetTime() : 0.0f) - lateness);
    GetFramework()->Scheduler().EnableProcessor(GetRenderer());
}

void CZPlayMovieAction::PlayForward() {
    if (!GetMovie()) return;
    // Only a requested pause is resumed here. Renderer() is used and not EnsureRenderer, because a
    // renderer made just now would have nothing to resume.
    if (m_paused)
        if (IZMovieRenderer* r = Renderer()) r->ResumeMovie();
    m_paused = 0;
    if (!EnsureRenderer()) return;
    GetFramework()->Scheduler().EnableProcessor(GetRenderer());
}

void CZPlayMovieAction::Stop() {
    if (CZMovie* movie = GetMovie()) {
        movie->Stop();
        m_paused = 0;
    }
    // Handled apart from the movie, so the renderer is stopped and disabled even when the movie is
    // gone. It stays in m_renderer for the next start.
    if (IZMovieRenderer* r = Renderer()) {
        r->StopMovie();
        if (IZFramework* fw = GetFramework()) fw->Scheduler().DisableProcessor(GetRenderer());
    }
}

void CZPlayMovieAction::Pause() {
    if (CZMovie* movie = GetMovie()) {
        movie->Pause();
        // Marks the pause for PlayForward, which calls ResumeMovie only when this is set.
        m_paused = 1;
    }
    if (IZMovieRenderer* r = Renderer()) {
        r->PauseMovie();
        if (IZFramework* fw = GetFramework()) fw->Scheduler().DisableProcessor(GetRenderer());
    }
}

// A looping movie reports the clock's end time; otherwise the length comes from the movie's
// buffer, and is 0 while there is none.
float CZPlayMovieAction::GetDuration() const {
    const CZMovie* movie = GetMovie();
    if (!movie) return 0.0f;
    if (m_loop) {
        const CZClock* clock = ClockOf(*this);
        return clock ? clock->GetEndTime() : 0.0f;
    }
    return movie->GetBuffer() ? movie->GetBuffer()->GetDuration() : 0.0f;
}

bool CZPlayMovieAction::IsRunning() const {
    const CZProcessor* renderer = GetRenderer();
    return renderer && renderer->IsActive();
}

// The renderer keeps the clock's pause apart from a requested one, so m_paused is not touched here
// or in OnClockStopped.
void CZPlayMovieAction::OnClockStarted() {
    if (IZMovieRenderer* r = Renderer()) r->ResumeOwnPause();
}

void CZPlayMovieAction::OnClockStopped() {
    if (IZMovieRenderer* r = Renderer()) r->PauseForClock();
}

void CZPlayMovieAction::Reset() {
    Unlink();
    if (CZProcessor* renderer = GetRenderer()) {
        // The address is dropped before the processor is removed, so the action no longer leads to
        // it during the removal.
        m_renderer.Detach();
        if (IZFramework* fw = GetFramework()) fw->Scheduler().RemoveProcessor(renderer);
    }
    m_renderer.Detach();
    CZAction::Reset();
}

int32_t CZPlayMovieAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteBool(m_loop != 0);
    if (r < 0) return r;
    r = stream.WriteFloat(m_volume);
    return r;
}

int32_t CZPlayMovieAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    if (r < 0) return r;
    uint8_t loop = 0;
    // Starts from the present volume, which streams up to 1.0.834 therefore leave unchanged.
    float volume = m_volume;
    r = stream.ReadByte(loop);
    if (r < 0) return r;
    if (stream.IsVersionAbove(1, 0, 834)) r = stream.ReadFloat(volume);
    // When the volume was not read, r still holds the loop byte's result, which has already
    // passed.
    if (r < 0) return r;
    m_loop = loop ? 1 : 0;
    m_volume = volume;
    return zr::kOk;
}

int32_t CZPlayMovieAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, GetMovie()) : zr::kWriteFail;
}

int32_t CZPlayMovieAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* found = nullptr;
    const int32_t r = ZReadOptionalReference(stream, *fw, zcid::kMovie, found);
    if (r < 0) return r;
    SetMovie(found && found->IsKindOf(zcid::kMovie) ? static_cast<CZMovie*>(found) : nullptr);
    return zr::kOk;
}
