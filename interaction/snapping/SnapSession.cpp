/*
 * Finds which snap features of one dragged object lie near the target features of candidate
 * objects, and merges the matches that survive into a single correction of its pose. Step rebuilds
 * the match list from nothing: it refreshes the dragged object's geometry, pairs features, prunes,
 * drops matches that lead to collisions and notes whether the outcome changed. GetSnapResult and
 * DrawMatches then read the list that the last Step left. Step does not refresh the candidates'
 * geometry, so ZCacheSnapBoxes or an equivalent has to run first. Objects are held as plain
 * pointers beside life tokens, which are checked before a Step uses them.
 */
#include "interaction/snapping/SnapSession.h"

#include "foundation/containers/StringPtrFArray.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix4.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/CollisionContext.h"
#include "render/ports/GraphPort3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/services/InteractionServices.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Two normals count as parallel or opposite when the size of their dot product is within this of
// 1, which is an angle of about 0.26 degrees.
constexpr float kParallelEpsilon = 0.00001f;
constexpr float kAxisEpsilon = 0.0001f;
// Cosine of roughly 1 degree: a turned face whose axis is closer than this to a target axis is
// squared with it.
constexpr float kAxisAlignment = 0.99985f;

// Null for a null object, for one without info and for info of another class, so callers need a
// single test.
CZMacroObjectInfo* InfoOf(const CZObject* object) {
    return object ? dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo()) : nullptr;
}

bool IsVisibleMacro(const CZObject* object) {
    return object && object->IsVisible() && object->HasMacroObjectInfoFlag();
}

// Step and ZCacheSnapBoxes both measure through here, so source and target features come from the
// same kind of box. The reset keeps a caller's earlier contents from showing through.
void ObstacleBox(CZObject& object, CZBox3D& box) {
    box = CZBox3D{};
    object.GetBoundingBox(2, box);
}

// Zero counts as positive, so the result can be used as a factor without wiping out an axis.
float Sign(float v) {
    return v < 0.0f ? -1.0f : 1.0f;
}

}  // namespace

CZSnapSession::CZSnapSession() {
    m_separator.SetMode(CZContourSeparator::kContainment);
    m_matches.SetTolerance(m_tolerance, m_toleranceSquared);
}

CZSnapSession::~CZSnapSession() {
    ReleaseMatches();
    m_separator.Release();
}

void CZSnapSession::ReadSnapDistance(IZFramework& framework) {
    SetTolerance(framework.Interaction().GetSnapDistance());
}

// The square is stored along with the tolerance and the match list gets both, so the three must
// change together: 0.5 here means 0.25 for squared distances.
void CZSnapSession::SetTolerance(float tolerance) {
    m_tolerance = tolerance;
    m_toleranceSquared = tolerance * tolerance;
    m_matches.SetTolerance(m_tolerance, m_toleranceSquared);
}

// Matches and state text describe the former object, so they go. With the text empty and the
// unsatisfied flag off, the next Step reports a change as soon as it finds a match or misses a
// mandatory one.
void CZSnapSession::SetObject(CZObject* object) {
    m_object = object;
    m_objectToken = object ? object->GetLifeToken() : std::weak_ptr<void>{};
    ReleaseMatches();
    m_stateText.AssignCStr("");
    m_unsatisfied = false;
    m_changed = false;
}

CZObject* CZSnapSession::GetObject() const {
    return ObjectAlive() ? m_object : nullptr;
}

// The token is tested instead of the object, since the pointer may dangle once the object is
// destroyed. An empty token counts as expired.
bool CZSnapSession::ObjectAlive() const {
    return m_object && !m_objectToken.expired();
}

// The two vectors run in parallel, so i must be below the candidate count and both have to be
// filled and cleared together.
bool CZSnapSession::CandidateAlive(size_t i) const {
    return m_candidates[i] && !m_candidateTokens[i].expired();
}

