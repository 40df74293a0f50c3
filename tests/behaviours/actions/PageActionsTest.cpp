// The page actions on a built framework with the real web-integration
// manager and download queue and a browser owner that records what it is
// asked: script links through the stream's strict filter, hyperlinks as
// alerts, tooltips on a real object, and the download action's states, its
// mode rules, the URLs a stream may name and an attach download read by the
// stream reader.
#include "behaviours/actions/PageActions.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/text/ScriptFilter.h"
#include "framework/downloads/DownloadQueue.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/downloads/MediaURLResolver.h"
#include "framework/hub/FrameworkSchedulerHost.h"
#include "framework/web/WebBrowser.h"
#include "framework/web/WebIntegrationMgr.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/framework/RequestLogBrowser.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_actions_test {

using Lines = std::vector<std::string>;

// The browser double keeps started requests in `running`, and the fixture owes one Release for
// each: End gives it back for a request it ends, the destructor for those left over.
struct PageWorld : ZBuiltFramework {
    PageWorld() {
        browser.oneAtATime = false;
        fw.WebIntegration().SetOwner(&browser);
    }
    ~PageWorld() {
        // The requests are released and the manager reset while the browser is still alive. As a
        // member it is destroyed before the base's framework, whose manager was given a pointer to
        // it.
        for (CZDownloadRequest* r : browser.running) r->Release();
        fw.WebIntegration().Reset();
    }
    bool Tick() { return scheduling.StartQueuedDownloads(); }
    // The browser ends the running request with a request state.
    void End(int32_t status) {
        // A failed ASSERT returns from End alone, and the calling test goes on. End therefore
        // needs a Tick before it that has handed a request to the browser.
        ASSERT_FALSE(browser.running.empty());
        CZDownloadRequest* request = browser.running.front();
        // The request leaves `running` before its end is reported, so the destructor cannot
        // release it a second time. The Release comes last because OnRequestEnded still takes the
        // pointer.
        browser.Drop(request);
        fw.WebIntegration().OnRequestEnded(request, status);
        request->Release();
    }
    // Counts waiting and started requests alike. A request that has ended no longer counts, which
    // is why a download started after an ended one makes the count 1 and not 2.
    int32_t Queued() { return fw.WebIntegration().Downloads().GetRequests().GetCount(); }

    ZRequestLogBrowser browser;
    // The base's framework is already constructed when this member binds to it.
    CZFrameworkSchedulerHost scheduling{fw};
};

TEST(HyperlinkAction, AStreamScriptRunsOnlyAsOneCallWithLiteralArgumentsAndLinksGiveTheAlert) {
    struct Case {
        const char* link;
        bool script;
        const char* evaluated;  // null: the blocked alert; "" nothing at all
    };
    // Kept in a named string because a table row stores its c_str(), which must stay valid through
    // the loop. The \\n is a backslash and an n inside the script text, not a line break.
    const std::string blockedLink =
        "alert(\"Access to this site was blocked by VarnelPlayer:\\nhttp://a.test/x\");";
    // Literal arguments, a trailing semicolon and a space before the bracket pass. A second call,
    // a call on a result and an identifier as argument give the alert instead. Names beginning
    // with OnItemLoaded are dropped without an alert, so OnItemLoadedX(1) evaluates nothing, while
    // OnItemLoade(1), one letter short, is evaluated.
    const Case cases[] = {
        {"DoIt(1)", true, "DoIt(1)"},
        {"DoIt('a', -2.5e3, true, null);", true, "DoIt('a', -2.5e3, true, null);"},
        {"_go ('a')", true, "_go ('a')"},
        {"Function(\"x\")()", true, nullptr},
        {"DoIt(1);evil()", true, nullptr},
        {"DoIt(x)", true, nullptr},
        {"Go(document.cookie)", true, nullptr},
        {"OnItemLoaded('a')", true, ""},
        {"OnItemLoadedX(1)", true, ""},
        {"OnItemLoade(1)", true, "OnItemLoade(1)"},
        {"", true, ""},
        {"http://a.test/x", false, blockedLink.c_str()},
        {"", false, ""},
    };
    PageWorld t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        CZHyperlinkAction action;
        action.SetFramework(&t.fw);
        action.SetString(CZHyperlinkAction::kLinkParam, 0, c.link);
        action.SetBool(CZHyperlinkAction::kScriptParam, c.script);
        action.Execute(0.0f);
        Lines expected;
        // Null and "" must stay apart. DoIt(x) has null and expects one line with the blocked
        // alert naming the link; OnItemLoaded('a') has "" and leaves the expected list empty, so
        // even an alert would fail the case.
        if (!c.evaluated)
            expected.push_back("eval " + ZMakeScriptAlert(kScriptBlockedMessage, c.link));
        else if (*c.evaluated)
            expected.push_back(std::string("eval ") + c.evaluated);
        // Take has to empty the log as well as return it: the world is shared by the cases, and
        // the list expected holds the lines of the current case alone.
        EXPECT_EQ(t.browser.Take(), expected);
    }
    CZHyperlinkAction action;
    EXPECT_FALSE(action.IsStopModeAllowed(2));
    EXPECT_FALSE(action.IsEdgeFilterAllowed(2));
    EXPECT_EQ(action.GetDefaultStopMode(), 4);
}

