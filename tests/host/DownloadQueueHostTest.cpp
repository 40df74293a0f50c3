// The page's download queue in varnel-host: a page run by MuJS registers
// its callbacks, queues a stream that merges into the running universe, and
// the merged shapes' linked images queue their files (one of them missing).
#include "foundation/runtime/Result.h"
#include "geometry/GeometryClasses.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/primitives/MeshCube.h"
#include "render/RenderClasses.h"
#include "render/media/Image.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/StreamFramework.h"
#include "tests/host/HostTestPaths.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PngReadback.h"
#include "tests/render/media/MediaTestSupport.h"
#include "tools/samples/SampleScenes.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace download_queue_host_test {

namespace fs = std::filesystem;

struct MergedBox {
    const char* name;
    const char* imageURL;
    CZVector3 at;
};

// Two boxes above the cube sample's cube, left and right, each with a
// material that shows a linked image.
constexpr MergedBox kBoxes[] = {
    {"Crate", "wood.png", {-1.3f, 0.9f, 0.0f}},
    {"Ghost", "missing.png", {1.3f, 0.9f, 0.0f}},
};
constexpr float kBoxSize = 0.6f;

// Writes the stream that merges the boxes into a running universe.
int32_t WriteMergeStream(const fs::path& folder, const char* fileName) {
    ZStreamFramework fw([](CZEntityFactory& f) {
        ZRegisterGeometryClasses(f);
        ZRegisterRenderClasses(f);
    });
    CZWorld* world = fw.AddEmptyWorld();
    const int32_t index = world->GetWorldIndex();
    fw.universe.SetCurrentWorldIndex(index);
    auto pose = [&](const char* name, const CZVector3& at) {
        auto* ks = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
        ks->SetName(name);
        ks->SetPosition(at);
        fw.AddPropertyToWorld(ks, index);
        return ks;
    };
    world->SetKS(pose("MergedWorldPose", {0.0f, 0.0f, 0.0f}));
    CZEntity* composite = fw.CreateDataMap(CZCompositeGeom::kClassID);
    composite->SetName("MergedWorldGeometry");
    fw.AddDataMapToWorld(composite, index);
    world->SetCompositeGeom(composite);
    for (const MergedBox& box : kBoxes) {
        const std::string name(box.name);
        auto* image = dynamic_cast<CZImage*>(fw.CreateDataMap(CZImage::kClassID));
        image->SetName((name + "Image").c_str());
        image->SetLinked(true);
        image->SetURL(box.imageURL);
        fw.AddDataMapToWorld(image, index);
        auto* material = dynamic_cast<CZMaterial*>(fw.CreateProperty(CZMaterial::kClassID));
        material->SetName((name + "Material").c_str());
        material->SetColor(CZMaterial::kMainColor, 0, {0.9f, 0.9f, 0.2f, 1.0f});
        material->SetImageMap(image);
        material->SetBool(CZTextureLayerParams::kEnabled, true);
        fw.AddPropertyToWorld(material, index);
        auto* mesh = dynamic_cast<CZMeshCube*>(fw.CreateDataMap(CZMeshCube::kClassID));
        mesh->SetName((name + "Mesh").c_str());
        for (const CZParamID side : {zcubeparam::kSizeX, zcubeparam::kSizeY, zcubeparam::kSizeZ})
            mesh->SetFloat(side, 0, kBoxSize);
        mesh->SetTexCoordSource(3, 0);  // box mapping: the image shows on every face
        fw.AddDataMapToWorld(mesh, index);
        auto* shape = dynamic_cast<CZShape*>(fw.CreateObject(CZShape::kClassID));
        shape->SetName(box.name);
        shape->SetKS(pose((name + "Pose").c_str(), box.at));
        shape->SetGeometry(mesh);
        shape->SetMaterial(material, false);
        fw.AddObject(shape, index);
        EXPECT_EQ(zr::kOk, world->AppendChild(shape));
    }
    CZWriterZWS_Browser writer(folder.string());
    writer.SetFramework(&fw);
    const int32_t result = writer.SaveToFile(fileName, 1, true, 0, 0);
    writer.ClearFramework();
    return result;
}

