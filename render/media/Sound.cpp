/*
 * Holds a sound's file bytes together with the playable buffer made from them, and reads and
 * writes both as a stream record. ReadData takes the kind, name and size; the bytes follow at once
 * or, when data flag 2 is set, come later through ReadPartData as part 2. Either way ReadSoundData
 * fills m_fileBytes and calls CreateBuffer, which picks a device buffer for wav and a decoded one
 * for other kinds. m_buffer points at whichever was made without owning it, and the playback calls
 * go through it.
 */
#include "render/media/Sound.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/media/SoundBuffer.h"
#include "scene/services/MediaServices.h"
#include "scene/world/FrameworkInterface.h"

#include <zlib.h>

#include <new>

CZSound::CZSound() = default;

CZSound::~CZSound() {
    // A buffer left behind would keep playing with no one to stop it.
    ReleaseBuffer();
}

// ---------------------------------------------------------------------------
// Forwarders

float CZSound::GetDuration() const {
    // No buffer is a normal state (no data yet, or no sound device): the forwarders then do
    // nothing, and the queries answer 0 or false.
    return m_buffer ? m_buffer->GetDuration() : 0.0f;
}

void CZSound::PlayAt(float time, bool loop) {
    if (m_buffer) m_buffer->PlayFrom(time, loop);
}

void CZSound::Rewind() {
    if (m_buffer) m_buffer->Rewind();
}

bool CZSound::IsPlaying() const {
    return m_buffer && m_buffer->IsPlaying();
}

void CZSound::Stop() {
    if (m_buffer) m_buffer->Stop();
}

void CZSound::Pause() {
    if (m_buffer) m_buffer->Pause();
}

void CZSound::Resume(bool loop) {
    if (m_buffer) m_buffer->Resume(loop);
}

const char* CZSound::GetFileName() const {
    // Null rather than an empty text stands for no name, also when WriteData passes it on.
    return m_name.IsEmpty() ? nullptr : m_name.GetText();
}

void CZSound::ServiceTick() {
    if (m_buffer) m_buffer->ServiceTick();
}

void CZSound::SetDataPart2(bool on) {
    const uint8_t flags = GetDataFlags();
    // Touches bit 0x4 alone: flags of 0x9 become 0xD when switched on and 0x9 again when switched
    // off.
    SetDataFlags(on ? flags | 0x4 : flags & ~0x4);
}

// ---------------------------------------------------------------------------
// The buffer

void CZSound::CreateBuffer(int32_t size, const uint8_t* bytes) {
    ReleaseBuffer();
    if (m_kind == kKindWav) {
        IZFramework* framework = GetFramework();
        CZSoundDevice* device = framework ? framework->Media().GetSoundDevice() : nullptr;
        // Without a device the sound is silent, but m_fileBytes is untouched, so it can still be
        // written out.
        if (!device) return;
        m_deviceBuffer = device->CreateSoundBuffer(size, bytes);
        // Gives null if no buffer was made or if it has no IZSoundBuffer side; the forwarders then
        // treat the sound as having none.
        m_buffer = dynamic_cast<IZSoundBuffer*>(m_deviceBuffer.get());
        return;
    }
    m_decodedBuffer = std::make_unique<CZSoundBuffer_QT>();
    // A buffer that could not open plays nothing, as a sound without data.
    (void)m_decodedBuffer->Open(size, bytes, m_kind);
    m_buffer = m_decodedBuffer.get();
}

// Can be called at any time, also twice or with nothing made. A device buffer goes back through
// the sound device while there is one; if the framework or device is already gone, it is released
// directly.
void CZSound::ReleaseBuffer() {
    if (m_deviceBuffer) {
        IZFramework* framework = GetFramework();
        CZSoundDevice* device = framework ? framework->Media().GetSoundDevice() : nullptr;
        if (device) {
            device->DeleteSoundBuffer(std::move(m_deviceBuffer));
        } else {
            m_deviceBuffer->Release();
            m_deviceBuffer.reset();
        }
    }
    if (m_decodedBuffer) {
        m_decodedBuffer->Close();
        m_decodedBuffer.reset();
    }
    // It pointed into one of the two buffers just given up and would dangle.
    m_buffer = nullptr;
}

