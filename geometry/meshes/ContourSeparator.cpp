/*
 * Turns vertex classifications of two closed polygons into one planar push for polygon A. Separate
 * drives up to four calls of Pass, feeding each one A shifted by the sum so far. Pass first has
 * Classify fill the member arrays of states and edge points, then derives a push from A's stray
 * vertices and another from B's vertices strictly inside A, and returns one of the two rather than
 * their sum. The corner direction methods read those same arrays, so they need a Classify of the
 * same polygons, in the same mode, before them.
 */
#include "geometry/meshes/ContourSeparator.h"

#include "foundation/math/Vector2.h"
#include "geometry/meshes/PolygonKernel.h"

#include <array>
#include <cmath>

namespace {

// Also the size of the fixed array in Separate that holds the moved copy of A, so the size test
// there must keep using this constant.
constexpr int32_t kMaxRefinedPoints = 8;
constexpr int32_t kMaxPasses = 4;
constexpr float kNearZero = 0.0001f;
constexpr float kEntryFactor = 0.001f;

int32_t Count(std::span<const CZVector3> points) {
    return static_cast<int32_t>(points.size());
}

// Wraps any index around the closed polygon, negative ones too: with n = 4, index -1 gives ((-1 %
// 4) + 4) % 4 = 3. The polygon must not be empty, since n is the divisor.
const CZVector3& At(std::span<const CZVector3> points, int32_t i) {
    const int32_t n = Count(points);
    return points[static_cast<size_t>(((i % n) + n) % n)];
}

CZVector3 Midpoint(const CZVector3& p, const CZVector3& q) {
    return (p + q) * 0.5f;
}

// The point of segment p-q nearest to v, in x and y (z of the segment).
CZVector3 NearestOnSegment(const CZVector3& p, const CZVector3& q, const CZVector3& v) {
    const double dx = static_cast<double>(q.x) - p.x;
    const double dy = static_cast<double>(q.y) - p.y;
    const double dz = static_cast<double>(q.z) - p.z;
    const double length2 = dx * dx + dy * dy;
    double s = 0.0;
    // A segment with no extent in x and y keeps s = 0 and yields p, which avoids a division by
    // zero.
    if (length2 > 0.0) {
        s = ((static_cast<double>(v.x) - p.x) * dx + (static_cast<double>(v.y) - p.y) * dy) / length2;
        // Clamping keeps the point on the segment. For p = (0, 0), q = (4, 0), v = (5, 3), s is 20
        // / 16 = 1.25 and becomes 1, which gives q.
        s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    }
    return {static_cast<float>(p.x + s * dx), static_cast<float>(p.y + s * dy),
            static_cast<float>(p.z + s * dz)};
}

// Drops z before lengths are compared, so that a height difference between the two contours does
// not count as distance.
CZVector3 Planar(const CZVector3& v) {
    return {v.x, v.y, 0.0f};
}

// The edge points of one polygon against the other: for an edge with
// exactly one end marked, the crossing of the segment from that end to the
// other with the other polygon, else the midpoint.
template <typename Marked>
void FillEdgePoints(std::span<const CZVector3> points, std::span<const uint8_t> states,
                    std::span<const CZVector3> other, Marked marked, std::vector<CZVector3>& out) {
    const int32_t n = Count(points);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = (i + 1) % n;
        const bool mi = marked(states[static_cast<size_t>(i)]);
        const bool mj = marked(states[static_cast<size_t>(j)]);
        const CZVector3& p = points[static_cast<size_t>(i)];
        const CZVector3& q = points[static_cast<size_t>(j)];
        CZVector3 crossing;
        int32_t count = 0;
        // The segment is passed with its marked end first, whichever way the edge runs. Any answer
        // other than 1 falls back to the midpoint, so every edge gets a point.
        if (mi != mj &&
            ZIntersectSegmentPolygon(mi ? p : q, mi ? q : p, other, true, true, crossing, count) == 1)
            out[static_cast<size_t>(i)] = crossing;
        else
            out[static_cast<size_t>(i)] = Midpoint(p, q);
    }
}

}  // namespace

void CZContourSeparator::Init() {
    m_mode = kSeparation;
    Release();
}

void CZContourSeparator::Release() {
    m_statesA = {};
    m_edgePointsA = {};
    m_statesB = {};
    m_edgePointsB = {};
}

// The arrays are sized first because FillEdgePoints writes by index. A's edge points depend on the
// mode through IsStray, so after SetMode they are out of date until the next call. An empty A
// counts as all stray.
bool CZContourSeparator::Classify(std::span<const CZVector3> a, std::span<const CZVector3> b) {
    m_statesA.resize(a.size());
    m_edgePointsA.resize(a.size());
    m_statesB.resize(b.size());
    m_edgePointsB.resize(b.size());
    bool allStray = true;
    for (size_t i = 0; i < a.size(); ++i) {
        m_statesA[i] = static_cast<uint8_t>(ZPointInPolygon2D(a[i], b));
        if (!IsStray(m_statesA[i])) allStray = false;
    }
    for (size_t i = 0; i < b.size(); ++i) m_statesB[i] = static_cast<uint8_t>(ZPointInPolygon2D(b[i], a));
    FillEdgePoints(
        a, m_statesA, b, [this](uint8_t s) { return IsStray(s); }, m_edgePointsA);
    FillEdgePoints(
        b, m_statesB, a, [](uint8_t s) { return s == kInside; }, m_edgePointsB);
    return allStray;
}

