/*
 * Sends a complete universe body through the persister with the geometry classes registered, once
 * as a round trip and once to look up addresses in the lists that reading fills. Each test uses
 * two frameworks: the first builds the scene and its bytes, the second reads them, so what is
 * found in the second came from the stream. The lists outlive the read until ClearAll, so its
 * place in each test matters.
 */
#include "scene/stream/InterfacePersister.h"

#include <gtest/gtest.h>

#include "geometry/CompositeGeom.h"
#include "geometry/GeometryClasses.h"
#include "geometry/MeshSurface.h"
#include "tests/scene/PersisterTestSupport.h"

// Reading a universe body needs the geometry layer: every world and
// composite object carries a composite geometry, every shape a geometry.
namespace {
using namespace zpersist_test;
using P = CZInterfacePersister;

// The framework takes this function in its constructor, so the factory knows the geometry classes
// before any scene is built or read.
void RegisterGeometry(CZEntityFactory& f) {
    ZRegisterGeometryClasses(f);
}

// Works on a copy of the options and replaces just the two geometry hooks. The hooks capture
// nothing and create through the framework passed to them, so the data maps belong to whichever
// framework builds the scene.
SceneOptions WithGeometry(SceneOptions o = {}) {
    o.makeGeometry = [](CZStreamTestFramework& fw) { return fw.CreateDataMap(CZMeshSurface::kClassID); };
    o.makeCompositeGeometry = [](CZStreamTestFramework& fw) {
        return fw.CreateDataMap(CZCompositeGeom::kClassID);
    };
    return o;
}

struct GeometryFramework : CZStreamTestFramework {
    GeometryFramework() : CZStreamTestFramework(RegisterGeometry) {}
};

}  // namespace

TEST(InterfacePersister, ReplaceReadsAHandBuiltBodyIntoANewWorldAndWritesItBackUnchanged) {
    GeometryFramework source;
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()));

    GeometryFramework fw;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(r.stream.BytesRemaining(), 0);
    EXPECT_EQ(fw.persister.GetMode(), 0);
    ASSERT_EQ(fw.universe.GetWorldCount(), 1);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetProperties().GetCount(), 5);
    EXPECT_EQ(world->GetObjects().GetCount(), 3);
    // Data map 0 is the world's composite geometry and data map 1 the chair's mesh, as the pointer
    // checks below confirm.
    EXPECT_EQ(world->GetDataMaps().GetCount(), 2);
    ASSERT_EQ(world->GetChildCount(), 3);
    EXPECT_EQ(world->GetCompositeGeomEntity(), world->GetDataMaps()[0]);
    auto* shape = dynamic_cast<CZShape*>(ChildNamed(world, "Chair"));
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->GetMaterial(), nullptr);
    EXPECT_STREQ(shape->GetMaterial()->GetNameText(), "Oak");
    EXPECT_EQ(shape->GetGeometry(), world->GetDataMaps()[1]);
    ASSERT_NE(shape->GetKS(), nullptr);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(shape->GetKS()->GetPosition(), (CZVector3{3.0f, 6.0f, -3.0f}));
    auto* light = dynamic_cast<CZPointLight*>(ChildNamed(world, "Lamp"));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->GetKS(), nullptr);
    EXPECT_EQ(light->GetKS()->GetPosition(), (CZVector3{2.0f, 4.0f, -2.0f}));
    EXPECT_EQ(light->GetKS()->GetWorldIndex(), 0);
    EXPECT_NE(dynamic_cast<CZCamera*>(ChildNamed(world, "Cam")), nullptr);
    EXPECT_EQ(light->GetWorldIndex(), 0);
    ASSERT_NE(world->GetKS(), nullptr);
    EXPECT_EQ(world->GetKS()->GetPosition(), (CZVector3{0.0f, 0.0f, 0.0f}));
    EXPECT_STREQ(world->GetProperties()[0]->GetNameText(), "Oak");
    EXPECT_EQ(fw.webParamModes, std::vector<int32_t>{1}) << "the web block is told the Replace mode";
    EXPECT_EQ(fw.selectionInfoRequests, 0) << "a 5.0.7 stream needs no selection info";
    EXPECT_EQ(fw.geometryRegenerations, 1);
    // Dropping the lists of the read first means the write below cannot lean on them.
    fw.persister.ClearAll();

    CZOMemoryStream again;
    SetContext(again);
    ASSERT_EQ(fw.persister.WriteUniverse(again), 7);
    // Comparing whole bodies also catches a changed order or a lost field that none of the checks
    // above looks at.
    EXPECT_EQ(again.Bytes(), body);
}

TEST(InterfacePersister, AddressesResolveThroughTheListsOfTheWorldBeingRead) {
    GeometryFramework source;
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()));
    GeometryFramework fw;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    // After Replace the lists stay until the section reader clears them.
    CZWorld* world = fw.universe.GetWorld(0);
    struct Case {
        int32_t world, category, index;
        CZEntity* expected;
    };
    // Category 0 selects objects, 1 properties and 3 data maps, while 14 with index 65534 is the
    // world itself. Null is expected just past the end of a list (property 5 of five, data map 2
    // of two), for world 1 when one world exists, and for category 2 outside world 4093.
    const Case cases[] = {
        {4093, 2, 0, fw.clock},
        {0, 1, 0, world->GetProperties()[0]},
        {0, 1, 4, world->GetProperties()[4]},
        {0, 1, 5, nullptr},
        {0, 0, 2, world->GetObjects()[2]},
        {1, 0, 2, nullptr},
        {0, 4, 0, nullptr},
        {0, 14, 65534, world},
        {0, 3, 1, world->GetDataMaps()[1]},
        {0, 3, 2, nullptr},
        {0, 2, 0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw.persister.ResolveAddressParts(c.world, c.category, c.index), c.expected)
            << c.world << "/" << c.category << "/" << c.index;
    // An address packs the world above bit 20, the category in bits 16 to 19 and the index in the
    // low 16 bits. 4093 is 0xFFD, so with category 2 and index 0 it becomes 0xFFD20000, or
    // -3014656 as a signed number.
    EXPECT_EQ(fw.persister.ResolveAddress(0xFFD20000u), fw.clock);
    EXPECT_EQ(static_cast<int32_t>(P::MakeAddress(4093, 2, 0)), -3014656);

    // References: -1 and unresolved addresses fail with -4; the kind is checked.
    ZByteBuilder refs;
    // Each read below uses up one entry, including the reads that fail. The clock's address is
    // therefore written twice, once for the wrong kind and once for the right one.
    I32(refs, -1);
    I32(refs, static_cast<int32_t>(P::MakeAddress(0, 4, 0)));
    I32(refs, -3014656);
    I32(refs, -3014656);
    Reading rr(refs.Bytes());
    // Starts as a valid pointer so that the null check proves a failed read resets it.
    CZEntity* out = world;
    EXPECT_EQ(fw.ReadReference(rr.stream, 4, out), -4);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fw.ReadReference(rr.stream, 4, out), -4);
    EXPECT_EQ(fw.ReadReference(rr.stream, 50, out), -4) << "the clock is no material";
    EXPECT_EQ(fw.ReadReference(rr.stream, 59, out), 7);
    EXPECT_EQ(out, fw.clock);

    // Property 0 resolved before this call, so the null below shows that the lists are gone.
    fw.persister.ClearAll();
    EXPECT_EQ(fw.persister.ResolveAddressParts(0, 1, 0), nullptr);
    EXPECT_EQ(fw.persister.ResolveAddressParts(4093, 2, 0), fw.clock) << "the clock resolves in every state";
}
