#pragma once
// CZMovieBuffer_GIF: the frames of an animated GIF from the engine's own
// decoder, composed as GIF89a intends and stretched to the frame size once,
// when the movie is opened. It does not advance by itself: its owner sets
// the time and the buffer selects the frame.
//
// Composition: the picture starts black; each image is laid at its place on
// the logical screen, its transparent pixels keeping what lies below; after
// it is shown, disposal 2 clears its rectangle to black and disposal 3 puts
// back what was there before it. Each composed picture is stretched (nearest
// neighbour) to the frame size, bottom row first, blue, green, red.
//
// Frames stop being added once their pictures would pass
// kZMaxGifMovieBytes.
#include "foundation/memory/BulkAllocator.h"
#include "render/media/MovieBuffer.h"

#include <cstdint>
#include <span>
#include <vector>

class CZGifFile;

// Bytes the composed frames of one GIF may take together.
inline constexpr int64_t kZMaxGifMovieBytes = int64_t{256} << 20;

// Gives a block of zbulk::Allocate back.
struct ZBulkBlockFree {
    size_t bytes = 0;
    void operator()(uint8_t* p) const noexcept { zbulk::Free(p, bytes); }
};

class CZMovieBuffer_GIF final : public IZMovieBuffer {
public:
    CZMovieBuffer_GIF() = default;
    ~CZMovieBuffer_GIF() override = default;
    CZMovieBuffer_GIF(const CZMovieBuffer_GIF&) = delete;
    CZMovieBuffer_GIF& operator=(const CZMovieBuffer_GIF&) = delete;

    // Decodes the GIF file and builds its frames: 7; -1 when it holds no
    // decodable image.
    [[nodiscard]] int32_t OpenFromPath(const CZFilePath& path) override;
    // In-memory GIFs are left to the decoder-backed buffer: -4 for a kind
    // other than 9, else -1.
    [[nodiscard]] int32_t OpenFromMemory(int32_t size, const uint8_t* bytes, int32_t kind) override;
    [[nodiscard]] int32_t OpenFromURL(const char*) override { return -9999; }
    // The same as OpenFromPath, from the bytes of a GIF file.
    [[nodiscard]] int32_t OpenFromBytes(std::span<const uint8_t> bytes);
    // Builds the frames from a decoded GIF: 7, or -1 without frames.
    [[nodiscard]] int32_t BuildFrames(const CZGifFile& gif);
    void Close() override;

    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    float GetDuration() const override { return m_duration; }
    int32_t GetTextureWidth() const override { return m_frameWidth; }
    int32_t GetTextureHeight() const override { return m_frameHeight; }
    const uint8_t* GetFrameBits() const override;
    bool IsValid() const override { return m_width > 0 && m_height > 0 && GetFrameCount() > 0; }
    void Play() override { m_playing = true; }
    void Stop() override { m_playing = false; }
    void Pause() override { Stop(); }
    void Resume() override { Play(); }
    bool IsPlaying() const override { return m_playing; }
    // The start time of the current frame.
    float GetTime() const override;
    // t <= 0 selects frame 0, t >= the duration the last frame, else the
    // first frame whose end time is at least t. A non-finite t changes
    // nothing.
    void SetTime(float seconds) override;
    bool IsLooping() const override { return m_looping; }
    void SetLooping(bool looping) override { m_looping = looping; }
    void SetVolume(float) override {}
    bool IsDecoderBacked() const override { return false; }
    void UpdatePlayback() override {}
    void ServiceTick() override {}

    int32_t GetFrameCount() const { return m_frameCount; }
    int32_t GetCurrentFrame() const { return m_current; }
    float GetFrameDelay(int32_t i) const { return m_delays.at(static_cast<size_t>(i)); }
    // Frame i's pixels (frame height x frame width x 3 bytes).
    const uint8_t* GetFramePixels(int32_t i) const {
        return i >= 0 && i < m_frameCount ? m_pixels.get() + FrameBytes() * static_cast<size_t>(i) : nullptr;
    }
    // Most frames that fit the memory cap at a frame size.
    static int32_t MaxFrames(int32_t frameWidth, int32_t frameHeight);

private:
    size_t FrameBytes() const {
        return static_cast<size_t>(m_frameWidth) * static_cast<size_t>(m_frameHeight) * 3;
    }

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameWidth = -1;
    int32_t m_frameHeight = -1;
    float m_duration = 0;
    bool m_looping = false;
    bool m_playing = false;
    // Every frame's pixels, one after the other in one block: a GIF's frames
    // are made together and freed together, and one large block is backed by
    // huge pages where many frame-sized ones would each fault page by page.
    // Every slot is written whole when the frames are built, so the block is
    // taken uninitialised.
    std::unique_ptr<uint8_t[], ZBulkBlockFree> m_pixels;
    int32_t m_frameCount = 0;
    std::vector<float> m_delays;
    int32_t m_current = 0;
};
