// The collision engine: the box test against brute force in double, trees
// of nested composites against brute force over their leaf boxes, fits and
// slides (the free results checked by brute force), the Colliding flags and
// the page commands' collision pass, and the macro-object lookups.
#include "interaction/snapping/CollisionContext.h"

#include "foundation/containers/FlexArray.h"
#include "foundation/runtime/Result.h"
#include "interaction/macro/MacroObjectLookups.h"
#include "scene/world/World.h"
#include "tests/interaction/snapping/CollisionTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace collision_context_test {

using namespace collision_test_support;

constexpr float kPi = 3.14159265f;

CZOBBNode NodeOf(const ZBox& b) {
    CZOBBNode node;
    node.SetPlacedBox(FromEigen(b.centre), OrientationOf(b.axes), FromEigen(b.half));
    return node;
}

ZBox RandomBox(std::mt19937& engine, double spread) {
    std::uniform_real_distribution<double> at(-spread, spread), size(0.05, 1.0);
    ZBox b;
    b.centre = {at(engine), at(engine), at(engine)};
    b.axes = Eigen::Quaterniond::UnitRandom().toRotationMatrix();
    b.half = {size(engine), size(engine), size(engine)};
    return b;
}

// Leaves of the tree an object builds, by the rules written out here: an
// exempt object (macro without Obstacle, invisible unit) adds nothing; a
// unit object is a leaf; a composite passes to its children (the fixtures
// give every composite an obstacle part).
void CollectLeaves(CZObject* object, std::vector<CZObject*>& out) {
    const auto* info = ZRoom::InfoOf(object);
    if (object->HasMacroObjectInfoFlag() && !(info && info->IsObstacle())) return;
    if (object->IsUnitObject()) {
        if (object->IsVisible()) out.push_back(object);
        return;
    }
    auto* composite = object->AsComposite();
    for (int32_t i = 0; i < composite->GetChildCount(); ++i) CollectLeaves(composite->GetChildAt(i), out);
}

// A leaf's box where its tree's root has been carried from the root's own
// pose to (position, rotation).
ZBox LeafBoxMoved(CZObject* leaf, CZObject* root, const Eigen::Vector3d& position,
                  const Eigen::Matrix3d& rotation) {
    const CZFullKS* pose = leaf->GetKS();
    const Eigen::Matrix3d own = EulerRotation(pose->GetOrientationRef().GetEuler());
    ZBox b = PlacedBox(*leaf->GetLocalBBox(), ToEigen(pose->GetPosition()), own, ToEigen(pose->GetScale()));
    const Eigen::Vector3d rootAt = ToEigen(root->GetKS()->GetPosition());
    const Eigen::Matrix3d rootTurn = EulerRotation(root->GetKS()->GetOrientationRef().GetEuler());
    const Eigen::Matrix3d turn = rotation * rootTurn.transpose();
    b.centre = position + turn * (b.centre - rootAt);
    b.axes = turn * b.axes;
    return b;
}

bool BruteAnyCollision(const std::vector<ZBox>& moving, const std::vector<ZBox>& obstacles, float tolerance) {
    for (const ZBox& a : moving)
        for (const ZBox& b : obstacles)
            if (ZOBBOverlap(NodeOf(a), NodeOf(b), tolerance)) return true;
    return false;
}

TEST(CollisionEngine, BoxOverlapAtToleranceZeroEqualsBruteForceOnSeededPairs) {
    std::mt19937 engine(770140);
    int overlapping = 0, apart = 0;
    for (int pairs = 0; pairs < 20000;) {
        const ZBox a = RandomBox(engine, 1.2), b = RandomBox(engine, 1.2);
        // Answers that flip when the boxes grow or shrink by 1e-4 are too
        // close to call in float: drawn again. (Shrunk boxes that meet, and
        // grown ones that do not, settle the answer both ways.)
        bool meets = false;
        if (BruteBoxesMeet(a.Grown(-1e-4), b.Grown(-1e-4)))
            meets = true;
        else if (BruteBoxesMeet(a.Grown(1e-4), b.Grown(1e-4)))
            continue;
        ++pairs;
        ASSERT_EQ(ZOBBOverlap(NodeOf(a), NodeOf(b), 0.0f), meets) << "pair " << pairs;
        (meets ? overlapping : apart)++;
    }
    EXPECT_GT(overlapping, 5000);
    EXPECT_GT(apart, 5000);
}

