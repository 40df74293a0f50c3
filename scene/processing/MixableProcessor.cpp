/*
 * Exposes the mix weight as a writable, animatable parameter and streams it as one float directly
 * after the base processor's data.
 */
#include "scene/processing/MixableProcessor.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

std::span<const CZParamRow> CZMixableProcessor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamMember<&CZMixableProcessor::m_mixWeight>(kMixWeightParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

int32_t CZMixableProcessor::WriteData(CZOStream& stream) {
    const int32_t result = CZProcessor::WriteData(stream);
    if (result < 0) return result;
    return stream.WriteFloat(m_mixWeight);
}

int32_t CZMixableProcessor::ReadData(CZIStream& stream) {
    int32_t result = CZProcessor::ReadData(stream);
    if (result < 0) return result;
    // Read into a local so that a failure keeps the current weight, although the base data has
    // been read by then.
    float weight = 0.0f;
    result = stream.ReadFloat(weight);
    if (result < 0) return result;
    m_mixWeight = weight;
    return zr::kOk;
}
