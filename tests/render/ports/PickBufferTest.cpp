// Picking through OpenGL selection on OSMesa: the nearest hit against a
// colour-ID render of the same view, records of several names, objects that
// are hidden or not pickable, two worlds, an overflowing selection buffer
// and the processor gizmo.
#include "render/ports/PickBuffer.h"

#include "foundation/runtime/Result.h"
#include "render/ports/GraphPortPicking_OGL.h"
#include "scene/processing/Processor.h"
#include "tests/render/ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace pick_buffer_test {

// View services that also hold the framework's pick buffer.
class ZPickServices : public ZTestViewerServices {
public:
    CZPickBuffer* GetPickBuffer() override { return hasBuffer ? &buffer : nullptr; }

    CZPickBuffer buffer;
    bool hasBuffer = true;
};

// The viewer scene on a 64 × 48 memory port, its services holding a pick
// buffer attached as the view manager attaches it; on the product
// framework, or on it with the one role a test fakes.
template <class Framework = ZStreamFramework>
struct ZPickSceneOf : ZViewerSceneOf<Framework> {
    using Base = ZViewerSceneOf<Framework>;
    using Base::camera, Base::framework, Base::services, Base::viewer;
    ZPickSceneOf() {
        EXPECT_EQ(zr::kOk, viewer.Initialize(false, &framework, &pick));
        attached = pick.buffer.Attach(&framework, &pick);
        camera.SetRenderStyle(1);
    }
    ~ZPickSceneOf() {
        viewer.DetachMemoryPort();
        pick.buffer.Detach();
        EXPECT_EQ(zr::kOk, viewer.Initialize(false, &framework, &services));
    }
    bool Open() {
        if (viewer.AttachMemoryPort(64, 48) != 7) return false;
        viewer.SetCamera(&camera);
        return true;
    }
    // The window pixel (x right, y up) a world point projects to.
    std::array<int32_t, 2> Pixel(float x, float y, float z) {
        CZVector3 w;
        EXPECT_TRUE(camera.ProjectPointOnPort(CZVector3(x, y, z), *viewer.GetPort(), w));
        return {static_cast<int32_t>(w.x), static_cast<int32_t>(w.y)};
    }
    // A pick of w × h pixels centred on a window pixel given y up.
    void PickAt(std::array<int32_t, 2> p, int32_t size = 1, int32_t passMode = 1, bool hostInput = false) {
        viewer.Pick(false, hostInput, passMode, p[0], 47 - p[1], size, size);
    }
    std::vector<CZEntity*> Picked() {
        std::vector<CZEntity*> out;
        if (const CZEntityPtrFArray* list = viewer.GetPickedEntities())
            for (CZEntity* e : *list) out.push_back(e);
        return out;
    }

    ZPickServices pick;
    CZGraphPortPicking_OGL* attached = nullptr;
};
using ZPickScene = ZPickSceneOf<>;

void SetColor(CZMaterial& m, float r, float g, float b) {
    m.SetMainColorRGB(CZColor(r, g, b, 1));
}

// Draws a square of side 1 in the z = 0 plane under an extra name.
class ZTwoNameShader : public IZShapeShader {
public:
    void Render(CZShape*, CZDrawContext*, IZGraphPort* port) override {
        auto* p = dynamic_cast<IZGraphPort3D*>(port);
        if (!p) return;
        p->PushPickName(77);
        Square(*p, 0, 0, 0.5f);
        p->PopPickName();
    }
    void SetGeometry(CZEntity*) override {}
    void SetStateByte(uint8_t) override {}
    static void Square(IZGraphPort3D& p, float x, float y, float half) {
        p.BeginQuads();
        const float v[4][3] = {{x - half, y - half, 0},
                               {x + half, y - half, 0},
                               {x + half, y + half, 0},
                               {x - half, y + half, 0}};
        for (const auto& q : v) p.Vertex(q);
        p.End();
    }
};

// Draws `count` tiny squares at the origin, each under a name of its own
// below a common one: five words of hit record each.
class ZManyNameShader : public IZShapeShader {
public:
    explicit ZManyNameShader(int count) : m_count(count) {}
    void Render(CZShape*, CZDrawContext*, IZGraphPort* port) override {
        auto* p = dynamic_cast<IZGraphPort3D*>(port);
        if (!p) return;
        p->PushPickName(1);
        for (int i = 0; i < m_count; ++i) {
            p->LoadPickName(i + 1);
            ZTwoNameShader::Square(*p, 0, 0, 0.1f);
        }
        p->PopPickName();
    }
    void SetGeometry(CZEntity*) override {}
    void SetStateByte(uint8_t) override {}

private:
    int m_count;
};

