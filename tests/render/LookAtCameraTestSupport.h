#pragma once
// A perspective camera placed by GLM's look-at, for read-back tests that
// draw through GLM's view matrix and hand the shader a camera that must see
// the same view (the shaders work out facing and eye positions from it);
// and the lit frame such a test starts each drawing with.
#include "foundation/math/Orientation.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/PortLight.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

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

// A square perspective: 50 degrees of vertical field of view, near 0.5,
// far 20.
inline glm::mat4 SquarePerspective() {
    return glm::perspective(glm::radians(50.0f), 1.0f, 0.5f, 20.0f);
}

// The directional key light of the lit read-back scenes, shining along
// (-0.3, -0.5, -0.8) with a bluish ambient and a warm diffuse part, and the
// specular part the scene asks for.
inline CZPortLight KeyLight(const CZColor& specular) {
    CZPortLight light;
    light.directional = true;
    light.direction = {-0.3f, -0.5f, -0.8f};
    light.direction.Normalize();
    light.ambient = {0.2f, 0.2f, 0.25f, 1.0f};
    light.diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
    light.specular = specular;
    return light;
}

// Clears colour and depth to black, sets depth testing as asked and no
// back-face culling, loads the projection, sets light 0 under an identity
// model-view (its direction is in eye space) and then multiplies in the view.
inline void BeginLitFrame(ZTestPort& t, const glm::mat4& projection, const glm::mat4& view,
                          const CZPortLight& light, bool depthTest = true) {
    t.port.SetClearColor(0.0f, 0.0f, 0.0f);
    t.port.Clear(0, false);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (depthTest)
        t.port.EnableDepthTest();
    else
        t.port.DisableDepthTest();
    t.port.DisableBackFaceCulling();
    t.port.MatrixModeProjection();
    t.port.LoadIdentity();
    t.port.MultMatrix(glm::value_ptr(projection));
    t.port.MatrixModeModelView();
    t.port.LoadIdentity();
    t.port.SetLight(0, light);
    t.port.EnableLight(0);
    t.port.EnableLighting();
    t.port.MultMatrix(glm::value_ptr(view));
}

}  // namespace zrendertest