// Visibility is tested here and not again in Step, so an object hidden later stays a candidate
// until the next call. The position in this list becomes the candidate index in matches and in the
// state text, so a new order alone can make the text differ.
void CZSnapSession::SetCandidates(std::span<CZObject* const> objects) {
    m_candidates.clear();
    m_candidateTokens.clear();
    for (CZObject* object : objects) {
        if (!object || !object->IsVisible()) continue;
        m_candidates.push_back(object);
        m_candidateTokens.push_back(object->GetLifeToken());
    }
}

// Lets go of everything the session refers to but does not own, the collision context included.
// The tolerance stays.
void CZSnapSession::Reset() {
    m_object = nullptr;
    m_objectToken.reset();
    m_collision = nullptr;
    m_collisionOn = false;
    ReleaseMatches();
    m_stateText.AssignCStr("");
    m_candidates.clear();
    m_candidateTokens.clear();
}

// With a dead object, or one without info, the source count is 0: nothing is paired and the state
// text becomes empty, but the change test at the end still runs.
void CZSnapSession::Step(const CZVector3& reference, bool stickyOnly) {
    ReleaseMatches();
    m_matches.SetReferencePosition(reference);
    CZObject* object = ObjectAlive() ? m_object : nullptr;
    CZMacroObjectInfo* info = InfoOf(object);
    const int32_t sourceCount = info ? info->GetSourceCount() : 0;
    const size_t candidateCount = sourceCount > 0 ? m_candidates.size() : 0;

    if (object && info) {
        CZBox3D box;
        ObstacleBox(*object, box);
        // The pivot is the box centre carried by the pose into the frame in which the features are
        // cached. It must be set before the pairing, because AlignFaces turns faces about it, and
        // ComputeSnappedPose later turns the object about the same point.
        m_pivot = box.GetCenter();
        if (const CZFullKS* pose = object->GetKS()) m_pivot.TransformPoint(pose->GetMatrix());
        info->RebuildSnapGeometry(&box);
    }

    // Both variables outlive the loops over sources and candidates, so one point match at most
    // comes out of a Step. It is allocated at the first hit and overwritten by each nearer one.
    float best = std::numeric_limits<float>::max();
    CZPosAlignMatch* pointMatch = nullptr;
    for (int32_t b = 0; b < sourceCount; ++b) {
        const CZSnapDescriptor* e = info->GetSource(b);
        if (!e) continue;
        const bool mandatory = (e->GetFlags() & zsnap::kFlagMandatory) != 0;
        // Distances are compared squared to spare the roots: a snap distance of 5 lets pairs with
        // d2 up to 25 through.
        const float snap2 = e->GetSnapDist() * e->GetSnapDist();
        const float range2 = e->GetDistRange() * e->GetDistRange();
        for (size_t i = 0; i < candidateCount; ++i) {
            if (!CandidateAlive(i)) continue;
            CZObject* candidate = m_candidates[i];
            if (candidate == object) continue;
            const CZMacroObjectInfo* cInfo = InfoOf(candidate);
            if (!cInfo) continue;
            for (int32_t j = 0; j < cInfo->GetTargetCount(); ++j) {
                const CZSnapDescriptor* t = cInfo->GetTarget(j);
                if (!t) continue;
                const bool sticky = (t->GetFlags() & zsnap::kFlagSticky) != 0;
                // Two descriptors without any snap type also pass this test, so untyped sources
                // pair with untyped targets.
                if ((stickyOnly && !sticky) || !e->SharesSnapType(*t)) continue;
                const auto ci = static_cast<int32_t>(i);
                // Point on point: only the nearest pair of the step is kept.
                for (int32_t k = 0; k < e->GetPointCount(); ++k) {
                    const CZVector3& p = e->GetPointAt(k);
                    for (int32_t l = 0; l < t->GetPointCount(); ++l) {
                        const CZVector3& q = t->GetPointAt(l);
                        const float d2 = ZDistanceSquared(p, q);
                        // Mandatory lifts the distance limit but not the contest for the nearest
                        // pair. With best at 4, a pair at d2 = 9 is refused even if its snap
                        // distance is 5. At equal distance the pair found first stays.
                        if (!(mandatory || d2 <= snap2) || !(d2 < best)) continue;
                        best = d2;
                        if (!pointMatch) pointMatch = new CZPosAlignMatch;
                        pointMatch->SetIndices(object, 0, b, k, candidate, ci, j, l);
                        pointMatch->SetGeometry(zmatch::kPointOnPoint, p, q, {}, q - p, m_tolerance,
                                                std::sqrt(d2), e->GetSnapDist(), e->GetUnsnapDist(), true,
                                                mandatory, sticky);
                        // A corner belongs to no single face, so a sticky binding made from this
                        // match carries kNoFace.
                        pointMatch->SetTargetFace(zsnap::kNoFace);
                        pointMatch->ResetRotation();
                    }
                }
                // Point on line.
                for (int32_t k = 0; k < e->GetPointCount(); ++k) {
                    const CZVector3& p = e->GetPointAt(k);
                    for (int32_t l = 0; l < t->GetSegmentCount(); ++l) {
                        const CZLine& line = t->GetLineAt(l);
                        // The range is measured to the midpoint, not to the nearest part of the
                        // edge. With a range of 10, a point touching the end of an edge 40 long is
                        // skipped, as the midpoint is 20 away (400 > 100).
                        if (!mandatory && ZDistanceSquared(p, line.GetMidpoint()) > range2) continue;
                        float u = 0.0f;
                        CZVector3 foot;
                        const float d2 = line.GetClosestPoint(p, u, foot);
                        if (!mandatory && d2 > snap2) continue;
                        auto* m = new CZPosAlignMatch;
                        m->SetIndices(object, 0, b, k, candidate, ci, j, l);
                        // The foot may lie beyond the ends of the edge: u outside 0 to 1 still
                        // gives a match, only not a "within" one, and DrawMatches then draws the
                        // extension. The last argument is false because a line match never asks
                        // for a sticky binding.
                        m->SetGeometry(zmatch::kPointOnLine, p, line.GetMidpoint(), line.GetDirection(),
                                       foot - p, m_tolerance, std::sqrt(d2), e->GetSnapDist(),
                                       e->GetUnsnapDist(), u >= 0.0f && u <= 1.0f, mandatory, false);
                        m->ResetRotation();
                        // A refused match still belongs to this code and has to be released here;
                        // the same holds for the face and point matches.
                        if (!m_matches.Append(m)) m->Release();
                    }
                }
                // Face on face.
                if (e->IsFaceValid() && t->IsFaceValid() && e->GetQuad() && t->GetQuad()) {
                    const CZQuad3D& sq = *e->GetQuad();
                    const CZQuad3D& tq = *t->GetQuad();
                    const float d2 = sq.GetDistanceSquaredTo(tq);
                    if (mandatory || d2 <= snap2) {
                        CZVector3 move;
                        CZOrientation rotation;
                        AlignFaces(sq, tq, m_pivot, move, rotation);
                        // Orientation-only is handed on as "not within", which keeps such a match
                        // from giving a sticky binding. Its move is recorded all the same and is
                        // left out later through skipOriOnly.
                        const bool oriOnly = (e->GetFlags() & zsnap::kFlagOriOnly) != 0;
                        auto* m = new CZPosAlignMatch;
                        m->SetIndices(object, 0, b, 0, candidate, ci, j, 0);
                        m->SetGeometry(zmatch::kFaceOnFace, sq.centre, tq.centre, tq.plane.normal, move,
                                       m_tolerance, std::sqrt(d2), e->GetSnapDist(), e->GetUnsnapDist(),
                                       !oriOnly, mandatory, sticky);
                        m->SetTargetFace(t->GetLong(zsnap::kBBoxFace));
                        m->SetRotation(rotation, zmatch::kAngleLimit, oriOnly);
                        if (!m_matches.Append(m)) m->Release();
                    }
                }
            }
        }
    }
    // Appended only now, since its contents could be overwritten until the last pair had been
    // seen.
    if (pointMatch && !m_matches.Append(pointMatch)) pointMatch->Release();

    // The order matters: collisions are tried with the pruned list, and the mandatory test below
    // looks at what is left. A mandatory source whose match was dropped for a collision therefore
    // counts as unsatisfied.
    SortAndPrune(m_matches);
    DropCollidingMatches();

    bool unsatisfied = false;
    for (int32_t b = 0; b < sourceCount && !unsatisfied; ++b) {
        const CZSnapDescriptor* e = info->GetSource(b);
        if (e && (e->GetFlags() & zsnap::kFlagMandatory) && m_matches.FindBySource(0, b) < 0)
            unsatisfied = true;
    }
    CZString text;
    BuildStateText(text);
    // Must run before the two members are overwritten. Turning satisfied or unsatisfied is always
    // a change; staying unsatisfied never is, even if the pairs differ; otherwise the texts
    // decide.
    if (unsatisfied != m_unsatisfied)
        m_changed = true;
    else if (unsatisfied)
        m_changed = false;
    else
        m_changed = text.View() != m_stateText.View();
    m_unsatisfied = unsatisfied;
    m_stateText.AssignCStr(text.GetText());
}

