#pragma once
// Whole ".ivx" streams assembled by hand for tests: the header, the 41-byte
// info block, the section table and the stored section bytes, with sections
// compressed by zlib's compress2. Nothing here uses the product's reading or
// writing code, so a reader test checks the reader against an independent
// rendering of the format:
//
//   0   16  "ILVO Stream" + five NULs, or "ILVO StreamI" + four NULs
//   16  8   major, minor, build, revision (uint16 each)
//   24  4   info block size (int32, 41)
//   28  41  section count, reserved, viewer / clock / sensor section (int32
//           each), reserved byte, six reserved bytes, two caller values
//           (uint16), six reserved bytes, entry size (int32)
//   69  ... per section: uncompressed size (int32), flags byte (bit 0
//           compressed; absent up to 1.5.101), stored size (int32), kind (one
//           byte), two reserved int32
//   then the stored bytes of each section, back to back.
//
// ZPlayDownload plays the downloader's part against a CZReaderZWS: each step
// gets a fresh memory stream over exactly the bytes the reader announced
// (fewer when the data runs out), in the downloader's order.
#include "foundation/streams/IMemoryStream.h"
#include "scene/stream/ReaderZWS.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zfixture {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes, field by field.
class ZRecordBytes {
public:
    ZRecordBytes& U8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ZRecordBytes& U16(uint32_t v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    ZRecordBytes& I32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        return U8(u & 0xFF).U8((u >> 8) & 0xFF).U8((u >> 16) & 0xFF).U8(u >> 24);
    }
    ZRecordBytes& F32(float f) {
        uint32_t u = 0;
        std::memcpy(&u, &f, 4);
        return I32(static_cast<int32_t>(u));
    }
    ZRecordBytes& F32s(std::initializer_list<float> fs) {
        for (float f : fs) F32(f);
        return *this;
    }
    // Text and its NUL.
    ZRecordBytes& Str(const char* text) {
        for (const char* p = text; *p; ++p) U8(static_cast<uint8_t>(*p));
        return U8(0);
    }
    ZRecordBytes& Append(const Bytes& other) {
        b.insert(b.end(), other.begin(), other.end());
        return *this;
    }
    ZRecordBytes& Append(const ZRecordBytes& other) { return Append(other.b); }
    // A framed record with a 32-bit length of what follows the length field
    // up to the end tag: begin tag, length, body, end tag.
    ZRecordBytes& Framed(uint16_t beginTag, uint16_t endTag, const ZRecordBytes& body) {
        U16(beginTag).I32(static_cast<int32_t>(body.b.size())).Append(body);
        return U16(endTag);
    }
    size_t Size() const { return b.size(); }
    Bytes b;
};

// A stream entity address: world in bits 31..20, category 19..16, index 15..0.
inline int32_t Address(uint32_t world, uint32_t category, uint32_t index) {
    return static_cast<int32_t>((world << 20) | (category << 16) | (index & 0xFFFF));
}

struct ZFixtureSection {
    Bytes body;        // the section's bytes once inflated
    int32_t kind = 1;  // 1 universe, 2..8 progressive data
    bool compressed = true;
    // Overrides of the table entry for broken streams; -1 keeps the true value.
    int32_t uncompressedSizeOverride = -1;
};

struct ZStreamFixture {
    uint16_t version[4] = {5, 0, 7, 0};
    bool iForm = false;
    int32_t viewerSection = 0, clockSection = 0, sensorSection = 0;
    uint16_t callerValues[2] = {0, 0};
    std::vector<ZFixtureSection> sections;

    // The table entries carry the flags byte after 1.5.101.
    bool HasFlagsByte() const {
        const uint16_t major = version[0], minor = version[1], build = version[2];
        if (major != 1) return major > 1;
        if (minor != 5) return minor > 5;
        return build > 101;
    }
    int32_t EntrySize() const { return HasFlagsByte() ? 18 : 17; }

    // The stored bytes of section i.
    Bytes Stored(size_t i) const {
        const ZFixtureSection& s = sections[i];
        if (!(s.compressed || !HasFlagsByte())) return s.body;
        uLongf length = compressBound(static_cast<uLong>(s.body.size()));
        Bytes out(length);
        if (compress2(out.data(), &length, s.body.data(), static_cast<uLong>(s.body.size()), 9) != Z_OK)
            return {};
        out.resize(length);
        return out;
    }

    // Offsets of the pieces the downloader hands over, for truncation tests.
    size_t HeadSize() const { return 28 + 41 + sections.size() * static_cast<size_t>(EntrySize()); }

