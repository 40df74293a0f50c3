// Download requests: what each requester hears for each state and status,
// the requester list's rules, and a ledger of every reference the holders
// of a request take and give back.
#include "framework/downloads/DownloadRequest.h"

#include "foundation/streams/FilePath.h"
#include "host/DownloaderZWS.h"
#include "tests/host/DownloaderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace download_request_test {

// A request that records its final release into a ledger line, with the
// values it held just before being reset.
class ZLedgerRequest : public CZDownloadRequest {
public:
    explicit ZLedgerRequest(std::vector<std::string>& ledger) : m_ledger(ledger) {}
    ~ZLedgerRequest() override { m_ledger.push_back("deleted"); }

protected:
    void OnFinalRelease() override {
        m_ledger.push_back("final release of " + std::string(GetURL().GetText()));
        CZDownloadRequest::OnFinalRelease();
        m_ledger.push_back("reset to mode " + std::to_string(GetMode()) + " state " +
                           std::to_string(GetState()) + " url '" + GetURL().GetText() + "' requesters " +
                           std::to_string(GetRequesters().GetCount()) +
                           (IsAsFile() || IsExclusive() ? " flags" : ""));
    }

private:
    std::vector<std::string>& m_ledger;
};

TEST(DownloadRequest, AFreshRequestCarriesNoUniverseUntilInit) {
    auto* request = new CZDownloadRequest;
    EXPECT_EQ(request->GetMode(), CZDownloadRequest::kModeMediaFile);
    EXPECT_EQ(request->GetState(), CZDownloadRequest::kStateNone);
    EXPECT_EQ(request->GetRefCount(), 1);
    EXPECT_EQ(request->GetPriority(), 0);
    EXPECT_FALSE(request->IsAsFile());
    EXPECT_STREQ(request->GetURL().GetText(), "");

    ZTargetRequester a;
    request->Init("http://host/a.ivx", true, CZDownloadRequest::kModeMerge, true,
                  CZDownloadRequest::kPriorityHigh, "Done()", nullptr, &a);
    EXPECT_STREQ(request->GetURL().GetText(), "http://host/a.ivx");
    EXPECT_TRUE(request->IsAsFile());
    EXPECT_TRUE(request->IsExclusive());
    EXPECT_EQ(request->GetMode(), 1);
    EXPECT_EQ(request->GetPriority(), 10);
    EXPECT_STREQ(request->GetSuccessScript().GetText(), "Done()");
    EXPECT_STREQ(request->GetErrorScript().GetText(), "");
    EXPECT_EQ(request->GetState(), CZDownloadRequest::kStateQueued);
    EXPECT_EQ(request->GetFirstRequester(), &a);
    EXPECT_EQ(request->Release(), 0);
}

// Adding a listed requester changes nothing; Init appends without looking;
// removing null or an unlisted one changes nothing.
TEST(DownloadRequest, RequesterListRules) {
    auto* request = new CZDownloadRequest;
    ZTargetRequester a, b;
    request->AddRequester(&a);
    request->AddRequester(&a);
    request->AddRequester(nullptr);
    EXPECT_EQ(request->GetRequesters().GetCount(), 1);
    request->Init("x.ivx", false, 0, false, 0, nullptr, nullptr, &a);
    EXPECT_EQ(request->GetRequesters().GetCount(), 2) << "Init appends even a listed requester";
    request->RemoveRequester(nullptr);
    request->RemoveRequester(&b);
    EXPECT_EQ(request->GetRequesters().GetCount(), 2);
    request->RemoveRequester(&a);
    EXPECT_EQ(request->GetRequesters().GetCount(), 1);
    request->Release();
}

// (state, status) -> the state after Finish and what every requester hears;
// the list is empty afterwards, so a second Finish tells nobody.
TEST(DownloadRequest, FinishTable) {
    struct Row {
        int32_t state, status, after;
    };
    const Row rows[] = {
        {2, 3, 3}, {2, 4, 4}, {2, 5, 5},  // a started request takes the status
        {1, 3, 1}, {1, 4, 1}, {1, 5, 1},  // one never started passes its queued state
        {3, 5, 3}, {5, 3, 5}, {0, 3, 0},  // an ended or fresh one keeps its state
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.state) + " " + std::to_string(row.status));
        auto* request = new CZDownloadRequest;
        ZTargetRequester a, b;
        request->Init("x.ivx", false, 0, false, 0, nullptr, nullptr, &a);
        request->AddRequester(&b);
        request->SetState(row.state);
        request->Finish(row.status);
        EXPECT_EQ(request->GetState(), row.after);
        const std::vector<std::string> heard = {"finished " + std::to_string(row.after)};
        EXPECT_EQ(a.heard, heard);
        EXPECT_EQ(b.heard, heard);
        EXPECT_EQ(request->GetRequesters().GetCount(), 0);
        request->Finish(3);
        EXPECT_EQ(a.heard.size(), 1u);
        request->Release();
    }
}

