/*
 * Splits, joins and converts path text, and opens, measures, deletes and reads the files it names.
 * The splitting rests on offsets: ZFileNameOffset finds where the name starts, and ZGetDirectory
 * and ZGetFileName cut there, each building its result apart before moving it into the output.
 * CZFilePath wraps these around one string. Sizes are taken from the open file handle, so they
 * belong to the same file that is then read.
 */
#include "foundation/streams/FilePath.h"

#include "foundation/runtime/Result.h"
#include "foundation/text/TextPrefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

namespace {
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}
bool IsNameSeparator(char c) {
    return c == '/' || c == '\\' || c == ':';
}
bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of text without its trailing '\' and '/'.
size_t TrimmedLength(const char* text, size_t length) {
    while (length > 0 && IsSeparator(text[length - 1])) --length;
    return length;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A Windows drive at the start of text: a letter, then ':' or '|', then a
// separator or the end.
bool IsDriveForm(const char* text) {
    // The tests stop at the first mismatch, so a text shorter than three characters is not read
    // past its NUL.
    return IsAsciiLetter(text[0]) && (text[1] == ':' || text[1] == '|') &&
           (text[2] == '\0' || IsSeparator(text[2]));
}

// Size of an open regular file, -1 for anything else.
int64_t RegularFileSize(FILE* f) {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}
}  // namespace

void CZFilePath::Set(const char* text, bool directoryOnly) {
    if (directoryOnly) {
        ZGetDirectory(text, m_text);
        return;
    }
    if (!text) {
        Clear();
        return;
    }
    m_text.Assign(text, static_cast<int32_t>(TrimmedLength(text, std::strlen(text))));
}

void CZFilePath::SetFromPath(const CZFilePath& other, bool directoryOnly) {
    if (&other == this && !directoryOnly) return;
    if (&other == this) {
        // Set would otherwise read from the very text it is replacing.
        const CZString copy(m_text);
        Set(copy.GetText(), true);
        return;
    }
    Set(other.GetText(), directoryOnly);
}

void CZFilePath::SetFromParts(const CZFilePath& directory, const char* name, const char* suffix) {
    CZString joined(directory.GetText());
    // The separator is added even to an empty directory: "/a.ivx" has the directory "", and
    // joining that with "a.ivx" gives "/a.ivx" back.
    joined.AppendChar('/');
    joined.AppendCStr(name ? name : "");
    joined.AppendCStr(suffix ? suffix : "");
    m_text = std::move(joined);
}

void CZFilePath::Clear() {
    if (m_text.HasBuffer()) m_text.Assign("", 0);
}

const char* CZFilePath::GetFileName() const {
    return GetText() + ZFileNameOffset(GetText());
}

const char* CZFilePath::GetExtension() const {
    return GetText() + ZExtensionOffset(GetText());
}

ZFilePtr CZFilePath::Open(const char* mode) const {
    if (!IsSet() || !mode) return nullptr;
    return ZFilePtr(std::fopen(GetText(), mode));
}

bool CZFilePath::Delete() const {
    return IsSet() && std::remove(GetText()) == 0;
}

int64_t CZFilePath::GetFileSize() const {
    const ZFilePtr f = Open("rb");
    if (!f) return 0;
    // On Linux a directory can be opened for reading too; it gives -1 here and so counts as 0.
    const int64_t size = RegularFileSize(f.get());
    return size < 0 ? 0 : size;
}

bool CZFilePath::Exists() const {
    return IsSet() && ::access(GetText(), F_OK) == 0;
}

int32_t ZFileNameOffset(const char* text) {
    if (!text) return 0;
    int32_t offset = 0;
    for (int32_t i = 0; text[i]; ++i)
        if (IsNameSeparator(text[i])) offset = i + 1;
    return offset;
}

int32_t ZExtensionOffset(const char* text) {
    if (!text) return 0;
    const char* dot = std::strrchr(text, '.');
    return static_cast<int32_t>(dot ? dot - text : static_cast<std::ptrdiff_t>(std::strlen(text)));
}

void ZGetDirectory(const char* text, CZString& out) {
    if (!text) {
        out.Assign("", 0);
        return;
    }
    // For "a/b/c.ivx" the name starts at 4 and trimming leaves 3, "a/b"; for "C:a.ivx" the ':' is
    // not trimmed, which leaves "C:".
    const size_t length = TrimmedLength(text, static_cast<size_t>(ZFileNameOffset(text)));
    CZString directory;  // built apart: text may point into out
    directory.Assign(text, static_cast<int32_t>(length));
    out = std::move(directory);
}

void ZGetFileName(const char* text, CZString& out) {
    if (!text) {
        out.Assign("", 0);
        return;
    }
    // Copied before out changes, since text may point into out.
    CZString name(text + ZFileNameOffset(text));
    out = std::move(name);
}

bool ZIsRelativePath(const char* text) {
    if (!text || !*text) return false;
    if (text[0] == '\\' || (text[0] == '/' && text[1] == '/')) return false;
    if (IsAsciiLetter(text[0]) && text[1] == ':') return false;
    // The ':' is part of each match, so a folder named "files" or "https" still counts as
    // relative.
    for (const char* scheme : {"file:", "ftp:", "http:", "https:"})
        if (ZStartsWithNoCase(text, scheme)) return false;
    return true;
}

int32_t ZFileUrlToPath(const char* url, CZFilePath& path) {
    if (!ZStartsWith(url, "file://")) return zr::kUnknownClass;
    const char* rest = url + 7;
    // "file:///C:/a" names a drive; "file:///home/a" keeps its root.
    if (rest[0] == '/' && IsDriveForm(rest + 1)) ++rest;
    // The old drive form "C|" (any '|' second, unless the path is rooted).
    const bool pipeDrive = rest[0] != '/' && rest[0] != '\0' && rest[1] == '|';
    CZString text;
    // Decoding only shortens the text, so its undecoded length plus one is enough.
    text.Reserve(static_cast<int32_t>(std::strlen(rest)) + 1);
    for (size_t i = 0; rest[i]; ++i) {
        char c = rest[i];
        if (i == 1 && pipeDrive) {
            c = ':';
        } else if (c == '%') {
            // In "a%20b" hi is 2 and lo is 0, which gives 0x20, and i moves past both digits. The
            // second digit is looked at only when the first is valid, so a '%' that ends the text
            // is not read past. An escape with a bad or missing digit is kept as written.
            const int hi = HexValue(rest[i + 1]);
            const int lo = hi < 0 ? -1 : HexValue(rest[i + 2]);
            if (lo >= 0 && (hi | lo) != 0) {
                c = static_cast<char>(hi * 16 + lo);
                i += 2;
            }
        }
        text.AppendChar(c);
    }
    // Set trims after the decoding, so a trailing separator written as %2F goes too.
    path.Set(text.GetText());
    return zr::kOk;
}

int32_t ZReadFileContents(const CZFilePath& path, size_t& size, std::unique_ptr<uint8_t[]>& data) {
    size = 0;
    data.reset();
    const ZFilePtr f = path.Open("rb");
    if (!f) return zr::kFail;
    const int64_t fileSize = RegularFileSize(f.get());
    if (fileSize <= 0 || static_cast<uint64_t>(fileSize) > SIZE_MAX) return zr::kFail;
    const size_t n = static_cast<size_t>(fileSize);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[n]);
    // The outputs stay empty until the whole file is in the buffer; a failed allocation or a short
    // read leaves them so.
    if (!buffer || std::fread(buffer.get(), 1, n, f.get()) != n) return zr::kFail;
    size = n;
    data = std::move(buffer);
    return zr::kOk;
}
