#pragma once
// Movies through FFmpeg: the bytes of one movie (held whole, or growing while
// a worker fetches them), a video decoder that finds the frame shown at a
// movie time and scales it into a 24-bit picture, the movie's first sound
// track as 16-bit samples addressed by sample frame, and the fetch of a
// movie over http or https.
//
// FFmpeg only ever reads through our own byte source: it never opens a file
// or URL by a name found inside a movie. Only the demuxers of the movie kinds
// are allowed (QuickTime/MPEG-4, AVI, MPEG program streams, Flash, GIF), so
// playlists, concat scripts and image sequences open nothing, and QuickTime
// external data references stay off. A fetch speaks http and https only
// (FFmpeg's protocol whitelist "http,https,tcp,tls") with connect and read
// timeouts, and can be abandoned at any moment.
//
// Movie time 0 is the container's start; a frame's time is its presentation
// time from there, in seconds.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
struct AVIOContext;
struct AVInputFormat;

namespace zmovie {
// Movie kinds as media records number them.
inline constexpr int32_t kKindMov = 5;
inline constexpr int32_t kKindAvi = 6;
inline constexpr int32_t kKindMpeg = 7;
inline constexpr int32_t kKindSwf = 8;
inline constexpr int32_t kKindGif = 9;

// The FFmpeg demuxer that reads a kind; null for any other kind.
const char* DemuxerForKind(int32_t kind);
// Every demuxer a movie of unknown kind (a file or a URL) may be read with.
const char* AllMovieDemuxers();
// True for an absolute http:// or https:// URL with a host (scheme case
// ignored); everything else ("file:", "concat:", "subfile:", relative
// names) is refused before FFmpeg sees it.
bool IsFetchableUrl(std::string_view url);

// Most bytes one movie may hold in memory; a fetch stops there.
inline constexpr int64_t kMaxMovieBytes = int64_t{512} << 20;
// Decoder threads one movie's video decoder may start.
inline constexpr int32_t kMaxDecoderThreads = 4;
// Connect and read timeout of a fetch, microseconds.
inline constexpr int64_t kFetchTimeoutMicros = 10'000'000;
}  // namespace zmovie

// The bytes of one movie. Complete from the start, or growing: a worker
// appends and finishes them while readers take what has arrived. All
// operations are thread-safe.
class CZMovieBytes {
public:
    CZMovieBytes() = default;  // growing, empty
    explicit CZMovieBytes(std::vector<uint8_t> complete);
    CZMovieBytes(const CZMovieBytes&) = delete;
    CZMovieBytes& operator=(const CZMovieBytes&) = delete;

    // Appends arrived bytes; false (nothing kept) past kMaxMovieBytes.
    bool Append(const uint8_t* data, size_t size);
    // No more bytes will come.
    void Finish();
    // Readers waiting for bytes give up; no more bytes will come.
    void Abort();
    // The announced length, when the source told it (-1 otherwise).
    void SetExpectedSize(int64_t size);

    // Copies up to size bytes from pos. Without wait, answers what has
    // arrived (0 at the current end). With wait, blocks until at least one
    // byte beyond pos arrives or no more will come. -1 past the end of a
    // finished movie or after Abort.
    int64_t Read(int64_t pos, uint8_t* out, size_t size, bool wait);
    int64_t GetSize() const;  // bytes arrived so far
    // The announced length, else the arrived size once finished, else -1.
    int64_t GetTotalSize() const;
    bool IsComplete() const;
    bool IsAborted() const;
    // A reader waits (Read with wait) at the end of the bytes that arrived:
    // it has taken all of them and needs more.
    bool HasReaderWaitingAtEnd() const;
    // Blocks until no more bytes will come: true when they all arrived,
    // false after Abort.
    bool WaitUntilComplete();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<uint8_t> m_bytes;
    int64_t m_expected = -1;
    bool m_complete = false;
    bool m_aborted = false;
    int32_t m_waiting = 0;     // readers blocked in Read
    int64_t m_waitingAt = -1;  // the position the last of them waits at
};

