/*
 * Finds how far a group of moving objects can be shifted or turned before it hits an obstacle, and
 * marks the objects that collide. Each object gets a tree of oriented boxes stored relative to
 * their parent box, so a trial pose only re-places the tree and leaves the scene object alone.
 * Moving objects are added first, because the obstacles are gathered with them in hand. The fits
 * then place the moving trees, ask whether anything collides and narrow the answer by halving.
 * They leave the trees at the last trial, which need not be the result, so place them again before
 * testing further.
 */
#include "interaction/snapping/CollisionContext.h"

#include "foundation/containers/FlexArray.h"
#include "foundation/math/Matrix3.h"
#include "foundation/runtime/Result.h"
#include "foundation/text/Words.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/macro/MacroObjectLookups.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/services/InteractionServices.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Compared with the squared length of a cross product of two unit axes, so it drops edge pairs
// whose sine is below about 1e-5.
constexpr float kDegenerateCross = 1e-10f;
// The translation fits probe in steps of this many tolerances before they halve: a tolerance of
// 0.1 gives steps of 10.
constexpr float kStepFactor = 100.0f;

// Null when the object is null, lacks the flag, or carries an info of another type, so callers
// need only one test.
CZMacroObjectInfo* InfoOf(const CZObject* object) {
    if (!object || !object->HasMacroObjectInfoFlag()) return nullptr;
    return dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
}

bool HasObstacleInfo(const CZObject* object) {
    const CZMacroObjectInfo* info = InfoOf(object);
    return info && info->IsObstacle();
}

bool IsMacroObject(const CZObject* object) {
    return object && object->HasMacroObjectInfoFlag();
}

// Half the length of the box's shadow on the axis, which must have unit length. For half extents
// 2, 1, 1 and an axis at 45 degrees between the first two box axes this is 0.707 * 2 + 0.707 * 1,
// about 2.12.
float Radius(const CZVector3& axis, const CZOBBNode& node) {
    float r = 0.0f;
    for (int32_t k = 0; k < 3; ++k) r += std::fabs(axis.Dot(node.GetAxis(k))) * node.GetHalfExtent(k);
    return r;
}

bool Overlaps(const CZOBBNode* a, const CZOBBNode* b, float tolerance) {
    return a && b && a->Overlaps(*b, tolerance);
}

CZOrientation AxisAngle(const CZVector3& axis, float angle) {
    CZOrientation o;
    o.SetFromAxisAngle(axis, angle);
    return o;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

bool ZIsCollisionExempt(const CZObject* object) {
    // Null counts as exempt, so callers can pass a child pointer unchecked. A macro object takes
    // part only if its info says obstacle, and even then a unit object must be visible. A
    // composite that is no macro object is not exempt, whatever its visibility.
    if (!object) return true;
    if (IsMacroObject(object) && !HasObstacleInfo(object)) return true;
    return object->IsUnitObject() && !object->IsVisible();
}

// The nearest macro object on the way down decides for its whole subtree: one that is no obstacle
// hides any obstacle nested inside it. Plain unit objects answer false, and plain composites ask
// their children in turn.
bool ZHasObstaclePart(const CZObject* object) {
    if (!object) return false;
    if (IsMacroObject(object)) return HasObstacleInfo(object);
    if (object->IsUnitObject()) return false;
    const CZCompositeObject* composite = const_cast<CZObject*>(object)->AsComposite();
    if (!composite) return false;
    for (int32_t i = 0; i < composite->GetChildCount(); ++i)
        if (ZHasObstaclePart(composite->GetChildAt(i))) return true;
    return false;
}

// The box is in the object's own coordinates, before its pose and scale; SetBox applies both. A
// unit object without a local box leaves the result empty.
void ZGetObstacleBox(CZObject* object, CZBox3D& out) {
    out.SetEmpty();
    if (!object) return;
    if (object->IsUnitObject()) {
        if (const CZBox3D* box = object->GetLocalBBox()) out = *box;
        return;
    }
    object->GetBoundingBox(2, out);
}

bool ZIsSeparatingAxis(const CZVector3& axis, const CZVector3& d, const CZOBBNode& a, const CZOBBNode& b,
                       float tolerance) {
    const float distance = std::fabs(axis.Dot(d));
    return distance >= tolerance && distance + tolerance > Radius(axis, a) + Radius(axis, b);
}

// Separating axis test for two placed, non-empty boxes: three face axes of each, then the nine
// cross products of their edges. One separating axis is enough to answer false; true means that
// none of the tested axes separates them. Centres closer than the tolerance count as overlapping
// straight away.
bool ZOBBOverlap(const CZOBBNode& a, const CZOBBNode& b, float tolerance) {
    const CZVector3 d = b.GetWorldCentre() - a.GetWorldCentre();
    if (tolerance * tolerance > d.LengthSquared()) return true;
    for (int32_t i = 0; i < 3; ++i)
        if (ZIsSeparatingAxis(a.GetAxis(i), d, a, b, tolerance)) return false;
    for (int32_t i = 0; i < 3; ++i)
        if (ZIsSeparatingAxis(b.GetAxis(i), d, a, b, tolerance)) return false;
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            CZVector3 axis;
            axis.SetCross(a.GetAxis(i), b.GetAxis(j));
            const float length2 = axis.LengthSquared();
            // Nearly parallel edges give a cross product close to zero, which cannot be scaled to
            // unit length reliably. The face axes already cover that arrangement.
            if (length2 < kDegenerateCross) continue;
            axis = axis * (1.0f / std::sqrt(length2));
            if (ZIsSeparatingAxis(axis, d, a, b, tolerance)) return false;
        }
    }
    return true;
}

