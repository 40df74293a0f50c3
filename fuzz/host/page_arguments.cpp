// Arbitrary page attributes (names and values of any bytes, a NUL ending a
// text where the browser's C string would end) through the argument tree an
// instance builds from them, then every kind of look-up, by names the input
// gives and by the parameters an instance reads.
#include "foundation/text/String.h"
#include "host/Arguments.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 64);
    std::vector<std::string> texts;
    texts.reserve(2 * count);
    for (size_t i = 0; i < 2 * count; ++i) texts.push_back(in.ConsumeRandomLengthString(256));
    std::vector<const char*> names, values;
    for (size_t i = 0; i < count; ++i) {
        names.push_back(texts[2 * i].c_str());
        // A browser may hand an attribute without a value.
        values.push_back(texts[2 * i + 1].empty() && (i & 1) ? nullptr : texts[2 * i + 1].c_str());
    }
    const bool withValues = in.ConsumeBool();
    CZArguments arguments(static_cast<int16_t>(count), names.data(), withValues ? values.data() : nullptr);

    std::vector<std::string> keys = {"Windowless",
                                     "HardwareAccel",
                                     "TargetFrameRate",
                                     "MinHWAASamples",
                                     "MaxHWAASamples",
                                     "BackgroundColor",
                                     "src"};
    while (in.remaining_bytes() > 0) keys.push_back(in.ConsumeRandomLengthString(64));
    for (const std::string& key : keys) {
        CZString text;
        int32_t number = 0;
        float real = 0;
        bool flag = false;
        (void)arguments.GetString(key, text);
        (void)arguments.GetInt(key, number);
        (void)arguments.GetFloat(key, real);
        (void)arguments.GetBool(key, flag);
    }
    // Every attribute the page gave is found again by its own name.
    for (size_t i = 0; i < count; ++i) {
        CZString text;
        if (!arguments.GetString(names[i], text)) __builtin_trap();
    }
    return 0;
}
