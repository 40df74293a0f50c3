/*
 * Plays sounds through two buffers behind one interface: CZSoundBuffer puts PCM WAV samples on a
 * device its caller passes in, while CZSoundBuffer_QT decodes a whole file and plays it on an
 * output it creates itself. Either must be loaded first; until then the play controls do nothing.
 * The second keeps a small player state (rate, loop flag, done flag), and several of its methods
 * call IsMovieDone to learn that the output has run out. The end is noticed only when something
 * asks, and ServiceTick uses that to restart a looping sound.
 */
#include "render/media/SoundBuffer.h"

#include "foundation/runtime/Result.h"
#include "platform/audio/AudioDecode.h"
#include "render/media/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <span>

// ---------------------------------------------------------------------------
// CZSoundBuffer

void CZSoundBuffer::RegisterWithSoundDevices() {
    // The factory makes an empty buffer, which plays nothing until LoadWavFromMemory has succeeded
    // on it.
    ZSetSoundBufferFactory(
        []() -> std::unique_ptr<IZDeviceSoundBuffer> { return std::make_unique<CZSoundBuffer>(); });
}

// The old sound goes first, even if the new one then fails. The new one is built in locals and the
// members are set only after the device has accepted it, so a failure leaves the buffer empty.
int32_t CZSoundBuffer::LoadWavFromMemory(int32_t size, const uint8_t* data, IZAudioDevice* device) {
    Release();
    if (!device) return zr::kFail;
    if (size < 0 || (size > 0 && !data)) return zr::kReadFail;
    ZWaveFormat format;
    std::span<const uint8_t> samples;
    const int32_t read = ZReadWaveImage({data, static_cast<size_t>(size)}, format, samples);
    if (read < 0) return read;
    std::unique_ptr<IZAudioBuffer> buffer = device->CreateBuffer(format, samples);
    // A block size of 0 is refused here because the frame count below divides by it.
    if (!buffer || format.blockAlign == 0) return zr::kFail;
    // 0 is no attenuation, the same value that SetVolume(1) gives.
    buffer->SetVolume(0);
    buffer->SetPan(0);
    m_format = std::make_unique<ZWaveFormat>(format);
    m_data.assign(samples.begin(), samples.end());
    m_dataSize = static_cast<int32_t>(samples.size());
    m_buffer = std::move(buffer);
    m_sampleRate = static_cast<int32_t>(format.samplesPerSecond);
    // For 16-bit stereo a block is 4 bytes, so 176400 bytes make 44100 frames. A trailing partial
    // block is not counted.
    m_frameCount = m_dataSize / format.blockAlign;
    m_channels = format.channels;
    m_bitsPerSample = format.bitsPerSample;
    return zr::kOk;
}

// Also run by the destructor and at the start of each load, so it must work on a buffer that holds
// nothing.
void CZSoundBuffer::Release() {
    Stop();
    m_buffer.reset();
    m_format.reset();
    m_data.clear();
    m_data.shrink_to_fit();
    m_dataSize = 0;
    m_sampleRate = m_frameCount = m_channels = m_bitsPerSample = 0;
}

void CZSoundBuffer::PlayFrom(float time, bool loop) {
    if (!m_buffer || !std::isfinite(time) || time < 0.0f) return;
    // The frame as the float product gives it; the byte offset below is
    // computed in 64 bits (in 32 it overflows after some 25 minutes of
    // 16-bit stereo).
    const double frame = std::trunc(static_cast<double>(time * static_cast<float>(m_sampleRate)));
    // Compared as doubles, before any conversion to an integer, so a huge time cannot overflow. A
    // sound of a single frame is refused even at time 0, as 0 >= 1 - 1.
    if (frame >= static_cast<double>(m_frameCount) - 1.0) return;
    uint32_t status = 0;
    if (!m_buffer->GetStatus(status)) return;
    const uint64_t offset = static_cast<uint64_t>(m_bitsPerSample) * static_cast<uint64_t>(m_channels) *
                            static_cast<uint64_t>(frame) / 8;
    // At 44100 Hz in 16-bit stereo, 0.5 s is frame 22050 and byte 16 x 2 x 22050 / 8 = 88200. If
    // the buffer already plays, loop is ignored.
    m_buffer->SetCurrentPosition(static_cast<uint32_t>(offset));
    if (!(status & IZAudioBuffer::kStatusPlaying)) m_buffer->Play(loop);
}

