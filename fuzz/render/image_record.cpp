// Feeds arbitrary bytes to an image's stream record, then, when asked, the
// bytes left over to its data part 2; then works the image it built: its
// sizes, colours and samples, and a write of both records. The first byte
// selects the form: bits 0 to 2 the stream version (1.0.800, 1.0.802,
// 1.5.110, 1.5.115, 3.0.1, 3.0.14, then the current one), bit 3 data part 2
// exists, bit 4 the rest of the input is read as data part 2.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "render/media/Image.h"

#include <cstddef>
#include <cstdint>

namespace {

// A framework with a view manager, whose texture cache the images use.
CZFramework& Framework() {
    static CZFramework* framework = [] {
        auto* fw = new CZFramework(false, false);
        fw->Build();
        return fw;
    }();
    return *framework;
}

constexpr int16_t kVersions[8][3] = {{1, 0, 800}, {1, 0, 802}, {1, 5, 110}, {1, 5, 115},
                                     {3, 0, 1},   {3, 0, 14},  {5, 0, 7},   {5, 0, 7}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const int16_t* version = kVersions[selector & 7];
    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    in.SetVersion(version[0], version[1], version[2], 0);

    CZImage image;
    image.SetFramework(&Framework());
    image.SetDataFlags(static_cast<uint8_t>((selector & 8) ? 6 : 2));
    const int32_t result = image.ReadData(in);
    if (result >= 0 && (selector & 16)) (void)image.ReadPartData(in, 2, 0, 0);

    (void)image.GetWidth();
    (void)image.GetHeight();
    (void)image.IsLoaded();
    CZColor color;
    image.GetAverageColor(color, false);
    bool hasAlpha = false;
    image.SampleColor(0.3, 0.7, true, false, true, color, hasAlpha);
    CZVector2 range;
    image.GetVct2(CZImage::kTransparencyParam, 0, range);

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)image.WriteData(out);
    uint8_t flag = 0;
    (void)image.WritePartData(out, 2, 0, 0, flag);
    return 0;
}