void CZSound::Reset() {
    ReleaseBuffer();
    m_name.AssignCStr(nullptr);
    m_fileBytes.clear();
    // clear alone would keep the capacity, and with it the memory of a large sound.
    m_fileBytes.shrink_to_fit();
    CZDataMap::Reset();
}

// ---------------------------------------------------------------------------
// Writing

int32_t CZSound::WriteData(CZOStream& stream) {
    // The order is a contract with ReadData: base data, kind, name, unpacked size, then the bytes
    // unless they go into a part of their own.
    if (const int32_t r = CZDataMap::WriteData(stream); r < 0) return r;
    if (const int32_t r = stream.WriteCompactLong(kMaxKind, m_kind); r < 0) return r;
    if (const int32_t r = stream.WriteString(GetFileName()); r < 0) return r;
    // The unpacked size, which ReadData keeps in m_dataSize; Inflate needs it to size its output.
    if (const int32_t r = stream.WriteLong(static_cast<int32_t>(m_fileBytes.size())); r < 0) return r;
    // The record ends here, and the bytes are written by WritePartData as part 2.
    if (TestDataFlag(2)) return zr::kOk;
    return WriteSoundData(stream);
}

int32_t CZSound::WriteSoundData(CZOStream& stream) {
    const auto size = static_cast<int32_t>(m_fileBytes.size());
    if (m_kind == kKindWav) {
        // Deflated at level 9 into a buffer of size x 1.01 + 12 bytes; a
        // failed deflation writes size 0.
        uLongf packedSize = 0;
        std::unique_ptr<uint8_t[]> packed;
        if (size > 0) {
            // packedSize goes into compress2 as the room available and comes out as the length
            // used: 1000 bytes get room for 1022.
            packedSize = static_cast<uLongf>(static_cast<float>(size) * 1.01f + 12.0f);
            packed.reset(new (std::nothrow) uint8_t[packedSize]);
            if (!packed ||
                compress2(packed.get(), &packedSize, m_fileBytes.data(), static_cast<uLong>(size), 9) !=
                    Z_OK ||
                packedSize > INT32_MAX)
                packedSize = 0;
        }
        // A size of 0 is read back as a sound without data, so a failed deflation does not spoil
        // the record.
        if (const int32_t r = stream.WriteLong(static_cast<int32_t>(packedSize)); r < 0) return r;
        if (packedSize == 0) return zr::kOk;
        return stream.WriteBytes(packed.get(), static_cast<int32_t>(packedSize));
    }
    if (m_kind == kKindMp3 || m_kind == kKindMidi) {
        // Written as they are, so this count is the number of bytes that follow as well as the
        // sound's size.
        if (const int32_t r = stream.WriteLong(size); r < 0) return r;
        if (size == 0) return zr::kOk;
        return stream.WriteBytes(m_fileBytes.data(), size);
    }
    // Other kinds have no bytes, but the reader takes a count for every
    // kind: an empty one keeps the record readable.
    return stream.WriteLong(0);
}

int32_t CZSound::WritePartData(CZOStream& stream, int32_t part, float, float, uint8_t& flag) {
    flag = 0;
    if (part != 2) return zr::kNotHandled;
    // Already compressed where it can be: the section is not deflated again.
    flag = 1;
    return WriteSoundData(stream);
}

// ---------------------------------------------------------------------------
// Reading

int32_t CZSound::ReadData(CZIStream& stream) {
    if (const int32_t r = CZDataMap::ReadData(stream); r < 0) return r;
    // The object may already hold a sound; its buffer goes before the bytes are replaced.
    ReleaseBuffer();
    m_fileBytes.clear();
    m_name.AssignCStr(nullptr);
    int32_t kind = kKindWav;
    // Three layouts: up to 1.0.830 neither kind nor name is stored and the sound is a wav, from
    // there up to 1.5.115 only the kind, and after that both.
    if (stream.IsVersionAtMost(1, 5, 115)) {
        if (!stream.IsVersionAtMost(1, 0, 830)) {
            if (const int32_t r = stream.ReadCompactLong(kMaxKind, kind); r < 0) return r;
        }
    } else {
        if (const int32_t r = stream.ReadCompactLong(kMaxKind, kind); r < 0) return r;
        const char* text = nullptr;
        int32_t length = 0;
        if (const int32_t r = stream.ReadString(text, length); r < 0) return r;
        ZGetFileName(text, m_name);
    }
    m_kind = kind;
    if (const int32_t r = stream.ReadLong(m_dataSize); r < 0) return r;
    // Until ReadPartData brings the bytes, the sound has its kind, name and size but no buffer.
    if (TestDataFlag(2)) return zr::kOk;
    return ReadSoundData(stream);
}

