/*
 * Records what the code under test does in plain public members that a test compares afterwards,
 * and supplies the input bytes for the reading tests. Drawing goes into the port, which turns many
 * of its calls into text in call order, while queries return fixed or last-set values and texture
 * setup leaves no trace. The test geometry counts its own builds, and the test shape logs the
 * vertex changes passed to it. Records take the other direction: a test chains fields in the byte
 * builder, hands the resulting vector to the opening helper, and reads the entity from that
 * stream.
 */
#pragma once
// Test doubles shared by the geometry tests: a graphics port that records
// the calls it receives, a concrete plain geometry that can act as a
// procedural primitive, and a little-endian byte builder for hand-assembled
// records (independent of the project's own stream writer).
#include "foundation/streams/IMemoryStream.h"
#include "geometry/model/Geometry.h"
#include "geometry/model/GeometryPort.h"
#include "scene/materials/Material.h"
#include "scene/objects/GeometryOwner.h"
#include "scene/objects/Object.h"
#include "scene/world/DrawContext.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// Records every call as one line of text ("Vertex 1 2 3").
class CZRecordingPort : public IZGeometryPort {
public:
    // The answers to size queries are constants, so output that depends on the viewport is the
    // same in every run.
    bool IsLightingEnabled() const override { return false; }
    int32_t GetWidth() const override { return 640; }
    int32_t GetHeight() const override { return 480; }
    void GetViewportRect(ZViewportRect& out) const override { out = {0, 0, 640, 480}; }
    // The arguments are dropped, so a test can check that a material was set and at which point,
    // but not with which colours.
    void SetMaterial(const CZColor&, const CZColor&, const CZColor&, const CZColor&, float) override {
        calls.push_back("SetMaterial");
    }
    // Both colour setters write the same text, so a test does not depend on which one the drawing
    // code uses: (1, 0, 0.5, 1) gives "Color 1 0 0.5 1" either way.
    void SetColor(float r, float g, float b, float a) override { Add("Color", {r, g, b, a}); }
    void SetColorV(const CZColor& c) override { Add("Color", {c.r, c.g, c.b, c.a}); }
    void PushMatrix() override { calls.push_back("PushMatrix"); }
    void PopMatrix() override { calls.push_back("PopMatrix"); }
    void MultMatrix(const float*) override { calls.push_back("MultMatrix"); }
    void MatrixModeModelView() override { calls.push_back("MatrixModeModelView"); }
    void MatrixModeProjection() override { calls.push_back("MatrixModeProjection"); }
    void LoadIdentity() override { calls.push_back("LoadIdentity"); }
    void Translate(float x, float y, float z) override { Add("Translate", {x, y, z}); }
    void Scale(float x, float y, float z) override { Add("Scale", {x, y, z}); }
    void BeginLineLoop() override { calls.push_back("BeginLineLoop"); }
    void DrawAxisCross() override { calls.push_back("DrawAxisCross"); }
    void DrawQuad(const CZVector3&, const CZVector3&, const CZVector3&, const CZVector3&) override {
        calls.push_back("DrawQuad");
    }
    void DrawAxisTripod(float, float, bool) override { calls.push_back("DrawAxisTripod"); }
    void DrawScreenRect(float, float, float, float, int32_t, bool, bool, const CZColor&,
                        const CZColor&) override {
        calls.push_back("DrawScreenRect");
    }
    void DrawTextBitmapOnLayer(const ZTextBitmap&, float, float, int32_t) override {
        calls.push_back("DrawTextBitmapOnLayer");
    }
    // Light and texture calls of the scene's port, which geometry does not make.
    void MatrixModeTexture() override { calls.push_back("MatrixModeTexture"); }
    void Rotate(float d, float x, float y, float z) override { Add("Rotate", {d, x, y, z}); }
    bool IsHardwareAccelerated() const override { return true; }
    void DrawWireSphere(float radius) override { Add("DrawWireSphere", {radius}); }
    void DrawWireCone(float r, float h) override { Add("DrawWireCone", {r, h}); }
    void DrawWirePyramid() override { calls.push_back("DrawWirePyramid"); }
    // Creating a texture yields -1 and adds nothing to the calls, whereas binding one is recorded
    // without its number.
    int32_t CreateTexture(int32_t, int32_t, const uint8_t*, int32_t, int32_t, bool) override { return -1; }
    int32_t CreateSharedTexture(int32_t, int32_t, const uint8_t*, int32_t, int32_t, bool) override {
        return -1;
    }
    void UpdateTextureImage(int32_t, int32_t, int32_t, const uint8_t*, int32_t) override {}
    void BindTexture(int32_t) override { calls.push_back("BindTexture"); }
    void UnbindTexture() override { calls.push_back("UnbindTexture"); }
    void SetTextureEnvMode(int32_t) override {}
    void SetTextureWrap(bool, bool) override {}
    void SetLinearFilter(int32_t) override {}
    void SetNearestFilter(int32_t) override {}
    int32_t GetTextureUnitCount() const override { return 1; }
    void SelectTextureUnit(int32_t) override {}
    void SetupTextureUnit(int32_t, int32_t, const CZColor&, int32_t) override {}
    void DisableTextureUnit(int32_t) override {}
    void SetCombineSources(int32_t, int32_t, int32_t) override {}
    void SetPointSize(float size) override { Add("PointSize", {size}); }
    void BeginPoints() override { calls.push_back("BeginPoints"); }
    void BeginLines() override { calls.push_back("BeginLines"); }
    void BeginLineStrip() override { calls.push_back("BeginLineStrip"); }
    float GetLineWidth() const override { return lineWidth; }
    // The width is stored as well as logged, so code that saves the width, changes it and restores
    // it gets the right value back, and both changes show up in the calls.
    void SetLineWidth(float width) override {
        lineWidth = width;
        Add("LineWidth", {width});
    }
    void BeginTriangleFan() override { calls.push_back("BeginTriangleFan"); }
    void DrawTextBitmap(const ZTextBitmap&, float x, float y, float z) override {
        Add("DrawTextBitmap", {x, y, z});
    }
    void Vertex3f(float x, float y, float z) override { Add("Vertex", {x, y, z}); }
    void End() override { calls.push_back("End"); }
    void PushPickName(int32_t name) override { calls.push_back("PushPickName " + std::to_string(name)); }
    void LoadPickName(int32_t name) override { calls.push_back("LoadPickName " + std::to_string(name)); }
    void PopPickName() override { calls.push_back("PopPickName"); }
    // A null box adds no line at all. A highlighted box from (0, 0, 0) to (1, 2, 3) gives
    // "SelectionBox highlighted 0 0 0 1 2 3".
    void DrawSelectionBox(const CZBox3D* box, bool highlighted) override {
        if (box)
            Add(highlighted ? "SelectionBox highlighted" : "SelectionBox",
                {box->min.x, box->min.y, box->min.z, box->max.x, box->max.y, box->max.z});
    }
    void SetPolygonMode(int32_t mode) override { calls.push_back("PolygonMode " + std::to_string(mode)); }
    void SetVertexArray(const float* positions, int32_t stride) override {
        arrayPositions = positions;
        // Resetting this keeps texture coordinates from an earlier SetTexVertexArrays call from
        // being taken for part of the current array.
        arrayTexCoords = nullptr;
        calls.push_back("VertexArray " + std::to_string(stride));
    }
    void SetTexVertexArrays(const float* texCoords, const float* positions, int32_t stride) override {
        arrayPositions = positions;
        arrayTexCoords = texCoords;
        calls.push_back("TexVertexArrays " + std::to_string(stride));
    }
    void DrawIndexedTriangles(int32_t count, const uint16_t* indices) override {
        // Just the pointer is kept, so a test must look at the indices while the array of the
        // drawing code still exists.
        lastIndices = indices;
        calls.push_back("DrawIndexedTriangles " + std::to_string(count));
    }