TEST(CollisionEngine, ToleranceDecidesHowDeepBoxesMayInterpenetrate) {
    const float t = 0.01f;
    struct Case {
        const char* name;
        CZVector3 offset;
        CZVector3 half;
        bool overlaps;
    };
    const Case cases[] = {
        {"faces 0.005 deep", {0.995f, 0, 0}, {0.5f, 0.5f, 0.5f}, false},
        {"faces 0.02 deep", {0.98f, 0, 0}, {0.5f, 0.5f, 0.5f}, true},
        {"edges 0.005 deep on one axis", {0.98f, 0.995f, 0}, {0.5f, 0.5f, 0.5f}, false},
        {"0.02 deep on every axis", {0.98f, 0.98f, 0.98f}, {0.5f, 0.5f, 0.5f}, true},
        {"touching", {1.0f, 0, 0}, {0.5f, 0.5f, 0.5f}, false},
        {"tiny boxes, centres 0.005 apart", {0.005f, 0, 0}, {0.001f, 0.001f, 0.001f}, true},
        {"tiny boxes, centres 0.02 apart", {0.02f, 0, 0}, {0.001f, 0.001f, 0.001f}, false},
    };
    for (const Case& c : cases) {
        CZOBBNode a, b;
        a.SetPlacedBox({0, 0, 0}, CZOrientation{}, c.half);
        b.SetPlacedBox(c.offset, CZOrientation{}, c.half);
        EXPECT_EQ(ZOBBOverlap(a, b, t), c.overlaps) << c.name;
        EXPECT_EQ(a.Overlaps(b, t), c.overlaps) << c.name;
    }
    CZOBBNode empty, box;
    box.SetPlacedBox({0, 0, 0}, CZOrientation{}, {1, 1, 1});
    EXPECT_FALSE(empty.Overlaps(box, t)) << "an empty node takes part in no test";
    EXPECT_FALSE(box.Overlaps(empty, t));
    EXPECT_TRUE(ZAbsAtLeast(-2.0f, 1.0f));
    EXPECT_FALSE(ZAbsAtLeast(0.5f, 1.0f));
    EXPECT_TRUE(ZDiffAtLeast(1.0f, 3.0f, 2.0f));
    EXPECT_FALSE(ZDiffAtLeast(1.0f, 2.5f, 2.0f));
}

// A macro composite turned and uniformly scaled, holding: an obstacle box,
// a macro box without Obstacle, an invisible box, and a plain composite
// with an obstacle box and a plain box inside it.
CZCompositeObject* Furniture(ZRoom& room, std::mt19937& engine, const CZVector3& at) {
    std::uniform_real_distribution<float> turn(-kPi, kPi), scale(0.6f, 1.6f), offset(-1.0f, 1.0f),
        size(0.1f, 0.7f);
    auto randomPose = [&](const CZVector3& centre) {
        const float s = scale(engine);
        return room.Pose(centre + CZVector3{offset(engine), offset(engine), offset(engine)},
                         {turn(engine), turn(engine), turn(engine)}, {s, s, s});
    };
    auto randomBox = [&](CZFullKS* pose, CZCompositeObject* parent) {
        const CZVector3 lo{-size(engine), -size(engine), -size(engine)};
        return room.Box(lo, lo + CZVector3{size(engine), size(engine), size(engine)} * 2.0f, pose, parent);
    };
    CZCompositeObject* top = room.Composite(randomPose(at));
    room.Macro(top, true);
    room.Macro(randomBox(randomPose(at), top), true);
    room.Macro(randomBox(randomPose(at), top), false);
    randomBox(randomPose(at), top)->SetBool(CZObject::kVisible, false);
    CZCompositeObject* inner = room.Composite(randomPose(at), top);
    room.Macro(randomBox(randomPose(at), inner), true);
    randomBox(randomPose(at), inner);
    return top;
}

