/*
 * Parses the opening of a stream step by step: magic, header text and version, info block, then
 * section table, each from the stream the caller passes in. The reader object carries results
 * between the steps. The version from ReadHeader decides through HasSectionFlags how long a table
 * entry is, and the section count from ReadInfoBlock says how many entries ReadSectionTable reads,
 * so the steps depend on running in that order. Reading stops at the first code other than
 * zr::kOk, and fields filled before that stay set.
 */
#include "scene/stream/FileHeaderReaderZWS.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"

#include <cstring>

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Compares two NUL-terminated texts without regard to ASCII case.
bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    // The loop ends once either text ends, so this holds only if both ended together: "ILV"
    // against "ILVO" compares NUL with 'O' and fails.
    return *a == *b;
}

// Reads n bytes one at a time, stopping at the first failed read.
[[nodiscard]] int32_t ReadBytewise(CZIStream& stream, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        const int32_t result = stream.ReadByte(out[i]);
        if (result != zr::kOk) return result;
    }
    return zr::kOk;
}

// Folds result -3 into zr::kReadFail; other codes, zr::kOk included, pass unchanged, so it can
// wrap a final read directly.
[[nodiscard]] int32_t AsReadFailure(int32_t result) {
    return result == -3 ? zr::kReadFail : result;
}

}  // namespace

int32_t CZFileHeaderReaderZWS::ReadMagic(CZIStream& stream) {
    // The fifth byte stays zero and terminates the four read bytes for EqualsNoCase.
    char magic[5] = {};
    const int32_t result = ReadBytewise(stream, reinterpret_cast<uint8_t*>(magic), 4);
    if (result != zr::kOk) return result;
    return EqualsNoCase(magic, "ILVO") ? zr::kOk : zr::kReadFail;
}

int32_t CZFileHeaderReaderZWS::ReadHeader(CZIStream& stream) {
    char text[13] = {};
    int32_t result = ReadBytewise(stream, reinterpret_cast<uint8_t*>(text), 12);
    if (result != zr::kOk) return AsReadFailure(result);
    const char* expected = stream.GetHeaderVariant() ? " StreamI" : " Stream";
    // The comparison ends at the first NUL, so whatever follows it within the 12 bytes is not
    // checked.
    if (!EqualsNoCase(text, expected)) return zr::kReadFail;

    uint16_t version[4] = {};
    for (uint16_t& field : version) {
        result = stream.ReadUShort(field);
        if (result != zr::kOk) break;
    }
    // Copied before the result is tested, so a failed read also replaces the earlier version, with
    // zeros in the fields after the failing one.
    std::memcpy(m_version, version, sizeof m_version);
    if (result != zr::kOk) return AsReadFailure(result);

    stream.SetVersion(static_cast<int16_t>(version[0]), static_cast<int16_t>(version[1]),
                      static_cast<int16_t>(version[2]), static_cast<int16_t>(version[3]));
    stream.SetPhase(2);
    return AsReadFailure(stream.ReadLong(m_infoBlockSize));
}

// Fields are compared as signed 16-bit values, so a major of 0x8000 counts as negative and is too
// old. At the edges, 5.0.7 is accepted and 5.0.8 too new, 1.0.800 accepted and 1.0.799 too old.
// The revision plays no part.
int32_t CZFileHeaderReaderZWS::CheckVersion() const {
    const int16_t major = static_cast<int16_t>(m_version[0]);
    const int16_t minor = static_cast<int16_t>(m_version[1]);
    const int16_t build = static_cast<int16_t>(m_version[2]);
    if (major > 5) return kVersionTooNew;
    if (major == 5 && (minor > 0 || (minor == 0 && build > 7))) return kVersionTooNew;
    if (major > 1) return kVersionAccepted;
    if (major == 1 && (minor > 0 || (minor == 0 && build >= 800))) return kVersionAccepted;
    return kVersionTooOld;
}

