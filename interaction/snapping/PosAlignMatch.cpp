/*
 * Orders snap matches between a source and a target object and cuts a list of them down to ones
 * that can be applied together. ZSortAndPruneMatches drives it: it sorts the list, thins the
 * point-on-line matches, replaces two or more face matches by the best compatible group, and then
 * removes conflicts between kinds. The steps share one convention: a released match leaves a null
 * slot, so indices stay valid until Compact closes the gaps. The sort has to come first, because
 * the pruning works on one index range per kind and lets the earlier match of a conflicting pair
 * win unless only the later one is mandatory. The list and the face groups each hold their own
 * reference to a match.
 */
#include "interaction/snapping/PosAlignMatch.h"

#include "interaction/snapping/CollisionContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

void CZPosAlignMatch::SetIndices(CZObject* sourceObject, int32_t sourceSide, int32_t sourceDescriptor,
                                 int32_t sourceElement, CZObject* targetObject, int32_t targetCandidate,
                                 int32_t targetDescriptor, int32_t targetElement) {
    // Without a source object the match keeps its earlier values, and SetGeometry does nothing as
    // long as none was ever set, so this call has to come first.
    if (!sourceObject) return;
    m_sourceObject = sourceObject;
    m_sourceSide = sourceSide;
    m_sourceDescriptor = sourceDescriptor;
    m_sourceElement = sourceElement;
    m_targetObject = targetObject;
    m_targetCandidate = targetCandidate;
    m_targetDescriptor = targetDescriptor;
    m_targetElement = targetElement;
}

void CZPosAlignMatch::SetGeometry(int32_t kind, const CZVector3& sourcePoint, const CZVector3& targetPoint,
                                  const CZVector3& direction, const CZVector3& move, float tolerance,
                                  float distance, float snapDist, float unsnapDist, bool within,
                                  bool mandatory, bool sticky) {
    if (!m_sourceObject) return;
    m_kind = kind;
    m_sourcePoint = sourcePoint;
    m_targetPoint = targetPoint;
    m_direction = direction;
    // The compatibility tests compare dot products of directions with 0 and 1, which needs unit
    // length. A zero direction has no length to divide by and stays zero.
    if (!m_direction.IsZero()) m_direction.Normalize();
    m_move = move;
    m_moveLength = move.Length();
    // A move exactly as long as the tolerance already counts: with 0.01, a length of 0.01 needs a
    // move and 0.009 does not. The move itself is stored either way, and comparisons still read
    // it.
    m_needsMove = tolerance <= m_moveLength;
    m_distance = distance;
    m_snapDist = snapDist;
    m_unsnapDist = unsnapDist;
    m_within = within;
    m_mandatory = mandatory;
    m_sticky = sticky;
}

void CZPosAlignMatch::ResetRotation() {
    m_rotation.SetIdentity();
    m_needsRotation = false;
    m_oriOnly = false;
}

void CZPosAlignMatch::SetRotation(const CZOrientation& rotation, float limit, bool oriOnly) {
    m_rotation.Assign(rotation);
    // A rotation within the limit is kept in m_rotation but not flagged, so later tests treat the
    // match as one that does not turn.
    m_needsRotation = !m_rotation.IsRotationWithin(limit);
    m_oriOnly = oriOnly;
}

// Answers the order of x and y, with 0 for values closer than tol. A difference of exactly tol
// already decides: x = 0.75, y = 0.5, tol = 0.25 gives 1.
int32_t ZCompareWithTolerance(float x, float y, float tol) {
    const float d = x - y;
    if (d >= tol) return 1;
    if (d <= -tol) return -1;
    return 0;
}

bool ZIsAlongDirection(const CZVector3& move, const CZVector3& dir, float length, float tol, float eps) {
    return std::fabs(std::fabs(move.Dot(dir)) - length) < (1.0f + eps) * tol + eps * length;
}

