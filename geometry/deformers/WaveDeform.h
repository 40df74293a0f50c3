#pragma once
// CZWaveDeform: a travelling sine wave along the x axis of a geometry,
// driven by the universe clock. On a mesh surface each vertex moves along
// its normal by s = amplitude × sin(x·k − φ); on any other geometry the
// vertex's z becomes s. k = 2π / wavelength, φ = 2π × speed × clock time.
// On a mesh the displacement adds to the positions the mesh holds when the
// wave runs, so a copy-geometry processor should restore them first.
//
// Parameters (floats, unit 0): 40502000 amplitude (default 0.35; negative
// stores 0), 40502001 speed in wave periods per second (0.2; negative
// stores 0), 40502002 wavelength (5; at least 0.0001). Values read from a
// record are kept as read, except a wavelength that gives no finite wave
// number (0, NaN), which becomes 0.0001.
//
// Ports: inputs (0) itself, (1) the geometry, (2) the clock; output (0) the
// geometry. Runs every frame.
//
// Stream record (after the processor's): float amplitude, float speed, float
// wavelength. Reference: the target shape.
#include "geometry/GeometryClassIds.h"
#include "geometry/modifiers/GeomModifier.h"

class CZClock;

namespace zwaveparam {
inline constexpr CZParamID kAmplitude = 40502000;
inline constexpr CZParamID kSpeed = 40502001;
inline constexpr CZParamID kWavelength = 40502002;
}  // namespace zwaveparam

class CZWaveDeform : public CZGeomModifier {
public:
    Z_DECLARE_CLASS_ID(zcid::kWaveDeform, CZGeomModifier)
    Z_DECLARE_PARAMS(CZWaveDeform, CZGeomModifier)

    CZWaveDeform() = default;

    CZEntity* GetTargetGeometry() const override;
    // Takes the shape and its geometry and the framework's clock (or the one
    // given), joins their lists and marks the deformer loaded.
    void SetTargetFromShape(CZShape* shape, CZClock* clock = nullptr);
    CZClock* GetClock() const { return m_clock.Get(); }

    static constexpr float kMinWavelength = 0.0001f;

    float GetAmplitude() const { return m_amplitude; }
    float GetSpeed() const { return m_speed; }
    float GetWavelength() const { return m_wavelength; }
    void SetAmplitude(float v) { m_amplitude = v > 0.0f ? v : 0.0f; }
    void SetSpeed(float v) { m_speed = v > 0.0f ? v : 0.0f; }
    void SetWavelength(float v) { m_wavelength = v > kMinWavelength ? v : kMinWavelength; }

    int32_t GetInputCount() const override { return 3; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool NeedsUpdate() const override { return true; }
    [[nodiscard]] int32_t Evaluate() override;
    void OnInputEntityRemoved(CZEntity* entity, bool flag) override;
    void OnOutputEntityRemoved(CZEntity* entity, bool flag) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void Link(CZShape* shape, CZClock* clock);

    ZShapeLink m_target;
    ZEntityLink<CZClock> m_clock;
    float m_amplitude = 0.35f;
    float m_speed = 0.2f;
    float m_wavelength = 5.0f;
};
