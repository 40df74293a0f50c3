#pragma once
// Binary streams over local files: CZIFileStream reads a file through the
// stream operations of CZIStream, CZOFileStream writes one through those of
// CZOStream. Both sit on file-backed byte sources and sinks.
#include "foundation/streams/ByteStream.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <cstdint>

// Reads an open file. Size and position are those of the file; a read past
// its end copies nothing and fails the source.
class CZFileByteSource final : public CZByteSource {
public:
    CZFileByteSource(ZFilePtr file, int64_t size) : m_file(std::move(file)), m_size(size) {}
    bool Read(void* dst, size_t n) override;
    int64_t Tell() const override { return m_failed ? -1 : m_position; }
    bool Seek(int64_t position) override;
    int64_t Size() const override { return m_size; }

private:
    ZFilePtr m_file;
    int64_t m_size;  // -1 when the file is not a regular one
    int64_t m_position = 0;
};

// Writes an open file. Seeking goes back within what was written, and
// writing there overwrites it. Close flushes; a failed flush fails the sink.
class CZFileByteSink final : public CZByteSink {
public:
    explicit CZFileByteSink(ZFilePtr file) : m_file(std::move(file)) {}
    ~CZFileByteSink() override { Close(); }
    bool Write(const void* src, size_t n) override;
    int64_t Tell() const override { return m_failed ? -1 : m_position; }
    bool Seek(int64_t position) override;
    // Flushes and closes the file; false when anything written was lost.
    bool Close();

private:
    ZFilePtr m_file;
    int64_t m_position = 0;
    int64_t m_end = 0;  // bytes written so far
};

class CZIFileStream : public CZIStream {
public:
    static constexpr int32_t kOpenFailed = -12345;

    CZIFileStream() = default;
    ~CZIFileStream() override { Close(); }

    // Closes, then opens the file for binary reading (other readers and
    // writers may have it open too). 7, or -12345 with the stream closed
    // when the file cannot be opened or is a directory.
    [[nodiscard]] int32_t Open(const CZFilePath& path);
    // Closes the file and empties the path.
    void Close();
    bool IsOpen() const { return GetSource() != nullptr; }
    const CZFilePath& GetPath() const { return m_path; }

private:
    CZFilePath m_path;
};

class CZOFileStream : public CZOStream {
public:
    CZOFileStream() = default;
    // A destructor cannot report: writers call Close for the outcome.
    ~CZOFileStream() override { (void)Close(); }

    // Closes, then creates (or truncates) the file for binary writing. 7, or
    // -1 with the stream closed when it cannot be. The flag is not used.
    [[nodiscard]] int32_t Open(const CZFilePath& path, bool flag = false);
    // Flushes and closes the file and empties the path: 7, or -5 when a
    // write failed or the file could not be completed (the bytes did not all
    // reach it); also 7 when nothing was open.
    [[nodiscard]] int32_t Close();
    bool IsOpen() const { return GetSink() != nullptr; }
    const CZFilePath& GetPath() const { return m_path; }

private:
    CZFilePath m_path;
};
