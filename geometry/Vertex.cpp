/*
 * Maps parameter ids to the mark bits of a vertex's extra record and reads vertex fields from a
 * stream. Read takes the wanted groups in the fixed order position, colour, texture coordinate,
 * and leaves the colour to ZReadColorFields.
 */
#include "geometry/Vertex.h"

#include "foundation/IStream.h"
#include "foundation/Result.h"

uint8_t zvertexmark::BitOf(CZParamID id) {
    switch (id) {
        case zparam::kAny:
            return kWhole;
        case 10300002:
            return kPosition;
        case 10300003:
            return kReserved;
        case 10300004:
            return kColor;
        case 10300005:
            return kTexCoord;
        default:
            return 0;
    }
}

// Fields are overwritten in place, so after a failure the groups read before it keep their new
// values.
int32_t CZVertex::Read(CZIStream& stream, bool withPosition, bool withColor, bool withTexCoord) {
    if (withPosition) {
        const int32_t result = position.ReadFromStream(stream);
        if (result < 0) return result;
    }
    if (withColor) {
        const int32_t result = ZReadColorFields(stream, color);
        if (result < 0) return result;
    }
    if (withTexCoord) {
        int32_t result = stream.ReadFloat(u);
        if (result >= 0) result = stream.ReadFloat(v);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t ZReadColorFields(CZIStream& stream, CZColor& color) {
    for (float* f : {&color.r, &color.g, &color.b, &color.a}) {
        const int32_t result = stream.ReadFloat(*f);
        if (result < 0) return result;
    }
    return zr::kOk;
}
