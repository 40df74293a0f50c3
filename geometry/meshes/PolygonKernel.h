#pragma once
// Free functions on planar polygons and segments: orientation and convexity
// predicates, the ear-clipping triangulation that cuts a polygon of mesh
// vertices into triangles, point-in-polygon and closest-point queries, and
// segment, line and polygon intersections in double precision.
//
// A polygon is an array of n points taken as closed: edge i joins point i
// and point (i + 1) mod n. Unless a function says otherwise only x and y
// are read (the polygon lies in a plane z = constant, or was projected
// there). Intersection parameters run from 0 at a segment's start to 1 at
// its end.
//
// Only the triangulation's table of pseudo-random steps is process-wide
// (drawn once, under a thread-safe one-time initialisation); everything else
// keeps no state.
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// -1, 0 or 1: the sign of (r - p) x (q - p) =
// (p.y - r.y)(q.x - p.x) - (q.y - p.y)(p.x - r.x), evaluated in double so
// that the sign of float coordinates is exact. The CZVector3 form reads x, y.
int32_t ZOrientation2D(const CZVector2& p, const CZVector2& q, const CZVector2& r);
int32_t ZOrientation2D(const CZVector3& p, const CZVector3& q, const CZVector3& r);

// True when corner p between prev and next is flat or turns the wrong way
// for the polygon's winding: flat corners count as reflex.
// With a flat tolerance t > 0, a corner whose turn has |sin| <= t also counts
// as flat (points that lie on one line only within rounding).
bool ZIsNotStrictlyConvex(const CZVector2& p, const CZVector2& prev, const CZVector2& next, bool clockwise,
                          double flatTolerance = 0.0);

// Rotates the points by the shortest rotation taking normal onto +z and keeps
// x and y. The winding is read at the corner of smallest x (then smallest y,
// the first such corner winning): clockwise when it turns clockwise; a flat
// corner there counts as counter-clockwise.
void ZProjectPolygonToPlane(std::span<const CZVector3> points, const CZVector3& normal,
                            std::vector<CZVector2>& out, bool& clockwise);

// A circular doubly linked list of polygon positions (0 ... n - 1), each at
// most once: the vertex ring and the reflex ring of the ear clipping.
class CZPolygonRing {
public:
    // An empty ring for positions below n; with all, every position in order.
    CZPolygonRing(int32_t n, bool all);

    // Appends position i behind the last one (nothing when already in).
    void Append(int32_t i);
    // Takes position i out; when it was the first, the one after it becomes
    // first (nothing when not in).
    void Remove(int32_t i);
    bool Contains(int32_t i) const { return m_in[static_cast<size_t>(i)] != 0; }
    bool IsEmpty() const { return m_size == 0; }
    int32_t GetSize() const { return m_size; }
    // -1 when empty.
    int32_t GetFirst() const { return m_first; }
    int32_t Next(int32_t i) const { return m_next[static_cast<size_t>(i)]; }
    int32_t Previous(int32_t i) const { return m_previous[static_cast<size_t>(i)]; }

private:
    std::vector<int32_t> m_next;
    std::vector<int32_t> m_previous;
    std::vector<uint8_t> m_in;
    int32_t m_first = -1;
    int32_t m_size = 0;
};

// True when the corner at ring node b (between its ring neighbours d and c)
// can be cut off: at once when the reflex ring is empty; otherwise when b is
// strictly convex and no reflex corner other than d and c lies inside or on
// the triangle (d, b, c).
// With a flat tolerance, b must turn by more than it, and a reflex corner
// within it of the cut (d, c) also counts as on the triangle.
bool ZIsEar(std::span<const CZVector2> points, const CZPolygonRing& ring, int32_t b,
            const CZPolygonRing& reflex, bool clockwise, double flatTolerance = 0.0);

using ZRingTriangle = std::array<int32_t, 3>;
inline constexpr size_t kTriangulationStepCount = 100;
using ZTriangulationSteps = std::span<const uint8_t, kTriangulationStepCount>;

// The process's step table: 100 values of rand() & 15, drawn on first use.
ZTriangulationSteps ZProcessTriangulationSteps();

// Ear clipping of one simple contour (no holes) given by its 3D positions,
// projected along normal. Appends n - 2 triangles (none for n < 3) as
// polygon positions (0 ... n - 1), each in the polygon's cyclic order, or
// reversed with flip. After each ear the current corner advances by
// steps[remaining mod 100] mod remaining. When a whole round finds no ear
// (duplicate points, flat corners, self-touching contours) the remaining
// corners are fanned from the ring's first node, which fills the slots with
// overlapping triangles; the answer is true exactly then.
// With a flat tolerance (see ZIsEar), corners on one line within rounding are
// never cut off as slivers, so no cut runs along such a line.
bool ZEarClipPolygon(std::span<const CZVector3> positions, const CZVector3& normal, bool flip,
                     ZTriangulationSteps steps, std::vector<ZRingTriangle>& triangles,
                     double flatTolerance = 0.0);
