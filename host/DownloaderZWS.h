#pragma once
// CZDownloaderZWS: turns a universe stream arriving in pieces of any size
// into the stream reader's calls, which read only complete blocks in memory:
// the 4-byte magic, the rest of the header, the info block, the section
// table, then each section. Each step asks for exactly the bytes it needs,
// gathers them, hands the complete block to the reader and moves on, so one
// block is buffered at a time. In a Replace download it tells its owner (the
// plug-in instance) when the milestone sections named by the info block have
// been read, so that the first view shows while later sections still
// arrive, and it reports progress up to the clock milestone.
//
// States: 0 fresh (takes no byte), 1 magic, 2 header rest, 3 info block,
// 4 section table, 5 sections, 6 done (every further byte is ignored).
//
// Sizes the stream claims are checked before they drive anything: an info
// block above kMaxInfoBlockBytes, a section table the reader refuses, or a
// stored section size that is negative or above the reader's section limit
// ends the download with -4; a step's buffer grows with the bytes that
// arrive, never to a claimed size up front.
//
// CZDownloaderZWS_NP is the variant the browser's stream writes feed.
#include "scene/stream/ReaderZWS.h"

#include <cstdint>
#include <vector>

class CZDownloadRequest;
class IZWebBrowser;

class CZDownloaderZWS {
public:
    static constexpr int32_t kStateFresh = 0;
    static constexpr int32_t kStateMagic = 1;
    static constexpr int32_t kStateHeader = 2;
    static constexpr int32_t kStateInfoBlock = 3;
    static constexpr int32_t kStateSectionTable = 4;
    static constexpr int32_t kStateSections = 5;
    static constexpr int32_t kStateDone = 6;

    static constexpr int32_t kStatusNone = 0;
    static constexpr int32_t kStatusRunning = 2;
    static constexpr int32_t kStatusDone = 3;
    static constexpr int32_t kStatusCancelled = 5;

    // The largest info block taken; real ones are 41 bytes.
    static constexpr int32_t kMaxInfoBlockBytes = 64 * 1024;

    CZDownloaderZWS() = default;
    CZDownloaderZWS(const CZDownloaderZWS&) = delete;
    CZDownloaderZWS& operator=(const CZDownloaderZWS&) = delete;
    // The owner resets a downloader before deleting it; a request still held
    // is released here all the same.
    virtual ~CZDownloaderZWS();

    // Forgets the owner, frees the chunk, gives back the request's reference
    // and forgets it; status 0.
    virtual void Reset();
    // Takes the next bytes of the current step from data[consumed, length)
    // into the chunk, advancing consumed and the bytes received; 7 when the
    // step's block is complete, else 0.
    [[nodiscard]] virtual int32_t FillChunk(int32_t length, const uint8_t* data, int32_t& consumed) = 0;

    // Stores the owner; with a request, holds one reference to it and reads
    // in its download mode (Replace without one); status 2.
    void Bind(IZWebBrowser* owner, CZDownloadRequest* request);
    // Status 5; with forgetOwner nothing is reported any more.
    void Cancel(bool forgetOwner);
    // Runs the steps on (length, data): 7 when the stream is complete (also
    // for an empty write and, with nothing consumed, after the end), 0 when
    // the data ran out inside a block (the next write continues there), or
    // the first negative result (every later write answers it again, with
    // nothing consumed). consumed says how many bytes were taken; bytes
    // after the last section are never taken.
    [[nodiscard]] int32_t OnData(int32_t length, const uint8_t* data, int32_t& consumed);
    // With an owner and a request, once bytes arrived and while they do not
    // pass the clock milestone section's end: the owner hears received /
    // expected for the request.
    void ReportProgress();

    IZWebBrowser* GetOwner() const { return m_owner; }
    CZDownloadRequest* GetRequest() const { return m_request; }
    int32_t GetState() const { return m_state; }
    int32_t GetStatus() const { return m_status; }
    // The size of the whole block the current step needs (what the browser
    // is told it may write next), not reduced by the bytes already gathered.
    int32_t GetStepSize() const { return m_stepSize; }
    int32_t GetSectionIndex() const { return m_sectionIndex; }
    int32_t GetBytesInChunk() const { return m_bytesInChunk; }
    uint64_t GetBytesReceived() const { return m_bytesReceived; }
    uint64_t GetBytesExpected() const { return m_bytesExpected; }
    // Bytes the buffer of the current step holds room for.
    size_t GetChunkCapacity() const { return m_chunk.capacity(); }
    const CZReaderZWS& GetReader() const { return m_reader; }

protected:
    // Appends n bytes to the chunk, growing it with what arrives (never past
    // the step size).
    void AppendToChunk(const uint8_t* bytes, int32_t n);
    void FreeChunk();

    IZWebBrowser* m_owner = nullptr;
    CZDownloadRequest* m_request = nullptr;
    uint64_t m_bytesReceived = 0;
    int32_t m_state = kStateFresh;
    int32_t m_sectionIndex = 0;
    int32_t m_stepSize = 4;
    int32_t m_bytesInChunk = 0;
    std::vector<uint8_t> m_chunk;
    uint64_t m_bytesExpected = 0;
    CZReaderZWS m_reader;
    int32_t m_status = kStatusNone;

private:
    // Hands the complete block of the current step to the reader and moves
    // to the next step; 7 or the failure.
    [[nodiscard]] int32_t RunStep(bool& clockStarted);
    [[nodiscard]] int32_t ReadSectionStep(bool& clockStarted);
    [[nodiscard]] int32_t AfterSectionTable();
    void EnterDone();

    int32_t m_failure = 0;  // the result that ended the download, 0 while none did
};

// The downloader fed by the browser's stream writes.
class CZDownloaderZWS_NP : public CZDownloaderZWS {
public:
    [[nodiscard]] int32_t FillChunk(int32_t length, const uint8_t* data, int32_t& consumed) override;
};
