/*
 * Turns snap results into sticky constraints on an object's pose, reports what freedom such
 * constraints leave, and measures how far an object can move along its own axes before meeting an
 * obstacle. A session chooses a result, and applying it replaces, keeps or removes the old sticky
 * constraints and then drops the pose mixers left unused. Freedoms and free space are worked out
 * in the object's own frame, with free distances scaled back at the end. The free-space search
 * uses the collision marks stored on the objects as scratch state, so two searches over the same
 * objects must not overlap.
 */
#include "interaction/macro/MacroObjectOperations.h"

#include "animation/AnimationClassIds.h"
#include "animation/constraints/ContourCns.h"
#include "animation/constraints/PoseCns.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix4.h"
#include "foundation/values/TypedValue.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/SnapResult.h"
#include "interaction/snapping/SnapSession.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/Constraint.h"
#include "scene/processing/GroupCnsOffsets.h"
#include "scene/processing/PoseWriters.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/InteractionServices.h"
#include "scene/services/SchedulerServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

namespace {

CZMacroObjectInfo* InfoOf(const CZObject* object) {
    return object ? dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo()) : nullptr;
}

// Tests the object's flag byte as well as the info itself, so an info alone does not make an
// obstacle.
bool IsObstacleMacro(const CZObject* object) {
    const CZMacroObjectInfo* info = InfoOf(object);
    return object && object->HasMacroObjectInfoFlag() && info && info->IsObstacle();
}

// Ids of the group pose parameters.
constexpr CZParamID kPosition = 20002000;
constexpr CZParamID kOrientation = 20002004;
constexpr CZParamID kScale = 20002005;
constexpr CZParamID kPositionOrientation = 20002010;
constexpr CZParamID kPositionScale = 20002011;
constexpr CZParamID kAll = 20002013;

// Walks depth first through the constraints that read this object's pose, listing each held object
// before those attached to it. The output list doubles as the visited list: an object already in
// it is neither added nor entered again, which also ends most cycles long before the depth limit.
void CollectAttached(CZObject* object, std::vector<CZObject*>& out, int32_t depth) {
    CZFullKS* pose = object ? object->GetKS() : nullptr;
    // Chains of attached objects this deep are cycles of a broken scene.
    if (!pose || depth > 10000) return;
    out.reserve(out.size() + static_cast<size_t>(pose->GetOutputProcessors().GetCount()));
    const auto& readers = pose->GetInputProcessors();
    for (int32_t i = 0; i < readers.GetCount(); ++i) {
        CZEntity* e = readers[i];
        if (!e || !e->IsKindOf(zcid::kConstraint) || !e->IsKindOf(CZProcessor::kClassID)) continue;
        auto* cns = static_cast<CZConstraint*>(e);
        if (!cns->IsActive()) continue;
        CZFullKS* held = cns->GetConstrainedObject();
        if (!held || held == pose || held->GetOwnerCount() < 1) continue;
        auto* x = dynamic_cast<CZObject*>(held->GetOwnerAt(0));
        if (!x || x == object) continue;
        // A group's own parent can be held by a constraint reading the group; following it would
        // pull the container in as if it were attached to its content.
        if (object->IsCompositeObject() && object->HasParent(x)) continue;
        CZTypedValue freedom;
        // Codes from kFreedomFree upwards leave the position free, so such a constraint does not
        // carry the object along.
        if (cns->GetPositionFreedom(freedom) >= CZConstraint::kFreedomFree) continue;
        if (std::find(out.begin(), out.end(), x) != out.end()) continue;
        out.push_back(x);
        CollectAttached(x, out, depth + 1);
    }
}

// A point of the parent frame in the frame of a pose (position, rotation,
// scale): the rotation's inverse applied to the offset, divided by the
// scale per component (a zero component giving +-3.4028235e38).
CZVector3 IntoFrame(const CZVector3& point, const CZVector3& position, const CZOrientation& orientation,
                    const CZVector3& scale) {
    CZVector3 local;
    // The rotation is undone before the scale because the scale factors belong to the rotated
    // axes. With no rotation, position (1,0,0) and scale 2, the point (5,0,0) gives (4,0,0) / 2 =
    // (2,0,0).
    orientation.GetInverseRotated(point - position, local);
    CZVector3 out;
    out.SetComponentQuotient(local, scale);
    return out;
}

