/*
 * Decodes movies from bytes in memory, complete or still arriving. CZMovieBytes is the shared,
 * locked buffer; CZMovieDemuxer hands it to FFmpeg through read and seek callbacks; CZMovieVideo
 * and CZMovieSound each own a demuxer and a decoder, so picture and sound move independently over
 * the same bytes. CZMovieFetch runs one thread that downloads into the buffer and one that waits
 * on it to report how much has loaded. A reader that does not wait is marked starved at the end of
 * the arrived bytes, and its next request seeks and tries again.
 */
#include "platform/video/MovieDecoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zmovie {

// An unknown kind gives null, which CZMovieDemuxer::Open answers with -1. The names hold no comma,
// so Open forces that demuxer instead of probing.
const char* DemuxerForKind(int32_t kind) {
    switch (kind) {
        case kKindMov:
            return "mov";
        case kKindAvi:
            return "avi";
        case kKindMpeg:
            return "mpeg";
        case kKindSwf:
            return "swf";
        case kKindGif:
            return "gif";
        default:
            return nullptr;
    }
}

// Serves both as a list to probe among and as the whitelist set on each opened movie, so a demuxer
// missing here cannot be used even when named alone.
const char* AllMovieDemuxers() {
    return "mov,mp4,m4a,3gp,3g2,mj2,avi,mpeg,swf,gif";
}

bool IsFetchableUrl(std::string_view url) {
    const auto startsWith = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        // Only the URL's side is lowered, so the prefixes given here must be in lower case.
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    size_t rest = 0;
    if (startsWith("http://"))
        rest = 7;
    else if (startsWith("https://"))
        rest = 8;
    else
        return false;
    if (rest >= url.size() || url[rest] == '/') return false;  // no host
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace zmovie

// ---------------------------------------------------------------- bytes

CZMovieBytes::CZMovieBytes(std::vector<uint8_t> complete) : m_bytes(std::move(complete)), m_complete(true) {}

// Takes the whole block or none of it. Waiting readers are woken after the lock is released, so
// they do not wake just to block on it.
bool CZMovieBytes::Append(const uint8_t* data, size_t size) {
    {
        std::lock_guard lock(m_lock);
        if (m_complete || m_aborted) return false;
        if (static_cast<int64_t>(m_bytes.size() + size) > zmovie::kMaxMovieBytes) return false;
        m_bytes.insert(m_bytes.end(), data, data + size);
    }
    m_arrived.notify_all();
    return true;
}

void CZMovieBytes::Finish() {
    {
        std::lock_guard lock(m_lock);
        m_complete = true;
    }
    m_arrived.notify_all();
}

// Cannot be undone: later appends fail and waiting readers return at once, so a new download needs
// a new buffer.
void CZMovieBytes::Abort() {
    {
        std::lock_guard lock(m_lock);
        m_aborted = true;
    }
    m_arrived.notify_all();
}

void CZMovieBytes::SetExpectedSize(int64_t size) {
    std::lock_guard lock(m_lock);
    m_expected = size;
}

// Answers the count of bytes copied, which may be less than asked, 0 when the bytes at pos have
// not arrived yet, or -1 when none will come. With wait set it blocks until there is something at
// pos or the movie is finished or aborted.
int64_t CZMovieBytes::Read(int64_t pos, uint8_t* out, size_t size, bool wait) {
    std::unique_lock lock(m_lock);
    if (pos < 0) return -1;
    if (wait) {
        ++m_waiting;
        // Recorded for HasReaderWaitingAtEnd, and cleared below when the last waiting reader
        // leaves.
        m_waitingAt = pos;
        m_arrived.wait(lock,
                       [&] { return m_aborted || m_complete || static_cast<int64_t>(m_bytes.size()) > pos; });
        if (--m_waiting == 0) m_waitingAt = -1;
    }
    // After an abort a waiting reader stops even if bytes are there, while one that does not wait
    // may still read what has arrived.
    if (wait && m_aborted) return -1;
    const auto have = static_cast<int64_t>(m_bytes.size());
    if (pos >= have) return m_complete || m_aborted ? -1 : 0;
    const size_t n = static_cast<size_t>(std::min<int64_t>(have - pos, static_cast<int64_t>(size)));
    std::memcpy(out, m_bytes.data() + pos, n);
    return static_cast<int64_t>(n);
}

bool CZMovieBytes::HasReaderWaitingAtEnd() const {
    std::lock_guard lock(m_lock);
    // The position is compared again because a reader stays counted from the notify until it gets
    // the lock; if bytes have come for it meanwhile, it is no longer at the end.
    return m_waiting > 0 && !m_complete && !m_aborted && m_waitingAt >= static_cast<int64_t>(m_bytes.size());
}

int64_t CZMovieBytes::GetSize() const {
    std::lock_guard lock(m_lock);
    return static_cast<int64_t>(m_bytes.size());
}

int64_t CZMovieBytes::GetTotalSize() const {
    std::lock_guard lock(m_lock);
    // A size announced by the sender counts before the bytes are here; without one the total is
    // unknown, -1, until the movie is complete.
    if (m_expected >= 0) return m_expected;
    return m_complete ? static_cast<int64_t>(m_bytes.size()) : -1;
}

bool CZMovieBytes::WaitUntilComplete() {
    std::unique_lock lock(m_lock);
    m_arrived.wait(lock, [&] { return m_complete || m_aborted; });
    return m_complete && !m_aborted;
}

bool CZMovieBytes::IsComplete() const {
    std::lock_guard lock(m_lock);
    return m_complete;
}

bool CZMovieBytes::IsAborted() const {
    std::lock_guard lock(m_lock);
    return m_aborted;
}

// ---------------------------------------------------------------- demuxer

namespace {

// Nothing inside a movie may open another file or URL.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

constexpr int kIoBufferSize = 32 * 1024;

}  // namespace

CZMovieDemuxer::~CZMovieDemuxer() {
    Close();
}

// FFmpeg's read callback. The position moves by the bytes really delivered, so a short read is
// continued by the next call.
int CZMovieDemuxer::ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<CZMovieDemuxer*>(opaque);
    const int64_t n = self->m_bytes->Read(self->m_pos, buf, static_cast<size_t>(size), self->m_wait);
    if (n > 0) {
        self->m_pos += n;
        return static_cast<int>(n);
    }
    // FFmpeg is told of an end in both cases; the flag lets the decoders tell "not here yet" from
    // the real end.
    if (n == 0) self->m_starved = true;  // the arrived end of a growing movie
    return AVERROR_EOF;
}

