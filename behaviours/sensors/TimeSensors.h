#pragma once
// The sensors that follow the universe clock, the drawing speed and the
// arrival of data, evaluated once per tick by the sensor manager (the time
// sensor before every other). Every event is an activation; only the time
// sensor passes a lateness other than 0. Times are clock seconds.
//
// CZTimeSensor: port i fires on the first tick whose playing, forward clock
// is past times[i] (never at exactly that time), with the lateness t -
// times[i]; a clock set back makes the times fire again. Times ascend
// (equal times are allowed); each port is named "AtTime".
// CZTimePulseSensor: a train of pulses every period between a start and an
// end time. Ports: 0 with every event, 1 the train started, 2 a pulse, 3
// the train ended.
// CZFrameRateSensor: the view's measured frame rate crossing a threshold,
// with one frame per second of hysteresis either way. Ports: 0 it rose
// above, 1 it fell below.
// CZDownloadSensor: an entity's data arrived (its loaded flag came on).
// Port 0.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/sensors/Sensor.h"
#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/EntityAddr.h"
#include "scene/processing/BehaviorInterfaces.h"

#include <cstdint>
#include <vector>

class CZClock;

class CZTimeSensor : public CZUniverseSensor, public IZTimeSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kTimeSensor, CZUniverseSensor)
    Z_DECLARE_PARAMS(CZTimeSensor, CZUniverseSensor)
    static constexpr const char* kPortName = "AtTime";
    static constexpr float kNeverEvaluated = -10000.0f;

    uint16_t GetRecordTag() const override { return zcode::kTimeSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kTimeSensor + 1; }
    bool IsExposedByName() const override { return false; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }

    int32_t GetTimeCount() const { return static_cast<int32_t>(m_times.size()); }
    const std::vector<float>& GetTimes() const { return m_times; }
    float GetLastTime() const { return m_lastTime; }

    // -1 without times or when times[0] > t; else the last i with
    // times[i] <= t.
    int32_t FindInterval(float t) const;
    // t clamped into the clock's range (below the start: the start; above
    // the end: end - 0.1); with reuse, the index of an equal time when the
    // interval ends on one; otherwise a new time and a new port at the
    // index answered. -1 (nothing made) for a time that is not a number.
    int32_t AddTimePort(float t, bool reuse);
    // Port i's time: t rounded to the 0.1 s grid (negative: 0). A time that
    // leaves its neighbours' interval moves to its sorted place, and port i
    // with its triggers and addresses moves with it. Nothing for an index
    // outside the times or a time that is not finite.
    void SetTime(int32_t i, float t);
    // Drops times[i] and port i (nothing outside the times).
    void RemoveTimeAt(int32_t i);

    // IZTimeSensor: port i's time (not a number for a port without one, so
    // that no schedule places its triggers); a new trigger on a new port.
    float GetPortTime(int32_t port) const override;
    IZActionTrigger* AddTriggerAtTime(CZEntity* action, float time) override;

    // The base work; then, when the port has no trigger left and the sensor
    // at least two ports, the port goes with its time. Answers the port's
    // remaining trigger count, the port count when it is below 2, or 0 once
    // the port went.
    int32_t RemoveActionTrigger(const CZAction* action, int32_t port) override;
    int32_t ClearPortTriggers(int32_t port) override;

    void EvaluateFrame() override;

    // The ports parameter is of type float here: element i is times[i].
    float GetFloatAt(CZParamID id, int32_t element, int32_t space) override;
    void SetFloatAt(CZParamID id, int32_t element, int32_t space, float v) override;

    // Frees the times and deletes every port.
    void Reset() override;
    // Data: int32 number of times, then each as a float. A count that is
    // negative or larger than the bytes left, a time that is not finite and
    // times that decrease fail (-4) before anything is kept.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    // Removes the port with its time when it has no trigger left and there
    // are at least two ports; answers as the two operations above.
    int32_t DropEmptyPort(int32_t port);
    CZClock* Clock() const;

    std::vector<float> m_times;
    float m_lastTime = kNeverEvaluated;
};

