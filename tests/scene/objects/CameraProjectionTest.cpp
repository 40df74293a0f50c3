/*
 * Checks the camera's projection, view, picking and visibility results against GLM and against
 * values worked out by hand. A pose feeds the camera's view frame, a viewport gives the window
 * size, and the resulting matrices are compared cell by cell or used to send points to pixels and
 * back. UpdateProjectionMatrix uses the aspect set on the camera, while the world-to-clip matrix
 * and ApplyProjection take the aspect from the viewport or port, so those tests read the aspect
 * only after such a call or set it to match. The world-to-clip matrix is cached and goes stale
 * when the pose changes, which several tests rely on by moving the pose between calls.
 */
#include "foundation/math/Box3D.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Sphere.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "tests/scene/ObjectTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace camera_projection_test {

// The sixteen numbers of a CZMatrix4 against a GLM matrix (column-major, the
// same numbers in the same order), relative to the larger magnitude.
void ExpectSameNumbers(const CZMatrix4& ours, const glm::mat4& theirs, float tol) {
    const float* a = ours.Data();
    const float* b = glm::value_ptr(theirs);
    for (int i = 0; i < 16; ++i) {
        // The divisor is at least 1, so the tolerance is absolute for small cells and relative for
        // large ones. For 1000 against 1000.1 the scaled difference is about 1e-4, while 0.001
        // against 0.002 still counts as 1e-3. A tolerance of zero asks for equal numbers.
        const float scale = std::max(1.0f, std::max(std::fabs(a[i]), std::fabs(b[i])));
        EXPECT_NEAR(a[i] / scale, b[i] / scale, tol) << "cell " << i << ": ours " << a[i] << ", glm " << b[i];
    }
}

glm::vec3 G(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// A port that composes its matrices as OpenGL does (current = current x
// argument in column form).
class CZComposingPort : public CZRecordingPort {
public:
    void MultMatrix(const float* m16) override {
        // Multiplying on the right makes the matrix given last act first on a point, as on an
        // OpenGL matrix stack. The call is then passed to the recording base so that the list of
        // call names stays complete.
        current = current * glm::make_mat4(m16);
        CZRecordingPort::MultMatrix(m16);
    }
    void Translate(float x, float y, float z) override {
        current = glm::translate(current, glm::vec3(x, y, z));
        CZRecordingPort::Translate(x, y, z);
    }
    void LoadIdentity() override {
        current = glm::mat4(1.0f);
        CZRecordingPort::LoadIdentity();
    }
    // A single matrix, not a stack: pushing and popping do not save or restore it. Tests can
    // therefore check a restore only by its recorded calls.
    glm::mat4 current{1.0f};
};

// A perspective camera with its own pose.
struct ZPoseCamera {
    explicit ZPoseCamera(bool orthographic) {
        // The camera keeps the address of the pose member, so later changes to the pose reach it
        // without another call. Copying this struct would leave the copy's camera on the
        // original's pose. The pose is declared first, so it is destroyed after the camera.
        camera.SetKS(&pose);
        camera.SetOrthographic(orthographic);
    }
    CZFullKS pose;
    CZCamera camera;
};

void SetPose(CZFullKS& pose, const CZVector3& position, const CZVector3& euler) {
    pose.SetPosition(position);
    CZOrientation o;
    o.SetEuler(euler);
    pose.SetOrientation(o);
}

TEST(CameraProjection, PerspectiveMatricesMatchGlmAcrossFieldsOfViewAndAspects) {
    struct Row {
        float fov, aspect, near, far;
    };
    const Row rows[] = {
        {1.0f, 1.5f, 1.0f, 100.0f},
        {ZMinFieldOfView, 1.0f, 0.5f, 10.0f},
        {ZMaxFieldOfView, 1.0f, 1.0f, 100.0f},  // the 170-degree edge: effective aspect exactly 1
        {1.0f, 4.0f, 1.0f, 100.0f},             // aspect limited to 2.9670596
        {0.5f, 2.0f, 0.0057294f, 1000.0f},      // near at its limit
        {2.0f, 0.5f, 3.0f, 3.1f},               // far just beyond near
        {ZMaxFieldOfView, 1.2f, 2.0f, 50.0f},   // limited below the aspect
    };
    const ZViewportRect viewport{0, 0, 300, 200};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "fov " << row.fov << " aspect " << row.aspect);
        CZCamera camera;
        camera.SetOrthographic(false);
        camera.SetFar(row.far);
        camera.SetNear(row.near);
        camera.SetFieldOfView(row.fov);
        camera.SetAspect(row.aspect);
        // The field of view times the aspect may not exceed ZMaxFieldOfView. With a field of 1 and
        // aspect 4 the result is min(4, 2.967) = 2.967; with 0.5 and 2 the limit is about 5.93, so
        // the aspect stays 2. Expected values use what the camera reports back, so a setter that
        // adjusts its input does not upset the comparison.
        const float effective = std::min(row.aspect, ZMaxFieldOfView / camera.GetFieldOfView());
        EXPECT_FLOAT_EQ(camera.GetEffectiveAspect(), effective);
        ASSERT_TRUE(camera.UpdateProjectionMatrix(viewport));
        ExpectSameNumbers(
            camera.GetProjectionMatrix(),
            glm::perspective(camera.GetFieldOfView(), effective, camera.GetNear(), camera.GetFar()), 2e-4f);
        // The inverse is the inverse.
        ASSERT_TRUE(camera.UpdateInverseProjectionMatrix(viewport));
        // Multiplying the matrix by its inverse checks the two against each other without needing
        // a second reference.
        CZMatrix4 product;
        product.SetProduct(camera.GetProjectionMatrix(), camera.GetInverseProjectionMatrix());
        ExpectSameNumbers(product, glm::mat4(1.0f), 1e-3f);
    }
}

