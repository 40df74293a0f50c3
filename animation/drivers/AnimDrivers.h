#pragma once
// The concrete animation drivers (timing in animation/drivers/AnimDriver.h).
//
// Pose drivers (CZKSPosAnimDriver 92, CZKSOriAnimDriver 93, CZKSSclAnimDriver
// 94, on CZBaseKSAnimDriver 91) never write a pose themselves: they hand the
// map's value with the driver's mix weight to the pose mixer they output to,
// on the absolute channel (40400000 position, 40400002 orientation, 40400004
// scale) or, when additive, the channel after it. Relative to a reference
// pose the value is first taken into the reference's parent frame: a point
// transformed by the reference pose, an orientation pre-multiplied by the
// reference's, a scale multiplied component-wise by the reference's. A
// non-additive scale is kept at magnitude >= 0.01 per component.
//
// Parameter drivers write one parameter of any entity through the typed
// parameter access (the vector, colour and orientation ones pass their
// element as the access's space argument); when additive they add to what
// the parameter holds at that moment (colours clamped to [0, 1], an
// orientation becomes current x value; a bool driver ignores additive). The
// geometry driver writes the vertex positions of a geometry (10300006).
//
// Before the map's first key (after its last) a driver writes the first
// (last) key's value when the before (after) mode is 0, and nothing
// otherwise; a map without keys writes nothing.
//
// Records: the driver data, then: pose drivers the relative byte; Float,
// Long and Bool drivers the target parameter (int32); Vct2, Vct3, Colour and
// Ori drivers the target parameter and the element (compact, max 7); the
// geometry driver nothing. References after the driver's: pose drivers the
// mixer (class 120), a has-reference byte, the reference pose (49) when
// present, the map; the others the map, then the target (any input-output
// entity, a geometry (22) for the geometry driver); Bool and Colour targets
// of streams up to 1.0.835 pass the particle-parameter upgrade. Orientation
// drivers read interpolation mode 2 as 1.
#include "animation/AnimationClassIds.h"
#include "animation/drivers/AnimDriver.h"
#include "animation/drivers/PoseMixer.h"
#include "animation/keyed/KeyedAnimMaps.h"
#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZGeometry;

// ---------------------------------------------------------------------------
// Pose drivers

class CZBaseKSAnimDriver : public CZAnimDriver, public IZPoseDriverReference {
public:
    Z_DECLARE_CLASS_KIND(zcid::kBaseKSAnimDriver, CZAnimDriver)
    Z_DECLARE_PARAMS(CZBaseKSAnimDriver, CZAnimDriver)

    // The absolute channel the driver writes (the additive one is next).
    virtual CZParamID GetChannel() const = 0;

    CZPoseMixer* GetOutputMixer() const { return m_mixer.Get(); }
    CZEntity* GetTargetEntity() const override { return m_mixer.Get(); }
    CZParamID GetTargetParam() const override { return GetChannel(); }
    // Moves the output to the mixer (class 120); true when it changed.
    bool SetOutputMixer(CZProcessor* mixer, bool flag) override;

    void SetReference(CZEntity* pose) override;
    CZEntity* GetReference() const override { return m_reference.Get(); }
    CZFullKS* GetReferencePose() const { return m_reference.Get(); }
    void SetRelative(bool on) override;
    bool IsRelative() const override { return m_relative; }

    bool IsParamWritable(CZParamID id) const override;
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    void OnInputEntityRemoved(CZEntity* /*entity*/, bool /*flag*/) override {}
    void LinkInputsOutputs() override;
    void UnlinkInputsOutputs() override;
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void Reset() override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // The reference's parameter an input names when relative.
    virtual CZParamID GetReferenceParam() const = 0;
    // The map class the driver plays.
    virtual int32_t GetMapClassID() const = 0;
    // The reference to use now: set and relative.
    CZFullKS* ActiveReference() const { return m_relative ? m_reference.Get() : nullptr; }

private:
    ZEntityLink<CZPoseMixer> m_mixer;
    bool m_relative = false;
    ZEntityLink<CZFullKS> m_reference;
};

class CZKSPosAnimDriver final : public CZBaseKSAnimDriver {
public:
    Z_DECLARE_CLASS_ID(zcid::kKSPosAnimDriver, CZBaseKSAnimDriver)
    uint16_t GetRecordTag() const override { return zcode::kKSPosAnimDriver; }
    uint16_t GetRecordEndTag() const override { return zcode::kKSPosAnimDriver + 1; }
    CZParamID GetChannel() const override { return zmixer::kPosition; }
    void SetAnimMap(CZKeyedAnimMap_Vct3* map) { SetMap(map); }
    void EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) override;

protected:
    CZParamID GetReferenceParam() const override { return zparam::kAny; }
    int32_t GetMapClassID() const override { return zcid::kKeyedAnimMap_Vct3; }

private:
    CZVector3 m_value;
};

