// A stream written field by field by an independent generator (Python's
// struct and zlib, tools/fixtures/ivx_scene.py) reads into the universe it
// describes and saves back through the browser writer to the same bytes.
#include "geometry/meshes/MeshSurface.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace writer_zws_browser_generated_test {

using namespace zwriter;

// Field offsets of the container (header 28 bytes, info block 41, entries 18).
constexpr size_t kHeadAndInfo = 28 + 41;

struct ZGeneratedFramework : ZStreamFramework {
    ZGeneratedFramework() : ZStreamFramework([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); }) {}
};

Bytes GeneratedStream() {
    return ZReadFile(std::string(VARNEL_GEN_DATA_DIR) + "/scene_world.ivx");
}

int32_t Load(ZStreamFramework& fw, const Bytes& bytes) {
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    return zfixture::ZPlayDownload(bytes, reader, &fw).code;
}

TEST(WriterZWS_BrowserGenerated, TheGeneratedStreamReadsIntoTheSceneItDescribes) {
    const Bytes stream = GeneratedStream();
    ASSERT_GT(stream.size(), kHeadAndInfo + 2 * 18);
    ZGeneratedFramework fw;
    ASSERT_EQ(Load(fw, stream), 7);
    EXPECT_EQ(fw.universeBytesLeft, 0);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetObjects().GetCount(), 3);
    ASSERT_EQ(world->GetProperties().GetCount(), 5);
    ASSERT_EQ(world->GetDataMaps().GetCount(), 2);

    auto* shape = dynamic_cast<CZShape*>(world->GetObjects()[0]);
    auto* camera = dynamic_cast<CZCamera*>(world->GetObjects()[1]);
    auto* light = dynamic_cast<CZPointLight*>(world->GetObjects()[2]);
    ASSERT_TRUE(shape && camera && light);
    EXPECT_STREQ(shape->GetName().c_str(), "PyramidShape");
    EXPECT_STREQ(camera->GetName().c_str(), "Eye");
    EXPECT_STREQ(light->GetName().c_str(), "Bulb");
    EXPECT_NEAR(camera->GetFloat(30200006, 0), 0.8f, 1e-6);
    EXPECT_FALSE(camera->GetBool(30200000));
    EXPECT_NEAR(light->GetFloat(30101005, 0), 4.0f, 1e-6);

    auto* mesh = dynamic_cast<CZMeshSurface*>(world->GetDataMaps()[0]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(shape->GetGeometry(), mesh);
    EXPECT_STREQ(mesh->GetName().c_str(), "Pyramid");
    EXPECT_EQ(mesh->GetVertexCount(), 5);
    EXPECT_EQ(mesh->GetTriangleCount(), 4);
    EXPECT_EQ(mesh->GetQuadCount(), 1);
    CZVector3 apex;
    mesh->GetVct3At(10300002, 4, 0, apex);
    EXPECT_FLOAT_EQ(apex.y, 1.5f);
    ASSERT_NE(shape->GetMaterial(), nullptr);
    EXPECT_STREQ(shape->GetMaterial()->GetName().c_str(), "Terracotta");
}

TEST(WriterZWS_BrowserGenerated, TheGeneratedStreamSavesBackToTheSameBytes) {
    const Bytes stream = GeneratedStream();
    ZGeneratedFramework fw;
    ASSERT_EQ(Load(fw, stream), 7);
    ZScratchFolder folder;
    CZWriterZWS_Browser writer(folder.path);
    ASSERT_EQ(ZSave(writer, fw, "again.ivx"), 7);
    const Bytes saved = ZReadFile(folder.File("again.ivx"));
    ASSERT_GE(saved.size(), kHeadAndInfo + 2 * 18);
    // Header, info block and table first, so that a difference shows where it is.
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + kHeadAndInfo + 2 * 18),
              Bytes(stream.begin(), stream.begin() + kHeadAndInfo + 2 * 18));
    EXPECT_EQ(saved, stream);
    // Nothing but the saved file is left in the folder.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"again.ivx"});
}

}  // namespace writer_zws_browser_generated_test
