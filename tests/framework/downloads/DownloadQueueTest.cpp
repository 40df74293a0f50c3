// The page's download queue: priority order, buffering, shared media
// requests, cancelling for one requester, the stream-download names, ends
// reported by the instance (scripts, requester calls, references), callbacks
// that call back into the queue, and the page-script filter of each origin.
#include "framework/downloads/DownloadQueue.h"

#include "foundation/streams/FilePath.h"
#include "foundation/text/ScriptFilter.h"
#include "foundation/values/TypedValue.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkInputHost.h"
#include "framework/hub/FrameworkSchedulerHost.h"
#include "framework/web/WebBrowser.h"
#include "scene/stream/DownloadRequester.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/framework/RequestLogBrowser.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace download_queue_test {

// An image, movie or action waiting for a file; logs what it hears.
class ZRequester final : public IZDownloadRequester {
public:
    explicit ZRequester(std::string name) : m_name(std::move(name)) {}
    void OnDownloadProgress(float fraction) override {
        // The fraction is cut down to a whole percent, so 0.25 logs "progress 25" and 0.5 logs
        // "progress 50". Use fractions that are exact in binary, or the cast may log one percent
        // less than expected.
        log.push_back(m_name + " progress " + std::to_string(static_cast<int>(fraction * 100)));
    }
    void OnDownloadData(const CZFilePath& path) override {
        log.push_back(m_name + " data " + path.GetText());
    }
    void OnDownloadFinished(int32_t state) override {
        log.push_back(m_name + " finished " + std::to_string(state));
        // The log line is written before the hook runs, so a hook that calls back into the queue
        // finds the end already recorded.
        if (onFinished) onFinished();
    }
    void GetTargetAddress(CZEntityAddr&) override {}
    void SetTarget(CZObject*) override {}

    std::vector<std::string> log;
    // Optional hook run inside the end notification. It lets a test enter the queue again while
    // the queue is still finishing a request.
    std::function<void()> onFinished;

private:
    std::string m_name;
};

using Lines = std::vector<std::string>;

// A built framework whose web integration talks to a logging browser instead of a page. A test
// queues through Media() or the page's parameter names, Tick hands a waiting request to the
// browser, and End plays the browser's report that it is over. Results are read from the browser's
// log, the requesters' logs and the queue itself.
struct ZQueueWorld : ZBuiltFramework {
    // Without an owner the media calls return -1 and queue nothing, so the browser is attached
    // before a test body runs.
    ZQueueWorld() { web().SetOwner(&browser); }
    // Members are destroyed after this body, so the browser is still alive while Reset sends it
    // the cancel for a request that is running.
    ~ZQueueWorld() { web().Reset(); }
    CZWebIntegrationMgr& web() { return fw.WebIntegration(); }
    CZDownloadQueue& queue() { return web().Downloads(); }
    int32_t Set(const char* name, const char* value) { return web().SetWebParam(name, value); }
    // Reads a parameter the way the page does. 7 is success; another result comes back as
    // "(fail)", so a refused read cannot pass for an empty text.
    std::string Get(const char* name) {
        CZString text;
        int32_t length = 0;
        return web().GetWebParam(name, text, length) == 7 ? std::string(text.GetText()) : "(fail)";
    }
    // Runs just the download step of a frame. The tests expect true when a request was started or
    // one still waits, and false once neither holds.
    bool Tick() { return scheduling.StartQueuedDownloads(); }
    // Gives null instead of reading past the end, so a test can assert that a request really
    // started before it uses the pointer.
    CZDownloadRequest* Running(size_t i = 0) {
        return i < browser.running.size() ? browser.running[i] : nullptr;
    }
    // Ends the oldest entry of the running list. The statuses used here match the request states:
    // 3 is done, 4 a network error and 5 cancelled.
    void End(int32_t status) { browser.End(Running(), status, web()); }

    ZRequestLogBrowser browser;
    // Both hosts are built from fw, a base class member, which therefore exists before them and is
    // destroyed after them.
    CZFrameworkSchedulerHost scheduling{fw};
    CZFrameworkInputHost input{fw};
};

