/*
 * Narrows the text step by step and refuses it at the first test it fails: trimming, the character
 * check, removal of a URL's scheme, then the cut to the last path element. Only the extension that
 * remains is compared with the list of the wanted kind.
 */
#include "foundation/streams/MediaFileName.h"

#include "platform/system/UrlTest.h"

#include <string>
#include <string_view>

namespace {
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Each entry ends in '|', so a key that also ends in '|' matches only at the end of an entry:
// "jp|" is not found within ".jpg|".
std::string_view ExtensionList(int32_t kind) {
    switch (kind) {
        case kMediaStream:
            return ".ivx|";
        case kMediaImage:
            return ".jpg|.jpeg|.png|.gif|.bmp|.tif|.tiff|";
        case kMediaMovie:
            return ".mov|.avi|.mpg|.mpeg|.gif|.swf|.mp4|.mng|.rm|.wmv|";
        case kMediaSound:
            return ".mp3|.wav|.mid|.midi|.wma|.aif|.aiff|.aac|.ra|.iff|.mpa|";
        default:
            return {};
    }
}
}  // namespace

bool ZIsMediaFileName(const char* text, int32_t mediaKind) {
    if (!text) return false;
    const std::string trimmed(Trim(text));
    if (trimmed.empty() || trimmed.size() > 8192) return false;
    // Bytes from 128 up fail either way: as negative values where char is signed, above 126 where
    // it is not.
    for (const char c : trimmed)
        if (c < 32 || c > 126) return false;

    std::string_view path = trimmed;
    const size_t sep = path.find("://");
    if (sep != std::string_view::npos) {
        if (path.find("://", sep + 3) != std::string_view::npos || !ZIsUrl(trimmed.c_str())) return false;
        const std::string_view scheme = path.substr(0, sep);
        if (scheme != "file" && scheme != "http" && scheme != "https") return false;
        path = path.substr(sep + 3);
    }

    // A dot in a directory does not count: "a.png/readme" leaves "readme", which has no extension.
    const size_t nameStart = path.find_last_of("/:\\");
    const std::string_view name = nameStart == std::string_view::npos ? path : path.substr(nameStart + 1);
    // The extension is what follows the last '.', so the test is a plain
    // substring test: "peg" matches within ".jpeg|".
    const size_t dot = name.rfind('.');
    // A single character would match the tail of many entries, as "g|" does in ".jpg|".
    if (dot == std::string_view::npos || name.size() - dot - 1 < 2) return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    extension += '|';
    return ExtensionList(mediaKind).find(extension) != std::string_view::npos;
}