// Descends both trees together and prunes as soon as two enclosing boxes are apart. A node with
// children only bounds them, so its own overlap is no hit; a collision needs two overlapping nodes
// without children.
bool ZOBBTreesOverlap(const CZOBBNode& a, const CZOBBNode& b, float tolerance) {
    if (!ZOBBOverlap(a, b, tolerance)) return false;
    if (a.HasChildren()) {
        for (int32_t i = 0; i < a.GetChildCount(); ++i) {
            const CZOBBNode& childA = a.GetChild(i);
            // Empty nodes stand for exempt or sizeless children and hold no placed axes, so they
            // must be left out before the box test.
            if (childA.IsEmpty()) continue;
            if (!b.HasChildren()) {
                if (ZOBBTreesOverlap(childA, b, tolerance)) return true;
                continue;
            }
            for (int32_t j = 0; j < b.GetChildCount(); ++j) {
                const CZOBBNode& childB = b.GetChild(j);
                if (!childB.IsEmpty() && ZOBBTreesOverlap(childA, childB, tolerance)) return true;
            }
        }
        return false;
    }
    if (b.HasChildren()) {
        for (int32_t j = 0; j < b.GetChildCount(); ++j) {
            const CZOBBNode& childB = b.GetChild(j);
            if (!childB.IsEmpty() && ZOBBTreesOverlap(a, childB, tolerance)) return true;
        }
        return false;
    }
    return true;
}

// The result is not null even for a null object or one without a pose; such a tree is simply empty
// and collides with nothing.
std::unique_ptr<CZOBBNode> ZCreateOBBTree(CZObject* object) {
    auto node = std::make_unique<CZOBBNode>();
    node->BuildForObject(object);
    return node;
}

// ---------------------------------------------------------------------------
// CZOBBNode

void CZOBBNode::SetEmpty() {
    // A negative first half extent is the mark of an empty box. SetBox and SetPlacedBox store
    // absolute values, so a real box cannot be mistaken for one.
    m_half[0] = -1.0f;
    m_half[1] = m_half[2] = 0.0f;
    FreeChildren();
}

void CZOBBNode::FreeChildren() {
    m_children.reset();
    m_childCount = 0;
}

// Building against the object's own pose makes the root offset relative to the object's position
// and orientation. That is why Place can later be given a trial pose of the object itself rather
// than one of its box centre.
void CZOBBNode::BuildForObject(CZObject* object) {
    SetEmpty();
    if (!object || !object->GetKS()) return;
    const CZFullKS& pose = *object->GetKS();
    const CZOrientation orientation = pose.GetOrientation();
    const CZVector3 position = pose.GetPosition();
    Build(object, position, orientation);
    Place(position, orientation);
}