// A demuxer over movie bytes, reading through our own byte source. Shared by
// the video decoder, the sound track and the fetch's index.
class CZMovieDemuxer {
public:
    CZMovieDemuxer() = default;
    ~CZMovieDemuxer();
    CZMovieDemuxer(const CZMovieDemuxer&) = delete;
    CZMovieDemuxer& operator=(const CZMovieDemuxer&) = delete;

    // Opens the bytes with one of the demuxers named (a comma list) and reads
    // the stream descriptions. Reads wait for bytes only when waitForBytes
    // (a worker's index); otherwise a read past the arrived bytes ends like
    // the end of the movie and IsStarved tells so. 7 or -1.
    [[nodiscard]] int32_t Open(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers, bool waitForBytes);
    void Close();
    bool IsOpen() const { return m_format != nullptr; }

    AVFormatContext* Format() const { return m_format; }
    // The name of the demuxer that took the bytes ("" when closed).
    const char* GetDemuxerName() const;
    // Index of the first stream of the type (AVMEDIA_TYPE_*), -1 for none.
    int32_t FindStream(int32_t mediaType) const;
    // Movie time of a timestamp of a stream, seconds from the container start.
    double ToMovieTime(int32_t stream, int64_t timestamp) const;
    int64_t FromMovieTime(int32_t stream, double seconds) const;
    // Duration in seconds (0 when unknown).
    double GetDuration() const;
    // True when the last read ran past the arrived bytes of a growing movie.
    bool IsStarved() const { return m_starved; }
    void ClearStarved() { m_starved = false; }
    // Rewinds the byte source and the demuxer to the start of the first
    // stream (FFmpeg's seek first; reopening when it cannot seek).
    bool SeekStream(int32_t stream, double seconds);
    // Back to the first byte, as freshly opened: the packets come again
    // exactly as a reader from the start sees them.
    bool Rewind();

private:
    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    static int Interrupt(void* opaque);

    std::shared_ptr<CZMovieBytes> m_bytes;
    std::string m_demuxers;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    int64_t m_pos = 0;
    bool m_wait = false;
    bool m_starved = false;
    int64_t m_startTime = 0;  // AV_TIME_BASE units
};

// The video of a movie: the frame shown at a movie time, scaled.
class CZMovieVideo {
public:
    CZMovieVideo();
    ~CZMovieVideo();
    CZMovieVideo(const CZMovieVideo&) = delete;
    CZMovieVideo& operator=(const CZMovieVideo&) = delete;

    // Opens the first video stream of the bytes: 7; 5555 when the bytes are
    // a movie without video (GetDuration still tells its length); -1 when
    // they are no movie or the video has no decoder.
    [[nodiscard]] int32_t Open(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers);
    void Close();
    bool IsOpen() const { return m_codec != nullptr; }

    // The display size: coded size widened by the sample aspect ratio.
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    double GetDuration() const { return m_duration; }

    // Makes the current frame the last one whose time is at or before t (the
    // first frame for a t before it, the last one past the end); decodes on
    // from the current frame when t lies ahead within a few seconds, seeks
    // otherwise. True when a frame is current.
    bool ShowFrameAt(double t);
    // Time of the current frame; -1 without one.
    double GetFrameTime() const { return m_hasCurrent ? m_currentTime : -1.0; }
    // Scales the current frame (smooth, bilinear) to width x height into
    // rows of exactly width x 3 bytes, blue, green, red, bottom row first.
    bool Scale(uint8_t* out, int32_t width, int32_t height);
    // Bumped whenever another frame becomes current.
    uint64_t GetFrameSerial() const { return m_serial; }
    // True while the last decode stopped at the arrived end of growing bytes.
    bool IsStarved() const { return m_starved; }

private:
    bool Decode(AVFrame* into, double& time);
    bool SeekTo(double t);
    double MeasureDuration();
    bool TakeFrame(AVFrame* frame, double& time);

