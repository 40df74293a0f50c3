#pragma once
// The control-point manipulators: interactive processors that move selected
// mesh vertices (the control points) with the mouse instead of whole
// objects. CZTranslateCtrlPnt translates them, CZRotateCtrlPnt turns them
// with the trackball, CZScaleCtrlPnt scales them about their centroid.
//
// Made by class id only (record tags 1, never streamed). Whoever starts a
// control-point drag sets one up in this order: the buckets (SetBuckets,
// copied: the caller's list is not kept), CaptureControlPoints (the start
// positions of the selected vertices, in each object's own frame, and their
// world centroid), the press (SetPressPoint, or StartTrackball for the
// rotation), then SetDragActive(true) while the button is held and false at
// the release. The processor is evaluated once a tick in between.
//
// Pointer points are world points: the near-plane point under the pointer
// moved along the view ray to the plane through the centroid (translate,
// scale) or the trackball centre (rotate) that faces the main view's camera.
// Without that camera, its port or a pointer an evaluation writes nothing
// and answers 5555.
//
// Vertices are written under a lock of their geometry, each geometry locked
// once per evaluation, into the vertex record and the kept positions when
// present. Vertex indices beyond the geometry's vertex count are skipped,
// and a bucket whose object or geometry is gone is dropped.
#include "foundation/math/Vector3.h"
#include "geometry/model/CtrlPntBucket.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/modifiers/GeomModifier.h"
#include "interaction/InteractionClassIds.h"
#include "interaction/navigation/Trackball.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <vector>

class CZGeometry;
class CZObject;
struct ZPointerView;

class CZBaseCtrlPntManipulator : public CZProcessor {
public:
    Z_DECLARE_CLASS_KIND(zcid::kBaseCtrlPntManipulator, CZProcessor)

    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }
    bool IsInteractive() const override { return true; }

    // Copies the buckets (buckets without an object or a geometry are left
    // out) and writes to each geometry; start positions are captured anew.
    void SetBuckets(const CZCtrlPntBucketPtrFArray& buckets);
    // The start position of every selected vertex (from the kept positions
    // when the geometry has them, else from its vertex record) and the
    // world centroid of those vertices (zero when there is none).
    void CaptureControlPoints();
    void SetDragActive(bool on) { m_dragActive = on; }
    bool IsDragActive() const { return m_dragActive; }

    int32_t GetBucketCount() const { return static_cast<int32_t>(m_buckets.size()); }
    const CZVector3& GetCentroid() const { return m_centroid; }

    // One output per bucket: (its geometry, 10300000).
    int32_t GetOutputCount() const override { return GetBucketCount(); }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void OnOutputEntityRemoved(CZEntity* entity, bool whole) override;
    // Leaves every bucket's geometry and forgets buckets and start positions.
    void Reset() override;

protected:
    struct ZBucket {
        ZEntityLink<CZObject> object;
        ZEntityLink<CZGeometry> geometry;
        std::vector<int32_t> vertices;
        // Per vertex entry: its start position (object frame) and whether
        // it was captured (the index named a vertex then).
        std::vector<CZVector3> start;
        std::vector<uint8_t> captured;
    };

    // Drops the buckets whose object or geometry is gone.
    void DropLostBuckets();
    // Reads the bucket's start positions, adding their world positions to
    // sum and their number to n; the caller holds the geometry's lock.
    static void CaptureBucket(ZBucket& bucket, CZGeometry& geometry, CZVector3& sum, int32_t& n);
    // Writes every captured vertex of the bucket that is still a vertex:
    // newLocal(start position, pose) gives its new position in the object's
    // frame. The caller holds the geometry's lock.
    template <class NewLocal>
    static void WriteBucket(ZBucket& bucket, CZGeometry& geometry, NewLocal&& newLocal);
    // Each live bucket under one lock of its geometry with the mask.
    template <class Visit>
    void ForEachLockedBucket(ZGeomAccess mask, Visit&& visit);

    // Captures the view; false without camera, port or pointer.
    bool CaptureView(ZPointerView& view) const;

    std::vector<ZBucket> m_buckets;
    CZVector3 m_centroid;
    bool m_dragActive = false;
};

class CZTranslateCtrlPnt : public CZBaseCtrlPntManipulator {
public:
    Z_DECLARE_CLASS_ID(zcid::kTranslateCtrlPnt, CZBaseCtrlPntManipulator)

