// CZWebBrowser, the version check: when a check is due, and the user's
// consent and the time of the last check in the per-user settings.
#include "foundation/runtime/MessageBox.h"
#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "framework/loop/UpdateScheduler.h"
#include "host/WebBrowserNP.h"
#include "platform/system/LocalTime.h"
#include "platform/system/Settings.h"

#include <array>

namespace {

// Both values are binary under kUpgradeKeyPath: one byte of consent and eight bytes of epoch
// seconds. ReadAutoUpgrade fails on any other type or size.
constexpr const char* kAutoUpgradeValue = "AutoUpgrade";
constexpr const char* kTimeValue = "Time";

bool Now(int64_t& now) {
    return ZGetWallClock().NowEpochSeconds(now);
}

// Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 and six zeros.
// TimeOfBytes reverses it, negative times included.
std::array<uint8_t, 8> TimeBytes(int64_t time) {
    std::array<uint8_t, 8> bytes{};
    const auto u = static_cast<uint64_t>(time);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    return bytes;
}

// Reads eight bytes without checking, so the caller must have tested the size first.
int64_t TimeOfBytes(const std::vector<uint8_t>& bytes) {
    uint64_t u = 0;
    for (size_t i = 0; i < 8; ++i) u |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return static_cast<int64_t>(u);
}

}  // namespace

// A true answer also stores the present time, so asking again starts a new interval rather than
// repeating the answer. When the user has only just been asked, the last check is the time of the
// question.
bool CZWebBrowser::IsUpgradeCheckDue() {
    int64_t now = 0;
    if (!Now(now)) return false;
    uint8_t consent = 0;
    int64_t last = now;
    if (ReadAutoUpgrade(consent, last) < 0 || consent == 0) return false;
    // A last check in the future (a clock set back) is not due either.
    if (last > now || static_cast<uint64_t>(now) - static_cast<uint64_t>(last) <
                          static_cast<uint64_t>(kUpgradeCheckInterval))
        return false;
    // A time that cannot be stored only makes the next start ask again.
    (void)WriteUpgradeTime(now);
    return true;
}

// Each failure leaves consent at 0. The time is the present one unless a stored one was read.
int32_t CZWebBrowser::ReadAutoUpgrade(uint8_t& consent, int64_t& time) {
    consent = 0;
    if (!Now(time)) return zr::kFail;
    CZSettingsStore settings;
    if (!settings.IsAvailable()) return zr::kFail;
    // Only a missing key brings up the question; a key with a missing or malformed value fails
    // without asking.
    if (!settings.KeyExists(kUpgradeVendorKeyPath) || !settings.KeyExists(kUpgradeKeyPath))
        return AskAutoUpgrade(consent, time);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool lastReadOk = settings.ReadValue(kUpgradeKeyPath, kAutoUpgradeValue, type, data) &&
                      type == kSettingBinary && data.size() == 1;
    // A stored refusal succeeds with consent 0, and its time is not read.
    if (lastReadOk && data[0] != 0) {
        consent = data[0];
        lastReadOk = settings.ReadValue(kUpgradeKeyPath, kTimeValue, type, data) && type == kSettingBinary &&
                     data.size() == 8;
        if (lastReadOk)
            time = TimeOfBytes(data);
        else
            consent = 0;
    }
    return lastReadOk ? zr::kOk : zr::kFail;
}

int32_t CZWebBrowser::AskAutoUpgrade(uint8_t& consent, int64_t& time) {
    consent = 0;
    if (!Now(time)) return zr::kFail;
    CZSettingsStore settings;
    // The key is created before the question, so a user whose answer has nowhere to go is not
    // asked.
    if (!settings.IsAvailable() || !settings.CreateKey(kUpgradeKeyPath)) return zr::kFail;
    // The engine's timer waits while the user thinks.
    CZUpdateScheduler* scheduler = m_running && m_framework ? m_framework->GetScheduler() : nullptr;
    if (scheduler) scheduler->PauseTimer();
    if (ZShowMessage(kMessageQuestion, kAutoUpgradeQuestion, kAutoUpgradeTitle) == zmb::kIdYes) consent = 1;
    if (scheduler) scheduler->ResumeTimer();
    const std::array<uint8_t, 8> now = TimeBytes(time);
    // The time goes first: if it cannot be written, no consent is stored without one.
    bool written = settings.WriteValue(kUpgradeKeyPath, kTimeValue, kSettingBinary, now);
    if (written) {
        const uint8_t byte = consent;
        written = settings.WriteValue(kUpgradeKeyPath, kAutoUpgradeValue, kSettingBinary, {&byte, 1});
    }
    // A consent that was not stored in full does not count for this run either.
    if (!written) consent = 0;
    return written ? zr::kOk : zr::kFail;
}

// Never creates the key, since its absence is what makes ReadAutoUpgrade ask.
int32_t CZWebBrowser::WriteUpgradeTime(int64_t time) {
    CZSettingsStore settings;
    if (!settings.IsAvailable() || !settings.KeyExists(kUpgradeKeyPath)) return zr::kFail;
    return settings.WriteValue(kUpgradeKeyPath, kTimeValue, kSettingBinary, TimeBytes(time)) ? zr::kOk
                                                                                             : zr::kFail;
}
