#include "host/WebBrowserNP.h"

#include "behaviours/sensors/InputSensors.h"
#include "foundation/runtime/Result.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkMgr.h"
#include "framework/managers/SensorMgr.h"
#include "host/DownloaderZWS.h"
#include "host/PluginEntry.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/host/DownloaderTestSupport.h"
#include "tests/host/HostTestPaths.h"
#include "tests/host/PluginInstanceTestSupport.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/host/Browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace web_browser_nptest {

using namespace zplug;
using Bytes = std::vector<uint8_t>;

// Adds to the plug-in fixture the two sequences that the tests share: opening a windowed instance,
// and playing one stream from start to end.
class WebBrowserNP : public ZPluginFixture {
protected:
    // An instance with a window of its own, its source stream opened.
    CZWebBrowserNP* Windowed(ZFakeHostWindow& window, NPStream& stream, const char* url = "scene.ivx") {
        // EXPECT is used throughout because GoogleTest's fatal ASSERT macros cannot stand in a
        // function that returns a value.
        CZWebBrowserNP* b = New();
        EXPECT_NE(b, nullptr);
        NPWindow record = window.Record();
        EXPECT_EQ(NPP_SetWindow(NppOf(b), &record), NPERR_NO_ERROR);
        // The caller owns this record and passes the same one to the later stream calls, so it
        // must outlive them. Clearing it leaves the length at 0, meaning unstated, and notifyData
        // null, which marks a stream that answers no request.
        stream = NPStream{};
        stream.url = url;
        uint16_t stype = 0;
        EXPECT_EQ(NPP_NewStream(NppOf(b), nullptr, &stream, false, &stype), NPERR_NO_ERROR);
        EXPECT_EQ(stype, NP_NORMAL);
        return b;
    }
    // What is left of one playing after its instance is gone. The two byte vectors are copies, so
    // results of several runs can be compared with each other.
    struct Played {
        Bytes universe;
        std::vector<uint8_t> frame;
        int zeroWrites = 0;
        size_t taken = 0;
    };
    // Plays the stream into a fresh instance in chunks, ends it as the browser
    // would, paints one frame and reads back what the instance holds.
    Played Play(const Bytes& bytes, const std::function<size_t()>& next, uint32_t endField = 0) {
        Played out;
        ZFakeHostWindow& window = MakeWindow(64, 48);
        NPStream stream;
        CZWebBrowserNP* b = Windowed(window, stream);
        // The length can be set only now, because Windowed clears the whole record before it opens
        // the stream.
        stream.end = endField;
        NPReason reason = NPRES_DONE;
        // Deliver gets the reason by address, and whatever stands in it afterwards is what the
        // stream is ended with.
        out.taken = Deliver(b, stream, bytes, next, &out.zeroWrites, &reason);
        // The list is emptied just before the stream ends, so that the comparison below proves one
        // report and no other. A download that ended well is reported as 3, a failed one as 4.
        ZRecordingWebIntegration::Get().ended.clear();
        EXPECT_EQ(NPP_DestroyStream(NppOf(b), &stream, reason), NPERR_NO_ERROR);
        EXPECT_EQ(ZRecordingWebIntegration::Get().ended, std::vector<int32_t>{3});
        EXPECT_TRUE(b->IsRunning());
        EXPECT_EQ(b->GetTrackedCount(), 0);
        EXPECT_EQ(b->GetCurrentDownloader(), nullptr);
        // The universe is written out while the engine still exists; NPP_Destroy at the end of
        // this method takes it away.
        if (b->GetEngine()) out.universe = ZUniverseBytes(*b->GetEngine()->GetPersister());
        // Painting is asked for by a window message, the way a real window would do it, and the
        // surface is copied before the instance is destroyed.
        window.Send(ZWM_PAINT, reinterpret_cast<uint64_t>(&window.window), 0);
        out.frame = window.surface;
        NPP_Destroy(NppOf(b), nullptr);
        return out;
    }
};

std::function<size_t()> Fixed(size_t n) {
    // Makes a chunk schedule that answers the same size each time it is asked.
    return [n] { return n; };
}

std::function<size_t()> Seeded(uint32_t seed) {
    // std::function copies what it holds, so the generator sits behind a shared pointer: copies of
    // the schedule then go on with one sequence instead of each starting it again. The fixed seed
    // makes a run repeatable, and the range starts at 1 so that a chunk is never empty.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng] { return std::uniform_int_distribution<size_t>(1, 5000)(*rng); };
}