void CZOBBNode::Build(CZObject* object, const CZVector3& parentPosition,
                      const CZOrientation& parentOrientation) {
    SetEmpty();
    // An exempt object stays an empty node instead of being dropped, so the child nodes keep the
    // same indices as the composite's children.
    if (ZIsCollisionExempt(object)) return;
    if (object->IsUnitObject())
        BuildLeaf(object, parentPosition, parentOrientation);
    else
        BuildComposite(object, parentPosition, parentOrientation);
}

// Stores the box relative to the parent frame and returns its centre in the space of the poses,
// which the composite then hands to its children as their parent position. Without a pose the node
// stays empty and the parent position is passed through. The object's pose and the parent frame
// must be expressed in the same space.
CZVector3 CZOBBNode::SetBox(CZObject* object, const CZVector3& parentPosition,
                            const CZOrientation& parentOrientation) {
    SetEmpty();
    const CZFullKS* pose = object ? object->GetKS() : nullptr;
    if (!pose) return parentPosition;
    CZBox3D box;
    ZGetObstacleBox(object, box);
    CZVector3 centre = box.GetCenter();
    pose->TransformPointInPlace(centre);
    // Undoing the parent's turn here lets Place rebuild the centre and the axes under a new parent
    // pose without consulting the object again.
    parentOrientation.GetInverseRotated(centre - parentPosition, m_offset);
    m_relative.SetInverse(parentOrientation);
    m_relative.Multiply(pose->GetOrientationRef());
    if (box.IsEmpty()) return centre;
    const CZVector3 size = box.GetSize();
    const CZVector3& scale = pose->GetScale();
    // A mirrored object has a negative scale, so the absolute value is taken: a size of 4 with a
    // scale of -1.5 gives a half extent of 3.
    const float half[3] = {std::fabs(size.x * 0.5f * scale.x), std::fabs(size.y * 0.5f * scale.y),
                           std::fabs(size.z * 0.5f * scale.z)};
    // Only a box reduced to a point is dropped; one that is flat in one or two directions still
    // takes part.
    if (half[0] == 0.0f && half[1] == 0.0f && half[2] == 0.0f) return centre;
    std::copy(half, half + 3, m_half);
    return centre;
}

void CZOBBNode::BuildLeaf(CZObject* object, const CZVector3& parentPosition,
                          const CZOrientation& parentOrientation) {
    SetBox(object, parentPosition, parentOrientation);
}

void CZOBBNode::BuildComposite(CZObject* object, const CZVector3& parentPosition,
                               const CZOrientation& parentOrientation) {
    const CZVector3 centre = SetBox(object, parentPosition, parentOrientation);
    if (IsEmpty()) return;
    const CZCompositeObject* composite = object->AsComposite();
    if (!composite || composite->GetChildCount() == 0) return;
    bool anyPart = false;
    for (int32_t i = 0; i < composite->GetChildCount() && !anyPart; ++i)
        anyPart = ZHasObstaclePart(composite->GetChildAt(i));
    // With no obstacle inside, the composite's own box stays childless and stands for the whole
    // object in the overlap test. Once one child has an obstacle part, every child gets a node and
    // the composite's box only bounds them.
    if (!anyPart) return;
    const CZOrientation& orientation = object->GetKS()->GetOrientationRef();
    m_childCount = composite->GetChildCount();
    m_children = std::make_unique<CZOBBNode[]>(static_cast<size_t>(m_childCount));
    for (int32_t i = 0; i < m_childCount; ++i)
        m_children[static_cast<size_t>(i)].Build(composite->GetChildAt(i), centre, orientation);
}

// Turns the stored offset and orientation by the parent's and passes the resulting frame on to the
// children. With a position of (5, 0, 0), an offset of (1, 0, 0) and a quarter turn taking x to y,
// the centre lands at (5, 1, 0). Each call starts from the stored relative values, so repeated
// trials do not add up.
void CZOBBNode::Place(const CZVector3& position, const CZOrientation& orientation) {
    if (IsEmpty()) return;
    CZVector3 turned;
    orientation.GetRotated(m_offset, turned);
    m_centre = position + turned;
    CZOrientation world;
    world.SetProduct(orientation, m_relative);
    const CZMatrix3& matrix = world.GetMatrix();
    for (int32_t i = 0; i < 3; ++i) m_axes[i] = matrix.GetColumn(i);
    for (int32_t i = 0; i < m_childCount; ++i) m_children[static_cast<size_t>(i)].Place(m_centre, world);
}

