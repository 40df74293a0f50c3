#pragma once
// CZSubdivCurve: a curve through an ordered list of control points, refined
// by the four-point interpolating subdivision scheme into a polyline of
// subdivided points, measured by arc length and queried by both
// parameterisations of CZCurve. The base of the circle and rectangle curves.
//
// The control order lists the vertex numbers in curve order, each once. A
// closed curve refines its control polygon with the first point repeated at
// the end, so the polyline ends where it starts. With n control points and
// level L the polyline has (n - 1) * 2^L + 1 points open and n * 2^L + 1
// closed, refined only as far as zbuild::kMaxCurveSegments allows: a curve
// whose level would pass that cap is built at the highest level below it
// (the control polygon when even one round would pass it), and the queries
// and control parameters follow the level it was built at.
//
// Locking (on top of the geometry's access masks): 0x80000 reads the
// subdivided points and lengths, and rebuilds them first when they are
// stale; an unlock of a mask with any bit of 0x30008100 (topology, positions,
// level, generating parameters) makes the points and the plane normal stale.
//
// Parameters: 10303000 subdivision level (long, clamped to [0, 10]),
// 10303001 closed (bool).
//
// Stream record (after the geometry's): int32 control-order count n, n int32
// entries, int32 level, uint8 closed.
#include "foundation/math/Orientation.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/Curve.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zcurve {
inline constexpr CZParamID kLevel = 10303000;
inline constexpr CZParamID kClosed = 10303001;

inline constexpr int32_t kMaxLevel = 10;
// At most this many control points may result from a subdivision.
inline constexpr int32_t kMaxSubdividedControlPoints = 10000;

// Access masks of the curve.
inline constexpr ZGeomAccess kReadPoints = 0x80000;
inline constexpr ZGeomAccess kQuery = 0x80001;
inline constexpr ZGeomAccess kRebuildPoints = 0x800001;
inline constexpr ZGeomAccess kEditOrder = 0x8000;
inline constexpr ZGeomAccess kAppendPoints = 0x8100;
inline constexpr ZGeomAccess kReverse = 0x9000;
inline constexpr ZGeomAccess kSubdivide = 0x9101;
inline constexpr ZGeomAccess kSimplify = 0xF101;
inline constexpr ZGeomAccess kClosedFlag = 0x20008000;
inline constexpr ZGeomAccess kLevelChange = 0x10000000;
inline constexpr ZGeomAccess kPrimitive = 0x20000000;
// An unlock with any of these bits makes the points and the normal stale.
inline constexpr ZGeomAccess kStaleOnUnlock = 0x30008100;
}  // namespace zcurve

class CZSubdivCurve : public CZCurve {
public:
    Z_DECLARE_CLASS_ID(zcid::kSubdivCurve, CZCurve)
    Z_DECLARE_PARAMS(CZSubdivCurve, CZCurve)

    CZSubdivCurve();
    ~CZSubdivCurve() override;

    uint16_t GetRecordTag() const override { return 20276; }
    uint16_t GetRecordEndTag() const override { return 20277; }