// An interactive processor whose gizmo is a square at z = 5.
class ZSquareGizmo : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(9062, CZProcessor)
    int32_t Evaluate() override { return 7; }
    bool IsInteractive() const override { return interactive; }
    void DrawGizmo(CZDrawContext*, IZGraphPort* drawPort) override {
        auto* p = dynamic_cast<IZGraphPort3D*>(drawPort);
        if (!p) return;
        p->PushMatrix();
        p->Translate(0, 0, 5);
        ZTwoNameShader::Square(*p, 0, 0, 0.25f);
        p->PopMatrix();
    }
    bool interactive = true;
};

TEST(PickBuffer, TheNearerOfTwoOverlappingBoxesWinsInEitherOrderAsTheColourIdRenderShows) {
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        ZPickScene s;
        ASSERT_NE(s.attached, nullptr);
        ZTestShapeParts far(true), near(true);
        SetColor(far.material, 1, 0, 0);
        SetColor(near.material, 0, 1, 0);
        far.pose.SetPositionXYZ(0, 0, 0);
        near.pose.SetPositionXYZ(0.3f, 0, 2);
        CZShape* first = order == 0 ? &far.shape : &near.shape;
        CZShape* second = order == 0 ? &near.shape : &far.shape;
        s.Add(*first);
        s.Add(*second);
        ASSERT_TRUE(s.Open());

        // The colour-ID frame: each box in its own flat colour, depth-tested.
        ZReadBackImage image;
        ASSERT_EQ(s.viewer.ReadBack(false, false, true, 0, image), 7);
        const auto idAt = [&](std::array<int32_t, 2> p) -> CZEntity* {
            const uint8_t* c =
                image.pixels + (static_cast<size_t>(p[1]) * 64 + static_cast<size_t>(p[0])) * 3;
            if (c[0] > 200 && c[1] < 50) return &far.shape;
            if (c[1] > 200 && c[0] < 50) return &near.shape;
            return nullptr;
        };
        const float xs[] = {-0.4f, 0.1f, 0.7f, 1.6f};  // far only, both, near only, neither
        std::vector<CZEntity*> fromColour;
        for (float x : xs) {
            const auto pixel = s.Pixel(x, 0.1f, 0.5f);
            CZEntity* expected = idAt(pixel);
            fromColour.push_back(expected);
            s.PickAt(pixel);
            EXPECT_EQ(s.viewer.GetNearestPickHit(), expected) << "at x " << x;
        }
        EXPECT_EQ(fromColour, (std::vector<CZEntity*>{&far.shape, &near.shape, &near.shape, nullptr}));

        // Where both lie under the pointer the list holds both in drawing order.
        s.PickAt(s.Pixel(0.1f, 0.1f, 0.5f), 4);
        EXPECT_EQ(s.Picked(), (std::vector<CZEntity*>{first, second}));
        EXPECT_EQ(s.pick.buffer.GetHitCount(), 2);
        EXPECT_TRUE(far.shape.GetBool(CZObject::kDrawn)) << "the drawn bit follows the pick's test";
        EXPECT_EQ(s.pick.drawingViewer, nullptr) << "the drawing viewer is set only during the pick";
    }
}

TEST(PickBuffer, NamesAreIndicesIntoThePicksTableAndMapBackToEntities) {
    ZPickScene s;
    ZTestShapeParts a(true), b(true);
    b.pose.SetPositionXYZ(0, 0, 2);
    s.Add(a.shape);
    s.Add(b.shape);
    ASSERT_TRUE(s.Open());
    s.PickAt(s.Pixel(0, 0, 0), 4);
    ASSERT_EQ(s.pick.buffer.GetHitCount(), 2);
    const auto records = s.pick.buffer.GetSelectionBuffer();
    // Two single-name records: 1 for the first object drawn, 2 for the second.
    EXPECT_EQ(records[0], 1u);
    EXPECT_EQ(records[3], 1u);
    EXPECT_EQ(records[4], 1u);
    EXPECT_EQ(records[7], 2u);
    EXPECT_EQ(s.pick.buffer.GetNamedEntity(1), &a.shape);
    EXPECT_EQ(s.pick.buffer.GetNamedEntity(2), &b.shape);
    EXPECT_EQ(s.pick.buffer.GetNamedEntity(0), nullptr);
    EXPECT_EQ(s.pick.buffer.GetNamedEntity(3), nullptr);
    EXPECT_LT(records[5], records[1]) << "the nearer box has the smaller minimum depth";
}