TEST(TooltipTextAction, ShowsTheTextInItsColoursAndStopRemovesAnyLabel) {
    ZBuiltFramework built;
    CZObject* object = built.AddObject("Lamp");
    CZTooltipTextAction action;
    action.SetFramework(&built.fw);
    action.SetObject(object);
    EXPECT_EQ(action.GetTarget(0), object);
    EXPECT_EQ(action.GetDefaultEdgeFilter(), 2);
    const CZColor defaultBack = action.GetBackgroundColor();
    EXPECT_FLOAT_EQ(defaultBack.b, 0.8824f);

    action.Execute(0.0f);
    EXPECT_STREQ(object->GetLabel().GetText(), "") << "an empty text shows nothing";

    action.SetString(CZTooltipTextAction::kTextParam, 0, "Desk lamp");
    action.SetColor(CZTooltipTextAction::kTextColorParam, 0, CZColor(0.1f, 0.2f, 0.3f, 1.0f));
    action.Execute(0.0f);
    EXPECT_STREQ(object->GetLabel().GetText(), "Desk lamp");
    EXPECT_FLOAT_EQ(object->GetLabelTextColor().g, 0.2f);
    // No background was set on the action, so the label receives the default read above, together
    // with the text colour that was set.
    EXPECT_FLOAT_EQ(object->GetLabelBackgroundColor().b, 0.8824f);
    action.Stop();
    EXPECT_STREQ(object->GetLabel().GetText(), "");

    object->SetLabel("set by the page");
    action.Stop();
    EXPECT_STREQ(object->GetLabel().GetText(), "") << "stopping removes a label set otherwise too";
    // Reset lets go of the object and also clears the text, so the action has to be set up again
    // before it can show anything.
    action.Reset();
    EXPECT_EQ(action.GetTargetCount(), 0);
    EXPECT_EQ(action.GetText().GetLength(), 0);
}

// A download action read from a hand-written record: no name, the URL, the
// mode byte and the exclusive byte (version 3.0.27).
void ReadRecord(CZDownloadZWSAction& action, const std::string& url, uint8_t mode) {
    // The leading zero byte is the terminator of an empty name. For "box.ivx" the record is 1 + 7
    // + 1 + 1 + 1 = 11 bytes.
    std::vector<uint8_t> bytes{0};
    bytes.insert(bytes.end(), url.begin(), url.end());
    bytes.push_back(0);
    bytes.push_back(mode);
    bytes.push_back(1);
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(3, 0, 27, 0);
    // The result 7 is the success code. A failure here ends the helper but not the test that
    // called it.
    ASSERT_EQ(action.ReadData(in), 7);
}

