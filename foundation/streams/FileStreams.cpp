/*
 * Puts stdio files under the binary streams. Each Open closes what was open, opens the file, notes
 * its path and hands the file to a new source or sink. Source and sink keep their own position
 * beside that of stdio, move it only after the stdio call succeeded, and check bounds against it.
 * On output the outcome is settled in Close, since buffered bytes can still be lost as late as
 * fclose.
 */
#include "foundation/streams/FileStreams.h"

#include "foundation/runtime/Result.h"

#include <sys/stat.h>

#include <memory>
#include <utility>

bool CZFileByteSource::Read(void* dst, size_t n) {
    if (m_failed) return false;
    if (n == 0) return true;
    // With a known size m_position stays within it, so the difference is not negative and the cast
    // keeps its value. A size of -1 skips the test and leaves finding the end to fread.
    if (m_size >= 0 && (static_cast<uint64_t>(m_size - m_position) < n)) return Fail();
    if (std::fread(dst, 1, n, m_file.get()) != n) return Fail();
    m_position += static_cast<int64_t>(n);
    return true;
}

bool CZFileByteSource::Seek(int64_t position) {
    if (m_failed) return false;
    if (position < 0 || (m_size >= 0 && position > m_size) || fseeko(m_file.get(), position, SEEK_SET) != 0)
        return Fail();
    m_position = position;
    return true;
}

bool CZFileByteSink::Write(const void* src, size_t n) {
    if (m_failed || !m_file) return Fail();
    if (n == 0) return true;
    if (std::fwrite(src, 1, n, m_file.get()) != n) return Fail();
    m_position += static_cast<int64_t>(n);
    if (m_position > m_end) m_end = m_position;
    return true;
}

bool CZFileByteSink::Seek(int64_t position) {
    if (m_failed || !m_file) return Fail();
    if (position < 0 || position > m_end || fseeko(m_file.get(), position, SEEK_SET) != 0) return Fail();
    m_position = position;
    return true;
}

bool CZFileByteSink::Close() {
    // Once the file is closed, a further call repeats the earlier outcome.
    if (!m_file) return !m_failed;
    // fclose flushes what is buffered; its failure means lost bytes.
    if (std::fclose(m_file.release()) != 0) Fail();
    return !m_failed;
}

int32_t CZIFileStream::Open(const CZFilePath& path) {
    Close();
    ZFilePtr file = path.Open("rbe");
    if (!file) return kOpenFailed;
    struct stat st {};
    // On Linux fopen can open a directory for reading, so it is refused here.
    if (fstat(fileno(file.get()), &st) != 0 || S_ISDIR(st.st_mode)) return kOpenFailed;
    const int64_t size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
    m_path.SetFromPath(path);
    OpenSource(std::make_unique<CZFileByteSource>(std::move(file), size));
    return zr::kOk;
}

void CZIFileStream::Close() {
    CloseSource();
    m_path.Clear();
}

int32_t CZOFileStream::Open(const CZFilePath& path, bool) {
    (void)Close();  // a file left open is abandoned; its writer did not ask for its outcome
    ZFilePtr file = path.Open("wbe");
    if (!file) return zr::kFail;
    m_path.SetFromPath(path);
    CZOStream::Open(std::make_unique<CZFileByteSink>(std::move(file)));
    return zr::kOk;
}

int32_t CZOFileStream::Close() {
    int32_t result = zr::kOk;
    // The sink's own Close is called first for its outcome, which also covers a write that failed
    // earlier.
    if (auto* sink = dynamic_cast<CZFileByteSink*>(GetSink()); sink && !sink->Close())
        result = zr::kWriteFail;
    CZOStream::Close();
    m_path.Clear();
    return result;
}
