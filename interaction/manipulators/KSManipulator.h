#pragma once
// CZKSManipulator: the object mover. While a mouse button is held it turns
// the pointer into new poses of one or more objects: it translates them (in
// the plane facing the camera, along object or camera axes, along a given
// direction or on a ground plane that never turns edge-on), turns them with
// the trackball about one of five pivots, or scales them per axis, along one
// axis, uniformly or keeping their volume; optionally on grid and angle
// steps, and stopping at obstacle macro objects (sliding along them).
//
// The macro-object drag action makes it by class id (never from a stream:
// record tags 1, not persistent, not exposed by name), configures it, adds
// the pose mixer of each dragged object's pose as a target and adds it
// enabled; the graph then evaluates it once a tick. It writes nothing to a
// pose itself: each tick it adds the new position, orientation or scale to
// every target's pose mixer with its mix weight (parameter 40001000):
//
//   edited parameter   output channel                           priority
//   20002000 position  (mixer, 40400000)                        2000 with a processor flag, else 1000
//   20002004 turn      (mixer, 40400006) when the turn moves    5000 / 1000
//                      the position, else (mixer, 40400002)
//   20002005 scale     (mixer, 40400007)                        2000 / 1000
//
// World points are in the world frame; pointer positions are window pixels
// with y growing downward. The pointer is taken onto the plane through a
// reference point facing the camera; where the view ray has no point on it
// the tick writes nothing (and a press without one gives no motion).
//
// Transparency: while a target is dragged with a drag transparency above 0
// its object shows that transparency; the transparency it had when it
// became a target comes back when it leaves the mover, when the mover is
// reset and when the drag transparency returns to 0.
#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Plane.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/modifiers/GeomModifier.h"
#include "interaction/navigation/Trackball.h"
#include "scene/processing/MixableProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZCamera;
class CZCollisionContext;
class CZFullKS;
class CZObject;
class CZPoseMixer;
class CZSnapResult;
class CZSnapSession;
class IZGraphPort;
class IZGraphPort3D;

// True when pixel (x, y) lies within the square of n pixels around (x0, y0):
// |x - x0| <= n and |y - y0| <= n.
bool ZIsWithinPixels(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t n);

class CZKSManipulator : public CZMixableProcessor {
public:
    Z_DECLARE_CLASS_ID(zcid::kKSManipulator, CZMixableProcessor)

    // Edited parameters (pose parameters).
    static constexpr CZParamID kEditPosition = 20002000;
    static constexpr CZParamID kEditOrientation = 20002004;
    static constexpr CZParamID kEditScale = 20002005;

    // Translation modes: 1 free in the facing plane; 3, 4, 5 along the
    // target's own x, y, z axis; 9, 10 along the camera's x, y axis; 11
    // "Front/Back" and 14 "Back/Front" in the ground plane (normal +z);
    // 13 along the translation direction through the target's orientation;
    // any other holds still.
    enum TranslationMode : int32_t {
        kFree = 1,
        kObjectX = 3,
        kObjectY = 4,
        kObjectZ = 5,
        kCameraX = 9,
        kCameraY = 10,
        kFrontBack = 11,
        kGivenDirection = 13,
        kBackFront = 14,
    };
    // Scale modes: 1 per axis, 3/4/5 along the first drag direction on the
    // x/y/z axis, 12 uniform.
    enum ScaleMode : int32_t { kScalePerAxis = 1, kScaleX = 3, kScaleY = 4, kScaleZ = 5, kScaleUniform = 12 };
    // Pivot modes: 1 the common centre (each target turns about its own
    // origin), 2 the common centre, 3 the pivot point in the first target's
    // frame, 4 the pivot point in the world, 5 the pivot point in the one
    // target's frame or the common centre of several.
    enum PivotMode : int32_t {
        kPivotOwnOrigin = 1,
        kPivotCentre = 2,
        kPivotFirstFrame = 3,
        kPivotWorld = 4,
        kPivotAuto = 5
    };

    // The trackball kind turning about the view's z axis.
    static constexpr int32_t kDefaultRotationMode = 11;

    CZKSManipulator();
    ~CZKSManipulator() override;

