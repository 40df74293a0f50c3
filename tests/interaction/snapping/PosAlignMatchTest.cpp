// Snap matches: the compatibility and conflict rules as one table of match
// pairs, the fixed parts of the sort order, and the arbitration of one step
// (sort, point-on-line pruning, face grouping, cross-kind pruning). The
// rotations of the rows are built with Eigen's AngleAxis.
#include "interaction/snapping/PosAlignMatch.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pos_align_match_test {

// One tolerance serves the match geometry, the pair rules, the lists and the groups. The rows are
// built around it: moves that should count as alike differ by 0.005, while moves that should
// differ are at least 0.1 apart.
constexpr float kTol = 0.01f;
constexpr float kDeg = 0.017453292f;

// Objects are only compared by address.
alignas(16) unsigned char g_objects[4][16];
// The storage never holds a constructed object, so the pointer may be compared but not
// dereferenced. Valid indices are 0 to 3; Make uses 0 as the source object, which leaves 1 to 3
// for targets.
CZObject* Obj(int i) {
    return reinterpret_cast<CZObject*>(g_objects[i]);
}

// Bit flags, so a spec can combine them. Make honours kOriOnly on face matches alone.
enum ZFlag : unsigned { kMandatory = 1, kOriOnly = 2, kSticky = 4 };

// The defaults describe a point match from descriptor 0 onto object 1 that needs no rotation, so a
// test sets only the fields its rule depends on.
struct ZSpec {
    int kind = 2;
    CZVector3 dir;
    CZVector3 move;
    CZVector3 axis{0, 0, 1};
    float angleDeg = 0.0f;
    unsigned flags = 0;
    int target = 1;
    int face = 7;
    int source = 0;
    float distance = 0.0f;
    CZVector3 sourcePoint;
};

// Builds a match from a spec and hands the caller its one reference, to be given up with Release
// or passed on to a list. The target point is derived as source point plus move, so the two points
// and the move cannot disagree.
CZPosAlignMatch* Make(const ZSpec& s) {
    auto* m = new CZPosAlignMatch;
    // The indices come first because a match without a source object ignores SetGeometry, which
    // would leave the kind at 0.
    m->SetIndices(Obj(0), 0, s.source, 0, Obj(s.target), s.target, 0, 0);
    m->SetGeometry(s.kind, s.sourcePoint, s.sourcePoint + s.move, s.dir, s.move, kTol, s.distance, 1.0f, 1.0f,
                   true, (s.flags & kMandatory) != 0, (s.flags & kSticky) != 0);
    m->SetTargetFace(s.face);
    // The axis is normalised here because AngleAxis expects a unit axis, so rows may give one of
    // any non-zero length. An angle of 0 yields the identity.
    const Eigen::Quaternionf q(
        Eigen::AngleAxisf(s.angleDeg * kDeg, Eigen::Vector3f(s.axis.x, s.axis.y, s.axis.z).normalized()));
    CZOrientation o;
    // CZQuat is filled with w first. Eigen's own coefficient storage puts w last, so the
    // components are passed by name and not copied as a block.
    o.SetQuat(CZQuat{q.w(), q.x(), q.y(), q.z()});
    // Only face matches carry a rotation. On a point or line spec angleDeg, axis and kOriOnly have
    // no effect.
    if (s.kind == zmatch::kFaceOnFace)
        m->SetRotation(o, zmatch::kAngleLimit, (s.flags & kOriOnly) != 0);
    else
        m->ResetRotation();
    return m;
}

// Owns the matches of a list for one test.
struct ZList {
    CZPosAlignMatchPtrFArray list;
    // The second argument is the square of the first, so the two must be changed together.
    ZList() { list.SetTolerance(kTol, kTol * kTol); }
    ~ZList() { list.ReleaseAll(); }
    // The list takes over the reference that Make created; the returned pointer is borrowed. After
    // pruning it may belong to a match already dropped, so tests compare it by address and read
    // through it only when the match is known to have survived.
    CZPosAlignMatch* Add(const ZSpec& s) {
        CZPosAlignMatch* m = Make(s);
        list.Append(m);
        return m;
    }
    std::vector<CZPosAlignMatch*> Items() const { return {list.begin(), list.end()}; }
};

