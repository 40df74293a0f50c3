// The features a snap descriptor caches, for every nature, face and edge
// direction, on random boxes under random poses (rotation, non-uniform
// scale, translation): each must be made of Eigen's box corners carried by
// the pose's Affine3f. Corner sets are derived here from the box's own rule
// (corner bit a set = maximum on axis a), not from the product's tables.
#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix3.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace snap_descriptor_geometry_test {

using V = Eigen::Vector3f;

// The object keeps a pointer to the pose beside it, so an instance must stay where it was built
// and is passed by reference. The object is detached before either is destroyed. The affine is the
// expected counterpart of the pose, and PlaceRandomly must change both together.
struct ZPosed {
    ZPosed() { object.SetKS(&pose); }
    ~ZPosed() { object.Reset(); }
    CZFullKS pose;
    CZNullObject object;
    Eigen::Affine3f affine = Eigen::Affine3f::Identity();
};

// Gives the pose and its Eigen counterpart the same rotation, scale and translation. The scale
// stays between 0.3 and 2, never 0, so the linear part can be inverted when the face normals are
// checked.
void PlaceRandomly(ZPosed& p, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), scale(0.3f, 2.0f);
    const Eigen::Quaternionf q = Eigen::Quaternionf::UnitRandom();
    const Eigen::Matrix3f r = q.toRotationMatrix();
    CZMatrix3 m;
    // Copied by row and column index, so the result does not depend on how either matrix type lays
    // out its elements.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r(i, j);
    CZOrientation o;
    o.SetMatrix(m);
    const V t(3 * unit(rng), 3 * unit(rng), 3 * unit(rng));
    const V s(scale(rng), scale(rng), scale(rng));
    p.pose.SetOrientation(o);
    p.pose.SetPositionXYZ(t.x(), t.y(), t.z());
    p.pose.SetScaleXYZ(s.x(), s.y(), s.z());
    // Read from right to left: scale, rotate, then translate. A local point (1, 0, 0) with x scale
    // 2 lands at twice the first column of r, plus t. With a non-uniform scale another order would
    // give other points.
    p.affine = Eigen::Translation3f(t) * r * Eigen::Scaling(s);
}

// Each side is at least 0.1 long, and still at least 0.03 after the smallest scale. Distinct
// corners therefore stay far farther apart than the tolerance of Near, and no edge is left out for
// having no length.
CZBox3D RandomBox(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f), size(0.1f, 2.0f);
    CZBox3D box;
    box.min = {unit(rng), unit(rng), unit(rng)};
    box.max = box.min + CZVector3{size(rng), size(rng), size(rng)};
    return box;
}

// Eigen's corner of the box: bit 0 maximum x, bit 1 maximum y, bit 2 maximum z.
V Corner(const CZBox3D& b, int i, const Eigen::Affine3f& a) {
    const Eigen::AlignedBox3f box(V(b.min.x, b.min.y, b.min.z), V(b.max.x, b.max.y, b.max.z));
    using C = Eigen::AlignedBox3f;
    // The table order is what ties the bit rule to Eigen's names. Index 5 is binary 101, so
    // maximum x, minimum y, maximum z: BottomRightCeil.
    static constexpr C::CornerType kCorner[8] = {C::BottomLeftFloor, C::BottomRightFloor, C::TopLeftFloor,
                                                 C::TopRightFloor,   C::BottomLeftCeil,   C::BottomRightCeil,
                                                 C::TopLeftCeil,     C::TopRightCeil};
    return a * box.corner(kCorner[i]);
}

// The tolerance is absolute up to a distance of 1 from the origin and grows in proportion beyond
// it, because float error grows with the size of the coordinates.
bool Near(const CZVector3& got, const V& want) {
    const V g(got.x, got.y, got.z);
    return (g - want).norm() <= 1e-5f * std::max(1.0f, want.norm());
}

