#pragma once
// The navigation cameras: short-lived interactive processors that turn a
// mouse drag into a new pose of the viewed camera. CZOrbitCamera turns the
// camera about a pivot (or in place), CZPanCamera slides it across the view,
// CZZoomCamera moves it along its view axis (perspective) or changes its
// view height (orthographic).
//
// The camera-manipulation action makes one per drag by class id (never from
// a stream: record tags 1, not persistent, not exposed by name), sets it up
// through IZCameraMover, adds it enabled and removes it when the button is
// released. While the drag lasts the dependency graph evaluates it once a
// tick; it never writes the camera's pose itself but adds its contributions,
// with its mix weight (parameter 40001000), to the pose mixer of the
// camera's pose at its own priority, so other writers of the pose combine
// with it by priority and weight:
//
//   camera  output                                           priority
//   orbit   (mixer, 40400006), (mixer, 40400002) look-around  5000 with a
//                                                             processor flag set, else 1000
//   pan     (mixer, 40400000)                                 2000 / 1000
//   zoom    (camera, -2) and (mixer, 40400000)                2000 / 1000
//
// The two processor flags are the drag flag (CZProcessor's dragging flag)
// and the look-around flag (CZMixableProcessor's mixer flag) the action
// passes to SetDragFlags.
//
// Pointer positions are window pixels, y growing downward. The orbit
// camera's tilt-or-turn kinds have a dead zone: until the pointer leaves
// |dx| <= 4 and |dy| <= 4 of the press pixel it writes nothing.
#include "behaviours/actions/CameraMover.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Plane.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/modifiers/GeomModifier.h"
#include "interaction/navigation/Trackball.h"
#include "scene/objects/Camera.h"
#include "scene/processing/MixableProcessor.h"

#include <cstdint>

class CZPoseMixer;

// What the three cameras share: the camera, its pose mixer, the view's
// port, the drag state and the processor's run-time-only answers.
class CZNavigationCamera : public CZMixableProcessor, public IZCameraMover {
public:
    // Run-time only: never written, never named.
    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }
    bool IsExposedByName() const override { return false; }
    bool IsInteractive() const override { return true; }
    // Leaves the pose mixer's writer list, forgets camera, mixer and port.
    void Reset() override;

    // The two processor flags (and nothing else for pan and orbit).
    void SetDragFlags(bool dragFlag, bool lookAroundFlag, float zoomSpeed) override;
    // Stores them and joins the mixer's writer list.
    void SetCamera(CZCamera* camera, CZProcessor* poseMixer, IZGraphPort* port) override;

    bool IsDragActive() const { return m_dragActive; }
    CZCamera* GetCamera() const { return m_camera.Get(); }
    CZProcessor* GetPoseMixer() const { return m_mixer.Get(); }

protected:
    bool AnyProcessorFlag() const { return IsDragging() || IsMixerFlagSet(); }
    CZPoseMixer* Mixer() const;
    // The pointer position from the framework; false without one.
    bool GetPointer(int16_t& x, int16_t& y) const;
    // Captures the view's clip-to-world matrix and viewport; false when the
    // camera or the port is missing.
    bool CaptureView();
    // The near-plane point under pixel (x, y) through the captured matrix.
    bool UnprojectPointer(int16_t x, int16_t y, CZVector3& out) const;

    ZEntityLink<CZCamera> m_camera;
    ZEntityLink<CZProcessor> m_mixer;
    IZGraphPort* m_port = nullptr;
    bool m_dragActive = false;
    CZMatrix4 m_clipToWorld;
    ZViewportRect m_viewport;
};

class CZOrbitCamera : public CZNavigationCamera {
public:
    Z_DECLARE_CLASS_ID(zcid::kOrbitCamera, CZMixableProcessor)

    static constexpr int32_t kDefaultKind = CZTrackball::kFree;

    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetPriority() const override { return AnyProcessorFlag() ? 5000 : 1000; }
    [[nodiscard]] int32_t Evaluate() override;

    void SetTrackballKind(int32_t kind) override { m_kind = kind; }
    // The look-around flag: the camera turns in place about its near point.
    void SetRadiusOption(bool on) override { m_lookAround = on; }
    int32_t GetTrackballKind() const { return m_kind; }
    bool IsLookAround() const { return m_lookAround; }
    const CZTrackball& GetTrackball() const { return m_trackball; }
    const CZVector3& GetPivot() const { return m_pivot; }

    // Press: the pivot (target point, or near point looking around), the
    // trackball sized by 0.3 x the target distance (or the view height), the
    // near-plane point under the pointer pressed.
    void BeginDrag() override;
    void EndDrag() override;

private:
    int32_t m_kind = kDefaultKind;
    bool m_lookAround = false;
    CZTrackball m_trackball;
    CZOrientation m_startOrientation;
    CZVector3 m_startPosition;
    CZVector3 m_pivot;
    int32_t m_pressX = 0;
    int32_t m_pressY = 0;
};

class CZPanCamera : public CZNavigationCamera {
public:
    Z_DECLARE_CLASS_ID(zcid::kPanCamera, CZMixableProcessor)

    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetPriority() const override { return AnyProcessorFlag() ? 2000 : 1000; }
    [[nodiscard]] int32_t Evaluate() override;

    // 1 free; 3, 4, 5 along the camera's x, y or z axis; others hold still.
    void SetPanMode(int32_t mode) override { m_mode = mode; }
    int32_t GetPanMode() const { return m_mode; }

    // Press: the pan plane through the target point facing the camera and
    // the point of it under the pointer.
    void BeginDrag() override;
    void EndDrag() override { m_dragActive = false; }

private:
    bool PanPlanePoint(int16_t x, int16_t y, CZVector3& out) const;

    int32_t m_mode = 1;
    CZVector3 m_startPosition;
    CZVector3 m_viewAxis;
    CZPlane m_plane;
    CZVector3 m_pressPoint;
};

class CZZoomCamera : public CZNavigationCamera {
public:
    Z_DECLARE_CLASS_ID(zcid::kZoomCamera, CZMixableProcessor)

    int32_t GetOutputCount() const override { return 2; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetPriority() const override { return AnyProcessorFlag() ? 2000 : 1000; }
    [[nodiscard]] int32_t Evaluate() override;
    void Reset() override;

    void SetDragFlags(bool dragFlag, bool lookAroundFlag, float zoomSpeed) override;
    // Also joins the camera's writer list (it writes the camera's view).
    void SetCamera(CZCamera* camera, CZProcessor* poseMixer, IZGraphPort* port) override;
    float GetSpeed() const { return m_speed; }

    void BeginDrag() override;
    void EndDrag() override { m_dragActive = false; }

private:
    float m_speed = 1.0f;
    float m_startViewHeight = 0.0f;
    CZVector3 m_startPosition;
    float m_startTargetDistance = 0.0f;
    float m_startFar = 0.0f;
    int16_t m_pressX = 0;
    int16_t m_pressY = 0;
};
