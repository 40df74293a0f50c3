#pragma once
// CZContourSeparator: finds a translation in the plane z = 0 that moves a
// closed polygon A (a few points) inside a closed polygon B (containment
// mode) or outside it (separation mode). The snap engine slides a flattened
// source face into a target face with it; the contour constraint keeps an
// object's points inside or outside a contour. Only x and y of the points
// are read; the translation always has z = 0.
//
// Each Separate solves from scratch. The work arrays (vertex states and
// edge points of both polygons) keep the sizes of the last call.
#include "foundation/math/Vector3.h"

#include <cstdint>
#include <span>
#include <vector>

class CZContourSeparator {
public:
    static constexpr uint8_t kSeparation = 0;
    static constexpr uint8_t kContainment = 1;

    // Vertex states: the answers of ZPointInPolygon2D.
    static constexpr uint8_t kInside = 0;
    static constexpr uint8_t kOutside = 1;
    static constexpr uint8_t kOnBoundary = 2;
    static constexpr uint8_t kEmptyPolygon = 3;

    CZContourSeparator() { Init(); }

    // Separation mode, no work arrays.
    void Init();
    // Frees the work arrays.
    void Release();
    void SetMode(uint8_t mode) { m_mode = mode; }
    uint8_t GetMode() const { return m_mode; }
    // Forgets the previous call; the next result does not depend on it.
    void ClearResult() {}

    // The translation that moves A to the mode's side of B: T = 0 for an
    // empty A or B. Shapes of at most 8 points are refined over up to 4
    // passes (each on A moved by the translation so far; stopping after a
    // pass that finds A where it belongs or when the translation stays
    // within 0.0001 of zero); larger shapes get one pass. margin (a length
    // of the moving shape) lengthens the first move of a shape that lies
    // wholly on the wrong side by 0.001 x margin, so that it ends inside
    // rather than on the boundary. Answers whether the last pass found A
    // where it belongs (before that pass's move).
    bool Separate(std::span<const CZVector3> a, float margin, std::span<const CZVector3> b, CZVector3& out);

    // Whether A, unmoved, already lies where the mode wants it: no stray
    // vertex of A, no vertex of B strictly inside A and no edge of A
    // crossing B (the verdict a pass reaches before it moves anything).
    bool IsSatisfied(std::span<const CZVector3> a, std::span<const CZVector3> b);

    // Work arrays of the last classification (sizes of the last call).
    std::span<const uint8_t> GetStatesA() const { return m_statesA; }
    std::span<const uint8_t> GetStatesB() const { return m_statesB; }
    std::span<const CZVector3> GetEdgePointsA() const { return m_edgePointsA; }
    std::span<const CZVector3> GetEdgePointsB() const { return m_edgePointsB; }

    // States of every A vertex against B and every B vertex against A, and
    // per edge the crossing of the segment from its one stray end (for B:
    // its one end strictly inside A) to the other with the other polygon,
    // else the edge's midpoint. Answers whether every A vertex is stray.
    bool Classify(std::span<const CZVector3> a, std::span<const CZVector3> b);
    // The local direction at stray vertex i of A: toward the edge points of
    // the first edges met walking forward to a vertex that is not stray and
    // backward from one; the two unit vectors summed and scaled to the mean
    // of the two distances. False when the sum is within 0.0001 of zero.
    bool GetCornerDirectionA(std::span<const CZVector3> a, int32_t i, CZVector3& out) const;
    // The same at vertex i of B, walking to vertices not strictly inside A.
    bool GetCornerDirectionB(std::span<const CZVector3> b, int32_t i, CZVector3& out) const;

private:
    bool IsStray(uint8_t state) const {
        return m_mode == kContainment ? state == kOutside : state == kInside;
    }
    // One pass: the pass's translation and whether A already lay right.
    bool Pass(std::span<const CZVector3> a, float margin, std::span<const CZVector3> b, CZVector3& t);
    bool CornerDirection(std::span<const CZVector3> points, std::span<const uint8_t> states,
                         std::span<const CZVector3> edgePoints, int32_t i, bool forA, CZVector3& out) const;

    uint8_t m_mode = kSeparation;
    std::vector<uint8_t> m_statesA;
    std::vector<CZVector3> m_edgePointsA;
    std::vector<uint8_t> m_statesB;
    std::vector<CZVector3> m_edgePointsB;
};
