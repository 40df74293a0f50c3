/*
 * Keeps a curve as an ordered list of vertex numbers (m_order) and derives from it a polyline
 * refined by four-point interpolation, with the length of each segment and the running totals. The
 * derived data is built on demand: a lock that asks to read the points rebuilds them when stale,
 * and releasing a lock whose mask changes the curve marks them stale again. Queries take a lock,
 * turn their parameter into an arc length s and a polyline segment i, and evaluate the point or
 * tangent there. The private helpers take no lock and expect the polyline to be current. Editing
 * keeps m_order in step with the vertex array, which the base class holds.
 */
#include "geometry/curves/SubdivCurve.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/BuildLimits.h"
#include "geometry/model/GeometryPort.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/Object.h"
#include "scene/world/DrawContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Segments shorter than this carry no direction.
constexpr float kShortSegment = 0.00001f;
// Fractions of a segment that count as its start or end vertex.
constexpr float kAtStart = 0.0001f;
constexpr float kAtEnd = 0.9999f;
// Squared segment length below which the closest-point search takes the
// segment's start.
constexpr float kPointSegment = 0.001f;
// Render style of the camera that draws wireframe with the renderer's
// fixed material.
constexpr int32_t kFixedWireframeStyle = 4;

// The inputs are not normalised, so of two adjoining segment vectors the longer weighs more: (4,
// 0, 0) and (0, 2, 0) give (2, 1, 0).
CZVector3 Half(const CZVector3& a, const CZVector3& b) {
    return (a + b) * 0.5f;
}

CZVector3 Normalized(CZVector3 v) {
    v.Normalize();
    return v;
}

// One round of the four-point scheme; a closed list repeats its first point
// at the end.
std::vector<CZVector3> FourPointRound(const std::vector<CZVector3>& p, bool closed) {
    // The old points stay at the even positions with one new point between each pair, so m points
    // become 2m - 1. Subdivide relies on this layout.
    const size_t m = p.size();
    if (m < 2) return p;
    std::vector<CZVector3> out;
    out.reserve(2 * m - 1);
    for (size_t j = 0; j + 1 < m; ++j) {
        // Each new point needs a neighbour on both sides of its segment. An open list repeats its
        // end point there. A closed list wraps round, and takes p[m - 2] or p[1] because p[m - 1]
        // and p[0] are the same point.
        const CZVector3& before = j > 0 ? p[j - 1] : (closed ? p[m - 2] : p[0]);
        const CZVector3& after = j + 2 < m ? p[j + 2] : (closed ? p[1] : p[m - 1]);
        out.push_back(p[j]);
        // The weights add up to 1, so evenly spaced points stay evenly spaced: x values 0, 1, 2, 3
        // give 1.5 in the middle. At the open start of 0, 1, 2 the repeated end point gives 9/16 -
        // 2/16 = 0.4375.
        out.push_back(p[j] * (9.0f / 16.0f) + p[j + 1] * (9.0f / 16.0f) - before * (1.0f / 16.0f) -
                      after * (1.0f / 16.0f));
    }
    out.push_back(p[m - 1]);
    return out;
}

// Whether the drawing camera asks for wireframe with the fixed material.
bool DrawsWithFixedMaterial(const CZDrawContext* context) {
    if (!context || !context->camera) return false;
    // A camera of some other class makes the cast give null and counts as not asking for the fixed
    // material.
    const auto* camera = dynamic_cast<const CZCamera*>(context->camera);
    return camera && camera->GetRenderStyle() == kFixedWireframeStyle;
}

}  // namespace

CZSubdivCurve::CZSubdivCurve() = default;

CZSubdivCurve::~CZSubdivCurve() = default;

// ---------------------------------------------------------------------------
// Clearing and copying

void CZSubdivCurve::DropCurveData() {
    // Swapping with an empty vector gives the memory back, which clear() need not do. Level and
    // closed state are settings, not derived data, and stay.
    std::vector<int32_t>().swap(m_order);
    std::vector<CZVector3>().swap(m_points);
    std::vector<float>().swap(m_lengths);
    std::vector<float>().swap(m_ends);
    m_total = 0.0f;
    m_builtControlCount = 0;
    m_builtLevel = 0;
    MarkStale();
}

void CZSubdivCurve::Reset() {
    DropCurveData();
    CZCurve::Reset();
}

void CZSubdivCurve::ResetCustomParams() {
    DropCurveData();
    CZCurve::ResetCustomParams();
}

// The order holds vertex numbers, so it has to go together with the vertices it names.
void CZSubdivCurve::ClearGeometry() {
    DropCurveData();
    CZCurve::ClearGeometry();
}

// An entity of another kind supplies only what the base class takes from it. The polyline is not
// copied; it is rebuilt from the copied order when next needed.
void CZSubdivCurve::CopyFrom(const CZEntity& entity) {
    CZCurve::CopyFrom(entity);
    if (!entity.IsKindOf(CZSubdivCurve::kClassID)) return;
    const auto& other = static_cast<const CZSubdivCurve&>(entity);
    m_order = other.m_order;
    m_level = other.m_level;
    m_closed = other.m_closed;
    MarkStale();
}

// The reset comes first because CopyFrom leaves the old order in place when the source is not a
// subdivision curve.
void CZSubdivCurve::UpdateFrom(const CZEntity& other) {
    ResetCustomParams();
    CopyFrom(other);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZSubdivCurve::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZSubdivCurve::GetLevel, &CZSubdivCurve::SetLevel>(zcurve::kLevel,
                                                                         zpf::kWritableAnimatable),
        ZParamAccess<&CZSubdivCurve::IsClosed, &CZSubdivCurve::SetClosed>(zcurve::kClosed,
                                                                          zpf::kWritableAnimatable),
    };
    return kRows;
}

// The clamp comes before the comparison, so a request above the limit on a curve already at the
// limit does nothing and takes no lock. The level changes while the lock is held, so whatever its
// release triggers sees the new value.
void CZSubdivCurve::SetLevel(int32_t level) {
    level = std::clamp(level, 0, zcurve::kMaxLevel);
    if (level == m_level) return;
    CZGeometryLock lock(*this, zcurve::kLevelChange);
    m_level = level;
}