// Corners on the face (0-5: +x, +y, +z, -x, -y, -z).
std::vector<int> FaceCorners(int face) {
    std::vector<int> out;
    // Face 4 gives axis 1 and side 0, so it takes the corners with bit 1 clear: 0, 1, 4 and 5.
    // They come out in ascending order, not in order around the face.
    const int axis = face % 3, side = face < 3 ? 1 : 0;
    for (int i = 0; i < 8; ++i)
        if (((i >> axis) & 1) == side) out.push_back(i);
    return out;
}

// Edges of the face as corner pairs, optionally only those along an axis.
std::vector<std::array<int, 2>> FaceEdges(int face, int along = -1) {
    std::vector<std::array<int, 2>> out;
    const std::vector<int> c = FaceCorners(face);
    for (int a : c)
        for (int b : c) {
            // Two corners share an edge when their indices differ in exactly one bit. Face 0 has
            // corners 1, 3, 5, 7: 1 and 3 differ by 2, an edge along y, while 1 and 7 differ by 6,
            // a diagonal. The a < b test takes each edge once and also keeps out a corner paired
            // with itself, whose difference of 0 would pass the bit test.
            const int diff = a ^ b;
            if (a < b && (diff & (diff - 1)) == 0 && (along < 0 || diff == (1 << along)))
                out.push_back({a, b});
        }
    return out;
}

// Every expected point matched by a distinct got point.
::testing::AssertionResult SameSet(const std::vector<CZVector3>& got, const std::vector<V>& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " features, " << want.size() << " expected";
    // Marks a point as taken, so one feature cannot stand for two expected ones. This matters for
    // line ends, where a corner shared by two edges is expected twice.
    std::vector<bool> used(got.size(), false);
    for (const V& w : want) {
        bool found = false;
        for (size_t i = 0; i < got.size() && !found; ++i)
            if (!used[i] && Near(got[i], w)) used[i] = found = true;
        if (!found) return ::testing::AssertionFailure() << "no feature at " << w.transpose();
    }
    return ::testing::AssertionSuccess();
}

std::vector<CZVector3> Points(const CZSnapDescriptor& d) {
    std::vector<CZVector3> out;
    for (int32_t i = 0; i < d.GetPointCount(); ++i) out.push_back(d.GetPointAt(i));
    return out;
}

// Lines as their midpoints and their ends (each line is checked as an
// unordered pair through its midpoint and its end set).
std::vector<CZVector3> LineEnds(const CZSnapDescriptor& d) {
    // Start and end go into one flat list, so the direction in which a segment runs does not
    // affect the comparison.
    std::vector<CZVector3> out;
    for (int32_t i = 0; i < d.GetSegmentCount(); ++i) {
        out.push_back(d.GetLineAt(i).GetStart());
        out.push_back(d.GetLineAt(i).GetEnd());
    }
    return out;
}
// The ends alone are not enough: two opposite edges of a face have the same four ends whichever
// way they run, and so do the two diagonals. The midpoints tell these apart.
std::vector<CZVector3> LineMidpoints(const CZSnapDescriptor& d) {
    std::vector<CZVector3> out;
    for (int32_t i = 0; i < d.GetSegmentCount(); ++i) out.push_back(d.GetLineAt(i).GetMidpoint());
    return out;
}

// What the two numbers mean depends on the kind of the nature: a face, a face and an edge axis, or
// two faces. Numbers a kind does not use are 0.
struct ZCase {
    int32_t nature, first, second;
};