enum class ZTest { kFaces, kPointLines, kConflict };

// One row is one pair and one rule. The two compatibility rules are also run with the pair
// swapped, so a row covers both orders. Conflict rows run in the given order only, and in each of
// them the first match has the higher kind.
struct ZPairRow {
    const char* name;
    ZTest test;
    ZSpec a, b;
    bool expected;  // compatible (kFaces, kPointLines) or in conflict (kConflict)
};

const CZVector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

std::vector<ZPairRow> PairRows() {
    std::vector<ZPairRow> rows;
    auto face = [](CZVector3 n, CZVector3 move, int target, int faceIndex) {
        ZSpec s;
        s.kind = 3;
        s.dir = n;
        s.move = move;
        s.target = target;
        s.face = faceIndex;
        return s;
    };
    // Takes the spec by value, so wrappers can be nested around a fresh temporary, as in
    // rotated(face(...), Z, 30).
    auto rotated = [](ZSpec s, CZVector3 axis, float deg) {
        s.axis = axis;
        s.angleDeg = deg;
        return s;
    };
    auto flagged = [](ZSpec s, unsigned f) {
        s.flags |= f;
        return s;
    };
    auto line = [](CZVector3 dir, CZVector3 move) {
        ZSpec s;
        s.kind = 1;
        s.dir = dir;
        s.move = move;
        return s;
    };
    auto point = [](CZVector3 move) {
        ZSpec s;
        s.kind = 2;
        s.move = move;
        return s;
    };
    // Face on face.
    rows.push_back({"same target face", ZTest::kFaces, face(X, {}, 1, 0), face(Y, {}, 1, 0), false});
    // Neither move has a part in its own face's plane, so b's 0.3 along Y does not clash with a,
    // which moves 0 along Y.
    rows.push_back({"perpendicular faces of one target, moves along own normals", ZTest::kFaces,
                    face(X, {0.2f, 0, 0}, 1, 0), face(Y, {0, 0.3f, 0}, 1, 1), true});
    // The moves differ by 0.005, inside the tolerance. Both use face index 2 but on targets 1 and
    // 2, so an equal index alone does not make them the same target face.
    rows.push_back({"parallel normals, alike rotations and near moves", ZTest::kFaces,
                    face(Z, {0, 0, 0.2f}, 1, 2), face(Z, {0, 0, 0.205f}, 2, 2), true});
    rows.push_back({"parallel normals, different moves", ZTest::kFaces, face(Z, {0, 0, 0.2f}, 1, 2),
                    face(Z, {0, 0, 0.5f}, 2, 2), false});
    // The part of a's move along Y is 0.1, while b needs 0.3 along Y. One move cannot satisfy
    // both, so the pair is refused.
    rows.push_back({"move part along the other normal differs from its move", ZTest::kFaces,
                    face(X, {0.2f, 0.1f, 0}, 1, 0), face(Y, {0, 0.3f, 0}, 2, 1), false});
    rows.push_back({"move part along the other normal equals its move", ZTest::kFaces,
                    face(X, {0.2f, 0.1f, 0}, 1, 0), face(Y, {0, 0.1f, 0}, 2, 1), true});
    // Same moves as in the refused row with 0.1 against 0.3, so the flag is the only reason for
    // the other result.
    rows.push_back({"OriOnly skips the move test", ZTest::kFaces,
                    flagged(face(X, {0.2f, 0.1f, 0}, 1, 0), kOriOnly), face(Y, {0, 0.3f, 0}, 2, 1), true});
    rows.push_back({"both rotate differently", ZTest::kFaces, rotated(face(X, {}, 1, 0), Z, 30),
                    rotated(face(Y, {}, 2, 1), X, 20), false});
    // A turn about Z leaves a Z normal where it is, so b still holds after a's rotation.
    rows.push_back({"one rotates about the other's normal", ZTest::kFaces, rotated(face(X, {}, 1, 0), Z, 30),
                    face(Z, {}, 2, 2), true});
    // A 30 degree turn about Y tilts the Z normal by 30 degrees, so b would no longer lie flat on
    // its target.
    rows.push_back({"one rotates about an axis across the other's normal", ZTest::kFaces,
                    rotated(face(X, {}, 1, 0), Y, 30), face(Z, {}, 2, 2), false});
    // The angles differ by 0.05 degrees, which still counts as the same rotation.
    rows.push_back({"both rotate alike, perpendicular", ZTest::kFaces, rotated(face(X, {}, 1, 0), Z, 30),
                    rotated(face(Y, {}, 2, 1), Z, 30.05f), true});
    // Point on line.
    rows.push_back({"parallel edges", ZTest::kPointLines, line(X, {}), line(X, {}), false});
    rows.push_back({"perpendicular edges, no moves", ZTest::kPointLines, line(X, {}), line(Y, {}), true});
    // a's move of 0.2 along y runs along b's own line, so b's point stays on its line.
    rows.push_back(
        {"move along the other's line", ZTest::kPointLines, line(X, {0, 0.2f, 0}), line(Y, {}), true});
    rows.push_back(
        {"move across the other's line", ZTest::kPointLines, line(X, {0, 0, 0.2f}), line(Y, {}), false});
    rows.push_back(
        {"other's move across this line", ZTest::kPointLines, line(X, {}), line(Y, {0, 0, 0.2f}), false});
    // The move strays 0.005 sideways from the Y line. That distance is compared with the tolerance
    // of 0.01, so the move need not be exactly parallel.
    rows.push_back({"slightly oblique move within the band", ZTest::kPointLines, line(X, {0.005f, 0.2f, 0}),
                    line(Y, {}), true});
    // Point on point against point on line.
    rows.push_back(
        {"point/line: near moves", ZTest::kConflict, point({0.2f, 0, 0}), line(Y, {0.205f, 0, 0}), false});
    // From here on true means conflict. The point needs no move while the line match needs 0.2
    // across its line, so applying one breaks the other.
    rows.push_back(
        {"point/line: line match moves", ZTest::kConflict, point({}), line(Y, {0.2f, 0, 0}), true});
    // Sliding 0.3 along Y keeps the point on the Y line, so the unequal moves do no harm.
    rows.push_back({"point/line: point moves along the line", ZTest::kConflict, point({0, 0.3f, 0}),
                    line(Y, {}), false});
    rows.push_back({"point/line: point moves across the line", ZTest::kConflict, point({0.3f, 0, 0}),
                    line(Y, {}), true});
    // Face against point on point.
    rows.push_back(
        {"face/point: face rotates", ZTest::kConflict, rotated(face(Z, {}, 1, 2), Z, 10), point({}), true});
    // The face's move of 0.4 is left out of account because it only orients, and it needs no
    // rotation here, so nothing contradicts the point's 0.3.
    rows.push_back({"face/point: OriOnly face", ZTest::kConflict,
                    flagged(face(Z, {0, 0, 0.4f}, 1, 2), kOriOnly), point({0.3f, 0, 0}), false});
    rows.push_back({"face/point: neither moves", ZTest::kConflict, face(Z, {}, 1, 2), point({}), false});
    // Both moves have 0.2 along the normal. The point's extra 0.3 lies in the plane, where this
    // face match asks for nothing.
    rows.push_back({"face/point: same normal part, face moves only along it", ZTest::kConflict,
                    face(Z, {0, 0, 0.2f}, 1, 2), point({0.3f, 0, 0.2f}), false});
    rows.push_back({"face/point: normal parts differ", ZTest::kConflict, face(Z, {0, 0, 0.2f}, 1, 2),
                    point({0.3f, 0, 0.1f}), true});
    // The normal parts agree at 0.2, but this face also slides 0.1 in its plane. That makes the
    // in-plane parts count, and 0.1 against 0.3 is a conflict.
    rows.push_back({"face/point: in-plane parts differ", ZTest::kConflict, face(Z, {0.1f, 0, 0.2f}, 1, 2),
                    point({0.3f, 0, 0.2f}), true});
    rows.push_back({"face/point: in-plane parts equal", ZTest::kConflict, face(Z, {0.3f, 0, 0.2f}, 1, 2),
                    point({0.3f, 0, 0.2f}), false});
    // Face against point on line.
    rows.push_back(
        {"face/line: face rotates", ZTest::kConflict, rotated(face(Z, {}, 1, 2), Z, 10), line(X, {}), true});
    rows.push_back({"face/line: OriOnly face", ZTest::kConflict,
                    flagged(face(Z, {0, 0, 0.4f}, 1, 2), kOriOnly), line(X, {0, 0.3f, 0}), false});
    rows.push_back({"face/line: near moves", ZTest::kConflict, face(Z, {0, 0, 0.2f}, 1, 2),
                    line(Z, {0, 0, 0.205f}), false});
    rows.push_back({"face/line: still face, line move in its plane", ZTest::kConflict, face(Z, {}, 1, 2),
                    line(X, {0, 0.2f, 0}), false});
    rows.push_back({"face/line: still face, line move off its plane", ZTest::kConflict, face(Z, {}, 1, 2),
                    line(X, {0, 0, 0.2f}), true});
    // The face moves along the line's own direction, and the line's 0.1 lies in the face's plane,
    // so neither move undoes the other.
    rows.push_back({"face/line: line along the normal, face moves along it", ZTest::kConflict,
                    face(Z, {0, 0, 0.2f}, 1, 2), line(Z, {0.1f, 0, 0}), false});
    // Here the in-plane parts clash: the face slides 0.1 along x while the line match needs 0.3
    // along y.
    rows.push_back({"face/line: line along the normal, face slides in plane", ZTest::kConflict,
                    face(Z, {0.1f, 0, 0.2f}, 1, 2), line(Z, {0, 0.3f, 0}), true});
    rows.push_back({"face/line: line in the plane, same normal parts", ZTest::kConflict,
                    face(Z, {0, 0, 0.2f}, 1, 2), line(X, {0, 0.1f, 0.2f}), false});
    // The line lies in the plane, so only the normal parts are compared: 0.2 against 0.05 is
    // beyond the tolerance. The row before has 0.2 on both sides and agrees.
    rows.push_back({"face/line: line in the plane, normal parts differ", ZTest::kConflict,
                    face(Z, {0, 0, 0.2f}, 1, 2), line(X, {0, 0.1f, 0.05f}), true});
    // The direction is at 45 degrees to the normal, neither along it nor in the plane, and such a
    // pair counts as a conflict. It is given unnormalised because SetGeometry scales it to unit
    // length.
    rows.push_back({"face/line: oblique line", ZTest::kConflict, face(Z, {0, 0, 0.2f}, 1, 2),
                    line({1, 0, 1}, {0.1f, 0, 0}), true});
    return rows;
}