TEST(CameraProjection, OrthographicAndShiftedMatricesMatchGlm) {
    const ZViewportRect viewport{0, 0, 400, 250};
    for (bool orthographic : {true, false}) {
        for (bool shift : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orthographic " << orthographic << " shift " << shift);
            CZCamera camera;
            camera.SetOrthographic(orthographic);
            // A near distance of 0 works only for the orthographic camera, because a perspective
            // frustum divides by the depth.
            camera.SetNear(orthographic ? 0.0f : 2.0f);
            camera.SetViewHeight(orthographic ? 7.0f : 3.0f);
            camera.EnablePixelShift(shift);
            camera.SetPixelShift(0.25f, -0.5f);
            camera.SetAspect(1.6f);
            const float h = camera.GetViewHeight(), a = camera.GetEffectiveAspect();
            // The shift is given in pixels and turned into view units by the size of one pixel:
            // the view is a * h wide over 400 pixels and h high over 250. With h = 7 and a = 1.6,
            // dx = 11.2 * 0.25 / 400 = 0.007 and dy = 7 * -0.5 / 250 = -0.014.
            const float dx = shift ? a * h * 0.25f / 400.0f : 0.0f, dy = shift ? h * -0.5f / 250.0f : 0.0f;
            // Opposite edges move by the same amount, so the view keeps its size and only slides.
            // For the perspective camera these are the edges on the near plane, as glm::frustum
            // expects.
            const float l = -h / 2 * a + dx, r = h / 2 * a + dx, b = -h / 2 + dy, t = h / 2 + dy;
            const float n = camera.GetNear(), f = camera.GetFar();
            ASSERT_TRUE(camera.UpdateProjectionMatrix(viewport));
            ExpectSameNumbers(camera.GetProjectionMatrix(),
                              orthographic ? glm::ortho(l, r, b, t, n, f) : glm::frustum(l, r, b, t, n, f),
                              1e-5f);
            ASSERT_TRUE(camera.UpdateInverseProjectionMatrix(viewport));
            ExpectSameNumbers(
                camera.GetInverseProjectionMatrix(),
                glm::inverse(orthographic ? glm::ortho(l, r, b, t, n, f) : glm::frustum(l, r, b, t, n, f)),
                1e-4f);
        }
    }
}