// Lists each valid combination once per nature: 6 for a face, 12 for a face with an edge
// direction, 24 for two faces and 1 for the rest.
std::vector<ZCase> AllCases() {
    std::vector<ZCase> out;
    for (int32_t nature = 1; nature <= 12; ++nature) {
        switch (ZSnapNatureKind(nature)) {
            case zsnap::kKindFace:
                for (int32_t f = 0; f < 6; ++f) out.push_back({nature, f, 0});
                break;
            case zsnap::kKindFaceAxis:
                // An edge direction equal to the face's axis is left out, since no edge of a face
                // runs along its normal.
                for (int32_t f = 0; f < 6; ++f)
                    for (int32_t e = 0; e < 3; ++e)
                        if (e != f % 3) out.push_back({nature, f, e});
                break;
            case zsnap::kKindTwoFaces:
                // The same face and the opposite one lie on one axis and share no edge, so they
                // are left out. Both orders of a pair are kept, so (0, 1) and (1, 0) are each
                // tried.
                for (int32_t f = 0; f < 6; ++f)
                    for (int32_t g = 0; g < 6; ++g)
                        if (g % 3 != f % 3) out.push_back({nature, f, g});
                break;
            default:
                out.push_back({nature, 0, 0});
                break;
        }
    }
    return out;
}

// Sets the parameters the nature's kind uses, mirroring the meaning ZCase gives to first and
// second. A kind added to AllCases needs its branch here as well.
void Configure(CZSnapDescriptor& d, const ZCase& c) {
    d.SetNature(c.nature);
    switch (ZSnapNatureKind(c.nature)) {
        case zsnap::kKindFace:
            d.SetLong(zsnap::kBBoxFace, c.first);
            break;
        case zsnap::kKindFaceAxis:
            d.SetLong(zsnap::kBBoxFace, c.first);
            d.SetLong(zsnap::kEdgeDir, c.second);
            break;
        case zsnap::kKindTwoFaces:
            d.SetLong(zsnap::kBBoxFace1, c.first);
            d.SetLong(zsnap::kBBoxFace2, c.second);
            break;
        case zsnap::kKindPoint:
            // A position in the object's own space. The kPointCustom check repeats these numbers
            // and must change with them.
            d.SetVct3(zsnap::kPointPos, CZVector3{0.25f, -0.5f, 1.5f});
            break;
        default:
            break;
    }
}

