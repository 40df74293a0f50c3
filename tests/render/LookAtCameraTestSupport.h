#pragma once
// A perspective camera placed by GLM's look-at, for read-back tests that
// draw through GLM's view matrix and hand the shader a camera that must see
// the same view (the shaders work out facing and eye positions from it).
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "foundation/math/Orientation.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"

namespace zrendertest {

// GLM's view matrix from `eye` towards the origin, y up.
inline glm::mat4 LookAtOriginView(const glm::vec3& eye) {
    return glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

// Poses `pose` at `eye` looking at the origin (its axes are the columns of
// the inverse view matrix) and makes `camera` a perspective camera on that
// pose, linked first as the render manager would so that shapes draw with
// the shader in slot 0. Answers the view matrix.
inline glm::mat4 PlaceLookAtOriginCamera(CZCamera& camera, CZFullKS& pose, const glm::vec3& eye) {
    const glm::mat4 view = LookAtOriginView(eye);
    const glm::mat4 inv = glm::inverse(view);
    CZOrientation o;
    o.SetFromAxes({inv[0][0], inv[0][1], inv[0][2]}, {inv[1][0], inv[1][1], inv[1][2]},
                  {inv[2][0], inv[2][1], inv[2][2]});
    pose.SetOrientation(o);
    pose.SetPosition({eye.x, eye.y, eye.z});
    camera.SetKS(&pose);
    camera.SetOrthographic(false);
    camera.SetLinkIndex(0);
    return view;
}

}  // namespace zrendertest
