// Any bytes as a settings file: a text that parses formats to a text that
// parses to the same keys and values, and lookups of any name are safe.
#include "platform/system/Settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool Same(const ZSettingsContents& a, const ZSettingsContents& b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (size_t i = 0; i < a.keys.size(); ++i) {
        const ZSettingKey &x = a.keys[i], &y = b.keys[i];
        if (x.path != y.path || x.values.size() != y.values.size()) return false;
        for (size_t k = 0; k < x.values.size(); ++k)
            if (x.values[k].name != y.values[k].name || x.values[k].type != y.values[k].type ||
                x.values[k].data != y.values[k].data)
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ZSettingsContents contents;
    if (!ZParseSettings(text, contents)) {
        if (!contents.keys.empty()) __builtin_trap();
        return 0;
    }
    for (const ZSettingKey& key : contents.keys) {
        if (!ZIsSettingKeyPath(key.path) || !contents.KeyExists(key.path)) __builtin_trap();
        for (const ZSettingValue& value : key.values)
            if (!ZIsSettingValueName(value.name)) __builtin_trap();
    }
    // A store never writes a text beyond the limit; every other one reads back.
    const std::string formatted = ZFormatSettings(contents);
    ZSettingsContents again;
    if (formatted.size() <= kSettingsMaxFileSize &&
        (!ZParseSettings(formatted, again) || !Same(contents, again)))
        __builtin_trap();
    // Every line of the input as a key path to look up.
    for (size_t at = 0; at < size;) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = size;
        (void)contents.KeyExists(text.substr(at, end - at));
        at = end + 1;
    }
    return 0;
}