namespace {

// The sort hands over the address of an array slot, and the slot holds the pointer to the match,
// so one level is read here.
CZPosAlignMatch* ItemOf(const void* p) {
    CZPosAlignMatch* m;
    std::memcpy(&m, p, sizeof(m));
    return m;
}

// The element index is left out: two matches from different elements of one descriptor count as
// the same source.
bool SameSource(const CZPosAlignMatch& a, const CZPosAlignMatch& b) {
    return a.GetSourceSide() == b.GetSourceSide() && a.GetSourceDescriptor() == b.GetSourceDescriptor();
}

bool RotationsAlike(const CZPosAlignMatch& a, const CZPosAlignMatch& b) {
    return a.GetRotation().IsNear(b.GetRotation(), zmatch::kAngleLimit);
}

// The part of v along the unit normal n, and the rest (in n's plane).
void SplitAlong(const CZVector3& v, const CZVector3& n, CZVector3& along, CZVector3& inPlane) {
    // This is a projection only for a unit n; a zero n puts all of v into inPlane.
    along = n * v.Dot(n);
    inPlane = v - along;
}

// Absolute rotation angle of a match, 2 acos(w) wrapped to [-pi, pi].
float AbsRotationAngle(const CZPosAlignMatch& m) {
    CZVector3 axis;
    float angle = 0.0f;
    ZQuatToAxisAngle(m.GetRotation().GetQuat(), axis, angle);
    // Takes the short way round: 350 degrees becomes -10 and is answered as 10.
    if (angle > std::numbers::pi_v<float>) angle -= 2.0f * std::numbers::pi_v<float>;
    return std::fabs(angle);
}

}  // namespace

int32_t CZPosAlignMatchPtrFArray::CompareItems(const void* a, const void* b) const {
    const CZPosAlignMatch* x = ItemOf(a);
    const CZPosAlignMatch* y = ItemOf(b);
    // Null slots sort behind the matches and tie with each other.
    if (!x || !y) return (x ? 0 : 1) - (y ? 0 : 1);
    return CompareMatches(*x, *y);
}

// The larger kind value comes first, which gathers each kind into one index range; the pruning
// functions depend on that. Within a kind, the match that sorts first is the one preferred later.
int32_t CZPosAlignMatchPtrFArray::CompareMatches(const CZPosAlignMatch& a, const CZPosAlignMatch& b) const {
    if (a.GetKind() != b.GetKind()) return a.GetKind() > b.GetKind() ? -1 : 1;
    const float tol = m_tolerance;
    if (a.GetKind() == zmatch::kFaceOnFace) {
        if (tol <= a.GetDistance() || tol <= b.GetDistance()) {
            const int32_t c = ZCompareWithTolerance(a.GetDistance(), b.GetDistance(), tol);
            if (c != 0) return c;
        }
        // At equal distance, a face match that also positions goes ahead of one that only orients.
        if (a.IsOriOnly() != b.IsOriOnly()) return a.IsOriOnly() ? 1 : -1;
        return 0;
    }
    if (a.NeedsMove() || b.NeedsMove()) {
        const int32_t c = ZCompareWithTolerance(a.GetMoveLength(), b.GetMoveLength(), tol);
        if (c != 0) return c;
    }
    // Squares are compared, so the same gap weighs more at larger distances. With a squared
    // tolerance of 0.0001, distances 0.1 and 0.1004 tie (squares differ by about 0.00008), while
    // 1.0 and 1.0004 do not (about 0.0008).
    const int32_t c = ZCompareWithTolerance(a.GetDistance() * a.GetDistance(),
                                            b.GetDistance() * b.GetDistance(), m_toleranceSquared);
    if (c != 0) return c;
    // The last tie-break has no tolerance: the source point nearer to m_reference wins, however
    // small the difference.
    const float da = ZDistanceSquared(a.GetSourcePoint(), m_reference);
    const float db = ZDistanceSquared(b.GetSourcePoint(), m_reference);
    if (da < db) return -1;
    if (db < da) return 1;
    return 0;
}

// Kind 0 accepts any kind; null slots are skipped, and -1 means nothing was found.
int32_t CZPosAlignMatchPtrFArray::FindFirstOfKind(int32_t kind) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        const CZPosAlignMatch* m = (*this)[i];
        if (m && (kind == 0 || m->GetKind() == kind)) return i;
    }
    return -1;
}

int32_t CZPosAlignMatchPtrFArray::FindLastOfKind(int32_t kind) const {
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        const CZPosAlignMatch* m = (*this)[i];
        if (m && (kind == 0 || m->GetKind() == kind)) return i;
    }
    return -1;
}

