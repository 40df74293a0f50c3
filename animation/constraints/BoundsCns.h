#pragma once
// Bounding-box and bounding-sphere constraints: the constrained object stays
// inside, or outside, the bounding box (CZBoundingBoxCns, 78) or bounding
// sphere (CZBoundingSphereCns, 77) of a reference object. The object is
// represented by its pose origin or, with use own bounds, by its own box or
// sphere. Both write position only, at priority 4000, so that they land on
// top of the ordinary constraints and drivers of the same pose.
//
// Box, keep inside: the point (or own sphere centre, with its radius as the
// margin) is clamped per axis of the reference frame to the reference box
// shrunk by the margin; half sizes use the magnitude of the reference scale,
// so a mirrored reference keeps its extent. Keep outside: a point within the
// box is pushed out through its nearest face (ZClosestPointOnBox); an own box
// is moved by the smallest axis-aligned separation of the two world boxes.
// Sphere: a point (or own sphere) is pulled to the sphere's surface from
// outside (inside), or pushed out to it (outside; a point at the centre goes
// along +x).
//
// Parameters: 40209000 / 40208000 keep inside, 40209001 / 40208001 use own
// bounds. Record after the constraint data: one byte, bit 0 keep inside,
// bit 1 use own bounds. References: constrained pose (49), reference pose
// (49), mixer (120).
#include "animation/AnimationClassIds.h"
#include "animation/constraints/GeometricCns.h"
#include "foundation/math/Box3D.h"

#include <cstdint>

namespace zboundscns {
inline constexpr CZParamID kBoxKeepInside = 40209000;
inline constexpr CZParamID kBoxUseOwnBounds = 40209001;
inline constexpr CZParamID kSphereKeepInside = 40208000;
inline constexpr CZParamID kSphereUseOwnBounds = 40208001;
inline constexpr int32_t kPriority = 4000;
}  // namespace zboundscns

// What the two share: the reference pose, the two switches, the record and
// the references.
class CZBoundsCns : public CZGeometricCns {
public:
    CZEntity* GetReferenceObject() const override { return m_reference.Get(); }

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // Forgets what DeriveReferences looked up (before the base resets).
    virtual void ClearDerivedReferences() {}
    // The references were read, before they are derived from and linked.
    virtual void OnReferencesRead() {}

    ZEntityLink<CZFullKS> m_reference;
    bool m_keepInside = false;
    bool m_useOwnBounds = true;
};

class CZBoundingBoxCns final : public CZBoundsCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kBoundingBoxCns, CZConstraint)
    Z_DECLARE_PARAMS(CZBoundingBoxCns, CZConstraint)

    uint16_t GetRecordTag() const override { return zcode::kBoundingBoxCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kBoundingBoxCns + 1; }
    int32_t GetPriority() const override { return zboundscns::kPriority; }

    // Keep inside off, use own bounds on; the free matrix captured.
    void Setup(CZFullKS* pose, CZFullKS* reference, CZProcessor* mixer);
    bool IsKeepInside() const { return m_keepInside; }
    void SetKeepInside(bool on) { m_keepInside = on; }
    bool IsUseOwnBounds() const { return m_useOwnBounds; }
    void SetUseOwnBounds(bool on);

    // The box clamp: t for point p with margin r against the reference box
    // B; true when p must move.
    bool ClampToBox(const CZBox3D& box, const CZVector3& p, float margin, CZVector3& t) const;

    CZConstraint* CloneForObject(CZEntity* object) override;
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    [[nodiscard]] int32_t Evaluate() override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

protected:
    void Link() override;
    void Unlink() override;
    // The constrained and reference geometries (of shapes).
    void DeriveReferences() override;
    void ClearDerivedReferences() override;
    void OnReferencesRead() override { CaptureFreeMatrix(); }

private:
    ZEntityLink<CZIOEntity> m_ownGeometry;
    ZEntityLink<CZIOEntity> m_referenceGeometry;
};

class CZBoundingSphereCns final : public CZBoundsCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kBoundingSphereCns, CZConstraint)
    Z_DECLARE_PARAMS(CZBoundingSphereCns, CZConstraint)

    uint16_t GetRecordTag() const override { return zcode::kBoundingSphereCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kBoundingSphereCns + 1; }
    int32_t GetPriority() const override { return zboundscns::kPriority; }

    void Setup(CZFullKS* pose, CZFullKS* reference, CZProcessor* mixer);
    bool IsKeepInside() const { return m_keepInside; }
    void SetKeepInside(bool on) { m_keepInside = on; }
    bool IsUseOwnBounds() const { return m_useOwnBounds; }
    void SetUseOwnBounds(bool on);

    // The sphere clamp of point p to centre c and radius R; true when p must
    // move.
    bool ClampToSphere(const CZVector3& p, const CZVector3& c, float radius, CZVector3& t) const;

    CZConstraint* CloneForObject(CZEntity* object) override;
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    [[nodiscard]] int32_t Evaluate() override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

protected:
    void Link() override;
    void Unlink() override;
};
