#pragma once
// CZPortLight: the light description a light fills for the renderers: the
// graphics port's fixed-function light, the renderer's per-light record and
// the ray tracer all read it. Exactly one kind byte is set.
#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector3.h"

struct CZPortLight {
    uint8_t directional = 0;
    uint8_t point = 0;
    uint8_t spot = 0;
    CZVector3 position;   // the pose's origin in the parent frame
    CZVector3 direction;  // the pose's local -Z axis in the parent frame
    float constantAttenuation = 1.0f;
    float linearAttenuation = 0.0f;
    float quadraticAttenuation = 0.0f;
    float spotConeAngle = 0.0f;       // full opening angle, radians
    float spotExponentFactor = 0.0f;  // 0..1; the renderer multiplies it by 128
    CZColor ambient;
    CZColor diffuse;
    CZColor specular;
};
