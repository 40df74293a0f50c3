/*
 * Marks what a save takes and turns the temporary stream into the finished file. The conversion
 * reads the header, reserves an empty section table, then copies the sections one at a time,
 * compressing where asked. Only then are all stored sizes known, so it seeks back and fills the
 * table in. The stream and the sink address the same output file: bytes go through the stream,
 * seeks through the sink.
 */
#include "scene/stream/WriterZWS_Browser.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/ByteStream.h"
#include "foundation/streams/FileStreams.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Property.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

// Only sets flags, never clears them. Without a framework, universe or current world it leaves
// every flag as it was, and null list entries are skipped.
void CZWriterZWS_Browser::FlagForWriting() {
    IZFramework* framework = GetFramework();
    CZUniverse* universe = framework ? framework->Entities().GetUniverse() : nullptr;
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    if (!world) return;
    const auto flag = [](const auto& list) {
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (CZEntity* e = list[i]) e->SetWriteFlag(true);
    };
    flag(world->GetDataMaps());
    flag(world->GetProperties());
    flag(world->GetActions());
    flag(world->GetSensors());
}

namespace {
// The final file could not be made or put in place.
constexpr int32_t kFinalFileFail = -6;

// The stored form of a section's bytes: zlib at level 9 when asked, else the
// bytes as they are.
[[nodiscard]] int32_t StoredBytes(std::vector<uint8_t>& raw, bool compress, std::vector<uint8_t>& stored) {
    if (!compress) {
        // The swap avoids a copy but takes the caller's bytes away, so raw must not be used
        // afterwards.
        stored.swap(raw);
        return zr::kOk;
    }
    const uLong bound = compressBound(static_cast<uLong>(raw.size()));
    // The test is on zlib's worst case, not the real result, so a section just under the int32
    // limit is refused even if it would shrink.
    if (bound > static_cast<uLong>(INT32_MAX)) return zr::kWriteFail;
    stored.resize(bound);
    uLongf length = bound;
    // The length goes in as the buffer's capacity and comes back as the bytes used. An empty
    // section still yields a short zlib stream, so its stored size is not 0.
    if (compress2(stored.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return zr::kFail;
    stored.resize(length);
    return zr::kOk;
}

}  // namespace

int32_t CZWriterZWS_Browser::ConvertTempToFinal(const CZFilePath& tempPath, const CZFilePath& finalPath,
                                                int32_t headerVariantSelection) {
    CZIFileStream in;
    if (in.Open(tempPath) != zr::kOk) return zr::kFail;
    // The final bytes go to a working file first: the target is replaced
    // only by a complete file.
    ZWorkFile work;
    if (!finalPath.IsSet() || !work.Make(GetOutputFolder())) return kFinalFileFail;
    // A saved file is the user's document: readable as any other.
    if (fchmod(fileno(work.file.get()), 0644) != 0) return kFinalFileFail;
    // The sink now owns the open file while the work object keeps the path. On an early return the
    // stream, declared later, is destroyed first, and then the work object deletes the file.
    auto sinkOwner = std::make_unique<CZFileByteSink>(std::move(work.file));
    CZFileByteSink* sink = sinkOwner.get();
    CZOStream out(std::move(sinkOwner));
    // Set before the header is read, since the temporary stream was written with the same
    // selection.
    if (headerVariantSelection == 0) {
        in.SetHeaderVariant(1);
        out.SetHeaderVariant(1);
    }

    CZFileHeaderReaderZWS header;
    int32_t r = header.ReadMagic(in);
    if (r < 0) return r;
    r = header.ReadHeader(in);
    if (r < 0) return r;
    r = header.ReadInfoBlock(in);
    if (r < 0) return r;
    const CZStreamInfo* info = header.GetInfo();
    // The table arithmetic below relies on 18-byte entries, so any other size is rejected.
    if (!info || info->sectionCount < 0 || info->entrySize != kEntrySize) return zr::kReadFail;
    const uint16_t version[4] = {header.GetMajor(), header.GetMinor(), header.GetBuild(),
                                 header.GetRevision()};
    out.SetVersion(static_cast<int16_t>(version[0]), static_cast<int16_t>(version[1]),
                   static_cast<int16_t>(version[2]), static_cast<int16_t>(version[3]));
    out.SetPhase(2);
    const auto copySections = [&] {
        int32_t result = WriteHeaderAndInfo(out, version, *info);
        if (result < 0) return result;
        // With a 28-byte header and a 41-byte info block this is 69; three sections reserve 54
        // bytes, so the first section's bytes start at 123.
        const int64_t tableStart = out.Tell();
        const std::vector<uint8_t> placeholder(static_cast<size_t>(kEntrySize), 0);
        for (int32_t i = 0; i < info->sectionCount; ++i) {
            result = out.WriteBytes(placeholder.data(), kEntrySize);
            if (result < 0) return result;
        }

        std::vector<CZSectionEntry> entries;
        for (int32_t i = 0; i < info->sectionCount; ++i) {
            CZSectionEntry entry;
            result = header.ReadSectionEntry(in, entry);
            if (result < 0) return result;
            const int64_t remaining = in.BytesRemaining();
            // Checked before the buffer is allocated, so a damaged size cannot ask for more than
            // the stream holds. A negative remaining count skips the upper limit.
            if (entry.uncompressedSize < 0 || (remaining >= 0 && entry.uncompressedSize > remaining))
                return zr::kReadFail;
            std::vector<uint8_t> raw(static_cast<size_t>(entry.uncompressedSize));
            if (!raw.empty()) {
                result = in.ReadBytes(raw.data(), entry.uncompressedSize);
                if (result < 0) return result;
            }
            std::vector<uint8_t> stored;
            result = StoredBytes(raw, entry.IsCompressed(), stored);
            if (result < 0) return result;
            const int64_t position = out.Tell();
            result = out.WriteBytes(stored.data(), static_cast<int32_t>(stored.size()));
            if (result < 0) return result;
            OnSectionCopied(i, position, static_cast<int32_t>(stored.size()));
            // The uncompressed size stays as read; for a section stored as it is the two are
            // equal.
            entry.storedSize = static_cast<int32_t>(stored.size());
            entries.push_back(entry);
        }
        const int64_t end = out.Tell();
        for (size_t j = 0; j < entries.size(); ++j) {
            // Entry 2 of a table at 69 lands at 69 + 2 * 18 = 105.
            if (!sink->Seek(tableStart + static_cast<int64_t>(j) * kEntrySize)) return zr::kWriteFail;
            result = WriteSectionEntry(out, entries[j]);
            if (result < 0) return result;
        }
        if (!sink->Seek(end)) return zr::kWriteFail;
        return zr::kOk;
    };
    r = copySections();
    // Both files are closed whether or not the copy went through.
    in.Close();
    // A failed close counts as a write failure, but an earlier error is kept.
    if (!sink->Close() && r >= 0) r = zr::kWriteFail;
    if (r < 0) return r;
    if (std::rename(work.path.GetText(), finalPath.GetText()) != 0) return kFinalFileFail;
    work.path.Clear();  // the working name is gone: nothing to delete
    return zr::kOk;
}