CZDownloadRequest* NewRequest(const char* url, bool exclusive = false) {
    // The new request starts with one reference, which belongs to the caller. The tests give it
    // back with Release and expect 0, which shows that nobody else still holds the request.
    auto* r = new CZDownloadRequest();
    r->Init(url, false, CZDownloadRequest::kModeReplace, exclusive, 0, nullptr, nullptr, nullptr);
    return r;
}

// Whatever the chunking (and whether the browser states the length, at the
// versions that read write-ready differently), the stream is taken whole,
// never answered with a zero-byte write, and ends in the same universe and
// the same frame as one delivery.
TEST_F(WebBrowserNP, AnyChunkingPlaysTheSameUniverseAndFrame) {
    const Bytes bytes = zfixture::ZSceneStream().Build();
    // One delivery of the full size gives the reference that the other runs are compared with, so
    // it is first checked for being complete and not empty.
    const Played whole = Play(bytes, Fixed(bytes.size()));
    ASSERT_EQ(whole.taken, bytes.size());
    ASSERT_FALSE(whole.universe.empty());
    // A surface still filled with 0x77 counts as untouched. Without this check two runs that
    // painted nothing would agree with each other.
    EXPECT_NE(whole.frame, std::vector<uint8_t>(whole.frame.size(), 0x77)) << "the view drew nothing";

    // Single bytes split every field of the stream, 7 falls out of step with fields of even size,
    // and the seeded schedules mix small and large chunks.
    std::vector<std::pair<std::string, std::function<size_t()>>> schedules = {{"1", Fixed(1)},
                                                                              {"7", Fixed(7)},
                                                                              {"4096", Fixed(4096)},
                                                                              {"seed 1", Seeded(1)},
                                                                              {"seed 2", Seeded(2)}};
    for (auto& [name, next] : schedules) {
        SCOPED_TRACE(name);
        const Played run = Play(bytes, next);
        EXPECT_EQ(run.taken, bytes.size());
        EXPECT_EQ(run.zeroWrites, 0);
        EXPECT_EQ(run.universe, whole.universe);
        EXPECT_EQ(run.frame, whole.frame);
    }
    for (uint16_t minor : {uint16_t{12}, uint16_t{27}}) {
        SCOPED_TRACE("unknown length, minor " + std::to_string(minor));
        // The version belongs to the start of the plug-in, not to an instance, so the plug-in is
        // shut down and installed again before the next playing.
        NP_Shutdown();
        Install(minor);
        const Played run = Play(bytes, Fixed(1000), 0);
        EXPECT_EQ(run.taken, bytes.size());
        EXPECT_EQ(run.zeroWrites, 0);
        EXPECT_EQ(run.universe, whole.universe);
        EXPECT_EQ(run.frame, whole.frame);
    }
}

// A browser of minor version 12 is told the whole stream when it states its
// length; without one (end 0) it gets the step size. After the last section
// the rest is taken in one write and dropped.
TEST_F(WebBrowserNP, WriteReadyAndTheTailAfterTheLastSection) {
    NP_Shutdown();
    Install(12);
    ZFakeHostWindow& window = MakeWindow(32, 32);
    NPStream stream;
    CZWebBrowserNP* b = Windowed(window, stream);
    // The same record is asked twice, and only its length changes between the calls: 5000 gives
    // 5000, while 0 gives 4.
    stream.end = 5000;
    EXPECT_EQ(NPP_WriteReady(NppOf(b), &stream), 5000);
    stream.end = 0;
    EXPECT_EQ(NPP_WriteReady(NppOf(b), &stream), 4);

    Bytes bytes = zfixture::ZSceneStream().Build();
    ASSERT_EQ(Deliver(b, stream, bytes, Fixed(bytes.size())), bytes.size());
    Bytes tail(100, 0xAB);
    // The full count must come back both times, since a smaller answer would tell the browser that
    // bytes were left over or that the stream was refused. The instance must still be running
    // after the stream is closed.
    EXPECT_EQ(NPP_Write(NppOf(b), &stream, 0, 100, tail.data()), 100);
    EXPECT_EQ(NPP_Write(NppOf(b), &stream, 0, 100, tail.data()), 100);
    EXPECT_EQ(NPP_DestroyStream(NppOf(b), &stream, NPRES_DONE), NPERR_NO_ERROR);
    EXPECT_TRUE(b->IsRunning());
}

