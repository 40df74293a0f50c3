#pragma once
// The sensors that watch values, evaluated once per tick by the sensor
// manager. All their events are activations with lateness 0. The first
// evaluation after construction, reading or relinking only takes the state;
// except for the script sensor it fires nothing.
//
// CZParamRangeSensor: one parameter element of an entity between a low and
// a high bound (typed values of any kind, compared per kind). Ports: 0 the
// value entered the range, 1 it left it.
// CZParamChangeSensor: one parameter element changed by more than a
// tolerance since the value it last reported (0: any change). Port 0.
// CZCustomSensor: a script map's expression as a truth value. Ports: 0 it
// became true, 1 it became false, 2 it changed. The sensor is an owner of
// the script map (its client) and joins the sensor lists of the entities
// the expression reads. A result that is no truth value (a failure, a text,
// a kind with no bool form) makes the sensor invalid and fires nothing.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/sensors/Sensor.h"
#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/OwnerLists.h"
#include "scene/processing/ScriptMapBinding.h"
#include "scene/processing/ScriptMapInterface.h"

#include <cstdint>

// What the two parameter sensors share: the watched parameter element and
// the links it makes.
class CZParamWatchSensor : public CZUniverseSensor {
public:
    ~CZParamWatchSensor() override;

    // Watches element of parameter id of the entity (null: nothing); the
    // sensor joins the entity's sensor lists and starts afresh.
    void SetWatched(CZEntity* entity, CZParamID id, int32_t element);
    const CZEntityAddr& GetWatched() const { return m_watched; }

    int32_t GetLinkCount() const override { return m_watched.GetEntity() ? 1 : 0; }
    CZEntity* GetLink(int32_t i) const override { return i == 0 ? m_watched.GetEntity() : nullptr; }
    bool AreLinksComplete() const override { return m_watched.GetEntity() != nullptr; }
    bool IsPersistent() const override { return m_watched.GetEntity() != nullptr; }
    // The watched entity with a parameter it relates to the watched one.
    bool DependsOnParam(CZEntity* target, CZParamID id) const override;
    // The watched address was removed (whole: any element of its
    // parameter): the sensor leaves the entity's lists.
    void OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) override;

    // Leaves the entity's lists and forgets the address, then the sensor reset.
    void Reset() override;
    // Links: the ports, then the watched address; the sensor joins the
    // entity read.
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // The watched value now into value (which is cleared first); false
    // without a watched entity.
    bool ReadWatched(CZTypedValue& value);

    bool m_first = true;

private:
    CZEntityAddr m_watched;
    CZSensorLinks m_links;
};

class CZParamRangeSensor : public CZParamWatchSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kParamRangeSensor, CZUniverseSensor)
    // The bounds, each a whole typed value; the type of both answers the
    // low bound's kind.
    static constexpr CZParamID kLowParam = 60008000;
    static constexpr CZParamID kHighParam = 60008001;
    static constexpr int32_t kEnteredPort = 0, kLeftPort = 1;

    uint16_t GetRecordTag() const override { return zcode::kParamRangeSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kParamRangeSensor + 1; }

    const CZTypedValue& GetLow() const { return m_low; }
    const CZTypedValue& GetHigh() const { return m_high; }
    bool IsInside() const { return m_inside; }

    void EvaluateFrame() override;

    // The bounds are typed values of any kind: a write stores a deep copy,
    // kind included.
    CZValueKind GetParamType(CZParamID id) const override;
    bool GetCustomParam(CZParamID id, CZTypedValue& value) const override;
    bool SetCustomParam(CZParamID id, const CZTypedValue& value) override;

    // Data: the low, then the high bound in their stream form (a bound of no
    // kind is its kind word alone).
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    CZTypedValue m_low;
    CZTypedValue m_high;
    bool m_inside = true;
};

class CZParamChangeSensor : public CZParamWatchSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kParamChangeSensor, CZUniverseSensor)
    Z_DECLARE_PARAMS(CZParamChangeSensor, CZUniverseSensor)
    // Float; a negative write stores 0.
    static constexpr CZParamID kToleranceParam = 60007000;
    static constexpr int32_t kChangedPort = 0;

    uint16_t GetRecordTag() const override { return zcode::kParamChangeSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kParamChangeSensor + 1; }

    float GetTolerance() const { return m_tolerance; }
    void SetTolerance(float t) { m_tolerance = t > 0.0f ? t : 0.0f; }
    const CZTypedValue& GetLastValue() const { return m_last; }

    void EvaluateFrame() override;

    // Data: the tolerance as a float.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    float m_tolerance = 0.0f;
    CZTypedValue m_last;
};

class CZCustomSensor : public CZUniverseSensor,
                       public IZScriptMapClient,
                       public IZScriptMapUser,
                       public IZSharedEntityUser {
public:
    Z_DECLARE_CLASS_ID(zcid::kCustomSensor, CZUniverseSensor)
    static constexpr int32_t kTruePort = 0, kFalsePort = 1, kChangedPort = 2;

    ~CZCustomSensor() override;

    uint16_t GetRecordTag() const override { return zcode::kCustomSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kCustomSensor + 1; }

    // Uses the script map (null: none): the sensor becomes its client and
    // joins the sensor lists of the entities its expression reads.
    void SetScript(CZEntity* scriptMap);
    // IZScriptMapUser
    CZEntity* GetScriptMap() const override { return m_script.GetEntity(); }
    bool IsValid() const { return m_valid; }
    bool GetLastResult() const { return m_last; }

    void EvaluateFrame() override;

    // The expression's inputs, then its outputs (the count refreshed here).
    int32_t GetLinkCount() const override;
    CZEntity* GetLink(int32_t i) const override;
    bool AreLinksComplete() const override;
    bool DependsOnParam(CZEntity*, CZParamID) const override { return false; }
    // Drops the script's expression when it reads that parameter.
    void DropDependency(CZEntity* target, CZParamID id) override;
    // An address the expression holds went away: the expression is dropped.
    void OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) override;
    // Every id but the wildcard is writable while the host's second option
    // allows it.
    bool IsParamWritable(CZParamID id) const override;

    // IZScriptMapClient: leaves the old inputs' lists; joins the new ones'
    // and reports the expression's state again on the next tick.
    void OnScriptChanging(IZScriptMap& script) override;
    void OnScriptChanged(IZScriptMap& script) override;
    // IZSharedEntityUser: the script map is going away.
    void ReleaseSharedEntity(CZEntity* shared) override;

    // Leaves the script's entities and the script map's clients and forgets
    // the script, then the sensor reset.
    void Reset() override;
    // Links: the ports, then the script map's reference.
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    IZScriptMap* Script() const { return m_script.GetScript(); }
    void LinkToScriptEntities();
    void ForgetScript();

    CZScriptMapBinding m_script{*this};
    CZSensorLinks m_links;
    bool m_last = false;
    bool m_valid = false;
    bool m_first = true;
    mutable int32_t m_inputCount = 0;
};