// Makes a single box without an object. The orientation goes into the relative part, so a later
// Place turns the box on top of it.
void CZOBBNode::SetPlacedBox(const CZVector3& centre, const CZOrientation& orientation,
                             const CZVector3& half) {
    SetEmpty();
    m_offset = {0.0f, 0.0f, 0.0f};
    m_relative = orientation;
    for (int32_t i = 0; i < 3; ++i) m_half[i] = std::fabs(half[i]);
    Place(centre, CZOrientation{});
}

bool CZOBBNode::Overlaps(const CZOBBNode& other, float tolerance) const {
    // An empty node skips Place, so its centre and axes mean nothing and must not reach the axis
    // tests.
    if (IsEmpty() || other.IsEmpty()) return false;
    return ZOBBTreesOverlap(*this, other, tolerance);
}

// ---------------------------------------------------------------------------
// CZCollisionContext: sets

void CZCollisionContext::ReadTolerance(IZFramework& framework) {
    m_tolerance = framework.Interaction().GetSnapDistance();
}

// Object, tree and base position share one index across three lists, which must grow and shrink
// together. The base position is only a slot until SetBasePositions fills it. Null is ignored, but
// an object added twice gets two entries.
void CZCollisionContext::AddMovingObject(CZObject* object) {
    if (!object) return;
    m_moving.push_back(object);
    m_movingTrees.push_back(ZCreateOBBTree(object));
    m_basePositions.push_back(std::make_unique<CZVector3>());
}

// Erases the same index from all three lists; the entries behind it move down by one, so indices
// kept by a caller no longer fit.
void CZCollisionContext::RemoveMovingObject(int32_t index) {
    if (index < 0 || index >= GetMovingCount()) return;
    const auto at = static_cast<std::ptrdiff_t>(index);
    m_moving.erase(m_moving.begin() + at);
    m_movingTrees.erase(m_movingTrees.begin() + at);
    m_basePositions.erase(m_basePositions.begin() + at);
}

// Replaces the former obstacles. Each tree is placed at the pose its object has now and is not
// placed again by the fits, so call this again after an obstacle has moved.
void CZCollisionContext::SetObstacles(std::span<CZObject* const> objects) {
    FreeObstacleTrees();
    for (CZObject* object : objects) {
        if (!object) continue;
        m_obstacles.push_back(object);
        m_obstacleTrees.push_back(ZCreateOBBTree(object));
    }
}

void CZCollisionContext::RefreshObstacles(IZFramework& framework) {
    // Without moving objects there is nothing to test, so old obstacles are dropped rather than
    // kept with outdated poses.
    if (m_moving.empty()) {
        FreeObstacleTrees();
        return;
    }
    std::vector<CZObject*> topLevel, candidates;
    if (const CZTypedFArray<CZObject*>* list = framework.Interaction().GetMacroObjectList())
        ZCollectTopLevelMacroObjects(list->GetItems(), topLevel);
    ZCollectObstacleCandidates(topLevel, m_moving, candidates);
    SetObstacles(candidates);
}

void CZCollisionContext::FreeObstacleTrees() {
    m_obstacleTrees.clear();
    m_obstacles.clear();
}

void CZCollisionContext::FreeMovingTrees() {
    m_movingTrees.clear();
    m_basePositions.clear();
    m_moving.clear();
}

void CZCollisionContext::FreeAllTrees() {
    FreeObstacleTrees();
    FreeMovingTrees();
}

CZObject* CZCollisionContext::GetMovingObject(int32_t i) const {
    return i >= 0 && i < GetMovingCount() ? m_moving[static_cast<size_t>(i)] : nullptr;
}

CZObject* CZCollisionContext::GetObstacleObject(int32_t i) const {
    return i >= 0 && i < GetObstacleCount() ? m_obstacles[static_cast<size_t>(i)] : nullptr;
}

const CZOBBNode* CZCollisionContext::GetMovingTree(int32_t i) const {
    return i >= 0 && i < GetMovingCount() ? m_movingTrees[static_cast<size_t>(i)].get() : nullptr;
}

const CZOBBNode* CZCollisionContext::GetObstacleTree(int32_t i) const {
    return i >= 0 && i < GetObstacleCount() ? m_obstacleTrees[static_cast<size_t>(i)].get() : nullptr;
}

