#pragma once
// IZDownloadRequester: an entity waiting for a download it asked for (an
// image or movie fetching its media file, the download action that asked for
// a stream). The download request passes progress, the delivered file and
// the final state on to every requester it lists; the stream reader asks an
// Attach download's requester where the loaded object goes.
//
// A requester may leave its request (CZDownloadRequest::RemoveRequester)
// from inside any of the notifications; it is then told nothing more.
#include <cstdint>

class CZEntityAddr;
class CZFilePath;
class CZObject;

class IZDownloadRequester {
public:
    virtual ~IZDownloadRequester() = default;
    // The fraction of the transfer done, in [0, 1]. Most requesters wait for
    // the end only.
    virtual void OnDownloadProgress(float fraction) { (void)fraction; }
    // The data of an as-file request has arrived as this local file.
    virtual void OnDownloadData(const CZFilePath& path) { (void)path; }
    // The final state of the request: 3 done; 1 (never started), 4 (network
    // error) or 5 (cancelled) otherwise.
    virtual void OnDownloadFinished(int32_t state) { (void)state; }
    // The object at which the loaded object is to be attached.
    virtual void GetTargetAddress(CZEntityAddr& out) = 0;
    // Tells the requester the loaded object.
    virtual void SetTarget(CZObject* object) = 0;
};
