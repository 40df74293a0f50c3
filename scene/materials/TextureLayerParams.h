#pragma once
// CZTextureLayerParams: how a material applies its texture image: enabling,
// apply mode, wrapping, filtering, mapping mode, and a 2D transform of the
// texture coordinates (offset, rotation, scale) with its cached matrix. Its
// parameters are rows of the material's table (ParamRows), and it is stored
// at the end of the material's record.
//
// Every change of a parameter moves the layer's change counter, which the
// material counts as its texture-layer counter.
#include "foundation/math/Affine2D.h"
#include "foundation/math/Vector2.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/ParamID.h"
#include "scene/entity/ParamTable.h"

#include <array>
#include <cstdint>

class CZIStream;
class CZOStream;
class IZGraphPort;
struct CZRTSurfacePoint;

class CZTextureLayerParams {
public:
    static constexpr CZParamID kEnabled = 20001500;        // bool
    static constexpr CZParamID kApplyMode = 20001501;      // long 0..2: modulate, replace, blend by alpha
    static constexpr CZParamID kWrapS = 20001502;          // bool
    static constexpr CZParamID kWrapT = 20001503;          // bool
    static constexpr CZParamID kSphereMapping = 20001504;  // bool: mapping mode 4
    static constexpr CZParamID kOffset = 20001505;         // Vct2
    static constexpr CZParamID kRotation = 20001506;       // float, radians
    static constexpr CZParamID kScale = 20001507;          // Vct2, components at magnitude >= 0.01
    static constexpr CZParamID kLinearFilter = 20001508;   // bool
    static constexpr CZParamID kVariant = 20001509;        // bool: texture variant 1 for an image
    static constexpr CZParamID kMappingMode = 20001510;    // long 0..4
    static constexpr CZParamID kValue11 = 20001511;        // long 0..7

    CZTextureLayerParams();

    // The layer's parameters, as rows of the entity class that holds the
    // layer in its member Layer. Every write that changes a value moves the
    // change counter (and marks the matrix stale for the transform).
    template <auto Layer>
    static constexpr std::array<CZParamRow, 12> ParamRows();

    // Parameter writes: apply mode clamped to [0, 2], mapping mode to
    // [0, 4], value 11 to [0, 7], each scale component kept at a magnitude
    // of at least 0.01. The sphere-mapping flag reads and writes mapping
    // mode 4 (off: mode 0).
    void SetEnabled(bool on);
    void SetApplyMode(int32_t mode);
    void SetWrapS(bool on);
    void SetWrapT(bool on);
    void SetSphereMapping(bool on);
    void SetOffset(const CZVector2& offset);
    void SetRotation(float radians);
    void SetScale(const CZVector2& scale);
    void SetLinearFilter(bool on);
    void SetVariantFlag(bool on);
    void SetMappingMode(int32_t mode);
    void SetValue11(int32_t value);
    bool IsSphereMapping() const { return m_mappingMode == 4; }

    // Every parameter; counter moves, matrix stale.
    void CopyFrom(const CZTextureLayerParams& other);
    // Offset (0, 0), rotation 0, scale (1, 1); counter moves, matrix stale.
    void ResetTransform();

    // A texture coordinate through the layer's transform: divided by the
    // scale, rotated, then offset.
    void TransformUV(const CZVector2& uv, CZVector2& out);
    const CZAffine2D& GetMatrix();
    // The ray tracer's form: the texture coordinate through the transform,
    // and the hit's screen-space derivatives (du/dx, dv/dx) and (du/dy,
    // dv/dy) through its linear part only.
    void TransformUVGradients(const CZVector2& uv, const CZRTSurfacePoint& hit, CZVector2& out, float& dudx,
                              float& dvdx, float& dudy, float& dvdy);

    // The layer on the port for the bound texture of a variant: apply mode,
    // wrapping, filtering, and the transform on the texture matrix; the
    // model-view matrix is selected again afterwards. RestorePort resets the
    // texture matrix.
    void ApplyToPort(IZGraphPort& port, int32_t variant) const;
    static void RestorePort(IZGraphPort& port);

    bool IsEnabled() const { return m_enabled != 0; }
    int32_t GetApplyMode() const { return m_applyMode; }
    bool GetWrapS() const { return m_wrapS != 0; }
    bool GetWrapT() const { return m_wrapT != 0; }
    bool GetLinearFilter() const { return m_linearFilter != 0; }
    int32_t GetMappingMode() const { return m_mappingMode; }
    int32_t GetValue11() const { return m_value11; }
    bool GetVariantFlag() const { return m_variant != 0; }
    const CZVector2& GetOffset() const { return m_offset; }
    float GetRotation() const { return m_rotation; }
    const CZVector2& GetScale() const { return m_scale; }
    int32_t GetChangeCounter() const { return m_changeCounter; }

    // Stream form inside the material record; reading knows every older
    // layout by the stream's version. The counter moves once per read.
    [[nodiscard]] int32_t WriteToStream(CZOStream& stream) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& stream);

private:
    void NoteChange(bool transform);
    static CZVector2 ApplyScaleFloor(const CZVector2& s);

    uint8_t m_enabled = 1;
    int32_t m_applyMode = 0;
    uint8_t m_wrapS = 1;
    uint8_t m_wrapT = 1;
    uint8_t m_linearFilter = 1;
    int32_t m_mappingMode = 0;
    int32_t m_value11 = 0;
    uint8_t m_variant = 1;
    CZVector2 m_offset{0.0f, 0.0f};
    float m_rotation = 0.0f;
    CZVector2 m_scale{1.0f, 1.0f};
    CZAffine2D m_matrix;
    uint8_t m_matrixStale = 1;
    int32_t m_changeCounter = 0;
};

template <auto Layer>
constexpr std::array<CZParamRow, 12> CZTextureLayerParams::ParamRows() {
    using L = CZTextureLayerParams;
    constexpr uint8_t kFlags = zpf::kWritableAnimatable;
    return {
        ZParamPartAccess<Layer, &L::IsEnabled, &L::SetEnabled>(kEnabled, kFlags),
        ZParamPartAccess<Layer, &L::GetApplyMode, &L::SetApplyMode>(kApplyMode, kFlags),
        ZParamPartAccess<Layer, &L::GetWrapS, &L::SetWrapS>(kWrapS, kFlags),
        ZParamPartAccess<Layer, &L::GetWrapT, &L::SetWrapT>(kWrapT, kFlags),
        ZParamPartAccess<Layer, &L::IsSphereMapping, &L::SetSphereMapping>(kSphereMapping, kFlags),
        ZParamPartAccess<Layer, &L::GetOffset, &L::SetOffset>(kOffset, kFlags),
        ZParamPartAccess<Layer, &L::GetRotation, &L::SetRotation>(kRotation, kFlags),
        ZParamPartAccess<Layer, &L::GetScale, &L::SetScale>(kScale, kFlags),
        ZParamPartAccess<Layer, &L::GetLinearFilter, &L::SetLinearFilter>(kLinearFilter, kFlags),
        ZParamPartAccess<Layer, &L::GetVariantFlag, &L::SetVariantFlag>(kVariant, kFlags),
        ZParamPartAccess<Layer, &L::GetMappingMode, &L::SetMappingMode>(kMappingMode, kFlags),
        ZParamPartAccess<Layer, &L::GetValue11, &L::SetValue11>(kValue11, kFlags),
    };
}
