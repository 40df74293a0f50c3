// Window messages become sensor-manager calls: wheel notches and fractions,
// a press while the button is still held, the held count and the capture,
// auto-repeat, input held back; the hover step; universe events delivered
// once per pass, stopping when a handler deletes the entity.
#include "framework/managers/InputMgr.h"

#include "foundation/runtime/CursorState.h"
#include "platform/windows/HostWindow.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input_mgr_test {

// Records each call as text.
struct ZRecordingSensors : IZSensorMgrLink {
    // One list takes sensor, pointer and cursor calls alike, so a test can compare the order
    // between different kinds of call, such as a leave before a cursor reset.
    std::vector<std::string> calls;
    // The button, wheel and key calls answer with take. Setting it to false plays a scene in which
    // no sensor wants the input. OnPointerOver ignores it and answers true.
    bool inputEnabled = true, mouseSensor = true, take = true;
    bool IsStarted() const override { return true; }
    bool IsInputEnabled() const override { return inputEnabled; }
    void FireDueTriggers() override {}
    void UpdateSensors() override {}
    bool HasDelayedTriggers() const override { return false; }
    bool HasMouseSensor() const override { return mouseSensor; }
    bool OnButton(int32_t button, bool down) override {
        calls.push_back("button " + std::to_string(button) + (down ? " down" : " up"));
        return take;
    }
    bool OnWheel(float steps) override {
        calls.push_back("wheel " + std::to_string(steps));
        return take;
    }
    bool OnKey(int32_t key, bool down) override {
        calls.push_back("key " + std::to_string(key) + (down ? " down" : " up"));
        return take;
    }
    // The name is read and logged before the hook runs, because the hook may destroy entities.
    // Reading it afterwards could touch a deleted object.
    bool OnPointerOver(CZEntity* entity, bool entering) override {
        calls.push_back(std::string(entering ? "over " : "leave ") + entity->GetNameText());
        if (onPointer) onPointer(entity, entering);
        return true;
    }
    void ResetCursor() override { calls.push_back("reset cursor"); }
    void RestoreCursor() override { calls.push_back("restore cursor"); }
    std::function<void(CZEntity*, bool)> onPointer;
};

struct ZInputHost : IZInputHost {
    bool busy = false, inside = true, canHover = true;
    int captures = 0, releases = 0, focuses = 0;
    CZEntity* picked = nullptr;
    bool IsDownloadBusy() override { return busy; }
    void FocusOwner() override { ++focuses; }
    // The 200 by 100 size gives the clamping test its limits: a move to y 300 is stored as 100.
    bool GetClientSize(int32_t& w, int32_t& h) override {
        w = 200;
        h = 100;
        return true;
    }
    // Coordinates stay as they are, so client positions in button and move messages reach the
    // pointer state without an offset.
    bool ToPortWindow(void*, int32_t&, int32_t&) override { return true; }
    // The fixed offset makes a missed conversion visible: screen point (1050, 520) must come out
    // as (50, 20).
    bool ScreenToPort(int32_t& x, int32_t& y) override {
        x -= 1000;
        y -= 500;
        return true;
    }
    // The conditional yields the counter itself, so each call raises exactly one of the two.
    // Counting both separately shows repeated captures as well as repeated releases.
    void SetMouseCapture(bool on) override { ++(on ? captures : releases); }
    bool CanHover() override { return canHover; }
    bool IsCursorInside() override { return inside; }
    CZEntity* PickAt(int32_t, int32_t) override { return picked; }
};

// Packs x into the low word and y into the high word, as mouse messages carry them. Each value is
// cut to 16 bits first, otherwise the sign bits of a negative x would overwrite y. Position(-5,
// 300) gives 0x012CFFFB.
int64_t Position(int32_t x, int32_t y) {
    return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                static_cast<uint16_t>(x));
}

// The signed delta travels in the high word of wParam. For -240 the 16-bit pattern is 0xFF10, so
// the result is 0xFF100000, and the receiver has to read that word as signed again. The low word,
// which holds the key flags, stays zero.
uint64_t WheelDelta(int32_t delta) {
    return static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
}

