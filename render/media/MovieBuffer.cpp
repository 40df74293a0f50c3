#include "render/media/MovieBuffer.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "platform/fonts/FontRaster.h"
#include "platform/system/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The text a streamed movie shows while its bytes have not reached its time,
// as the window system's default font draws it.
const ZTextBitmap& BufferingText() {
    static const ZTextBitmap text = [] {
        ZTextBitmap t;
        // Without the font the text stays empty and nothing is drawn.
        (void)ZRenderTextBitmap("MS Sans Serif", zfont::kBold, 16, "Buffering...", t);
        return t;
    }();
    return text;
}

}  // namespace

// The movie's first sound track as the stream its output buffer pulls. Only
// that buffer reads it (under the output's lock, possibly on the output's
// thread); the movie buffer opens it before the buffer exists and drops it
// after the buffer is gone.
class CZMovieSoundTrack final : public IZAudioStream {
public:
    void ReadFrames(int64_t first, int16_t* out, int32_t count) override { sound.Read(first, out, count); }
    CZMovieSound sound;
};

CZMovieBuffer::~CZMovieBuffer() {
    Close();
}

int32_t CZMovieBuffer::OpenFromPath(const CZFilePath& path) {
    Close();
    const int64_t fileSize = path.GetFileSize();
    if (fileSize < 1 || fileSize > zmovie::kMaxMovieBytes) return zr::kFail;
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    if (ZReadFileContents(path, size, data) != zr::kOk) return zr::kFail;
    auto bytes = std::make_shared<CZMovieBytes>(std::vector<uint8_t>(data.get(), data.get() + size));
    return OpenBytes(std::move(bytes), zmovie::AllMovieDemuxers(), true);
}

int32_t CZMovieBuffer::OpenFromMemory(int32_t size, const uint8_t* bytes, int32_t kind) {
    Close();
    const char* demuxer = zmovie::DemuxerForKind(kind);
    if (!demuxer) return SetUpFrame();  // no movie of another kind: nothing to describe
    if (size < 1 || !bytes) return zr::kFail;
    auto copy = std::make_shared<CZMovieBytes>(std::vector<uint8_t>(bytes, bytes + size));
    return OpenBytes(std::move(copy), demuxer, true);
}

int32_t CZMovieBuffer::OpenFromURL(const char* url) {
    Close();
    if (!url) return zr::kFail;
    auto fetch = std::make_unique<CZMovieFetch>();
    if (fetch->Start(url) != zr::kOk) return zr::kFail;
    m_fetch = std::move(fetch);
    m_hasMovie = true;
    m_prerolled = false;
    m_loadedTime = 0;
    SetClock(0);
    return zr::kOk;
}

int32_t CZMovieBuffer::OpenBytes(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers, bool rewind) {
    const int32_t opened = m_video.Open(bytes, demuxers);
    if (opened != zr::kOk && opened != zr::kNotHandled) {
        m_video.Close();
        return zr::kFail;
    }
    m_hasMovie = true;
    m_bytes = bytes;
    CloseSound();
    auto track = std::make_shared<CZMovieSoundTrack>();
    if (track->sound.Open(bytes, demuxers) == zr::kOk) m_track = std::move(track);  // else it plays silent
    // The describing step: movie box, duration, frame set-up.
    m_movieWidth = m_video.GetWidth();
    m_movieHeight = m_video.GetHeight();
    m_duration = m_video.GetDuration();
    if (!Streaming()) m_loadedTime = m_duration;
    if (SetUpFrame() != zr::kOk) {
        Close();
        return zr::kFail;
    }
    if (rewind) {
        SetClock(0);
        UpdatePlayback();
    }
    return zr::kOk;
}

int32_t CZMovieBuffer::SetUpFrame() {
    if (m_frameWidth < 1 || m_frameHeight < 1) {
        m_frameWidth = ZMovieFrameSide(m_movieWidth);
        m_frameHeight = ZMovieFrameSide(m_movieHeight);
    }
    if (m_frameWidth == 0 || m_frameHeight == 0) return zr::kOk;
    m_frame.assign(static_cast<size_t>(m_frameWidth) * m_frameHeight * 3, 0);
    m_shownSerial = 0;
    return zr::kOk;
}

