// Arbitrary values for the six parameters an instance reads from its page
// (any bytes; a NUL ends a value where the browser's C string would), read
// as the instance reads them; and arbitrary text, NULs included, through
// the background colour parser. Whatever the page says, the rate and the
// multisample bounds end up within their clamps.
#include "host/Arguments.h"
#include "host/PageParameters.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static const char* const kNames[] = {"Windowless",     "HardwareAccel",  "TargetFrameRate",
                                         "MinHWAASamples", "MaxHWAASamples", "BackgroundColor"};
    std::vector<std::string> values;
    std::vector<const char*> names, texts;
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < count; ++i) {
        names.push_back(kNames[in.ConsumeIntegralInRange<size_t>(0, 5)]);
        values.push_back(in.ConsumeRandomLengthString(64));
    }
    for (const std::string& v : values) texts.push_back(v.c_str());
    CZArguments arguments(static_cast<int16_t>(count), names.data(), texts.data());
    CZPageParameters parameters;
    parameters.Read(arguments);
    if (!(parameters.targetFrameRate >= 0.01f && parameters.targetFrameRate <= 100.0f)) __builtin_trap();
    if (parameters.minSamples < 0 || parameters.maxSamples > 256 ||
        parameters.minSamples > parameters.maxSamples)
        __builtin_trap();

    const std::string colour = in.ConsumeBytesAsString(in.remaining_bytes());
    uint32_t rgb = 0;
    (void)CZPageParameters::ParseBackgroundColor(colour, rgb);
    return 0;
}
