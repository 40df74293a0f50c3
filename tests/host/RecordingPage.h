#pragma once
// A stand-in browser with one element of the recording plug-in and its page,
// for tests that drive the plug-in as a page would and read back what it
// received (the plug-in logs every call to VARNEL_RECORDING_LOG).
#include "tests/host/HostTestPaths.h"
#include "tests/host/HostTestSupport.h"
#include "tools/host/Browser.h"
#include "tools/host/PageScript.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

class RecordingPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        dir = temp.Path();
        logPath = (dir / "calls.log").string();
        setenv("VARNEL_RECORDING_LOG", logPath.c_str(), 1);
        ASSERT_TRUE(plugin.Load(VARNEL_RECORDING_PLUGIN)) << plugin.Error();
        browser = std::make_unique<vhost::Browser>(plugin, clock, vhost::BrowserOptions{}, report);
        ASSERT_TRUE(browser->Start());
    }
    void TearDown() override {
        Close();
        browser.reset();
        unsetenv("VARNEL_RECORDING_LOG");
    }

    // The element with these attributes (after type, width and height), and its page.
    void Open(const vhost::Attributes& extra, int32_t width = 32, int32_t height = 16) {
        vhost::Attributes page = {{"type", "application/x-VarnelPlayerStream-TAVO"},
                                  {"width", std::to_string(width)},
                                  {"height", std::to_string(height)}};
        page.insert(page.end(), extra.begin(), extra.end());
        instance = browser->NewInstance("application/x-VarnelPlayerStream-TAVO", page, width, height);
        ASSERT_NE(instance, nullptr);
        script = std::make_unique<vhost::PageScript>(*browser, instance, report);
        browser->evaluator = [this](vhost::Browser::Instance*, std::string_view text, NPVariant* result) {
            return script && script->Evaluate(text, result);
        };
    }
    // The page goes, then the element.
    void Close() {
        if (!browser) return;
        browser->evaluator = nullptr;
        script.reset();
        if (instance) browser->DestroyInstance(instance);
        instance = nullptr;
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The log's lines that begin with prefix, in order.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : Log())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    TempFolder temp;
    // The window messages the plug-in received, paint messages left out.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const std::string& line : Lines("message "))
            if (line.rfind("message 0xf ", 0) != 0) out.push_back(line);
        return out;
    }

    std::filesystem::path dir;
    std::string logPath;
    vhost::PluginLibrary plugin;
    vhost::HostClock clock{true};
    std::ostringstream report;
    std::unique_ptr<vhost::Browser> browser;
    vhost::Browser::Instance* instance = nullptr;
    std::unique_ptr<vhost::PageScript> script;
};

}  // namespace hosttest
