#include "framework/downloads/MediaURLResolver.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/text/TextPrefix.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// A scheme ("http:", "file:", "c:" ...): letters, digits, '+', '-', '.'
// before the first ':', starting with a letter.
bool HasScheme(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// A name that stays below the folder it is resolved in: relative, without
// a scheme or drive, without "..", without control characters. Separators
// become '/'.
bool ContainedName(std::string_view name, std::string& out) {
    out.clear();
    if (name.empty() || HasScheme(name) || name.find(':') != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view element = name.substr(start, end - start);
        if (element == "..") return false;
        for (const char c : element)
            if (static_cast<unsigned char>(c) < 0x20) return false;
        if (!element.empty() && element != ".") {
            if (!out.empty()) out += '/';
            out.append(element);
        }
        start = end + 1;
    }
    return !out.empty();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with every "%XX" escape (either case) replaced by its byte, as a
// browser reads a URL's path when it resolves it to a file.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool ZLocalSourceFolder(const char* sourceURL, CZFilePath& out) {
    out.Clear();
    if (!sourceURL || !*sourceURL) return false;
    CZFilePath path;
    if (ZStartsWithNoCase(sourceURL, "file:")) {
        if (ZFileUrlToPath(sourceURL, path) != zr::kOk) return false;
        // "file://server/share" names another machine's file.
        if (path.GetText()[0] != '/') return false;
    } else if (sourceURL[0] == '/' && sourceURL[1] != '/') {
        path.Set(sourceURL);
    } else {
        return false;
    }
    out.Set(path.GetText(), true);
    if (!out.IsSet()) out.Set("/");
    return true;
}

int32_t ZResolveMediaName(const char* sourceURL, const char* name, CZFilePath& out) {
    out.Clear();
    CZFilePath folder;
    std::string relative;
    if (!name || !ContainedName(name, relative) || !ZLocalSourceFolder(sourceURL, folder)) return zr::kFail;
    std::string full = folder.GetText();
    if (full.empty() || full.back() != '/') full += '/';
    full += relative;
    out.Set(full.c_str());
    return zr::kOk;
}

bool ZIsStreamDownloadURLAllowed(const char* sourceURL, const char* url) {
    if (!url || !*url) return false;
    const std::string_view text = url;
    if (ZStartsWithNoCase(text, "file:")) return ZIsLinkedMediaURLAllowed(sourceURL, url);
    if (HasScheme(text))
        return ZStartsWithNoCase(text, "http:") || ZStartsWithNoCase(text, "https:") ||
               ZStartsWithNoCase(text, "ftp:");
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    CZFilePath folder;
    if (!ZLocalSourceFolder(sourceURL, folder)) return true;
    // A browser reads "%2e%2e" as ".." and "%2f" or "%5c" as a separator, so
    // the name is tested as it will be read: decoded, and decoded again for
    // as long as escapes remain, each form staying inside the folder.
    std::string relative;
    std::string form(text);
    for (int pass = 0; pass < 8; ++pass) {
        if (!ContainedName(form, relative)) return false;
        // The path a browser resolves ends at a query or a fragment: "..?x"
        // names the parent folder.
        const std::string_view path = std::string_view(form).substr(0, form.find_first_of("?#"));
        if (!path.empty() && !ContainedName(path, relative)) return false;
        std::string decoded = PercentDecoded(form);
        if (decoded == form) return true;
        form = std::move(decoded);
    }
    return false;
}

bool ZIsLinkedMediaURLAllowed(const char* sourceURL, const char* url) {
    if (!url) return false;
    if (!ZStartsWithNoCase(url, "file:")) return true;
    CZFilePath path, folder;
    if (ZFileUrlToPath(url, path) != zr::kOk || !ZLocalSourceFolder(sourceURL, folder)) return false;
    const std::string_view text = path.GetText();
    std::string base = folder.GetText();
    if (base.empty() || base.back() != '/') base += '/';
    if (text.size() <= base.size() || text.substr(0, base.size()) != base) return false;
    std::string relative;
    return ContainedName(text.substr(base.size()), relative);
}
