#pragma once
// CZSound: one sound of a world (class 130), a WAV, MP3 or MIDI file that
// arrives in the stream, and the sound buffer made from it. A WAV plays
// through the sound device of the plug-in's window (none in a windowless
// instance, so there it stays silent); MP3 and MIDI are decoded and play on
// the process's shared sound output.
//
// Record (after the entity part): kind (compact, at most 10: 1 WAV, 2 MP3,
// 3 MIDI); the file name; int32 data size (for WAV the inflated size); and,
// unless the bytes come as data part 2, the sound data: int32 n and n bytes,
// zlib-deflated for WAV, the file as it is for MP3 and MIDI. Streams up to
// 1.5.115 have no name, and those up to 1.0.830 no kind (always WAV).
//
// A sound keeps the file bytes and the name it was read with, and writes
// them back when saved.
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/SoundDevice.h"
#include "foundation/text/String.h"
#include "geometry/model/DataMap.h"
#include "render/RenderClassIds.h"
#include "scene/managers/MediaMgr.h"

#include <cstdint>
#include <memory>
#include <vector>

class IZSoundBuffer;
class CZSoundBuffer_QT;

class CZSound : public CZDataMap, public IZMediaSound {
public:
    Z_DECLARE_CLASS_ID(zcid::kSound, CZDataMap)
    Z_DECLARE_PARAMS(CZSound, CZDataMap)

    static constexpr CZParamID kFileNameParam = 10400000;
    static constexpr CZParamID kDataPart2Param = 10400001;
    static constexpr CZParamID kDataGroupParam = 10400002;
    static constexpr CZParamID kDurationParam = 10400003;
    static constexpr int32_t kKindWav = 1;
    static constexpr int32_t kKindMp3 = 2;
    static constexpr int32_t kKindMidi = 3;
    // Largest kind the record's compact field holds.
    static constexpr uint32_t kMaxKind = 10;
    // Deflate shrinks data at most about 1032 times; a stored WAV whose
    // inflated size claims more (or more than this) is refused before
    // anything is allocated for it.
    static constexpr int64_t kMaxDeflateRatio = 1032;
    static constexpr int64_t kMaxInflatedBytes = int64_t{1} << 30;

    CZSound();
    // Lets the buffer go, as Reset does.
    ~CZSound() override;

    uint16_t GetRecordTag() const override { return zcode::kSound; }
    uint16_t GetRecordEndTag() const override { return zcode::kSound + 1; }

    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    int32_t GetDataSize() const { return m_dataSize; }
    const CZString& GetName() const { return m_name; }
    IZSoundBuffer* GetBuffer() const { return m_buffer; }
    // The file bytes the sound was read with (inflated for WAV).
    const std::vector<uint8_t>& GetFileBytes() const { return m_fileBytes; }

    // ---- Forwarders to the buffer; nothing without one ------------------------------
    float GetDuration() const;
    void PlayAt(float time, bool loop);
    void Rewind();
    bool IsPlaying() const;
    void Stop();
    void Pause();
    void Resume(bool loop);

    // The name, or null when it is empty (no sound has a source file).
    const char* GetFileName() const override;
    // The buffer's periodic service.
    void ServiceTick() override;

    // Makes the buffer from the file bytes: the window's sound device for a
    // WAV (no buffer without one), a decoded buffer for the other kinds
    // (kept whatever opening it answered).
    void CreateBuffer(int32_t size, const uint8_t* bytes);
    void ReleaseBuffer();

    // ---- CZEntity ---------------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WritePartData(CZOStream& stream, int32_t part, float from, float to,
                                        uint8_t& flag) override;
    [[nodiscard]] int32_t ReadPartData(CZIStream& stream, int32_t part, float from, float to) override;

    [[nodiscard]] int32_t WriteSoundData(CZOStream& stream);
    [[nodiscard]] int32_t ReadSoundData(CZIStream& stream);

    // Parameter accessors.
    const char* GetSourceFileName() const { return nullptr; }
    bool HasDataPart2Param() const { return TestDataFlag(2); }
    void SetDataPart2(bool on);
    float GetDurationParam() const { return GetDuration(); }

private:
    // Inflates n stored bytes into the data size: 7, -4 for a size the bytes
    // cannot hold, -1 when they do not inflate within it.
    [[nodiscard]] int32_t Inflate(const uint8_t* bytes, int32_t n);

    IZSoundBuffer* m_buffer = nullptr;
    std::unique_ptr<IZDeviceSoundBuffer> m_deviceBuffer;
    std::unique_ptr<CZSoundBuffer_QT> m_decodedBuffer;
    int32_t m_kind = 0;
    int32_t m_dataSize = 0;
    CZString m_name;
    std::vector<uint8_t> m_fileBytes;
};