int64_t CZMovieDemuxer::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<CZMovieDemuxer*>(opaque);
    // The force flag may be combined with whence and would spoil the comparisons below.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return self->m_bytes->GetTotalSize();
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target = self->m_pos + offset;
    else if (whence == SEEK_END) {
        const int64_t total = self->m_bytes->GetTotalSize();
        // An offset from the end means nothing while the total is unknown, so FFmpeg is told that
        // this seek is not available.
        if (total < 0) return AVERROR(ENOSYS);
        target = total + offset;
    } else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    if (target < 0) return AVERROR(EINVAL);
    // A target beyond the arrived bytes is accepted; the next read then waits for them or reports
    // starvation.
    self->m_pos = target;
    return target;
}

// FFmpeg polls this during blocking work and gives up on a nonzero answer, so Abort on the bytes
// also ends a long open or read.
int CZMovieDemuxer::Interrupt(void* opaque) {
    return static_cast<CZMovieDemuxer*>(opaque)->m_bytes->IsAborted() ? 1 : 0;
}

// Answers 7 on success and -1 otherwise. With waitForBytes, probing blocks until enough has
// arrived; without it, a movie whose header is incomplete may fail to open and can be tried again
// later.
int32_t CZMovieDemuxer::Open(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers, bool waitForBytes) {
    // Movies come from any stream: FFmpeg's complaints about damaged ones are
    // not the user's business.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    Close();
    if (!bytes || !demuxers || !*demuxers) return -1;
    m_bytes = std::move(bytes);
    m_demuxers = demuxers;
    m_wait = waitForBytes;
    m_pos = 0;
    m_starved = false;

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return -1;
    // Read-only, so there is no write callback. From here on the buffer belongs to m_io and Close
    // frees it; if this call fails it must be freed by hand.
    m_io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadPacket, nullptr, &Seek);
    if (!m_io) {
        av_free(buffer);
        return -1;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        Close();
        return -1;
    }
    format->pb = m_io;
    // Tells FFmpeg that the byte source is the caller's, so closing the format leaves m_io for
    // Close to free.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = &RefuseNestedOpen;
    format->interrupt_callback = {&Interrupt, this};
    // The context frees its whitelists with itself, so they must be allocated copies and not
    // literals.
    format->format_whitelist = av_strdup(zmovie::AllMovieDemuxers());
    format->protocol_whitelist = av_strdup("none");
    // A single name forces that demuxer; a list lets probing choose among them.
    const AVInputFormat* forced = nullptr;
    if (!std::strchr(demuxers, ',')) {
        forced = av_find_input_format(demuxers);
        if (!forced) {
            avformat_free_context(format);
            Close();
            return -1;
        }
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "enable_drefs", "0", 0);  // QuickTime external references
    av_dict_set(&options, "use_absolute_path", "0", 0);
    const int opened = avformat_open_input(&format, nullptr, forced, &options);
    av_dict_free(&options);
    if (opened < 0) {  // avformat_open_input freed the context
        Close();
        return -1;
    }
    m_format = format;
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        Close();
        return -1;
    }
    // Movie time counts from the container's own start, so that the first moment is 0 even when
    // its timestamps begin elsewhere.
    m_startTime = m_format->start_time != AV_NOPTS_VALUE ? m_format->start_time : 0;
    return 7;
}