// In a sorted list this is the least preferred match of the kind that may still be given up, since
// mandatory ones are passed over.
int32_t CZPosAlignMatchPtrFArray::FindLastDroppable(int32_t kind) const {
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        const CZPosAlignMatch* m = (*this)[i];
        if (m && (kind == 0 || m->GetKind() == kind) && !m->IsMandatory()) return i;
    }
    return -1;
}

int32_t CZPosAlignMatchPtrFArray::FindBySource(int32_t sourceSide, int32_t sourceDescriptor) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        const CZPosAlignMatch* m = (*this)[i];
        if (m && m->GetSourceSide() == sourceSide && m->GetSourceDescriptor() == sourceDescriptor) return i;
    }
    return -1;
}

void CZPosAlignMatchPtrFArray::ReleaseAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    // The slot is cleared before the reference is given back, so the list never points at a match
    // that Release may have destroyed. The slot itself stays, which keeps the indices held by
    // running loops valid.
    if (CZPosAlignMatch* m = (*this)[index]) {
        (*this)[index] = nullptr;
        m->Release();
    }
}

void CZPosAlignMatchPtrFArray::ReleaseAll() {
    for (int32_t i = 0; i < GetCount(); ++i) ReleaseAt(i);
    RemoveAll();
}

void CZPosAlignMatchPtrFArray::Compact() {
    // Runs from the back so that a removal does not disturb the slots still to be visited.
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (!(*this)[i]) RemoveAt(i);
}

CZFaceToFaceMatchGroup::CZFaceToFaceMatchGroup(float tolerance) {
    SetTolerance(tolerance, tolerance * tolerance);
    Reserve(6);
}

// A group owns one reference per member, taken in TryAdd or by whoever appends directly.
CZFaceToFaceMatchGroup::~CZFaceToFaceMatchGroup() {
    ReleaseAll();
}

// Works in two passes: the first only decides, so a refusal leaves the group untouched, and the
// second removes the members that m displaces. One conflicting member that cannot be replaced is
// enough to refuse m.
bool CZFaceToFaceMatchGroup::TryAdd(CZPosAlignMatch* m, bool replace) {
    if (!m) return false;
    const float tol = GetTolerance();
    bool anyReplaceable = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const CZPosAlignMatch& g = *(*this)[i];
        const bool conflict = !ZFaceMatchesCompatible(g, *m, tol) || SameSource(g, *m);
        if (!conflict) continue;
        if (!replace) return false;
        // A mandatory match displaces an optional one at any distance; between equals the smaller
        // distance wins. An optional m at 0.02 replaces an optional member at 0.05, but not a
        // mandatory one at 0.05.
        const bool replaceable =
            (m->IsMandatory() && !g.IsMandatory()) ||
            (g.GetDistance() > m->GetDistance() && (m->IsMandatory() || g.IsMandatory() == m->IsMandatory()));
        if (!replaceable) return false;
        anyReplaceable = true;
    }
    if (GetCount() > zmatch::kGroupLimit) return false;
    if (anyReplaceable) {
        for (int32_t i = GetCount() - 1; i >= 0; --i) {
            const CZPosAlignMatch& g = *(*this)[i];
            if (!ZFaceMatchesCompatible(g, *m, tol) || SameSource(g, *m)) {
                // Releasing alone would leave a null slot, and members of a group are dereferenced
                // without a null check, so the slot goes at once.
                ReleaseAt(i);
                RemoveAt(i);
            }
        }
    }
    // The group's reference is taken before the pointer is stored and given back when Append
    // fails.
    m->AddRef();
    if (!Append(m)) {
        m->Release();
        return false;
    }
    return true;
}

CZFaceToFaceMatchGroupPtrFArray::~CZFaceToFaceMatchGroupPtrFArray() {
    for (CZFaceToFaceMatchGroup* g : *this) delete g;
}

