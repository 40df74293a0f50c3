// Movies in a framework: a linked GIF fetched through the page's download
// queue and decoded from the delivered file; a movie deleted while its
// download runs leaves the queue and is told nothing more (ASan sees a late
// delivery otherwise); the scheduler's media service ticks movies before
// sounds.
#include "foundation/streams/FilePath.h"
#include "framework/downloads/DownloadQueue.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkSchedulerHost.h"
#include "framework/web/WebIntegrationMgr.h"
#include "render/media/Movie.h"
#include "render/media/MovieBuffer_GIF.h"
#include "scene/managers/MediaMgr.h"
#include "tests/TestPaths.h"
#include "tests/host/DownloaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framework_movie_test {

// A browser that starts every request it is handed and keeps it, as the
// instance does until the browser reports the end.
class ZMovieBrowser : public ZRecordingWebBrowser {
public:
    using ZRecordingWebBrowser::ZRecordingWebBrowser;
    // Gives back the one reference taken for each started request. Cancelled requests are not
    // released separately, as they took no reference of their own.
    ~ZMovieBrowser() override {
        for (CZDownloadRequest* r : started) r->Release();
    }
    // The extra reference keeps the request alive after the queue has let go of it, so the tests
    // can still call it through started.
    int32_t StartRequest(CZDownloadRequest* request) override {
        request->AddRef();
        started.push_back(request);
        return 7;
    }
    int32_t CancelRequest(CZDownloadRequest* request) override {
        cancelled.push_back(request);
        return 7;
    }
    std::vector<CZDownloadRequest*> started, cancelled;
};

struct FrameworkMovieTest : ::testing::Test {
    void SetUp() override {
        fw.Build();
        fw.WebIntegration().SetOwner(&browser);
    }
    void TearDown() override {
        // The owner is cleared before Teardown, so the framework is taken down with no browser
        // attached.
        fw.WebIntegration().ClearOwner();
        fw.Teardown();
    }
    // The framework, the linked flag and the URL are set before EnsureLoaded, which uses them to
    // queue the download. The caller owns the movie and deletes it.
    CZMovie* NewLinkedGif(const char* url = "http://example.org/clips/anim.gif") {
        auto* movie = new CZMovie;
        movie->SetFramework(&fw);
        movie->SetLinked(true);
        movie->SetURL(url);
        movie->EnsureLoaded();
        return movie;
    }
    // The delivered file is named clip.gif while the URL ends in anim.gif, so a decoded picture
    // can only have come from the path handed to NotifyData.
    static CZFilePath Clip() {
        CZFilePath path;
        path.Set((std::string(ztestpaths::GenDataDir()) + "/movie_records/clip.gif").c_str());
        return path;
    }
    // The browser is declared after the framework and so destroyed before it; its requests are
    // released while the framework still exists.
    CZFramework fw{false, false};
    ZMovieBrowser browser{&fw};
};

TEST_F(FrameworkMovieTest, ALinkedGifComesThroughTheDownloadQueueAsAFile) {
    CZMovie* movie = NewLinkedGif();
    ASSERT_EQ(movie->GetDownloadStatus(), CZMovie::kDownloading);
    CZDownloadQueue& queue = fw.WebIntegration().Downloads();
    queue.StartQueuedDownloads();
    ASSERT_EQ(browser.started.size(), 1u);
    CZDownloadRequest* request = browser.started[0];
    EXPECT_STREQ(request->GetURL().GetText(), "http://example.org/clips/anim.gif");
    EXPECT_TRUE(request->IsAsFile());
    EXPECT_EQ(request->GetMode(), CZDownloadRequest::kModeMediaFile);

    // The test plays the browser's part here. The buffer is made as soon as the file arrives, and
    // the download counts as done only after the queue is told of the end below.
    request->NotifyData(Clip());
    ASSERT_NE(movie->GetBuffer(), nullptr);
    EXPECT_NE(dynamic_cast<CZMovieBuffer_GIF*>(movie->GetBuffer()), nullptr);
    EXPECT_EQ(movie->GetWidth(), 40);
    EXPECT_EQ(movie->GetHeight(), 24);
    queue.OnRequestEnded(request, CZDownloadRequest::kStateDone);
    EXPECT_EQ(movie->GetDownloadStatus(), CZDownloadRequest::kStateDone);
    EXPECT_EQ(movie->GetLoadState(), 1);
    delete movie;
}

