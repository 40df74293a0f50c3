#pragma once
// CZIStream: reads what CZOStream writes. Every read answers 7, or -4 when the
// byte source is in its failed state afterwards: reading past the end of the
// data fails, and a failed stream stays failed.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/PersistContext.h"

class CZIStream : public CZPersistContext {
public:
    CZIStream();
    explicit CZIStream(std::unique_ptr<CZByteSource> source);
    ~CZIStream() override;

    int32_t ReadLong(int32_t& out);
    int32_t ReadFloat(float& out);  // from its 32-bit pattern
    int32_t ReadUShort(uint16_t& out);
    int32_t ReadTag(uint16_t& out) { return ReadUShort(out); }
    int32_t ReadBytes(void* buffer, int32_t n);
    int32_t ReadBool(bool& out);  // bit 0 of one byte
    int32_t ReadByte(uint8_t& out);
    // The i-th output (from 0) is bit i of one byte.
    int32_t ReadBools2(bool& b0, bool& b1) { return ReadBoolBits({&b0, &b1}); }
    int32_t ReadBools3(bool& b0, bool& b1, bool& b2) { return ReadBoolBits({&b0, &b1, &b2}); }
    int32_t ReadBools4(bool& b0, bool& b1, bool& b2, bool& b3) { return ReadBoolBits({&b0, &b1, &b2, &b3}); }
    int32_t ReadBools5(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4) {
        return ReadBoolBits({&b0, &b1, &b2, &b3, &b4});
    }
    int32_t ReadBools6(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4, bool& b5) {
        return ReadBoolBits({&b0, &b1, &b2, &b3, &b4, &b5});
    }
    int32_t ReadBools7(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4, bool& b5, bool& b6) {
        return ReadBoolBits({&b0, &b1, &b2, &b3, &b4, &b5, &b6});
    }
    // 1, 2 or 4 bytes by the maximum, as written; zero-extended to 32 bits.
    int32_t ReadCompactLong(uint32_t maximum, int32_t& out);
    int32_t ReadEntityRef(int32_t& out) { return ReadLong(out); }
    // Reads up to and including a NUL. text points into the stream's own buffer
    // (valid until the next string read) or is null when the text is empty.
    int32_t ReadString(const char** text, int32_t& length);
    int32_t ReadString(const char*& text, int32_t& length) { return ReadString(&text, length); }

    // Current read position, -1 when failed.
    int64_t Tell() const;
    int32_t Seek(int64_t position);
    // Bytes left before the end of the source, -1 when unknown. Readers check
    // counts taken from the data against it before allocating.
    int64_t BytesRemaining() const;
    // The next n bytes in place, skipping them; null when the source cannot
    // lend its memory or fewer than n bytes remain.
    virtual const uint8_t* GetDirectData(int64_t n);

    // Record framing.
    int32_t ReadBeginTag();
    int32_t BeginChunkBody();
    int32_t ReadChunkLength();
    void NoteChunkStart() { m_chunkStart = Tell(); }
    int32_t SkipToChunkEnd();
    int32_t ReadEndTag();
    int32_t GetChunkStart() const { return static_cast<int32_t>(m_chunkStart); }
    int32_t GetChunkLength() const { return m_chunkLength; }

protected:
    void OpenSource(std::unique_ptr<CZByteSource> source);
    void CloseSource();
    CZByteSource* GetSource() const { return m_source.get(); }

private:
    int32_t Result() const { return m_source && !m_source->Failed() ? 7 : -4; }
    int32_t ReadRaw(void* buffer, size_t n);
    int32_t ReadBoolBits(std::initializer_list<bool*> outs);

    std::unique_ptr<CZByteSource> m_source;
    std::vector<char> m_stringBuffer;
    int64_t m_chunkStart = -1;
    int32_t m_chunkLength = -1;
};
