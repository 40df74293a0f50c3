#include "foundation/runtime/SoundDevice.h"

#include "foundation/runtime/Result.h"

#include <atomic>

namespace {
std::atomic<ZSoundBufferFactory> g_factory{nullptr};
}

void ZSetSoundBufferFactory(ZSoundBufferFactory factory) {
    g_factory.store(factory);
}

// The output itself opens with the first buffer: a page without sound never
// opens the sound card (nor its file).
int32_t CZSoundDevice::Open(void* window) {
    m_window = window;
    return window ? zr::kOk : zr::kFail;
}

int32_t CZSoundDevice::Create(void* window) {
    if (!window) return zr::kFail;
    std::unique_ptr<IZAudioDevice> device = ZCreateAudioDevice();
    if (!device) return zr::kFail;
    m_device = std::move(device);
    return zr::kOk;
}

void CZSoundDevice::Destroy() {
    m_device.reset();
}

void CZSoundDevice::Close() {
    Destroy();
    m_window = nullptr;
}

std::unique_ptr<IZDeviceSoundBuffer> CZSoundDevice::CreateSoundBuffer(int32_t size, const uint8_t* data) {
    const ZSoundBufferFactory factory = g_factory.load();
    if (!factory) return nullptr;
    if (!m_device && m_window) (void)Create(m_window);  // without a device the buffer's load below fails
    std::unique_ptr<IZDeviceSoundBuffer> buffer = factory();
    if (!buffer || buffer->LoadWavFromMemory(size, data, m_device.get()) < 0) return nullptr;
    return buffer;
}

void CZSoundDevice::DeleteSoundBuffer(std::unique_ptr<IZDeviceSoundBuffer> buffer) {
    if (buffer) buffer->Release();
}