    // --- CZEntity overrides
    void Reset() override;
    // Takes the geometry, the control order, the level and the closed flag.
    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    void ResetCustomParams() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    // A negative control-order count, one that the remaining bytes cannot
    // hold, a negative entry, and (when the record carries the vertices) an
    // entry out of range or repeated fail with -4.
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    // --- CZGeometry overrides
    // Removes each distinct listed vertex, highest number first, with its
    // control-order entry.
    void RemoveVertices(const CZLongFArray& vertices) override;
    // The subdivided points as one line strip in the shape's material.
    void Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) override;
    // The marked points (base), then the unmarked control points in curve
    // order: the first green (open) or white (closed), the last of an open
    // curve magenta, the others light blue while procedural, else blue.
    void DrawControlPoints(const CZDrawContext* context, IZGeometryPort& port, bool primary) override;
    // One round of the four-point scheme on the control polygon, whatever
    // levels >= 1 asks; the vertex list is not used.
    void Subdivide(const CZLongFArray* vertices, int32_t levels) override;
    bool CanSubdivide(const CZLongFArray* vertices) override;
    // Removes smooth control points (turning angle at most angle): every
    // k-th candidate, k = 100 / percentage. The first and last control
    // points are never candidates.
    bool RemoveVertexAndFill(const CZLongFArray* vertices, float angle, float percentage) override;
    // Reverses the control order and toggles the flipped flag.
    void FlipFaces() override;
    void Lock(ZGeomAccess mask) override;
    void Unlock() override;
    // Appends n vertices and inserts their numbers, in increasing order, into
    // the control order at order position index (clamped to the order).
    int32_t InsertVertices(int32_t n, int32_t index) override;
    void ClearGeometry() override;
    // A curve has no volume: 0, the box untouched.
    void UpdateVolume() override;

    // --- CZCurve
    CZVector3 GetPointAt(float t) override;
    CZVector3 GetTangentAt(float t, int32_t mode) override;
    void GetPointAndTangentAt(float t, int32_t mode, CZVector3& point, CZVector3& tangent) override;
    float GetParamAtPoint(const CZVector3& point) override;
    CZVector3 GetPointAtControlParam(float u) override;
    CZVector3 GetTangentAtControlParam(float u, int32_t mode) override;
    void GetPointAndTangentAtControlParam(float u, int32_t mode, CZVector3& point,
                                          CZVector3& tangent) override;
    float GetControlParamAtPoint(const CZVector3& point) override;
    // On a closed curve whole turns are removed first; a distance that is a
    // whole number of turns answers the wrapped u.
    float AdvanceControlParam(float u, float distance, bool forward) override;
    float GetDistanceBetween(float u1, float u2, bool forward) override;
    CZVector3 GetPlaneNormal() override;
    bool IsClosed() const override { return m_closed; }
    void FindNearestControlPoint(const CZVector3& point, int32_t& vertex, int32_t& position,
                                 bool& before) override;

    // --- Non-virtual operations
    // Appends a control point at the end of the curve; answers its vertex
    // number.
    int32_t AppendControlPoint(const CZVector3& position);
    // Clamped to [0, 10].
    void SetLevel(int32_t level);
    void SetClosed(bool closed);
    // The point at t and a frame there: x along the tangent, y the binormal
    // of the tangent and the neighbouring segment, z = x * y.
    void GetFrameAt(float t, CZVector3& point, CZOrientation& frame);

    // --- State
    int32_t GetLevel() const { return m_level; }
    std::span<const int32_t> GetControlOrder() const { return m_order; }
    int32_t GetControlCount() const { return static_cast<int32_t>(m_order.size()); }
    // The positions of the control points in curve order (entries that name
    // no vertex are skipped). No lock: callers hold one.
    std::vector<CZVector3> GetControlPositions() const;
    // Brought up to date first.
    std::span<const CZVector3> GetSubdividedPoints();
    std::span<const float> GetSegmentLengths();
    float GetTotalLength();
    bool ArePointsStale() const { return m_pointsStale; }
    bool IsNormalStale() const { return m_normalStale; }

protected:
    // Procedural primitives (circle, rectangle) change a generating
    // parameter: nothing while frozen, else the change under the primitive
    // mask.
    template <typename T>
    void SetPrimitiveValue(T& field, T value) {
        if (IsFrozen()) return;
        CZGeometryLock lock(*this, zcurve::kPrimitive);
        field = value;
    }
    // The curve's own record fields after the geometry's.
    [[nodiscard]] int32_t WriteCurveFields(CZOStream& stream);
    [[nodiscard]] int32_t ReadCurveFields(CZIStream& stream);

private:
    // Drops the control order, the points and the lengths; both stale.
    void DropCurveData();
    void MarkStale() {
        m_pointsStale = true;
        m_normalStale = true;
    }
    void RebuildPoints();
    // Locating arc lengths on the polyline.
    int32_t SegmentCount() const { return static_cast<int32_t>(m_lengths.size()); }
    float StartLength(int32_t i) const;
    int32_t Locate(float s, int32_t from) const;
    float ControlLength(int32_t k) const;
    int32_t ControlSegmentCount() const;
    float WrapControlParam(float u) const;
    // s and its segment for a control parameter.
    void LocateControlParam(float u, float& s, int32_t& i) const;
    CZVector3 PointAtLength(float s, int32_t i) const;
    CZVector3 TangentAtLength(float s, int32_t i, int32_t mode) const;
    // The polyline point nearest to x and its segment.
    void ClosestPoint(const CZVector3& x, int32_t& segment, CZVector3& candidate) const;

    std::vector<int32_t> m_order;
    std::vector<CZVector3> m_points;
    std::vector<float> m_lengths;
    // Running single-precision sums: m_ends[i] is the arc length at the end
    // of segment i.
    std::vector<float> m_ends;
    float m_total = 0.0f;
    // Control points the polyline was built from.
    int32_t m_builtControlCount = 0;
    CZVector3 m_normal{0.0f, 0.0f, 1.0f};
    int32_t m_level = 0;
    // The level the polyline was built at: the stored level, or lower where
    // the stored one would pass the segment cap (zbuild::kMaxCurveSegments).
    int32_t m_builtLevel = 0;
    bool m_closed = false;
    bool m_pointsStale = true;
    bool m_normalStale = true;
};