    CZMovieDemuxer m_demux;
    int32_t m_stream = -1;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_current = nullptr;
    AVFrame* m_next = nullptr;
    SwsContext* m_sws = nullptr;
    double m_currentTime = 0;
    double m_nextTime = 0;
    bool m_hasCurrent = false;
    bool m_hasNext = false;
    bool m_drained = false;   // the decoder was told the stream ended
    bool m_finished = false;  // and gave all its frames
    bool m_starved = false;
    bool m_onFirstFrame = false;  // the current frame lies after the time asked
    int32_t m_width = 0;
    int32_t m_height = 0;
    double m_duration = 0;
    double m_frameInterval = 0.04;
    uint64_t m_serial = 0;
};

// The first sound track of a movie, as interleaved signed 16-bit samples at
// the track's own rate and channel count. Sample frame n plays at movie time
// n / rate.
class CZMovieSound {
public:
    CZMovieSound();
    ~CZMovieSound();
    CZMovieSound(const CZMovieSound&) = delete;
    CZMovieSound& operator=(const CZMovieSound&) = delete;

    [[nodiscard]] int32_t Open(std::shared_ptr<CZMovieBytes> bytes, const char* demuxers);
    void Close();
    bool IsOpen() const { return m_codec != nullptr; }
    int32_t GetSampleRate() const { return m_rate; }
    int32_t GetChannelCount() const { return m_channels; }

    // Fills count sample frames starting at sample frame first; frames the
    // track does not cover (before its start, past its end, or not yet
    // arrived) are silence. Decodes on when first follows the last read,
    // seeks otherwise. Answers the frames that came from the track.
    int32_t Read(int64_t first, int16_t* out, int32_t count);

private:
    bool DecodeMore();

    CZMovieDemuxer m_demux;
    int32_t m_stream = -1;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_swr = nullptr;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    // Decoded samples held, from sample frame m_heldFirst on; bounded to a
    // few seconds by dropping what lies before the reads.
    std::vector<int16_t> m_held;
    int64_t m_heldFirst = 0;
    bool m_ended = false;
    bool m_drained = false;
    bool m_starved = false;  // the last decode stopped at the arrived end of growing bytes
};

// What a movie's fetch reports to the engine thread.
struct ZMovieFetchState {
    bool described = false;  // the stream descriptions have been read
    bool failed = false;     // the fetch or the descriptions failed
    std::string demuxer;     // the demuxer that took the bytes
    double loadedTime = 0;   // movie time the arrived bytes reach (HUGE_VAL: all)
};

// Fetches a movie over http or https on a worker thread and reads ahead
// through it on a second one, so that the engine thread never waits on the
// network. The reader describes the movie as soon as its header has arrived,
// then walks its packets as they arrive to tell how far the bytes reach in
// time.
class CZMovieFetch {
public:
    CZMovieFetch() = default;
    ~CZMovieFetch();  // abandons the fetch
    CZMovieFetch(const CZMovieFetch&) = delete;
    CZMovieFetch& operator=(const CZMovieFetch&) = delete;

    // Starts the worker; -1 (and nothing started) for a URL that
    // IsFetchableUrl refuses.
    [[nodiscard]] int32_t Start(std::string_view url);
    // Stops the worker (a blocked connect or read is interrupted) and waits
    // for it to end.
    void Stop();
    ZMovieFetchState GetState() const;
    std::shared_ptr<CZMovieBytes> GetBytes() const { return m_bytes; }
    // The reading ahead has done what the arrived bytes allow: it ended
    // (described or failed, or read all) or it waits for further bytes.
    bool IsReadingAheadIdle() const;

private:
    void Fetch(std::string url);
    void Index();
    void Publish(const ZMovieFetchState& state);
    static int Interrupt(void* opaque);

    std::shared_ptr<CZMovieBytes> m_bytes;
    std::thread m_fetcher;  // network to bytes
    std::thread m_indexer;  // bytes to description and loaded time
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_indexEnded{false};
    mutable std::mutex m_lock;
    ZMovieFetchState m_state;
};
