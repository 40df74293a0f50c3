#pragma once
// The settings a world stores for its views' ray tracer: the ray-trace
// quality record and the light-tracing record. Page script and actions reach
// them as world parameters (block 30003). The ray tracer takes a copy when it
// starts and watches the change counters to notice edits; a setter bumps its
// counter only when the ruled value differs from the stored one.
#include <cstdint>

#include "scene/ParamID.h"

class CZIStream;
class CZOStream;

class CZRayTraceQuality {
public:
    bool enabled = true;      // 30003112, counter A
    int32_t depth1 = 4;       // 30003101, A: clamped to [0, 10]
    int32_t depth2 = 1;       // 30003102, A: clamped to [0, 10]
    float timeValue = 100;    // 30003114, A: not below 0
    int32_t level = 2;        // 30003108, A: only 1, 2 or 3
    int32_t samples = 5;      // 30003109, A: nearest of 1, 5, 9, 16, 256
    float fraction1 = 0.1f;   // 30003110, A: [0, 1]
    float fraction2 = 0.05f;  // 30003113, A: [0, 1]
    bool flag1 = true;        // 30003103, A
    bool flag2 = true;        // 30003104, B
    bool flag3 = false;       // 30003105, B
    int32_t renderMode = 5;   // 30003106, B: internal code, see SetRenderMode
    int32_t interval = 500;   // 30003107, B: not below 50
    bool flag4 = true;        // 30003111, B
    int32_t counterA = 0;
    int32_t counterB = 0;

    // The state of a world whose stream predates the record; bumps both counters.
    void Reset();

    // Parameter access: true when the id belongs to the record. A render-mode
    // change sets *shadersChanged (every camera's shaders must be rebuilt).
    bool GetBool(CZParamID id, bool& out) const;
    bool GetLong(CZParamID id, int32_t& out) const;
    bool GetFloat(CZParamID id, float& out) const;
    bool SetBool(CZParamID id, bool v);
    bool SetLong(CZParamID id, int32_t v, bool* shadersChanged = nullptr);
    bool SetFloat(CZParamID id, float v);

    // The page value of the render mode (0 to 8) and its internal code.
    int32_t GetRenderMode() const;
    // False when the value maps to a refused or unchanged code.
    bool SetRenderMode(int32_t value);

    int32_t Write(CZOStream& stream) const;
    int32_t Read(CZIStream& stream);
};

class CZLightTracing {
public:
    bool enabled = true;      // 30003201
    int32_t count = 20000;    // 30003202: not below 1000
    int32_t steps = 4;        // 30003203: not below 1
    float fraction1 = 0.07f;  // 30003204: [0, 1]
    float fraction2 = 0.5f;   // 30003205: [0, 1]
    float factor = 0.0f;      // 30003206: not below 0; not stored in streams
    int32_t counter = 0;

    void Reset();
    bool GetBool(CZParamID id, bool& out) const;
    bool GetLong(CZParamID id, int32_t& out) const;
    bool GetFloat(CZParamID id, float& out) const;
    bool SetBool(CZParamID id, bool v);
    bool SetLong(CZParamID id, int32_t v);
    bool SetFloat(CZParamID id, float v);

    int32_t Write(CZOStream& stream) const;
    int32_t Read(CZIStream& stream);
};
