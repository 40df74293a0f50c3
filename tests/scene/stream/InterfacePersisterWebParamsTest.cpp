// The web-integration block of a universe section: web-parameter records and,
// from version 3.0.5, the length-framed group block, read and written in
// their place between the view block and the graph-stored flag.
#include "foundation/streams/IMemoryStream.h"
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "scene/stream/InterfacePersister.h"
#include "tests/scene/entity/WebParamGroupRows.h"
#include "tests/scene/stream/PersisterTestSupport.h"

#include <gtest/gtest.h>

namespace interface_persister_web_params_test {

using namespace zpersist_test;
using namespace zwebparam_test;

// Builds the stream address that HandBuiltWorldBody stamps on an object: world 0, category 0, then
// its place in the object list. A scene with geometry lists camera, light, shape, so index 2 is
// the shape. The addresses match only while the scene's world has index 0.
int32_t ObjectAddress(int32_t index) {
    return static_cast<int32_t>(P::MakeAddress(0, 0, index));
}

// The block of three web parameters on the scene's camera, light and shape
// (objects 0, 1 and 2), in two groups: members 0 and 1, then 2.
Bytes ThreeParamsTwoGroups() {
    return GroupRows(ObjectAddress(0), ObjectAddress(1), ObjectAddress(2))[0].bytes;
}

TEST(WebParamGroups, AWholeUniverseRestoresItsGroupsAndWritesThemBackByteForByte) {
    GeometryFramework source;
    BodyOptions o;
    o.webParams = ThreeParamsTwoGroups();
    // The scene needs its geometry: without it there is no shape, so the third parameter's address
    // (object 2) would name nothing, and the world's record could not be read back.
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()), o);

    GeometryFramework fw;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(fw.universeBytesLeft, 0);
    ASSERT_EQ(fw.WebParams().size(), 3u);
    EXPECT_STREQ(fw.WebParams()[1]->GetName(), "Height");
    EXPECT_EQ(fw.WebParams()[2]->GetBinding().GetEntity(), fw.universe.GetCurrentWorld()->GetObjects()[2]);
    // Each inner list is one group, holding positions in WebParams() and not object addresses.
    EXPECT_EQ(fw.GroupPositions(), (std::vector<std::vector<int32_t>>{{0, 1}, {2}}));
    // The persister's lists still hold the entities just read, so they are emptied before the same
    // persister writes.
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
    fw.SetInteractive(false);
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(fw.WebIntegration().GetGroupCount(), 2) << "a whole universe reads its groups either way";
    fw.persister.ClearAll();

    CZOMemoryStream again;
    SetContext(again);
    ASSERT_EQ(fw.persister.WriteUniverse(again), 7);
    // The same body with a group block that holds no group.
    ZByteBuilder noGroups;
    noGroups.U32(3);
    // The records must repeat those of the block that was read, names included: Width, Height,
    // Width on objects 0, 1 and 2. Only the group block may differ.
    for (int32_t i = 0; i < 3; ++i) AppendRecord(noGroups, {i == 1 ? "Height" : "Width", ObjectAddress(i)});
    AppendGroupBlock(noGroups, {});
    BodyOptions expected;
    expected.webParams = noGroups.Bytes();
    // The expected scene is built in a framework of its own, since BuildScene adds a world and fw
    // already holds the one it read.
    GeometryFramework writer;
    EXPECT_EQ(again.Bytes(), HandBuiltBody(writer, BuildScene(writer, WithGeometry()), expected));
}

TEST(WebParamGroups, TheGraphStoredFlagAfterTheGroupBlockIsHonoured) {
    GeometryFramework source;
    BodyOptions o;
    o.webParams = ThreeParamsTwoGroups();
    // HandBuiltBody appends the graph block whichever value the flag has; this changes just the
    // flag byte, which directly follows the group block. A group block read to the wrong length
    // would therefore take the flag from the wrong byte.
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
    // The target world has objects but no web parameters, so the merged ones take positions 0 to
    // 2.
    BuildScene(fw, WithGeometry());
    GeometryFramework source;
    BodyOptions o;
    o.webParams = ThreeParamsTwoGroups();
    const Bytes body = HandBuiltBody(source, BuildScene(source, WithGeometry()), o);
    Reading r(body);
    std::vector<int32_t> indexMap;
    ASSERT_EQ(fw.persister.ReadUniverseMerge(r.stream, false, indexMap), 7);
    EXPECT_EQ(fw.universeBytesLeft, 0);
    // The stored split was {0, 1} and {2}; one group of all three shows that it was not used.
    EXPECT_EQ(fw.GroupPositions(), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
}

}  // namespace interface_persister_web_params_test
