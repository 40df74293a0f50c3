#pragma once
// CZFileHeaderReaderZWS: reads the fixed header, the info block and the
// section table that open every ".ivx" stream. The downloader fetches the
// stream in pieces of exactly the sizes this reader announces and hands each
// piece over in a fresh memory stream, in this order:
//   4 bytes                          -> ReadMagic
//   GetHeaderRestSize() bytes        -> ReadHeader, then CheckVersion
//   GetInfoBlockSize() bytes         -> ReadInfoBlock
//   GetSectionTableSize() bytes      -> ReadSectionTable
//   GetSectionStoredSize(i) bytes    -> the section reader, for each section
//
// Layout (little-endian): "ILVO" (any case), " Stream" or " StreamI" then a
// NUL within 12 bytes, four uint16 (major, minor, build, revision), the int32
// info block size, the info block, then one table entry per section.
#include <cstdint>
#include <memory>
#include <vector>

class CZIStream;

// The 41-byte info block.
struct CZStreamInfo {
    int32_t sectionCount = 0;
    int32_t reserved0 = 0;
    int32_t viewerSection = 0;  // after this section the host creates the viewer
    int32_t clockSection = 0;   // ... starts the universe clock
    int32_t sensorSection = 0;  // ... sets the sensors' start flags
    uint8_t reserved1 = 0;
    uint8_t reserved2[6] = {};
    uint16_t callerValue1 = 0;  // carried for the save request, not interpreted
    uint16_t callerValue2 = 0;
    uint8_t reserved3[6] = {};
    int32_t entrySize = 0;  // byte size of one section-table entry
};

// One section-table entry (18 bytes; 17 without the flags byte up to 1.5.101).
struct CZSectionEntry {
    int32_t uncompressedSize = 0;
    uint8_t flags = 0;  // bit 0: the stored bytes are zlib-compressed
    int32_t storedSize = 0;
    int32_t kind = 0;  // 1 the universe section, 2 to 8 progressive data-map data
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;

    bool IsCompressed() const { return (flags & 1) != 0; }
};

class CZFileHeaderReaderZWS {
public:
    // Version verdicts of CheckVersion.
    static constexpr int32_t kVersionTooOld = 3;
    static constexpr int32_t kVersionAccepted = 4;
    static constexpr int32_t kVersionTooNew = 6;
    // The message the downloader shows for a stream older than the oldest readable one.
    static constexpr const char* kTooOldTitle = "Varnel 3D Viewer";
    static constexpr const char* kTooOldText =
        "The version of the file you are trying to load is no longer supported by the Varnel 3D Viewer.";
    static constexpr int32_t kInfoBlockBytes = 41;

    CZFileHeaderReaderZWS() = default;
    CZFileHeaderReaderZWS(const CZFileHeaderReaderZWS&) = delete;
    CZFileHeaderReaderZWS& operator=(const CZFileHeaderReaderZWS&) = delete;
    virtual ~CZFileHeaderReaderZWS() = default;

    // 7 when the first four bytes spell "ILVO" in any case, -4 otherwise.
    [[nodiscard]] int32_t ReadMagic(CZIStream& stream);
    // The header bytes after the magic: 12 text bytes, four uint16, the int32 info block size.
    static constexpr int32_t GetHeaderRestSize() { return 24; }
    // Checks the header text against the stream's header variant, reads the
    // version into the reader and the stream, sets the stream's phase to 2
    // and reads the info block size.
    [[nodiscard]] int32_t ReadHeader(CZIStream& stream);
    // kVersionAccepted for 1.0.800 up to 5.0.7, kVersionTooOld below, kVersionTooNew above.
    int32_t CheckVersion() const;
    [[nodiscard]] int32_t ReadInfoBlock(CZIStream& stream);
    // Reads every entry; -4 for a negative section count or one whose entries
    // the bytes handed over cannot hold (nothing is allocated then).
    [[nodiscard]] int32_t ReadSectionTable(CZIStream& stream);
    [[nodiscard]] int32_t ReadSectionEntry(CZIStream& stream, CZSectionEntry& entry);

    // Bytes the downloader hands over for the section table: count x entry size
    // from the info block; -1 when absent, negative or beyond 32 bits.
    int32_t GetSectionTableSize() const;
    // The stored size of section i; 0 before the table is read or out of range.
    int32_t GetSectionStoredSize(int32_t i) const;

    uint16_t GetMajor() const { return m_version[0]; }
    uint16_t GetMinor() const { return m_version[1]; }
    uint16_t GetBuild() const { return m_version[2]; }
    uint16_t GetRevision() const { return m_version[3]; }
    int32_t GetInfoBlockSize() const { return m_infoBlockSize; }
    const CZStreamInfo* GetInfo() const { return m_info.get(); }
    int32_t GetSectionCount() const { return m_sections ? static_cast<int32_t>(m_sections->size()) : 0; }
    const CZSectionEntry* GetSection(int32_t i) const;
    // Whether the table entries of this stream carry the flags byte (after 1.5.101).
    bool HasSectionFlags() const;

protected:
    uint16_t m_version[4] = {};
    int32_t m_infoBlockSize = 0;
    std::unique_ptr<CZStreamInfo> m_info;
    std::unique_ptr<std::vector<CZSectionEntry>> m_sections;
};