TEST(DownloadQueue, StartsTheHighestPriorityFirstAndTheOldestAmongEquals) {
    ZQueueWorld t;
    ASSERT_EQ(t.fw.Media().StartDownload("a.ivx", 1, false, nullptr), 7);
    ASSERT_EQ(t.fw.Media().StartDownload("b.ivx", 1, false, nullptr), 7);
    // The priority counts for requests queued after it is set: a and b are queued at the default,
    // c as High and d as Low.
    ASSERT_EQ(t.Set("ZDownload_Priority", "High"), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("c.jpg", 3, false, nullptr), 7);
    ASSERT_EQ(t.Set("ZDownload_Priority", "Low"), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("d.jpg", 3, false, nullptr), 7);
    // The text lists waiting requests in the reverse of their starting order. Read from the end it
    // gives c (High), a and b (equal, older first), then d (Low), which is the order the loop
    // below sees.
    EXPECT_EQ(t.Get("ZGetDownloadRequests"), "[StartedRequests][NonStartedRequests]d.jpg;b.ivx;a.ivx;c.jpg;");
    Lines started;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(t.Tick()) << "tick " << i;
        const Lines log = t.browser.Take();
        ASSERT_FALSE(log.empty());
        started.push_back(log.front());
        ASSERT_EQ(t.browser.running.size(), 1u);
        // Ending the request frees the browser; otherwise the next tick could start nothing.
        t.End(3);
    }
    EXPECT_FALSE(t.Tick());
    // Each tick also tried the next one and found the browser busy.
    EXPECT_EQ(started, (Lines{"start c.jpg", "start a.ivx", "start b.ivx", "start d.jpg"}));
    // An unknown priority is Normal.
    ASSERT_EQ(t.Set("ZDownload_Priority", "urgent"), 7);
    // The unknown word is accepted with 7 but does not keep the Low set earlier: the priority goes
    // back to 0.
    EXPECT_EQ(t.queue().GetPriority(), 0);
}

TEST(DownloadQueue, BufferingHoldsTheQueueAndTheTickEndsAfterItsDownloadStep) {
    ZQueueWorld t;
    ASSERT_EQ(t.Set("ZDownload_EnableBufferingMode", ""), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, nullptr), 7);
    // Nothing has started yet, so this answer shows that a waiting request already counts as in
    // progress.
    EXPECT_EQ(t.Get("ZIsDownloadInProgress"), "Yes");
    // A waiting request ends the tick after its download step and input is
    // ignored while it waits.
    EXPECT_TRUE(t.Tick());
    EXPECT_TRUE(t.input.IsDownloadBusy());
    EXPECT_TRUE(t.browser.Take().empty()) << "nothing starts while the page buffers";
    ASSERT_EQ(t.Set("ZDownload_DisableBufferingMode", ""), 7);
    // The request queued during buffering was kept, and the first tick after buffering ends starts
    // it.
    EXPECT_TRUE(t.Tick());
    EXPECT_EQ(t.browser.Take(), Lines{"start wood.jpg"});
    EXPECT_TRUE(t.input.IsDownloadBusy()) << "the browser runs it";
    t.End(3);
    // The end report alone gives input back; no further tick is needed for it.
    EXPECT_FALSE(t.input.IsDownloadBusy());
    EXPECT_FALSE(t.Tick());
    EXPECT_EQ(t.Get("ZIsDownloadInProgress"), "No");
}

TEST(DownloadQueue, TwoRequestersOfOneWaitingFileShareItsRequest) {
    ZQueueWorld t;
    ZRequester first("first"), second("second");
    ASSERT_EQ(t.Set("ZDownload_SuccessCallback", "Done('wood')"), 7);
    ASSERT_EQ(t.Set("ZDownload_EmptyBufferCallback", "Empty()"), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, &first), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, &second), 7);
    // The same requester asking again adds neither a request nor a second entry: three calls leave
    // one request with two requesters, so each is told of the end once.
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, &second), 7);
    ASSERT_EQ(t.queue().GetRequests().GetCount(), 1);
    EXPECT_EQ(t.queue().GetRequests()[0]->GetRequesters().GetCount(), 2);
    // Starting the request closes it to sharing. From here the list holds a started request that
    // later asks do not join.
    t.Tick();
    // Once started, a new ask for the same file makes a request of its own.
    ZRequester late("late");
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, &late), 7);
    EXPECT_EQ(t.queue().GetRequests().GetCount(), 2);
    t.browser.Take();
    t.End(3);
    EXPECT_EQ(first.log, Lines{"first finished 3"});
    EXPECT_EQ(second.log, Lines{"second finished 3"});
    EXPECT_TRUE(late.log.empty());
    // Two requesters shared the request, yet its success script runs once. Empty() stays out
    // because the late request keeps the queue from being empty.
    EXPECT_EQ(t.browser.Take(), Lines{"eval Done('wood')"}) << "the late request still waits";
    t.Tick();
    // The late request is the last one, so its end empties the queue and Empty() runs even though
    // the download failed.
    t.End(4);
    EXPECT_EQ(late.log, Lines{"late finished 4"});
    EXPECT_EQ(t.browser.Take(), (Lines{"start wood.jpg", "eval Empty()"})) << "no error script was set";
}