TEST(DownloadZWSAction, StatesFollowTheRequestFromStartToItsEnd) {
    struct Case {
        const char* name;
        const char* url;
        int32_t finish;  // the request's end state; 0: never started
        // The running mode is the action's own mode while a download is under way and 5 otherwise.
        // With the default mode 0, a started download reports 0 and a refused one reports 5 at
        // once.
        int32_t stateAfterExecute, runningModeAfterExecute, stateAfterEnd;
    };
    // State 0 is idle, 1 downloading and 2 failed. End state 3 leads back to 0, while 4 and 5 both
    // lead to 2. The last row reaches 2 inside Execute, without a request ever being queued.
    const Case cases[] = {
        {"done", "next.ivx", 3, 1, 0, 0},
        {"network error", "next.ivx", 4, 1, 0, 2},
        {"cancelled", "next.ivx", 5, 1, 0, 2},
        {"the queue refuses a name that is no stream", "next.txt", 0, 2, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageWorld t;
        t.fw.SetStreamSourceURL("http://site.test/scene.ivx");
        CZDownloadZWSAction action;
        action.SetFramework(&t.fw);
        action.SetString(CZDownloadZWSAction::kURLParam, 0, c.url);
        action.Execute(0.0f);
        EXPECT_EQ(action.GetLong(CZDownloadZWSAction::kStateParam, 0), c.stateAfterExecute);
        EXPECT_EQ(action.GetRunningMode(), c.runningModeAfterExecute);
        // A refused name has queued nothing, so for it a Tick would start no request and End would
        // fail its assertion.
        if (c.finish) {
            action.Execute(0.0f);
            EXPECT_EQ(t.Queued(), 1) << "a second execution while downloading starts nothing";
            // Execute merely queues the request. The tick hands it to the browser, which fills
            // `running` for End to take from.
            EXPECT_TRUE(t.Tick());
            // The browser is asked for the URL as the action holds it, here the relative
            // "next.ivx", not joined to the source URL.
            EXPECT_EQ(t.browser.Take(), Lines{std::string("start ") + c.url});
            t.End(c.finish);
        }
        EXPECT_EQ(action.GetState(), c.stateAfterEnd);
        EXPECT_EQ(action.GetRunningMode(), 5);
        // A new execution starts a new download.
        action.Execute(0.0f);
        EXPECT_EQ(action.GetState(), c.finish ? 1 : 2);
        action.Reset();
        // Reset takes a download under way from 1 to 0, but a failure stays visible: the refused
        // name keeps state 2.
        EXPECT_EQ(action.GetState(), c.finish ? 0 : 2);
        EXPECT_EQ(t.Queued(), c.finish ? 1 : 0) << "a reset in mode 0 leaves the request, without requester";
    }
}

TEST(DownloadZWSAction, AResetInAttachModeCancelsTheRequest) {
    PageWorld t;
    CZObject* parent = t.AddObject("Shelf");
    CZDownloadZWSAction action;
    action.SetFramework(&t.fw);
    // Attach mode has to come from a record, because a parameter write of 4 is refused.
    ReadRecord(action, "box.ivx", 4);
    EXPECT_FALSE(action.AreLinksComplete());
    action.Execute(0.0f);
    EXPECT_EQ(action.GetState(), 0) << "no parent: not started";
    action.SetParent(parent);
    EXPECT_TRUE(action.AreLinksComplete());
    action.Execute(0.0f);
    EXPECT_EQ(action.GetState(), 1);
    EXPECT_EQ(action.GetRunningMode(), 4);
    EXPECT_EQ(t.Queued(), 1);
    action.Reset();
    // Mode 0 differs here: its request stays in the queue after a reset and merely loses its
    // requester.
    EXPECT_EQ(t.Queued(), 0) << "left without requester, the request is cancelled";
    // The parent counts as the action's target, so Reset drops that link too.
    EXPECT_EQ(action.GetTargetCount(), 0);
}

TEST(DownloadZWSAction, ModeWritesAreRefusedForAttachOutOfRangeAndWhileAttaching) {
    CZDownloadZWSAction action;
    // 4 lies inside the range but is reserved for records; 6 and -1 lie outside it. A refused
    // write leaves the earlier mode, here the default 0, in place.
    for (const int32_t refused : {4, 6, -1}) {
        action.SetLong(CZDownloadZWSAction::kModeParam, 0, refused);
        EXPECT_EQ(action.GetMode(), 0) << refused;
    }
    action.SetLong(CZDownloadZWSAction::kModeParam, 0, 5);
    EXPECT_EQ(action.GetMode(), 5);
    // The state can be read as a parameter but not written: the write of 1 is ignored and the
    // state stays 0.
    action.SetLong(CZDownloadZWSAction::kStateParam, 0, 1);
    EXPECT_EQ(action.GetState(), 0);
    EXPECT_FALSE(action.IsParamWritable(CZDownloadZWSAction::kStateParam));
    EXPECT_FALSE(action.IsParamWritable(CZDownloadZWSAction::kProgressParam));
    EXPECT_TRUE(action.IsParamWritable(CZDownloadZWSAction::kURLParam));
    ReadRecord(action, "a.ivx", 4);
    EXPECT_EQ(action.GetMode(), 4) << "mode 4 comes from the stream";
    // Mode 1 is refused for the mode the action is in, not for its own value: an attaching action
    // cannot be switched to another mode.
    action.SetLong(CZDownloadZWSAction::kModeParam, 0, 1);
    EXPECT_EQ(action.GetMode(), 4);
}

TEST(DownloadZWSAction, AStreamMayNameNoFileOutsideItsOwnFolder) {
    struct Case {
        const char* source;
        const char* url;
        bool allowed;
    };
    // A scene from the web may climb folders and name other hosts, but not a file or javascript
    // URL, even one ending in .ivx. A scene from disk is held to its folder for files: from
    // /home/u/scene/, "../x.ivx" gives /home/u/x.ivx and is refused, parts/x.ivx is allowed. A web
    // address is allowed from disk too.
    const Case cases[] = {
        {"http://site.test/scene.ivx", "file:///x.ivx", false},
        {"http://site.test/scene.ivx", "http://other.test/x.ivx", true},
        {"http://site.test/scene.ivx", "parts/x.ivx", true},
        {"http://site.test/scene.ivx", "../x.ivx", true},
        {"http://site.test/scene.ivx", "javascript:go()//.ivx", false},
        {"file:///home/u/scene/main.ivx", "../x.ivx", false},
        {"file:///home/u/scene/main.ivx", "/etc/x.ivx", false},
        {"file:///home/u/scene/main.ivx", "file:///home/u/other/x.ivx", false},
        {"file:///home/u/scene/main.ivx", "file:///home/u/scene/parts/x.ivx", true},
        {"file:///home/u/scene/main.ivx", "parts/x.ivx", true},
        {"file:///home/u/scene/main.ivx", "https://site.test/x.ivx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.url);
        // The rule is tested by itself first and then through Execute, where a refused URL must
        // give state 2 and leave the queue empty.
        EXPECT_EQ(ZIsStreamDownloadURLAllowed(c.source, c.url), c.allowed);
        PageWorld t;
        t.fw.SetStreamSourceURL(c.source);
        CZDownloadZWSAction action;
        action.SetFramework(&t.fw);
        action.SetURL(c.url);
        action.Execute(0.0f);
        EXPECT_EQ(action.GetState(), c.allowed ? 1 : 2);
        EXPECT_EQ(t.Queued(), c.allowed ? 1 : 0);
        action.Reset();
    }
}

TEST(DownloadZWSAction, AnAttachDownloadPutsTheLoadedObjectInItsParentsPlace) {
    ZStreamFramework fw;
    CZReaderZWS first;
    // A scene is played first because the objects below need a current world to hang in.
    ASSERT_EQ(zfixture::ZPlayDownload(zfixture::ZSceneStream().Build(), first, &fw).code, 7);
    CZWorld* world = fw.universe.GetCurrentWorld();
    // The parent hangs in a group: the loaded object takes its place there,
    // and the action names the loaded object from then on.
    auto* shelf = static_cast<CZCompositeObject*>(fw.Entities().CreateObject(zcid::kCompositeObject));
    fw.AddObject(shelf, world->GetWorldIndex());
    ASSERT_EQ(zr::kOk, world->InsertChild(shelf, world->GetChildCount()));
    CZObject* hook = fw.Entities().CreateObject(zcid::kNullObject);
    fw.AddObject(hook, world->GetWorldIndex());
    // The hook is the shelf's sole child, so a count of 1 after the download means it was replaced
    // and not joined by a sibling.
    ASSERT_EQ(zr::kOk, shelf->InsertChild(hook, 0));
    CZDownloadZWSAction action;
    action.SetFramework(&fw);
    // Nothing is fetched under this name. The record supplies mode 4, and the bytes come from the
    // fixture stream played below.
    ReadRecord(action, "box.ivx", 4);
    action.SetParent(hook);

    CZReaderZWS reader;
    // The mode is set before playing, and the action is passed along so that the reader can find
    // the parent to replace.
    reader.SetDownloadMode(CZReaderZWS::kModeAttach);
    const int32_t code =
        zfixture::ZPlayDownload(zfixture::ZSceneStream(zfixture::ZIncomingSceneDesc()).Build(), reader, &fw,
                                &action)
            .code;
    ASSERT_EQ(code, 7);
    // The hook pointer must not be used from here on, since the loaded object has taken its place.
    // The cast gives null if the action names something other than an object.
    auto* loaded = dynamic_cast<CZObject*>(action.GetParent());
    ASSERT_NE(loaded, nullptr) << "the action now names the loaded object";
    ASSERT_GT(loaded->GetParentCount(), 0);
    EXPECT_EQ(loaded->GetParentAt(0), shelf);
    EXPECT_EQ(shelf->GetChildCount(), 1) << "the old parent is gone";
    // The action's link has moved along with its parent: the loaded object now lists it among its
    // output actions.
    EXPECT_EQ(loaded->GetOutputActions().GetCount(), 1);
    action.Reset();
}

}  // namespace page_actions_test