void CZSoundBuffer::Stop() {
    if (m_buffer) m_buffer->Stop();
}

void CZSoundBuffer::Resume(bool loop) {
    if (!m_buffer) return;
    uint32_t status = 0;
    // A status that cannot be read counts as not playing here, so Play is still tried; PlayFrom
    // gives up in that case.
    if (!m_buffer->GetStatus(status) || !(status & IZAudioBuffer::kStatusPlaying)) m_buffer->Play(loop);
}

bool CZSoundBuffer::IsPlaying() {
    uint32_t status = 0;
    return m_buffer && m_buffer->GetStatus(status) && (status & IZAudioBuffer::kStatusPlaying) != 0;
}

void CZSoundBuffer::Rewind() {
    if (m_buffer) m_buffer->SetCurrentPosition(0);
}

void CZSoundBuffer::SetVolume(float volume) {
    if (!m_buffer || !std::isfinite(volume)) return;
    const float v = std::clamp(volume, 0.0f, 1.0f);
    // 1 gives 0, 0.5 gives -2000 (-20 dB) and 0 gives -4000 (-40 dB), which is very quiet but not
    // digital silence.
    m_buffer->SetVolume(static_cast<int32_t>((v - 1.0f) * 4000.0f));
}

void CZSoundBuffer::SetPan(float pan) {
    if (!m_buffer || !std::isfinite(pan)) return;
    const float p = std::clamp(pan, -1.0f, 1.0f);
    m_buffer->SetPan(static_cast<int32_t>(p * 4000.0f));
}

float CZSoundBuffer::GetDuration() {
    // With nothing loaded the rate is 0, and this keeps it out of the division.
    if (m_sampleRate < 1) return 0.0f;
    return static_cast<float>(m_frameCount) / static_cast<float>(m_sampleRate);
}

// ---------------------------------------------------------------------------
// CZSoundBuffer_QT

int32_t CZSoundBuffer_QT::Open(int32_t size, const uint8_t* bytes, int32_t kind) {
    // As in the other buffer, the previous sound is gone whatever follows, and members are set
    // only after the output buffer exists.
    Close();
    if (kind != kKindWav && kind != kKindMp3 && kind != kKindMidi) return size == 0 ? zr::kOk : zr::kFail;
    if (size <= 0 || !bytes) return zr::kFail;
    const std::span<const uint8_t> file(bytes, static_cast<size_t>(size));
    ZDecodedAudio decoded;
    int32_t result = zr::kFail;
    if (kind == kKindMp3) {
        result = ZDecodeMp3(file, decoded);
    } else if (kind == kKindMidi) {
        result = ZRenderMidi(file, decoded);
    } else {
        std::span<const uint8_t> samples;
        // Any failure of the WAV reader becomes kFail here, whereas MP3 and MIDI pass on their
        // decoder's own code.
        result = ZReadWaveImage(file, decoded.format, samples) == zr::kOk ? zr::kOk : zr::kFail;
        decoded.samples.assign(samples.begin(), samples.end());
    }
    if (result < 0) return result;
    if (decoded.format.blockAlign == 0 || decoded.format.samplesPerSecond == 0) return zr::kFail;
    // The output shares the decoded samples: a sound minutes long is not
    // copied again (nor converted whole) to be played.
    const int32_t frameCount = static_cast<int32_t>(decoded.samples.size() / decoded.format.blockAlign);
    // The frame count is taken before this line because the move empties decoded.samples.
    auto data = std::make_shared<const std::vector<uint8_t>>(std::move(decoded.samples));
    std::unique_ptr<IZAudioDevice> output = ZCreateAudioDevice();
    std::unique_ptr<IZAudioBuffer> movie =
        output ? output->CreateSharedBuffer(decoded.format, data) : nullptr;
    if (!movie) return zr::kFail;
    m_output = std::move(output);
    m_movie = std::move(movie);
    m_sampleRate = static_cast<int32_t>(decoded.format.samplesPerSecond);
    m_channels = decoded.format.channels;
    m_bitsPerSample = decoded.format.bitsPerSample;
    m_blockAlign = decoded.format.blockAlign;
    m_frameCount = frameCount;
    m_duration = static_cast<float>(static_cast<double>(m_frameCount) / m_sampleRate);
    m_data = std::move(data);
    m_rate = 0;
    m_done = false;
    m_volume = 256;
    m_balance = 0;
    // Brings the new output buffer to the default volume and balance set just above.
    ApplyGains();
    return zr::kOk;
}