// Joins a built framework to a manager that talks to the recording doubles. The manager keeps
// working with sensors and host after Attach, so it is declared last: members are destroyed in
// reverse order, and it goes while both still exist.
struct ZInput : ZBuiltFramework {
    ZInput() { mgr.Attach(&fw, &sensors, &host, nullptr); }
    bool Send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
        return mgr.Dispatch(nullptr, message, wParam, lParam);
    }
    ZRecordingSensors sensors;
    ZInputHost host;
    CZInputMgr mgr;
};

// Logs each event before running its hook, so the hook may delete the entity or change the
// registration. A null entity is a valid call, the one ClearEvents and the teardown make, and is
// logged as "null".
struct ZHandler : IZUniverseEventHandler {
    ZHandler(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    std::string name;
    std::vector<std::string>* log;
    std::function<void(CZEntity*)> onEvent;
    void OnUniverseEvent(CZEntity* e) override {
        log->push_back(name + ":" + (e ? e->GetNameText() : "null"));
        if (onEvent) onEvent(e);
    }
};

TEST(InputMgr, WheelMessagesBecomeNotchesAndFractions) {
    struct Case {
        int32_t delta;
        const char* call;
    };
    const Case cases[] = {{-240, "wheel -2.000000"}, {60, "wheel 0.500000"}, {120, "wheel 1.000000"}};
    // A fresh fixture per case keeps the call list down to a single entry. One notch is 120 units,
    // so -240 gives -2 and 60 gives 0.5; std::to_string prints six decimals.
    for (const Case& c : cases) {
        ZInput t;
        EXPECT_TRUE(t.Send(ZWM_MOUSEWHEEL, WheelDelta(c.delta), Position(1050, 520)));
        EXPECT_EQ(t.sensors.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(t.fw.GetPointerState()->GetX(), 50) << "screen position taken into the port window";
        EXPECT_EQ(t.fw.GetPointerState()->GetY(), 20);
    }
}

// The second press must send an up before its down, so the sensors see matched pairs. The count
// goes 1, 0, 1 and does not reach 2. Each press message also asks for the focus, hence two focus
// calls.
TEST(InputMgr, APressWhileTheButtonIsHeldReleasesItFirst) {
    ZInput t;
    EXPECT_TRUE(t.Send(ZWM_LBUTTONDOWN, ZMK_LBUTTON, Position(10, 20)));
    EXPECT_TRUE(t.mgr.IsHeld(0));
    EXPECT_EQ(t.fw.GetPointerState()->leftButton, 1);
    EXPECT_TRUE(t.Send(ZWM_LBUTTONDOWN, ZMK_LBUTTON, Position(10, 20)));  // the release was lost
    EXPECT_EQ(t.sensors.calls, (std::vector<std::string>{"button 0 down", "button 0 up", "button 0 down"}));
    EXPECT_EQ(t.mgr.GetHeldCount(), 1);
    EXPECT_EQ(t.host.focuses, 2);
    // A double-click message replaces the second press in Windows, so it has to count as a press.
    // The left button is still held, which brings the count to 2.
    t.Send(ZWM_RBUTTONDBLCLK, ZMK_RBUTTON, Position(10, 20));
    EXPECT_EQ(t.sensors.calls.back(), "button 2 down");
    EXPECT_EQ(t.mgr.GetHeldCount(), 2);
}

// Each taken press asks for the capture, but the capture is given up when the count reaches zero,
// not at the first release. A stray release at zero leaves the count there and gives up the
// capture once more.
TEST(InputMgr, TheHeldCountNeverGoesBelowZeroAndTheCaptureEndsAtZero) {
    ZInput t;
    t.Send(ZWM_LBUTTONDOWN, ZMK_LBUTTON, Position(1, 1));
    t.Send(ZWM_MBUTTONDOWN, ZMK_MBUTTON, Position(1, 1));
    EXPECT_EQ(t.host.captures, 2);
    t.Send(ZWM_LBUTTONUP, 0, Position(1, 1));
    EXPECT_EQ(t.host.releases, 0);
    t.Send(ZWM_MBUTTONUP, 0, Position(1, 1));
    EXPECT_EQ(t.host.releases, 1);
    t.Send(ZWM_RBUTTONUP, 0, Position(1, 1));  // never pressed
    EXPECT_EQ(t.mgr.GetHeldCount(), 0);
    EXPECT_EQ(t.host.releases, 2);
    // A press no sensor took holds nothing.
    t.sensors.take = false;
    EXPECT_FALSE(t.Send(ZWM_LBUTTONDOWN, ZMK_LBUTTON, Position(1, 1)));
    EXPECT_EQ(t.mgr.GetHeldCount(), 0);
    EXPECT_FALSE(t.mgr.IsHeld(0));
}

TEST(InputMgr, KeysIncludingAutoRepeatReachTheSensorsWhileInteractive) {
    ZInput t;
    // Bit 30 of a key message's lParam says the key was already down, which marks an auto-repeat.
    // Such a message must still reach the sensors. Key 0x41 is logged as decimal 65.
    const int64_t repeat = int64_t{1} << 30;
    EXPECT_TRUE(t.Send(ZWM_KEYDOWN, 0x41, repeat | 1));
    EXPECT_TRUE(t.Send(ZWM_KEYUP, 0x41, 1));
    EXPECT_EQ(t.sensors.calls, (std::vector<std::string>{"key 65 down", "key 65 up"}));

    CZInputMgr detached;  // no framework, no interaction
    EXPECT_FALSE(detached.Dispatch(nullptr, ZWM_KEYDOWN, 0x41, repeat));
    EXPECT_FALSE(detached.IsInteractive());
}

TEST(InputMgr, InputIsHeldBackWhileADownloadIsBusyOrSensorInputIsOff) {
    ZInput t;
    t.host.busy = true;
    EXPECT_FALSE(t.Send(ZWM_LBUTTONDOWN, ZMK_LBUTTON, Position(1, 1)));
    EXPECT_FALSE(t.Send(ZWM_KEYDOWN, 0x41, 0));
    // Busy is cleared before sensor input is switched off, so each condition is shown to hold
    // input back by itself.
    t.host.busy = false;
    t.sensors.inputEnabled = false;
    EXPECT_FALSE(t.Send(ZWM_MOUSEWHEEL, WheelDelta(120), 0));
    EXPECT_TRUE(t.sensors.calls.empty());
    EXPECT_FALSE(t.Send(0x1234));
}

// Position and buttons both come from the message: x -5 is raised to 0 and y 300 lowered to 100,
// the client height itself. The button fields follow the wParam flags, so the left one, whose flag
// is missing, reads 0.
TEST(InputMgr, MouseMovesStoreTheClampedPositionAndTheHeldButtons) {
    ZInput t;
    t.fw.GetPointerState()->SetClipToRect(true);
    t.Send(ZWM_MOUSEMOVE, ZMK_RBUTTON | ZMK_MBUTTON, Position(-5, 300));
    const CZCursorState& p = *t.fw.GetPointerState();
    EXPECT_EQ(p.GetX(), 0);
    EXPECT_EQ(p.GetY(), 100);
    EXPECT_EQ(p.leftButton, 0);
    EXPECT_EQ(p.rightButton, 1);
    EXPECT_EQ(p.middleButton, 1);
}

TEST(InputMgr, SyncReleasesButtonsThePointerNoLongerHolds) {
    ZInput t;
    t.Send(ZWM_LBUTTONDOWN, ZMK_LBUTTON, 0);
    t.Send(ZWM_RBUTTONDOWN, ZMK_RBUTTON, 0);
    t.sensors.calls.clear();
    // Clearing the pointer state directly, without release messages, leaves the manager still
    // counting two held buttons. SyncButtons has to notice the difference and send the missing
    // releases; the capture ends once, after the second.
    t.fw.GetPointerState()->leftButton = 0;
    t.fw.GetPointerState()->rightButton = 0;
    t.mgr.SyncButtons();
    EXPECT_EQ(t.sensors.calls, (std::vector<std::string>{"button 0 up", "button 2 up"}));
    EXPECT_EQ(t.host.releases, 1);
}

// The cursor is restored on entering from no target and reset on leaving to none. Moving straight
// from one entity to another sends just the leave and the over, in that order.
TEST(InputMgr, HoverSendsOverAndLeaveAndWaitsWhileAButtonIsHeld) {
    ZInput t;
    CZObject* a = t.AddObject("a");
    CZObject* b = t.AddObject("b");
    t.host.picked = a;
    t.mgr.UpdateHover();
    EXPECT_EQ(t.sensors.calls, (std::vector<std::string>{"restore cursor", "over a"}));
    EXPECT_TRUE(t.mgr.IsHoverHit());
    t.sensors.calls.clear();
    t.fw.GetPointerState()->leftButton = 1;
    t.host.picked = b;
    t.mgr.UpdateHover();
    EXPECT_TRUE(t.sensors.calls.empty()) << "a held button keeps the target";
    t.fw.GetPointerState()->leftButton = 0;
    t.mgr.UpdateHover();
    EXPECT_EQ(t.sensors.calls, (std::vector<std::string>{"leave a", "over b"}));
    t.sensors.calls.clear();
    t.host.inside = false;
    t.mgr.UpdateHover();
    EXPECT_EQ(t.sensors.calls, (std::vector<std::string>{"leave b", "reset cursor"}));
    EXPECT_EQ(t.mgr.GetHoverTarget(), nullptr);
}

TEST(InputMgr, ANewTargetDeletedByTheLeaveHandlerGetsNoOver) {
    ZInput t;
    CZObject* a = t.AddObject("a");
    CZObject* b = t.AddObject("b");
    t.host.picked = a;
    t.mgr.UpdateHover();
    // The hook destroys the entity that has already been picked as the next target. UpdateHover
    // must therefore check after the leave call that the new target still exists, and end with no
    // target if it does not.
    t.sensors.onPointer = [&](CZEntity*, bool entering) {
        if (!entering) t.fw.Lifecycle().DestroyByKind(b);
    };
    t.host.picked = b;
    t.sensors.calls.clear();
    t.mgr.UpdateHover();
    EXPECT_EQ(t.sensors.calls, std::vector<std::string>{"leave a"});
    EXPECT_EQ(t.mgr.GetHoverTarget(), nullptr);
}

TEST(InputMgr, AUniverseEventStopsWhenAHandlerDeletesItsEntity) {
    ZInput t;
    std::vector<std::string> log;
    ZHandler first{"first", &log}, second{"second", &log}, third{"third", &log};
    for (ZHandler* h : {&first, &second, &third}) t.mgr.RegisterEventHandler(h);
    // A second registration answers 1, the place this handler already holds counting from zero,
    // and adds no further entry: the log below shows it called once for the kept entity.
    EXPECT_EQ(t.mgr.RegisterEventHandler(&second), 1) << "registered once";
    CZObject* doomed = t.AddObject("doomed");
    CZObject* kept = t.AddObject("kept");
    // The last registered is told first.
    third.onEvent = [&](CZEntity* e) {
        if (e == doomed) t.fw.Lifecycle().DestroyByKind(doomed);
    };
    t.mgr.PostUniverseEvent(doomed);
    EXPECT_EQ(t.mgr.PostUniverseEvent(kept), 2);
    // Deleting the entity ends its own event after the third handler, so the other two are not
    // handed a dead pointer. The next event in the queue still goes to all three.
    t.mgr.DeliverUniverseEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"third:doomed", "third:kept", "second:kept", "first:kept"}));
    EXPECT_EQ(t.mgr.GetQueuedEventCount(), 0);
}

