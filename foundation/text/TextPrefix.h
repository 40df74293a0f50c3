#pragma once
// Whether a text begins with a prefix: page-command names, URL schemes and
// the keys of page-command items are told apart by their first letters.
#include <string_view>

// A null pointer counts as the empty text.
inline bool ZStartsWith(const char* text, std::string_view prefix) {
    return std::string_view(text ? text : "").starts_with(prefix);
}

// The same with ASCII letters matching in either case.
bool ZStartsWithNoCase(std::string_view text, std::string_view prefix);
inline bool ZStartsWithNoCase(const char* text, std::string_view prefix) {
    return ZStartsWithNoCase(std::string_view(text ? text : ""), prefix);
}
