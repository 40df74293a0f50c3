#pragma once
// The framework's side of the update scheduler's tick: the view manager's
// per-tick change check and deferred graphics deletions, and the reload the
// web integration asks of its owner. The parts a tick also asks for that the
// framework does not hold yet (queued downloads, movie and sound buffers,
// the pointer in the current viewer's window) answer as if absent.
#include <cstdint>

#include "host/framework/UpdateScheduler.h"

class CZFramework;

class CZFrameworkSchedulerHost : public IZSchedulerHost {
public:
    explicit CZFrameworkSchedulerHost(CZFramework& framework) : m_fw(framework) {}

    bool StartQueuedDownloads() override { return false; }
    void RequestReload() override;
    void CheckRenderChanges() override;
    void FlushDeferredDeletions() override;
    void ServiceMediaBuffers() override {}
    bool GetPointer(int32_t&, int32_t&, int32_t&, int32_t&) override { return false; }

private:
    CZFramework& m_fw;
};
