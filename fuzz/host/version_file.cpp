// A version-file stream of any bytes, in chunks of any sizes, through the
// checker: it takes exactly the first 16 bytes, is complete exactly when
// they have come, asks at most once and only on the write that completes
// them; the numbers of any text are read as strtol reads them, clamped.
#include "host/UpgradeChecker.h"
#include "platform/windows/MessageBoxService.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int g_questions = 0;

int32_t CountQuestion(void*, const char*, const char*, uint32_t) {
    ++g_questions;
    return zmb::kIdYes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ZSetMessageBoxHandler(CountQuestion, nullptr);
    g_questions = 0;
    // The first byte picks the chunk sizes: 1 to 20 bytes, cycling.
    const size_t step = data[0] % 20 + 1;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    CZUpgradeChecker_NP checker;
    size_t at = 0, taken = 0;
    int completingWrites = 0;
    while (at < length) {
        const size_t n = std::min(step + at % 3, length - at);
        const bool wasComplete = checker.IsComplete();
        int32_t consumed = -1;
        const int32_t result = checker.OnData(static_cast<int32_t>(n), stream + at, consumed);
        if (consumed < 0 || static_cast<size_t>(consumed) > n) __builtin_trap();
        if (wasComplete && (consumed != 0 || result != 7)) __builtin_trap();
        if (!wasComplete && checker.IsComplete()) ++completingWrites;
        if (result != (checker.IsComplete() ? 7 : 0)) __builtin_trap();
        taken += static_cast<size_t>(consumed);
        at += n;
    }
    if (taken != std::min<size_t>(length, 16) || checker.IsComplete() != (length >= 16)) __builtin_trap();
    if (completingWrites > 1 || g_questions > completingWrites) __builtin_trap();
    const bool newer = checker.IsComplete() && ZIsNewerVersion(checker.GetVersion(), kPlayerVersion);
    if (g_questions != (newer ? 1 : 0)) __builtin_trap();

    // The numbers of the whole input as one text, against strtol's reading
    // of the same text clamped to 16 bits.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::array<int16_t, 4> expected{};
    const char* p = text.c_str();
    for (int16_t& n : expected) {
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        if (end == p) break;
        n = static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
        p = end;
    }
    if (ZParseVersionNumbers(text.c_str()) != expected) __builtin_trap();
    ZSetMessageBoxHandler(nullptr, nullptr);
    return 0;
}