// A stream cut anywhere before its end, at a section boundary or inside a
// section, ends with status 4: nothing half-read stays, no downloader and no
// request is left, and every reference goes back.
TEST_F(WebBrowserNP, ACutStreamEndsAsANetworkError) {
    const zfixture::ZStreamFixture f = zfixture::ZSceneStream();
    const Bytes bytes = f.Build();
    // These cuts fall in or around the head: nothing at all, one byte before and exactly at the
    // fourth byte, further on, and at the head's end.
    std::vector<size_t> cuts = {0, 3, 4, 28, f.HeadSize()};
    size_t at = f.HeadSize();
    for (size_t i = 0; i < f.sections.size(); ++i) {
        const size_t n = f.Stored(i).size();
        // Each section adds a cut in its middle and one at its end. With a section of 10 bytes
        // starting at 100 these are 105 and 110. The end of the last section is left out, because
        // a stream cut there would be whole.
        cuts.push_back(at + n / 2);
        at += n;
        if (at < bytes.size()) cuts.push_back(at);
    }
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ZFakeHostWindow& window = MakeWindow(32, 32);
        NPStream stream;
        CZWebBrowserNP* b = Windowed(window, stream);
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        // A cut stream is still taken in full: the instance cannot know that bytes are missing
        // until the stream ends. Chunks of 97 bytes let the cuts fall inside a chunk as well.
        ASSERT_EQ(Deliver(b, stream, part, Fixed(97)), cut);
        CZDownloaderZWS_NP* d = b->GetCurrentDownloader();
        ASSERT_NE(d, nullptr);
        // Exactly the sections that arrived whole were read.
        size_t whole = 0, end = f.HeadSize();
        // Adds up the stored sizes to find how many sections end at or before the cut. With a head
        // of 100 bytes and sections of 40 and 60, a cut at 140 gives one and a cut at 139 gives
        // none.
        for (size_t i = 0; i < f.sections.size(); ++i) {
            end += f.Stored(i).size();
            if (end <= cut) ++whole;
        }
        // Before the head is complete there is no section to count, so the index is compared only
        // from there on.
        if (cut >= f.HeadSize()) {
            EXPECT_EQ(d->GetSectionIndex(), static_cast<int32_t>(whole));
        }
        ZRecordingWebIntegration::Get().ended.clear();
        // The browser says the stream is done although bytes are missing, so the failure reported
        // below comes from the instance's own knowledge of where it stopped.
        EXPECT_EQ(NPP_DestroyStream(NppOf(b), &stream, NPRES_DONE), NPERR_NO_ERROR);
        EXPECT_EQ(ZRecordingWebIntegration::Get().ended, std::vector<int32_t>{4}) << "not the success script";
        EXPECT_EQ(b->GetCurrentDownloader(), nullptr);
        // Each kind of leftover is checked by itself: the current downloader, the tracked
        // requests, the count of downloaders and the running flag.
        EXPECT_EQ(b->GetTrackedCount(), 0);
        EXPECT_EQ(b->GetDownloaderCount(), 0);
        EXPECT_FALSE(b->IsDownloadRunning());
        NPP_Destroy(NppOf(b), nullptr);
    }
}