TEST(CameraProjection, WorldToClipIsGlmProjectionTimesLookAt) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f), ang(-3.0f, 3.0f);
    for (bool orthographic : {false, true}) {
        for (int i = 0; i < 20; ++i) {
            ZPoseCamera c(orthographic);
            SetPose(c.pose, {pos(rng), pos(rng), pos(rng)}, {ang(rng), ang(rng), ang(rng)});
            const ZViewportRect viewport{0, 0, 320, 240};
            // This call must come before the height and aspect are read below, because it sets the
            // camera's aspect from the viewport.
            const CZMatrix4& w = c.camera.GetWorldToClipMatrix(viewport);
            const CZOrientation& o = c.pose.GetOrientationRef();
            const glm::vec3 eye = G(c.pose.GetPosition());
            // The camera looks along its negative z axis, so a point on the view line is the eye
            // minus that axis. The y axis serves as up.
            const glm::mat4 view = glm::lookAt(eye, eye - G(o.GetZAxis()), G(o.GetYAxis()));
            const float h = c.camera.GetViewHeight(), a = c.camera.GetEffectiveAspect();
            const float n = c.camera.GetNear(), f = c.camera.GetFar();
            const glm::mat4 projection = orthographic
                                             ? glm::ortho(-h / 2 * a, h / 2 * a, -h / 2, h / 2, n, f)
                                             : glm::frustum(-h / 2 * a, h / 2 * a, -h / 2, h / 2, n, f);
            ExpectSameNumbers(w, projection * view, 2e-4f);
        }
    }
}

TEST(CameraProjection, LookAtOnThePortIsGluLookAt) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    for (int i = 0; i < 20; ++i) {
        const CZVector3 eye{d(rng), d(rng), d(rng)}, target{d(rng), d(rng), d(rng)},
            up{d(rng), d(rng), d(rng)};
        CZComposingPort port;
        CZCamera::LoadLookAt(port, eye, target, up);
        // The rotation is multiplied in first and the translation second, so a point is first
        // moved relative to the eye and then turned. LoadLookAt does not load the identity, so it
        // builds on whatever the port holds, which is the identity here.
        EXPECT_EQ(port.calls, (std::vector<std::string>{"MultMatrix", "Translate"}));
        const float* ours = glm::value_ptr(port.current);
        const glm::mat4 want = glm::lookAt(G(eye), G(target), G(up));
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(ours[k], glm::value_ptr(want)[k], 1e-4f) << "cell " << k;
    }
}

TEST(CameraProjection, ApplyProjectionPushesMultipliesAndRestores) {
    CZCamera camera;
    camera.SetOrthographic(false);
    CZComposingPort port;
    port.width = 200;
    port.height = 100;
    camera.ApplyProjection(port, true);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"MatrixModeProjection", "PushMatrix", "LoadIdentity",
                                                    "MultMatrix", "MatrixModeModelView"}));
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
    // The identity is loaded before the multiplication, so the port must hold exactly the camera's
    // matrix. That is why the tolerance is zero.
    ExpectSameNumbers(camera.GetProjectionMatrix(), port.current, 0.0f);
    port.calls.clear();
    camera.RestoreProjection(port);
    // The projection matrix is popped in its own mode, and the model-view mode is selected again
    // at the end, so the caller's later transforms do not land on the projection.
    EXPECT_EQ(port.calls,
              (std::vector<std::string>{"MatrixModeProjection", "PopMatrix", "MatrixModeModelView"}));
}

