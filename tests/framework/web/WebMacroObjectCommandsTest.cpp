// The measurement print set-up and image and the macro-object ("ZMO")
// commands and queries, through the web-integration manager of a built
// framework: the print settings each call stores, the print image decoded
// by libjpeg, hostile ids and values, the commands against recording
// room-planning doubles, relative poses with and without a group, the
// measurement text against Eigen and the screen points against GLM.
#include "framework/web/WebMacroObjectCommands.h"

#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/managers/ViewMgr.h"
#include "host/PluginClasses.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "render/RenderClassIds.h"
#include "render/viewers/MeasurementViewer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/GroupCnsOffsets.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/render/PoseOracle.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <Eigen/Geometry>
#include <GL/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>  // jpeglib.h needs FILE first
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace web_macro_object_commands_test {

// Copies the view into an owning string, because the doubles append names to their logs and
// compare them later. The pointer is dereferenced at once, so it must not be null.
std::string NameOf(const CZObject* o) {
    return std::string(o->GetName().View());
}

// The plug-in's classes (the real macro-object info) in every framework
// built while it lives.
struct ZPluginClassHook {
    // The hook is one process-wide setting, and the destructor puts back null rather than an
    // earlier hook. Two live instances would therefore clear each other's setting, so keep one at
    // a time.
    ZPluginClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZPluginClassHook() { ZSetFrameworkClassHook(nullptr); }
};

// A macro object whose bounding box differs for each exclusion mode (0 all,
// 1 without children, 2 without non-obstacle children); its local box is
// the first.
class ZModeBox : public CZNullObject {
public:
    // A mode outside 0 to 2 gives a default-constructed box instead of reading past the array.
    void GetBoundingBox(int32_t mode, CZBox3D& out) override {
        out = mode >= 0 && mode < 3 ? boxes[mode] : CZBox3D{};
    }
    // Hands out a pointer into the array, so a test that rewrites boxes[0] is seen by the
    // framework without another call.
    const CZBox3D* GetLocalBBox() override { return &boxes[0]; }
    CZBox3D boxes[3];
};

// The selection object (class 20) as a recording double.
class ZSelection : public CZNullObject, public IZSelectionInfoLink {
public:
    using CZNullObject::IsSelected;
    // Compares by pointer against the list that Select fills. Unselect and UnselectAll write to
    // the log and leave the list as it is, so tests judge those two by the log. The
    // using-declaration above keeps the base class overloads visible beside this one.
    bool IsSelected(const CZObject* o) const override {
        for (const CZObject* s : selected)
            if (s == o) return true;
        return false;
    }
    void ClearChangeLists() override { log += "clear;"; }
    void Unselect(CZObject* o) override { log += "unselect " + NameOf(o) + ";"; }
    void Select(CZObject* o) override {
        selected.push_back(o);
        log += "select " + NameOf(o) + ";";
    }
    void UnselectAll() override { log += "unselect all;"; }
    std::vector<const CZObject*> selected;
    std::string log;
};

// Stands in for the collision pass to show what the command hands over: the raw id text, the full
// or minimal choice and the size of the object table. It changes no object and returns whatever
// code the test put in answer.
class ZCollisionPass : public IZCollisionPass {
public:
    int32_t UpdateCollisionStates(IZFramework&, const CZTypedFArray<CZObject*>& table, const char* ids,
                                  bool full) override {
        // The id text goes in front of the mode word with a space between them, so an empty id
        // list logs " minimal;" with a leading space.
        log += std::string(ids) + (full ? " full;" : " minimal;");
        tableCount = table.GetCount();
        return answer;
    }
    std::string log;
    int32_t tableCount = 0;
    int32_t answer = 7;
};

// The snap engine: every call recorded; the session finds a sticky result
// at rest for the objects named in stickyAtRest.
class ZSnap : public IZSnapServices {
public:
    class Session : public IZSnapSession {
    public:
        // The session holds a reference to its engine and writes to the engine's log, so the ZSnap
        // must outlive each session it hands out.
        explicit Session(ZSnap& s) : snap(s) {}
        // Must come before IsStickyInPlace, which reads the name of the object stored here.
        void SetObject(CZObject* o) override {
            object = o;
            snap.log += "object " + NameOf(o) + ";";
        }
        // Logs just the number of candidates. With five objects in the room and the moved one
        // filtered out, that number is 4.
        void SetCandidates(std::span<CZObject* const> c) override {
            snap.log += "candidates " + std::to_string(c.size()) + ";";
        }
        void StepInPlaceSticky() override { snap.log += "step;"; }
        // A match is always reported, without a log entry, so in these tests IsStickyInPlace alone
        // decides which objects get their result applied.
        bool ChooseBestMatch() override { return true; }
        // A substring search: "m3" in stickyAtRest makes object m3 sticky, and an empty string
        // makes none of them sticky. This stays unambiguous because no name from m0 to m4 is
        // contained in another.
        bool IsStickyInPlace() const override {
            return snap.stickyAtRest.find(NameOf(object)) != std::string::npos;
        }
        bool ApplyResult(IZFramework&, CZObject* o) override {
            snap.log += "apply " + NameOf(o) + ";";
            return true;
        }
        void Reset() override { snap.log += "reset;"; }
        ZSnap& snap;
        CZObject* object = nullptr;
    };
    std::unique_ptr<IZSnapSession> CreateSession(IZFramework&) override {
        log += "session;";
        return std::make_unique<Session>(*this);
    }
    // Passes the whole table on as targets, the moved object included; FilterBySnapType takes that
    // one out again.
    void CollectSnapTargets(const CZTypedFArray<CZObject*>& list, std::vector<CZObject*>& out) override {
        log += "collect;";
        for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list[i]);
    }
    void CacheSnapBoxes(std::span<CZObject* const>) override { log += "cache;"; }
    // Ignores snap types and drops just the object itself, so the candidate count depends on
    // nothing but the number of objects in the room.
    void FilterBySnapType(std::span<CZObject* const> targets, CZObject* o,
                          std::vector<CZObject*>& out) override {
        for (CZObject* t : targets)
            if (t != o) out.push_back(t);
    }
    void RemoveStickyCns(IZFramework&, CZObject* o) override { log += "remove " + NameOf(o) + ";"; }
    std::string log;
    std::string stickyAtRest;
};