    // Nothing in this class empties the list; a test interested in later calls alone has to clear
    // it first.
    std::vector<std::string> calls;
    float lineWidth = 1.0f;
    // The arrays and indexes last handed over.
    const float* arrayPositions = nullptr;
    const float* arrayTexCoords = nullptr;
    const uint16_t* lastIndices = nullptr;

private:
    // Appends each value after a space with %g, which keeps six significant digits and drops
    // trailing zeros: 2.0 becomes "2", and 1234567 becomes "1.23457e+06". Values that differ only
    // beyond the sixth digit therefore produce equal lines, and negative zero prints as "-0",
    // which does not match "0".
    void Add(const char* name, std::initializer_list<float> values) {
        std::string line = name;
        for (float v : values) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, " %g", static_cast<double>(v));
            line += buffer;
        }
        calls.push_back(line);
    }
};

// A plain geometry. As a procedural primitive it builds `size` vertices on
// the x axis (at 0, 1, 2, ...) under the rebuild mask, the way primitive
// builders do; kindOf adds one more class id to its kind test (32 makes it a
// revolution).
class CZTestGeometry : public CZGeometry {
public:
    static constexpr int32_t kClassID = 9101;
    int32_t GetClassID() const override { return kClassID; }
    CZIdentifiedClass* GetSelf() override { return this; }
    // Zero in kindOf means no extra kind. Without that test, a geometry with the default kindOf
    // would answer true when asked for id 0.
    bool IsKindOf(int32_t id) const override {
        return id == kClassID || (kindOf != 0 && id == kindOf) || CZGeometry::IsKindOf(id);
    }
    void Draw(const CZObject*, const CZDrawContext*, IZGeometryPort&) override {}
    bool IsProcedural() const override { return procedural; }
    // Does nothing and counts nothing unless procedural is set. The count goes up before any lock
    // is taken, so a nested or repeated regeneration shows up as a builds value higher than the
    // test expects.
    void RegeneratePrimitive() override {
        if (!procedural) return;
        ++builds;
        // This lock lasts to the end of the function, so the reading lock below is taken inside it
        // and released before it.
        CZGeometryLock lock(*this, zgeom::kRebuild);
        // Emptying first makes a build replace the vertices of the previous one, so that the count
        // equals size. With size 3 the positions are x = 0, 1 and 2.
        ClearVertices();
        InsertVertices(size, 0);
        for (int32_t i = 0; i < size; ++i) SetVertexPosition(i, {static_cast<float>(i), 0.0f, 0.0f});
        // A read inside the builder must not start another regeneration.
        CZGeometryLock read(*this, zgeom::kReadPositions);
    }
    // A change of a generating parameter, as primitives make it.
    void SetSize(int32_t n) {
        // The lock is taken before the assignment and released after it, so whatever happens on
        // release already sees the new size. Assigning size directly bypasses this.
        CZGeometryLock lock(*this, zgeom::kWriteParameters);
        size = n;
    }

