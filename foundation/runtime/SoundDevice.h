#pragma once
// CZSoundDevice: the sound output of one plug-in window, and the maker of the
// buffers that play WAV sounds on it. The buffers themselves belong to the
// media layer, which registers how to make one (ZSetSoundBufferFactory);
// the device only loads each new buffer and gives it back.
#include "platform/audio/AudioDevice.h"

#include <cstdint>
#include <memory>

// What the device needs of the buffers it hands out.
class IZDeviceSoundBuffer {
public:
    virtual ~IZDeviceSoundBuffer() = default;
    // 7 when the PCM RIFF/WAVE image became a playable buffer of the device;
    // -1 without a device; -4 when the image is not PCM WAVE.
    [[nodiscard]] virtual int32_t LoadWavFromMemory(int32_t size, const uint8_t* data,
                                                    IZAudioDevice* device) = 0;
    // Stops playback and frees the samples; runs just before deletion.
    virtual void Release() = 0;
};

// Makes an empty buffer; registered by the media layer.
using ZSoundBufferFactory = std::unique_ptr<IZDeviceSoundBuffer> (*)();
void ZSetSoundBufferFactory(ZSoundBufferFactory factory);

class CZSoundDevice {
public:
    CZSoundDevice() = default;
    ~CZSoundDevice() { Close(); }
    CZSoundDevice(const CZSoundDevice&) = delete;
    CZSoundDevice& operator=(const CZSoundDevice&) = delete;

    // Remembers the window: 7, or -1 without one. The output opens (Create)
    // when the first buffer is made.
    [[nodiscard]] int32_t Open(void* window);
    // Opens the sound output for the window: 7, or -1 (nothing held) without
    // a window or when no output can be opened.
    [[nodiscard]] int32_t Create(void* window);
    // Gives up the sound output. Close also forgets the window.
    void Destroy();
    void Close();

    // A new buffer loaded from the WAV image on this device (whose output
    // opens now when it is not open yet), or null when
    // the image cannot be played here (or no buffer maker is registered).
    std::unique_ptr<IZDeviceSoundBuffer> CreateSoundBuffer(int32_t size, const uint8_t* data);
    // Releases and deletes a buffer; null is ignored.
    void DeleteSoundBuffer(std::unique_ptr<IZDeviceSoundBuffer> buffer);

    IZAudioDevice* GetAudioDevice() const { return m_device.get(); }
    void* GetWindow() const { return m_window; }

    // Kept by whoever shares the device among its users; nothing here uses it.
    int32_t useCount = 0;

private:
    std::unique_ptr<IZAudioDevice> m_device;
    void* m_window = nullptr;
};
