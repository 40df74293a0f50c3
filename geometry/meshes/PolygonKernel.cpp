/*
 * Triangulates polygons by ear clipping, classifies points and directions against them, and
 * intersects lines and segments with their edges. ZEarClipPolygon rotates 3D points into the xy
 * plane and finds their winding, then ZEarClipProjected does the clipping. That uses two index
 * rings: the corners still uncut, and those that are not strictly convex, which ZIsEar tests as
 * obstacles and which must be updated after a cut. The polygon queries join the last point to the
 * first. They rest on two intersection routines that work in x and y and answer 0 for no meeting.
 */
#include "geometry/meshes/PolygonKernel.h"

#include "foundation/math/Orientation.h"
#include "foundation/math/PolygonTests.h"
#include "foundation/math/Random.h"
#include "foundation/math/ScalarMath.h"
#include "geometry/model/SpatialTests.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Planar vectors in double: every product of two float coordinates (and of
// their differences) is exact in it.
struct ZVec2D {
    double x = 0.0;
    double y = 0.0;
};

ZVec2D Planar(const CZVector3& p) {
    return {p.x, p.y};
}
ZVec2D operator-(const ZVec2D& a, const ZVec2D& b) {
    return {a.x - b.x, a.y - b.y};
}
double Cross(const ZVec2D& a, const ZVec2D& b) {
    return a.x * b.y - a.y * b.x;
}
double Dot(const ZVec2D& a, const ZVec2D& b) {
    return a.x * b.x + a.y * b.y;
}

// Relative tolerance of the parallel and on-the-line tests.
constexpr double kParallelTolerance = 3e-10;

// A segment too short to meet anything: its end is near its start relative
// to the start's distance from the origin.
bool IsDegenerateSegment(const CZVector3& a, const CZVector3& b) {
    return CZVector2{a.x, a.y}.IsNearRelative(CZVector2{b.x, b.y}, 0.0001f);
}

// Index i taken modulo n into [0, n).
size_t Wrap(int64_t i, size_t n) {
    // The remainder takes the sign of i, so n is added before a second one: for i = -1 and n = 5,
    // -1 + 5 gives 4, the last index. n must not be zero.
    const auto m = static_cast<int64_t>(n);
    return static_cast<size_t>(((i % m) + m) % m);
}

int32_t Sign(double v) {
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

}  // namespace

// Gives -1 when p, q, r turn counterclockwise and 1 when they turn clockwise: (0,0), (1,0), (0,1)
// make v = -1. There is no tolerance, so v must be exactly zero to count as in line.
int32_t ZOrientation2D(const CZVector2& p, const CZVector2& q, const CZVector2& r) {
    const double v = (double(p.y) - r.y) * (double(q.x) - p.x) - (double(q.y) - p.y) * (double(p.x) - r.x);
    return Sign(v);
}

int32_t ZOrientation2D(const CZVector3& p, const CZVector3& q, const CZVector3& r) {
    return ZOrientation2D(CZVector2{p.x, p.y}, CZVector2{q.x, q.y}, CZVector2{r.x, r.y});
}

bool ZIsNotStrictlyConvex(const CZVector2& p, const CZVector2& prev, const CZVector2& next, bool clockwise,
                          double flatTolerance) {
    // With the order corner, previous, next, a convex corner of a counterclockwise polygon gives
    // 1: p (0,0), prev (0,1), next (1,0) make v = 1. A clockwise polygon swaps the signs. Zero
    // means a straight or folded corner, or a repeated point.
    const int32_t s = ZOrientation2D(p, prev, next);
    if (s == 0 || s == (clockwise ? 1 : -1)) return true;
    if (flatTolerance <= 0.0) return false;
    const ZVec2D a = ZVec2D{prev.x, prev.y} - ZVec2D{p.x, p.y}, b = ZVec2D{next.x, next.y} - ZVec2D{p.x, p.y};
    // The cross product over both lengths is the sine of the corner's angle, so a tolerance of
    // 0.001 also rejects corners within about 0.001 radian of straight or of folded back.
    return std::fabs(Cross(a, b)) <= flatTolerance * std::sqrt(Dot(a, a) * Dot(b, b));
}

