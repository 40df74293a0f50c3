#pragma once
// CZWriterZWS_Browser: the writer the page's save command uses. It saves the
// current world's data maps, properties, actions and sensors whatever their
// write flags were (objects, processors and behaviours keep theirs), and
// converts the temporary stream into the final file: header and info block
// as they stand in the temporary stream, the section table, then each
// section's bytes, compressed with zlib at level 9 where the entry's flag
// bit 0 asks for it.
//
// The final file is written under a working name in the output folder and
// renamed over the target only when every step succeeded, so a failed save
// leaves an earlier file of that name as it was; the rename replaces a
// symbolic link at the target rather than writing through it.
#include "scene/stream/WriterZWS_Base.h"

class CZWriterZWS_Browser : public CZWriterZWS_Base {
public:
    using CZWriterZWS_Base::CZWriterZWS_Base;

protected:
    void FlagForWriting() override;
    // 7; -1 when the temporary file cannot be read or a section cannot be
    // compressed, -6 when the final file cannot be made, -5 when a section
    // is too large for the format's int32 sizes or a write fails, -4 when the
    // temporary stream is damaged.
    [[nodiscard]] int32_t ConvertTempToFinal(const CZFilePath& tempPath, const CZFilePath& finalPath,
                                             int32_t headerVariantSelection) override;
};