// The group constraint (class 66) as a double holding its offsets.
class ZGroupCns : public CZTestProcessorOf<zcid::kGroupCns>, public IZGroupCnsOffsets {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    const CZVector3& GetRelPosition() const override { return position; }
    void SetRelPosition(const CZVector3& v) override { position = v; }
    const CZOrientation& GetRelOrientation() const override { return orientation; }
    void SetRelOrientation(const CZOrientation& o) override { orientation = o; }
    const CZVector3& GetScaleFactors() const override { return scale; }
    // Keeps each factor at least 0.01 away from zero and preserves its sign: -0.001 becomes -0.01,
    // and 0 becomes 0.01. The property test writes -0.001 and expects to read -0.01 back.
    void SetScaleFactors(const CZVector3& v) override {
        for (int i = 0; i < 3; ++i) scale[i] = std::fabs(v[i]) < 0.01f ? (v[i] < 0 ? -0.01f : 0.01f) : v[i];
    }
    CZVector3 position{0, 0, 0};
    CZOrientation orientation;
    CZVector3 scale{1, 1, 1};
};

// The link between a group constraint and a pose: the constraint writes the mixer and the mixer
// writes the pose. It computes nothing, so a grouped object's pose keeps its values while the
// constraint's offsets change.
class ZMixer : public CZTestProcessorOf<zcid::kPoseMixer>, public IZPoseMixer {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    CZEntity* GetTargetPose() const override { return pose; }
    int32_t GetDrivenChannels(bool) const override { return 0; }
    // Storing the target is not enough; Writes also declares this processor as a writer of the
    // pose, which is how the mixer becomes connected to it.
    void SetTarget(CZEntity* p, int32_t pr) override {
        pose = p;
        priority = pr;
        Writes(p, zparam::kAny);
    }
    int32_t GetContributorCount() const override { return 0; }
    CZEntity* pose = nullptr;
};

// A world with five macro objects (ids 0 ... 4, named m0 ... m4), each a
// unit box of its own size at its own pose.
struct ZRoom {
    // The world is made current before the objects go in, because the commands act on the current
    // world. The loop order matters as well: the tests rely on object i answering to id i and
    // carrying the name "m" plus i.
    ZRoom() {
        b.fw.GetUniverse()->SetCurrentWorldIndex(b.Index());
        for (int i = 0; i < 5; ++i) objects.push_back(AddBox(("m" + std::to_string(i)).c_str()));
    }
    // The destructor body runs before the members are destroyed, so the auxiliary viewers go while
    // the framework is still alive. The view manager may be null, hence the check.
    ~ZRoom() {
        if (CZViewMgr* v = b.fw.GetViewMgr()) v->DestroyAuxViewers();
    }
    // Registers the object with the framework, hangs it under the world, and gives it a registered
    // pose of its own. The room keeps a plain pointer and never deletes the object.
    ZModeBox* AddBox(const char* name) {
        auto* o = new ZModeBox;
        o->SetName(name);
        o->SetFramework(&b.fw);
        b.fw.Lifecycle().AddObject(o, b.Index());
        // A non-fatal check, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(zr::kOk, b.world->InsertChild(o, b.world->GetChildCount()));
        auto* pose = dynamic_cast<CZFullKS*>(b.fw.Entities().CreateProperty(zcid::kFullKS));
        b.fw.Lifecycle().AddPropertyToWorld(pose, b.Index());
        o->SetKS(pose);
        // The box grows with the mode, so that picking the wrong mode shows in the sizes: mode 0
        // spans 2 x 4 x 3, mode 2 spans 6 x 12 x 9.
        for (int m = 0; m < 3; ++m) {
            const float s = 1.0f + static_cast<float>(m);
            o->boxes[m] = CZBox3D{CZVector3{-s, -2 * s, 0}, CZVector3{s, 2 * s, 3 * s}};
        }
        // Switches on the info object that Info() fetches, which most of the property and snap
        // checks read.
        o->SetHasMacroObjectInfo(true);
        return o;
    }
    // The cast succeeds because the hook registered the plug-in's info class before the framework
    // was built; with any other class it would give null, and callers dereference the result
    // unchecked.
    CZMacroObjectInfo* Info(int i) {
        return dynamic_cast<CZMacroObjectInfo*>(objects[i]->GetMacroObjectInfo());
    }
    CZWebIntegrationMgr& web() { return b.fw.WebIntegration(); }
    // The raw result code is passed through. In the tables below, 7 is expected where a command
    // took effect, -1 where something was refused, and 5555 where an accepted id list led to no
    // action on an object.
    int32_t Set(const char* name, const char* value) { return web().SetWebParam(name, value); }
    // The answer text, or "" with the result in r.
    std::string Get(const char* name, int32_t* r = nullptr) {
        CZString text;
        int32_t length = 0;
        // The string is cut by the reported length rather than by its terminator, so a length that
        // disagrees with the text makes the comparisons fail.
        const int32_t result = web().GetWebParam(name, text, length);
        if (r) *r = result;
        return std::string(text.GetText(), static_cast<size_t>(length));
    }
    // Null until a measurement command has made the viewer; the static_cast leaves null as null.
    // The cast relies on the class id passed to the search.
    CZMeasurementViewer* Print() {
        return static_cast<CZMeasurementViewer*>(
            b.fw.GetViewMgr()->FindViewerByClass(zcid::kMeasurementViewer));
    }

    // Declared before the framework on purpose. Members are built in this order and destroyed in
    // reverse, so the hook is in place while the framework is constructed and is removed after it
    // is gone.
    ZPluginClassHook hook;
    ZBuiltFramework b;
    std::vector<ZModeBox*> objects;
};

// Standard base64 with line breaks skipped; false on any other character.
bool Base64Decode(const std::string& text, std::vector<uint8_t>& out) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Collects six bits per character. Bits already written out stay in the upper part, shift out
    // harmlessly as the value is unsigned, and are dropped by the cast to a byte.
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        // Padding ends the data; the two or four bits left over at that point are not a full byte
        // and are discarded.
        if (c == '=') break;
        const size_t v = kAlphabet.find(c);
        if (v == std::string::npos) return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // For example "TW" gives 19 and 22, so acc is 19 * 64 + 22 = 1238 with 12 bits. Shifting
        // right by 4 yields 77, the letter M, and 4 bits wait for the next character.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return true;
}

// Rows from top to bottom without gaps, three bytes per pixel, so rgb[0] is the red value of the
// top left corner.
struct ZDecoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The JPEG bytes decoded by libjpeg.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, ZDecoded& out) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler has to be attached before the decompressor is created, because creating it
    // can already report an error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // The source reads straight from the vector without copying, so bytes must stay unchanged
    // until decoding ends.
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Set between reading the header, which fills in default output settings, and starting
    // decompression, which fixes them. It guarantees the three components per pixel that the
    // buffer size assumes.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    // libjpeg advances output_scanline itself as rows are read. The row pointer is derived from it
    // on each pass, so nothing else needs counting.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Finishing is valid here because the loop has read the last row.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// ---------------------------------------------------------------------------
