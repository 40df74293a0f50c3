// Arbitrary text (any bytes up to a NUL, as a stream's or a page's text
// arrives) through both script-text filters. A text safe to hand to the page
// from a stream is always a well-formed call as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/ScriptFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool call = ZIsScriptCall(text.c_str());
    const bool safe = ZIsSafeScriptCall(text.c_str());
    if (safe && !call) __builtin_trap();
    return 0;
}