// Writes each match as side.descriptor.element of the source, a colon, then
// candidate.descriptor.element of the target: corner 3 of source 1 on corner 5 of target 0 of
// candidate 2 gives "0.1.3:2.0.5". Sorting makes the text independent of match order, and no
// distances go in, so moving on with the same pairs leaves it equal.
void CZSnapSession::BuildStateText(CZString& out) const {
    CZStringPtrFArray pieces;
    for (const CZPosAlignMatch* m : m_matches) {
        if (!m) continue;
        auto* piece = new CZString;
        piece->Format("%ld.%ld.%ld:%ld.%ld.%ld", m->GetSourceSide(), m->GetSourceDescriptor(),
                      m->GetSourceElement(), m->GetTargetCandidate(), m->GetTargetDescriptor(),
                      m->GetTargetElement());
        if (!pieces.Append(piece)) delete piece;
    }
    pieces.SortAll();
    pieces.Join(" ", out);
}

// The move is worked out for the source face already turned about the pivot, so a caller has to
// apply the rotation first and the move second, as ComputeSnappedPose does.
void CZSnapSession::AlignFaces(const CZQuad3D& source, const CZQuad3D& target, const CZVector3& pivot,
                               CZVector3& move, CZOrientation& rotation) {
    const CZVector3& nS = source.plane.normal;
    const CZVector3& nT = target.plane.normal;
    const CZVector3 r = -nT;
    CZOrientation q;
    // For opposite vectors the shortest rotation has no unique axis, so a coordinate axis
    // perpendicular to r is chosen, z first. With nS and nT both (1,0,0), r is (-1,0,0) and the
    // result is a half turn about z, which leaves the object's tilt alone. Faces that already look
    // at each other get an angle of 0.
    if (std::fabs(std::fabs(nS.Dot(r)) - 1.0f) >= kParallelEpsilon) {
        q.SetRotationBetween(nS, r);
    } else if (std::fabs(r.z) < kAxisEpsilon) {
        q.SetFromAxisAngle({0, 0, 1}, ZAngleBetween(nS, r));
    } else if (std::fabs(r.y) < kAxisEpsilon) {
        q.SetFromAxisAngle({0, 1, 0}, ZAngleBetween(nS, r));
    } else if (std::fabs(r.x) < kAxisEpsilon) {
        q.SetFromAxisAngle({1, 0, 0}, ZAngleBetween(nS, r));
    } else {
        // Here r leans along all three axes, so no coordinate axis is perpendicular to it.
        q.SetRotationBetween(nS, r);
    }

    // Along the target's normal: the source centre, turned, onto the plane
    // through the pivot's projection.
    CZVector3 projected, turnedCentre;
    target.plane.ProjectPoint(pivot, projected);
    q.RotateAboutPoint(source.centre, pivot, turnedCentre);
    // Only the part along the normal counts, so any point of the plane would serve as well as the
    // projection. For the plane z = 0 with normal +z and a turned centre at z = -3, the move is
    // (0,0,3).
    const CZVector3 normalMove = nT * (projected - turnedCentre).Dot(nT);

    // In the target's plane: the turned source corners (reversed, as the
    // faces look at each other) slid inside the target quad, both flattened
    // by the rotation that takes the target normal to +z.
    CZOrientation flatten;
    flatten.SetRotationBetween(nT, {0, 0, 1});
    std::array<CZVector3, 4> a, b;
    for (int32_t c = 0; c < 4; ++c) {
        CZVector3 turned, onPlane;
        q.RotateAboutPoint(source.corners[static_cast<size_t>(3 - c)], pivot, turned);
        target.plane.ProjectPoint(turned, onPlane);
        flatten.GetRotated(onPlane - target.centre, a[static_cast<size_t>(c)]);
        flatten.GetRotated(target.corners[static_cast<size_t>(c)] - target.centre, b[static_cast<size_t>(c)]);
    }
    CZVector3 h;
    // One separator serves every face pair, so the result of the pair before has to be cleared.
    m_separator.ClearResult();
    m_separator.Separate(a, ZDistance(source.corners[0], source.corners[2]), b, h);
    CZVector3 inPlane;
    // h is a shift and not a point, so turning it back is enough; the target centre subtracted
    // above must not be added.
    flatten.GetInverseRotated(h, inPlane);
    move = inPlane + normalMove;

    // Rotation: square the turned source frame with the target's axes when
    // they nearly line up, else the normal rotation alone.
    CZOrientation sourceFrame, targetFrame;
    source.GetOrientation(sourceFrame);
    target.GetOrientation(targetFrame);
    CZVector3 sx;
    q.GetRotated(sourceFrame.GetXAxis(), sx);
    const CZVector3 tx = targetFrame.GetXAxis(), ty = targetFrame.GetYAxis();
    const float dx = sx.Dot(tx), dy = sx.Dot(ty);
    CZOrientation frame;
    // Dot products with both target axes cover all four quarter turns. A face off by 0.5 degrees
    // gives 0.99996 and is squared; one off by 2 degrees gives 0.99939 and keeps its twist.
    if (std::fabs(dx) >= kAxisAlignment) {
        const float s = Sign(dx);
        // The y axis takes the opposite sign because the frame's z is r, the reversed target
        // normal: x, -y, -z is still right-handed. The branch below gets the same by swapping the
        // two axes.
        frame.SetFromAxes(tx * s, ty * -s, r);
        rotation.SetQuotient(frame, sourceFrame);
    } else if (std::fabs(dy) >= kAxisAlignment) {
        const float s = Sign(dy);
        frame.SetFromAxes(ty * s, tx * s, r);
        rotation.SetQuotient(frame, sourceFrame);
    } else {
        rotation.Assign(q);
    }
}