// Measurement set-up

TEST(WebMacroObjectCommands, PrintPropertiesStartFromTheDefaultsEachCallWithTheirLowerBounds) {
    ZRoom room;
    struct Row {
        const char* value;
        int32_t width, height, fontHeight;
        float resolution, red, formatScale, stringHeight, stringSpacing;
        const char* fontName;
        const char* fraction;
    };
    // Traced values: "resolution=0.5" is raised to 1, "stringheight=1" to 3 and "fontheight=2" to
    // 4. A colour of 300 is capped at full red, while "128 0" lacks a number and leaves the
    // default. Of two widths the last wins, and key case does not matter. NaN ends at the lower
    // bound, an oversized font height at the largest int32_t, and an unknown key is ignored
    // without failing the call.
    const Row rows[] = {
        {"", 1440, 1080, 8, 144, 0, 800, 20, 24, "", "M.0"},
        {"fontheight=2", 1440, 1080, 4, 144, 0, 800, 20, 24, "", "M.0"},
        {"fontcolor=300 0 0", 1440, 1080, 8, 144, 1, 800, 20, 24, "", "M.0"},
        {"fontcolor=128 0", 1440, 1080, 8, 144, 0, 800, 20, 24, "", "M.0"},
        {"WIDTH=640&Height=480&width=320", 320, 480, 8, 144, 0, 800, 20, 24, "", "M.0"},
        {"resolution=0.5&formatscale=0&stringheight=1&stringspace=1", 1440, 1080, 8, 1, 0, 1, 3, 4, "",
         "M.0"},
        {"width=-5&height=nan&resolution=nan&fontheight=nan", 0, 0, 4, 1, 0, 800, 20, 24, "", "M.0"},
        {"fontheight=99999999999&resolution=1e38", 1440, 1080, 2147483647, 1e38f, 0, 800, 20, 24, "", "M.0"},
        {"fontname=Liberation Sans&fractionstyle=I.4&bogus=1", 1440, 1080, 8, 144, 0, 800, 20, 24,
         "Liberation Sans", "I.4"},
    };
    // The rows share one room, so a value that survived from the previous call would show: width
    // 320 in one row must be back at 1440 in the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ASSERT_EQ(room.Set("ZMeasurements_SetProperties", row.value), 7);
        const CZMeasurePrintSettings& s = room.Print()->GetPrintSettings();
        EXPECT_EQ(s.imageWidth, row.width);
        EXPECT_EQ(s.imageHeight, row.height);
        EXPECT_EQ(s.fontHeight, row.fontHeight);
        // The setting is stored as a multiple of 72, so the default 144 becomes 2 and the lower
        // bound 1 becomes 1/72.
        EXPECT_FLOAT_EQ(s.resolutionFactor, row.resolution / 72.0f);
        EXPECT_FLOAT_EQ(s.fontColor.r, row.red);
        EXPECT_FLOAT_EQ(s.fontColor.a, 1.0f);
        EXPECT_FLOAT_EQ(s.formatScale, row.formatScale);
        EXPECT_FLOAT_EQ(s.stringHeight, row.stringHeight);
        EXPECT_FLOAT_EQ(s.stringSpacing, row.stringSpacing);
        EXPECT_STREQ(s.fontName.GetText(), row.fontName);
        EXPECT_STREQ(s.fractionStyle.GetText(), row.fraction);
    }
    // The common prefix alone is not enough; an unknown or empty remainder is refused.
    EXPECT_EQ(room.Set("ZMeasurements_SetSomethingElse", ""), -1);
    EXPECT_EQ(room.Set("ZMeasurements_", ""), -1);
}

// Asks for sizes up to the largest int32_t and compares the stored size with the limit the
// graphics driver reports. Where a print is possible, the decoded JPEG must have that same size.
TEST(WebMacroObjectCommands, HostileSizesStayWithinTheLargestPortAndThePrintDecodesToThem) {
    ZRoom room;
    // This first call makes the print viewer, whose port is needed below to query the driver.
    ASSERT_EQ(room.Set("ZMeasurements_SetProperties", "width=64&height=48"), 7);
    CZMeasurementViewer* print = room.Print();
    ASSERT_NE(print, nullptr);
    // glGetIntegerv answers for the current context, so the port's context has to be current
    // first.
    ASSERT_EQ(print->GetPort()->MakeCurrent(), 7);
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    ASSERT_GT(largest[0], 64);
    // The expected cap is the smaller of the driver's limit and 65535. The other side of the large
    // rows is 8, so the product stays far below 2^26 pixels and the limit on the total does not
    // interfere.
    const int32_t maxW = std::min<int32_t>(largest[0], 65535), maxH = std::min<int32_t>(largest[1], 65535);

    struct Row {
        const char* value;
        int32_t width, height;
    };
    const Row rows[] = {
        // (The print needs more than the 4-pixel frame it leaves on each axis.)
        {"width=2147483647&height=8", maxW, 8}, {"height=2147483647&width=8", 8, maxH},
        {"width=64&height=4", 64, 4},           {"width=64&height=48", 64, 48},
        {"width=0&height=48", 0, 48},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ASSERT_EQ(room.Set("ZMeasurements_SetProperties", row.value), 7);
        EXPECT_EQ(print->GetPrintSettings().imageWidth, row.width);
        EXPECT_EQ(print->GetPrintSettings().imageHeight, row.height);
        int32_t r = 0;
        const std::string text = room.Get("ZMeasurements_GetPrintImage", &r);
        // Covers the rows of this table that leave nothing to draw: a width of 0 and a height of
        // 4, which the frame uses up. They must answer -1 with no text, although storing the
        // settings succeeded.
        if (row.width == 0 || row.height <= 4) {
            EXPECT_EQ(r, -1);
            EXPECT_TRUE(text.empty());
            continue;
        }
        ASSERT_EQ(r, 7);
        // Lines hold 76 characters followed by a two-character break, so breaks start at 76, 154,
        // 232 and so on, in steps of 78.
        for (size_t at = 76; at < text.size(); at += 78) EXPECT_EQ(text.substr(at, 2), "\r\n") << at;
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(Base64Decode(text, jpeg));
        ZDecoded image;
        ASSERT_TRUE(DecodeJpeg(jpeg, image));
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
    }
}

