// Arbitrary text (any bytes up to a NUL, as a stream's or a page's text
// arrives) through both script-text filters and the alert a refused text
// becomes. A text safe to hand to the page from a stream is always a
// well-formed call as well; an alert is printable ASCII, its one string
// literal closes only at its end, and every backslash in it starts a
// complete escape.
#include "foundation/text/ScriptFilter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void CheckAlert(std::string_view message, const char* text) {
    const std::string alert = ZMakeScriptAlert(message, text);
    const std::string head = "alert(\"";
    const std::string tail = "\");";
    if (alert.size() < head.size() + tail.size() || alert.compare(0, head.size(), head) != 0 ||
        alert.compare(alert.size() - tail.size(), tail.size(), tail) != 0)
        __builtin_trap();
    const std::string_view body(alert.data() + head.size(), alert.size() - head.size() - tail.size());
    for (size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\'') __builtin_trap();
        if (c != '\\') continue;
        // "\n" after the message, else "\xHH".
        if (i + 1 < body.size() && body[i + 1] == 'n') {
            ++i;
            continue;
        }
        if (i + 3 >= body.size() || body[i + 1] != 'x' || !IsHex(body[i + 2]) || !IsHex(body[i + 3]))
            __builtin_trap();
        i += 3;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool call = ZIsScriptCall(text.c_str());
    const bool safe = ZIsSafeScriptCall(text.c_str());
    if (safe && !call) __builtin_trap();
    if (!call) CheckAlert(kScriptBlockedMessage, text.c_str());
    if (!safe) CheckAlert(kHyperlinkBlockedMessage, text.c_str());
    return 0;
}