TEST(CollisionEngine, TreesOfNestedTurnedScaledCompositesAgreeWithBruteForceOverTheirLeaves) {
    std::mt19937 engine(770141);
    ZRoom room;
    CZCompositeObject* moving = Furniture(room, engine, {0, 0, 0});
    std::vector<CZObject*> obstacles;
    for (int i = 0; i < 6; ++i) {
        const float angle = 2.0f * kPi * static_cast<float>(i) / 6.0f;
        obstacles.push_back(Furniture(room, engine, {3.0f * std::cos(angle), 3.0f * std::sin(angle), 0.0f}));
    }
    std::vector<CZObject*> movingLeaves;
    CollectLeaves(moving, movingLeaves);
    ASSERT_EQ(movingLeaves.size(), 3u) << "the obstacle box, the inner obstacle box and the plain box";
    std::vector<ZBox> obstacleBoxes;
    for (CZObject* o : obstacles) {
        std::vector<CZObject*> leaves;
        CollectLeaves(o, leaves);
        for (CZObject* leaf : leaves)
            obstacleBoxes.push_back(LeafBoxMoved(leaf, o, ToEigen(o->GetKS()->GetPosition()),
                                                 EulerRotation(o->GetKS()->GetOrientationRef().GetEuler())));
    }

    CZCollisionContext context;
    context.AddMovingObject(moving);
    context.SetObstacles(obstacles);
    ASSERT_EQ(context.GetObstacleCount(), 6);
    const float t = context.GetTolerance();
    std::uniform_real_distribution<double> at(-3.5, 3.5), z(-0.5, 0.5);
    int hits = 0, misses = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Eigen::Vector3d position{at(engine), at(engine), z(engine)};
        const Eigen::Matrix3d rotation = Eigen::Quaterniond::UnitRandom().toRotationMatrix();
        std::vector<ZBox> movingBoxes;
        for (CZObject* leaf : movingLeaves)
            movingBoxes.push_back(LeafBoxMoved(leaf, moving, position, rotation));
        const bool expected = BruteAnyCollision(movingBoxes, obstacleBoxes, t);
        if (BruteAnyCollision(movingBoxes, obstacleBoxes, t - 1e-3f) != expected ||
            BruteAnyCollision(movingBoxes, obstacleBoxes, t + 1e-3f) != expected)
            continue;  // too close to call in float
        context.PlaceMoving(0, FromEigen(position), OrientationOf(rotation));
        ASSERT_EQ(context.AnyCollision(), expected) << "trial " << trial;
        (expected ? hits : misses)++;
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
    // At its own pose each tree lies where its leaves are.
    const CZOBBNode* tree = context.GetMovingTree(0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetChildCount(), 4);
    EXPECT_TRUE(tree->GetChild(1).IsEmpty()) << "the macro box without Obstacle";
    EXPECT_TRUE(tree->GetChild(2).IsEmpty()) << "the invisible box";
    context.FreeAllTrees();
    EXPECT_EQ(context.GetMovingCount(), 0);
    EXPECT_EQ(context.GetObstacleCount(), 0);
}

// A unit box at the origin and walls and posts around it; moving objects
// are plain (no macro info), obstacles set directly.
struct ZFitRoom {
    ZFitRoom() {
        mover = room.Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, room.Pose({0, 0, 0}));
        context.AddMovingObject(mover);
    }
    void Obstacle(const CZVector3& lo, const CZVector3& hi, const CZVector3& at,
                  const CZVector3& euler = {}) {
        walls.push_back(room.Box(lo, hi, room.Pose(at, euler)));
        context.SetObstacles(walls);
    }
    // Brute force: the mover's box at (position, rotation) and every wall,
    // each shrunk by half the tolerance, meet nowhere.
    bool ApartWhenShrunk(const Eigen::Vector3d& position, const Eigen::Matrix3d& rotation) const {
        const double shrink = -0.5 * context.GetTolerance();
        const ZBox m = PlacedBox(mover->box, position, rotation, Eigen::Vector3d::Ones()).Grown(shrink);
        for (auto* wall : walls) {
            const CZFullKS* pose = wall->GetKS();
            const ZBox w =
                PlacedBox(*wall->GetLocalBBox(), ToEigen(pose->GetPosition()),
                          EulerRotation(pose->GetOrientationRef().GetEuler()), Eigen::Vector3d::Ones())
                    .Grown(shrink);
            if (BruteBoxesMeet(m, w)) return false;
        }
        return true;
    }
    ZRoom room;
    ZBoxObject* mover = nullptr;
    std::vector<CZObject*> walls;
    CZCollisionContext context;
    std::vector<CZVector3> start{{0, 0, 0}};
    std::vector<CZOrientation> orientations{CZOrientation{}};
};