// The page's browser sensor hears, on its port 0, of a download that ended
// well (here the source stream), and not of one that failed.
TEST_F(WebBrowserNP, ADownloadEndingWellFiresTheBrowserSensorsFirstPort) {
    const Bytes bytes = zfixture::ZSceneStream().Build();
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "cut");
        ZFakeHostWindow& window = MakeWindow(32, 32);
        NPStream stream;
        CZWebBrowserNP* b = Windowed(window, stream);
        // Five bytes short is enough to leave the last section unfinished, so the second round
        // ends as a failed download.
        const Bytes part(bytes.begin(), whole ? bytes.end() : bytes.end() - 5);
        Deliver(b, stream, part, Fixed(part.size()));
        CZFramework* fw = b->GetEngine();
        ASSERT_NE(fw, nullptr);
        CZSensorMgr* sensors = fw->GetSensorMgr();
        ASSERT_NE(sensors, nullptr);
        sensors->Start();
        {
            // These objects live on the stack and point to the instance's framework. The inner
            // block makes sure that they are destroyed before NPP_Destroy takes that framework
            // down.
            CZBehavior behavior;
            CZBrowserSensor sensor;
            ZRecordingAction done, first;
            for (CZEntity* e : std::initializer_list<CZEntity*>{&behavior, &sensor, &done, &first})
                e->SetFramework(fw);
            // Ports are numbered in the order they are added, so this one is port 0 and the next
            // is port 1, the numbers that the triggers below use.
            sensor.AddPort("OnRequestDone");
            sensor.AddPort("OnFirstChunk");
            behavior.AddSensor(&sensor);
            behavior.AddAction(&done);
            behavior.AddAction(&first);
            for (auto [action, port] : {std::pair{&done, 0}, {&first, 1}}) {
                CZActionTrigger* t = sensor.AddTrigger(action, port);
                ASSERT_NE(t, nullptr);
                t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            }
            // The sensor is added after the bytes were delivered, so whatever reaches it now comes
            // from the end of the stream.
            sensors->AddSensor(&sensor);
            EXPECT_EQ(NPP_DestroyStream(NppOf(b), &stream, NPRES_DONE), NPERR_NO_ERROR);
            // The whole stream runs the action on port 0 once and the cut one leaves it silent;
            // the action on port 1 stays silent in both rounds.
            EXPECT_EQ(done.Calls(), whole ? "Execute(0.00)" : "");
            EXPECT_EQ(first.Calls(), "");
            // The manager was given the address of a local object, so it must let go of it before
            // the block ends.
            sensors->RemoveSensor(&sensor);
        }
        NPP_Destroy(NppOf(b), nullptr);
    }
}

