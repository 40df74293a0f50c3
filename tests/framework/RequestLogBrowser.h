#pragma once
// A recording stand-in for the plug-in instance behind the page's services.
#include "foundation/streams/FilePath.h"
#include "framework/downloads/DownloadRequest.h"
#include "framework/web/WebBrowser.h"
#include "framework/web/WebIntegrationMgr.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The plug-in instance as the web-integration manager and the download
// queue reach it. It runs one download at a time (-8 while one runs) unless
// told other answers or oneAtATime is off, holds a reference to every
// request it runs as the real instance does, and logs scripts, opened URLs,
// starts and cancels.
class ZRequestLogBrowser final : public IZWebBrowser {
public:
    void OnFirstChunk() override {}
    void OnRequestProgress(CZDownloadRequest*, float) override {}
    void OnFileDelivered(CZDownloadRequest*, const CZFilePath&) override {}
    void OnRequestFinished(CZDownloadRequest*, int32_t) override {}
    int32_t CreateViewerAndStart() override { return 7; }
    void StartUniverseClock() override {}
    void SetSensorStartFlags() override {}
    void UnloadUniverse() override {}
    void StopUniverseClock() override {}
    void ResetSensors() override {}
    void PrepareForNewUniverse() override {}
    void SetRunning(bool) override {}
    int32_t EvaluateScript(const char* text) override {
        log.push_back(std::string("eval ") + text);
        if (onEval) onEval(text);
        return 7;
    }
    void OpenURL(const char* url, bool) override { log.push_back(std::string("open ") + url); }
    int32_t StartRequest(CZDownloadRequest* request) override {
        log.push_back(std::string("start ") + request->GetURL().GetText());
        int32_t answer = running.empty() || !oneAtATime ? 7 : -8;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (answer >= 0) {
            request->AddRef();
            running.push_back(request);
        }
        return answer;
    }
    int32_t CancelRequest(CZDownloadRequest* request) override {
        log.push_back(std::string("cancel ") + request->GetURL().GetText());
        if (!Drop(request)) return -1;
        return request->Release();
    }
    void ReloadUniverse() override {}
    void OpenPlayerDownloadPage() override {}
    bool IsDownloadRunning() override { return !running.empty(); }
    int32_t ResolveURL(const char* url, CZString& out) override {
        out.AssignCStr(url);
        return 7;
    }
    void Focus(bool) override {}
    IZFramework* GetFramework() override { return nullptr; }
    void CancelAllRequests(bool) override {}
    void Stop() override {}
    int32_t LoadUniverseURL() override { return 0; }
    int32_t AttachGraphPort() override { return 7; }
    void DetachGraphPort() override {}
    bool IsAutoUpgradeDue() override { return false; }

    // The instance reports the end of a running request to the manager, then
    // gives back its own reference.
    void End(CZDownloadRequest* request, int32_t status, IZWebIntegrationLink& link) {
        ASSERT_TRUE(Drop(request));
        link.OnRequestEnded(request, status);
        request->Release();
    }
    bool Drop(CZDownloadRequest* request) {
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i] == request) {
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    std::vector<std::string> log;
    std::deque<int32_t> answers;
    std::vector<CZDownloadRequest*> running;
    std::function<void(const char*)> onEval;
    bool oneAtATime = true;
};
