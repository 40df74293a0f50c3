#pragma once
// The actions that play media other entities own.
//
// CZPlaySoundAction (class 176) plays a sound (class 130) in step with the
// universe clock: asked to start while the clock stands, it waits and
// starts (with the lateness it was asked with) when the clock starts; a
// stopping clock pauses the sound's buffer and a starting one re-applies
// the state last asked for (stopped, playing, paused). Volume (0 to 1) and
// pan (-1 to 1) go to the buffer at once, or at the next start while the
// sound has none.
//
// CZPlayMovieAction (class 183) plays a movie (class 128) through a movie
// renderer (processor class 123) it makes on first use and owns through the
// framework's processor list; without that class it does nothing.
//
// Both register as owners of their media entity. Records (after the entity
// part): sound: loop (byte), volume, pan (floats; streams up to 1.0.815 hold
// only the loop byte); movie: loop (byte), volume (float; up to 1.0.834
// only the loop byte). References: the sound (130) / the movie (128).
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>

class CZMovie;
class CZProcessor;
class CZSound;
class IZMovieRenderer;

class CZPlaySoundAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kPlaySoundAction, CZAction)
    Z_DECLARE_PARAMS(CZPlaySoundAction, CZAction)
    static constexpr CZParamID kLoopParam = 50009000;
    static constexpr CZParamID kVolumeParam = 50009001;
    static constexpr CZParamID kPanParam = 50009002;
    static constexpr int32_t kStateStopped = 0;
    static constexpr int32_t kStatePlaying = 1;
    static constexpr int32_t kStatePaused = 2;

    CZPlaySoundAction() = default;
    ~CZPlaySoundAction() override;

    uint16_t GetRecordTag() const override { return zcode::kPlaySoundAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kPlaySoundAction + 1; }

    // Marks the action loaded and takes the entity (a sound) as its sound.
    virtual void AttachMedia(CZEntity* media);
    // The record of streams up to 1.0.815 (the loop byte only).
    [[nodiscard]] virtual int32_t ReadOldData(CZIStream& stream);
    void SetSound(CZSound* sound);
    CZSound* GetSound() const;

    bool GetLoop() const { return m_loop != 0; }
    void SetLoop(bool on) { m_loop = on ? 1 : 0; }
    float GetVolume() const { return m_volume; }
    // Clamped to [0, 1] (NaN: 0), passed on to the buffer at once.
    void SetVolume(float volume);
    float GetPan() const { return m_pan; }
    // Clamped to [-1, 1] (NaN: 0), passed on to the buffer at once.
    void SetPan(float pan);
    int32_t GetPlayState() const { return m_playState; }
    bool IsStartPending() const { return m_startPending != 0; }
    float GetLastLateness() const { return m_lastLateness; }

    // CZAction
    void Execute(float lateness) override;
    void PlayForward() override;
    void Stop() override;
    void Pause() override;
    void GotoStart() override;
    float GetDuration() const override;
    bool IsRunning() const override;
    bool IsPaused() const override { return m_paused != 0; }
    void OnClockStarted() override;
    void OnClockStopped() override;
    int32_t GetSourceCount() const override { return 1; }
    CZEntity* GetSource(int32_t) const override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kMedia; }

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    bool ClockPlaying() const;
    bool IsInteractiveFramework() const;
    void PassSettings();
    void Unlink();

    CZEntityAddr m_sound;
    float m_volume = 1.0f;
    float m_pan = 0.0f;
    uint8_t m_loop = 0;
    uint8_t m_paused = 0;
    uint8_t m_startPending = 0;
    int32_t m_playState = kStateStopped;
    float m_lastLateness = 0.0f;
};

class CZPlayMovieAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kPlayMovieAction, CZAction)
    Z_DECLARE_PARAMS(CZPlayMovieAction, CZAction)
    static constexpr CZParamID kLoopParam = 50012000;
    static constexpr CZParamID kVolumeParam = 50012001;

    CZPlayMovieAction() = default;
    ~CZPlayMovieAction() override;

    uint16_t GetRecordTag() const override { return zcode::kPlayMovieAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kPlayMovieAction + 1; }

    // Marks the action loaded and takes the entity (a movie) as its movie.
    virtual void AttachMedia(CZEntity* media);
    void SetMovie(CZMovie* movie);
    CZMovie* GetMovie() const;
    // The renderer, once made.
    CZProcessor* GetRenderer() const;

    bool GetLoop() const { return m_loop != 0; }
    void SetLoop(bool on) { m_loop = on ? 1 : 0; }
    float GetVolume() const { return m_volume; }
    void SetVolume(float volume) { m_volume = volume; }

    // CZAction
    void Execute(float lateness) override;
    void PlayForward() override;
    void Stop() override;
    void Pause() override;
    float GetDuration() const override;
    bool IsRunning() const override;
    bool IsPaused() const override { return m_paused != 0; }
    void OnClockStarted() override;
    void OnClockStopped() override;
    int32_t GetSourceCount() const override { return 1; }
    CZEntity* GetSource(int32_t) const override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kMedia; }
    bool IsTimed() const override { return true; }

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    IZMovieRenderer* EnsureRenderer();
    IZMovieRenderer* Renderer() const;
    void Unlink();

    CZEntityAddr m_movie;
    CZEntityAddr m_renderer;
    float m_volume = 1.0f;
    uint8_t m_loop = 1;
    uint8_t m_paused = 0;
};
