#include "platform/audio/AudioDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <fluidsynth.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

std::atomic<double> g_maxSeconds{kZMaxDecodedSeconds};

double CapOf(double maxSeconds) {
    return maxSeconds < 0.0 || !std::isfinite(maxSeconds) ? g_maxSeconds.load() : maxSeconds;
}

// ---------------------------------------------------------------------------
// MP3

// The caller's bytes as FFmpeg's byte source.
struct ZByteReader {
    std::span<const uint8_t> bytes;
    size_t position = 0;
};

int ReadBytes(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<ZByteReader*>(opaque);
    const size_t left = r->bytes.size() - r->position;
    const size_t n = std::min(left, static_cast<size_t>(std::max(size, 0)));
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->bytes.data() + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<ZByteReader*>(opaque);
    const auto size = static_cast<int64_t>(r->bytes.size());
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = static_cast<int64_t>(r->position) + offset;
            break;
        case SEEK_END:
            to = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (to < 0 || to > size) return AVERROR(EINVAL);
    r->position = static_cast<size_t>(to);
    return to;
}

// Nothing the demuxer asks to open by name is opened.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

struct ZMp3Session {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVChannelLayout inLayout{};
    int inRate = 0;
    int inFormat = -1;
    ~ZMp3Session() {
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);  // a context that failed to open is freed already
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// Sets the converter up for the frame's input unless it already is.
bool Reconfigure(ZMp3Session& s, const AVFrame* f, AVChannelLayout& in, AVChannelLayout& outLayout,
                 const ZDecodedAudio& out) {
    if (s.swr && f->sample_rate == s.inRate && f->format == s.inFormat &&
        av_channel_layout_compare(&in, &s.inLayout) == 0)
        return true;
    swr_free(&s.swr);
    if (swr_alloc_set_opts2(&s.swr, &outLayout, AV_SAMPLE_FMT_S16,
                            static_cast<int>(out.format.samplesPerSecond), &in,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) != 0 ||
        swr_init(s.swr) != 0)
        return false;
    s.inRate = f->sample_rate;
    s.inFormat = f->format;
    av_channel_layout_uninit(&s.inLayout);
    return av_channel_layout_copy(&s.inLayout, &in) == 0;
}

// Converts one decoded frame into the output; false when it cannot.
bool AppendFrame(ZMp3Session& s, ZDecodedAudio& out, uint64_t maxFrames) {
    const AVFrame* f = s.frame;
    if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) return true;
    if (!s.swr) {
        const int channels = f->ch_layout.nb_channels == 1 ? 1 : 2;
        out.format.formatTag = 1;
        out.format.channels = static_cast<uint16_t>(channels);
        out.format.samplesPerSecond = static_cast<uint32_t>(f->sample_rate);
        out.format.bitsPerSample = 16;
        out.format.blockAlign = static_cast<uint16_t>(channels * 2);
        out.format.averageBytesPerSecond = out.format.samplesPerSecond * out.format.blockAlign;
    }
    // A stream may change its layout or rate midway: the converter follows
    // the input and keeps the output format of the first frame.
    AVChannelLayout outLayout{}, inLayout{};
    av_channel_layout_default(&outLayout, out.format.channels);
    const bool ok =
        av_channel_layout_copy(&inLayout, &f->ch_layout) == 0 && Reconfigure(s, f, inLayout, outLayout, out);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    if (!ok) return false;
    const int capacity = swr_get_out_samples(s.swr, f->nb_samples);
    if (capacity <= 0) return true;
    const size_t at = out.samples.size();
    out.samples.resize(at + static_cast<size_t>(capacity) * out.format.blockAlign);
    uint8_t* dst = out.samples.data() + at;
    const int n =
        swr_convert(s.swr, &dst, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    out.samples.resize(at + static_cast<size_t>(std::max(n, 0)) * out.format.blockAlign);
    if (out.FrameCount() > maxFrames) {
        out.samples.resize(static_cast<size_t>(maxFrames) * out.format.blockAlign);
        out.capped = true;
    }
    return n >= 0;
}

}  // namespace

void ZSetMaxDecodedSeconds(double seconds) {
    g_maxSeconds =
        std::isfinite(seconds) ? std::clamp(seconds, 0.0, kZMaxDecodedSeconds) : kZMaxDecodedSeconds;
}

double ZGetMaxDecodedSeconds() {
    return g_maxSeconds.load();
}

