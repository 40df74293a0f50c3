#pragma once
// The version check: the player compares its own version with a 16-byte
// version file on the maker's web site and, when a newer version exists,
// offers the user the player download page.
//
// Nothing in the player asks for the version file. When the browser
// delivers a stream from exactly kVersionFileURL, the stream callbacks feed
// it to a CZUpgradeChecker_NP instead of a downloader: the checker keeps the
// first 16 bytes, reads four numbers from them and asks its question once,
// on the write that completes them. Bytes past the 16th are never looked at.
//
// The version file: one byte that is ignored, then four decimal numbers
// (major, minor, build, revision) separated by blanks, as "%d %d %d %d"
// reads them. Numbers are read strictly: an optional sign and decimal
// digits after optional white space, saturated to 16 bits; a number that is
// missing (or anything after one that is) counts as 0.
#include <array>
#include <cstdint>

class IZWebBrowser;

// Where the version file would be fetched from; stream URLs are compared
// with it byte for byte.
inline constexpr const char* kVersionFileURL = "https://www.varnel.com/player/version.txt";

// The player's own version.
inline constexpr std::array<int16_t, 4> kPlayerVersion{5, 0, 7, 0};

inline constexpr const char* kUpgradeQuestion =
    "A more recent version of the Varnel 3D Viewer is available.  Do you wish to upgrade now?";
inline constexpr const char* kUpgradeTitle = "Varnel 3D Viewer";

// The four numbers of a version text, read from its first character on
// (the caller skips the ignored byte); the text ends at its first NUL.
std::array<int16_t, 4> ZParseVersionNumbers(const char* text);
// (major, minor, build, revision) compared from the major number down.
bool ZIsNewerVersion(const std::array<int16_t, 4>& version, const std::array<int16_t, 4>& than);

class CZUpgradeChecker {
public:
    static constexpr int32_t kFileSize = 16;

    virtual ~CZUpgradeChecker() = default;
    CZUpgradeChecker(const CZUpgradeChecker&) = delete;
    CZUpgradeChecker& operator=(const CZUpgradeChecker&) = delete;

    // The instance that opens the download page; the stream callbacks bind
    // the checker not interactive (nothing reads the flag).
    void Bind(IZWebBrowser* owner, bool interactive);

    // Takes up to the bytes still missing of the 16 and adds their count to
    // `consumed`: 7 once 16 bytes are held, 0 while fewer are, -1 for a
    // negative length or no data.
    [[nodiscard]] virtual int32_t TakeBytes(int32_t length, const uint8_t* data, int32_t& consumed) = 0;

    // One write of the stream: `consumed` says how many bytes the checker
    // took. The write that completes the 16 bytes reads the version and,
    // when it is newer than the player's, asks the user whether to open the
    // download page: 7. Writes before it answer 0 (or -1 for bad data);
    // writes after it take nothing, ask nothing and answer 7.
    [[nodiscard]] int32_t OnData(int32_t length, const uint8_t* data, int32_t& consumed);

    // The bytes still needed before the version can be read (0 once held).
    int32_t BytesNeeded() const { return kFileSize - m_received; }
    bool IsComplete() const { return m_received == kFileSize; }
    const std::array<int16_t, 4>& GetVersion() const { return m_version; }
    IZWebBrowser* GetOwner() const { return m_owner; }
    bool IsInteractive() const { return m_interactive; }

protected:
    CZUpgradeChecker() = default;

    IZWebBrowser* m_owner = nullptr;
    bool m_interactive = true;
    char m_text[kFileSize + 1] = {};
    int32_t m_received = 0;
    std::array<int16_t, 4> m_version{};
};

class CZUpgradeChecker_NP final : public CZUpgradeChecker {
public:
    CZUpgradeChecker_NP() = default;
    [[nodiscard]] int32_t TakeBytes(int32_t length, const uint8_t* data, int32_t& consumed) override;
};
