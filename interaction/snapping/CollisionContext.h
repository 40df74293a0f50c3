#pragma once
// The collision engine of room planning: oriented-bounding-box trees of
// macro objects (CZOBBNode) and, for one drag or one page-script request, a
// set of moving objects tested against a set of obstacle objects
// (CZCollisionContext). Moving trees are placed at trial poses; on top of
// the overlap test the context fits a translation or a rotation to its
// largest collision-free part, slides a blocked move along the objects'
// axes and keeps the Colliding flags of the macro-object infos.
//
// Poses place every object in the world (a composite's children are drawn,
// bounded and picked through their own poses). A tree is built from the
// poses at the time it is made: its root relative to its object's position
// and orientation, each child node relative to its parent node's centre and
// orientation, so that placing the root at another pose carries the whole
// tree with it as one rigid body.
//
// Only the user-interface thread uses it.
#include "foundation/math/Box3D.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZObject;
class IZFramework;
template <typename T>
class CZTypedFArray;

// One box of an object's tree. A node owns its children.
class CZOBBNode {
public:
    CZOBBNode() { SetEmpty(); }

    // A null object gives an empty node; otherwise the tree of the object
    // (and its obstacle parts) relative to its pose, placed at that pose.
    void BuildForObject(CZObject* object);
    // Builds the node of object relative to the parent frame (position,
    // orientation): empty for an exempt object (ZIsCollisionExempt), a leaf
    // for a unit object, else a composite node.
    void Build(CZObject* object, const CZVector3& parentPosition, const CZOrientation& parentOrientation);
    void BuildLeaf(CZObject* object, const CZVector3& parentPosition, const CZOrientation& parentOrientation);
    // The composite's box; one child node per child object when the box is
    // not empty and some child holds an obstacle part (ZHasObstaclePart),
    // each relative to this node's centre and the composite's orientation.
    void BuildComposite(CZObject* object, const CZVector3& parentPosition,
                        const CZOrientation& parentOrientation);
    // The obstacle box of the object (ZGetObstacleBox) relative to the
    // parent frame; answers the box centre through the object's pose.
    // Empty when the box is empty or has no extent at the object's scale.
    CZVector3 SetBox(CZObject* object, const CZVector3& parentPosition,
                     const CZOrientation& parentOrientation);
    // Half extent x = -1: takes part in no test, never placed.
    void SetEmpty();
    bool IsEmpty() const { return m_half[0] < 0.0f; }

    // World centre = position + orientation applied to the offset; world
    // axes = the columns of orientation x relative orientation; children
    // follow from this node's centre and axes. Nothing for an empty node.
    void Place(const CZVector3& position, const CZOrientation& orientation);
    // False when either node is empty; else ZOBBTreesOverlap.
    bool Overlaps(const CZOBBNode& other, float tolerance) const;
    void FreeChildren();

    // Sets the node as a placed box (tests and benchmarks build boxes with it).
    void SetPlacedBox(const CZVector3& centre, const CZOrientation& orientation, const CZVector3& half);

    const CZVector3& GetOffset() const { return m_offset; }
    const CZOrientation& GetRelativeOrientation() const { return m_relative; }
    const CZVector3& GetWorldCentre() const { return m_centre; }
    const CZVector3& GetAxis(int32_t i) const { return m_axes[i]; }
    float GetHalfExtent(int32_t i) const { return m_half[i]; }
    int32_t GetChildCount() const { return m_childCount; }
    const CZOBBNode& GetChild(int32_t i) const { return m_children[static_cast<size_t>(i)]; }
    bool HasChildren() const { return m_childCount > 0; }

private:
    CZVector3 m_offset;
    CZOrientation m_relative;
    CZVector3 m_centre;
    CZVector3 m_axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    float m_half[3] = {-1.0f, 0.0f, 0.0f};
    std::unique_ptr<CZOBBNode[]> m_children;
    int32_t m_childCount = 0;
};

// A new root node: the object's tree placed at its pose.
std::unique_ptr<CZOBBNode> ZCreateOBBTree(CZObject* object);