// Splits the moves along up to three perpendicular directions and takes each component from one
// match instead of adding them up, so list order is priority. A face move (0,0,3) followed by a
// line move (2,0,1) gives (2,0,3): z comes from the face, x from the line.
void CZSnapSession::CombineMatches(bool skipOriOnly, bool& moved, CZVector3& move, bool& rotated,
                                   CZOrientation& rotation, CZVector3& pivot) const {
    moved = false;
    rotated = false;
    move = {};
    rotation.SetIdentity();
    pivot = m_pivot;
    std::array<CZVector3, 3> basis{};
    int32_t count = 0;
    // Face normals enter the basis before any move, so that contact with a face keeps a direction
    // of its own and other moves are split around it.
    for (const CZPosAlignMatch* m : m_matches)
        if (m && m->GetKind() == zmatch::kFaceOnFace && count < 3)
            ZAddToOrthoBasis(m->GetDirection(), basis, count);
    for (const CZPosAlignMatch* m : m_matches)
        if (m && m->NeedsMove() && count < 3) ZAddToOrthoBasis(m->GetMove(), basis, count);
    // Completes the basis, so that a part of a move outside the first two directions is not lost.
    if (count == 2) {
        CZVector3 third;
        third.SetCross(basis[0], basis[1]);
        ZAddToOrthoBasis(third, basis, count);
    }
    std::array<float, 3> component{};
    std::array<bool, 3> set{};
    for (const CZPosAlignMatch* m : m_matches) {
        if (!m) continue;
        // Taken before the orientation-only test below, as those matches must still turn the
        // object. Only the first rotation counts; later ones are ignored.
        if (!rotated && m->NeedsRotation()) {
            rotated = true;
            rotation.Assign(m->GetRotation());
        }
        if (!m->NeedsMove() || (skipOriOnly && m->IsOriOnly())) continue;
        for (int32_t k = 0; k < count; ++k) {
            const float c = m->GetMove().Dot(basis[static_cast<size_t>(k)]);
            auto& cur = component[static_cast<size_t>(k)];
            auto& has = set[static_cast<size_t>(k)];
            // The first component stays unless it is below the tolerance and a later one is not.
            // With a tolerance of 0.01, the values 0.002, 0.5 and 0.8 along one direction end as
            // 0.5.
            if (!has || (std::fabs(cur) < m_tolerance && std::fabs(c) >= m_tolerance)) {
                cur = c;
                has = true;
            }
        }
    }
    for (int32_t k = 0; k < count; ++k) {
        if (!set[static_cast<size_t>(k)]) continue;
        move.AddScaled(basis[static_cast<size_t>(k)], component[static_cast<size_t>(k)]);
        moved = true;
    }
}

