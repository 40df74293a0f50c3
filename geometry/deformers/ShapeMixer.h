#pragma once
// CZShapeMixer: blends the vertex positions of two source shapes into a
// target shape: target i = weight A × A i + weight B × B i, over the leading
// vertices the three geometries have in common (the target's others stay as
// they are). The weights are set (weight B = 1 − weight A), or, with
// distance weighting on, follow how near the target's pose is to each
// source's pose: the nearer source weighs more, a target at source A takes
// A alone.
//
// Its one parameter is the mix weight, under every id: reading gives weight
// A; setting v = −1 disables the mixer, any other v enables it with weight
// A = v clamped to [0, 1].
//
// Ports: inputs (0) the mixer itself, (1) geometry A, (2) geometry B,
// (3) pose A, (4) pose B, (5) the target pose; output (0) the target
// geometry (all whole entities).
//
// Stream record (after the processor's): byte distance weighting, byte
// enabled, float weight A, float weight B. References: shape A, shape B,
// the target shape; each shape's geometry and pose are taken from it.
#include "geometry/GeometryClassIds.h"
#include "geometry/modifiers/GeomModifier.h"

class CZShapeMixer : public CZGeomModifier {
public:
    Z_DECLARE_CLASS_ID(zcid::kShapeMixer, CZGeomModifier)
    Z_DECLARE_PARAMS(CZShapeMixer, CZGeomModifier)

    CZShapeMixer() = default;

    CZEntity* GetTargetGeometry() const override;
    // Takes the three shapes with their geometries and poses and joins their
    // lists (readers of the sources and poses, writer of the target).
    void SetShapes(CZShape* a, CZShape* b, CZShape* target);

    bool IsDistanceWeighting() const { return m_distanceWeighting; }
    void SetDistanceWeighting(bool on) { m_distanceWeighting = on; }
    bool IsEnabled() const { return m_enabled; }
    float GetWeightA() const { return m_weightA; }
    float GetWeightB() const { return m_weightB; }
    // −1 disables the mixer; any other value enables it with weight A the
    // value clamped to [0, 1] and weight B = 1 − weight A.
    void SetWeight(float v);

    int32_t GetInputCount() const override { return 6; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // 5555 while disabled; 7 otherwise (nothing is blended while a shape,
    // geometry or pose is missing or a shape let go of its geometry).
    [[nodiscard]] int32_t Evaluate() override;

    // The weight's row answers every id no other row names. Its kind and
    // its Float access also win over the processor's rows under their ids
    // (the processor's flags are still read and written as Bool, as the
    // stream writer reads the active flag).
    CZValueKind GetParamType(CZParamID id) const override;
    float GetFloat(CZParamID id, int32_t space) override;
    void SetFloat(CZParamID id, int32_t space, float v) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    static const CZParamRow kWeightRow;
    void DetachAll();

    ZShapeLink m_a, m_b, m_target;
    bool m_distanceWeighting = true;
    bool m_enabled = true;
    float m_weightA = 0.5f;
    float m_weightB = 0.5f;
};