bool CZContourSeparator::CornerDirection(std::span<const CZVector3> points, std::span<const uint8_t> states,
                                         std::span<const CZVector3> edgePoints, int32_t i, bool forA,
                                         CZVector3& out) const {
    const int32_t n = Count(points);
    if (n < 1 || i < 0 || i >= n) return false;
    auto marked = [&](int32_t k) {
        const uint8_t s = states[static_cast<size_t>(((k % n) + n) % n)];
        return forA ? IsStray(s) : s == kInside;
    };
    // Forward: edge k runs k -> k + 1; the first whose end is unmarked.
    int32_t ahead = -1;
    // Edge k is stored under its start vertex. With n = 5, i = 0 and vertices 0 and 1 marked, step
    // 1 finds vertex 2 unmarked and picks edge 1; the backward walk finds vertex 4 unmarked and
    // picks edge 4.
    for (int32_t step = 0; step < n; ++step) {
        if (!marked(i + step + 1)) {
            ahead = (i + step) % n;
            break;
        }
    }
    // Backward: edges i - 1 -> i, i - 2 -> i - 1, ...; the first whose start is unmarked.
    int32_t behind = -1;
    for (int32_t step = 1; step <= n; ++step) {
        if (!marked(i - step)) {
            behind = ((i - step) % n + n) % n;
            break;
        }
    }
    // Both walks go right round the polygon, so they find nothing only when every vertex is marked
    // and no edge leads out of the marked run.
    if (ahead < 0 || behind < 0) return false;
    const CZVector3& v = points[static_cast<size_t>(i)];
    CZVector3 toAhead = Planar(edgePoints[static_cast<size_t>(ahead)] - v);
    CZVector3 toBehind = Planar(edgePoints[static_cast<size_t>(behind)] - v);
    // The mean has to be taken before the vectors are normalised. Offsets (3, 0) and (0, 1) give a
    // mean of 2, and the unit sum (1, 1) is then scaled to about (1.41, 1.41).
    const float mean = (toAhead.Length() + toBehind.Length()) * 0.5f;
    toAhead.Normalize();
    toBehind.Normalize();
    CZVector3 sum = toAhead + toBehind;
    // Two opposite unit vectors cancel and leave no direction to scale; callers then fall back to
    // the closest point on the polygon.
    if (sum.IsNearZero(kNearZero)) return false;
    sum.SetLength(mean);
    out = sum;
    return true;
}

bool CZContourSeparator::GetCornerDirectionA(std::span<const CZVector3> a, int32_t i, CZVector3& out) const {
    // Compares only the number of points, so another polygon of the same size passes. The caller
    // has to hand in the one last classified.
    if (a.size() != m_statesA.size()) return false;
    return CornerDirection(a, m_statesA, m_edgePointsA, i, true, out);
}

bool CZContourSeparator::GetCornerDirectionB(std::span<const CZVector3> b, int32_t i, CZVector3& out) const {
    if (b.size() != m_statesB.size()) return false;
    return CornerDirection(b, m_statesB, m_edgePointsB, i, false, out);
}

// Overwrites the work arrays through Classify, so corner directions asked for afterwards refer to
// these two polygons.
bool CZContourSeparator::IsSatisfied(std::span<const CZVector3> a, std::span<const CZVector3> b) {
    if (a.empty() || b.empty()) return false;
    Classify(a, b);
    for (uint8_t s : m_statesA)
        if (IsStray(s)) return false;
    for (uint8_t s : m_statesB)
        if (s == kInside) return false;
    // Vertex states alone miss two bars crossed like a plus sign, where neither has a vertex
    // inside the other.
    return !ZPolygonsCross(a, b);
}

