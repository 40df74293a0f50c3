// Gizmos of the snap-to-point and direction constraints captured in
// OpenGL's feedback mode on the real port (identity projection, so window
// coordinates map back to the scene's): the snap lines end at P and at each
// Wi, the target tripods are turned by reference x target orientation; the
// direction line carries a pyramid turned from +y onto it (Eigen); selected
// parameters are drawn orange, others light cyan. The distance line carries
// two pyramids 0.15 of its length either side of its middle, turned apart.
#include "animation/constraints/DirectionCns.h"
#include "animation/constraints/DistCns.h"
#include "animation/constraints/SnapToPointCns.h"
#include "scene/objects/NullObject.h"
#include "tests/render/RenderTestSupport.h"

#include <Eigen/Geometry>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace aim_and_snap_gizmo_test {

using V3 = Eigen::Vector3d;
constexpr int kSize = 100;

struct Segment {
    V3 a, b;
    Eigen::Vector4d color;
};

V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// The lines a drawing hands to OpenGL, back in scene coordinates.
std::vector<Segment> Feedback(const std::function<void()>& draw) {
    std::vector<float> buffer(1 << 16);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    auto at = [](const float* v) {
        return V3(v[0] / (kSize / 2.0) - 1.0, v[1] / (kSize / 2.0) - 1.0, v[2] * 2.0 - 1.0);
    };
    std::vector<Segment> out;
    constexpr int kVertex = 7;
    for (GLint i = 0; i < n;) {
        const auto token = static_cast<GLint>(buffer[static_cast<size_t>(i++)]);
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            const float* v = &buffer[static_cast<size_t>(i)];
            out.push_back({at(v), at(v + kVertex), {v[3], v[4], v[5], v[6]}});
            i += 2 * kVertex;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return out;
}

const Eigen::Vector4d kCyan(0.5, 1, 1, 1), kOrange(1, 0.5, 0, 1), kRed(1, 0, 0, 1);

// The segment from a to b (either way round), or null.
const Segment* Find(const std::vector<Segment>& segments, const V3& a, const V3& b, double tol = 3e-3) {
    for (const Segment& s : segments)
        if (((s.a - a).norm() < tol && (s.b - b).norm() < tol) ||
            ((s.a - b).norm() < tol && (s.b - a).norm() < tol))
            return &s;
    return nullptr;
}

bool HasEndpoint(const std::vector<Segment>& segments, const V3& p, double tol = 3e-3) {
    for (const Segment& s : segments)
        if ((s.a - p).norm() < tol || (s.b - p).norm() < tol) return true;
    return false;
}

struct ZPort {
    ZPort() {
        port.DisableLighting();
        port.MatrixModeProjection();
        port.LoadIdentity();
        port.MatrixModeModelView();
        port.LoadIdentity();
    }
    ZTestPort t{kSize, kSize};
    CZGraphPortWnded_OGL& port = t.port;
};

class ZBoxObject : public CZNullObject {
public:
    ZBoxObject() {
        m_box.SetEmpty();
        m_box.AddPoint({-0.3f, -0.3f, -0.3f});
        m_box.AddPoint({0.3f, 0.3f, 0.3f});
        SetKS(&pose);
    }
    ~ZBoxObject() override { SetKS(nullptr); }
    const CZBox3D* GetLocalBBox() override { return &m_box; }
    CZFullKS pose;

private:
    CZBox3D m_box;
};

TEST(AimAndSnapGizmos, SnapLinesEndAtTheSnapPointAndTheTargets) {
    ZPort g;
    ASSERT_EQ(g.t.result, 7);
    ZBoxObject object;
    object.pose.SetPosition({-0.5f, 0.0f, 0.0f});
    CZFullKS r0, r1;
    r0.SetPosition({0.3f, 0.3f, 0.0f});
    CZOrientation turn;
    turn.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f);
    r0.SetOrientation(turn);
    r1.SetPosition({0.0f, -0.6f, 0.0f});
    CZPoseMixer mixer;
    mixer.SetTarget(&object.pose, 2000);
    CZSnapToPointCns cns;
    cns.Setup(&object.pose, &mixer);
    cns.SetVct3(zsnapcns::kSnapPoint, 0, {0.2f, 0.1f, 0.0f});
    CZOrientation own;
    own.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, -0.3f);
    cns.AddTarget(&r0, {0.1f, 0.0f, 0.0f}, own);
    cns.AddTarget(&r1, {0.2f, 0.2f, 0.0f}, CZOrientation{});
    const V3 p(-0.3, 0.1, 0.0);
    const V3 w0 = D(cns.GetTargetWorldPosition(0)), w1 = D(cns.GetTargetWorldPosition(1));
    EXPECT_LT((w1 - V3(0.2, -0.4, 0.0)).norm(), 1e-6);
    const double s = 0.3 * V3(0.6, 0.6, 0.6).norm();
    // The tripod's x axis, turned by reference 0 x its own orientation.
    const V3 xAxis = w0 + Eigen::AngleAxisd(0.5 - 0.3, V3::UnitZ()) * V3(0.8 * s, 0, 0);

    auto plain = Feedback([&] { cns.DrawGizmo(nullptr, &g.port); });
    const Segment* snapLine = Find(plain, D(object.pose.GetPosition()), p);
    ASSERT_NE(snapLine, nullptr);
    EXPECT_TRUE(snapLine->color.isApprox(kCyan, 1e-3));
    const Segment* line0 = Find(plain, D(r0.GetPosition()), w0);
    ASSERT_NE(line0, nullptr);
    EXPECT_TRUE(line0->color.isApprox(kCyan, 1e-3));
    ASSERT_NE(Find(plain, D(r1.GetPosition()), w1), nullptr);
    const Segment* tripodX = Find(plain, w0, xAxis);
    ASSERT_NE(tripodX, nullptr);
    EXPECT_TRUE(tripodX->color.isApprox(kRed, 1e-3));
    // 3 lines and two tripods of 3 lines, no arrow heads, no cubes.
    EXPECT_EQ(plain.size(), 9u);

    // Selected: the snap point and target 0's position are orange and get
    // a cube of edge 0.2 s; target 1's orientation gets arrow heads.
    cns.MarkParam(zsnapcns::kSnapPoint, 0);
    cns.MarkParam(zsnapcns::kTargetPosition, 0);
    cns.MarkParam(zsnapcns::kTargetOrientation, 1);
    auto marked = Feedback([&] { cns.DrawGizmo(nullptr, &g.port); });
    snapLine = Find(marked, D(object.pose.GetPosition()), p);
    ASSERT_NE(snapLine, nullptr);
    EXPECT_TRUE(snapLine->color.isApprox(kOrange, 1e-3));
    line0 = Find(marked, D(r0.GetPosition()), w0);
    ASSERT_NE(line0, nullptr);
    EXPECT_TRUE(line0->color.isApprox(kOrange, 1e-3));
    EXPECT_TRUE(Find(marked, D(r1.GetPosition()), w1)->color.isApprox(kCyan, 1e-3));
    const double h = 0.1 * s;
    EXPECT_TRUE(HasEndpoint(marked, p + V3(h, h, h))) << "the cube about P";
    EXPECT_GT(marked.size(), plain.size() + 24) << "two cubes of 12 edges and arrow heads";
    cns.Reset();
    mixer.Reset();
}

