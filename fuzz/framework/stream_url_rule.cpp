// The rule for the streams a stream may download, with the rule itself as
// the oracle: the first input byte picks the source (a local file, a local
// path, a web page), the rest is the URL a download action names. Whenever
// ZIsStreamDownloadURLAllowed lets a URL through for a local source, the URL
// is resolved here as a browser resolves it (percent escapes decoded, '\'
// read as '/', "." and ".." segments applied) and must name a file inside
// the source's folder; any scheme but http, https, ftp and file is refused.
#include "framework/downloads/MediaURLResolver.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr const char* kSources[] = {"file:///home/u/scene/main.ivx", "/home/u/scene/main.ivx",
                                    "http://site.test/scene/main.ivx", "file:///main.ivx"};
constexpr const char* kFolders[] = {"/home/u/scene", "/home/u/scene", nullptr, ""};

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The absolute path of a relative reference resolved against folder, or ""
// when it climbs above the root; query and fragment are not part of it.
std::string Resolve(const std::string& folder, std::string ref) {
    ref = ref.substr(0, ref.find_first_of("?#"));
    for (char& c : ref)
        if (c == '\\') c = '/';
    std::vector<std::string> parts;
    size_t start = 0;
    std::string base = ref.starts_with('/') ? std::string() : folder;
    for (size_t p = 1; p <= base.size(); ++p)
        if (p == base.size() || base[p] == '/') {
            parts.push_back(base.substr(start + 1, p - start - 1));
            start = p;
        }
    start = 0;
    while (start <= ref.size()) {
        size_t end = ref.find('/', start);
        if (end == std::string::npos) end = ref.size();
        const std::string seg = ref.substr(start, end - start);
        if (seg == "..") {
            if (parts.empty()) return "";
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out;
}

// Inside the folder, or the folder itself ("." with a query names it; it
// leads nowhere outside).
bool Inside(const std::string& folder, const std::string& path) {
    if (path == folder || (folder.empty() && path.empty())) return true;
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool StartsNoCase(const std::string& s, const char* p) {
    for (size_t i = 0; p[i]; ++i) {
        if (i >= s.size()) return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != p[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t which = data[0] % 4;
    const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
    if (url.find('\0') != std::string::npos) return 0;
    if (!ZIsStreamDownloadURLAllowed(kSources[which], url.c_str())) return 0;
    // A scheme as URLs spell one: a letter, then letters, digits, '+', '-'
    // or '.', up to the first ':'; anything else is a relative reference.
    const size_t colon = url.find(':');
    bool scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
    for (size_t i = 0; scheme && i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
    }
    if (scheme) {
        // A URL with a scheme: only these pass, and a file URL only inside
        // the folder of a local source.
        if (StartsNoCase(url, "http:") || StartsNoCase(url, "https:") || StartsNoCase(url, "ftp:")) return 0;
        if (!StartsNoCase(url, "file:") || !kFolders[which]) __builtin_trap();
        if (!StartsNoCase(url, "file://")) __builtin_trap();
        const std::string path = Resolve("", Decode(url.substr(7)));
        if (!Inside(kFolders[which], path)) __builtin_trap();
        return 0;
    }
    if (!kFolders[which]) return 0;  // the browser resolves it against the site
    // A reference of only a query or a fragment names the source itself.
    if (url.find_first_of("?#") == 0) return 0;
    // Decoded as often as escapes remain: whatever number of decodings the
    // reader of the URL applies, the file stays inside the folder.
    std::string form = url;
    for (int pass = 0; pass < 4; ++pass) {
        if (!Inside(kFolders[which], Resolve(kFolders[which], form))) __builtin_trap();
        const std::string next = Decode(form);
        if (next == form) break;
        form = next;
    }
    return 0;
}
