#pragma once
// Movie buffers: one movie decoded and its current frame kept as a 24-bit
// picture whose sides are powers of two (at most 512), blue, green, red,
// rows of exactly frame width x 3 bytes, bottom row first, ready to upload
// as a texture or draw as a raster.
//
// IZMovieBuffer is what a movie and the movie renderer call. CZMovieBuffer
// plays QuickTime, AVI, MPEG, Flash and GIF movies through the platform's
// movie layer (FFmpeg) on the engine's clock; CZMovieBuffer_GIF
// (MovieBuffer_GIF.h) holds the composed frames of an animated GIF from the
// engine's own decoder.
//
// All calls come from the engine thread. A movie opened from a URL is
// fetched and read ahead by worker threads; the engine thread never waits on
// the network.
#include "platform/audio/AudioDevice.h"
#include "platform/video/MovieDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZFilePath;

// The side of a movie frame for a source side: the smallest power of two not
// below it, at most 512; 0 for a side below 1.
constexpr int32_t ZMovieFrameSide(int32_t side) {
    if (side < 1) return 0;
    int32_t p = 1;
    while (p < side && p < 512) p <<= 1;
    return p;
}

class IZMovieBuffer {
public:
    // Owners call Close before deleting.
    virtual ~IZMovieBuffer() = default;
    // Opens a local movie file: 7, or a negative failure.
    [[nodiscard]] virtual int32_t OpenFromPath(const CZFilePath& path) = 0;
    // Opens movie bytes of a media kind (5 mov, 6 avi, 7 mpeg, 8 swf, 9 gif);
    // the buffer keeps its own copy.
    [[nodiscard]] virtual int32_t OpenFromMemory(int32_t size, const uint8_t* bytes, int32_t kind) = 0;
    // Opens and streams an http or https movie.
    [[nodiscard]] virtual int32_t OpenFromURL(const char* url) = 0;
    virtual void Close() = 0;
    // The movie's own size (the movie box; a GIF's logical screen).
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual float GetDuration() const = 0;  // seconds
    // The frame picture's size (-1 before the first set-up).
    virtual int32_t GetTextureWidth() const = 0;
    virtual int32_t GetTextureHeight() const = 0;
    // The frame picture (live: it changes as the movie plays); null without one.
    virtual const uint8_t* GetFrameBits() const = 0;
    virtual bool IsValid() const = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPlaying() const = 0;
    virtual float GetTime() const = 0;  // seconds
    virtual void SetTime(float seconds) = 0;
    virtual bool IsLooping() const = 0;
    virtual void SetLooping(bool looping) = 0;
    virtual void SetVolume(float volume) = 0;  // 0 to 1
    // True for movies decoded by the movie layer, false for GIF frames.
    virtual bool IsDecoderBacked() const = 0;
    // Once per drawn frame: brings the picture to the movie's time.
    virtual void UpdatePlayback() = 0;
    // Once per engine tick: delivers what worker threads finished.
    virtual void ServiceTick() = 0;
};

class CZMovieSoundTrack;

// Its first sound track plays on the process's sound output (a streaming
// buffer of the shared mixer), in step with the movie: from the movie's time
// while it plays, silent while it is paused or buffering, jumping with it.
class CZMovieBuffer final : public IZMovieBuffer {
public:
    CZMovieBuffer() = default;
    ~CZMovieBuffer() override;
    CZMovieBuffer(const CZMovieBuffer&) = delete;
    CZMovieBuffer& operator=(const CZMovieBuffer&) = delete;