// Each row gets fresh matches, so no state passes from one row to the next. The expectations do
// not abort the loop, so one run reports every failing row by name.
TEST(PosAlignMatchTest, PairsAreCompatibleOrInConflictAsTheRulesSay) {
    for (const ZPairRow& row : PairRows()) {
        CZPosAlignMatch* a = Make(row.a);
        CZPosAlignMatch* b = Make(row.b);
        bool got = false;
        switch (row.test) {
            case ZTest::kFaces:
                got = ZFaceMatchesCompatible(*a, *b, kTol);
                EXPECT_EQ(ZFaceMatchesCompatible(*b, *a, kTol), got) << row.name << " (swapped)";
                break;
            case ZTest::kPointLines:
                got = ZPointLineMatchesCompatible(*a, *b, kTol);
                EXPECT_EQ(ZPointLineMatchesCompatible(*b, *a, kTol), got) << row.name << " (swapped)";
                break;
            case ZTest::kConflict:
                got = ZMatchesConflict(*a, *b, kTol);
                break;
        }
        EXPECT_EQ(got, row.expected) << row.name;
        a->Release();
        b->Release();
    }
}

// The match lives on the stack and starts with a reference count of 1. With a null source object
// both setters must leave it untouched, although the other arguments are usable and the move of
// length 1 is far over the tolerance.
TEST(PosAlignMatchTest, NewMatchIgnoresSettersWithoutSourceObject) {
    CZPosAlignMatch m;
    EXPECT_EQ(m.GetRefCount(), 1);
    EXPECT_EQ(m.GetKind(), 0);
    EXPECT_EQ(m.GetTargetFace(), 7);
    m.SetIndices(nullptr, 0, 3, 4, Obj(1), 1, 2, 2);
    m.SetGeometry(2, {1, 2, 3}, {}, {}, {1, 0, 0}, kTol, 1, 1, 1, true, true, true);
    EXPECT_EQ(m.GetSourceDescriptor(), 0);
    EXPECT_EQ(m.GetKind(), 0);
    EXPECT_FALSE(m.NeedsMove());
}