// Progress and the delivered file reach every requester in list order; a
// requester that leaves while being told (taking another with it) ends what
// the others hear of it.
TEST(DownloadRequest, RequestersMayLeaveWhileTold) {
    auto* request = new CZDownloadRequest;
    std::vector<std::string> order;
    auto a = std::make_unique<ZTargetRequester>();
    auto b = std::make_unique<ZTargetRequester>();
    auto c = std::make_unique<ZTargetRequester>();
    request->Init("m.jpg", true, 5, false, 0, nullptr, nullptr, a.get());
    request->AddRequester(b.get());
    request->AddRequester(c.get());
    request->NotifyProgress(0.5f);
    CZFilePath path;
    path.Set("/tmp/m.jpg");
    request->NotifyData(path);
    for (auto* r : {a.get(), b.get(), c.get()})
        EXPECT_EQ(r->heard, (std::vector<std::string>{"progress 0.500000", "data /tmp/m.jpg"}));

    // a leaves at its end and removes c, which is then deleted: c is not called.
    a->onFinished = [&] {
        request->RemoveRequester(a.get());
        request->RemoveRequester(c.get());
        c.reset();
    };
    request->SetState(CZDownloadRequest::kStateStarted);
    request->Finish(CZDownloadRequest::kStateDone);
    EXPECT_EQ(a->heard.back(), "finished 3");
    EXPECT_EQ(b->heard.back(), "finished 3");
    EXPECT_EQ(request->GetRequesters().GetCount(), 0);
    request->Release();
}

// Every hold on a request is given back, and the last one runs the final
// release: the creator, the instance's tracked list, the bound downloader
// and the browser's notification; a downloader deleted without a reset
// still gives its reference back.
TEST(DownloadRequest, ReferenceLedger) {
    std::vector<std::string> ledger;
    auto* request = new ZLedgerRequest(ledger);
    request->Init("scene.ivx", true, 0, true, 0, "Ok()", "Err()", nullptr);
    ZRecordingWebBrowser owner;
    auto downloader = std::make_unique<CZDownloaderZWS_NP>();
    downloader->Bind(&owner, request);  // the downloader's hold
    EXPECT_EQ(request->AddRef(), 3);    // the tracked list
    EXPECT_EQ(request->AddRef(), 4);    // the browser's notification
    EXPECT_EQ(downloader->GetReader().GetDownloadMode(), 0);
    EXPECT_EQ(request->Release(), 3);  // the notification ended
    downloader->Reset();
    EXPECT_EQ(request->GetRefCount(), 2);
    downloader->Bind(&owner, request);  // bound again
    EXPECT_EQ(request->Release(), 2);   // the creator lets go
    EXPECT_EQ(request->Release(), 1);   // the tracked list lets go
    EXPECT_TRUE(ledger.empty());
    downloader.reset();  // deleted without a reset
    EXPECT_EQ(ledger, (std::vector<std::string>{"final release of scene.ivx",
                                                "reset to mode 5 state 0 url '' requesters 0", "deleted"}));
}

// A downloader bound to a request reads in its mode; without one in Replace.
TEST(DownloadRequest, TheDownloaderReadsInTheRequestsMode) {
    for (int32_t mode = 0; mode <= 4; ++mode) {
        auto* request = new CZDownloadRequest;
        request->Init("s.ivx", false, mode, false, 0, nullptr, nullptr, nullptr);
        CZDownloaderZWS_NP downloader;
        downloader.Bind(nullptr, request);
        EXPECT_EQ(downloader.GetReader().GetDownloadMode(), mode);
        downloader.Bind(nullptr, nullptr);
        EXPECT_EQ(downloader.GetReader().GetDownloadMode(), 0);
        EXPECT_EQ(request->Release(), 0);
    }
}

}  // namespace download_request_test