class CZKSOriAnimDriver final : public CZBaseKSAnimDriver {
public:
    Z_DECLARE_CLASS_ID(zcid::kKSOriAnimDriver, CZBaseKSAnimDriver)
    static constexpr int32_t kPriority = 5000;
    uint16_t GetRecordTag() const override { return zcode::kKSOriAnimDriver; }
    uint16_t GetRecordEndTag() const override { return zcode::kKSOriAnimDriver + 1; }
    CZParamID GetChannel() const override { return zmixer::kOrientation; }
    int32_t GetPriority() const override { return kPriority; }
    bool AcceptsMode(int32_t mode) const override { return mode == 0 || mode == 1 || mode == 3; }
    void SetAnimMap(CZKeyedAnimMap_Ori* map) { SetMap(map); }
    void EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    CZParamID GetReferenceParam() const override { return CZFullKS::kOrientation; }
    int32_t GetMapClassID() const override { return zcid::kKeyedAnimMap_Ori; }

private:
    CZOrientation m_value;
};

class CZKSSclAnimDriver final : public CZBaseKSAnimDriver {
public:
    Z_DECLARE_CLASS_ID(zcid::kKSSclAnimDriver, CZBaseKSAnimDriver)
    uint16_t GetRecordTag() const override { return zcode::kKSSclAnimDriver; }
    uint16_t GetRecordEndTag() const override { return zcode::kKSSclAnimDriver + 1; }
    CZParamID GetChannel() const override { return zmixer::kScale; }
    void SetAnimMap(CZKeyedAnimMap_Vct3* map) { SetMap(map); }
    void EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) override;

protected:
    CZParamID GetReferenceParam() const override { return CZFullKS::kScale; }
    int32_t GetMapClassID() const override { return zcid::kKeyedAnimMap_Vct3; }

private:
    CZVector3 m_value;
};

// ---------------------------------------------------------------------------
// Parameter drivers

// What one parameter driver kind plays and how it writes (AnimDrivers.cpp).
struct ZFloatDriverKind;
struct ZLongDriverKind;
struct ZBoolDriverKind;
struct ZVct2DriverKind;
struct ZVct3DriverKind;
struct ZColorDriverKind;
struct ZOriDriverKind;

template <class Kind>
class CZParamAnimDriverOf : public CZAnimDriver {
public:
    CZParamAnimDriverOf();

    CZEntity* GetTargetEntity() const override { return m_target.Get(); }
    CZParamID GetTargetParam() const override { return m_param; }
    // Leaves the old target's writer list and joins the new one's.
    void SetTarget(CZIOEntity* target, CZParamID id);
    void SetAnimMap(CZKeyedAnimMap* map);
    int32_t GetElement() const { return m_element; }
    void SetElement(int32_t element) { m_element = element; }

    bool AcceptsMode(int32_t mode) const override;
    int32_t GetInputCount() const override { return IsAdditive() ? 3 : 2; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) override;
    void Reset() override;
    uint16_t GetRecordTag() const override;
    uint16_t GetRecordEndTag() const override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    ZEntityLink<CZIOEntity> m_target;
    CZParamID m_param = zparam::kNone;
    int32_t m_element = 2;
};

class CZFloatAnimDriver final : public CZParamAnimDriverOf<ZFloatDriverKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kFloatAnimDriver, CZParamAnimDriverOf<ZFloatDriverKind>)
};
class CZLongAnimDriver final : public CZParamAnimDriverOf<ZLongDriverKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kLongAnimDriver, CZParamAnimDriverOf<ZLongDriverKind>)
};
class CZBoolAnimDriver final : public CZParamAnimDriverOf<ZBoolDriverKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kBoolAnimDriver, CZParamAnimDriverOf<ZBoolDriverKind>)
};
class CZVct2AnimDriver final : public CZParamAnimDriverOf<ZVct2DriverKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kVct2AnimDriver, CZParamAnimDriverOf<ZVct2DriverKind>)
};
class CZVct3AnimDriver final : public CZParamAnimDriverOf<ZVct3DriverKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kVct3AnimDriver, CZParamAnimDriverOf<ZVct3DriverKind>)
};
class CZColorAnimDriver final : public CZParamAnimDriverOf<ZColorDriverKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kColorAnimDriver, CZParamAnimDriverOf<ZColorDriverKind>)
};
class CZOriAnimDriver final : public CZParamAnimDriverOf<ZOriDriverKind> {
public:
    Z_DECLARE_CLASS_ID(zcid::kOriAnimDriver, CZParamAnimDriverOf<ZOriDriverKind>)
};

// ---------------------------------------------------------------------------
// Geometry driver

class CZGeomAnimDriver final : public CZAnimDriver {
public:
    Z_DECLARE_CLASS_ID(zcid::kGeomAnimDriver, CZAnimDriver)
    static constexpr CZParamID kPositions = 10300006;

    uint16_t GetRecordTag() const override { return zcode::kGeomAnimDriver; }
    uint16_t GetRecordEndTag() const override { return zcode::kGeomAnimDriver + 1; }

    CZEntity* GetTargetEntity() const override;
    CZParamID GetTargetParam() const override { return kPositions; }
    void SetTarget(CZGeometry* geometry);
    void SetAnimMap(CZKeyedAnimMap_Geom* map) { SetMap(map); }

    bool AcceptsMode(int32_t mode) const override { return mode == 0 || mode == 1 || mode == 3; }
    int32_t GetInputCount() const override { return 3; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) override;
    void Reset() override;

    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    ZEntityLink<CZIOEntity> m_target;
};