TEST(AimAndSnapGizmos, TheDirectionPyramidIsTurnedOntoItsLine) {
    ZPort g;
    ASSERT_EQ(g.t.result, 7);
    CZFullKS pose, target;
    pose.SetPosition({-0.6f, -0.4f, 0.1f});
    target.SetPosition({0.5f, 0.3f, -0.2f});
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 6000);
    CZDirectionCns cns;
    cns.Setup(&pose, &target, &mixer);
    const V3 from = D(pose.GetPosition()), to = D(target.GetPosition());
    const double length = 0.1 * (to - from).norm(), width = 0.5 * length;
    const Eigen::Quaterniond turn = Eigen::Quaterniond::FromTwoVectors(V3::UnitY(), to - from);
    const V3 mid = (from + to) / 2;
    std::vector<V3> corners = {mid + turn * V3(0, 0.5 * length, 0)};
    for (double x : {-0.5, 0.5})
        for (double z : {-0.5, 0.5}) corners.push_back(mid + turn * V3(x * width, -0.5 * length, z * width));

    for (bool selected : {false, true}) {
        if (selected) cns.MarkParam(zdirectioncns::kAimAxis, 0);
        auto lines = Feedback([&] { cns.DrawGizmo(nullptr, &g.port); });
        ASSERT_EQ(lines.size(), 9u) << "the line and the pyramid's eight edges";
        const Segment* line = Find(lines, from, to);
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->color.isApprox(selected ? kOrange : kCyan, 1e-3));
        for (const V3& c : corners) EXPECT_TRUE(HasEndpoint(lines, c, 1e-3)) << c.transpose();
        for (const Segment& s : lines) EXPECT_TRUE(s.color.isApprox(line->color, 1e-3));
    }
    // Positions that coincide: the line alone (a point), no pyramid.
    target.SetPosition(pose.GetPosition());
    auto lines = Feedback([&] { cns.DrawGizmo(nullptr, &g.port); });
    EXPECT_LE(lines.size(), 1u);
    cns.Reset();
    mixer.Reset();
}