TEST_F(FrameworkMovieTest, AMovieDeletedWhileItsDownloadRunsIsToldNothingMore) {
    // Started by the browser, and still waiting in the queue.
    CZMovie* started = NewLinkedGif();
    // Only the first movie is queued at this point, so only its request reaches the browser. The
    // second is made afterwards and stays waiting, which gives one movie in each state.
    fw.WebIntegration().Downloads().StartQueuedDownloads();
    ASSERT_EQ(browser.started.size(), 1u);
    CZMovie* waiting = NewLinkedGif("http://example.org/clips/other.gif");
    ASSERT_TRUE(fw.WebIntegration().Downloads().HasWaitingRequests());
    delete started;
    delete waiting;
    // Two movies were deleted but only one cancel is recorded: a request that was still waiting
    // never reached the browser.
    ASSERT_EQ(browser.cancelled.size(), 1u) << "the started request is cancelled in the browser";
    // The pointer is still valid after the movie's deletion because the browser holds its own
    // reference to the request.
    CZDownloadRequest* request = browser.started[0];
    EXPECT_EQ(request->GetState(), CZDownloadRequest::kStateCancelled);
    EXPECT_EQ(request->GetRequesters().GetCount(), 0);
    // The browser's late report reaches nobody.
    request->NotifyData(Clip());
    request->Finish(CZDownloadRequest::kStateDone);
    EXPECT_FALSE(fw.WebIntegration().Downloads().HasWaitingRequests());
}

TEST_F(FrameworkMovieTest, AMovieHoldingABufferFreesItWhenDeleted) {
    CZMovie* movie = NewLinkedGif();
    fw.WebIntegration().Downloads().StartQueuedDownloads();
    browser.started[0]->NotifyData(Clip());
    ASSERT_NE(movie->GetBuffer(), nullptr);
    // The download is ended before the movie is deleted, so the deletion meets a finished request
    // with a decoded buffer, not a running one as in the test above.
    fw.WebIntegration().Downloads().OnRequestEnded(browser.started[0], CZDownloadRequest::kStateDone);
    delete movie;  // the leak check would report the buffer's frames otherwise
    SUCCEED();
}

// Movies and the sound write to the same log, so the order of its entries is the order of the
// ticks. The match functions are there only to satisfy the interface.
struct ZOrderMovie : IZMediaMovie {
    explicit ZOrderMovie(std::vector<std::string>& log) : log(log) {}
    bool GetMatchFlag() const override { return false; }
    const char* GetMatchText() const override { return nullptr; }
    const char* GetFlaggedMatchText() const override { return nullptr; }
    void ServiceTick() override { log.push_back("movie"); }
    std::vector<std::string>& log;
};

struct ZOrderSound : IZMediaSound {
    explicit ZOrderSound(std::vector<std::string>& log) : log(log) {}
    const char* GetFileName() const override { return nullptr; }
    void ServiceTick() override { log.push_back("sound"); }
    std::vector<std::string>& log;
};

TEST_F(FrameworkMovieTest, TheMediaServiceTicksEveryMovieBeforeTheSounds) {
    std::vector<std::string> log;
    ZOrderSound sound(log);
    ZOrderMovie a(log), b(log);
    CZMediaMgr* media = fw.GetMediaMgr();
    // The sound is added first and still expected last, so the result cannot come from the order
    // of adding.
    media->AddSound(&sound);
    media->AddMovie(&a);
    media->AddMovie(&b);
    CZFrameworkSchedulerHost host(fw);
    host.ServiceMediaBuffers();
    EXPECT_EQ(log, (std::vector<std::string>{"movie", "movie", "sound"}));
    // These objects live on the stack while the framework outlasts the test body, so the media
    // manager must forget them before the test returns.
    media->RemoveSound(&sound);
    media->RemoveMovie(&a);
    media->RemoveMovie(&b);
}

}  // namespace framework_movie_test
