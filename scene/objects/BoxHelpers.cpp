/*
 * Free functions that place axis-aligned boxes by a pose or matrix and answer questions about the
 * result: bounds, enclosing sphere, overlap, remaining room, nearest surface point and aligning
 * rotation. They share no state and hand results back through reference parameters. Bounds are
 * found by moving all eight corners and enclosing them again, since a rotation can make any corner
 * the outermost one. ZWorldBoxesOverlap chains these steps: place both boxes, test them, then
 * measure the overlap.
 */
#include "scene/objects/BoxHelpers.h"

#include "foundation/math/Matrix4.h"
#include "foundation/math/Orientation.h"
#include "scene/objects/FullKS.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kAnchorNearZero = 1e-6f;

// Bits 0, 1 and 2 of the corner number pick max over min for x, y and z; corner 5 is (max.x,
// min.y, max.z). Numbers 0 to 7 give all the corners.
CZVector3 Corner(const CZBox3D& box, int32_t corner) {
    return {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
            (corner & 4) ? box.max.z : box.min.z};
}

// The world-aligned bounds of the box's corners through the pose.
CZBox3D PlacedBounds(const CZBox3D& box, const CZFullKS& pose) {
    CZBox3D out;
    ZTransformBoxByKS(box, &pose, out, nullptr);
    return out;
}

}  // namespace

// Grows box and never resets it, so one box can gather several children; the caller empties it
// beforehand. An empty child adds nothing. Points go through the pose first and then into the
// space of the reference; a null for either skips that step.
void ZTransformBoxByKS(const CZBox3D& childBox, const CZFullKS* pose, CZBox3D& box,
                       const CZFullKS* reference) {
    if (childBox.IsEmpty()) return;
    for (int32_t corner = 0; corner < 8; ++corner) {
        CZVector3 p = Corner(childBox, corner);
        if (pose) pose->TransformPointInPlace(p);
        if (reference) reference->InverseTransformPointInPlace(p);
        box.AddPoint(p);
    }
}

void ZTransformBoxByMatrix(const CZBox3D& box, const CZMatrix4& matrix, CZBox3D& out) {
    // Unlike ZTransformBoxByKS this starts afresh, so out must not be the same object as box,
    // which would be emptied before it is read.
    out.SetEmpty();
    if (box.IsEmpty()) return;
    for (int32_t corner = 0; corner < 8; ++corner) {
        CZVector3 p = Corner(box, corner);
        p.TransformPoint(matrix);
        out.AddPoint(p);
    }
}

void ZBoxBoundingSphere(const CZBox3D& box, const CZFullKS* pose, CZSphere& out) {
    out.SetZero();
    if (box.IsEmpty()) return;
    CZVector3 lo = box.min, hi = box.max;
    if (pose) {
        pose->TransformPointInPlace(lo);
        pose->TransformPointInPlace(hi);
    }
    // The midpoint of two opposite corners stays the midpoint under the pose, so this is the
    // placed centre. The radius then reaches the farthest placed corner: a box from (0, 0, 0) to
    // (2, 2, 2) without a pose gives centre (1, 1, 1) and radius 1.732.
    out.centre = (lo + hi) * 0.5f;
    float squared = 0.0f;
    for (int32_t corner = 0; corner < 8; ++corner) {
        CZVector3 p = Corner(box, corner);
        if (pose) pose->TransformPointInPlace(p);
        squared = std::max(squared, ZDistanceSquared(p, out.centre));
    }
    out.radius = std::sqrt(squared);
    out.radiusSquared = out.radius * out.radius;
}

