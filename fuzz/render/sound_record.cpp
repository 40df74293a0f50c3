// Feeds arbitrary bytes to a sound's stream record and, when asked, the
// bytes left over to its data part 2, then works and writes the sound it
// built. The first byte selects the form: bits 0 and 1 the stream version
// (1.0.830, 1.5.115, then the current one), bit 2 data part 2 exists, bit 3
// the rest of the input is read as data part 2. The framework is lent a
// sound device (on the null output) so that WAV sounds make buffers;
// decoding is capped at two seconds to keep each run small.
#include "foundation/runtime/SoundDevice.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "platform/audio/AudioDecode.h"
#include "platform/audio/AudioDevice.h"
#include "render/media/Sound.h"

#include <cstddef>
#include <cstdint>

// Every MIDI input renders through a freshly loaded sound font and every
// sound decodes up to the cap: what each run frees would fill AddressSanitizer's
// default quarantine and, with it, the run's memory limit. A smaller
// quarantine still catches a use after free within many runs.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

namespace {

CZFramework& Framework() {
    static CZFramework* framework = [] {
        ZSetMaxDecodedSeconds(2.0);
        auto* fw = new CZFramework(false, false);
        fw->Build();
        // The shared output goes nowhere: runs stay quiet and fast.
        ZSetAudioOutputFile("/dev/null");
        static int window = 0;
        auto* device = new CZSoundDevice;
        if (device->Open(&window) == 7) fw->SetSoundDevice(device);
        return fw;
    }();
    return *framework;
}

constexpr int16_t kVersions[4][3] = {{1, 0, 830}, {1, 5, 115}, {5, 0, 7}, {5, 0, 7}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const int16_t* version = kVersions[selector & 3];
    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    in.SetVersion(version[0], version[1], version[2], 0);

    CZSound sound;
    sound.SetFramework(&Framework());
    sound.SetDataFlags(static_cast<uint8_t>((selector & 4) ? 6 : 2));
    const int32_t result = sound.ReadData(in);
    if (result >= 0 && (selector & 8)) (void)sound.ReadPartData(in, 2, 0, 0);

    (void)sound.GetDuration();
    (void)sound.GetFileName();
    sound.PlayAt(0.25f, (selector & 16) != 0);
    sound.ServiceTick();
    (void)sound.IsPlaying();
    sound.Pause();
    sound.Resume(false);
    sound.Stop();

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)sound.WriteData(out);
    uint8_t flag = 0;
    (void)sound.WritePartData(out, 2, 0, 0, flag);
    sound.Reset();
    return 0;
}
