// The snap engine on boxes with real macro-object infos: corner on corner,
// a point beyond an edge's end, a face flush with a turn and two faces into
// a corner. Eigen applies the snapped pose to the dragged box and finds the
// matched features together; the collision engine drops a match whose pose
// collides (checked by the brute-force box test); candidates destroyed
// between steps are skipped.
#include "interaction/snapping/SnapSession.h"

#include "interaction/snapping/CollisionContext.h"
#include "tests/interaction/snapping/CollisionRoom.h"
#include "tests/interaction/snapping/CollisionTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace snap_session_test {

using collision_test_support::ZBoxObject;
using collision_test_support::ZRoom;
using E3 = Eigen::Vector3d;

// A face number holds both an axis and a side: number % 3 is the axis, and numbers below 3 are the
// plus side, so 4 is the minus side of axis 1. PlacedFace relies on this split.
constexpr int32_t kPlusX = 0, kPlusY = 1, kPlusZ = 2, kMinusX = 3, kMinusY = 4, kMinusZ = 5;

struct ZSnapRoom : ZRoom {
    ZBoxObject* MacroBox(const CZVector3& lo, const CZVector3& hi, const CZVector3& at,
                         const CZVector3& euler = {}) {
        ZBoxObject* b = Box(lo, hi, Pose(at, euler));
        Macro(b, true);
        return b;
    }
    // A face of -1 leaves the descriptor's face as it was, for natures such as the corners or the
    // custom point that these tests use without a face.
    static CZSnapDescriptor* Source(CZObject* o, int32_t nature, float snapDist, int32_t face = -1) {
        CZSnapDescriptor* d = InfoOf(o)->AddSnapDescriptor(false);
        d->SetNature(nature);
        if (face >= 0) d->SetLong(zsnap::kBBoxFace, face);
        d->SetFloat(zsnap::kSnapDist, snapDist);
        return d;
    }
    // One face names a face target. With second given as well, the pair goes into kBBoxFace1 and
    // kBBoxFace2 and names the edge that the two faces share.
    static CZSnapDescriptor* Target(CZObject* o, int32_t nature, int32_t face = -1, int32_t second = -1) {
        CZSnapDescriptor* d = InfoOf(o)->AddSnapDescriptor(true);
        d->SetNature(nature);
        if (face >= 0) d->SetLong(zsnap::kBBoxFace, face);
        if (second >= 0) {
            d->SetLong(zsnap::kBBoxFace1, face);
            d->SetLong(zsnap::kBBoxFace2, second);
        }
        // Targets start out sticky here. The sticky-only test clears the flag again through the
        // returned descriptor.
        d->SetBool(zsnap::kSticky, true);
        return d;
    }
    // A session on the dragged object with the candidates cached as the
    // object mover prepares them.
    void Prepare(CZSnapSession& s, CZObject* dragged, std::vector<CZObject*> candidates) {
        s.ReadSnapDistance(fw);
        s.SetObject(dragged);
        // The boxes are cached before the session gets the candidates, so the first Step already
        // finds them prepared.
        ZCacheSnapBoxes(candidates);
        s.SetCandidates(candidates);
    }
};

// The dragged object's local box corners placed by a snap result (Eigen).
struct ZPlaced {
    Eigen::Matrix3d rotation;
    E3 position;
    // The rotation comes first and the shift second, so a local point turns about the object's
    // origin and not about the middle of its box.
    E3 Point(const CZVector3& local) const {
        return rotation * collision_test_support::ToEigen(local) + position;
    }
};

// A result may set only a position or only an orientation. Whatever it leaves unset is taken from
// the object's current pose, so a pure shift keeps the object's own rotation.
ZPlaced Apply(const CZSnapResult& r, const CZFullKS& pose) {
    ZPlaced p;
    const CZOrientation& o = r.IsOrientationSet() ? r.GetOrientation() : pose.GetOrientationRef();
    const CZQuat q = o.GetQuat();
    // Eigen's constructor takes w first. Normalizing after the widening to double removes the
    // float rounding, which would otherwise add a slight scale to the matrix.
    p.rotation = Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix();
    p.position = collision_test_support::ToEigen(r.IsPositionSet() ? r.GetPosition() : pose.GetPosition());
    return p;
}

