#pragma once
// Inflating a zlib stream (RFC 1950) whose inflated size is known: the stream
// reader's sections travel that way, with the size in the section table.
#include <cstddef>
#include <cstdint>

// Inflates the zlib stream in stored (its two-byte header, the deflate data,
// the big-endian Adler-32 of the inflated bytes) into out, which holds size
// bytes. True exactly when zlib's uncompress, given the same stored bytes and
// a destination of size bytes, succeeds and reports size bytes: so false for
// a header that is not deflate with a window of at most 32 KiB, a header that
// asks for a preset dictionary, corrupt deflate data, a stream cut anywhere,
// a checksum that does not match, and a stream that inflates to fewer or more
// bytes than size. Bytes after the checksum are ignored, as uncompress
// ignores them. (The one difference: a Huffman code of a single codeword
// that leaves the rest of its code space unused, which zlib allows only for
// the literal and distance codes and decodes only through the codeword's
// 0 bit, libdeflate takes everywhere and through either bit; a stream whose
// checksum matches what it then inflates is taken. No deflate writer makes
// such codes, and what is taken is checked as any other stream is.)
//
// Faster than uncompress for the same answer: libdeflate inflates the
// whole stream straight into out in one call, and zlib answers whatever
// libdeflate refuses. out's bytes are unspecified when it fails.
bool ZInflateZlibStream(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t size);
