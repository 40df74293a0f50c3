#pragma once
// The actions that replace one thing by another and put it back when they
// stop (CZAction::Restore):
//
// CZCameraSwitchAction (class 193): the view shows another camera.
// CZMaterialSwitchAction (class 190): a shape gets another material.
// CZGeomSwitchAction (class 189): a shape gets another geometry.
// CZPoseSwitchAction (class 191): a pose moves to a stored position,
//   orientation and/or scale, at once or animated through a pose driver
//   (class 91) that plays a keyed map of two keys.
//
// The camera, material and geometry switches remember what each switch
// replaced: executing twice without a stop remembers what was there at the
// second switch (the switched camera, material or geometry itself when
// nothing else changed it in between), and the stop brings that back.
//
// Records, after the entity part. Camera: references the camera, then in
// saved states (1.0.838 on, purpose code 1) a saved-set byte and the saved
// address. Material: references shape and material, then (saved states) a
// had-none byte and, when 0, the saved-set byte and address. Geometry:
// references shape and geometry, then (saved states) saved-set byte and
// address. Pose: the channel, the targets the channel names, the duration,
// from 3.0.27 the interpolation (compact, at most 5), relative and local
// (packed), then (saved states) the saved flag and the saved pose; streams
// up to 1.0.826 hold position, a quaternion (w, x, y, z) and scale only.
// References: the pose and, from 1.0.827, a has-driver byte and the driver.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/TimedAction.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>

class CZCamera;
class CZFullKS;
class CZMaterial;
class CZShape;
class IZKeyedAnimMap;

// A reference to an entity the action writes (or reads), held by an address
// that empties itself when the entity goes.
class ZActionLink {
public:
    CZEntity* Get() const { return m_addr.GetEntity(); }
    // Leaves the old entity's list and joins the new one's.
    void Set(CZAction& action, CZEntity* entity, bool input);
    void Clear(CZAction& action);

private:
    CZEntityAddr m_addr;
    bool m_input = false;
};

// What the camera, material and geometry switches share: the entity they
// change (their one target, linked as an output), the entity they give it
// (their one source, linked as an input; none for the camera switch), the
// address of what the last switch replaced, and their record: the target's
// and the source's references (expected classes as each class hands them
// in), then in saved states the saved block. Stop is Restore; every trigger
// rule is the switches' row.
class CZEntitySwitchAction : public CZAction {
public:
    ~CZEntitySwitchAction() override;

    void Stop() override { Restore(); }
    int32_t GetSourceCount() const override { return m_layout.sourceClass != 0 ? 1 : 0; }
    CZEntity* GetSource(int32_t) const override { return m_source.Get(); }
    int32_t GetTargetCount() const override { return 1; }
    CZEntity* GetTarget(int32_t) const override { return m_target.Get(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartStop; }

    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    // Links the entities only when the whole block was read.
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // The classes a read reference must be: the target's, and the source's
    // (0: the class has no source).
    struct ZLayout {
        int32_t targetClass;
        int32_t sourceClass;
    };
    explicit CZEntitySwitchAction(ZLayout layout) : m_layout(layout) {}

    // What the last switch replaced is forgotten.
    virtual void ForgetSaved() { m_saved.Detach(); }
    // The saved block of saved states: the saved-set byte and, when set,
    // the saved address.
    [[nodiscard]] virtual int32_t WriteSaved(CZOStream& stream, IZFramework& fw);
    [[nodiscard]] virtual int32_t ReadSaved(CZIStream& stream, IZFramework& fw);

    ZActionLink m_target;
    ZActionLink m_source;
    CZEntityAddr m_saved;

private:
    ZLayout m_layout;
};

class CZCameraSwitchAction : public CZEntitySwitchAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kCameraSwitchAction, CZAction)

    CZCameraSwitchAction() : CZEntitySwitchAction({zcid::kCamera, 0}) {}

    uint16_t GetRecordTag() const override { return zcode::kCameraSwitchAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kCameraSwitchAction + 1; }

    void SetCamera(CZCamera* camera);
    CZCamera* GetCamera() const;
    CZEntity* GetSavedCamera() const { return m_saved.GetEntity(); }

    void Execute(float lateness) override;
    void Restore() override;
};

class CZMaterialSwitchAction : public CZEntitySwitchAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kMaterialSwitchAction, CZAction)

    CZMaterialSwitchAction() : CZEntitySwitchAction({zcid::kShape, zcid::kMaterial}) {}

    uint16_t GetRecordTag() const override { return zcode::kMaterialSwitchAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kMaterialSwitchAction + 1; }

    void SetShape(CZShape* shape);
    void SetMaterial(CZMaterial* material);
    CZShape* GetShape() const;
    CZMaterial* GetMaterial() const;
    CZEntity* GetSavedMaterial() const { return m_saved.GetEntity(); }
    bool HadNone() const { return m_hadNone != 0; }

    void Execute(float lateness) override;
    void Restore() override;

protected:
    void ForgetSaved() override;
    // The had-none byte, then (when 0) the saved-set byte and address.
    [[nodiscard]] int32_t WriteSaved(CZOStream& stream, IZFramework& fw) override;
    [[nodiscard]] int32_t ReadSaved(CZIStream& stream, IZFramework& fw) override;

private:
    uint8_t m_hadNone = 0;
};

