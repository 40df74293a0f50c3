// The parameter manipulators on a camera looking at the origin: a
// three-float target moves by the pointer's world move (GLM's unprojection)
// with scale, offset and grid; a two-float target (and a target of any
// other kind) by the pointer's move in port widths and heights on a grid of
// step x 0.05, and not at all on a port of zero size; an orientation target
// takes the trackball's result; without a view, a pointer or a target
// nothing is written.
#include "interaction/manipulators/ParamManipulators.h"

#include "tests/interaction/PointerViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace param_manipulators_test {

// Records what the manipulators write: a Vct3 list (the test entity's own),
// a Vct2 and an orientation, with their element and selector.
class ZTarget : public CZTestEntity {
public:
    static constexpr CZParamID kPoint2 = 30900010;
    static constexpr CZParamID kTurn = 30900011;

    CZValueKind GetParamType(CZParamID id) const override {
        if (id == kPoint2) return CZValueKind::Vct2;
        if (id == kTurn) return CZValueKind::Ori;
        return CZTestEntity::GetParamType(id);
    }
    // The id is logged before the filter, so a write to a parameter other than kPoint2 still shows
    // up in vct2Ids, while point2 and writes change only for kPoint2. The last test relies on this
    // to see a two-float write to a float parameter.
    void SetVct2At(CZParamID id, int32_t element, int32_t space, const CZVector2& v) override {
        vct2Ids.push_back(id);
        if (id != kPoint2) return CZTestEntity::SetVct2At(id, element, space, v);
        point2 = v;
        writes.push_back({element, space});
    }
    void SetOriAt(CZParamID id, int32_t element, int32_t space, const CZOrientation& o) override {
        if (id != kTurn) return CZTestEntity::SetOriAt(id, element, space, o);
        turn.Assign(o);
        writes.push_back({element, space});
    }
    // The base class stores the value in points first; the override only adds the element and
    // selector, and only for the parameter under test.
    void SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) override {
        CZTestEntity::SetVct3At(id, element, space, v);
        if (id == kOwnPoints) writes.push_back({element, space});
    }

    struct Write {
        int32_t element, space;
    };
    CZVector2 point2;
    CZOrientation turn;
    std::vector<Write> writes;
    std::vector<CZParamID> vct2Ids;  // every two-float write, whatever the parameter
};

// Rounds to the nearest multiple of step, halves away from zero, by rounding the magnitude and
// putting the sign back: -0.13 on a step of 0.05 gives 2.6, then 3, then -0.15. A step of zero
// would divide by zero, so callers check the grid first.
double Snap(double v, double step) {
    return std::copysign(std::floor(std::fabs(v) / step + 0.5), v) * step;
}

TEST(ParamManipulators, AThreeFloatTargetMovesByThePointersWorldMove) {
    struct Case {
        float scale;
        CZVector3 offset;
        float grid;
    };
    for (const Case c : {Case{1.0f, {}, 0.0f}, Case{2.5f, {0.5f, -1.0f, 2.0f}, 0.0f},
                         Case{0.5f, {0.1f, 0.2f, 0.3f}, 0.05f}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " grid " << c.grid);
        ZPointerViewScene s;
        ZTarget target;
        // Two elements, so that a write to the wrong one is noticed. The 9s play no part in the
        // expected result, which is built from the start value handed over below.
        target.points = {{0, 0, 0}, {9, 9, 9}};
        CZPosParamManipulator p;
        p.SetFramework(&s.fw);
        p.SetTarget(&target, CZTestEntity::kOwnPoints, 1);
        EXPECT_EQ(p.GetOutputCount(), 1);
        EXPECT_EQ(ZGetOutputPort(p, 0).entity, &target);
        EXPECT_EQ(ZGetOutputPort(p, 0).id, CZTestEntity::kOwnPoints);
        EXPECT_GE(target.GetOutputProcessors().Find(&p), 0);
        const CZVector3 start{1.0f, -2.0f, 0.5f};
        // Expected mapping of a world point under the pointer: scale first, then offset. Because
        // the press point goes through it too, the offset cancels out of the move, leaving start +
        // scale * (now - press).
        const auto transform = [&](const glm::dvec3& n) {
            return n * static_cast<double>(c.scale) + ZPointerViewScene::G(c.offset);
        };
        // The press point is handed over already scaled and offset. An untransformed one would
        // shift each result by the offset and by the scaling of the press point.
        const glm::dvec3 press = transform(s.NearPoint(20, 30));
        p.SetStartValue(start);
        p.SetPressState(20, 30, ZPointerViewScene::V(press));
        p.SetPointTransform(c.scale, c.offset);
        p.SetGridStep(c.grid);
        // The first position repeats the press position, so there the move is zero and the start
        // value itself is expected.
        for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{20, 30}, {60, 10}, {5, 70}}) {
            s.PointAt(x, y);
            ASSERT_EQ(p.Evaluate(), 7);
            glm::dvec3 want = ZPointerViewScene::G(start) + transform(s.NearPoint(x, y)) - press;
            // The grid applies to the final coordinates, not to the move, so a start value off the
            // grid would be pulled onto it as well.
            if (c.grid > 0)
                for (int k = 0; k < 3; ++k) want[k] = Snap(want[k], c.grid);
            const glm::dvec3 got = ZPointerViewScene::G(target.points[1]);
            EXPECT_LT(glm::length(got - want), 1e-5) << x << ", " << y;
            EXPECT_EQ(target.writes.back().element, 1);
            EXPECT_EQ(target.writes.back().space, 3) << "written in the parent frame";
        }
        EXPECT_EQ(target.points[0], (CZVector3{0, 0, 0})) << "only its element";
        p.Reset();
        // Reset has to undo the registration SetTarget made in the target's list, where Find gives
        // -1 for an absent entry.
        EXPECT_EQ(target.GetOutputProcessors().Find(&p), -1);
        EXPECT_EQ(p.GetTarget(), nullptr);
        EXPECT_EQ(p.GetTargetParam(), -1);
        EXPECT_EQ(p.GetTargetElement(), -1);
    }
}