void CZSubdivCurve::SetClosed(bool closed) {
    CZGeometryLock lock(*this, zcurve::kClosedFlag);
    m_closed = closed;
}

// ---------------------------------------------------------------------------
// Lock

void CZSubdivCurve::Lock(ZGeomAccess mask) {
    // The base class lock is taken first, then stale points are rebuilt under it. RebuildPoints
    // opens a nested lock while m_pointsStale is still set, so its mask must not contain
    // kReadPoints, or the two would call each other without end.
    CZCurve::Lock(mask);
    if ((mask & zcurve::kReadPoints) && m_pointsStale) RebuildPoints();
}

void CZSubdivCurve::Unlock() {
    // The mask has to be read before the base class unlock takes it off, and with no lock held
    // there is none to read.
    if (GetLockDepth() == 0) return;
    const ZGeomAccess mask = GetTopMask();
    CZCurve::Unlock();
    if (mask & zcurve::kStaleOnUnlock) MarkStale();
}

// A curve encloses no volume, so a constant 0 is stored.
void CZSubdivCurve::UpdateVolume() {
    StoreVolume(0.0f);
}

// ---------------------------------------------------------------------------
// The subdivided polyline

std::vector<CZVector3> CZSubdivCurve::GetControlPositions() const {
    // Entries that name no existing vertex are skipped, so the result can be shorter than m_order.
    // That can happen for a live primitive read from a stream, whose order is accepted without its
    // vertices. The closing point of a closed curve is not added here.
    std::span<const CZVertex> vertices = GetVertices();
    std::vector<CZVector3> positions;
    positions.reserve(m_order.size());
    for (int32_t v : m_order) {
        if (v >= 0 && static_cast<size_t>(v) < vertices.size())
            positions.push_back(vertices[static_cast<size_t>(v)].position);
    }
    return positions;
}

void CZSubdivCurve::RebuildPoints() {
    CZGeometryLock lock(*this, zcurve::kRebuildPoints);
    m_points.clear();
    m_lengths.clear();
    m_ends.clear();
    m_total = 0.0f;

    std::vector<CZVector3> control = GetControlPositions();
    // Counts the control points really used, before the closing copy is added. The control
    // parameter queries index by this number and not by the size of m_order.
    m_builtControlCount = static_cast<int32_t>(control.size());
    m_builtLevel = 0;
    if (!control.empty()) {
        // Repeating the first point turns the closing segment into an ordinary one: n control
        // points give n segments when closed and n - 1 when open.
        if (m_closed) control.push_back(control.front());
        // The level and the point count each have their limit, their product
        // not: a few bytes asking for 10000 points at level 10 would build ten
        // million. The polyline is refined only as far as the segment cap
        // allows; the control polygon itself (level 0) is always kept.
        const int64_t segments = static_cast<int64_t>(control.size()) - 1;
        // Each round doubles the segments, so the test looks at the count the next level would
        // have. With 10 segments and a cap of 50, level 2 (40 segments) would be reached and level
        // 3 (80) refused. The level reached is kept apart from m_level because the index shifts
        // below depend on what was built.
        while (m_builtLevel < m_level && (segments << (m_builtLevel + 1)) <= zbuild::kMaxCurveSegments)
            ++m_builtLevel;
        m_points = std::move(control);
        for (int32_t round = 0; round < m_builtLevel; ++round) m_points = FourPointRound(m_points, m_closed);
    }

    if (m_points.size() >= 2) {
        m_lengths.reserve(m_points.size() - 1);
        m_ends.reserve(m_points.size() - 1);
        // m_ends[i] is the arc length from the start of the curve to the end of segment i: lengths
        // 2, 3, 1 give ends 2, 5, 6. The last entry equals m_total, and the values never decrease,
        // which Locate relies on.
        for (size_t i = 0; i + 1 < m_points.size(); ++i) {
            const float length = ZDistance(m_points[i], m_points[i + 1]);
            m_total += length;
            m_lengths.push_back(length);
            m_ends.push_back(m_total);
        }
    }
    // Cleared for an empty curve as well, so that it is not rebuilt at each reading lock.
    m_pointsStale = false;
}

// The span views the member vector and the lock is gone on return, so it must not be kept across a
// change or rebuild of the curve.
std::span<const CZVector3> CZSubdivCurve::GetSubdividedPoints() {
    CZGeometryLock lock(*this, zcurve::kQuery);
    return m_points;
}

std::span<const float> CZSubdivCurve::GetSegmentLengths() {
    CZGeometryLock lock(*this, zcurve::kQuery);
    return m_lengths;
}

float CZSubdivCurve::GetTotalLength() {
    CZGeometryLock lock(*this, zcurve::kQuery);
    return m_total;
}

// With ends 2, 5, 6 segment 1 starts at 2. An index at or past the segment count gives the total,
// 6, and one at or below 0 gives 0.
float CZSubdivCurve::StartLength(int32_t i) const {
    if (i <= 0 || m_ends.empty()) return 0.0f;
    return m_ends[static_cast<size_t>(std::min(i, SegmentCount()) - 1)];
}

// Finds the first segment, from the given one on, that ends at or after s. With ends 2, 5, 6 an s
// of 5 gives segment 1 and 5.5 gives segment 2. An s of 7 gives 3, the index of the last point,
// which callers recognise as past the end because it equals the segment count. A negative s gives
// the starting segment.
int32_t CZSubdivCurve::Locate(float s, int32_t from) const {
    for (int32_t i = std::max(from, 0); i < SegmentCount(); ++i) {
        if (m_ends[static_cast<size_t>(i)] >= s) return i;
    }
    return std::max(static_cast<int32_t>(m_points.size()) - 1, 0);
}

int32_t CZSubdivCurve::ControlSegmentCount() const {
    if (m_builtControlCount < 1) return 0;
    return m_closed ? m_builtControlCount : m_builtControlCount - 1;
}

