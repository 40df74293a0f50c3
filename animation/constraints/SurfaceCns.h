#pragma once
// CZSurfaceCns (73): keeps a contact point fixed on the constrained object
// on the surface of a reference shape's mesh. Each evaluation moves the
// contact point to the surface location it is held at (searched anew with
// track closest on, so the object slides over the surface while dragged),
// no further than the maximum step when one is set, and with orient on
// turns the object so that its normal axis follows the surface normal.
//
// The surface location is (face, u, v) over the mesh's surface-point face
// numbering (geometry/meshes/MeshSurface.h). Its point and normal come from that
// face (a triangle or a quad half) in the geometry's frame; a location that
// names no face gives the origin and adds no orientation.
//
// Priority 2000, 6000 while orienting (its output is then position and
// orientation, 40400006, else position, 40400000). With a maximum step m,
// a contact point within m of its target does not move this evaluation.
//
// Parameters: 40213000 contact point (space 3: parent frame), 40213001
// normal axis (space 3: normal transform of the constrained pose), 40213002
// its index in the axis table, 40213003 orient, 40213004 maximum step (<= 0
// or NaN gives 0, no limit), 40213005 surface location, 40213006 track
// closest. Only 40213000 and 40213004 are writable and animatable.
//
// Record after the constraint data: contact point, normal axis, surface
// location (3 floats each), flags (byte: bit 0 orient, bit 1 track closest),
// maximum step (float), priority (int32). References: constrained pose (49),
// surface object (12), mixer (120).
#include "animation/AnimationClassIds.h"
#include "animation/constraints/GeometricCns.h"

#include <cstdint>

namespace zsurfacecns {
inline constexpr CZParamID kContactPoint = 40213000;
inline constexpr CZParamID kNormalAxis = 40213001;
inline constexpr CZParamID kNormalAxisIndex = 40213002;
inline constexpr CZParamID kOrient = 40213003;
inline constexpr CZParamID kMaxStep = 40213004;
inline constexpr CZParamID kSurfaceLocation = 40213005;
inline constexpr CZParamID kTrackClosest = 40213006;
inline constexpr int32_t kPriority = 2000;
inline constexpr int32_t kOrientPriority = 6000;
}  // namespace zsurfacecns

class CZShape;

class CZSurfaceCns final : public CZGeometricCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kSurfaceCns, CZConstraint)
    Z_DECLARE_PARAMS(CZSurfaceCns, CZConstraint)

    uint16_t GetRecordTag() const override { return zcode::kSurfaceCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kSurfaceCns + 1; }
    int32_t GetPriority() const override { return m_priority; }

    // Marks the constraint loaded, stores the references, takes the shape's
    // geometry and pose and registers the back-links; settings unchanged.
    void Setup(CZFullKS* pose, CZShape* surface, CZProcessor* mixer);

    // ---- Settings -----------------------------------------------------------------
    const CZVector3& GetContactPoint() const { return m_contactPoint; }
    void SetContactPoint(const CZVector3& v) { m_contactPoint = v; }
    const CZVector3& GetNormalAxis() const { return m_normalAxis; }
    void SetNormalAxis(const CZVector3& v);
    int32_t GetNormalAxisIndex() const { return zaxistable::IndexOf(m_normalAxis); }
    void SetNormalAxisIndex(int32_t index) { zaxistable::SetByIndex(m_normalAxis, index); }
    bool IsOrient() const { return m_orient; }
    // A change sets the priority (6000 on, 2000 off) and moves the output to
    // the mixer of that priority.
    void SetOrient(bool on);
    float GetMaxStep() const { return m_maxStep; }
    void SetMaxStep(float step) { m_maxStep = step > 0.0f ? step : 0.0f; }
    const CZVector3& GetSurfaceLocation() const { return m_location; }
    void SetSurfaceLocation(const CZVector3& v) { m_location = v; }
    bool IsTrackClosest() const { return m_trackClosest; }
    void SetTrackClosest(bool on);
    CZShape* GetSurfaceObject() const { return m_surface.Get(); }

    // ---- Constraint -----------------------------------------------------------------
    CZEntity* GetReferenceObject() const override { return m_surfacePose.Get(); }
    int32_t GetPositionFreedom(CZTypedValue& value) const override;
    CZConstraint* CloneForObject(CZEntity* object) override;

    // ---- Parameters -----------------------------------------------------------------
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;

    // ---- Processor --------------------------------------------------------------------
    int32_t GetInputCount() const override { return 4; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return m_trackClosest ? 2 : 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    [[nodiscard]] int32_t Evaluate() override;

    // ---- Record -----------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    int32_t GetPoseInputIndex() const override { return 3; }
    void Link() override;
    void Unlink() override;
    void DeriveReferences() override;

private:
    void GetContactPointParam(int32_t space, CZVector3& out) const;
    void SetContactPointParam(int32_t space, const CZVector3& v);
    void GetNormalAxisParam(int32_t space, CZVector3& out) const;
    void SetNormalAxisParam(int32_t space, const CZVector3& v);
    // The point and normal of the surface location in the geometry's frame;
    // false when the location names no face.
    bool GetPointAndNormal(CZVector3& point, CZVector3& normal) const;

    ZEntityLink<CZShape> m_surface;
    ZEntityLink<CZIOEntity> m_geometry;
    ZEntityLink<CZFullKS> m_surfacePose;
    int32_t m_priority = zsurfacecns::kPriority;
    CZVector3 m_contactPoint{0.0f, 0.0f, 0.0f};
    CZVector3 m_normalAxis{1.0f, 0.0f, 0.0f};
    CZVector3 m_location{0.0f, 0.0f, 0.0f};
    bool m_orient = false;
    float m_maxStep = 0.0f;
    bool m_trackClosest = true;
};
