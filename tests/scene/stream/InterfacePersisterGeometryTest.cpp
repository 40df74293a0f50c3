/*
 * Feeds universe bodies, mostly built by hand from a scene, to the persister and checks what ends
 * up in the framework's universe for four ways of reading: replace, merge, substitution and
 * attach. Most tests build a scene in a source framework, turn it into bytes, then read those into
 * a second framework whose counters and recorded calls are compared with expected values.
 * MergeFixture holds both frameworks for the tests that need a scene already in place, and
 * TestRequester plays the party that names an attach target. The last test takes a stored stream
 * through the whole download reader instead. A result of 7 means success throughout, while -1 and
 * -4 are failures.
 */
#include "foundation/runtime/Result.h"
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/ReaderZWS.h"
#include "tests/TestPaths.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/stream/PersisterTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace interface_persister_geometry_test {

// Reading a universe body needs the geometry layer: every world and
// composite object carries a composite geometry, every shape a geometry.
using namespace zpersist_test;
using P = CZInterfacePersister;

// Round trip: the body is read into an empty framework, inspected, and written again. The final
// byte comparison catches a lost, reordered or altered field that the individual checks do not
// look at.
TEST(InterfacePersister, ReplaceReadsAHandBuiltBodyIntoANewWorldAndWritesItBackUnchanged) {
    GeometryFramework source;
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()));

    GeometryFramework fw;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    // Both counts must reach zero: the stream has no bytes left over, and the framework's own
    // account of the universe's length agrees with what was consumed.
    EXPECT_EQ(r.stream.BytesRemaining(), 0);
    EXPECT_EQ(fw.universeBytesLeft, 0);
    EXPECT_EQ(fw.persister.GetMode(), 0);
    ASSERT_EQ(fw.universe.GetWorldCount(), 1);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetProperties().GetCount(), 5);
    EXPECT_EQ(world->GetObjects().GetCount(), 3);
    EXPECT_EQ(world->GetDataMaps().GetCount(), 2);
    ASSERT_EQ(world->GetChildCount(), 3);
    // Data maps keep their stream order, so slot 0 is the world's composite geometry and slot 1
    // the mesh the shape refers to.
    EXPECT_EQ(world->GetCompositeGeomEntity(), world->GetDataMaps()[0]);
    auto* shape = dynamic_cast<CZShape*>(ChildNamed(world, "Chair"));
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->GetMaterial(), nullptr);
    EXPECT_STREQ(shape->GetMaterial()->GetNameText(), "Oak");
    EXPECT_EQ(shape->GetGeometry(), world->GetDataMaps()[1]);
    ASSERT_NE(shape->GetKS(), nullptr);
    // The expected poses follow the pattern (n, 2n, -n): the light has n = 2, giving (2, 4, -2),
    // and the shape n = 3, giving (3, 6, -3). Distinct values show that no pose went to the wrong
    // object.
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
    // A successful replace leaves the persister's lists filled, so they are emptied here before
    // the same persister is used for writing.
    fw.persister.ClearAll();

    CZOMemoryStream again;
    SetContext(again);
    ASSERT_EQ(fw.persister.WriteUniverse(again), 7);
    EXPECT_EQ(again.Bytes(), body);
}