TEST(AimAndSnapGizmos, TheDistanceLineCarriesADoubleArrowInItsMiddle) {
    ZPort g;
    ASSERT_EQ(g.t.result, 7);
    CZFullKS pose, reference;
    pose.SetPosition({-0.6f, -0.4f, 0.1f});
    reference.SetPosition({0.5f, 0.3f, -0.2f});
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 2000);
    CZDistCns cns;
    cns.Setup(&pose, &reference, &mixer);
    const V3 p = D(pose.GetPosition()), r = D(reference.GetPosition()), e = r - p, m = (p + r) / 2;
    const double s = 0.1 * e.norm();
    // Each pyramid of size s: apex s/2 along its direction, base square s/2 behind.
    std::vector<V3> corners;
    for (double sign : {1.0, -1.0}) {
        const V3 centre = m + sign * 0.15 * e;
        const Eigen::Quaterniond turn = Eigen::Quaterniond::FromTwoVectors(V3::UnitY(), sign * e);
        corners.push_back(centre + turn * V3(0, 0.5 * s, 0));
        for (double x : {-0.5, 0.5})
            for (double z : {-0.5, 0.5}) corners.push_back(centre + turn * V3(x * s, -0.5 * s, z * s));
    }
    for (bool selected : {false, true}) {
        if (selected) cns.MarkParam(zdistcns::kDistance, 0);
        auto lines = Feedback([&] { cns.DrawGizmo(nullptr, &g.port); });
        ASSERT_EQ(lines.size(), 17u) << "the line and two pyramids of eight edges";
        const Segment* line = Find(lines, p, r);
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->color.isApprox(selected ? kOrange : kCyan, 1e-3));
        for (const V3& c : corners) EXPECT_TRUE(HasEndpoint(lines, c, 1e-3)) << c.transpose();
        for (const Segment& seg : lines) EXPECT_TRUE(seg.color.isApprox(line->color, 1e-3));
    }
    reference.SetPosition(pose.GetPosition());
    auto lines = Feedback([&] { cns.DrawGizmo(nullptr, &g.port); });
    EXPECT_LE(lines.size(), 1u);
    cns.Reset();
    mixer.Reset();
}

}  // namespace aim_and_snap_gizmo_test
