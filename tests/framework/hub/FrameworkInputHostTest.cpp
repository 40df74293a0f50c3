// The framework's input host: the view manager's current viewer and its
// owner answer for the input manager, and picking under the pointer finds
// the cube of the cube sample and nothing beside it.
#include "framework/hub/FrameworkInputHost.h"

#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "render/viewers/Viewer3D.h"
#include "scene/entity/Entity.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/TestPaths.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/render/ViewerTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace framework_input_host_test {

class ZPlacedOwner : public ZTestOwner {
public:
    void GetWindowRect(ZRect& rect) override { rect = ZRect{100, 50, 164, 98}; }
    void GetClientRect(ZRect& rect) override { rect = ZRect{0, 0, 64, 48}; }
    bool IsCursorInside() override { return inside; }
    bool inside = false;
};

TEST(FrameworkInputHost, AnswersThroughTheCurrentViewerAndPicksUnderThePointer) {
    ZRealStreamFramework fw;
    ASSERT_EQ(ZReadSample(fw, "cube.ivx"), 7);
    CZViewMgr& m = *fw.GetViewMgr();
    CZFrameworkInputHost host(fw);

    // Without a current viewer nothing answers.
    int32_t w = -1, h = -1, x = 120, y = 60;
    EXPECT_FALSE(host.GetClientSize(w, h));
    EXPECT_FALSE(host.ScreenToPort(x, y));
    EXPECT_FALSE(host.CanHover());
    EXPECT_EQ(host.PickAt(32, 24), nullptr);

    ZPlacedOwner owner;
    CZViewer3D viewer;
    ASSERT_GE(viewer.Initialize(false, &fw, &m), 0);
    ASSERT_EQ(viewer.AttachWindowlessPort(&owner, 64, 48), 7);
    m.AddViewer(&viewer);
    m.SetCurrentViewer(&viewer);
    m.ApplyCurrentCamera(&viewer);

    ASSERT_TRUE(host.GetClientSize(w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    ASSERT_TRUE(host.ScreenToPort(x, y));
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(host.CanHover(), viewer.CanPaint());
    EXPECT_FALSE(host.IsCursorInside());
    owner.inside = true;
    EXPECT_TRUE(host.IsCursorInside());
    host.SetMouseCapture(true);
    host.SetMouseCapture(false);
    EXPECT_EQ(owner.captures, (std::vector<bool>{true, false}));

    // The sample's camera looks at the cube in the middle of the view.
    CZEntity* hit = host.PickAt(32, 24);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit->IsKindOf(zcid::kShape));
    EXPECT_EQ(host.PickAt(1, 1), nullptr) << "the corner shows the background";

    m.RemoveViewer(&viewer);
    viewer.DetachWindowlessPort();
    EXPECT_FALSE(host.CanHover());
}

}  // namespace framework_input_host_test