TEST(ParamManipulators, ATwoFloatTargetMovesByThePortFractionOnAFinerGrid) {
    ZPointerViewScene s;
    ZTarget target;
    CZPosParamManipulator p;
    p.SetFramework(&s.fw);
    p.SetTarget(&target, ZTarget::kPoint2, 4);
    p.SetStartValue({0.25f, 0.75f, 0.0f});
    // For a two-float target the pixel position of the press is what counts; the world point stays
    // empty.
    p.SetPressState(40, 30, {});
    struct Case {
        int32_t x, y;
        float grid;
    };
    for (const Case c : {Case{40, 30, 0.0f}, Case{64, 12, 0.0f}, Case{10, 70, 0.0f}, Case{64, 12, 1.0f},
                         Case{13, 50, 2.0f}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " grid " << c.grid);
        p.SetGridStep(c.grid);
        s.PointAt(c.x, c.y);
        ASSERT_EQ(p.Evaluate(), 7);
        // The divisors are the port's width and height, and y is reversed so that moving up raises
        // v. For 64, 12 this gives u = 0.25 + 24 / 96 = 0.5 and v = 0.75 + 18 / 72 = 1.0.
        double u = 0.25 + (c.x - 40) / 96.0, v = 0.75 + (30 - c.y) / 72.0;
        // Grid 2 means a step of 0.1: at 13, 50 the raw pair -0.03125 and 0.4722 becomes 0 and
        // 0.5.
        if (c.grid > 0) {
            u = Snap(u, c.grid * 0.05);
            v = Snap(v, c.grid * 0.05);
        }
        EXPECT_NEAR(target.point2.x, u, 1e-6);
        EXPECT_NEAR(target.point2.y, v, 1e-6);
        EXPECT_EQ(target.writes.back().element, 4);
        EXPECT_EQ(target.writes.back().space, 0);
    }
    // No camera is needed, but a port of some size is.
    s.fw.fake.viewCamera = nullptr;
    s.PointAt(50, 50);
    EXPECT_EQ(p.Evaluate(), 7);
    const size_t written = target.writes.size();
    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // elements would have different types and the list could not be deduced.
    for (auto spoil :
         {+[](ZPointerViewScene& v) { v.port.width = 0; }, +[](ZPointerViewScene& v) { v.port.height = 0; },
          +[](ZPointerViewScene& v) { v.fw.fake.viewPort = nullptr; },
          +[](ZPointerViewScene& v) { v.DropPointer(); }}) {
        // A fresh scene per case keeps one spoiled port or pointer from affecting the next. Start
        // value, press state and target stay set in the manipulator, so only the scene differs.
        ZPointerViewScene fresh;
        p.SetFramework(&fresh.fw);
        fresh.PointAt(50, 50);
        spoil(fresh);
        EXPECT_EQ(p.Evaluate(), 5555);
    }
    EXPECT_EQ(target.writes.size(), written) << "nothing written";
    // The fresh scenes are gone by now, so the manipulator gets a living framework again before
    // Reset.
    p.SetFramework(&s.fw);
    p.Reset();
}

