#pragma once
// The settings a world stores for its views' ray tracer: the ray-trace
// quality record and the light-tracing record. Page script and actions reach
// them as world parameters (the world's settings block). The ray tracer takes a copy when it
// starts and watches the change counters to notice edits; a setter bumps its
// counter only when the ruled value differs from the stored one.
#include "scene/entity/ParamID.h"
#include "scene/entity/ParamTable.h"

#include <array>
#include <cstdint>

class CZIStream;
class CZOStream;

class CZRayTraceQuality {
public:
    bool enabled = true;      // kEnabledParam, counter A
    int32_t depth1 = 4;       // kDepth1Param, A: clamped to [0, 10]
    int32_t depth2 = 1;       // kDepth2Param, A: clamped to [0, 10]
    float timeValue = 100;    // kTimeValueParam, A: not below 0
    int32_t level = 2;        // kLevelParam, A: only 1, 2 or 3
    int32_t samples = 5;      // kSamplesParam, A: nearest of 1, 5, 9, 16, 256
    float fraction1 = 0.1f;   // kFraction1Param, A: [0, 1]
    float fraction2 = 0.05f;  // kFraction2Param, A: [0, 1]
    bool flag1 = true;        // kFlag1Param, A
    bool flag2 = true;        // kFlag2Param, B
    bool flag3 = false;       // kFlag3Param, B
    int32_t renderMode = 5;   // kRenderModeParam, B: internal code, see SetRenderMode
    int32_t interval = 500;   // kIntervalParam, B: not below 50
    bool flag4 = true;        // kFlag4Param, B
    int32_t counterA = 0;
    int32_t counterB = 0;

    // The state of a world whose stream predates the record; bumps both counters.
    void Reset();

    // Parameters of the record, in the world's block.
    static constexpr CZParamID kDepth1Param = 30003101;
    static constexpr CZParamID kDepth2Param = 30003102;
    static constexpr CZParamID kFlag1Param = 30003103;
    static constexpr CZParamID kFlag2Param = 30003104;
    static constexpr CZParamID kFlag3Param = 30003105;
    static constexpr CZParamID kRenderModeParam = 30003106;
    static constexpr CZParamID kIntervalParam = 30003107;
    static constexpr CZParamID kLevelParam = 30003108;
    static constexpr CZParamID kSamplesParam = 30003109;
    static constexpr CZParamID kFraction1Param = 30003110;
    static constexpr CZParamID kFlag4Param = 30003111;
    static constexpr CZParamID kEnabledParam = 30003112;
    static constexpr CZParamID kFraction2Param = 30003113;
    static constexpr CZParamID kTimeValueParam = 30003114;

    // The record's parameters but the render mode (whose write the world
    // follows with its cameras' shaders), as rows of the entity class that
    // holds the record in its member Record.
    template <auto Record>
    static constexpr std::array<CZParamRow, 13> ParamRows();

    // Parameter reads: a stored count that is negative (above 2147483647 as
    // unsigned) reads as 2147483647.
    int32_t GetDepth1() const;
    int32_t GetDepth2() const;
    int32_t GetInterval() const;
    int32_t GetLevel() const;
    int32_t GetSamples() const;
    bool IsEnabled() const { return enabled; }
    bool GetFlag1() const { return flag1; }
    bool GetFlag2() const { return flag2; }
    bool GetFlag3() const { return flag3; }
    bool GetFlag4() const { return flag4; }
    float GetTimeValue() const { return timeValue; }
    float GetFraction1() const { return fraction1; }
    float GetFraction2() const { return fraction2; }
    // Parameter writes, each with the rule noted at its field.
    void SetEnabled(bool on);
    void SetFlag1(bool on);
    void SetFlag2(bool on);
    void SetFlag3(bool on);
    void SetFlag4(bool on);
    void SetDepth1(int32_t v);
    void SetDepth2(int32_t v);
    void SetLevel(int32_t v);
    void SetSamples(int32_t v);
    void SetInterval(int32_t v);
    void SetTimeValue(float v);
    void SetFraction1(float v);
    void SetFraction2(float v);

    // The page value of the render mode (0 to 8) and its internal code.
    int32_t GetRenderMode() const;
    // False when the value maps to a refused or unchanged code.
    bool SetRenderMode(int32_t value);

    [[nodiscard]] int32_t Write(CZOStream& stream) const;
    int32_t Read(CZIStream& stream);
};

