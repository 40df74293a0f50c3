#pragma once
// CZIMemoryStream: reads a caller's memory block in place, without copying;
// the caller keeps the block alive while the stream is open.
#include "foundation/streams/IStream.h"

#include <cstddef>

class CZIMemoryStream : public CZIStream {
public:
    CZIMemoryStream() = default;
    CZIMemoryStream(const void* data, size_t size) { Open(data, size); }

    // Closes any open block, then reads exactly size bytes from data.
    void Open(const void* data, size_t size);
    void Close();
};
