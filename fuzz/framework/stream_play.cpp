// Reads a stream as the plug-in does and then plays it: the milestones of a
// replacing download (a viewer on a small windowless port, the sensors, the
// universe clock), then timer ticks on a manual clock with mouse, wheel and
// key events between them, so that the sensors, triggers, actions, drivers,
// constraints and simulators the stream declares run on what it made.
// Input: byte 0 the number of ticks (8 + its value modulo 57); bytes 1 to 8
// the events, used in turn, one before each tick: bits 0 to 2 the kind
// (move, left press, left release, right press, right release, wheel up,
// wheel down, key), bits 3 to 7 a point of a 6 x 5 grid over the view (or
// the key); the rest is the stream. One framework serves every input:
// after each everything is unloaded, and the target stops when anything of
// it is left.
#include "foundation/runtime/CursorState.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "fuzz/PluginClasses.h"
#include "platform/system/TimeSource.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/Viewer3DOwner.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int32_t kWidth = 48, kHeight = 36;
constexpr size_t kHeader = 9;

class ZQuietOwner : public IZViewer3DOwner {
public:
    void SetCapture(bool) override {}
    void InvalidateRect(const ZRect&, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size <= kHeader) return 0;
    static ZRealStreamFramework framework;
    static CZManualClock wall(1000);
    ZTrapIfAnythingHeld(framework);
    ZSetTimeSource(&wall);

    CZReaderZWS reader;
    CZViewer3D viewer;
    ZQuietOwner owner;
    CZViewMgr& views = *framework.GetViewMgr();
    bool attached = false;
    const auto played = zfixture::ZPlayDownload(data + kHeader, size - kHeader, reader, &framework);
    CZClock* clock = framework.GetClock();
    if (played.code == 7 && framework.GetUniverse()->GetWorldCount() > 0) {
        // The milestones of a replacing download, in the plug-in's order.
        if (clock) {
            clock->SetTime(clock->GetStartTime());
            clock->SetBool(CZClock::kPlayingParam, false);
        }
        if (viewer.Initialize(false, &framework, &views) >= 0 &&
            viewer.AttachWindowlessPort(&owner, kWidth, kHeight) == 7) {
            views.AddViewer(&viewer);
            views.SetCurrentViewer(&viewer);
            views.ApplyCurrentCamera(&viewer);
            attached = true;
        }
        CZSensorMgr* sensors = framework.GetSensorMgr();
        sensors->Start();
        sensors->FireBrowserEvent(1);
        if (clock) clock->SetBool(CZClock::kPlayingParam, true);

        CZInputMgr* input = framework.GetInputMgr();
        const int32_t ticks = 8 + data[0] % 57;
        for (int32_t t = 0; t < ticks; ++t) {
            const uint8_t e = data[1 + t % 8];
            const int32_t cell = (e >> 3) % 30;
            const int32_t x = (cell % 6) * kWidth / 6 + kWidth / 12;
            const int32_t y = (cell / 6) * kHeight / 5 + kHeight / 10;
            framework.GetPointerState()->SetPosition(x, y, nullptr);
            switch (e & 7) {
                case 1:
                    input->Button(0, true, false);
                    break;
                case 2:
                    input->Button(0, false, false);
                    break;
                case 3:
                    input->Button(2, true, (e >> 3) & 1);
                    break;
                case 4:
                    input->Button(2, false, false);
                    break;
                case 5:
                    input->Wheel(1.0f);
                    break;
                case 6:
                    input->Wheel(-1.0f);
                    break;
                case 7:
                    input->Key(0x20 + (e >> 3), true);
                    input->Key(0x20 + (e >> 3), false);
                    break;
                default:
                    break;
            }
            wall.Advance(50);
            framework.GetScheduler()->OnTimerTick(0.05f, true);
        }
        input->Button(0, false, false);
        input->Button(2, false, false);
    }
    // As the plug-in leaves a universe for the next: sensors reset, clock
    // stopped, viewer gone, then everything unloaded.
    framework.GetSensorMgr()->Reset();
    if (clock) clock->SetBool(CZClock::kPlayingParam, false);
    if (attached) {
        views.RemoveViewer(&viewer);
        viewer.DetachWindowlessPort();
    }
    ZUnloadEverything(framework);
    ZTrapIfAnythingHeld(framework);
    ZSetTimeSource(nullptr);
    return 0;
}