TEST(SnapSessionTest, CornerOnCornerMovesOntoTheNearestCornerAndBindsAPoseConstraint) {
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {1.06f, 0.03f, 0.02f});
    ZSnapRoom::Source(a, zsnap::kPointAllCorners, 0.2f);
    ZSnapRoom::Target(b, zsnap::kPointAllCorners);
    CZSnapSession s;
    room.Prepare(s, a, {b});
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 1);
    EXPECT_FALSE(s.IsUnsatisfied());
    CZSnapResult r;
    s.GetSnapResult(true, r);
    ASSERT_TRUE(r.IsPositionSet());
    EXPECT_FALSE(r.IsOrientationSet());
    const ZPlaced placed = Apply(r, *a->GetKS());
    // Some corner of the moved box lies on some corner of b.
    double nearest = 1e9;
    // The bits of the counter choose the high or low end on x, y and z, so 5 gives (1, 0, 1). All
    // 64 corner pairs are measured, because the test does not fix which of the equally near pairs
    // must win.
    for (int c = 0; c < 8; ++c) {
        const CZVector3 lc{c & 1 ? 1.0f : 0.0f, c & 2 ? 1.0f : 0.0f, c & 4 ? 1.0f : 0.0f};
        const E3 pa = placed.Point(lc);
        for (int d = 0; d < 8; ++d) {
            const CZVector3 ld{d & 1 ? 1.0f : 0.0f, d & 2 ? 1.0f : 0.0f, d & 4 ? 1.0f : 0.0f};
            const E3 pb = E3(1.06, 0.03, 0.02) + collision_test_support::ToEigen(ld);
            nearest = std::min(nearest, (pa - pb).norm());
        }
    }
    EXPECT_LT(nearest, s.GetTolerance());
    int32_t kind = 0, face = 0;
    CZObject* reference = nullptr;
    float snap = 0, unsnap = 0;
    r.GetStickyBinding(kind, reference, face, snap, unsnap);
    // A point match binds with a pose constraint, while the face match further down binds with a
    // contour constraint. The snap distance in the binding is the one set on the source
    // descriptor.
    EXPECT_EQ(kind, zsticky::kPoseCns);
    EXPECT_EQ(reference, b);
    EXPECT_FLOAT_EQ(snap, 0.2f);
}

TEST(SnapSessionTest, EqualPointPairsKeepTheFirstFoundAndTheStateTextNamesIt) {
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {1.5f, 0, 0});  // four pairs at exactly 0.5
    ZSnapRoom::Source(a, zsnap::kPointAllCorners, 0.6f);
    ZSnapRoom::Target(b, zsnap::kPointAllCorners);
    CZSnapSession s;
    room.Prepare(s, a, {b});
    // The other corner pairs are at least sqrt(0.25 + 1) = 1.118 apart, beyond the 0.6 allowed, so
    // only the four equal pairs compete and the search order decides.
    s.Step({0, 0, 0}, false);
    // Corner 1 of a (maximum x) is the first with a partner at 0.5: corner 0 of b.
    EXPECT_STREQ(s.GetStateText().GetText(), "0.0.1:0.0.0");
    // The change flag compares a step with the one before it: the first match counts as a change,
    // and the same match found again does not.
    EXPECT_TRUE(s.IsChanged());
    s.Step({0, 0, 0}, false);
    EXPECT_FALSE(s.IsChanged());
}

TEST(SnapSessionTest, PointBeyondAnEdgeEndMovesOntoTheInfiniteLineWithoutBinding) {
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0.95f, 0.02f, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {2, 0, 0});
    CZSnapDescriptor* src = ZSnapRoom::Source(a, zsnap::kPointCustom, 0.2f);
    // In the world this point is (1.95, 0.02, 1.3). It is about 0.054 from the line x = 2, y = 0,
    // but its foot at z = 1.3 lies past the edge's end at z = 1.
    src->SetVct3(zsnap::kPointPos, {1, 0, 1.3f});
    // The edge shared by b's -X and -Y faces: x = 2, y = 0, z from 0 to 1.
    ZSnapRoom::Target(b, zsnap::kLineSingleEdge, kMinusX, kMinusY);
    CZSnapSession s;
    room.Prepare(s, a, {b});
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 1);
    const CZPosAlignMatch& m = *s.GetMatches()[0];
    EXPECT_EQ(m.GetKind(), zmatch::kPointOnLine);
    EXPECT_FALSE(m.IsWithin());
    CZSnapResult r;
    s.GetSnapResult(true, r);
    ASSERT_TRUE(r.IsPositionSet());
    const E3 p = Apply(r, *a->GetKS()).Point({1, 0, 1.3f});
    EXPECT_NEAR(p.x(), 2.0, 1e-5);
    EXPECT_NEAR(p.y(), 0.0, 1e-5);
    EXPECT_NEAR(p.z(), 1.3, 1e-5);
    // A match beyond the edge's end still moves the object but must not leave a lasting binding.
    EXPECT_EQ(r.GetStickyKind(), zsticky::kNone);
}