    // Probes the file with the movie kinds' demuxers only: 7 or -1.
    [[nodiscard]] int32_t OpenFromPath(const CZFilePath& path) override;
    // -1 when the bytes are no movie of the kind. Other kinds than 5 to 9
    // describe no movie and answer 7 with a buffer that is not valid.
    [[nodiscard]] int32_t OpenFromMemory(int32_t size, const uint8_t* bytes, int32_t kind) override;
    // 7 when the fetch started (http and https only, else -1); the buffer
    // becomes valid at the ServiceTick after the movie's header arrived.
    [[nodiscard]] int32_t OpenFromURL(const char* url) override;
    void Close() override;
    int32_t GetWidth() const override { return m_movieWidth; }
    int32_t GetHeight() const override { return m_movieHeight; }
    float GetDuration() const override { return static_cast<float>(m_duration); }
    int32_t GetTextureWidth() const override { return m_frameWidth; }
    int32_t GetTextureHeight() const override { return m_frameHeight; }
    const uint8_t* GetFrameBits() const override { return m_frame.empty() ? nullptr : m_frame.data(); }
    bool IsValid() const override { return m_movieWidth > 0 && m_movieHeight > 0; }
    void Play() override;
    void Stop() override;
    void Pause() override { Stop(); }
    void Resume() override { Play(); }
    bool IsPlaying() const override { return m_playing; }
    // The movie's time on the engine's clock (it runs while playing).
    float GetTime() const override;
    // Clamped to [0, duration]; shows the frame at or before the time.
    // A non-finite time changes nothing.
    void SetTime(float seconds) override;
    bool IsLooping() const override { return m_looping; }
    void SetLooping(bool looping) override { m_looping = looping; }
    // The sound track's volume in 1/256 (v x 256, truncated), played as a
    // linear gain (silent at or below 0); a non-finite volume changes nothing.
    void SetVolume(float volume) override;
    int32_t GetVolume256() const { return m_volume256; }
    bool IsDecoderBacked() const override { return true; }
    // Shows the frame at the movie's time. A streamed movie is held at the
    // time its bytes reach, showing "Buffering..."; at the end a looping
    // movie starts over, another one stops.
    void UpdatePlayback() override;
    // Completes a streamed movie's pre-roll once its header has arrived.
    void ServiceTick() override;

    // How far a streamed movie's bytes reach, seconds (the duration once all
    // arrived; for other movies the duration).
    double GetLoadedTime() const { return m_loadedTime; }
    // A streamed movie's bytes arrived so far (-1 for other movies), and
    // whether its reading ahead has done all that they allow (it ended, or
    // it waits for more bytes); what a later ServiceTick then reports is
    // final until further bytes arrive.
    int64_t GetArrivedBytes() const;
    bool IsReadingAheadIdle() const;

    // The sound track's sample rate and channels; 0 without one.
    int32_t GetSoundRate() const;
    int32_t GetSoundChannels() const;

private:
    [[nodiscard]] int32_t OpenBytes(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers, bool rewind);
    [[nodiscard]] int32_t SetUpFrame();
    double ClockTime() const;
    void SetClock(double movieTime);
    void ShowFrame(double t);
    void DrawBuffering();
    bool Streaming() const { return m_fetch != nullptr; }
    // Brings the sound track's buffer in line with the movie: playing from
    // the movie's time while the movie plays (and is not held buffering),
    // stopped otherwise; jump moves it to the movie's time even while it
    // plays on in step.
    void SyncSound(bool jump);
    void CloseSound();

    int32_t m_movieWidth = 0;
    int32_t m_movieHeight = 0;
    int32_t m_frameWidth = -1;
    int32_t m_frameHeight = -1;
    double m_duration = 0;
    bool m_hasMovie = false;
    std::shared_ptr<CZMovieBytes> m_bytes;
    std::unique_ptr<CZMovieFetch> m_fetch;  // a movie opened from a URL
    bool m_prerolled = false;
    double m_loadedTime = 0;
    CZMovieVideo m_video;
    // The first sound track, the output it plays on (made at the first
    // play) and its buffer there.
    std::shared_ptr<CZMovieSoundTrack> m_track;
    std::unique_ptr<IZAudioDevice> m_output;
    std::unique_ptr<IZAudioStreamBuffer> m_voice;
    bool m_buffering = false;  // held where a streamed movie's bytes reach
    std::vector<uint8_t> m_frame;
    uint64_t m_shownSerial = 0;
    bool m_looping = false;
    bool m_playing = false;
    int32_t m_volume256 = 256;
    // The movie's clock: movie time m_baseTime at engine time m_baseMs,
    // running while playing.
    double m_baseTime = 0;
    uint32_t m_baseMs = 0;
};