class CZLightTracing {
public:
    bool enabled = true;      // kEnabledParam
    int32_t count = 20000;    // kCountParam: not below 1000
    int32_t steps = 4;        // kStepsParam: not below 1
    float fraction1 = 0.07f;  // kFraction1Param: [0, 1]
    float fraction2 = 0.5f;   // kFraction2Param: [0, 1]
    float factor = 0.0f;      // kFactorParam: not below 0; not stored in streams
    int32_t counter = 0;

    void Reset();

    static constexpr CZParamID kEnabledParam = 30003201;
    static constexpr CZParamID kCountParam = 30003202;
    static constexpr CZParamID kStepsParam = 30003203;
    static constexpr CZParamID kFraction1Param = 30003204;
    static constexpr CZParamID kFraction2Param = 30003205;
    static constexpr CZParamID kFactorParam = 30003206;

    // The record's parameters, as rows of the entity class that holds the
    // record in its member Record.
    template <auto Record>
    static constexpr std::array<CZParamRow, 6> ParamRows();

    // Parameter reads (counts capped as the ray-trace record's) and writes,
    // each with the rule noted at its field.
    bool IsEnabled() const { return enabled; }
    int32_t GetCount() const;
    int32_t GetSteps() const;
    float GetFraction1() const { return fraction1; }
    float GetFraction2() const { return fraction2; }
    float GetFactor() const { return factor; }
    void SetEnabled(bool on);
    void SetCount(int32_t v);
    void SetSteps(int32_t v);
    void SetFraction1(float v);
    void SetFraction2(float v);
    void SetFactor(float v);

    [[nodiscard]] int32_t Write(CZOStream& stream) const;
    int32_t Read(CZIStream& stream);
};

template <auto Record>
constexpr std::array<CZParamRow, 13> CZRayTraceQuality::ParamRows() {
    using Q = CZRayTraceQuality;
    constexpr uint8_t kFlags = zpf::kWritableAnimatable;
    return {
        ZParamPartAccess<Record, &Q::GetDepth1, &Q::SetDepth1>(kDepth1Param, kFlags),
        ZParamPartAccess<Record, &Q::GetDepth2, &Q::SetDepth2>(kDepth2Param, kFlags),
        ZParamPartAccess<Record, &Q::GetFlag1, &Q::SetFlag1>(kFlag1Param, kFlags),
        ZParamPartAccess<Record, &Q::GetFlag2, &Q::SetFlag2>(kFlag2Param, kFlags),
        ZParamPartAccess<Record, &Q::GetFlag3, &Q::SetFlag3>(kFlag3Param, kFlags),
        ZParamPartAccess<Record, &Q::GetInterval, &Q::SetInterval>(kIntervalParam, kFlags),
        ZParamPartAccess<Record, &Q::GetLevel, &Q::SetLevel>(kLevelParam, kFlags),
        ZParamPartAccess<Record, &Q::GetSamples, &Q::SetSamples>(kSamplesParam, kFlags),
        ZParamPartAccess<Record, &Q::GetFraction1, &Q::SetFraction1>(kFraction1Param, kFlags),
        ZParamPartAccess<Record, &Q::GetFlag4, &Q::SetFlag4>(kFlag4Param, kFlags),
        ZParamPartAccess<Record, &Q::IsEnabled, &Q::SetEnabled>(kEnabledParam, kFlags),
        ZParamPartAccess<Record, &Q::GetFraction2, &Q::SetFraction2>(kFraction2Param, kFlags),
        ZParamPartAccess<Record, &Q::GetTimeValue, &Q::SetTimeValue>(kTimeValueParam, kFlags),
    };
}

template <auto Record>
constexpr std::array<CZParamRow, 6> CZLightTracing::ParamRows() {
    using L = CZLightTracing;
    constexpr uint8_t kFlags = zpf::kWritableAnimatable;
    return {
        ZParamPartAccess<Record, &L::IsEnabled, &L::SetEnabled>(kEnabledParam, kFlags),
        ZParamPartAccess<Record, &L::GetCount, &L::SetCount>(kCountParam, kFlags),
        ZParamPartAccess<Record, &L::GetSteps, &L::SetSteps>(kStepsParam, kFlags),
        ZParamPartAccess<Record, &L::GetFraction1, &L::SetFraction1>(kFraction1Param, kFlags),
        ZParamPartAccess<Record, &L::GetFraction2, &L::SetFraction2>(kFraction2Param, kFlags),
        ZParamPartAccess<Record, &L::GetFactor, &L::SetFactor>(kFactorParam, kFlags),
    };
}