// Where a point of the cube sample's world shows in a 64 x 48 frame (y down).
glm::ivec2 Project(const CZVector3& p) {
    using S = zsamples::ZCubeSample;
    const glm::mat4 view = glm::lookAt(glm::vec3(S::kEye.x, S::kEye.y, S::kEye.z),
                                       glm::vec3(S::kTarget.x, S::kTarget.y, S::kTarget.z),
                                       glm::vec3(S::kUp.x, S::kUp.y, S::kUp.z));
    const glm::mat4 projection = glm::perspective(S::kFieldOfView, 64.0f / 48.0f, S::kNear, S::kFar);
    const glm::vec4 clip = projection * view * glm::vec4(p.x, p.y, p.z, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {static_cast<int>((ndc.x + 1.0f) * 32.0f), static_cast<int>((1.0f - ndc.y) * 24.0f)};
}

// Callbacks run in order, the merged boxes show in the frame, and an
// empty-queue callback that asks about the queue and queues a stream again
// (a missing one) is safe: its error and a second empty follow.
TEST(DownloadQueueHost, APageQueuesAMergeAndTheImagesItLinks) {
    hosttest::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path dir = temp.Path();
    fs::copy_file(fs::path(VARNEL_SOURCE_DIR) / "samples" / "cube.ivx", dir / "cube.ivx");
    fs::copy_file(mediatest::DataPath("rgb.png"), dir / "wood.png");
    ASSERT_EQ(WriteMergeStream(dir, "merge.ivx"), zr::kOk);
    const std::string before = (dir / "before.png").string(), after = (dir / "after.png").string();
    const std::string page = (dir / "page.js").string();
    std::ofstream(page) << R"(var e = document.embeds[0];
var log = [];
var again = true;
function Loaded() { log.push('ok'); }
function Failed() { log.push('error'); }
function Empty() {
  log.push('empty:' + e.GetWebParam('ZIsDownloadInProgress'));
  if (again) {
    again = false;
    e.SetWebParam('ZDownloadIVX_URL', 'absent.ivx');
    e.SetWebParam('ZDownloadIVX_Start', '');
  }
}
host.advance(300);
host.frame(')" << before << R"(');
e.SetWebParam('ZDownload_SuccessCallback', 'Loaded()');
e.SetWebParam('ZDownload_ErrorCallback', 'Failed();');
e.SetWebParam('ZDownload_EmptyBufferCallback', 'Empty()');
e.SetWebParam('ZDownloadIVX_URL', 'merge.ivx');
e.SetWebParam('ZDownloadIVX_Mode', 'Merge');
e.SetWebParam('ZDownloadIVX_Start', '');
host.advance(1500);
host.frame(')" << after << R"(');
alert('log ' + log.join(','));
)";
    // The page runs on the host's manual clock: the run ends when its events
    // have run, however long a busy machine takes for them, so the script
    // watchdog (wall time the browser spends inside one call of the page)
    // is set far beyond any turn's work.
    const hosttest::ProgramRun run =
        hosttest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(VARNEL_HOST_PROGRAM) +
                             " --verbose --headless --script-wait-ms 600000 --page " + page + " " +
                             (dir / "cube.ivx").string() + " width=64 height=48");
    ASSERT_EQ(run.status, 0) << run.output;
    // The merge ends and empties the queue; the empty-queue callback finds
    // nothing in progress and queues a missing stream, which fails and
    // empties the queue again; the merged shapes, drawn, ask for their
    // images: the file that is there arrives, the missing one fails, and the
    // queue is empty a third time.
    EXPECT_NE(run.output.find("alert: log ok,empty:No,error,empty:No,ok,error,empty:No\n"), std::string::npos)
        << run.output;
    const size_t merge = run.output.find("NPN_GetURLNotify(merge.ivx)\n");
    const size_t absent = run.output.find("NPN_GetURLNotify(absent.ivx)\n");
    const size_t wood = run.output.find("NPN_GetURLNotify(wood.png)\n");
    const size_t missing = run.output.find("NPN_GetURLNotify(missing.png)\n");
    ASSERT_NE(missing, std::string::npos) << run.output;
    EXPECT_TRUE(merge < absent && absent < wood && wood < missing) << run.output;
    EXPECT_NE(
        run.output.find("stream file://" + (dir / "wood.png").string() + ": NPP_NewStream -> 0 (type 4"),
        std::string::npos)
        << "the image file is delivered as a file";

    const hosttest::Image first = hosttest::ReadPng(before), last = hosttest::ReadPng(after);
    ASSERT_TRUE(first.Valid());
    ASSERT_TRUE(last.Valid());
    for (const MergedBox& box : kBoxes) {
        SCOPED_TRACE(box.name);
        const glm::ivec2 at = Project(box.at);
        ASSERT_TRUE(at.x >= 0 && at.x < 64 && at.y >= 0 && at.y < 48) << at.x << " " << at.y;
        EXPECT_NE(std::memcmp(first.At(at.x, at.y), last.At(at.x, at.y), 3), 0)
            << "the merged box shows at " << at.x << ", " << at.y;
    }
}

}  // namespace download_queue_host_test