    Bytes Build() const {
        ZRecordBytes out;
        const char* text = iForm ? "ILVO StreamI" : "ILVO Stream";
        for (size_t i = 0; i < 16; ++i) out.U8(i < std::strlen(text) ? static_cast<uint8_t>(text[i]) : 0);
        for (uint16_t v : version) out.U16(v);
        out.I32(41);
        out.I32(static_cast<int32_t>(sections.size()))
            .I32(0)
            .I32(viewerSection)
            .I32(clockSection)
            .I32(sensorSection);
        out.U8(0);
        for (int i = 0; i < 6; ++i) out.U8(0);
        out.U16(callerValues[0]).U16(callerValues[1]);
        for (int i = 0; i < 6; ++i) out.U8(0);
        out.I32(EntrySize());
        std::vector<Bytes> stored;
        for (size_t i = 0; i < sections.size(); ++i) stored.push_back(Stored(i));
        for (size_t i = 0; i < sections.size(); ++i) {
            const ZFixtureSection& s = sections[i];
            out.I32(s.uncompressedSizeOverride >= 0 ? s.uncompressedSizeOverride
                                                    : static_cast<int32_t>(s.body.size()));
            if (HasFlagsByte()) out.U8(s.compressed ? 1 : 0);
            out.I32(static_cast<int32_t>(stored[i].size()));
            out.U8(static_cast<uint32_t>(s.kind));
            out.I32(0).I32(0);
        }
        for (const Bytes& s : stored) out.Append(s);
        return out.b;
    }
};

// What one download of a stream came to.
struct ZDownloadResult {
    int32_t code = 0;          // 7, or the first failure
    int32_t failedStep = -1;   // -1 none; 0 magic, 1 header, 2 info, 3 table, 4 + i section i
    int32_t sectionsRead = 0;  // sections read successfully
};

// Plays the downloader: magic, header and version verdict, info block,
// section table, then each section's stored bytes. afterSection (when set)
// runs after each successful section (the host's milestones).
inline ZDownloadResult ZPlayDownload(const uint8_t* data, size_t size, CZReaderZWS& reader,
                                     IZFramework* framework, IZDownloadRequester* requester = nullptr,
                                     const std::function<void(int32_t)>& afterSection = {}) {
    ZDownloadResult r;
    size_t at = 0;
    const auto take = [&](int64_t n) {
        const size_t count = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), size - at);
        const uint8_t* p = data + at;
        at += count;
        return std::pair<const uint8_t*, size_t>(p, count);
    };
    const auto step = [&](int32_t index, int64_t n, auto&& read) {
        const auto [p, count] = take(n);
        CZIMemoryStream piece(p, count);
        const int32_t code = read(piece);
        if (code != 7) {
            r.code = code;
            r.failedStep = index;
        }
        return code == 7;
    };
    if (!step(0, 4, [&](CZIStream& s) { return reader.ReadMagic(s); })) return r;
    if (!step(1, CZFileHeaderReaderZWS::GetHeaderRestSize(), [&](CZIStream& s) {
            const int32_t code = reader.ReadHeader(s);
            if (code != 7) return code;
            return reader.CheckVersion() == CZFileHeaderReaderZWS::kVersionAccepted ? 7 : -1;
        }))
        return r;
    if (!step(2, reader.GetInfoBlockSize(), [&](CZIStream& s) { return reader.ReadInfoBlock(s); })) return r;
    const int32_t tableSize = reader.GetSectionTableSize();
    if (tableSize < 0) {
        r.code = -4;
        r.failedStep = 3;
        return r;
    }
    if (!step(3, tableSize, [&](CZIStream& s) { return reader.ReadSectionTable(s); })) return r;
    for (int32_t i = 0; i < reader.GetSectionCount(); ++i) {
        const auto [p, count] = take(reader.GetSectionStoredSize(i));
        std::vector<uint8_t> stored(p, p + count);
        const int32_t code = reader.ReadSection(i, stored, framework, 0, requester);
        if (code < 0) {
            r.code = code;
            r.failedStep = 4 + i;
            return r;
        }
        ++r.sectionsRead;
        if (afterSection) afterSection(i);
    }
    r.code = 7;
    return r;
}

inline ZDownloadResult ZPlayDownload(const Bytes& data, CZReaderZWS& reader, IZFramework* framework,
                                     IZDownloadRequester* requester = nullptr,
                                     const std::function<void(int32_t)>& afterSection = {}) {
    return ZPlayDownload(data.data(), data.size(), reader, framework, requester, afterSection);
}

}  // namespace zfixture