// A reload to a missing file ends with 4 and leaves the instance free to
// start the next request; a late stream or notification of a cancelled
// request, and a notifyData never handed out, change nothing.
TEST_F(WebBrowserNP, RequestsAreMatchedByTheirTokenOnly) {
    ZFakeHostWindow& window = MakeWindow(32, 32);
    NPStream source;
    CZWebBrowserNP* b = Windowed(window, source);
    const Bytes bytes = zfixture::ZSceneStream().Build();
    // The source stream is played to its end first, so that no download is running when the reload
    // begins.
    Deliver(b, source, bytes, Fixed(bytes.size()));
    NPP_DestroyStream(NppOf(b), &source, NPRES_DONE);
    ZFakeBrowser& browser = ZFakeBrowser::Get();

    // Reload to a missing file: the browser's notification reports the failure.
    ASSERT_EQ(b->SetUniverseURL("missing.ivx"), 7);
    b->ReloadUniverse();
    ASSERT_EQ(browser.urls.size(), 1u);
    // The pointer that the instance gave to the browser comes back with the notification, and it
    // is what ties the answer to its request.
    void* token = browser.urls[0].notifyData;
    EXPECT_TRUE(b->IsDownloadRunning());
    ZRecordingWebIntegration::Get().ended.clear();
    // No stream was ever opened for this request, so the notification alone has to end it and
    // report the failure.
    NPP_URLNotify(NppOf(b), "missing.ivx", NPRES_NETWORK_ERR, token);
    EXPECT_EQ(ZRecordingWebIntegration::Get().ended, std::vector<int32_t>{4});
    EXPECT_FALSE(b->IsDownloadRunning());
    ZRecordingWebIntegration::Get().ended.clear();
    EXPECT_EQ(b->GetCurrentDownloader(), nullptr);
    EXPECT_TRUE(b->IsRunning()) << "the universe already loaded stays";

    // The next request starts, then is cancelled.
    CZDownloadRequest* next = NewRequest("next.ivx");
    EXPECT_EQ(b->StartRequest(next), 7);
    ASSERT_EQ(browser.urls.size(), 2u);
    // The token is the address of the request itself, which lets the test build late streams and
    // notifications by hand.
    EXPECT_EQ(browser.urls[1].notifyData, next);
    // The answer is the number of references still held. From here the count of this request goes
    // down step by step: 3 now, 2 once its downloader is gone, 1 after the late notification, and
    // 0 when the creator releases it.
    EXPECT_EQ(b->CancelRequest(next), 3) << "the creator's, the notification's and the downloader's";
    EXPECT_EQ(b->GetCurrentDownloader(), nullptr);
    EXPECT_EQ(next->GetRefCount(), 2) << "the downloader went with its request";

    // A third request runs; the cancelled one's stream and notification arrive late.
    CZDownloadRequest* third = NewRequest("third.ivx");
    EXPECT_EQ(b->StartRequest(third), 7);
    CZDownloaderZWS_NP* running = b->GetCurrentDownloader();
    ASSERT_NE(running, nullptr);
    NPStream late{};
    late.url = "next.ivx";
    late.notifyData = next;
    uint16_t stype = 0;
    // The stream is answered without an error, but the instance at once asks the browser to
    // destroy it as a user break, and takes no bytes from it.
    EXPECT_EQ(NPP_NewStream(NppOf(b), nullptr, &late, false, &stype), NPERR_NO_ERROR);
    ASSERT_EQ(browser.destroyed.size(), 1u);
    EXPECT_EQ(browser.destroyed[0].first, &late);
    EXPECT_EQ(browser.destroyed[0].second, NPRES_USER_BREAK);
    Bytes junk(16, 0x11);
    EXPECT_EQ(NPP_Write(NppOf(b), &late, 0, 16, junk.data()), -1);
    NPP_URLNotify(NppOf(b), "next.ivx", NPRES_DONE, next);
    EXPECT_EQ(next->GetRefCount(), 1) << "only the notification's reference went back";
    // The address of a plain int serves as a token that no request ever had. It must be looked up
    // among the known ones and never used as a request.
    int bogus = 0;
    NPP_URLNotify(NppOf(b), "x.ivx", NPRES_DONE, &bogus);
    NPStream bogusStream{};
    bogusStream.url = "x.ivx";
    bogusStream.notifyData = &bogus;
    EXPECT_EQ(NPP_NewStream(NppOf(b), nullptr, &bogusStream, false, &stype), NPERR_NO_ERROR);
    EXPECT_EQ(browser.destroyed.size(), 2u);
    EXPECT_EQ(b->GetCurrentDownloader(), running) << "the running download is untouched";
    // The list was last cleared after the failed reload, so it covers the cancel and all the late
    // calls since then.
    EXPECT_TRUE(ZRecordingWebIntegration::Get().ended.empty())
        << "a cancel is not reported; late news is ignored";
    EXPECT_EQ(running->GetStatus(), CZDownloaderZWS::kStatusRunning);
    EXPECT_TRUE(b->IsDownloadRunning());

    // The third request's own stream is accepted and its notification ends it.
    NPStream own{};
    own.url = "third.ivx";
    own.notifyData = third;
    EXPECT_EQ(NPP_NewStream(NppOf(b), nullptr, &own, false, &stype), NPERR_NO_ERROR);
    // The count of destroyed streams has not moved, which shows that this stream was accepted,
    // unlike the two before it.
    EXPECT_EQ(browser.destroyed.size(), 2u);
    EXPECT_EQ(NPP_WriteReady(NppOf(b), &own), 4);
    // The browser's order is kept: first the stream ends, then the notification comes. After both,
    // the creator's reference is the one left.
    NPP_DestroyStream(NppOf(b), &own, NPRES_DONE);
    NPP_URLNotify(NppOf(b), "third.ivx", NPRES_DONE, third);
    EXPECT_FALSE(b->IsDownloadRunning());
    EXPECT_EQ(third->GetRefCount(), 1);
    EXPECT_EQ(next->Release(), 0);
    EXPECT_EQ(third->Release(), 0);
}

