#pragma once
// Runs of float fields of a record, written or read in turn: each stops at
// the first failure and answers its code.

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <cstdint>
#include <initializer_list>

[[nodiscard]] inline int32_t ZWriteFloats(CZOStream& stream, std::initializer_list<float> values) {
    for (float v : values) {
        const int32_t result = stream.WriteFloat(v);
        if (result < 0) return result;
    }
    return zr::kOk;
}

[[nodiscard]] inline int32_t ZReadFloats(CZIStream& stream, std::initializer_list<float*> values) {
    for (float* v : values) {
        const int32_t result = stream.ReadFloat(*v);
        if (result < 0) return result;
    }
    return zr::kOk;
}