float CZSubdivCurve::ControlLength(int32_t k) const {
    // Control segments beyond the ends of an open curve measure as the
    // nearest end segment, as the extrapolation past the ends does.
    const int32_t count = ControlSegmentCount();
    if (count < 1 || m_lengths.empty()) return 0.0f;
    k = std::clamp(k, 0, count - 1);
    // A control segment covers 2^level polyline segments, so at level 2 control segment 3 covers
    // segments 12 to 15.
    const int32_t first = k << m_builtLevel;
    const int32_t last = std::min((k + 1) << m_builtLevel, SegmentCount());
    float length = 0.0f;
    for (int32_t i = first; i < last; ++i) length += m_lengths[static_cast<size_t>(i)];
    return length;
}

float CZSubdivCurve::WrapControlParam(float u) const {
    if (!m_closed || m_builtControlCount < 1) return u;
    if (!std::isfinite(u)) return 0.0f;
    const auto n = static_cast<float>(m_builtControlCount);
    u = std::fmod(u, n);
    if (u < 0.0f) u += n;
    // Adding n to a tiny negative remainder can round to n itself, which would name a segment that
    // does not exist.
    if (u >= n) u = 0.0f;
    return u;
}

// Turns a control parameter into the arc length s and the polyline segment i that PointAtLength
// and TangentAtLength take. With fewer than two points it gives length 0 and the only index there
// is.
void CZSubdivCurve::LocateControlParam(float u, float& s, int32_t& i) const {
    s = 0.0f;
    i = 0;
    if (m_points.size() < 2) {
        i = std::max(static_cast<int32_t>(m_points.size()) - 1, 0);
        return;
    }
    const int32_t n = m_builtControlCount;
    if (m_closed) {
        u = WrapControlParam(u);
    } else if (u < 0.0f || u >= static_cast<float>(n - 1) || std::isnan(u)) {
        // At or outside the ends of an open curve u is scaled over the total length. With n = 4, u
        // = 3 gives exactly the total and u = 4.5 gives one and a half times it, which
        // PointAtLength then extrapolates.
        s = std::isnan(u) ? 0.0f : u / static_cast<float>(n - 1) * m_total;
        i = Locate(s, 0);
        return;
    }
    const auto k = std::min(static_cast<int32_t>(u), ControlSegmentCount() - 1);
    const float f = u - static_cast<float>(k);
    const int32_t first = k << m_builtLevel;
    // The fraction is measured along the refined polyline: u = 1.25 at level 1 starts at polyline
    // segment 2 and adds a quarter of the length of control segment 1.
    s = StartLength(first) + f * ControlLength(k);
    // Searching from the first segment of k makes a whole u land at the start of the outgoing
    // segment. A search from 0 would stop at the segment before it, which ends at the same length.
    i = Locate(s, first);
}

// Expects i to come from Locate for the same s. Within the curve it interpolates along segment i,
// and a negative s with i = 0 runs backwards beyond the first point. A segment too short to divide
// by gives its start.
CZVector3 CZSubdivCurve::PointAtLength(float s, int32_t i) const {
    if (m_points.empty()) return {};
    const float a = StartLength(i);
    if (i < SegmentCount()) {
        const auto k = static_cast<size_t>(i);
        const float length = m_lengths[k];
        if (length > kShortSegment) return m_points[k] + (m_points[k + 1] - m_points[k]) * ((s - a) / length);
        return m_points[k];
    }
    const CZVector3& last = m_points.back();
    // Past the end the last segment is extended in a straight line: with a last length of 1, an s
    // of m_total + 0.5 lies half a segment beyond the last point. The negated test also catches a
    // NaN length.
    if (m_lengths.empty() || !(m_lengths.back() > kShortSegment)) return last;
    const CZVector3& before = m_points[m_points.size() - 2];
    return last + (last - before) * ((s - m_total) / m_lengths.back());
}

// Near a vertex the mode decides between the segments meeting there; elsewhere the segment's own
// direction is used. The choice works on raw segment vectors and the result is normalised at the
// end. The x axis is the answer when there is no segment long enough to give a direction.
CZVector3 CZSubdivCurve::TangentAtLength(float s, int32_t i, int32_t mode) const {
    const auto choose = [mode](const CZVector3& incoming, const CZVector3& outgoing) {
        if (mode == 0) return incoming;
        if (mode == 1) return outgoing;
        return Half(incoming, outgoing);
    };
    const int32_t segments = SegmentCount();
    CZVector3 tangent{1.0f, 0.0f, 0.0f};
    if (i < segments && m_lengths[static_cast<size_t>(i)] > kShortSegment) {
        const auto k = static_cast<size_t>(i);
        const CZVector3 d = m_points[k + 1] - m_points[k];
        const float f = (s - StartLength(i)) / m_lengths[k];
        if (f < kAtStart) {
            if (i > 0) {
                tangent = choose(m_points[k] - m_points[k - 1], d);
            } else if (m_closed) {
                // The last point of a closed polyline repeats the first, so the segment coming
                // into the start is the last one.
                const size_t last = m_points.size() - 1;
                tangent = choose(m_points[last] - m_points[last - 1], d);
            } else {
                tangent = d;
            }
        } else if (f > kAtEnd) {
            if (i + 1 < segments) {
                tangent = choose(d, m_points[k + 2] - m_points[k + 1]);
            } else if (m_closed) {
                // For the same reason the segment leaving the end of a closed polyline is the
                // first one.
                tangent = choose(d, m_points[1] - m_points[0]);
            } else {
                tangent = d;
            }
        } else {
            tangent = d;
        }
    } else if (i >= segments && m_points.size() >= 2 && m_lengths.back() > kShortSegment) {
        tangent = m_points.back() - m_points[m_points.size() - 2];
    }
    return Normalized(tangent);
}

// ---------------------------------------------------------------------------
// Queries by the normalised parameter

namespace {

// Gives 0.75 for -0.25, 0.5 for 2.5 and 0 for 1. A tiny negative value plus 1 can round to 1, and
// an infinite t gives NaN here; both become 0.
float WrapUnit(float t) {
    float f = t - std::trunc(t);
    if (f < 0.0f) f += 1.0f;
    if (f >= 1.0f || std::isnan(f)) f = 0.0f;
    return f;
}

}  // namespace

CZVector3 CZSubdivCurve::GetPointAt(float t) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    // An open curve keeps its t, so values outside [0, 1] give points beyond its ends.
    if (m_closed) t = WrapUnit(t);
    const float s = m_total * t;
    return PointAtLength(s, Locate(s, 0));
}

