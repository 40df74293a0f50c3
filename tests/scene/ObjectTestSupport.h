#pragma once
// Test doubles for objects, properties and materials: a byte builder for
// hand-assembled little-endian records (independent of the stream classes),
// a recording graphics port, small concrete objects, a shape, a macro-object
// info, an image map and a particle system.
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "platform/fonts/FontRaster.h"
#include "scene/entity/OwnerLists.h"
#include "scene/entity/Property.h"
#include "scene/materials/Material.h"
#include "scene/objects/ImageMapInterface.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Object.h"
#include "scene/objects/ObjectServices.h"
#include "scene/world/DrawContext.h"
#include "scene/world/GraphPort.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Little-endian bytes, field by field.
class ZBytes {
public:
    // Keeps the low 8 bits only, so 0x1FF is stored as FF. The wider writers all end here, which
    // fixes the byte order in one place.
    ZBytes& U8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ZBytes& U16(uint32_t v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    ZBytes& I32(int32_t v) {
        // The shifts work on the unsigned value, so no sign bits are dragged in: -2 becomes
        // 0xFFFFFFFE and is stored as FE FF FF FF.
        const auto u = static_cast<uint32_t>(v);
        return U8(u & 0xFF).U8((u >> 8) & 0xFF).U8((u >> 16) & 0xFF).U8(u >> 24);
    }
    ZBytes& F32(float f) {
        uint32_t u = 0;
        // Copies the bit pattern instead of converting the number: 1.0f is 0x3F800000 and is
        // stored as 00 00 80 3F.
        std::memcpy(&u, &f, 4);
        return I32(static_cast<int32_t>(u));
    }
    ZBytes& F32s(std::initializer_list<float> fs) {
        for (float f : fs) F32(f);
        return *this;
    }
    ZBytes& Rgba(float r, float g, float bl, float a) { return F32s({r, g, bl, a}); }
    // Writes the characters and a closing zero byte, with no length in front: "ab" gives 61 62 00.
    // The text must not be null, as the loop reads it at once.
    ZBytes& Str(const char* text) {
        for (const char* p = text; *p; ++p) U8(static_cast<uint8_t>(*p));
        return U8(0);
    }
    // The other builder must not be this one, because a vector may not insert a range of its own
    // elements.
    ZBytes& Append(const ZBytes& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    Bytes b;
};

// An input stream over bytes with a stream version.
struct ZVersionedInput {
    // The version is the caller's choice, so that a test can read a record as an older stream
    // would hold it. Phase and parts mask equal the defaults of ZCurrentOutput, so both directions
    // run under the same settings.
    ZVersionedInput(const Bytes& bytes, int16_t major, int16_t minor, int16_t build)
        : in(bytes.data(), bytes.size()) {
        in.SetVersion(major, minor, build, 0);
        in.SetPhase(2);
        in.SetPartsMask(3);
    }
    CZIMemoryStream in;
};

// An output stream of the current version.
struct ZCurrentOutput {
    explicit ZCurrentOutput(uint16_t partsMask = 3) {
        out.SetVersion(5, 0, 7, 0);
        out.SetPhase(2);
        out.SetPartsMask(partsMask);
    }
    CZOMemoryStream out;
};

// Every call a graphics port receives, as text, in order.
class CZRecordingPort : public IZGraphPort {
public:
    // The state queries answer from the public fields below and leave no entry in the call log, so
    // a test may compare the log without counting them.
    bool IsLightingEnabled() const override { return lighting; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    void GetViewportRect(ZViewportRect& out) const override { out = {0, 0, width, height}; }
    void SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                     const CZColor& emission, float shininess) override {
        // Arguments go to a typed list and only the name to the log. The n-th "SetMaterial" in the
        // log therefore belongs to the n-th entry here; the other calls with a list of their own
        // pair up the same way.
        materials.push_back({ambient, diffuse, specular, emission, shininess});
        calls.push_back("SetMaterial");
    }
    // Forwards to the vector form, so both ways of setting a colour leave one "SetColor" entry and
    // one colour, and a test need not know which was used.
    void SetColor(float r, float g, float b, float a) override { SetColorV(CZColor(r, g, b, a)); }
    void SetColorV(const CZColor& color) override {
        colors.push_back(color);
        calls.push_back("SetColor");
    }
    void MatrixModeModelView() override {
        matrixMode = 0;
        calls.push_back("MatrixModeModelView");
    }
    void MatrixModeProjection() override {
        matrixMode = 1;
        calls.push_back("MatrixModeProjection");
    }
    void PushMatrix() override {
        // Only pushes on the texture stack are counted, for the unit selected at that moment. The
        // mask keeps the index inside the four slots, so unit 5 would share slot 1.
        if (matrixMode == 2) ++textureDepth[selectedUnit & 3];
        calls.push_back("PushMatrix");
    }
    void PopMatrix() override {
        // There is no floor: a pop without its push leaves -1, which shows up when texture states
        // are compared.
        if (matrixMode == 2) --textureDepth[selectedUnit & 3];
        calls.push_back("PopMatrix");
    }
    void LoadIdentity() override { calls.push_back("LoadIdentity"); }
    void MultMatrix(const float* m16) override {
        // Copies the sixteen floats, since the caller's array may be gone when the test looks.
        // Each call replaces the previous matrix, so only the last one can be checked.
        lastMatrix.assign(m16, m16 + 16);
        calls.push_back("MultMatrix");
    }
    void Translate(float x, float y, float z) override {
        translations.push_back({x, y, z});
        calls.push_back("Translate");
    }
    void Scale(float x, float y, float z) override {
        scales.push_back({x, y, z});
        calls.push_back("Scale");
    }
    void BeginLineLoop() override { calls.push_back("BeginLineLoop"); }
    void BeginLines() override { calls.push_back("BeginLines"); }
    void Vertex3f(float x, float y, float z) override {
        vertices.push_back({x, y, z});
        calls.push_back("Vertex");
    }
    void End() override { calls.push_back("End"); }
    void DrawAxisCross() override { calls.push_back("DrawAxisCross"); }
    void DrawQuad(const CZVector3& a, const CZVector3& b, const CZVector3& c, const CZVector3& d) override {
        quads.push_back({a, b, c, d});
        calls.push_back("DrawQuad");
    }
    void DrawAxisTripod(float length, float c, bool arrowHeads) override {
        tripods.push_back({length, c, arrowHeads});
        calls.push_back("DrawAxisTripod");
    }
    // Lights and textures.
    bool IsHardwareAccelerated() const override { return hardware; }
    void MatrixModeTexture() override {
        matrixMode = 2;
        calls.push_back("MatrixModeTexture");
    }
    void Rotate(float degrees, float x, float y, float z) override {
        rotations.push_back({degrees, x, y, z});
        calls.push_back("Rotate");
    }
    // Here the arguments are part of the log text, so a radius of 2 is logged as "DrawWireSphere
    // 2" and a test must match the whole string.
    void DrawWireSphere(float radius) override { calls.push_back("DrawWireSphere " + Num(radius)); }
    void DrawWireCone(float baseRadius, float height) override {
        calls.push_back("DrawWireCone " + Num(baseRadius) + " " + Num(height));
    }
    void DrawWirePyramid() override { calls.push_back("DrawWirePyramid"); }
    int32_t CreateTexture(int32_t w, int32_t h, const uint8_t* texels, int32_t kind, int32_t bpp,
                          bool mip) override {
        return MakeTexture("CreateTexture", w, h, texels, kind, bpp, mip);
    }
    int32_t CreateSharedTexture(int32_t w, int32_t h, const uint8_t* texels, int32_t kind, int32_t bpp,
                                bool mip) override {
        return MakeTexture("CreateSharedTexture", w, h, texels, kind, bpp, mip);
    }
    void UpdateTextureImage(int32_t handle, int32_t w, int32_t h, const uint8_t* texels,
                            int32_t kind) override {
        calls.push_back("UpdateTextureImage " + std::to_string(handle) + " " + std::to_string(w) + " " +
                        std::to_string(h) + " " + std::to_string(kind));
        // Takes three bytes per texel whatever the kind says, so the source must hold at least w *
        // h * 3 bytes: a 4 by 2 image copies 24. The copy replaces that of any earlier upload or
        // creation.
        uploaded.assign(texels, texels + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    }
    void BindTexture(int32_t handle) override { calls.push_back("BindTexture " + std::to_string(handle)); }
    void UnbindTexture() override { calls.push_back("UnbindTexture"); }
    void SetTextureEnvMode(int32_t mode) override {
        calls.push_back("SetTextureEnvMode " + std::to_string(mode));
    }
    void SetTextureWrap(bool s, bool t) override {
        calls.push_back(std::string("SetTextureWrap ") + (s ? "1" : "0") + " " + (t ? "1" : "0"));
    }
    void SetLinearFilter(int32_t variant) override {
        calls.push_back("SetLinearFilter " + std::to_string(variant));
    }
    void SetNearestFilter(int32_t variant) override {
        calls.push_back("SetNearestFilter " + std::to_string(variant));
    }
    int32_t GetTextureUnitCount() const override { return textureUnits; }
    void SelectTextureUnit(int32_t unit) override {
        selectedUnit = unit;
        calls.push_back("SelectTextureUnit " + std::to_string(unit));
    }
    void SetupTextureUnit(int32_t unit, int32_t handle, const CZColor& constant, int32_t mode) override {
        // Setting up a unit also selects it, so later matrix pushes count for this unit. The
        // constant colour is kept in unitColors, as the log text holds only unit, handle and mode.
        selectedUnit = unit;
        unitOn[unit & 3] = true;
        unitColors.push_back(constant);
        calls.push_back("SetupTextureUnit " + std::to_string(unit) + " " + std::to_string(handle) + " " +
                        std::to_string(mode));
    }
    void DisableTextureUnit(int32_t unit) override {
        // Disabling selects the unit too, and leaves its matrix depth alone, so a push that was
        // not undone beforehand remains visible in the texture state.
        selectedUnit = unit;
        unitOn[unit & 3] = false;
        calls.push_back("DisableTextureUnit " + std::to_string(unit));
    }
    void SetCombineSources(int32_t a, int32_t b, int32_t c) override {
        calls.push_back("SetCombineSources " + std::to_string(a) + " " + std::to_string(b) + " " +
                        std::to_string(c));
    }
    static std::string Num(float v) {
        char buffer[32];
        // The %g form drops trailing zeros and keeps six significant digits, so 0.5 reads "0.5"
        // and 2.0 reads "2". That keeps the expected strings short; the longest result fits well
        // within the buffer.
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
        return buffer;
    }
    // Serves both creation calls, which differ in the log only by the name passed in. The texel
    // pointer must not be null unless the size is zero.
    int32_t MakeTexture(const char* name, int32_t w, int32_t h, const uint8_t* texels, int32_t kind,
                        int32_t bpp, bool mip) {
        calls.push_back(std::string(name) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                        std::to_string(kind) + " " + std::to_string(bpp) + " " + (mip ? "1" : "0"));
        // The factors are widened before multiplying so that the product is not formed in 32-bit
        // signed arithmetic. A 2 by 2 image with a bpp of 4 copies 16 bytes, so bpp counts bytes
        // here.
        uploaded.assign(texels,
                        texels + static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpp));
        // The handle is not advanced: every creation answers the same number until the test
        // changes nextTexture. Give it a new value between two creations when the handles must
        // differ.
        return nextTexture;
    }
    struct Rotation {
        float degrees, x, y, z;
    };
    // The texture state the calls leave behind: the selected unit, the
    // selected matrix stack (0 model-view, 1 projection, 2 texture), the
    // depth of each unit's texture-matrix stack and whether a unit textures.
    struct TextureState {
        int32_t selectedUnit, matrixMode, depth[4];
        bool on[4];
        // The defaulted comparison covers the arrays element by element, so a difference in any of
        // the four units makes two states unequal.
        friend bool operator==(const TextureState&, const TextureState&) = default;
    };
    // Returns a copy, so a test can take one state before drawing and one after, and compare them
    // to see that the drawing code put back its unit, matrix mode, depths and switches.
    TextureState GetTextureState() const {
        return {selectedUnit,
                matrixMode,
                {textureDepth[0], textureDepth[1], textureDepth[2], textureDepth[3]},
                {unitOn[0], unitOn[1], unitOn[2], unitOn[3]}};
    }
    int32_t selectedUnit = 0;
    int32_t matrixMode = 0;
    int32_t textureDepth[4] = {0, 0, 0, 0};
    bool unitOn[4] = {false, false, false, false};
    bool hardware = true;
    int32_t textureUnits = 2;
    int32_t nextTexture = 5;
    std::vector<uint8_t> uploaded;
    std::vector<Rotation> rotations;
    std::vector<CZColor> unitColors;

    void DrawScreenRect(float left, float bottom, float right, float top, int32_t layer, bool outline,
                        bool fill, const CZColor& outlineColor, const CZColor& fillColor) override {
        rects.push_back({left, bottom, right, top, layer, outline, fill, outlineColor, fillColor});
        calls.push_back("DrawScreenRect");
    }
    void DrawTextBitmapOnLayer(const ZTextBitmap& bitmap, float x, float y, int32_t layer) override {
        // Stores the address of the bitmap, not its contents, so an entry may be followed only
        // while the caller's bitmap is alive. Comparing the address stays possible with no such
        // condition on the contents.
        bitmaps.push_back({&bitmap, x, y, layer});
        calls.push_back("DrawTextBitmapOnLayer");
    }

    struct Material {
        CZColor ambient, diffuse, specular, emission;
        float shininess;
    };
    struct Tripod {
        float length, c;
        bool arrows;
    };
    struct Rect {
        float left, bottom, right, top;
        int32_t layer;
        bool outline, fill;
        CZColor outlineColor, fillColor;
    };
    struct Bitmap {
        const ZTextBitmap* bitmap;
        float x, y;
        int32_t layer;
    };
    bool lighting = false;
    int32_t width = 640;
    int32_t height = 480;
    // The one list that shows the order between different kinds of call; the typed lists each keep
    // order only among their own entries.
    std::vector<std::string> calls;
    std::vector<Material> materials;
    std::vector<CZColor> colors;
    std::vector<float> lastMatrix;
    std::vector<CZVector3> translations, scales, vertices;
    std::vector<Tripod> tripods;
    std::vector<std::vector<CZVector3>> quads;
    std::vector<Rect> rects;
    std::vector<Bitmap> bitmaps;
};

// A leaf object with an optional local box.
class CZTestObject : public CZUnitObject {
public:
    Z_DECLARE_CLASS_ID(9010, CZUnitObject)
    uint16_t GetRecordTag() const override { return 902; }
    uint16_t GetRecordEndTag() const override { return 903; }
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return false; }
    bool IsWorld() const override { return false; }
    bool Is3DCursor() const override { return cursor; }
    // The result points into this object, so a later change to box is seen through it. With hasBox
    // off the answer is null, which lets a test exercise callers on an object without bounds.
    const CZBox3D* GetLocalBBox() override { return hasBox ? &box : nullptr; }
    bool CanMove() const override { return canMove; }
    bool CanRotate() const override { return canRotate; }
    bool CanScale() const override { return canScale; }

    bool hasBox = false;
    CZBox3D box;
    bool cursor = false;
    bool canMove = true, canRotate = true, canScale = true;
};

// A composite-like parent: holds children and answers the child-list hooks.
class CZTestParent : public CZTestObject {
public:
    Z_DECLARE_CLASS_ID(9011, CZTestObject)
    int32_t GetChildIndex(const CZObject* child) const override {
        // Compares addresses and stops at the first match, so a child added twice is found at its
        // lower index.
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i] == child) return static_cast<int32_t>(i);
        return -1;
    }
    void RemoveChildAt(int32_t index) override {
        // An index outside the list is ignored, and this also covers the -1 that GetChildIndex
        // answers for a stranger.
        if (index < 0 || index >= static_cast<int32_t>(children.size())) return;
        // The pointer is fetched before the erase, which would otherwise leave nothing to detach.
        // By the time the owner link goes, the child is already out of this list. The child itself
        // is not deleted.
        CZObject* child = children[static_cast<size_t>(index)];
        children.erase(children.begin() + index);
        ZDetachOwnerFromParentList(child);
    }
    // Links both sides: the child enters the list and this parent enters the child's owners. The
    // child must not be null. Nothing checks for duplicates, so adding a child twice makes two
    // entries and calls AddOwner twice.
    void AddChild(CZObject* child) {
        children.push_back(child);
        child->AddOwner(this);
    }
    std::vector<CZObject*> children;

