#pragma once
// Seekable byte sources and sinks under the binary streams. Each keeps a
// sticky failed state: once a read or write fails, every later one fails too.
#include <cstddef>
#include <cstdint>
#include <vector>

class CZByteSource {
public:
    virtual ~CZByteSource() = default;
    // Reads exactly n bytes; a short read copies nothing and fails the source.
    virtual bool Read(void* dst, size_t n) = 0;
    bool Get(uint8_t& byte) { return Read(&byte, 1); }
    // Current position, -1 when failed.
    virtual int64_t Tell() const = 0;
    // Absolute seek; a position past the end fails the source.
    virtual bool Seek(int64_t position) = 0;
    // Total size in bytes, -1 when unknown.
    virtual int64_t Size() const = 0;
    bool Failed() const { return m_failed; }

protected:
    bool Fail() {
        m_failed = true;
        return false;
    }
    bool m_failed = false;
};

class CZByteSink {
public:
    virtual ~CZByteSink() = default;
    virtual bool Write(const void* src, size_t n) = 0;
    bool Put(uint8_t byte) { return Write(&byte, 1); }
    // Current position, -1 when failed.
    virtual int64_t Tell() const = 0;
    // Absolute seek within what has been written.
    virtual bool Seek(int64_t position) = 0;
    bool Failed() const { return m_failed; }

protected:
    bool Fail() {
        m_failed = true;
        return false;
    }
    bool m_failed = false;
};

// Reads a caller's memory block in place; the caller keeps it alive.
//
// The place reached is a pointer into the block, with the end of the room
// left beside it: a field read tests and moves one pointer. A failed source
// has no room left (its end is pulled back to where it failed), so the one
// test of a read of n > 0 bytes also refuses every read after a failure.
class CZMemoryByteSource final : public CZByteSource {
public:
    CZMemoryByteSource(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)),
          m_size(data ? size : 0),
          m_cur(m_data),
          m_end(m_data ? m_data + m_size : m_data) {}
    bool Read(void* dst, size_t n) override;
    int64_t Tell() const override { return m_failed ? -1 : static_cast<int64_t>(m_cur - m_data); }
    bool Seek(int64_t position) override;
    int64_t Size() const override { return static_cast<int64_t>(m_size); }
    // The next n bytes in place, skipping them; null (and failed) when fewer remain.
    const uint8_t* Take(size_t n) {
        if (m_failed || !m_data) return nullptr;
        if (n > Left()) {
            FailHere();
            return nullptr;
        }
        const uint8_t* at = m_cur;
        m_cur += n;
        return at;
    }
    // What Read does, without copying: the next n bytes in place, or null
    // (and failed) when fewer remain or the source has failed. A stream
    // decodes its fields straight from the block through it.
    const uint8_t* Next(size_t n) {
        if (n > Left() || (n == 0 && m_failed)) {
            FailHere();
            return nullptr;
        }
        const uint8_t* at = m_cur;
        m_cur += n;
        return at;
    }
    // Bytes left; 0 once failed.
    size_t Left() const { return static_cast<size_t>(m_end - m_cur); }
    // The block's first byte.
    const uint8_t* Data() const { return m_data; }

private:
    bool FailHere() {
        m_end = m_cur;
        return Fail();
    }

    const uint8_t* m_data;
    size_t m_size;
    const uint8_t* m_cur;  // the place reached
    const uint8_t* m_end;  // the end of the room left: the block's end, or m_cur once failed
};

// Collects written bytes in memory; an optional limit makes writes past it
// fail, as a full disk would.
class CZMemoryByteSink final : public CZByteSink {
public:
    explicit CZMemoryByteSink(size_t limit = SIZE_MAX) : m_limit(limit) {}
    bool Write(const void* src, size_t n) override;
    int64_t Tell() const override { return m_failed ? -1 : static_cast<int64_t>(m_pos); }
    bool Seek(int64_t position) override;
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    size_t m_limit;
};
