#pragma once
// CZReaderZWS: reads the sections of a ".ivx" stream, one call per section,
// after its base has read the header, the info block and the section table.
// The downloader owns one reader per download, sets the download mode before
// the first section and hands over each section's stored bytes in table order.
//
// Section kinds: 1 the universe section, read through the framework's
// interface persister under the download mode; 2 to 8 progressive data for
// the data maps that the universe section declared (the kind is the number
// of the record part the section carries).
//
// Progressive data section layout (little-endian):
//   int32 item count; per item: int32 stream entity address of a data map,
//   from 1.5.116 on an int32 byte length of the item's data (counted from the
//   end of the length field), then the data map's record part.
#include "foundation/memory/BulkAllocator.h"
#include "scene/stream/FileHeaderReaderZWS.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZEntity;
class CZIStream;
class CZWorld;
class IZDownloadRequester;
class IZFramework;

class CZReaderZWS : public CZFileHeaderReaderZWS {
public:
    // Download modes.
    static constexpr int32_t kModeReplace = 0;
    static constexpr int32_t kModeMerge = 1;
    static constexpr int32_t kModeSubstitution = 2;
    static constexpr int32_t kModeMergeAndConnect = 3;
    static constexpr int32_t kModeAttach = 4;

    // Sizes above this are refused before anything is allocated: a section
    // that claims more than zlib can expand its stored bytes to, or more
    // than any stream section may hold, cannot be inflated.
    static constexpr int64_t kMaxSectionBytes = int64_t{1} << 30;
    static constexpr int64_t kMaxInflateRatio = 1032;
    static constexpr int64_t kInflateSlack = 64;

    // The Substitution mode's messages.
    static constexpr const char* kSubstitutionTitle =
        "Varnel 3D Viewer - Download Reaction [Substitution Mode]";
    static constexpr const char* kMismatchText =
        " in the downloaded stream has the same name as a different type of element in the current "
        "world.&&Please verify names or change the reaction mode, then try again.";
    static constexpr const char* kMoreMismatchesText =
        " other element(s) in the downloaded stream have the same name as different types of elements in "
        "the current world.&&Please verify names or change the reaction mode, then try again.";
    static constexpr const char* kNoMatchText =
        "Element names in the downloaded stream\ndo not match any names in the current world.\nPlease verify "
        "names or change the reaction mode, then try again.";

    CZReaderZWS() = default;
    ~CZReaderZWS() override = default;

    int32_t GetDownloadMode() const { return m_downloadMode; }
    void SetDownloadMode(int32_t mode) { m_downloadMode = mode; }
    // The number of data maps the current world held before the universe
    // section of this stream was read.
    int32_t GetDataMapIndexOffset() const { return m_dataMapIndexOffset; }
    // Per data map the universe section declared: its position among the
    // declared data maps that still exist, -1 when it was deleted.
    const std::vector<int32_t>& GetDataMapIndexMap() const { return m_dataMapIndexMap; }
    // Per data map added in Substitution mode: the position in the current
    // world's data-map list of the data map that stands for it.
    const std::vector<int32_t>& GetSubstitutionMap() const { return m_substitutionMap; }

    // Reads section i from its stored bytes. The call takes the bytes: the
    // caller's vector is empty when it returns, and the bytes (and their
    // inflated copy) are freed on every path. Compressed sections are
    // inflated first (-1 when they cannot be). The section's stream carries
    // the header's version, phase 2 and the header variant byte. The
    // requester is the download action of an Attach download, else null.
    [[nodiscard]] int32_t ReadSection(int32_t section, std::vector<uint8_t>& storedBytes,
                                      IZFramework* framework, uint8_t headerVariant,
                                      IZDownloadRequester* requester);
    // Reads a progressive data section (kinds 2 to 8) into the current
    // world's data maps, found by the download mode.
    [[nodiscard]] int32_t ReadProgressiveSection(CZIStream& stream, int32_t kind, IZFramework* framework);
    // Substitution mode, after the incoming data maps were added to the world
    // (the old ones are those below the offset): builds the substitution map,
    // lets old namesakes take over the content of incoming data maps of the
    // same kind and tells the user about names that do not fit. True when
    // at least one incoming data map found a namesake.
    bool CheckSubstitutedNames(IZFramework* framework, CZWorld* world);

    // The data map of the world that a progressive item's stream entity
    // address stands for, one look-up per mode group; null when none.
    CZEntity* LookupReplace(CZWorld* world, uint32_t address) const;
    CZEntity* LookupSubstitution(CZWorld* world, uint32_t address) const;
    CZEntity* LookupMerged(CZWorld* world, uint32_t address) const;

private:
    // Inflates or passes on the section's bytes; -1 when they cannot be used.
    // The inflated bytes are not zero-filled first: inflation writes every one.
    [[nodiscard]] int32_t PrepareSectionBytes(const CZSectionEntry& entry, std::vector<uint8_t>& stored,
                                              ZBulkBytes& inflated, const uint8_t*& data, size_t& size) const;
    [[nodiscard]] int32_t ReadUniverseSection(CZIStream& stream, IZFramework* framework,
                                              IZDownloadRequester* requester);
    CZEntity* LookupByMode(CZWorld* world, uint32_t address) const;
    // Shows one Substitution message, the update scheduler's timer paused.
    static void ShowSubstitutionMessage(IZFramework* framework, const char* text);

protected:
    int32_t m_dataMapIndexOffset = 0;
    std::vector<int32_t> m_dataMapIndexMap;
    int32_t m_downloadMode = kModeReplace;
    std::vector<int32_t> m_substitutionMap;
};