TEST(PosAlignMatchTest, GeometryNormalisesDirectionAndSetsNeedsMoveAtTheTolerance) {
    ZSpec s;
    s.kind = 1;
    // The length is 5, so the stored direction must be (0, 0.6, 0.8).
    s.dir = {0, 3, 4};
    s.move = {0.006f, 0.008f, 0};  // length 0.01 = tolerance: needs a move
    CZPosAlignMatch* m = Make(s);
    EXPECT_NEAR(m->GetDirection().y, 0.6f, 1e-6f);
    EXPECT_NEAR(m->GetDirection().z, 0.8f, 1e-6f);
    EXPECT_NEAR(m->GetMoveLength(), 0.01f, 1e-7f);
    // In float the length may land a hair to either side of 0.01, so the expected value is
    // computed with the same inclusive comparison instead of being fixed as true.
    EXPECT_EQ(m->NeedsMove(), kTol <= m->GetMoveLength());
    m->Release();
    s.move = {0.009f, 0, 0};
    m = Make(s);
    EXPECT_FALSE(m->NeedsMove());
    m->Release();
}

// The limit lies between the two angles tried, 0.09 and 0.2 degrees. ResetRotation must then clear
// both the need and the stored rotation, so that no old orientation is applied later.
TEST(PosAlignMatchTest, RotationWithinATenthOfADegreeNeedsNoRotation) {
    ZSpec s;
    s.kind = 3;
    s.dir = Z;
    s.angleDeg = 0.09f;
    CZPosAlignMatch* m = Make(s);
    EXPECT_FALSE(m->NeedsRotation());
    m->Release();
    s.angleDeg = 0.2f;
    m = Make(s);
    EXPECT_TRUE(m->NeedsRotation());
    m->ResetRotation();
    EXPECT_FALSE(m->NeedsRotation());
    EXPECT_TRUE(m->GetRotation().IsIdentity());
    m->Release();
}