// Checks the address arithmetic and the lookup behind it. An address packs the world into the top
// 12 bits, the category into the next 4 and the index into the low 16. The lists filled by the
// replace are what the lookups run against, so the order matters: resolve first, then ClearAll,
// then resolve again.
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
    // Category 0 reaches objects, 1 properties and 3 data maps. The rows probe the edges: with
    // five properties, index 4 is the last that resolves and 5 gives null. World 1 was not read,
    // so its addresses give null. Category 14 with index 65534 yields the world itself, and
    // category 2 finds the clock under world 4093 but nothing under world 0.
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
    // 4093 is 0xFFD, so the packed value is 0xFFD, then 2, then 0000, or 0xFFD20000. Read as a
    // signed 32-bit number that is 0xFFD20000 - 2^32 = -3014656, the form in which the references
    // below are written.
    EXPECT_EQ(fw.persister.ResolveAddress(0xFFD20000u), fw.clock);
    EXPECT_EQ(static_cast<int32_t>(P::MakeAddress(4093, 2, 0)), -3014656);

    // References: -1 and unresolved addresses fail with -4; the kind is checked.
    ZByteBuilder refs;
    // Four references, one for each ReadReference call below. The clock's address appears twice
    // because the first copy is used up by the call that asks for the wrong kind.
    I32(refs, -1);
    I32(refs, static_cast<int32_t>(P::MakeAddress(0, 4, 0)));
    I32(refs, -3014656);
    I32(refs, -3014656);
    Reading rr(refs.Bytes());
    // Starts as a real entity rather than null, so that an untouched out parameter can be told
    // from one that was reset.
    CZEntity* out = world;
    EXPECT_EQ(fw.ReadReference(rr.stream, 4, out), -4);
    EXPECT_EQ(out, world) << "-1 leaves the out entity as it was";
    EXPECT_EQ(fw.ReadReference(rr.stream, 4, out), -4);
    EXPECT_EQ(fw.ReadReference(rr.stream, 50, out), -4) << "the clock is no material";
    // Succeeds only if the failing calls before it still consumed their four bytes; otherwise this
    // call would read one of the earlier, unresolvable values.
    EXPECT_EQ(fw.ReadReference(rr.stream, 59, out), 7);
    EXPECT_EQ(out, fw.clock);

    fw.persister.ClearAll();
    EXPECT_EQ(fw.persister.ResolveAddressParts(0, 1, 0), nullptr);
    EXPECT_EQ(fw.persister.ResolveAddressParts(4093, 2, 0), fw.clock) << "the clock resolves in every state";
}

// A framework whose current world already holds the scene (camera "Cam",
// light "Lamp", shape "Chair"), and a stream of another scene.
struct MergeFixture {
    // Both scenes come from the same builder, so with default options the incoming objects have
    // the same names as the existing ones. Tests pass options to make the incoming scene differ;
    // the existing scene keeps the defaults.
    explicit MergeFixture(const SceneOptions& incoming = {}) {
        existing = BuildScene(fw, WithGeometry());
        body = HandBuiltBody(source, BuildScene(source, WithGeometry(incoming)));
    }
    // Runs one merge over the stored body and hands back the persister's result. The byte account
    // is checked only on success, since a read that stops early may leave bytes uncounted.
    int32_t Merge(bool connect) {
        Reading r(body);
        const int32_t result = fw.persister.ReadUniverseMerge(r.stream, connect, indexMap);
        if (result == 7) {
            EXPECT_EQ(fw.universeBytesLeft, 0);
        }
        return result;
    }
    // Looks the current world up on each call instead of keeping a pointer, so the helpers
    // describe whichever world is installed after a read.
    CZWorld* World() { return fw.universe.GetCurrentWorld(); }
    // Lists the names of the direct children in child order. Objects inside a composite do not
    // appear, which the test with a group relies on.
    std::vector<std::string> ChildNames() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < World()->GetChildCount(); ++i)
            names.emplace_back(World()->GetChildAt(i)->GetNameText());
        return names;
    }
    GeometryFramework fw;
    GeometryFramework source;
    Scene existing;
    Bytes body;
    // Holds one stale entry, 99, so that a test sees whether the read replaced the earlier
    // contents of the map.
    std::vector<int32_t> indexMap{99};
};

// Stands in for the party that asked for a download. It offers a fixed target entity and records,
// in order, the objects it is told about. It holds plain pointers and deletes nothing.
class TestRequester : public IZDownloadRequester {
public:
    void GetTargetAddress(CZEntityAddr& out) override { out.SetEntity(target); }
    void SetTarget(CZObject* object) override { told.push_back(object); }
    CZEntity* target = nullptr;
    std::vector<CZObject*> told;
};