// Finds the shortest move along one axis that separates the boxes; subtract it from A or add it to
// B. The boxes must be known to overlap: if they are apart on one axis, the other depths still
// yield a vector.
void ZBoxOverlapVector(const CZBox3D& a, const CZBox3D& b, CZVector3& out) {
    out = {0.0f, 0.0f, 0.0f};
    if (a.IsEmpty() || b.IsEmpty()) return;
    bool found = false;
    float best = 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis) {
        // Depth pushing A back along -axis, then along +axis.
        const float depths[2] = {a.max[axis] - b.min[axis], b.max[axis] - a.min[axis]};
        for (int32_t side = 0; side < 2; ++side) {
            const float d = depths[side];
            // Only a strictly smaller depth replaces the best one, so ties go to the earlier axis.
            // With A at 0..10 and B at 8..20 on x, the depths are 2 and 20, and x offers +2.
            if (d < 0.0f || (found && !(d < best))) continue;
            found = true;
            best = d;
            out = {0.0f, 0.0f, 0.0f};
            out[axis] = side == 0 ? d : -d;
        }
    }
}

bool ZFindOverlappingBox(const CZBox3D& box, std::span<const CZBox3D> list, float factor, int32_t& index) {
    // The margin grows with the box's longest side: factor 0.1 and a box of 2 × 5 × 3 give 0.5.
    // The first match in list order wins.
    const float margin = factor * box.GetSize().GetMaxComponent();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].OverlapsByMargin(box, margin)) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    index = -1;
    return false;
}

// Narrows lower and upper for one obstacle. Limits are only tightened, so the caller sets them
// wide once and calls this for each obstacle in turn.
void ZUpdateFreeSpaceLimits(const CZFullKS& moving, const CZFullKS& obstacle, const CZBox3D& obstacleBox,
                            const CZVector3& movingMin, const CZVector3& movingMax, const CZVector3& margin,
                            CZVector3& lower, CZVector3& upper) {
    CZMatrix4 toMoving;
    moving.GetInverseMatrix(toMoving);
    CZMatrix4 matrix;
    // Takes the obstacle's box from its own space to the world and on into the moving object's
    // space, where the limits are measured.
    matrix.SetProduct(obstacle.GetMatrix(), toMoving);
    CZBox3D g;
    ZTransformBoxByMatrix(obstacleBox, matrix, g);
    if (g.IsEmpty()) return;
    bool overlaps[3];
    for (int32_t i = 0; i < 3; ++i)
        overlaps[i] = g.max[i] > movingMin[i] + margin[i] && g.min[i] < movingMax[i] - margin[i];
    for (int32_t i = 0; i < 3; ++i) {
        // An obstacle limits an axis only if it lies straight ahead on it: apart on this axis,
        // overlapping on the other two. One placed diagonally limits nothing.
        if (overlaps[i] || !overlaps[(i + 1) % 3] || !overlaps[(i + 2) % 3]) continue;
        // The limit never cuts into the moving box itself. With a box ending at 1 and margin 0.2,
        // an obstacle starting at 3 gives an upper limit of 3, while one starting at 0.9 gives 1.
        if (movingMin[i] + margin[i] > g.max[i])
            lower[i] = std::max(lower[i], std::min(movingMin[i], g.max[i]));
        else if (movingMax[i] - margin[i] < g.min[i])
            upper[i] = std::min(upper[i], std::max(movingMax[i], g.min[i]));
    }
}

