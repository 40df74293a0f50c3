/*
 * Loads a scene from a byte stream that arrives in pieces of any size. OnData loops over the steps
 * magic, header, info block, section table and sections: FillChunk gathers exactly m_stepSize
 * bytes in m_chunk, then RunStep hands the block to m_reader and sets the next state and size.
 * When input runs out, state and partial block wait for the next call, while a negative result is
 * kept in m_failure and ends the load. In a replacing download, certain sections also make the
 * owner start its viewer, sensors and clock. Bind supplies the owner and request that the section
 * steps use.
 */
#include "host/DownloaderZWS.h"

#include "foundation/runtime/MessageBox.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/web/WebBrowser.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>

namespace {

// How much the block buffer may grow at once (see AppendToChunk).
constexpr size_t kChunkGrowth = 8;

// Gives a block's memory stream the version the header announced (the
// section table's layout depends on it).
void SetStreamVersion(CZIMemoryStream& stream, const CZReaderZWS& reader) {
    stream.SetVersion(static_cast<int16_t>(reader.GetMajor()), static_cast<int16_t>(reader.GetMinor()),
                      static_cast<int16_t>(reader.GetBuild()), static_cast<int16_t>(reader.GetRevision()));
}

}  // namespace

CZDownloaderZWS::~CZDownloaderZWS() {
    // Gives back the reference taken in Bind.
    if (m_request) m_request->Release();
}

void CZDownloaderZWS::Reset() {
    m_owner = nullptr;
    FreeChunk();
    if (m_request) {
        CZDownloadRequest* request = m_request;
        // Cleared before Release, so code that runs during the release already finds no request
        // here.
        m_request = nullptr;
        request->Release();
    }
    m_status = kStatusNone;
}

void CZDownloaderZWS::Bind(IZWebBrowser* owner, CZDownloadRequest* request) {
    m_owner = owner;
    // Binding the same request again leaves its count alone. For another one, the new reference is
    // taken before the old one is given back.
    if (request != m_request) {
        if (request) request->AddRef();
        if (m_request) m_request->Release();
        m_request = request;
    }
    m_reader.SetDownloadMode(request ? request->GetMode() : CZReaderZWS::kModeReplace);
    m_status = kStatusRunning;
}

// Only marks the status: the request stays referenced until Reset, a Bind to another request or
// the destructor. With the owner forgotten, later steps skip their calls to it.
void CZDownloaderZWS::Cancel(bool forgetOwner) {
    m_status = kStatusCancelled;
    if (forgetOwner) m_owner = nullptr;
}

void CZDownloaderZWS::AppendToChunk(const uint8_t* bytes, int32_t n) {
    if (n <= 0) return;
    const size_t needed = m_chunk.size() + static_cast<size_t>(n);
    if (needed > m_chunk.capacity()) {
        // Grow with what arrives, never past the block: by a factor of 8, so
        // that a large section is moved and freshly paged in only a few
        // times, while a claimed size that never arrives costs nothing.
        const size_t step = static_cast<size_t>(std::max(m_stepSize, 0));
        // With a step of 1,000,000, a capacity of 100 and 300 bytes needed, this reserves max(300,
        // min(1,000,000, 800)) = 800. An empty buffer has capacity 0, so the first piece reserves
        // just what it needs.
        m_chunk.reserve(std::max(needed, std::min(step, m_chunk.capacity() * kChunkGrowth)));
    }
    m_chunk.insert(m_chunk.end(), bytes, bytes + n);
}

void CZDownloaderZWS::FreeChunk() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(m_chunk);
    m_bytesInChunk = 0;
}

