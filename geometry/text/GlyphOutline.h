#pragma once
// CZGlyphOutline: the outline of one character as 3D text builds its faces
// from it: contours of line, quadratic and cubic nodes, the advance to the
// next character's pen position, and whether the font's outer contours run
// counter-clockwise.
//
// Each contour is a circular singly linked list of nodes (the last node's
// next is the first). A node's end point is a point of the contour; its
// curve runs from the previous node's end point to its own. The first node
// of a contour is its start node.
//
// The text flattens an outline (CopyFlattened: line nodes only, within a
// tolerance), sorts its contours into outer contours and holes
// (ClassifyContours) and joins every hole to an outer contour by a bridge
// (BridgeHoles), so that each outer contour becomes one simple polygon for
// ear clipping.
//
// Stream form (Write, Read), little-endian: int32 contour count, float32
// advance x and y, uint8 outer-counter-clockwise flag, then per contour its
// nodes from the first, each a uint8 kind (1-4) followed by float32 pairs
// (kind 3: control; kind 4: first and second control; then the end point),
// and a uint8 6 after the last node (an empty contour is only the 6).
// Reading rebuilds the contours through MoveTo, LineTo, QuadTo and CubicTo,
// so the duplicate filters apply again, and classifies them.
#include "foundation/math/Vector2.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class CZIStream;
class CZOStream;

namespace zglyph {
// Node kinds.
inline constexpr int32_t kStart = 1;
inline constexpr int32_t kLine = 2;
inline constexpr int32_t kQuadratic = 3;
inline constexpr int32_t kCubic = 4;
inline constexpr int32_t kBridge = 5;
// The stream byte that ends a contour.
inline constexpr uint8_t kEndOfContour = 6;
// Contour kinds.
inline constexpr int32_t kUnclassified = 0;  // not classified, or empty
inline constexpr int32_t kOuter = 1;
inline constexpr int32_t kHole = 2;
// Points closer than this in both coordinates count as one.
inline constexpr float kNearTolerance = 1e-6f;
}  // namespace zglyph

struct CZGlyphNode {
    int32_t kind = zglyph::kStart;
    CZVector2 control1;
    CZVector2 control2;
    CZVector2 point;
    CZGlyphNode* next = nullptr;
};

struct CZGlyphContour {
    int32_t kind = zglyph::kUnclassified;
    CZGlyphNode* first = nullptr;
    CZGlyphNode* last = nullptr;

    bool IsEmpty() const { return first == nullptr; }
    // Nodes along the list from the first (0 when empty).
    int32_t CountNodes() const;
};

class CZGlyphOutline {
public:
    CZGlyphOutline() = default;
    CZGlyphOutline(const CZGlyphOutline& other) { CopyFrom(other); }
    CZGlyphOutline& operator=(const CZGlyphOutline& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }

    // Frees everything, then allocates n empty contours (none for n <= 0).
    void SetContourCount(int32_t n);
    // Frees every contour and node; no current contour; advances 0.
    void Clear();
    // A deep copy: the same contours, nodes (bridges included), kinds,
    // advances and flag.
    void CopyFrom(const CZGlyphOutline& other);

    // Building the current contour. MoveTo makes the first empty contour the
    // current one with a single start node at p (none left: no current
    // contour, and further points are ignored). LineTo skips a point near
    // the contour's first or last point; QuadTo and CubicTo skip one only
    // when it is near the first or last point and also near its controls.
    void MoveTo(const CZVector2& p);
    void LineTo(const CZVector2& p);
    void QuadTo(const CZVector2& control, const CZVector2& p);
    void CubicTo(const CZVector2& control1, const CZVector2& control2, const CZVector2& p);

    // Queries.
    int32_t CountNodes() const;
    int32_t CountOuterContours() const;
    // The index of the first contour without nodes, -1 when none.
    int32_t FirstEmptyContour() const;

    // Contours of more than two nodes become outer contours when their
    // winding matches the flag, holes otherwise; shorter ones are freed.
    void ClassifyContours();
    // dest receives this outline with every curve flattened into line nodes
    // within the tolerance (<= 1e-6 means 1), the same contour count,
    // advances and flag, and the contour kinds. Bridge nodes end a contour's
    // walk.
    void CopyFlattened(CZGlyphOutline& dest, float tolerance) const;
    // Joins every hole of a flattened outline to an outer contour by a pair
    // of bridge nodes; the hole's contour becomes empty.
    void BridgeHoles();

    // 7, -1 for a node of a kind that has no stream form, or the stream's
    // failure.
    [[nodiscard]] int32_t Write(CZOStream& stream) const;
    // 7, or the stream's failure (-4 also for a contour count the remaining
    // bytes cannot hold).
    int32_t Read(CZIStream& stream);

    int32_t GetContourCount() const { return static_cast<int32_t>(m_contours.size()); }
    const CZGlyphContour& GetContour(int32_t i) const { return m_contours[static_cast<size_t>(i)]; }
    CZGlyphContour& GetContour(int32_t i) { return m_contours[static_cast<size_t>(i)]; }
    int32_t GetCurrentContour() const { return m_current; }
    float GetAdvanceX() const { return m_advanceX; }
    float GetAdvanceY() const { return m_advanceY; }
    void SetAdvance(float x, float y) {
        m_advanceX = x;
        m_advanceY = y;
    }
    bool IsOuterCounterClockwise() const { return m_outerCounterClockwise; }
    void SetOuterCounterClockwise(bool ccw) { m_outerCounterClockwise = ccw; }

private:
    CZGlyphNode* NewNode(int32_t kind, const CZVector2& point);
    // The current contour, null when there is none or it has no nodes.
    CZGlyphContour* CurrentContour();
    void Append(CZGlyphNode* node);
    void FlattenQuadratic(const CZVector2& a, const CZVector2& c, const CZVector2& b, float t, int32_t depth);
    void FlattenCubic(const CZVector2& a, const CZVector2& c1, const CZVector2& c2, const CZVector2& b,
                      float t, int32_t depth);

    std::vector<CZGlyphContour> m_contours;
    std::deque<CZGlyphNode> m_nodes;  // storage; the contours link into it
    int32_t m_current = -1;
    float m_advanceX = 0.0f;
    float m_advanceY = 0.0f;
    bool m_outerCounterClockwise = false;
};

// True when the shoelace sum over the contour's points is >= 0 (an empty
// contour counts as counter-clockwise).
bool ZIsContourCounterClockwise(const CZGlyphContour& contour);
// max(|dx|, |dy|) + min(|dx|, |dy|) / 2.
float ZOctagonalDistance(const CZVector2& a, const CZVector2& b);
// Whether the control point c lies within t of the chord a-b, measured
// against the chord's octagonal length.
bool ZIsFlatEnough(const CZVector2& a, const CZVector2& c, const CZVector2& b, float t);
// The single-precision segment test of the bridging: collinear segments
// count as intersecting unless an end lies on the other segment's line
// within its range.
bool ZSegmentsIntersectF(const CZVector2& p1, const CZVector2& p2, const CZVector2& p3, const CZVector2& p4);
// True when the segment p-q meets any edge of the contour, the closing edge
// included.
bool ZSegmentCrossesContour(const CZVector2& p, const CZVector2& q, const CZGlyphContour& contour);