TEST(CameraProjection, ANewPerspectiveCameraProjectsItsTargetToTheViewportCentre) {
    ZPoseCamera c(false);
    const ZViewportRect viewport{0, 0, 200, 100};
    CZVector3 target, window;
    c.camera.GetTargetPoint(target);
    EXPECT_EQ(target, (CZVector3{0, 0, -20}));
    ASSERT_TRUE(c.camera.ProjectPoint(target, viewport, window));
    EXPECT_FLOAT_EQ(c.camera.GetAspect(), 2.0f);
    // An aspect of 2 is too wide for the default field of view, so the limited aspect goes into
    // the matrix while GetAspect still reports the viewport's 2.
    EXPECT_FLOAT_EQ(c.camera.GetEffectiveAspect(), ZMaxFieldOfView / c.camera.GetFieldOfView());
    // These two cells mark a perspective matrix: clip w becomes the negated view z, which is the
    // distance in front of the eye.
    EXPECT_EQ(c.camera.GetProjectionMatrix().m[2][3], -1.0f);
    EXPECT_EQ(c.camera.GetProjectionMatrix().m[3][3], 0.0f);
    // With near 1 and far 100 the normalised depth is (f + n) / (f - n) - 2fn / ((f - n) * d). At
    // d = 20 this gives 1.0202 - 0.1010 = 0.9192, and mapping -1 ... 1 to 0 ... 1 makes the window
    // depth about 0.9596.
    const float z = 101.0f / 99.0f - 200.0f / (99.0f * 20.0f);
    EXPECT_NEAR(window.x, 100.0f, 1e-4f);
    EXPECT_NEAR(window.y, 50.0f, 1e-4f);
    EXPECT_NEAR(window.z, (z + 1.0f) / 2.0f, 1e-6f) << "z " << z;

    CZVector3 nearPoint;
    // Pixel rows count down from the top while window y counts up, so row 49 of 100 is window y
    // 100 - 1 - 49 = 50, the centre. The result lies on the near plane, 1 in front of the eye.
    ASSERT_TRUE(c.camera.UnprojectPixel(100.0f, 49.0f, viewport, nearPoint));
    EXPECT_NEAR(nearPoint.x, 0.0f, 1e-6f);
    EXPECT_NEAR(nearPoint.y, 0.0f, 1e-6f);
    EXPECT_NEAR(nearPoint.z, -1.0f, 1e-6f);

    // Filled with nines to show that a failed projection writes zeros and does not leave the old
    // value.
    CZVector3 behind{9, 9, 9};
    EXPECT_FALSE(c.camera.ProjectPoint({0, 0, 5}, viewport, behind));
    EXPECT_EQ(behind, (CZVector3{0, 0, 0}));
}

TEST(CameraProjection, ProjectedPixelsUnprojectOntoTheSameViewRay) {
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), depth01(0.0f, 1.0f), pos(-30.0f, 30.0f),
        ang(-3.1f, 3.1f);
    for (bool orthographic : {false, true}) {
        for (float nearDistance : {0.5f, 0.0f}) {
            if (!orthographic && nearDistance == 0.0f) continue;
            SCOPED_TRACE(testing::Message() << "orthographic " << orthographic << " near " << nearDistance);
            ZPoseCamera c(orthographic);
            c.camera.SetNear(nearDistance);
            ASSERT_EQ(c.camera.GetNear(), nearDistance);
            // At this field of view the aspect limit is about 2.47, above the viewport's 1.33. The
            // half width below can therefore use 640 / 480 directly.
            if (!orthographic) c.camera.SetFieldOfView(1.2f);
            const ZViewportRect viewport{10, 20, 640, 480};
            for (int i = 0; i < 100; ++i) {
                SetPose(c.pose, {pos(rng), pos(rng), pos(rng)}, {ang(rng), ang(rng), ang(rng)});
                CZVector3 eye, x, y, z;
                c.camera.GetViewFrame(eye, x, y, z);
                // A point inside the frustum, in camera terms.
                const float d =
                    nearDistance + 0.1f + depth01(rng) * (c.camera.GetFar() - nearDistance - 0.2f);
                // In perspective the visible half height grows with depth, while in orthographic
                // view it is the same at every depth. The factor 0.95 below keeps the points off
                // the edges, where rounding could put them outside.
                const float halfH =
                    orthographic ? c.camera.GetViewHeight() / 2 : std::tan(c.camera.GetFieldOfView() / 2) * d;
                const float halfW = halfH * 640.0f / 480.0f;
                const CZVector3 p =
                    eye - z * d + x * (unit(rng) * halfW * 0.95f) + y * (unit(rng) * halfH * 0.95f);

                CZVector3 window, q;
                ASSERT_TRUE(c.camera.ProjectPoint(p, viewport, window));
                EXPECT_GE(window.z, 0.0f);
                EXPECT_LE(window.z, 1.0f);
                // Turns the upward window y into a downward pixel row, undoing the flip that
                // UnprojectPixel applies.
                const float px = window.x, py = 480.0f - 1.0f - window.y;
                ASSERT_TRUE(c.camera.UnprojectPixel(px, py, viewport, q));
                // On the near plane ...
                EXPECT_NEAR((q - eye).Dot(z), -nearDistance, 2e-3f * (1.0f + nearDistance));
                // ... and on p's view ray.
                CZVector3 across;
                if (orthographic) {
                    // Orthographic rays all run parallel to the z axis, so the two points share a
                    // ray when their offset has nothing left after its z part is removed.
                    const CZVector3 off = q - p;
                    across = off - z * off.Dot(z);
                    EXPECT_LT(across.Length(), 2e-3f) << "ortho ray offset " << across.Length();
                } else {
                    // Perspective rays all start at the eye, so the points share a ray when their
                    // directions agree. The cross product of two unit vectors has the sine of the
                    // angle between them as its length.
                    CZVector3 a = p - eye, b = q - eye;
                    a.Normalize();
                    b.Normalize();
                    across.SetCross(a, b);
                    EXPECT_LT(across.Length(), 1e-4f) << "angle between the rays " << across.Length();
                }
            }
        }
    }
}