TEST(CollisionEngine, FitsAndSlidesOfTheEdgeCases) {
    const float deg = kPi / 180.0f;
    struct Case {
        const char* name;
        CZVector3 move;
        bool wall;  // a wall 3 units thick from x = 1.5
        bool startBlocked;
        bool answer;
        bool unobstructed;
        CZVector3 expected;  // of the backward fit, or of the slide when slide is set
        bool slide;
    };
    const Case cases[] = {
        {"free move", {0.5f, 0.5f, 0}, true, false, true, true, {0.5f, 0.5f, 0}, false},
        {"start blocked", {0.5f, 0, 0}, true, true, false, false, {0, 0, 0}, false},
        {"stopped at the wall", {3, 0, 0}, true, false, true, false, {1.0f, 0, 0}, false},
        {"head-on: no slide", {3, 0, 0}, true, false, true, false, {1.0f, 0, 0}, true},
        {"slides along the wall", {3, 1, 0}, true, false, true, false, {1.0f, 1.0f, 0}, true},
        // Only the longest slide is taken: along y; z keeps the fitted part.
        {"slides along the wall, down and up",
         {3, -1, 0.5f},
         true,
         false,
         true,
         false,
         {1.0f, -1.0f, 0.16667f},
         true},
    };
    for (const Case& c : cases) {
        ZFitRoom fit;
        if (c.wall) fit.Obstacle({0, -10, -10}, {3, 10, 10}, {1.5f, 0, 0});
        if (c.startBlocked) fit.Obstacle({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}, {0.3f, 0, 0});
        CZVector3 result;
        bool unobstructed = true;
        bool answer = false;
        if (c.slide) {
            result = c.move;
            answer = fit.context.SlideMove(fit.start, result);
        } else {
            answer = fit.context.FitTranslationBackward(fit.start, c.move, result, unobstructed);
            EXPECT_EQ(unobstructed, c.unobstructed) << c.name;
        }
        EXPECT_EQ(answer, c.answer) << c.name;
        // Within the bisection's precision short of the wall (it may sink in
        // by up to the tolerance).
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(result[i], c.expected[i], 0.011f) << c.name << " axis " << i;
        if (answer) {
            EXPECT_TRUE(fit.ApartWhenShrunk(ToEigen(result), Eigen::Matrix3d::Identity())) << c.name;
        }
    }

    // Rotation steps of 15 degrees toward 50: the target becomes 45.
    for (const bool blockedAt45 : {false, true}) {
        ZFitRoom fit;
        // A bar from the pivot along +x; a post 1.4 out at 45 degrees.
        fit.mover->box.min = {0, -0.05f, -0.05f};
        fit.mover->box.max = {2, 0.05f, 0.05f};
        fit.context.FreeMovingTrees();
        fit.context.AddMovingObject(fit.mover);
        if (blockedAt45)
            fit.Obstacle({-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f}, {0.99f, 0.99f, 0});
        else
            fit.Obstacle({-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f}, {-3, -3, 0});
        CZOrientation target, result;
        target.SetFromAxisAngle({0, 0, 1}, 50 * deg);
        ASSERT_TRUE(
            fit.context.FitRotation(fit.start, fit.orientations, true, {0, 0, 0}, 15 * deg, target, result));
        CZVector3 axis;
        float angle = 0;
        result.GetAxisAngle(axis, angle);
        EXPECT_NEAR(angle, (blockedAt45 ? 30 : 45) * deg, 1e-4) << blockedAt45;
        EXPECT_TRUE(fit.ApartWhenShrunk(
            Eigen::Vector3d::Zero(), Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix()));

        // Without a step: bisected down to 0.1 degree before the post.
        ASSERT_TRUE(
            fit.context.FitRotation(fit.start, fit.orientations, true, {0, 0, 0}, 0.0f, target, result));
        result.GetAxisAngle(axis, angle);
        if (blockedAt45) {
            EXPECT_GT(angle, 35 * deg);
            EXPECT_LT(angle, 45 * deg);
        } else {
            EXPECT_NEAR(angle, 50 * deg, 1e-4);
        }
        EXPECT_TRUE(fit.ApartWhenShrunk(
            Eigen::Vector3d::Zero(), Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix()));
    }
}