// The buffer is let go before the output that made it. Volume and balance stay as they were until
// the next Open resets them.
void CZSoundBuffer_QT::Close() {
    if (m_movie) {
        if (IsPlaying()) StopMovie();
        m_movie.reset();
        m_duration = 0.0f;
        m_loop = 0;
    }
    m_output.reset();
    m_data.reset();
    m_sampleRate = m_frameCount = m_channels = m_bitsPerSample = m_blockAlign = 0;
    m_rate = 0;
    m_done = false;
}

// ---- The movie player's controls -------------------------------------------------

bool CZSoundBuffer_QT::IsMovieDone() {
    if (!m_movie) return false;
    // Only a sound with a rate other than 0 can reach its end; one stopped on purpose is also
    // silent but not done. Once set, the flag holds until a seek, Open or Close clears it.
    if (m_rate != 0 && !m_done) {
        // A sound the output stopped by itself reached its end.
        uint32_t status = 0;
        if (!m_movie->GetStatus(status) || !(status & IZAudioBuffer::kStatusPlaying)) m_done = true;
    }
    return m_done;
}

int64_t CZSoundBuffer_QT::GetMovieTime() {
    if (!m_movie || m_sampleRate <= 0) return 0;
    // At the end the output's position may be back at 0, as SetMovieTime leaves it, so the full
    // length is answered instead.
    if (IsMovieDone()) return static_cast<int64_t>(m_frameCount) * kTimeScale / m_sampleRate;
    uint32_t byteOffset = 0;
    if (!m_movie->GetCurrentPosition(byteOffset)) return 0;
    return static_cast<int64_t>(byteOffset / m_blockAlign) * kTimeScale / m_sampleRate;
}

void CZSoundBuffer_QT::StopMovie() {
    IsMovieDone();  // the end, if reached, stays the end
    m_rate = 0;
    m_movie->Stop();
}

void CZSoundBuffer_QT::GoToBeginningOfMovie() {
    SetMovieTime(0);
}

void CZSoundBuffer_QT::SetMovieTime(int64_t value) {
    // At 44100 Hz the value 5000 (0.5 s) gives frame 22050. Callers must have checked m_movie.
    const int64_t frame = std::max<int64_t>(value, 0) * m_sampleRate / kTimeScale;
    if (frame >= m_frameCount) {
        // Past the end: the sound stands at its end.
        m_movie->Stop();
        m_movie->SetCurrentPosition(0);
        m_done = true;
        return;
    }
    m_done = false;
    m_movie->SetCurrentPosition(static_cast<uint32_t>(frame * m_blockAlign));
    // Play is called again because the output may have stopped by itself at the end.
    if (m_rate != 0) m_movie->Play(m_loop != 0);
}

void CZSoundBuffer_QT::SetMovieRate(int32_t rate) {
    // Asked while the old rate still stands, since with a rate of 0 an end just reached would go
    // unnoticed. A done sound takes the new rate but stays silent until a seek clears the flag.
    IsMovieDone();
    m_rate = rate;
    if (rate == 0)
        m_movie->Stop();
    else if (!m_done)
        m_movie->Play(m_loop != 0);
}