int32_t CZFaceToFaceMatchGroupPtrFArray::CompareItems(const void* pa, const void* pb) const {
    const CZFaceToFaceMatchGroup* a;
    const CZFaceToFaceMatchGroup* b;
    std::memcpy(&a, pa, sizeof(a));
    std::memcpy(&b, pb, sizeof(b));
    // A group that satisfies more faces wins before any distance is looked at.
    if (a->GetCount() != b->GetCount()) return a->GetCount() > b->GetCount() ? -1 : 1;
    if (m_tolerance <= a->GetGroupDistance() || m_tolerance <= b->GetGroupDistance()) {
        const int32_t c = ZCompareWithTolerance(a->GetGroupDistance(), b->GetGroupDistance(), m_tolerance);
        if (c != 0) return c;
    }
    // The counts are equal here, so this covers both groups before their first members are read.
    if (a->GetCount() == 0) return 0;
    const CZPosAlignMatch& fa = *(*a)[0];
    const CZPosAlignMatch& fb = *(*b)[0];
    // The first member stands for its group: one that only orients and still has to turn goes
    // later, then the smaller turn wins.
    const bool lateA = fa.IsOriOnly() && fa.NeedsRotation();
    const bool lateB = fb.IsOriOnly() && fb.NeedsRotation();
    if (lateA != lateB) return lateA ? 1 : -1;
    const float angleA = AbsRotationAngle(fa), angleB = AbsRotationAngle(fb);
    if (angleA < angleB) return -1;
    if (angleB < angleA) return 1;
    return 0;
}

// Tells whether both face matches can hold at once. Two matches to the same target face never can.
// Otherwise the same rotation and move satisfy both, or their directions must be perpendicular and
// neither move nor turn may spoil the other match.
bool ZFaceMatchesCompatible(const CZPosAlignMatch& a, const CZPosAlignMatch& b, float tol) {
    if (a.GetTargetObject() == b.GetTargetObject() && a.GetTargetFace() == b.GetTargetFace()) return false;
    const bool alike = RotationsAlike(a, b);
    if (alike && a.GetMove().IsNear(b.GetMove(), tol)) return true;
    const CZVector3& na = a.GetDirection();
    const CZVector3& nb = b.GetDirection();
    if (std::fabs(na.Dot(nb)) >= zmatch::kDirectionEpsilon) return false;
    if (!a.IsOriOnly() && !b.IsOriOnly()) {
        if (a.NeedsMove()) {
            // The part of a's move along b's normal must vanish or be just the move b wants. With
            // na = x, nb = y and b moving (0,2,0), a may move (3,0,0) or (3,2,0), but not (3,5,0).
            const CZVector3 part = nb * a.GetMove().Dot(nb);
            if (!part.IsNearZero(tol) && !part.IsNear(b.GetMove(), tol)) return false;
        }
        if (b.NeedsMove()) {
            const CZVector3 part = na * b.GetMove().Dot(na);
            if (!part.IsNearZero(tol) && !part.IsNear(a.GetMove(), tol)) return false;
        }
    }
    if (alike) return true;
    if (a.NeedsRotation() && b.NeedsRotation()) return false;
    if (!a.NeedsRotation() && !b.NeedsRotation()) return true;
    const CZPosAlignMatch& rotating = a.NeedsRotation() ? a : b;
    const CZPosAlignMatch& other = a.NeedsRotation() ? b : a;
    CZVector3 axis;
    float angle = 0.0f;
    ZQuatToAxisAngle(rotating.GetRotation().GetQuat(), axis, angle);
    // Turning about the other match's normal leaves that normal in place: a turn about z keeps a
    // face with direction (0,0,1) aligned, but swings one with direction (1,0,0) away.
    return std::fabs(std::fabs(axis.Dot(other.GetDirection())) - 1.0f) < zmatch::kDirectionEpsilon;
}

// A needed move has to run along the other match's direction, because the other point then slides
// on its own line. For directions x and y, a may move (0,2,0) and b (3,0,0).
bool ZPointLineMatchesCompatible(const CZPosAlignMatch& a, const CZPosAlignMatch& b, float tol) {
    if (std::fabs(a.GetDirection().Dot(b.GetDirection())) >= zmatch::kDirectionEpsilon) return false;
    if (a.NeedsMove() &&
        !ZIsAlongDirection(a.GetMove(), b.GetDirection(), a.GetMoveLength(), tol, zmatch::kDirectionEpsilon))
        return false;
    if (b.NeedsMove() &&
        !ZIsAlongDirection(b.GetMove(), a.GetDirection(), b.GetMoveLength(), tol, zmatch::kDirectionEpsilon))
        return false;
    return true;
}