private:
    void ZDetachOwnerFromParentList(CZObject* child) {
        const int32_t at = child->FindOwner(this);
        // A negative position means this parent is not among the owners, and then nothing is
        // removed. Otherwise one entry goes, matching the one list entry just erased.
        if (at >= 0) child->RemoveOwnerAt(at);
    }
};

// A camera for a draw context: answers a fixed image-plane position.
class CZTestCamera : public CZTestObject, public IZDrawCamera {
public:
    Z_DECLARE_CLASS_ID(9012, CZTestObject)
    CZObject* GetCameraObject() override { return this; }
    void WorldToImagePlane(const CZVector3& p, CZVector3& out) const override {
        asked.push_back(p);
        out = imagePoint;
    }
    CZVector3 imagePoint{0.25f, -0.5f, -3.0f};
    // Mutable because the projection that records into it is const.
    mutable std::vector<CZVector3> asked;
};

// A shape (class id 12) that uses a material.
class CZTestShape : public CZTestObject, public IZMaterialUser {
public:
    Z_DECLARE_CLASS_ID(12, CZTestObject)
    bool IsShape() const override { return true; }
    CZMaterial* GetMaterial() const override { return material; }
    void SetMaterial(CZMaterial* m) {
        // The old link is dropped while the field still names the old material; after the
        // assignment below there would be no way to reach it. Passing null therefore just
        // detaches, leaving the shape without a material.
        if (material) ZDetachOwner(this, material);
        material = m;
        if (m) m->AddOwner(this);
    }
    void ForgetMaterial(CZMaterial* m) override {
        // Clears the field only when it names the material in question, and does not touch that
        // material's owner list. The counter rises on every call, even for a material this shape
        // does not use.
        if (m == material) material = nullptr;
        ++forgotten;
    }
    CZMaterial* material = nullptr;
    int forgotten = 0;
};