// Without a live object or a pose both flags are false and position and orientation are left as
// passed in, so callers must test the flags first.
void CZSnapSession::ComputeSnappedPose(bool skipOriOnly, CZVector3& position, bool& positionChanged,
                                       CZOrientation& orientation, bool& orientationChanged) const {
    positionChanged = false;
    orientationChanged = false;
    const CZObject* object = ObjectAlive() ? m_object : nullptr;
    const CZFullKS* pose = object ? object->GetKS() : nullptr;
    if (!pose) return;
    position = pose->GetPosition();
    orientation.Assign(pose->GetOrientationRef());
    bool moved = false, rotated = false;
    CZVector3 move, pivot;
    CZOrientation rotation;
    CombineMatches(skipOriOnly, moved, move, rotated, rotation, pivot);
    if (rotated) {
        orientation.PreMultiply(rotation);
        orientationChanged = true;
        // Turning about the pivot also carries the object's origin along: origin (0,0,0), pivot
        // (0,0,1) and a half turn about x put the origin at (0,0,2).
        if (!(pivot == position)) {
            CZVector3 turned;
            rotation.RotateAboutPoint(position, pivot, turned);
            position = turned;
            positionChanged = true;
        }
    }
    if (moved) {
        position.Add(move);
        positionChanged = true;
    }
}