// For each case the descriptor is configured, given its owner and rebuilt from the box, then
// compared with features worked out from the corner indices. The generator has a fixed seed, and
// the trace names the round, nature and parameters of a failing case.
TEST(SnapDescriptorGeometry, EveryNatureFaceAndEdgeDirectionIsMadeOfTheBoxCornersUnderThePose) {
    std::mt19937 rng(76);
    const std::vector<ZCase> cases = AllCases();
    for (int round = 0; round < 20; ++round) {
        ZPosed p;
        PlaceRandomly(p, rng);
        const CZBox3D box = RandomBox(rng);
        auto corner = [&](int i) { return Corner(box, i, p.affine); };
        for (const ZCase& c : cases) {
            SCOPED_TRACE("round " + std::to_string(round) + " nature " + std::to_string(c.nature) + " " +
                         std::to_string(c.first) + "/" + std::to_string(c.second));
            CZSnapDescriptor d(false);
            // The owner must be set before RebuildGeometry: it supplies the pose, and setting
            // another owner afterwards would empty the cache.
            d.SetOwnerObject(&p.object, nullptr);
            Configure(d, c);
            ASSERT_EQ(d.GetFirstParam(), c.first);
            d.RebuildGeometry(&box);
            const std::vector<int> face = FaceCorners(c.first);
            std::vector<V> want;
            // The cast to V forces the sum to be evaluated here. Without it the lambda would
            // return an Eigen expression that refers to corners already destroyed. Taking the
            // midpoint after the transform is right because an affine map keeps midpoints.
            auto mid = [&](const std::array<int, 2>& e) { return V((corner(e[0]) + corner(e[1])) * 0.5f); };
            const int shared0 = c.first % 3, shared1 = c.second % 3;
            std::array<int, 2> sharedEdge{};
            // Finds the two corners that lie on both faces. Faces 0 and 1 need bits 0 and 1 set,
            // which leaves corners 3 and 7, an edge along z. The guard is needed: with first and
            // second on one axis, as in the 0/0 cases, four corners would match and overrun the
            // array of two.
            if (ZSnapNatureKind(c.nature) == zsnap::kKindTwoFaces) {
                int k = 0;
                for (int i = 0; i < 8; ++i)
                    if (((i >> shared0) & 1) == (c.first < 3) && ((i >> shared1) & 1) == (c.second < 3))
                        sharedEdge[static_cast<size_t>(k++)] = i;
            }
            switch (c.nature) {
                case zsnap::kPointAllCorners:
                    for (int i = 0; i < 8; ++i) want.push_back(corner(i));
                    EXPECT_TRUE(SameSet(Points(d), want));
                    break;
                case zsnap::kPointFaceCorners: {
                    for (int i : face) want.push_back(corner(i));
                    EXPECT_TRUE(SameSet(Points(d), want));
                    // In winding order: neighbours share an edge of the face.
                    for (int32_t i = 0; i < 4; ++i) {
                        // The modulo closes the loop, so the last corner is checked against the
                        // first. SameSet accepts any order, hence this separate check; a wrong
                        // order would put a diagonal between two neighbours, which is not among
                        // the face's edges.
                        const CZVector3 a = d.GetPointAt(i), b = d.GetPointAt((i + 1) % 4);
                        bool edge = false;
                        for (const auto& e : FaceEdges(c.first))
                            edge = edge || (Near(a, corner(e[0])) && Near(b, corner(e[1]))) ||
                                   (Near(a, corner(e[1])) && Near(b, corner(e[0])));
                        EXPECT_TRUE(edge) << "corners " << i << " and " << (i + 1) % 4;
                    }
                    break;
                }
                case zsnap::kPointFaceMidEdges4:
                    for (const auto& e : FaceEdges(c.first)) want.push_back(mid(e));
                    EXPECT_TRUE(SameSet(Points(d), want));
                    break;
                case zsnap::kPointFaceMidEdges2:
                    // Two edges of the face run in the given direction. Face 0 with direction 1
                    // gives the corner pairs 1-3 and 5-7, so two midpoints are expected.
                    for (const auto& e : FaceEdges(c.first, c.second)) want.push_back(mid(e));
                    EXPECT_TRUE(SameSet(Points(d), want));
                    break;
                case zsnap::kPointSingleMidEdge:
                    want.push_back(mid(sharedEdge));
                    EXPECT_TRUE(SameSet(Points(d), want));
                    break;
                case zsnap::kPointFaceCenter: {
                    // The centre is the mean of the four corners, which the affine map carries
                    // along with them.
                    V sum = V::Zero();
                    for (int i : face) sum += corner(i);
                    want.push_back(sum / 4.0f);
                    EXPECT_TRUE(SameSet(Points(d), want));
                    break;
                }
                case zsnap::kPointCustom:
                    // Only the pose acts on a custom point; the box has no influence on the
                    // expected place.
                    want.push_back(p.affine * V(0.25f, -0.5f, 1.5f));
                    EXPECT_TRUE(SameSet(Points(d), want));
                    break;
                case zsnap::kLineFaceEdges4:
                case zsnap::kLineFaceEdges2: {
                    // A direction of -1 asks for all four edges. Each corner then belongs to two
                    // edges, so eight ends are expected, every corner twice.
                    const auto edges = FaceEdges(c.first, c.nature == zsnap::kLineFaceEdges2 ? c.second : -1);
                    std::vector<V> ends;
                    for (const auto& e : edges) {
                        want.push_back(mid(e));
                        ends.push_back(corner(e[0]));
                        ends.push_back(corner(e[1]));
                    }
                    EXPECT_TRUE(SameSet(LineMidpoints(d), want));
                    EXPECT_TRUE(SameSet(LineEnds(d), ends));
                    break;
                }
                case zsnap::kLineSingleEdge:
                    want.push_back(mid(sharedEdge));
                    EXPECT_TRUE(SameSet(LineMidpoints(d), want));
                    EXPECT_TRUE(SameSet(LineEnds(d), {corner(sharedEdge[0]), corner(sharedEdge[1])}));
                    break;
                case zsnap::kLineFaceMiddleEdge: {
                    // From the midpoint of one edge across the direction to
                    // the midpoint of the opposite one.
                    std::vector<V> ends;
                    // Exactly one axis is left: not the normal and not the line's own direction.
                    // For face 0 and direction 1 it is axis 2, with edges 1-5 and 3-7, whose
                    // midpoints are the two ends of a line along y. With a single line its two
                    // ends settle it, so no midpoint is compared.
                    for (int axis = 0; axis < 3; ++axis)
                        if (axis != c.first % 3 && axis != c.second)
                            for (const auto& e : FaceEdges(c.first, axis)) ends.push_back(mid(e));
                    EXPECT_TRUE(SameSet(LineEnds(d), ends));
                    break;
                }
                case zsnap::kFaceSingleFace: {
                    // These two stop the test on failure because the lines below read through the
                    // quad pointer.
                    ASSERT_TRUE(d.IsFaceValid());
                    ASSERT_NE(d.GetQuad(), nullptr);
                    std::vector<CZVector3> quad(d.GetQuad()->corners.begin(), d.GetQuad()->corners.end());
                    for (int i : face) want.push_back(corner(i));
                    EXPECT_TRUE(SameSet(quad, want));
                    // The quad's normal is the face's outward normal under the pose.
                    const Eigen::Matrix3f normals = p.affine.linear().inverse().transpose();
                    V outward = V::Zero();
                    outward[c.first % 3] = c.first < 3 ? 1.0f : -1.0f;
                    const V n = (normals * outward).normalized();
                    const CZVector3& got = d.GetQuad()->plane.normal;
                    // The absolute value accepts either sign, so this checks the line of the
                    // normal and its unit length, not which side it points to.
                    EXPECT_NEAR(std::fabs(n.dot(V(got.x, got.y, got.z))), 1.0f, 1e-5f);
                    break;
                }
                default:
                    break;
            }
        }
    }
}