    // ---- Entity and processor answers ------------------------------------------
    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }
    bool IsExposedByName() const override { return false; }
    bool IsInteractive() const override { return true; }
    // Leaves every target mixer (their objects get their transparency
    // back), drops the collision context and the drag state.
    void Reset() override;
    int32_t GetOutputCount() const override { return static_cast<int32_t>(m_targets.size()); }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetPriority() const override;
    bool WritesParam(const CZEntity* entity, CZParamID id) const override;
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    // Snapping on, a snap search in use, its preview on with a period > 0.
    bool IsTimeDependent() const override;
    // Captures the start poses and the press and sets the started flag;
    // nothing while started (the graph's activation after the action's start).
    void Start() override;
    // One drag step by the edited parameter while started; always 7.
    [[nodiscard]] int32_t Evaluate() override;
    // The per-frame snap step of a translated macro object (normal passes
    // once the pointer has left the press square): searches the matches,
    // previews the snapped pose as a ghost box and draws the matches.
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Configuration ------------------------------------------------------------
    // Marks the mover loaded, SetDefaults, ResetEditState, then stores the
    // edited parameter, the two processor flags (the drag flag and the
    // mixer flag), the step and the trackball divisor.
    void Configure(CZParamID editedParam, bool flag1, bool flag2, float step, float divisor);
    // Every setting to its default (see the settings accessors below).
    void SetDefaults();
    // Saved tilt unset, the five flags cleared.
    void ResetEditState();

    // Clamped to [0, 1]; a change is shown on the target objects while user
    // interaction is enabled.
    void SetDragTransparency(float value);
    // Each tells the framework when IsTimeDependent changes.
    void SetSnapping(bool on);
    void SetSnapPreview(bool on);
    void SetSnapPreviewPeriod(float seconds);

    void SetEditedParam(CZParamID id) { m_editedParam = id; }
    void SetTranslationMode(int32_t mode) { m_translationMode = mode; }
    void SetRotationMode(int32_t mode) { m_rotationMode = mode; }
    void SetScaleMode(int32_t mode) { m_scaleMode = mode; }
    void SetTranslationDirection(const CZVector3& d) { m_translationDirection = d; }
    void SetPivotMode(int32_t mode) { m_pivotMode = mode; }
    void SetPivotPoint(const CZVector3& p) { m_pivotPoint = p; }
    void SetRotationAxis(const CZVector3& a) { m_rotationAxis = a; }
    void SetMatchColor(const CZColor& c) { m_matchColor = c; }
    void SetPreviewOutlineColor(const CZColor& c) { m_previewOutlineColor = c; }
    void SetPreviewWireColor(const CZColor& c) { m_previewWireColor = c; }
    void SetStep(float step) { m_step = step; }
    void SetDivisor(float divisor) { m_divisor = divisor; }
    void SetPreviewTransparency(float t) { m_previewTransparency = t; }
    void SetSignedAngleRotation(bool on) { m_signedAngle = on; }
    void SetKeepVolume(bool on) { m_keepVolume = on; }
    void SetCollisionTesting(bool on) { m_collisionTesting = on; }

    CZParamID GetEditedParam() const { return m_editedParam; }
    int32_t GetTranslationMode() const { return m_translationMode; }
    const CZVector3& GetTranslationDirection() const { return m_translationDirection; }
    int32_t GetRotationMode() const { return m_rotationMode; }
    int32_t GetScaleMode() const { return m_scaleMode; }
    int32_t GetPivotMode() const { return m_pivotMode; }
    float GetDragTransparency() const { return m_dragTransparency; }
    float GetStep() const { return m_step; }
    bool IsSnapping() const { return m_snapping; }
    bool IsSnapPreview() const { return m_snapPreview; }
    float GetSnapPreviewPeriod() const { return m_previewPeriod; }
    bool IsCollisionTesting() const { return m_collisionTesting; }

    // ---- Targets --------------------------------------------------------------------
    // Appends the pose mixer (false for null, a non-mixer or one already
    // held), joins its writer list and, for an obstacle macro object being
    // moved or turned, the collision context's moving objects.
    bool AddTarget(CZProcessor* mixer);
    // Takes the mixer out (nothing when absent): leaves its writer list,
    // gives its object back its transparency and takes it out of the
    // collision context.
    void RemoveTarget(CZProcessor* mixer);
    int32_t GetTargetCount() const { return static_cast<int32_t>(m_targets.size()); }
    CZPoseMixer* GetTargetMixer(int32_t i) const;
    // What the release applies to the mixer's object: the snapped pose of a
    // satisfied search; for an unsatisfied one the return position with the
    // restore flag; otherwise a cleared result.
    void GetSnapResultFor(CZProcessor* mixer, CZSnapResult& result) const;
    // The started flag off (the action after the release).
    void ClearAppliedFlag() { m_started = false; }

    // ---- Drag state ------------------------------------------------------------------
    bool IsStarted() const { return m_started; }
    bool IsCollisionActive() const { return m_collisionActive; }
    bool IsSnapActive() const { return m_snapActive; }
    bool IsSnapArmed() const { return m_snapArmed; }
    // Turning moves the positions too (by the pivot mode and target count).
    bool RotationMovesPosition() const;
    // The throw velocity of translation drags (world units per second).
    const CZVector3& GetVelocity() const { return m_velocity; }
    const CZCollisionContext* GetCollisionContext() const { return m_collision.get(); }
    const CZSnapSession* GetSnapSession() const { return m_snap.get(); }
    const CZTrackball& GetTrackball() const { return m_trackball; }
    const CZVector3& GetBoxSize() const { return m_boxSize; }
    const CZVector3& GetBoxCentre() const { return m_boxCentre; }
    const CZVector3& GetCentroid() const { return m_centroid; }
    const CZPlane& GetDragPlane() const { return m_dragPlane; }
    float GetSavedTilt() const { return m_savedTilt; }

