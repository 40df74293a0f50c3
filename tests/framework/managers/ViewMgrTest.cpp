// The view manager: camera removal and replacement, light order, the
// background rule, texture-cache references, viewer-camera links, the
// stream block, and against OpenGL the sharing groups of the ports it makes
// and its deferred deletions.
#include "framework/managers/ViewMgr.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/ByteStream.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "framework/loop/UpdateScheduler.h"
#include "geometry/GeometryClasses.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/primitives/MeshCube.h"
#include "platform/windows/GLContext.h"
#include "render/media/TextureBuffer.h"
#include "render/ports/GraphPortMem_OGL.h"
#include "render/ports/GraphPortPicking_OGL.h"
#include "render/ports/GraphPortWnded_OGL.h"
#include "render/ports/PickBuffer.h"
#include "render/ports/PixelFormatCache.h"
#include "render/shaders/GouraudShader_HW.h"
#include "render/viewers/Viewer3D.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/processing/Processor.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/framework/StreamFramework.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/samples/SampleScenes.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace view_mgr_test {

// Holds one built framework whose view manager the tests drive directly, plus three viewers to
// register with it. Tests that register a viewer also remove it before the fixture goes.
struct ZViewMgrFixture {
    // Viewers outlive the framework, whose teardown still asks them for
    // their cameras.
    std::array<CZViewer3D, 3> viewers;
    // Members are destroyed in reverse order of declaration, so this must stay below the viewers:
    // the framework is torn down first, while the viewers still exist to be asked.
    ZBuiltFramework b;
    CZViewMgr& mgr() { return *b.fw.GetViewMgr(); }

    // Makes the camera through the entity factory and adds it to the world through the lifecycle,
    // so the view manager hears of it from the framework and no test has to register it by hand.
    // The name is set before the camera is added.
    CZCamera* AddCamera(const char* name = "") {
        auto* camera = dynamic_cast<CZCamera*>(b.fw.Entities().CreateObject(zcid::kCamera));
        camera->SetName(name);
        b.fw.Lifecycle().AddObject(camera, b.Index());
        return camera;
    }
    // Constructs the light directly instead of through the entity factory, which is why the
    // framework has to be set by hand before the light is added. The template keeps the concrete
    // type for the caller.
    template <typename Light>
    Light* AddLight() {
        auto* light = new Light();
        light->SetFramework(&b.fw);
        b.fw.Lifecycle().AddObject(light, b.Index());
        return light;
    }
};