TEST(PickBuffer, RecordsOfSeveralNamesAreSkippedByTheListAndTheNearestHit) {
    ZPickScene s;
    ZTestShapeParts far(true), near(false);
    ZTwoNameShader twoNames;
    near.shape.SetShader(0, &twoNames);
    near.pose.SetPositionXYZ(0, 0, 3);
    s.Add(near.shape);
    s.Add(far.shape);
    ASSERT_TRUE(s.Open());
    s.PickAt(s.Pixel(0, 0, 0), 4);
    ASSERT_EQ(s.pick.buffer.GetHitCount(), 2);
    const auto records = s.pick.buffer.GetSelectionBuffer();
    ASSERT_EQ(records[0], 2u) << "the near square's record has its own name and the shader's";
    EXPECT_EQ(s.pick.buffer.GetNamedEntity(records[3]), &near.shape);
    EXPECT_EQ(records[4], 77u);
    EXPECT_EQ(records[5], 1u);
    EXPECT_EQ(s.pick.buffer.GetNamedEntity(records[8]), &far.shape);
    EXPECT_LT(records[1], records[6]) << "the skipped record is the nearer one";
    EXPECT_EQ(s.viewer.GetNearestPickHit(), &far.shape);
    EXPECT_EQ(s.Picked(), std::vector<CZEntity*>{&far.shape});
    near.shape.SetShader(0, &near.shader);
}

TEST(PickBuffer, ControlPointNamesStayAsTheGeometryWritesThem) {
    ZPickScene s;
    ZTestShapeParts box(true);
    box.geometry.SetStreamAddress(0x4321);
    box.geometry.MarkParam(zparam::kAny, 0);
    s.Add(box.shape);
    ASSERT_TRUE(s.Open());
    s.camera.GetDrawContext()->displayFlags |= CZViewer3D::kControlPoints;
    // A corner of the top face, in the control-point pass mode.
    s.PickAt(s.Pixel(0.5f, 0.5f, 0.5f), 6, 2);
    ASSERT_GT(s.pick.buffer.GetHitCount(), 0);
    const auto records = s.pick.buffer.GetSelectionBuffer();
    int controlPoints = 0;
    size_t at = 0;
    for (int32_t i = 0; i < s.pick.buffer.GetHitCount(); ++i) {
        const uint32_t n = records[at];
        if (n == 3) {
            ++controlPoints;
            EXPECT_EQ(s.pick.buffer.GetNamedEntity(records[at + 3]), &box.shape);
            EXPECT_EQ(records[at + 4], 0x4321u);
            EXPECT_LT(records[at + 5], 24u) << "a vertex index";
        }
        at += n + 3;
    }
    EXPECT_GT(controlPoints, 0);
    EXPECT_EQ(s.viewer.GetNearestPickHit(), &box.shape) << "the shape's own record";
    s.camera.GetDrawContext()->displayFlags &= ~CZViewer3D::kControlPoints;
}

TEST(PickBuffer, HiddenObjectsAreNeverHitAndUnpickableOnesOnlyWithEditingAids) {
    ZPickScene s;
    ZTestShapeParts hidden(true), unpickable(true), plain(true);
    hidden.pose.SetPositionXYZ(0, 0, 4);
    unpickable.pose.SetPositionXYZ(0, 0, 2);
    hidden.shape.SetBool(CZObject::kVisible, false);
    unpickable.shape.SetBool(CZObject::kPickable, false);
    s.Add(hidden.shape);
    s.Add(unpickable.shape);
    s.Add(plain.shape);
    ASSERT_TRUE(s.Open());
    const auto centre = s.Pixel(0, 0, 0);
    s.PickAt(centre, 4);
    EXPECT_EQ(s.Picked(), std::vector<CZEntity*>{&plain.shape});
    EXPECT_FALSE(hidden.shape.GetBool(CZObject::kDrawn));
    s.PickAt(centre, 4, 1, true);  // the host-input flag gives editing aids
    EXPECT_EQ(s.Picked(), (std::vector<CZEntity*>{&unpickable.shape, &plain.shape}));
    EXPECT_EQ(s.viewer.GetNearestPickHit(), &unpickable.shape);
}

TEST(PickBuffer, AUniverseOfTwoWorldsYieldsNoHits) {
    ZPickScene s;
    ZTestShapeParts box(true);
    s.Add(box.shape);
    ASSERT_TRUE(s.Open());
    s.PickAt(s.Pixel(0, 0, 0), 4);
    ASSERT_EQ(s.pick.buffer.GetHitCount(), 1);
    CZWorld second;
    s.universe.AddWorld(&second);
    s.PickAt(s.Pixel(0, 0, 0), 4);
    EXPECT_EQ(s.pick.buffer.GetHitCount(), 0);
    EXPECT_EQ(s.viewer.GetNearestPickHit(), nullptr);
    EXPECT_TRUE(s.Picked().empty());
    s.universe.RemoveWorld(&second);
}

