// The web-integration block of a universe section: web-parameter records and,
// from version 3.0.5, the length-framed group block, read and written in
// their place between the view block and the graph-stored flag.
#include <gtest/gtest.h>

#include "foundation/IMemoryStream.h"
#include "geometry/CompositeGeom.h"
#include "geometry/GeometryClasses.h"
#include "geometry/MeshSurface.h"
#include "scene/stream/InterfacePersister.h"
#include "tests/scene/stream/PersisterTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/WebParamTableDouble.h"

namespace {
using namespace zpersist_test;
using namespace zwebparam_test;

int32_t ObjectAddress(int32_t index) {
    return static_cast<int32_t>(P::MakeAddress(0, 0, index));
}

// The block of three web parameters on the scene's camera, light and shape
// (objects 0, 1 and 2), in two groups: members 0 and 1, then 2.
Bytes ThreeParamsTwoGroups() {
    return GroupRows(ObjectAddress(0), ObjectAddress(1), ObjectAddress(2))[0].bytes;
}

}  // namespace

TEST(WebParamGroups, EveryRowOfTheBlockTableReadsAndWritesAsLaidOut) {
    CZTestEntity a, b, c;
    for (const GroupRow& row : GroupRows(101, 102, 103)) {
        CZTestFramework fw;
        fw.entities = {{101, &a}, {102, &b}, {103, &c}};
        CZIMemoryStream in(row.bytes.data(), row.bytes.size());
        in.SetVersion(row.major, row.minor, row.build, 0);
        in.SetPhase(2);
        ZWebParamTableDouble table;
        EXPECT_EQ(table.Read(in, fw, row.mode, row.interactive), row.result) << row.what;
        if (row.result != 7) continue;
        EXPECT_EQ(in.BytesRemaining(), 0) << row.what;
        EXPECT_EQ(table.params.size(), 3u) << row.what;
        EXPECT_EQ(table.GroupPositions(), row.groups) << row.what;
        if (!row.writesBack) continue;
        a.SetStreamAddress(101);
        b.SetStreamAddress(102);
        c.SetStreamAddress(103);
        CZOMemoryStream out;
        out.SetVersion(row.major, row.minor, row.build, 0);
        ASSERT_EQ(table.Write(out, fw, row.interactive), 7) << row.what;
        EXPECT_EQ(out.Bytes(), row.bytes) << row.what;
    }
}

TEST(WebParamGroups, AWholeUniverseRestoresItsGroupsAndWritesThemBackByteForByte) {
    GeometryFramework source;
    BodyOptions o;
    o.webParams = ThreeParamsTwoGroups();
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()), o);

    GeometryFramework fw;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(fw.universeBytesLeft, 0);
    ASSERT_EQ(fw.webTable.params.size(), 3u);
    EXPECT_STREQ(fw.webTable.params[1]->GetName(), "Height");
    EXPECT_EQ(fw.webTable.params[2]->GetBinding().GetEntity(),
              fw.universe.GetCurrentWorld()->GetObjects()[2]);
    EXPECT_EQ(fw.webTable.GroupPositions(), (std::vector<std::vector<int32_t>>{{0, 1}, {2}}));
    fw.persister.ClearAll();

    CZOMemoryStream again;
    SetContext(again);
    ASSERT_EQ(fw.persister.WriteUniverse(again), 7);
    EXPECT_EQ(again.Bytes(), body);
}

TEST(WebParamGroups, WithInteractionOffTheGroupCountWrittenIsZero) {
    GeometryFramework source;
    BodyOptions o;
    o.webParams = ThreeParamsTwoGroups();
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()), o);
    GeometryFramework fw;
    fw.interactive = false;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(fw.webTable.groups.size(), 2u) << "a whole universe reads its groups either way";
    fw.persister.ClearAll();

    CZOMemoryStream again;
    SetContext(again);
    ASSERT_EQ(fw.persister.WriteUniverse(again), 7);
    // The same body with a group block that holds no group.
    ZByteBuilder noGroups;
    noGroups.U32(3);
    for (int32_t i = 0; i < 3; ++i) AppendRecord(noGroups, {i == 1 ? "Height" : "Width", ObjectAddress(i)});
    AppendGroupBlock(noGroups, {});
    BodyOptions expected;
    expected.webParams = noGroups.Bytes();
    GeometryFramework writer;
    EXPECT_EQ(again.Bytes(), HandBuiltBody(writer, BuildScene(writer, WithGeometry()), expected));
}

TEST(WebParamGroups, TheGraphStoredFlagAfterTheGroupBlockIsHonoured) {
    GeometryFramework source;
    BodyOptions o;
    o.webParams = ThreeParamsTwoGroups();
    o.graphStored = true;
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()), o);
    GeometryFramework fw;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(fw.graphReads, 1);
    EXPECT_EQ(fw.streamingAtGraphReads, std::vector<bool>{true}) << "the stored graph is taken";
    EXPECT_EQ(fw.universeBytesLeft, 0);
}

TEST(WebParamGroups, AMergeSkipsTheStoredGroupsAndGroupsWhatItBrought) {
    GeometryFramework fw;
    BuildScene(fw, WithGeometry());
    GeometryFramework source;
    BodyOptions o;
    o.webParams = ThreeParamsTwoGroups();
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()), o);
    Reading r(body);
    std::vector<int32_t> indexMap;
    ASSERT_EQ(fw.persister.ReadUniverseMerge(r.stream, false, indexMap), 7);
    EXPECT_EQ(fw.universeBytesLeft, 0);
    EXPECT_EQ(fw.webTable.GroupPositions(), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
}