// Packs 32-bit values low byte first, the order in which the streams below are read: 0x70003
// becomes 03 00 07 00 and -8 becomes F8 FF FF FF. The value is made unsigned before the shift, so
// negative numbers shift in no sign bits.
std::vector<uint8_t> Le32(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

// --- Cameras ---------------------------------------------------------------------------------

TEST(ViewMgr, RemovingACameraMovesItsViewersToTheReplacement) {
    // Removing camera `removed` of three; the viewer showing it moves to `expected` (-1: none).
    struct Case {
        int32_t cameras, removed, expected;
    };
    // The replacement is the first camera that remains: with three cameras, removing number 0
    // leaves number 1 first, while removing 1 or 2 leaves 0 first. With a single camera nothing
    // remains and the viewers end up with null.
    for (const Case c : {Case{3, 0, 1}, Case{3, 1, 0}, Case{3, 2, 0}, Case{1, 0, -1}}) {
        ZViewMgrFixture f;
        std::vector<CZCamera*> cams;
        for (int32_t i = 0; i < c.cameras; ++i) cams.push_back(f.AddCamera());
        ASSERT_EQ(f.mgr().GetTrackedCount(), c.cameras);
        f.mgr().AddViewer(&f.viewers[0]);
        f.mgr().AddViewer(&f.viewers[1]);
        // Both viewers get the same camera, so the link count of 1 checked next shows that the
        // render manager links a camera once however many viewers show it. The removal then has to
        // move both of them.
        f.mgr().SetViewerCamera(&f.viewers[0], cams[static_cast<size_t>(c.removed)]);
        f.mgr().SetViewerCamera(&f.viewers[1], cams[static_cast<size_t>(c.removed)]);
        EXPECT_EQ(f.mgr().GetRenderMgr().GetLinkedCameraCount(), 1);

        f.mgr().RemoveCamera(cams[static_cast<size_t>(c.removed)]);
        CZCamera* expected = c.expected < 0 ? nullptr : cams[static_cast<size_t>(c.expected)];
        EXPECT_EQ(f.viewers[0].GetCamera(), expected) << c.removed;
        EXPECT_EQ(f.viewers[1].GetCamera(), expected) << c.removed;
        EXPECT_EQ(f.mgr().GetTrackedCount(), c.cameras - 1);
        EXPECT_EQ(f.mgr().GetRenderMgr().GetLinkedCameraCount(), expected ? 1 : 0)
            << "the removed camera is unlinked, the replacement linked";
        // A link index of -1 means not linked in the render manager; a linked camera has an index
        // from 0 up.
        EXPECT_EQ(cams[static_cast<size_t>(c.removed)]->GetLinkIndex(), -1);
        f.mgr().RemoveViewer(&f.viewers[0]);
        f.mgr().RemoveViewer(&f.viewers[1]);
    }
}

TEST(ViewMgr, CamerasAreFoundByExposedNameAndTakeTheClipBoxLink) {
    ZViewMgrFixture f;
    CZCamera* front = f.AddCamera("Front");
    f.AddCamera("Top");
    EXPECT_EQ(f.mgr().FindCameraByName("Front"), front);
    EXPECT_EQ(f.mgr().FindCameraByName(""), nullptr);
    EXPECT_EQ(f.mgr().FindCameraByName(nullptr), nullptr);
    EXPECT_EQ(f.mgr().FindCameraByName("Side"), nullptr);
    EXPECT_EQ(f.mgr().GetFirstCamera(), front);
    // No viewer is registered in this test, so the current camera comes from the manager's own
    // list, where it is the first one.
    EXPECT_EQ(f.mgr().GetCurrentCamera(), front);
}

TEST(ViewMgr, IsCameraViewedOnlyThroughAnActiveViewer) {
    ZViewMgrFixture f;
    CZCamera* cam = f.AddCamera();
    f.mgr().AddViewer(&f.viewers[0]);
    f.mgr().SetViewerCamera(&f.viewers[0], cam);
    // Compared with the viewer's own state and not with a constant, so the test does not depend on
    // whether a new viewer starts active. The two explicit states follow.
    EXPECT_EQ(f.mgr().IsCameraViewed(cam), f.viewers[0].IsActive());
    f.viewers[0].Activate();
    EXPECT_TRUE(f.mgr().IsCameraViewed(cam));
    f.viewers[0].Deactivate();
    EXPECT_FALSE(f.mgr().IsCameraViewed(cam));
    EXPECT_FALSE(f.mgr().IsCameraViewed(nullptr));
    f.mgr().RemoveViewer(&f.viewers[0]);
    EXPECT_EQ(f.viewers[0].GetCamera(), nullptr) << "a viewer leaving lets go of its camera";
}

// A processor keeping the 3D cursor on a camera; counts the retargets.
class ZCursorUpdater : public CZProcessor, public IZ3DCursorUpdater {
public:
    Z_DECLARE_CLASS_ID(zcid::k3DCursorUpdater, CZProcessor)
    int32_t Evaluate() override { return 7; }
    CZCamera* GetCursorCamera() const override { return camera; }
    // Counts calls, not changes: setting the same camera again, or null, also raises the count.
    // That lets the test see a needless retarget that leaves the camera as it was.
    void SetCamera(CZCamera* c) override {
        camera = c;
        ++sets;
    }
    CZCamera* camera = nullptr;
    int sets = 0;
};

TEST(ViewMgr, CursorUpdatersFollowTheFirstCamera) {
    ZViewMgrFixture f;
    auto* following = new ZCursorUpdater();
    auto* other = new ZCursorUpdater();
    // Both processors are in the world before any camera exists, so they can get their camera only
    // by being told when the first one arrives.
    f.b.fw.Lifecycle().AddProcessorToWorld(following, f.b.Index(), false);
    f.b.fw.Lifecycle().AddProcessorToWorld(other, f.b.Index(), false);
    CZCamera* first = f.AddCamera();
    EXPECT_EQ(following->camera, first) << "the only camera";
    EXPECT_EQ(other->camera, first);
    CZCamera* second = f.AddCamera();
    EXPECT_EQ(following->camera, first) << "a second camera changes nothing";
    // One call after two additions: the first camera caused it and the second caused none.
    EXPECT_EQ(following->sets, 1);
    f.mgr().SwitchCamera(nullptr, second);
    EXPECT_EQ(other->camera, second) << "a camera switch retargets";
    // The switch left both updaters on the second camera. This one is put back on the first by
    // hand, so that the removal has something to correct.
    following->SetCamera(first);
    f.mgr().RemoveCamera(first);
    EXPECT_EQ(following->camera, second) << "removing the first camera retargets to the new first";
    // Taken here because the earlier switch and removal have already added to the count. The
    // difference then shows that losing the last camera makes exactly one call, with null.
    const int before = other->sets;
    f.mgr().RemoveCamera(second);
    EXPECT_EQ(other->camera, nullptr) << "no camera left";
    EXPECT_EQ(other->sets, before + 1);
}

// --- Lights, materials, background ------------------------------------------------------------

TEST(ViewMgr, OtherLightsComeBeforeEveryDirectionalLight) {
    ZViewMgrFixture f;
    auto* sun = f.AddLight<CZDirectionalLight>();
    auto* bulb = f.AddLight<CZPointLight>();
    auto* moon = f.AddLight<CZDirectionalLight>();
    auto* spot = f.AddLight<CZSpotLight>();
    ASSERT_EQ(f.mgr().GetLightCount(), 4);
    // The order fits a list where directional lights go to the back and others to the front: sun;
    // bulb, sun; bulb, sun, moon; spot, bulb, sun, moon. Hence the spot added last comes first,
    // while the two directional lights keep the order in which they were added.
    const std::vector<CZLight*> expected{spot, bulb, sun, moon};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(f.mgr().GetLight(i), expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(f.mgr().GetRenderMgr().GetTrackedLightCount(), 4);
    f.mgr().RemoveLight(bulb);
    EXPECT_EQ(f.mgr().GetLightCount(), 3);
    // Removing the bulb closes the gap, so the sun moves from index 2 to 1. Index 3 is now past
    // the end, which gives null.
    EXPECT_EQ(f.mgr().GetLight(1), sun);
    EXPECT_EQ(f.mgr().GetLight(3), nullptr);
}

TEST(ViewMgr, TheOwnMaterialTurnsBlackOnlyWhenEveryChannelIsAbove07) {
    struct Case {
        CZColor background;
        float expected;
    };
    // One fixture serves all cases on purpose. The expected colour alternates between white and
    // black, so the material has to change in both directions and not just once.
    ZViewMgrFixture f;
    CZMaterial* own = f.mgr().GetPlainWhiteMaterial();
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->IsAnonymous());
    // The limit itself does not count as above it: 0.7 in red keeps the material white although
    // green and blue are 0.9, while 0.71 in all three turns it black. A single low channel, such
    // as blue at 0.6, is enough to keep it white.
    for (const Case c : {Case{{0.8f, 0.8f, 0.6f, 1}, 1.0f}, Case{{0.8f, 0.8f, 0.8f, 1}, 0.0f},
                         Case{{0.7f, 0.9f, 0.9f, 1}, 1.0f}, Case{{0.71f, 0.71f, 0.71f, 1}, 0.0f},
                         Case{{0.0f, 0.0f, 0.0f, 1}, 1.0f}}) {
        f.mgr().SetDefaultMaterialForBackground(c.background);
        const CZColor& main = own->GetMainColorRef();
        EXPECT_FLOAT_EQ(main.r, c.expected) << c.background.r << " " << c.background.b;
        EXPECT_FLOAT_EQ(main.g, c.expected);
        EXPECT_FLOAT_EQ(main.b, c.expected);
    }
}

TEST(ViewMgr, AnAnonymousMaterialIsTheDefaultMaterialUntilOneIsRemoved) {
    ZViewMgrFixture f;
    auto* named = dynamic_cast<CZMaterial*>(f.b.fw.Entities().CreateProperty(zcid::kMaterial));
    named->SetAnonymous(false);
    f.b.fw.Lifecycle().AddPropertyToWorld(named, f.b.Index());
    // The manager already has its plain white material and now a named one in the world, yet
    // neither serves as the default: it takes an anonymous material added to the world.
    EXPECT_EQ(f.mgr().GetDefaultMaterial(), nullptr);
    auto* anonymous = dynamic_cast<CZMaterial*>(f.b.fw.Entities().CreateProperty(zcid::kMaterial));
    anonymous->SetAnonymous(true);
    f.b.fw.Lifecycle().AddPropertyToWorld(anonymous, f.b.Index());
    EXPECT_EQ(f.mgr().GetDefaultMaterial(), anonymous);
    EXPECT_EQ(f.b.fw.View().GetDefaultMaterial(), anonymous) << "the framework's view role forwards";
    // Counts the two materials added here; the manager's own plain white material is not among
    // them.
    EXPECT_EQ(f.mgr().GetMaterialCount(), 2);
    f.mgr().RemoveMaterial(anonymous);
    // The named material is still in the world but does not step in, so callers must be ready for
    // a null default.
    EXPECT_EQ(f.mgr().GetDefaultMaterial(), nullptr);
}

// --- Texture cache -----------------------------------------------------------------------------

TEST(ViewMgr, ACachedBufferStaysWhileAnyoneHoldsIt) {
    ZViewMgrFixture f;
    CZViewMgr& m = f.mgr();
    // Twelve bytes, for 2 by 2 texels at three bytes each. The 1 by 1 buffers further down take
    // three bytes for the same reason.
    auto* pixels = new uint8_t[4 * 3]{};
    CZTextureBuffer* made = m.CreateTextureBuffer("wood", pixels, 2, 2, 2, 1.0f, 1.0f);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRefCount(), 1) << "the creation reference";
    EXPECT_EQ(m.GetTextureCacheCount(), 1);

    // Each find adds a reference; a release that leaves more than one keeps it cached.
    struct Step {
        bool find;
        int32_t refsAfter, cachedAfter;
    };
    CZTextureBuffer* found = nullptr;
    // The count runs 1, 2, 3, 2, 1. The last step brings it down to 1 and the buffer is still
    // cached, because what matters is the count a release finds and not the one it leaves.
    for (const Step s : {Step{true, 2, 1}, Step{true, 3, 1}, Step{false, 2, 1}, Step{false, 1, 1}}) {
        if (s.find) {
            found = m.FindTextureBuffer("wood");
            ASSERT_EQ(found, made);
        } else {
            // A find returns the same object as the creation did, so releasing it through this
            // pointer lowers the count read through the other one.
            m.ReleaseTextureBuffer(found);
        }
        EXPECT_EQ(made->GetRefCount(), s.refsAfter);
        EXPECT_EQ(m.GetTextureCacheCount(), s.cachedAfter);
    }
    EXPECT_EQ(m.FindTextureBuffer("oak"), nullptr);
    EXPECT_EQ(m.FindTextureBuffer(nullptr), nullptr);
    // The holder that finds the count at 1 takes it out of the cache.
    m.ReleaseTextureBuffer(made);
    // From here on the checks go through the manager and no longer through the buffer, whose last
    // reference has been given up.
    EXPECT_EQ(m.GetTextureCacheCount(), 0);
    EXPECT_EQ(m.FindTextureBuffer("wood"), nullptr);

    // A second buffer of the same name is always new.
    CZTextureBuffer* a = m.CreateTextureBuffer("x", new uint8_t[3]{}, 1, 1, 2, 1, 1);
    // Creation does not look the name up; a caller who wants to share has to try the find first.
    // Both buffers are cached under one name and are released by pointer, so each release takes
    // out its own entry.
    CZTextureBuffer* b2 = m.CreateTextureBuffer("x", new uint8_t[3]{}, 1, 1, 2, 1, 1);
    EXPECT_NE(a, b2);
    EXPECT_EQ(m.GetTextureCacheCount(), 2);
    m.ReleaseTextureBuffer(a);
    m.ReleaseTextureBuffer(b2);
    EXPECT_EQ(m.GetTextureCacheCount(), 0);
}