int32_t ZDecodeMp3(std::span<const uint8_t> bytes, ZDecodedAudio& out, double maxSeconds) {
    out = ZDecodedAudio{};
    maxSeconds = CapOf(maxSeconds);
    const AVInputFormat* demuxer = av_find_input_format("mp3");
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MP3);
    if (!demuxer || !decoder) return -9999;
    if (bytes.empty()) return -1;
    // Sounds come from any stream: FFmpeg's remarks on them (a damaged
    // frame, a length estimated) are not the user's business.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(std::min(av_log_get_level(), AV_LOG_FATAL)); });

    ZByteReader reader{bytes, 0};
    ZMp3Session s;
    constexpr int kIoBuffer = 16384;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!ioBuffer) return -1;
    s.io = avio_alloc_context(ioBuffer, kIoBuffer, 0, &reader, ReadBytes, nullptr, SeekBytes);
    if (!s.io) {
        av_free(ioBuffer);
        return -1;
    }
    s.format = avformat_alloc_context();
    if (!s.format) return -1;
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->io_open = RefuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", "mp3", 0);
    av_dict_set(&options, "codec_whitelist", "mp3,mp3float", 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&s.format, "", demuxer, &options);
    av_dict_free(&options);
    if (opened < 0) return -1;  // the context is freed and null

    int streamIndex = -1;
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (s.format->streams[i]->codecpar->codec_id == AV_CODEC_ID_MP3) {
            streamIndex = static_cast<int>(i);
            break;
        }
    }
    if (streamIndex < 0) return -1;
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, s.format->streams[streamIndex]->codecpar) < 0 ||
        avcodec_open2(s.codec, decoder, nullptr) < 0)
        return -1;
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame) return -1;
    // Room for the length the demuxer expects (within the cap), so that the
    // samples are not copied again and again as they grow. The length of a
    // file without a length header is estimated from its first frames.
    avformat_find_stream_info(s.format, nullptr);
    const AVCodecParameters* par = s.format->streams[streamIndex]->codecpar;
    if (s.format->duration > 0 && par->sample_rate > 0) {
        const double seconds = std::min(s.format->duration / static_cast<double>(AV_TIME_BASE) * 1.02 + 0.1,
                                        std::max(0.0, maxSeconds));
        const int channels = par->ch_layout.nb_channels == 1 ? 1 : 2;
        out.samples.reserve(static_cast<size_t>(seconds * par->sample_rate) * channels * 2);
    }

    uint64_t maxFrames = UINT64_MAX;
    auto drain = [&]() -> bool {
        while (avcodec_receive_frame(s.codec, s.frame) == 0) {
            if (maxFrames == UINT64_MAX)
                maxFrames = static_cast<uint64_t>(std::max(0.0, maxSeconds) * s.frame->sample_rate);
            const bool ok = AppendFrame(s, out, maxFrames);
            av_frame_unref(s.frame);
            if (!ok) return false;
            if (out.capped) return false;
        }
        return true;
    };
    bool going = true;
    while (going && av_read_frame(s.format, s.packet) >= 0) {
        if (s.packet->stream_index == streamIndex && avcodec_send_packet(s.codec, s.packet) >= 0)
            going = drain();
        else if (s.packet->stream_index == streamIndex)
            going = drain();  // a damaged packet is skipped
        av_packet_unref(s.packet);
    }
    if (going) {
        avcodec_send_packet(s.codec, nullptr);
        drain();
    }
    return out.FrameCount() > 0 ? 7 : -1;
}

// ---------------------------------------------------------------------------
// MIDI

namespace {

void QuietLog(int, const char*, void*) {}

// FluidSynth's logging is process-wide: silenced once.
void SilenceFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, QuietLog, nullptr);
    });
}

// The sound font, loaded once for the life of the process by a holding
// synthesiser that never plays, so each sound costs its own rendering and
// not another load of the font's megabytes. Each sound renders on a fresh
// synthesiser that borrows the font (and gives it back before it goes), so
// it sounds exactly as on a synthesiser of its own; one at a time.
struct ZMidiFont {
    std::mutex lock;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* holder = nullptr;
    fluid_sfont_t* font = nullptr;
    bool failed = false;
    int32_t loads = 0;
};

ZMidiFont& SharedMidiFont() {
    // Never destroyed: sounds may still render while the process exits.
    static ZMidiFont* shared = new ZMidiFont;
    return *shared;
}

fluid_settings_t* NewMidiSettings() {
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", kZMidiRate);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    return settings;
}