// Answers 0 when more bytes are needed, kOk when the stream is done or the input is empty, and
// otherwise the failing step's result. consumed counts the bytes taken; those after the last
// section are left to the caller.
int32_t CZDownloaderZWS::OnData(int32_t length, const uint8_t* data, int32_t& consumed) {
    consumed = 0;
    if (m_failure < 0) return m_failure;
    if (length == 0) return zr::kOk;
    if (length < 0 || !data) return zr::kFail;
    if (m_state == kStateDone) return zr::kOk;

    bool clockStarted = false;
    int32_t result = zr::kOk;
    // One delivery can complete several blocks. A step of size 0 is full at once, so an empty
    // section passes even when no input is left.
    while (result == zr::kOk && m_state != kStateDone) {
        if (m_state == kStateFresh) {
            // A fresh downloader takes no byte: it becomes the magic step.
            m_state = kStateMagic;
            m_stepSize = 4;
            continue;
        }
        if (FillChunk(length, data, consumed) != zr::kOk) {
            // Neither kOk nor negative: the loop ends, but no failure is recorded.
            result = 0;
            break;
        }
        result = RunStep(clockStarted);
    }
    if (result < 0) {
        // Later calls return this same failure and take no bytes.
        m_failure = result;
        FreeChunk();
    }

    // Waits for the loop to end, so sections read after the clock section in the same delivery
    // come before the timing restart.
    if (clockStarted && m_owner) {
        if (IZFramework* framework = m_owner->GetFramework()) {
            framework->Scheduler().RestartFrameTiming();
            framework->Scheduler().RearmTimer();
        }
    }
    return result;
}

// Runs one full block in two halves: the first switch parses it, the second checks the sizes just
// read and chooses the next step. Sections branch off first because the reader takes their chunk
// directly.
int32_t CZDownloaderZWS::RunStep(bool& clockStarted) {
    if (m_state == kStateSections) return ReadSectionStep(clockStarted);

    CZIMemoryStream stream(m_chunk.data(), m_chunk.size());
    int32_t result = zr::kOk;
    switch (m_state) {
        case kStateMagic:
            result = m_reader.ReadMagic(stream);
            break;
        case kStateHeader:
            result = m_reader.ReadHeader(stream);
            break;
        case kStateInfoBlock:
            result = m_reader.ReadInfoBlock(stream);
            break;
        case kStateSectionTable:
            SetStreamVersion(stream, m_reader);
            result = m_reader.ReadSectionTable(stream);
            break;
        default:
            return zr::kFail;
    }
    // The stream was opened on m_chunk's memory, so it is closed before that memory is freed.
    stream.Close();
    FreeChunk();
    if (result != zr::kOk) return result;

    switch (m_state) {
        case kStateMagic:
            m_state = kStateHeader;
            m_stepSize = CZFileHeaderReaderZWS::GetHeaderRestSize();
            return zr::kOk;
        case kStateHeader: {
            const int32_t verdict = m_reader.CheckVersion();
            if (verdict == CZFileHeaderReaderZWS::kVersionTooOld) {
                ZShowMessage(kMessageError, CZFileHeaderReaderZWS::kTooOldText,
                             CZFileHeaderReaderZWS::kTooOldTitle);
                return zr::kFail;
            }
            if (verdict == CZFileHeaderReaderZWS::kVersionTooNew) return zr::kFail;
            const int32_t infoSize = m_reader.GetInfoBlockSize();
            // The size comes from the stream and becomes the number of bytes to gather, so it is
            // bounded before use.
            if (infoSize < 0 || infoSize > kMaxInfoBlockBytes) return zr::kReadFail;
            m_state = kStateInfoBlock;
            m_stepSize = infoSize;
            return zr::kOk;
        }
        case kStateInfoBlock: {
            const int32_t tableSize = m_reader.GetSectionTableSize();
            if (tableSize < 0) return zr::kReadFail;
            m_state = kStateSectionTable;
            m_stepSize = tableSize;
            return zr::kOk;
        }
        // Only the section table gets here; the first switch has already turned away other states.
        default:
            return AfterSectionTable();
    }
}