// The answers of the active constraints writing the pose's mixers: V
// emptied, code 3; a second answer with a kind empties V and gives 3.
template <typename Ask, typename Take>
int32_t CombineFreedoms(CZFullKS* pose, CZTypedValue& value, Ask ask, Take take) {
    value.ClearAndSetKind(CZValueKind::None);
    int32_t code = CZConstraint::kFreedomFree;
    bool answered = false;
    bool conflict = false;
    ZForEachMixerWriter(pose, zcid::kConstraint, [&](CZProcessor* p) {
        // After a conflict the remaining writers are still visited but do nothing, so the outcome
        // stays a conflict however many follow.
        if (conflict || !p->IsActive()) return;
        CZTypedValue answer;
        const int32_t c = ask(*static_cast<CZConstraint*>(p), answer);
        // A constraint that answers without a value is passed over, code included, and does not
        // count as an answer.
        if (answer.GetKind() == CZValueKind::None) return;
        // The test looks at the stored value, not only at the earlier answer: when take stored
        // nothing for the first answer, a later one replaces it and its code instead of
        // conflicting.
        if (answered && value.GetKind() != CZValueKind::None) {
            conflict = true;
            return;
        }
        answered = true;
        code = c;
        value.ClearAndSetKind(CZValueKind::None);
        take(c, answer);
    });
    if (conflict) {
        value.ClearAndSetKind(CZValueKind::None);
        return CZConstraint::kFreedomFree;
    }
    return code;
}

}  // namespace

CZProcessor* ZFindCurveCns(CZEntity* pose) {
    // The raised priority is tried first, so its curve constraint wins when both mixers have one.
    // A mixer without a curve constraint does not end the search.
    for (int32_t priority : {zmacro::kRaisedCurveMixerPriority, zmacro::kStickyMixerPriority}) {
        CZProcessor* mixer = ZFindPoseMixerOfPriority(pose, priority);
        if (!mixer) continue;
        if (CZProcessor* cns =
                static_cast<CZIOEntity*>(mixer)->GetOutputProcessor(zcid::kCurveCns, zparam::kNone))
            return cns;
    }
    return nullptr;
}

void ZCollectAttachedObjects(CZObject* object, std::vector<CZObject*>& out) {
    CollectAttached(object, out, 0);
}

// Adds a constraint without looking for existing sticky ones; ZApplySnapResult removes those
// before calling. Null comes back when either object lacks a pose or the constraint cannot be
// created, and nothing has been added to the world by then.
CZConstraint* ZCreateStickyPoseCns(IZFramework& framework, CZObject* reference, CZObject* object) {
    CZFullKS* pose = object ? object->GetKS() : nullptr;
    CZFullKS* referencePose = reference ? reference->GetKS() : nullptr;
    if (!pose || !referencePose) return nullptr;
    auto* cns = dynamic_cast<CZPoseCns*>(framework.Entities().CreateProcessor(zcid::kPoseCns));
    if (!cns) return nullptr;
    CZProcessor* mixer = framework.Animation().GetPoseMixer(pose, zmacro::kStickyMixerPriority, true);
    cns->Setup(referencePose, mixer, 1);
    cns->SetSticky(true);
    // The constraint joins the world lists last, once its reference, mixer and sticky state are
    // set.
    framework.WorldLists().AddProcessor(cns, true);
    return cns;
}

CZConstraint* ZCreateStickyContourCns(IZFramework& framework, CZObject* reference, CZObject* object,
                                      int32_t face, float snapDist, float unsnapDist) {
    CZFullKS* pose = object ? object->GetKS() : nullptr;
    // Unlike the pose constraint, this one is given the reference object itself, so the
    // reference's pose is not checked here.
    if (!pose || !reference) return nullptr;
    auto* cns = dynamic_cast<CZContourCns*>(framework.Entities().CreateProcessor(zcid::kContourCns));
    if (!cns) return nullptr;
    CZProcessor* mixer = framework.Animation().GetPoseMixer(pose, zmacro::kStickyMixerPriority, true);
    cns->Setup(pose, reference, mixer);
    cns->SetSolverMode(true);
    cns->SetUseOwnBounds(true);
    cns->SetKeepOffset(false);
    cns->SetFace(face);
    cns->SetPositionOnly(false);
    cns->SetThresholds(snapDist, unsnapDist);
    cns->SetSticky(true);
    framework.WorldLists().AddProcessor(cns, true);
    return cns;
}

