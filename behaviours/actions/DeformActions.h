#pragma once
// The actions that deform a shape's geometry for as long as their trigger
// holds them started: CZBendDeformAction (class 178) bends it with a bend
// deformer (class 111), CZPushSurfaceAction (class 177) dents it with a
// push deformer (class 102). With edge filter 2 and trigger mode 1 the
// deformation starts on the sensor's activation and springs back on its
// deactivation.
//
// Execute (only while the universe clock plays, no deformer of the action
// exists and the shape has a geometry): unless the geometry already keeps
// its positions apart and something writes it, or it is a particle system,
// it keeps them apart and a copy-geometry processor (class 113) writes
// them back before the deformers each frame; then the deformer is made,
// given the action's settings, added enabled and started. Stop starts the
// spring-back: at once (nothing to release, or release rate 0) or, on the
// deformer's finished event, the action finishes: the deformer goes and,
// when the copy-geometry processor is the geometry's only reader, it goes
// too, after the kept positions were written back into the vertices, so
// the shape is left exactly as it was.
//
// Reset while deforming drops the deformer without spring-back (the
// copy-geometry processor stays) and puts the kept positions back; while
// releasing it finishes.
//
// Bend parameters: 50007000 centre (vct3), 50007001 axis (vct3; zero is
// ignored), 50007007 minimum and 50007008 maximum angle (each kept on its
// side of the other), 50007004 length (negative: 0), 50007005 bend rate and
// 50007006 release rate (in [0, 1]), 50007009 axis index (long: 0..5 =
// +x, +y, +z, -x, -y, -z, 6 any other axis).
// Push parameters (floats): 50008000 value A and 50008001 value B (at least
// 0.1), 50008002 value C (negative: 0), 50008003 push rate and 50008004
// release rate (in [0, 1]).
//
// Records, floats: bend: centre, axis, minimum, maximum, (streams up to
// 1.0.803: one more float, dropped), length, bend rate, release rate;
// push: value C, value B, value A, push rate, release rate. References:
// the shape (class 12).
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "foundation/math/Vector3.h"
#include "geometry/GeometryClassIds.h"
#include "scene/entity/EntityAddr.h"
#include "scene/processing/UniverseEventHandler.h"

#include <cstdint>

class CZGeometry;
class CZProcessor;
class CZShape;

class CZDeformAction : public CZAction, public IZUniverseEventHandler {
public:
    ~CZDeformAction() override;

    void SetShape(CZShape* shape);
    CZShape* GetShape() const;
    // The deformer made by Execute, until the action finishes; null when idle.
    CZProcessor* GetDeformer() const;
    bool IsReleasing() const { return m_releasing != 0; }

    // CZAction
    void Execute(float lateness) override;
    // The spring-back.
    void Stop() override;
    int32_t GetTargetCount() const override { return 1; }
    CZEntity* GetTarget(int32_t) const override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kHeld; }

    // Null (teardown), or the action's own deformer: finish.
    void OnUniverseEvent(CZEntity* entity) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

    // Clamps to [0, 1]; NaN gives 0.
    static float ClampRate(float v);

protected:
    CZDeformAction() = default;

    // The deformer's class, a new one given the settings (not yet added),
    // its start, its spring-back (true: nothing to release) and the
    // action's release rate.
    virtual int32_t DeformerClass() const = 0;
    virtual void Configure(CZProcessor& deformer, CZShape& shape) = 0;
    virtual void StartDeformer(CZProcessor& deformer) = 0;
    virtual bool StartDeformerRelease(CZProcessor& deformer) = 0;
    virtual float GetActionReleaseRate() const = 0;

private:
    CZGeometry* ShapeGeometry() const;
    // Removes the deformer; when the copy-geometry processor is left as the
    // geometry's only reader, puts the kept positions back and removes it.
    void Finish();
    void RegisterHandler();
    void UnregisterHandler();
    void Unlink();

    CZEntityAddr m_shape;
    CZEntityAddr m_linked;  // the shape whose writer list the action joined
    CZEntityAddr m_deformer;
    uint8_t m_releasing = 0;
    IZFramework* m_registeredWith = nullptr;
};

