/*
 * Puts a caller's memory block under the reads of CZIStream.
 */
#include "foundation/streams/IMemoryStream.h"

#include <memory>

void CZIMemoryStream::Open(const void* data, size_t size) {
    Close();
    OpenSource(std::make_unique<CZMemoryByteSource>(data, size));
    // This follows OpenSource, which resets the lending flag.
    LendMemory(true);
}

void CZIMemoryStream::Close() {
    CloseSource();
}
