#pragma once
// CZMixableProcessor: the base of every processor that writes a pose through
// a pose mixer (animation drivers, constraints, manipulators), where several
// contributors to the same pose are blended with one weight each.
//
// Parameter kMixWeightParam (Float): the mix weight, stored as given (no clamping).
// The mixer flag lets an interactive mixable processor have a node in the
// dependency graph; the navigation cameras use it as their look-around flag.
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>

class CZMixableProcessor : public CZProcessor {
public:
    Z_DECLARE_CLASS_KIND(zcid::kMixableProcessor, CZProcessor)
    Z_DECLARE_PARAMS(CZMixableProcessor, CZProcessor)

    static constexpr CZParamID kMixWeightParam = 40001000;

    CZMixableProcessor() = default;

    float GetMixWeight() const { return m_mixWeight; }
    void SetMixWeight(float weight) { m_mixWeight = weight; }
    bool IsMixerFlagSet() const override { return m_mixerFlag; }
    void SetMixerFlag(bool on) { m_mixerFlag = on; }

    // Moves the processor's output to the pose mixer (class 120) given: the
    // output that went to a mixer of the same pose (else the processor's own
    // output mixer, handed over to another pose) goes there. The framework's
    // pose-mixer management calls it with the flag set. True when the output
    // changed; the base connects to nothing and answers false.
    virtual bool SetOutputMixer(CZProcessor* /*mixer*/, bool /*flag*/) { return false; }

    // After the processor data: the mix weight (float).
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    float m_mixWeight = 1.0f;
    bool m_mixerFlag = true;
};
