/*
 * Builds, grows, tests and takes apart axis-aligned boxes held as two corners. The growing methods
 * must tell an empty box from a real one, because the empty state is stored as ordinary
 * coordinates that would otherwise be merged as if they were points. Face and edge queries look up
 * corner numbers in the constant tables, and CornerOf turns those numbers into coordinates. The
 * tables therefore depend on its bit numbering and on the face order, and must change together
 * with them.
 */
#include "foundation/math/Box3D.h"

#include "foundation/math/RTRay.h"

#include <array>

namespace {

using Quad = std::array<int8_t, 4>;

// Corners of each face, counter-clockwise seen from outside.
constexpr std::array<Quad, 6> kFaceCorners{{
    {1, 3, 7, 5},
    {2, 6, 7, 3},
    {4, 5, 7, 6},
    {0, 4, 6, 2},
    {0, 1, 5, 4},
    {0, 2, 3, 1},
}};
// The same corners in strip order: default diagonal, alternative diagonal.
constexpr std::array<Quad, 6> kStripDefault{{
    {1, 5, 3, 7},
    {6, 7, 2, 3},
    {4, 5, 6, 7},
    {0, 4, 2, 6},
    {0, 1, 4, 5},
    {0, 1, 2, 3},
}};
// In a strip the two triangles share the edge between the second and third corners. Face 0 is thus
// split along 5-3 by the default order and along 7-1 by this one.
constexpr std::array<Quad, 6> kStripAlternative{{
    {5, 7, 1, 3},
    {2, 6, 3, 7},
    {4, 6, 5, 7},
    {0, 2, 4, 6},
    {0, 4, 1, 5},
    {0, 2, 1, 3},
}};

// Corners of the edge shared by faces a and b (symmetric); -1 where the
// faces share no edge (equal or opposite faces).
constexpr std::array<std::array<std::array<int8_t, 2>, 6>, 6> kSharedEdge = [] {
    std::array<std::array<std::array<int8_t, 2>, 6>, 6> t{};
    // Zero is a valid corner number, so the zero-initialised table has to be filled with -1 before
    // it can mark pairs without an edge.
    for (auto& row : t)
        for (auto& e : row) e = {-1, -1};
    struct Entry {
        int a, b;
        int8_t c0, c1;
    };
    // One entry for each of the twelve box edges. Faces 0 (+x) and 1 (+y), for example, share the
    // corners with bits 0 and 1 set, which are 3 and 7.
    constexpr Entry entries[] = {
        {0, 1, 3, 7}, {0, 2, 5, 7}, {0, 4, 1, 5}, {0, 5, 1, 3}, {1, 2, 6, 7}, {1, 5, 2, 3},
        {3, 1, 2, 6}, {3, 2, 4, 6}, {3, 4, 0, 4}, {3, 5, 0, 2}, {4, 2, 4, 5}, {4, 5, 0, 1},
    };
    for (const Entry& e : entries) {
        // Stored under both orders so that a lookup need not sort its two faces.
        t[e.a][e.b] = {e.c0, e.c1};
        t[e.b][e.a] = {e.c0, e.c1};
    }
    return t;
}();

// Corner 5 is binary 101, which gives max x, min y, max z.
CZVector3 CornerOf(const CZBox3D& box, int32_t i) {
    return {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
            (i & 4) ? box.max.z : box.min.z};
}

bool IsFace(int32_t face) {
    return face >= 0 && face <= 5;
}

}  // namespace

void CZBox3D::AddPoint(float x, float y, float z) {
    if (IsEmpty()) {
        min = max = {x, y, z};
        return;
    }
    AddPointToNonEmpty(x, y, z);
}

// The else branch relies on min <= max on each axis, where a point cannot lie beyond both. On the
// stored empty box, x = 0 would lower min.x to 0 and leave max.x at -0.01, so the box would still
// count as empty.
void CZBox3D::AddPointToNonEmpty(float x, float y, float z) {
    const CZVector3 p{x, y, z};
    for (int32_t i = 0; i < 3; ++i) {
        if (min[i] > p[i])
            min[i] = p[i];
        else if (max[i] < p[i])
            max[i] = p[i];
    }
}

// An empty box would contribute its stored coordinates: joined with (5, 5, 5) it gives min (0.01,
// 0, 0) rather than the point alone.
void CZBox3D::SetUnionWithPoint(const CZBox3D& box, const CZVector3& p) {
    for (int32_t i = 0; i < 3; ++i) {
        min[i] = box.min[i] < p[i] ? box.min[i] : p[i];
        max[i] = box.max[i] > p[i] ? box.max[i] : p[i];
    }
}

void CZBox3D::AddBox(const CZBox3D& other) {
    if (IsEmpty()) {
        *this = other;
        return;
    }
    // Without this test the stored corners of the empty box, near the origin, would be added as
    // two points.
    if (other.IsEmpty()) return;
    const CZBox3D o = other;  // other may be this box
    AddPoint(o.min);
    AddPoint(o.max);
}