// The macro-object info (class id 51).
class CZTestMacroInfo : public CZProperty, public IZMacroObjectInfo {
public:
    Z_DECLARE_CLASS_ID(51, CZProperty)
    void ClearSelectableObstacle() override {
        // The mask 0x11 joins the selectable bit 0x01 and the obstacle bit 0x10. The selected bit
        // 0x02 survives: flags of 0x13 become 0x02.
        flags &= ~0x11u;
        ++changes;
    }
    void SetOwnerObject(CZObject* object) override { ownerObject = object; }
    bool IsSelected() const override { return (flags & 0x02) != 0; }
    bool IsObstacle() const override { return (flags & 0x10) != 0; }
    void UpdateFrom(const CZEntity& other) override {
        // Copies the flags alone; the id, the owner object and the change counter stay as they
        // were. An entity of another class makes the cast answer null and changes nothing.
        if (const auto* info = dynamic_cast<const CZTestMacroInfo*>(&other)) flags = info->flags;
    }
    int32_t GetMacroObjectId() const override { return macroObjectId; }
    void SetMacroObjectId(int32_t id) override { macroObjectId = id; }
    uint8_t GetFlags() const override { return static_cast<uint8_t>(flags); }
    // This setter and the next alter one bit each and do not raise the change counter, unlike
    // ClearSelectableObstacle. From 0x11, switching selectable off leaves 0x10.
    void SetSelectable(bool on) override { flags = on ? (flags | 0x01u) : (flags & ~0x01u); }
    void SetObstacle(bool on) override { flags = on ? (flags | 0x10u) : (flags & ~0x10u); }
    const char* GetSnapTypesText() const override { return ""; }
    const char* GetTranslationModesText() const override { return ""; }
    const char* GetRotationModesText() const override { return ""; }
    // The three text setters discard their argument and only count, so a test can tell that one
    // was called but not which.
    void SetSnapTypes(const char*) override { ++changes; }
    void SetTranslationModes(const char*) override { ++changes; }
    void SetRotationModes(const char*) override { ++changes; }
    int32_t NewSnapDescriptor(bool) override { return -1; }
    // Answers -1 and leaves the caller's array untouched, in line with NewSnapDescriptor, which
    // never hands out a valid index.
    int32_t FillSnapDescriptor(int32_t, CZStringPtrFArray&) override { return -1; }
    void RemoveSnapDescriptor(int32_t) override {}
    // Starts selectable and obstacle but not selected, so that clearing the two has a visible
    // effect.
    uint32_t flags = 0x11;
    int changes = 0;
    CZObject* ownerObject = nullptr;
    int32_t macroObjectId = -1;
};