// Tests the clamp as a plain function, without a viewer, so that limits a given driver may not
// have can be tried.
TEST(WebMacroObjectCommands, APrintSizeHoldsNoMorePixelsThanAnImageMay) {
    struct Row {
        int32_t width, height, largestW, largestH, wantW, wantH;
    };
    // When the product is too large, the width stays and the height shrinks: 9000 x 9000 becomes
    // 9000 x 7456, which is 67,104,000 pixels, while one more row would pass 2^26 = 67,108,864.
    // Negative sizes and negative limits both end at 0.
    const Row rows[] = {
        {2147483647, 2147483647, 16384, 16384, 16384, 4096},  // 2^26 pixels
        {2147483647, 3, 1 << 20, 1 << 20, 65535, 3},
        {-2147483647 - 1, 10, 16384, 16384, 0, 10},
        {0, 2147483647, 16384, 16384, 0, 16384},
        {1440, 1080, 8192, 8192, 1440, 1080},
        {9000, 9000, 16384, 16384, 9000, 7456},
        {5, 5, -1, -1, 0, 0},
    };
    for (const Row& row : rows) {
        // The clamp changes its arguments in place, so it works on copies and the row keeps the
        // request for the failure message.
        int32_t w = row.width, h = row.height;
        ZClampPrintImageSize(w, h, row.largestW, row.largestH);
        EXPECT_EQ(w, row.wantW) << row.width << " x " << row.height;
        EXPECT_EQ(h, row.wantH) << row.width << " x " << row.height;
        // Multiplied in 64 bits, so that a clamp that failed to limit the sizes would show up here
        // instead of overflowing.
        EXPECT_LE(int64_t{w} * h, int64_t{1} << 26);
    }
}

// Goes through the whole chain with an object in the print list: settings, rendering, JPEG and
// base64. The expected corner value is 0.95 * 255, about 242, and the tolerance of 8 leaves room
// for lossy compression.
TEST(WebMacroObjectCommands, ThePrintImageDecodesToTheSetSizeOnThePrintBackground) {
    ZRoom room;
    ASSERT_EQ(room.Set("ZMeasurements_SetProperties", "width=80&height=60"), 7);
    ASSERT_EQ(room.Set("ZMeasurements_SetMacroObjectList", "2"), 7);
    int32_t r = 0;
    const std::string text = room.Get("ZMeasurements_GetPrintImage", &r);
    ASSERT_EQ(r, 7);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(Base64Decode(text, jpeg));
    ZDecoded image;
    ASSERT_TRUE(DecodeJpeg(jpeg, image));
    ASSERT_EQ(image.width, 80);
    // The corner is the print background (0.95 grey).
    EXPECT_NEAR(image.rgb[0], 242, 8);
    EXPECT_EQ(room.Get("ZMeasurements_GetOther", &r), "");
    EXPECT_EQ(r, -1);
}

TEST(WebMacroObjectCommands, AViewpointKeepsWhatTheTextLeavesOutAndRefusesVectorsThatMakeNoFrame) {
    ZRoom room;
    ASSERT_EQ(room.Set("ZMeasurements_SetPrintViewpoint", "pos=1 2 3"), 7);
    CZMeasurementViewer* print = room.Print();
    // Positions are compared as floats, but directions with a small absolute tolerance, because
    // they have been normalized and some components are expected to be zero.
    auto expectView = [&](CZVector3 pos, CZVector3 dir, CZVector3 up) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(print->GetCameraPosition()[i], pos[i]);
            EXPECT_NEAR(print->GetViewDirection()[i], dir[i], 1e-6);
            EXPECT_NEAR(print->GetUpDirection()[i], up[i], 1e-6);
        }
    };
    expectView({1, 2, 3}, {0, 0, -1}, {0, 1, 0});
    // Directions are stored at unit length, so "0 -3 0" reads back as 0 -1 0. "pos=4 5" is one
    // number short and counts as left out, so the position stays at 1 2 3 and the call still
    // succeeds.
    ASSERT_EQ(room.Set("ZMeasurements_SetPrintViewpoint", "dir=0 -3 0&upv=0 0 2&pos=4 5"), 7);
    expectView({1, 2, 3}, {0, -1, 0}, {0, 0, 1});
    // The view direction is 0 -1 0 at this point. An up vector of "0 5 0" is parallel to it and "0
    // -1 1e-9" nearly so, which leaves no sideways axis. Zero vectors have no direction, and 1e39
    // is beyond the range of a float.
    const char* refused[] = {"dir=0 0 0",   "upv=0 5 0",    "upv=0 -1 1e-9",
                             "pos=nan 0 0", "dir=1e39 0 0", "upv=0 0 0"};
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        EXPECT_EQ(room.Set("ZMeasurements_SetPrintViewpoint", value), -1);
        // Checked after each refusal, so a call that stored part of its values before failing
        // would be caught.
        expectView({1, 2, 3}, {0, -1, 0}, {0, 0, 1});
    }
}

TEST(WebMacroObjectCommands, WithoutAWorldEveryNameAnswersMinusOneAndMakesNothing) {
    ZRoom room;
    ZSelection selection;
    // A selection object is present so that the ZMO_Select failure below can come only from the
    // missing world.
    room.b.fw.SetSelectionInfo(&selection);
    // The index points at no world, which leaves the framework without a current one.
    room.b.fw.GetUniverse()->SetCurrentWorldIndex(4095);
    const char* sets[][2] = {{"ZMeasurements_SetProperties", "width=10"},
                             {"ZMeasurements_SetMacroObjectList", "0"},
                             {"ZMeasurements_SetMeasurements", "stack=S"},
                             {"ZMeasurements_SetPrintViewpoint", "pos=1 1 1"},
                             {"ZMO_Select", "0"},
                             {"ZMO_UnselectAll", ""},
                             {"ZMO[0].Visible", "No"}};
    for (const auto& s : sets) EXPECT_EQ(room.Set(s[0], s[1]), -1) << s[0];
    int32_t r = 0;
    EXPECT_EQ(room.Get("ZMO[0].Visible", &r), "");
    EXPECT_EQ(r, -1);
    // The measurement commands would normally make the print viewer, so its absence shows that
    // they stopped early.
    EXPECT_EQ(room.Print(), nullptr);
    EXPECT_TRUE(selection.log.empty());
    EXPECT_TRUE(room.objects[0]->IsVisible());
    // The selection is declared after the room and is destroyed first, so the framework must let
    // go of the pointer before the test ends.
    room.b.fw.SetSelectionInfo(nullptr);
}

