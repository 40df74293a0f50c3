/*
 * Saves the universe as a sectioned stream, first into a work file in the output folder and from
 * there into the final file. The path runs from the public save call, which may rewind the clock,
 * through a bracket of start and end hooks to the routine that writes the stream. There the header
 * goes first with a provisional section count, then the universe section, then one section per
 * chosen data map, and last the header again with the real count. Section entries are also written
 * twice, because the body's size is known only after the body. The running section count is a
 * member shared by these steps and restarts with each stream.
 */
#include "scene/stream/WriterZWS_Base.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/ByteStream.h"
#include "foundation/streams/FileStreams.h"
#include "foundation/streams/OStream.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The object can be reused: an earlier work file is closed and removed first. The name is copied
// into a writable, null-terminated vector because mkostemp replaces the six X characters in place.
// The path is stored before fdopen, so that a failure there can still remove the file.
bool ZWorkFile::Make(const std::string& folder) {
    Delete();
    if (folder.empty()) return false;
    std::string pattern = folder;
    if (pattern.back() != '/') pattern += '/';
    pattern += CZWriterZWS_Base::kWorkFilePrefix;
    pattern += "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file with O_EXCL (never through an existing name or
    // link) and mode 0600.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    path.Set(name.data());
    file.reset(fdopen(fd, "w+b"));
    // When fdopen fails it has not taken over the descriptor, so it must be closed by hand; after
    // success, closing the FILE closes it too.
    if (!file) {
        close(fd);
        Delete();
        return false;
    }
    return true;
}

// Closes before unlinking and clears the path, so a second call does nothing. After the stream
// writer has taken the FILE, only the path is left to handle here.
void ZWorkFile::Delete() {
    file.reset();
    if (path.IsSet()) unlink(path.GetText());
    path.Clear();
}

namespace {

// Writes one info block field by field (41 bytes).
[[nodiscard]] int32_t WriteInfo(CZOStream& s, const CZStreamInfo& info) {
    // The field order is the format. The fields are written at fixed width, so the second header
    // pass takes exactly as many bytes as the first and does not run into the universe section's
    // entry.
    int32_t r = s.WriteLong(info.sectionCount);
    if (r < 0) return r;
    r = s.WriteLong(info.reserved0);
    if (r < 0) return r;
    r = s.WriteLong(info.viewerSection);
    if (r < 0) return r;
    r = s.WriteLong(info.clockSection);
    if (r < 0) return r;
    r = s.WriteLong(info.sensorSection);
    if (r < 0) return r;
    r = s.WriteByte(info.reserved1);
    if (r < 0) return r;
    r = s.WriteBytes(info.reserved2, sizeof info.reserved2);
    if (r < 0) return r;
    r = s.WriteUShort(info.callerValue1);
    if (r < 0) return r;
    r = s.WriteUShort(info.callerValue2);
    if (r < 0) return r;
    r = s.WriteBytes(info.reserved3, sizeof info.reserved3);
    if (r < 0) return r;
    r = s.WriteLong(info.entrySize);
    return r;
}

bool SeekTo(CZOStream& stream, int64_t position) {
    return stream.GetSink() && stream.GetSink()->Seek(position);
}

// The sink's end: every write of the writer appends or patches behind it.
int64_t EndOf(const CZOStream& stream) {
    return stream.Tell();
}

// Bytes written after a position, as the int32 of the format; -5 beyond it.
[[nodiscard]] int32_t BytesAfter(const CZOStream& stream, int64_t position, int32_t& out) {
    // A failed Tell, a position beyond the current one and a distance above INT32_MAX are all
    // errors, and out is then left unchanged. A section of 2 GiB thus fails instead of wrapping to
    // a negative size.
    const int64_t n = stream.Tell() - position;
    if (stream.Tell() < 0 || n < 0 || n > INT32_MAX) return zr::kWriteFail;
    out = static_cast<int32_t>(n);
    return zr::kOk;
}

// Calls f(dataMap) for every data map of every persistent world of the
// universe, in world order and list order.
template <typename F>
void ForEachDataMap(CZUniverse& universe, F&& f) {
    // A false answer from f ends the whole walk, not just the current world; the section writer
    // uses this to stop at its first error.
    for (int32_t w = 0; w < universe.GetWorldCount(); ++w) {
        CZWorld* world = universe.GetWorld(w);
        if (!world || !world->IsPersistent()) continue;
        const CZEntityPtrFArray& maps = world->GetDataMaps();
        for (int32_t i = 0; i < maps.GetCount(); ++i)
            if (!f(maps[i])) return;
    }
}

}  // namespace

