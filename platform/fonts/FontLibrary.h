#pragma once
// What the font layers share (the text bitmaps of FontRaster.h and the glyph
// outlines of OutlineFont.h): the process's FreeType library, the lock that
// every use of FreeType holds, and the Windows-1252 reading of text bytes.
// Internal to platform/: the engine calls the font layers, never FreeType.
#include <ft2build.h>

#include <mutex>
#include FT_FREETYPE_H

// FreeType objects are not shared between threads: every call into the
// library or one of its faces holds this lock. ZFindFontFile takes it too,
// so callers look the file up before they lock.
std::mutex& ZFontMutex();

// The library, made on first use and released at exit; null when FreeType
// could not start. Callers hold ZFontMutex.
FT_Library ZFreeTypeLibrary();

// The Unicode code point a text byte stands for in Windows-1252 (0x80-0x9F
// are the typographic characters; the five unassigned bytes keep their
// value; every other byte equals its Latin-1 code point).
char32_t ZWindows1252CodePoint(unsigned char byte);
