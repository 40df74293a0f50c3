#pragma once
// Where a media name may open a local file. Names come from streams (an
// image's file name, a sound's, a movie's) and from page script; they are
// only ever looked up inside the folder of the stream's own local source, so
// a stream from the network, or a hostile name, cannot reach local files
// (which the page could then read back as JPEG or a saved stream could
// carry as encoded bytes).
#include <cstdint>

class CZFilePath;

// The local folder of a stream source: a "file://" URL or an absolute local
// path gives its directory (true); anything else (a network URL, a text
// relative to a page, nothing) has no local folder (false, out emptied).
bool ZLocalSourceFolder(const char* sourceURL, CZFilePath& out);

// The local path of a media name from a stream whose source is sourceURL: 7
// with "folder/name" when the source is local and the name stays inside its
// folder; -1 with the path emptied for an empty name, a network (or unknown)
// source, an absolute path, a URL of any scheme (a file URL too), a drive
// path, or a ".." element. '\' counts as a separator, as in the streams'
// names; trailing separators are dropped.
[[nodiscard]] int32_t ZResolveMediaName(const char* sourceURL, const char* name, CZFilePath& out);

// Whether a linked media URL may be fetched for a stream from sourceURL: a
// "file:" URL only when it names a file inside the folder of a local source
// (no ".." element); other URLs are the browser's business (true).
bool ZIsLinkedMediaURLAllowed(const char* sourceURL, const char* url);

// Whether a stream URL that a stream names (a download action's) may be
// downloaded for a stream from sourceURL. A "file:" URL only as
// ZIsLinkedMediaURLAllowed allows it (inside the folder of a local source);
// an http, https or ftp URL always; any other scheme ("javascript:",
// "data:", a drive letter) never. A URL without a scheme is resolved
// against the source: from a local source it must stay inside its folder
// (relative, no ".." element, also once its percent escapes are decoded:
// "%2e%2e", "%2f" and "%5c" are read as a browser reads them), from any
// other source it is the browser's business.
bool ZIsStreamDownloadURLAllowed(const char* sourceURL, const char* url);
