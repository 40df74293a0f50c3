#pragma once
// Local file paths: the path object CZFilePath and the free functions that
// split paths into directory, name and extension, tell relative references
// from absolute ones, turn file URLs into paths and read whole files.
//
// Separators are '/' and '\' (and ':' before a file name, as in "C:a.ivx");
// an extension begins at the last '.'. Paths are handed to the C library as
// they are, so on Linux only '/' separates directories.
#include "foundation/text/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct ZFileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using ZFilePtr = std::unique_ptr<FILE, ZFileCloser>;

class CZFilePath {
public:
    CZFilePath() = default;

    // With directoryOnly, the path becomes the text's directory
    // (ZGetDirectory); otherwise the text without its trailing '\' and '/'.
    // A null text empties the path.
    void Set(const char* text, bool directoryOnly = false);
    void SetFromPath(const CZFilePath& other, bool directoryOnly = false);
    // "directory/name suffix", the suffix (such as ".jpg") appended as it is.
    void SetFromParts(const CZFilePath& directory, const char* name, const char* suffix);

    bool IsSet() const { return !m_text.IsEmpty(); }
    // Empties the text, keeping its buffer.
    void Clear();
    // The path, "" when none is set.
    const char* GetText() const { return m_text.GetText(); }
    // Points into the text after its last '/', ':' or '\' (the whole text
    // when there is none).
    const char* GetFileName() const;
    // Points to the last '.' of the whole text, or to its end.
    const char* GetExtension() const;

    // fopen of the path with the mode; null when no path is set or it fails.
    ZFilePtr Open(const char* mode) const;
    // True when a path is set and the file was removed.
    bool Delete() const;
    // The size of the file in bytes; 0 when no path is set, the file cannot
    // be opened or is not a regular file.
    int64_t GetFileSize() const;
    // True when a path is set and something exists there.
    bool Exists() const;

private:
    CZString m_text;
};

// Index just after the last '/', ':' or '\' (0 when none or for null).
int32_t ZFileNameOffset(const char* text);
// Index of the last '.', or the text's length when there is none (the search
// does not stop at separators). 0 for null.
int32_t ZExtensionOffset(const char* text);
// The text before ZFileNameOffset, without trailing '\' and '/'.
void ZGetDirectory(const char* text, CZString& out);
// The text from ZFileNameOffset on; empty for null.
void ZGetFileName(const char* text, CZString& out);

// Whether a reference is relative to the page or folder it comes from. False
// for null or empty texts, texts starting with '\' or "//", drive-letter
// texts ("C:...") and texts starting with "file:", "ftp:", "http:" or
// "https:" in any letter case; true otherwise ("/models/a.ivx" is relative
// to the page's server).
bool ZIsRelativePath(const char* text);

// Turns a "file://" URL into a local path: 7, or -81 when the text does not
// start with "file://". "file:///home/u/a.ivx" gives "/home/u/a.ivx";
// "file:///C:/a" and "file:///C|/a" give "C:/a" (a '|' second in a path
// that is not rooted is the old drive form and becomes ':');
// "file://server/share/x" gives "server/share/x". Every %XX escape is
// decoded, except %00, which would cut the path short and stays as it is.
// Trailing separators are removed (CZFilePath::Set).
[[nodiscard]] int32_t ZFileUrlToPath(const char* url, CZFilePath& path);

// Reads a whole regular file in binary mode: 7 with a new buffer of the
// file's size; -1 with size 0 and no buffer when the file is empty, missing,
// cannot be opened or is read short.
[[nodiscard]] int32_t ZReadFileContents(const CZFilePath& path, size_t& size,
                                        std::unique_ptr<uint8_t[]>& data);