TEST(PickBuffer, AnOverflowingSelectionBufferLeavesNoHitsAtAll) {
    for (int squares : {1500, 1700}) {  // 7500 and 8500 words of records
        SCOPED_TRACE(squares);
        ZPickScene s;
        ZTestShapeParts many(false), box(true);
        ZManyNameShader shader(squares);
        many.shape.SetShader(0, &shader);
        box.pose.SetPositionXYZ(0, 0, 3);
        s.Add(many.shape);
        s.Add(box.shape);
        ASSERT_TRUE(s.Open());
        s.PickAt(s.Pixel(0, 0, 0), 4);
        if (squares == 1500) {
            EXPECT_EQ(s.pick.buffer.GetHitCount(), squares + 1);
            EXPECT_EQ(s.viewer.GetNearestPickHit(), &box.shape);
        } else {
            EXPECT_EQ(s.pick.buffer.GetHitCount(), 0) << "no partial list";
            EXPECT_EQ(s.viewer.GetNearestPickHit(), nullptr);
            EXPECT_TRUE(s.Picked().empty());
        }
        many.shape.SetShader(0, &many.shader);
    }
}

TEST(PickBuffer, TheManipulatedProcessorsGizmoIsPickedUnderItsOwnName) {
    ZPickSceneOf<ZFakeRoleFramework<ZFakeSchedulerServices>> s;  // the processor the user drives
    ZTestShapeParts box(true);
    ZSquareGizmo gizmo;
    s.Add(box.shape);
    ASSERT_TRUE(s.Open());
    s.framework.fake.interactiveProcessor = &gizmo;
    s.PickAt(s.Pixel(0, 0, 0), 4);
    EXPECT_EQ(s.Picked(), (std::vector<CZEntity*>{&gizmo, &box.shape})) << "the gizmo is drawn first";
    EXPECT_EQ(s.viewer.GetNearestPickHit(), &gizmo);
    gizmo.interactive = false;
    s.PickAt(s.Pixel(0, 0, 0), 4);
    EXPECT_EQ(s.Picked(), std::vector<CZEntity*>{&box.shape})
        << "only a processor that says it is interactive";
    s.framework.fake.interactiveProcessor = nullptr;
}

// The hits of a pick name entities by address: a pick that cannot draw
// (the stream had no camera) must not answer the last scene's hits, whose
// entities may be gone by then.
TEST(PickBuffer, WithoutACameraAPickLeavesNoHitsAndWithoutAPickBufferThereAreNone) {
    ZPickScene s;
    ZTestShapeParts box(true);
    s.Add(box.shape);
    ASSERT_TRUE(s.Open());
    s.PickAt(s.Pixel(0, 0, 0), 4);
    ASSERT_EQ(s.viewer.GetNearestPickHit(), &box.shape);
    s.viewer.SetCamera(nullptr);
    s.PickAt(s.Pixel(0, 0, 0), 4);
    EXPECT_EQ(s.viewer.GetNearestPickHit(), nullptr);
    EXPECT_TRUE(s.Picked().empty());
    EXPECT_EQ(s.pick.buffer.GetNamedEntity(1), nullptr) << "the last pick's names are forgotten";

    s.viewer.SetCamera(&s.camera);
    s.PickAt(s.Pixel(0, 0, 0), 4);
    ASSERT_EQ(s.viewer.GetNearestPickHit(), &box.shape);
    s.pick.hasBuffer = false;
    s.PickAt({0, 0}, 4);
    EXPECT_EQ(s.viewer.GetNearestPickHit(), nullptr);
    EXPECT_EQ(s.viewer.GetPickedEntities(), nullptr);
    s.pick.hasBuffer = true;
    EXPECT_EQ(s.viewer.GetNearestPickHit(), &box.shape) << "a viewer without the buffer leaves it as it was";
}

TEST(PickBuffer, AttachTakesAPickingPortFromTheViewManagerAndDetachGivesItBack) {
    ZPickServices services;
    ZStreamFramework framework;
    CZPickBuffer buffer;
    CZGraphPortPicking_OGL* port = buffer.Attach(&framework, &services);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(buffer.GetPort(), port);
    EXPECT_EQ(port->GetPortKind(), 6);
    buffer.Detach();
    EXPECT_EQ(buffer.GetPort(), nullptr);
    EXPECT_EQ(services.releasedPick, std::vector<CZGraphPortPicking_OGL*>{port});
    // Without a port a pick draws nothing and leaves no hits.
    ZViewerScene s;
    buffer.Pick(&s.viewer, s.camera.GetDrawContext(), 0, 0, 4, 4);
    EXPECT_EQ(buffer.GetHitCount(), 0);
    EXPECT_TRUE(buffer.GetEntities().IsEmpty());
}

}  // namespace pick_buffer_test
