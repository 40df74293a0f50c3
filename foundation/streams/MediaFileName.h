#pragma once
// Whether a file name or URL names a stream or a media file of a kind, by
// its extension.
#include <cstdint>

inline constexpr int32_t kMediaStream = 1;  // ".ivx"
inline constexpr int32_t kMediaImage = 3;
inline constexpr int32_t kMediaMovie = 4;
inline constexpr int32_t kMediaSound = 5;

// True when the trimmed text is 1 to 8192 printable ASCII characters, a
// plain path or a "file", "http" or "https" URL, and the extension of its
// last path element (what follows its last '.', at least 2 characters),
// lower-cased and followed by '|', occurs in the kind's list of "|"-ended
// entries. It is a substring test: "photo.peg" counts as an image, within
// ".jpeg|". Other kinds match nothing.
bool ZIsMediaFileName(const char* text, int32_t mediaKind);