// Turns the points so that normal lies along +z, then drops z. The old content of out is replaced
// and the order kept, so an index means the same point before and after.
void ZProjectPolygonToPlane(std::span<const CZVector3> points, const CZVector3& normal,
                            std::vector<CZVector2>& out, bool& clockwise) {
    CZOrientation rotation;
    rotation.SetRotationBetween(normal, CZVector3{0.0f, 0.0f, 1.0f});
    const CZMatrix3& m = rotation.GetMatrix();
    out.clear();
    out.reserve(points.size());
    for (const CZVector3& p : points) {
        CZVector3 r;
        r.SetRotatedByMatrix3(m, p);
        out.push_back({r.x, r.y});
    }
    clockwise = false;
    if (out.empty()) return;
    // The point with the lowest x, and the lowest y among ties, is an extreme of the outline, so
    // its corner points outwards even in a concave polygon. Its turn therefore gives the winding
    // of the whole; a turn of zero leaves clockwise false.
    size_t e = 0;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i].x < out[e].x || (out[i].x == out[e].x && out[i].y < out[e].y)) e = i;
    const size_t n = out.size();
    clockwise = ZOrientation2D(out[e], out[(e + n - 1) % n], out[(e + 1) % n]) == -1;
}

// ---------------------------------------------------------------------------
// Rings

CZPolygonRing::CZPolygonRing(int32_t n, bool all)
    : m_next(static_cast<size_t>(std::max(n, 0)), -1),
      m_previous(static_cast<size_t>(std::max(n, 0)), -1),
      m_in(static_cast<size_t>(std::max(n, 0)), 0) {
    // With all false the ring starts empty but has slots for 0 to n - 1, so those indices can be
    // appended later.
    if (all)
        for (int32_t i = 0; i < n; ++i) Append(i);
}

// Links i in just before the first node, which in a closed ring is the end: appending 2 to a ring
// of 0 and 1 puts it between 1 and 0. An index already present keeps its place. i must lie in the
// range given to the constructor.
void CZPolygonRing::Append(int32_t i) {
    const auto at = static_cast<size_t>(i);
    if (m_in[at]) return;
    if (m_first < 0) {
        m_first = i;
        m_next[at] = m_previous[at] = i;
    } else {
        const int32_t last = m_previous[static_cast<size_t>(m_first)];
        m_next[static_cast<size_t>(last)] = i;
        m_previous[at] = last;
        m_next[at] = m_first;
        m_previous[static_cast<size_t>(m_first)] = i;
    }
    m_in[at] = 1;
    ++m_size;
}

// Joins the two neighbours of i, without a search. The slots of i keep their old links until a
// later Append overwrites them. Removing the first node makes its successor the first.
void CZPolygonRing::Remove(int32_t i) {
    const auto at = static_cast<size_t>(i);
    if (!m_in[at]) return;
    if (m_size == 1) {
        m_first = -1;
    } else {
        m_next[static_cast<size_t>(m_previous[at])] = m_next[at];
        m_previous[static_cast<size_t>(m_next[at])] = m_previous[at];
        if (m_first == i) m_first = m_next[at];
    }
    m_in[at] = 0;
    --m_size;
}

