#pragma once
// A perspective camera looking at the origin through a port of 96 x 72
// pixels, with the pointer, on the product framework whose view role is a
// fake showing that camera and port (the pointer is the framework's own);
// GLM computes independently what lies under a pixel and where a point
// projects.
#include "foundation/math/Orientation.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>

// A recording port of a size the test sets.
class ZSizedPort : public CZRecordingPort {
public:
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    void GetViewportRect(ZViewportRect& out) const override { out = {0, 0, width, height}; }
    int32_t width = 0, height = 0;
};

struct ZPointerViewScene {
    static constexpr int32_t kWidth = 96, kHeight = 72;

    ZPointerViewScene() {
        camera.SetFramework(&fw);
        camera.SetKS(&cameraPose);
        camera.SetOrthographic(false);
        camera.SetFieldOfView(1.0f);
        camera.SetFar(50.0f);
        port.width = kWidth;
        port.height = kHeight;
        fw.fake.viewCamera = &camera;
        fw.fake.viewPort = &port;
        fw.fake.viewportWidth = kWidth;
        fw.fake.viewportHeight = kHeight;
        LookAt(glm::dvec3(2.5, 1.5, 4.0));
    }

    // The camera at eye looking at the origin, +y up.
    void LookAt(const glm::dvec3& eye) {
        const glm::dvec3 z = glm::normalize(eye);
        const glm::dvec3 x = glm::normalize(glm::cross(glm::dvec3(0, 1, 0), z));
        const glm::dvec3 y = glm::cross(z, x);
        CZOrientation o;
        o.SetFromAxes(V(x), V(y), V(z));
        cameraPose.SetPosition(V(eye));
        cameraPose.SetOrientation(o);
    }
    void PointAt(int32_t x, int32_t y) { fw.GetPointerState()->SetPosition(x, y, nullptr); }
    // A built framework always has its pointer: only one taken down has none
    // (the view stays the fake's).
    void DropPointer() { fw.Teardown(); }

    static CZVector3 V(const glm::dvec3& v) {
        return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    }
    static glm::dvec3 G(const CZVector3& v) { return {v.x, v.y, v.z}; }

    glm::dmat4 View() const {
        const CZQuat q = cameraPose.GetOrientation().GetQuat();
        return glm::inverse(glm::translate(glm::dmat4(1.0), G(cameraPose.GetPosition())) *
                            glm::mat4_cast(glm::dquat(q.w, q.x, q.y, q.z)));
    }
    glm::dmat4 Projection() const {
        return glm::perspective(static_cast<double>(camera.GetFieldOfView()), double(kWidth) / kHeight,
                                static_cast<double>(camera.GetNear()), static_cast<double>(camera.GetFar()));
    }
    glm::dvec4 Viewport() const { return {0, 0, kWidth, kHeight}; }
    // Window coordinates (lower-left origin) of a world point.
    glm::dvec3 Project(const glm::dvec3& p) const {
        return glm::project(p, View(), Projection(), Viewport());
    }
    // The near-plane point under pixel (x, y), rows from the top.
    glm::dvec3 NearPoint(int32_t x, int32_t y) const {
        return glm::unProject(glm::dvec3(x, kHeight - 1 - y, 0.0), View(), Projection(), Viewport());
    }
    glm::dvec3 Eye() const { return G(cameraPose.GetPosition()); }
    glm::dvec3 ViewAxis() const { return G(cameraPose.GetOrientationRef().GetZAxis()); }
    // Distance in front of the eye along the view direction.
    double EyeDepth(const glm::dvec3& p) const { return glm::dot(Eye() - p, ViewAxis()); }
    // Where the ray from the eye through pixel (x, y) meets the plane
    // through q facing the camera.
    glm::dvec3 OnFacingPlane(int32_t x, int32_t y, const glm::dvec3& q) const {
        const glm::dvec3 near = NearPoint(x, y), dir = near - Eye(), n = ViewAxis();
        return near + dir * (glm::dot(q - near, n) / glm::dot(dir, n));
    }

    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZFullKS cameraPose;
    CZCamera camera;
    ZSizedPort port;
};
