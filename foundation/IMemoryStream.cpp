/*
 * Reads from a memory block through a byte source the base stream owns, while m_memory points at
 * it to lend bytes.
 */
#include "foundation/IMemoryStream.h"

#include <memory>

void CZIMemoryStream::Open(const void* data, size_t size) {
    Close();
    auto source = std::make_unique<CZMemoryByteSource>(data, size);
    // Taken before the move empties source.
    m_memory = source.get();
    OpenSource(std::move(source));
}

void CZIMemoryStream::Close() {
    m_memory = nullptr;
    CloseSource();
}

const uint8_t* CZIMemoryStream::GetDirectData(int64_t n) {
    if (!m_memory || n < 0) return nullptr;
    return m_memory->Take(static_cast<size_t>(n));
}