// ---------------------------------------------------------------------------
// Commands

TEST(WebMacroObjectCommands, SelectionCommandsCountFailedIdsAndNeedASelectionObject) {
    ZRoom room;
    // Run before a selection object is set; the same commands succeed in the table once it is
    // there.
    EXPECT_EQ(room.Set("ZMO_Select", "1"), -1);  // no selection object yet
    EXPECT_EQ(room.Set("ZMO_UnselectAll", ""), -1);
    ZSelection selection;
    room.b.fw.SetSelectionInfo(&selection);
    // Object 4 leaves the world: its id names nothing any more.
    room.b.fw.GetUniverse()->GetWorld(room.b.Index())->RemoveMacroObject(room.objects[4]);
    struct Row {
        const char* name;
        const char* ids;
        int32_t result;
        const char* log;
    };
    // A bad id does not stop the others: "3 99 -1" still selects m3 and reports -1. 4294967299 is
    // 2^32 + 3 and would turn into id 3 if cut to 32 bits, so the log must not show m3. The change
    // lists are cleared even for an empty list, but an unknown command touches nothing.
    const Row rows[] = {
        {"ZMO_Select", "3 99 -1", -1, "clear;select m3;"},
        {"ZMO_Select", "", 5555, "clear;"},
        {"ZMO_Select", "  0\t2 ", 7, "clear;select m0;select m2;"},
        {"ZMO_Select", "4294967299 1", -1, "clear;select m1;"},
        {"ZMO_Select", "4", -1, "clear;"},
        {"ZMO_Select", "x 1", -1, "clear;select m1;"},
        {"ZMO_Unselect", "2 5", -1, "clear;unselect m2;"},
        {"ZMO_UnselectAll", "ignored", 7, "clear;unselect all;"},
        {"ZMO_Bogus", "1", -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.ids);
        // The double keeps appending, so the log has to start empty for each row.
        selection.log.clear();
        EXPECT_EQ(room.Set(row.name, row.ids), row.result);
        EXPECT_EQ(selection.log, row.log);
    }
    room.b.fw.SetSelectionInfo(nullptr);
}

TEST(WebMacroObjectCommands, CollisionCommandsGoToThePassWithTheIdTable) {
    ZRoom room;
    // No pass has been registered at this stage, so there is nothing to forward the command to.
    EXPECT_EQ(room.Set("ZMO_UpdateCollisionStates_Full", "1"), -1);  // no pass registered
    ZCollisionPass pass;
    room.b.fw.Queries().SetCollisionPass(&pass);
    // The two calls get different answers, which shows that the pass's own result is returned
    // rather than a fixed one.
    pass.answer = 5555;
    EXPECT_EQ(room.Set("ZMO_UpdateCollisionStates_Minimal", ""), 5555);
    pass.answer = 7;
    EXPECT_EQ(room.Set("ZMO_UpdateCollisionStates_Full", "0 1"), 7);
    // The minimal call had an empty id list, hence the leading space in its entry.
    EXPECT_EQ(pass.log, " minimal;0 1 full;");
    EXPECT_EQ(pass.tableCount, 5);

    // The interaction layer's pass: objects that are not obstacles change nothing.
    ZRegisterInteractionServices(room.b.fw);
    // Object 0 starts as colliding and object 1 does not, so the pass would be caught both when it
    // clears a state and when it sets one.
    room.Info(0)->SetColliding(true);
    EXPECT_EQ(room.Set("ZMO_UpdateCollisionStates_Full", "0 1"), 7);
    EXPECT_TRUE(room.Info(0)->IsColliding());
    EXPECT_FALSE(room.Info(1)->IsColliding());
    // Id 17 names no object, and one bad id is enough to turn the result into -1.
    EXPECT_EQ(room.Set("ZMO_UpdateCollisionStates_Full", "0 17"), -1);
}