CZVector3 CZSubdivCurve::GetTangentAt(float t, int32_t mode) {
    CZVector3 point, tangent;
    GetPointAndTangentAt(t, mode, point, tangent);
    return tangent;
}

void CZSubdivCurve::GetPointAndTangentAt(float t, int32_t mode, CZVector3& point, CZVector3& tangent) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    if (m_closed) t = WrapUnit(t);
    const float s = m_total * t;
    const int32_t i = Locate(s, 0);
    point = PointAtLength(s, i);
    tangent = TangentAtLength(s, i, mode);
}

// Projects x onto each polyline segment and keeps the nearest result. The strict comparison lets
// the earliest segment win a tie, so a point nearest to a shared vertex usually reports the
// segment that ends there.
void CZSubdivCurve::ClosestPoint(const CZVector3& x, int32_t& segment, CZVector3& candidate) const {
    segment = 0;
    candidate = m_points.empty() ? CZVector3{} : m_points.front();
    if (m_points.size() < 2) return;
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
        const CZVector3& a = m_points[i];
        const CZVector3 d = m_points[i + 1] - a;
        const float lengthSquared = d.LengthSquared();
        CZVector3 c = a;
        if (lengthSquared >= kPointSegment) {
            // p is the projection as a fraction of the segment: below 0 the start stays the
            // candidate, above 1 the end is taken, and between them the foot of the perpendicular.
            const float p = (x - a).Dot(d) / lengthSquared;
            if (p > 1.0f) {
                c = m_points[i + 1];
            } else if (p >= 0.0f) {
                c = a + d * p;
            }
        }
        const float distance = ZDistance(x, c);
        if (distance < best) {
            best = distance;
            segment = static_cast<int32_t>(i);
            candidate = c;
        }
    }
}

float CZSubdivCurve::GetParamAtPoint(const CZVector3& point) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    if (m_points.size() < 2 || m_total == 0.0f) return 0.0f;
    int32_t i = 0;
    CZVector3 candidate;
    ClosestPoint(point, i, candidate);
    // With lengths 2, 3, 1 a candidate 1.5 into segment 1 lies at 3.5 of 6, so t is about 0.583.
    return (StartLength(i) + ZDistance(candidate, m_points[static_cast<size_t>(i)])) / m_total;
}

// ---------------------------------------------------------------------------
// Queries by the control parameter

CZVector3 CZSubdivCurve::GetPointAtControlParam(float u) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    float s = 0.0f;
    int32_t i = 0;
    LocateControlParam(u, s, i);
    return PointAtLength(s, i);
}

CZVector3 CZSubdivCurve::GetTangentAtControlParam(float u, int32_t mode) {
    CZVector3 point, tangent;
    GetPointAndTangentAtControlParam(u, mode, point, tangent);
    return tangent;
}

void CZSubdivCurve::GetPointAndTangentAtControlParam(float u, int32_t mode, CZVector3& point,
                                                     CZVector3& tangent) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    float s = 0.0f;
    int32_t i = 0;
    LocateControlParam(u, s, i);
    point = PointAtLength(s, i);
    tangent = TangentAtLength(s, i, mode);
}

float CZSubdivCurve::GetControlParamAtPoint(const CZVector3& point) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    if (m_points.size() < 2 || m_total == 0.0f) return 0.0f;
    int32_t i = 0;
    CZVector3 candidate;
    ClosestPoint(point, i, candidate);
    // The shifts undo the refinement: at level 2, polyline segment 13 belongs to control segment
    // 3, whose first polyline segment is 12.
    const int32_t k = i >> m_builtLevel;
    const int32_t first = k << m_builtLevel;
    const float along =
        StartLength(i) - StartLength(first) + ZDistance(candidate, m_points[static_cast<size_t>(i)]);
    const float length = ControlLength(k);
    return static_cast<float>(k) + (length > 0.0f ? along / length : 0.0f);
}

// Walks in three stages: the rest of the current control segment, then whole segments, then a
// fraction of the one where the distance runs out. On an open curve with control lengths 2, 3, 1,
// going 2.5 forward from u = 0.5 uses 1 to reach control point 1, and the remaining 1.5 of 3 gives
// u = 1.5. A distance that is zero, negative or NaN returns u unchanged.
float CZSubdivCurve::AdvanceControlParam(float u, float distance, bool forward) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    const int32_t n = m_builtControlCount;
    if (n < 2 || !(distance > 0.0f) || m_points.size() < 2 || !std::isfinite(u)) return u;
    float remaining = distance;
    if (m_closed) {
        u = WrapControlParam(u);
        // Whole turns bring u back where it started.
        if (!(m_total > 0.0f)) return u;
        // On a closed curve of length 10 a distance of 23 leaves 3 to walk.
        remaining = std::fmod(remaining, m_total);
        if (remaining == 0.0f) return u;
    } else {
        u = std::clamp(u, 0.0f, static_cast<float>(n - 1));
    }

    // Gives the next control point in the walking direction. At the end of an open curve it
    // returns k itself, which the loop below takes as the sign to stop.
    const auto step = [&](int32_t k) {
        if (forward) return m_closed ? (k + 1) % n : std::min(k + 1, n - 1);
        return m_closed ? (k + n - 1) % n : std::max(k - 1, 0);
    };

    auto k = static_cast<int32_t>(u);
    const float f = u - static_cast<float>(k);
    if (f > 0.0f) {
        const float length = ControlLength(k);
        const float part = forward ? length * (1.0f - f) : length * f;
        // The remaining distance is below a part of the segment, so length is above zero and the
        // division is valid.
        if (remaining < part) return forward ? u + remaining / length : u - remaining / length;
        remaining -= part;
        // Walking backward has just reached control point k, the start of the segment, so k is
        // already right.
        if (forward) k = step(k);
    }

    // Whole control segments; after the turns were removed the walk needs at
    // most one pass round the curve (the bound guards float remainders).
    bool passedWhole = false;
    float lastPassed = 0.0f;
    int32_t next = k;
    float length = 0.0f;
    for (int32_t guard = 0; guard <= 2 * n + 1; ++guard) {
        next = step(k);
        if (next == k) {
            // The end of an open curve.
            if (!passedWhole || !(lastPassed > 0.0f)) return static_cast<float>(k);
            // Beyond an open end the parameter goes on at the rate of the last whole segment
            // passed: 0.5 left at control point 3 after a segment of length 1 gives 3.5. If no
            // whole segment was passed, the walk stops at the end point.
            return forward ? static_cast<float>(k) + remaining / lastPassed
                           : static_cast<float>(k) - remaining / lastPassed;
        }
        // A segment carries the number of its start point, so going backward the segment to cross
        // is the one numbered next. On a closed curve that is n - 1 when k is 0.
        length = ControlLength(forward ? k : next);
        if (length > remaining) break;
        remaining -= length;
        k = next;
        passedWhole = true;
        lastPassed = length;
    }
    if (forward) return length > 0.0f ? static_cast<float>(k) + remaining / length : static_cast<float>(k);
    return length > 0.0f ? static_cast<float>(next) + (length - remaining) / length
                         : static_cast<float>(next);
}