TEST(CollisionEngine, EveryFitAnsweringTrueLeavesTheShrunkBoxesApart) {
    std::mt19937 engine(770142);
    std::uniform_real_distribution<float> at(-3, 3), size(0.2f, 1.2f), turn(-kPi, kPi), move(-4, 4);
    int checked = 0;
    for (int trial = 0; trial < 150; ++trial) {
        ZFitRoom fit;
        for (int i = 0; i < 5; ++i) {
            CZVector3 p{at(engine), at(engine), at(engine) * 0.2f};
            if (p.Length() < 1.8f) p = p * (1.8f / std::max(p.Length(), 0.01f));
            const CZVector3 half{size(engine), size(engine), size(engine)};
            fit.Obstacle(-half, half, p, {turn(engine), turn(engine), turn(engine)});
        }
        const CZVector3 v{move(engine), move(engine), move(engine) * 0.3f};
        CZVector3 result;
        bool unobstructed = false;
        if (fit.context.FitTranslationBackward(fit.start, v, result, unobstructed)) {
            ++checked;
            EXPECT_TRUE(fit.ApartWhenShrunk(ToEigen(result), Eigen::Matrix3d::Identity())) << trial;
        }
        if (fit.context.FitTranslationForward(fit.start, v, result, unobstructed)) {
            ++checked;
            EXPECT_TRUE(fit.ApartWhenShrunk(ToEigen(result), Eigen::Matrix3d::Identity())) << trial;
        }
        result = v;
        if (fit.context.SlideMove(fit.start, result)) {
            ++checked;
            EXPECT_TRUE(fit.ApartWhenShrunk(ToEigen(result), Eigen::Matrix3d::Identity())) << trial;
        }
        CZOrientation rotation, free;
        rotation.SetFromAxisAngle({at(engine), at(engine), at(engine)}, turn(engine));
        const CZVector3 pivot{at(engine) * 0.3f, at(engine) * 0.3f, 0};
        for (const float step : {0.0f, 0.2617994f}) {
            if (!fit.context.FitRotation(fit.start, fit.orientations, true, pivot, step, rotation, free))
                continue;
            ++checked;
            CZVector3 turned;
            free.RotateAboutPoint({0, 0, 0}, pivot, turned);
            Eigen::Matrix3d m;
            const CZMatrix3& r = free.GetMatrix();
            for (int c = 0; c < 3; ++c) m.col(c) = ToEigen(r.GetColumn(c));
            EXPECT_TRUE(fit.ApartWhenShrunk(ToEigen(turned), m)) << trial;
        }
    }
    EXPECT_GT(checked, 300);
}

TEST(CollisionEngine, ObjectsOfDifferentOrientationsSlideAlongTheWorldAxes) {
    ZFitRoom fit;
    // A second mover turned 30 degrees about z, beside the first.
    fit.context.AddMovingObject(fit.room.Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f},
                                             fit.room.Pose({0, 3, 0}, {0, 0, 0.5235988f})));
    EXPECT_TRUE(fit.context.GetCommonOrientation().IsIdentity());
    fit.Obstacle({0, -10, -10}, {3, 10, 10}, {1.5f, 0, 0});
    const std::vector<CZVector3> start{{0, 0, 0}, {0, 3, 0}};
    CZVector3 move{3, 1, 0};
    ASSERT_TRUE(fit.context.SlideMove(start, move));
    // The turned box reaches sqrt(2)/2 cos(15) = 0.683 toward +x.
    EXPECT_NEAR(move.x, 1.0f - (0.6830127f - 0.5f), 0.011f);
    EXPECT_NEAR(move.y, 1.0f, 1e-4);
    EXPECT_NEAR(move.z, 0.0f, 1e-6);
    // Within 0.1 degree the first mover's axes are shared.
    ZFitRoom near;
    CZFullKS* turned = near.room.Pose({0, 3, 0}, {0, 0, 0.001f});
    near.context.AddMovingObject(near.room.Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, turned));
    near.mover->GetKS()->SetEuler({0, 0, 0.0005f});
    EXPECT_NEAR(near.context.GetCommonOrientation().GetEuler().z, 0.0005f, 1e-6) << "the first mover's";
    near.context.RemoveMovingObject(5);
    EXPECT_EQ(near.context.GetMovingCount(), 2);
    near.context.RemoveMovingObject(0);
    EXPECT_EQ(near.context.GetMovingCount(), 1);
    EXPECT_EQ(near.context.GetMovingObject(0)->GetKS(), turned);
    // Lists of the wrong length change nothing.
    CZVector3 unchanged{1, 2, 3};
    EXPECT_FALSE(near.context.SlideMove(start, unchanged));
    EXPECT_EQ(unchanged, (CZVector3{1, 2, 3}));
}