void CZMovieBuffer::CloseSound() {
    m_voice.reset();  // the track is read no more
    m_output.reset();
    m_track.reset();
    m_buffering = false;
}

void CZMovieBuffer::Close() {
    m_fetch.reset();  // stops and joins the workers
    CloseSound();
    m_video.Close();
    m_bytes.reset();
    m_frame.clear();
    m_frame.shrink_to_fit();
    m_movieWidth = m_movieHeight = 0;
    m_frameWidth = m_frameHeight = -1;
    m_duration = 0;
    m_loadedTime = 0;
    m_hasMovie = m_prerolled = false;
    m_looping = m_playing = false;
    m_baseTime = 0;
}

double CZMovieBuffer::ClockTime() const {
    double t = m_baseTime;
    if (m_playing) t += static_cast<uint32_t>(ZNowMilliseconds() - m_baseMs) / 1000.0;
    if (m_duration > 0) t = std::min(t, m_duration);
    return std::max(t, 0.0);
}

void CZMovieBuffer::SetClock(double movieTime) {
    m_baseTime = movieTime;
    m_baseMs = ZNowMilliseconds();
}

void CZMovieBuffer::Play() {
    if (!m_hasMovie || m_playing) return;
    SetClock(ClockTime());
    m_playing = true;
    SyncSound(true);
}

void CZMovieBuffer::Stop() {
    if (!m_hasMovie || !m_playing) return;
    SetClock(ClockTime());
    m_playing = false;
    SyncSound(false);
}

float CZMovieBuffer::GetTime() const {
    return m_hasMovie ? static_cast<float>(ClockTime()) : 0.0f;
}

void CZMovieBuffer::SetTime(float seconds) {
    // An infinite time clamps like any other; NaN names no time.
    if (!m_hasMovie || std::isnan(seconds)) return;
    const double t = std::clamp(static_cast<double>(seconds), 0.0, std::max(m_duration, 0.0));
    SetClock(t);
    ShowFrame(t);
    SyncSound(true);
}

void CZMovieBuffer::SetVolume(float volume) {
    if (!std::isfinite(volume)) return;
    const double v = std::clamp(static_cast<double>(volume) * 256.0, -32768.0, 32767.0);
    m_volume256 = static_cast<int32_t>(v);
    if (m_voice) {
        const float gain = m_volume256 > 0 ? static_cast<float>(m_volume256) / 256.0f : 0.0f;
        m_voice->SetChannelGains(gain, gain);
    }
}

int32_t CZMovieBuffer::GetSoundRate() const {
    return m_track ? m_track->sound.GetSampleRate() : 0;
}

int32_t CZMovieBuffer::GetSoundChannels() const {
    return m_track ? m_track->sound.GetChannelCount() : 0;
}

void CZMovieBuffer::SyncSound(bool jump) {
    if (!m_track || !m_track->sound.IsOpen()) return;
    const bool audible = m_playing && !m_buffering;
    if (!m_voice) {
        if (!audible) return;
        // The output is opened when the movie first plays: a movie only
        // shown never claims the sound card.
        if (!m_output) m_output = ZCreateAudioDevice();
        m_voice =
            m_output->CreateStreamBuffer(static_cast<uint32_t>(m_track->sound.GetSampleRate()),
                                         static_cast<uint16_t>(m_track->sound.GetChannelCount()), m_track);
        if (!m_voice) return;  // an output that plays no streams: the movie is silent
        const float gain = m_volume256 > 0 ? static_cast<float>(m_volume256) / 256.0f : 0.0f;
        m_voice->SetChannelGains(gain, gain);
    }
    if (!audible) {
        m_voice->Stop();
        return;
    }
    const int32_t rate = m_track->sound.GetSampleRate();
    const auto at = static_cast<int64_t>(std::llround(ClockTime() * rate));
    if (m_voice->IsPlaying()) {
        // Playing on in step, unless the sound card's clock has drifted from
        // the engine's by more than the output holds queued.
        if (!jump && std::llabs(m_voice->GetPosition() - at) <= rate / 4) return;
        m_voice->SetPosition(at);
        return;
    }
    m_voice->SetPosition(at);
    m_voice->Play();
}