// Sums the lengths between the two parameters in ascending order, then uses the direction to pick
// the way round a closed curve. On an open curve the direction has no effect.
float CZSubdivCurve::GetDistanceBetween(float u1, float u2, bool forward) {
    CZGeometryLock lock(*this, zcurve::kQuery);
    if (u1 == u2 || m_builtControlCount < 2 || m_points.size() < 2 || !std::isfinite(u1) ||
        !std::isfinite(u2))
        return 0.0f;
    u1 = WrapControlParam(u1);
    u2 = WrapControlParam(u2);
    if (u1 == u2) return 0.0f;
    const float lo = std::min(u1, u2), hi = std::max(u1, u2);
    // Integer parts within what 32 bits and the curve can index.
    const auto whole = [this](float u) {
        const float limit = static_cast<float>(ControlSegmentCount() + 1);
        return static_cast<int32_t>(std::floor(std::clamp(u, -limit, limit)));
    };
    const int32_t l = whole(lo), m = whole(hi);
    const float fl = lo - static_cast<float>(l), fh = hi - static_cast<float>(m);
    float sum = 0.0f;
    if (l < m) {
        // With control lengths 2, 3, 1 the way from 0.5 to 2.5 is half of the first (1), all of
        // the second (3) and half of the third (0.5), 4.5 in all.
        sum = fl == 0.0f ? ControlLength(l) : (1.0f - fl) * ControlLength(l);
        if (fh > 0.0f) sum += fh * ControlLength(m);
        for (int32_t k = l + 1; k < m; ++k) sum += ControlLength(k);
    } else {
        sum = ControlLength(l) * (fh - fl);
    }
    // Going this way crosses the start point, so the rest of the loop is wanted: with a total of
    // 6, forward from 2.5 to 0.5 gives 6 - 4.5 = 1.5.
    if (m_closed && ((forward && u2 < u1) || (!forward && u2 > u1))) return m_total - sum;
    return sum;
}

// ---------------------------------------------------------------------------
// Control polygon queries

CZVector3 CZSubdivCurve::GetPlaneNormal() {
    // Works on the control positions and not on the refined points, so a lock for positions is
    // enough. The result is kept until m_normalStale is set again.
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    if (m_normalStale) {
        const std::vector<CZVector3> p = GetControlPositions();
        const size_t n = p.size();
        double nx = 0.0, ny = 0.0, nz = 0.0;
        const size_t edges = m_closed ? n : (n > 0 ? n - 1 : 0);
        for (size_t e = 0; e < edges; ++e) {
            const CZVector3& a = p[e];
            const CZVector3& b = p[(e + 1) % n];
            // Each sum gathers twice the signed area seen along one axis. For the closed unit
            // square (0, 0), (1, 0), (1, 1), (0, 1) nz comes to 2 and the others to 0, which
            // normalises to (0, 0, 1).
            nx += (double{a.y} - b.y) * (double{a.z} + b.z);
            ny += (double{a.z} - b.z) * (double{a.x} + b.x);
            nz += (double{a.x} - b.x) * (double{a.y} + b.y);
        }
        const double length2 = nx * nx + ny * ny + nz * nz;
        if (length2 == 0.0) {
            m_normal = {0.0f, 0.0f, 1.0f};
        } else {
            const double length = std::sqrt(length2);
            m_normal = {static_cast<float>(nx / length), static_cast<float>(ny / length),
                        static_cast<float>(nz / length)};
        }
        m_normalStale = false;
    }
    return m_normal;
}

void CZSubdivCurve::FindNearestControlPoint(const CZVector3& point, int32_t& vertex, int32_t& position,
                                            bool& before) {
    // These values are what the caller gets when the curve has too few points, is too short or has
    // no usable segment.
    vertex = 0;
    position = 0;
    before = false;
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    // The lock above asks for positions, while the length test below needs m_total, so stale
    // points are rebuilt here directly.
    if (m_pointsStale) RebuildPoints();
    std::span<const CZVertex> vertices = GetVertices();
    const auto valid = [&](int32_t v) { return v >= 0 && static_cast<size_t>(v) < vertices.size(); };
    if (m_order.size() < 2 || m_total < 0.001f) return;
    float best = std::numeric_limits<float>::max();
    int32_t winner = -1;
    float winnerParam = 0.0f;
    for (size_t k = 0; k + 1 < m_order.size(); ++k) {
        if (!valid(m_order[k]) || !valid(m_order[k + 1])) continue;
        const CZVector3& a = vertices[static_cast<size_t>(m_order[k])].position;
        const CZVector3 d = vertices[static_cast<size_t>(m_order[k + 1])].position - a;
        const float lengthSquared = d.LengthSquared();
        float p = 0.0f;
        CZVector3 c = a;
        if (lengthSquared >= kPointSegment) {
            p = (point - a).Dot(d) / lengthSquared;
            // The candidate point is clamped to the segment but p is not, because p below 0 or
            // above 1 later tells on which side of the control point the given point lies.
            c = a + d * std::clamp(p, 0.0f, 1.0f);
        }
        const float distance = ZDistance(point, c);
        if (distance < best) {
            best = distance;
            winner = static_cast<int32_t>(k);
            winnerParam = p;
        }
    }
    if (winner < 0) return;
    // The nearer end of the winning segment k is taken. A p of 0.3 gives control point k, not
    // before it; 0.8 gives k + 1 with the point before it; 1.2 gives k + 1, not before it.
    if (winnerParam <= 0.5f) {
        position = winner;
        before = winnerParam < 0.0f;
    } else {
        position = winner + 1;
        before = winnerParam <= 1.0f;
    }
    vertex = m_order[static_cast<size_t>(position)];
}

