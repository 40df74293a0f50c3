#pragma once
// IZDownloadRequester: the download action that asked for a stream in
// Attach mode. The behaviour layer's download action implements it.
class CZEntityAddr;
class CZObject;

class IZDownloadRequester {
public:
    virtual ~IZDownloadRequester() = default;
    // The object at which the loaded object is to be attached.
    virtual void GetTargetAddress(CZEntityAddr& out) = 0;
    // Tells the requester the loaded object.
    virtual void SetTarget(CZObject* object) = 0;
};
