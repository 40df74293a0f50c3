#pragma once
// IZCameraMover: what the camera-manipulation action asks of the navigation
// cameras (pan, zoom and orbit processors of the interaction layer), in the
// order it asks: SetDragFlags, then the pose mixer of the camera's pose at
// the mover's priority, SetCamera, the mover's own mode and its mix weight
// (parameter 40001000), then the mover is added enabled and BeginDrag
// captures the press. EndDrag ends the drag; the action then removes the
// mover and the pose mixers nothing writes any more.
#include <cstdint>

class CZCamera;
class CZProcessor;
class IZGraphPort;

class IZCameraMover {
public:
    virtual ~IZCameraMover() = default;

    // Marks the mover loaded and stores the two processor flags: the drag
    // flag (the processor's dragging flag) and the look-around flag (the
    // mixable processor's mixer flag). They decide the mover's priority, so
    // they come before its pose mixer is fetched. The zoom takes its speed.
    virtual void SetDragFlags(bool dragFlag, bool lookAroundFlag, float zoomSpeed) = 0;
    // The camera, the pose mixer of its pose and the view's port (the zoom
    // does not use the port); the mover registers as a writer of the mixer.
    virtual void SetCamera(CZCamera* camera, CZProcessor* poseMixer, IZGraphPort* port) = 0;
    // The pan camera's movement constraint (1 free; 3, 4, 5 along one axis
    // of the camera; anything else holds still); others ignore it.
    virtual void SetPanMode(int32_t) {}
    // The orbit camera's trackball kind (1-16) and its radius option (the
    // pivot is the camera's near point and the trackball is sized by the
    // view height); others ignore them.
    virtual void SetTrackballKind(int32_t) {}
    virtual void SetRadiusOption(bool) {}
    // Captures the press (pointer, camera pose, view); ends the drag.
    virtual void BeginDrag() = 0;
    virtual void EndDrag() = 0;
};