// A stream request reads its sections itself: a file the browser also left
// for it reaches no requester; its progress does.
TEST(DownloadQueue, AStreamRequestHearsOfProgressButNotOfAFile) {
    ZRequester action("action");  // outlives the queue, which tells it of the end
    ZQueueWorld t;
    ASSERT_EQ(t.fw.Media().StartDownload("room.ivx", 1, false, &action), 7);
    ASSERT_TRUE(t.Tick());
    ASSERT_NE(t.Running(), nullptr);
    CZFilePath file;
    file.Set("/tmp/room.ivx");
    t.web().OnFileDelivered(t.Running(), file);
    // Progress for the same request gets through, which shows that the file before it was held
    // back on purpose and not because the request was unknown.
    t.web().OnRequestProgress(t.Running(), 0.25f);
    EXPECT_EQ(action.log, Lines{"action progress 25"});
}

TEST(DownloadQueue, CancellingOneOfTwoRequestersLeavesTheRequestRunning) {
    ZQueueWorld t;
    ZRequester first("first"), second("second");
    ASSERT_EQ(t.Set("ZDownload_ErrorCallback", "Failed()"), 7);
    ASSERT_EQ(t.Set("ZDownload_EmptyBufferCallback", "Empty()"), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("clip.mp4", 4, false, &first), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("clip.mp4", 4, false, &second), 7);
    t.Tick();
    t.browser.Take();
    // A plain pointer without a reference of its own. It is good while the queue and the browser
    // hold the request, and is not read after the last requester cancels below.
    CZDownloadRequest* request = t.Running();
    ASSERT_NE(request, nullptr);
    // One requester is still listed, so this just takes the first off the list. The request stays
    // started, the browser hears no cancel and the leaving requester gets no end call.
    EXPECT_EQ(t.fw.Media().CancelDownloadsOf(&first), 7);
    EXPECT_EQ(request->GetState(), CZDownloadRequest::kStateStarted);
    EXPECT_TRUE(t.browser.Take().empty());
    EXPECT_EQ(t.fw.Media().CancelDownloadsOf(&first), -1) << "no longer listed";
    EXPECT_EQ(request->GetRefCount(), 2) << "the queue's and the browser's";
    // The last requester: finished as cancelled, cancelled at the browser,
    // the error script and then the empty-queue script.
    EXPECT_EQ(t.fw.Media().CancelDownloadsOf(&second), 7);
    EXPECT_EQ(second.log, Lines{"second finished 5"});
    EXPECT_TRUE(first.log.empty());
    EXPECT_EQ(t.browser.Take(), (Lines{"cancel clip.mp4", "eval Failed()", "eval Empty()"}));
    EXPECT_TRUE(t.browser.running.empty());
    // Detaching cancels nothing.
    ASSERT_EQ(t.fw.Media().StartNamedDownload("clip.mp4", 4, false, &first), 7);
    // The request stays queued without a requester. Detaching also matters for lifetime: first is
    // destroyed before t, so the queue should not keep a pointer to it.
    EXPECT_EQ(t.fw.Media().DetachRequester(&first), 7);
    EXPECT_EQ(t.fw.Media().DetachRequester(&first), -1);
    EXPECT_EQ(t.queue().GetRequests().GetCount(), 1);
}