int32_t CZDownloaderZWS::AfterSectionTable() {
    const CZStreamInfo* info = m_reader.GetInfo();
    const int32_t count = m_reader.GetSectionCount();
    // Every stored size is checked before the first section is asked for, so
    // that a stream with an impossible section unloads nothing.
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t stored = m_reader.GetSectionStoredSize(i);
        if (stored < 0 || stored > CZReaderZWS::kMaxSectionBytes) return zr::kReadFail;
        total += static_cast<uint64_t>(stored);
    }
    // Progress runs up to the end of the clock milestone section; a stream
    // without that section counts every section.
    uint64_t untilClock = total;
    if (info && info->clockSection >= 0 && info->clockSection < count) {
        untilClock = 0;
        for (int32_t i = 0; i <= info->clockSection; ++i)
            untilClock += static_cast<uint64_t>(m_reader.GetSectionStoredSize(i));
    }
    // The bytes received so far cover the blocks before the sections, so both sides count from the
    // stream's start. With 1,000 received, sections of 200, 300 and 500 and clock section 1, this
    // is 1,000 + 500 = 1,500, and progress after section 0 is 1,200 / 1,500 = 0.8.
    m_bytesExpected = m_bytesReceived + untilClock;
    m_sectionIndex = 0;
    if (!info || count == 0) {
        EnterDone();
        return zr::kOk;
    }
    m_state = kStateSections;
    m_stepSize = m_reader.GetSectionStoredSize(0);
    return zr::kOk;
}

int32_t CZDownloaderZWS::ReadSectionStep(bool& clockStarted) {
    const int32_t index = m_sectionIndex;
    const bool replace = m_reader.GetDownloadMode() == CZReaderZWS::kModeReplace;
    // Runs once the first section is complete but not yet read, so the old content stays while its
    // bytes are still arriving.
    if (index == 0 && replace && m_owner) m_owner->PrepareForNewUniverse();

    // Asked for after PrepareForNewUniverse, so the section goes to the framework the owner has
    // from then on.
    IZFramework* framework = m_owner ? m_owner->GetFramework() : nullptr;
    IZDownloadRequester* requester = m_request ? m_request->GetFirstRequester() : nullptr;
    const int32_t result = m_reader.ReadSection(index, m_chunk, framework, 0, requester);
    FreeChunk();
    if (result != zr::kOk) return result;

    const CZStreamInfo* info = m_reader.GetInfo();
    // Milestones apply only to a replacing download, and only after the section itself was read. A
    // viewer failure returns before the sensor, clock and first-section calls.
    if (replace && info && m_owner) {
        if (index == info->viewerSection) {
            const int32_t viewer = m_owner->CreateViewerAndStart();
            if (viewer != zr::kOk) return viewer;
        }
        // One section can meet several milestones: viewer, sensors, clock, first.
        if (index == info->sensorSection) m_owner->SetSensorStartFlags();
        if (index == info->clockSection) {
            m_owner->StartUniverseClock();
            clockStarted = true;
        }
        if (index == 0) m_owner->OnFirstChunk();
    }

    m_sectionIndex = index + 1;
    if (!info || m_sectionIndex >= m_reader.GetSectionCount()) {
        EnterDone();
    } else {
        m_stepSize = m_reader.GetSectionStoredSize(m_sectionIndex);
    }
    return zr::kOk;
}

void CZDownloaderZWS::EnterDone() {
    m_state = kStateDone;
    m_stepSize = 1;
    m_status = kStatusDone;
}

void CZDownloaderZWS::ReportProgress() {
    if (!m_owner || !m_request) return;
    // Once bytes beyond the clock section arrive, received exceeds expected and reporting stops,
    // so the fraction never passes 1.
    if (m_bytesReceived == 0 || m_bytesExpected < m_bytesReceived) return;
    const double fraction = static_cast<double>(m_bytesReceived) / static_cast<double>(m_bytesExpected);
    m_owner->OnRequestProgress(m_request, static_cast<float>(fraction));
}

int32_t CZDownloaderZWS_NP::FillChunk(int32_t length, const uint8_t* data, int32_t& consumed) {
    const int32_t unconsumed = std::max(length - consumed, 0);
    // Takes no more than the block lacks: with a step of 10, 6 bytes held and 9 arriving, it takes
    // 4 and leaves 5 for the next step.
    const int32_t take = std::min(m_stepSize - m_bytesInChunk, unconsumed);
    if (take > 0) {
        AppendToChunk(data + consumed, take);
        m_bytesInChunk += take;
        m_bytesReceived += static_cast<uint64_t>(take);
        consumed += take;
    }
    if (m_bytesInChunk < m_stepSize) return 0;
    // Only the counter restarts; the bytes stay in m_chunk for RunStep, which frees them after
    // reading.
    m_bytesInChunk = 0;
    return zr::kOk;
}
