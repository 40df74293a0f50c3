/*
 * Turns a small text file into keys and values and back, and builds each store operation on that
 * pair. A read loads the whole file, looks up its key and drops the rest; a change loads, edits
 * the contents in memory and saves the whole text again. The path and name checks used before a
 * change are the same ones the parser applies, so what is saved can be read back. The store keeps
 * no state but its file path, and an empty path makes loads come out empty and saves fail.
 */
#include "platform/system/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace {

// Changes ASCII letters alone, whatever the locale, so the bytes of UTF-8 text compare exactly.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string Lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast keeps UTF-8 text allowed.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "type:hex" of a value line.
bool ParseValueText(std::string_view text, uint32_t& type, std::vector<uint8_t>& data) {
    const size_t colon = text.find(':');
    // Ten digits hold the largest type, 4294967295, and keep t far from overflowing 64 bits before
    // the range check below.
    if (colon == std::string_view::npos || colon == 0 || colon > 10) return false;
    uint64_t t = 0;
    for (char c : text.substr(0, colon)) {
        if (c < '0' || c > '9') return false;
        t = t * 10 + static_cast<uint64_t>(c - '0');
    }
    if (t > UINT32_MAX) return false;
    const std::string_view hex = text.substr(colon + 1);
    // Bytes come as digit pairs. No digits at all is an even count too, so "3:" is a value with no
    // bytes.
    if (hex.size() % 2 != 0) return false;
    data.clear();
    data.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        data.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    // type is set only on success, while data may already be cleared or partly filled when a bad
    // digit ends the parse.
    type = static_cast<uint32_t>(t);
    return true;
}