    // Off by default, which makes RegeneratePrimitive a no-op until a test switches it on.
    bool procedural = false;
    int32_t kindOf = 0;
    int32_t size = 3;
    int32_t builds = 0;
};

// A shape as its geometry sees it: an object of class 12 with a material,
// counting the vertex changes it is told of.
class CZTestShape : public CZObject, public IZGeometryOwner {
public:
    static constexpr int32_t kClassID = 12;
    int32_t GetClassID() const override { return kClassID; }
    CZIdentifiedClass* GetSelf() override { return this; }
    bool IsKindOf(int32_t id) const override { return id == kClassID || CZObject::IsKindOf(id); }
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return true; }
    bool IsKineChainBone() const override { return false; }
    bool IsUnitObject() const override { return false; }
    bool IsCompositeObject() const override { return false; }
    bool IsWorld() const override { return false; }
    const CZBox3D* GetLocalBBox() override { return nullptr; }
    CZMaterial* GetMaterial() const override { return material; }
    void PropagateVerticesAdded(int32_t n) override { changes.push_back(n); }
    // Removals share the list with additions and differ by sign, which preserves their order:
    // adding 3 vertices and then removing 1 leaves {3, -1}.
    void PropagateVerticesRemoved(int32_t n) override { changes.push_back(-n); }

    // The shape does not delete this, so the test that sets it keeps the material alive for as
    // long as the shape may be asked for it.
    CZMaterial* material = nullptr;
    std::vector<int32_t> changes;  // +n added, -n removed
};

// Little-endian bytes, field by field.
class ZBytes {
public:
    // Keeps the low eight bits, so 300 is stored as 44. Like the other appending methods it
    // returns the builder, which lets a record be written as one chain.
    ZBytes& u8(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The value is shifted as unsigned, lowest byte first: 258 becomes 02 01 00 00, and -1 becomes
    // four bytes of FF.
    ZBytes& i32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(u >> shift));
        return *this;
    }
    // Stores the bit pattern of the float, not a converted number: 1.0 is 0x3F800000 and is
    // written as 00 00 80 3F.
    ZBytes& f32(float v) { return i32(std::bit_cast<int32_t>(v)); }
    ZBytes& floats(std::initializer_list<float> values) {
        for (float v : values) f32(v);
        return *this;
    }
    // Packed booleans, the first in bit 0.
    ZBytes& bits(std::initializer_list<bool> values) {
        // {true, false, true} sets bits 0 and 2 and writes 5. One byte is written whatever the
        // length of the list, so an empty list gives 0 and values after the eighth are lost; a
        // longer set of flags needs a second call.
        uint32_t byte = 0, bit = 1;
        for (bool v : values) {
            if (v) byte |= bit;
            bit <<= 1;
        }
        return u8(byte);
    }
    ZBytes& append(const ZBytes& other) {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }

    std::vector<uint8_t> bytes;
};

// An input stream over bytes with the given stream version, phase 2.
inline void ZOpenStream(CZIMemoryStream& stream, const std::vector<uint8_t>& bytes, int16_t major = 5,
                        int16_t minor = 0, int16_t build = 7) {
    // The version and phase are set here so that the stream is ready before the caller's first
    // read. The defaults give 5, 0, 7, 0, the same version the curve and mesh helpers set on their
    // output streams; a test of another format version passes its own numbers.
    stream.Open(bytes.data(), bytes.size());
    stream.SetVersion(major, minor, build, 0);
    stream.SetPhase(2);
}
