/*
 * Breaks values into little-endian bytes and sends them through WriteRaw to one sink, whose failed
 * state decides the result. A record is its begin tag, a 4-byte length when lengths are on, the
 * payload and the end tag. The length is known only at the end, so a zero holds its place until
 * the stream seeks back to fill it in. The stream holds one chunk start and one pair of expected
 * tags, and a second WriteRecordBegin replaces them.
 */
#include "foundation/streams/OStream.h"

#include "foundation/runtime/Result.h"

#include <cstring>

int32_t CZOStream::WriteRaw(const void* data, size_t n) {
    if (!m_sink) return zr::kWriteFail;
    m_sink->Write(data, n);
    return Result();
}

int32_t CZOStream::WriteLong(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return WriteRaw(bytes, 4);
}

int32_t CZOStream::WriteFloat(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteLong(bits);
}

int32_t CZOStream::WriteUShort(uint32_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return WriteRaw(bytes, 2);
}

// A null pointer is accepted with a count of 0; the answer is then the state of the sink.
int32_t CZOStream::WriteBytes(const void* data, int32_t n) {
    if (n < 0 || (n > 0 && !data)) return zr::kWriteFail;
    return WriteRaw(data, static_cast<size_t>(n));
}

int32_t CZOStream::WriteByte(int32_t value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    return WriteRaw(&byte, 1);
}

// {true, false, true} gives 1 | 4 = 5.
int32_t CZOStream::WriteBoolBits(std::initializer_list<bool> bits) {
    int32_t byte = 0, i = 0;
    for (bool b : bits) byte |= (b ? 1 : 0) << i++;
    return WriteByte(byte);
}

// The maximum, not the value, picks the width, so the reader must pass the same maximum. With 300,
// the value 5 takes two bytes.
int32_t CZOStream::WriteCompactLong(uint32_t maximum, int32_t value) {
    if (maximum <= 255) return WriteByte(value);
    if (maximum <= 65535) return WriteUShort(static_cast<uint32_t>(value));
    return WriteLong(value);
}

int32_t CZOStream::WriteString(const char* text) {
    if (text) {
        for (; *text; ++text) {
            if (WriteRaw(text, 1) != zr::kOk) return zr::kWriteFail;
        }
    }
    return WriteRaw("", 1);
}

int64_t CZOStream::Tell() const {
    return m_sink ? m_sink->Tell() : -1;
}

bool CZOStream::SeekTo(int64_t position) {
    return m_sink && m_sink->Seek(position);
}

int32_t CZOStream::PatchChunkLength() {
    const int64_t end = Tell();
    // A start below 4 has no room for a length field before it; this also catches the -1 of an
    // unset start.
    if (end < 0 || m_chunkStart < 4) return zr::kWriteFail;
    // With the payload from 10 to 30, the value 20 goes to offset 6 and writing resumes at 30.
    if (SeekTo(m_chunkStart - 4)) {
        // A failed write or seek fails the sink: Result() tells.
        (void)WriteLong(static_cast<int32_t>(end - m_chunkStart));
        SeekTo(end);
    }
    return Result();
}

// Takes the field's position from the caller and leaves m_chunkStart alone, so it can serve
// lengths that enclose other chunks.
int32_t CZOStream::PatchLengthAt(int64_t position) {
    const int64_t end = Tell();
    if (end < 0) return zr::kWriteFail;
    if (SeekTo(position)) {
        // A failed write or seek fails the sink: Result() tells.
        (void)WriteLong(static_cast<int32_t>(end - position - 4));
        SeekTo(end);
    }
    return Result();
}

int32_t CZOStream::WriteLongAt(int64_t position, int32_t value) {
    const int64_t end = Tell();
    if (end < 0) return zr::kWriteFail;
    if (!SeekTo(position)) return zr::kWriteFail;
    if (WriteLong(value) != zr::kOk) return zr::kWriteFail;
    return SeekTo(end) ? zr::kOk : zr::kWriteFail;
}

int32_t CZOStream::WriteRecordBegin(uint16_t beginTag, uint16_t endTag) {
    SetExpectedTags(beginTag, endTag);
    int32_t result = WriteTag(beginTag);
    if (result != zr::kOk) return result;
    if (GetLengthsOn()) {
        result = WriteLong(0);
        // Must follow the placeholder, because PatchChunkLength writes to the 4 bytes before the
        // noted start.
        NoteChunkStart();
    } else {
        m_chunkStart = -1;
    }
    return result;
}

int32_t CZOStream::WriteRecordEnd() {
    if (GetLengthsOn()) {
        // Patched before the end tag is written, so the length does not include that tag.
        const int32_t result = PatchChunkLength();
        if (result != zr::kOk) return result;
    }
    const int32_t result = WriteTag(GetExpectedEndTag());
    ClearExpectedTags();
    return result;
}
