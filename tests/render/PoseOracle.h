#pragma once
// The pose map p' = R (S p) + t with R = Rz Ry Rx from Euler angles, built by
// Eigen, and the same pose set on a CZFullKS.
#include "foundation/math/Orientation.h"
#include "scene/objects/FullKS.h"

#include <Eigen/Geometry>

inline Eigen::Affine3d EigenPose(const CZVector3& t, const CZVector3& e, const CZVector3& s) {
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    a.translate(Eigen::Vector3d(t.x, t.y, t.z));
    a.rotate(Eigen::AngleAxisd(e.z, Eigen::Vector3d::UnitZ()) *
             Eigen::AngleAxisd(e.y, Eigen::Vector3d::UnitY()) *
             Eigen::AngleAxisd(e.x, Eigen::Vector3d::UnitX()));
    a.scale(Eigen::Vector3d(s.x, s.y, s.z));
    return a;
}

inline void SetPose(CZFullKS& pose, const CZVector3& t, const CZVector3& e, const CZVector3& s) {
    pose.SetPosition(t);
    CZOrientation o;
    o.SetEuler(e);
    pose.SetOrientation(o);
    pose.SetScale(s);
}