TEST(DownloadQueue, StreamDownloadNamesRefuseWhatTheyCannotQueue) {
    struct Case {
        const char* name;
        const char* value;
        int32_t result;
    };
    ZQueueWorld t;
    // The rows run in order on one world and each depends on what earlier rows stored. Start fails
    // until both a URL and an accepted mode are there, and a refused mode does not count as one.
    // Moving a row changes the results of those after it.
    const Case cases[] = {
        {"ZDownloadIVX_Start", "", -1},  // neither URL nor mode
        {"ZDownloadIVX_URL", "", -1},
        {"ZDownloadIVX_URL", "extra.ivx", 7},
        {"ZDownloadIVX_Start", "", -1},  // no mode yet
        {"ZDownloadIVX_Mode", "merge", -1},
        {"ZDownloadIVX_Mode", "Substitution", -1},
        {"ZDownloadIVX_Mode", "MergeAndConnect", 7},
        {"ZDownloadIVX_Start", "", 7},
        {"ZDownloadIVX_Start", "ignored", 7},  // URL and mode stay stored
        {"ZDownloadIVX_URL", "extra.wrl", 7},  // stored ...
        {"ZDownloadIVX_Start", "", -1},        // ... but not a stream
        {"ZDownloadIVX_Other", "", -1},
        {"ZDownload_Other", "", -1},
        {"ZDownload_", "", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(t.Set(c.name, c.value), c.result) << c.name << " = " << c.value;
    const CZDownloadRequestPtrFArray& q = t.queue().GetRequests();
    // The two accepted starts name the same URL and mode but make two requests, unlike media files
    // with requesters, which share a waiting one.
    ASSERT_EQ(q.GetCount(), 2);
    EXPECT_EQ(q[0]->GetMode(), CZDownloadRequest::kModeMergeAndConnect);
    EXPECT_FALSE(q[0]->IsAsFile());
    EXPECT_EQ(t.web().GetLastStatus(), -1);
    // Without an owner nothing is queued.
    t.web().ClearOwner();
    EXPECT_EQ(t.fw.Media().StartDownload("x.ivx", 0, false, nullptr), -1);
    EXPECT_EQ(t.fw.Media().StartNamedDownload("x.jpg", 3, false, nullptr), -1);
    // The owner is put back so that the next -1 comes from asking for a stream file as a media
    // file, not from the missing owner.
    t.web().SetOwner(&t.browser);
    EXPECT_EQ(t.fw.Media().StartNamedDownload("x.ivx", 3, false, nullptr), -1) << "wrong kind";
}

TEST(DownloadQueue, ARequestTheBrowserRefusesEndsAtOnce) {
    ZQueueWorld t;
    ZRequester image("image");
    ASSERT_EQ(t.Set("ZDownload_ErrorCallback", "Failed()"), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, &image), 7);
    CZDownloadRequest* request = t.queue().GetRequests()[0];
    request->AddRef();  // the test's own, to read the state afterwards
    // Scripted answer for the next start attempt. Here the browser refuses for good, which the
    // queue treats as the end of the request; -8 in the event table below means busy and leaves it
    // waiting.
    t.browser.answers = {-1};
    EXPECT_FALSE(t.Tick()) << "nothing started, nothing waits";
    // The refusal is turned into state 4 within the tick itself, so the requester and the error
    // script hear of it without an end report from the browser.
    EXPECT_EQ(request->GetState(), CZDownloadRequest::kStateNetworkError);
    EXPECT_EQ(image.log, Lines{"image finished 4"});
    EXPECT_EQ(t.browser.Take(), (Lines{"start wood.jpg", "eval Failed()"}));
    EXPECT_FALSE(t.input.IsDownloadBusy());
    // The queue and the browser have let go, which leaves the reference taken above. The release
    // below is therefore the final one.
    EXPECT_EQ(request->GetRefCount(), 1);
    request->Release();
}

// One table of instance events: the states, the requesters' calls, the
// scripts run and the references held after each.
TEST(DownloadQueue, InstanceEventsDriveStatesScriptsAndReferences) {
    ZQueueWorld t;
    ZRequester image("image");
    ASSERT_EQ(t.Set("ZDownload_SuccessCallback", "Done()"), 7);
    ASSERT_EQ(t.Set("ZDownload_ErrorCallback", "Failed()"), 7);
    ASSERT_EQ(t.Set("ZDownload_EmptyBufferCallback", "Empty()"), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, &image), 7);
    CZDownloadRequest* r = t.queue().GetRequests()[0];
    // Keeps the request readable after the "done" step, when the queue and the browser drop theirs
    // and the last two rows still check its state and count.
    r->AddRef();  // the test's
    // Never queued. Events that name it must leave the real request, its requester, the scripts
    // and the references as they were.
    CZDownloadRequest stranger;
    CZFilePath file;
    file.Set("/tmp/wood.jpg");

    // One event and what must hold after it. The references are the test's and the queue's while
    // waiting (2), the browser's as well while running (3), and the test's alone after the end
    // (1).
    struct Step {
        const char* what;
        std::function<void()> run;
        int32_t state;
        Lines requester;
        Lines browser;
        int32_t refs;
    };
    // The steps build on each other, so their order is part of the test. The busy answer is used
    // up by one attempt: the request stays at state 1 with its requester untold, and the next tick
    // starts it. The last row reports an ended request again with another status, and state 3 must
    // stand.
    const Step steps[] = {
        {"queued", [] {}, 1, {}, {}, 2},
        {"busy browser",
         [&] {
             t.browser.answers = {-8};
             t.Tick();
         },
         1,
         {},
         {"start wood.jpg"},
         2},
        {"started", [&] { t.Tick(); }, 2, {}, {"start wood.jpg"}, 3},
        {"progress", [&] { t.web().OnRequestProgress(r, 0.5f); }, 2, {"image progress 50"}, {}, 3},
        {"an unknown request's progress", [&] { t.web().OnRequestProgress(&stranger, 0.7f); }, 2, {}, {}, 3},
        {"a file without a path", [&] { t.web().OnFileDelivered(r, CZFilePath()); }, 2, {}, {}, 3},
        {"an unknown request's file", [&] { t.web().OnFileDelivered(&stranger, file); }, 2, {}, {}, 3},
        {"file", [&] { t.web().OnFileDelivered(r, file); }, 2, {"image data /tmp/wood.jpg"}, {}, 3},
        {"an unknown request ends", [&] { t.web().OnRequestEnded(&stranger, 3); }, 2, {}, {}, 3},
        {"done", [&] { t.End(3); }, 3, {"image finished 3"}, {"eval Done()", "eval Empty()"}, 1},
        {"reported twice", [&] { t.web().OnRequestEnded(r, 4); }, 3, {}, {}, 1},
    };
    for (const Step& s : steps) {
        // Cleared before each step, as Take empties the browser's log, so a row lists just the
        // calls its own event caused.
        image.log.clear();
        s.run();
        EXPECT_EQ(r->GetState(), s.state) << s.what;
        EXPECT_EQ(image.log, s.requester) << s.what;
        EXPECT_EQ(t.browser.Take(), s.browser) << s.what;
        EXPECT_EQ(r->GetRefCount(), s.refs) << s.what;
    }
    r->Release();
}