TEST(ViewMgr, AFileThatDoesNotDecodeIsNotCached) {
    ZViewMgrFixture f;
    // A path that does not exist and four bytes that are no image both give null. The count of 0
    // at the end shows that neither failure leaves an entry behind under its name.
    EXPECT_EQ(f.mgr().GetTextureBufferFromFile("missing", "/nonexistent/missing.png"), nullptr);
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_EQ(f.mgr().GetTextureBufferFromMemory("junk", 4, junk, false), nullptr);
    EXPECT_EQ(f.mgr().GetTextureCacheCount(), 0);
}

// --- Viewer-camera links ------------------------------------------------------------------------

TEST(ViewMgr, AStandardViewLinkShowsADeferredCameraOfTheTable) {
    // The number read; whether the viewer then shows the standard camera.
    struct Case {
        int32_t number;
        bool deferred, alreadyShown, shows;
    };
    // Slot 3 is the one filled below. 0x70003 finds it too, as its low 16 bits are 3 and the upper
    // ones are ignored; -1, 9 and 2 name nothing that was filled. The last two cases have the
    // right number, but the camera is not on the deferred list, or a viewer already shows it, and
    // then the link does nothing.
    for (const Case c :
         {Case{3, true, false, true}, Case{0x70003, true, false, true}, Case{-1, true, false, false},
          Case{9, true, false, false}, Case{2, true, false, false}, Case{3, false, false, false},
          Case{3, true, true, false}}) {
        ZViewMgrFixture f;
        // In no world; the deferred list hands it to the framework at the teardown.
        auto& standard = *dynamic_cast<CZCamera*>(f.b.fw.Entities().CreateObject(zcid::kCamera));
        ASSERT_GT(standard.GetWorldIndex(), 4092);
        CZViewMgr& m = f.mgr();
        m.AddViewer(&f.viewers[0]);
        m.SetStandardView(3, &standard);
        if (c.deferred) m.AddDeferredCamera(&standard);
        // Set on the viewer directly, past the manager, so the camera stays on the deferred list.
        // That is why a deferred count of 1 is still expected for this case at the end.
        if (c.alreadyShown) f.viewers[0].SetCamera(&standard);
        // The leading 1 marks a standard view and the four bytes after it hold its number, which
        // makes the five bytes that the position check expects.
        std::vector<uint8_t> bytes{1};
        for (uint8_t byte : Le32({c.number})) bytes.push_back(byte);
        CZIStream in(std::make_unique<CZMemoryByteSource>(bytes.data(), bytes.size()));
        // A number that leads to no camera is still read in full and reported as success, so the
        // stream can go on behind it. A world reference that cannot be resolved is an error
        // instead.
        EXPECT_EQ(m.ReadViewerCamera(in, f.viewers[0]), 7) << c.number;
        EXPECT_EQ(in.Tell(), 5);
        // In the case where the viewer already had the camera it still has it afterwards, so both
        // flags count here, although the read itself linked nothing.
        EXPECT_EQ(f.viewers[0].GetCamera() == &standard, c.shows || c.alreadyShown) << c.number;
        if (c.shows) {
            // Showing the camera moves it from the deferred list to the cameras in use, so it is
            // never counted in both: 1 and 0 become 0 and 1, and the release below turns that
            // round.
            EXPECT_EQ(m.GetDeferredDeleteCount(), 0);
            EXPECT_EQ(m.GetCamerasInUseCount(), 1);
            EXPECT_EQ(standard.GetLinkIndex(), 0) << "linked in the render manager";
            // Written back as the same standard view.
            CZOMemoryStream out;
            ASSERT_GE(m.WriteViewerCamera(out, f.viewers[0]), 0);
            // The same bytes are expected for 3 and for 0x70003, so the upper bits of the number
            // read are not kept.
            EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{1, 3, 0, 0, 0}));
            // Letting go moves it back to the deferred list.
            m.ReleaseViewerCamera(&f.viewers[0]);
            EXPECT_EQ(m.GetDeferredDeleteCount(), 1);
            EXPECT_EQ(m.GetCamerasInUseCount(), 0);
        } else if (c.deferred) {
            EXPECT_EQ(m.GetDeferredDeleteCount(), 1);
        }
        f.viewers[0].SetCamera(nullptr);
        m.RemoveViewer(&f.viewers[0]);
        // Where the camera was never deferred, this is its first entry in the list. Without it
        // nothing in that case would hand the camera to the framework.
        m.AddDeferredCamera(&standard);
    }
}

