#pragma once
// The shell's URL test: whether a text starts with a URL scheme, that is at
// least two characters (so that a drive letter such as "C:" is not one) of
// ASCII letters, digits, '+', '-' and '.', beginning with a letter and
// followed by ':'. The scheme need not be a known one.
bool ZIsUrl(const char* text);
