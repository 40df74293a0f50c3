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
// ignores them.
//
// Faster than uncompress for the same answer: the deflate data is inflated
// straight into out, a stream of up to 256 KiB in one call without zlib
// keeping a copy of the last 32 KiB in a window of its own, a larger one
// 256 KiB at a time; ZAdler32 sums each slice while it is still in the
// cache. out's bytes are unspecified when it fails.
bool ZInflateZlibStream(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t size);