TEST(CameraProjection, PickingRaysThroughCentreAndCornersMeetTheExpectedPoints) {
    ZPoseCamera c(false);
    c.camera.SetFieldOfView(0.8f);
    SetPose(c.pose, {1, 2, 3}, {0.3f, -0.7f, 0.2f});
    const ZViewportRect viewport{0, 0, 401, 301};
    const float w = 401, h = 301;
    c.camera.SetAspect(w / h);  // as the viewport makes it
    CZVector3 eye, x, y, z;
    c.camera.GetViewFrame(eye, x, y, z);
    // Half the field of view of 0.8 is 0.4, so t is the half height of the view at distance 1.
    const float depth = 37.0f, t = std::tan(0.4f);
    const float aspect = c.camera.GetEffectiveAspect();
    struct Row {
        float px, py, sx, sy;  // pixel, and the sides of the view it lies on
    };
    // The rows address the outer edges of the view, not pixel centres: row h - 1 maps to window y
    // 0 and row -1 to window y h. The centre row, 301 - 1 - 150.5 = 149.5, maps to 150.5.
    const Row rows[] = {
        {w / 2, h - 1 - h / 2, 0, 0},  // centre
        {0, h - 1, -1, -1},            // lower left (window origin)
        {w, h - 1, 1, -1},             // lower right
        {0, -1, -1, 1},                // upper left
        {w, -1, 1, 1},                 // upper right
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "pixel " << row.px << ", " << row.py);
        CZVector3 q;
        ASSERT_TRUE(c.camera.UnprojectPixel(row.px, row.py, viewport, q));
        const CZVector3 expected =
            eye - z * depth + x * (row.sx * depth * t * aspect) + y * (row.sy * depth * t);
        // The ray from the eye through q at the expected point's depth.
        CZVector3 dir = q - eye;
        // The unprojected point is on the near plane, so the direction is stretched until it
        // reaches the wanted depth. The dot product is negative in front of the camera, hence the
        // minus sign.
        const float k = depth / -dir.Dot(z);
        const CZVector3 hit = eye + dir * k;
        EXPECT_LT((hit - expected).Length(), 1e-3f) << "hit " << hit.x << "," << hit.y << "," << hit.z;
    }
}

TEST(CameraProjection, AnOrthographicCameraWithItsNearPlaneAtTheEyeUnprojects) {
    ZPoseCamera c(true);
    c.camera.SetNear(0.0f);
    ASSERT_EQ(c.camera.GetNear(), 0.0f);
    SetPose(c.pose, {5, 0, 0}, {0, 0, 0});
    const ZViewportRect viewport{0, 0, 100, 100};
    CZVector3 q;
    ASSERT_TRUE(c.camera.UnprojectPixel(50.0f, 49.0f, viewport, q));
    EXPECT_NEAR(q.x, 5.0f, 1e-5f);
    EXPECT_NEAR(q.y, 0.0f, 1e-5f);
    EXPECT_NEAR(q.z, 0.0f, 1e-5f) << "the near plane passes through the eye";
    // Moving the camera moves the answer: the matrix is rebuilt, not reused.
    c.pose.SetPosition({0, 7, 0});
    ASSERT_TRUE(c.camera.UnprojectPixel(50.0f, 49.0f, viewport, q));
    EXPECT_NEAR(q.y, 7.0f, 1e-5f);
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);
}

