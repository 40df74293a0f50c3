// The version check: the version file read through the stream callbacks,
// the question it asks, and when a check is due by the per-user settings.
#include "host/UpgradeChecker.h"

#include "foundation/runtime/Result.h"
#include "framework/downloads/DownloadRequest.h"
#include "host/PluginEntry.h"
#include "host/WebBrowserNP.h"
#include "platform/system/LocalTime.h"
#include "platform/system/Settings.h"
#include "platform/windows/MessageBoxService.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PluginInstanceTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace upgrade_checker_test {

using namespace zplug;

// The boxes shown, answered with one button.
struct Boxes {
    struct Box {
        std::string text, title;
        uint32_t flags = 0;
    };
    std::vector<Box> shown;
    int32_t answer = zmb::kIdNo;

    static int32_t Handle(void* context, const char* text, const char* title, uint32_t flags) {
        auto* self = static_cast<Boxes*>(context);
        self->shown.push_back({text, title, flags});
        return self->answer;
    }
};

// A version file: the ignored first byte, then the text, padded with blanks to 16 bytes.
std::vector<uint8_t> VersionFile(const std::string& text) {
    std::string file = "V" + text;
    file.resize(CZUpgradeChecker::kFileSize, ' ');
    return {file.begin(), file.end()};
}

class UpgradeCheck : public ZPluginFixture {
protected:
    void SetUp() override {
        ZPluginFixture::SetUp();
        ASSERT_FALSE(temp.Path().empty());
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        setenv("XDG_CONFIG_HOME", temp.Path().c_str(), 1);
        ZSetMessageBoxHandler(&Boxes::Handle, &boxes);
        ZSetWallClock(&clock);
    }
    void TearDown() override {
        ZSetWallClock(nullptr);
        ZSetMessageBoxHandler(nullptr, nullptr);
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        ZPluginFixture::TearDown();
    }

    // Opens a stream from the version-file URL; the instance takes it.
    void OpenVersionStream(CZWebBrowserNP* b, NPStream& stream, uint32_t end) {
        stream = NPStream{};
        stream.url = kVersionFileURL;
        stream.end = end;
        uint16_t stype = 0xFFFF;
        ASSERT_EQ(NPP_NewStream(NppOf(b), nullptr, &stream, false, &stype), NPERR_NO_ERROR);
        EXPECT_EQ(stype, NP_NORMAL);
        ASSERT_NE(b->GetVersionChecker(&stream), nullptr);
        EXPECT_EQ(stream.pdata, b->GetVersionChecker(&stream));
    }

    // Stores consent and last check time under the instance's key.
    void Store(uint8_t consent, int64_t time) {
        CZSettingsStore settings;
        ASSERT_TRUE(settings.CreateKey(CZWebBrowser::kUpgradeKeyPath));
        uint8_t timeBytes[8];
        for (int i = 0; i < 8; ++i)
            timeBytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(time) >> (8 * i));
        ASSERT_TRUE(
            settings.WriteValue(CZWebBrowser::kUpgradeKeyPath, "AutoUpgrade", kSettingBinary, {&consent, 1}));
        ASSERT_TRUE(settings.WriteValue(CZWebBrowser::kUpgradeKeyPath, "Time", kSettingBinary, timeBytes));
    }
    // What the settings hold: consent byte (-1 when missing) and time (-1 when missing).
    std::pair<int, int64_t> Stored() const {
        CZSettingsStore settings;
        uint32_t type = 0;
        std::vector<uint8_t> data;
        int consent = -1;
        int64_t time = -1;
        if (settings.ReadValue(CZWebBrowser::kUpgradeKeyPath, "AutoUpgrade", type, data) && data.size() == 1)
            consent = data[0];
        if (settings.ReadValue(CZWebBrowser::kUpgradeKeyPath, "Time", type, data) && data.size() == 8) {
            uint64_t u = 0;
            for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(data[static_cast<size_t>(i)]) << (8 * i);
            time = static_cast<int64_t>(u);
        }
        return {consent, time};
    }

    static constexpr int64_t kNow = 1'800'000'000;
    hosttest::TempFolder temp;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    Boxes boxes;
    CZFixedWallClock clock{kNow};
};