// The order of the arguments matters: r is the face match, or the point-on-point match when s is
// point-on-line. Other pairings, the swapped ones included, answer false.
bool ZMatchesConflict(const CZPosAlignMatch& r, const CZPosAlignMatch& s, float tol) {
    using namespace zmatch;
    if (r.GetKind() == kPointOnPoint && s.GetKind() == kPointOnLine) {
        if (r.GetMove().IsNear(s.GetMove(), tol)) return false;
        // The moves differ at this point, so an s that still has to move conflicts; an s already
        // in place allows r to move along its line only.
        if (s.NeedsMove()) return true;
        return r.NeedsMove() &&
               !ZIsAlongDirection(r.GetMove(), s.GetDirection(), r.GetMoveLength(), tol, kDirectionEpsilon);
    }
    if (r.GetKind() != kFaceOnFace) return false;
    const CZVector3& n = r.GetDirection();
    CZVector3 rAlong, rIn, sAlong, sIn;
    SplitAlong(r.GetMove(), n, rAlong, rIn);
    SplitAlong(s.GetMove(), n, sAlong, sIn);
    if (s.GetKind() == kPointOnPoint) {
        if (r.NeedsRotation()) return true;
        if (r.IsOriOnly() || (!r.NeedsMove() && !s.NeedsMove())) return false;
        // The moves must agree along the normal, and r may shift in the plane only as s does. With
        // n = z and r moving (0,0,2), s moving (5,1,2) is compatible, while (5,1,3) conflicts.
        return !(rAlong.IsNear(sAlong, tol) && (rIn.IsNearZero(tol) || rIn.IsNear(sIn, tol)));
    }
    if (s.GetKind() == kPointOnLine) {
        if (r.NeedsRotation()) return true;
        if (r.IsOriOnly() || r.GetMove().IsNear(s.GetMove(), tol)) return false;
        // The face is already in place, so s may move within its plane but not off it by the
        // tolerance or more.
        if (!r.NeedsMove()) return ZAbsAtLeast(n.Dot(s.GetMove()), tol);
        const float c = std::fabs(n.Dot(s.GetDirection()));
        // With the line parallel to the normal, r's move along the normal only slides the point on
        // its line, so just the in-plane part can conflict.
        if (std::fabs(c - 1.0f) < kDirectionEpsilon)
            return !(rIn.IsNearZero(tol) || rIn.IsNear(s.GetMove(), tol));
        // With the line lying in the plane, the parts along the normal must agree as for a point.
        // A slanted line falls through and conflicts.
        if (c < kDirectionEpsilon)
            return !(rAlong.IsNear(sAlong, tol) && (rIn.IsNearZero(tol) || rIn.IsNear(sIn, tol)));
        return true;
    }
    return false;
}

namespace {

// Removes q, or p when only q is Mandatory (then p is done): answers whether
// p was removed.
bool RemoveLoser(CZPosAlignMatchPtrFArray& matches, int32_t p, int32_t q) {
    if (!matches[p]->IsMandatory() && matches[q]->IsMandatory()) {
        matches.ReleaseAt(p);
        return true;
    }
    // Also taken when both are mandatory or neither is: the earlier match stays.
    matches.ReleaseAt(q);
    return false;
}

void PrunePointLineMatches(CZPosAlignMatchPtrFArray& matches) {
    const int32_t first = matches.FindFirstOfKind(zmatch::kPointOnLine);
    const int32_t last = matches.FindLastOfKind(zmatch::kPointOnLine);
    if (first < 0) return;
    const float tol = matches.GetTolerance();
    for (int32_t p = first; p <= last; ++p) {
        // RemoveLoser may null p or q without shifting slots, so last stays right and both are
        // checked for null again. The range holds a single kind only in a sorted list.
        for (int32_t q = p + 1; q <= last && matches[p]; ++q) {
            if (!matches[q]) continue;
            if (!ZPointLineMatchesCompatible(*matches[p], *matches[q], tol) && RemoveLoser(matches, p, q))
                break;
        }
    }
}

void PruneCrossKind(CZPosAlignMatchPtrFArray& matches) {
    const float tol = matches.GetTolerance();
    for (int32_t r = 0; r < matches.GetCount(); ++r) {
        for (int32_t s = r + 1; s < matches.GetCount() && matches[r]; ++s) {
            if (!matches[s] || matches[s]->GetKind() == matches[r]->GetKind()) continue;
            if (ZMatchesConflict(*matches[r], *matches[s], tol) && RemoveLoser(matches, r, s)) break;
        }
    }
}

}  // namespace