TEST(ViewMgr, AWorldCameraLinkIsAnEntityReference) {
    ZViewMgrFixture f;
    CZCamera* cam = f.AddCamera();
    f.mgr().AddViewer(&f.viewers[0]);
    // A reference that resolves to nothing fails and changes nothing.
    std::vector<uint8_t> bytes{0};
    // The leading 0 says that the next four bytes are an entity reference, not a standard view
    // number; 0x7FFF is one that no entity here answers to. The world does contain a camera, so
    // the failure is down to the reference.
    for (uint8_t byte : Le32({0x7FFF})) bytes.push_back(byte);
    CZIStream in(std::make_unique<CZMemoryByteSource>(bytes.data(), bytes.size()));
    EXPECT_LT(f.mgr().ReadViewerCamera(in, f.viewers[0]), 0);
    EXPECT_EQ(f.viewers[0].GetCamera(), nullptr);
    // A world camera is written as "not standard" and its reference.
    f.mgr().SetViewerCamera(&f.viewers[0], cam);
    CZOMemoryStream out;
    ASSERT_GE(f.mgr().WriteViewerCamera(out, f.viewers[0]), 0);
    const std::vector<uint8_t>& written = out.Bytes();
    // One byte for the flag and four for the reference, the same layout that was read above.
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[0], 0);
    f.mgr().RemoveViewer(&f.viewers[0]);
}

// --- Stream block ---------------------------------------------------------------------------------

TEST(ViewMgr, TheStreamBlockIsSkippedOnlyByALengthInsideTheSection) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t result;
        int64_t endsAt;
    };
    // Appends filler bytes to the header. Their value does not matter, since they are skipped or
    // left unread.
    auto with = [](std::vector<uint8_t> head, size_t extra) {
        head.resize(head.size() + extra, 0xAB);
        return head;
    };
    // The header is a flag and a length of four bytes each. A skip of 12 thus ends at 8 + 12 = 20,
    // also when 16 bytes follow, which leaves four unread. With a flag of 0 or 2 the length is not
    // taken and reading stops at 4. The two bad lengths fail with the position at 8, just behind
    // the header.
    const std::vector<Case> cases{
        {Le32({0}), 7, 4},                  // nothing more
        {with(Le32({1, 12}), 12), 7, 20},   // skipped entirely
        {with(Le32({1, 12}), 16), 7, 20},   // what follows stays
        {with(Le32({2, 12}), 12), 7, 4},    // any other flag: nothing more
        {with(Le32({1, -8}), 12), -4, 8},   // never backwards
        {with(Le32({1, 100}), 12), -4, 8},  // never past the section
    };
    for (const Case& c : cases) {
        ZViewMgrFixture f;
        CZIStream in(std::make_unique<CZMemoryByteSource>(c.bytes.data(), c.bytes.size()));
        const int32_t r = f.b.fw.Blocks().ReadViewBlock(in);
        // Folds every result that is not negative into 7, the success value of the table, while
        // error codes are compared exactly.
        EXPECT_EQ(r < 0 ? r : 7, c.result);
        EXPECT_EQ(in.Tell(), c.endsAt);
    }
    // The written block is a single zero flag, which is the first case of the table, so what the
    // framework writes it can also read.
    ZViewMgrFixture f;
    CZOMemoryStream out;
    ASSERT_GE(f.b.fw.Blocks().WriteViewBlock(out), 0);
    EXPECT_EQ(out.Bytes(), Le32({0}));
}

// --- Ports, sharing groups and deferred deletions -------------------------------------------------

// Mesa's formats, with the window formats reported as accelerated: windowed
// ports asking for hardware join the accelerated group, bitmap ports the other.
class ZAcceleratedWindows {
public:
    // Copies the offscreen table with its 1-based numbering, so the loop includes the count
    // itself, and installs the changed copy for the whole process. Formats without a
    // double-buffered window keep their acceleration value, which leaves the memory ports in the
    // other group.
    ZAcceleratedWindows() {
        std::vector<CZPixelFormatInfo> formats;
        const ZGLFormatTable& mesa = ZGLFormatTable::Offscreen();
        for (int32_t i = 1; i <= mesa.Count(); ++i) {
            CZPixelFormatInfo info;
            mesa.DescribeAttributes(i, info);
            if (info.windowDoubleBuffered) info.acceleration = 2;
            formats.push_back(info);
        }
        m_table = std::make_unique<ZGLFormatTable>(formats, true);
        ZGLSetFormatTable(m_table.get());
    }
    // The body of a destructor runs before the members go, so the global pointer is cleared while
    // the table still exists. It is set to null and not to an earlier table, so two of these
    // objects must not be nested.
    ~ZAcceleratedWindows() { ZGLSetFormatTable(nullptr); }

private:
    std::unique_ptr<ZGLFormatTable> m_table;
};