// Numbers are read as "%d %d %d %d" reads them, but strictly: decimal,
// saturated to 16 bits, missing ones 0; only a newer version asks.
TEST(VersionNumbers, ReadStrictlyAndComparedFromTheMajorNumberDown) {
    struct Case {
        const char* text;
        std::array<int16_t, 4> numbers;
        bool newer;
    };
    const Case cases[] = {
        {"5 0 7 1", {5, 0, 7, 1}, true},
        {"6 0 0 0", {6, 0, 0, 0}, true},
        {"5 0 7 0", {5, 0, 7, 0}, false},
        {"4 9 9 9", {4, 9, 9, 9}, false},
        {"5 1 0 0", {5, 1, 0, 0}, true},
        {"5 0 8", {5, 0, 8, 0}, true},
        {"0005 00 007 0001", {5, 0, 7, 1}, true},
        {" \t5\n0\v7\f1", {5, 0, 7, 1}, true},
        {"5,0,7,1", {5, 0, 0, 0}, false},
        {"0x10 1 1 1", {0, 0, 0, 0}, false},
        {"99999 -99999 +3 x", {32767, -32768, 3, 0}, true},
        {"-5 9 9 9", {-5, 9, 9, 9}, false},
        {"- 5 1 1 1", {0, 0, 0, 0}, false},
        {"5 0 7 99999999999999", {5, 0, 7, 32767}, true},
        {"", {0, 0, 0, 0}, false},
        {"5 0\0 7 1", {5, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZParseVersionNumbers(c.text), c.numbers);
        EXPECT_EQ(ZIsNewerVersion(ZParseVersionNumbers(c.text), kPlayerVersion), c.newer);
    }
    EXPECT_EQ(ZParseVersionNumbers(nullptr), (std::array<int16_t, 4>{}));
}

// A version file in pieces of 5 bytes is complete on the fourth write, which
// consumes 1 byte; the question comes then, once, and later writes take nothing.
TEST_F(UpgradeCheck, PiecesOfFiveCompleteOnTheFourthWriteAndAskOnce) {
    CZUpgradeChecker_NP checker;
    const std::vector<uint8_t> file = VersionFile("5 0 7 1");
    const int32_t expectConsumed[] = {5, 5, 5, 1, 0, 0};
    const int32_t expectResult[] = {0, 0, 0, 7, 7, 7};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        uint8_t piece[5];
        for (int k = 0; k < 5; ++k) piece[k] = i < 3 ? file[static_cast<size_t>(i * 5 + k)] : file[15];
        int32_t consumed = -7;
        EXPECT_EQ(checker.OnData(5, piece, consumed), expectResult[i]);
        EXPECT_EQ(consumed, expectConsumed[i]);
        EXPECT_EQ(boxes.shown.size(), i < 3 ? 0u : 1u);
    }
    EXPECT_EQ(checker.GetVersion(), (std::array<int16_t, 4>{5, 0, 7, 1}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, kUpgradeQuestion);
    EXPECT_EQ(boxes.shown[0].title, kUpgradeTitle);
    EXPECT_EQ(boxes.shown[0].flags & 0xFu, zmb::kYesNo);

    CZUpgradeChecker_NP bad;
    int32_t consumed = 0;
    EXPECT_EQ(bad.OnData(-1, file.data(), consumed), -1);
    EXPECT_EQ(bad.OnData(3, nullptr, consumed), -1);
    EXPECT_EQ(bad.OnData(0, nullptr, consumed), 0);
    EXPECT_EQ(consumed, 0);
}

// Through the stream callbacks: 16 bytes and 64 more, at a known and at an
// unknown length, give one question, write-ready answers above 0, every
// byte taken and a stream that ends (the checker goes with it). Yes opens
// the download page in a new window; the stream never becomes a universe.
TEST_F(UpgradeCheck, AVersionStreamAsksOnceAndIsTakenWhole) {
    for (const uint32_t end : {80u, 0u}) {
        for (const int32_t answer : {zmb::kIdYes, zmb::kIdNo}) {
            SCOPED_TRACE(std::to_string(end) + (answer == zmb::kIdYes ? " yes" : " no"));
            boxes.shown.clear();
            boxes.answer = answer;
            ZFakeBrowser::Get().urls.clear();
            CZWebBrowserNP* b = New();
            ASSERT_NE(b, nullptr);
            NPStream stream;
            OpenVersionStream(b, stream, end);
            std::vector<uint8_t> bytes = VersionFile("6 0 0 0");
            bytes.resize(80, 'x');
            std::vector<int32_t> ready;
            size_t size = 3;
            const size_t taken = Deliver(b, stream, bytes, [&] {
                ready.push_back(NPP_WriteReady(NppOf(b), &stream));
                return size++;
            });
            EXPECT_EQ(taken, bytes.size());
            for (int32_t r : ready) EXPECT_GT(r, 0);
            EXPECT_EQ(ready.front(), end == 0 ? 16 : 80);
            EXPECT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(NPP_DestroyStream(NppOf(b), &stream, NPRES_DONE), NPERR_NO_ERROR);
            EXPECT_EQ(stream.pdata, nullptr);
            EXPECT_EQ(b->GetVersionChecker(&stream), nullptr);
            EXPECT_FALSE(b->IsSourceStreamFinished());
            EXPECT_EQ(b->GetTrackedCount(), 0);
            if (answer == zmb::kIdYes) {
                ASSERT_EQ(ZFakeBrowser::Get().urls.size(), 1u);
                EXPECT_EQ(ZFakeBrowser::Get().urls[0].url, CZWebBrowserNP::kPlayerDownloadPage);
                EXPECT_EQ(ZFakeBrowser::Get().urls[0].target, "_blank");
            } else {
                EXPECT_TRUE(ZFakeBrowser::Get().urls.empty());
            }
            NPP_Destroy(NppOf(b), nullptr);
        }
    }
}

// An older or equal version asks nothing; a bad write ends the stream; an
// instance destroyed with its version stream open leaves nothing behind.
TEST_F(UpgradeCheck, OlderVersionsAndBadWritesAskNothing) {
    CZWebBrowserNP* b = New();
    ASSERT_NE(b, nullptr);
    for (const char* text : {"5 0 7 0", "4 9 9 9", "garbage!"}) {
        NPStream stream;
        OpenVersionStream(b, stream, 0);
        std::vector<uint8_t> bytes = VersionFile(text);
        EXPECT_EQ(NPP_Write(NppOf(b), &stream, 0, 16, bytes.data()), 16);
        EXPECT_EQ(NPP_DestroyStream(NppOf(b), &stream, NPRES_DONE), NPERR_NO_ERROR);
    }
    EXPECT_TRUE(boxes.shown.empty());
    NPStream stream;
    OpenVersionStream(b, stream, 0);
    EXPECT_EQ(NPP_Write(NppOf(b), &stream, 0, -4, nullptr), -1);
    EXPECT_EQ(NPP_Write(NppOf(b), &stream, 0, 4, nullptr), -1);
    // A URL that only begins like the version file's is an ordinary stream.
    NPStream other{};
    const std::string longer = std::string(kVersionFileURL) + "x";
    other.url = longer.c_str();
    uint16_t stype = 0;
    EXPECT_EQ(NPP_NewStream(NppOf(b), nullptr, &other, false, &stype), NPERR_NO_ERROR);
    EXPECT_EQ(b->GetVersionChecker(&other), nullptr);
    EXPECT_EQ(other.pdata, nullptr);
    NPP_Destroy(NppOf(b), nullptr);
}

// Due with consent and a last check 864000 s ago, and the stored time moves
// to now; 863999 s ago, or in the future, it is not, and nothing moves.
TEST_F(UpgradeCheck, DueTenDaysAfterTheLastCheck) {
    CZWebBrowserNP* b = New();
    ASSERT_NE(b, nullptr);
    struct Case {
        uint8_t consent;
        int64_t last;
        bool due;
    };
    const Case cases[] = {
        {1, kNow - 864000, true},  {1, kNow - 863999, false}, {1, kNow + 5, false},
        {0, kNow - 999999, false}, {7, kNow - 900000, true},  {1, INT64_MIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.consent) + " " + std::to_string(c.last));
        Store(c.consent, c.last);
        EXPECT_EQ(b->IsUpgradeCheckDue(), c.due);
        EXPECT_EQ(Stored(), std::make_pair(int(c.consent), c.due ? kNow : c.last));
    }
    EXPECT_TRUE(boxes.shown.empty());

    // Not while an exclusive download runs.
    Store(1, kNow - 864000);
    auto* request = new CZDownloadRequest();
    request->Init("next.ivx", false, CZDownloadRequest::kModeReplace, true, 0, nullptr, nullptr, nullptr);
    b->TrackRequest(request, nullptr);
    request->Release();
    EXPECT_FALSE(b->IsAutoUpgradeDue());
    EXPECT_EQ(Stored().second, kNow - 864000);
    b->CancelAllRequests(true);
    EXPECT_TRUE(b->IsAutoUpgradeDue());
    EXPECT_EQ(Stored().second, kNow);
    NPP_Destroy(NppOf(b), nullptr);
}

