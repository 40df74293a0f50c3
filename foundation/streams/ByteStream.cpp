/*
 * Moves bytes between callers and memory blocks, checking the room before touching anything, so a
 * refused call copies nothing and leaves the place reached as it was.
 */
#include "foundation/streams/ByteStream.h"

#include <cstring>

bool CZMemoryByteSource::Read(void* dst, size_t n) {
    if (m_failed) return false;
    if (n > Left()) return FailHere();
    if (n) std::memcpy(dst, m_cur, n);
    m_cur += n;
    return true;
}

bool CZMemoryByteSource::Seek(int64_t position) {
    if (m_failed) return false;
    if (position < 0 || static_cast<uint64_t>(position) > m_size) return FailHere();
    m_cur = m_data + position;
    return true;
}

bool CZMemoryByteSink::Write(const void* src, size_t n) {
    if (m_failed) return false;
    // Testing n against the limit first keeps m_limit - n from wrapping below zero.
    if (n > m_limit || m_pos > m_limit - n) return Fail();
    // Only a write past the present end grows the block; after a seek back, bytes are overwritten.
    if (m_pos + n > m_bytes.size()) m_bytes.resize(m_pos + n);
    if (n) std::memcpy(m_bytes.data() + m_pos, src, n);
    m_pos += n;
    return true;
}

bool CZMemoryByteSink::Seek(int64_t position) {
    if (m_failed) return false;
    if (position < 0 || static_cast<uint64_t>(position) > m_bytes.size()) return Fail();
    m_pos = static_cast<size_t>(position);
    return true;
}