// The instance cases: image-server rate, busy, a refused notification,
// page script and a refused universe URL.
TEST_F(WebBrowserNP, InstanceCases) {
    ZFakeBrowser& browser = ZFakeBrowser::Get();
    {
        SCOPED_TRACE("frame rate 0");
        // A rate of 0 asks for an image server, and the rate that is kept is 0.01 instead of 0.
        CZWebBrowserNP* b = New({{"TargetFrameRate", "0"}});
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->GetParameters().imageServerRequested);
        EXPECT_FLOAT_EQ(b->GetParameters().targetFrameRate, 0.01f);
        EXPECT_TRUE(b->GetEngine()->IsImageServer());
        ASSERT_EQ(b->SetUniverseURL("u.ivx"), 7);
        b->LoadUniverseURL();
        ASSERT_EQ(browser.urls.size(), 1u);
        // The cast holds because the token is the address of the request. An image server's
        // universe is asked for with an exclusive request.
        EXPECT_TRUE(static_cast<CZDownloadRequest*>(browser.urls[0].notifyData)->IsExclusive());
        const int32_t before = CZFrameworkMgr::GetInstance().GetFrameworkCount();
        NPP_Destroy(NppOf(b), nullptr);
        EXPECT_EQ(CZFrameworkMgr::GetInstance().GetFrameworkCount(), before - 1)
            << "an image-server framework is freed with its instance";
    }
    {
        SCOPED_TRACE("busy");
        CZWebBrowserNP* b = New();
        CZDownloadRequest* first = NewRequest("a.ivx");
        CZDownloadRequest* second = NewRequest("b.ivx");
        // Earlier blocks have already added to the browser's list, so the check below counts from
        // here: two calls, one new entry.
        const size_t calls = browser.urls.size();
        EXPECT_EQ(b->StartRequest(first), 7);
        EXPECT_EQ(b->StartRequest(second), zr::kBusy);
        EXPECT_EQ(browser.urls.size(), calls + 1);
        // A request turned away as busy must not be held: its one reference is still the
        // creator's.
        EXPECT_EQ(second->GetRefCount(), 1);
        EXPECT_EQ(b->StartRequest(nullptr), -1);
        // The first request is still running here. Destroying the instance must return its
        // references, or the releases below would not reach 0.
        NPP_Destroy(NppOf(b), nullptr);
        EXPECT_EQ(first->Release(), 0);
        EXPECT_EQ(second->Release(), 0);
    }
    {
        SCOPED_TRACE("refused notification");
        NP_Shutdown();
        Install(8);
        CZWebBrowserNP* b = New();
        CZDownloadRequest* r = NewRequest("a.ivx");
        ZRecordingWebIntegration::Get().ended.clear();
        // Starting still answers 7 although the browser cannot serve the request. The failure
        // arrives as an ended report of 4 during the call, and by its return all traces of the
        // download are gone.
        EXPECT_EQ(b->StartRequest(r), 7);
        EXPECT_EQ(ZRecordingWebIntegration::Get().ended, std::vector<int32_t>{4});
        EXPECT_TRUE(browser.urls.empty()) << "minor 8 never reaches the browser";
        EXPECT_FALSE(b->IsDownloadRunning());
        EXPECT_EQ(b->GetTrackedCount(), 0);
        EXPECT_EQ(b->GetCurrentDownloader(), nullptr);
        EXPECT_FLOAT_EQ(b->GetLoadingFraction(), 1.0f);
        EXPECT_EQ(r->GetRefCount(), 1);
        EXPECT_EQ(r->Release(), 0);
        NPP_Destroy(NppOf(b), nullptr);
        // The blocks that follow expect a browser of minor version 27, so it is put back here.
        NP_Shutdown();
        Install(27);
    }
    {
        SCOPED_TRACE("page script");
        CZWebBrowserNP* b = New();
        // An empty or null script is answered with 0 before the browser is asked, unlike a script
        // that fails, which is answered with -1.
        EXPECT_EQ(b->EvaluateScript(""), 0);
        EXPECT_EQ(b->EvaluateScript(nullptr), 0);
        EXPECT_TRUE(browser.evaluated.empty());
        EXPECT_EQ(b->EvaluateScript("done()"), 7);
        EXPECT_EQ(browser.evaluated, std::vector<std::string>{"done()"});
        browser.evaluateResult = false;
        EXPECT_EQ(b->EvaluateScript("fail()"), -1);
        browser.documentIsObject = false;
        EXPECT_EQ(b->EvaluateScript("nodoc()"), -1);
        // The failing script reached the browser but the one without a document did not, so the
        // list holds two entries after three calls.
        EXPECT_EQ(browser.evaluated.size(), 2u);
        EXPECT_TRUE(browser.objects.empty()) << "window and document released";
        // The browser object is shared, so its switches are set back before the next block.
        browser.evaluateResult = true;
        browser.documentIsObject = true;
        NPP_Destroy(NppOf(b), nullptr);
    }
    {
        SCOPED_TRACE("universe URL refused");
        CZWebBrowserNP* b = New();
        EXPECT_EQ(b->SetUniverseURL("good.ivx"), 7);
        // The two refusals differ in cause: one has the wrong extension, the other the right
        // extension with a scheme that is not taken. The URL accepted earlier must survive both.
        EXPECT_EQ(b->SetUniverseURL("bad.txt"), -1);
        EXPECT_EQ(b->SetUniverseURL("ftp://x/y.ivx"), -1);
        EXPECT_STREQ(b->GetUniverseURL().GetText(), "good.ivx");
        b->OpenPlayerDownloadPage();
        EXPECT_EQ(browser.urls.back().target, "_blank");
        NPP_Destroy(NppOf(b), nullptr);
    }
}

