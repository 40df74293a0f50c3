// Constraint gizmos drawn through a real OpenGL port (OSMesa) and read back:
// the pose constraint's line between reference and constrained object and
// the box constraint's wire cube lie in light cyan (0.5, 1, 1) at the pixels
// GLM projects their points to, and not beside them.
#include "animation/constraints/BoundsCns.h"
#include "animation/constraints/PoseCns.h"
#include "scene/objects/NullObject.h"
#include "tests/render/RenderTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace constraint_gizmo_test {

constexpr int kSize = 64;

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

bool IsLightCyan(const std::array<uint8_t, 4>& p) {
    return std::abs(int(p[0]) - 128) <= 2 && p[1] >= 253 && p[2] >= 253;
}

// Whether the pixel under the point (identity projection), or one of its
// eight neighbours, is light cyan.
bool CyanAt(const glm::vec3& point) {
    const glm::vec3 w = glm::project(point, glm::mat4(1.0f), glm::mat4(1.0f),
                                     glm::vec4(0.0f, 0.0f, float(kSize), float(kSize)));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (IsLightCyan(ReadPixel(int(w.x) + dx, int(w.y) + dy))) return true;
    return false;
}

struct ZGizmoPort {
    ZGizmoPort() {
        port.DisableLighting();
        port.SetClearColor(0.0f, 0.0f, 0.0f);
        port.Clear(0, false);
        port.MatrixModeProjection();
        port.LoadIdentity();
        port.MatrixModeModelView();
        port.LoadIdentity();
    }
    ZTestPort t{kSize, kSize};
    CZGraphPortWnded_OGL& port = t.port;
};

TEST(ConstraintGizmos, ThePoseConstraintDrawsItsLineInLightCyan) {
    ZGizmoPort g;
    ASSERT_EQ(g.t.result, 7);
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, 2000);
    reference.SetPosition({-0.6f, 0.2f, 0.0f});
    constrained.SetPosition({0.6f, 0.2f, 0.0f});
    CZPoseCns cns;
    cns.Setup(&reference, &mixer, 1);
    cns.SetOrientationEnabled(false);  // the line only, no tripod
    cns.DrawGizmo(nullptr, &g.port);
    g.port.Finish();
    for (float x : {-0.4f, 0.0f, 0.4f}) EXPECT_TRUE(CyanAt({x, 0.2f, 0.0f})) << x;
    EXPECT_FALSE(CyanAt({0.0f, -0.5f, 0.0f}));
    cns.Reset();
    mixer.Reset();
}

TEST(ConstraintGizmos, TheBoxConstraintDrawsTheReferenceBoxAsAWireCube) {
    ZGizmoPort g;
    ASSERT_EQ(g.t.result, 7);
    ZBoxObject room;
    room.pose.SetPosition({0.1f, -0.2f, 0.0f});
    room.pose.SetScale({1.0f, 2.0f, 1.0f});
    CZFullKS own;
    CZPoseMixer mixer;
    mixer.SetTarget(&own, 4000);
    CZBoundingBoxCns cns;
    cns.Setup(&own, &room.pose, &mixer);
    cns.SetKeepInside(true);  // no approach line
    cns.DrawGizmo(nullptr, &g.port);
    g.port.Finish();
    // The box spans x 0.1 ± 0.3, y -0.2 ± 0.6: its vertical edges and its
    // top and bottom edges.
    for (const glm::vec3& p : {glm::vec3(0.4f, -0.2f, 0.0f), glm::vec3(-0.2f, 0.1f, 0.0f),
                               glm::vec3(0.1f, 0.4f, 0.0f), glm::vec3(0.1f, -0.8f, 0.0f)})
        EXPECT_TRUE(CyanAt(p)) << p.x << ", " << p.y;
    EXPECT_FALSE(CyanAt({0.1f, -0.2f, 0.0f})) << "the inside stays clear";
    cns.Reset();
    mixer.Reset();
}

}  // namespace constraint_gizmo_test