// Builds one candidate group from each face match still in the list, adds matches that need no
// turn to the turning groups, and writes the best group back. Every match that got into no group,
// or into a losing one, is gone from the list afterwards.
void ZGroupFaceMatches(CZPosAlignMatchPtrFArray& matches) {
    const int32_t first = matches.FindFirstOfKind(zmatch::kFaceOnFace);
    const int32_t last = matches.FindLastOfKind(zmatch::kFaceOnFace);
    if (first < 0) return;
    const float tol = matches.GetTolerance();
    CZFaceToFaceMatchGroupPtrFArray groups(tol);
    CZFaceToFaceMatchGroup nonRotating(tol);  // a plain holder: members are appended directly
    auto noteNonRotating = [&nonRotating](CZPosAlignMatch* m) {
        m->AddRef();
        if (!nonRotating.Append(m)) m->Release();
    };
    for (int32_t i = first; i <= last; ++i) {
        CZPosAlignMatch* p = matches[i];
        if (!p || p->GetKind() != zmatch::kFaceOnFace) continue;
        auto* group = new CZFaceToFaceMatchGroup(tol);
        if (!groups.Append(group)) {
            delete group;
            continue;
        }
        group->TryAdd(p, false);
        const bool pRotates = p->NeedsRotation();
        if (!pRotates) noteNonRotating(p);
        for (int32_t j = i + 1; j <= last; ++j) {
            CZPosAlignMatch* t = matches[j];
            if (!t || t->GetKind() != zmatch::kFaceOnFace) continue;
            if (!RotationsAlike(*p, *t)) continue;
            // Turning matches share a group only when they agree on being orientation-only.
            if (pRotates && t->IsOriOnly() != p->IsOriOnly()) continue;
            group->TryAdd(t, true);
            if (!pRotates) noteNonRotating(t);
            // Leaves the list even if the group refused it. A match noted as non-rotating can
            // still join a turning group below; a refused turning one gets no second chance.
            matches.ReleaseAt(j);
        }
        matches.ReleaseAt(i);
    }
    if (!nonRotating.IsEmpty()) {
        for (CZFaceToFaceMatchGroup* g : groups) {
            // Groups that do not turn drew on these matches already. The turning ones take them
            // without replacement, so their own members are not displaced.
            if (!g->IsEmpty() && !(*g)[0]->NeedsRotation()) continue;
            for (CZPosAlignMatch* m : nonRotating) g->TryAdd(m, false);
        }
    }
    for (CZFaceToFaceMatchGroup* g : groups) {
        float d = 0.0f;
        // A group is as far away as its farthest member: distances 0.02 and 0.05 give 0.05.
        for (const CZPosAlignMatch* m : *g) d = std::max(d, m->GetDistance());
        g->SetGroupDistance(d);
    }
    groups.SortAll();
    if (groups.IsEmpty()) return;
    const CZFaceToFaceMatchGroup& best = *groups[0];
    // The loops above emptied the face slots, so storing here overwrites no reference. The bound
    // keeps the group from running into the matches of the next kind.
    for (int32_t k = 0; k < best.GetCount() && first + k <= last; ++k) {
        CZPosAlignMatch* m = best[k];
        // The groups drop their references on return, so the list needs its own.
        m->AddRef();
        matches[first + k] = m;
    }
}

void ZSortAndPruneMatches(CZPosAlignMatchPtrFArray& matches) {
    if (matches.GetCount() > 1) matches.SortAll();
    PrunePointLineMatches(matches);
    int32_t faces = 0;
    for (const CZPosAlignMatch* m : matches)
        if (m && m->GetKind() == zmatch::kFaceOnFace) ++faces;
    // A single face match has nothing to be grouped with and stays as it is.
    if (faces >= 2) ZGroupFaceMatches(matches);
    matches.Compact();
    // Runs after the grouping so that a face match that lost there cannot push out a point match.
    PruneCrossKind(matches);
    matches.Compact();
}