TEST(ParamManipulators, AnOrientationTargetTakesTheTrackballsResult) {
    ZPointerViewScene s;
    ZTarget target;
    CZOriParamManipulator o;
    EXPECT_EQ(o.GetTrackballKind(), 11);
    o.SetFramework(&s.fw);
    o.SetTarget(&target, ZTarget::kTurn, 2);
    o.SetTrackballKind(1);
    CZOrientation reference;
    reference.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, 0.4f);
    s.PointAt(30, 30);
    // The pointer must be placed before this call, because its position at the start becomes the
    // press point, as the hand-fed trackball below confirms.
    ASSERT_TRUE(o.StartTrackball(reference, {0.0f, 0.0f, 0.0f}, 1.0f));
    s.PointAt(60, 20);
    EXPECT_EQ(o.Evaluate(), 5555) << "not dragging";
    EXPECT_TRUE(target.writes.empty());
    o.SetDragActive(true);
    ASSERT_EQ(o.Evaluate(), 7);
    // The same trackball fed the same points by hand.
    CZTrackball expected;
    expected.Begin(reference, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f);
    expected.SetView(true, s.cameraPose.GetPosition(), s.cameraPose.GetOrientationRef());
    expected.SetKind(1, {});
    expected.SetRadius(1.0f);
    const glm::dvec3 origin(0.0);
    // Both points lie on the plane through the trackball's centre that faces the camera, so the
    // centre given to Begin and the origin used here have to agree.
    expected.Press(ZPointerViewScene::V(s.OnFacingPlane(30, 30, origin)));
    expected.Drag(ZPointerViewScene::V(s.OnFacingPlane(60, 20, origin)));
    EXPECT_TRUE(target.turn.GetQuat().IsNear(expected.GetResultOrientation().GetQuat(), 1e-5f));
    // Guards the comparison above, which would also hold if neither trackball had moved.
    EXPECT_FALSE(target.turn.GetQuat().IsNear(reference.GetQuat(), 1e-3f)) << "it turned";
    EXPECT_EQ(target.writes.back().element, 2);
    EXPECT_EQ(target.writes.back().space, 3);
    EXPECT_EQ(ZGetOutputPort(o, 0).id, ZTarget::kTurn);
    o.Reset();
    EXPECT_EQ(o.GetTarget(), nullptr);
}

TEST(ParamManipulators, WithoutViewPointerOrTargetNothingIsWritten) {
    struct Case {
        const char* what;
        void (*spoil)(ZPointerViewScene&);
    };
    const Case cases[] = {
        {"no pointer", [](ZPointerViewScene& s) { s.DropPointer(); }},
        {"no port", [](ZPointerViewScene& s) { s.fw.fake.viewPort = nullptr; }},
        {"a port without width", [](ZPointerViewScene& s) { s.port.width = 0; }},
        {"no camera", [](ZPointerViewScene& s) { s.fw.fake.viewCamera = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZPointerViewScene s;
        ZTarget target;
        target.points = {{1, 2, 3}};
        CZPosParamManipulator p;
        CZOriParamManipulator o;
        p.SetFramework(&s.fw);
        o.SetFramework(&s.fw);
        p.SetTarget(&target, CZTestEntity::kOwnPoints, 0);
        o.SetTarget(&target, ZTarget::kTurn, 0);
        s.PointAt(30, 30);
        // The trackball is started and the drag switched on while the scene is still whole, so the
        // spoiling step alone can account for the refusal afterwards.
        ASSERT_TRUE(o.StartTrackball({}, {0, 0, 0}, 1.0f));
        o.SetDragActive(true);
        c.spoil(s);
        EXPECT_EQ(p.Evaluate(), 5555);
        EXPECT_EQ(o.Evaluate(), 5555);
        // Both manipulators share this target, so one empty list covers the position and the
        // orientation write.
        EXPECT_TRUE(target.writes.empty());
        EXPECT_EQ(target.points[0], (CZVector3{1, 2, 3}));
    }
    // No target.
    ZPointerViewScene s;
    s.PointAt(30, 30);
    CZPosParamManipulator p;
    p.SetFramework(&s.fw);
    EXPECT_EQ(p.Evaluate(), 5555);
    // A parameter of any other kind is driven as a two-float vector.
    ZTarget target;
    // The target reports a kind that is neither three-float nor orientation here, and its
    // SetVct2At passes the id on to the base class after logging it.
    p.SetTarget(&target, CZTestEntity::kOwnFloat, 0);
    EXPECT_EQ(p.Evaluate(), 7);
    EXPECT_EQ(target.vct2Ids, std::vector<CZParamID>{CZTestEntity::kOwnFloat});
    CZOriParamManipulator o;
    o.SetFramework(&s.fw);
    o.SetDragActive(true);
    EXPECT_EQ(o.Evaluate(), 5555);
    // The target is declared after p and so is destroyed first; Reset detaches p while the target
    // still exists.
    p.Reset();
}

}  // namespace param_manipulators_test