// ---------------------------------------------------------------------------
// The frame along the curve

void CZSubdivCurve::GetFrameAt(float t, CZVector3& point, CZOrientation& frame) {
    // The identity frame is set first and stays the result whenever the curve gives no usable
    // direction.
    point = {};
    frame.SetIdentity();
    CZGeometryLock lock(*this, zcurve::kQuery);
    const size_t np = m_points.size();
    if (np == 0) return;

    CZVector3 c, v;
    // Below, c is the direction along the curve and v a neighbouring segment that, with c, spans
    // the plane of the bend. Three points are needed for such a neighbour to exist.
    if (np > 2) {
        if (m_closed) t = WrapUnit(t);
        const float s = m_total * t;
        const int32_t i = Locate(s, 0);
        const auto k = static_cast<size_t>(i);
        const size_t last = np - 1;
        if (i < SegmentCount()) {
            const float length = m_lengths[k];
            if (!(length > kShortSegment)) {
                point = m_points[k];
                return;
            }
            c = m_points[k + 1] - m_points[k];
            const float f = (s - StartLength(i)) / length;
            if (f < kAtStart) {
                point = m_points[k];
                if (k >= 1) {
                    v = m_points[k] - m_points[k - 1];
                    c = Half(c, v);
                } else if (m_closed) {
                    v = m_points[last] - m_points[last - 1];
                    c = Half(c, v);
                } else {
                    // The start of an open curve has no segment before it, so the second segment
                    // shows the bend instead.
                    v = m_points[2] - m_points[1];
                }
            } else if (f > kAtEnd) {
                point = m_points[k + 1];
                if (k + 2 <= last) {
                    v = m_points[k + 2] - m_points[k + 1];
                    c = Half(c, v);
                } else if (m_closed) {
                    v = m_points[1] - m_points[0];
                    c = Half(c, v);
                } else {
                    // At the end of an open curve the segment before the last one takes that part.
                    v = m_points[last - 1] - m_points[last - 2];
                }
            } else {
                point = m_points[k] + c * f;
                v = k > 0 ? m_points[k] - m_points[k - 1] : m_points[2] - m_points[1];
            }
        } else {
            c = m_points[last] - m_points[last - 1];
            if (!(m_lengths.back() > kShortSegment)) {
                point = m_points[last];
                return;
            }
            // Past the end the point follows the last segment in a straight line, as PointAtLength
            // does.
            point = m_points[last] + c * ((s - m_total) / m_lengths.back());
            v = m_points[last - 1] - m_points[last - 2];
        }
    } else {
        point = m_points[0];
        if (np < 2 || (m_points[1] - m_points[0]).LengthSquared() < kShortSegment) return;
        c = m_points[1] - m_points[0];
    }

    CZVector3 b;
    b.SetCross(c, v);
    if (b.LengthSquared() < kShortSegment) {
        // Where the curve runs straight the cross product vanishes and gives no side axis. One at
        // right angles to c is made instead: c = (3, 4, 0) gives (-4, 3, 0), and a c along z gives
        // the y axis, up to its sign.
        b = c.x != 0.0f || c.y != 0.0f ? CZVector3{-c.y, c.x, 0.0f} : CZVector3{0.0f, c.z, 0.0f};
    }
    c.Normalize();
    b.Normalize();
    CZVector3 z;
    z.SetCross(c, b);
    z.Normalize();
    frame.SetFromAxes(c, b, z);
}

// ---------------------------------------------------------------------------
// Editing

int32_t CZSubdivCurve::InsertVertices(int32_t n, int32_t index) {
    // New vertices are added at the end of the vertex array whatever the index says, so numbers
    // already in m_order stay valid; the index is a place in curve order. Inserting 2 at index 1
    // of the order 0, 1, 2 creates vertices 3 and 4 and gives 0, 3, 4, 1, 2.
    const int32_t first = GetVertexCount();
    const int32_t result = CZCurve::InsertVertices(n, first);
    if (result != 0 || n <= 0) return result;
    const auto at = static_cast<std::ptrdiff_t>(std::clamp(index, 0, GetControlCount()));
    std::vector<int32_t> added(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) added[static_cast<size_t>(i)] = first + i;
    m_order.insert(m_order.begin() + at, added.begin(), added.end());
    return result;
}

int32_t CZSubdivCurve::AppendControlPoint(const CZVector3& position) {
    CZGeometryLock lock(*this, zcurve::kAppendPoints);
    // The count before the insertion is the number the new vertex will have.
    const int32_t vertex = GetVertexCount();
    if (InsertVertices(1, GetControlCount()) != 0) return -1;
    SetVertexPosition(vertex, position);
    return vertex;
}

void CZSubdivCurve::RemoveVertices(const CZLongFArray& list) {
    CZGeometryLock lock(*this, zcurve::kEditOrder);
    const int32_t count = GetVertexCount();
    std::vector<int32_t> doomed;
    for (const int32_t vertex : list)
        if (vertex >= 0 && vertex < count) doomed.push_back(vertex);
    // The binary search below needs sorted numbers, and a duplicate would move later entries down
    // once too often.
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    if (doomed.empty()) return;
    // One pass over the order, as removing the vertices one at a time,
    // highest first, would leave it: entries naming a removed vertex go, and
    // every later index moves down by the removed vertices below it.
    std::vector<int32_t> order;
    order.reserve(m_order.size());
    for (const int32_t entry : m_order) {
        // Removing vertex 1 from the order 0, 3, 1, 2 drops the entry 1 and lowers 3 and 2 by one,
        // which leaves 0, 2, 1.
        const auto below = std::lower_bound(doomed.begin(), doomed.end(), entry);
        if (below != doomed.end() && *below == entry) continue;
        order.push_back(entry - static_cast<int32_t>(below - doomed.begin()));
    }
    m_order = std::move(order);
    RemoveVerticesAt(doomed);
}

