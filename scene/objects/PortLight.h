#pragma once
// CZPortLight: the description of one light that a light hands to the
// renderers and the graphics port takes for a fixed-function light (the
// renderer's light record and the ray tracer read it too). One definition
// serves the scene and the render layer.
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

struct CZPortLight {
    uint8_t directional = 0;           // shines along its direction from infinity
    uint8_t point = 0;                 // positional
    uint8_t spot = 0;                  // positional with a cone
    CZVector3 position;                // the pose's origin in the parent frame
    CZVector3 direction;               // the pose's local -Z axis in the parent frame
    float constantAttenuation = 1.0f;  // point and spot lights
    float linearAttenuation = 0.0f;
    float quadraticAttenuation = 0.0f;
    float spotConeAngle = 0.0f;       // full opening angle, radians
    float spotExponentFactor = 0.0f;  // 0..1; the renderer multiplies it by 128
    CZColor ambient;
    CZColor diffuse;
    CZColor specular;
};