// A data map (125) with its owner list.
class CZTestDataMap : public CZIOEntity, public IZDataMapOwners {
public:
    Z_DECLARE_CLASS_KIND(125, CZIOEntity)
    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return true; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }

    void AddOwner(CZEntity* owner, int32_t* outIndex = nullptr) override {
        owners.push_back(owner);
        // The position is reported only to callers that pass a pointer: the third owner gets 2.
        if (outIndex) *outIndex = static_cast<int32_t>(owners.size()) - 1;
    }
    void InsertOwnerAt(CZEntity* owner, int32_t index) override {
        // An index equal to the count is allowed and appends; anything beyond it, or negative, is
        // dropped silently. Replacing and removing need an existing entry, so their upper limit is
        // one lower.
        if (index >= 0 && index <= static_cast<int32_t>(owners.size()))
            owners.insert(owners.begin() + index, owner);
    }
    void SetOwnerAt(int32_t index, CZEntity* owner) override {
        if (index >= 0 && index < static_cast<int32_t>(owners.size()))
            owners[static_cast<size_t>(index)] = owner;
    }
    void RemoveOwnerAt(int32_t index) override {
        if (index >= 0 && index < static_cast<int32_t>(owners.size())) owners.erase(owners.begin() + index);
    }
    int32_t GetOwnerCount() const override { return static_cast<int32_t>(owners.size()); }
    CZEntity* GetOwnerAt(int32_t index) const override {
        // Out of range answers null, so a caller cannot tell a bad index from a stored null owner.
        return index >= 0 && index < static_cast<int32_t>(owners.size()) ? owners[static_cast<size_t>(index)]
                                                                         : nullptr;
    }
    // Plain pointers that this class neither deletes nor checks for duplicates; an owner must be
    // removed from here before it goes away if the list is still to be read.
    std::vector<CZEntity*> owners;
};