TEST(CameraProjection, ADegenerateViewVolumeLeavesTheMatricesAtIdentity) {
    ZPoseCamera c(false);
    SetPose(c.pose, {1, 2, 3}, {0.1f, 0.2f, 0.3f});
    const ZViewportRect empty{0, 0, 0, 100};  // zero width: aspect 0, no horizontal extent
    // With no usable extent both matrices fall back to the identity and stay marked stale, so the
    // next call with a proper viewport builds them.
    EXPECT_EQ(c.camera.GetWorldToClipMatrix(empty), CZMatrix4{});
    EXPECT_EQ(c.camera.GetClipToWorldMatrix(empty), CZMatrix4{});
    EXPECT_EQ(c.camera.GetProjectionMatrix(), CZMatrix4{});
    EXPECT_TRUE(c.camera.IsWorldToClipStale());
    CZVector3 out{1, 1, 1};
    EXPECT_FALSE(c.camera.ProjectPoint({0, 0, -10}, empty, out));
    EXPECT_EQ(out, (CZVector3{0, 0, 0}));
    EXPECT_FALSE(c.camera.UnprojectPixel(0, 0, empty, out));
    // A usable viewport builds them.
    EXPECT_NE(c.camera.GetWorldToClipMatrix({0, 0, 10, 10}), CZMatrix4{});
    EXPECT_FALSE(c.camera.IsWorldToClipStale());
}

TEST(CameraProjection, AZeroHeightViewportAnswersFalseWithoutTouchingTheMatrices) {
    ZPoseCamera c(false);
    const ZViewportRect good{0, 0, 100, 100};
    c.camera.GetWorldToClipMatrix(good);
    // Stored by value, because a reference would follow the camera's cached matrix and the
    // comparison at the end would compare it with itself.
    const CZMatrix4 before = c.camera.GetWorldToClipMatrix(good);
    CZVector3 out;
    EXPECT_FALSE(c.camera.ProjectPoint({0, 0, -10}, {0, 0, 100, 0}, out));
    EXPECT_FALSE(c.camera.UnprojectPixel(1, 1, {0, 0, 100, 0}, out));
    // The aspect stays at the 1 taken from the square viewport; a zero height must not reach the
    // width over height division.
    EXPECT_FLOAT_EQ(c.camera.GetAspect(), 1.0f);
    EXPECT_EQ(c.camera.GetWorldToClipMatrix(good), before);
}

TEST(CameraProjection, MovingThePoseRebuildsTheWorldToClipMatrix) {
    ZPoseCamera c(false);
    const ZViewportRect viewport{0, 0, 100, 100};
    // A copy again, so the old numbers survive the rebuild that the move causes.
    const CZMatrix4 before = c.camera.GetWorldToClipMatrix(viewport);
    EXPECT_FALSE(c.camera.IsWorldToClipStale());
    c.pose.SetPosition({0, 0, 5});
    EXPECT_TRUE(c.camera.IsWorldToClipStale());
    const CZMatrix4& after = c.camera.GetWorldToClipMatrix(viewport);
    EXPECT_NE(after, before);
    CZVector3 window;
    // From the new eye at z = 5 the point is 20 ahead on the view axis, so it lands in the middle
    // of the 100-pixel width.
    ASSERT_TRUE(c.camera.ProjectPoint({0, 0, -15}, viewport, window));
    EXPECT_NEAR(window.x, 50.0f, 1e-4f);
    // A different pose with the same counter is noticed too.
    CZFullKS other;
    // The same position set by the same single call as on the first pose. Only the identity of the
    // pose object tells the camera that its matrix is out of date.
    other.SetPosition({0, 0, 5});
    c.camera.SetKS(&other);
    EXPECT_TRUE(c.camera.IsWorldToClipStale());
}