// Does nothing unless collision testing is on and the dragged object is one of the context's
// moving objects.
void CZSnapSession::DropCollidingMatches() {
    if (!m_collision || !m_collisionOn || m_collision->GetMovingCount() < 1 || !ObjectAlive()) return;
    int32_t index = -1;
    for (int32_t i = 0; i < m_collision->GetMovingCount(); ++i)
        if (m_collision->GetMovingObject(i) == m_object) index = i;
    if (index < 0) return;
    // Each pass places the object at the pose that the remaining matches give and drops one match
    // if that collides, so the loop ends after at most as many passes as there are matches. It
    // also stops when the matches no longer change the pose.
    while (!m_matches.IsEmpty()) {
        CZVector3 position;
        CZOrientation orientation;
        bool positionChanged = false, orientationChanged = false;
        ComputeSnappedPose(true, position, positionChanged, orientation, orientationChanged);
        if (positionChanged && orientationChanged)
            m_collision->PlaceMoving(index, position, orientation);
        else if (orientationChanged)
            m_collision->PlaceMovingAtOwnPosition(index, orientation);
        else if (positionChanged)
            m_collision->PlaceMovingAt(index, position);
        else
            break;
        if (!m_collision->AnyCollision()) break;
        int32_t drop = m_matches.FindLastDroppable(0);
        // If no match is reported as droppable, the last one goes anyway; without this the loop
        // could not advance.
        if (drop < 0) drop = m_matches.GetCount() - 1;
        // Release has to come before RemoveAt, because afterwards the index names another match or
        // none.
        m_matches.ReleaseAt(drop);
        m_matches.RemoveAt(drop);
    }
}

