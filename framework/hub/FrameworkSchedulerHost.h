#pragma once
// The framework's side of the update scheduler's tick: the view manager's
// per-tick change check and deferred graphics deletions, and the reload the
// web integration asks of its owner, and the start of the page's queued
// downloads, and the service of the media buffers (the sounds of the media
// manager; movies join them when the framework holds movie buffers). The
// pointer comes from the current viewer's owner.
#include "framework/loop/UpdateScheduler.h"

#include <cstdint>

class CZFramework;

class CZFrameworkSchedulerHost : public IZSchedulerHost {
public:
    explicit CZFrameworkSchedulerHost(CZFramework& framework) : m_fw(framework) {}

    bool StartQueuedDownloads() override;
    void RequestReload() override;
    void CheckRenderChanges() override;
    void FlushDeferredDeletions() override;
    void ServiceMediaBuffers() override;
    // The pointer in the current viewer's owner and its client size.
    bool GetPointer(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;

private:
    CZFramework& m_fw;
};
