#pragma once
// CZManipCameraAction (class 186): hands the mouse to a navigation camera
// (a pan, zoom or orbit mover of the interaction layer, reached through
// IZCameraMover) on the view's camera from Execute until Stop; with edge
// filter 2 and trigger mode 1 that is from a mouse sensor's press to its
// release. The mover feeds the pose mixer of the camera's pose at its own
// priority, with the action's weight; stopping ends the drag, removes the
// mover and the mixers of the pose that nothing writes any more.
//
// Kind (stream only): 1 pan, 2 zoom, 4 orbit; any other kind makes nothing.
// A camera placed in no world (world index above 4092) is not moved.
// A second Execute while a mover exists ends that mover first, so that one
// mover at most steers the camera and Stop always reaches it.
//
// Parameters: 50005000 orbit mode (long, the trackball kind), 50005001 pan
// mode (long, the movement constraint), 50005002 drag flag (bool; true
// clears the look-around flag), 50005003 look-around flag (bool; true
// clears the drag flag), 50005004 weight (float, the mover's mix weight).
//
// Record: kind (compact, at most 5), pan mode (compact, at most 15), orbit
// mode (compact, at most 17), packed bools (radius option, drag flag,
// look-around flag), weight (float). No references.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>

class CZCamera;
class CZProcessor;

class CZManipCameraAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kManipCameraAction, CZAction)
    Z_DECLARE_PARAMS(CZManipCameraAction, CZAction)
    static constexpr CZParamID kOrbitModeParam = 50005000;
    static constexpr CZParamID kPanModeParam = 50005001;
    static constexpr CZParamID kDragFlagParam = 50005002;
    static constexpr CZParamID kLookAroundParam = 50005003;
    static constexpr CZParamID kWeightParam = 50005004;
    static constexpr int32_t kPan = 1, kZoom = 2, kOrbit = 4;
    // Cameras with a world index above this are in no world.
    static constexpr int32_t kLastWorldIndex = 4092;

    CZManipCameraAction() = default;
    ~CZManipCameraAction() override;

    uint16_t GetRecordTag() const override { return zcode::kManipCameraAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kManipCameraAction + 1; }

    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    int32_t GetPanMode() const { return m_panMode; }
    void SetPanMode(int32_t mode) { m_panMode = mode; }
    int32_t GetOrbitMode() const { return m_orbitMode; }
    void SetOrbitMode(int32_t mode) { m_orbitMode = mode; }
    bool GetRadiusOption() const { return m_radiusOption != 0; }
    void SetRadiusOption(bool on) { m_radiusOption = on ? 1 : 0; }
    bool GetDragFlag() const { return m_dragFlag != 0; }
    void SetDragFlag(bool on);
    bool GetLookAroundFlag() const { return m_lookAround != 0; }
    void SetLookAroundFlag(bool on);
    float GetWeight() const { return m_weight; }
    void SetWeight(float w) { m_weight = w; }

    // The mover steering the camera now, and that camera; null when idle.
    CZProcessor* GetMover() const;
    CZCamera* GetMovedCamera() const;

    // CZAction
    void Execute(float lateness) override;
    void Stop() override;
    // IsRunning stays the base answer (false) while a mover steers the
    // camera: a composite holding a camera drag does not count as running.
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kHeld; }

    // Stops a mover that exists, then the base reset.
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    int32_t m_kind = 0;
    int32_t m_panMode = 1;
    int32_t m_orbitMode = 12;
    uint8_t m_radiusOption = 0;
    uint8_t m_dragFlag = 0;
    uint8_t m_lookAround = 0;
    float m_weight = 1.0f;
    // Held by address: a mover or camera deleted by another path is null.
    CZEntityAddr m_mover;
    CZEntityAddr m_camera;
};