// The format goes first because it still refers to m_io. The buffer is freed through m_io since
// FFmpeg may have replaced the one allocated in Open. The bytes are kept, which is what lets
// Rewind open them again.
void CZMovieDemuxer::Close() {
    if (m_format) avformat_close_input(&m_format);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    m_format = nullptr;
}

const char* CZMovieDemuxer::GetDemuxerName() const {
    return m_format && m_format->iformat ? m_format->iformat->name : "";
}

int32_t CZMovieDemuxer::FindStream(int32_t mediaType) const {
    if (!m_format) return -1;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (m_format->streams[i]->codecpar->codec_type == mediaType) return static_cast<int32_t>(i);
    return -1;
}

double CZMovieDemuxer::ToMovieTime(int32_t stream, int64_t timestamp) const {
    const AVRational tb = m_format->streams[stream]->time_base;
    // With a time base of 1/1000, timestamp 2500 and a start of 500000 microseconds, the result is
    // 2.5 - 0.5 = 2.0 seconds.
    return static_cast<double>(timestamp) * av_q2d(tb) - static_cast<double>(m_startTime) / AV_TIME_BASE;
}

int64_t CZMovieDemuxer::FromMovieTime(int32_t stream, double seconds) const {
    const AVRational tb = m_format->streams[stream]->time_base;
    const double units = (seconds + static_cast<double>(m_startTime) / AV_TIME_BASE) / av_q2d(tb);
    // Rounds down so that a seek does not aim past the asked time; the small addition keeps a
    // product such as 2499.9999999 from falling to 2499.
    return static_cast<int64_t>(std::floor(units + 1e-6));
}

double CZMovieDemuxer::GetDuration() const {
    // 0 stands for unknown, which CZMovieVideo::Open takes as the sign to measure the duration
    // itself.
    if (!m_format || m_format->duration == AV_NOPTS_VALUE || m_format->duration <= 0) return 0;
    return static_cast<double>(m_format->duration) / AV_TIME_BASE;
}