TEST(CameraProjection, BoxesProjectToPixelRectanglesAndExtremePixels) {
    ZPoseCamera c(false);
    c.camera.SetFieldOfView(1.0f);
    const ZViewportRect viewport{0, 0, 200, 100};
    const CZMatrix4 w = c.camera.GetWorldToClipMatrix(viewport);
    ZPixel lo, hi;
    CZBox3D left;
    left.SetEmpty();
    // At depth 20 the view reaches about 22 to the side, so a box between x = -500 and -400 lies
    // wholly to the left and has no rectangle.
    left.AddPoint(-500, -1, -20);
    left.AddPoint(-400, 1, -10);
    EXPECT_FALSE(ZProjectBoxToPixelRect(left, nullptr, viewport, w, lo, hi));
    CZBox3D all;
    all.SetEmpty();
    // This box is larger than the view on all sides at depths 20 to 30, so the rectangle is cut to
    // the viewport's first and last pixels.
    all.AddPoint(-50, -50, -30);
    all.AddPoint(50, 50, -20);
    ASSERT_TRUE(ZProjectBoxToPixelRect(all, nullptr, viewport, w, lo, hi));
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(lo.y, 0);
    EXPECT_EQ(hi.x, 199);
    EXPECT_EQ(hi.y, 99);
    CZBox3D empty;
    empty.SetEmpty();
    EXPECT_FALSE(ZProjectBoxToPixelRect(empty, nullptr, viewport, w, lo, hi));

    // A small box in front: its rectangle holds every projected corner.
    CZBox3D small;
    small.SetEmpty();
    small.AddPoint(-1, -0.5f, -12);
    small.AddPoint(2, 1, -10);
    ASSERT_TRUE(ZProjectBoxToPixelRect(small, nullptr, viewport, w, lo, hi));
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    CZVector3 corners[8];
    small.GetCorners(corners);
    for (const CZVector3& k : corners) {
        CZVector3 p;
        // Each corner must project, since one behind the eye would have no window position and
        // would spoil the expected extremes.
        ASSERT_TRUE(ZProjectPoint(k, viewport, w, p));
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y),
        maxY = std::max(maxY, p.y);
    }
    // The rectangle is one pixel wider than the rounded-out corners on each side. A lowest x of
    // 85.4 gives 84 and a highest of 92.2 gives 94.
    EXPECT_EQ(lo.x, static_cast<int32_t>(minX) - 1);
    EXPECT_EQ(hi.x, static_cast<int32_t>(std::ceil(maxX)) + 1);
    EXPECT_EQ(lo.y, static_cast<int32_t>(minY) - 1);
    EXPECT_EQ(hi.y, static_cast<int32_t>(std::ceil(maxY)) + 1);

    // Extreme pixels: leftmost, rightmost, lowest, highest.
    const float want[4] = {minX, maxX, minY, maxY};
    for (int32_t mode = 0; mode < 4; ++mode) {
        ZPixel p;
        ASSERT_TRUE(c.camera.FindBoxExtremePixel(small, nullptr, mode, viewport, p));
        // Modes 0 and 1 are compared in x, modes 2 and 3 in y. The extreme pixel is rounded to the
        // nearest one, without the extra pixel that the rectangle adds.
        EXPECT_EQ(mode < 2 ? p.x : p.y, static_cast<int32_t>(std::lround(want[mode]))) << "mode " << mode;
    }
    // Through a pose that moves the box out of view.
    CZFullKS away;
    away.SetPosition({1000, 0, 0});
    ZPixel p;
    EXPECT_FALSE(c.camera.FindBoxExtremePixel(small, &away, 0, viewport, p));
    EXPECT_FALSE(ZProjectBoxToPixelRect(small, &away, viewport, w, lo, hi));
}

