#pragma once
// Snap matches: one way in which a source feature of the dragged macro
// object meets a target feature of another (CZPosAlignMatch), the list that
// orders them (CZPosAlignMatchPtrFArray), the groups of mutually compatible
// face-to-face matches (CZFaceToFaceMatchGroup) and the comparisons the snap
// engine arbitrates with. Every comparison uses the snap tolerance (the
// world's snap distance).
//
// The orderings compare within tolerance bands, which is no strict weak
// ordering: lists sort with CZFlexArray::Sort, which stays safe for any
// comparator.
#include "foundation/containers/FlexArray.h"
#include "foundation/containers/RefCounted.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZObject;

namespace zmatch {
// Kinds of match.
inline constexpr int32_t kPointOnLine = 1;
inline constexpr int32_t kPointOnPoint = 2;
inline constexpr int32_t kFaceOnFace = 3;
// Rotations this close (0.1 degree) are the same.
inline constexpr float kAngleLimit = 0.0017453292f;
// Directions whose |cosine| is this close to 0 or 1 are perpendicular or
// parallel.
inline constexpr float kDirectionEpsilon = 0.00001f;
// A group holds at most this many members plus one.
inline constexpr int32_t kGroupLimit = 5;
}  // namespace zmatch

class CZPosAlignMatch : public CZRefCounted {
public:
    // One reference, no source object, kind 0, target face 7, identity rotation.
    CZPosAlignMatch() = default;

    // Stores the indices; nothing without a source object.
    void SetIndices(CZObject* sourceObject, int32_t sourceSide, int32_t sourceDescriptor,
                    int32_t sourceElement, CZObject* targetObject, int32_t targetCandidate,
                    int32_t targetDescriptor, int32_t targetElement);
    // Stores the geometry; the direction is normalised unless zero; move
    // length = |move|; needs move = tolerance <= move length. Nothing without
    // a source object.
    void SetGeometry(int32_t kind, const CZVector3& sourcePoint, const CZVector3& targetPoint,
                     const CZVector3& direction, const CZVector3& move, float tolerance, float distance,
                     float snapDist, float unsnapDist, bool within, bool mandatory, bool sticky);
    // Identity rotation; needs rotation and OriOnly cleared.
    void ResetRotation();
    // Stores the rotation; needs rotation = not within limit of the identity.
    void SetRotation(const CZOrientation& rotation, float limit, bool oriOnly);
    void SetTargetFace(int32_t face) {
        if (m_sourceObject) m_targetFace = face;
    }

    CZObject* GetSourceObject() const { return m_sourceObject; }
    int32_t GetSourceSide() const { return m_sourceSide; }
    int32_t GetSourceDescriptor() const { return m_sourceDescriptor; }
    int32_t GetSourceElement() const { return m_sourceElement; }
    CZObject* GetTargetObject() const { return m_targetObject; }
    int32_t GetTargetCandidate() const { return m_targetCandidate; }
    int32_t GetTargetDescriptor() const { return m_targetDescriptor; }
    int32_t GetTargetElement() const { return m_targetElement; }
    int32_t GetKind() const { return m_kind; }
    const CZVector3& GetSourcePoint() const { return m_sourcePoint; }
    const CZVector3& GetTargetPoint() const { return m_targetPoint; }
    const CZVector3& GetDirection() const { return m_direction; }
    int32_t GetTargetFace() const { return m_targetFace; }
    const CZVector3& GetMove() const { return m_move; }
    const CZOrientation& GetRotation() const { return m_rotation; }
    float GetMoveLength() const { return m_moveLength; }
    float GetDistance() const { return m_distance; }
    float GetSnapDist() const { return m_snapDist; }
    float GetUnsnapDist() const { return m_unsnapDist; }
    bool NeedsMove() const { return m_needsMove; }
    bool IsWithin() const { return m_within; }
    bool IsMandatory() const { return m_mandatory; }
    bool IsSticky() const { return m_sticky; }
    bool IsOriOnly() const { return m_oriOnly; }
    bool NeedsRotation() const { return m_needsRotation; }

private:
    CZObject* m_sourceObject = nullptr;
    int32_t m_sourceSide = 0;
    int32_t m_sourceDescriptor = 0;
    int32_t m_sourceElement = 0;
    CZObject* m_targetObject = nullptr;
    int32_t m_targetCandidate = 0;
    int32_t m_targetDescriptor = 0;
    int32_t m_targetElement = 0;
    int32_t m_kind = 0;
    CZVector3 m_sourcePoint;
    CZVector3 m_targetPoint;
    CZVector3 m_direction;
    int32_t m_targetFace = 7;
    CZVector3 m_move;
    CZOrientation m_rotation;
    float m_moveLength = 0.0f;
    float m_distance = 0.0f;
    float m_snapDist = 0.0f;
    float m_unsnapDist = 0.0f;
    bool m_needsMove = false;
    bool m_within = false;
    bool m_mandatory = false;
    bool m_sticky = false;
    bool m_oriOnly = false;
    bool m_needsRotation = false;
};