bool CZMovieDemuxer::SeekStream(int32_t stream, double seconds) {
    if (!m_format) return false;
    m_starved = false;
    // Times before the start are taken as 0. The backward flag asks for a key frame at or before
    // the time, from which decoding can run up to it.
    if (av_seek_frame(m_format, stream, FromMovieTime(stream, std::max(seconds, 0.0)),
                      AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    // Demuxers that cannot seek start over from the first byte.
    return Rewind();
}

bool CZMovieDemuxer::Rewind() {
    if (!m_bytes) return false;
    // Open overwrites m_bytes and m_demuxers, so it is given copies rather than references into
    // the members it replaces.
    auto bytes = m_bytes;
    const std::string demuxers = m_demuxers;
    return Open(std::move(bytes), demuxers.c_str(), m_wait) == 7;
}

// ---------------------------------------------------------------- video

namespace {

// How far ahead of the current frame decoding on is still cheaper than a seek.
constexpr double kDecodeAheadSeconds = 3.0;
// Slack for rounding in times: a frame within a microsecond after the asked time counts as being
// at it.
constexpr double kTimeEpsilon = 1e-6;

// The stream's parameters are copied into the decoder, so it stays usable when the demuxer is
// reopened by Rewind. Answers null on failure; the caller frees the result.
AVCodecContext* OpenDecoder(AVFormatContext* format, int32_t stream, int32_t threads) {
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx, par) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = format->streams[stream]->time_base;
    ctx->thread_count = threads;
    // Freeing also sets ctx to null, so the return below reports the failure.
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

}  // namespace

CZMovieVideo::CZMovieVideo() = default;

CZMovieVideo::~CZMovieVideo() {
    Close();
}

// Answers 7 for an open video, 5555 for a movie without a video stream, whose duration is still
// kept, and -1 when it cannot be opened or decoded.
int32_t CZMovieVideo::Open(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers) {
    Close();
    // Asked before the pointer is moved away into the demuxer.
    const bool bytes_complete = bytes && bytes->IsComplete();
    if (m_demux.Open(std::move(bytes), demuxers, false) != 7) return -1;
    m_stream = m_demux.FindStream(AVMEDIA_TYPE_VIDEO);
    if (m_stream < 0) {
        m_duration = m_demux.GetDuration();
        // Close resets the duration, so it is carried across in a local.
        const double duration = m_duration;
        Close();
        m_duration = duration;
        return 5555;
    }
    AVFormatContext* format = m_demux.Format();
    const int32_t threads =
        std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, zmovie::kMaxDecoderThreads);
    m_codec = OpenDecoder(format, m_stream, threads);
    m_packet = av_packet_alloc();
    m_current = av_frame_alloc();
    m_next = av_frame_alloc();
    if (!m_codec || !m_packet || !m_current || !m_next) {
        Close();
        return -1;
    }
    AVStream* st = format->streams[m_stream];
    m_width = st->codecpar->width;
    m_height = st->codecpar->height;
    const AVRational sar = av_guess_sample_aspect_ratio(format, st, nullptr);
    // Pixels that are not square are evened out by the width alone: 720 columns at 16:15 are shown
    // as 768.
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
        m_width = static_cast<int32_t>(std::lround(m_width * av_q2d(sar)));
    m_duration = m_demux.GetDuration();
    const AVRational rate = av_guess_frame_rate(format, st, nullptr);
    // The interval is the rate turned over, 25 frames a second giving 0.04; TakeFrame uses it for
    // frames without a timestamp.
    if (rate.num > 0 && rate.den > 0) m_frameInterval = av_q2d(av_inv_q(rate));
    // Measured only when all bytes were there at the start, since a walk over a growing movie
    // would find just the part that has arrived.
    if (m_duration <= 0 && bytes_complete) m_duration = MeasureDuration();
    return 7;
}

double CZMovieVideo::MeasureDuration() {
    // Containers that state no duration (Flash) are walked once: the end of
    // the last video packet.
    double end = 0;
    while (av_read_frame(m_demux.Format(), m_packet) >= 0) {
        if (m_packet->stream_index == m_stream && m_packet->pts != AV_NOPTS_VALUE)
            end = std::max(
                end, m_demux.ToMovieTime(m_stream, m_packet->pts + std::max<int64_t>(m_packet->duration, 0)));
        av_packet_unref(m_packet);
    }
    // The walk used up the packets; this returns to the start, the negative time being taken as 0.
    m_demux.SeekStream(m_stream, -1.0);
    return end;
}

// Works on a half-opened object too, since FFmpeg's free functions accept null pointers. m_serial
// is not reset, so frame numbers go on rising across a reopen.
void CZMovieVideo::Close() {
    sws_freeContext(m_sws);
    m_sws = nullptr;
    av_frame_free(&m_current);
    av_frame_free(&m_next);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    m_demux.Close();
    m_stream = -1;
    m_hasCurrent = m_hasNext = m_drained = m_finished = m_starved = false;
    m_width = m_height = 0;
    m_duration = 0;
}

bool CZMovieVideo::TakeFrame(AVFrame* frame, double& time) {
    const int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE)
        time = m_demux.ToMovieTime(m_stream, ts);
    else
        time = m_hasCurrent ? m_currentTime + m_frameInterval : 0.0;
    return true;
}