// The incoming order is Cam, Lamp, Chair, yet the objects are appended in reverse, giving Chair,
// Lamp, Cam after the three that were there. Later tests depend on this order when they pick
// children by index.
TEST(InterfacePersisterMerge, TopLevelObjectsArriveLastFirstAndTheReadWorldGoes) {
    MergeFixture f;
    ASSERT_EQ(f.Merge(false), 7);
    EXPECT_EQ(f.fw.universe.GetWorldCount(), 1);
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Chair", "Chair", "Lamp", "Cam"}));
    // The stream's properties joined but for the read world's pose, and its
    // data maps but for the read world's composite geometry.
    EXPECT_EQ(f.World()->GetProperties().GetCount(), 5 + 4);
    EXPECT_EQ(f.World()->GetDataMaps().GetCount(), 2 + 1);
    // One entry for each data map in the stream. The first, the read world's composite geometry,
    // is dropped and gets -1; the mesh is the first one kept and gets 0. The numbering therefore
    // counts kept maps and is not a position in the target world, which already held two.
    EXPECT_EQ(f.indexMap, (std::vector<int32_t>{-1, 0}));
    auto* incoming = dynamic_cast<CZShape*>(f.World()->GetChildAt(3));
    ASSERT_NE(incoming, nullptr);
    EXPECT_NE(incoming, f.existing.shape);
    ASSERT_NE(incoming->GetMaterial(), nullptr) << "a named material joins";
    EXPECT_EQ(incoming->GetMaterial()->GetWorldIndex(), 0);
    // A single parent shows that the link to the temporary read world was removed and not merely
    // joined by a link to the current world.
    EXPECT_EQ(incoming->GetParentCount(), 1);
    EXPECT_EQ(incoming->GetParentAt(0), f.World());
    EXPECT_EQ(f.fw.persister.GetMode(), 0);
    EXPECT_EQ(f.fw.persister.GetCount(P::kObjects), 0) << "the lists are cleared";
    EXPECT_EQ(f.fw.webParamModes, std::vector<int32_t>{2});
    // One entry for each incoming top-level object; the three existing ones are not retargeted.
    EXPECT_EQ(f.fw.retargeted.size(), 3u);
    EXPECT_EQ(f.existing.camera->GetKS()->GetPosition(), (CZVector3{1.0f, 2.0f, -1.0f}))
        << "old objects untouched";
}

TEST(InterfacePersisterMerge, AnonymousMaterialsAndExcludedCamerasStayOut) {
    SceneOptions o;
    o.anonymousMaterial = true;
    o.excludeCamera = true;
    MergeFixture f(o);
    ASSERT_EQ(f.Merge(false), 7);
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Chair", "Chair", "Lamp"}));
    // The stream brings five properties: four poses and one material. Three are left out, so 5 - 3
    // = 2 join the existing five.
    EXPECT_EQ(f.World()->GetProperties().GetCount(), 5 + 2)
        << "neither the world's pose, nor the anonymous material, nor the pose of the camera left out";
    EXPECT_EQ(f.World()->GetObjects().GetCount(), 3 + 2);
    auto* incoming = dynamic_cast<CZShape*>(f.World()->GetChildAt(3));
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(incoming->GetMaterial(), nullptr);
    EXPECT_EQ(f.fw.destroyed.size(), 1u);
}