void ZRemoveStickyCns(IZFramework& framework, CZObject* object) {
    CZFullKS* pose = object ? object->GetKS() : nullptr;
    if (!pose) return;
    // The constraints are gathered into a separate array first, so removing them does not disturb
    // the list being walked.
    CZProcessorPtrFArray sticky;
    ZCollectStickyCns(pose, sticky);
    for (CZProcessor* cns : sticky) framework.Scheduler().RemoveProcessor(cns);
    framework.Animation().RemoveUnusedPoseMixers(pose);
}

// Returns true only when a new sticky constraint was created. A result with a sticky kind replaces
// the old constraints whatever dropOld says; without one, dropOld decides whether the old ones are
// touched at all.
bool ZApplySnapResult(IZFramework& framework, CZObject* object, const CZSnapResult& result, bool dropOld) {
    CZFullKS* pose = object ? object->GetKS() : nullptr;
    if (!pose) return false;
    CZProcessorPtrFArray old;
    // Collected before anything new is created, so the new constraint cannot end up among those
    // removed below.
    ZCollectStickyCns(pose, old);
    bool made = false;
    if (result.GetStickyKind() != zsticky::kNone) {
        // The old constraints go before the new one is built, so they do not hold the pose against
        // it. They are gone even when no new constraint results.
        for (CZProcessor* cns : old) framework.Scheduler().RemoveProcessor(cns);
        int32_t kind = 0, face = 0;
        CZObject* reference = nullptr;
        float snapDist = 0.0f, unsnapDist = 0.0f;
        result.GetStickyBinding(kind, reference, face, snapDist, unsnapDist);
        CZConstraint* cns = nullptr;
        if (kind == zsticky::kPoseCns)
            cns = ZCreateStickyPoseCns(framework, reference, object);
        else if (kind == zsticky::kContourCns)
            cns = ZCreateStickyContourCns(framework, reference, object, face, snapDist, unsnapDist);
        made = cns != nullptr;
        if (cns && (result.IsPositionSet() || result.IsOrientationSet())) {
            // Equal values are not written again, which spares the pose a needless change.
            if (result.IsPositionSet() && !result.GetPosition().IsEqual(pose->GetPosition()))
                pose->SetPosition(result.GetPosition());
            if (result.IsOrientationSet() && !result.GetOrientation().IsEqual(pose->GetOrientationRef()))
                pose->SetOrientation(result.GetOrientation());
            // Must follow the pose writes: the constraint was set up while the object stood at its
            // old place, and capturing again makes it hold the snapped place.
            cns->RecaptureAll();
        }
    } else if (dropOld) {
        for (CZProcessor* p : old) {
            if (result.IsRestore()) {
                // A restoring result keeps the old constraints: their solver starts afresh, and
                // those that were switched off are enabled again.
                static_cast<CZConstraint*>(p)->ResetSolver();
                if (!p->IsActive()) framework.Scheduler().EnableProcessor(p);
            } else {
                framework.Scheduler().RemoveProcessor(p);
            }
        }
    }
    // Runs after every branch, because only now is it settled which mixers still have a constraint
    // writing to them.
    framework.Animation().RemoveUnusedPoseMixers(pose);
    return made;
}