TEST(DownloadQueue, ResetCancelsEverythingWithoutScripts) {
    ZQueueWorld t;
    ZRequester a("a"), b("b");
    ASSERT_EQ(t.Set("ZDownload_ErrorCallback", "Failed()"), 7);
    ASSERT_EQ(t.Set("ZDownload_EmptyBufferCallback", "Empty()"), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("a.jpg", 3, false, &a), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("b.jpg", 3, false, &b), 7);
    // Starts a.jpg and leaves b.jpg waiting, since the browser runs one at a time. Reset then
    // meets one request of each sort.
    t.Tick();
    t.browser.Take();
    // The destructor calls Reset again, so a second call on the emptied queue has to be harmless.
    t.web().Reset();
    EXPECT_EQ(a.log, Lines{"a finished 5"}) << "the started one";
    EXPECT_TRUE(b.log.empty()) << "a waiting one's requester is not told";
    // Neither script shows up, although a cancelled last requester would run both of them outside
    // a reset.
    EXPECT_EQ(t.browser.Take(), Lines{"cancel a.jpg"});
    EXPECT_EQ(t.queue().GetRequests().GetCount(), 0);
}

TEST(DownloadQueue, CallbacksThatQueryAndQueueAgainAreSafe) {
    ZQueueWorld t;
    ZRequester image("image"), other("other");
    ASSERT_EQ(t.Set("ZDownload_SuccessCallback", "Done()"), 7);
    ASSERT_EQ(t.Set("ZDownload_EmptyBufferCallback", "Empty()"), 7);
    ASSERT_EQ(t.Set("ZDownloadIVX_URL", "more.ivx"), 7);
    ASSERT_EQ(t.Set("ZDownloadIVX_Mode", "Merge"), 7);
    std::vector<std::string> answers;
    // Counts the runs of Done(), not the requests queued: the increment happens on each of them,
    // while the limit of 2 decides whether another start is made.
    int queued = 0;
    // Runs while the queue is still ending a request. Reading the list and adding to it here fails
    // if the queue is in the middle of walking or changing that list.
    t.browser.onEval = [&](const char* text) {
        answers.push_back(t.Get("ZGetDownloadRequests"));
        if (std::string(text) == "Done()" && queued++ < 2) t.Set("ZDownloadIVX_Start", "");
    };
    // The requester cancels another request while being told of the end.
    image.onFinished = [&] { EXPECT_EQ(zr::kOk, t.fw.Media().CancelDownloadsOf(&other)); };
    ASSERT_EQ(t.fw.Media().StartNamedDownload("wood.jpg", 3, false, &image), 7);
    ASSERT_EQ(t.fw.Media().StartNamedDownload("oak.jpg", 3, false, &other), 7);
    t.Tick();
    t.End(3);
    EXPECT_EQ(other.log, Lines{}) << "never started: not told";
    // The first Done() queued one stream and that stream's end queues a second, so the third pass
    // finds nothing running and leaves. The bound stops a queue that keeps refilling from looping
    // forever.
    for (int i = 0; i < 4; ++i) {
        t.Tick();
        if (t.browser.running.empty()) break;
        t.End(3);
    }
    EXPECT_EQ(t.queue().GetRequests().GetCount(), 0);
    // wood.jpg (0 to 1) and the first stream (1 to 2) each queue another; the second stream takes
    // the count to 3 and queues nothing.
    EXPECT_EQ(queued, 3);
    ASSERT_FALSE(answers.empty());
    // The last script run is Empty(), and by then the finished request is already off the list.
    EXPECT_EQ(answers.back(), "[StartedRequests][NonStartedRequests]");
}

