#pragma once
// The renderer's per-frame description of one light in world and eye space:
// the toon shader lights on the processor from it and the ray tracer reads it.
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZCamera;
class CZLight;

struct CZLightRecord {
    CZLight* light = nullptr;  // borrowed
    uint8_t directional = 0;
    uint8_t positional = 0;  // point and spot lights
    uint8_t spot = 0;
    float spotCutoff = 0.0f;    // cosine of the half cone angle, at least 0
    float spotExponent = 0.0f;  // 0..128
    CZVector3 worldPosition;
    CZVector3 eyePosition;
    CZVector3 worldDirection;  // unit
    CZVector3 eyeDirection;    // unit
    CZVector3 ambient;         // not clamped
    CZVector3 diffuse;
    CZVector3 specular;
};

// A viewer keeps up to this many records.
inline constexpr int32_t kZMaxLightRecords = 8;

// Fills record from the light as seen by camera. Only the fields of the
// light's kind are written (positions for point and spot lights, directions
// for directional and spot lights, the spot values for spot lights). A light
// or camera without a pose stands at the origin looking down -Z.
void ZMakeLightRecord(CZLight& light, const CZCamera& camera, CZLightRecord& record);