// Image maps: an image map (126) and the image (127).
class CZTestImageMapBase : public CZTestDataMap, public IZImageMap {
public:
    Z_DECLARE_CLASS_KIND(126, CZTestDataMap)
    void Prepare() override { ++prepared; }
    bool IsReady() const override { return ready; }
    int32_t GetPixelKind() const override { return pixelKind; }
    float GetMinAlpha() const override { return minAlpha; }
    float GetMaxAlpha() const override { return maxAlpha; }
    void GetAverageColor(CZColor& out, bool prepareFirst) override {
        // Goes through Prepare, so the request shows in the prepared counter. The colour itself is
        // the fixed field either way.
        if (prepareFirst) Prepare();
        out = average;
    }
    int32_t GetRevision() const override { return revision; }
    bool BindTexture(IZGraphPort&, int32_t variant) override {
        // Records the variant before answering, so a refused binding is logged as well. The port
        // is not touched, and its call log therefore shows no bind from this map.
        boundVariants.push_back(variant);
        return bindable;
    }
    void UnbindTexture(IZGraphPort&) override { ++unbound; }
    bool bindable = true;
    std::vector<int32_t> boundVariants;
    int unbound = 0;

    // Independent of Prepare, which only counts: a test that wants a map to become ready must set
    // this itself.
    bool ready = true;
    int32_t pixelKind = 3;
    float minAlpha = 1.0f, maxAlpha = 1.0f;
    CZColor average{1.0f, 1.0f, 1.0f, 1.0f};
    // Stays put until the test raises it, which is how a changed image is presented to code that
    // asks for the revision.
    int32_t revision = 0;
    int prepared = 0;
};