ZSettingValue* FindValue(ZSettingKey& key, std::string_view name) {
    for (ZSettingValue& v : key.values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

// Makes every missing folder of the path (but the last component), private to the user.
bool MakeFolders(const std::string& filePath) {
    // Starting at 1 skips the root slash. For "/home/u/.config/x" the folders are "/home",
    // "/home/u" and "/home/u/.config"; no slash follows the file name, so it is not made as a
    // folder.
    for (size_t at = filePath.find('/', 1); at != std::string::npos; at = filePath.find('/', at + 1)) {
        const std::string folder = filePath.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        // write may take fewer bytes than asked, so the next round goes on from where it stopped;
        // a call interrupted by a signal is simply repeated.
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Contents

const ZSettingKey* ZSettingsContents::FindKey(std::string_view path) const {
    for (const ZSettingKey& k : keys)
        if (SameName(k.path, path)) return &k;
    return nullptr;
}

ZSettingKey* ZSettingsContents::FindKey(std::string_view path) {
    for (ZSettingKey& k : keys)
        if (SameName(k.path, path)) return &k;
    return nullptr;
}

bool ZSettingsContents::KeyExists(std::string_view path) const {
    for (const ZSettingKey& k : keys) {
        const std::string_view p(k.path);
        if (SameName(p, path)) return true;
        // With "Software\Maker\Product" stored, "Software\Maker" exists but "Soft" does not,
        // because the character after the prefix must be a separator. The size test comes first to
        // keep that index in range.
        if (p.size() > path.size() && p[path.size()] == '\\' && SameName(p.substr(0, path.size()), path))
            return true;
    }
    return false;
}

// A ']' would end the key line early, and two separators in a row would make an empty component,
// which previous is kept to detect.
bool ZIsSettingKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
    char previous = 0;
    for (char c : path) {
        if (IsControl(c) || c == ']' || (c == '\\' && previous == '\\')) return false;
        previous = c;
    }
    return true;
}

// These rules keep a written line readable: the parser cuts at the first '=', trims blanks, and
// takes a leading '[' for a key and '#' for a comment.
bool ZIsSettingValueName(std::string_view name) {
    if (name.empty() || name.front() == '[' || name.front() == '#') return false;
    if (IsBlank(name.front()) || IsBlank(name.back())) return false;
    for (char c : name)
        if (IsControl(c) || c == '=') return false;
    return true;
}

// Builds the result in parsed and moves it to out only after the last line, so a failure at
// whatever line leaves out empty.
bool ZParseSettings(std::string_view text, ZSettingsContents& out) {
    out.keys.clear();
    if (text.size() > kSettingsMaxFileSize) return false;
    ZSettingsContents parsed;
    ZSettingKey* current = nullptr;
    // Names seen, lowered, so that a long file is checked for repeats in linear time.
    std::unordered_set<std::string> paths, names;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole, and the text is then emptied to end the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (char c : line)
            if (IsControl(c) && c != '\t') return false;
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // This also refuses a lone "[", so the line has at least two characters when the
            // brackets are cut off below.
            if (line.back() != ']') return false;
            const std::string_view path = line.substr(1, line.size() - 2);
            if (!ZIsSettingKeyPath(path) || !paths.insert(Lowered(path)).second) return false;
            parsed.keys.push_back(ZSettingKey{std::string(path), {}});
            // Adding a key may move the earlier ones in memory, so the pointer is taken anew after
            // each addition and the old one is dropped.
            current = &parsed.keys.back();
            // Value names need to be unique within their key only; two keys may both have a
            // "Name".
            names.clear();
            continue;
        }
        const size_t eq = line.find('=');
        // A value line above the first key has nowhere to go and makes the text malformed.
        if (!current || eq == std::string_view::npos) return false;
        ZSettingValue value;
        const std::string_view name = Trim(line.substr(0, eq));
        if (!ZIsSettingValueName(name) || !names.insert(Lowered(name)).second) return false;
        if (!ParseValueText(Trim(line.substr(eq + 1)), value.type, value.data)) return false;
        value.name = std::string(name);
        current->values.push_back(std::move(value));
    }
    out = std::move(parsed);
    return true;
}

// Writes without checking names or paths; callers must have validated them, or the text may not
// parse again.
std::string ZFormatSettings(const ZSettingsContents& contents) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "# Varnel 3D Viewer settings\n";
    for (const ZSettingKey& key : contents.keys) {
        text += '[';
        text += key.path;
        text += "]\n";
        for (const ZSettingValue& v : key.values) {
            text += v.name;
            text += " = ";
            text += std::to_string(v.type);
            text += ':';
            for (uint8_t b : v.data) {
                // The high half goes first, as ParseValueText expects: byte 10 becomes "0a".
                text += kHex[b >> 4];
                text += kHex[b & 15];
            }
            text += '\n';
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// The store

CZSettingsStore::CZSettingsStore() : m_path(UserFilePath()) {}

std::string CZSettingsStore::UserFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/varnel3d/settings";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/varnel3d/settings";
    return {};
}

// A missing file and a malformed one both come out as no keys, so callers need no error path of
// their own.
ZSettingsContents CZSettingsStore::Load() const {
    ZSettingsContents contents;
    if (m_path.empty()) return contents;
    FILE* file = std::fopen(m_path.c_str(), "rb");
    if (!file) return contents;
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
        // One block past the limit is enough for the parser to refuse the text by its size, so a
        // huge file is not read to its end.
        if (text.size() > kSettingsMaxFileSize) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || !ZParseSettings(text, contents)) contents.keys.clear();
    return contents;
}

bool CZSettingsStore::Save(const ZSettingsContents& contents) const {
    const std::string text = ZFormatSettings(contents);
    // A file that would be refused when read is not written.
    if (m_path.empty() || text.size() > kSettingsMaxFileSize || !MakeFolders(m_path)) return false;
    // The temporary file lies in the same folder as the real one, since rename replaces a file in
    // one step only within a file system.
    std::string temp = m_path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    // The bytes are flushed to disk before the rename, so the final name is not given to a file
    // whose contents are still unwritten.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is closed even when an earlier
    // step failed.
    ok = close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), m_path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool CZSettingsStore::KeyExists(std::string_view path) const {
    return ZIsSettingKeyPath(path) && Load().KeyExists(path);
}

bool CZSettingsStore::CreateKey(std::string_view path) {
    if (!ZIsSettingKeyPath(path)) return false;
    ZSettingsContents contents = Load();
    // A key that exists just because another lies below it counts as created, and the file is left
    // alone.
    if (contents.KeyExists(path)) return true;
    contents.keys.push_back(ZSettingKey{std::string(path), {}});
    return Save(contents);
}

bool CZSettingsStore::ReadValue(std::string_view path, std::string_view name, uint32_t& type,
                                std::vector<uint8_t>& data) const {
    if (!ZIsSettingKeyPath(path)) return false;
    ZSettingsContents contents = Load();
    ZSettingKey* key = contents.FindKey(path);
    ZSettingValue* value = key ? FindValue(*key, name) : nullptr;
    if (!value) return false;
    type = value->type;
    // The contents are a local copy of the file, so the bytes can be moved out instead of copied.
    data = std::move(value->data);
    return true;
}

bool CZSettingsStore::WriteValue(std::string_view path, std::string_view name, uint32_t type,
                                 std::span<const uint8_t> data) {
    if (!ZIsSettingKeyPath(path) || !ZIsSettingValueName(name)) return false;
    ZSettingsContents contents = Load();
    if (!contents.KeyExists(path)) return false;
    ZSettingKey* key = contents.FindKey(path);
    // The key exists through a key below it but has no entry of its own yet; it needs one to hold
    // the value.
    if (!key) {
        contents.keys.push_back(ZSettingKey{std::string(path), {}});
        key = &contents.keys.back();
    }
    ZSettingValue* value = FindValue(*key, name);
    if (!value) {
        key->values.push_back(ZSettingValue{std::string(name), type, {}});
        value = &key->values.back();
    }
    value->type = type;
    value->data.assign(data.begin(), data.end());
    return Save(contents);
}
