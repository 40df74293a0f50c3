/*
 * Scans scheme characters after a leading letter and accepts the text if the first other character
 * is a colon, ignoring what follows.
 */
#include "platform/system/UrlTest.h"

namespace {
bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsSchemeChar(char c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
}  // namespace

bool ZIsUrl(const char* text) {
    if (!text || !IsAsciiLetter(text[0])) return false;
    int n = 1;
    while (IsSchemeChar(text[n])) ++n;
    return n >= 2 && text[n] == ':';
}
