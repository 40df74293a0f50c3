#pragma once
// CZContourCns (74): keeps an object inside, or outside, a planar contour of
// a reference object: the reference's own closed subdivision curve, or one
// face of the reference's bounding box (without its non-obstacle parts). The
// object is represented by its pose origin or, with use own bounds, by the
// four corners of the face of its own box that faces along the contour's
// normal.
//
// Each evaluation flattens contour and object points onto the contour plane
// (the plane through the parent origin with the contour's normal, turned
// so that the normal becomes +z; the contour made counter-clockwise there)
// and asks the separation solver for the in-plane move. Without keep offset
// the object is also moved into the contour's plane.
//
// Position only (the default) solves the position at every evaluation and
// writes position only. With it off the object follows the reference
// rigidly with captured position and orientation offsets (relative to the
// contour's centroid, in the reference frame) while the contour keeps its
// captured size within the world's snap distance; a resize is solved once
// and the offsets are captured again. The room planner's sticky binding
// switches between the two through HasOffsets and ResetSolver.
//
// Parameters: 40214000 solver mode (true inside), 40214001 use own bounds,
// 40214002 keep offset (these three writable only while position only is
// on), 40214003 face (0..5 = +x, +y, +z, -x, -y, -z; clamped), 40214004
// position only.
//
// Record after the constraint data: flags byte (bit 0 solver mode, bit 1 use
// own bounds, bit 2 keep offset, bit 3 position only), face (compact, 1
// byte), and with position only off the position offset (3 floats), the
// orientation offset and the contour size (2 floats). Older streams: before
// 3.0.25 one discarded float instead of the flags and no face; before
// 3.0.38 only flag bits 0-1, no face; before 3.0.48 bits 0-2 and no offsets.
// References: constrained pose (49), reference object (6), mixer (120).
#include "animation/AnimationClassIds.h"
#include "animation/constraints/GeometricCns.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Plane.h"
#include "foundation/math/Vector2.h"
#include "geometry/meshes/ContourSeparator.h"

#include <cstdint>
#include <span>
#include <vector>

class CZSubdivCurve;

namespace zcontourcns {
inline constexpr CZParamID kSolverMode = 40214000;
inline constexpr CZParamID kUseOwnBounds = 40214001;
inline constexpr CZParamID kKeepOffset = 40214002;
inline constexpr CZParamID kFace = 40214003;
inline constexpr CZParamID kPositionOnly = 40214004;
inline constexpr int32_t kPriority = 2000;
inline constexpr int32_t kMaxFace = 5;
// The compact integer of the face in a record.
inline constexpr uint32_t kFaceFieldMaximum = 8;
// Bounding-box mode: without the children that are not obstacles.
inline constexpr int32_t kObstacleBoxMode = 2;
}  // namespace zcontourcns

