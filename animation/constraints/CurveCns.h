#pragma once
// CZCurveCns (72): places an object on a curve geometry (CZCurve) shown by a
// reference shape. The object's place is a curve parameter: with track
// closest on it follows the curve point nearest to the object (a dragged
// object slides along the curve); it can also be set or animated. With
// orient on a tangent axis fixed in the object follows the curve direction,
// an up axis turned toward a point (up mode 1) or along a vector (mode 2)
// as the direction constraint frames its aim. A leash lets the object stray
// from its curve point up to that distance.
//
// Parameterisations: by length (0..1 over the whole curve, wrapping on a
// closed one) or by control points (index + fraction within the segment).
//
// Multi-object mode (the constrained pose belongs to a composite object):
// every child of the composite is a bead on the curve with its own control
// parameter and pose mixer; with object collision on the beads keep apart:
// a bead whose box would overlap another's is slid out, returned to its last
// free place, or moved to the nearest free place found by stepping along
// the curve. The constraint also answers each bead's free distances along
// its own axes on the straight stretch of the curve it stands on.
//
// Priority 2000, 6000 while orienting (its output channel is then position
// and orientation, 40400006, else position, 40400000).
//
// Record after the constraint data: parameter (float), flags (byte: bit 0
// track closest, 1 by length, 2 orient, 3 keep boxes, 4 multi-object, 5
// object collision, 6 no search), leash, search step, return distance
// (floats), tangent axis (3 floats), corner tangent (compact, maximum 3), up
// mode (compact, maximum 4), up axis, up point, up vector (3 floats each),
// stored value (float), priority (int32). Older layouts are read by version
// (see ReadData). Values read pass the setters' rules, NaN reading as 0.
// References: constrained pose (49), curve object (12), mixer (120).
#include "animation/AnimationClassIds.h"
#include "animation/constraints/GeometricCns.h"
#include "foundation/math/Box3D.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/ObjectServices.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zcurvecns {
inline constexpr CZParamID kTrackClosest = 40200000;
inline constexpr CZParamID kParameter = 40200001;
inline constexpr CZParamID kLeash = 40200003;
inline constexpr CZParamID kOrient = 40200004;
inline constexpr CZParamID kTangentAxis = 40200005;
// Long: 0 by length, 1 by control points; a bool write: true by length.
inline constexpr CZParamID kParameterisation = 40200006;
inline constexpr CZParamID kStoredValue = 40200008;
inline constexpr CZParamID kTangentAxisIndex = 40200009;
inline constexpr CZParamID kKeepBoxes = 40200010;
inline constexpr CZParamID kMultiObject = 40200011;
inline constexpr CZParamID kObjectCollision = 40200012;
inline constexpr CZParamID kUpMode = 40200013;
inline constexpr CZParamID kUpAxis = 40200014;
inline constexpr CZParamID kUpAxisIndex = 40200015;
inline constexpr CZParamID kUpPoint = 40200016;
inline constexpr CZParamID kUpVector = 40200017;
inline constexpr CZParamID kCornerTangent = 40200018;
inline constexpr CZParamID kSearchStep = 40200019;
inline constexpr CZParamID kReturnDistance = 40200020;
// Bool: the inverse of no search.
inline constexpr CZParamID kSearch = 40200021;

inline constexpr int32_t kPriority = 2000;
inline constexpr int32_t kOrientPriority = 6000;
// The priority of orienting constraints in streams up to 1.5.106.
inline constexpr int32_t kOldOrientPriority = 5000;

inline constexpr int32_t kUpNone = 0;
inline constexpr int32_t kUpTowardPoint = 1;
inline constexpr int32_t kUpAlongVector = 2;
inline constexpr int32_t kUpNoTarget = 3;

// Corner tangents: the direction at a control point.
inline constexpr int32_t kCornerIncoming = 0;
inline constexpr int32_t kCornerOutgoing = 1;
inline constexpr int32_t kCornerMean = 2;