// With connect on, an incoming object that shares a name with an existing one gets a leading
// underscore and takes over that object's pose. Table matches nothing, so it keeps its name and
// only two of the three objects are handed over.
TEST(InterfacePersisterMerge, ConnectRenamesIncomingNamesakesAndGivesThemTheOldPose) {
    SceneOptions o;
    o.shapeName = "Table";
    MergeFixture f(o);
    // Moves the old camera away from the pose the builder gave it. The incoming camera was built
    // with the same default, so without this step a pose that was never taken over would pass
    // unnoticed.
    f.existing.cameraPose->SetPositionXYZ(7.0f, 8.0f, 9.0f);
    ASSERT_EQ(f.Merge(true), 7);
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Chair", "Table", "_Lamp", "_Cam"}));
    auto* incomingCamera = f.World()->GetChildAt(5);
    EXPECT_EQ(incomingCamera->GetKS()->GetPosition(), (CZVector3{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(f.fw.handedOver.size(), 2u);
    EXPECT_EQ(f.fw.handedOver[0].first, f.existing.camera) << "objects are connected in list order";
}

// Substitution reads the same body as a merge, but its objects and properties do not join the
// current world. The index map comes out as it does for a merge, because the same data map is
// dropped and the same one kept.
TEST(InterfacePersisterSubstitution, OnlyTheDataMapsStay) {
    MergeFixture f;
    Reading r(f.body);
    ASSERT_EQ(f.fw.persister.ReadUniverseSubstitution(r.stream, f.indexMap), 7);
    EXPECT_EQ(f.fw.universeBytesLeft, 0);
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Chair"}));
    EXPECT_EQ(f.World()->GetProperties().GetCount(), 5);
    EXPECT_EQ(f.World()->GetObjects().GetCount(), 3);
    EXPECT_EQ(f.World()->GetDataMaps().GetCount(), 2 + 1) << "the mesh joins; the read world's geometry goes";
    EXPECT_EQ(f.indexMap, (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(f.fw.webParamModes, std::vector<int32_t>{3});
    EXPECT_EQ(f.fw.persister.GetWorldBeingRead(), nullptr);
}

TEST(InterfacePersisterAttach, TheFirstIncomingObjectTakesTheTargetsPlacePoseAndMaterial) {
    SceneOptions o;
    // Incoming objects are appended in reverse, so the first one in the stream ends up as the last
    // child. Putting the shape first makes it both the object that replaces the target and the
    // child found at index 4.
    o.shapeFirst = true;
    o.shapeWithoutMaterial = true;
    o.shapeName = "Lid";
    MergeFixture f(o);
    f.existing.shapePose->SetPositionXYZ(-4.0f, 5.0f, 6.0f);
    // Copied before the read, because the target leaves the scene during the attach and its pose
    // should not be consulted afterwards.
    const CZVector3 targetPosition = f.existing.shapePose->GetPosition();
    TestRequester requester;
    requester.target = f.existing.shape;
    Reading r(f.body);
    ASSERT_EQ(f.fw.persister.ReadUniverseAttach(r.stream, &requester, f.indexMap), 7);
    EXPECT_EQ(f.fw.universeBytesLeft, 0);
    // The target went; the loaded object is the last child (first incoming).
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Lamp", "Cam", "Lid"}));
    auto* loaded = dynamic_cast<CZShape*>(f.World()->GetChildAt(4));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(requester.told, std::vector<CZObject*>{loaded});
    const CZVector3 p = loaded->GetKS()->GetPosition();
    EXPECT_NEAR(p.x, targetPosition.x, 1e-5f);
    EXPECT_NEAR(p.y, targetPosition.y, 1e-5f);
    EXPECT_NEAR(p.z, targetPosition.z, 1e-5f);
    ASSERT_NE(loaded->GetMaterial(), nullptr);
    EXPECT_EQ(loaded->GetMaterial(), f.existing.material) << "the target's named material";
    auto* mesh = dynamic_cast<CZMeshSurface*>(loaded->GetGeometry());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetTexCoordMode(), 0) << "an untextured material wants no texture coordinates";
    EXPECT_EQ(f.fw.handedOver.size(), 1u);
}

// A missing requester is refused with -1 and the existing scene keeps its children, properties and
// data maps. The index map is still emptied, so the old 99 does not survive the refused call.
TEST(InterfacePersisterAttach, WithoutARequesterNothingIsKept) {
    MergeFixture f;
    Reading r(f.body);
    EXPECT_EQ(f.fw.persister.ReadUniverseAttach(r.stream, nullptr, f.indexMap), -1);
    EXPECT_TRUE(f.indexMap.empty());
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Chair"}));
    EXPECT_EQ(f.World()->GetProperties().GetCount(), 5);
    EXPECT_EQ(f.World()->GetDataMaps().GetCount(), 2);
}

TEST(InterfacePersister, AFailedReplaceKeepsTheClockChunkAndDropsTheRest) {
    GeometryFramework source;
    source.clock->SetTime(2.5f);
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()));
    MergeFixture f;
    // Cut inside the last pass: the world and every list were read.
    const Bytes cut(body.begin(), body.end() - 6);
    Reading r(cut);
    EXPECT_EQ(f.fw.persister.ReadUniverseReplace(r.stream), -4);
    EXPECT_EQ(f.fw.universe.GetWorldCount(), 1);
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Chair"}));
    EXPECT_EQ(f.World()->GetProperties().GetCount(), 5);
    EXPECT_EQ(f.fw.persister.GetCount(P::kProperties), 0);
    EXPECT_EQ(f.fw.clock->GetTime(), 2.5f) << "the clock chunk read before the failure stays";
}

// Both worlds number their entities from 0, so the same address occurs in each with a different
// meaning. The materials are named apart for this reason: if shape B came out with Ash, its
// reference would have been looked up in the first world's lists.
TEST(InterfacePersister, OnlyTheLastWorldOfAStreamIsInstalledAndEachWorldNumbersItsOwnEntities) {
    GeometryFramework source;
    SceneOptions a = WithGeometry();
    a.shapeName = "A";
    a.materialName = "Ash";
    SceneOptions b = WithGeometry();
    b.shapeName = "B";
    b.materialName = "Birch";
    const Scene sa = BuildScene(source, a);
    const Scene sb = BuildScene(source, b);
    // The body carries the index of the current world, so the source must select its second world
    // before the writer's output can match the hand-built bytes.
    source.universe.SetCurrentWorldIndex(1);
    const Bytes body = HandBuiltBody(source, {&sa, &sb});
    CZOMemoryStream out;
    SetContext(out);
    ASSERT_EQ(source.persister.WriteUniverse(out), 7);
    EXPECT_EQ(out.Bytes(), body) << "the writer numbers each world's entities from 0";

    GeometryFramework fw;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    ASSERT_EQ(fw.universe.GetWorldCount(), 1);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetChildCount(), 3);
    auto* shape = dynamic_cast<CZShape*>(ChildNamed(world, "B"));
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->GetMaterial(), nullptr);
    EXPECT_STREQ(shape->GetMaterial()->GetNameText(), "Birch") << "references resolve within their own world";
    EXPECT_EQ(ChildNamed(world, "A"), nullptr) << "the first world is not installed";
}