// Delivers the next frame in display order. False means the end (m_finished), bytes not here yet
// (m_starved) or a decoder error.
bool CZMovieVideo::Decode(AVFrame* into, double& time) {
    AVFormatContext* format = m_demux.Format();
    while (true) {
        const int received = avcodec_receive_frame(m_codec, into);
        if (received == 0) return TakeFrame(into, time);
        if (received == AVERROR_EOF) {
            m_finished = true;
            return false;
        }
        // EAGAIN means the decoder wants more packets; once drained it can get none, so asking
        // again would loop for ever.
        if (received != AVERROR(EAGAIN) || m_drained) return false;
        while (true) {
            if (av_read_frame(format, m_packet) < 0) {
                if (m_demux.IsStarved()) {
                    m_demux.ClearStarved();
                    // The decoder is not drained here: the movie goes on when more bytes arrive,
                    // and SeekTo starts it again.
                    m_starved = true;
                    return false;
                }
                // An empty packet makes the decoder give out the frames it still holds back for
                // reordering. It is sent once, then the outer loop collects them until the end.
                avcodec_send_packet(m_codec, nullptr);
                m_drained = true;
                break;
            }
            const bool ours = m_packet->stream_index == m_stream;
            // A packet the decoder refuses (corrupt data) is skipped.
            if (ours) avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
            // Packets of other streams are passed over; one of this stream is enough to ask the
            // decoder again.
            if (ours) break;
        }
    }
}

bool CZMovieVideo::SeekTo(double t) {
    // Seek before t, further back when the demuxer lands after it.
    for (const double back : {0.0, 1.0, 4.0, -1.0}) {
        // For t = 10 the targets are 10, 9, 6 and then the start of the movie, each tried only if
        // the one before it gave a frame later than t.
        const double target = back < 0 ? -1.0 : t - back;
        if (!m_demux.SeekStream(m_stream, target)) return false;
        // Drops frames and references from the old position, and also lets a drained decoder take
        // packets again.
        avcodec_flush_buffers(m_codec);
        m_hasCurrent = m_hasNext = m_drained = m_finished = m_starved = false;
        double time = 0;
        if (!Decode(m_current, time)) return false;
        m_currentTime = time;
        m_hasCurrent = true;
        ++m_serial;
        // True when even the frame found is later than t. It then remains only if the search
        // reached the start, where ShowFrameAt must not seek back for an earlier one.
        m_onFirstFrame = time > t + kTimeEpsilon;
        if (!m_onFirstFrame || target <= 0) return true;
    }
    return true;
}

// Makes the current frame the last one at or before t and answers whether there is a frame to
// show. Small steps forward decode on; going back, a long jump or an earlier starvation seeks
// first.
bool CZMovieVideo::ShowFrameAt(double t) {
    if (!IsOpen() || !std::isfinite(t)) return m_hasCurrent;
    const bool behind = m_hasCurrent && t < m_currentTime - kTimeEpsilon;
    // A jump is not far when the next frame, already decoded, is later than t: with frames at 0
    // and 10, the one at 0 is still right for t = 5.
    const bool farAhead = m_hasCurrent && t > m_currentTime + kDecodeAheadSeconds &&
                          !(m_hasNext && m_nextTime > t + kTimeEpsilon);
    // Before the movie's first frame nothing earlier exists: stay on it.
    if (!m_hasCurrent || m_starved || farAhead || (behind && !m_onFirstFrame))
        if (!SeekTo(t)) return m_hasCurrent;
    while (!m_finished) {
        if (!m_hasNext) {
            if (!Decode(m_next, m_nextTime)) break;
            m_hasNext = true;
        }
        // One frame is decoded ahead and held until its time. At 25 frames a second and t = 0.1,
        // the frame at 0.08 is shown and the one at 0.12 waits here.
        if (m_nextTime > t + kTimeEpsilon) break;
        // Swapping avoids copying a picture; the old frame becomes the space for the next decode.
        std::swap(m_current, m_next);
        m_currentTime = m_nextTime;
        m_hasNext = false;
        m_onFirstFrame = false;
        ++m_serial;
    }
    return m_hasCurrent;
}

