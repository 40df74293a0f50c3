/*
 * Adds one float parameter, the mix weight, to a processor: the accessors answer for its id and
 * pass every other id to the base class. In the stream the weight follows the base data, so
 * reading and writing must keep that order.
 */
#include "scene/MixableProcessor.h"

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"

CZValueKind CZMixableProcessor::GetParamType(CZParamID id) const {
    if (id == kMixWeightParam) return CZValueKind::Float;
    return CZProcessor::GetParamType(id);
}

float CZMixableProcessor::GetFloat(CZParamID id, int32_t space) {
    if (id == kMixWeightParam) return m_mixWeight;
    return CZProcessor::GetFloat(id, space);
}

void CZMixableProcessor::SetFloat(CZParamID id, int32_t space, float v) {
    if (id == kMixWeightParam) {
        m_mixWeight = v;
        return;
    }
    CZProcessor::SetFloat(id, space, v);
}

int32_t CZMixableProcessor::WriteData(CZOStream& stream) {
    const int32_t result = CZProcessor::WriteData(stream);
    if (result < 0) return result;
    return stream.WriteFloat(m_mixWeight);
}

int32_t CZMixableProcessor::ReadData(CZIStream& stream) {
    int32_t result = CZProcessor::ReadData(stream);
    if (result < 0) return result;
    float weight = 0.0f;
    // Read into a local first, so a failed read leaves the current weight as it was.
    result = stream.ReadFloat(weight);
    if (result < 0) return result;
    m_mixWeight = weight;
    return zr::kOk;
}