// The expected count is the number of face edges with length. A box flat along z still has a full
// rectangle of 2 by 3 on face 2, but on face 0 the two edges along z shrink to points and only the
// two along y are left.
TEST(SnapDescriptorGeometry, FlatBoxesKeepOnlyTheEdgesThatHaveLength) {
    struct ZFlat {
        const char* what;
        CZBox3D box;
        int32_t face;
        int32_t edges;
    };
    CZBox3D flatZ, flatYZ;
    flatZ.min = {0, 0, 1};
    flatZ.max = {2, 3, 1};
    // Flat along two axes, the box is just a line of length 2 along x. Faces containing the x
    // direction keep two edges, and face 0, across it, keeps none.
    flatYZ.min = {0, 1, 1};
    flatYZ.max = {2, 1, 1};
    const ZFlat cases[] = {
        {"flat along z, face across it", flatZ, 2, 4}, {"flat along z, face -z", flatZ, 5, 4},
        {"flat along z, face along it", flatZ, 0, 2},  {"flat along y and z, face +y", flatYZ, 1, 2},
        {"flat along y and z, face -z", flatYZ, 5, 2}, {"flat along y and z, face +x", flatYZ, 0, 0},
    };
    ZPosed p;
    for (const ZFlat& c : cases) {
        SCOPED_TRACE(c.what);
        CZSnapDescriptor d(true);
        d.SetOwnerObject(&p.object, nullptr);
        d.SetNature(zsnap::kLineFaceEdges4);
        d.SetLong(zsnap::kBBoxFace, c.face);
        d.RebuildGeometry(&c.box);
        EXPECT_EQ(d.GetSegmentCount(), c.edges);
        // Guards against a right count made up of the wrong edges, such as one that has shrunk to
        // a point.
        for (int32_t i = 0; i < d.GetSegmentCount(); ++i) EXPECT_GT(d.GetLineAt(i).GetLengthSquared(), 0.0f);
    }
}

