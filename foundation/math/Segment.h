#pragma once
// CZSegment: the segment from start to end with its derived direction
// (end - start), midpoint and squared length; CZLine: the unbounded line
// through the same two points. Both answer closest points and squared
// distances through virtual operations, so either can be passed where a
// segment is expected.
#include "foundation/math/Vector3.h"

class CZSegment {
public:
    CZSegment() = default;
    CZSegment(const CZSegment&) = default;
    CZSegment& operator=(const CZSegment&) = default;
    virtual ~CZSegment() = default;

    // Stores both ends and derives direction, midpoint and squared length.
    void Set(const CZVector3& start, const CZVector3& end);

    // Squared distance from p to the nearest point.
    virtual float DistanceSquared(const CZVector3& p) const;
    // The nearest point in out with its parameter t (0 at start, 1 at end,
    // clamped to [0, 1] on a segment); answers the squared distance.
    virtual float GetClosestPoint(const CZVector3& p, float& t, CZVector3& out) const;
    // The nearest point of the segment between start and end, also on a line.
    virtual void ClosestPoint(const CZVector3& p, CZVector3& out) const;

    const CZVector3& GetStart() const { return m_start; }
    const CZVector3& GetEnd() const { return m_end; }
    const CZVector3& GetDirection() const { return m_direction; }
    const CZVector3& GetMidpoint() const { return m_midpoint; }
    float GetLengthSquared() const { return m_lengthSquared; }

protected:
    CZVector3 m_start;
    CZVector3 m_end;
    CZVector3 m_direction;
    CZVector3 m_midpoint;
    float m_lengthSquared = 0.0f;
};

class CZLine : public CZSegment {
public:
    // |direction x (p - start)|^2 / L; |p - start|^2 for a zero-length line.
    float DistanceSquared(const CZVector3& p) const override;
    // Unclamped t; a zero-length line answers start and t = 0.
    float GetClosestPoint(const CZVector3& p, float& t, CZVector3& out) const override;
};