// A parameter change below this does not move a bead.
inline constexpr float kParamTolerance = 0.0001f;
// The largest free distance: nothing limits.
inline constexpr float kUnlimited = 3.4028235e38f;
}  // namespace zcurvecns

class CZSubdivCurve;
class CZObject;
class CZShape;

// One bead of the multi-object mode: a child of the composite with its own
// place on the curve. The links clear themselves when their entity goes.
struct CZCurveCnsedObjInfo {
    CZCurveCnsedObjInfo(CZObject* child, CZProcessor* mixer);

    CZObject* Object() const;
    CZFullKS* Pose() const;
    CZPoseMixer* Mixer() const;
    // A link is empty.
    bool HasEmptyLink() const { return object.IsEmpty() || pose.IsEmpty() || mixer.IsEmpty(); }

    CZEntityAddr object;
    CZEntityAddr pose;
    CZEntityAddr mixer;
    // The bead's control-point parameter.
    float parameter = 0.0f;
    // The last parameter at which the bead was free; -1 none.
    float lastFree = -1.0f;
    // The child's local box as last taken, and placed at the bead's target
    // (parent frame).
    CZBox3D box;
    CZBox3D placedBox;
    CZVector3 position;
    CZOrientation orientation;
    // Inverse matrix of the bead's last output pose (of its pose while
    // hidden).
    CZMatrix4 freeMatrix;
    // Free distances toward -x, -y, -z and +x, +y, +z of the child,
    // parent-frame lengths.
    CZVector3 lowerFree;
    CZVector3 upperFree;
    bool needsSolve = true;
    bool visible = true;
};

using CZCurveCnsedObjInfoPtrFArray = std::vector<std::unique_ptr<CZCurveCnsedObjInfo>>;

class CZCurveCns final : public CZGeometricCns, public IZCurveCnsFreeSpace {
public:
    Z_DECLARE_CLASS_ID(zcid::kCurveCns, CZConstraint)
    Z_DECLARE_PARAMS(CZCurveCns, CZConstraint)

    CZCurveCns();
    ~CZCurveCns() override;

    uint16_t GetRecordTag() const override { return zcode::kCurveCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kCurveCns + 1; }
    int32_t GetPriority() const override { return m_priority; }

    // Marks the constraint loaded, stores the references, takes the shape's
    // geometry and pose and registers the back-links; settings unchanged.
    void Setup(CZFullKS* pose, CZShape* curveObject, CZProcessor* mixer);