bool CZMovieVideo::Scale(uint8_t* out, int32_t width, int32_t height) {
    if (!m_hasCurrent || !out || width < 1 || height < 1) return false;
    const AVFrame* f = m_current;
    // The scaler is reused while sizes and pixel format stay the same and rebuilt when one of them
    // changes.
    m_sws = sws_getCachedContext(m_sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                                 height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    // The last row first, walking up: bottom row first in memory.
    uint8_t* planes[4] = {out + static_cast<size_t>(height - 1) * width * 3, nullptr, nullptr, nullptr};
    // Rows are packed without padding, so out needs width * height * 3 bytes. For 4 by 2 pixels
    // writing starts at byte 12 and steps back 12 for each row.
    const int strides[4] = {-width * 3, 0, 0, 0};
    return sws_scale(m_sws, f->data, f->linesize, 0, f->height, planes, strides) == height;
}

// ---------------------------------------------------------------- sound

namespace {
constexpr int32_t kMaxChannels = 8;
// A read further ahead than this seeks instead of decoding through.
constexpr double kSoundDecodeAheadSeconds = 1.0;
// Decoding starts this far before a sought time, so that the decoder's
// overlap state is the one a continuous decode has there.
constexpr double kSoundPreRollSeconds = 0.5;
}  // namespace

CZMovieSound::CZMovieSound() = default;

CZMovieSound::~CZMovieSound() {
    Close();
}

int32_t CZMovieSound::Open(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers) {
    Close();
    if (m_demux.Open(std::move(bytes), demuxers, false) != 7) return -1;
    m_stream = m_demux.FindStream(AVMEDIA_TYPE_AUDIO);
    if (m_stream < 0) {
        Close();
        return -1;
    }
    m_codec = OpenDecoder(m_demux.Format(), m_stream, 1);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    // The rate and channel count divide and multiply positions later, so zero is refused here.
    if (!m_codec || !m_packet || !m_frame || m_codec->sample_rate < 1 || m_codec->ch_layout.nb_channels < 1 ||
        m_codec->ch_layout.nb_channels > kMaxChannels) {
        Close();
        return -1;
    }
    m_rate = m_codec->sample_rate;
    m_channels = m_codec->ch_layout.nb_channels;
    m_held.clear();
    m_heldFirst = -1;  // placed by the first decoded frame
    return 7;
}

void CZMovieSound::Close() {
    swr_free(&m_swr);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    m_demux.Close();
    m_stream = -1;
    m_rate = m_channels = 0;
    m_held.clear();
    m_heldFirst = -1;
    m_ended = m_drained = m_starved = false;
}

// Decodes one frame and appends its samples to m_held. True means that reading may go on, even if
// this frame added nothing; false means the end, an error or bytes not here yet.
bool CZMovieSound::DecodeMore() {
    while (true) {
        const int received = avcodec_receive_frame(m_codec, m_frame);
        if (received == 0) break;
        if (received == AVERROR_EOF || m_drained || received != AVERROR(EAGAIN)) {
            m_ended = true;
            return false;
        }
        while (true) {
            if (av_read_frame(m_demux.Format(), m_packet) < 0) {
                if (m_demux.IsStarved()) {  // not arrived yet: silence for now
                    m_demux.ClearStarved();
                    m_starved = true;
                    return false;
                }
                avcodec_send_packet(m_codec, nullptr);
                m_drained = true;
                break;
            }
            const bool ours = m_packet->stream_index == m_stream;
            if (ours) avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
            if (ours) break;
        }
    }
    // Samples in the track's own layout and rate, 16-bit interleaved.
    if (!m_swr) {
        // Layout and rate are the same on both sides, so only the sample format changes and a
        // frame gives no more samples than it holds.
        if (swr_alloc_set_opts2(&m_swr, &m_frame->ch_layout, AV_SAMPLE_FMT_S16, m_frame->sample_rate,
                                &m_frame->ch_layout, static_cast<AVSampleFormat>(m_frame->format),
                                m_frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(m_swr) < 0) {
            swr_free(&m_swr);
            m_ended = true;
            return false;
        }
    }
    // The held samples are interleaved for m_channels, so a frame with another count would shift
    // what follows it; it is left out.
    if (m_frame->ch_layout.nb_channels != m_channels || m_frame->nb_samples < 1) {
        av_frame_unref(m_frame);
        return true;
    }
    const size_t at = m_held.size();
    m_held.resize(at + static_cast<size_t>(m_frame->nb_samples) * m_channels);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_held.data() + at)};
    const int got = swr_convert(m_swr, outPlanes, m_frame->nb_samples,
                                const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
    // Room was made for the full frame; this cuts it to what was converted, or to nothing after an
    // error.
    m_held.resize(at + static_cast<size_t>(std::max(got, 0)) * m_channels);
    if (m_heldFirst < 0) {
        const int64_t ts = m_frame->best_effort_timestamp;
        const double t = ts != AV_NOPTS_VALUE ? m_demux.ToMovieTime(m_stream, ts) : 0.0;
        // Only the first frame after a seek places the held samples; later ones are taken to
        // follow on. At 44100 samples a second, a frame at 0.5 seconds starts at 22050.
        m_heldFirst = static_cast<int64_t>(std::llround(t * m_rate));
    }
    av_frame_unref(m_frame);
    return true;
}

int32_t CZMovieSound::Read(int64_t first, int16_t* out, int32_t count) {
    if (!out || count < 1) return 0;
    // Silence is laid down first, so parts not yet arrived or outside the track need no handling
    // of their own.
    std::fill(out, out + static_cast<size_t>(count) * std::max(m_channels, 1), int16_t{0});
    if (!IsOpen()) return 0;
    const auto heldFrames = [&] { return static_cast<int64_t>(m_held.size()) / m_channels; };
    const bool placed = m_heldFirst >= 0;
    // A read that ran into the arrived end of growing bytes left the byte
    // source at its end for good: it reads on only after a seek.
    if (!placed || m_starved || first < m_heldFirst ||
        first > m_heldFirst + heldFrames() + static_cast<int64_t>(kSoundDecodeAheadSeconds * m_rate)) {
        // A first read at 0 right after Open skips this, as the decoder already stands at the
        // start.
        if (placed || first > 0 || m_starved) {
            // Near the start the track is read again from the movie's first
            // byte: a seek would land on the first packet at or after time 0
            // and miss the ones before it (an encoder's priming frames),
            // which the continuous decode has.
            const double t = static_cast<double>(first) / m_rate - kSoundPreRollSeconds;
            if (!(t > 0 ? m_demux.SeekStream(m_stream, t) : m_demux.Rewind())) return 0;
            avcodec_flush_buffers(m_codec);
            // Freed so that the converter is set up again from the format of the next decoded
            // frame.
            swr_free(&m_swr);
        }
        m_held.clear();
        m_heldFirst = -1;
        m_ended = m_drained = m_starved = false;
    }
    // Decodes until the held samples reach the end of the read. A frame that ends before first is
    // dropped whole below, so the pre-roll does not pile up.
    while (!m_ended && (m_heldFirst < 0 || m_heldFirst + heldFrames() < first + count)) {
        if (!DecodeMore()) break;
        // Samples before the read are not needed again by a forward reader.
        if (m_heldFirst >= 0 && m_heldFirst < first) {
            // With 500 samples held from 800 and a read at 1000, 200 are dropped and the held ones
            // then begin at 1000.
            const int64_t drop = std::min(first - m_heldFirst, heldFrames());
            m_held.erase(m_held.begin(), m_held.begin() + static_cast<ptrdiff_t>(drop * m_channels));
            m_heldFirst += drop;
        }
    }
    if (m_heldFirst < 0) return 0;
    // Copies the overlap of the read and the held samples. A read of 500 at 1000 with 1100 to 1300
    // held fills 200 places from place 100 on, and answers 200.
    const int64_t from = std::max(first, m_heldFirst);
    const int64_t to = std::min(first + count, m_heldFirst + heldFrames());
    if (to <= from) return 0;
    std::copy(m_held.begin() + static_cast<ptrdiff_t>((from - m_heldFirst) * m_channels),
              m_held.begin() + static_cast<ptrdiff_t>((to - m_heldFirst) * m_channels),
              out + (from - first) * m_channels);
    return static_cast<int32_t>(to - from);
}

// ---------------------------------------------------------------- fetch

CZMovieFetch::~CZMovieFetch() {
    Stop();
}

int CZMovieFetch::Interrupt(void* opaque) {
    return static_cast<CZMovieFetch*>(opaque)->m_stop.load() ? 1 : 0;
}

int32_t CZMovieFetch::Start(std::string_view url) {
    // The threads use the members reset below, so an earlier download must have ended before they
    // are touched.
    Stop();
    if (!zmovie::IsFetchableUrl(url)) return -1;
    m_stop = false;
    m_indexEnded = false;
    m_state = {};
    // A new buffer each time, because Stop aborted the old one for good; decoders that still hold
    // the old one keep it alive.
    m_bytes = std::make_shared<CZMovieBytes>();
    m_fetcher = std::thread(&CZMovieFetch::Fetch, this, std::string(url));
    m_indexer = std::thread(&CZMovieFetch::Index, this);
    return 7;
}

// The flag interrupts network calls and the abort wakes an indexer waiting for bytes; both must
// come before the joins, which could otherwise wait as long as the network does.
void CZMovieFetch::Stop() {
    m_stop = true;
    if (m_bytes) m_bytes->Abort();
    if (m_fetcher.joinable()) m_fetcher.join();
    if (m_indexer.joinable()) m_indexer.join();
}

bool CZMovieFetch::IsReadingAheadIdle() const {
    // Reading ahead rests when the indexer has ended or has used up what arrived and waits for
    // more.
    return m_indexEnded || (m_bytes && m_bytes->HasReaderWaitingAtEnd());
}

ZMovieFetchState CZMovieFetch::GetState() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

void CZMovieFetch::Publish(const ZMovieFetchState& state) {
    std::lock_guard lock(m_lock);
    // The state is replaced whole under the lock, so GetState does not see one field new and
    // another old.
    m_state = state;
}

void CZMovieFetch::Fetch(std::string url) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "http,https,tcp,tls", 0);
    const std::string timeout = std::to_string(zmovie::kFetchTimeoutMicros);
    av_dict_set(&options, "rw_timeout", timeout.c_str(), 0);  // connect and every read
    av_dict_set(&options, "timeout", timeout.c_str(), 0);
    av_dict_set(&options, "reconnect", "0", 0);
    av_dict_set(&options, "icy", "0", 0);
    AVIOInterruptCB interrupt{&Interrupt, this};
    AVIOContext* io = nullptr;
    const int opened = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // Wakes the indexer, whose open then fails and publishes the failed state.
        m_bytes->Abort();
        return;
    }
    const int64_t size = avio_size(io);
    // A sender that states no length gives a value that is not positive, and the total stays
    // unknown until the end.
    if (size > 0) m_bytes->SetExpectedSize(size);
    std::vector<uint8_t> chunk(64 * 1024);
    while (!m_stop) {
        // Takes what is there instead of waiting for a full block, so that readers get the bytes
        // as they come.
        const int n = avio_read_partial(io, chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) break;
        if (!m_bytes->Append(chunk.data(), static_cast<size_t>(n))) break;
    }
    avio_closep(&io);
    m_bytes->Finish();
}

