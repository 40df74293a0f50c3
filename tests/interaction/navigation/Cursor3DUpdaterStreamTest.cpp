// A hand-built stream (tools/fixtures/ivx_cursor_updater.py) with a 3D
// cursor and its updater read into the real framework and shown by a
// windowless OSMesa viewer: on the manual clock the cursor follows pointer
// moves on the view's camera; with a second camera in the view the updater
// does nothing until the view manager's camera switch hands it over.
#include "animation/AnimationClasses.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/ViewMgr.h"
#include "interaction/InteractionClasses.h"
#include "interaction/navigation/Cursor3DUpdater.h"
#include "platform/system/TimeSource.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/interaction/SampleViewerTestSupport.h"
#include "tests/render/ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cursor3d_updater_stream_test {

constexpr int32_t kWidth = 96, kHeight = 72;

class Cursor3DUpdaterStream : public ::testing::Test {
protected:
    Cursor3DUpdaterStream() {
        ZSetTimeSource(&wall);
        zsampleviewer::RegisterUpperLayerClasses(fw);
        std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/cursor_updater.ivx", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        CZReaderZWS reader;
        read = zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code;
        camera = zsampleviewer::AttachCurrentViewer(fw, viewer, owner, kWidth, kHeight);
        if (CZWorld* world = fw.Universe().GetCurrentWorld())
            for (int32_t i = 0; i < world->GetProcessors().GetCount(); ++i)
                if (auto* u = dynamic_cast<CZ3DCursorUpdater*>(world->GetProcessors()[i])) updater = u;
    }
    ~Cursor3DUpdaterStream() override {
        zsampleviewer::DetachViewer(fw, viewer);
        ZSetTimeSource(nullptr);
    }
    void PointAt(int32_t x, int32_t y) { fw.GetPointerState()->SetPosition(x, y, nullptr); }
    void Tick() {
        wall.Advance(50);
        fw.GetScheduler()->OnTimerTick(0.05f, true);
    }
    // The cursor lies on the camera's near plane under the pointer.
    void ExpectUnderPointer(CZCamera* cam, int32_t x, int32_t y) {
        CZVector3 expected;
        ASSERT_TRUE(cam->UnprojectPixelOnPort(static_cast<float>(x), static_cast<float>(y), *viewer.GetPort(),
                                              expected));
        const CZFullKS* pose = updater->GetCursor()->GetKS();
        EXPECT_TRUE(pose->GetPosition().IsNear(expected, 1e-5f)) << x << ", " << y;
        EXPECT_TRUE(pose->GetOrientation().GetQuat().IsNear(cam->GetKS()->GetOrientation().GetQuat(), 1e-6f));
        // Item 0 (factor 1) keeps its reference's depth, under the pointer.
        CZVector3 window;
        ASSERT_TRUE(cam->ProjectPointOnPort(updater->GetCursor()->GetPoseAt(0)->GetPosition(),
                                            *viewer.GetPort(), window));
        EXPECT_NEAR(window.x, x, 1e-2);
        EXPECT_NEAR(window.y, kHeight - 1 - y, 1e-2);
    }

    CZManualClock wall{1000};
    ZRealStreamFramework fw;
    ZTestOwner owner;
    CZViewer3D viewer;
    CZCamera* camera = nullptr;
    CZ3DCursorUpdater* updater = nullptr;
    int32_t read = 0;
};

TEST_F(Cursor3DUpdaterStream, TheCursorFollowsThePointerAndTheViewsCamera) {
    ASSERT_EQ(read, 7);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(updater->GetCursorCamera(), camera);
    ASSERT_NE(updater->GetCursor(), nullptr);
    EXPECT_EQ(updater->GetCursor()->GetItemCount(), 2);
    EXPECT_EQ(updater->GetReferenceCount(), 2);
    EXPECT_EQ(updater->GetCursor()->GetItemValue(1), 0.5f);
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{20, 30}, {70, 50}}) {
        PointAt(x, y);
        Tick();
        ExpectUnderPointer(camera, x, y);
    }

    // A second camera shown in the view without the switch: nothing moves.
    CZViewMgr& m = *fw.GetViewMgr();
    auto* second = dynamic_cast<CZCamera*>(fw.Entities().CreateObject(zcid::kCamera));
    ASSERT_NE(second, nullptr);
    auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
    fw.Lifecycle().AddPropertyToWorld(pose, fw.Universe().GetCurrentWorldIndex());
    pose->SetPosition({-3.0f, 1.0f, 4.0f});
    second->SetKS(pose);
    second->SetOrthographic(false);
    fw.Lifecycle().AddObject(second, fw.Universe().GetCurrentWorldIndex());
    m.SetViewerCamera(&viewer, second);
    EXPECT_EQ(updater->GetCursorCamera(), camera);
    const CZVector3 before = updater->GetCursor()->GetKS()->GetPosition();
    PointAt(40, 20);
    EXPECT_EQ(updater->Evaluate(), 5555);
    Tick();
    EXPECT_EQ(updater->GetCursor()->GetKS()->GetPosition(), before);

    // The view manager's switch hands it over.
    m.SwitchCamera(&viewer, second);
    EXPECT_EQ(updater->GetCursorCamera(), second);
    Tick();
    ExpectUnderPointer(second, 40, 20);
}

}  // namespace cursor3d_updater_stream_test
