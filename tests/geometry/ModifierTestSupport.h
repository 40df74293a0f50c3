#pragma once
// Helpers shared by the geometry-modifier tests: poses built from plain
// numbers, the same poses as Eigen transforms (the independent oracle, in
// double), shapes that show a geometry with a pose, and record streams.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zmodtest {

struct ZPoseValues {
    CZVector3 position;
    CZVector3 euler;  // radians, rotation = Rz Ry Rx
    CZVector3 scale{1.0f, 1.0f, 1.0f};
};

inline void SetPose(CZFullKS& pose, const ZPoseValues& v) {
    pose.SetPosition(v.position);
    pose.SetEuler(v.euler);
    pose.SetScale(v.scale);
}

// Pose space to parent frame: p' = t + R (s ∘ p).
inline Eigen::Affine3d Affine(const ZPoseValues& v) {
    const Eigen::Matrix3d r = (Eigen::AngleAxisd(v.euler.z, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(v.euler.y, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(v.euler.x, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    a.linear() = r * Eigen::Vector3d(v.scale.x, v.scale.y, v.scale.z).asDiagonal();
    a.translation() = Eigen::Vector3d(v.position.x, v.position.y, v.position.z);
    return a;
}

inline Eigen::Vector3d D(const CZVector3& p) {
    return {p.x, p.y, p.z};
}

// Random poses: positions within ±3, any orientation, scales of either sign
// between 0.3 and 3 in magnitude.
class ZPoseSource {
public:
    explicit ZPoseSource(uint32_t seed) : m_rng(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
    ZPoseValues Next(bool uniformScale = false) {
        ZPoseValues v;
        v.position = {Uniform(-3, 3), Uniform(-3, 3), Uniform(-3, 3)};
        v.euler = {Uniform(-3.1f, 3.1f), Uniform(-1.5f, 1.5f), Uniform(-3.1f, 3.1f)};
        const auto scale = [&] { return Uniform(0.3f, 3.0f) * (Uniform(0, 1) < 0.2f ? -1.0f : 1.0f); };
        v.scale = {scale(), scale(), scale()};
        if (uniformScale) v.scale.y = v.scale.z = v.scale.x;
        return v;
    }

private:
    std::mt19937 m_rng;
};

// A shape showing the geometry through its own pose.
struct ZPosedShape {
    explicit ZPosedShape(CZEntity* geometry, const ZPoseValues& values = {}) {
        SetPose(pose, values);
        shape.SetKS(&pose);
        if (geometry) shape.SetGeometry(geometry);
    }
    ~ZPosedShape() { shape.Reset(); }
    CZFullKS pose;
    CZShape shape;
};

// One record pass (data or references) read from bytes: the whole of them
// must be taken on success.
inline int32_t ReadPass(CZEntity& entity, const std::vector<uint8_t>& bytes,
                        int32_t (CZEntity::*pass)(CZIStream&)) {
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    const int32_t result = (entity.*pass)(in);
    if (result >= 0) {
        EXPECT_EQ(in.BytesRemaining(), 0);
    }
    return result;
}
inline std::vector<uint8_t> WritePass(CZEntity& entity, int32_t (CZEntity::*pass)(CZOStream&)) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ((entity.*pass)(out), 7);
    return out.Bytes();
}
inline int32_t ReadDataFrom(CZEntity& e, const std::vector<uint8_t>& b) {
    return ReadPass(e, b, &CZEntity::ReadData);
}
inline int32_t ReadRefsFrom(CZEntity& e, const std::vector<uint8_t>& b) {
    return ReadPass(e, b, &CZEntity::ReadRefs);
}
inline std::vector<uint8_t> WriteDataOf(CZEntity& e) {
    return WritePass(e, &CZEntity::WriteData);
}
inline std::vector<uint8_t> WriteRefsOf(CZEntity& e) {
    return WritePass(e, &CZEntity::WriteRefs);
}

// The head of every modifier record: the entity's name "m" without custom
// parameters, then the processor's flag byte (interaction only, gizmo flag).
inline ZBytes ProcessorHead(bool interactionOnly = false, bool gizmo = false) {
    ZBytes b;
    return b.bits({true, false}).u8('m').u8(0).bits({interactionOnly, gizmo});
}

}  // namespace zmodtest