void CZMovieFetch::Index() {
    // Sets the flag on each way out of the function. Being declared before demux, it is destroyed
    // after it, so the demuxer is closed by then.
    struct Ended {
        std::atomic<bool>& flag;
        ~Ended() { flag = true; }
    } ended{m_indexEnded};
    CZMovieDemuxer demux;
    ZMovieFetchState state;
    if (demux.Open(m_bytes, zmovie::AllMovieDemuxers(), true) != 7) {
        state.failed = true;
        Publish(state);
        return;
    }
    state.described = true;
    const std::string name = demux.GetDemuxerName();
    // FFmpeg may name a demuxer by a list; "mov,mp4,m4a" is cut to "mov".
    state.demuxer = name.substr(0, name.find(','));
    int32_t stream = demux.FindStream(AVMEDIA_TYPE_VIDEO);
    // Progress is measured on the video if there is one, else on the sound.
    if (stream < 0) stream = demux.FindStream(AVMEDIA_TYPE_AUDIO);
    Publish(state);
    AVPacket* packet = av_packet_alloc();
    while (packet && !m_stop && av_read_frame(demux.Format(), packet) >= 0) {
        if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE) {
            const double t = demux.ToMovieTime(stream, packet->pts);
            // Packets come in decoding order, so times can step back: 0, 0.12, 0.04 must leave the
            // loaded time at 0.12.
            if (t > state.loadedTime) {
                state.loadedTime = t;
                Publish(state);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Every byte arrived: the whole movie is loaded. The packets can end
    // before the fetch has seen the end of the bytes (a demuxer that knows
    // its last packet reads no further): wait for it.
    if (!m_stop && m_bytes->WaitUntilComplete()) {
        // Infinity compares as later than every finite time, so a test against the loaded time
        // passes up to the very end.
        state.loadedTime = HUGE_VAL;
        Publish(state);
    }
}
