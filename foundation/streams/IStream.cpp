/*
 * Reads numbers, raw bytes and NUL-ended strings from whatever byte source is open. The stream
 * owns the source; m_memory is the same object seen as a memory source, or null for other kinds,
 * and selects the in-place path of ReadString. The other reads here go through ReadRaw, and
 * without a source reads and seeks fail.
 */
#include "foundation/streams/IStream.h"

#include "foundation/runtime/Result.h"

#include <cstring>

namespace {
constexpr size_t kStringBufferStep = 1024;
}

CZIStream::CZIStream() : m_stringBuffer(kStringBufferStep) {}

CZIStream::CZIStream(std::unique_ptr<CZByteSource> source) : m_stringBuffer(kStringBufferStep) {
    OpenSource(std::move(source));
}

CZIStream::~CZIStream() = default;

void CZIStream::OpenSource(std::unique_ptr<CZByteSource> source) {
    m_source = std::move(source);
    m_memory = dynamic_cast<CZMemoryByteSource*>(m_source.get());
    m_lendsMemory = false;
    m_releasedTo = nullptr;
}

void CZIStream::CloseSource() {
    // m_memory points to the object m_source owns, so it is cleared before that object goes.
    m_memory = nullptr;
    m_lendsMemory = false;
    m_releasedTo = nullptr;
    m_source.reset();
}

int32_t CZIStream::ReadRaw(void* buffer, size_t n) {
    if (!m_source) return zr::kReadFail;
    m_source->Read(buffer, n);
    return Result();
}

int32_t CZIStream::ReadLongCopied(int32_t& out) {
    uint8_t b[4];
    const int32_t result = ReadRaw(b, 4);
    if (result == zr::kOk) out = static_cast<int32_t>(DecodeU32(b));
    return result;
}

int32_t CZIStream::ReadUShortCopied(uint16_t& out) {
    uint8_t b[2];
    const int32_t result = ReadRaw(b, 2);
    // Low byte first: 0x34 0x12 gives 0x1234. After a failed read out keeps its old value.
    if (result == zr::kOk) out = static_cast<uint16_t>(b[0] | b[1] << 8);
    return result;
}

int32_t CZIStream::ReadBytes(void* buffer, int32_t n) {
    if (n < 0 || (n > 0 && !buffer)) return zr::kReadFail;
    return ReadRaw(buffer, static_cast<size_t>(n));
}

int32_t CZIStream::ReadString(const char** text, int32_t& length) {
    size_t n = 0;
    if (m_memory) {
        // The text and its NUL in place: one search and one copy.
        const size_t left = m_memory->Left();
        // Next(0) moves nothing: it gives the place reached, or null once the source has failed.
        const uint8_t* at = m_memory->Next(0);
        const void* nul = at ? std::memchr(at, 0, left) : nullptr;
        if (!nul) {
            m_memory->Next(left + 1);  // runs out, as reading byte by byte would
            return zr::kReadFail;
        }
        n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - at);
        // Keeps the length within int32_t; the string is skipped with its NUL, and text and length
        // stay as they were.
        if (n >= INT32_MAX - 1) {
            m_memory->Next(n + 1);
            return zr::kReadFail;
        }
        // Room for the NUL too, rounded up to whole steps: n = 1024 needs 1025 and gets 2048.
        if (n + 1 > m_stringBuffer.size())
            m_stringBuffer.resize((n + 1 + kStringBufferStep - 1) / kStringBufferStep * kStringBufferStep);
        std::memcpy(m_stringBuffer.data(), at, n);
        m_memory->Next(n + 1);
        m_stringBuffer[n] = '\0';
        *text = n ? m_stringBuffer.data() : nullptr;
        length = static_cast<int32_t>(n);
        return zr::kOk;
    }
    for (;;) {
        uint8_t c = 0;
        if (ReadRaw(&c, 1) != zr::kOk) return zr::kReadFail;
        // Grows while one place is still free, so the next character and the final NUL both fit:
        // at n = 1023 a buffer of 1024 becomes 2048.
        if (n + 1 >= m_stringBuffer.size()) m_stringBuffer.resize(m_stringBuffer.size() + kStringBufferStep);
        if (c == 0) break;
        m_stringBuffer[n++] = static_cast<char>(c);
        if (n >= INT32_MAX - 1) return zr::kReadFail;
    }
    m_stringBuffer[n] = '\0';
    *text = n ? m_stringBuffer.data() : nullptr;
    length = static_cast<int32_t>(n);
    return zr::kOk;
}

int32_t CZIStream::Seek(int64_t position) {
    if (!m_source) return zr::kReadFail;
    m_source->Seek(position);
    return Result();
}

int64_t CZIStream::BytesRemainingOfSource() const {
    // Tell gives -1 after a failure, which would make the count one more than the size, so that
    // case is answered first.
    if (!m_source || m_source->Failed()) return 0;
    const int64_t size = m_source->Size();
    return size < 0 ? -1 : size - m_source->Tell();
}

const uint8_t* CZIStream::GetDirectDataOther(int64_t) {
    return nullptr;
}

int32_t CZIStream::SkipToChunkEnd() {
    if (m_chunkStart < 0 || m_chunkLength < 0) return zr::kFail;
    // A chunk at 100 of length 20 ends at 120; the seek is absolute, so it works whether reading
    // stopped short of the end or ran past it.
    const int64_t end = m_chunkStart + m_chunkLength;
    if (Tell() == end) return zr::kOk;
    return Seek(end);
}
