#pragma once
// CZOStream: writes the little-endian binary form of every persisted thing.
// Every write answers 7, or -5 when the byte sink is in its failed state
// afterwards (a failed stream stays failed).
#include "foundation/runtime/Result.h"
#include "foundation/streams/ByteStream.h"
#include "foundation/streams/PersistContext.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class CZOStream : public CZPersistContext {
public:
    CZOStream() = default;
    explicit CZOStream(std::unique_ptr<CZByteSink> sink) : m_sink(std::move(sink)) {}

    // Writes to the given sink from now on (the previous one is released).
    void Open(std::unique_ptr<CZByteSink> sink) { m_sink = std::move(sink); }
    void Close() { m_sink.reset(); }
    CZByteSink* GetSink() const { return m_sink.get(); }

    [[nodiscard]] int32_t WriteLong(int32_t value);
    [[nodiscard]] int32_t WriteFloat(float value);  // as its 32-bit pattern
    [[nodiscard]] int32_t WriteUShort(uint32_t value);
    [[nodiscard]] int32_t WriteTag(uint16_t tag) { return WriteUShort(tag); }
    [[nodiscard]] int32_t WriteBytes(const void* data, int32_t n);
    [[nodiscard]] int32_t WriteBool(bool value) { return WriteByte(value ? 1 : 0); }
    [[nodiscard]] int32_t WriteByte(int32_t value);
    // The i-th argument (from 0) goes to bit i of one byte.
    [[nodiscard]] int32_t WriteBools2(bool b0, bool b1) { return WriteBoolBits({b0, b1}); }
    [[nodiscard]] int32_t WriteBools3(bool b0, bool b1, bool b2) { return WriteBoolBits({b0, b1, b2}); }
    [[nodiscard]] int32_t WriteBools4(bool b0, bool b1, bool b2, bool b3) {
        return WriteBoolBits({b0, b1, b2, b3});
    }
    [[nodiscard]] int32_t WriteBools5(bool b0, bool b1, bool b2, bool b3, bool b4) {
        return WriteBoolBits({b0, b1, b2, b3, b4});
    }
    [[nodiscard]] int32_t WriteBools6(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5) {
        return WriteBoolBits({b0, b1, b2, b3, b4, b5});
    }
    [[nodiscard]] int32_t WriteBools7(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6) {
        return WriteBoolBits({b0, b1, b2, b3, b4, b5, b6});
    }
    // 1 byte when the maximum (as unsigned) is at most 255, 2 up to 65535, else 4.
    [[nodiscard]] int32_t WriteCompactLong(uint32_t maximum, int32_t value);
    // A stream index, -1 for none.
    [[nodiscard]] int32_t WriteEntityRef(int32_t index) { return WriteLong(index); }
    // The characters and one NUL; null or empty writes only the NUL.
    [[nodiscard]] int32_t WriteString(const char* text);

    // Current write position, -1 when failed.
    int64_t Tell() const;
    // Remembers the current position as the start of a chunk's payload.
    void NoteChunkStart() { m_chunkStart = Tell(); }
    // Writes the payload length since NoteChunkStart into the 4 bytes before it.
    [[nodiscard]] int32_t PatchChunkLength();
    // Writes (end - position - 4) into the 4-byte length field at position.
    [[nodiscard]] int32_t PatchLengthAt(int64_t position);
    // Writes a value at position and comes back.
    [[nodiscard]] int32_t WriteLongAt(int64_t position, int32_t value);

    // Record framing: sets the expected tags, writes the begin tag and, with
    // lengths on, a length placeholder; WriteRecordEnd patches the length,
    // writes the end tag and clears the expected tags.
    [[nodiscard]] int32_t WriteRecordBegin(uint16_t beginTag, uint16_t endTag);
    [[nodiscard]] int32_t WriteRecordEnd();

private:
    [[nodiscard]] int32_t Result() const { return m_sink && !m_sink->Failed() ? zr::kOk : zr::kWriteFail; }
    [[nodiscard]] int32_t WriteRaw(const void* data, size_t n);
    [[nodiscard]] int32_t WriteBoolBits(std::initializer_list<bool> bits);
    bool SeekTo(int64_t position);

    std::unique_ptr<CZByteSink> m_sink;
    int64_t m_chunkStart = -1;
};

// An output stream that collects its bytes in memory.
class CZOMemoryStream : public CZOStream {
public:
    explicit CZOMemoryStream(size_t limit = SIZE_MAX)
        : CZOStream(std::make_unique<CZMemoryByteSink>(limit)) {}
    const std::vector<uint8_t>& Bytes() const { return static_cast<CZMemoryByteSink*>(GetSink())->Bytes(); }
};
