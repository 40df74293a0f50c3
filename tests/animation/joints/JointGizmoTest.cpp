// Gizmos of the ball and pin joints captured in OpenGL's feedback mode on
// the real port (identity projection, the scene scaled by 0.3 so that it
// stays inside the clip volume): the ball's cone edges leave its rest
// position at half the cone angle from the reference frame's x axis and
// every arc point lies on the ball; the pin's hinge runs along its axis in
// parent space through the rest position, with the cylinder's ten lines
// around it (Eigen).
#include "animation/joints/BallJointCns.h"
#include "animation/joints/PinJointCns.h"
#include "tests/render/RenderTestSupport.h"

#include <Eigen/Geometry>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace joint_gizmo_test {

using V3 = Eigen::Vector3d;
constexpr int kSize = 100;
constexpr double kShrink = 0.3;

struct Line {
    V3 a, b;
};

V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// The lines a drawing hands to OpenGL, back in scene coordinates.
std::vector<Line> GizmoLines(const std::function<void()>& draw) {
    std::vector<float> buffer(1 << 17);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    auto at = [](const float* v) -> V3 {
        return V3(v[0] / (kSize / 2.0) - 1.0, v[1] / (kSize / 2.0) - 1.0, v[2] * 2.0 - 1.0) / kShrink;
    };
    std::vector<Line> out;
    for (GLint i = 0; i < n;) {
        const auto token = static_cast<GLint>(buffer[static_cast<size_t>(i++)]);
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            const float* v = &buffer[static_cast<size_t>(i)];
            out.push_back({at(v), at(v + 3)});
            i += 6;
        } else if (token == GL_POLYGON_TOKEN) {
            const auto count = static_cast<GLint>(buffer[static_cast<size_t>(i++)]);
            i += 3 * count;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return out;
}

bool HasLine(const std::vector<Line>& lines, const V3& a, const V3& b, double tol = 0.02) {
    for (const Line& l : lines)
        if (((l.a - a).norm() < tol && (l.b - b).norm() < tol) ||
            ((l.a - b).norm() < tol && (l.b - a).norm() < tol))
            return true;
    return false;
}

struct ZGizmoPort {
    ZGizmoPort() {
        port.DisableLighting();
        port.MatrixModeProjection();
        port.LoadIdentity();
        port.MatrixModeModelView();
        port.LoadIdentity();
        port.Scale(float(kShrink), float(kShrink), float(kShrink));
    }
    ZTestPort t{kSize, kSize};
    CZGraphPortWnded_OGL& port = t.port;
};

TEST(JointGizmos, TheBallsConeOpensAtHalfItsAngleAroundTheReferenceAxis) {
    ZGizmoPort g;
    ASSERT_EQ(g.t.result, 7);
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, zjoint::kPriority);
    CZBallJointCns ball;
    ball.Setup(&constrained, &reference, &mixer);
    reference.SetPosition({0.2f, -0.1f, 0.05f});
    CZOrientation turn;
    turn.SetFromAxisAngle({0.3f, 1.0f, -0.2f}, 0.7f);
    reference.SetOrientation(turn);
    ball.SetReferencePivot(0, {0.1f, 0.0f, 0.0f});
    ball.SetLimits(true);
    ball.SetConeAngle(1.5707964f);
    ASSERT_EQ(ball.GetGizmoRadius(), 1.0f);
    const std::vector<Line> lines = GizmoLines([&] { ball.DrawGizmo(nullptr, &g.port); });
    ASSERT_FALSE(lines.empty());

    CZVector3 rest;
    ball.GetRestPosition(rest);
    CZOrientation restOrientation;
    ball.GetRestOrientation(restOrientation);
    const CZQuat q = restOrientation.GetQuat();
    const Eigen::Quaterniond r = Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
    const V3 centre = D(rest);
    // Eight cone edges, each pi/4 off the frame's x axis.
    for (int i = 0; i < 8; ++i) {
        const double phi = i * M_PI / 4;
        const V3 edge = r * V3(std::cos(M_PI / 4), std::sin(M_PI / 4) * std::cos(phi),
                               std::sin(M_PI / 4) * std::sin(phi));
        EXPECT_TRUE(HasLine(lines, centre, centre + edge)) << "edge " << i;
        EXPECT_NEAR(std::acos(edge.normalized().dot(r * V3::UnitX())), M_PI / 4, 1e-9);
    }
    // Every other line is drawn on the unit ball, on the rim circle, or along
    // the constrained axis; the ball's arcs are there.
    int onBall = 0;
    for (const Line& l : lines)
        if (std::abs((l.a - centre).norm() - 1.0) < 0.02 && std::abs((l.b - centre).norm() - 1.0) < 0.02)
            ++onBall;
    EXPECT_GE(onBall, 10 * 8);
    ball.Reset();
    mixer.Reset();
}

TEST(JointGizmos, ThePinsHingeRunsAlongItsAxisThroughTheRestPosition) {
    ZGizmoPort g;
    ASSERT_EQ(g.t.result, 7);
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, zjoint::kPriority);
    CZPinJointCns pin;
    pin.Setup(&constrained, &reference, &mixer, false);
    reference.SetPosition({-0.2f, 0.1f, 0.0f});
    CZOrientation turn;
    turn.SetFromAxisAngle({1.0f, -0.5f, 0.25f}, 1.1f);
    reference.SetOrientation(turn);
    pin.SetReferenceAnchor(0, {0.1f, 0.2f, -0.1f});
    const CZVector3 axis{0.3f, 0.8f, -0.5f};
    pin.SetHingeAxis(axis);
    ASSERT_EQ(pin.GetGizmoRadius(), 1.0f);
    const std::vector<Line> lines = GizmoLines([&] { pin.DrawGizmo(nullptr, &g.port); });
    ASSERT_FALSE(lines.empty());

    CZVector3 rest;
    pin.GetRestPosition(rest);
    const V3 centre = D(rest), x = D(axis).normalized();
    EXPECT_LE((D(pin.GetHingeAxis()).normalized() - x).norm(), 1e-5);
    // The hinge line, one radius either side.
    EXPECT_TRUE(HasLine(lines, centre - x, centre + x));
    // Ten cylinder lines parallel to the hinge, 0.1 from it, half a radius
    // either side of the rest position.
    int parallel = 0;
    for (const Line& l : lines) {
        const V3 d = l.b - l.a;
        if (std::abs(d.norm() - 1.0) > 0.02 || d.normalized().cross(x).norm() > 0.02) continue;
        const V3 mid = (l.a + l.b) / 2 - centre;
        const double off = (mid - mid.dot(x) * x).norm();
        if (std::abs(off - 0.1) < 0.01 && std::abs(mid.dot(x)) < 0.01) ++parallel;
    }
    EXPECT_EQ(parallel, 10);
    pin.Reset();
    mixer.Reset();
}

}  // namespace joint_gizmo_test