// The face's corners and normal after the result, in Eigen.
struct ZFace {
    std::vector<E3> corners;
    E3 normal;
};
// This works for unit boxes from 0 to 1 only. The face's axis is held at 1 or 0, and the two bits
// of c run over the other two axes: for face 4, y stays 0 while z and x vary.
ZFace PlacedFace(const ZPlaced& placed, int32_t face) {
    const int axis = face % 3;
    const double at = face < 3 ? 1.0 : 0.0;
    ZFace f;
    for (int c = 0; c < 4; ++c) {
        CZVector3 l;
        l[axis] = static_cast<float>(at);
        l[(axis + 1) % 3] = (c & 1) ? 1.0f : 0.0f;
        l[(axis + 2) % 3] = (c & 2) ? 1.0f : 0.0f;
        f.corners.push_back(placed.Point(l));
    }
    E3 n = E3::Zero();
    n[axis] = face < 3 ? 1.0 : -1.0;
    // The normal is a direction, so it is rotated without adding the position.
    f.normal = placed.rotation * n;
    return f;
}

TEST(SnapSessionTest, FaceFlushWithATurnLiesOnTheTargetFaceInsideIt) {
    ZSnapRoom room;
    ZBoxObject* a =
        room.MacroBox({0, 0, 0}, {1, 1, 1}, {0.45f, 0.02f, 0.01f}, {0, 0, 0.0872665f});  // 5 degrees
    // The target face spans -0.1 to 1.1 in y and z, slightly more than the unit face of a, so the
    // turned face can lie wholly inside it.
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1.2f, 1.2f}, {1.5f, -0.1f, -0.1f});
    ZSnapRoom::Source(a, zsnap::kFaceSingleFace, 0.3f, kPlusX);
    ZSnapRoom::Target(b, zsnap::kFaceSingleFace, kMinusX);
    CZSnapSession s;
    room.Prepare(s, a, {b});
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 1);
    EXPECT_TRUE(s.GetMatches()[0]->NeedsRotation());
    CZSnapResult r;
    s.GetSnapResult(true, r);
    ASSERT_TRUE(r.IsOrientationSet());
    const ZFace f = PlacedFace(Apply(r, *a->GetKS()), kPlusX);
    const double cos01 = std::cos(0.1 * M_PI / 180.0);
    // Flush faces look at each other, so the normal must oppose the target's own direction: the
    // dot product with -X has to be that of +X, near -1, with at most 0.1 degrees of error.
    EXPECT_LE(f.normal.dot(E3(-1, 0, 0)), -cos01);
    for (const E3& c : f.corners) {
        EXPECT_NEAR(c.x(), 1.5, s.GetTolerance());
        EXPECT_GE(c.y(), -0.1 - s.GetTolerance());
        EXPECT_LE(c.y(), 1.1 + s.GetTolerance());
        EXPECT_GE(c.z(), -0.1 - s.GetTolerance());
        EXPECT_LE(c.z(), 1.1 + s.GetTolerance());
    }
    int32_t kind = 0, face = 0;
    CZObject* reference = nullptr;
    float snap = 0, unsnap = 0;
    r.GetStickyBinding(kind, reference, face, snap, unsnap);
    EXPECT_EQ(kind, zsticky::kContourCns);
    EXPECT_EQ(reference, b);
    EXPECT_EQ(face, kMinusX);
}

TEST(SnapSessionTest, TwoFacesIntoACornerMoveTogether) {
    ZSnapRoom room;
    // The +X face starts at 1.45 and the +Y face at 1.44, while the walls stand at 1.5. One shift
    // of (0.05, 0.06) satisfies both matches, with no turn needed.
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0.45f, 0.44f, 0});
    ZBoxObject* wallX = room.MacroBox({0, -5, -5}, {1, 5, 5}, {1.5f, 0, 0});
    ZBoxObject* wallY = room.MacroBox({-5, 0, -5}, {5, 1, 5}, {0, 1.5f, 0});
    ZSnapRoom::Source(a, zsnap::kFaceSingleFace, 0.3f, kPlusX);
    ZSnapRoom::Source(a, zsnap::kFaceSingleFace, 0.3f, kPlusY);
    ZSnapRoom::Target(wallX, zsnap::kFaceSingleFace, kMinusX);
    ZSnapRoom::Target(wallY, zsnap::kFaceSingleFace, kMinusY);
    CZSnapSession s;
    room.Prepare(s, a, {wallX, wallY});
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 2);
    // Each side of a pair reads object, descriptor, feature. The second pair is therefore
    // descriptor 1 of a, its +Y face, on candidate 1, which is wallY.
    EXPECT_STREQ(s.GetStateText().GetText(), "0.0.0:0.0.0 0.1.0:1.0.0");
    CZSnapResult r;
    s.GetSnapResult(true, r);
    EXPECT_FALSE(r.IsOrientationSet());
    const ZPlaced placed = Apply(r, *a->GetKS());
    const ZFace fx = PlacedFace(placed, kPlusX), fy = PlacedFace(placed, kPlusY);
    for (const E3& c : fx.corners) EXPECT_NEAR(c.x(), 1.5, s.GetTolerance());
    for (const E3& c : fy.corners) EXPECT_NEAR(c.y(), 1.5, s.GetTolerance());
}