    // Translation modes: 1 free; 9, 10 along the camera's x or y axis; 11
    // along its z axis by the sum of the move's components; 3, 4, 5 along
    // each object's x, y or z axis by that sum; any other holds still.
    static constexpr int32_t kDefaultMode = 1;

    // Beside the interactive processor exactly when not in mouse mode.
    bool RunsBesideInteractive() const override { return !m_mouseMode; }

    // Mouse mode: the move is the pointer point minus the press point, while
    // the drag is active. Otherwise each evaluation captures the control
    // points afresh and moves them by the translation vector.
    void SetMouseMode(bool on) { m_mouseMode = on; }
    bool IsMouseMode() const { return m_mouseMode; }
    void SetPressPoint(const CZVector3& s0) { m_pressPoint = s0; }
    void SetTranslation(const CZVector3& v) { m_translation = v; }
    void SetTranslationMode(int32_t mode) { m_mode = mode; }
    // Each vertex coordinate goes to the nearest multiple of a step > 0.
    void SetGridStep(float step) { m_gridStep = step; }
    const CZVector3& GetPressPoint() const { return m_pressPoint; }
    const CZVector3& GetCurrentPoint() const { return m_currentPoint; }

    [[nodiscard]] int32_t Evaluate() override;

private:
    // The world move of the mode for a bucket's object.
    bool DirectionFor(const CZVector3& m, const CZObject* object, const ZPointerView* view,
                      CZVector3& out) const;

    CZVector3 m_pressPoint;
    CZVector3 m_currentPoint;
    CZVector3 m_translation;
    int32_t m_mode = kDefaultMode;
    float m_gridStep = 0.0f;
    bool m_mouseMode = false;
};

class CZRotateCtrlPnt : public CZBaseCtrlPntManipulator {
public:
    Z_DECLARE_CLASS_ID(zcid::kRotateCtrlPnt, CZBaseCtrlPntManipulator)

    static constexpr int32_t kDefaultKind = 11;

    void SetTrackballKind(int32_t kind) { m_kind = kind; }
    int32_t GetTrackballKind() const { return m_kind; }
    // The press: the trackball starts about the centre with the radius, set
    // to the view of the main camera and the kind, pressed at the pointer
    // point through the centre. False (nothing changed) without a view.
    bool StartTrackball(const CZVector3& centre, float radius);
    const CZTrackball& GetTrackball() const { return m_trackball; }

    [[nodiscard]] int32_t Evaluate() override;

private:
    int32_t m_kind = kDefaultKind;
    CZTrackball m_trackball;
};

class CZScaleCtrlPnt : public CZBaseCtrlPntManipulator {
public:
    Z_DECLARE_CLASS_ID(zcid::kScaleCtrlPnt, CZBaseCtrlPntManipulator)

    // Scale modes: 1 per axis, 3, 4, 5 along one axis by the first drag
    // direction, 12 uniform; any other holds still.
    static constexpr int32_t kDefaultMode = 1;
    // Axes of a smaller extent take no factor.
    static constexpr float kMinExtent = 0.00001f;

    void SetScaleMode(int32_t mode) { m_mode = mode; }
    // The press point S0; the drag direction is chosen anew on the next move.
    void SetPressPoint(const CZVector3& s0);
    // The extent of the selection along the frame's axes; factors are
    // pointer moves divided by it.
    void SetBoxSize(const CZVector3& size) { m_boxSize = size; }
    // Each factor goes to the nearest multiple of a step > 0.
    void SetGridStep(float step) { m_gridStep = step; }
    const CZVector3& GetFactors() const { return m_factors; }
    const CZVector3& GetDragDirection() const { return m_dragDirection; }

    [[nodiscard]] int32_t Evaluate() override;

private:
    // The factors of the mode for the move to s in frame (x, y, z), signed
    // by the side of the centroid the press lies on.
    CZVector3 Factors(const CZVector3& s, const CZVector3 axes[3]);

    int32_t m_mode = kDefaultMode;
    CZVector3 m_pressPoint;
    CZVector3 m_currentPoint;
    CZVector3 m_dragDirection;
    CZVector3 m_boxSize;
    CZVector3 m_factors;
    float m_gridStep = 0.0f;
};
