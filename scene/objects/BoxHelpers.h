#pragma once
// Stateless operations on boxes and poses shared by the room planner, the
// constraints, the selection and the ray tracer: boxes carried through poses
// and matrices, the bounding sphere of a placed box, the smallest move that
// separates two boxes, overlap searches, the nearest surface point of a
// placed box with the push that takes a point out of it, the narrowing of
// free-space limits by one obstacle, and the rotation that turns one anchor
// toward another.
//
// Boxes are CZBox3D (empty when max.x < min.x, corners numbered by
// CZBox3D::GetCorner). Poses are CZFullKS; each operation rebuilds a stale
// pose matrix before it reads it. Matrices transform row vectors
// (p' = p x M + row 3).
#include "foundation/math/Box3D.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Vector3.h"

#include <cstdint>
#include <span>

class CZFullKS;
class CZMatrix4;
class CZOrientation;

// Grows box by the eight corners of childBox carried from the pose's space
// into the parent frame and on into the reference pose's space when one is
// given. Without a pose the corners are taken as they are. An empty
// childBox adds nothing.
void ZTransformBoxByKS(const CZBox3D& childBox, const CZFullKS* pose, CZBox3D& box,
                       const CZFullKS* reference);

// out = the bounds of the eight corners of box through the matrix; empty
// for an empty box.
void ZTransformBoxByMatrix(const CZBox3D& box, const CZMatrix4& matrix, CZBox3D& out);

// The sphere around the box's eight corners taken through the pose (when
// given): centre the midpoint of the transformed minimum and maximum
// corners, radius the largest corner distance from it; an empty box gives
// the zero sphere.
void ZBoxBoundingSphere(const CZBox3D& box, const CZFullKS* pose, CZSphere& out);

// The smallest axis-aligned move d such that A moved by -d no longer
// overlaps B (it touches it). Candidates in the order A.max.x - B.min.x
// (+x), B.max.x - A.min.x (-x), then y and z; the smallest that is >= 0 wins,
// the earlier on ties. Zero when either box is empty or no candidate is >= 0.
void ZBoxOverlapVector(const CZBox3D& a, const CZBox3D& b, CZVector3& out);

// The first box of the list that overlaps box by at least the margin
// factor x (box's largest size component) on every axis
// (CZBox3D::OverlapsByMargin): true with its index; false with -1.
bool ZFindOverlappingBox(const CZBox3D& box, std::span<const CZBox3D> list, float factor, int32_t& index);

// Narrows the free-space limits of a moving box (min m, max M in the moving
// pose's frame) by one obstacle (its box in the obstacle pose's frame): the
// obstacle box is taken into the moving frame; on an axis where the two
// boxes are apart (by more than the margin e) while they overlap on the two
// other axes, the lower limit rises to the obstacle's near face (never past
// m) when it lies below, else the upper limit drops to it (never below M).
void ZUpdateFreeSpaceLimits(const CZFullKS& moving, const CZFullKS& obstacle, const CZBox3D& obstacleBox,
                            const CZVector3& movingMin, const CZVector3& movingMax, const CZVector3& margin,
                            CZVector3& lower, CZVector3& upper);

// The nearest surface point of the placed box (box under pose) to point p
// and the push vector v such that p - v lies the margin r outside the box.
// Inside: through the nearest face (order +x, -x, +y, -y, +z, -z, a later
// face only when strictly nearer); the surface point lies r beyond that
// face. Outside: the nearest point of the box, and v of length
// r - distance toward p's side; false when r <= 0 or p is at least r away.
// Half extents are |size x scale| / 2, so mirrored poses work like their
// positive counterparts. Both outputs are in the pose's parent frame.
bool ZClosestPointOnBox(const CZBox3D& box, const CZFullKS& pose, const CZVector3& point, float margin,
                        CZVector3& surfacePoint, CZVector3& push);

// Overlap of the world-aligned bounds of two placed boxes (touching counts),
// with ZBoxOverlapVector of the bounds; false (and a zero vector) when either
// box is empty or the bounds are apart.
bool ZWorldBoxesOverlap(const CZBox3D& a, const CZFullKS& poseA, const CZBox3D& b, const CZFullKS& poseB,
                        CZVector3& out);

// The rotation about pose 2's origin that turns anchor 2 (in pose 2's
// frame) toward anchor 1 (in pose 1's frame): A and B are the anchors in
// the parent frame; when A - B and anchor 2 are not near zero (some
// component at least 1e-6 in magnitude) and A is not at pose 2's position,
// out is the rotation taking B - position 2 onto A - position 2; otherwise
// the identity.
void ZAnchorAlignRotation(const CZVector3& anchor1, const CZFullKS& pose1, const CZVector3& anchor2,
                          const CZFullKS& pose2, CZOrientation& out);