// Three obstacle boxes in a row, two of them overlapping, a box without
// Obstacle overlapping the first, an invisible obstacle box on the third,
// a plain box and a composite macro object holding a fourth box.
struct ZFlagRoom {
    ZFlagRoom() {
        const CZVector3 lo{-0.5f, -0.5f, -0.5f}, hi{0.5f, 0.5f, 0.5f};
        a = room.Box(lo, hi, room.Pose({0, 0, 0}));
        b = room.Box(lo, hi, room.Pose({0.8f, 0, 0}));
        c = room.Box(lo, hi, room.Pose({5, 0, 0}));
        notObstacle = room.Box(lo, hi, room.Pose({-0.5f, 0, 0}));
        hidden = room.Box(lo, hi, room.Pose({5.2f, 0, 0}));
        group = room.Composite(room.Pose({10, 0, 0}));
        inGroup = room.Box(lo, hi, room.Pose({10, 0, 0}), group);
        for (CZObject* o :
             {static_cast<CZObject*>(a), static_cast<CZObject*>(b), static_cast<CZObject*>(c),
              static_cast<CZObject*>(hidden), static_cast<CZObject*>(group), static_cast<CZObject*>(inGroup)})
            room.Macro(o, true);
        room.Macro(notObstacle, false);
        hidden->SetBool(CZObject::kVisible, false);
    }
    bool Colliding(CZObject* o) const { return ZRoom::InfoOf(o)->IsColliding(); }
    int32_t Id(CZObject* o) const { return ZRoom::InfoOf(o)->GetMacroObjectId(); }
    std::string Ids(std::initializer_list<CZObject*> objects) const {
        std::string text;
        for (CZObject* o : objects) text += std::to_string(Id(o)) + " ";
        return text;
    }
    int32_t Command(const std::string& ids, bool full) {
        return ZUpdateCollisionStatesForIds(room.fw, room.world->GetMacroObjectSlots(), ids.c_str(), full);
    }
    ZRoom room;
    ZBoxObject *a, *b, *c, *notObstacle, *hidden, *inGroup;
    CZCompositeObject* group;
};