const CZVector3* CZCollisionContext::GetBasePosition(int32_t i) const {
    return i >= 0 && i < GetMovingCount() ? m_basePositions[static_cast<size_t>(i)].get() : nullptr;
}

// ---------------------------------------------------------------------------
// Placing and testing

void CZCollisionContext::PlaceMovingAtOwnPosition(int32_t index, const CZOrientation& orientation) {
    const CZObject* object = GetMovingObject(index);
    if (!object || !object->GetKS()) return;
    PlaceMoving(index, object->GetKS()->GetPosition(), orientation);
}

// Moves only the collision tree; the scene object keeps its pose. An index out of range is
// ignored.
void CZCollisionContext::PlaceMoving(int32_t index, const CZVector3& position,
                                     const CZOrientation& orientation) {
    if (index < 0 || index >= GetMovingCount()) return;
    m_movingTrees[static_cast<size_t>(index)]->Place(position, orientation);
}

void CZCollisionContext::PlaceMovingAt(int32_t index, const CZVector3& position) {
    const CZObject* object = GetMovingObject(index);
    if (!object || !object->GetKS()) return;
    PlaceMoving(index, position, object->GetKS()->GetOrientationRef());
}

// The positions are the start positions in the order of the moving list, and the move is added to
// them, not to the last trial. If the counts differ, the trees stay where they are.
void CZCollisionContext::PlaceAllTranslated(std::span<const CZVector3> positions, const CZVector3& move) {
    if (!CountsMatch(positions.size())) return;
    for (int32_t i = 0; i < GetMovingCount(); ++i) PlaceMovingAt(i, positions[static_cast<size_t>(i)] + move);
}

// Applies the rotation in front of each start orientation. With turnPositions the start positions
// also swing around the pivot: (2, 0, 0) about (1, 0, 0), by a quarter turn taking x to y, goes to
// (1, 1, 0). Without it, each object turns in place at its current position and the given
// positions are not used.
void CZCollisionContext::PlaceAllRotated(std::span<const CZVector3> positions,
                                         std::span<const CZOrientation> orientations, bool turnPositions,
                                         const CZVector3& pivot, const CZOrientation& rotation) {
    if (!CountsMatch(positions.size()) || !CountsMatch(orientations.size())) return;
    for (int32_t i = 0; i < GetMovingCount(); ++i) {
        const CZObject* object = m_moving[static_cast<size_t>(i)];
        if (!object->GetKS()) continue;
        CZOrientation turned;
        turned.SetProduct(rotation, orientations[static_cast<size_t>(i)]);
        CZVector3 position = object->GetKS()->GetPosition();
        if (turnPositions) rotation.RotateAboutPoint(positions[static_cast<size_t>(i)], pivot, position);
        PlaceMoving(i, position, turned);
    }
}

// Tests moving trees against obstacles only; overlaps among the moving objects do not stop a fit.
bool CZCollisionContext::AnyCollision() const {
    for (const auto& moving : m_movingTrees)
        for (const auto& obstacle : m_obstacleTrees)
            if (Overlaps(moving.get(), obstacle.get(), m_tolerance)) return true;
    return false;
}

// Tests the trees where they were last placed, which may differ from the objects' poses. The first
// pass sets or clears each flag by the obstacles alone; the full pass then only adds collisions
// between moving objects. The order matters, because the first pass would wipe out what the second
// one found.
void CZCollisionContext::UpdateCollisionStates(bool full) {
    const int32_t count = GetMovingCount();
    for (int32_t i = 0; i < count; ++i) {
        CZObject* object = m_moving[static_cast<size_t>(i)];
        CZMacroObjectInfo* info = InfoOf(object);
        // An exempt object (invisible) never collides and keeps its flag.
        if (!info || !info->IsObstacle() || ZIsCollisionExempt(object)) continue;
        bool colliding = false;
        for (const auto& obstacle : m_obstacleTrees) {
            if (Overlaps(m_movingTrees[static_cast<size_t>(i)].get(), obstacle.get(), m_tolerance)) {
                colliding = true;
                break;
            }
        }
        info->SetColliding(colliding);
    }
    if (!full) return;
    for (int32_t i = 0; i + 1 < count; ++i) {
        CZObject* first = m_moving[static_cast<size_t>(i)];
        CZMacroObjectInfo* a = InfoOf(first);
        if (!a || !a->IsObstacle() || a->IsColliding() || ZIsCollisionExempt(first)) continue;
        // Starting behind i visits a pair once: three objects give (0,1), (0,2) and (1,2).
        for (int32_t j = i + 1; j < count; ++j) {
            CZObject* second = m_moving[static_cast<size_t>(j)];
            CZMacroObjectInfo* b = InfoOf(second);
            if (!b || !b->IsObstacle() || ZIsCollisionExempt(second)) continue;
            if (Overlaps(m_movingTrees[static_cast<size_t>(i)].get(),
                         m_movingTrees[static_cast<size_t>(j)].get(), m_tolerance)) {
                a->SetColliding(true);
                b->SetColliding(true);
                break;
            }
        }
    }
}