private:
    struct Target {
        ZEntityLink<CZPoseMixer> mixer;
        ZEntityLink<CZObject> object;
        CZVector3 startPosition;
        CZVector3 lastGoodPosition;
        CZOrientation startOrientation;
        CZOrientation lastGoodOrientation;
        CZVector3 startScale{1.0f, 1.0f, 1.0f};
        CZVector3 returnPosition;
        float previewStartTime = 0.0f;
        // The transparency the object had when it became a target.
        float savedTransparency = 0.0f;
        bool collisionTested = false;
    };

    CZFullKS* PoseOf(const Target& t) const;
    // The first owner of the mixer's pose that is an object.
    static CZObject* GetTargetObject(CZPoseMixer* mixer);
    // The current view's camera and port (null without).
    CZCamera* ViewCamera() const;
    IZGraphPort* ViewPort() const;
    bool GetPointer(int32_t& x, int32_t& y) const;
    float ClockTime() const;
    bool UserInteractionEnabled() const;
    void NotifyTimeDependence(bool before);
    void RestoreTransparency(Target& t);

    // The near-plane point under the pixel; then the point of the plane
    // through the reference point facing the camera on its view ray.
    bool NearPoint(int32_t x, int32_t y, CZVector3& out) const;
    bool PointerToFacingPlane(int32_t x, int32_t y, const CZVector3& reference, CZVector3& out) const;

    void CaptureStartPoses();
    void SaveLastGoodPoses();
    void RestoreLastGoodPoses();
    void RebuildCollisionLists();
    void ComputeExtents();
    void ComputeCentroid();
    bool CollisionReady() const;

    void BeginTranslate();
    void UpdateDragPlane(bool first, const CZVector3& eye, const CZVector3& cameraX, const CZVector3& p);
    bool IntersectDragPlane(bool first, const CZVector3& p, CZVector3& out);
    bool ComputePlaneMove(CZVector3& move);
    bool ComputeAxisMove(const Target& t, CZVector3& move) const;
    void DragTranslate();

    void BeginRotate();
    CZVector3 GetPivotPoint() const;
    void DragRotate();

    void CreateSnapSession(CZObject* object);
    void DeleteSnapSession();
    void DrawSnapPreview(IZGraphPort3D& port);

    void BeginScale();
    void DragScale();
    void ScalePerAxis(const CZVector3& q, const CZOrientation& frame, float f[3]) const;
    void ScaleAlongDragDirection(int32_t axis, const CZVector3& q, float f[3]);
    CZVector3 ApplyScaleFactors(const Target& t, const CZOrientation& frame, const float f[3]) const;

    // Settings.
    CZParamID m_editedParam = -1;
    int32_t m_translationMode = kFree;
    int32_t m_rotationMode = kDefaultRotationMode;
    int32_t m_scaleMode = kScalePerAxis;
    CZVector3 m_translationDirection;
    int32_t m_pivotMode = kPivotAuto;
    CZVector3 m_pivotPoint;
    CZVector3 m_rotationAxis;
    CZColor m_matchColor{1.0f, 1.0f, 1.0f, 1.0f};
    CZColor m_previewOutlineColor{1.0f, 1.0f, 1.0f, 1.0f};
    CZColor m_previewWireColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_dragTransparency = 0.0f;
    float m_step = 0.0f;
    float m_divisor = 1.0f;
    float m_previewTransparency = 0.5f;
    float m_previewPeriod = 1.0f;
    bool m_signedAngle = false;
    bool m_keepVolume = false;
    bool m_collisionTesting = false;
    bool m_snapping = false;
    bool m_snapPreview = true;

    // Drag state.
    std::vector<Target> m_targets;
    // Start positions and orientations of the collision-tested targets, in
    // target order (the collision context's moving objects).
    std::vector<CZVector3> m_collisionPositions;
    std::vector<CZOrientation> m_collisionOrientations;
    CZTrackball m_trackball;
    std::unique_ptr<CZCollisionContext> m_collision;
    std::unique_ptr<CZSnapSession> m_snap;
    CZVector3 m_boxSize;
    CZVector3 m_boxCentre;
    CZVector3 m_centroid;
    CZPlane m_groundPlane;
    CZPlane m_dragPlane;
    CZVector3 m_dragAnchor;
    CZVector3 m_pressOnDragPlane;
    float m_savedTilt = -1.0f;
    int32_t m_pressX = 0;
    int32_t m_pressY = 0;
    CZVector3 m_pressPoint;
    CZVector3 m_lastGoodPoint;
    CZVector3 m_currentPoint;
    CZVector3 m_scaleDirection;
    bool m_scaleDirectionSet = false;
    // The press found its world point (a press off the facing plane moves nothing).
    bool m_pressValid = false;
    float m_sampleTime = 0.0f;
    CZVector3 m_sampledMove;
    CZVector3 m_velocity;
    bool m_started = false;
    bool m_collisionActive = false;
    bool m_obstaclesStale = false;
    bool m_snapActive = false;
    bool m_snapArmed = false;
};
