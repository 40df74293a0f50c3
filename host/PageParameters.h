#pragma once
// The six page parameters a plug-in instance reads when it is created, with
// their defaults and clamps. The instance reads them in a fixed order
// ("Windowless", "HardwareAccel", "TargetFrameRate", "MinHWAASamples",
// "MaxHWAASamples", "BackgroundColor"); the order matters because the two
// multisample bounds adjust each other.
#include "foundation/math/Color.h"

#include <cstdint>
#include <string_view>

class CZArguments;

struct CZPageParameters {
    // Reads every parameter the page gave, in the order above; absent ones keep their defaults.
    void Read(const CZArguments& arguments);

    // Image-server mode is requested exactly when the rate is 0 (before
    // clamping); the rate is clamped to [0.01, 100] frames per second and
    // marked as given. A rate that is not a number changes nothing.
    void SetTargetFrameRate(float rate);
    // Clamp to [0, 256]; a new minimum raises a smaller maximum to it, a new
    // maximum lowers a larger minimum to it.
    void SetMinSamples(int32_t samples);
    void SetMaxSamples(int32_t samples);

    // Reads "#" followed by a hexadecimal number (as "#%X" does: white space,
    // an optional sign and an optional 0x may stand before the digits; later
    // characters are ignored) and answers whether the text matched. Digits
    // beyond 32 bits saturate at 0xFFFFFFFF; a minus sign negates modulo 2^32.
    static bool ParseBackgroundColor(std::string_view text, uint32_t& rgb);

    bool windowless = false;     // draw into the browser's surface instead of a window of our own
    bool hardwareAccel = false;  // ask the windowed port for hardware acceleration
    float targetFrameRate = 20.0f;
    bool frameRateGiven = false;
    bool imageServerRequested = false;  // "TargetFrameRate" was exactly 0
    int32_t minSamples = 2;             // multisample bounds of the windowed port
    int32_t maxSamples = 4;
    CZColor background;  // opaque black unless the page gives a colour
    bool backgroundGiven = false;
};