TEST(SnapSessionTest, MandatorySourceMatchesAtAnyDistanceOrLeavesTheStepUnsatisfied) {
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {7, 0, 0});
    // The nearest corners are 7 - 1 = 6 apart, far outside the snap distance of 0.1. Only the
    // Mandatory flag lets this pair match.
    CZSnapDescriptor* src = ZSnapRoom::Source(a, zsnap::kPointAllCorners, 0.1f);
    src->SetBool(zsnap::kMandatory, true);
    ZSnapRoom::Target(b, zsnap::kPointAllCorners);
    CZSnapSession s;
    room.Prepare(s, a, {b});
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 1);
    EXPECT_FALSE(s.IsUnsatisfied());
    EXPECT_NEAR(s.GetMatches()[0]->GetDistance(), 6.0f, 1e-5f);
    // Without candidates the Mandatory descriptor finds nothing.
    s.SetCandidates({});
    // Losing the match and becoming unsatisfied counts as a change. Staying unsatisfied on the
    // next step does not.
    s.Step({0, 0, 0}, false);
    EXPECT_TRUE(s.IsUnsatisfied());
    EXPECT_TRUE(s.IsChanged());
    s.Step({0, 0, 0}, false);
    EXPECT_FALSE(s.IsChanged());
}

TEST(SnapSessionTest, StickyOnlyStepIgnoresTargetsThatAreNotSticky) {
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {1.05f, 0, 0});
    ZSnapRoom::Source(a, zsnap::kPointAllCorners, 0.2f);
    ZSnapRoom::Target(b, zsnap::kPointAllCorners)->SetBool(zsnap::kSticky, false);
    CZSnapSession s;
    room.Prepare(s, a, {b});
    // The corners are only 0.05 apart, so distance cannot be what rules out the match. The second
    // argument restricts the step to sticky targets, and the step after it with false finds the
    // pair.
    s.Step({0, 0, 0}, true);
    EXPECT_EQ(s.GetMatches().GetCount(), 0);
    s.Step({0, 0, 0}, false);
    EXPECT_EQ(s.GetMatches().GetCount(), 1);
    std::vector<CZObject*> targets;
    std::vector<CZObject*> all{a, b};
    // Nothing is collected, as a has only a source descriptor and the one target descriptor, on b,
    // is not sticky.
    ZCollectSnapTargets(all, targets);
    EXPECT_TRUE(targets.empty());
}