TEST(PosAlignMatchTest, ComparisonWithToleranceBands) {
    // The difference equals the tolerance exactly, and both 0.5 and 1.0 are exact in binary, so
    // this pins the bound as inclusive. A difference of 0.4 in the last case counts as equal.
    EXPECT_EQ(ZCompareWithTolerance(1.0f, 0.5f, 0.5f), 1);
    EXPECT_EQ(ZCompareWithTolerance(0.5f, 1.0f, 0.5f), -1);
    EXPECT_EQ(ZCompareWithTolerance(0.9f, 0.5f, 0.5f), 0);
}

// The matches are added in exactly the reverse of the expected order, so a sort that does nothing
// fails.
TEST(PosAlignMatchTest, SortPutsHigherKindsFirstAndFacesByDistanceThenOriOnlyLast) {
    ZList l;
    ZSpec line;
    line.kind = 1;
    line.dir = X;
    ZSpec point;
    point.kind = 2;
    ZSpec farFace;
    farFace.kind = 3;
    farFace.dir = Z;
    farFace.distance = 0.5f;
    ZSpec nearOriOnly = farFace;
    nearOriOnly.distance = 0.1f;
    nearOriOnly.flags = kOriOnly;
    // 0.105 and 0.1 are a tie within the tolerance, so the OriOnly flag decides and this match
    // comes first although it is 0.005 farther.
    ZSpec near = farFace;
    near.distance = 0.105f;  // within the tolerance of nearOriOnly
    CZPosAlignMatch* a = l.Add(line);
    CZPosAlignMatch* b = l.Add(point);
    CZPosAlignMatch* c = l.Add(farFace);
    CZPosAlignMatch* d = l.Add(nearOriOnly);
    CZPosAlignMatch* e = l.Add(near);
    l.list.SortAll();
    EXPECT_EQ(l.Items(), (std::vector<CZPosAlignMatch*>{e, d, c, b, a}));
}

