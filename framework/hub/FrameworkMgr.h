#pragma once
// CZFrameworkMgr: the one process-wide pool of frameworks. Plug-in instances
// take their framework from it and give it back; the out-of-memory handler
// has it pause every framework while it asks the user and resume them
// afterwards; it holds what the frameworks of one process share: one sound
// device per window and the OpenGL pixel-format cache.
//
// One re-entrant lock guards the two framework lists and the device list.
// Pausing and resuming walk the lists under it and allocate nothing, so the
// out-of-memory path may run them on a thread that already holds the lock
// (an allocation that failed inside CreateFramework).
#include "foundation/containers/PtrArray.h"
#include "foundation/runtime/CriticalSection.h"
#include "foundation/runtime/FrameworkManager.h"
#include "render/ports/PixelFormatCache.h"

#include <cstdint>

class CZFramework;
class CZSoundDevice;

class CZFrameworkMgr : public IZFrameworkMgr {
public:
    // Registers itself as the process-wide framework manager; the
    // destructor unregisters it. Frameworks and devices still listed then
    // are not destroyed.
    CZFrameworkMgr();
    ~CZFrameworkMgr() override;
    CZFrameworkMgr(const CZFrameworkMgr&) = delete;
    CZFrameworkMgr& operator=(const CZFrameworkMgr&) = delete;

    // The pool of the process.
    static CZFrameworkMgr& GetInstance();

    // A new framework, listed; with a window (and not in image-server mode)
    // it gets the window's shared sound device. The caller builds it next.
    CZFramework* CreateFramework(bool poolList, bool imageServer, void* window);
    // Unlisted, its sound device released, and destroyed, an image-server
    // framework too (nothing else holds it, so keeping it would only leak
    // it). The caller has torn it down before.
    void ReleaseFramework(CZFramework* framework);

    void PauseAll() override;
    void ResumeAll() override;
    // The first list (frameworks made with the pool-list flag) is not empty.
    bool HasFrameworks() const override { return m_poolListed.GetCount() > 0; }
    int32_t GetFrameworkCount() const { return m_poolListed.GetCount() + m_others.GetCount(); }

    // The window's shared device, its use count up by one; a new device
    // opened on the window when there is none; null when it cannot open.
    CZSoundDevice* AcquireSoundDevice(void* window);
    // Use count down by one; at 0 the device is unlisted, closed and deleted.
    void ReleaseSoundDevice(CZSoundDevice* device);
    int32_t GetSoundDeviceCount() const { return m_devices.GetCount(); }

    CZPixelFormatCache& GetPixelFormatCache() { return m_pixelFormats; }
    // The lock of the lists (the graphics-port factories take it around the
    // pixel-format cache).
    static CZCriticalSection& GetLock();

private:
    CZPtrArray m_poolListed;  // CZFramework*
    CZPtrArray m_others;      // CZFramework*
    CZPtrArray m_devices;     // CZSoundDevice*
    CZPixelFormatCache m_pixelFormats;
};