TEST(CollisionEngine, CollidingFlagsInMinimalAndFullModeAndThroughThePageCommands) {
    {
        // a and b move: minimal mode tests them against the other obstacles
        // only (c, the group); full mode also against each other.
        ZFlagRoom r;
        CZCollisionContext context;
        context.ReadTolerance(r.room.fw);
        context.AddMovingObject(r.a);
        context.AddMovingObject(r.b);
        context.RefreshObstacles(r.room.fw);
        std::vector<CZObject*> obstacles;
        for (int32_t i = 0; i < context.GetObstacleCount(); ++i)
            obstacles.push_back(context.GetObstacleObject(i));
        EXPECT_EQ(obstacles, (std::vector<CZObject*>{r.c, r.hidden, r.group}))
            << "top-level obstacles, neither moving nor holding a moving object";
        context.UpdateCollisionStates(false);
        EXPECT_FALSE(r.Colliding(r.a));
        EXPECT_FALSE(r.Colliding(r.b));
        context.UpdateCollisionStates(true);
        EXPECT_TRUE(r.Colliding(r.a));
        EXPECT_TRUE(r.Colliding(r.b));
        // Moved apart and updated again: cleared.
        context.PlaceMovingAt(1, {2.5f, 0, 0});
        context.UpdateCollisionStates(true);
        EXPECT_FALSE(r.Colliding(r.a));
        EXPECT_FALSE(r.Colliding(r.b));
        // Moved onto c: the moving one collides, the obstacle is left alone.
        context.PlaceMovingAt(1, {4.5f, 0, 0});
        context.UpdateCollisionStates(false);
        EXPECT_TRUE(r.Colliding(r.b));
        EXPECT_FALSE(r.Colliding(r.c));
        // With no moving object, RefreshObstacles empties the obstacles.
        context.FreeMovingTrees();
        context.RefreshObstacles(r.room.fw);
        EXPECT_EQ(context.GetObstacleCount(), 0);
    }
    {
        // The page commands: minimal, then full.
        ZFlagRoom r;
        EXPECT_EQ(r.Command(r.Ids({r.a, r.b}), false), zr::kOk);
        EXPECT_FALSE(r.Colliding(r.a));
        EXPECT_EQ(r.Command(r.Ids({r.a, r.b}), true), zr::kOk);
        EXPECT_TRUE(r.Colliding(r.a));
        EXPECT_TRUE(r.Colliding(r.b));
        // c collides with nothing it can see: the invisible box is exempt.
        EXPECT_EQ(r.Command(r.Ids({r.c}), true), zr::kOk);
        EXPECT_FALSE(r.Colliding(r.c));
        EXPECT_FALSE(r.Colliding(r.hidden));
        // The macro object without Obstacle is not moved and never flagged,
        // though it overlaps a: the answer is still 7.
        ZRoom::InfoOf(r.notObstacle)->SetColliding(false);
        EXPECT_EQ(r.Command(r.Ids({r.notObstacle}), true), zr::kOk);
        EXPECT_FALSE(r.Colliding(r.notObstacle));
        ZRoom::InfoOf(r.hidden)->SetColliding(true);
        EXPECT_EQ(r.Command(r.Ids({r.hidden}), true), zr::kOk);
        EXPECT_TRUE(r.Colliding(r.hidden)) << "moving but exempt: the flag is left as it was";
        // The box inside the group moves: the group, its macro ancestor, is
        // no obstacle for it.
        EXPECT_EQ(r.Command(r.Ids({r.inGroup}), true), zr::kOk);
        EXPECT_FALSE(r.Colliding(r.inGroup));
        // Failures do not stop the list; an empty list answers 5555.
        ZRoom::InfoOf(r.a)->SetColliding(false);
        EXPECT_EQ(r.Command("99 x -1 " + r.Ids({r.a, r.b}), true), zr::kFail);
        EXPECT_TRUE(r.Colliding(r.a)) << "the valid ids were still handled";
        EXPECT_EQ(r.Command("   ", true), zr::kNotHandled);
    }
}

TEST(CollisionEngine, MacroAncestorLookupsWalkTheFirstParentChain) {
    ZFlagRoom r;
    ZRoom& room = r.room;
    CZCompositeObject* plain = room.Composite(room.Pose({}), r.group);
    ZBoxObject* deep = room.Box({}, {1, 1, 1}, room.Pose({}), plain);
    room.Macro(deep, true);
    EXPECT_EQ(ZFindMacroAncestor(deep), r.group) << "past the plain composite";
    EXPECT_EQ(ZFindMacroAncestor(r.group), nullptr);
    EXPECT_EQ(ZFindMacroAncestor(nullptr), nullptr);
    EXPECT_TRUE(ZIsMacroAncestorOf(r.group, deep));
    EXPECT_FALSE(ZIsMacroAncestorOf(r.group, r.group));
    EXPECT_FALSE(ZIsMacroAncestorOf(plain, deep)) << "not a macro object";
    EXPECT_FALSE(ZIsMacroAncestorOf(r.a, deep));
    std::vector<CZObject*> all{r.a, deep, r.group, r.inGroup, plain, nullptr, r.notObstacle}, top, candidates;
    ZCollectTopLevelMacroObjects(all, top);
    EXPECT_EQ(top, (std::vector<CZObject*>{r.a, r.group, r.notObstacle}));
    std::vector<CZObject*> moved{deep};
    ZCollectObstacleCandidates(top, moved, candidates);
    EXPECT_EQ(candidates, (std::vector<CZObject*>{r.a}));
}

}  // namespace collision_context_test