class CZTimePulseSensor : public CZUniverseSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kTimePulseSensor, CZUniverseSensor)
    Z_DECLARE_PARAMS(CZTimePulseSensor, CZUniverseSensor)
    static constexpr CZParamID kStartParam = 60006000;
    static constexpr CZParamID kEndParam = 60006001;
    static constexpr CZParamID kPeriodParam = 60006002;
    static constexpr CZParamID kOnePulsePerTickParam = 60006003;
    static constexpr float kMinPeriod = 0.1f;
    static constexpr int32_t kEventPort = 0, kStartedPort = 1, kPulsePort = 2, kEndedPort = 3;

    uint16_t GetRecordTag() const override { return zcode::kTimePulseSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kTimePulseSensor + 1; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }

    // Whole periods in b seconds: counted with a tolerance of 1e-4 of a
    // period (so that 0.9 holds three periods of 0.3 in single precision),
    // saturated to the int32 range.
    static int32_t WholePeriods(float b, float period);

    float GetStart() const { return m_start; }
    float GetEnd() const { return m_end; }
    float GetPeriod() const { return m_period; }
    bool GetOnePulsePerTick() const { return m_onePerTick; }
    bool IsRunning() const { return m_running; }
    int32_t GetPulseCount() const { return m_count; }
    // Times are rounded to 0.1 s. A start below the end moves the train,
    // keeping its whole periods; an end above the start is cut to whole
    // periods; a period of at least 0.1 cuts the end to whole periods, a
    // smaller one (or not a number) becomes 0.1 and leaves the end. Values
    // that are not finite are ignored; so are a start at or after the end
    // and an end at or before the start.
    void SetStart(float v);
    void SetEnd(float v);
    void SetPeriod(float v);
    void SetOnePulsePerTick(bool on) { m_onePerTick = on; }

    void EvaluateFrame() override;

    // Data: start, end, period as floats, one pulse per tick as a byte. A
    // stored period below 0.1 or not a number reads as 0.1; a start or end
    // that is not finite fails (-4).
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    // start + the whole periods of span, or start + span itself when span
    // already holds a whole number of them.
    float EndAfter(float start, float span) const;

    float m_start = 0.0f;
    float m_end = 100.0f;
    float m_period = 10.0f;
    bool m_onePerTick = true;
    bool m_running = false;
    int32_t m_count = 0;
};

class CZFrameRateSensor : public CZUniverseSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kFrameRateSensor, CZUniverseSensor)
    Z_DECLARE_PARAMS(CZFrameRateSensor, CZUniverseSensor)
    // Float, frames per second; a negative write (or not a number) is ignored.
    static constexpr CZParamID kThresholdParam = 60005000;
    static constexpr int32_t kAbovePort = 0, kBelowPort = 1;

    uint16_t GetRecordTag() const override { return zcode::kFrameRateSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kFrameRateSensor + 1; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }

    float GetThreshold() const { return m_threshold; }
    void SetThreshold(float v) {
        if (v >= 0.0f) m_threshold = v;
    }
    bool IsAbove() const { return m_above; }

    void EvaluateFrame() override;

    // Data: the threshold as a float.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    float m_threshold = 20.0f;
    bool m_above = false;
    bool m_first = true;
};

class CZDownloadSensor : public CZUniverseSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kDownloadSensor, CZUniverseSensor)
    static constexpr int32_t kArrivedPort = 0;

    ~CZDownloadSensor() override;

    uint16_t GetRecordTag() const override { return zcode::kDownloadSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kDownloadSensor + 1; }
    int32_t GetLinkCount() const override { return m_entity.GetEntity() ? 1 : 0; }
    CZEntity* GetLink(int32_t i) const override { return i == 0 ? m_entity.GetEntity() : nullptr; }

    // Watches the entity (null: none); was-loaded takes its loaded flag and
    // the sensor joins its sensor lists.
    void SetWatched(CZEntity* entity);
    bool WasLoaded() const { return m_wasLoaded; }

    void EvaluateFrame() override;

    // Leaves the entity's lists and forgets it, then the sensor reset.
    void Reset() override;
    // Links: the ports, then the watched entity's reference.
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    CZEntityAddr m_entity;
    CZSensorLinks m_links;
    bool m_wasLoaded = false;
};