// Recomputes the children's offsets against a new group pose so that the children stay where they
// are while the group's pose changes. The new pose comes from the arguments and is not read from
// the group, so the call does not depend on the group having taken it yet.
void ZUpdateGroupCnsOffsets(CZFullKS* pose, const CZVector3& position, const CZOrientation& orientation,
                            const CZVector3& scale, CZParamID id) {
    // Each of these ids changes the relative positions, since a turned or rescaled group also sees
    // its children elsewhere in its frame. Relative orientations and scale factors are recomputed
    // only for ids that include that part.
    const bool positions = id == kPosition || id == kOrientation || id == kScale ||
                           id == kPositionOrientation || id == kPositionScale || id == kAll;
    if (!pose || !positions || pose->GetOwnerCount() < 1) return;
    auto* group = dynamic_cast<CZCompositeObject*>(pose->GetOwnerAt(0));
    // The world is a composite too, but its children are not carried by group offsets here.
    if (!group || group->IsWorld()) return;
    const bool orientations = id == kOrientation || id == kPositionOrientation || id == kAll;
    const bool scales = id == kScale || id == kPositionScale || id == kAll;
    CZOrientation inverse;
    inverse.SetInverse(orientation);
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        CZObject* child = group->GetChildAt(i);
        CZFullKS* childPose = child ? child->GetKS() : nullptr;
        auto* cns = dynamic_cast<IZGroupCnsOffsets*>(ZFindGroupCns(childPose));
        if (!cns) continue;
        // For an unrotated group at (10,0,0) with scale 2, a child at (14,0,0) gets the relative
        // position (2,0,0).
        cns->SetRelPosition(IntoFrame(childPose->GetPosition(), position, orientation, scale));
        if (orientations) {
            CZOrientation offset;
            // Group inverse times child orientation gives the child's turn as seen from the group;
            // a child turned like the group gets the identity.
            offset.SetProduct(inverse, childPose->GetOrientationRef());
            cns->SetRelOrientation(offset);
        }
        if (scales) {
            CZVector3 factors;
            factors.SetComponentQuotient(childPose->GetScale(), scale);
            cns->SetScaleFactors(factors);
        }
    }
}

// Gives the constraints' answer relative to the object's present orientation. For codes other than
// fixed and partial, the code is returned while the value stays empty.
int32_t ZGetStickyOrientationFreedom(CZFullKS* pose, CZTypedValue& value) {
    if (!pose) {
        value.ClearAndSetKind(CZValueKind::None);
        return CZConstraint::kFreedomFree;
    }
    return CombineFreedoms(
        pose, value, [](CZConstraint& c, CZTypedValue& v) { return c.GetOrientationFreedom(v); },
        [&](int32_t code, const CZTypedValue& answer) {
            if (code == CZConstraint::kFreedomFixed) {
                if (const CZOrientation* o = answer.GetOri()) {
                    CZOrientation local;
                    // The wanted orientation is expressed from the current one, so a pose already
                    // there yields the identity.
                    local.SetInverse(pose->GetOrientationRef());
                    local.Multiply(*o);
                    value.SetOri(local);
                }
            } else if (code == CZConstraint::kFreedomPartial) {
                if (const CZVector3* axis = answer.GetVct3()) {
                    CZVector3 local;
                    // An axis is a direction, so only the rotation is undone.
                    pose->GetOrientationRef().GetInverseRotated(*axis, local);
                    value.SetVct3(local);
                }
            }
        });
}

int32_t ZGetStickyPositionFreedom(CZFullKS* pose, CZTypedValue& value) {
    if (!pose) {
        value.ClearAndSetKind(CZValueKind::None);
        return CZConstraint::kFreedomFree;
    }
    CZMatrix4 inverse;
    pose->GetInverseMatrix(inverse);
    return CombineFreedoms(
        pose, value, [](CZConstraint& c, CZTypedValue& v) { return c.GetPositionFreedom(v); },
        [&](int32_t code, const CZTypedValue& answer) {
            if (code == CZConstraint::kFreedomFixed) {
                if (const CZVector3* p = answer.GetVct3()) {
                    CZVector3 local;
                    // A fixed answer is a point, so the full inverse matrix applies, with position
                    // and scale; the partial case below holds a direction and is only rotated
                    // back.
                    local.SetTransformedPoint(*p, inverse);
                    value.SetVct3(local);
                }
            } else if (code == CZConstraint::kFreedomPartial) {
                if (const CZVector3* d = answer.GetVct3()) {
                    CZVector3 local;
                    pose->GetOrientationRef().GetInverseRotated(*d, local);
                    value.SetVct3(local);
                }
            } else if (code == CZConstraint::kFreedomInPlane || code == CZConstraint::kFreedomFree) {
                if (const CZBox3D* box = answer.GetBox()) {
                    CZVector3 a, b;
                    a.SetTransformedPoint(box->min, inverse);
                    b.SetTransformedPoint(box->max, inverse);
                    CZBox3D local;
                    // Rotation can swap the corners' order, so minimum and maximum are taken anew.
                    // After a half turn about z at the origin, x from 1 to 3 becomes -1 and -3 and
                    // is stored as -3 to -1.
                    local.min = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
                    local.max = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
                    value.SetBox(local);
                }
            }
        });
}

