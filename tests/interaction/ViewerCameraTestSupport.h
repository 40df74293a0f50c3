#pragma once
// GLM's independent view of a viewer's camera: conversions between the
// engine's vectors and GLM's, a camera placed at an eye looking at a target,
// and the view and projection matrices GLM builds from the camera's pose
// and lens, for the pixel a world point lands on or the point under a pixel.
#include "foundation/math/Orientation.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zviewcam {

inline glm::dvec3 G(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
inline CZVector3 V(const glm::dvec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The camera at eye looking at target with up as near its +y as it goes;
// the far plane at far and the target distance reaching the target.
inline void LookAt(CZCamera& camera, const glm::dvec3& eye, const glm::dvec3& target, const glm::dvec3& up,
                   float far) {
    const glm::dvec3 z = glm::normalize(eye - target);
    const glm::dvec3 x = glm::normalize(glm::cross(up, z));
    const glm::dvec3 y = glm::cross(z, x);
    CZOrientation o;
    o.SetFromAxes(V(x), V(y), V(z));
    camera.GetKS()->SetPosition(V(eye));
    camera.GetKS()->SetOrientation(o);
    camera.SetFar(far);
    camera.SetTargetDistance(static_cast<float>(glm::length(eye - target)));
}

// The inverse of the camera pose's world matrix.
inline glm::dmat4 View(const CZCamera& camera) {
    const CZFullKS* pose = camera.GetKS();
    const CZQuat q = pose->GetOrientation().GetQuat();
    const glm::dmat4 world = glm::translate(glm::dmat4(1.0), G(pose->GetPosition())) *
                             glm::mat4_cast(glm::dquat(q.w, q.x, q.y, q.z));
    return glm::inverse(world);
}

// The perspective projection of the camera's lens on the port.
inline glm::dmat4 Projection(const CZCamera& camera, IZGraphPort* port) {
    return glm::perspective(static_cast<double>(camera.GetFieldOfView()),
                            static_cast<double>(camera.GetEffectiveAspect(port)),
                            static_cast<double>(camera.GetNear()), static_cast<double>(camera.GetFar()));
}

}  // namespace zviewcam
