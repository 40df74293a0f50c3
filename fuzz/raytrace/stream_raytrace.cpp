// Reads a stream as the plug-in does and ray-traces its current view at a
// small size: the view's camera switched to ray tracing and the view read
// back once, which runs the renderer to its finished picture (the scene
// mirror, kd-trees, light tracing, tone mapping, anti-aliasing of whatever
// the stream declares). The whole input is the stream. One framework serves
// every input: after each everything is unloaded, and the target stops when
// anything of it is left.
#include "framework/managers/ViewMgr.h"
#include "fuzz/PluginClasses.h"
#include "host/PluginClasses.h"
#include "render/ports/VertexFormat.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/stream/ReaderZWS.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int32_t kWidth = 20, kHeight = 15;

ZRealStreamFramework& Framework() {
    static ZRealStreamFramework* fw = [] {
        auto* made = new ZRealStreamFramework;
        ZRegisterPluginServices(*made);
        return made;
    }();
    return *fw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ZRealStreamFramework& framework = Framework();
    ZTrapIfAnythingHeld(framework);
    CZReaderZWS reader;
    const auto played = zfixture::ZPlayDownload(data, size, reader, &framework);
    if (played.code == 7 && framework.GetUniverse()->GetWorldCount() > 0) {
        CZViewMgr& views = *framework.GetViewMgr();
        CZViewer3D viewer;
        if (viewer.Initialize(false, &framework, &views) >= 0 &&
            viewer.AttachMemoryPort(kWidth, kHeight) == 7) {
            views.AddViewer(&viewer);
            views.SetCurrentViewer(&viewer);
            views.ApplyCurrentCamera(&viewer);
            if (CZCamera* camera = viewer.GetCamera()) {
                camera->SetRenderStyle(zrs::kRayTracing);
                ZReadBackImage out;
                (void)viewer.ReadBack(false, false, true, 0, out);
            }
            views.DestroyAuxViewers();
            views.SetCurrentViewer(nullptr);
            views.RemoveViewer(&viewer);
            viewer.DetachMemoryPort();
        }
    }
    ZUnloadEverything(framework);
    ZTrapIfAnythingHeld(framework);
    return 0;
}