TEST(CameraProjection, ImagePlaneAndFacingPlaneAnswerInCameraTerms) {
    for (bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        ZPoseCamera c(orthographic);
        SetPose(c.pose, {3, -2, 1}, {0.4f, 0.5f, -0.6f});
        CZVector3 target, out;
        c.camera.GetTargetPoint(target);
        c.camera.WorldToImagePlane(target, out);
        // The target lies on the view axis, so both plane coordinates are 0. The third coordinate
        // is the signed view depth, negative in front of the camera.
        EXPECT_NEAR(out.x, 0.0f, 1e-4f);
        EXPECT_NEAR(out.y, 0.0f, 1e-4f);
        EXPECT_NEAR(out.z, -20.0f, 1e-4f);
        // A point at the upper right edge of the view at some depth.
        CZVector3 eye, x, y, z;
        c.camera.GetViewFrame(eye, x, y, z);
        const float d = 30.0f;
        const float halfH =
            orthographic ? c.camera.GetViewHeight() / 2 : std::tan(c.camera.GetFieldOfView() / 2) * d;
        const float halfW = halfH * c.camera.GetEffectiveAspect();
        const CZVector3 corner = eye - z * d + x * halfW + y * halfH;
        c.camera.WorldToImagePlane(corner, out);
        // Plane coordinates are scaled so that the edges of the view are at -1 and 1, whatever the
        // depth.
        EXPECT_NEAR(out.x, 1.0f, 1e-4f);
        EXPECT_NEAR(out.y, 1.0f, 1e-4f);
        EXPECT_NEAR(out.z, -d, 1e-3f);

        // The view line through that corner meets the facing plane through
        // the target point at the target's depth.
        CZVector3 hit;
        ASSERT_TRUE(c.camera.IntersectViewRayWithFacingPlane(corner, target, hit));
        EXPECT_NEAR((hit - eye).Dot(z), -20.0f, 1e-3f);
        // Perspective rays close in on the eye, so at depth 20 the side offset is 20 / 30 of what
        // it was at depth 30. Orthographic rays are parallel and keep the offset.
        const float scale = orthographic ? 1.0f : 20.0f / d;
        EXPECT_NEAR((hit - eye).Dot(x), halfW * scale, 1e-3f);
    }
}

TEST(CameraProjection, SphereVisibilityIsConservative) {
    ZPoseCamera c(false);
    c.camera.SetFieldOfView(1.0f);
    EXPECT_TRUE(c.camera.IsSphereInViewVolume({0, 0, -0.5f}, 1.0f)) << "reaches the near plane";
    EXPECT_FALSE(c.camera.IsSphereInViewVolume({0, 0, -200.0f}, 1.0f)) << "beyond far";
    EXPECT_FALSE(c.camera.IsSphereInViewVolume({0, 0, 5.0f}, 1.0f)) << "behind the eye";
    EXPECT_FALSE(c.camera.IsSphereInViewVolume({0, 50, -10}, 1.0f)) << "above";
    EXPECT_FALSE(c.camera.IsSphereInViewVolume({50, 0, -10}, 1.0f)) << "beside";
    // At depth 10 the top of the view is at 10 * tan(0.5), about 5.46. The centre at 5.5 is just
    // outside, but the radius of 1 reaches in, so the sphere must be kept.
    EXPECT_TRUE(c.camera.IsSphereInViewVolume({0, 5.5f, -10}, 1.0f)) << "overlapping the top";

    // Objects: non-shapes always, shapes by their cached sphere.
    struct ZSphereShape : CZTestShape {
        // Returns a sphere that the test sets directly, so visibility depends only on those
        // numbers and not on any geometry.
        const CZSphere* GetWorldBoundingSphere() override { return &sphere; }
        CZSphere sphere;
    } shape;
    CZTestObject other;
    EXPECT_TRUE(c.camera.IsObjectPotentiallyVisible(&other));
    SetPose(c.pose, {10, 0, 0}, {0, 0, 0});
    shape.sphere.centre = {10, 0, -20};
    shape.sphere.radius = 1.0f;
    EXPECT_TRUE(c.camera.IsObjectPotentiallyVisible(&shape));
    // The camera looks along -z, so the same sphere at z = +20 is behind it and must be rejected.
    shape.sphere.centre = {10, 0, 20};
    EXPECT_FALSE(c.camera.IsObjectPotentiallyVisible(&shape));
}

}  // namespace camera_projection_test