    // ---- Settings ---------------------------------------------------------------
    float GetParameter() const { return m_parameter; }
    // Also makes the next evaluation keep the parameter (no search).
    void SetParameter(float u);
    bool IsTrackClosest() const { return m_trackClosest; }
    void SetTrackClosest(bool on);
    float GetLeash() const { return m_leash; }
    void SetLeash(float leash);
    bool IsOrient() const { return m_orient; }
    // A change sets the priority (6000 on, 2000 off) and moves the output to
    // the mixer of that priority.
    void SetOrient(bool on);
    const CZVector3& GetTangentAxis() const { return m_tangentAxis; }
    void SetTangentAxis(const CZVector3& v);
    int32_t GetTangentAxisIndex() const { return zaxistable::IndexOf(m_tangentAxis); }
    void SetTangentAxisIndex(int32_t index) { zaxistable::SetByIndex(m_tangentAxis, index); }
    bool IsByLength() const { return m_byLength; }
    // On a change the parameter follows: the object's closest parameter in
    // the new parameterisation (each bead's closest control parameter).
    void SetByLength(bool on);
    int32_t GetParameterisation() const { return m_byLength ? 0 : 1; }
    // 0 by length, 1 by control points; other values are ignored.
    void SetParameterisation(int32_t code);
    float GetStoredValue() const { return m_storedValue; }
    void SetStoredValue(float v) { m_storedValue = v; }
    bool IsKeepBoxes() const { return m_keepBoxes; }
    void SetKeepBoxes(bool on) { m_keepBoxes = on; }
    bool IsMultiObject() const { return m_multiObject; }
    // Switching on needs a composite as the constrained pose's owner.
    void SetMultiObject(bool on);
    bool IsObjectCollision() const { return m_objectCollision; }
    // Changes only while multi-object is on; every bead is then solved
    // again.
    void SetObjectCollision(bool on);
    int32_t GetUpMode() const { return m_upMode; }
    void SetUpMode(int32_t mode);
    const CZVector3& GetUpAxis() const { return m_upAxis; }
    void SetUpAxis(const CZVector3& v);
    int32_t GetUpAxisIndex() const { return zaxistable::IndexOf(m_upAxis); }
    void SetUpAxisIndex(int32_t index) { zaxistable::SetByIndex(m_upAxis, index); }
    const CZVector3& GetUpPoint() const { return m_upPoint; }
    void SetUpPoint(const CZVector3& v) { m_upPoint = v; }
    const CZVector3& GetUpVector() const { return m_upVector; }
    void SetUpVector(const CZVector3& v);
    int32_t GetCornerTangent() const { return m_cornerTangent; }
    void SetCornerTangent(int32_t mode);
    float GetSearchStep() const { return m_searchStep; }
    void SetSearchStep(float step);
    float GetReturnDistance() const { return m_returnDistance; }
    void SetReturnDistance(float d) { m_returnDistance = d; }
    bool IsSearch() const { return !m_noSearch; }
    void SetSearch(bool on) { m_noSearch = !on; }
    bool IsSkipNextSearch() const { return m_skipNextSearch; }
    CZShape* GetCurveObject() const { return m_curveObject.Get(); }
    CZSubdivCurve* GetCurve() const;
    CZFullKS* GetCurvePose() const { return m_curvePose.Get(); }

    // ---- Beads ---------------------------------------------------------------------
    int32_t GetBeadCount() const { return static_cast<int32_t>(m_beads.size()); }
    const CZCurveCnsedObjInfo* GetBead(int32_t i) const;
    // The bead of the object; -1 for none.
    int32_t FindBead(const CZObject* object) const;
    // Removes every bead (releasing the mixers nothing else writes) and adds
    // one per child of the composite, in order.
    void BuildBeads();
    // Removes the stale beads (empty links, no longer a child), all of them
    // when multi-object mode cannot be used; true when any was removed.
    bool PruneBeads();
    // Prunes, then brings the beads in line with the composite's children;
    // true when anything changed.
    bool SyncBeads();

    // ---- Constraint -----------------------------------------------------------------
    CZFullKS* GetConstrainedObject() const override { return m_pose.Get(); }
    CZEntity* GetReferenceObject() const override { return m_curvePose.Get(); }
    int32_t GetPositionFreedom(CZTypedValue& value) const override;
    CZConstraint* CloneForObject(CZEntity* object) override;

    // ---- Free space (objects ask it through the room planner) ----------------------
    bool AreMultiObjectSettingsOn() const override { return m_multiObject && m_objectCollision; }
    // The bead's free distances along its child's axes; false without both
    // multi-object settings, for no bead, a hidden one, or when the stretch
    // or the box cannot be determined.
    bool GetFreeSpace(const CZObject* object, CZVector3& lower, CZVector3& upper) override;

    // ---- Parameters -----------------------------------------------------------------
    // A bool written to the parameterisation: true by length.
    void SetBool(CZParamID id, bool v) override;

    // ---- Processor --------------------------------------------------------------------
    bool ListensToEdits() const override { return true; }
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    int32_t GetOutputCount() const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool WritesParam(const CZEntity* entity, CZParamID id) const override;
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    void OnOutputEntityRemoved(CZEntity* entity, bool flag) override;
    void OnInputEntityRemoved(CZEntity* entity, bool flag) override;
    // Dragging the object drags the parameter (single-object mode).
    CZParamID GetDragParam(int32_t flags, CZParamID id) override;
    // Bit 0: the parameter follows the object. Bit 1 with orient on, after a
    // turn by hand: the axis now along the curve becomes the tangent axis.
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;
    bool SetOutputMixer(CZProcessor* mixer, bool flag) override;
    [[nodiscard]] int32_t Evaluate() override;

