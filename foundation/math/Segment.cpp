/*
 * Nearest points come from projecting p - start onto the unnormalised direction, clamped to the
 * ends for a segment and unclamped for a line. Set has to run first, because the queries read the
 * direction and squared length it derives.
 */
#include "foundation/math/Segment.h"

void CZSegment::Set(const CZVector3& start, const CZVector3& end) {
    m_start = start;
    m_end = end;
    m_direction = end - start;
    m_midpoint = (start + end) * 0.5f;
    m_lengthSquared = m_direction.LengthSquared();
}

float CZSegment::DistanceSquared(const CZVector3& p) const {
    float t;
    CZVector3 out;
    return CZSegment::GetClosestPoint(p, t, out);
}

float CZSegment::GetClosestPoint(const CZVector3& p, float& t, CZVector3& out) const {
    const float s = m_direction.Dot(p - m_start);
    // s is t times the squared length, so both ends are tested without dividing. A zero-length
    // segment stops at one of these tests and never reaches the division.
    if (s <= 0.0f) {
        t = 0.0f;
        out = m_start;
    } else if (s >= m_lengthSquared) {
        t = 1.0f;
        out = m_end;
    } else {
        t = s / m_lengthSquared;
        out = m_start + m_direction * t;
    }
    return ZDistanceSquared(p, out);
}

void CZSegment::ClosestPoint(const CZVector3& p, CZVector3& out) const {
    float t;
    // The qualified call bypasses virtual dispatch, which keeps the result clamped when the object
    // is a CZLine.
    CZSegment::GetClosestPoint(p, t, out);
}

float CZLine::DistanceSquared(const CZVector3& p) const {
    if (m_lengthSquared == 0.0f) return ZDistanceSquared(p, m_start);
    CZVector3 c;
    c.SetCross(m_direction, p - m_start);
    return c.LengthSquared() / m_lengthSquared;
}

float CZLine::GetClosestPoint(const CZVector3& p, float& t, CZVector3& out) const {
    if (m_lengthSquared != 0.0f) {
        t = m_direction.Dot(p - m_start) / m_lengthSquared;
        out = m_start + m_direction * t;
    } else {
        t = 0.0f;
        out = m_start;
    }
    return ZDistanceSquared(p, out);
}
