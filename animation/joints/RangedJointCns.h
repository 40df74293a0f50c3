#pragma once
// CZRangedJointCns: a framed joint with one value along its single freedom
// and a range for it: the slider (an offset along its line) and the pin (an
// angle about its hinge). It holds the value, the mark that a value was
// written since the last evaluation, the limits switch and the range, and
// answers the joint's questions from a layout each class hands in as data:
// which pose is the reference, the value's parameter, the frame parameter
// ids, and the limits and range a new or set-up joint starts with.
//
// Swapping the roles turns the value and the range over (the value -v, the
// range [-maximum, -minimum]), so that neither object moves.
//
// The record both share, after the joint data: reference frame, constrained
// frame (each a position and an orientation form), the value (float;
// streams of 1.0.813 and older carry one more float after it, read and
// dropped), follow (byte), limits (byte), minimum, maximum (floats).
// Reading stops at the first failure with what was read so far stored.
#include "animation/joints/FramedJointCns.h"
#include "foundation/math/Vector2.h"

#include <cstdint>

class CZRangedJointCns : public CZFramedJointCns {
public:
    // What a class hands in: which pose is the reference, the value's
    // parameter, the frame parameter ids, and a new or set-up joint's limits
    // switch and range.
    struct ZLayout {
        bool referenceIsPoseA;
        CZParamID valueParam;
        ZFrameParamIds frameIds;
        bool limits;
        float minimum;
        float maximum;
    };

    // Links the constrained pose, the reference pose and the mixer; value 0,
    // follow on, the layout's limits switch and range. With place, the rest
    // position becomes the midpoint of the two positions and the rest
    // orientation the identity.
    void Setup(CZFullKS* constrained, CZFullKS* reference, CZProcessor* mixer, bool place);

    // ---- Range -----------------------------------------------------------------------
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    // What a class keeps of a limit it is given (clamped, ordered against
    // the other, the value held inside) is its own.
    virtual void SetMinimum(float x) = 0;
    virtual void SetMaximum(float x) = 0;
    CZVector2 GetRange() const { return {m_minimum, m_maximum}; }
    // Minimum, then maximum.
    void SetRange(const CZVector2& range);
    bool HasLimits() const { return m_limits; }

    // ---- Record -----------------------------------------------------------------------
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    explicit CZRangedJointCns(const ZLayout& layout);

    bool ReferenceIsPoseA() const override { return m_layout.referenceIsPoseA; }
    CZParamID GetValueParam() const override { return m_layout.valueParam; }
    const ZFrameParamIds& GetFrameParamIds() const override { return m_layout.frameIds; }
    void ExchangeFrames() override;
    // The clone takes this joint's value, follow, written mark, limits and
    // range.
    void CopyValueInto(CZRangedJointCns& clone) const;

    float m_value = 0.0f;
    bool m_valueSet = false;
    bool m_limits = false;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;

private:
    const ZLayout& m_layout;
};
