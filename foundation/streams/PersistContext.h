#pragma once
// CZPersistContext: what a reading or writing pass shares with every record:
// the stream's version (with the tests entity readers use to accept older
// layouts), the phase and parts of the pass, whether records carry lengths,
// the header variant and the tags of the record being framed.
#include <cstdint>

class CZPersistContext {
public:
    CZPersistContext() = default;
    CZPersistContext(const CZPersistContext&) = delete;
    CZPersistContext& operator=(const CZPersistContext&) = delete;
    virtual ~CZPersistContext() = default;

    void SetVersion(int16_t major, int16_t minor, int16_t build, int16_t revision) {
        m_major = major;
        m_minor = minor;
        m_build = build;
        m_revision = revision;
    }
    int16_t GetMajor() const { return m_major; }
    int16_t GetMinor() const { return m_minor; }
    int16_t GetBuild() const { return m_build; }
    int16_t GetRevision() const { return m_revision; }

    // Lexicographic tests of (major, minor, build); the revision takes no part.
    bool IsVersionAtLeast(int16_t major, int16_t minor, int16_t build) const {
        return Compare(major, minor, build) >= 0;
    }
    bool IsVersionAtMost(int16_t major, int16_t minor, int16_t build) const {
        return Compare(major, minor, build) <= 0;
    }
    bool IsVersionAbove(int16_t major, int16_t minor, int16_t build) const {
        return Compare(major, minor, build) > 0;
    }
    bool IsVersionBelow(int16_t major, int16_t minor, int16_t build) const {
        return Compare(major, minor, build) < 0;
    }

    // 0 after construction; 2 for whole-stream reading and writing.
    int32_t GetPhase() const { return m_phase; }
    void SetPhase(int32_t phase) { m_phase = phase; }
    // Bit 0: the pass handles the entities' own data; bit 1: their links.
    uint16_t GetPartsMask() const { return m_partsMask; }
    void SetPartsMask(uint16_t mask) { m_partsMask = mask; }
    // Records framed while set carry a 32-bit payload length after the begin tag.
    bool GetLengthsOn() const { return m_lengthsOn != 0; }
    void SetLengthsOn(bool on) { m_lengthsOn = on ? 1 : 0; }
    // Selects the header text with the suffix letter.
    uint8_t GetHeaderVariant() const { return m_headerVariant; }
    void SetHeaderVariant(uint8_t variant) { m_headerVariant = variant; }

    void SetExpectedTags(uint16_t beginTag, uint16_t endTag) {
        m_expectedBeginTag = beginTag;
        m_expectedEndTag = endTag;
    }
    void ClearExpectedTags() { SetExpectedTags(0, 0); }
    uint16_t GetExpectedBeginTag() const { return m_expectedBeginTag; }
    uint16_t GetExpectedEndTag() const { return m_expectedEndTag; }

private:
    int Compare(int16_t major, int16_t minor, int16_t build) const {
        if (m_major != major) return m_major < major ? -1 : 1;
        if (m_minor != minor) return m_minor < minor ? -1 : 1;
        if (m_build != build) return m_build < build ? -1 : 1;
        return 0;
    }

    int16_t m_major = -1, m_minor = -1, m_build = -1, m_revision = -1;
    int32_t m_phase = 0;
    uint16_t m_partsMask = 0;
    uint8_t m_lengthsOn = 0;
    uint8_t m_headerVariant = 0;
    uint16_t m_expectedBeginTag = 0;
    uint16_t m_expectedEndTag = 0;
};