class CZGeomSwitchAction : public CZEntitySwitchAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kGeomSwitchAction, CZAction)

    CZGeomSwitchAction() : CZEntitySwitchAction({zcid::kShape, zcid::kGeometry}) {}

    uint16_t GetRecordTag() const override { return zcode::kGeomSwitchAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kGeomSwitchAction + 1; }

    void SetShape(CZShape* shape);
    void SetGeometry(CZEntity* geometry);
    CZShape* GetShape() const;
    CZEntity* GetGeometry() const { return m_source.Get(); }
    CZEntity* GetSavedGeometry() const { return m_saved.GetEntity(); }

    void Execute(float lateness) override;
    void Restore() override;
};

class CZPoseSwitchAction : public CZTimedAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kPoseSwitchAction, CZTimedAction)
    Z_DECLARE_PARAMS(CZPoseSwitchAction, CZTimedAction)
    static constexpr CZParamID kTargetPositionParam = 50013000;
    static constexpr CZParamID kTargetOrientationParam = 50013001;
    static constexpr CZParamID kTargetScaleParam = 50013002;
    static constexpr CZParamID kDurationParam = 50013003;
    static constexpr CZParamID kRelativeParam = 50013004;
    static constexpr CZParamID kLocalParam = 50013005;
    static constexpr CZParamID kInterpolationParam = 50013006;
    // The channels: the pose's position, orientation, scale, or all three.
    static constexpr int32_t kChannelPosition = 20002000;
    static constexpr int32_t kChannelOrientation = 20002004;
    static constexpr int32_t kChannelScale = 20002005;
    static constexpr int32_t kChannelAll = -2;

    CZPoseSwitchAction() = default;
    ~CZPoseSwitchAction() override;

    uint16_t GetRecordTag() const override { return zcode::kPoseSwitchAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kPoseSwitchAction + 1; }

    void SetPose(CZFullKS* pose);
    CZFullKS* GetPose() const;
    // Kept only when it is a pose driver (class 91) playing a keyed map of
    // exactly two keys; it is then disabled until a run starts.
    void SetDriver(CZProcessor* driver);
    CZEntity* GetMap() const;
    // The channel comes from the stream; code may set it too.
    int32_t GetChannel() const { return m_channel; }
    void SetChannel(int32_t channel) { m_channel = channel; }

    const CZVector3& GetTargetPosition() const { return m_targetPosition; }
    void SetTargetPosition(const CZVector3& v) { m_targetPosition = v; }
    const CZOrientation& GetTargetOrientation() const { return m_targetOrientation; }
    void SetTargetOrientation(const CZOrientation& o) { m_targetOrientation.Assign(o); }
    const CZVector3& GetTargetScale() const { return m_targetScale; }
    void SetTargetScale(const CZVector3& v) { m_targetScale = v; }
    float GetDurationParam() const { return m_duration; }
    // Rounded to a tenth; 0 without a driver.
    void SetDurationParam(float seconds);
    int32_t GetInterpolation() const { return m_interpolation; }
    // 1 (linear) and 3 (eased) are stored; other values are ignored.
    void SetInterpolation(int32_t mode);
    bool GetRelative() const { return m_relative != 0; }
    // Refused while local is set (local implies relative).
    void SetRelative(bool on);
    bool GetLocal() const { return m_local != 0; }
    // True also sets relative.
    void SetLocal(bool on);

    bool IsSaved() const { return m_saved != 0; }
    const CZVector3& GetSavedPosition() const { return m_savedPosition; }
    const CZOrientation& GetSavedOrientation() const { return m_savedOrientation; }
    const CZVector3& GetSavedScale() const { return m_savedScale; }

    // The targets as the pose stands now: local targets go through the
    // pose's frame, relative ones are added to (turned by) its values.
    CZVector3 ResolvePosition(const CZFullKS& pose) const;
    CZOrientation ResolveOrientation(const CZFullKS& pose) const;
    CZVector3 ResolveScale(const CZFullKS& pose) const;

    // CZAction
    void Execute(float lateness) override;
    void Stop() override;
    void Restore() override;
    float GetDuration() const override { return m_duration; }
    bool IsRunning() const override { return m_running != 0; }
    bool IsTimed() const override { return m_duration > 0.0f; }
    int32_t GetSourceCount() const override { return GetDriver() ? 1 : 0; }
    CZEntity* GetSource(int32_t) const override { return GetDriver(); }
    int32_t GetTargetCount() const override { return 1; }
    CZEntity* GetTarget(int32_t) const override { return m_pose.Get(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartStop; }

    bool IsParamWritable(CZParamID id) const override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    IZKeyedAnimMap* GetKeyedMap() const;
    void ClearDriver();
    void RecaptureGroup() const;

    ZActionLink m_pose;
    ZActionLink m_driverLink;
    int32_t m_channel = -1;
    CZVector3 m_targetPosition{0.0f, 0.0f, 0.0f};
    CZOrientation m_targetOrientation;
    CZVector3 m_targetScale{0.0f, 0.0f, 0.0f};
    float m_duration = 0.0f;
    int32_t m_interpolation = 3;
    uint8_t m_relative = 0;
    uint8_t m_local = 0;
    uint8_t m_running = 0;
    uint8_t m_saved = 0;
    CZVector3 m_savedPosition{0.0f, 0.0f, 0.0f};
    CZOrientation m_savedOrientation;
    CZVector3 m_savedScale{1.0f, 1.0f, 1.0f};
};