// ---------------------------------------------------------------------------
// Page script

TEST(DownloadQueue, ScriptsRunOnlyWhenTheirOriginsFilterAcceptsThem) {
    struct Case {
        const char* text;
        bool page;
        bool stream;
    };
    // In these rows a call whose name starts with a capital or an underscore is enough for a page
    // script, whatever follows it. A stream script must be that one call alone: a second
    // statement, a nested call or a template text is refused, while a closing semicolon is fine.
    const Case cases[] = {
        {"DoIt(1)", true, true},
        {"DoIt(1);", true, true},
        {"_go ('a')", true, true},
        {"doIt(1)", false, false},
        {"x = 1", false, false},
        {"alert('x')", false, false},
        {"Go(1);steal(document.cookie)", true, false},
        {"Go(1);steal()", true, false},
        {"Go(f())", true, false},
        {"Go(`${steal()}`)", true, false},
    };
    ZQueueWorld t;
    for (const Case& c : cases) {
        for (const EZScriptOrigin origin : {EZScriptOrigin::Page, EZScriptOrigin::Stream}) {
            const bool runs = origin == EZScriptOrigin::Page ? c.page : c.stream;
            CZTypedValue value;
            // Given a kind first, so that None afterwards proves the call cleared the value,
            // whether the script ran or was blocked.
            value.ClearAndSetKind(CZValueKind::Bool);
            const int32_t result = t.fw.Media().EvaluateScript(c.text, &value, origin);
            // A blocked script is not dropped silently: the browser evaluates an alert made from
            // the message and the script's text, and the call returns -1.
            const Lines expected{runs ? std::string("eval ") + c.text
                                      : "eval " + ZMakeScriptAlert(kScriptBlockedMessage, c.text)};
            EXPECT_EQ(t.browser.Take(), expected) << c.text;
            EXPECT_EQ(result, runs ? 7 : -1) << c.text;
            EXPECT_EQ(value.GetKind(), CZValueKind::None) << c.text;
        }
    }
    EXPECT_EQ(t.browser.Take(), Lines{});
    // An empty script logs nothing, not even an alert. The next Take would show an extra line if
    // it did.
    EXPECT_EQ(t.fw.Media().EvaluateScript("", nullptr, EZScriptOrigin::Page), -1);
    // The address is not opened. The alert shows its quote as a space, since a bare quote would
    // end the alert's own text early.
    t.fw.Media().OpenHyperlink("http://evil.test/\"x", "_blank", 0);
    EXPECT_EQ(
        t.browser.Take(),
        Lines{"eval alert(\"Access to this site was blocked by VarnelPlayer:\\nhttp://evil.test/ x\");"});
    // This empty link and the two calls made without an owner share the one check at the end: none
    // of the three may reach the browser.
    t.fw.Media().OpenHyperlink("", "_blank", 0);
    t.web().ClearOwner();
    EXPECT_EQ(t.fw.Media().EvaluateScript("DoIt(1)", nullptr, EZScriptOrigin::Page), -1);
    t.fw.Media().OpenHyperlink("http://a.test/", "_self", 0);
    EXPECT_EQ(t.browser.Take(), Lines{});
}

}  // namespace download_queue_test