// Separating-axis test of two placed boxes with tolerance t: they overlap
// when their centres are closer than t, else unless one of the 15 axes
// (A's three, B's three, the nine non-degenerate cross products) separates
// them; boxes overlap only when they interpenetrate by more than t along
// every axis.
bool ZOBBOverlap(const CZOBBNode& a, const CZOBBNode& b, float tolerance);
// Whether unit axis L separates A and B (d = centre B - centre A):
// |L.d| >= t and |L.d| + t > rA + rB.
bool ZIsSeparatingAxis(const CZVector3& axis, const CZVector3& d, const CZOBBNode& a, const CZOBBNode& b,
                       float tolerance);
// False unless the two boxes overlap; then, where nodes have children, true
// when some pair of non-empty children (or a child and the childless node)
// overlaps by the same test, recursing to the leaves.
bool ZOBBTreesOverlap(const CZOBBNode& a, const CZOBBNode& b, float tolerance);
// The object is, or holds below composites that are not macro objects, a
// macro object whose info has the Obstacle bit.
bool ZHasObstaclePart(const CZObject* object);
// Null, a macro object whose info lacks the Obstacle bit, or an invisible
// unit object.
bool ZIsCollisionExempt(const CZObject* object);
// A unit object's local box; any other object's bounding box without the
// children that are not obstacles (mode 2).
void ZGetObstacleBox(CZObject* object, CZBox3D& out);

// Comparisons of the snap engine: a >= b or a <= -b; |a - b| >= c.
inline bool ZAbsAtLeast(float a, float b) {
    return a >= b || a <= -b;
}
inline bool ZDiffAtLeast(float a, float b, float c) {
    return a - b >= c || b - a >= c;
}

class CZCollisionContext {
public:
    static constexpr float kDefaultTolerance = 0.01f;
    // 0.1 degree: rotations this close are the same; the precision of the
    // rotation search.
    static constexpr float kAngleTolerance = 0.0017453292f;
    // 4 degrees: the rotation search step when none is given.
    static constexpr float kDefaultAngleStep = 0.06981317f;

    CZCollisionContext() = default;
    ~CZCollisionContext() = default;
    CZCollisionContext(const CZCollisionContext&) = delete;
    CZCollisionContext& operator=(const CZCollisionContext&) = delete;

    // tolerance = the current world's snap distance.
    void ReadTolerance(IZFramework& framework);
    float GetTolerance() const { return m_tolerance; }

    // Builds the object's tree at its current pose and appends it (null
    // ignored).
    void AddMovingObject(CZObject* object);
    // Removes moving object index with its tree and base position (nothing
    // outside 0 ... count - 1).
    void RemoveMovingObject(int32_t index);
    // Frees the obstacle trees, then appends every non-null object with a new tree.
    void SetObstacles(std::span<CZObject* const> objects);
    // With a moving object: the top-level macro objects of the current
    // world that are obstacles and neither moving nor holding a moving
    // object; without one, no obstacles.
    void RefreshObstacles(IZFramework& framework);
    void FreeObstacleTrees();
    void FreeMovingTrees();
    void FreeAllTrees();

    int32_t GetMovingCount() const { return static_cast<int32_t>(m_moving.size()); }
    int32_t GetObstacleCount() const { return static_cast<int32_t>(m_obstacles.size()); }
    CZObject* GetMovingObject(int32_t i) const;
    CZObject* GetObstacleObject(int32_t i) const;
    const CZOBBNode* GetMovingTree(int32_t i) const;
    const CZOBBNode* GetObstacleTree(int32_t i) const;
    // Written by SetBasePositions; undefined before.
    const CZVector3* GetBasePosition(int32_t i) const;

    // Placing moving trees (nothing for an index out of range; lists whose
    // count differs from the number of moving objects change nothing).
    void PlaceMovingAtOwnPosition(int32_t index, const CZOrientation& orientation);
    void PlaceMoving(int32_t index, const CZVector3& position, const CZOrientation& orientation);
    void PlaceMovingAt(int32_t index, const CZVector3& position);
    void PlaceAllTranslated(std::span<const CZVector3> positions, const CZVector3& move);
    // Orientation rotation x orientations[i]; position pivot + rotation of
    // (positions[i] - pivot) with turnPositions, else the object's own.
    void PlaceAllRotated(std::span<const CZVector3> positions, std::span<const CZOrientation> orientations,
                         bool turnPositions, const CZVector3& pivot, const CZOrientation& rotation);

