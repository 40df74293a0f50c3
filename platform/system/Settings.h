#pragma once
// Per-user settings kept the way a registry keeps them: keys named by a
// path of components separated by '\' ("Software\Maker\Product"), each key
// holding named values of a type number and bytes. The keys live in one
// small text file of this user, $XDG_CONFIG_HOME/varnel3d/settings
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute).
//
// The file is read afresh by every call and every change is written to a
// new file that is renamed into place, so a reader never sees half a file
// and a crash never leaves one. A missing, unreadable or malformed file
// holds no keys; the next change replaces it with a sound one.
//
// Key paths and value names compare without regard to ASCII case, as
// registry names do. A key exists when it was created or holds a key below
// it.
//
// The file, one entry a line ('#' lines and blank lines are ignored):
//   [Software\Maker\Product]        a key
//   Name = 3:0a0b0c                 a value of the key above: type, then its bytes in hex
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The largest settings file: a larger one is malformed, and a change that
// would make one fails.
inline constexpr size_t kSettingsMaxFileSize = 64 * 1024;

// Value types, numbered as the registry numbers them.
inline constexpr uint32_t kSettingBinary = 3;

struct ZSettingValue {
    std::string name;
    uint32_t type = kSettingBinary;
    std::vector<uint8_t> data;
};

struct ZSettingKey {
    std::string path;
    std::vector<ZSettingValue> values;
};

// Every key and value a settings file holds.
struct ZSettingsContents {
    std::vector<ZSettingKey> keys;

    // The key of exactly this path, or null.
    const ZSettingKey* FindKey(std::string_view path) const;
    ZSettingKey* FindKey(std::string_view path);
    // The key exists itself or holds a key below it.
    bool KeyExists(std::string_view path) const;
};

// Reads the file's text: false (and nothing in `out`) when any line is
// malformed or the text is larger than a settings file can be.
bool ZParseSettings(std::string_view text, ZSettingsContents& out);
// The file's text for the contents.
std::string ZFormatSettings(const ZSettingsContents& contents);
// A key path of non-empty components without control characters or ']';
// a value name is a non-empty text without control characters, '=' or a
// leading '[' or '#', and without blanks at its ends.
bool ZIsSettingKeyPath(std::string_view path);
bool ZIsSettingValueName(std::string_view name);

class CZSettingsStore {
public:
    // The store of this user's settings file; it holds no keys when no
    // location for the file can be found.
    CZSettingsStore();
    // The store of a file of one's choosing.
    explicit CZSettingsStore(std::string path) : m_path(std::move(path)) {}

    // $XDG_CONFIG_HOME/varnel3d/settings, else $HOME/.config/varnel3d/settings;
    // empty when neither variable gives an absolute folder.
    static std::string UserFilePath();
    const std::string& GetPath() const { return m_path; }
    bool IsAvailable() const { return !m_path.empty(); }

    bool KeyExists(std::string_view path) const;
    // Creates the key (and the keys above it) when missing; false when the
    // path is not a key path or the file could not be written.
    bool CreateKey(std::string_view path);
    // A value of an existing key: false when the key or the value is missing.
    bool ReadValue(std::string_view path, std::string_view name, uint32_t& type,
                   std::vector<uint8_t>& data) const;
    // Sets a value of an existing key: false when the key is missing, the
    // name is not a value name or the file could not be written (or would
    // grow too large).
    bool WriteValue(std::string_view path, std::string_view name, uint32_t type,
                    std::span<const uint8_t> data);

    // What the file holds now (nothing when it is missing or malformed).
    ZSettingsContents Load() const;

private:
    bool Save(const ZSettingsContents& contents) const;

    std::string m_path;
};