TEST(InputMgr, AnEventPostedDuringDeliveryArrivesInTheSamePass) {
    ZInput t;
    std::vector<std::string> log;
    ZHandler handler{"h", &log};
    t.mgr.RegisterEventHandler(&handler);
    CZObject* a = t.AddObject("a");
    CZObject* b = t.AddObject("b");
    // The queue grows while it is being worked through. Delivery has to look at its current length
    // on each step; a length taken at the start would leave b waiting.
    handler.onEvent = [&](CZEntity* e) {
        if (e == a) t.mgr.PostUniverseEvent(b);
    };
    t.mgr.PostUniverseEvent(a);
    t.mgr.DeliverUniverseEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"h:a", "h:b"}));
    EXPECT_EQ(t.mgr.GetQueuedEventCount(), 0);
}

TEST(InputMgr, ClearEventsDropsTheQueueAndTellsEveryHandlerWithNull) {
    ZInput t;
    std::vector<std::string> log;
    ZHandler first{"first", &log}, second{"second", &log};
    t.mgr.RegisterEventHandler(&first);
    t.mgr.RegisterEventHandler(&second);
    // Unregistering from inside the callback changes the list being walked. Starting over avoids
    // skipping anyone, at the price that a handler may be told twice, so reacting to null must be
    // repeatable.
    second.onEvent = [&](CZEntity*) { t.mgr.UnregisterEventHandler(&second); };
    t.mgr.PostUniverseEvent(t.AddObject("never"));
    t.mgr.ClearEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"first:null", "second:null", "first:null"}))
        << "a handler leaving restarts the walk";
    EXPECT_EQ(t.mgr.GetQueuedEventCount(), 0);
}