TEST(PosAlignMatchTest, SortOfPointMatchesByMoveThenDistanceThenReference) {
    ZList l;
    // Used only as the last tie-break. From x = 10, tieNear at x = 5 is 5 away and tieFar at x =
    // -5 is 15 away.
    l.list.SetReferencePosition({10, 0, 0});
    ZSpec base;
    base.kind = 2;
    ZSpec longMove = base;
    longMove.move = {0.5f, 0, 0};
    longMove.distance = 0.5f;
    ZSpec shortFar = base;  // move within tolerance of the next: distance decides
    shortFar.move = {0.2f, 0, 0};
    shortFar.distance = 0.3f;
    // Serves only as a template for the two tie specs and is not added to the list itself.
    ZSpec shortNear = base;
    shortNear.move = {0.205f, 0, 0};
    shortNear.distance = 0.2f;
    ZSpec tieFar = shortNear;  // same move and distance: the reference decides
    tieFar.sourcePoint = {-5, 0, 0};
    ZSpec tieNear = shortNear;
    tieNear.sourcePoint = {5, 0, 0};
    CZPosAlignMatch* a = l.Add(longMove);
    CZPosAlignMatch* b = l.Add(shortFar);
    CZPosAlignMatch* c = l.Add(tieFar);
    CZPosAlignMatch* d = l.Add(tieNear);
    l.list.SortAll();
    EXPECT_EQ(l.Items(), (std::vector<CZPosAlignMatch*>{d, c, b, a}));
}

// ReleaseAt leaves a hole in the last slot, so searches from the back must step over it instead of
// reading it.
TEST(PosAlignMatchTest, FindersSkipEmptySlots) {
    ZList l;
    ZSpec p;
    p.kind = 2;
    p.source = 4;
    ZSpec q = p;
    q.kind = 1;
    q.source = 5;
    q.flags = kMandatory;
    l.Add(p);
    l.Add(q);
    l.Add(p);
    l.list.ReleaseAt(2);
    EXPECT_EQ(l.list.FindFirstOfKind(2), 0);
    EXPECT_EQ(l.list.FindLastOfKind(2), 0);
    // Kind 0 stands for any kind, so this finds the last occupied slot. FindLastDroppable goes on
    // to slot 0 because the match in slot 1 is mandatory.
    EXPECT_EQ(l.list.FindLastOfKind(0), 1);
    EXPECT_EQ(l.list.FindLastDroppable(0), 0);
    EXPECT_EQ(l.list.FindBySource(0, 5), 1);
    // Both numbers must fit: descriptor 5 is found under 0 but not under 1.
    EXPECT_EQ(l.list.FindBySource(1, 5), -1);
    l.list.Compact();
    EXPECT_EQ(l.list.GetCount(), 2);
}