    // ---- Record -----------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void Link() override;
    void Unlink() override;
    void DeriveReferences() override;

    void GetTangentAxisParam(int32_t space, CZVector3& out) const;
    void SetTangentAxisParam(int32_t space, const CZVector3& v);

    // The composite owning the constrained pose; null when multi-object mode
    // cannot be used.
    CZObject* Composite() const;
    bool CanUseBeads() const;
    void AddBead(CZObject* child, int32_t index);
    void RemoveBead(int32_t index, bool release);
    void RemoveAllBeads(bool release);
    // Input and output counts see the beads as they are now.
    void PruneForQuery() const;

    // The closest parameter of a parent-frame point, in the curve's frame.
    float ClosestParam(const CZVector3& point, bool byLength) const;
    // Where the pose belongs at parameter u: the position, and when orient
    // is on and a frame can be built, the orientation (turned false
    // otherwise).
    void ComputeTargetPose(const CZFullKS& pose, float u, bool byLength, CZVector3& position,
                           CZOrientation& orientation, bool& turned) const;
    // Step 1 of the evaluation: the parameter follows the object.
    void UpdateParameter();
    [[nodiscard]] int32_t EvaluateSingle();
    [[nodiscard]] int32_t EvaluateBeads();

    // A bead placed at u (control points): its target and, with a box, the
    // placed box.
    void PlaceBead(const CZFullKS& pose, const CZBox3D* box, float u, CZVector3& position,
                   CZOrientation& orientation, CZBox3D& placed) const;
    bool ResolveOverlap(CZCurveCnsedObjInfo& bead, int32_t k, const std::vector<CZBox3D>& list);
    bool ResolveBySearch(CZCurveCnsedObjInfo& bead, const std::vector<CZBox3D>& list);
    // One direction of the search: the first free candidate parameter.
    bool SearchOneWay(const CZCurveCnsedObjInfo& bead, const std::vector<CZBox3D>& list, float h,
                      bool forward, float& found) const;
    float MeanCurveScale() const;
    bool ComputeFreeSpace(CZCurveCnsedObjInfo& bead);
    // The straight run of control segments around u: its end points (parent
    // frame) and control-point index range; false with fewer than two
    // control points.
    bool FindStraightStretch(float u, CZVector3& start, CZVector3& end, int32_t& first, int32_t& last) const;

    ZEntityLink<CZShape> m_curveObject;
    ZEntityLink<CZIOEntity> m_curveGeometry;
    ZEntityLink<CZFullKS> m_curvePose;
    mutable CZCurveCnsedObjInfoPtrFArray m_beads;
    int32_t m_priority = zcurvecns::kPriority;
    float m_parameter = 0.0f;
    float m_leash = 0.0f;
    bool m_trackClosest = true;
    bool m_skipNextSearch = false;
    bool m_byLength = true;
    bool m_multiObject = false;
    bool m_objectCollision = false;
    float m_searchStep = 1.0f;
    float m_returnDistance = 12.0f;
    bool m_noSearch = false;
    bool m_keepBoxes = true;
    bool m_orient = false;
    CZVector3 m_tangentAxis{1.0f, 0.0f, 0.0f};
    int32_t m_cornerTangent = zcurvecns::kCornerMean;
    CZVector3 m_upAxis{0.0f, 1.0f, 0.0f};
    int32_t m_upMode = zcurvecns::kUpNone;
    CZVector3 m_upPoint{0.0f, 0.0f, 0.0f};
    CZVector3 m_upVector{0.0f, 1.0f, 0.0f};
    float m_storedValue = 0.0f;
    int32_t m_geometryCounter = -1;
    int32_t m_poseCounter = -1;
};