TEST(WebMacroObjectCommands, SnapDescriptorsNeedTheirObjectAndGoAgainWhenTheirItemsFail) {
    ZRoom room;
    struct Row {
        const char* name;
        const char* value;
        int32_t result;
        int32_t sources, targets;
    };
    // The counts are running totals on object 2, so a failed row must repeat the numbers of the
    // row before it. The MOID key may come in any position, but its case matters: "moid" is
    // treated as missing. The NoSuchKey row has a valid object and nature, so it shows that a
    // half-built source is removed again.
    const Row rows[] = {
        {"ZMO_AddSnapSource", "MOID=2&Nature=Point_FaceCenter&SnapDist=5", 7, 1, 0},
        {"ZMO_AddSnapTarget", "Nature=Face_SingleFace&MOID=2", 7, 1, 1},
        {"ZMO_AddSnapTarget", "Nature=Bogus&MOID=2", -1, 1, 1},
        {"ZMO_AddSnapSource", "MOID=2&Nature=Point_FaceCenter&NoSuchKey=1", -1, 1, 1},
        {"ZMO_AddSnapSource", "moid=2&Nature=Point_FaceCenter", -1, 1, 1},
        {"ZMO_AddSnapSource", "Nature=Point_FaceCenter", -1, 1, 1},
        {"ZMO_AddSnapSource", "MOID=9&Nature=Point_FaceCenter", -1, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(room.Set(row.name, row.value), row.result);
        EXPECT_EQ(room.Info(2)->GetSourceCount(), row.sources);
        EXPECT_EQ(room.Info(2)->GetTargetCount(), row.targets);
    }
    // The surviving source must be the one from the first row, not one left by a later failed
    // attempt.
    EXPECT_EQ(room.Info(2)->GetSource(0)->GetNature(), zsnap::kPointFaceCenter);
}

TEST(WebMacroObjectCommands, StickyConstraintsAreRemadeOnlyWhereAStickySnapHoldsAtRest) {
    ZRoom room;
    // Both commands depend on a registered engine and are refused without one.
    EXPECT_EQ(room.Set("ZMO_AddStickyCnsFor", "1"), -1);  // no snap engine registered
    EXPECT_EQ(room.Set("ZMO_RemoveStickyCnsFor", "1"), -1);
    ZSnap snap;
    room.b.fw.Queries().SetSnapServices(&snap);
    struct Row {
        const char* name;
        const char* ids;
        const char* stickyAtRest;
        int32_t result;
        const char* log;
    };
    // In the first row m1 and m3 are both stepped, but only m3 is sticky at rest, so "apply"
    // appears once. The session is reset once at the end, also when nothing was applied. An empty
    // add list opens and resets a session without collecting targets, while an empty remove list
    // does not reach the engine. In "7 1" the unknown id spoils the result, yet m1 is still
    // handled.
    const Row rows[] = {
        {"ZMO_AddStickyCnsFor", "1 3", "m3", 7,
         "session;collect;cache;object m1;candidates 4;step;object m3;candidates 4;step;apply m3;reset;"},
        {"ZMO_AddStickyCnsFor", "1", "", 5555, "session;collect;cache;object m1;candidates 4;step;reset;"},
        {"ZMO_AddStickyCnsFor", "", "", 5555, "session;reset;"},
        {"ZMO_AddStickyCnsFor", "7 1", "m1", -1,
         "session;collect;cache;object m1;candidates 4;step;apply m1;reset;"},
        {"ZMO_RemoveStickyCnsFor", "0 2", "", 7, "remove m0;remove m2;"},
        {"ZMO_RemoveStickyCnsFor", "", "", 5555, ""},
        {"ZMO_RemoveStickyCnsFor", "0 -2", "", -1, "remove m0;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.ids);
        snap.log.clear();
        // Set before the command runs, because the session reads it during the call.
        snap.stickyAtRest = row.stickyAtRest;
        EXPECT_EQ(room.Set(row.name, row.ids), row.result);
        EXPECT_EQ(snap.log, row.log);
    }
}

// ---------------------------------------------------------------------------
// Properties

TEST(WebMacroObjectCommands, PropertiesSetAndReadBackInDisplayUnitsWithAndWithoutAGroup) {
    ZRoom room;
    CZFullKS* pose = room.objects[1]->GetKS();
    // The second round reuses the object of the first, now with a constraint attached, so the same
    // commands must go to another place while the answers read alike.
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "in a group" : "alone");
        ZGroupCns* cns = nullptr;
        if (grouped) {
            auto* mixer = new ZMixer("group mixer");
            mixer->SetFramework(&room.b.fw);
            room.b.fw.Lifecycle().AddProcessorToWorld(mixer, room.b.Index(), true);
            // Together with the Writes call on the constraint below, this makes the chain from
            // constraint to mixer to pose by which the object counts as grouped.
            mixer->SetTarget(pose, 1000);
            cns = new ZGroupCns("group cns");
            cns->SetFramework(&room.b.fw);
            room.b.fw.Lifecycle().AddProcessorToWorld(cns, room.b.Index(), true);
            cns->Writes(mixer, zparam::kAny);
        }
        ASSERT_EQ(room.Set("ZMO[1].RelOri", "0 0 30"), 7);
        const std::vector<double> ori = ZPageNumbers(room.Get("ZMO[1].RelOri"));
        ASSERT_EQ(ori.size(), 3u);
        EXPECT_NEAR(ori[0], 0, 0.01);
        EXPECT_NEAR(ori[1], 0, 0.01);
        EXPECT_NEAR(ori[2], 30, 0.01);
        // Reads the value where it should have landed: in the constraint's offset when grouped,
        // otherwise in the pose. The text is in degrees but storage is in radians, so 30 becomes
        // about 0.5236.
        const CZOrientation stored = grouped ? cns->orientation : pose->GetOrientation();
        EXPECT_NEAR(stored.GetEuler().z, 30 * 3.14159265358979 / 180, 1e-5);

        // The first factor is too close to zero and is moved to -0.01 with its sign kept, in the
        // pose as well as in the constraint.
        ASSERT_EQ(room.Set("ZMO[1].RelScl", "-0.001 2 0.5"), 7);
        EXPECT_EQ(ZPageNumbers(room.Get("ZMO[1].RelScl")), (std::vector<double>{-0.01, 2, 0.5}));
        ASSERT_EQ(room.Set("ZMO[1].RelPos", "1.5 -2 3"), 7);
        EXPECT_EQ(ZPageNumbers(room.Get("ZMO[1].RelPos")), (std::vector<double>{1.5, -2, 3}));
        const CZVector3 position = grouped ? cns->position : pose->GetPosition();
        EXPECT_FLOAT_EQ(position.x, 1.5f);
        // The grouped object's own pose keeps what it had alone.
        if (grouped) {
            EXPECT_FLOAT_EQ(pose->GetScale().x, -0.01f);
        }
    }

    struct Row {
        const char* name;
        const char* value;
        const char* answer;
    };
    const Row rows[] = {
        {"ZMO[2].Visible", "No", "No"},
        {"ZMO[2].Selectable", "Yes", "Yes"},
        {"ZMO[2].Obstacle", "Yes", "Yes"},
        {"ZMO[2].SnapType", "Wall Floor", "Wall Floor"},
        {"ZMO[2].TranslationModes", "X Y", "X Y"},
        {"ZMO[2].RotationModes", "Turn", "Turn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(room.Set(row.name, row.value), 7);
        EXPECT_EQ(room.Get(row.name), row.answer);
    }
    EXPECT_FALSE(room.objects[2]->IsVisible());
    // Both bits of the mask must be set; other flags may have any value.
    EXPECT_EQ(room.Info(2)->GetFlags() & 0x11, 0x11);
    // No selection object is set in this test, and the query answers "No" instead of failing.
    EXPECT_EQ(room.Get("ZMO[2].Selected"), "No");
    room.Info(2)->SetColliding(true);
    EXPECT_EQ(room.Get("ZMO[2].Colliding"), "Yes");

    // Covers incomplete and non-numeric vectors, unknown words, ids and properties, and malformed
    // names. Selected can be read but not set.
    const char* refused[][2] = {{"ZMO[1].RelPos", "1 2"},
                                {"ZMO[1].RelPos", "nan 0 0"},
                                {"ZMO[1].RelOri", "a b c"},
                                {"ZMO[1].Visible", "maybe"},
                                {"ZMO[x].Visible", "Yes"},
                                {"ZMO[1].Colour", "1"},
                                {"ZMO[1]", "1"},
                                {"ZMO1.Visible", "Yes"},
                                {"ZMO[99].Visible", "Yes"},
                                {"ZMO[1].Selected", "Yes"}};
    for (const auto& r : refused) EXPECT_EQ(room.Set(r[0], r[1]), -1) << r[0] << " " << r[1];
    // The position from the grouped round must still be there, so the refused vectors changed
    // nothing.
    EXPECT_EQ(ZPageNumbers(room.Get("ZMO[1].RelPos")), (std::vector<double>{1.5, -2, 3}));
    int32_t r = 0;
    // ZMO_Select is a valid command but not a query, so reading it fails like an unknown name.
    for (const char* name : {"ZMO[1].Bogus", "ZMO_Select", "ZMO[x].RelPos"}) {
        EXPECT_EQ(room.Get(name, &r), "") << name;
        EXPECT_EQ(r, -1);
    }
}

// ---------------------------------------------------------------------------
// Measurement text and screen points

// The answer Eigen computes: sizes of the box × the pose's scale, corners
// 2, 3, 6 and 0 through the pose, each "%.0f".
std::string ExpectedMeasurement(const CZBox3D& box, const Eigen::Affine3d& pose,
                                const Eigen::Vector3d& scale) {
    // Works in double precision, so the reference result has far less rounding error than the
    // float code it checks.
    const Eigen::Vector3d lo(box.min.x, box.min.y, box.min.z), hi(box.max.x, box.max.y, box.max.z);
    // Sizes use the scale alone; rotation and translation do not change them.
    const Eigen::Vector3d size = (hi - lo).cwiseProduct(scale);
    char text[512];
    std::string out;
    std::snprintf(text, sizeof text, "Width=%.0f&Depth=%.0f&Height=%.0f", size.x(), size.y(), size.z());
    out = text;
    const char* names[4] = {"PosLeftBackBottom", "PosRightBackBottom", "PosLeftBackTop",
                            "PosLeftFrontBottom"};
    const int corners[4] = {2, 3, 6, 0};
    for (int i = 0; i < 4; ++i) {
        const int c = corners[i];
        // The bits of the corner number choose the maximum on x (1), y (2) and z (4). Corner 6 is
        // 4 + 2 and therefore takes the lowest x, the highest y and the highest z.
        const Eigen::Vector3d p(c & 1 ? hi.x() : lo.x(), c & 2 ? hi.y() : lo.y(), c & 4 ? hi.z() : lo.z());
        const Eigen::Vector3d q = pose * p;
        std::snprintf(text, sizeof text, "&%s=%.0f %.0f %.0f", names[i], q.x(), q.y(), q.z());
        out += text;
    }
    return out;
}

TEST(WebMacroObjectCommands, MeasurementInfoIsTheBoxThroughThePoseOrTheReferencePose) {
    ZRoom room;
    // The fixed seed makes each run draw the same poses, so a failure can be repeated.
    std::mt19937 rng(75);
    // Scale factors start at 0.5, so a pose never collapses to zero size and the reference pose
    // can always be inverted.
    std::uniform_real_distribution<float> place(-500.0f, 500.0f), turn(-3.0f, 3.0f), grow(0.5f, 3.0f);
    for (int round = 0; round < 20; ++round) {
        // Values in braces are evaluated from left to right, so the generator's numbers go to the
        // same components on every compiler; function call arguments would not promise that.
        const CZVector3 t{place(rng), place(rng), place(rng)}, e{turn(rng), turn(rng), turn(rng)},
            s{grow(rng), grow(rng), grow(rng)};
        const CZVector3 rt{place(rng), place(rng), place(rng)}, re{turn(rng), turn(rng), turn(rng)},
            rs{grow(rng), grow(rng), grow(rng)};
        ZModeBox* box = room.objects[3];
        // The three boxes differ in minimum x and maximum y: mode 0 reaches from x = -40 and to y
        // = 60, mode 2 from x = -120 and to y = 180. A query that used the wrong mode would miss
        // the expected numbers.
        for (int m = 0; m < 3; ++m)
            box->boxes[m] = CZBox3D{CZVector3{-40.0f * (m + 1), -60, 0}, CZVector3{40, 60.0f * (m + 1), 90}};
        SetPose(*box->GetKS(), t, e, s);
        SetPose(*room.objects[0]->GetKS(), rt, re, rs);
        const Eigen::Affine3d own = EigenPose(t, e, s), ref = EigenPose(rt, re, rs);
        struct Row {
            const char* query;
            int mode;
            bool reference;
        };
        const Row rows[] = {
            {"ZMO[3].MeasurementInfo", 0, false},
            {"ZMO[3].MeasurementInfo(Exclude=Children)", 1, false},
            {"ZMO[3].MeasurementInfo(exclude=nonobstacles)", 2, false},
            {"ZMO[3].MeasurementInfo(RefMOID=0)", 0, true},
            {"ZMO[3].MeasurementInfo(RefMOID=0&Exclude=NonObstacles)", 2, true},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.query);
            const CZBox3D& b = box->boxes[row.mode];
            CZBox3D measured = b;
            Eigen::Affine3d pose = own;
            Eigen::Vector3d scale(s.x, s.y, s.z);
            if (row.reference) {
                // The box's corners carried into the reference pose's frame.
                Eigen::AlignedBox3d carried;
                // With a reference, the corners go from the object's frame to the world and then
                // into the reference frame, where a new axis-aligned box is put around them. All
                // eight are needed, because after a rotation any of them can be the outermost.
                for (int c = 0; c < 8; ++c) {
                    const Eigen::Vector3d p(c & 1 ? b.max.x : b.min.x, c & 2 ? b.max.y : b.min.y,
                                            c & 4 ? b.max.z : b.min.z);
                    carried.extend(ref.inverse() * (own * p));
                }
                measured = CZBox3D{
                    CZVector3{float(carried.min().x()), float(carried.min().y()), float(carried.min().z())},
                    CZVector3{float(carried.max().x()), float(carried.max().y()), float(carried.max().z())}};
                // From here on the carried box is treated as if it belonged to the reference
                // object, so the reference's pose and scale replace the object's own.
                pose = ref;
                scale = Eigen::Vector3d(rs.x, rs.y, rs.z);
            }
            const std::vector<double> got = ZPageNumbers(room.Get(row.query));
            const std::vector<double> want = ZPageNumbers(ExpectedMeasurement(measured, pose, scale));
            // Three sizes plus four corners of three coordinates make 15 numbers.
            ASSERT_EQ(got.size(), 15u);
            ASSERT_EQ(want.size(), 15u);
            // Both sides are rounded to whole numbers, so a tiny float difference near a half can
            // move one of them by a full unit.
            for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1.0) << "number " << i;
        }
    }
    int32_t r = 0;
    // An unknown exclusion, a reference id without an object, an unknown key and a stray character
    // after the name must each fail the query.
    for (const char* q : {"ZMO[3].MeasurementInfo(Exclude=Everything)", "ZMO[3].MeasurementInfo(RefMOID=17)",
                          "ZMO[3].MeasurementInfo(Scale=2)", "ZMO[3].MeasurementInfoX"}) {
        EXPECT_EQ(room.Get(q, &r), "") << q;
        EXPECT_EQ(r, -1);
    }
}

