/*
 * Makes, lists and destroys the frameworks of the process and shares sound devices among them by
 * window. A framework is listed as soon as it is constructed and unlisted before anything of it is
 * released, so a pause or resume of all reaches only listed ones. Devices are counted: acquiring
 * finds or opens one, and the last release closes it.
 */
#include "framework/hub/FrameworkMgr.h"

#include "foundation/runtime/SoundDevice.h"
#include "framework/hub/Framework.h"

#include <mutex>

namespace {
// An item that is not listed is ignored, so unlisting twice does no harm.
void Unlist(CZPtrArray& list, void* item) {
    const int32_t at = list.Find(item);
    if (at >= 0) list.RemoveAt(at);
}
}  // namespace

CZCriticalSection& CZFrameworkMgr::GetLock() {
    static CZCriticalSection lock;
    return lock;
}

CZFrameworkMgr::CZFrameworkMgr() {
    (void)GetLock();  // made before the pool, so it outlives it
    ZSetFrameworkManager(this);
}

CZFrameworkMgr::~CZFrameworkMgr() {
    // Another manager may have registered itself since; its registration is left alone.
    if (ZGetFrameworkManager() == this) ZSetFrameworkManager(nullptr);
}

CZFrameworkMgr& CZFrameworkMgr::GetInstance() {
    static CZFrameworkMgr pool;
    return pool;
}

namespace {
// The pool exists from the library's load, so that the out-of-memory handler
// finds it before the first framework is made.
[[maybe_unused]] const CZFrameworkMgr& g_pool = CZFrameworkMgr::GetInstance();
}  // namespace

CZFramework* CZFrameworkMgr::CreateFramework(bool poolList, bool imageServer, void* window) {
    auto* framework = new CZFramework(poolList, imageServer);
    {
        std::scoped_lock lock(GetLock());
        CZPtrArray& list = poolList ? m_poolListed : m_others;
        list.Append(framework);
    }
    // Sound comes after the lock block; AcquireSoundDevice takes the lock itself. A device that
    // cannot open leaves the framework with a null device, and the framework is returned all the
    // same.
    if (!framework->IsImageServer() && window) framework->SetSoundDevice(AcquireSoundDevice(window));
    return framework;
}

void CZFrameworkMgr::ReleaseFramework(CZFramework* framework) {
    if (!framework) return;
    {
        std::scoped_lock lock(GetLock());
        Unlist(framework->IsPoolListed() ? m_poolListed : m_others, framework);
    }
    if (CZSoundDevice* device = framework->GetSoundDevice()) {
        // The framework lets go of the pointer first, because the release may delete the device.
        framework->SetSoundDevice(nullptr);
        ReleaseSoundDevice(device);
    }
    // An image-server framework belongs to its instance's universe and is
    // freed there too: keeping it alive with nothing pointing at it would
    // only leak it.
    delete framework;
}

void CZFrameworkMgr::PauseAll() {
    std::scoped_lock lock(GetLock());
    for (const CZPtrArray* list : {&m_poolListed, &m_others})
        for (int32_t i = 0; i < list->GetCount(); ++i)
            static_cast<CZFramework*>(list->GetAt(i))->PauseTimerAndViewers();
}

void CZFrameworkMgr::ResumeAll() {
    std::scoped_lock lock(GetLock());
    for (const CZPtrArray* list : {&m_poolListed, &m_others})
        for (int32_t i = 0; i < list->GetCount(); ++i)
            static_cast<CZFramework*>(list->GetAt(i))->ResumeViewersAndTimer();
}

CZSoundDevice* CZFrameworkMgr::AcquireSoundDevice(void* window) {
    std::scoped_lock lock(GetLock());
    for (int32_t i = 0; i < m_devices.GetCount(); ++i) {
        auto* device = static_cast<CZSoundDevice*>(m_devices.GetAt(i));
        if (device->GetWindow() == window) {
            ++device->useCount;
            return device;
        }
    }
    auto* device = new CZSoundDevice;
    // A negative result means failure: the device is deleted before it was ever listed, so a later
    // call for this window tries afresh.
    if (device->Open(window) < 0) {
        delete device;
        return nullptr;
    }
    device->useCount = 1;
    m_devices.Append(device);
    return device;
}

void CZFrameworkMgr::ReleaseSoundDevice(CZSoundDevice* device) {
    if (!device) return;
    // Two frameworks on one window give a count of 2: the first release leaves 1 and returns here,
    // the second reaches 0 and goes on to unlist, close and delete.
    if (--device->useCount > 0) return;
    {
        std::scoped_lock lock(GetLock());
        Unlist(m_devices, device);
    }
    device->Close();
    delete device;
}