TEST(InterfacePersister, ARecordWhoseCodeMakesNoEntityIsSkippedByItsLengthOrFailsTheRead) {
    GeometryFramework source;
    const Scene s = BuildScene(source, WithGeometry());
    BodyOptions o;
    o.lengths = true;
    ZByteBuilder framed;
    // With lengths on, the record is its code 100, a 32-bit length, the payload and a closing 101.
    // The length of 3 covers the payload bytes 1, 2 and 3 only, not the code, the length field or
    // the closing value.
    framed.U16(100);
    I32(framed, 3);
    framed.U8(1).U8(2).U8(3).U16(101);
    o.extraObjectRecord = framed.Bytes();
    {
        const Bytes body = HandBuiltBody(source, s, o);
        GeometryFramework fw;
        // The last argument tells the reader that records carry lengths. It has to agree with how
        // the body was built, otherwise the length fields would be taken for record data.
        Reading r(body, 5, 0, 7, true);
        ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
        EXPECT_EQ(r.stream.BytesRemaining(), 0);
        EXPECT_EQ(fw.universeBytesLeft, 0);
        EXPECT_EQ(fw.persister.GetCount(P::kObjects), 4) << "the slot keeps later indices in place";
        // The persister's list has four entries, the skipped one included, but the world receives
        // only the three real objects.
        EXPECT_EQ(fw.universe.GetCurrentWorld()->GetObjects().GetCount(), 3);
        EXPECT_EQ(fw.universe.GetCurrentWorld()->GetChildCount(), 3);
    }
    {
        // Without lengths the record's end cannot be found: the read fails.
        o.lengths = false;
        ZByteBuilder bare;
        bare.U16(100).U8(1).U8(2).U8(3).U16(101);
        o.extraObjectRecord = bare.Bytes();
        const Bytes body = HandBuiltBody(source, s, o);
        GeometryFramework fw;
        Reading r(body);
        EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -4);
        EXPECT_EQ(fw.universe.GetWorldCount(), 0);
    }
}

