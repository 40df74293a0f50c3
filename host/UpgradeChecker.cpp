/*
 * Gathers the first 16 bytes of a stream, reads a version from them and offers the download page
 * when it is newer than the player's. OnData drives this: TakeBytes collects over as many writes
 * as it takes, and the write that completes the bytes parses, compares and asks. The count in
 * m_received tells that write from those before and after it.
 */
#include "host/UpgradeChecker.h"

#include "foundation/runtime/MessageBox.h"
#include "foundation/runtime/Result.h"
#include "framework/web/WebBrowser.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d": white space, an optional sign, at least one decimal digit.
// Saturates instead of overflowing; false (nothing read) without a digit.
bool ReadNumber(const char*& at, int16_t& out) {
    const char* p = at;
    while (IsWhiteSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int32_t value = 0;
    // Capping after each digit keeps the next multiplication far from overflow. 32768 and not
    // 32767 is the cap so that -32768 can still be reached: "99999" runs 9, 99, 999, 9999, 32768
    // and gives 32767, or -32768 with a minus.
    for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int32_t>(value * 10 + (*p - '0'), 32768);
    out = static_cast<int16_t>(negative ? std::max<int32_t>(-value, INT16_MIN)
                                        : std::min<int32_t>(value, INT16_MAX));
    at = p;
    return true;
}

}  // namespace

std::array<int16_t, 4> ZParseVersionNumbers(const char* text) {
    std::array<int16_t, 4> numbers{};
    if (!text) return numbers;
    const char* at = text;
    // "5 1" gives 5, 1, 0, 0, and "5 x 7" gives 5, 0, 0, 0.
    for (int16_t& n : numbers)
        if (!ReadNumber(at, n)) break;
    return numbers;
}

bool ZIsNewerVersion(const std::array<int16_t, 4>& version, const std::array<int16_t, 4>& than) {
    return std::lexicographical_compare(than.begin(), than.end(), version.begin(), version.end());
}

void CZUpgradeChecker::Bind(IZWebBrowser* owner, bool interactive) {
    m_owner = owner;
    m_interactive = interactive;
}

int32_t CZUpgradeChecker::OnData(int32_t length, const uint8_t* data, int32_t& consumed) {
    consumed = 0;
    // Once read, the version is not read or asked about again: the bytes
    // after the 16th are none of the checker's business.
    if (IsComplete()) return zr::kOk;
    const int32_t result = TakeBytes(length, data, consumed);
    if (result != zr::kOk || !IsComplete()) return result;
    // The buffer has one byte more than the file for this NUL, which stops the parser.
    m_text[kFileSize] = '\0';
    m_version = ZParseVersionNumbers(m_text + 1);
    if (ZIsNewerVersion(m_version, kPlayerVersion) &&
        ZShowMessage(kMessageQuestion, kUpgradeQuestion, kUpgradeTitle) == zmb::kIdYes && m_owner)
        m_owner->OpenPlayerDownloadPage();
    return zr::kOk;
}

int32_t CZUpgradeChecker_NP::TakeBytes(int32_t length, const uint8_t* data, int32_t& consumed) {
    if (length < 0 || (length > 0 && !data)) return zr::kFail;
    // With 10 bytes held, a write of 20 gives 6.
    const int32_t take = std::min(length, kFileSize - m_received);
    if (take > 0) {
        std::memcpy(m_text + m_received, data, static_cast<size_t>(take));
        m_received += take;
        consumed += take;
    }
    return IsComplete() ? zr::kOk : 0;
}