void CZBox3D::SetScaled(const CZBox3D& box, float f) {
    if (f <= -1.0f) {
        SetEmpty();
        return;
    }
    // Each side is measured from the opposite one, so h is the size times (1 + f / 2). For 0 to 10
    // and f = 0.5, g is 1.25 and h is 12.5, giving -2.5 to 12.5: size 15 about the same centre 5.
    const float g = f / 2.0f + 1.0f;
    // The copy lets box be this box; max is overwritten before min is computed from the old max.
    const CZBox3D b = box;
    for (int32_t i = 0; i < 3; ++i) {
        const float h = (b.max[i] - b.min[i]) * g;
        max[i] = b.min[i] + h;
        min[i] = b.max[i] - h;
    }
}

bool CZBox3D::Intersects(const CZBox3D& other) const {
    if (IsEmpty() || other.IsEmpty()) return false;
    for (int32_t i = 0; i < 3; ++i) {
        // A gap on a single axis is enough to separate the boxes. The strict comparisons make
        // touching sides count as contact.
        if (other.max[i] < min[i] || other.min[i] > max[i]) return false;
    }
    return true;
}

bool CZBox3D::OverlapsByMargin(const CZBox3D& other, float m) const {
    if (IsEmpty() || other.IsEmpty()) return false;
    for (int32_t i = 0; i < 3; ++i) {
        // For this box spanning 0 to 10 and m = 2, other must reach at least 2 and start no later
        // than 8. Written as a negated conjunction, the test also answers false when a coordinate
        // is NaN.
        if (!(other.max[i] >= min[i] + m && other.min[i] <= max[i] - m)) return false;
    }
    return true;
}

bool CZBox3D::IntersectRay(const CZRTRay& ray, float& tNear, float& tFar, int32_t* exitFace) const {
    // The interval starts as the ray's own range, and each axis can only shorten it. The ray
    // misses as soon as the entry lies beyond the exit.
    float tn = ray.tMin, tf = ray.tMax;
    int32_t exit = 7;
    for (int32_t i = 0; i < 3; ++i) {
        const float k = ray.invDirection[i], o = ray.origin[i];
        float nearT, farT;
        int32_t face;
        // The sign of the reciprocal direction tells which side is entered first. For origin x =
        // 5, k = -1 and a box from 0 to 2, the ray enters at 3 through max and leaves at 5 through
        // min, which is face 3 (-x).
        if (k >= 0.0f) {
            nearT = k * (min[i] - o);
            farT = k * (max[i] - o);
            face = i;
        } else {
            nearT = k * (max[i] - o);
            farT = k * (min[i] - o);
            face = i + 3;
        }
        if (nearT > tn) tn = nearT;
        // The strict comparison keeps the earlier axis when two exits tie, and keeps 7 when an
        // exit only equals tMax.
        if (farT < tf) {
            tf = farT;
            exit = face;
        }
        if (tn > tf) return false;
    }
    // Written only after all three axes have passed, so a miss leaves the caller's values
    // untouched.
    tNear = tn;
    tFar = tf;
    if (exitFace) *exitFace = exit;
    return true;
}

CZVector3 CZBox3D::GetSize() const {
    if (IsEmpty()) return {0.0f, 0.0f, 0.0f};
    return max - min;
}

void CZBox3D::GetSizeComponents(float& sx, float& sy, float& sz) const {
    const CZVector3 s = GetSize();
    sx = s.x;
    sy = s.y;
    sz = s.z;
}

bool CZBox3D::GetCorner(int32_t i, CZVector3& out) const {
    if (i < 0 || i > 7) return false;
    out = CornerOf(*this, i);
    return true;
}

void CZBox3D::GetCorners(std::span<CZVector3, 8> out) const {
    for (int32_t i = 0; i < 8; ++i) out[i] = CornerOf(*this, i);
}

bool CZBox3D::GetFaceCorners(int32_t face, std::span<CZVector3, 4> out) const {
    if (!IsFace(face)) return false;
    for (int32_t k = 0; k < 4; ++k) out[k] = CornerOf(*this, kFaceCorners[face][k]);
    return true;
}

bool CZBox3D::GetFaceCornersRotated(int32_t face, int32_t shift, std::span<CZVector3, 4> out) const {
    if (!IsFace(face)) return false;
    // The remainder of integer division: negative shifts give 0, -1 or -2.
    const int32_t r = shift % 3;
    // The x faces take the alternative only for r == 1, the others for r != 0.
    const bool alternative = (face % 3 == 0) ? (r == 1) : (r != 0);
    const Quad& q = alternative ? kStripAlternative[face] : kStripDefault[face];
    for (int32_t k = 0; k < 4; ++k) out[k] = CornerOf(*this, q[k]);
    return true;
}

bool CZBox3D::GetSharedEdge(int32_t faceA, int32_t faceB, std::span<CZVector3, 2> out) const {
    if (!IsFace(faceA) || !IsFace(faceB)) return false;
    const auto& e = kSharedEdge[faceA][faceB];
    // Both corners of an entry are -1 together, so testing the first is enough.
    if (e[0] < 0) return false;
    out[0] = CornerOf(*this, e[0]);
    out[1] = CornerOf(*this, e[1]);
    return true;
}

bool CZBox3D::IsNearRelative(const CZBox3D& other, float tol) const {
    const bool e1 = IsEmpty(), e2 = other.IsEmpty();
    if (e1 && e2) return true;
    if (e1 != e2) return false;
    return min.IsNearRelative(other.min, tol) && max.IsNearRelative(other.max, tol);
}
