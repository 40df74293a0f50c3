#pragma once
// CZIStream: reads what CZOStream writes. Every read answers 7, or -4 when the
// byte source is in its failed state afterwards: reading past the end of the
// data fails, and a failed stream stays failed.
#include "foundation/runtime/Result.h"
#include "foundation/streams/ByteStream.h"
#include "foundation/streams/PersistContext.h"
#include "platform/system/PageMapping.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

class CZIStream : public CZPersistContext {
public:
    CZIStream();
    explicit CZIStream(std::unique_ptr<CZByteSource> source);
    ~CZIStream() override;

    // Fields of a block in memory are decoded in place; other sources copy
    // them out first. Both give the same values and the same failures.
    [[nodiscard]] int32_t ReadLong(int32_t& out) {
        if (m_memory) {
            const uint8_t* b = m_memory->Next(4);
            if (!b) return zr::kReadFail;
            out = static_cast<int32_t>(DecodeU32(b));
            return zr::kOk;
        }
        return ReadLongCopied(out);
    }
    // The little-endian 32-bit value at b.
    static uint32_t DecodeU32(const uint8_t* b) {
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    // The float whose little-endian 32-bit pattern is at b.
    static float DecodeF32(const uint8_t* b) { return std::bit_cast<float>(DecodeU32(b)); }
    [[nodiscard]] int32_t ReadFloat(float& out) {  // from its 32-bit pattern
        int32_t bits = 0;
        const int32_t result = ReadLong(bits);
        if (result == zr::kOk) out = std::bit_cast<float>(bits);
        return result;
    }
    [[nodiscard]] int32_t ReadUShort(uint16_t& out) {
        if (m_memory) {
            const uint8_t* b = m_memory->Next(2);
            if (!b) return zr::kReadFail;
            out = static_cast<uint16_t>(b[0] | b[1] << 8);
            return zr::kOk;
        }
        return ReadUShortCopied(out);
    }
    [[nodiscard]] int32_t ReadTag(uint16_t& out) { return ReadUShort(out); }
    [[nodiscard]] int32_t ReadBytes(void* buffer, int32_t n);
    [[nodiscard]] int32_t ReadBool(bool& out) {  // bit 0 of one byte
        uint8_t b = 0;
        const int32_t result = ReadByte(b);
        if (result == zr::kOk) out = (b & 1) != 0;
        return result;
    }
    [[nodiscard]] int32_t ReadByte(uint8_t& out) {
        if (m_memory) {
            const uint8_t* b = m_memory->Next(1);
            if (!b) return zr::kReadFail;
            out = *b;
            return zr::kOk;
        }
        return ReadRaw(&out, 1);
    }
    // The i-th output (from 0) is bit i of one byte.
    [[nodiscard]] int32_t ReadBools2(bool& b0, bool& b1) { return ReadBoolBits(b0, b1); }
    [[nodiscard]] int32_t ReadBools3(bool& b0, bool& b1, bool& b2) { return ReadBoolBits(b0, b1, b2); }
    [[nodiscard]] int32_t ReadBools4(bool& b0, bool& b1, bool& b2, bool& b3) {
        return ReadBoolBits(b0, b1, b2, b3);
    }
    [[nodiscard]] int32_t ReadBools5(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4) {
        return ReadBoolBits(b0, b1, b2, b3, b4);
    }
    [[nodiscard]] int32_t ReadBools6(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4, bool& b5) {
        return ReadBoolBits(b0, b1, b2, b3, b4, b5);
    }
    [[nodiscard]] int32_t ReadBools7(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4, bool& b5, bool& b6) {
        return ReadBoolBits(b0, b1, b2, b3, b4, b5, b6);
    }
    // 1, 2 or 4 bytes by the maximum, as written; zero-extended to 32 bits.
    [[nodiscard]] int32_t ReadCompactLong(uint32_t maximum, int32_t& out) {
        if (maximum <= 255) {
            uint8_t v = 0;
            const int32_t result = ReadByte(v);
            if (result == zr::kOk) out = v;
            return result;
        }
        if (maximum <= 65535) {
            uint16_t v = 0;
            const int32_t result = ReadUShort(v);
            if (result == zr::kOk) out = v;
            return result;
        }
        return ReadLong(out);
    }
    [[nodiscard]] int32_t ReadEntityRef(int32_t& out) { return ReadLong(out); }
    // Reads up to and including a NUL. text points into the stream's own buffer
    // (valid until the next string read) or is null when the text is empty.
    [[nodiscard]] int32_t ReadString(const char** text, int32_t& length);
    [[nodiscard]] int32_t ReadString(const char*& text, int32_t& length) { return ReadString(&text, length); }

    // Current read position, -1 when failed.
    int64_t Tell() const {
        if (m_memory) return m_memory->Tell();
        return m_source ? m_source->Tell() : -1;
    }
    [[nodiscard]] int32_t Seek(int64_t position);
    // Bytes left before the end of the source, -1 when unknown. Readers check
    // counts taken from the data against it before allocating.
    int64_t BytesRemaining() const {
        if (m_memory) return static_cast<int64_t>(m_memory->Left());
        return BytesRemainingOfSource();
    }
    // The next n bytes in place, skipping them; null when the source cannot
    // lend its memory or fewer than n bytes remain (the stream then fails).
    const uint8_t* GetDirectData(int64_t n) {
        if (m_lendsMemory) return n < 0 ? nullptr : m_memory->Take(static_cast<size_t>(n));
        return GetDirectDataOther(n);
    }

    // The caller has decoded the first n bytes of the block of `blockBytes`
    // at p, lent by GetDirectData, and nothing reads them again: where the
    // stream allows it, the whole pages of the block up to their end go
    // back to the system, so that a large block decoded into arrays of its
    // own is not held twice. The block is read once front to back, so the
    // pages before p (the fields read before it, and a page p starts inside)
    // go too. Blocks shorter than a piece give nothing back: a section of
    // many small shapes would hand back a piece now and then, for nothing at
    // its peak, and the next download that reuses the section's memory
    // would fault it in anew.
    void ReleaseLentBytes(const uint8_t* p, size_t n, size_t blockBytes) {
        if (!m_lendsMemory || !m_releasesPages || blockBytes < kReleasePieceBytes || n > blockBytes) return;
        const uint8_t* begin = m_memory->Data();
        const uint8_t* end = begin + m_memory->Size();
        if (!begin || p < begin || p > end || n > static_cast<size_t>(end - p)) return;
        // What an earlier call gave back is not asked again: it gave back
        // every whole piece below the piece its end fell inside.
        const uint8_t* from = m_releasedTo > begin ? m_releasedTo : begin;
        const auto start = reinterpret_cast<uintptr_t>(from);
        const auto stop = reinterpret_cast<uintptr_t>(p + n);
        if (stop <= start) return;
        ZReleasePages(const_cast<uint8_t*>(from), stop - start);
        const uintptr_t piece = stop & ~uintptr_t{kReleasePieceBytes - 1};
        if (piece > start) m_releasedTo = from + (piece - start);
    }
    // Allows ReleaseLentBytes to give pages back: for a block the stream's
    // owner reads once, front to back (an inflated section).
    void AllowPageRelease(bool allow) { m_releasesPages = allow; }

    // Record framing.
    [[nodiscard]] int32_t ReadBeginTag() {
        uint16_t tag = 0;
        const int32_t result = ReadTag(tag);
        if (result != zr::kOk) return result;
        return tag == GetExpectedBeginTag() ? zr::kOk : zr::kReadFail;
    }
    [[nodiscard]] int32_t BeginChunkBody() {
        if (!GetLengthsOn()) {
            m_chunkStart = -1;
            m_chunkLength = -1;
            return zr::kOk;
        }
        const int32_t result = ReadChunkLength();
        if (result != zr::kOk) return result;
        NoteChunkStart();
        return zr::kOk;
    }
    [[nodiscard]] int32_t ReadChunkLength() { return ReadLong(m_chunkLength); }
    void NoteChunkStart() { m_chunkStart = Tell(); }
    [[nodiscard]] int32_t SkipToChunkEnd();
    [[nodiscard]] int32_t ReadEndTag() {
        uint16_t tag = 0;
        const int32_t result = ReadTag(tag);
        if (result == zr::kOk && tag != GetExpectedEndTag()) return zr::kReadFail;
        ClearExpectedTags();
        return result;
    }
    int32_t GetChunkStart() const { return static_cast<int32_t>(m_chunkStart); }
    int32_t GetChunkLength() const { return m_chunkLength; }

protected:
    void OpenSource(std::unique_ptr<CZByteSource> source);
    void CloseSource();
    CZByteSource* GetSource() const { return m_source.get(); }
    // A stream class whose memory block may be lent out says so after
    // opening it; others answer GetDirectData through GetDirectDataOther.
    void LendMemory(bool lend) { m_lendsMemory = lend && m_memory; }
    virtual const uint8_t* GetDirectDataOther(int64_t n);

private:
    [[nodiscard]] int32_t Result() const { return m_source && !m_source->Failed() ? zr::kOk : zr::kReadFail; }
    int64_t BytesRemainingOfSource() const;
    [[nodiscard]] int32_t ReadRaw(void* buffer, size_t n);
    [[nodiscard]] int32_t ReadLongCopied(int32_t& out);
    [[nodiscard]] int32_t ReadUShortCopied(uint16_t& out);
    // Output i is bit i, each a constant shift (they are read per record).
    template <typename... Bools>
    [[nodiscard]] int32_t ReadBoolBits(Bools&... outs) {
        uint8_t b = 0;
        const int32_t result = ReadByte(b);
        if (result != zr::kOk) return result;
        unsigned i = 0;
        ((outs = ((b >> i++) & 1) != 0), ...);
        return result;
    }

    std::unique_ptr<CZByteSource> m_source;
    // The source when it is a memory block (decoded in place), else null.
    CZMemoryByteSource* m_memory = nullptr;
    bool m_lendsMemory = false;
    bool m_releasesPages = false;
    // Below this every whole piece of the block was given back (ZReleasePages
    // gives back whole 2 MiB pieces: the one an end falls inside stays).
    static constexpr size_t kReleasePieceBytes = size_t{2} << 20;
    const uint8_t* m_releasedTo = nullptr;
    std::vector<char> m_stringBuffer;
    int64_t m_chunkStart = -1;
    int32_t m_chunkLength = -1;
};
