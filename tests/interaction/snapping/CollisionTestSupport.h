#pragma once
// Oracles of the collision engine's tests: placed boxes in double and an
// independent box-box test: two placed boxes meet when two of their 12
// triangles intersect or a corner of one lies inside the other. The room
// of boxes is CollisionRoom.h.
#include "foundation/math/Orientation.h"
#include "tests/interaction/snapping/CollisionRoom.h"

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <vector>

namespace collision_test_support {

// A placed box in double: centre, unit axes (columns), half extents.
struct ZBox {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();
    Eigen::Vector3d half = Eigen::Vector3d::Constant(0.5);

    ZBox Grown(double by) const {
        ZBox b = *this;
        b.half = (half.array() + by).matrix();
        return b;
    }
};

// The brute-force test works on plain doubles (the tests are not
// optimised, and this runs for tens of thousands of pairs).
namespace brute {

using V = std::array<double, 3>;
inline V Sub(const V& a, const V& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline double Dot(const V& a, const V& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline V Cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Box {
    V centre, axes[3], half;
    V corners[8];
};

inline Box Make(const ZBox& b) {
    Box out;
    for (int i = 0; i < 3; ++i) {
        out.centre[i] = b.centre[i];
        out.half[i] = b.half[i];
        for (int j = 0; j < 3; ++j) out.axes[i][j] = b.axes(j, i);
    }
    for (int c = 0; c < 8; ++c) {
        for (int j = 0; j < 3; ++j) {
            double v = out.centre[j];
            for (int i = 0; i < 3; ++i) v += ((c >> i) & 1 ? 1.0 : -1.0) * out.half[i] * out.axes[i][j];
            out.corners[c][j] = v;
        }
    }
    return out;
}

inline bool Contains(const Box& b, const V& p) {
    const V d = Sub(p, b.centre);
    for (int i = 0; i < 3; ++i)
        if (std::fabs(Dot(d, b.axes[i])) > b.half[i]) return false;
    return true;
}

// Segment p-q against triangle (a, b, c), closed on every side.
inline bool SegmentHitsTriangle(const V& p, const V& q, const V& a, const V& b, const V& c) {
    const V d = Sub(q, p), e1 = Sub(b, a), e2 = Sub(c, a);
    const V h = Cross(d, e2);
    const double det = Dot(e1, h);
    if (std::fabs(det) < 1e-14) return false;  // parallel: other edges decide
    const V s = Sub(p, a);
    const double u = Dot(s, h) / det;
    if (u < 0.0 || u > 1.0) return false;
    const V qv = Cross(s, e1);
    const double v = Dot(d, qv) / det;
    if (v < 0.0 || u + v > 1.0) return false;
    const double w = Dot(e2, qv) / det;
    return w >= 0.0 && w <= 1.0;
}

// The 12 triangles of a box by corner numbers, two per face.
inline constexpr int kTriangles[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                          {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};

inline bool TrianglesIntersect(const Box& a, const int* ta, const Box& b, const int* tb) {
    for (int i = 0; i < 3; ++i) {
        const V& p = a.corners[ta[i]];
        const V& q = a.corners[ta[(i + 1) % 3]];
        if (SegmentHitsTriangle(p, q, b.corners[tb[0]], b.corners[tb[1]], b.corners[tb[2]])) return true;
        const V& r = b.corners[tb[i]];
        const V& s = b.corners[tb[(i + 1) % 3]];
        if (SegmentHitsTriangle(r, s, a.corners[ta[0]], a.corners[ta[1]], a.corners[ta[2]])) return true;
    }
    return false;
}

inline bool Meet(const Box& a, const Box& b) {
    const V d = Sub(b.centre, a.centre);
    const double reach = std::sqrt(Dot(a.half, a.half)) + std::sqrt(Dot(b.half, b.half));
    if (Dot(d, d) > reach * reach) return false;
    for (const V& c : a.corners)
        if (Contains(b, c)) return true;
    for (const V& c : b.corners)
        if (Contains(a, c)) return true;
    for (const auto& ta : kTriangles)
        for (const auto& tb : kTriangles)
            if (TrianglesIntersect(a, ta, b, tb)) return true;
    return false;
}

}  // namespace brute

// Two placed boxes meet: two of their 12 triangles intersect or a corner of
// one lies inside the other (all in double).
inline bool BruteBoxesMeet(const ZBox& a, const ZBox& b) {
    return brute::Meet(brute::Make(a), brute::Make(b));
}

inline Eigen::Vector3d ToEigen(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
inline CZVector3 FromEigen(const Eigen::Vector3d& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
// Euler angles as poses keep them: Rz * Ry * Rx.
inline Eigen::Matrix3d EulerRotation(const CZVector3& e) {
    return (Eigen::AngleAxisd(e.z, Eigen::Vector3d::UnitZ()) *
            Eigen::AngleAxisd(e.y, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(e.x, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}
inline CZOrientation OrientationOf(const Eigen::Matrix3d& m) {
    CZOrientation o;
    o.SetFromAxes(FromEigen(m.col(0)), FromEigen(m.col(1)), FromEigen(m.col(2)));
    return o;
}

// The placed box of an object's local box under a pose given in double.
inline ZBox PlacedBox(const CZBox3D& local, const Eigen::Vector3d& position, const Eigen::Matrix3d& rotation,
                      const Eigen::Vector3d& scale) {
    ZBox b;
    const Eigen::Vector3d centre = 0.5 * (ToEigen(local.min) + ToEigen(local.max));
    b.centre = position + rotation * centre.cwiseProduct(scale);
    b.axes = rotation;
    b.half = (0.5 * (ToEigen(local.max) - ToEigen(local.min))).cwiseProduct(scale).cwiseAbs();
    return b;
}

}  // namespace collision_test_support
