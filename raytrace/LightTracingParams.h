#pragma once
// CZRTLightTracingParams: the light tracer's settings as the renderer keeps
// them (bounce count, grid fraction, the share of a bounce's colour a photon
// keeps, the brightness scale) and its photon counters. The tracing itself
// fills the rest of the record.
#include <cstdint>

// A double to an int toward zero; values beyond the int range (and NaN)
// give the nearest end (0 for NaN) rather than undefined behaviour.
int32_t ZTruncToInt(double x);
// The photon grid's trilinear weight:
// max(0, 1 - |a|) x max(0, 1 - |b|) x max(0, 1 - |c|).
float ZTentWeight3(float a, float b, float c);

class CZRTLightTracingParams {
public:
    int32_t count = 4;       // bounces; never below 1
    float fraction = 0.07f;  // [0, 1]
    float blend = 0.5f;      // [0, 1]
    float scale = 0.0f;      // not below 0
    float effectiveScale = 1.0f;
    int64_t counters[4] = {0, 0, 0, 0};
    int64_t emitted = 0;

    // Stores x clamped to [0, 1].
    void SetBlend(float x);
    // Stores max(x, 0) and, when that changes the stored value, the
    // effective scale again.
    void SetScale(float x);
    // The scale when above 0, else 1.
    void UpdateScale();
    void ClearCounters();
    void ClearEmitted() { emitted = 0; }
};
