#pragma once
// Shared helpers of the math tests: random rotations and conversions to the
// Eigen oracle.
#include "foundation/math/Matrix3.h"
#include "foundation/math/Quat.h"
#include "foundation/math/Vector3.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <random>

namespace mathtest {

inline Eigen::Vector3d ToEigen(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
inline Eigen::Quaterniond ToEigen(const CZQuat& q) {
    return {q.w, q.x, q.y, q.z};
}
inline Eigen::Matrix3d ToEigen(const CZMatrix3& m) {
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e(r, c) = m.m[r][c];
    return e;
}
inline CZQuat FromEigen(const Eigen::Quaterniond& q) {
    return {float(q.w()), float(q.x()), float(q.y()), float(q.z())};
}
inline CZVector3 FromEigen(const Eigen::Vector3d& v) {
    return {float(v.x()), float(v.y()), float(v.z())};
}

// The rotation matrix Rz * Ry * Rx of Euler angles.
inline Eigen::Matrix3d EulerMatrix(double x, double y, double z) {
    return (Eigen::AngleAxisd(z, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(y, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(x, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

// The same rotation: q and -q are equal rotations.
inline double RotationDistance(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
    return 1.0 - std::fabs(a.normalized().dot(b.normalized()));
}

class Random {
public:
    explicit Random(unsigned seed) : m_rng(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
    CZVector3 Vector(float range = 10.0f) {
        return {Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)};
    }
    // A uniformly distributed unit quaternion.
    CZQuat Rotation() {
        std::normal_distribution<double> n;
        Eigen::Quaterniond q(n(m_rng), n(m_rng), n(m_rng), n(m_rng));
        q.normalize();
        return FromEigen(q);
    }
    CZQuat AnyQuat() { return {Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2)}; }

private:
    std::mt19937 m_rng;
};

}  // namespace mathtest