class CZTestImage : public CZTestImageMapBase, public IZImage {
public:
    Z_DECLARE_CLASS_ID(127, CZTestImageMapBase)
    int32_t SetNameAndLoad(const char*) override {
        // Counts each attempt and ignores the name; the result is whatever the test put in
        // loadResult.
        ++loads;
        return loadResult;
    }
    // Answers cubeMapHandle (none while it is -1) and records the variant.
    bool EnsureCubeMapTexture(IZGraphPort&, int32_t variant, int32_t& outHandle) override {
        // The request is recorded even when it is refused. On refusal outHandle keeps its old
        // value, and since only negative handles refuse, 0 is given out as a handle.
        cubeMapVariants.push_back(variant);
        if (cubeMapHandle < 0) return false;
        outHandle = cubeMapHandle;
        return true;
    }
    int32_t loadResult = 7;
    int loads = 0;
    int32_t cubeMapHandle = 9;
    std::vector<int32_t> cubeMapVariants;
};

// A camera as image objects and environment maps see it: a pose of its own
// (the eye and its axes), a view volume, and a port projection that records
// the points asked and answers a fixed place.
class CZTestPictureCamera : public CZTestObject, public IZPictureCamera {
public:
    Z_DECLARE_CLASS_ID(9013, CZTestObject)
    CZObject* GetCameraObject() override { return this; }
    float GetNearDistance() const override { return nearDistance; }
    float GetViewHeight() const override { return viewHeight; }
    float GetEffectiveAspect(IZGraphPort*) const override { return aspect; }
    bool IsOrthographic() const override { return orthographic; }
    bool ProjectPointOnPort(const CZVector3& point, IZGraphPort*, CZVector3& out) override {
        projected.push_back(point);
        // The fixed place is written even when inView is false, so callers must go by the return
        // value and not by whether the output changed.
        out = onPort;
        return inView;
    }
    float nearDistance = 1.0f;
    float viewHeight = 2.0f;
    float aspect = 1.5f;
    bool orthographic = false;
    bool inView = true;
    // The middle of the recording port's default size: 640 / 2 and 480 / 2. Change it along with
    // the port size if a test relies on the point being centred.
    CZVector3 onPort{320.0f, 240.0f, 0.5f};
    std::vector<CZVector3> projected;
};

// A particle system (class id 41) with its owner list.
class CZTestParticleSystem : public CZTestDataMap {
public:
    // Differs from its base in the class id alone; the owner list and the answer of true to
    // IsDataMap are inherited.
    Z_DECLARE_CLASS_ID(41, CZTestDataMap)
};