// Decides whether b can be cut off along the line between its ring neighbours. Testing only the
// reflex corners is enough in a polygon that does not cross itself: if the triangle holds any
// corner, it holds a reflex one.
bool ZIsEar(std::span<const CZVector2> points, const CZPolygonRing& ring, int32_t b,
            const CZPolygonRing& reflex, bool clockwise, double flatTolerance) {
    // With no reflex corner left the remaining polygon is convex and each corner is an ear, so b
    // needs no test of its own.
    if (reflex.IsEmpty()) return true;
    const int32_t d = ring.Previous(b), c = ring.Next(b);
    const CZVector2& pb = points[static_cast<size_t>(b)];
    const CZVector2& pd = points[static_cast<size_t>(d)];
    const CZVector2& pc = points[static_cast<size_t>(c)];
    if (ZIsNotStrictlyConvex(pb, pd, pc, clockwise, flatTolerance)) return false;
    const ZVec2D cut = ZVec2D{pc.x, pc.y} - ZVec2D{pd.x, pd.y};
    const double cutLength2 = Dot(cut, cut);
    // The triangle test accepts a point only at a combination of the
    // corners' x (weights >= 0, sum <= 1) within a few units of rounding,
    // whatever its y: a corner beyond the triangle's x range by more than
    // that is outside, and skipping the test changes no answer.
    const double lowX = std::min({double(pd.x), double(pb.x), double(pc.x)});
    const double highX = std::max({double(pd.x), double(pb.x), double(pc.x)});
    int32_t e = reflex.GetFirst();
    for (int32_t k = 0; k < reflex.GetSize(); ++k, e = reflex.Next(e)) {
        // The neighbours are corners of the triangle themselves and would otherwise block each
        // cut.
        if (e == d || e == c) continue;
        const CZVector2& pe = points[static_cast<size_t>(e)];
        // The slack grows with the triangle's width and the distance from d. For a triangle from x
        // = 0 to 10 with d at 0, a corner at 10.5 gets a slack of 0.000205 and is beyond it.
        const double x = pe.x, slack = 1e-5 * (highX - lowX + std::fabs(x - pd.x));
        const bool beyondX = x < lowX - slack || x > highX + slack;
        if (!beyondX && ZIsPointInTriangle2D(pe, pd, pb, pc)) return false;
        // A cut of zero length must be skipped: the projection and the cross product below would
        // be 0 for each corner, and the first one tested would reject the ear.
        if (flatTolerance <= 0.0 || cutLength2 == 0.0) continue;
        // On the cut within the tolerance: the cut would run along a line of
        // the polygon.
        const ZVec2D to = ZVec2D{pe.x, pe.y} - ZVec2D{pd.x, pd.y};
        const double along = Dot(to, cut);
        // The range 0 to cutLength2 spans the cut from d to c. Cross product over cut length is
        // the distance from the line, so the limit scales with the cut: at tolerance 0.001 a cut
        // of length 10 is blocked by corners within 0.01.
        if (along >= 0.0 && along <= cutLength2 && std::fabs(Cross(cut, to)) <= flatTolerance * cutLength2)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Ear clipping

ZTriangulationSteps ZProcessTriangulationSteps() {
    // Drawn once, on first use, from the process-wide generator (the one each
    // instance seeds); a function-local static is initialised exactly once
    // even when two threads get here together.
    static const std::array<uint8_t, kTriangulationStepCount> table = [] {
        std::array<uint8_t, kTriangulationStepCount> steps{};
        // Steps are 0 to 15; the clipper reduces them again by the number of corners left.
        for (uint8_t& step : steps) step = static_cast<uint8_t>(ZRandom() & 15);
        return steps;
    }();
    return table;
}

// Returns true only when clipping ran out of ears. False covers both a finished triangulation and
// a refused point count, which adds no triangles.
bool ZEarClipPolygon(std::span<const CZVector3> positions, const CZVector3& normal, bool flip,
                     ZTriangulationSteps steps, std::vector<ZRingTriangle>& triangles, double flatTolerance) {
    if (positions.size() < 3 || positions.size() > size_t{std::numeric_limits<int32_t>::max()}) return false;
    std::vector<CZVector2> points;
    bool clockwise = false;
    ZProjectPolygonToPlane(positions, normal, points, clockwise);
    return ZEarClipProjected(points, clockwise, flip, steps, triangles, flatTolerance);
}

// Appends to triangles without clearing it. The result depends on steps as well as on the points,
// so the same table is needed to get the same triangles again.
bool ZEarClipProjected(std::span<const CZVector2> points, bool clockwise, bool flip,
                       ZTriangulationSteps steps, std::vector<ZRingTriangle>& triangles,
                       double flatTolerance) {
    if (points.size() < 3 || points.size() > size_t{std::numeric_limits<int32_t>::max()}) return false;
    const auto n = static_cast<int32_t>(points.size());
    auto point = [&](int32_t i) -> const CZVector2& { return points[static_cast<size_t>(i)]; };

    CZPolygonRing reflex(n, false);
    for (int32_t i = 0; i < n; ++i)
        if (ZIsNotStrictlyConvex(point(i), point((i + n - 1) % n), point((i + 1) % n), clockwise,
                                 flatTolerance))
            reflex.Append(i);
    CZPolygonRing ring(n, true);

    // Each triangle in the ring's order (a, b, c), or reversed with flip.
    auto emit = [&](int32_t a, int32_t b, int32_t c) {
        triangles.push_back(flip ? ZRingTriangle{a, c, b} : ZRingTriangle{a, b, c});
    };
    // A cut adds one triangle and uses up one corner, and the last three corners make one more:
    // six corners take three cuts and give four triangles.
    triangles.reserve(triangles.size() + static_cast<size_t>(n - 2));

    // The candidate is the node before current, so starting at the third node tries the second one
    // first.
    int32_t current = ring.Next(ring.Next(ring.GetFirst()));
    int32_t remaining = n;
    int32_t misses = 0;
    while (remaining >= 3) {
        if (remaining == 3) {
            emit(current, ring.Next(current), ring.Previous(current));
            return false;
        }
        const int32_t candidate = ring.Previous(current);
        if (!ZIsEar(points, ring, candidate, reflex, clockwise, flatTolerance)) {
            current = ring.Next(current);
            // misses counts failures since the last cut, and current moves one node for each. Once
            // it reaches remaining, each corner has been tried against the same polygon.
            if (++misses < remaining) continue;
            // A whole round without an ear: fan the rest from the first node.
            int32_t node = ring.GetFirst();
            for (int32_t k = 0; k < remaining - 2; ++k, node = ring.Next(node))
                emit(node, ring.Next(node), ring.Previous(node));
            return true;
        }
        // This is ring order, rotated: in a fresh ring with current 2 and candidate 1 it gives 2,
        // 0, 1. It must come before the removal, while the candidate still has its neighbours.
        emit(current, ring.Previous(candidate), candidate);
        ring.Remove(candidate);
        --remaining;
        misses = 0;
        // The two corners that lost a neighbour may have become convex.
        for (const int32_t corner : {current, ring.Previous(current)}) {
            // The neighbours are read after the removal, so the test sees the new angles. A corner
            // left in the reflex ring after turning convex would go on blocking ears.
            if (reflex.Contains(corner) &&
                !ZIsNotStrictlyConvex(point(corner), point(ring.Previous(corner)), point(ring.Next(corner)),
                                      clockwise, flatTolerance))
                reflex.Remove(corner);
        }
        // remaining is already lowered and at least 3 here. A step of 13 with 5 corners left moves
        // current by 3; a step of 0 leaves it in place, so the next candidate is the other
        // neighbour of the corner just cut.
        const int32_t advance = steps[static_cast<size_t>(remaining) % kTriangulationStepCount] % remaining;
        for (int32_t k = 0; k < advance; ++k) current = ring.Next(current);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Point queries

int32_t ZPointInPolygon2D(const CZVector3& point, std::span<const CZVector3> polygon) {
    // Answers are 0 inside, 1 outside, 2 on the outline and 3 for an empty polygon. The loop
    // counts edges crossed to the right of the point; an odd count means inside.
    if (polygon.empty()) return 3;
    const double px = point.x, py = point.y;
    const size_t n = polygon.size();
    bool inside = false;
    for (size_t i = 0; i < n; ++i) {
        const CZVector3& p = polygon[i];
        const CZVector3& q = polygon[(i + 1) % n];
        if (CZVector2{p.x, p.y}.IsEqual(CZVector2{point.x, point.y})) return 2;
        // The crossing count never sees a horizontal edge, so a point on one
        // is caught here.
        if (p.y == point.y && q.y == point.y && std::min(p.x, q.x) <= point.x &&
            point.x <= std::max(p.x, q.x))
            return 2;
        // A corner at exactly the point's height counts as above, so an outline rising through it
        // is counted once, by its lower edge. Skipping edges with both ends on one side also keeps
        // the division below from meeting a zero.
        if ((p.y >= point.y) == (q.y >= point.y)) continue;
        if ((px <= p.x) != (px <= q.x)) {
            // The x of the edge at the point's height: for p (0,0), q (4,4) and the point (1,2) it
            // is 4 - (-4 * 2) / -4 = 2, to the right of 1, so the edge counts.
            const double x = double(q.x) - (double(p.x) - q.x) * (double(q.y) - py) / (double(p.y) - q.y);
            if (px == x) return 2;
            if (px < x) inside = !inside;
        } else {
            if (px == p.x && px == q.x) return 2;
            // Both ends are on the same side in x, so their side decides the crossing without
            // working out where it is.
            if (px <= p.x) inside = !inside;
        }
    }
    return inside ? 0 : 1;
}

// Measures against the edges only, so a point inside also moves to the outline. An empty polygon
// gives the point back, and of equally near edges the first wins.
void ZClosestPointOnPolygon(const CZVector3& point, std::span<const CZVector3> polygon, CZVector3& out) {
    out = point;
    float best = std::numeric_limits<float>::max();
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        float t;
        CZVector3 candidate;
        const float d = ZClosestPointOnSegment(point, polygon[i], polygon[(i + 1) % n], t, candidate);
        if (d < best) {
            best = d;
            out = candidate;
        }
    }
}

// i is wrapped, so -1 means the last corner; the neighbours are worked out in 64 bits so that i +
// 1 cannot overflow. The sector is bounded by the sides to the next and the previous corner.
bool ZDirectionInPolygonCorner(std::span<const CZVector3> polygon, int32_t i, const CZVector2& direction) {
    const size_t n = polygon.size();
    if (n < 1) return false;
    const CZVector3& corner = polygon[Wrap(i, n)];
    const CZVector3& next = polygon[Wrap(int64_t{i} + 1, n)];
    const CZVector3& previous = polygon[Wrap(int64_t{i} - 1, n)];
    const CZVector2 a{next.x - corner.x, next.y - corner.y};
    const CZVector2 b{previous.x - corner.x, previous.y - corner.y};
    return direction.ClassifyInSector(a, b) != 1;
}

bool ZPolygonAreaAtLeast(std::span<const CZVector3> polygon, double size) {
    const size_t n = polygon.size();
    if (n == 0) return false;
    // Positive and negative products summed apart, so that large terms of
    // opposite sign cancel only once.
    double positive = 0.0, negative = 0.0;
    auto add = [&](double v) { (v >= 0.0 ? positive : negative) += v; };
    for (size_t i = 0; i < n; ++i) {
        const CZVector3& a = polygon[i];
        const CZVector3& b = polygon[(i + 1) % n];
        add(double(a.x) * b.y);
        add(-double(a.y) * b.x);
    }
    // The sum is twice the signed area, so this asks whether four times the area reaches size
    // squared: a counterclockwise 2 by 2 square sums to 8 and passes up to size 4. A clockwise
    // polygon sums below zero and fails.
    return size * size <= 2.0 * (positive + negative);
}

void ZReverseVector3Array(std::span<CZVector3> points) {
    std::reverse(points.begin(), points.end());
}

// ---------------------------------------------------------------------------
// Intersections

int32_t ZIntersectSegments2D(const CZVector3& p0, const CZVector3& p1, const CZVector3& q0,
                             const CZVector3& q1, bool overlap, double& t1, double& t2, double& t1End,
                             double& t2End) {
    // An answer of 0 leaves the four outputs unwritten, here and at the later returns.
    if (IsDegenerateSegment(p0, p1) || IsDegenerateSegment(q0, q1)) return 0;
    const ZVec2D d1 = Planar(p1) - Planar(p0), d2 = Planar(q1) - Planar(q0), w = Planar(q0) - Planar(p0);
    const double c = Cross(d1, d2);
    const double length1 = Dot(d1, d1), length2 = Dot(d2, d2);
    // c is both lengths times the sine of the angle between them, so comparing squares makes the
    // test independent of length. Directions within about 1.7e-5 radian count as parallel.
    if (c * c > kParallelTolerance * length1 * length2) {
        // For p from (0,0) to (4,0) and q from (1,-1) to (1,1), c is 8, a is 2 / 8 = 0.25 and b is
        // 4 / 8 = 0.5.
        const double a = Cross(w, d2) / c, b = Cross(w, d1) / c;
        if (!(a >= 0.0 && a <= 1.0 && b >= 0.0 && b <= 1.0)) return 0;
        t1 = t1End = a;
        t2 = t2End = b;
        return 1;
    }
    if (!overlap) return 0;

    // Collinear candidates: measure the shorter segment along the longer.
    const bool baseIsFirst = length2 < length1;
    const ZVec2D baseStart = baseIsFirst ? Planar(p0) : Planar(q0);
    const ZVec2D baseDir = baseIsFirst ? d1 : d2;
    const ZVec2D otherStart = baseIsFirst ? Planar(q0) : Planar(p0);
    const ZVec2D otherEnd = baseIsFirst ? Planar(q1) : Planar(p1);
    const double baseLength = Dot(baseDir, baseDir);
    auto offLine = [&](const ZVec2D& x) {
        const ZVec2D r = x - baseStart;
        const double s = Cross(r, baseDir);
        return s * s > kParallelTolerance * baseLength * Dot(r, r);
    };
    // Both ends must be off the line to rule out an overlap. The allowance grows with an end's
    // distance from baseStart.
    if (offLine(otherStart) && offLine(otherEnd)) return 0;
    // Positions along the base, 0 at its start and 1 at its end. g > h means that the other
    // segment runs the opposite way.
    const double g = Dot(otherStart - baseStart, baseDir) / baseLength;
    const double h = Dot(otherEnd - baseStart, baseDir) / baseLength;
    const double lo = std::min(g, h), hi = std::max(g, h);
    if (hi < 0.0 || lo > 1.0) return 0;

    double baseFrom, baseTo, otherFrom, otherTo;
    int32_t answer;
    if (hi == 0.0 || lo == 1.0) {
        // Touching end to end.
        baseFrom = baseTo = lo == 1.0 ? 1.0 : 0.0;
        if (lo == 1.0)
            otherFrom = g < h ? 0.0 : 1.0;
        else
            otherFrom = g < h ? 1.0 : 0.0;
        otherTo = otherFrom;
        answer = 1;
    } else {
        baseFrom = std::max(lo, 0.0);
        baseTo = std::min(hi, 1.0);
        // Where the stretch begins or ends at an end of the other segment, its parameter is
        // exactly 0 or 1; otherwise the base's end is located on it. With g = 1.4 and h = 0.6 the
        // base is covered from 0.6 to 1 and the other from 1 to 0.5. The divisors cannot be zero,
        // as lo and hi differ in those cases.
        otherFrom = baseFrom > 0.0 ? (g < h ? 0.0 : 1.0) : std::clamp(g / (g - h), 0.0, 1.0);
        otherTo = baseTo < 1.0 ? (g < h ? 1.0 : 0.0) : std::clamp((1.0 - g) / (h - g), 0.0, 1.0);
        answer = (baseFrom == baseTo || otherFrom == otherTo) ? 1 : 2;
    }
    // Hands the results back in terms of p and q. The base's range rises, while the other's falls
    // if the two run in opposite directions.
    if (baseIsFirst) {
        t1 = baseFrom;
        t1End = baseTo;
        t2 = otherFrom;
        t2End = otherTo;
    } else {
        t2 = baseFrom;
        t2End = baseTo;
        t1 = otherFrom;
        t1End = otherTo;
    }
    return answer;
}

// Treats p and d as a line without ends, with t in multiples of d and negative behind p. For a
// line that is not parallel s is not limited to 0 to 1, so the caller must check whether the
// segment itself was hit.
int32_t ZIntersectLineSegment2D(const CZVector3& p, const CZVector3& d, const CZVector3& q0,
                                const CZVector3& q1, double& t, double& s) {
    // Only the planar part of the direction makes a line here; a direction
    // along z alone would divide by its zero planar length below.
    if (CZVector3{d.x, d.y, 0.0f}.IsNearZero(0.0001f) || IsDegenerateSegment(q0, q1)) return 0;
    const ZVec2D dir{d.x, d.y};
    const ZVec2D d2 = Planar(q1) - Planar(q0), w = Planar(q0) - Planar(p);
    const double c = Cross(dir, d2);
    const double lengthD = Dot(dir, dir), length2 = Dot(d2, d2);
    if (c * c > kParallelTolerance * lengthD * length2) {
        t = Cross(w, d2) / c;
        s = Cross(w, dir) / c;
        return 1;
    }
    const ZVec2D w2 = Planar(q1) - Planar(p);
    const double c0 = Cross(w, dir), c1 = Cross(w2, dir);
    if (c0 * c0 > kParallelTolerance * lengthD * Dot(w, w) &&
        c1 * c1 > kParallelTolerance * lengthD * Dot(w2, w2))
        return 0;
    const double a = Dot(w, dir) / lengthD, b = Dot(w2, dir) / lengthD;
    // The segment lies along the line and wholly ahead, so its nearer end is reported. Along the
    // line, 2 means that some of the segment is ahead of p and 1 that none is.
    if (a > 0.0 && b > 0.0) {
        t = std::min(a, b);
        s = a <= b ? 0.0 : 1.0;
        return 2;
    }
    if (a < 0.0 && b < 0.0) {
        t = std::max(a, b);
        s = a >= b ? 0.0 : 1.0;
        return 1;
    }
    // p lies within the segment or at its end, so the meeting is at p itself: with ends at 3 and
    // -2 along the line, t is 0 and s is 3 / 5 = 0.6.
    t = 0.0;
    s = Dot(Planar(p) - Planar(q0), d2) / length2;
    return (a > 0.0 || b > 0.0) ? 2 : 1;
}

namespace {

// One edge's meeting with the line. s may lie outside 0 to 1, when only the edge's extension is
// met; inEdge records that, and edgeDistance settles near ties in t.
struct ZLineHit {
    double t = 0.0;
    double s = 0.0;
    int32_t edge = -1;
    bool inEdge = false;
    float edgeDistance = 0.0f;
};

// The line against every edge; firstHit selects the rule that prefers
// crossings ahead of the start.
float LinePolygonHit(const CZVector3& start, const CZVector3& dir, std::span<const CZVector3> polygon,
                     bool firstHit, int32_t& edge, double& s) {
    // edge stays -1 when nothing is met. The returned 0 alone could also be a hit at the start, so
    // callers need edge to tell them apart.
    edge = -1;
    s = std::numeric_limits<double>::max();
    const size_t n = polygon.size();
    if (n < 2) return 0.0f;
    ZLineHit best;
    bool found = false;
    for (size_t i = 1; i <= n; ++i) {
        const CZVector3& a = polygon[i - 1];
        const CZVector3& b = polygon[i % n];
        ZLineHit hit;
        if (ZIntersectLineSegment2D(start, dir, a, b, hit.t, hit.s) == 0) continue;
        hit.edge = static_cast<int32_t>(i - 1);
        hit.inEdge = hit.s >= 0.0 && hit.s <= 1.0;
        hit.edgeDistance = ZDistanceSquaredToSegment(start, a, b);
        if (!found) {
            best = hit;
            found = true;
            continue;
        }
        if (firstHit) {
            // While the best hit is behind the start, any larger t replaces it, whether or not it
            // is within its edge: -2 gives way to -0.5, and that to 3. Once the best is at or
            // ahead of the start, hits behind are ignored.
            if (best.t < 0.0) {
                if (hit.t > best.t) best = hit;
                continue;
            }
            if (hit.t < 0.0) continue;
        }
        if (ZCompareRelative(hit.t, best.t, 0.001) != 0) {
            if (hit.inEdge == best.inEdge) {
                if (firstHit ? hit.t < best.t : std::fabs(hit.t) < std::fabs(best.t)) best = hit;
            } else if (hit.inEdge) {
                // A hit within an edge beats one on an edge's extension, even when it is farther
                // away.
                best = hit;
            }
        } else {
            // Near equal t values arise at a shared corner, where rounding can put s just outside
            // both edges or one of them. The edge nearer the start is kept, and it counts as hit
            // if either was.
            const bool eitherInEdge = hit.inEdge || best.inEdge;
            if (hit.edgeDistance < best.edgeDistance) best = hit;
            if (eitherInEdge) best.inEdge = true;
        }
    }
    if (!found) return 0.0f;
    edge = best.edge;
    s = best.s;
    return static_cast<float>(best.t);
}

}  // namespace

float ZLinePolygonFirstHit(const CZVector3& start, const CZVector3& dir, std::span<const CZVector3> polygon,
                           int32_t& edge, double& s) {
    return LinePolygonHit(start, dir, polygon, true, edge, s);
}

// Ranks by the size of t, so a hit behind the start can win over a farther one ahead.
float ZLinePolygonNearestHit(const CZVector3& start, const CZVector3& dir, std::span<const CZVector3> polygon,
                             int32_t& edge, double& s) {
    return LinePolygonHit(start, dir, polygon, false, edge, s);
}

// Parallel edges are not counted, as overlap is off. Without nearest the search stops at the first
// crossing in edge order, so count is at most 1; with it, a segment through a corner can count
// both edges there. out is written only if a crossing is found.
int32_t ZIntersectSegmentPolygon(const CZVector3& p0, const CZVector3& p1, std::span<const CZVector3> polygon,
                                 bool nearest, bool includeEnds, CZVector3& out, int32_t& count) {
    count = 0;
    const size_t n = polygon.size();
    if (n <= 1) return 0;
    float best = std::numeric_limits<float>::max();
    bool found = false;
    for (size_t i = 1; i <= n; ++i) {
        double t1, t2, t1End, t2End;
        if (ZIntersectSegments2D(p0, p1, polygon[i - 1], polygon[i % n], false, t1, t2, t1End, t2End) != 1)
            continue;
        // Drops crossings at either end of the segment; one at a polygon corner still counts.
        if (!includeEnds && !(t1 > 0.0 && t1 < 1.0)) continue;
        ++count;
        CZVector3 point;
        ZLerpPoint(p0, p1, static_cast<float>(t1), point);
        const float d = ZDistanceSquared(p0, point);
        if (d < best) {
            best = d;
            out = point;
            found = true;
        }
        if (!nearest) break;
    }
    return found ? 1 : 0;
}

// Only crossings of outlines count, so a polygon wholly inside the other gives false. A corner of
// a that just touches b is ignored, while a corner of b on the inner part of an edge of a counts,
// so the order of the arguments matters.
bool ZPolygonsCross(std::span<const CZVector3> a, std::span<const CZVector3> b) {
    if (a.size() < 2 || b.size() < 2) return false;
    for (size_t i = 1; i <= a.size(); ++i) {
        CZVector3 point;
        int32_t count;
        if (ZIntersectSegmentPolygon(a[i - 1], a[i % a.size()], b, false, false, point, count)) return true;
    }
    return false;
}