// The link record must carry the code of the object it belongs to. A mismatch gives -1, unlike the
// -4 of truncated data, and no world is installed.
TEST(InterfacePersister, ALinkRecordOfAnotherClassFailsTheRead) {
    GeometryFramework source;
    const Scene s = BuildScene(source, WithGeometry());
    BodyOptions o;
    o.firstObjectLinkCode = 3004;  // the light's code on the camera's link record
    const Bytes body = HandBuiltBody(source, s, o);
    GeometryFramework fw;
    Reading r(body);
    EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -1);
    EXPECT_EQ(fw.universe.GetWorldCount(), 0);
}

// The same bytes are read as 3.0.3 and as 3.0.4. After the clock chunk come four zero integers, 16
// bytes, which is all the older version expects; the newer one goes on to look for a graph flag
// and fails with -4 at the end of the data.
TEST(InterfacePersister, TheGraphFlagAndBlockComeFromVersion304) {
    // A body without worlds, whose records would differ between versions.
    GeometryFramework source;
    Bytes old = ClockChunk(source);
    ZByteBuilder rest;
    I32(rest, 0);  // no world
    I32(rest, 0);  // current world
    I32(rest, 0);  // view block
    I32(rest, 0);  // web parameters
    Append(old, rest);
    {
        GeometryFramework fw;
        Reading r(old, 3, 0, 3);
        ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
        EXPECT_EQ(r.stream.BytesRemaining(), 0);
        EXPECT_EQ(fw.universeBytesLeft, 0);
        EXPECT_EQ(fw.graphReads, 0);
        EXPECT_EQ(fw.selectionInfoRequests, 1) << "streams up to 3.0.38 ensure a selection info";
    }
    {
        GeometryFramework fw;
        Reading r(old, 3, 0, 4);
        EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -4) << "the graph flag is missing";
    }
    {
        // A merge skips the graph block by its length.
        MergeFixture f;
        Reading r(f.body);
        ASSERT_EQ(f.fw.persister.ReadUniverseMerge(r.stream, false, f.indexMap), 7);
        EXPECT_EQ(r.stream.BytesRemaining(), 0);
        EXPECT_EQ(f.fw.universeBytesLeft, 0);
        // The graph block is still visited once during a merge, but with graph streaming off.
        EXPECT_EQ(f.fw.graphReads, 1);
        EXPECT_FALSE(f.fw.graphStreaming);
        EXPECT_EQ(f.fw.selectionInfoRequests, 0);
    }
}

// Attaching to a composite: the pose comes from the composite itself, while the material comes
// from its first child shape. The loaded shape arrives without a material of its own, so the one
// it wears at the end can only be the target's.
TEST(InterfacePersisterAttach, ACompositeTargetsFirstShapeDressesTheLoadedShapesWithItsTexturedMaterial) {
    SceneOptions o;
    o.shapeFirst = true;
    o.shapeWithoutMaterial = true;
    o.shapeName = "Lid";
    MergeFixture f(o);
    // The target: a composite at (5, 0, 0) whose first child is a shape
    // wearing a named, textured material.
    ZStreamFramework& fw = f.fw;
    auto* texture = new CZTestEntity;
    fw.extraOwned.push_back(texture);
    // Giving the shared material an image map is what changes the expected texture coordinate mode
    // from 0, as in the plain attach test, to 1.
    f.existing.material->SetImageMap(texture);
    auto* target = dynamic_cast<CZCompositeObject*>(fw.CreateObject(CZCompositeObject::kClassID));
    auto* targetPose = dynamic_cast<CZFullKS*>(fw.CreateProperty(49));
    targetPose->SetPositionXYZ(5.0f, 0.0f, 0.0f);
    fw.AddPropertyToWorld(targetPose, 0);
    target->SetKS(targetPose);
    auto* dressed = dynamic_cast<CZShape*>(fw.CreateObject(12));
    dressed->SetMaterial(f.existing.material, false);
    fw.AddObject(target, 0);
    fw.AddObject(dressed, 0);
    EXPECT_EQ(zr::kOk, f.World()->AppendChild(target));
    EXPECT_EQ(zr::kOk, target->AppendChild(dressed));

    TestRequester requester;
    requester.target = target;
    Reading r(f.body);
    ASSERT_EQ(fw.persister.ReadUniverseAttach(r.stream, &requester, f.indexMap), 7);
    // Fetched as the last child, since the first incoming object is appended last.
    auto* loaded = dynamic_cast<CZShape*>(f.World()->GetChildAt(f.World()->GetChildCount() - 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetNameText(), "Lid");
    EXPECT_EQ(loaded->GetMaterial(), f.existing.material);
    auto* mesh = dynamic_cast<CZMeshSurface*>(loaded->GetGeometry());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetTexCoordMode(), 1) << "a textured material wants texture coordinates";
    EXPECT_NEAR(loaded->GetKS()->GetPosition().x, 5.0f, 1e-5f);
    // An index of -1 means the composite is no longer a child of the world. Its child shape is
    // destroyed with it, although the test never removes that shape itself.
    EXPECT_EQ(f.World()->GetChildIndex(target), -1);
    EXPECT_EQ(fw.destroyed.size(), 2u) << "the target and its child";
}

