#pragma once
// Doubles for the downloader's tests, its fuzz target and its benchmark
// (which run on the product framework, ZStreamFramework, recording the
// frame-timing restarts and timer re-arms a download asks for on their
// way): an owner that records what the downloader tells it and hands out a
// framework,
// a downloader that logs every complete block it hands to the reader, a
// requester with an attach target, and a feeder that plays the browser's
// stream writes in chunks of chosen sizes.
#include "foundation/streams/FilePath.h"
#include "foundation/streams/OStream.h"
#include "foundation/text/String.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/hub/Framework.h"
#include "framework/web/WebBrowser.h"
#include "host/DownloaderZWS.h"
#include "scene/entity/EntityAddr.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/world/FrameworkInterface.h"
#include "tests/framework/StreamFramework.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The plug-in instance as the downloader sees it: every milestone and
// progress report is journaled; the framework is the one given.
class ZRecordingWebBrowser : public IZWebBrowser {
public:
    explicit ZRecordingWebBrowser(IZFramework* framework = nullptr) : framework(framework) {}

    void OnFirstChunk() override { journal.push_back("first"); }
    void OnRequestProgress(CZDownloadRequest* request, float fraction) override {
        progressRequests.push_back(request);
        progress.push_back(fraction);
    }
    void OnFileDelivered(CZDownloadRequest*, const CZFilePath& path) override {
        journal.push_back(std::string("file ") + path.GetText());
    }
    void OnRequestFinished(CZDownloadRequest*, int32_t status) override {
        journal.push_back("finished " + std::to_string(status));
    }
    int32_t CreateViewerAndStart() override {
        journal.push_back("viewer");
        return viewerResult;
    }
    void StartUniverseClock() override { journal.push_back("clock"); }
    void SetSensorStartFlags() override { journal.push_back("sensors"); }
    void UnloadUniverse() override { journal.push_back("unload"); }
    void StopUniverseClock() override { journal.push_back("stop clock"); }
    void ResetSensors() override { journal.push_back("reset sensors"); }
    void PrepareForNewUniverse() override { journal.push_back("prepare"); }
    void SetRunning(bool running) override { journal.push_back(running ? "running" : "not running"); }
    int32_t EvaluateScript(const char*) override { return -1; }
    void OpenURL(const char*, bool) override {}
    int32_t StartRequest(CZDownloadRequest*) override { return -1; }
    int32_t CancelRequest(CZDownloadRequest*) override { return -1; }
    void ReloadUniverse() override {}
    void OpenPlayerDownloadPage() override {}
    bool IsDownloadRunning() override { return false; }
    int32_t ResolveURL(const char* url, CZString& out) override {
        out.AssignCStr(url);
        return 7;
    }
    void Focus(bool) override {}
    IZFramework* GetFramework() override { return framework; }
    void CancelAllRequests(bool) override {}
    void Stop() override {}
    int32_t LoadUniverseURL() override { return 0; }
    int32_t AttachGraphPort() override { return -1; }
    void DetachGraphPort() override {}
    bool IsAutoUpgradeDue() override { return false; }

    IZFramework* framework;
    int32_t viewerResult = 7;
    std::vector<std::string> journal;
    std::vector<float> progress;
    std::vector<CZDownloadRequest*> progressRequests;
};

// A browser downloader that logs each complete block as the reader gets it:
// the step, the section index and the bytes.
class ZBlockLogDownloader : public CZDownloaderZWS_NP {
public:
    struct Block {
        int32_t state;
        int32_t section;
        std::vector<uint8_t> bytes;
        bool operator==(const Block&) const = default;
    };
    int32_t FillChunk(int32_t length, const uint8_t* data, int32_t& consumed) override {
        const int32_t r = CZDownloaderZWS_NP::FillChunk(length, data, consumed);
        maxCapacity = std::max(maxCapacity, GetChunkCapacity());
        if (r == 7 && logBlocks) blocks.push_back({GetState(), GetSectionIndex(), m_chunk});
        return r;
    }
    bool logBlocks = true;
    std::vector<Block> blocks;
    size_t maxCapacity = 0;
};

// An Attach download's action: the target is where the loaded object goes;
// it records what the request tells it.
class ZTargetRequester : public IZDownloadRequester {
public:
    explicit ZTargetRequester(CZEntity* target = nullptr) : m_target(target) {}
    void OnDownloadProgress(float fraction) override {
        heard.push_back("progress " + std::to_string(fraction));
    }
    void OnDownloadData(const CZFilePath& path) override {
        heard.push_back(std::string("data ") + path.GetText());
    }
    void OnDownloadFinished(int32_t state) override {
        heard.push_back("finished " + std::to_string(state));
        if (onFinished) onFinished();
    }
    void GetTargetAddress(CZEntityAddr& out) override { out.SetEntity(m_target.GetEntity()); }
    void SetTarget(CZObject* object) override { targets.push_back(object); }

    std::vector<std::string> heard;
    std::vector<CZObject*> targets;
    std::function<void()> onFinished;

private:
    CZEntityAddr m_target;  // empties itself when the target goes
};

// What feeding a stream came to.
struct ZFeedResult {
    int32_t code = 7;       // the last OnData result
    uint64_t consumed = 0;  // bytes taken over every write
    int32_t writes = 0;
};

// Plays the browser: offers the bytes in writes whose sizes nextSize gives
// (at least 1), re-offering what a write did not take, reporting progress
// after each write as the stream callback does, until the downloader fails,
// is done or the bytes run out.
inline ZFeedResult ZFeed(CZDownloaderZWS& downloader, const uint8_t* data, size_t size,
                         const std::function<size_t()>& nextSize) {
    ZFeedResult r;
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min(std::max<size_t>(nextSize(), 1), size - at);
        int32_t consumed = 0;
        r.code = downloader.OnData(static_cast<int32_t>(n), data + at, consumed);
        ++r.writes;
        at += static_cast<size_t>(consumed);
        r.consumed += static_cast<uint64_t>(consumed);
        if (r.code < 0) break;
        downloader.ReportProgress();
        if (consumed == 0) break;  // done: the rest is not taken
    }
    return r;
}

inline ZFeedResult ZFeed(CZDownloaderZWS& downloader, const std::vector<uint8_t>& bytes,
                         const std::function<size_t()>& nextSize) {
    return ZFeed(downloader, bytes.data(), bytes.size(), nextSize);
}

// The universe as the persister writes it: the bytes two loads must share.
inline std::vector<uint8_t> ZUniverseBytes(CZInterfacePersister& persister) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    if (persister.WriteUniverse(out) != 7) return {};
    return out.Bytes();
}