void CZCollisionContext::SetBasePositions(std::span<const CZVector3> positions, const CZVector3& move) {
    if (!CountsMatch(positions.size())) return;
    for (size_t i = 0; i < positions.size(); ++i) *m_basePositions[i] = positions[i] + move;
}

// Answers the first object's orientation if all the others lie within the angle tolerance of it,
// otherwise the default one. SlideMove takes its three sliding directions from it, so objects
// turned alike slide along their own axes.
CZOrientation CZCollisionContext::GetCommonOrientation() const {
    if (m_moving.empty() || !m_moving.front()->GetKS()) return CZOrientation{};
    const CZOrientation& first = m_moving.front()->GetKS()->GetOrientationRef();
    for (size_t i = 1; i < m_moving.size(); ++i) {
        const CZFullKS* pose = m_moving[i]->GetKS();
        if (!pose || !pose->GetOrientationRef().IsNear(first, kAngleTolerance)) return CZOrientation{};
    }
    return first;
}

// ---------------------------------------------------------------------------
// Fits

CZVector3 CZCollisionContext::BisectTranslation(std::span<const CZVector3> positions,
                                                const CZVector3& direction, float freeLength,
                                                float blockedLength, int32_t& iterations) {
    // Requires that freeLength does not collide and blockedLength does. The loop keeps that true
    // of a and b, so the returned a is a length known to be free, never the midpoint guess. An
    // interval of one full step, 100 tolerances, takes about seven halvings, as 100 / 128 is below
    // 1.
    iterations = 0;
    float a = freeLength, b = blockedLength;
    while (std::fabs(a - b) >= m_tolerance) {
        const float m = (a + b) * 0.5f;
        ++iterations;
        // When no float lies between a and b, the midpoint equals one of them and the interval
        // cannot shrink further. With a tolerance of zero this is the only way out of the loop.
        if (m == a || m == b) break;
        PlaceAllTranslated(positions, direction * m);
        if (AnyCollision())
            b = m;
        else
            a = m;
    }
    return direction * a;
}

void CZCollisionContext::PlaceRotatedBy(std::span<const CZVector3> positions,
                                        std::span<const CZOrientation> orientations, bool turnPositions,
                                        const CZVector3& pivot, const CZVector3& axis, float angle) {
    PlaceAllRotated(positions, orientations, turnPositions, pivot, AxisAngle(axis, angle));
}

CZOrientation CZCollisionContext::BisectRotation(std::span<const CZVector3> positions,
                                                 std::span<const CZOrientation> orientations,
                                                 bool turnPositions, const CZVector3& pivot,
                                                 const CZVector3& axis, float freeAngle, float blockedAngle,
                                                 int32_t& iterations) {
    // Same scheme as BisectTranslation, on the angle about a fixed axis: a stays free, b stays
    // blocked, and a is the answer once they are closer than the angle tolerance.
    iterations = 0;
    float a = freeAngle, b = blockedAngle;
    while (std::fabs(a - b) >= kAngleTolerance) {
        const float m = (a + b) * 0.5f;
        ++iterations;
        if (m == a || m == b) break;
        PlaceRotatedBy(positions, orientations, turnPositions, pivot, axis, m);
        if (AnyCollision())
            b = m;
        else
            a = m;
    }
    return AxisAngle(axis, a);
}