// The binding does not depend on the pose flags: an object that already sits exactly on its target
// gets one too.
void CZSnapSession::GetSnapResult(bool withSticky, CZSnapResult& result) const {
    result.Clear();
    CZVector3 position;
    CZOrientation orientation;
    bool positionChanged = false, orientationChanged = false;
    ComputeSnappedPose(true, position, positionChanged, orientation, orientationChanged);
    if (positionChanged) result.SetPosition(position);
    if (orientationChanged) result.SetOrientation(orientation);
    if (!withSticky) return;
    for (const CZPosAlignMatch* m : m_matches) {
        if (!m || !m->IsWithin() || !m->IsSticky() || !m->GetTargetObject()) continue;
        if (m->GetKind() == zmatch::kPointOnPoint)
            result.SetStickyBinding(zsticky::kPoseCns, m->GetTargetObject(), m->GetTargetFace(),
                                    m->GetSnapDist(), m->GetUnsnapDist());
        else if (m->GetKind() == zmatch::kFaceOnFace)
            result.SetStickyBinding(zsticky::kContourCns, m->GetTargetObject(), m->GetTargetFace(),
                                    m->GetSnapDist(), m->GetUnsnapDist());
    }
}

void CZSnapSession::DrawMatches(CZDrawContext* drawContext, IZGraphPort3D& port, bool drawMoves,
                                const CZColor& color) const {
    if (m_matches.IsEmpty()) return;
    CZCamera* camera = nullptr;
    if (drawContext && drawContext->camera)
        camera = dynamic_cast<CZCamera*>(drawContext->camera->GetCameraObject());
    const CZFullKS* cameraPose = camera ? camera->GetKS() : nullptr;
    // The lift grows with the depth range of the view. With a tolerance of 0.001, near 1 and far
    // 10001, it is 1 and not 0.1. Without a camera pose the points are not lifted at all.
    float offset = 100.0f * m_tolerance;
    if (camera) offset = std::max(offset, 0.0001f * (camera->GetFar() - camera->GetNear()));
    // Every point is moved toward the viewer so that the overlay is not
    // hidden by the faces it lies on.
    auto lift = [&](const CZVector3& p) {
        if (!cameraPose) return p;
        CZVector3 toward;
        // In an orthographic view the direction to the viewer is the same for every point; in
        // perspective it differs from point to point.
        if (camera->IsOrthographic()) {
            toward = cameraPose->GetOrientationRef().GetZAxis();
        } else {
            toward = cameraPose->GetPosition() - p;
        }
        // A point exactly at the camera has no direction that could be normalised.
        if (toward.IsZero()) return p;
        toward.Normalize();
        return p + toward * offset;
    };
    auto vertex = [&port](const CZVector3& p) { port.Vertex3f(p.x, p.y, p.z); };

    port.SetPointSize(6.0f);
    port.SetColorV(color);
    port.SetLineStipple(4, 0xAAAA, false);
    // Several line matches can act together, as when a point goes to the crossing of two edges, so
    // their moves are summed for the extension lines below.
    CZVector3 lineMoves;
    for (const CZPosAlignMatch* m : m_matches)
        if (m && m->GetKind() == zmatch::kPointOnLine) lineMoves.Add(m->GetMove());
    for (const CZPosAlignMatch* m : m_matches) {
        if (!m) continue;
        if (drawMoves && m->NeedsMove()) {
            const CZVector3 a = lift(m->GetSourcePoint());
            const CZVector3 b = lift(m->GetSourcePoint() + m->GetMove());
            port.BeginPoints();
            vertex(a);
            vertex(b);
            port.End();
            port.BeginLines();
            vertex(a);
            vertex(b);
            port.End();
        }
        // Shows the dashed extension of an edge whose foot lies beyond its ends, from the midpoint
        // to the farther of this match's own foot and the point after all line moves, so that it
        // reaches the crossing.
        if (m->GetKind() == zmatch::kPointOnLine && !m->IsWithin()) {
            const CZVector3& from = m->GetTargetPoint();
            const CZVector3 own = m->GetSourcePoint() + m->GetMove();
            const CZVector3 all = m->GetSourcePoint() + lineMoves;
            const CZVector3 to = ZDistanceSquared(all, from) >= ZDistanceSquared(own, from) ? all : own;
            port.SetLineStipple(4, 0xAAAA, true);
            port.BeginLines();
            vertex(lift(from));
            vertex(lift(to));
            port.End();
            port.SetLineStipple(4, 0xAAAA, false);
        }
    }
    // Point size and stipple are put back for whatever is drawn next; the colour stays as set.
    port.SetPointSize(1.0f);
    port.SetLineStipple(1, 0xFFFF, false);
}

