#pragma once
// The JPEG writer: encodes an image buffer's RGB rows into JPEG bytes in
// memory with libjpeg, collecting the output in 4096-byte blocks.
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

class CZImageBuffer;
class CZFilePath;

// Bound to one image buffer; made on the stack for each call.
class CZJpegWriter {
public:
    explicit CZJpegWriter(const CZImageBuffer* image) : m_image(image) {}
    const CZImageBuffer* GetImage() const { return m_image; }

private:
    const CZImageBuffer* m_image;
};

// Quality of a quality code: 0 -> 100, 1 -> 95, 3 -> 75, others 85.
constexpr int32_t ZJpegQualityFromCode(int32_t code) {
    switch (code) {
        case 0:
            return 100;
        case 1:
            return 95;
        case 3:
            return 75;
        default:
            return 85;
    }
}

// Encodes the writer's image (kind 2 or 10: three bytes per pixel, rows
// unpadded, top row first) with the code's quality, baseline, into a new
// array (ZDeleteArray): 7, or -1 without an image (none, no pixels, or not
// three bytes per pixel) or after a library error. The outs are null and 0
// first; after an error they hold whatever had been produced.
[[nodiscard]] int32_t ZJpegWriteMemory(const CZJpegWriter& writer, int32_t qualityCode, uint8_t*& outBytes,
                                       int32_t& outSize);
// Encodes as ZJpegWriteMemory does and writes the bytes into a file made
// exclusively in the target's folder (mode 0600), renamed onto fileName when
// complete: 7, or -1 (nothing left behind, an earlier file unchanged).
[[nodiscard]] int32_t ZJpegWriteFile(const CZJpegWriter& writer, const char* fileName, int32_t qualityCode);
// Empties the path and makes no file, so callers take their failure path.
void ZPrepareTempFile(CZFilePath& path, const char* prefix, int32_t flag);

// The error exit of the compressor's standard error manager: lets the
// library output its message, then jumps back to the writer (value 1).
[[noreturn]] void ZJpegErrorExit(j_common_ptr cinfo);

// The destination manager that collects compressed bytes in memory. At the
// end of compression the blocks are joined into one array for the caller's
// outs (when anything was written) and freed.
class CZJpegMemoryDest {
public:
    static constexpr size_t kBlockSize = 4096;

    CZJpegMemoryDest(uint8_t** outBytes, int32_t* outSize);
    CZJpegMemoryDest(const CZJpegMemoryDest&) = delete;
    CZJpegMemoryDest& operator=(const CZJpegMemoryDest&) = delete;

    jpeg_destination_mgr* Manager() { return &m_pub; }
    size_t GetBlockCount() const { return m_blocks.size(); }
    // Frees any remaining blocks.
    void Release() { m_blocks.clear(); }

private:
    static void InitDestination(j_compress_ptr cinfo);
    static boolean EmptyOutputBuffer(j_compress_ptr cinfo);
    static void TermDestination(j_compress_ptr cinfo);
    // Appends a block and points the output at it; false when memory is short.
    bool AddBlock();

    jpeg_destination_mgr m_pub{};  // first, so the library's pointer is ours
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    uint8_t** m_outBytes;
    int32_t* m_outSize;
};

// Installs a new memory destination on the compressor (the one already
// installed is deleted); sets the outs to null and 0.
void ZJpegMemoryDest(j_compress_ptr cinfo, std::unique_ptr<CZJpegMemoryDest>& holder, uint8_t*& outBytes,
                     int32_t& outSize);