    // Some moving tree overlaps some obstacle tree (false when either set is
    // empty).
    bool AnyCollision() const;
    // Colliding of every moving obstacle := it overlaps an obstacle; with
    // full, also two overlapping moving obstacles both become Colliding.
    // Moving objects without an Obstacle info, and exempt (invisible) ones,
    // keep their flags.
    void UpdateCollisionStates(bool full);

    void SetBasePositions(std::span<const CZVector3> positions, const CZVector3& move);
    // The first moving object's orientation when every other one is within
    // 0.1 degree of it; else (and without moving objects) the identity.
    CZOrientation GetCommonOrientation() const;

    // Halving search along unit direction between a free and a blocked
    // length (down to the tolerance): the free move and the trials made.
    CZVector3 BisectTranslation(std::span<const CZVector3> positions, const CZVector3& direction,
                                float freeLength, float blockedLength, int32_t& iterations);
    // The same on the angle about the axis, down to 0.1 degree.
    CZOrientation BisectRotation(std::span<const CZVector3> positions,
                                 std::span<const CZOrientation> orientations, bool turnPositions,
                                 const CZVector3& pivot, const CZVector3& axis, float freeAngle,
                                 float blockedAngle, int32_t& iterations);
    // The longest free part of the move, searched back from its end in
    // steps of 100 x tolerance. False with a zero move when even the start
    // collides.
    bool FitTranslationBackward(std::span<const CZVector3> positions, const CZVector3& move,
                                CZVector3& freeMove, bool& unobstructed);
    // The same searched forward from the start; false when the start collides.
    bool FitTranslationForward(std::span<const CZVector3> positions, const CZVector3& move,
                               CZVector3& freeMove, bool& unobstructed);
    // The largest free part of the rotation, in steps of the angle step
    // (4 degrees when not above 0; a given step also rounds the target to
    // its nearest multiple). False with the identity when the unturned start
    // collides.
    bool FitRotation(std::span<const CZVector3> positions, std::span<const CZOrientation> orientations,
                     bool turnPositions, const CZVector3& pivot, float angleStep,
                     const CZOrientation& rotation, CZOrientation& freeRotation);
    // The fitted move plus the longest slide along the objects' common axes
    // that is free; move is replaced when the answer is true.
    bool SlideMove(std::span<const CZVector3> positions, CZVector3& move);

private:
    bool CountsMatch(size_t count) const { return count == m_moving.size(); }
    void PlaceRotatedBy(std::span<const CZVector3> positions, std::span<const CZOrientation> orientations,
                        bool turnPositions, const CZVector3& pivot, const CZVector3& axis, float angle);

    std::vector<CZObject*> m_obstacles;
    std::vector<std::unique_ptr<CZOBBNode>> m_obstacleTrees;
    std::vector<CZObject*> m_moving;
    std::vector<std::unique_ptr<CZOBBNode>> m_movingTrees;
    std::vector<std::unique_ptr<CZVector3>> m_basePositions;
    float m_tolerance = kDefaultTolerance;
};

// The collision pass of the page commands "ZMO_UpdateCollisionStates_Minimal"
// (full false) and "ZMO_UpdateCollisionStates_Full" (full true): the
// blank-separated ids name objects of the id table (the current world's
// macro-object slots); every named object whose info has the Obstacle bit
// moves, against the world's obstacles, with the world's snap distance.
// An id that is not a decimal number, is negative, lies outside the table or
// names a removed object fails while the others are still handled. Answers
// -1 after any failure, 5555 for an empty list, else 7.
[[nodiscard]] int32_t ZUpdateCollisionStatesForIds(IZFramework& framework,
                                                   const CZTypedFArray<CZObject*>& idTable, const char* ids,
                                                   bool full);