// Tries the whole move first and then walks back towards the start, so it finds the free stretch
// nearest the goal, even beyond an obstacle lying on the way. With a length of 25 and a step of 10
// it tries 25, 15, 5 and 0. The first free length and the blocked one before it are then bisected.
// False means that no tried length was free.
bool CZCollisionContext::FitTranslationBackward(std::span<const CZVector3> positions, const CZVector3& move,
                                                CZVector3& freeMove, bool& unobstructed) {
    freeMove = {0.0f, 0.0f, 0.0f};
    unobstructed = false;
    if (!CountsMatch(positions.size())) return false;
    const float step = kStepFactor * m_tolerance;
    float length = move.Length();
    CZVector3 unit = move;
    unit.Normalize();
    PlaceAllTranslated(positions, move);
    if (!AnyCollision()) {
        freeMove = move;
        unobstructed = true;
        return true;
    }
    for (;;) {
        const float shorter = std::max(length - step, 0.0f);
        // A length of zero means the start itself has been tried. The second test ends the loop
        // when the step is too small to change the length.
        if (length <= 0.0f || shorter == length) return false;
        PlaceAllTranslated(positions, unit * shorter);
        if (!AnyCollision()) {
            int32_t iterations = 0;
            freeMove = BisectTranslation(positions, unit, shorter, length, iterations);
            return true;
        }
        length = shorter;
    }
}

// Walks from the start towards the goal and stops at the first collision it meets, unlike the
// backward fit. The start must be free, otherwise it answers false. With a length of 25 and a step
// of 10 it tries 10, 20 and 25. A blocked path still answers true, with unobstructed left false.
bool CZCollisionContext::FitTranslationForward(std::span<const CZVector3> positions, const CZVector3& move,
                                               CZVector3& freeMove, bool& unobstructed) {
    freeMove = {0.0f, 0.0f, 0.0f};
    unobstructed = false;
    if (!CountsMatch(positions.size())) return false;
    PlaceAllTranslated(positions, CZVector3{0.0f, 0.0f, 0.0f});
    if (AnyCollision()) return false;
    const float step = kStepFactor * m_tolerance;
    const float length = move.Length();
    CZVector3 unit = move;
    unit.Normalize();
    float reached = 0.0f;
    while (reached < length) {
        const float next = std::min(reached + step, length);
        if (next == reached) break;
        PlaceAllTranslated(positions, unit * next);
        if (AnyCollision()) {
            int32_t iterations = 0;
            freeMove = BisectTranslation(positions, unit, reached, next, iterations);
            return true;
        }
        reached = next;
    }
    freeMove = unit * length;
    unobstructed = true;
    return true;
}

// Turns in steps from the start pose, which must be free, up to the angle of the rotation. A
// positive angleStep keeps the result on multiples of that step; otherwise the default step is
// used and the contact angle is refined by halving.
bool CZCollisionContext::FitRotation(std::span<const CZVector3> positions,
                                     std::span<const CZOrientation> orientations, bool turnPositions,
                                     const CZVector3& pivot, float angleStep, const CZOrientation& rotation,
                                     CZOrientation& freeRotation) {
    freeRotation.SetIdentity();
    if (!CountsMatch(positions.size()) || !CountsMatch(orientations.size())) return false;
    const bool stepGiven = angleStep > 0.0f;
    const float step = stepGiven ? angleStep : kDefaultAngleStep;
    CZVector3 axis;
    float target = 0.0f;
    rotation.GetAxisAngle(axis, target);
    // Rounds to the nearest multiple of the step: a target of 50 with a step of 15 gives
    // floor(3.83) = 3 steps, so 45. A target below half a step becomes zero, and the fit then
    // succeeds without turning.
    if (stepGiven) target = std::floor(target / step + 0.5f) * step;

    PlaceAllRotated(positions, orientations, turnPositions, pivot, CZOrientation{});
    if (AnyCollision()) return false;

    float lastFree = 0.0f;
    for (int32_t k = 1;; ++k) {
        // Multiplying by k avoids the rounding error that repeated adding would gather, and the
        // minimum makes the last trial land exactly on the target.
        const float angle = std::min(static_cast<float>(k) * step, target);
        if (angle <= lastFree) break;
        PlaceRotatedBy(positions, orientations, turnPositions, pivot, axis, angle);
        if (AnyCollision()) {
            if (stepGiven) {
                // No halving here, since that would leave the grid: blocked at 45 with a step of
                // 15, the result is 30.
                freeRotation = AxisAngle(axis, lastFree);
            } else {
                int32_t iterations = 0;
                freeRotation = BisectRotation(positions, orientations, turnPositions, pivot, axis, lastFree,
                                              angle, iterations);
            }
            return true;
        }
        lastFree = angle;
        if (angle >= target) break;
    }
    freeRotation = AxisAngle(axis, target);
    return true;
}

