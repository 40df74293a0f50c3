/*
 * Turns a three-byte-per-pixel image into JPEG bytes in memory and, if asked, stores them in a
 * file. Compress drives libjpeg, whose output callbacks fill a chain of blocks that are joined
 * into one array when compression finishes. Library errors leave through a longjmp back into
 * Compress, so objects with destructors are owned by its caller. The file form adds a temporary
 * file and a rename on top of the memory form.
 */
#include "render/media/JpegWriter.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "render/media/ImageBuffer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The standard error manager with the writer's jump point right after it.
struct ZJpegErrorManager {
    // Must stay the first member: ZJpegErrorExit casts the library's jpeg_error_mgr pointer back
    // to this struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Runs one compression. The library's error exit jumps back into this frame,
// so nothing here has a destructor: the destination lives in the caller.
[[nodiscard]] int32_t Compress(jpeg_compress_struct& cinfo, ZJpegErrorManager& err,
                               std::unique_ptr<CZJpegMemoryDest>& dest, const CZImageBuffer& image,
                               int32_t quality, uint8_t*& outBytes, int32_t& outSize) {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ZJpegErrorExit;
    // Armed before jpeg_create_compress, since that call and those after it may already report an
    // error. Destroying the compressor here frees whatever libjpeg had allocated by then.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    ZJpegMemoryDest(&cinfo, dest, outBytes, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(image.GetWidth());
    cinfo.image_height = static_cast<JDIMENSION>(image.GetHeight());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so the input fields have to be set before it; the quality comes after
    // because the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(image.GetWidth()) * 3;
    const uint8_t* pixels = image.GetPixels();
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, hence the cast. jpeg_write_scanlines advances
        // next_scanline, which drives the loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the remaining output and calls TermDestination, which fills the caller's outs.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return zr::kOk;
}

}  // namespace

[[noreturn]] void ZJpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ZJpegErrorManager*>(cinfo->err)->jump, 1);
}

int32_t ZJpegWriteMemory(const CZJpegWriter& writer, int32_t qualityCode, uint8_t*& outBytes,
                         int32_t& outSize) {
    outBytes = nullptr;
    outSize = 0;
    const CZImageBuffer* image = writer.GetImage();
    // Kind 1 is refused by itself, whatever its byte count.
    if (!image || !image->GetPixels() || ZBytesPerPixel(image->GetKind()) != 3 || image->GetKind() == 1)
        return -1;
    jpeg_compress_struct cinfo;
    ZJpegErrorManager err;
    std::unique_ptr<CZJpegMemoryDest> dest;
    const int32_t result =
        Compress(cinfo, err, dest, *image, ZJpegQualityFromCode(qualityCode), outBytes, outSize);
    // After an error TermDestination may not have run, so blocks can still be held here.
    if (dest) dest->Release();
    return result;
}

int32_t ZJpegWriteFile(const CZJpegWriter& writer, const char* fileName, int32_t qualityCode) {
    if (!fileName || !*fileName) return zr::kFail;
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    // Success alone is not enough: TermDestination leaves the outs null and 0 when the total is 0
    // or above INT32_MAX.
    if (ZJpegWriteMemory(writer, qualityCode, bytes, size) != zr::kOk || !bytes || size <= 0) {
        ZDeleteArray(bytes);
        return zr::kFail;
    }
    // The bytes go into a file made anew beside the target (never through an
    // existing name or link), which then replaces the target by a rename: a
    // link planted at the name is replaced, not followed, and a failed write
    // leaves an earlier file as it was.
    std::string work(fileName);
    const size_t slash = work.find_last_of('/');
    // Keeps the folder with its slash, so "a/b.jpg" becomes "a/.jpgtmp_XXXXXX" and a bare name
    // gives an empty folder part. Staying in one folder matters because rename does not work
    // across file systems.
    work.resize(slash == std::string::npos ? 0 : slash + 1);
    work += ".jpgtmp_XXXXXX";
    // mkostemp replaces the X characters in place and needs a writable, null-terminated array.
    std::vector<char> name(work.begin(), work.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        ZDeleteArray(bytes);
        return zr::kFail;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < static_cast<size_t>(size);) {
        const ssize_t n = write(fd, bytes + done, static_cast<size_t>(size) - done);
        // An interrupted write is repeated and a partial one continues from done. A result of 0
        // counts as failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ZDeleteArray(bytes);
    // close stands first so that it runs even after a failed write; its own error also prevents
    // the rename.
    ok = close(fd) == 0 && ok;
    if (ok) ok = std::rename(name.data(), fileName) == 0;
    if (!ok) unlink(name.data());
    return ok ? zr::kOk : zr::kFail;
}

void ZPrepareTempFile(CZFilePath& path, const char*, int32_t) {
    path.Clear();
}

// ---------------------------------------------------------------- memory destination

CZJpegMemoryDest::CZJpegMemoryDest(uint8_t** outBytes, int32_t* outSize)
    : m_outBytes(outBytes), m_outSize(outSize) {
    m_pub.init_destination = InitDestination;
    m_pub.empty_output_buffer = EmptyOutputBuffer;
    m_pub.term_destination = TermDestination;
}

bool CZJpegMemoryDest::AddBlock() {
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockSize]);
    if (!block) return false;
    // The exception is caught here because it must not travel through libjpeg's C frames.
    try {
        m_blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Growing the vector moves only the owning pointers, so the address given to the library stays
    // valid.
    m_pub.next_output_byte = m_blocks.back().get();
    m_pub.free_in_buffer = kBlockSize;
    return true;
}

void CZJpegMemoryDest::InitDestination(j_compress_ptr cinfo) {
    auto* self = reinterpret_cast<CZJpegMemoryDest*>(cinfo->dest);
    if (!self->AddBlock()) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

// libjpeg calls this when the block is full, so every block but the last counts as 4096 bytes.
// TRUE tells it to carry on at the new block.
boolean CZJpegMemoryDest::EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* self = reinterpret_cast<CZJpegMemoryDest*>(cinfo->dest);
    if (!self->AddBlock()) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}

void CZJpegMemoryDest::TermDestination(j_compress_ptr cinfo) {
    auto* self = reinterpret_cast<CZJpegMemoryDest*>(cinfo->dest);
    const size_t blocks = self->m_blocks.size();
    // Three blocks with 1096 bytes free in the last give 2 x 4096 + 3000 = 11192; the copy loop
    // then takes 3000 bytes from the last one.
    const size_t total =
        blocks == 0 ? 0 : (blocks - 1) * kBlockSize + (kBlockSize - self->m_pub.free_in_buffer);
    if (total > 0 && total <= INT32_MAX) {
        ZNewArray(*self->m_outBytes, total);
        if (!*self->m_outBytes) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        *self->m_outSize = static_cast<int32_t>(total);
        uint8_t* p = *self->m_outBytes;
        for (size_t i = 0; i < blocks; ++i) {
            const size_t n = i + 1 < blocks ? kBlockSize : total - i * kBlockSize;
            std::memcpy(p, self->m_blocks[i].get(), n);
            p += n;
        }
    }
    self->m_blocks.clear();
}

// The destination stores the addresses of both outs, so they must outlive the compression. It may
// raise a library error, so the error manager and jump point must be set up first.
void ZJpegMemoryDest(j_compress_ptr cinfo, std::unique_ptr<CZJpegMemoryDest>& holder, uint8_t*& outBytes,
                     int32_t& outSize) {
    outBytes = nullptr;
    outSize = 0;
    holder.reset(new (std::nothrow) CZJpegMemoryDest(&outBytes, &outSize));
    if (!holder) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    cinfo->dest = holder->Manager();
}