bool CZWriterZWS_Base::IsPlainFileName(const char* name) {
    // Keeps the result directly inside the output folder: "a.ivx" passes, while "sub/a.ivx", "..",
    // an empty name and null do not. Backslashes are refused as well as slashes.
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

int32_t CZWriterZWS_Base::WriteHeaderAndInfo(CZOStream& stream, const uint16_t version[4],
                                             const CZStreamInfo& info) {
    // Expects the stream to stand at its end, because Tell is taken as the end to come back to. On
    // the first pass that is 0; on the second it is the end of the last section.
    const int64_t end = stream.Tell();
    if (end < 0) return zr::kWriteFail;
    if (end > 0 && !SeekTo(stream, 0)) return zr::kWriteFail;
    const char* text = stream.GetHeaderVariant() ? "ILVO StreamI" : "ILVO Stream";
    // The text fills 11 or 12 of the 16 bytes; the rest stay zero.
    uint8_t head[16] = {};
    std::memcpy(head, text, std::strlen(text));
    int32_t r = stream.WriteBytes(head, sizeof head);
    if (r < 0) return r;
    for (int i = 0; i < 4; ++i) {
        r = stream.WriteUShort(version[i]);
        if (r < 0) return r;
    }
    // Placeholder for the info block's size. It lies at offset 24, after the 16 text bytes and
    // four 2-byte version numbers, and is patched there once the block has been measured.
    r = stream.WriteLong(0);
    if (r < 0) return r;
    const int64_t infoStart = stream.Tell();
    r = WriteInfo(stream, info);
    if (r < 0) return r;
    int32_t infoSize = 0;
    r = BytesAfter(stream, infoStart, infoSize);
    if (r < 0) return r;
    r = stream.WriteLongAt(24, infoSize);
    if (r < 0) return r;
    const int64_t back = std::max(end, stream.Tell());
    if (!SeekTo(stream, back)) return zr::kWriteFail;
    return zr::kOk;
}

int32_t CZWriterZWS_Base::WriteSectionEntry(CZOStream& stream, const CZSectionEntry& entry) {
    // Callers write an entry before its body and again over the same bytes afterwards. Only the
    // sizes and flags may change in between: the kind is the one compact field, so it must already
    // be right the first time.
    int32_t r = stream.WriteLong(entry.uncompressedSize);
    if (r < 0) return r;
    r = stream.WriteByte(entry.flags);
    if (r < 0) return r;
    r = stream.WriteLong(entry.storedSize);
    if (r < 0) return r;
    r = stream.WriteCompactLong(8, entry.kind);
    if (r < 0) return r;
    r = stream.WriteLong(entry.reserved0);
    if (r < 0) return r;
    r = stream.WriteLong(entry.reserved1);
    return r;
}

int32_t CZWriterZWS_Base::SaveToFile(const char* fileName, int32_t headerVariantSelection, bool rewindClock,
                                     uint16_t callerValue1, uint16_t callerValue2) {
    if (!IsPlainFileName(fileName) || !m_framework || m_outputFolder.empty()) return zr::kFail;
    CZFilePath folder;
    folder.Set(m_outputFolder.c_str());
    CZFilePath finalPath;
    finalPath.SetFromParts(folder, fileName, "");

    // The pointer stays null when no rewind is asked for, so that case, a scene without a clock
    // and a clock already at its start all take the plain save.
    CZClock* clock = rewindClock ? m_framework->Entities().GetClock() : nullptr;
    if (!clock || clock->GetTime() == clock->GetStartTime())
        return Save(finalPath, headerVariantSelection, callerValue1, callerValue2);

    // Saved at the clock's start, so that a reader starts where the scene
    // starts; the running scene comes back to where it was, whatever the
    // save answered.
    const float time = clock->GetTime();
    // Viewers stay paused across both clock changes and resume only after the time is put back and
    // the scene updated. The update before Save matters too, since the stream is written from the
    // scene's current state.
    m_framework->Scheduler().DiscardInteractiveProcessors();
    m_framework->Scheduler().PauseViewers();
    clock->SetTime(ZRoundToTenth(clock->GetStartTime()));
    m_framework->Scheduler().ForceImmediateUpdate(false);
    const int32_t result = Save(finalPath, headerVariantSelection, callerValue1, callerValue2);
    clock->SetTime(ZRoundToTenth(time));
    m_framework->Scheduler().ForceImmediateUpdate(false);
    m_framework->Scheduler().ResumeViewers();
    return result;
}

int32_t CZWriterZWS_Base::Save(const CZFilePath& finalPath, int32_t headerVariantSelection,
                               uint16_t callerValue1, uint16_t callerValue2) {
    OnSaveStart();
    ZWorkFile temp;
    // Conversion starts only after the stream was written and its file closed, because it works
    // from the path and needs the complete contents on disk.
    const auto write = [&] {
        if (!temp.Make(m_outputFolder)) return zr::kFail;
        const int32_t r = WriteTempStream(temp, headerVariantSelection, callerValue1, callerValue2);
        if (r < 0) return r;
        return ConvertTempToFinal(temp.path, finalPath, headerVariantSelection);
    };
    // The save ends and the work file goes whether or not the stream was written.
    const int32_t result = write();
    OnSaveEnd();
    temp.Delete();
    return result;
}

int32_t CZWriterZWS_Base::WriteTempStream(ZWorkFile& temp, int32_t headerVariantSelection,
                                          uint16_t callerValue1, uint16_t callerValue2) {
    if (!temp.file) return zr::kFail;
    // The sink takes the FILE out of the work file object, leaving only the path there. The raw
    // pointer is kept to close the sink at the end and is valid as long as the stream lives.
    auto sinkOwner = std::make_unique<CZFileByteSink>(std::move(temp.file));
    CZFileByteSink* sink = sinkOwner.get();
    CZOStream stream(std::move(sinkOwner));
    m_sectionCount = 0;
    stream.SetVersion(kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
    stream.SetPhase(2);
    if (headerVariantSelection == 0) stream.SetHeaderVariant(1);

    CZStreamInfo info;
    info.callerValue1 = callerValue1;
    info.callerValue2 = callerValue2;
    // The entry size is what one entry of this version takes.
    int32_t r = WriteSectionEntry(stream, CZSectionEntry{});
    if (r < 0) return r;
    r = BytesAfter(stream, 0, info.entrySize);
    if (r < 0) return r;
    // The trial entry was written only to be measured. Going back to 0 lets the longer header
    // overwrite it.
    r = !SeekTo(stream, 0) ? zr::kWriteFail : zr::kOk;
    if (r < 0) return r;
    r = WriteHeaderAndInfo(stream, kVersion, info);
    if (r < 0) return r;

    FlagForWriting();

    // The universe section.
    const int64_t universeEntry = EndOf(stream);
    CZSectionEntry entry;
    entry.flags = 1;
    entry.kind = 1;
    CZInterfacePersister* persister = m_framework ? m_framework->Entities().GetPersister() : nullptr;
    // With the entry at 100 and the body from 120 to 620, the size 500 is written into the entry
    // at 100 and the stream then returns to 620, where the next section starts.
    const auto writeUniverseSection = [&] {
        int32_t result = WriteSectionEntry(stream, entry);
        if (result < 0) return result;
        const int64_t bodyStart = stream.Tell();
        result = persister ? persister->WriteUniverse(stream) : zr::kFail;
        if (result < 0) return result;
        result = BytesAfter(stream, bodyStart, entry.uncompressedSize);
        if (result < 0) return result;
        if (!SeekTo(stream, universeEntry)) return zr::kWriteFail;
        result = WriteSectionEntry(stream, entry);
        if (result < 0) return result;
        if (!SeekTo(stream, bodyStart + entry.uncompressedSize)) return zr::kWriteFail;
        return zr::kOk;
    };
    r = writeUniverseSection();
    if (r >= 0) OnUniverseWritten();
    // The section counts even when it failed part way.
    ++m_sectionCount;
    // This return also covers a null framework: the persister is then null, the universe section
    // fails, and the dereference below is not reached.
    if (r < 0) return r;

    // Progressive sections: part sections 0 to 3 in order, then every data
    // map whose part section lies outside them.
    CZUniverse* universe = m_framework->Entities().GetUniverse();
    const auto takes = [](CZEntity* map) {
        return map && map->IsPersistent() && map->GetWriteFlag() && map->TestDataFlag(1) &&
               map->TestDataFlag(2);
    };
    // Errors come back through the captured r, so callers must test it after each group. A group
    // without matching data maps leaves r as it was.
    const auto writeGroup = [&](auto&& inGroup) {
        ForEachDataMap(*universe, [&](CZEntity* map) {
            if (!takes(map) || !inGroup(map->GetPartSection())) return true;
            r = WriteDataMapSection(stream, map);
            return r >= 0;
        });
    };
    // Data maps with part sections 2, 0, 7, 0 in list order are written as 0, 0, 2, 7. The groups
    // do not overlap, so no map is taken by two of them.
    for (int32_t part = 0; part <= 3; ++part) {
        writeGroup([part](int32_t section) { return section == part; });
        if (r < 0) return r;
    }
    writeGroup([](int32_t section) { return section < 0 || section > 3; });
    if (r < 0) return r;

    info.sectionCount = m_sectionCount;
    r = WriteHeaderAndInfo(stream, kVersion, info);
    if (r >= 0 && stream.GetSink()->Failed()) r = zr::kWriteFail;
    // The file is closed whether or not the header was written.
    if (!sink->Close() && r >= 0) r = zr::kWriteFail;
    return r < 0 ? r : zr::kOk;
}

int32_t CZWriterZWS_Base::WriteDataMapSection(CZOStream& stream, CZEntity* dataMap) {
    const int64_t entryAt = EndOf(stream);
    CZSectionEntry entry;
    entry.kind = 2;
    int32_t r = WriteSectionEntry(stream, entry);
    if (r < 0) return r;
    const int64_t bodyStart = stream.Tell();
    // The body holds one item: count, address, length and record part. A part of 500 bytes gives
    // an item length of 500 but a section size of 512, as the three int32 fields count towards the
    // section.
    r = stream.WriteLong(1);
    if (r < 0) return r;
    r = stream.WriteLong(dataMap->GetStreamAddress());
    if (r < 0) return r;
    const int64_t lengthAt = stream.Tell();
    r = stream.WriteLong(0);
    if (r < 0) return r;
    uint8_t stored = 0;
    r = dataMap->WriteRecordPart(stream, 2, 0.0f, 0.0f, stored);
    if (r < 0) return r;
    r = stream.PatchLengthAt(lengthAt);
    if (r < 0) return r;
    r = BytesAfter(stream, bodyStart, entry.uncompressedSize);
    if (r < 0) return r;
    // The flag depends on what WriteRecordPart reported through stored, so the final entry can be
    // written only after the part.
    entry.flags = stored ? 0 : 1;
    if (!SeekTo(stream, entryAt)) return zr::kWriteFail;
    r = WriteSectionEntry(stream, entry);
    if (r < 0) return r;
    if (!SeekTo(stream, bodyStart + entry.uncompressedSize)) return zr::kWriteFail;
    // The hook gets the count before it is raised, which is this section's zero-based index: the
    // universe section is 0, the first data map 1.
    OnDataMapSectionWritten(dataMap, m_sectionCount, dataMap->GetPartSection());
    ++m_sectionCount;
    return zr::kOk;
}
