// Arbitrary image requests and ray-tracing quality arguments, as a
// page writes them after "ZGetImageStream_JPEG" and "ForceRayTracingRedraw":
// the request reader answers 7 or -1 and keeps what it read within its
// rules; the quality argument reaches a framework without a ray tracer and
// answers -1 or 5555; the image-quality command keeps a code of 0 ... 3.
#include "framework/web/WebPageCommands.h"
#include "fuzz/WebFuzzWorld.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWebFuzzWorld world;
    FuzzedDataProvider in(data, size);
    const std::string request = in.ConsumeRandomLengthString(512);
    const std::string argument = in.ConsumeRandomLengthString(128);
    const std::string quality = in.ConsumeRemainingBytesAsString();

    ZImageRequest read;
    const int32_t r = ZParseImageRequest(request.c_str(), read);
    if (r != 7 && r != -1) std::abort();
    if (r == 7) {
        if (read.sampling < 1) std::abort();
        if (read.offscreen < -1 || read.offscreen > 1) std::abort();
        // "Size=" keeps each side within 1 ... 2048; the comma form is bounded
        // only when rendering.
        if (!read.commaForm && read.hasSize &&
            (read.width < 1 || read.width > 2048 || read.height < 1 || read.height > 2048))
            std::abort();
    }

    CZWebPageCommands& pages = world.fw.WebIntegration().PageImages();
    const int32_t q = pages.SetRayTracingQuality(argument.c_str(), world.fw);
    if (q != -1 && q != 5555) std::abort();
    const std::string command = "ForceRayTracingRedraw" + argument;
    if (pages.RunFunction("ZFunction", command.c_str(), world.fw) != q) std::abort();

    if (pages.RunFunction("ZFunctionSetImageQuality", quality.c_str(), world.fw) != 7) std::abort();
    const int32_t code = world.fw.WebIntegration().GetImageQuality();
    if (code < 0 || code > 3) std::abort();
    return 0;
}