class CZContourCns final : public CZGeometricCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kContourCns, CZConstraint)
    Z_DECLARE_PARAMS(CZContourCns, CZConstraint)

    CZContourCns() { m_separator.SetMode(CZContourSeparator::kContainment); }

    uint16_t GetRecordTag() const override { return zcode::kContourCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kContourCns + 1; }
    int32_t GetPriority() const override { return zcontourcns::kPriority; }

    // ---- Set-up and settings ----------------------------------------------
    // Marks the constraint loaded, stores the references (reference: the
    // object that owns the contour) and looks up the derived ones, sets the
    // defaults (inside, own bounds, no kept offset, position only, face 0),
    // captures the free matrix and registers the back-links.
    void Setup(CZFullKS* pose, CZObject* reference, CZProcessor* mixer);
    bool GetSolverMode() const { return m_solverMode; }
    // Also the separator's mode (true: containment).
    void SetSolverMode(bool inside);
    bool IsUseOwnBounds() const { return m_useOwnBounds; }
    // A change registers or drops the constrained geometry's back-link and
    // rebinds the constraint's ports.
    void SetUseOwnBounds(bool on);
    bool IsKeepOffset() const { return m_keepOffset; }
    void SetKeepOffset(bool on) { m_keepOffset = on; }
    int32_t GetFace() const { return m_face; }
    // Clamped to 0..5.
    void SetFace(int32_t face);
    bool IsPositionOnly() const { return m_positionOnly; }
    // A change rebinds the ports; switching it off captures the offsets
    // first.
    void SetPositionOnly(bool on);

    CZObject* GetReferenceObjectPtr() const { return m_referenceObject.Get(); }
    CZIOEntity* GetContourGeometry() const { return m_contourGeometry.Get(); }
    const CZVector3& GetPositionOffset() const { return m_positionOffset; }
    const CZOrientation& GetOrientationOffset() const { return m_orientationOffset; }
    const CZVector2& GetContourSize() const { return m_contourSize; }
    // The captured offsets and size as they are (clones, records).
    void SetOffsets(const CZVector3& position, const CZOrientation& orientation, const CZVector2& size);

    // ---- Constraint -------------------------------------------------------
    CZEntity* GetReferenceObject() const override { return m_referencePose.Get(); }
    void RecaptureAll() override { OnWatchedParamEdited(2, zparam::kAny); }
    // No offsets: switches position only on.
    void HasOffsets(bool& out) override;
    // Switches position only off (follow with captured offsets).
    void ResetSolver() override { SetPositionOnly(false); }
    // With keep offset on always; else when the solved position lies within
    // the tolerance (threshold 2 while active, threshold 1 otherwise) of
    // the constrained pose's position.
    bool IsSatisfied() const override;
    // 3 with a contour curve; else 2 (in the plane) with position only on
    // and 0 with it off.
    int32_t GetPositionFreedom(CZTypedValue& value) const override;
    CZConstraint* CloneForObject(CZEntity* object) override;

    // ---- Processor ----------------------------------------------------------
    bool ListensToEdits() const override { return true; }
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void Start() override { m_separator.ClearResult(); }
    [[nodiscard]] int32_t Evaluate() override;
    // With position only off, an edit of the constrained pose's position or
    // orientation captures the offsets from the pose as it is now.
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;

    // ---- Working state of the last evaluation (tests, room planning) -----
    // The flattened contour (counter-clockwise in x and y).
    std::span<const CZVector3> GetContourPoints() const { return m_contourPoints; }
    // The contour plane's normal in the parent frame (z >= 0) and the
    // contour's centroid there.
    const CZVector3& GetContourNormal() const { return m_plane.normal; }
    const CZVector3& GetContourCentroid() const { return m_centroid; }
    // Builds the contour and answers the position the solver gives for the
    // constrained pose as it is now (its own position without a pose).
    CZVector3 SolvePosition();

    // ---- Record -------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    // The separator takes the solver mode read, even after a failure.
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

    bool IsParamWritable(CZParamID id) const override;

protected:
    int32_t GetPoseInputIndex() const override { return 2; }
    void Link() override;
    void Unlink() override;
    // Constrained object and geometry, reference pose and contour curve.
    void DeriveReferences() override;

private:
    [[nodiscard]] int32_t ReadOwnData(CZIStream& stream);
    // Contour plane, flattening rotation, centroid and flattened contour
    // points, from the reference as it is now.
    void BuildContour() const;
    // The position solve on a built contour.
    CZVector3 Solve() const;
    // The face extents of the reference box times the reference scale;
    // (0, 0) with a contour curve.
    CZVector2 CurrentContourSize() const;
    void CaptureOffsets(const CZVector3& position, const CZOrientation& orientation);
    CZSubdivCurve* ContourCurve() const;

    ZEntityLink<CZObject> m_object;
    ZEntityLink<CZIOEntity> m_objectGeometry;
    ZEntityLink<CZObject> m_referenceObject;
    ZEntityLink<CZIOEntity> m_contourGeometry;
    ZEntityLink<CZFullKS> m_referencePose;

    bool m_solverMode = true;
    bool m_useOwnBounds = true;
    bool m_keepOffset = false;
    bool m_positionOnly = true;
    int32_t m_face = 0;
    CZVector3 m_positionOffset;
    CZOrientation m_orientationOffset;
    CZVector2 m_contourSize;

    // Working storage, rebuilt at every evaluation (and for IsSatisfied,
    // which answers from the scene as it is).
    mutable CZContourSeparator m_separator;
    mutable CZBox3D m_referenceBox;
    mutable CZPlane m_plane;
    mutable CZOrientation m_flatten;
    mutable CZVector3 m_centroid;
    mutable std::vector<CZVector3> m_contourPoints;
};