bool ZFreeSpaceAlongAxes(CZObject* object, std::span<CZObject* const> candidates, float margin,
                         CZVector3& negative, CZVector3& positive) {
    // An entry left at kNoLimit means that no obstacle was found in that direction. The outputs
    // are set before the early return, so they are defined even when the function gives false.
    negative = {zmacro::kNoLimit, zmacro::kNoLimit, zmacro::kNoLimit};
    positive = negative;
    CZFullKS* pose = object ? object->GetKS() : nullptr;
    if (!object || !object->IsVisible() || !IsObstacleMacro(object) || !pose) return false;

    const CZVector3& scale = pose->GetScale();
    CZVector3 e;
    // The margin is a length outside the object's frame, while the limits are compared inside it.
    // A margin of 0.1 with scale 2 or -2 becomes 0.05.
    e.SetComponentQuotient({margin, margin, margin}, scale);
    e.Abs();

    // Mark the obstacle candidates; one held by a marked object counts once.
    for (CZObject* c : candidates) {
        if (!c) continue;
        c->SetCollisionMark(c->IsVisible() && c->GetKS() && IsObstacleMacro(c));
    }
    // Nested candidates are gathered first and unmarked afterwards, so the ancestor tests all see
    // the same marks and the list order has no influence.
    std::vector<CZObject*> nested;
    for (CZObject* c : candidates)
        if (c && c->HasCollisionMark() && c->HasMarkedAncestor()) nested.push_back(c);
    for (CZObject* c : nested) c->SetCollisionMark(false);

    // The object's group is lifted out.
    std::vector<CZObject*> group;
    // Attached objects move along with the object, so they must not count as obstacles to it.
    // Their own boxes still limit the movement through the members below.
    ZCollectAttachedObjects(object, group);
    group.push_back(object);
    for (CZObject* m : group) m->SetCollisionMark(false);

    struct Obstacle {
        const CZFullKS* pose;
        CZBox3D box;
    };
    std::vector<Obstacle> obstacles;
    for (CZObject* c : candidates) {
        if (!c || !c->HasCollisionMark() || !c->GetKS()) continue;
        // The box is kept with its pose because it is in the obstacle's own frame and means
        // nothing without it.
        Obstacle o{c->GetKS(), {}};
        c->GetBoundingBox(2, o.box);
        if (!o.box.IsEmpty()) obstacles.push_back(o);
    }
    struct Member {
        CZObject* object;
        CZBox3D box;
    };
    std::vector<Member> members;
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
        CZObject* m = *it;
        // An attached object that is hidden or is no obstacle itself travels along without
        // limiting the group.
        if (!m->IsVisible() || !IsObstacleMacro(m) || !m->GetKS()) continue;
        Member member{m, {}};
        m->GetBoundingBox(2, member.box);
        if (!member.box.IsEmpty()) members.push_back(member);
    }

    CZMatrix4 inverse;
    pose->GetInverseMatrix(inverse);
    for (const Member& m : members) {
        CZMatrix4 toObject;
        // Leads from the member's frame through its matrix and then into the moved object's frame,
        // where all members are compared on the same axes.
        toObject.SetProduct(m.object->GetKS()->GetMatrix(), inverse);
        CZBox3D box;
        ZTransformBoxByMatrix(m.box, toObject, box);
        if (box.IsEmpty()) continue;
        // The limits start open again for each member, as they are obstacle positions for that
        // member's box; only the resulting distances are combined across members.
        CZVector3 lo{-zmacro::kNoLimit, -zmacro::kNoLimit, -zmacro::kNoLimit};
        CZVector3 hi{zmacro::kNoLimit, zmacro::kNoLimit, zmacro::kNoLimit};
        for (const Obstacle& o : obstacles)
            ZUpdateFreeSpaceLimits(*pose, *o.pose, o.box, box.min, box.max, e, lo, hi);
        for (int32_t k = 0; k < 3; ++k) {
            // Distances in the object's frame are multiplied by the scale's size to become real
            // lengths. With scale 2, a box ending at 1 and a limit at 4, the free way is 2 * (4 -
            // 1) = 6. The smallest over the members wins, since the group stops as soon as one of
            // them does.
            const float s = std::fabs(scale[k]);
            if (hi[k] < zmacro::kNoLimit) positive[k] = std::min(positive[k], s * (hi[k] - box.max[k]));
            if (lo[k] > -zmacro::kNoLimit) negative[k] = std::min(negative[k], s * (box.min[k] - lo[k]));
        }
    }
    // The marks live on the objects, so they are cleared to keep them from reaching later code
    // that reads them.
    for (CZObject* c : candidates)
        if (c) c->SetCollisionMark(false);
    return true;
}