bool CZContourSeparator::Pass(std::span<const CZVector3> a, float margin, std::span<const CZVector3> b,
                              CZVector3& t) {
    t = {0.0f, 0.0f, 0.0f};
    const int32_t na = Count(a);
    const int32_t nb = Count(b);
    const bool allStray = Classify(a, b);
    bool done = true;
    float kept = 0.0f;  // the squared size the B step must beat

    // With every vertex stray, A is moved as a whole along the line from its centroid to the
    // nearest point of B. The vertex that reaches B's outline with the smallest multiple of d sets
    // the move.
    if (allStray) {
        done = false;
        CZVector3 centroid{0.0f, 0.0f, 0.0f};
        for (const CZVector3& p : a) centroid = centroid + p;
        centroid = centroid * (1.0f / static_cast<float>(na));
        CZVector3 nearest;
        ZClosestPointOnPolygon(centroid, b, nearest);
        const CZVector3 d = Planar(nearest - centroid);
        bool hit = false;
        float bestW = 0.0f;
        for (const CZVector3& p : a) {
            int32_t edge = -1;
            double u = 0.0;
            const float w = ZLinePolygonNearestHit(p, d, b, edge, u);
            // A zero or NaN w is refused as well: a zero one would leave t without a direction to
            // lengthen.
            if (edge < 0 || u < 0.0 || u > 1.0 || !(w * w > 0.0f)) continue;
            if (!hit || w * w < bestW * bestW) {
                hit = true;
                bestW = w;
            }
        }
        if (hit) {
            t = d * bestW;
            // With d = (2, 0), bestW = 0.5 and margin = 10, the move (1, 0) grows to length 1.01.
            t.SetLength(t.Length() + kEntryFactor * margin);
            kept = bestW * bestW;
        }
    } else {
        for (int32_t i = 0; i < na; ++i) {
            if (!IsStray(m_statesA[static_cast<size_t>(i)])) continue;
            done = false;
            const CZVector3& v = a[static_cast<size_t>(i)];
            CZVector3 target;
            CZVector3 direction;
            int32_t edge = -1;
            if (GetCornerDirectionA(a, i, direction)) {
                double s = 0.0;
                const float w = ZLinePolygonFirstHit(v, direction, b, edge, s);
                // A negative parameter is a hit behind the vertex, opposite to the corner
                // direction, so it is dropped in favour of the closest point.
                if (w < 0.0f) edge = -1;
            }
            if (edge >= 0)
                target = NearestOnSegment(At(b, edge), At(b, edge + 1), v);
            else
                ZClosestPointOnPolygon(v, b, target);
            const CZVector3 candidate = Planar(target - v);
            // The largest push wins, since a smaller one would leave the farthest stray vertex
            // short of its target.
            if (candidate.LengthSquared() > kept) {
                kept = candidate.LengthSquared();
                t = candidate;
            }
        }
    }

    CZVector3 bestB{0.0f, 0.0f, 0.0f};
    float bestBLength = -1.0f;
    for (int32_t i = 0; i < nb; ++i) {
        if (m_statesB[static_cast<size_t>(i)] != kInside) continue;
        done = false;
        const CZVector3& w = b[static_cast<size_t>(i)];
        // Reversed when the mode equals whether it points into B's corner.
        auto corrected = [&](CZVector3 d) {
            const bool into = ZDirectionInPolygonCorner(b, i, CZVector2{d.x, d.y});
            // Containment thus searches away from B's corner and separation into it, the side on
            // which A's outline has to be found before it is pulled back to w.
            return (m_mode == kContainment) == into ? -d : d;
        };
        CZVector3 candidate;
        CZVector3 direction;
        int32_t edge = -1;
        if (GetCornerDirectionB(b, i, direction)) {
            direction = corrected(direction);
            double s = 0.0;
            const float hitAt = ZLinePolygonFirstHit(w, direction, a, edge, s);
            if (hitAt < 0.0f) edge = -1;
        }
        if (edge >= 0) {
            // This is the move of A, not of w: it carries the found point of A's edge onto w,
            // hence w minus the point. The fallback below negates its vector for the same reason.
            candidate = Planar(w - NearestOnSegment(At(a, edge), At(a, edge + 1), w));
        } else {
            CZVector3 nearest;
            ZClosestPointOnPolygon(w, a, nearest);
            candidate = -corrected(Planar(nearest - w));
        }
        if (candidate.LengthSquared() > bestBLength) {
            bestBLength = candidate.LengthSquared();
            bestB = candidate;
        }
    }
    // The B push replaces the A push instead of adding to it. Without a vertex of B inside A,
    // bestBLength is still -1 and t stays as it was.
    if (bestBLength > kept) t = bestB;

    // Crossing edges with no misplaced vertex give an unfinished pass with a zero move.
    if (done && ZPolygonsCross(a, b)) done = false;
    t.z = 0.0f;
    return done;
}

bool CZContourSeparator::Separate(std::span<const CZVector3> a, float margin, std::span<const CZVector3> b,
                                  CZVector3& out) {
    out = {0.0f, 0.0f, 0.0f};
    if (a.empty() || b.empty()) return false;
    if (Count(a) > kMaxRefinedPoints) return Pass(a, margin, b, out);
    std::array<CZVector3, kMaxRefinedPoints> moved;
    bool done = false;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        // Rebuilt from the original points each time, because out already holds the sum of the
        // earlier moves.
        for (size_t i = 0; i < a.size(); ++i) moved[i] = a[i] + out;
        CZVector3 t;
        done = Pass(std::span<const CZVector3>(moved.data(), a.size()), margin, b, t);
        out = out + t;
        out.z = 0.0f;
        // The second test looks at the total, not at this pass's move: if nothing has moved so
        // far, another pass would see practically the same input.
        if (done || out.IsNearZero(kNearZero)) break;
    }
    return done;
}