// 1 when x - y >= tol, -1 when x - y <= -tol, else 0.
int32_t ZCompareWithTolerance(float x, float y, float tol);
// | |move . dir| - length | < (1 + eps) tol + eps length: the move runs
// along the unit direction.
bool ZIsAlongDirection(const CZVector3& move, const CZVector3& dir, float length, float tol, float eps);

// A list of matches; slots may be empty (null) while the snap engine prunes.
// Each present match holds one reference owned by the list's user (ReleaseAt,
// ReleaseAll); the list's destructor does not release.
class CZPosAlignMatchPtrFArray : public CZTypedFArray<CZPosAlignMatch*> {
public:
    // Higher kind first; then by the rules of the kinds (see the source);
    // empty slots last.
    int32_t CompareItems(const void* a, const void* b) const override;
    int32_t CompareMatches(const CZPosAlignMatch& a, const CZPosAlignMatch& b) const;

    // Sort settings.
    void SetReferencePosition(const CZVector3& p) { m_reference = p; }
    const CZVector3& GetReferencePosition() const { return m_reference; }
    void SetTolerance(float tol, float tolSquared) {
        m_tolerance = tol;
        m_toleranceSquared = tolSquared;
    }
    float GetTolerance() const { return m_tolerance; }
    float GetToleranceSquared() const { return m_toleranceSquared; }

    // First / last present match of the kind (0 any) or -1.
    int32_t FindFirstOfKind(int32_t kind) const;
    int32_t FindLastOfKind(int32_t kind) const;
    // Last present match of the kind (0 any) that is not Mandatory, or -1.
    int32_t FindLastDroppable(int32_t kind) const;
    // First match from that source descriptor, or -1.
    int32_t FindBySource(int32_t sourceSide, int32_t sourceDescriptor) const;
    // Releases one match and empties its slot (nothing out of range).
    void ReleaseAt(int32_t index);
    // Releases every match; count 0.
    void ReleaseAll();
    // Removes the empty slots, scanning from the end.
    void Compact();

private:
    CZVector3 m_reference;
    float m_tolerance = 0.01f;
    float m_toleranceSquared = 0.0001f;
};

// Face-to-face matches that can all hold at once. The group holds a
// reference to each member and releases them when destroyed.
class CZFaceToFaceMatchGroup : public CZPosAlignMatchPtrFArray {
public:
    explicit CZFaceToFaceMatchGroup(float tolerance);
    ~CZFaceToFaceMatchGroup() override;

    // Adds m unless a member conflicts with it (incompatible, or from the
    // same source descriptor). With replace, conflicting members that m may
    // replace (m Mandatory and the member not; or the member farther and m
    // Mandatory or both of the same Mandatory flag) go; any other conflict,
    // or more than 5 members already, refuses m.
    bool TryAdd(CZPosAlignMatch* m, bool replace);

    float GetGroupDistance() const { return m_groupDistance; }
    void SetGroupDistance(float d) { m_groupDistance = d; }

private:
    float m_groupDistance = 0.0f;
};

// Owns its groups; ordered for the choice of the best group.
class CZFaceToFaceMatchGroupPtrFArray : public CZTypedFArray<CZFaceToFaceMatchGroup*> {
public:
    explicit CZFaceToFaceMatchGroupPtrFArray(float tolerance) : m_tolerance(tolerance) {}
    ~CZFaceToFaceMatchGroupPtrFArray() override;
    // More members first; then, when the tolerance <= either group distance,
    // the distances within tolerance; then groups whose first member is
    // OriOnly and rotates last; then the smaller rotation angle of the first
    // member.
    int32_t CompareItems(const void* a, const void* b) const override;
    float GetTolerance() const { return m_tolerance; }

private:
    float m_tolerance;
};

// Face matches a and b can hold together.
bool ZFaceMatchesCompatible(const CZPosAlignMatch& a, const CZPosAlignMatch& b, float tol);
// Point-on-line matches a and b can hold together: perpendicular lines, and
// each move along the other's line.
bool ZPointLineMatchesCompatible(const CZPosAlignMatch& a, const CZPosAlignMatch& b, float tol);
// Cross-kind conflict of r with a later match s of a lower kind.
bool ZMatchesConflict(const CZPosAlignMatch& r, const CZPosAlignMatch& s, float tol);

// The arbitration of one snap step: sorts the list, prunes incompatible
// point-on-line matches, keeps the best group of face matches (when there
// are at least two), removes cross-kind conflicts and the empty slots.
void ZSortAndPruneMatches(CZPosAlignMatchPtrFArray& matches);
// The face grouping step on the range of face matches.
void ZGroupFaceMatches(CZPosAlignMatchPtrFArray& matches);