// Works in a frame centred on the box and turned with it, with the scale already in the half
// sizes, so distances and margin are in world units. When it returns false, surfacePoint and push
// are left untouched.
bool ZClosestPointOnBox(const CZBox3D& box, const CZFullKS& pose, const CZVector3& point, float margin,
                        CZVector3& surfacePoint, CZVector3& push) {
    CZVector3 centre = box.GetCenter();
    pose.TransformPointInPlace(centre);
    const CZVector3 size = box.GetSize();
    const CZVector3& scale = pose.GetScale();
    // Absolute values: a mirrored pose has the same box as its positive twin.
    const CZVector3 h{std::fabs(size.x * scale.x) * 0.5f, std::fabs(size.y * scale.y) * 0.5f,
                      std::fabs(size.z * scale.z) * 0.5f};
    const CZOrientation& orientation = pose.GetOrientationRef();
    CZVector3 local;
    orientation.GetInverseRotated(point - centre, local);

    CZVector3 q, v{0.0f, 0.0f, 0.0f};
    bool inside = true;
    for (int32_t i = 0; i < 3; ++i)
        if (local[i] < -h[i] || local[i] > h[i]) inside = false;
    if (inside) {
        // Faces are numbered +x, -x, +y, -y, +z, -z, so face / 2 is the axis and an even number
        // the positive side.
        int32_t face = 0;
        float nearest = h.x - local.x;
        for (int32_t f = 1; f < 6; ++f) {
            const int32_t axis = f / 2;
            const float d = (f % 2 == 0) ? h[axis] - local[axis] : std::fabs(-h[axis] - local[axis]);
            if (d < nearest) {
                nearest = d;
                face = f;
            }
        }
        const int32_t axis = face / 2;
        const float sign = (face % 2 == 0) ? 1.0f : -1.0f;
        q = local;
        // Half size 2, local 1.5 and margin 0.1 give a surface coordinate of 2.1 and a push of
        // -0.6: moving the box by that puts its face at 1.4, 0.1 clear of the point.
        q[axis] = sign * (h[axis] + margin);
        v[axis] = -sign * (nearest + margin);
    } else {
        // Outside the box, only a positive margin can still make contact.
        if (margin <= 0.0f) return false;
        q = local;
        for (int32_t i = 0; i < 3; ++i) {
            q[i] = std::clamp(local[i], -h[i], h[i]);
            if (q[i] != local[i]) v[i] = q[i] - local[i];
        }
        const float distance = ZDistance(local, q);
        // Past this check the margin exceeds the distance, so the push length is positive. Half
        // size 2, local 2.3 and margin 0.5 give a push of 0.2 towards the box, which widens the
        // gap from 0.3 to 0.5.
        if (distance * distance >= margin * margin) return false;
        v.SetLength(margin - distance);
    }
    orientation.GetRotated(q, surfacePoint);
    surfacePoint = surfacePoint + centre;
    // The push is a direction, so it is rotated but not moved by the centre.
    orientation.GetRotated(v, push);
    return true;
}

// Compares the world-aligned bounds, not the turned boxes, so two rotated boxes can be reported
// although they don't touch. On false, out is zero.
bool ZWorldBoxesOverlap(const CZBox3D& a, const CZFullKS& poseA, const CZBox3D& b, const CZFullKS& poseB,
                        CZVector3& out) {
    out = {0.0f, 0.0f, 0.0f};
    if (a.IsEmpty() || b.IsEmpty()) return false;
    const CZBox3D worldA = PlacedBounds(a, poseA);
    const CZBox3D worldB = PlacedBounds(b, poseB);
    if (!worldA.Intersects(worldB)) return false;
    ZBoxOverlapVector(worldA, worldB, out);
    return true;
}

void ZAnchorAlignRotation(const CZVector3& anchor1, const CZFullKS& pose1, const CZVector3& anchor2,
                          const CZFullKS& pose2, CZOrientation& out) {
    out.SetIdentity();
    CZVector3 a, b;
    pose1.TransformPoint(anchor1, a);
    pose2.TransformPoint(anchor2, b);
    const CZVector3 origin = pose2.GetPosition();
    const CZVector3 s = a - origin;
    // Identity stays when the anchors already meet, or when either anchor lies on the pivot and so
    // gives no direction to turn.
    if ((a - b).IsNearZero(kAnchorNearZero) || anchor2.IsNearZero(kAnchorNearZero) ||
        s.IsNearZero(kAnchorNearZero))
        return;
    // Both directions start at the second pose's position, the pivot. Rotation aligns directions
    // only; anchors at different distances from the pivot still won't meet.
    out.SetRotationBetween(b - origin, s);
}