TEST(PosAlignMatchTest, PruneKeepsPerpendicularFaceMatchesAndDropsTheSecondOnOneFace) {
    ZList l;
    ZSpec a;
    a.kind = 3;
    a.dir = X;
    a.move = {0.2f, 0, 0};
    a.face = 0;
    a.source = 0;
    a.distance = 0.2f;
    ZSpec b = a;
    b.dir = Y;
    b.move = {0, 0.3f, 0};
    b.face = 1;
    b.source = 1;
    b.distance = 0.3f;
    // The different source matters: the match must fall to the target-face rule, not to a rule
    // about repeated sources. With distance 0.4 it also sorts behind a.
    ZSpec c = a;  // onto the same target face as a, from another source, farther
    c.source = 2;
    c.move = {0.4f, 0, 0};
    c.distance = 0.4f;
    CZPosAlignMatch* ma = l.Add(a);
    CZPosAlignMatch* mb = l.Add(b);
    l.Add(c);
    ZSortAndPruneMatches(l.list);
    ASSERT_EQ(l.list.GetCount(), 2);
    EXPECT_EQ(l.list[0], ma);
    EXPECT_EQ(l.list[1], mb);
    // A count of 1 shows that pruning left no extra reference behind; one left over would keep the
    // match alive after the list releases it.
    EXPECT_EQ(ma->GetRefCount(), 1);
    EXPECT_EQ(mb->GetRefCount(), 1);
}

TEST(PosAlignMatchTest, SingleFaceMatchIsKeptAsItIs) {
    ZList l;
    ZSpec a;
    a.kind = 3;
    a.dir = Z;
    a.angleDeg = 30;
    a.flags = kOriOnly;
    CZPosAlignMatch* m = l.Add(a);
    ZSortAndPruneMatches(l.list);
    ASSERT_EQ(l.list.GetCount(), 1);
    EXPECT_EQ(l.list[0], m);
    EXPECT_EQ(m->GetRefCount(), 1);
}

TEST(PosAlignMatchTest, ParallelEdgeMatchesKeepTheFirstUnlessOnlyTheSecondIsMandatory) {
    for (bool secondMandatory : {false, true}) {
        ZList l;
        ZSpec first;
        first.kind = 1;
        first.dir = X;
        first.move = {0, 0.1f, 0};
        first.distance = 0.1f;
        ZSpec second = first;
        second.move = {0, 0.3f, 0};
        second.distance = 0.3f;
        if (secondMandatory) second.flags = kMandatory;
        // The farther match is added first, so the nearer one can win only through the sort, not
        // through its place in the list.
        CZPosAlignMatch* s = l.Add(second);
        CZPosAlignMatch* f = l.Add(first);
        ZSortAndPruneMatches(l.list);
        ASSERT_EQ(l.list.GetCount(), 1);
        // One of the two has been dropped by now, so the pointers are compared but not read.
        EXPECT_EQ(l.list[0], secondMandatory ? s : f);
    }
}

// A face that rotates conflicts with point and line matches whatever their moves, so without a
// mandatory flag only the face is left.
TEST(PosAlignMatchTest, RotatingFaceMatchRemovesLaterPointMatchesUnlessMandatory) {
    for (bool mandatoryPoint : {false, true}) {
        ZList l;
        ZSpec face;
        face.kind = 3;
        face.dir = Z;
        face.angleDeg = 15;
        ZSpec point;
        point.kind = 2;
        ZSpec line;
        line.kind = 1;
        line.dir = X;
        if (mandatoryPoint) point.flags = kMandatory;
        CZPosAlignMatch* mf = l.Add(face);
        CZPosAlignMatch* mp = l.Add(point);
        l.Add(line);
        ZSortAndPruneMatches(l.list);
        if (mandatoryPoint) {
            // The face goes; the point and the line then agree (no moves).
            ASSERT_EQ(l.list.GetCount(), 2);
            EXPECT_EQ(l.list[0], mp);
            EXPECT_EQ(l.list[1]->GetKind(), 1);
        } else {
            ASSERT_EQ(l.list.GetCount(), 1);
            EXPECT_EQ(l.list[0], mf);
        }
    }
}

