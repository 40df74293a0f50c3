#pragma once
// A rectangle in window pixels, as the window system gives client areas:
// left and top the first pixel inside, right and bottom the first outside.
#include <cstdint>

struct ZRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