// The steps on d build on each other: each one that expects an empty cache after the first success
// follows a rebuild that filled it, except the last, which shows that a valid box cannot make up
// for the missing owner.
TEST(SnapDescriptorGeometry, NothingIsCachedWithoutBoxPoseOrAUsableFace) {
    ZPosed p;
    CZBox3D box;
    box.min = {0, 0, 0};
    box.max = {1, 1, 1};
    CZSnapDescriptor d(false);
    d.SetOwnerObject(&p.object, nullptr);
    d.RebuildGeometry(&box);
    EXPECT_EQ(d.GetPointCount(), 0) << "nature 0 has no features";
    d.SetNature(zsnap::kPointAllCorners);
    d.RebuildGeometry(&box);
    EXPECT_EQ(d.GetPointCount(), 8);
    // A null box must clear the eight points from the rebuild before, not leave them in place.
    d.RebuildGeometry(nullptr);
    EXPECT_EQ(d.GetPointCount(), 0);
    // Fills the cache again; otherwise the next check would pass without the owner change having
    // freed anything.
    d.RebuildGeometry(&box);
    d.SetOwnerObject(nullptr, nullptr);
    EXPECT_EQ(d.GetPointCount(), 0) << "another owner frees the cache";
    d.RebuildGeometry(&box);
    EXPECT_EQ(d.GetPointCount(), 0) << "no object, no pose";

    // Face and axis bytes as a stream may hold them: a face of 7, faces on
    // one axis, an edge direction along the face's normal name no face or
    // edge, and nothing is cached (the bytes stay as read).
    struct ZBad {
        const char* what;
        std::vector<uint8_t> record;  // a target's record
    };
    // The fourth byte is the first parameter, and a fifth, where present, the second. Faces 0 and
    // 3 both give axis 0 modulo 3, so they are opposite and share no edge; face 1 with direction 1
    // asks for an edge along the face's normal.
    const ZBad bad[] = {
        {"face 7", {0x01, 0x00, 2, 7}},
        {"face 6 of a quad", {0x01, 0x00, 12, 6}},
        {"face 7 of the face edges", {0x01, 0x00, 8, 7}},
        {"edge direction on the face's axis", {0x01, 0x00, 9, 1, 1}},
        {"edge direction 3", {0x01, 0x00, 4, 0, 3}},
        {"two faces on one axis", {0x01, 0x00, 10, 0, 3}},
        {"one face twice", {0x01, 0x00, 5, 2, 2}},
        {"second face 9", {0x01, 0x00, 5, 2, 9}},
    };
    for (const ZBad& c : bad) {
        SCOPED_TRACE(c.what);
        CZSnapDescriptor r(true);
        CZIMemoryStream s(c.record.data(), c.record.size());
        // The version is set before Read, so that it is in force while the record is read.
        s.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(r.Read(s), 7);
        r.SetOwnerObject(&p.object, nullptr);
        r.RebuildGeometry(&box);
        // Points, segments and the quad are all checked, since the records cover natures of
        // different kinds and each could leave something in its own part of the cache.
        EXPECT_EQ(r.GetPointCount(), 0);
        EXPECT_EQ(r.GetSegmentCount(), 0);
        EXPECT_FALSE(r.IsFaceValid());
        // The unusable value is kept as read rather than clamped or reset, which lets the record
        // be written back byte for byte below, even after a rebuild that rejected it.
        EXPECT_EQ(r.GetFirstParam(), c.record[3]);
        CZOMemoryStream out;
        ASSERT_EQ(r.Write(out), 7);
        EXPECT_EQ(out.Bytes(), c.record);
    }
}

}  // namespace snap_descriptor_geometry_test