void CZSoundBuffer_QT::MoviesTask() {
    // Asking the output brings it up to date; nothing else is due.
    if (m_movie) IsMovieDone();
}

void CZSoundBuffer_QT::ApplyGains() {
    if (!m_movie) return;
    const float volume = m_volume <= 0 ? 0.0f : m_volume / 256.0f;
    // Balance only lowers the opposite side: -64 gives left 1 and right 0.5. Values beyond 128
    // either way are limited here, not in m_balance.
    const int32_t b = std::clamp<int32_t>(m_balance, -128, 128);
    const float left = b > 0 ? 1.0f - b / 128.0f : 1.0f;
    const float right = b < 0 ? 1.0f + b / 128.0f : 1.0f;
    m_movie->SetChannelGains(volume * left, volume * right);
}

// ---- IZSoundBuffer ---------------------------------------------------------------

void CZSoundBuffer_QT::PlayFrom(float time, bool loop) {
    if (!m_movie) return;
    m_loop = loop ? 1 : 0;
    // Setting the rate back to 0 lets SetMovieRate below start the sound afresh. A start past the
    // end leaves it done, so with loop set the next ServiceTick begins it from the start.
    if (IsMovieDone()) StopMovie();
    if (!std::isfinite(time) || time < 0.0f) return;
    if (time == 0.0f)
        GoToBeginningOfMovie();
    else
        SetMovieTime(static_cast<int64_t>(static_cast<double>(time) * kTimeScale));
    if (m_rate == 0) SetMovieRate(1);
    // A playing sound takes the loop flag of this call.
    if (!m_done) m_movie->Play(m_loop != 0);
}

void CZSoundBuffer_QT::Stop() {
    if (!m_movie) return;
    StopMovie();
    m_loop = 0;
}

void CZSoundBuffer_QT::Pause() {
    if (!m_movie) return;
    SetMovieRate(0);
    // The loop flag is dropped, so ServiceTick will not restart a paused sound and Resume has to
    // give the flag again.
    m_loop = 0;
}

void CZSoundBuffer_QT::Resume(bool loop) {
    if (!m_movie) return;
    m_loop = loop ? 1 : 0;
    // A sound at its end is not rewound here: it stays silent, or with loop set restarts at the
    // next ServiceTick.
    if (IsMovieDone()) StopMovie();
    if (m_rate == 0) SetMovieRate(1);
}

bool CZSoundBuffer_QT::IsPlaying() {
    if (!m_movie) return false;
    return m_rate != 0 && !IsMovieDone();
}

void CZSoundBuffer_QT::Rewind() {
    // A stopped sound stays stopped, but one that ran to its end with its rate still set plays
    // again.
    if (m_movie) GoToBeginningOfMovie();
}

void CZSoundBuffer_QT::SetVolume(float volume) {
    if (!m_movie || !std::isfinite(volume)) return;
    const double scaled = std::trunc(static_cast<double>(volume) * 256.0);
    // Truncated to 16 bits as the player's volume field is.
    const auto wide = static_cast<int64_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
    // 0.5 becomes 128, while 128.0 becomes 32768, which wraps to -32768 and so is silent. The
    // clamp above keeps the conversion to an integer defined for huge values.
    m_volume = static_cast<int16_t>(static_cast<uint16_t>(wide & 0xFFFF));
    ApplyGains();
}

void CZSoundBuffer_QT::SetPan(float pan) {
    if (!m_movie || !std::isfinite(pan)) return;
    const double scaled = std::trunc(static_cast<double>(pan) * 128.0);
    const auto wide = static_cast<int64_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
    m_balance = static_cast<int16_t>(static_cast<uint16_t>(wide & 0xFFFF));
    ApplyGains();
}

void CZSoundBuffer_QT::ServiceTick() {
    MoviesTask();
    // Stop and Pause clear m_loop, so neither is undone here.
    if (m_movie && m_loop && IsMovieDone()) {
        GoToBeginningOfMovie();
        MoviesTask();
    }
}
