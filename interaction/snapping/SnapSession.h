#pragma once
// CZSnapSession: the snap engine of one drag (or of one page-script
// request). Each step matches the dragged macro object's source descriptors
// against the target descriptors of its candidates (point on point, point on
// line, face on face), arbitrates the matches into one compatible set
// (PosAlignMatch.h), drops the ones whose pose would collide with an
// obstacle, and answers the snapped pose with its sticky binding.
//
// The session keeps the dragged object and its candidates by pointer and
// by life token: an object destroyed mid-drag (a delete action, a page
// script) is skipped, never read.
//
// Only the user-interface thread uses it.
#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Quad3D.h"
#include "foundation/math/Vector3.h"
#include "foundation/text/String.h"
#include "geometry/meshes/ContourSeparator.h"
#include "interaction/snapping/PosAlignMatch.h"
#include "interaction/snapping/SnapResult.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZCollisionContext;
class CZObject;
class IZFramework;
class IZGraphPort3D;
struct CZDrawContext;

class CZSnapSession {
public:
    static constexpr float kDefaultTolerance = 0.01f;

    CZSnapSession();
    ~CZSnapSession();
    CZSnapSession(const CZSnapSession&) = delete;
    CZSnapSession& operator=(const CZSnapSession&) = delete;

    // Tolerance = the current world's snap distance (and its square), also
    // into the matches list's sort settings.
    void ReadSnapDistance(IZFramework& framework);
    void SetTolerance(float tolerance);
    float GetTolerance() const { return m_tolerance; }

    // The dragged object; releases the matches, empties the state text,
    // clears unsatisfied and changed.
    void SetObject(CZObject* object);
    CZObject* GetObject() const;
    // Candidates = the visible objects of the list.
    void SetCandidates(std::span<CZObject* const> objects);
    int32_t GetCandidateCount() const { return static_cast<int32_t>(m_candidates.size()); }
    void SetCollisionContext(CZCollisionContext* context) { m_collision = context; }
    void SetCollisionOn(bool on) { m_collisionOn = on; }
    // Forgets the object, the collision context and collision on, releases
    // the matches, empties the state text and the candidates.
    void Reset();

    // One matching pass with R as the reference of tie-breaks; with
    // stickyOnly only Sticky target descriptors are tried.
    void Step(const CZVector3& reference, bool stickyOnly);
    // The snapped pose of the kept matches (OriOnly moves skipped) and, with
    // withSticky, the first sticky binding offered by a kept match that is
    // within, Sticky and of kind 2 (pose constraint) or 3 (contour).
    void GetSnapResult(bool withSticky, CZSnapResult& result) const;
    // The overlay of the kept matches: moves (with drawMoves) and the
    // stippled extensions of point-on-line matches whose foot lies beyond
    // the edge's ends, moved toward the viewer.
    void DrawMatches(CZDrawContext* drawContext, IZGraphPort3D& port, bool drawMoves,
                     const CZColor& color) const;

    const CZPosAlignMatchPtrFArray& GetMatches() const { return m_matches; }
    const CZString& GetStateText() const { return m_stateText; }
    bool IsChanged() const { return m_changed; }
    bool IsUnsatisfied() const { return m_unsatisfied; }
    const CZVector3& GetPivot() const { return m_pivot; }

    // The arbitration of a step (see PosAlignMatch.h).
    static void SortAndPrune(CZPosAlignMatchPtrFArray& matches) { ZSortAndPruneMatches(matches); }
    // Move and rotation (about pivot) that lay the source quad flat on the
    // target quad and slide it inside it.
    void AlignFaces(const CZQuad3D& source, const CZQuad3D& target, const CZVector3& pivot, CZVector3& move,
                    CZOrientation& rotation);
    // The kept matches combined into one move and one rotation.
    void CombineMatches(bool skipOriOnly, bool& moved, CZVector3& move, bool& rotated,
                        CZOrientation& rotation, CZVector3& pivot) const;
    // The dragged object's pose after the combined matches.
    void ComputeSnappedPose(bool skipOriOnly, CZVector3& position, bool& positionChanged,
                            CZOrientation& orientation, bool& orientationChanged) const;

private:
    bool ObjectAlive() const;
    bool CandidateAlive(size_t i) const;
    void ReleaseMatches() { m_matches.ReleaseAll(); }
    void DropCollidingMatches();
    void BuildStateText(CZString& out) const;

    CZObject* m_object = nullptr;
    std::weak_ptr<void> m_objectToken;
    CZVector3 m_pivot;
    std::vector<CZObject*> m_candidates;
    std::vector<std::weak_ptr<void>> m_candidateTokens;
    CZPosAlignMatchPtrFArray m_matches;
    CZString m_stateText;
    bool m_changed = false;
    bool m_unsatisfied = false;
    CZContourSeparator m_separator;
    float m_tolerance = kDefaultTolerance;
    float m_toleranceSquared = kDefaultTolerance * kDefaultTolerance;
    CZCollisionContext* m_collision = nullptr;
    bool m_collisionOn = false;
};

// Objects of the list with flag bits 0 (visible) and 3 (macro object) that
// have at least one Sticky target descriptor.
void ZCollectSnapTargets(std::span<CZObject* const> objects, std::vector<CZObject*>& out);
// Objects of the list with flag bits 0 and 3 whose info shares a snap type
// with the blank-separated text (or both have none).
void ZFilterBySnapType(std::span<CZObject* const> objects, const char* snapTypes,
                       std::vector<CZObject*>& out);
// Each visible macro object's descriptors recompute their features from
// its bounding box without non-obstacles.
void ZCacheSnapBoxes(std::span<CZObject* const> objects);
