#pragma once
// IZMediaServices: media files and downloads, page script and the sound
// device: what images, movies, sounds and the download, hyperlink and
// script actions ask of the web-integration manager and the embedding host.
#include <cstdint>

class CZFilePath;
class CZSoundDevice;
class CZString;
class CZTypedValue;
class IZDownloadRequester;

// Where a script text comes from: the page's own callbacks, or a downloaded
// stream (a hyperlink action's script), which is held to a stricter filter.
enum class EZScriptOrigin : int32_t { Page = 0, Stream = 1 };

class IZMediaServices {
public:
    virtual ~IZMediaServices() = default;

    // The local path of a media name: a file URL becomes its path, any
    // other text loses its trailing '\' and '/'; 7.
    [[nodiscard]] virtual int32_t ResolveMediaURL(const char* name, CZFilePath& out) = 0;
    // The URL as the browser resolves it: 7, or -1 when no browser is attached.
    [[nodiscard]] virtual int32_t ResolveURL(const char* url, CZString& out) = 0;
    // Page script through the page-script filter of its origin; value (may
    // be null) receives the script's value. The evaluation's result, or -1
    // (a refused text is shown to the page as an alert).
    [[nodiscard]] virtual int32_t EvaluateScript(const char* text, CZTypedValue* value,
                                                 EZScriptOrigin origin) = 0;
    // A hyperlink action's request to open a URL in a target.
    virtual void OpenHyperlink(const char* url, const char* target, int32_t action) = 0;
    // Queues a stream download in a download mode (0 Replace, 1 Merge, 2
    // Substitution, 3 MergeAndConnect, 4 attach under the requester's
    // target) for the requester (may be null): 7, or -1.
    [[nodiscard]] virtual int32_t StartDownload(const char* url, int32_t mode, bool exclusive,
                                                IZDownloadRequester* requester) = 0;
    // Queues a media file (kind 1 streams, 3 images, 4 movies, 5 sounds), or
    // joins the queued request for the same URL: 7, or -1.
    [[nodiscard]] virtual int32_t StartNamedDownload(const char* url, int32_t mediaKind, bool exclusive,
                                                     IZDownloadRequester* requester) = 0;
    // The requester leaves its requests, and a request left without
    // requesters is cancelled: 7 when it was listed in one, else -1.
    [[nodiscard]] virtual int32_t CancelDownloadsOf(IZDownloadRequester* requester) = 0;
    // The requester leaves every queued request; nothing is cancelled: 7
    // when it was listed, else -1.
    [[nodiscard]] virtual int32_t DetachRequester(IZDownloadRequester* requester) = 0;
    // The shared sound device; null when there is none.
    virtual CZSoundDevice* GetSoundDevice() = 0;
    // Whether a URL a stream names may be downloaded: from a universe read
    // from the network no file URL, from a local one nothing outside its
    // own folder; network URLs of the web's schemes and relative URLs from
    // a network universe pass.
    virtual bool IsStreamURLAllowed(const char* url) = 0;
};