void CZSubdivCurve::FlipFaces() {
    CZGeometryLock lock(*this, zcurve::kReverse);
    // Reversing the order turns the direction without moving a vertex. The flag goes with it
    // because the circle and rectangle rebuild their points in the direction it gives.
    std::reverse(m_order.begin(), m_order.end());
    SetFlipped(!IsFlipped());
}

void CZSubdivCurve::Subdivide(const CZLongFArray*, int32_t levels) {
    if (levels < 1) return;
    CZGeometryLock lock(*this, zcurve::kSubdivide);
    std::span<const CZVertex> vertices = GetVertices();
    std::vector<int32_t> order;
    std::vector<CZVector3> control;
    // The two lists are filled together so that the same index names a vertex and its position,
    // even when an invalid entry is dropped. The positions are copies, so nothing reads the vertex
    // span after the array has grown.
    for (int32_t v : m_order) {
        if (v < 0 || static_cast<size_t>(v) >= vertices.size()) continue;
        order.push_back(v);
        control.push_back(vertices[static_cast<size_t>(v)].position);
    }
    if (control.size() < 2) return;
    if (m_closed) control.push_back(control.front());
    const std::vector<CZVector3> refined = FourPointRound(control, m_closed);
    // The inserted points sit at the odd positions of the refined list.
    const auto inserted = static_cast<int32_t>(control.size()) - 1;
    const int32_t first = GetVertexCount();
    // The base class method is called on purpose: the override would put the new vertices into
    // m_order as one block, and they have to be interleaved.
    if (CZCurve::InsertVertices(inserted, first) != 0) return;
    std::vector<int32_t> interleaved;
    interleaved.reserve(order.size() + static_cast<size_t>(inserted));
    // An open order 0, 1, 2 gains vertices 3 and 4 and becomes 0, 3, 1, 4, 2. A closed one gains 5
    // as well, on the closing segment, and becomes 0, 3, 1, 4, 2, 5.
    for (int32_t j = 0; j < inserted; ++j) {
        SetVertexPosition(first + j, refined[static_cast<size_t>(2 * j + 1)]);
        interleaved.push_back(order[static_cast<size_t>(j)]);
        interleaved.push_back(first + j);
    }
    if (!m_closed) interleaved.push_back(order.back());
    m_order = std::move(interleaved);
}

bool CZSubdivCurve::CanSubdivide(const CZLongFArray*) {
    CZGeometryLock lock(*this, zgeom::kCounts);
    // Widened to 64 bits so that doubling the count cannot overflow.
    return 2 * int64_t{GetVertexCount()} - 1 <= zcurve::kMaxSubdividedControlPoints;
}

// Thins out control points where the curve turns by no more than the given angle in radians,
// removing a share of them set by the percentage. It returns true when there was something to
// remove. Without a list, all vertices are candidates.
bool CZSubdivCurve::RemoveVertexAndFill(const CZLongFArray* list, float angle, float percentage) {
    constexpr float kPi = 3.14159265f;
    // An angle outside the range is folded back into it: -0.5 becomes 0.5 and 4 becomes about
    // 0.858.
    if (angle < 0.0f || angle > kPi) angle = std::fmod(std::fabs(angle), kPi);
    // A NaN percentage selects nothing, as one of 0 does.
    if (!(percentage > 0.0f)) return false;
    percentage = std::min(percentage, 100.0f);
    CZGeometryLock lock(*this, zcurve::kSimplify);
    // The step between removed candidates; a tiny percentage makes it larger
    // than any candidate count.
    const float quotient = 100.0f / percentage;
    // A percentage of 25 removes one candidate in 4, and 30 one in 3, since 3.33 is cut to 3. The
    // bound comes before the cast because converting a float too large for the integer type is
    // undefined.
    const int64_t every = quotient >= 2147483647.0f ? int64_t{2147483647} : static_cast<int64_t>(quotient);

    std::span<const CZVertex> vertices = GetVertices();
    const auto count = static_cast<int32_t>(vertices.size());
    const auto positionOf = [&](int32_t v) -> CZVector3 { return vertices[static_cast<size_t>(v)].position; };
    std::vector<int32_t> candidates;
    if (list) {
        candidates.assign(list->begin(), list->end());
    } else {
        for (int32_t v = 0; v < count; ++v) candidates.push_back(v);
    }
    // Each vertex's place in the curve order.
    std::vector<int32_t> place(static_cast<size_t>(count), -1);
    for (size_t k = 0; k < m_order.size(); ++k) {
        if (m_order[k] >= 0 && m_order[k] < count)
            place[static_cast<size_t>(m_order[k])] = static_cast<int32_t>(k);
    }
    const auto last = static_cast<int32_t>(m_order.size()) - 1;
    // Gathered first: the array grows to exactly what it is asked for, so it
    // is sized once rather than once per vertex.
    std::vector<int32_t> chosen;
    int64_t seen = 0;
    for (int32_t v : candidates) {
        if (v < 0 || v >= count) continue;
        const int32_t k = place[static_cast<size_t>(v)];
        // The first and last entries of the order have no neighbour on one side and are kept;
        // vertices outside the order have place -1 and are passed over too.
        if (k <= 0 || k >= last) continue;
        const int32_t before = m_order[static_cast<size_t>(k - 1)],
                      after = m_order[static_cast<size_t>(k + 1)];
        if (before < 0 || before >= count || after < 0 || after >= count) continue;
        // The turn is 0 on a straight run. It is measured against the neighbours in the unchanged
        // order, since nothing is removed until the loop is done. The negated test below also
        // drops a NaN turn.
        const float turn =
            ZAngleBetween(positionOf(v) - positionOf(before), positionOf(after) - positionOf(v));
        if (!(turn <= angle)) continue;
        ++seen;
        if (every <= 1 || seen % every == 0) chosen.push_back(v);
    }
    if (chosen.empty()) return false;
    CZLongFArray selection;
    selection.Reserve(static_cast<int32_t>(chosen.size()));
    for (const int32_t v : chosen) selection.Append(v);
    RemoveVertices(selection);
    return true;
}

// ---------------------------------------------------------------------------
// Drawing