// The same on a polygon already projected (ZProjectPolygonToPlane): the
// triangles depend on the plane points and their winding alone.
bool ZEarClipProjected(std::span<const CZVector2> points, bool clockwise, bool flip,
                       ZTriangulationSteps steps, std::vector<ZRingTriangle>& triangles,
                       double flatTolerance = 0.0);

// Even-odd crossing count in double along the horizontal through point:
// 0 inside, 1 outside, 2 on a vertex or an edge (horizontal edges too), 3 for
// an empty polygon.
int32_t ZPointInPolygon2D(const CZVector3& point, std::span<const CZVector3> polygon);

// The point of the polygon's edges nearest point in 3D (ties keep the
// earlier edge); point itself for an empty polygon.
void ZClosestPointOnPolygon(const CZVector3& point, std::span<const CZVector3> polygon, CZVector3& out);

// True when direction points into corner i (taken modulo n) or along one of
// its edges: the sector swept counter-clockwise from the edge to the next
// corner to the edge to the previous one. False for an empty polygon.
bool ZDirectionInPolygonCorner(std::span<const CZVector3> polygon, int32_t i, const CZVector2& direction);

// True when the polygon runs counter-clockwise with 4 x area >= size^2
// (size 0 accepts zero area); false for an empty or clockwise polygon.
bool ZPolygonAreaAtLeast(std::span<const CZVector3> polygon, double size);

// Reverses the array in place.
void ZReverseVector3Array(std::span<CZVector3> points);

// Segment p0-p1 against segment q0-q1: 0 none, 1 one point (t1 on the first,
// t2 on the second; the end outputs equal the start ones), 2 an overlapping
// stretch from (t1, t2) to (t1End, t2End). A segment shorter than 0.0001
// relative to its start point's distance from the origin meets nothing;
// collinear segments meet only with overlap set. Outputs are left alone on 0.
int32_t ZIntersectSegments2D(const CZVector3& p0, const CZVector3& p1, const CZVector3& q0,
                             const CZVector3& q1, bool overlap, double& t1, double& t2, double& t1End,
                             double& t2End);

// The line p + t d against segment q0-q1. A crossing answers 1 with the line
// parameter t and the segment parameter s, neither range-checked. 0 for a
// direction without a planar part, a segment shorter than 0.0001 relative,
// or a parallel line off the segment. A segment on the line answers 2 when
// some of it lies ahead of p, else 1: wholly ahead or wholly behind, t is
// its end nearest p and s that end's parameter (0 or 1); holding p, t = 0
// and s is p's parameter on the segment.
int32_t ZIntersectLineSegment2D(const CZVector3& p, const CZVector3& d, const CZVector3& q0,
                                const CZVector3& q1, double& t, double& s);

// The line start + t dir against every edge (point i - 1, point i): the line
// parameter of the chosen crossing, with its edge index (the edge's first
// point) and segment parameter; 0 with edge -1 and s = the largest double
// when no edge is crossed. FirstHit prefers crossings ahead of start, the
// nearest first; NearestHit the nearest on either side. Both prefer
// crossings within an edge, and of two crossings within 0.001 relative the
// one of the nearer edge.
float ZLinePolygonFirstHit(const CZVector3& start, const CZVector3& dir, std::span<const CZVector3> polygon,
                           int32_t& edge, double& s);
float ZLinePolygonNearestHit(const CZVector3& start, const CZVector3& dir, std::span<const CZVector3> polygon,
                             int32_t& edge, double& s);

// Crossings of segment p0-p1 with the polygon's edges (single crossings
// only; the segment's own end points count only with includeEnds). With
// nearest every edge is tried and out is the crossing nearest p0; without it
// the first crossing ends the search. count receives the crossings counted.
// Answers 1 when a crossing was found, else 0.
int32_t ZIntersectSegmentPolygon(const CZVector3& p0, const CZVector3& p1, std::span<const CZVector3> polygon,
                                 bool nearest, bool includeEnds, CZVector3& out, int32_t& count);

// True when an edge of a crosses b away from the edge's end points; false
// when either has fewer than two points.
bool ZPolygonsCross(std::span<const CZVector3> a, std::span<const CZVector3> b);
