/*
 * Copies draw contexts and streams their persisted part; the read order must mirror the write
 * order.
 */
#include "scene/world/DrawContext.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

void CZDrawContext::CopyFrom(const CZDrawContext& other) {
    if (&other == this) return;
    // The assignment overwrites every field, so the flag is saved and put back. Pointers are
    // copied as they are, so both contexts then share camera, lights and material.
    const uint8_t legacy = legacyFlag;
    *this = other;
    legacyFlag = legacy;
}

int32_t CZDrawContext::WriteToStream(CZOStream& stream) const {
    const int32_t r = stream.WriteCompactLong(4, renderStyle);
    if (r < 0) return r;
    return stream.WriteLong(static_cast<int32_t>(displayFlags));
}

int32_t CZDrawContext::ReadFromStream(CZIStream& stream) {
    // Locals keep both fields unchanged if either read fails.
    int32_t style = 0, flags = 0;
    int32_t r = stream.ReadCompactLong(4, style);
    if (r < 0) return r;
    r = stream.ReadLong(flags);
    if (r < 0) return r;
    renderStyle = style;
    displayFlags = static_cast<uint32_t>(flags);
    if (stream.IsVersionBelow(1, 0, 828)) {
        bool legacy = false;
        r = stream.ReadBool(legacy);
        if (r < 0) return r;
        legacyFlag = legacy ? 1 : 0;
    }
    return zr::kOk;
}