// r1 and r2 turn alike about Z and have perpendicular normals, so they form a group of two. The
// still match needs no rotation at all and is added first, yet loses, which shows that the member
// count outweighs the rotation.
TEST(PosAlignMatchTest, FaceGroupPrefersMoreMembersThenSmallerRotation) {
    ZList l;
    // Two rotated matches that agree (rotation about z, perpendicular faces)
    // against one still match onto another target.
    ZSpec r1;
    r1.kind = 3;
    r1.dir = X;
    r1.axis = Z;
    r1.angleDeg = 20;
    r1.face = 0;
    r1.source = 0;
    ZSpec r2 = r1;
    r2.dir = Y;
    r2.face = 1;
    r2.source = 1;
    ZSpec still;
    still.kind = 3;
    still.dir = X;
    still.target = 2;
    still.face = 3;
    still.source = 2;
    l.Add(still);
    CZPosAlignMatch* a = l.Add(r1);
    CZPosAlignMatch* b = l.Add(r2);
    ZSortAndPruneMatches(l.list);
    // The still match joins the rotated group only when its normal is the
    // rotation axis; here it is not, so the two-member group wins.
    ASSERT_EQ(l.list.GetCount(), 2);
    // Both have the same kind and distance, so their order is left open.
    EXPECT_TRUE((l.list[0] == a && l.list[1] == b) || (l.list[0] == b && l.list[1] == a));
}

// All seven agree in normal, move and rotation, and no two share a source or a target face. The
// seventh can therefore be refused only because the group is full.
TEST(PosAlignMatchTest, GroupRefusesASeventhMember) {
    CZFaceToFaceMatchGroup group(kTol);
    std::vector<CZPosAlignMatch*> made;
    for (int i = 0; i < 7; ++i) {
        ZSpec s;
        s.kind = 3;
        s.dir = Z;
        // Keeps the object index within 1 to 3. The targets repeat, but the face index differs
        // each time.
        s.target = 1 + (i % 3);
        s.face = i;
        s.source = i;
        made.push_back(Make(s));
        EXPECT_EQ(group.TryAdd(made.back(), false), i < 6) << i;
    }
    for (CZPosAlignMatch* m : made) m->Release();
}

TEST(PosAlignMatchTest, GroupReplacesFartherMemberOfSameMandatoryFlag) {
    CZFaceToFaceMatchGroup group(kTol);
    ZSpec far;
    far.kind = 3;
    far.dir = Z;
    far.distance = 0.5f;
    far.source = 3;
    ZSpec near = far;
    near.distance = 0.2f;
    // Another target, so only the shared source descriptor 3 stands between the two.
    near.target = 2;
    CZPosAlignMatch* f = Make(far);
    CZPosAlignMatch* n = Make(near);
    ASSERT_TRUE(group.TryAdd(f, false));
    EXPECT_FALSE(group.TryAdd(n, false));  // same source descriptor
    EXPECT_TRUE(group.TryAdd(n, true));
    ASSERT_EQ(group.GetCount(), 1);
    EXPECT_EQ(group[0], n);
    // The replaced match is back to the test's own reference, so the group holds nothing on it.
    EXPECT_EQ(f->GetRefCount(), 1);
    EXPECT_FALSE(group.TryAdd(f, true));  // farther: cannot replace the nearer
    f->Release();
    n->Release();
}

}  // namespace pos_align_match_test