// Two instances keep two frameworks and two current viewers; destroying
// one leaves the other playing.
TEST_F(WebBrowserNP, TwoInstancesPlayApart) {
    const Bytes bytes = zfixture::ZSceneStream().Build();
    ZFakeHostWindow& w1 = MakeWindow(40, 30);
    ZFakeHostWindow& w2 = MakeWindow(40, 30);
    NPStream s1, s2;
    CZWebBrowserNP* a = Windowed(w1, s1);
    CZWebBrowserNP* b = Windowed(w2, s2);
    // Both streams are open at the same time, and the chunk sizes differ so that the two loads do
    // not pass through the same steps.
    Deliver(a, s1, bytes, Fixed(333));
    Deliver(b, s2, bytes, Fixed(777));
    NPP_DestroyStream(NppOf(a), &s1, NPRES_DONE);
    NPP_DestroyStream(NppOf(b), &s2, NPRES_DONE);
    ASSERT_NE(a->GetEngine(), b->GetEngine());
    ASSERT_TRUE(a->IsRunning() && b->IsRunning());
    // The current viewer is looked up through each instance's own view manager, so a value shared
    // between the two would show up as a wrong viewer here.
    EXPECT_EQ(ViewsOf(a)->GetCurrentViewerAlways(), a->GetViewer());
    EXPECT_EQ(ViewsOf(b)->GetCurrentViewerAlways(), b->GetViewer());
    NPP_Destroy(NppOf(a), nullptr);
    EXPECT_TRUE(b->IsRunning());
    EXPECT_EQ(ViewsOf(b)->GetCurrentViewerAlways(), b->GetViewer());
    // The earlier paints are counted before the message is sent, so that the increase can only
    // come from the instance still alive.
    const int before = w2.presents;
    w2.Send(ZWM_PAINT, reinterpret_cast<uint64_t>(&w2.window), 0);
    EXPECT_GT(w2.presents, before) << "the other instance still paints";
}