TEST(SnapSessionTest, CollidingMatchIsDroppedAndTheKeptPoseIsFree) {
    using collision_test_support::BruteBoxesMeet;
    using collision_test_support::PlacedBox;
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0, 0, 0.03f});
    ZBoxObject* floor = room.MacroBox({-5, -5, -1}, {5, 5, 0}, {0, 0, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {1.1f, 0, 0});
    // The slab fills x from 1.02 to 1.08, between a and b. Snapping the corners would move a to x
    // from 0.1 to 1.1, right through it, while the floor match only lowers a by 0.03 and stays
    // clear.
    ZBoxObject* slab = room.MacroBox({0, 0, 0}, {0.06f, 1, 1}, {1.02f, 0, 0});
    ZSnapRoom::Source(a, zsnap::kPointAllCorners, 0.2f);
    ZSnapRoom::Source(a, zsnap::kFaceSingleFace, 0.2f, kMinusZ);
    ZSnapRoom::Target(b, zsnap::kPointAllCorners);
    ZSnapRoom::Target(floor, zsnap::kFaceSingleFace, kPlusZ);
    CZCollisionContext context;
    context.ReadTolerance(room.fw);
    // The dragged box is registered as moving and the other three as obstacles, so the floor it is
    // meant to rest on also takes part in the collision test.
    context.AddMovingObject(a);
    std::vector<CZObject*> obstacles{floor, b, slab};
    context.SetObstacles(obstacles);

    CZSnapSession s;
    room.Prepare(s, a, {floor, b, slab});
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 2);  // without collision both hold
    // The context is handed over by address and declared before the session, so it lives longer.
    // The test then switches collision on before stepping again.
    s.SetCollisionContext(&context);
    s.SetCollisionOn(true);
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 1);
    EXPECT_EQ(s.GetMatches()[0]->GetKind(), zmatch::kFaceOnFace);

    CZSnapResult r;
    s.GetSnapResult(false, r);
    const ZPlaced placed = Apply(r, *a->GetKS());
    // Each box is shrunk by half the tolerance before the check, because a rests on the floor
    // after the snap and plain contact must not count as a collision.
    const double shrink = -0.5 * s.GetTolerance();
    const auto chosen = PlacedBox(a->box, placed.position, placed.rotation, E3(1, 1, 1)).Grown(shrink);
    for (ZBoxObject* o : {floor, b, slab}) {
        const auto other = PlacedBox(o->box, collision_test_support::ToEigen(o->GetKS()->GetPosition()),
                                     Eigen::Matrix3d::Identity(), E3(1, 1, 1))
                               .Grown(shrink);
        EXPECT_FALSE(BruteBoxesMeet(chosen, other));
    }
    EXPECT_NEAR(placed.position.z(), 0.0, s.GetTolerance());
}

TEST(SnapSessionTest, CandidateOrDraggedObjectDestroyedBetweenStepsIsSkipped) {
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {1.05f, 0, 0});
    ZBoxObject* c = room.MacroBox({0, 0, 0}, {1, 1, 1}, {-1.1f, 0, 0});
    ZSnapRoom::Source(a, zsnap::kPointAllCorners, 0.2f);
    ZSnapRoom::Target(b, zsnap::kPointAllCorners);
    ZSnapRoom::Target(c, zsnap::kPointAllCorners);
    CZSnapSession s;
    // The corners of b are 0.05 from a and those of c are 0.1, so b wins while it exists and c
    // takes over once it is gone.
    room.Prepare(s, a, {b, c});
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 1);
    EXPECT_EQ(s.GetMatches()[0]->GetTargetObject(), b);
    // The object leaves the world before it is deleted. The session still has b in its candidate
    // list and must notice the deletion by itself, as SetCandidates is not called again.
    room.world->RemoveObject(b);
    room.fw.DeleteEntity(b);
    s.Step({0, 0, 0}, false);
    ASSERT_EQ(s.GetMatches().GetCount(), 1);
    EXPECT_EQ(s.GetMatches()[0]->GetTargetObject(), c);
    room.world->RemoveObject(a);
    room.fw.DeleteEntity(a);
    s.Step({0, 0, 0}, false);
    EXPECT_EQ(s.GetMatches().GetCount(), 0);
    // Deleting the dragged object clears the session's reference to it, and a step then gives no
    // matches and a result without a position.
    EXPECT_EQ(s.GetObject(), nullptr);
    CZSnapResult r;
    s.GetSnapResult(true, r);
    EXPECT_FALSE(r.IsPositionSet());
}

TEST(SnapSessionTest, FilterBySnapTypeKeepsVisibleMacroObjectsSharingAType) {
    ZSnapRoom room;
    ZBoxObject* a = room.MacroBox({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = room.MacroBox({0, 0, 0}, {1, 1, 1}, {2, 0, 0});
    ZBoxObject* c = room.MacroBox({0, 0, 0}, {1, 1, 1}, {4, 0, 0});
    ZBoxObject* hidden = room.MacroBox({0, 0, 0}, {1, 1, 1}, {6, 0, 0});
    ZRoom::InfoOf(a)->SetSnapTypes("wall");
    // A types text is a list separated by spaces, and one shared word is enough: b matches through
    // its second word. The hidden box has the right type but is left out for not being visible,
    // and c has no type set.
    ZRoom::InfoOf(b)->SetSnapTypes("table wall");
    ZRoom::InfoOf(hidden)->SetSnapTypes("wall");
    hidden->SetBool(CZObject::kVisible, false);
    std::vector<CZObject*> all{a, b, c, hidden}, out;
    ZFilterBySnapType(all, "wall", out);
    EXPECT_EQ(out, (std::vector<CZObject*>{a, b}));
    // The output list still holds a and b here, and the call replaces them instead of adding to
    // them.
    ZFilterBySnapType(all, "", out);
    EXPECT_EQ(out, (std::vector<CZObject*>{c}));
}

}  // namespace snap_session_test
