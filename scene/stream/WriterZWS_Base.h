#pragma once
// CZWriterZWS_Base: saves the running universe as a ".ivx" stream that the
// reader (CZReaderZWS) takes back. A writer lives for one save: the caller
// makes one, sets the framework, calls SaveToFile and clears the framework.
//
// A save runs in two steps. First a temporary stream in which every section
// stands inline behind its own table entry, nothing compressed:
//   header (28 bytes) and info block (41 bytes), then per section its 18-byte
//   entry (uncompressed size, flags, stored size 0, kind, 0, 0) and its bytes.
// Then the final file (ConvertTempToFinal, left to the derived writer):
//   header, info block, section table, the stored bytes of every section.
//
// Sections: one universe section (kind 1, compressed) holding the
// persister's universe body, then one progressive section (kind 2) per data
// map with a part 2 record: first those whose part section is 0, then 1, 2
// and 3, then those whose part section lies outside 0..3, each group in the
// order of the worlds and their data-map lists.
//
// Files: the writer writes only inside the output folder it was made with,
// and takes only a plain file name in it (no directory part, not "." or
// "..", not empty). Its working files are made exclusively there, named
// "ILVTMP_" and six random characters, readable by the user alone, and are
// removed on every path.
#include "foundation/streams/FilePath.h"
#include "scene/stream/FileHeaderReaderZWS.h"

#include <cstdint>
#include <string>

class CZEntity;
class CZOStream;
class IZFramework;

// An empty file made exclusively in a folder; the file stays open for
// writing. Delete removes it (when it was made) and forgets the path.
struct ZWorkFile {
    CZFilePath path;
    ZFilePtr file;
    // Makes "folder/ILVTMP_XXXXXX" with mode 0600; false (nothing made) when
    // the folder is empty or the file cannot be created.
    bool Make(const std::string& folder);
    void Delete();
    ~ZWorkFile() { Delete(); }
};

class CZWriterZWS_Base {
public:
    static constexpr const char* kWorkFilePrefix = "ILVTMP_";
    static constexpr uint16_t kVersion[4] = {5, 0, 7, 0};
    static constexpr int32_t kEntrySize = 18;
    static constexpr int32_t kHeaderSize = 28;

    // Every file of a save is written inside this folder.
    explicit CZWriterZWS_Base(std::string outputFolder) : m_outputFolder(std::move(outputFolder)) {}
    CZWriterZWS_Base(const CZWriterZWS_Base&) = delete;
    CZWriterZWS_Base& operator=(const CZWriterZWS_Base&) = delete;
    virtual ~CZWriterZWS_Base() = default;

    void SetFramework(IZFramework* framework) { m_framework = framework; }
    virtual void ClearFramework() { m_framework = nullptr; }
    IZFramework* GetFramework() const { return m_framework; }
    const std::string& GetOutputFolder() const { return m_outputFolder; }
    int32_t GetSectionCount() const { return m_sectionCount; }

    // Saves the universe as the file of that plain name in the output folder.
    // A header-variant selection of 0 writes the "ILVO StreamI" header text,
    // any other "ILVO Stream". With rewind, a clock away from its start is
    // set to its start for the save and back afterwards (the framework's
    // interactive processors are discarded first and its viewers paused
    // meanwhile). The caller values go into the info block as they are.
    // 7; -1 for a name that is not a plain file name, without a framework or
    // when the working file cannot be made; else the first failure of a step.
    [[nodiscard]] int32_t SaveToFile(const char* fileName, int32_t headerVariantSelection, bool rewindClock,
                                     uint16_t callerValue1, uint16_t callerValue2);

    // Whether the text is a plain file name: not empty, no '/' or '\', and
    // neither "." nor "..".
    static bool IsPlainFileName(const char* name);

    // The 16 header-text bytes, the version, the info block's size and the
    // info block, at position 0; the stream returns to its end afterwards.
    [[nodiscard]] static int32_t WriteHeaderAndInfo(CZOStream& stream, const uint16_t version[4],
                                                    const CZStreamInfo& info);
    // One 18-byte section-table entry (kind as one byte).
    [[nodiscard]] static int32_t WriteSectionEntry(CZOStream& stream, const CZSectionEntry& entry);

protected:
    // Hooks: nothing in the base.
    virtual void OnSaveStart() {}
    virtual void OnUniverseWritten() {}
    virtual void OnDataMapSectionWritten(CZEntity* /*dataMap*/, int32_t /*section*/,
                                         int32_t /*partSection*/) {}
    virtual void OnSectionCopied(int32_t /*section*/, int64_t /*position*/, int32_t /*storedSize*/) {}
    virtual void OnSaveEnd() {}
    // Sets the write flags of what the save takes.
    virtual void FlagForWriting() = 0;
    // Turns the temporary stream into the final file at finalPath.
    [[nodiscard]] virtual int32_t ConvertTempToFinal(const CZFilePath& tempPath, const CZFilePath& finalPath,
                                                     int32_t headerVariantSelection) = 0;

    // Writes the temporary stream into the open working file (closing it).
    [[nodiscard]] int32_t WriteTempStream(ZWorkFile& temp, int32_t headerVariantSelection,
                                          uint16_t callerValue1, uint16_t callerValue2);

private:
    [[nodiscard]] int32_t Save(const CZFilePath& finalPath, int32_t headerVariantSelection,
                               uint16_t callerValue1, uint16_t callerValue2);
    [[nodiscard]] int32_t WriteDataMapSection(CZOStream& stream, CZEntity* dataMap);

    IZFramework* m_framework = nullptr;
    int32_t m_sectionCount = 0;
    std::string m_outputFolder;
};