IZCurveCnsFreeSpace* CZRoomPlanningServices::FindCurveCns(const CZFullKS* pose) {
    // The search takes a non-const entity, hence the cast. Null also results when the constraint
    // found does not offer the free-space interface.
    return dynamic_cast<IZCurveCnsFreeSpace*>(ZFindCurveCns(const_cast<CZFullKS*>(pose)));
}

bool CZRoomPlanningServices::FreeSpaceAlongAxes(CZObject* object, float snapDistance, CZVector3& negative,
                                                CZVector3& positive) {
    IZFramework* framework = object ? object->GetFramework() : nullptr;
    const CZTypedFArray<CZObject*>* list =
        framework ? framework->Interaction().GetMacroObjectList() : nullptr;
    // Without a framework or a list the candidates stay empty; a visible obstacle object with a
    // pose then still gives true, with no limit in either direction.
    std::span<CZObject* const> candidates;
    if (list) candidates = list->GetItems();
    return ZFreeSpaceAlongAxes(object, candidates, snapDistance, negative, positive);
}

namespace {

// One snap session for the page's sticky-constraint commands.
class CZPageSnapSession final : public IZSnapSession {
public:
    // The snap distance is read once, when the session is created; the other calls of this class
    // do not read it again.
    explicit CZPageSnapSession(IZFramework& framework) { m_session.ReadSnapDistance(framework); }

    void SetObject(CZObject* object) override { m_session.SetObject(object); }
    void SetCandidates(std::span<CZObject* const> candidates) override {
        m_session.SetCandidates(candidates);
    }
    // A zero movement looks for matches at the place where the object already stands.
    void StepInPlaceSticky() override { m_session.Step({0.0f, 0.0f, 0.0f}, true); }
    bool ChooseBestMatch() override {
        // Fills the stored result that IsStickyInPlace and ApplyResult read, so this call has to
        // come before them. The return value tells only whether there were matches.
        m_session.GetSnapResult(true, m_result);
        return !m_session.GetMatches().IsEmpty();
    }
    bool IsStickyInPlace() const override {
        // True when applying the result would tie the object to a reference without moving or
        // turning it.
        return !m_result.IsPositionSet() && !m_result.IsOrientationSet() &&
               m_result.GetStickyKind() != zsticky::kNone;
    }
    bool ApplyResult(IZFramework& framework, CZObject* object) override {
        // Passing true lets a result without a sticky kind act on the old constraints too,
        // removing them or, for a restoring result, reviving them.
        return ZApplySnapResult(framework, object, m_result, true);
    }
    void Reset() override {
        m_session.Reset();
        // The result is held apart from the session, so it needs its own clearing; otherwise the
        // previous choice could be applied to the next object.
        m_result.Clear();
    }

private:
    CZSnapSession m_session;
    CZSnapResult m_result;
};

}  // namespace

std::unique_ptr<IZSnapSession> CZSnapServices::CreateSession(IZFramework& framework) {
    // The caller owns the session, and its object, candidates and result are separate from those
    // of other sessions.
    return std::make_unique<CZPageSnapSession>(framework);
}

void CZSnapServices::CollectSnapTargets(const CZTypedFArray<CZObject*>& macroObjects,
                                        std::vector<CZObject*>& out) {
    ZCollectSnapTargets(macroObjects.GetItems(), out);
}

void CZSnapServices::CacheSnapBoxes(std::span<CZObject* const> targets) {
    ZCacheSnapBoxes(targets);
}

void CZSnapServices::FilterBySnapType(std::span<CZObject* const> targets, CZObject* object,
                                      std::vector<CZObject*>& out) {
    // Null for an object without this kind of info, which is why the text is chosen conditionally
    // below.
    const CZMacroObjectInfo* info = InfoOf(object);
    ZFilterBySnapType(targets, info ? info->GetSnapTypesText() : "", out);
}

void CZSnapServices::RemoveStickyCns(IZFramework& framework, CZObject* object) {
    ZRemoveStickyCns(framework, object);
}