// The new block replaces the old one before anything is read, so GetInfo is non-null even after a
// failure. The field order is the stream layout: 20 bytes of int32, 1, 6, 2, 2, 6 and 4 make the
// 41 of kInfoBlockBytes.
int32_t CZFileHeaderReaderZWS::ReadInfoBlock(CZIStream& stream) {
    m_info = std::make_unique<CZStreamInfo>();
    CZStreamInfo& info = *m_info;
    int32_t result = stream.ReadLong(info.sectionCount);
    if (result == zr::kOk) result = stream.ReadLong(info.reserved0);
    if (result == zr::kOk) result = stream.ReadLong(info.viewerSection);
    if (result == zr::kOk) result = stream.ReadLong(info.clockSection);
    if (result == zr::kOk) result = stream.ReadLong(info.sensorSection);
    if (result == zr::kOk) result = stream.ReadByte(info.reserved1);
    if (result == zr::kOk) result = ReadBytewise(stream, info.reserved2, 6);
    if (result == zr::kOk) result = stream.ReadUShort(info.callerValue1);
    if (result == zr::kOk) result = stream.ReadUShort(info.callerValue2);
    if (result == zr::kOk) result = ReadBytewise(stream, info.reserved3, 6);
    if (result == zr::kOk) result = stream.ReadLong(info.entrySize);
    return result;
}

bool CZFileHeaderReaderZWS::HasSectionFlags() const {
    // The flags byte exists when the version is above 1.5.101.
    const int16_t major = static_cast<int16_t>(m_version[0]);
    const int16_t minor = static_cast<int16_t>(m_version[1]);
    const int16_t build = static_cast<int16_t>(m_version[2]);
    // The first differing field decides: 2.0.0 has the byte, 1.4.200 does not, and 1.5.102 is the
    // first build of 1.5 that does.
    if (major != 1) return major > 1;
    if (minor != 5) return minor > 5;
    return build > 101;
}

int32_t CZFileHeaderReaderZWS::ReadSectionEntry(CZIStream& stream, CZSectionEntry& entry) {
    int32_t result = stream.ReadLong(entry.uncompressedSize);
    if (result != zr::kOk) return result;
    if (HasSectionFlags()) {
        result = stream.ReadByte(entry.flags);
    } else {
        entry.flags |= 1;  // older streams compress every section
    }
    if (result == zr::kOk) result = stream.ReadLong(entry.storedSize);
    if (result == zr::kOk) result = stream.ReadCompactLong(8, entry.kind);
    if (result == zr::kOk) result = stream.ReadLong(entry.reserved0);
    if (result == zr::kOk) result = stream.ReadLong(entry.reserved1);
    return result;
}

int32_t CZFileHeaderReaderZWS::ReadSectionTable(CZIStream& stream) {
    if (!m_info) return zr::kFail;
    const int32_t count = m_info->sectionCount;
    if (count < 0) return zr::kReadFail;
    // Allocate nothing the handed-over bytes cannot fill.
    const int64_t entryBytes = HasSectionFlags() ? 18 : 17;
    const int64_t remaining = stream.BytesRemaining();
    // The product is 64-bit, since 18 times a large int32 count overflows 32 bits. A negative
    // remaining means the size is unknown and skips this test.
    if (remaining >= 0 && entryBytes * count > remaining) return zr::kReadFail;

    // Entries are appended as they are read, so a source of unknown size can
    // never make a declared count allocate more than its bytes fill.
    m_sections = std::make_unique<std::vector<CZSectionEntry>>();
    if (remaining >= 0) m_sections->reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        CZSectionEntry entry;
        const int32_t result = ReadSectionEntry(stream, entry);
        // Entries read before the failure stay in m_sections, so GetSectionCount can be non-zero
        // after a failed read.
        if (result != zr::kOk) return result;
        m_sections->push_back(entry);
    }
    return zr::kOk;
}

int32_t CZFileHeaderReaderZWS::GetSectionTableSize() const {
    if (!m_info || m_info->sectionCount < 0 || m_info->entrySize < 0) return -1;
    // Uses the entry size the stream declares, not the 17 or 18 of ReadSectionTable. Widening
    // first lets 65536 x 65536 be seen as too big and answered with -1.
    const int64_t size = static_cast<int64_t>(m_info->sectionCount) * m_info->entrySize;
    return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

int32_t CZFileHeaderReaderZWS::GetSectionStoredSize(int32_t i) const {
    const CZSectionEntry* entry = GetSection(i);
    return entry ? entry->storedSize : 0;
}

const CZSectionEntry* CZFileHeaderReaderZWS::GetSection(int32_t i) const {
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects negative and too large
    // indices. The returned pointer lasts until the next ReadSectionTable replaces the vector.
    if (!m_sections || static_cast<uint32_t>(i) >= m_sections->size()) return nullptr;
    return &(*m_sections)[static_cast<size_t>(i)];
}