TEST(WebMacroObjectCommands, ScreenPointsAreGlmProjectionsCountedFromTheTop) {
    ZRoom room;
    // Width and height differ, so a mix-up of the two or a missing aspect ratio would show in the
    // results.
    constexpr int W = 160, H = 120;
    CZViewMgr& view = *room.b.fw.GetViewMgr();
    int32_t r = 0;
    EXPECT_EQ(room.Get("ZMO[1].ScreenBBoxCorner(0)", &r), "");  // no current view
    EXPECT_EQ(r, -1);

    CZViewer3D* viewer = view.GetOffscreenViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->Resize(W, H), 7);
    auto* camera = dynamic_cast<CZCamera*>(room.b.fw.Entities().CreateObject(zcid::kCamera));
    auto* camPose = dynamic_cast<CZFullKS*>(room.b.fw.Entities().CreateProperty(zcid::kFullKS));
    room.b.fw.Lifecycle().AddPropertyToWorld(camPose, room.b.Index());
    camera->SetKS(camPose);
    room.b.fw.Lifecycle().AddObject(camera, room.b.Index());
    // The camera sits at z = 50 and, unrotated, looks along negative z, which the GLM view matrix
    // below repeats by looking from 50 towards 49.
    camPose->SetPosition({0, 0, 50});
    camera->SetOrthographic(true);
    camera->SetViewHeight(20);
    camera->SetNear(1);
    camera->SetFar(100);
    view.SetViewerCamera(viewer, camera);
    view.SetCurrentViewer(viewer);

    ZModeBox* box = room.objects[1];
    // The box is not symmetric on x and y and its pose is rotated and unevenly scaled, so a
    // swapped corner or a mirrored axis cannot pass unnoticed.
    box->boxes[0] = CZBox3D{CZVector3{-2, -1, -1}, CZVector3{3, 2, 1}};
    SetPose(*box->GetKS(), {1, -2, 0}, {0.3f, -0.2f, 0.7f}, {1.5f, 1, 0.5f});
    const Eigen::Affine3d pose = EigenPose({1, -2, 0}, {0.3f, -0.2f, 0.7f}, {1.5f, 1, 0.5f});
    const glm::dmat4 glView = glm::lookAt(glm::dvec3(0, 0, 50), glm::dvec3(0, 0, 49), glm::dvec3(0, 1, 0));
    // The view height of 20 gives a half height of 10 and a half width of 10 * 160 / 120, about
    // 13.33. One unit is therefore 6 pixels on both axes.
    const double hh = 10, hw = hh * W / H;
    const glm::dmat4 proj = glm::ortho(-hw, hw, -hh, hh, 1.0, 100.0);
    const glm::dvec4 viewport(0, 0, W, H);
    std::vector<glm::dvec3> projected;
    for (int c = 0; c < 8; ++c) {
        const CZBox3D& b = box->boxes[0];
        const Eigen::Vector3d p = pose * Eigen::Vector3d(c & 1 ? b.max.x : b.min.x, c & 2 ? b.max.y : b.min.y,
                                                         c & 4 ? b.max.z : b.min.z);
        // GLM counts y from the bottom edge; the results are kept in that form and turned over
        // where they are compared.
        projected.push_back(glm::project(glm::dvec3(p.x(), p.y(), p.z()), glView, proj, viewport));
        const std::string q = "ZMO[1].ScreenBBoxCorner(" + std::to_string(c) + ")";
        const std::vector<double> got = ZPageNumbers(room.Get(q.c_str()));
        ASSERT_EQ(got.size(), 2u) << q;
        EXPECT_NEAR(got[0], std::floor(projected.back().x + 0.5), 1.0) << q;
        // Turns the bottom-up row into a top-down one: with a height of 120, row 0 becomes 119 and
        // row 119 becomes 0.
        EXPECT_NEAR(got[1], H - std::floor(projected.back().y + 0.5) - 1, 1.0) << q;
    }
    // A side's answer is a projected corner (y from the top) whose x (left,
    // right) or y (bottom, top) is the extreme one, to the pixel.
    struct Side {
        char letter;
        int axis;
        bool largest;
    };
    // Top means the largest y here because the projected points still count from the bottom.
    for (const Side& side :
         {Side{'L', 0, false}, Side{'R', 0, true}, Side{'B', 1, false}, Side{'T', 1, true}}) {
        const std::string q = std::string("ZMO[1].ScreenBBoxExtent(") + side.letter + ")";
        const std::vector<double> got = ZPageNumbers(room.Get(q.c_str()));
        ASSERT_EQ(got.size(), 2u) << q;
        double extreme = projected[0][side.axis];
        for (const auto& p : projected)
            extreme = side.largest ? std::max(extreme, p[side.axis]) : std::min(extreme, p[side.axis]);
        // Two corners can lie within a pixel of the same extreme, so any such corner is accepted,
        // provided that both answered coordinates belong to it.
        bool matched = false;
        for (const auto& p : projected)
            matched = matched || (std::fabs(p[side.axis] - extreme) <= 1.0 &&
                                  std::fabs(got[0] - p.x) <= 1.0 && std::fabs(got[1] - (H - p.y - 1)) <= 1.0);
        EXPECT_TRUE(matched) << q << " answered " << got[0] << " " << got[1];
    }

    // Corners off the port, a ninth corner and unknown sides fail.
    SetPose(*box->GetKS(), {11.5f, 0, 0}, {0, 0, 0}, {1, 1, 1});
    // The box's right side is now at x = 11.5 + 3 = 14.5, beyond the half width of 13.33. That is
    // about pixel 167 of 160, so corner 1 and the right extent have no answer.
    for (const char* q :
         {"ZMO[1].ScreenBBoxCorner(1)", "ZMO[1].ScreenBBoxCorner(9)", "ZMO[1].ScreenBBoxCorner",
          "ZMO[1].ScreenBBoxExtent(X)", "ZMO[1].ScreenBBoxExtent(R)"}) {
        EXPECT_EQ(room.Get(q, &r), "") << q;
        EXPECT_EQ(r, -1) << q;
    }
    // At 1e30 the pixel position is far outside the int32_t range, and the query must fail rather
    // than return a converted number.
    SetPose(*box->GetKS(), {1e30f, 0, 0}, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(room.Get("ZMO[1].ScreenBBoxCorner(0)", &r), "");
    EXPECT_EQ(r, -1);
    // Detaches the camera from the viewer before the room tears down its viewers and world.
    view.ReleaseViewerCamera(viewer);
}

}  // namespace web_macro_object_commands_test
