#pragma once
// What the interactive deformers (bend and push) share: a progress value in
// [0, 1] that rises at one rate while the user acts and falls at another
// once released, measured on the engine's millisecond clock, and the world
// point under the pointer on the view's near plane.
//
// Progress moves by the difference of two millisecond readings taken with
// unsigned arithmetic, so that it keeps its resolution after days of uptime
// and moves on across the 2^32 ms wrap of the clock.
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZEntity;
class CZGeomModifier;
class CZIOEntity;
class IZFramework;
struct ZShapeLink;

struct ZDeformProgress {
    enum class Step : uint8_t { Moved, Full, Ended };

    // Moves progress by speed × the seconds since the previous call (nothing
    // on the first call, nor when no millisecond has passed). A release
    // bringing progress from above 0 down to 0 ends: releasing off, finished
    // on and the framework told (once) that the entity finished.
    Step Advance(IZFramework* framework, CZIOEntity* self);
    // Starts rising at rate (StartBend / StartPush).
    void Start(float rate) {
        speed = rate;
        releasing = false;
        finished = false;
    }

    float progress = 0.0f;
    float speed = 0.0f;
    float pushRate = 0.5f;
    float releaseRate = 0.5f;
    bool releasing = false;
    bool finished = true;

private:
    uint32_t m_lastMs = 0;
    bool m_hasLast = false;
};

// The view under the pointer: the world point on the near plane below it,
// and the camera's eye, local x axis and viewing direction (minus its local
// z axis).
struct ZPointerView {
    CZVector3 point;
    CZVector3 eye;
    CZVector3 xAxis;
    CZVector3 viewDirection;
    bool orthographic = false;
};

// False without a framework, a view camera, a port or a pointer position.
bool ZGetPointerView(IZFramework* framework, ZPointerView& out);

// A deformer lets go of an entity of its shape link that is being removed:
// the geometry (leaving its reader and writer lists) or the pose (leaving
// its reader list).
void ZReleaseShapeLinkEntity(CZGeomModifier& modifier, ZShapeLink& link, const CZEntity* entity);