void CZMovieBuffer::ShowFrame(double t) {
    if (!m_video.IsOpen() || m_frame.empty()) return;
    m_video.ShowFrameAt(t);
    if (m_video.GetFrameSerial() != m_shownSerial && m_video.GetFrameTime() >= 0 &&
        m_video.Scale(m_frame.data(), m_frameWidth, m_frameHeight))
        m_shownSerial = m_video.GetFrameSerial();
}

void CZMovieBuffer::DrawBuffering() {
    if (m_frame.empty()) return;
    const ZTextBitmap& text = BufferingText();
    // The text cell's top left in window coordinates (y downwards); the
    // frame's rows are stored bottom row first.
    const int32_t left = m_frameWidth / 2 - 50;
    const int32_t top = m_frameHeight - 25;
    for (int32_t row = 0; row < text.height; ++row) {
        const int32_t y = top + row;
        if (y < 0 || y >= m_frameHeight) continue;
        uint8_t* line = m_frame.data() + static_cast<size_t>(m_frameHeight - 1 - y) * m_frameWidth * 3;
        for (int32_t col = 0; col < text.width; ++col) {
            const int32_t x = left + col;
            if (x < 0 || x >= m_frameWidth) continue;
            const bool ink = text.GetPixel(col, text.height - 1 - row);
            // COLORREF 0x0000FFFF: red and green full, blue 0; on black.
            uint8_t* px = line + static_cast<size_t>(x) * 3;
            px[0] = 0;
            px[1] = ink ? 255 : 0;
            px[2] = ink ? 255 : 0;
        }
    }
    m_shownSerial = 0;  // the next frame shown scales again over the text
}

void CZMovieBuffer::UpdatePlayback() {
    if (!m_hasMovie) return;
    if (Streaming()) {
        if (!m_prerolled) return;
        m_loadedTime = m_fetch->GetState().loadedTime;
        if (!std::isinf(m_loadedTime)) {  // still arriving
            const double t = ClockTime();
            // Held where the bytes reach until more arrive, silent.
            m_buffering = m_loadedTime < t;
            if (m_buffering) {
                SetClock(m_loadedTime);
                ShowFrame(m_loadedTime);
                DrawBuffering();
            } else {
                ShowFrame(t);
            }
            SyncSound(false);
            return;
        }
    }
    m_buffering = false;
    // Fully loaded: at the end a looping movie starts over (and plays on when
    // it was playing); another one stops.
    bool jumped = false;
    if (m_duration > 0 && ClockTime() >= m_duration) {
        jumped = true;
        if (m_looping)
            SetClock(0);
        else {
            SetClock(m_duration);
            m_playing = false;
        }
    }
    ShowFrame(ClockTime());
    SyncSound(jumped);
}

int64_t CZMovieBuffer::GetArrivedBytes() const {
    const std::shared_ptr<CZMovieBytes> bytes = m_fetch ? m_fetch->GetBytes() : nullptr;
    return bytes ? bytes->GetSize() : -1;
}

bool CZMovieBuffer::IsReadingAheadIdle() const {
    return m_fetch && m_fetch->IsReadingAheadIdle();
}

void CZMovieBuffer::ServiceTick() {
    if (!Streaming() || m_prerolled) return;
    const ZMovieFetchState state = m_fetch->GetState();
    if (!state.described) return;
    // The header has arrived: describe the movie (without rewinding). A
    // description that needs bytes still on their way is tried again at a
    // later tick.
    if (OpenBytes(m_fetch->GetBytes(), state.demuxer.c_str(), false) == zr::kOk) {
        m_prerolled = true;
        m_loadedTime = state.loadedTime;
    } else if (m_fetch->GetBytes()->IsComplete()) {
        m_prerolled = true;  // the movie cannot be read: it stays invalid
        m_hasMovie = false;
    }
}
