#pragma once
// The sound file varnel-host leaves when the plug-in played no sound: the
// same layout the plug-in's file output writes (RIFF/WAVE, 32-bit float,
// stereo, 44100 frames a second, with a "fact" chunk), all zeros.
#include <cstdint>
#include <string>

namespace vhost {

inline constexpr uint32_t kAudioFileRate = 44100;

// Writes ms milliseconds of silence to path; false (why says what failed)
// when the file cannot be written.
bool WriteSilentWav(const std::string& path, uint64_t ms, std::string& why);

}  // namespace vhost