TEST(InputMgr, ResetDisablesInteractionAndEmptiesTheHover) {
    ZInput t;
    t.host.picked = t.AddObject("a");
    t.mgr.UpdateHover();
    // Stops the test here if nothing is hovered, since the null check after Reset would then prove
    // nothing.
    ASSERT_NE(t.mgr.GetHoverTarget(), nullptr);
    t.mgr.Reset();
    EXPECT_FALSE(t.mgr.IsInteractive());
    EXPECT_EQ(t.mgr.GetHoverTarget(), nullptr);
    EXPECT_FALSE(t.mgr.Dispatch(nullptr, ZWM_KEYDOWN, 0x41, int64_t{1} << 30));
}

// A host input handler that takes nothing.
class ZPassingHandler : public IZHostInputHandler {
public:
    bool OnButton(int32_t, bool, bool) override { return false; }
    bool OnWheel(float) override { return false; }
    bool OnKey(int32_t, bool) override { return false; }
    bool OnPointerOver(CZEntity*, bool) override { return false; }
    bool OnSetCursor() override { return false; }
};

TEST(InputMgr, TheFrameworkMakesItAttachedWithTheHostHandlerAndTheSchedulerDeliversItsEvents) {
    CZFramework fw(false, false);
    EXPECT_EQ(fw.GetInputMgr(), nullptr);
    EXPECT_FALSE(fw.IsInteractive());
    ZPassingHandler hostHandler;
    fw.Build(&hostHandler);
    CZInputMgr* mgr = fw.GetInputMgr();
    ASSERT_NE(mgr, nullptr);
    EXPECT_TRUE(fw.IsInteractive()) << "interaction is on once the input manager is attached";
    EXPECT_FALSE(fw.Interaction().HasHostInputHandler());
    mgr->SetHostHandlerActive(true);
    EXPECT_TRUE(fw.Interaction().HasHostInputHandler()) << "the build's handler is the manager's";
    // Switched off again before the event part, so what follows runs without the host handler
    // active.
    mgr->SetHostHandlerActive(false);
    fw.GetUniverse()->AddWorld(dynamic_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld)));
    std::vector<std::string> log;
    ZHandler handler("h", &log);
    mgr->RegisterEventHandler(&handler);
    mgr->PostUniverseEvent(fw.GetUniverse()->GetWorld(0));
    fw.GetScheduler()->OnTimerTick(0.05f, true);  // the graph changed: one pass
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(mgr->GetQueuedEventCount(), 0);
    // Emptied so that the teardown's null call stands alone in the log.
    log.clear();
    // The teardown calls the handler, so it is run explicitly here. Handler and log are declared
    // after the framework and would be destroyed before it at the end of the scope.
    fw.Teardown();
    EXPECT_EQ(log, std::vector<std::string>{"h:null"}) << "handlers told at teardown";
    EXPECT_EQ(fw.GetInputMgr(), nullptr) << "deleted at the teardown";
    EXPECT_FALSE(fw.IsInteractive());
    // Built this time without a host handler: interaction comes on all the same, so it does not
    // depend on one.
    fw.Build();
    EXPECT_TRUE(fw.IsInteractive()) << "a new build makes a new one";
    fw.Teardown();
}

}  // namespace input_mgr_test
