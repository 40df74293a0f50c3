// A request for a file (an image, movie or sound the page's queue asks for)
// ends as the browser says: the downloader never reads a section of it, so
// its end cannot be judged by the downloader's state as a stream's is.
#include "framework/downloads/DownloadRequest.h"
#include "host/PluginEntry.h"
#include "host/WebBrowserNP.h"
#include "tests/host/PluginInstanceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace as_file_request_test {

using namespace zplug;

TEST_F(ZPluginFixture, AFileRequestEndsDoneOrFailedAsTheBrowserReports) {
    CZWebBrowserNP* b = New();
    ASSERT_NE(b, nullptr);
    ZFakeBrowser& browser = ZFakeBrowser::Get();
    struct Case {
        NPReason reason;
        bool delivered;
        int32_t status;
    };
    for (const Case c :
         {Case{NPRES_DONE, true, 3}, Case{NPRES_NETWORK_ERR, false, 4}, Case{NPRES_USER_BREAK, false, 5}}) {
        SCOPED_TRACE(c.status);
        browser.urls.clear();
        ZRecordingWebIntegration::Get().ended.clear();
        ZRecordingWebIntegration::Get().delivered.clear();
        auto* request = new CZDownloadRequest();
        request->Init("wood.png", true, CZDownloadRequest::kModeMediaFile, false, 0, nullptr, nullptr,
                      nullptr);
        ASSERT_EQ(b->StartRequest(request), 7);
        ASSERT_EQ(browser.urls.size(), 1u);
        NPStream stream{};
        stream.url = "file:///pages/wood.png";
        stream.notifyData = browser.urls[0].notifyData;
        uint16_t stype = 0;
        ASSERT_EQ(NPP_NewStream(NppOf(b), nullptr, &stream, false, &stype), NPERR_NO_ERROR);
        EXPECT_EQ(stype, NP_ASFILEONLY);
        if (c.delivered) NPP_StreamAsFile(NppOf(b), &stream, "/pages/wood.png");
        NPP_DestroyStream(NppOf(b), &stream, c.reason);
        NPP_URLNotify(NppOf(b), "wood.png", c.reason, stream.notifyData);
        EXPECT_EQ(ZRecordingWebIntegration::Get().ended, std::vector<int32_t>{c.status});
        // The file goes on to the request's waiting entities, as a path.
        using Delivered = std::vector<std::pair<CZDownloadRequest*, std::string>>;
        const Delivered want = c.delivered ? Delivered{{request, "/pages/wood.png"}} : Delivered{};
        EXPECT_EQ(ZRecordingWebIntegration::Get().delivered, want);
        EXPECT_FALSE(b->IsDownloadRunning());
        EXPECT_EQ(b->GetCurrentDownloader(), nullptr);
        EXPECT_EQ(request->Release(), 0);
    }
}

}  // namespace as_file_request_test