class CZBendDeformAction : public CZDeformAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kBendDeformAction, CZDeformAction)
    Z_DECLARE_PARAMS(CZBendDeformAction, CZDeformAction)
    static constexpr CZParamID kCentreParam = 50007000;
    static constexpr CZParamID kAxisParam = 50007001;
    static constexpr CZParamID kLengthParam = 50007004;
    static constexpr CZParamID kBendRateParam = 50007005;
    static constexpr CZParamID kReleaseRateParam = 50007006;
    static constexpr CZParamID kMinAngleParam = 50007007;
    static constexpr CZParamID kMaxAngleParam = 50007008;
    static constexpr CZParamID kAxisIndexParam = 50007009;

    CZBendDeformAction() = default;

    uint16_t GetRecordTag() const override { return zcode::kBendDeformAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kBendDeformAction + 1; }

    const CZVector3& GetCentre() const { return m_centre; }
    void SetCentre(const CZVector3& c) { m_centre = c; }
    const CZVector3& GetAxis() const { return m_axis; }
    void SetAxis(const CZVector3& a);
    float GetMinAngle() const { return m_minAngle; }
    void SetMinAngle(float a);
    float GetMaxAngle() const { return m_maxAngle; }
    void SetMaxAngle(float a);
    float GetLength() const { return m_length; }
    void SetLength(float l) { m_length = l > 0.0f ? l : 0.0f; }
    float GetBendRate() const { return m_bendRate; }
    void SetBendRate(float r) { m_bendRate = ClampRate(r); }
    float GetReleaseRate() const { return m_releaseRate; }
    void SetReleaseRate(float r) { m_releaseRate = ClampRate(r); }
    int32_t GetAxisIndex() const;
    void SetAxisIndex(int32_t index);

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    int32_t DeformerClass() const override { return zcid::kBendDeform; }
    void Configure(CZProcessor& deformer, CZShape& shape) override;
    void StartDeformer(CZProcessor& deformer) override;
    bool StartDeformerRelease(CZProcessor& deformer) override;
    // As the deformer gets it: a stream may hold a rate outside [0, 1].
    float GetActionReleaseRate() const override { return ClampRate(m_releaseRate); }

private:
    CZVector3 m_centre{0.0f, 0.0f, 0.0f};
    CZVector3 m_axis{0.0f, 0.0f, 1.0f};
    float m_minAngle = -6.2831855f;
    float m_maxAngle = 6.2831855f;
    float m_length = 0.0f;
    float m_bendRate = 0.5f;
    float m_releaseRate = 0.5f;
};

class CZPushSurfaceAction : public CZDeformAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kPushSurfaceAction, CZDeformAction)
    Z_DECLARE_PARAMS(CZPushSurfaceAction, CZDeformAction)
    static constexpr CZParamID kValueAParam = 50008000;
    static constexpr CZParamID kValueBParam = 50008001;
    static constexpr CZParamID kValueCParam = 50008002;
    static constexpr CZParamID kPushRateParam = 50008003;
    static constexpr CZParamID kReleaseRateParam = 50008004;

    CZPushSurfaceAction() = default;

    uint16_t GetRecordTag() const override { return zcode::kPushSurfaceAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kPushSurfaceAction + 1; }

    // A: the deformer's dent radius, B: its contact radius, C: its depth.
    float GetValueA() const { return m_valueA; }
    void SetValueA(float v) { m_valueA = v > 0.1f ? v : 0.1f; }
    float GetValueB() const { return m_valueB; }
    void SetValueB(float v) { m_valueB = v > 0.1f ? v : 0.1f; }
    float GetValueC() const { return m_valueC; }
    void SetValueC(float v) { m_valueC = v > 0.0f ? v : 0.0f; }
    float GetPushRate() const { return m_pushRate; }
    void SetPushRate(float r) { m_pushRate = ClampRate(r); }
    float GetReleaseRate() const { return m_releaseRate; }
    void SetReleaseRate(float r) { m_releaseRate = ClampRate(r); }

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    int32_t DeformerClass() const override { return zcid::kPushSurfaceDeform; }
    void Configure(CZProcessor& deformer, CZShape& shape) override;
    void StartDeformer(CZProcessor& deformer) override;
    bool StartDeformerRelease(CZProcessor& deformer) override;
    // As the deformer gets it: a stream may hold a rate outside [0, 1].
    float GetActionReleaseRate() const override { return ClampRate(m_releaseRate); }

private:
    float m_valueC = 0.2f;
    float m_valueB = 0.2f;
    float m_valueA = 0.2f;
    float m_pushRate = 0.5f;
    float m_releaseRate = 0.5f;
};