// Without the key the user is asked once: No stores consent 0 and the time,
// and the next check asks nothing; Yes stores 1, and the check comes due ten
// days later. A corrupt file is a missing key; no settings folder at all is
// never due and asks nothing.
TEST_F(UpgradeCheck, WithoutTheKeyTheUserIsAskedOnce) {
    CZWebBrowserNP* b = New();
    ASSERT_NE(b, nullptr);
    boxes.answer = zmb::kIdNo;
    EXPECT_FALSE(b->IsUpgradeCheckDue());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "Would you like the Varnel 3D Viewer to periodically check for newer versions\n"
              "of the Player on the Varnel Technologies website?");
    EXPECT_EQ(boxes.shown[0].title, "Varnel 3D Viewer Auto-upgrade");
    EXPECT_EQ(Stored(), std::make_pair(0, kNow));
    clock = CZFixedWallClock(kNow + 10 * 864000);
    EXPECT_FALSE(b->IsUpgradeCheckDue());
    EXPECT_EQ(boxes.shown.size(), 1u);

    // A corrupt file holds no key: asked again, and this time Yes.
    const std::string path = CZSettingsStore::UserFilePath();
    std::ofstream(path, std::ios::trunc)
        << "[Software\\Varnel Technologies\\ILVOPlayer]\nAutoUpgrade = 3:0\n";
    boxes.answer = zmb::kIdYes;
    uint8_t consent = 9;
    int64_t time = 0;
    EXPECT_EQ(b->ReadAutoUpgrade(consent, time), zr::kOk);
    EXPECT_EQ(consent, 1);
    EXPECT_EQ(time, kNow + 10 * 864000);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(Stored(), std::make_pair(1, kNow + 10 * 864000));
    EXPECT_FALSE(b->IsUpgradeCheckDue());
    clock = CZFixedWallClock(kNow + 11 * 864000);
    EXPECT_TRUE(b->IsUpgradeCheckDue());
    EXPECT_EQ(boxes.shown.size(), 2u);

    // The key without its values: the read fails and nothing is due.
    std::ofstream(path, std::ios::trunc) << "[Software\\Varnel Technologies\\ILVOPlayer]\n";
    EXPECT_EQ(b->ReadAutoUpgrade(consent, time), zr::kFail);
    EXPECT_FALSE(b->IsUpgradeCheckDue());
    // Consent without a time: the read fails and consent goes back to 0.
    std::ofstream(path, std::ios::trunc)
        << "[Software\\Varnel Technologies\\ILVOPlayer]\nAutoUpgrade = 3:01\n";
    EXPECT_EQ(b->ReadAutoUpgrade(consent, time), zr::kFail);
    EXPECT_EQ(consent, 0);
    EXPECT_EQ(boxes.shown.size(), 2u);

    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(b->IsUpgradeCheckDue());
    EXPECT_EQ(b->WriteUpgradeTime(kNow), zr::kFail);
    EXPECT_EQ(boxes.shown.size(), 2u);
    NPP_Destroy(NppOf(b), nullptr);
}

}  // namespace upgrade_checker_test