// A null window while a viewer exists shuts the engine down; destroying
// the instance afterwards runs the shutdown again, harmlessly.
TEST_F(WebBrowserNP, ShutdownTwiceIsSafe) {
    ZFakeHostWindow& window = MakeWindow(32, 32);
    NPStream stream;
    CZWebBrowserNP* b = Windowed(window, stream);
    const Bytes bytes = zfixture::ZSceneStream().Build();
    Deliver(b, stream, bytes, Fixed(bytes.size()));
    ASSERT_NE(b->GetViewer(), nullptr);
    // The scriptable object is created and its reference given back first, so the shutdown has to
    // deal with an instance that a page has already used.
    NPObject* object = nullptr;
    ASSERT_EQ(NPP_GetValue(NppOf(b), NPPVpluginScriptableNPObject, &object), NPERR_NO_ERROR);
    ZFakeBrowser::ReleaseObject(object);
    EXPECT_EQ(NPP_SetWindow(NppOf(b), nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(b->GetViewer(), nullptr);
    EXPECT_EQ(b->GetEngine(), nullptr);
    EXPECT_EQ(window.handler, nullptr) << "the window's handler is detached";
    // The handle is fetched while the instance exists, because it is still needed after the
    // instance is destroyed.
    NPP npp = NppOf(b);
    EXPECT_EQ(NPP_Destroy(npp, nullptr), NPERR_NO_ERROR);
    // The cleared pdata marks the handle as empty, and a second destroy on it must still answer
    // without an error.
    EXPECT_EQ(npp->pdata, nullptr);
    EXPECT_EQ(NPP_Destroy(npp, nullptr), NPERR_NO_ERROR);
}

// Running out of memory marks the instance, which then handles no message,
// and asks the user through the window's message box.
TEST_F(WebBrowserNP, OutOfMemoryStopsMessagesAndTellsTheUser) {
    ZFakeHostWindow& window = MakeWindow(32, 32);
    NPStream stream;
    CZWebBrowserNP* b = Windowed(window, stream);
    const Bytes bytes = zfixture::ZSceneStream().Build();
    Deliver(b, stream, bytes, Fixed(bytes.size()));
    b->OnOutOfMemory();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_NE(window.boxes[0].find("has run out of memory."), std::string::npos) << window.boxes[0];
    // Set to true beforehand, so that finding false proves that the call itself wrote it.
    bool handled = true;
    EXPECT_EQ(b->HandleMessage(ZWM_ERASEBKGND, 0, 0, handled), 0);
    EXPECT_FALSE(handled);
}

// ---- In the stand-in browser ------------------------------------------------------------------

// The real plug-in library in the stand-in browser, on its manual clock.
struct ZHostRun {
    // Both members stay empty when the library does not load or the browser does not start, and
    // the caller notices that by the missing line in the report.
    std::string report;
    std::vector<uint8_t> frame;
};

ZHostRun RunInBrowser(const std::string& path, vhost::BrowserOptions options) {
    ZHostRun run;
    // Declared before the browser, and so destroyed after it: the library must stay loaded for as
    // long as the browser can call into it.
    vhost::PluginLibrary plugin;
    if (!plugin.Load(VARNEL_PLUGIN_LIBRARY)) return run;
    vhost::HostClock clock{true};
    std::ostringstream report;
    options.verbose = true;
    {
        // The report is read after this block, when the browser is gone, so that it also holds
        // what is written while closing down.
        vhost::Browser browser(plugin, clock, options, report);
        if (!browser.Start()) return run;
        vhost::Browser::Instance* instance = browser.NewInstance("application/x-VarnelPlayerStream-TAVO", {},
                                                                 64, 48, vhost::Browser::FileUrl(path));
        if (instance) {
            // The streams are delivered first and the clock then moves on by 200 ms, which gives
            // the loaded universe time to be painted.
            browser.RunStreams();
            browser.RunFor(200);
            // The pixels are copied while the instance still has its window, before it is
            // destroyed.
            run.frame = browser.WindowOf(instance)->Pixels();
            browser.DestroyInstance(instance);
        }
        browser.Shutdown();
    }
    run.report = report.str();
    return run;
}

// In the stand-in browser a whole stream, in chunks of any size and with
// an unknown length at both write-ready versions, is taken whole, never by
// a write that took nothing, and ends in the frame one delivery gives.
TEST(WebBrowserNPInTheStandInBrowser, AnyChunkingEndsInTheSameFrame) {
    const Bytes bytes = zfixture::ZSceneStream().Build();
    // The process number in the name keeps test programs that run at the same time from writing to
    // each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("varnel-instance-" + std::to_string(getpid()) + ".ivx");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string taken =
        std::to_string(bytes.size()) + " of " + std::to_string(bytes.size()) + " bytes in ";

    vhost::BrowserOptions whole;
    // A chunk as large as the file gives one delivery, the reference for the runs below.
    whole.chunkSize = static_cast<int32_t>(bytes.size());
    const ZHostRun reference = RunInBrowser(path.string(), whole);
    ASSERT_NE(reference.report.find(taken), std::string::npos) << reference.report;
    ASSERT_FALSE(reference.frame.empty());
    // Counts the bytes equal to the first one. If that were all of them, the frame would be a
    // single flat value, and comparing it with others would prove little.
    EXPECT_NE(std::count(reference.frame.begin(), reference.frame.end(), reference.frame[0]),
              static_cast<long>(reference.frame.size()))
        << "the frame shows something";

    // The fixed seed gives the same two extra chunk sizes on each run, both between 1 and 500.
    std::mt19937 rng(33);
    std::vector<std::pair<std::string, vhost::BrowserOptions>> runs;
    for (int32_t chunk :
         {1, 7, 4096, static_cast<int32_t>(rng() % 500 + 1), static_cast<int32_t>(rng() % 500 + 1)}) {
        vhost::BrowserOptions o;
        o.chunkSize = chunk;
        runs.emplace_back("chunk " + std::to_string(chunk), o);
    }
    for (uint16_t minor : {uint16_t{12}, uint16_t{27}}) {
        vhost::BrowserOptions o;
        o.unknownLength = true;
        o.version = minor;
        runs.emplace_back("unknown length, minor " + std::to_string(minor), o);
    }
    for (const auto& [what, options] : runs) {
        SCOPED_TRACE(what);
        const ZHostRun run = RunInBrowser(path.string(), options);
        EXPECT_NE(run.report.find(taken), std::string::npos) << run.report;
        // A write in the trace ends with the number of bytes it took, so this text would stand for
        // one that took none.
        EXPECT_EQ(run.report.find("bytes) -> 0\n"), std::string::npos) << "a write took nothing";
        EXPECT_NE(run.report.find("NPP_DestroyStream(done)"), std::string::npos);
        EXPECT_EQ(run.frame, reference.frame);
    }
    std::filesystem::remove(path);
}

}  // namespace web_browser_nptest