// Keeps the visible macro objects with at least one sticky target, each entered once per
// appearance in the input, in input order. The output is cleared first, so objects must not be a
// view of out.
void ZCollectSnapTargets(std::span<CZObject* const> objects, std::vector<CZObject*>& out) {
    out.clear();
    for (CZObject* object : objects) {
        if (!IsVisibleMacro(object)) continue;
        const CZMacroObjectInfo* info = InfoOf(object);
        if (!info) continue;
        for (int32_t j = 0; j < info->GetTargetCount(); ++j) {
            const CZSnapDescriptor* t = info->GetTarget(j);
            if (t && (t->GetFlags() & zsnap::kFlagSticky)) {
                out.push_back(object);
                break;
            }
        }
    }
}

void ZFilterBySnapType(std::span<CZObject* const> objects, const char* snapTypes,
                       std::vector<CZObject*>& out) {
    out.clear();
    CZStringPtrFArray types;
    // Null is treated as an empty text. The clean-up below runs from the end, so a removal does
    // not shift the pieces still to be tested.
    types.Split(snapTypes ? snapTypes : "", " ", -1);
    // Empty pieces (doubled blanks, an empty text) name nothing.
    for (int32_t i = types.GetCount() - 1; i >= 0; --i)
        if (!types[i] || types[i]->GetLength() == 0) types.RemoveAt(i);
    for (CZObject* object : objects) {
        if (!IsVisibleMacro(object)) continue;
        const CZMacroObjectInfo* info = InfoOf(object);
        if (info && ZSnapTypesIntersect(*info, types)) out.push_back(object);
    }
}

// Step reads these cached features for the candidates, so a candidate that moved or changed size
// is matched at its old place until this runs again. Hidden objects are skipped and keep what they
// had.
void ZCacheSnapBoxes(std::span<CZObject* const> objects) {
    for (CZObject* object : objects) {
        if (!IsVisibleMacro(object)) continue;
        CZMacroObjectInfo* info = InfoOf(object);
        if (!info) continue;
        CZBox3D box;
        ObstacleBox(*object, box);
        info->RebuildSnapGeometry(&box);
    }
}