void CZSubdivCurve::Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) {
    // The shape's own material comes first, then the one in the drawing context; with neither, the
    // line width falls back to 1.
    CZMaterial* material = shape ? shape->GetMaterial() : nullptr;
    if (!material && context) material = context->material;
    const bool ownStyle = !DrawsWithFixedMaterial(context);
    float previousWidth = 1.0f;
    // With the fixed material the port's line width and material are left as they are. Otherwise
    // the old width is kept here and put back after drawing.
    if (ownStyle) {
        previousWidth = port.GetLineWidth();
        float width = std::max(1.0f, material ? material->GetFloat(CZMaterial::kValue20001013, 0) : 1.0f);
        if (context && context->skip) width *= 1.3f;
        port.SetLineWidth(width);
        if (material) material->ApplyToPort(port, material->GetTransparency());
    }
    {
        CZGeometryLock lock(*this, zcurve::kQuery);
        port.BeginLineStrip();
        // A closed curve needs no extra vertex, as m_points already ends with a copy of its first
        // point.
        for (const CZVector3& p : m_points) port.Vertex3f(p.x, p.y, p.z);
        port.End();
    }
    if (ownStyle) port.SetLineWidth(previousWidth);
}

void CZSubdivCurve::DrawControlPoints(const CZDrawContext* context, IZGeometryPort& port, bool primary) {
    CZCurve::DrawControlPoints(context, port, primary);
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    std::span<const CZVertex> vertices = GetVertices();
    const CZColor plain =
        IsProcedural() && !IsFrozen() ? CZColor(0.2f, 0.7f, 1.0f, 1.0f) : CZColor(0.0f, 0.0f, 1.0f, 1.0f);
    port.SetPointSize(6.0f);
    port.BeginPoints();
    for (size_t k = 0; k < m_order.size(); ++k) {
        const int32_t v = m_order[k];
        if (v < 0 || static_cast<size_t>(v) >= vertices.size()) continue;
        const CZVertex& vertex = vertices[static_cast<size_t>(v)];
        const uint8_t* flags = VertexFlagsAt(v);
        // A vertex with a mark bit set is not drawn here. A flags byte of 0x40 (kFeature) alone
        // does not count, as 0x40 & 0x1F is 0.
        if (flags && (*flags & (zvertexmark::kWhole | zvertexmark::kAnyMark))) continue;
        CZColor color = plain;
        // The ends get their own colours so that the direction can be seen: white for the first
        // point of a closed curve, green for that of an open one, and magenta for an open curve's
        // last point.
        if (k == 0) {
            color = m_closed ? CZColor(1.0f, 1.0f, 1.0f, 1.0f) : CZColor(0.0f, 1.0f, 0.0f, 1.0f);
        } else if (k + 1 == m_order.size() && !m_closed) {
            color = CZColor(1.0f, 0.0f, 1.0f, 1.0f);
        }
        port.SetColor(color.r, color.g, color.b, color.a);
        port.Vertex3f(vertex.position.x, vertex.position.y, vertex.position.z);
    }
    port.End();
    port.SetPointSize(1.0f);
}

// ---------------------------------------------------------------------------
// Stream record

int32_t CZSubdivCurve::WriteCurveFields(CZOStream& stream) {
    // A failed stream fails every later write, so the last status tells.
    (void)stream.WriteLong(GetControlCount());
    // ReadCurveFields takes the fields in this same order: count, entries, level, closed byte.
    for (int32_t entry : m_order) (void)stream.WriteLong(entry);
    (void)stream.WriteLong(m_level);
    return stream.WriteByte(m_closed ? 1 : 0);
}

int32_t CZSubdivCurve::WriteData(CZOStream& stream) {
    const int32_t result = CZCurve::WriteData(stream);
    if (result < 0) return result;
    return WriteCurveFields(stream);
}

int32_t CZSubdivCurve::ReadCurveFields(CZIStream& stream) {
    int32_t n = 0;
    int32_t result = stream.ReadLong(n);
    if (result < 0) return result;
    const int64_t remaining = stream.BytesRemaining();
    // Each entry takes 4 bytes, and the product is formed in 64 bits because a large count would
    // overflow 32. A negative remainder skips the length test.
    if (n < 0 || (remaining >= 0 && int64_t{n} * 4 > remaining)) return zr::kReadFail;

    // The entries are taken as they arrive, so that a count from a stream of
    // unknown length allocates no more than the entries that are there.
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(std::min(n, 4096)));
    for (int32_t k = 0; k < n; ++k) {
        int32_t entry = 0;
        result = stream.ReadLong(entry);
        if (result < 0) return result;
        order.push_back(entry);
    }
    // With the vertices in the record every entry names one of them, once;
    // a live primitive rebuilds its points and order before they are used.
    const int32_t count = GetVertexCount();
    const bool withVertices = count > 0 || !IsProcedural() || IsFrozen();
    std::vector<bool> seen(withVertices ? static_cast<size_t>(count) : 0, false);
    for (int32_t entry : order) {
        if (entry < 0) return zr::kReadFail;
        if (!withVertices) continue;
        // With 3 vertices the order 0, 2, 2 fails at the second 2, and an entry of 3 fails as out
        // of range. Editing counts on this, since a repeated vertex would hold two places in the
        // curve.
        if (entry >= count || seen[static_cast<size_t>(entry)]) return zr::kReadFail;
        seen[static_cast<size_t>(entry)] = true;
    }

    int32_t level = 0;
    uint8_t closed = 0;
    result = stream.ReadLong(level);
    if (result < 0) return result;
    result = stream.ReadByte(closed);
    if (result < 0) return result;
    // The members change only after the whole record has been read and checked, so a failure above
    // leaves the old order, level and closed state.
    m_order = std::move(order);
    m_level = std::clamp(level, 0, zcurve::kMaxLevel);
    m_closed = closed != 0;
    MarkStale();
    SetDataFlags(static_cast<uint8_t>(GetDataFlags() & ~CZEntity::kHasPart2));
    return zr::kOk;
}

int32_t CZSubdivCurve::ReadData(CZIStream& stream) {
    // The base class part has to be read first, because the order entries are checked against the
    // vertex count it leaves.
    const int32_t result = CZCurve::ReadData(stream);
    if (result < 0) return result;
    return ReadCurveFields(stream);
}