// The shared font, loaded on first use; null when it cannot be. The caller
// holds the lock.
fluid_sfont_t* LoadedFont(ZMidiFont& m) {
    if (m.font || m.failed) return m.font;
    m.settings = NewMidiSettings();
    if (m.settings) m.holder = new_fluid_synth(m.settings);
    if (m.holder) {
        ++m.loads;
        const int id = fluid_synth_sfload(m.holder, ZMidiSoundFontPath(), 0);
        if (id != FLUID_FAILED) m.font = fluid_synth_get_sfont_by_id(m.holder, id);
    }
    if (!m.font) {
        if (m.holder) delete_fluid_synth(m.holder);
        if (m.settings) delete_fluid_settings(m.settings);
        m.holder = nullptr;
        m.settings = nullptr;
        m.failed = true;
    }
    return m.font;
}

struct ZMidiSession {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    fluid_sfont_t* borrowed = nullptr;
    ~ZMidiSession() {
        if (player) {
            fluid_player_stop(player);
            delete_fluid_player(player);
        }
        if (synth) {
            fluid_synth_system_reset(synth);  // no voice left on the font
            if (borrowed) fluid_synth_remove_sfont(synth, borrowed);
            delete_fluid_synth(synth);
        }
        if (settings) delete_fluid_settings(settings);
    }
};

uint32_t Big32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// A standard MIDI file's chunks: the header ("MThd", at least 6 bytes: format
// 0 to 2 and at least one track) and as many "MTrk" chunks as it names,
// each inside the bytes (other chunks are skipped).
bool IsWholeMidiFile(std::span<const uint8_t> bytes) {
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) return false;
    const uint32_t headerSize = Big32(bytes.data() + 4);
    const unsigned format = bytes[8] << 8 | bytes[9];
    const unsigned tracks = bytes[10] << 8 | bytes[11];
    if (headerSize < 6 || headerSize > bytes.size() - 8 || format > 2 || tracks == 0) return false;
    size_t pos = 8 + headerSize;
    unsigned found = 0;
    while (found < tracks) {
        if (bytes.size() - pos < 8) return false;
        const uint32_t size = Big32(bytes.data() + pos + 4);
        if (size > bytes.size() - pos - 8) return false;
        if (std::memcmp(bytes.data() + pos, "MTrk", 4) == 0) ++found;
        pos += 8 + size;
    }
    return true;
}

}  // namespace

int32_t ZMidiSoundFontLoads() {
    ZMidiFont& shared = SharedMidiFont();
    const std::lock_guard<std::mutex> hold(shared.lock);
    return shared.loads;
}

const char* ZMidiSoundFontPath() {
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

int32_t ZRenderMidi(std::span<const uint8_t> bytes, ZDecodedAudio& out, double maxSeconds) {
    out = ZDecodedAudio{};
    maxSeconds = CapOf(maxSeconds);
    struct stat st {};
    if (stat(ZMidiSoundFontPath(), &st) != 0) return -9999;
    if (!IsWholeMidiFile(bytes)) return -1;
    SilenceFluidSynth();
    ZMidiFont& shared = SharedMidiFont();
    const std::lock_guard<std::mutex> hold(shared.lock);
    fluid_sfont_t* font = LoadedFont(shared);
    if (!font) return -9999;
    ZMidiSession s;
    s.settings = NewMidiSettings();
    if (s.settings) s.synth = new_fluid_synth(s.settings);
    if (!s.synth || fluid_synth_add_sfont(s.synth, font) == FLUID_FAILED) return -9999;
    s.borrowed = font;
    s.player = new_fluid_player(s.synth);
    if (!s.player || fluid_player_add_mem(s.player, bytes.data(), bytes.size()) != FLUID_OK ||
        fluid_player_play(s.player) != FLUID_OK)
        return -1;

    out.format.formatTag = 1;
    out.format.channels = 2;
    out.format.samplesPerSecond = kZMidiRate;
    out.format.bitsPerSample = 16;
    out.format.blockAlign = 4;
    out.format.averageBytesPerSecond = kZMidiRate * 4;
    const auto maxFrames = static_cast<uint64_t>(std::max(0.0, maxSeconds) * kZMidiRate);
    constexpr int kBlock = 1024;
    int16_t block[kBlock * 2];
    uint64_t frames = 0;
    while (fluid_player_get_status(s.player) == FLUID_PLAYER_PLAYING) {
        if (frames >= maxFrames) {
            out.capped = true;
            break;
        }
        const int n = static_cast<int>(std::min<uint64_t>(kBlock, maxFrames - frames));
        if (fluid_synth_write_s16(s.synth, n, block, 0, 2, block, 1, 2) != FLUID_OK) break;
        const auto* b = reinterpret_cast<const uint8_t*>(block);
        out.samples.insert(out.samples.end(), b, b + n * 4);
        frames += static_cast<uint64_t>(n);
    }
    return frames > 0 ? 7 : -1;
}
