// Feeds arbitrary bytes to the glyph outline readers: the native outline
// record of the font layer, the outline's stream form, and the 3D text's
// record with its outlines, then works what they built (flattening,
// bridging, the mesh, writing). The first byte selects the reader (its low
// three bits): 0-2 the native record, 3-4 one outline, 5 a current text
// record, 6 an old one (version 1.0.823, or 1.5.112 with bit 3 set), 7 a
// main record announcing a part 2 record followed by that part. Text
// records build real meshes and labels, which cost far more than reading:
// each character of the text is a glyph of the system font flattened,
// bridged and triangulated, some hundreds of faces at the finest quality,
// so a hundred characters are a mesh of forty thousand faces and two
// seconds a run. They are taken up to 128 bytes, which holds every field
// and a few dozen characters or a few outlines. Mesh drawing and copying
// belong to the mesh's own target.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/text/GlyphFont.h"
#include "geometry/text/TextGeom.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The recording port without its text records, which would cost more than
// everything under test.
class CZQuietPort : public CZRecordingPort {
public:
    void Vertex3f(float, float, float) override { ++vertices; }
    void SetColor(float, float, float, float) override {}
    void SetColorV(const CZColor&) override {}
    void SetPointSize(float) override {}
    void BeginLines() override {}
    void BeginPoints() override {}
    void BeginTriangleFan() override {}
    void End() override {}
    void DrawTextBitmap(const ZTextBitmap&, float, float, float) override { ++vertices; }
    int64_t vertices = 0;
};

// The point size the target's labels are drawn at, at most.
constexpr int32_t kLabelPoints = 24;

void WorkOutline(const CZGlyphOutline& outline) {
    (void)outline.CountNodes();
    (void)outline.CountOuterContours();
    CZGlyphOutline flat;
    outline.CopyFlattened(flat, 13.0f / 2048);
    flat.BridgeHoles();
    (void)flat.CountNodes();
    CZOMemoryStream out;
    (void)outline.Write(out);
    (void)flat.Write(out);
}

void WorkText(CZTextGeom& text) {
    { CZGeometryLock lock(text, zgeom::kDraw); }
    (void)text.GetBoundingBox();
    if (text.IsBitmapMode()) {
        CZQuietPort port;
        CZDrawContext context;
        text.Draw(nullptr, &context, port);
        context.renderMode = 2;
        text.Draw(nullptr, &context, port);
    }
    for (int32_t i = 0; i < text.GetOutlineCount(); ++i) WorkOutline(text.GetOutline(i));
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    (void)text.WriteData(out);
    uint8_t flag = 0;
    (void)text.WritePartData(out, 2, 0, 1, flag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0] & 7;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;

    if (selector <= 2) {
        CZGlyphFont font;
        font.orientation = length > 0 ? 1 + (body[0] & 1) : 2;
        font.metrics.cellIncX = 1000;
        CZGlyphOutline outline;
        ZParseGlyphOutline(font, static_cast<int32_t>(length), body, 1.0f / 2048, outline);
        WorkOutline(outline);
        return 0;
    }

    CZIMemoryStream in(body, length);
    in.SetPhase(2);
    in.SetVersion(5, 0, 7, 0);
    if (selector <= 4) {
        CZGlyphOutline outline;
        (void)outline.Read(in);
        WorkOutline(outline);
        return 0;
    }

    if (length > 128) return 0;
    if (selector == 6) {
        if (data[0] & 8) {
            in.SetVersion(1, 5, 112, 0);
        } else {
            in.SetVersion(1, 0, 823, 0);
        }
    }
    CZTextGeom text;
    text.SetDataFlags(selector == 7 ? CZEntity::kHasMainRecord | CZEntity::kHasPart2
                                    : CZEntity::kHasMainRecord);
    if (text.ReadData(in) >= 0 && selector == 7) (void)text.ReadPartData(in, 2, 0, 1);
    // A label may be rendered up to a thousand pixels high, tens of
    // megabytes of pixels filled for each of the drawings below; the
    // record's size has been rendered once by the read.
    if (text.IsBitmapMode())
        text.SetLong(ztextparam::kPointSize, 0, std::clamp(text.GetPointSize(), -kLabelPoints, kLabelPoints));
    WorkText(text);
    return 0;
}