// The existing Chair is moved into a group before the merge. Its incoming namesake then follows it
// there, while Lamp and Cam, whose namesakes sit directly under the world, stay at the top level.
TEST(InterfacePersisterMerge, ConnectPutsTheIncomingObjectUnderItsNamesakesCompositeParent) {
    MergeFixture f;
    ZStreamFramework& fw = f.fw;
    auto* group = dynamic_cast<CZCompositeObject*>(fw.CreateObject(CZCompositeObject::kClassID));
    auto* groupPose = dynamic_cast<CZFullKS*>(fw.CreateProperty(49));
    fw.AddPropertyToWorld(groupPose, 0);
    group->SetKS(groupPose);
    group->SetName("Group");
    fw.AddObject(group, 0);
    EXPECT_EQ(zr::kOk, f.World()->AppendChild(group));
    // Taken out of the world before it is appended to the group, so that the chair has the group
    // as its only parent when the merge looks for a place for its namesake.
    f.World()->RemoveChildAt(f.World()->GetChildIndex(f.existing.shape));
    EXPECT_EQ(zr::kOk, group->AppendChild(f.existing.shape));

    ASSERT_EQ(f.Merge(true), 7);
    ASSERT_EQ(group->GetChildCount(), 2);
    CZObject* incoming = group->GetChildAt(1);
    EXPECT_STREQ(incoming->GetNameText(), "_Chair");
    EXPECT_EQ(incoming->GetParentCount(), 1);
    EXPECT_EQ(f.World()->GetChildIndex(incoming), -1);
    EXPECT_EQ(f.ChildNames(), (std::vector<std::string>{"Cam", "Lamp", "Group", "_Lamp", "_Cam"}));
    EXPECT_NE(std::find(fw.retargeted.begin(), fw.retargeted.end(),
                        std::make_pair(incoming, static_cast<CZObject*>(group))),
              fw.retargeted.end());
}

// Reads one body with a stored graph in three ways. The block is reached once each time; what
// differs is whether graph streaming was on at that moment, which needs both a replace and a
// stream in its default phase rather than phase 0.
TEST(InterfacePersister, OnlyReplaceLetsTheSchedulerTakeAStoredGraph) {
    GeometryFramework source;
    const Scene s = BuildScene(source, WithGeometry());
    BodyOptions o;
    o.graphStored = true;
    const Bytes body = HandBuiltBody(source, s, o);
    {
        GeometryFramework fw;
        Reading r(body);
        ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
        EXPECT_EQ(fw.streamingAtGraphReads, std::vector<bool>{true});
        EXPECT_FALSE(fw.graphStreaming) << "switched off after the block";
    }
    {
        GeometryFramework fw;
        Reading r(body);
        r.stream.SetPhase(0);
        ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
        EXPECT_EQ(fw.streamingAtGraphReads, std::vector<bool>{false})
            << "the scheduler reads graphs in phase 2 only";
    }
    {
        MergeFixture f;
        Reading r(body);
        ASSERT_EQ(f.fw.persister.ReadUniverseMerge(r.stream, false, f.indexMap), 7);
        EXPECT_EQ(f.fw.streamingAtGraphReads, std::vector<bool>{false});
    }
}

// Two worlds written field by field by an independent generator
// (tools/fixtures/ivx_two_worlds.py): the first declares its composite
// geometry, then a pyramid mesh whose vertices come in a progressive
// section; the second declares a composite geometry, its pose and a material.
Bytes TwoWorldStream() {
    return zwriter::ZReadFile(std::string(VARNEL_GEN_DATA_DIR) + "/two_worlds.ivx");
}