int32_t CZSound::ReadSoundData(CZIStream& stream) {
    int32_t n = 0;
    if (const int32_t r = stream.ReadLong(n); r < 0) return r;
    // Matches the 0 that WriteSoundData puts down for a sound without bytes; this is success, not
    // an error.
    if (n <= 0) return zr::kOk;
    const uint8_t* bytes = stream.GetDirectData(n);
    if (!bytes) return zr::kReadFail;
    if (stream.IsVersionAtMost(1, 0, 830) || m_kind == kKindWav) {
        if (const int32_t r = Inflate(bytes, n); r < 0) return r;
        // Runs after Inflate, which has set m_dataSize to the length really unpacked.
        CreateBuffer(m_dataSize, m_fileBytes.data());
        return zr::kOk;
    }
    if (m_kind != kKindMp3 && m_kind != kKindMidi) return zr::kOk;
    // The sound's own copy, kept so that it can be written out again.
    m_fileBytes.assign(bytes, bytes + n);
    // Opened straight from the stream's memory.
    CreateBuffer(n, bytes);
    return zr::kOk;
}

int32_t CZSound::Inflate(const uint8_t* bytes, int32_t n) {
    m_fileBytes.clear();
    // The size comes from the stream, so it is held against the packed length and a fixed ceiling
    // before memory is taken for it. The extra 64 leaves room for very short inputs.
    if (m_dataSize < 0 || m_dataSize > kMaxDeflateRatio * n + 64 || m_dataSize > kMaxInflatedBytes)
        return zr::kReadFail;
    std::vector<uint8_t> inflated;
    try {
        inflated.resize(static_cast<size_t>(m_dataSize));
    } catch (const std::bad_alloc&) {
        return zr::kFail;
    }
    uLongf length = static_cast<uLongf>(m_dataSize);
    // zlib wants a real buffer even for no bytes.
    uint8_t none = 0;
    // length goes in as the room and comes out as the bytes produced; data that unpacks to more
    // than the stated size fails here.
    if (uncompress(inflated.empty() ? &none : inflated.data(), &length, bytes, static_cast<uLong>(n)) != Z_OK)
        return zr::kFail;
    // Less than stated is accepted: if 1000 was stated and 900 came out, both the bytes and
    // m_dataSize become 900.
    inflated.resize(length);
    m_dataSize = static_cast<int32_t>(length);
    // Assigned only on success; after a failure m_fileBytes stays empty.
    m_fileBytes = std::move(inflated);
    return zr::kOk;
}

// Relies on ReadData having run first, since m_kind and m_dataSize decide how the part is
// unpacked.
int32_t CZSound::ReadPartData(CZIStream& stream, int32_t part, float, float) {
    if (part != 2) return zr::kNotHandled;
    const int32_t result = ReadSoundData(stream);
    if (result < 0) return result;
    // Reached only on success, which includes a part with no bytes; a failed read leaves the sound
    // not marked as loaded.
    SetLoaded();
    return result;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZSound::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritable;
    using S = CZSound;
    // Static, so the returned span stays valid after the call.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&S::GetSourceFileName>(kFileNameParam, kReadOnly),
        ZParamAccess<&S::HasDataPart2Param, &S::SetDataPart2>(kDataPart2Param, kWritable),
        ZParamAccess<&S::GetPartSection, &S::SetPartSection>(kDataGroupParam, kWritable),
        ZParamAccess<&S::GetDurationParam>(kDurationParam, kReadOnly),
    };
    return kRows;
}
