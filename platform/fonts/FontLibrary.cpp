#include "platform/fonts/FontLibrary.h"

#include <array>

namespace {

// Windows-1252 code points of the bytes 0x80-0x9F (the rest equal Latin-1);
// the five unassigned bytes keep their own value.
constexpr std::array<char32_t, 32> kCp1252High{{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
}};

// One FreeType library for the process.
class FreeTypeLibrary {
public:
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
    }
    ~FreeTypeLibrary() {
        if (m_library) FT_Done_FreeType(m_library);
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    FT_Library Get() const { return m_library; }

private:
    FT_Library m_library = nullptr;
};

}  // namespace

std::mutex& ZFontMutex() {
    static std::mutex m;
    return m;
}

FT_Library ZFreeTypeLibrary() {
    static FreeTypeLibrary library;
    return library.Get();
}

char32_t ZWindows1252CodePoint(unsigned char byte) {
    return (byte >= 0x80 && byte <= 0x9F) ? kCp1252High[byte - 0x80] : static_cast<char32_t>(byte);
}