// Plays a complete stream through the download reader, unlike the tests above, which hand a bare
// universe body to the persister. The mode has to be set before playback starts, and only the
// final result code is returned.
int32_t Download(GeometryFramework& fw, const Bytes& bytes, int32_t mode) {
    CZReaderZWS reader;
    reader.SetDownloadMode(mode);
    const zfixture::ZDownloadResult r = zfixture::ZPlayDownload(bytes, reader, &fw);
    return r.code;
}

// Five vertices, four triangular sides and one quad as the base. The vertex count matters most, as
// the vertices arrive in the progressive section, after the mesh itself was declared. The function
// returns void because a fatal assertion needs it, and such a failure ends this helper, not the
// calling test.
void ExpectPyramid(CZEntity* entity, const char* what) {
    auto* mesh = dynamic_cast<CZMeshSurface*>(entity);
    ASSERT_NE(mesh, nullptr) << what;
    EXPECT_STREQ(mesh->GetNameText(), "Pyramid") << what;
    EXPECT_EQ(mesh->GetVertexCount(), 5) << what;
    EXPECT_EQ(mesh->GetTriangleCount(), 4) << what;
    EXPECT_EQ(mesh->GetQuadCount(), 1) << what;
}

TEST(InterfacePersister, AnEarlierWorldsPoseAndCompositeGeometryAreInstalledWithEverythingElse) {
    const Bytes stream = TwoWorldStream();
    ASSERT_FALSE(stream.empty());
    GeometryFramework fw;
    ASSERT_EQ(Download(fw, stream, CZReaderZWS::kModeReplace), 7);
    ASSERT_EQ(fw.universe.GetWorldCount(), 1);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);

    // Every data map and property either world declared, in stream order.
    const auto& maps = world->GetDataMaps();
    ASSERT_EQ(maps.GetCount(), 3);
    EXPECT_NE(dynamic_cast<CZCompositeGeom*>(maps[0]), nullptr) << "the first world's composite geometry";
    ExpectPyramid(maps[1], "the progressive item at index 1 reaches the mesh");
    EXPECT_NE(dynamic_cast<CZCompositeGeom*>(maps[2]), nullptr);
    // The installed world uses the geometry and pose declared by the second world, at indices 2
    // and 1. Those of the first world are kept in the lists but are not the ones in use.
    EXPECT_EQ(world->GetCompositeGeomEntity(), maps[2]);
    const auto& properties = world->GetProperties();
    ASSERT_EQ(properties.GetCount(), 3);
    auto* firstPose = dynamic_cast<CZFullKS*>(properties[0]);
    ASSERT_NE(firstPose, nullptr) << "the first world's pose";
    EXPECT_EQ(firstPose->GetPosition().y, 0.0f);
    EXPECT_EQ(world->GetKS(), properties[1]);
    EXPECT_EQ(world->GetKS()->GetPosition().y, 1.0f);
    auto* material = dynamic_cast<CZMaterial*>(properties[2]);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetNameText(), "Terracotta");

    // Merged into that world, the stream's own pyramid gets its vertices too.
    ASSERT_EQ(Download(fw, stream, CZReaderZWS::kModeMerge), 7);
    ASSERT_EQ(fw.universe.GetWorldCount(), 1);
    ASSERT_EQ(fw.universe.GetCurrentWorld(), world);
    // The merged read world's own composite geometry and pose go with it;
    // the earlier world's stay.
    ASSERT_EQ(maps.GetCount(), 5);
    EXPECT_NE(dynamic_cast<CZCompositeGeom*>(maps[3]), nullptr);
    // The progressive item still says index 1, which in the current world is the earlier pyramid.
    // Vertices arriving here show that the index was translated to the newly merged mesh at
    // position 4.
    ExpectPyramid(maps[4], "the merged pyramid");
    ExpectPyramid(maps[1], "the first pyramid is untouched");
    EXPECT_EQ(properties.GetCount(), 5);
}

}  // namespace interface_persister_geometry_test
