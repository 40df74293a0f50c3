// 3D text: meshes built from the installed fonts' outlines (checked against
// FreeType's curves: areas, closed manifold walls, volume), the record in
// every version from hand-built bytes, and bitmap labels through a
// recording port.
#include "geometry/text/TextGeom.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/PolygonKernel.h"
#include "geometry/text/GlyphFont.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/text/GlyphOracle.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <utility>

namespace text_geom_test {

using namespace ztextparam;
using namespace zoracle;

// Size of one font unit in the mesh's own units. The fonts here are opened at a height of 2048, so
// oracle lengths are multiplied by this once and areas twice before they are compared with the
// mesh.
constexpr float kUnit = 1.0f / 2048.0f;

// Builds the mesh: a reading lock regenerates the procedural text.
void Build(CZTextGeom& text) {
    // The lock lives only until the end of this function, so a test can set further parameters
    // afterwards and call Build again to see their effect.
    CZGeometryLock lock(text, zgeom::kCounts);
}

// The default quality 0.75 is stored as 13, which is why the tests below use 13 / 2048 as the
// flattening tolerance. A test that passes another quality can't reuse that constant.
std::unique_ptr<CZTextGeom> MakeText(const char* text, bool extruded, const char* face = "Arial",
                                     float quality = 0.75f) {
    auto geometry = std::make_unique<CZTextGeom>();
    geometry->SetString(kFaceName, 0, face);
    geometry->SetBool(kExtruded, extruded);
    geometry->SetFloat(kQuality, 0, quality);
    geometry->SetString(kText, 0, text);
    Build(*geometry);
    return geometry;
}

// The text's contours as the mesh lays them out: node counts of each
// flattened, bridged contour of each character, in order.
std::vector<std::vector<int32_t>> ContourSizes(const CZTextGeom& text) {
    // Repeats the flattening and bridging on a copy of each outline, so the mesh under test is
    // left alone. Vertex ranges elsewhere in these tests are worked out from these counts, so the
    // order of characters and contours must match the mesh's.
    std::vector<std::vector<int32_t>> sizes;
    for (int32_t i = 0; i < text.GetOutlineCount(); ++i) {
        CZGlyphOutline flat;
        // The stored quality is a distance in font units, so dividing by 2048 gives it in mesh
        // units: 13 becomes about 0.0063.
        text.GetOutline(i).CopyFlattened(flat, text.GetStoredQuality() / 2048.0f);
        flat.BridgeHoles();
        std::vector<int32_t> n;
        // A contour with no nodes left after bridging has no polygon in the mesh, so it gets no
        // entry. That is how "o" ends up with one size instead of two.
        for (int32_t c = 0; c < flat.GetContourCount(); ++c)
            if (!flat.GetContour(c).IsEmpty()) n.push_back(flat.GetContour(c).CountNodes());
        sizes.push_back(n);
    }
    return sizes;
}

// Whether the ear clipping of each front polygon found its ears without
// falling back, on the mesh's own front positions.
bool FrontsTookNoFallback(const CZTextGeom& text, bool extruded) {
    // Index of the current contour's first front vertex. It has to advance in step with the mesh's
    // layout, or the positions below would come from the wrong contour.
    int32_t w = 0;
    for (const std::vector<int32_t>& character : ContourSizes(text)) {
        for (int32_t n : character) {
            std::vector<CZVector3> positions;
            for (int32_t k = 0; k < n; ++k) positions.push_back(text.GetVertexPosition(w + k));
            std::vector<ZRingTriangle> triangles;
            // A true result means the fallback was needed, and one such polygon is enough to
            // reject the whole text.
            if (ZEarClipPolygon(positions, {0, 0, -1}, false, ZProcessTriangulationSteps(), triangles))
                return false;
            // An extruded contour is followed by its back copy, so the next front ring starts 2n
            // further on. A flat one has only its n front vertices.
            w += extruded ? 2 * n : n;
        }
    }
    return true;
}

// The sign of each triangle is kept on purpose: one wound the wrong way or lying over another
// changes the sum, where adding absolute areas could hide a flipped triangle.
double SignedFrontArea(const CZTextGeom& text) {
    double area = 0.0;
    for (const auto& t : text.GetTriangles()) {
        const CZVector3 a = text.GetVertexPosition(t[0]), b = text.GetVertexPosition(t[1]),
                        c = text.GetVertexPosition(t[2]);
        // Front faces lie at exactly z = 0, so testing one corner without a tolerance is enough.
        // Walls are quads and don't appear in this loop.
        if (a.z != 0.0f) continue;  // back faces
        // Half the cross product of two edges, positive when the corners run counter-clockwise in
        // x and y. The differences are taken in double so that small triangles don't lose digits.
        area += 0.5 * ((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                       (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y));
    }
    return area;
}

// Adds the signed tetrahedra between the origin and each face. The sum is the enclosed volume only
// if the surface is closed and wound outwards. For a letter of area A and depth 0.25, the front at
// z = 0 adds nothing, the back adds a third of 0.25 A and the walls the other two thirds.
double SignedVolume(const CZTextGeom& text) {
    auto tetra = [&](int32_t i, int32_t j, int32_t k) {
        const CZVector3 a = text.GetVertexPosition(i), b = text.GetVertexPosition(j),
                        c = text.GetVertexPosition(k);
        return (static_cast<double>(a.x) * (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) -
                static_cast<double>(a.y) * (static_cast<double>(b.x) * c.z - static_cast<double>(b.z) * c.x) +
                static_cast<double>(a.z) *
                    (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x)) /
               6.0;
    };
    double volume = 0.0;
    for (const auto& t : text.GetTriangles()) volume += tetra(t[0], t[1], t[2]);
    // Each quad is split along the diagonal from corner 0 to corner 2, and both halves keep the
    // quad's winding so their signs agree.
    for (const auto& q : text.GetQuads()) volume += tetra(q[0], q[1], q[2]) + tetra(q[0], q[2], q[3]);
    return volume;
}

// ---------------------------------------------------------------------------
// Meshes from the fonts

TEST(TextGeomMesh, OIsOnePolygonOfBothRingsAndTwoBridgePoints) {
    auto text = MakeText("o", false);
    ASSERT_EQ(text->GetOutlineCount(), 1);
    const std::vector<std::vector<int32_t>> sizes = ContourSizes(*text);
    ASSERT_EQ(sizes[0].size(), 1u) << "the hole is joined to the outer ring";
    CZGlyphOutline flat;
    // The unbridged outline gives the plain node count of both rings, independent of what
    // BridgeHoles adds.
    text->GetOutline(0).CopyFlattened(flat, 13.0f / 2048);
    const int32_t rings = flat.CountNodes();
    // Walking to the hole and back visits each end of the bridge twice, which adds two nodes to
    // those of the rings.
    EXPECT_EQ(sizes[0][0], rings + 2);
    EXPECT_EQ(text->GetVertexCount(), rings + 2);
    // A polygon of m nodes splits into m - 2 triangles, so rings + 2 nodes give exactly as many
    // triangles as the rings have nodes.
    EXPECT_EQ(text->GetTriangleCount(), rings);
    EXPECT_EQ(text->GetQuadCount(), 0);
    // Two pairs of vertices share a position: the bridge's ends.
    std::map<std::pair<float, float>, int> at;
    for (int32_t i = 0; i < text->GetVertexCount(); ++i) {
        const CZVector3 p = text->GetVertexPosition(i);
        EXPECT_EQ(p.z, 0.0f);
        // Float keys work here because the repeated bridge ends are expected to have exactly equal
        // coordinates, not merely close ones.
        ++at[{p.x, p.y}];
    }
    int shared = 0;
    // A position used once adds 0 and one used twice adds 1, so two bridge ends give 2.
    for (const auto& [p, n] : at) shared += n - 1;
    EXPECT_EQ(shared, 2);
}

TEST(TextGeomMesh, AbExtrudedHasBackFacesWallsAndTheSecondLetterAtTheFirstsAdvance) {
    auto text = MakeText("ab", true);
    ASSERT_EQ(text->GetOutlineCount(), 2);
    int32_t front = 0, frontTriangles = 0;
    // Each contour is triangulated separately, so the 2 is subtracted per contour, not once per
    // letter.
    for (const auto& character : ContourSizes(*text))
        for (int32_t n : character) front += n, frontTriangles += n - 2;
    EXPECT_EQ(text->GetVertexCount(), 2 * front);
    EXPECT_EQ(text->GetTriangleCount(), 2 * frontTriangles);
    // One wall quad per front edge, and a closed ring has as many edges as nodes. The edges of a
    // bridge count too, once for each direction in which it is walked.
    EXPECT_EQ(text->GetQuadCount(), front);
    float minZ = 0, maxZ = 0;
    for (int32_t i = 0; i < text->GetVertexCount(); ++i) {
        minZ = std::min(minZ, text->GetVertexPosition(i).z);
        maxZ = std::max(maxZ, text->GetVertexPosition(i).z);
    }
    EXPECT_EQ(maxZ, 0.0f);
    EXPECT_EQ(minZ, -0.5f) << "the default extrusion depth";

    CZGlyphFont font;
    ASSERT_EQ(ZCreateGdiFont(font, "Arial", 0, 2048), 7);
    // The oracle opens the very file and face index that the font lookup chose for "Arial", so the
    // expected numbers fit whichever installed font answers to that name.
    ZOracleFont oracle(font.handle->GetFilePath(), font.handle->GetFaceIndex());
    ASSERT_TRUE(oracle.Load('a'));
    const float advanceA = oracle.Advance() * kUnit;
    ASSERT_TRUE(oracle.Load('b'));
    const float leftOfB = oracle.XMin() * kUnit;
    // Skips the front and back vertices of the first letter. This relies on "a" being a single
    // contour once its hole is bridged; with more contours their sizes would have to be added.
    const int32_t firstOfB = 2 * ContourSizes(*text)[0][0];
    float minX = 1e9f;
    for (int32_t i = firstOfB; i < text->GetVertexCount(); ++i)
        minX = std::min(minX, text->GetVertexPosition(i).x);
    // The second letter starts at the first one's advance, and its leftmost point lies its own
    // left bearing further on.
    EXPECT_NEAR(minX, advanceA + leftOfB, 1e-5f);
}

TEST(TextGeomMesh, FrontTrianglesCoverEachGlyphsExactArea) {
    const char* faces[] = {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"};
    for (const char* face : faces) {
        CZGlyphFont font;
        ASSERT_EQ(ZCreateGdiFont(font, face, 0, 2048), 7);
        ZOracleFont oracle(font.handle->GetFilePath(), font.handle->GetFaceIndex());
        int fallbacks = 0, checked = 0;
        for (int code = 33; code <= 255; ++code) {
            // Codes above 127 may become negative as char, so the oracle below is given the same
            // byte as uint8_t.
            const char s[2] = {static_cast<char>(code), 0};
            auto text = MakeText(s, false, face);
            ASSERT_TRUE(oracle.Load(static_cast<uint8_t>(code)));
            double perimeter = 0.0;
            // The absolute value makes the result independent of which way the font winds its
            // contours.
            const double exact = std::fabs(ExactArea(oracle.Decompose(), perimeter)) * kUnit * kUnit;
            // A glyph without vertices passes only if its true outline has practically no area, so
            // a visible glyph that failed to build isn't skipped unnoticed.
            if (text->GetVertexCount() == 0) {
                EXPECT_LT(exact, 1e-9) << face << " " << code;
                continue;
            }
            // The area of a polygon that needed the fallback isn't held to the exact value. Such
            // glyphs are counted and reported instead.
            if (!FrontsTookNoFallback(*text, false)) {
                ++fallbacks;
                continue;
            }
            ++checked;
            // Flattening may move the outline by up to 13 / 2048, so the area may be off by that
            // distance times the perimeter. A perimeter of 4096 font units is 2.0 in mesh units
            // and allows about 0.0127.
            const double tolerance = 13.0 / 2048 * perimeter * kUnit;
            EXPECT_NEAR(SignedFrontArea(*text), exact, tolerance) << face << " " << code;
        }
        std::cout << face << ": " << checked << " glyphs checked, " << fallbacks
                  << " took the ear clipping's fallback\n";
        // Guards against a run in which nearly all of the 223 codes were empty or skipped and the
        // area check proved little.
        EXPECT_GT(checked, 150);
    }
}

TEST(TextGeomMesh, ExtrudedLettersAndDigitsAreClosedSolidsOfDepthTimesArea) {
    CZGlyphFont font;
    ASSERT_EQ(ZCreateGdiFont(font, "Arial", 0, 2048), 7);
    ZOracleFont oracle(font.handle->GetFilePath(), font.handle->GetFaceIndex());
    const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fallbacks = 0;
    for (char c : characters) {
        const char s[2] = {c, 0};
        auto text = MakeText(s, true);
        // MakeText has already built the mesh at the default depth, so the new depth needs a
        // second Build before anything is measured.
        text->SetFloat(kExtrusionDepth, 0, 0.25f);
        Build(*text);
        if (!FrontsTookNoFallback(*text, true)) {
            ++fallbacks;
            continue;
        }
        // Every edge between two vertex indices is used by two faces, once
        // in each direction.
        std::map<std::pair<int32_t, int32_t>, int> directed;
        // Records each side of a face in the direction in which the face walks it, including the
        // side from the last corner back to the first.
        auto addFace = [&](std::span<const int32_t> corners) {
            for (size_t k = 0; k < corners.size(); ++k)
                ++directed[{corners[k], corners[(k + 1) % corners.size()]}];
        };
        for (const auto& t : text->GetTriangles()) addFace(t);
        for (const auto& q : text->GetQuads()) addFace(q);
        size_t undirected = 0;
        for (const auto& [edge, n] : directed) {
            // A count of 2 would mean two neighbouring faces walk the edge the same way, so one of
            // them is flipped, or that a face is doubled.
            EXPECT_EQ(n, 1) << c << " edge " << edge.first << "-" << edge.second;
            const auto reverse = directed.find({edge.second, edge.first});
            // An edge without its reverse borders only one face, which is a hole in the surface.
            ASSERT_NE(reverse, directed.end()) << c << " edge " << edge.first << "-" << edge.second;
            // Both directions of an edge are in the map, so only the one starting at the lower
            // index is counted.
            if (edge.first < edge.second) ++undirected;
        }
        const int64_t contours = static_cast<int64_t>(ContourSizes(*text)[0].size());
        const int64_t euler =
            text->GetVertexCount() - static_cast<int64_t>(undirected) + text->GetFaceCount();
        // Vertices minus edges plus faces is 2 for each closed body without tunnels. A letter with
        // a hole still gives 2, because its bridged contour is a single ring by index. A ring of 4
        // nodes has 8 vertices, 14 edges and 8 faces: 8 - 14 + 8 = 2.
        EXPECT_EQ(euler, 2 * contours) << c;

        ASSERT_TRUE(oracle.Load(static_cast<uint8_t>(c)));
        double perimeter = 0.0;
        const double area = std::fabs(ExactArea(oracle.Decompose(), perimeter)) * kUnit * kUnit;
        // Same tolerance as for the flat area, scaled by the depth. The comparison is signed, so a
        // solid turned inside out fails too.
        EXPECT_NEAR(SignedVolume(*text), 0.25 * area, 0.25 * 13.0 / 2048 * perimeter * kUnit) << c;
    }
    std::cout << characters.size() - fallbacks << " letters and digits checked, " << fallbacks
              << " took the ear clipping's fallback\n";
    // Caps how many of the 62 characters may escape the checks above.
    EXPECT_LT(fallbacks, 10);
}

TEST(TextGeomMesh, QualityEncodingAndTolerance) {
    const struct {
        float q, stored;
    } cases[] = {{1.0f, 0.5f}, {0.0f, 200.5f}, {0.75f, 13.0f}, {1.5f, 50.5f}, {0.5f, 50.5f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CZTextGeom::EncodeQuality(c.q), c.stored) << c.q;
    EXPECT_FLOAT_EQ(CZTextGeom::DecodeQuality(13.0f), 0.75f);
    EXPECT_EQ(CZTextGeom::DecodeQuality(0.5f), 1.0f);
    // Decoding does clamp: a stored value below 0.5 reads as quality 1, and a huge one as 0.
    EXPECT_EQ(CZTextGeom::DecodeQuality(-3.0f), 1.0f);
    EXPECT_EQ(CZTextGeom::DecodeQuality(1e9f), 0.0f);
    auto fine = MakeText("S", false, "Arial", 1.0f);
    auto coarse = MakeText("S", false, "Arial", 0.0f);
    EXPECT_GT(fine->GetVertexCount(), 2 * coarse->GetVertexCount());
    EXPECT_FLOAT_EQ(fine->GetFloat(kQuality, 0), 1.0f);
}

TEST(TextGeomMesh, ParametersThatRebuildAndThoseThatDoNot) {
    auto text = MakeText("Hi", false);
    const int32_t regular = text->GetVertexCount();
    ASSERT_GT(regular, 0);
    const int32_t builds = text->GetRegenerationCount();

    text->SetLong(kPointSize, 0, 24);  // changes nothing visible
    Build(*text);
    // The point size still costs one rebuild even though the vertex count stays the same.
    EXPECT_EQ(text->GetRegenerationCount(), builds + 1);
    EXPECT_EQ(text->GetVertexCount(), regular);

    auto right = [&] {
        float x = 0;
        for (int32_t i = 0; i < text->GetVertexCount(); ++i) x = std::max(x, text->GetVertexPosition(i).x);
        return x;
    };
    const float regularRight = right();
    text->SetLong(kStyle, 0, 2);
    // Checked before Build, because the outlines must go as soon as the style is set; otherwise
    // the rebuild could reuse the regular letters.
    EXPECT_EQ(text->GetOutlineCount(), 0) << "a new style drops the outlines";
    Build(*text);
    EXPECT_EQ(text->GetOutlineCount(), 2);
    EXPECT_GT(right(), regularRight) << "bold letters are wider";

    text->SetFrozen(true);
    EXPECT_FALSE(text->IsParamWritable(kStyle));
    EXPECT_TRUE(text->IsParamWritable(kText));
    EXPECT_FALSE(text->IsParamWritable(kFaceName));
    const int32_t frozenBuilds = text->GetRegenerationCount();
    // Writing the text lifts the freeze even when the value is unchanged, so the next Build
    // regenerates once more.
    text->SetString(kText, 0, "Hi");  // the same text on a frozen geometry
    EXPECT_FALSE(text->IsFrozen());
    Build(*text);
    EXPECT_EQ(text->GetRegenerationCount(), frozenBuilds + 1);

    text->SetString(kText, 0, "");
    Build(*text);
    EXPECT_EQ(text->GetVertexCount(), 0);
    EXPECT_EQ(text->GetOutlineCount(), 0);

    text->SetLong(kLayer, 0, 7);
    // A layer of 7 is stored as 1, and setting the layer also moves depth z to 0.99.
    EXPECT_EQ(text->GetLong(kLayer, 0), 1);
    EXPECT_EQ(text->GetFloat(kDepthZ, 0), 0.99f);
    text->SetFloat(kDepthZ, 0, 1.5f);
    EXPECT_EQ(text->GetFloat(kDepthZ, 0), 0.99f) << "outside [-0.99, 0.99]: ignored";
    text->SetFloat(kDepthZ, 0, -0.5f);
    EXPECT_EQ(text->GetFloat(kDepthZ, 0), -0.5f);
    text->SetLong(kAlignment, 0, -4);
    // A negative alignment ends up as 0, the left-aligned value.
    EXPECT_EQ(text->GetLong(kAlignment, 0), 0);
    EXPECT_EQ(text->GetParamUnit(kScreenPosition), 1);
    EXPECT_EQ(text->GetParamType(kColor), CZValueKind::Color);
    EXPECT_TRUE(text->IsKindOf(40) && text->IsKindOf(25) && text->IsKindOf(22));
}

TEST(TextGeomMesh, ACopyKeepsTheOutlinesItWasGiven) {
    auto source = MakeText("e", true);
    CZTextGeom copy;
    copy.CopyFrom(*source);
    ASSERT_EQ(copy.GetOutlineCount(), 1);
    CZOMemoryStream a, b;
    ASSERT_EQ(source->GetOutline(0).Write(a), 7);
    // The outlines are compared through their written bytes, which covers every field that the
    // record stores.
    ASSERT_EQ(copy.GetOutline(0).Write(b), 7);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    // The copy isn't given a Build here, so its counts must already match after CopyFrom.
    EXPECT_EQ(copy.GetVertexCount(), source->GetVertexCount());
    EXPECT_EQ(copy.GetQuadCount(), source->GetQuadCount());
}

// ---------------------------------------------------------------------------
// The record

ZBytes EntityHead(bool oldForm) {
    // The 1.x records below use the old form, with a whole byte where the current form packs two
    // flags as bits.
    return oldForm ? ZBytes().u8(1).u8('m').u8(0) : ZBytes().bits({true, false}).u8('m').u8(0);
}
// A procedural geometry: no vertex list.
ZBytes GeometryHead() {
    return ZBytes().bits({false, false, false, false, false, false, false});
}
// Single-sided, normal mode 1, no colours or coordinates, the two angles,
// smooth, no faces.
ZBytes MeshHead() {
    // The two angles are in radians: 60 and 30 degrees.
    return ZBytes().u8(1).u8(1).u8(0).u8(0).floats({1.0471976f, 0.5235988f}).bits({true, false}).u8(0);
}

// An outline of one counter-clockwise square of side 0.25, advance 0.5.
ZBytes SquareOutline() {
    // Each corner follows a tag byte, 1 for the first and 2 for the other three. The closing 6 has
    // no point after it.
    return ZBytes()
        .i32(1)
        .floats({0.5f, 0.0f})
        .u8(1)
        .u8(1)
        .floats({0, 0})
        .u8(2)
        .floats({0.25f, 0})
        .u8(2)
        .floats({0.25f, 0.25f})
        .u8(2)
        .floats({0, 0.25f})
        .u8(6);
}

// The text's own fields: face "Arial", style 0, point size 8, text, flags,
// quality, depth z.
ZBytes TextHead(const char* text, bool bitmap = false, float depthZ = -0.99f, float quality = 13.0f) {
    // Both strings are written byte by byte and ended by a zero. Depth z must stay the last field,
    // since the byte-for-byte test finds it by stepping 4 bytes back from the end of this block.
    ZBytes b;
    for (const char* p = "Arial"; *p; ++p) b.u8(static_cast<uint8_t>(*p));
    b.u8(0).u8(0).i32(8);
    for (const char* p = text; *p; ++p) b.u8(static_cast<uint8_t>(*p));
    return b.u8(0).bits({bitmap, true, false}).floats({quality, depthZ});
}

// A current record of the text up to its alignment: extrusion depth 0.5,
// screen position (0, 0), layer 0, white, left-aligned.
ZBytes CurrentText(const char* text, float quality = 13.0f) {
    // The caller must still append the outlines flag: 0 for none, or 1 followed by a count and the
    // outlines.
    return EntityHead(false)
        .append(GeometryHead())
        .append(MeshHead())
        .append(TextHead(text, false, -0.99f, quality))
        .floats({0.5f, 0, 0})
        .u8(0)
        .floats({1, 1, 1, 1})
        .u8(0);
}

std::unique_ptr<CZTextGeom> ReadText(const std::vector<uint8_t>& bytes, int16_t major, int16_t minor,
                                     int16_t build, uint8_t dataFlags = 2) {
    auto text = std::make_unique<CZTextGeom>();
    text->SetDataFlags(dataFlags);
    CZIMemoryStream in;
    ZOpenStream(in, bytes, major, minor, build);
    // EXPECT is used because ASSERT needs a function returning void. The check for leftover bytes
    // below catches a version branch that reads too few fields.
    EXPECT_EQ(text->ReadData(in), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    return text;
}

std::vector<uint8_t> WriteText(CZTextGeom& text) {
    CZOMemoryStream out;
    // The version is fixed to the 5.0.7 that the current records are read with, so the output can
    // be compared with the input byte for byte.
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    EXPECT_EQ(text.WriteData(out), 7);
    return out.Bytes();
}

TEST(TextGeomRecord, CurrentRecordReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> bytes = EntityHead(false)
                                           .append(GeometryHead())
                                           .append(MeshHead())
                                           .append(TextHead("Hi"))
                                           .floats({0.5f, 0.25f, 0.75f})
                                           .u8(1)
                                           .floats({1, 0.5f, 0, 1})
                                           .u8(2)
                                           .u8(0)
                                           .bytes;
    auto text = ReadText(bytes, 5, 0, 7);
    EXPECT_STREQ(text->GetText().GetText(), "Hi");
    EXPECT_STREQ(text->GetFaceName().GetText(), "Arial");
    EXPECT_EQ(text->GetLayer(), 1);
    // The record holds -0.99 for depth z, but the layer comes later in the stream and its value 1
    // replaces it with 0.99.
    EXPECT_EQ(text->GetDepthZ(), 0.99f) << "the layer sets depth z again";
    EXPECT_EQ(text->GetScreenPosition(), CZVector2(0.25f, 0.75f));
    EXPECT_EQ(text->GetAlignment(), 2);
    EXPECT_EQ(text->GetTextColor().g, 0.5f);
    EXPECT_TRUE(text->GetScaleWithView());
    EXPECT_GT(text->GetVertexCount(), 0) << "the mesh is built at once";
    std::vector<uint8_t> expected = bytes;
    // Depth z is written as the layer made it.
    ZBytes z;
    z.f32(0.99f);
    // Offset of depth z: the lengths of all the blocks up to the end of TextHead, less the 4 bytes
    // of its last float.
    const size_t depthAt = EntityHead(false).bytes.size() + GeometryHead().bytes.size() +
                           MeshHead().bytes.size() + TextHead("Hi").bytes.size() - 4;
    std::copy(z.bytes.begin(), z.bytes.end(), expected.begin() + static_cast<ptrdiff_t>(depthAt));
    EXPECT_EQ(WriteText(*text), expected);
}

TEST(TextGeomRecord, OutlinesInlineBuildTheMeshAndAreWrittenAgain) {
    const std::vector<uint8_t> bytes = CurrentText("x").u8(1).i32(1).append(SquareOutline()).bytes;
    auto text = ReadText(bytes, 5, 0, 7);
    ASSERT_EQ(text->GetOutlineCount(), 1);
    EXPECT_EQ(text->GetVertexCount(), 4) << "the stored square, not the font's x";
    EXPECT_EQ(text->GetTriangleCount(), 2);
    EXPECT_EQ(WriteText(*text), bytes);

    // A part 2 record carries them instead.
    auto parted =
        ReadText(std::vector<uint8_t>(bytes.begin(),
                                      bytes.end() - static_cast<ptrdiff_t>(4 + SquareOutline().bytes.size())),
                 5, 0, 7, CZEntity::kHasMainRecord | CZEntity::kHasPart2);
    EXPECT_EQ(parted->GetOutlineCount(), 0);
    const std::vector<uint8_t> part = ZBytes().u8(0).u8(0).u8(0).u8(0).i32(1).append(SquareOutline()).bytes;
    CZIMemoryStream in;
    ZOpenStream(in, part);
    EXPECT_EQ(parted->ReadPartData(in, 2, 0, 1), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    EXPECT_TRUE(parted->IsLoaded());
    // Reading the part is enough to build the mesh from the stored square; no lock is taken in
    // between.
    EXPECT_EQ(parted->GetVertexCount(), 4);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    uint8_t flag = 0;
    EXPECT_EQ(parted->WritePartData(out, 2, 0, 1, flag), 7);
    EXPECT_EQ(out.Bytes(), part);
}

TEST(TextGeomRecord, OlderVersionsLeaveOutFieldsAndFillThemIn) {
    // 1.0.823: the surface level in place of the mesh, no extrusion depth,
    // layer, colour, alignment or outlines flag.
    auto v823 = ReadText(EntityHead(true)
                             .append(GeometryHead())
                             .u8(0)
                             .append(TextHead("T", false, 0.3f))
                             .floats({0.1f, 0.2f})
                             .bytes,
                         1, 0, 823);
    EXPECT_FALSE(v823->IsSingleSided());
    EXPECT_EQ(v823->GetExtrusionDepth(), 0.5f);
    EXPECT_EQ(v823->GetLayer(), 1);
    // The stored 0.3 selects layer 1, and the layer then sets depth z to 0.99, so the stored
    // number itself doesn't survive.
    EXPECT_EQ(v823->GetDepthZ(), 0.99f);
    // TextHead writes the same flag bits as in the current record, which reads back true, so the
    // false here comes from the version.
    EXPECT_FALSE(v823->GetScaleWithView());
    EXPECT_TRUE(v823->UsesCreaseAngle());
    EXPECT_EQ(v823->GetStoredQuality(), 13.0f);
    EXPECT_EQ(v823->GetScreenPosition(), CZVector2(0.1f, 0.2f));
    EXPECT_GT(v823->GetVertexCount(), 0);

    // 1.0.834: the mesh record and the extrusion depth; the layer comes from
    // depth z.
    auto v834 = ReadText(EntityHead(true)
                             .append(GeometryHead())
                             .append(MeshHead())
                             .append(TextHead("T", false, 0.3f))
                             .floats({0.25f, 0.1f, 0.2f})
                             .u8(0)
                             .bytes,
                         1, 0, 834);
    EXPECT_EQ(v834->GetExtrusionDepth(), 0.25f);
    EXPECT_EQ(v834->GetLayer(), 1);
    EXPECT_EQ(v834->GetDepthZ(), 0.99f);
    EXPECT_FALSE(v834->GetScaleWithView());

    // 1.5.112: layer and colour, no alignment.
    auto v112 = ReadText(EntityHead(true)
                             .append(GeometryHead())
                             .append(MeshHead())
                             .append(TextHead("T", false, 0.3f))
                             .floats({0.25f, 0.1f, 0.2f})
                             .u8(0)
                             .floats({0.5f, 0.5f, 0.5f, 1})
                             .u8(1)
                             .i32(1)
                             .append(SquareOutline())
                             .bytes,
                         1, 5, 112);
    // Depth z is 0.3 here as well, but this version stores a layer. The stored 0 wins and sets
    // depth z to -0.99.
    EXPECT_EQ(v112->GetLayer(), 0);
    EXPECT_EQ(v112->GetDepthZ(), -0.99f);
    EXPECT_EQ(v112->GetTextColor().r, 0.5f);
    EXPECT_FALSE(v112->GetScaleWithView());
    EXPECT_EQ(v112->GetVertexCount(), 4);
}

TEST(TextGeomRecord, AStoredQualityFinerThanTheFinestFlattensAtTheFinest) {
    auto finest = MakeText("S", false, "Arial", 1.0f);
    // Both values lie below 0.5, the stored form of quality 1. Equal vertex counts show that the
    // tolerance stops at that floor instead of following the record towards zero.
    for (float stored : {1e-20f, 0.1f}) {
        const std::vector<uint8_t> bytes = CurrentText("S", stored).u8(0).bytes;
        auto text = ReadText(bytes, 5, 0, 7);
        EXPECT_EQ(text->GetVertexCount(), finest->GetVertexCount()) << stored;
    }
}

TEST(TextGeomRecord, FailuresStopAtTheFailingField) {
    // The record announces a million outlines and ends there, so the count has to be checked
    // against the remaining bytes.
    const std::vector<uint8_t> good = CurrentText("x").u8(1).i32(1000000).bytes;
    CZTextGeom text;
    text.SetDataFlags(2);
    CZIMemoryStream in;
    ZOpenStream(in, good);
    EXPECT_EQ(text.ReadData(in), -4) << "an outline count the bytes cannot hold";
    // The longest cut still drops the outlines flag and the count, so no shortened record is
    // complete and each read must fail. A new object per round keeps one failure from affecting
    // the next.
    for (size_t cut = 1; cut < good.size() - 4; cut += 7) {
        CZTextGeom partial;
        const std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
        ZOpenStream(in, bytes);
        EXPECT_LT(partial.ReadData(in), 0) << cut;
    }
}

// ---------------------------------------------------------------------------
// Bitmap mode

// A recording port of a chosen size.
class CZSizedPort : public CZRecordingPort {
public:
    // The size decides how pixels map to the port's range of -1 to 1: at a width of 640, one pixel
    // is 2 / 640.
    CZSizedPort(int32_t w, int32_t h) : width(w), height(h) {}
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t width, height;
};

// The secondary view camera: a camera object projecting every point to a
// fixed image-plane position.
class CZProjectingCamera : public CZTestShape, public IZDrawCamera, public IZPictureCamera {
public:
    CZObject* GetCameraObject() override { return this; }
    void WorldToImagePlane(const CZVector3& p, CZVector3& out) const override {
        // Keeps the points it was asked about, so a test can check which position the label
        // follows. The list is mutable because the method is const.
        asked.push_back(p);
        out = image;
    }
    float GetNearDistance() const override { return 1; }
    float GetViewHeight() const override { return 1; }
    float GetEffectiveAspect(IZGraphPort*) const override { return 1; }
    bool IsOrthographic() const override { return false; }
    bool ProjectPointOnPort(const CZVector3&, IZGraphPort*, CZVector3&) override { return false; }
    // The z of 3 differs from any label depth used here, so it would show up if the camera's depth
    // replaced the label's own.
    CZVector3 image{0.25f, -0.5f, 3.0f};
    mutable std::vector<CZVector3> asked;
};

struct ZLabel {
    // Members are destroyed in reverse order, so the text goes before the port and the framework
    // it points to. Keep it declared last.
    ZFakeRoleFramework<ZFakeViewServices> framework;
    CZSizedPort port{640, 600};
    CZTextGeom text;
    ZLabel() {
        framework.fake.viewPort = &port;
        text.SetFramework(&framework);
        text.SetBool(kBitmapMode, true);
        text.SetBool(kFollowObject, false);
        text.SetString(kFaceName, 0, "MS Sans Serif");
        // Screen positions run from 0 to 1 and the port from -1 to 1, so (0.75, 0.25) becomes
        // (0.5, -0.5), the place expected in the draw calls below.
        text.SetVct2(kScreenPosition, 0, {0.75f, 0.25f});
        text.SetString(kText, 0, "Label");
    }
};

TEST(TextGeomBitmap, AViewSixHundredPixelsHighDrawsPointSizeEightAsSixteen) {
    ZLabel label;
    EXPECT_FALSE(label.text.IsProcedural());
    ASSERT_NE(label.text.GetTextBitmap(), nullptr);
    CZDrawContext context;
    // The label has a bitmap before this, but only drawing tells it the view's height, and it then
    // renders the text again at the scaled size.
    label.text.Draw(nullptr, &context, label.port);
    EXPECT_EQ(label.text.GetViewHeight(), 600);
    ZTextBitmap expected;
    ASSERT_EQ(ZRenderTextBitmap("MS Sans Serif", 0, ZPointsToPixels(16), "Label", expected), 7);
    ASSERT_NE(label.text.GetTextBitmap(), nullptr);
    EXPECT_EQ(label.text.GetTextBitmap()->height, expected.height);
    EXPECT_EQ(label.text.GetTextBitmap()->bits, expected.bits);
    const std::vector<std::string> calls = {"Color 1 1 1 1", "DrawTextBitmap 0.5 -0.5 -0.99"};
    EXPECT_EQ(label.port.calls, calls);
    // A label in bitmap mode has no mesh, so the vertex count stays 0.
    EXPECT_EQ(label.text.GetVertexCount(), 0);
}

TEST(TextGeomBitmap, AlignmentShiftsTheLabelLeftByItsWidth) {
    ZLabel label;
    CZDrawContext context;
    label.text.Draw(nullptr, &context, label.port);  // scaled to the view first
    // Read after the first Draw, because scaling to the view replaces the bitmap and with it the
    // width.
    const float width = static_cast<float>(label.text.GetTextBitmap()->width);
    for (int32_t alignment : {1, 2}) {
        label.text.SetLong(kAlignment, 0, alignment);
        label.port.calls.clear();
        label.text.Draw(nullptr, &context, label.port);
        char expected[64];
        // The full width covers 2 × width / 640 of the port, so alignment 1 shifts by half the
        // label and 2 by all of it. A label 64 pixels wide would start at 0.4 and 0.3 instead of
        // 0.5.
        std::snprintf(expected, sizeof expected, "DrawTextBitmap %g -0.5 -0.99",
                      static_cast<double>(0.5f - alignment * (width / 640.0f)));
        ASSERT_EQ(label.port.calls.size(), 2u);
        EXPECT_EQ(label.port.calls[1], expected);
    }
}

TEST(TextGeomBitmap, PickingDrawsTheLabelsRectangleAsAFan) {
    ZLabel label;
    CZDrawContext context;
    label.text.Draw(nullptr, &context, label.port);
    const ZTextBitmap& bitmap = *label.text.GetTextBitmap();
    label.port.calls.clear();
    context.renderMode = 2;
    label.text.SetFloat(kDepthZ, 0, 0.5f);
    label.text.Draw(nullptr, &context, label.port);
    // The bitmap's origin lies yOrigin pixels above its lower edge, so the rectangle starts that
    // much below the label's position. A pixel is 2 / 600 high and 2 / 640 wide.
    const float bottom = -0.5f - 2.0f * bitmap.yOrigin / 600.0f;
    const float right = 0.5f + 2.0f * bitmap.width / 640.0f;
    const float top = bottom + 2.0f * bitmap.height / 600.0f;
    char line[4][64];
    std::snprintf(line[0], 64, "Vertex 0.5 %g 0.5", static_cast<double>(bottom));
    std::snprintf(line[1], 64, "Vertex %g %g 0.5", static_cast<double>(right), static_cast<double>(bottom));
    std::snprintf(line[2], 64, "Vertex %g %g 0.5", static_cast<double>(right), static_cast<double>(top));
    std::snprintf(line[3], 64, "Vertex 0.5 %g 0.5", static_cast<double>(top));
    // The corners run counter-clockwise from the lower left. The exact list also shows that
    // picking makes no colour or bitmap call.
    const std::vector<std::string> expected = {"BeginTriangleFan", line[0], line[1], line[2], line[3], "End"};
    EXPECT_EQ(label.port.calls, expected);
}

TEST(TextGeomBitmap, FollowingTheOwnerAndCasesThatDrawNothing) {
    ZLabel label;
    CZProjectingCamera camera;
    CZTestShape owner;
    CZFullKS pose;
    pose.SetPosition({1, 2, 3});
    owner.SetKS(&pose);
    label.text.AddOwner(&owner);
    label.framework.fake.secondaryCamera = &camera;
    label.text.SetBool(kFollowObject, true);
    CZDrawContext context;
    label.text.Draw(nullptr, &context, label.port);
    ASSERT_FALSE(camera.asked.empty());
    EXPECT_EQ(camera.asked.back(), CZVector3(1, 2, 3));
    // The place is the camera's fixed answer, while the depth is still the label's -0.99 and not
    // the camera's 3.
    EXPECT_EQ(label.port.calls.back(), "DrawTextBitmap 0.25 -0.5 -0.99");
    // The owner and the pose are declared after the label and so are destroyed before it. Both
    // links are cut here so that neither outlives its target.
    label.text.RemoveOwnerAt(0);
    owner.SetKS(nullptr);

    // A universe-level camera draws no label.
    CZProjectingCamera universeCamera;
    universeCamera.SetWorldIndex(4093);
    context.camera = &universeCamera;
    label.port.calls.clear();
    label.text.Draw(nullptr, &context, label.port);
    EXPECT_TRUE(label.port.calls.empty());

    // A port without pixels places and bounds nothing.
    CZSizedPort empty(0, 0);
    label.framework.fake.viewPort = &empty;
    // Alignment 1 makes the place depend on the label's width relative to the port's, which is 0
    // here, so the division has to be avoided.
    label.text.SetLong(kAlignment, 0, 1);
    EXPECT_TRUE(label.text.GetBoundingBox().IsEmpty());
}

}  // namespace text_geom_test