// Makes a 1 by 1 texture in the port's context and leaves that context current. Generating a name
// only reserves it; the texture object exists, and glIsTexture reports it, once the name has been
// bound.
GLuint MakeTexture(IZGraphPort3D& port) {
    EXPECT_EQ(zr::kOk, port.MakeCurrent());
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint8_t texel[4] = {255, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // A texture still bound in this context would be kept alive here even after another context of
    // the group deleted it.
    glBindTexture(GL_TEXTURE_2D, 0);
    // Completes the creation before another context of the group is asked about the texture.
    glFinish();
    return name;
}

// Asks the port's own context, which stays current afterwards. The answer concerns the port's
// sharing group, since a name has a meaning only within one.
bool IsTextureIn(IZGraphPort3D& port, GLuint name) {
    EXPECT_EQ(zr::kOk, port.MakeCurrent());
    return glIsTexture(name) == GL_TRUE;
}

TEST(ViewMgr, PortsShareTexturesWithinTheirGroupOnly) {
    // Declared first so that it is destroyed last: the format table stays installed until the
    // framework and its ports have gone.
    ZAcceleratedWindows formats;
    CZPixelFormatCache cache;
    ZViewMgrFixture f;
    CZViewMgr& m = f.mgr();
    m.SetPixelFormatCache(&cache);
    // Later counts are taken relative to this one, because the manager already holds a port before
    // the test makes any.
    const int32_t picking = m.GetOtherPortCount();  // the pick buffer's port
    ZTestWindow w1(32, 32), w2(32, 32);
    auto* hw1 = m.CreateWindowedGraphPort(&w1.window, 32, 32, true, 0, 0);
    auto* hw2 = m.CreateWindowedGraphPort(&w2.window, 32, 32, true, 0, 0);
    auto* mem1 = m.CreateMemoryGraphPort(16, 16);
    auto* mem2 = m.CreateMemoryGraphPort(16, 16);
    ASSERT_TRUE(hw1 && hw2 && mem1 && mem2);
    EXPECT_TRUE(hw1->IsHardwareAccelerated());
    EXPECT_FALSE(mem1->IsHardwareAccelerated());
    EXPECT_EQ(m.GetAcceleratedPortCount(), 2);
    EXPECT_EQ(m.GetOtherPortCount(), picking + 2);

    const GLuint hwTexture = MakeTexture(*hw1);
    EXPECT_TRUE(IsTextureIn(*hw2, hwTexture)) << "visible in the group's other context";
    // This has to be asked before the memory group gets a texture of its own. Names are handed out
    // per group, so the next texture may well receive the same number, and the check would then
    // find that one.
    EXPECT_FALSE(IsTextureIn(*mem1, hwTexture)) << "not in the other group";
    const GLuint memTexture = MakeTexture(*mem2);
    EXPECT_TRUE(IsTextureIn(*mem1, memTexture));

    // Queued twice, deleted once; -1 never queued.
    m.QueueTextureDeletion(static_cast<int32_t>(hwTexture));
    m.QueueTextureDeletion(static_cast<int32_t>(hwTexture));
    m.QueueTextureDeletion(-1);
    // Despite its name this queue serves the group of the memory ports; the plain one serves the
    // accelerated group. They must stay apart, since the same number can stand for a different
    // texture in each.
    m.QueueSharedTextureDeletion(static_cast<int32_t>(memTexture));
    m.QueueSharedTextureDeletion(-1);
    EXPECT_EQ(m.GetTextureQueue(), std::vector<int32_t>{static_cast<int32_t>(hwTexture)});
    EXPECT_EQ(m.GetSharedTextureQueue(), std::vector<int32_t>{static_cast<int32_t>(memTexture)});
    // Each queue is worked off with a context of its own group current. The two checks after it
    // use the ports that did not create the textures, so they show that the deletion holds for the
    // whole group.
    m.FlushDeferredDeletions();
    EXPECT_TRUE(m.GetTextureQueue().empty());
    EXPECT_TRUE(m.GetSharedTextureQueue().empty());
    EXPECT_FALSE(IsTextureIn(*hw2, hwTexture));
    EXPECT_FALSE(IsTextureIn(*mem1, memTexture));

    m.DestroyMemoryGraphPort(mem2);
    m.DestroyMemoryGraphPort(mem1);
    m.DestroyWindowedGraphPort(hw2);
    m.DestroyWindowedGraphPort(hw1);
    EXPECT_EQ(m.GetAcceleratedPortCount(), 0);
    EXPECT_EQ(m.GetOtherPortCount(), picking);
}

TEST(ViewMgr, AQueueWithoutAPortOfItsGroupWaitsForOne) {
    ZAcceleratedWindows formats;
    CZPixelFormatCache cache;
    ZViewMgrFixture f;
    CZViewMgr& m = f.mgr();
    m.SetPixelFormatCache(&cache);
    auto* mem = m.CreateMemoryGraphPort(8, 8);
    ASSERT_NE(mem, nullptr);
    // These numbers are made up. OpenGL ignores the deletion of textures and display lists that do
    // not exist, so they can be flushed later without having been created.
    m.QueueTextureDeletion(5);
    m.QueueDisplayListDeletion(6);
    m.QueueSharedDisplayListDeletion(7);
    // The memory port can serve only its own group: the shared list queue drains, while the two
    // accelerated queues keep their entries instead of dropping them or deleting in the wrong
    // group.
    m.FlushDeferredDeletions();
    EXPECT_EQ(m.GetTextureQueue(), std::vector<int32_t>{5}) << "no accelerated port yet";
    EXPECT_EQ(m.GetDisplayListQueue(), std::vector<int32_t>{6});
    EXPECT_TRUE(m.GetSharedDisplayListQueue().empty());

    ZTestWindow w(16, 16);
    auto* hw = m.CreateWindowedGraphPort(&w.window, 16, 16, true, 0, 0);
    ASSERT_NE(hw, nullptr);
    const GLuint texture = MakeTexture(*hw);
    m.QueueTextureDeletion(static_cast<int32_t>(texture));
    m.FlushDeferredDeletions();
    EXPECT_TRUE(m.GetTextureQueue().empty()) << "flushed in the first tick after the port exists";
    EXPECT_TRUE(m.GetDisplayListQueue().empty());
    EXPECT_FALSE(IsTextureIn(*hw, texture));

    // The last port of a group flushes its queues as it goes.
    const GLuint second = MakeTexture(*hw);
    m.QueueTextureDeletion(static_cast<int32_t>(second));
    // No flush is called here. The queue has to be emptied before the last context goes, as
    // nothing could delete those names afterwards.
    m.DestroyWindowedGraphPort(hw);
    EXPECT_TRUE(m.GetTextureQueue().empty());
    m.DestroyMemoryGraphPort(mem);
}

TEST(ViewMgr, TheSchedulersTickFlushesTheQueuesThroughTheFrameworksViewRole) {
    ZViewMgrFixture f;
    CZPixelFormatCache cache;
    f.mgr().SetPixelFormatCache(&cache);
    auto* mem = f.mgr().CreateMemoryGraphPort(8, 8);
    ASSERT_NE(mem, nullptr);
    const GLuint texture = MakeTexture(*mem);
    // Queued through the framework's view role and read back from the manager, which shows that
    // both reach the same queue.
    f.b.fw.View().QueueSharedTextureDeletion(static_cast<int32_t>(texture));
    f.b.fw.View().QueueTextureDeletion(9);
    EXPECT_EQ(f.mgr().GetSharedTextureQueue().size(), 1u);
    // The test never flushes by itself, so an empty queue after this call means that the tick did
    // it.
    f.b.fw.GetScheduler()->OnTimerTick(0.05f, true);
    EXPECT_TRUE(f.mgr().GetSharedTextureQueue().empty());
    EXPECT_FALSE(IsTextureIn(*mem, texture));
    EXPECT_EQ(f.mgr().GetTextureQueue(), std::vector<int32_t>{9}) << "waits for an accelerated port";
    f.mgr().DestroyMemoryGraphPort(mem);
}

TEST(ViewMgr, APortThatDoesNotOpenIsNotRegistered) {
    ZViewMgrFixture f;
    // The pick buffer made at initialisation holds the one port so far.
    ASSERT_NE(f.mgr().GetPickBuffer(), nullptr);
    ASSERT_NE(f.mgr().GetPickBuffer()->GetPort(), nullptr);
    // Adds up both groups, so the check holds whichever of them the pick buffer's port has joined.
    ASSERT_EQ(f.mgr().GetOtherPortCount() + f.mgr().GetAcceleratedPortCount(), 1);
    // A zero width, a negative width and a missing window each give null, and the unchanged total
    // shows that no half-made port stays registered. The picking port made afterwards does raise
    // the count, so the counter is known to work.
    EXPECT_EQ(f.mgr().CreateMemoryGraphPort(0, 10), nullptr);
    EXPECT_EQ(f.mgr().CreateWindowlessGraphPort(-1, 10, true), nullptr);
    EXPECT_EQ(f.mgr().CreateWindowedGraphPort(nullptr, 10, 10, false, 0, 0), nullptr);
    EXPECT_EQ(f.mgr().GetOtherPortCount() + f.mgr().GetAcceleratedPortCount(), 1);
    auto* picking = f.mgr().CreatePickingGraphPort();
    ASSERT_NE(picking, nullptr);
    EXPECT_EQ(f.mgr().GetOtherPortCount(), 2);
    f.mgr().DestroyPickingGraphPort(picking);
    EXPECT_EQ(f.mgr().GetOtherPortCount(), 1);
}

TEST(ViewMgr, ThePickBuffersPortMakesItsContextAtItsFirstUseInItsGroup) {
    CZPixelFormatCache cache;
    ZViewMgrFixture f;
    CZViewMgr& m = f.mgr();
    m.SetPixelFormatCache(&cache);
    CZGraphPortPicking_OGL* picking = m.GetPickBuffer()->GetPort();
    ASSERT_NE(picking, nullptr);
    // The port is already registered and counted, yet it has no context. Code that picks a port
    // for a group must therefore tell registered ports from open ones.
    EXPECT_EQ(picking->GetContext(), nullptr) << "no context before a pick";

    // A memory port made later does not share with the unopened port, and
    // as the last context of the group it releases the group's queue.
    auto* mem = m.CreateMemoryGraphPort(8, 8);
    ASSERT_NE(mem, nullptr);
    m.QueueSharedTextureDeletion(static_cast<int32_t>(MakeTexture(*mem)));
    // The pick buffer's port is still registered, but without a context it cannot delete anything
    // later. The queue must be emptied now, and doing so must not open that port.
    m.DestroyMemoryGraphPort(mem);
    EXPECT_TRUE(m.GetSharedTextureQueue().empty());
    EXPECT_EQ(picking->GetContext(), nullptr);

    // Opened at its first use, it shares with the group's port of that time,
    // which then is no longer the group's last context.
    mem = m.CreateMemoryGraphPort(8, 8);
    ASSERT_NE(mem, nullptr);
    const GLuint texture = MakeTexture(*mem);
    // The helper makes the port current, which is its first use and opens it. Finding the memory
    // port's texture proves that the new context joined the sharing group at that moment.
    EXPECT_TRUE(IsTextureIn(*picking, texture));
    EXPECT_TRUE(picking->IsOpen());
    m.QueueSharedTextureDeletion(static_cast<int32_t>(texture));
    // Unlike the first time, an open context remains in the group, so the texture lives on and its
    // deletion may wait in the queue until the flush.
    m.DestroyMemoryGraphPort(mem);
    EXPECT_EQ(m.GetSharedTextureQueue(), std::vector<int32_t>{static_cast<int32_t>(texture)});
    m.FlushDeferredDeletions();
    EXPECT_TRUE(m.GetSharedTextureQueue().empty());
    EXPECT_FALSE(IsTextureIn(*picking, texture)) << "deleted through the picking port";
}

// --- A stream shown through the view manager ---------------------------------------------------

TEST(ViewMgr, ALitCubeStreamIsShownByAViewerTheViewManagerSetUp) {
    ZRealStreamFramework fw;
    ASSERT_EQ(ZReadSample(fw, "cube.ivx"), 7);
    CZViewMgr& m = *fw.GetViewMgr();
    ASSERT_EQ(m.GetTrackedCount(), 1);
    ASSERT_EQ(m.GetLightCount(), 2);
    EXPECT_TRUE(m.GetLight(1)->IsKindOf(zcid::kDirectionalLight)) << "the sun after the bulb";

    CZViewer3D viewer;
    ASSERT_GE(viewer.Initialize(false, &fw, &m), 0);
    const int32_t picking = m.GetOtherPortCount();  // the pick buffer's port
    ASSERT_EQ(viewer.AttachMemoryPort(64, 48), 7);
    EXPECT_EQ(m.GetOtherPortCount(), picking + 1);
    m.AddViewer(&viewer);
    m.SetCurrentViewer(&viewer);
    m.ApplyCurrentCamera(&viewer);
    ASSERT_EQ(viewer.GetCamera(), m.GetFirstCamera());
    EXPECT_EQ(m.GetRenderMgr().GetLinkedCameraCount(), 1);
    // Checked before any frame is read back, so the shader is there from setting up the view and
    // not from drawing.
    EXPECT_GT(m.GetRenderMgr().GetShaderInstanceCount(), 0) << "the cube got its shader";

    ZReadBackImage image;
    ASSERT_EQ(viewer.ReadBack(false, false, true, 0, image), 7);
    ASSERT_EQ(image.width, 64);
    auto at = [&](int x, int y) {
        // Three bytes a pixel in rows of 64: the centre (32, 24) starts at (24 × 64 + 32) × 3 =
        // 4704. A row takes 192 bytes, a multiple of four, so even four-byte row alignment would
        // add no padding.
        const uint8_t* p = image.pixels + (static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const CZColor bg = zsamples::ZCubeSample::kBackground;
    const std::array<int, 3> corner = at(1, 1);
    // Two levels of tolerance allow for the rounding of the colour to eight bits.
    EXPECT_NEAR(corner[0], bg.r * 255.0f, 2);
    EXPECT_NEAR(corner[1], bg.g * 255.0f, 2);
    EXPECT_NEAR(corner[2], bg.b * 255.0f, 2);
    const std::array<int, 3> centre = at(32, 24);
    EXPECT_GT(
        std::abs(centre[0] - corner[0]) + std::abs(centre[1] - corner[1]) + std::abs(centre[2] - corner[2]),
        30)
        << "the cube covers the centre";

    // Here the viewer is declared after the framework and is destroyed first, the reverse of the
    // fixture. It must leave the manager before the end of the test, or the framework's teardown
    // would ask a viewer that no longer exists.
    viewer.DetachMemoryPort();
    m.RemoveViewer(&viewer);
    EXPECT_EQ(m.GetOtherPortCount(), picking);
}

// Shapes let go of their display lists when their world goes, usually while
// no context is current (a hover pick releases its port's): the lists are
// queued for the view's sharing group and deleted at the next tick.
TEST(ViewMgr, DisplayListsOfAWorldUnloadedAfterAHoverPickAreDeletedAtTheNextTick) {
    ZRealStreamFramework fw;
    ASSERT_EQ(ZReadSample(fw, "cube.ivx"), 7);
    CZViewMgr& m = *fw.GetViewMgr();
    CZViewer3D viewer;
    ASSERT_GE(viewer.Initialize(false, &fw, &m), 0);
    ASSERT_EQ(viewer.AttachMemoryPort(64, 48), 7);
    m.AddViewer(&viewer);
    m.SetCurrentViewer(&viewer);
    m.ApplyCurrentCamera(&viewer);
    ZReadBackImage image;
    // The first frame builds the arrays, the second puts them in lists.
    ASSERT_EQ(viewer.ReadBack(false, false, true, 0, image), 7);
    ASSERT_EQ(viewer.ReadBack(false, false, true, 0, image), 7);
    std::vector<GLuint> lists;
    CZWorld* world = fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    // The list names have to be collected now, because the shapes that know them go with the
    // world. Objects of other kinds fail the cast and are skipped, and so are shaders that have no
    // list.
    for (int32_t i = 0; i < world->GetObjects().GetCount(); ++i) {
        auto* shape = dynamic_cast<CZShape*>(world->GetObjects()[i]);
        for (int32_t k = 0; shape && k < shape->GetShaderCount(); ++k)
            if (auto* g = dynamic_cast<CZGouraudShader_HW*>(shape->GetShader(k)); g && g->GetDisplayList())
                lists.push_back(static_cast<GLuint>(g->GetDisplayList()));
    }
    ASSERT_FALSE(lists.empty()) << "the cube was drawn through a display list";

    viewer.Pick(false, true, 1, 32, 24, 1, 1);
    // A precondition of the test: with a context current the shapes could delete their lists on
    // the spot, and the queue would not be put to use.
    ASSERT_EQ(CZGLContext::Current(), nullptr) << "the pick leaves no context current";
    fw.UnloadWorld(0);
    fw.GetScheduler()->OnTimerTick(0.05f, true);
    EXPECT_TRUE(m.GetSharedDisplayListQueue().empty());
    ASSERT_EQ(viewer.GetPort()->MakeCurrent(), 7);
    // The empty queue alone would not prove much, as entries might have been dropped. Asking
    // OpenGL needs a context of the same group, which is why the viewer's port was made current
    // first.
    for (GLuint list : lists) EXPECT_FALSE(glIsList(list)) << "list " << list;
    ASSERT_EQ(zr::kOk, viewer.GetPort()->ReleaseCurrent());
    viewer.DetachMemoryPort();
    m.RemoveViewer(&viewer);
}

// A cube of side 1 turned 45 degrees about +y, seen face-on along -z by an
// orthographic camera (view height 4 on a 64 × 48 port: 12 pixels a unit),
// flat-shaded (one normal a face), lit by one white directional light
// shining along (-0.6, 0, -0.8). The
// material is pure diffuse, so each face shows diffuse × cos(angle between
// its normal and the light): the face turned left (normal (-s, 0, s),
// s = sqrt(1/2)) 0.2 s, the face turned right 1.4 s.
constexpr CZColor kLitCubeDiffuse{0.9f, 0.6f, 0.3f, 1.0f};
// The three channels differ, here as in the diffuse colour, so a swap of red and blue in the
// picture would be noticed.
constexpr CZColor kLitCubeBackground{0.1f, 0.2f, 0.3f, 1.0f};

// The scene built in the product's framework and saved by the browser
// writer into the folder: the stream's bytes.
std::vector<uint8_t> WriteLitCubeStream(const std::string& folder) {
    ZStreamFramework fw;
    CZWorld* world = fw.AddEmptyWorld();
    const int32_t w = world->GetWorldIndex();
    fw.universe.SetCurrentWorldIndex(w);
    // Makes a pose for one object and adds it to the world as a property of its own. A turn of
    // zero leaves the orientation as created.
    auto pose = [&](const CZVector3& at, float yTurn) {
        auto* p = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
        p->SetPosition(at);
        if (yTurn != 0.0f) {
            CZOrientation o;
            o.SetFromAxisAngle(CZVector3{0, 1, 0}, yTurn);
            p->SetOrientation(o);
        }
        fw.AddPropertyToWorld(p, w);
        return p;
    };
    world->SetKS(pose({0, 0, 0}, 0));
    CZEntity* composite = fw.CreateDataMap(CZCompositeGeom::kClassID);
    fw.AddDataMapToWorld(composite, w);
    world->SetCompositeGeom(composite);

    auto* mesh = dynamic_cast<CZMeshCube*>(fw.CreateDataMap(CZMeshCube::kClassID));
    mesh->SetNormalMode(CZMeshSurface::kNormalsFlat);
    fw.AddDataMapToWorld(mesh, w);
    auto* material = dynamic_cast<CZMaterial*>(fw.CreateProperty(CZMaterial::kClassID));
    material->SetName("Clay");
    material->SetExplicitColors(true);
    material->SetColor(CZMaterial::kMainColor, 0, kLitCubeDiffuse);
    // With ambient, specular and emission black, the lighting equation is reduced to its diffuse
    // term, which is what lets the test predict the pixels by hand.
    material->SetColor(CZMaterial::kAmbient, 0, CZColor(0, 0, 0, 1));
    material->SetColor(CZMaterial::kSpecular, 0, CZColor(0, 0, 0, 1));
    material->SetColor(CZMaterial::kEmission, 0, CZColor(0, 0, 0, 1));
    fw.AddPropertyToWorld(material, w);
    // Gives the object its pose, adds it to the world and then hangs it into the scene tree, in
    // that order. Being generic, it returns the concrete type, so the caller can go on with shape,
    // camera or light setters.
    auto object = [&](auto* o, CZFullKS* p) {
        o->SetKS(p);
        fw.AddObject(o, w);
        EXPECT_EQ(zr::kOk, world->AppendChild(o));
        return o;
    };
    // 0.785398 is a quarter of pi, the 45 degrees that put one vertical edge in the middle of the
    // picture with a face on either side.
    auto* shape =
        object(dynamic_cast<CZShape*>(fw.CreateObject(CZShape::kClassID)), pose({0, 0, 0}, 0.785398f));
    shape->SetGeometry(mesh);
    shape->SetMaterial(material, false);
    auto* camera = object(dynamic_cast<CZCamera*>(fw.CreateObject(CZCamera::kClassID)), pose({0, 0, 10}, 0));
    camera->SetOrthographic(true);
    camera->SetViewHeight(4.0f);
    // Turned by 45 degrees, the cube reaches about 0.71 towards the camera and away from it, so
    // seen from z = 10 it lies between depths of about 9.3 and 10.7, well within 1 to 100.
    camera->SetNear(1.0f);
    camera->SetFar(100.0f);
    camera->SetRenderStyle(2);
    camera->SetBackgroundColor(kLitCubeBackground);
    // Turning -z by asin(0.6) about +y gives (-0.6, 0, -0.8).
    auto* sun = object(dynamic_cast<CZDirectionalLight*>(fw.CreateObject(CZDirectionalLight::kClassID)),
                       pose({0, 5, 0}, std::asin(0.6f)));
    sun->SetAmbientColorValue(CZColor(0, 0, 0, 1));
    sun->SetDiffuseColorValue(CZColor(1, 1, 1, 1));
    sun->SetIntensity(1.0f);
    sun->SetOn(true);

    CZWriterZWS_Browser writer(folder);
    writer.SetFramework(&fw);
    const int32_t r = writer.SaveToFile("litcube.ivx", 1, true, 0, 0);
    writer.ClearFramework();
    EXPECT_EQ(r, 7);
    // Read in binary so that no byte is altered. If the file is missing the result is empty, which
    // the caller checks; a function that returns a value cannot use the fatal assertions itself.
    std::ifstream file(folder + "/litcube.ivx", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ViewMgr, AWrittenLitCubeReadIntoAFrameworkShowsTheLightingEquationsFaceColours) {
    // An array and not a pointer to a literal, since mkdtemp writes the final name over the six
    // X's.
    char dir[] = "/tmp/viewmgr_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::vector<uint8_t> bytes = WriteLitCubeStream(dir);
    // The stream is in memory by now. Removing the folder before the check keeps a failed save
    // from leaving it behind.
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(bytes.empty());

    ZRealStreamFramework fw;
    CZReaderZWS reader;
    ASSERT_EQ(zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code, 7);
    CZViewMgr& m = *fw.GetViewMgr();
    ASSERT_EQ(m.GetTrackedCount(), 1);
    ASSERT_EQ(m.GetLightCount(), 1);

    CZViewer3D viewer;
    ASSERT_GE(viewer.Initialize(false, &fw, &m), 0);
    ASSERT_EQ(viewer.AttachMemoryPort(64, 48), 7);
    m.AddViewer(&viewer);
    m.SetCurrentViewer(&viewer);
    m.ApplyCurrentCamera(&viewer);
    ZReadBackImage image;
    ASSERT_EQ(viewer.ReadBack(false, false, true, 0, image), 7);
    ASSERT_EQ(image.width, 64);
    auto at = [&](int x, int y) {
        const uint8_t* p = image.pixels + (static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The factor is the cosine from the lighting equation, or 1 for a colour that is not lit. The
    // tolerance of three levels covers rounding and small errors in the normals.
    auto expectColour = [&](int x, int y, const CZColor& c, float f, const char* what) {
        const std::array<int, 3> got = at(x, y);
        EXPECT_NEAR(got[0], c.r * f * 255.0f, 3) << what;
        EXPECT_NEAR(got[1], c.g * f * 255.0f, 3) << what;
        EXPECT_NEAR(got[2], c.b * f * 255.0f, 3) << what;
    };
    const float s = std::sqrt(0.5f);
    expectColour(2, 2, kLitCubeBackground, 1.0f, "background");
    // Towards the light is (0.6, 0, 0.8), so the cosine is 0.8 s - 0.6 s = 0.2 s, about 0.141, and
    // red becomes 0.9 × 0.141 × 255, about 32. At 12 pixels a unit the cube spans columns 24 to 40
    // or so, which puts column 27 on the left face.
    expectColour(27, 24, kLitCubeDiffuse, 0.2f * s, "the face turned left");
    // Here the two parts add up to 1.4 s, about 0.99, so red comes to about 227. The cosine stays
    // below 1 and nothing is clamped.
    expectColour(37, 24, kLitCubeDiffuse, 1.4f * s, "the face turned right");

    viewer.DetachMemoryPort();
    m.RemoveViewer(&viewer);
}

}  // namespace view_mgr_test