// Goes as near the goal as the backward fit allows, then tries to spend the rest of the move along
// one axis. For a move of (6, -4, 0) stopped by a floor at (1.5, -1, 0), the rest is (4.5, -3, 0);
// its free x part makes the result (6, -1, 0). The move is overwritten only on success.
bool CZCollisionContext::SlideMove(std::span<const CZVector3> positions, CZVector3& move) {
    CZVector3 fitted;
    bool unobstructed = false;
    bool result = FitTranslationBackward(positions, move, fitted, unobstructed);
    if (!CountsMatch(positions.size())) return false;
    CZVector3 best{0.0f, 0.0f, 0.0f};
    if (!unobstructed) {
        // The slides start from the fitted positions, so these become the new base. They are
        // copied into one plain array below because the fit takes a contiguous span.
        SetBasePositions(positions, fitted);
        std::vector<CZVector3> bases(m_basePositions.size());
        for (size_t i = 0; i < bases.size(); ++i) bases[i] = *m_basePositions[i];
        const CZVector3 rest = move - fitted;
        const CZOrientation common = GetCommonOrientation();
        const CZMatrix3& axes = common.GetMatrix();
        for (int32_t i = 0; i < 3; ++i) {
            const CZVector3 axis = axes.GetColumn(i);
            const CZVector3 slide = axis * rest.Dot(axis);
            // A slide with no length gains nothing, and one parallel to the rest would only repeat
            // the direction that was just blocked.
            if (slide.LengthSquared() == 0.0f || !(ZAngleBetween(slide, rest) > kAngleTolerance)) continue;
            CZVector3 free;
            bool whole = false;
            if (!FitTranslationForward(bases, slide, free, whole)) continue;
            result = true;
            // The longest free slide wins, and on a tie the earlier axis is kept. Slides along two
            // axes are not combined.
            if (free.LengthSquared() > best.LengthSquared()) best = free;
        }
    }
    if (result) move = fitted + best;
    return result;
}

// ---------------------------------------------------------------------------
// The page commands' collision pass

int32_t ZUpdateCollisionStatesForIds(IZFramework& framework, const CZTypedFArray<CZObject*>& idTable,
                                     const char* ids, bool full) {
    CZCollisionContext context;
    context.ReadTolerance(framework);
    bool failed = false;
    // A word that names no object marks the call as failed, but the remaining words are still read
    // and their objects updated. An object that is no obstacle is passed over without counting as
    // a failure.
    const int32_t count = ZForEachWord(ids, [&](std::string_view word) {
        const char* p = word.data();
        const char* end = p + word.size();
        // A leading decimal number, as "%ld" reads it.
        char* numberEnd = nullptr;
        // The number parser sets errno on overflow but does not clear it, so a value left from
        // earlier would reject a good id.
        errno = 0;
        const long long id = std::strtoll(p, &numberEnd, 10);
        CZObject* object = nullptr;
        // The word is a view without its own terminator, so a number that runs past its end is
        // rejected. The range is checked before narrowing to 32 bits. A word such as "12abc" still
        // gives 12.
        if (numberEnd != p && numberEnd <= end && errno == 0 && id >= 0 && id < idTable.GetCount())
            object = idTable[static_cast<int32_t>(id)];
        if (!object) {
            failed = true;
        } else if (HasObstacleInfo(object)) {
            context.AddMovingObject(object);
        }
    });
    // The moving objects must all be listed before the obstacles are gathered, since
    // RefreshObstacles passes them to the candidate search and drops everything when there are
    // none.
    if (context.GetMovingCount() > 0) {
        context.RefreshObstacles(framework);
        context.UpdateCollisionStates(full);
    }
    context.FreeAllTrees();
    // Failure is reported only after the valid objects have received their new flags. A count of
    // zero from the word loop gives kNotHandled instead.
    if (failed) return zr::kFail;
    return count > 0 ? zr::kOk : zr::kNotHandled;
}
